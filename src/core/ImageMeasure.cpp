#include "core/ImageMeasure.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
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

namespace {

// The type FreeImage finds in a regular file's first bytes. FreeImage would wait forever on a
// FIFO or read a device without end, so anything else is of no known type.
FREE_IMAGE_FORMAT RegularFileFormat(const std::string& utf8FileName)
{
    QuietTiffMessages();
    std::error_code error;
    if (!std::filesystem::is_regular_file(utf8FileName, error)) {
        return FIF_UNKNOWN;
    }
    return FreeImage_GetFileType(utf8FileName.c_str(), 0);
}

constexpr uint8_t GifImageDescriptor = 0x2C;
constexpr uint8_t GifExtension = 0x21;
constexpr uint8_t GifTrailer = 0x3B;
// In the packed byte of the screen and of an image descriptor: a colour table follows, of
// 2 << (packed & 7) entries of three bytes.
constexpr uint8_t GifColorTableFollows = 0x80;

bool ReadByte(std::istream& in, uint8_t& byte)
{
    const int value = in.get();
    if (value == std::char_traits<char>::eof()) {
        return false;
    }
    byte = static_cast<uint8_t>(value);
    return true;
}

bool ReadBytes(std::istream& in, uint8_t* bytes, std::streamsize count)
{
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes), count));
}

void SkipColorTable(std::istream& in, uint8_t packed)
{
    if ((packed & GifColorTableFollows) != 0) {
        in.ignore(3 * (2 << (packed & 7)));
    }
}

// Data sub-blocks: a length byte and that many bytes, until a length of 0.
bool SkipSubBlocks(std::istream& in)
{
    uint8_t length = 0;
    if (!ReadByte(in, length)) {
        return false;
    }
    while (length != 0) {
        in.ignore(length);
        if (!ReadByte(in, length)) {
            return false;
        }
    }
    return true;
}

uint32_t LittleEndian16(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8);
}

// FreeImage's GIF reader has no header-only mode. Before it decodes, it walks every block up to
// the trailer and gives up on a block it does not know or on a file that ends before the
// trailer; then it makes a bitmap of the first frame's size, at 72 dpi. The same walk here
// skips the pixel data.
std::optional<TImageMeasure> MeasureGifFrame(const std::string& utf8FileName)
{
    std::ifstream in(utf8FileName, std::ios::binary);
    char signature[6];
    if (!in.read(signature, sizeof signature) ||
        (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0)) {
        return std::nullopt;
    }
    // Width, height, packed byte, background colour index, aspect ratio.
    uint8_t screen[7];
    if (!ReadBytes(in, screen, sizeof screen)) {
        return std::nullopt;
    }
    SkipColorTable(in, screen[4]);
    std::optional<TImageMeasure> firstFrame;
    for (;;) {
        uint8_t block = 0;
        if (!ReadByte(in, block)) {
            return std::nullopt;
        }
        if (block == GifTrailer) {
            break;
        }
        if (block == GifImageDescriptor) {
            // Left, top, width, height, packed byte; then the LZW code size before the data.
            uint8_t descriptor[9];
            if (!ReadBytes(in, descriptor, sizeof descriptor)) {
                return std::nullopt;
            }
            if (!firstFrame) {
                firstFrame = TImageMeasure{LittleEndian16(descriptor + 4),
                                           LittleEndian16(descriptor + 6), 0, 0};
            }
            SkipColorTable(in, descriptor[8]);
            in.ignore(1);
        } else if (block == GifExtension) {
            uint8_t label = 0;
            if (!ReadByte(in, label)) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        if (!SkipSubBlocks(in)) {
            return std::nullopt;
        }
    }
    if (!firstFrame || firstFrame->Width == 0 || firstFrame->Height == 0) {
        return std::nullopt;
    }
    return firstFrame;
}

TImageMeasure MeasureOf(FIBITMAP* bitmap)
{
    return {FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap),
            FreeImage_GetDotsPerMeterX(bitmap), FreeImage_GetDotsPerMeterY(bitmap)};
}

} // namespace

std::optional<TImageMeasure> MeasureImageFile(const std::string& utf8FileName)
{
    const FREE_IMAGE_FORMAT format = RegularFileFormat(utf8FileName);
    if (format == FIF_UNKNOWN) {
        return std::nullopt;
    }
    FreeImageBitmap bitmap(FreeImage_Load(format, utf8FileName.c_str(), FIF_LOAD_NOPIXELS));
    if (!bitmap) {
        return std::nullopt;
    }
    TImageMeasure measure = MeasureOf(bitmap.get());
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

std::optional<TImageMeasure> MeasureListedImage(const std::string& utf8FileName)
{
    const FREE_IMAGE_FORMAT format = RegularFileFormat(utf8FileName);
    if (format == FIF_UNKNOWN) {
        return std::nullopt;
    }
    if (format == FIF_GIF) {
        return MeasureGifFrame(utf8FileName);
    }
    // Only formats the engine does not import lack a header-only mode; they are loaded whole.
    const int flags = FreeImage_FIFSupportsNoPixels(format) ? FIF_LOAD_NOPIXELS : 0;
    const FreeImageBitmap bitmap(FreeImage_Load(format, utf8FileName.c_str(), flags));
    if (!bitmap) {
        return std::nullopt;
    }
    TImageMeasure measure = MeasureOf(bitmap.get());
    // The row shows the resolution the page will have.
    if (format == FIF_TIFF) {
        KeepOnlyTaggedTIFFResolution(utf8FileName, measure);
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
