#include "core/ImageMeasure.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>

namespace pagewell {

namespace {

struct FreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

// 100 / 2.54: dots per metre in one dot per inch. The division is done in long double, which
// is the 80-bit extended type on x86-64.
constexpr long double DotsPerMeterPerDpi = 39.370078740157480315L;

constexpr long double PointsPerInch = 72.0L;

int64_t RoundHalfEven(long double value)
{
    return static_cast<int64_t>(std::nearbyintl(value));
}

struct TIFFClose
{
    void operator()(TIFF* tiff) const { ::TIFFClose(tiff); }
};
using TIFFFile = std::unique_ptr<TIFF, TIFFClose>;

// FreeImage gives a TIFF file without resolution tags 300 dpi of its own; such a file names no
// resolution, so the directions whose tag is missing get none (and the page then 72 dpi, as for
// every other format). The first directory is the page that is measured.
void KeepOnlyTaggedTIFFResolution(const std::string& utf8FileName, TImageMeasure& measure)
{
    const TIFFFile tiff(TIFFOpen(utf8FileName.c_str(), "r"));
    if (!tiff) {
        return;
    }
    float resolution = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &resolution) == 0) {
        measure.DotsPerMeterX = 0;
    }
    if (TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &resolution) == 0) {
        measure.DotsPerMeterY = 0;
    }
}

} // namespace

void QuietTiffMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

std::optional<TImageMeasure> MeasureImageFile(const std::string& utf8FileName)
{
    QuietTiffMessages();
    // FreeImage would wait forever on a FIFO or read a device without end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(utf8FileName, error)) {
        return std::nullopt;
    }
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(utf8FileName.c_str(), 0);
    if (format == FIF_UNKNOWN) {
        return std::nullopt;
    }
    FreeImageBitmap bitmap(FreeImage_Load(format, utf8FileName.c_str(), FIF_LOAD_NOPIXELS));
    if (!bitmap) {
        return std::nullopt;
    }
    TImageMeasure measure;
    measure.Width = FreeImage_GetWidth(bitmap.get());
    measure.Height = FreeImage_GetHeight(bitmap.get());
    measure.DotsPerMeterX = FreeImage_GetDotsPerMeterX(bitmap.get());
    measure.DotsPerMeterY = FreeImage_GetDotsPerMeterY(bitmap.get());
    // FreeImage gives a GIF file's first frame, which may be smaller than the logical screen
    // the import draws every frame onto; the screen's size is kept with the frame.
    if (format == FIF_GIF) {
        FITAG* tag = nullptr;
        if (FreeImage_GetMetadata(FIMD_ANIMATION, bitmap.get(), "LogicalWidth", &tag) &&
            FreeImage_GetTagType(tag) == FIDT_SHORT) {
            measure.Width = *static_cast<const WORD*>(FreeImage_GetTagValue(tag));
        }
        if (FreeImage_GetMetadata(FIMD_ANIMATION, bitmap.get(), "LogicalHeight", &tag) &&
            FreeImage_GetTagType(tag) == FIDT_SHORT) {
            measure.Height = *static_cast<const WORD*>(FreeImage_GetTagValue(tag));
        }
    }
    if (format == FIF_TIFF) {
        KeepOnlyTaggedTIFFResolution(utf8FileName, measure);
    }
    if (measure.Width == 0 || measure.Height == 0) {
        return std::nullopt;
    }
    return measure;
}

int64_t DotsPerInch(uint32_t dotsPerMeter)
{
    return RoundHalfEven(static_cast<long double>(dotsPerMeter) / DotsPerMeterPerDpi);
}

int64_t ResolutionDpi(uint32_t dotsPerMeter)
{
    const int64_t dpi = DotsPerInch(dotsPerMeter);
    return dpi == 0 ? 72 : dpi;
}

double PageLengthPt(uint32_t pixels, int64_t dpi)
{
    const int64_t length = RoundHalfEven(static_cast<long double>(pixels) *
                                         (PointsPerInch / static_cast<long double>(dpi)));
    return static_cast<double>(length == 0 ? 1 : length);
}

TPageSize PageSizeOf(const TImageMeasure& measure)
{
    return {PageLengthPt(measure.Width, ResolutionDpi(measure.DotsPerMeterX)),
            PageLengthPt(measure.Height, ResolutionDpi(measure.DotsPerMeterY))};
}

} // namespace pagewell
