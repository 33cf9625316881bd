/*
 * Scales the three channels of a packed colour by a percentage.
 */
#include "app/Colorize.h"

#include <algorithm>
#include <cmath>

namespace pagewell {

TRGBColor ScaleRGB(TRGBColor color, uint8_t percent)
{
    auto scaled = [percent](uint32_t channel) {
        const double value = std::nearbyint(static_cast<double>(channel) * percent / 100.0);
        // For example, 200 at 150 % gives 300, which is kept at 255. A 5 at 50 % gives 2.5, which
        // rounds to 2.
        return static_cast<uint32_t>(std::min(value, 255.0));
    };
    return RGBColor(scaled(color & 0xFF), scaled((color >> 8) & 0xFF),
                    scaled((color >> 16) & 0xFF));
}

} // namespace pagewell
