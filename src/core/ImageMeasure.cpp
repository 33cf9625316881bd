#include "core/ImageMeasure.h"

#include "core/DecodeHelper.h"

#include <tiffio.h>

#include <cmath>
#include <mutex>

namespace pagewell {

namespace {

// 100 / 2.54: dots per metre in one dot per inch. The division is done in long double, which
// is the 80-bit extended type on x86-64.
constexpr long double DotsPerMeterPerDpi = 39.370078740157480315L;

constexpr long double PointsPerInch = 72.0L;

int64_t RoundHalfEven(long double value)
{
    return static_cast<int64_t>(std::nearbyintl(value));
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

TDecoded<TImageMeasure> MeasureImageFile(const std::string& utf8FileName)
{
    // Whoever measures pages reads TIFF files in this process next (the plan, the check).
    QuietTiffMessages();
    const TDecodeHelperLease helper;
    return helper->MeasurePage(utf8FileName);
}

TDecoded<TImageMeasure> MeasureListedImage(const std::string& utf8FileName)
{
    const TDecodeHelperLease helper;
    return helper->MeasureListed(utf8FileName);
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
