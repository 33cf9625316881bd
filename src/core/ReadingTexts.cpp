/*
 * Formats byte counts, pixel dimensions and resolutions as short display text.
 */
#include "core/ReadingTexts.h"

#include "core/ImageMeasure.h"

#include <cmath>

namespace pagewell {

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * 1024;

uint64_t RoundedQuotient(uint64_t value, uint64_t divisor)
{
    return static_cast<uint64_t>(
        std::nearbyintl(static_cast<long double>(value) / static_cast<long double>(divisor)));
}

} // namespace

std::string FileSizeText(uint64_t bytes)
{
    // Sizes under 1024 bytes get no unit. Larger sizes are rounded in the current rounding mode,
    // so 1536 bytes give "2 KB" and 1048575 bytes give "1024 KB".
    if (bytes < KiB) {
        return std::to_string(bytes);
    }
    if (bytes < MiB) {
        return std::to_string(RoundedQuotient(bytes, KiB)) + " KB";
    }
    return std::to_string(RoundedQuotient(bytes, MiB)) + " MB";
}

std::string DimensionsText(uint32_t width, uint32_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string ResolutionText(uint32_t dotsPerMeterX, uint32_t dotsPerMeterY)
{
    const int64_t dpiX = DotsPerInch(dotsPerMeterX);
    const int64_t dpiY = DotsPerInch(dotsPerMeterY);
    // Equal resolutions collapse to one number, and a shared 0 is shown as 72. Unequal resolutions
    // show both values, even when one of them is 0.
    if (dpiX == dpiY) {
        return std::to_string(dpiX == 0 ? 72 : dpiX);
    }
    return std::to_string(dpiX) + " x " + std::to_string(dpiY);
}

} // namespace pagewell
