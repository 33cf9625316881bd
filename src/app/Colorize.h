#ifndef PAGEWELL_COLORIZE_H
#define PAGEWELL_COLORIZE_H

#include <cstdint>

namespace pagewell {

// A plain 24-bit colour: red in the lowest byte, green in the next, blue in the third.
using TRGBColor = uint32_t;

constexpr TRGBColor RGBColor(uint32_t red, uint32_t green, uint32_t blue)
{
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

// Each channel times percent / 100, rounded with ties to even. Percent is 0 to 255; a channel
// pushed past 255 (possible only above 100 %) is kept at 255.
TRGBColor ScaleRGB(TRGBColor color, uint8_t percent);

} // namespace pagewell

#endif
