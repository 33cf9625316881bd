#ifndef PAGEWELL_IMAGE_ORIENTATION_H
#define PAGEWELL_IMAGE_ORIENTATION_H

#include "core/PageSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velloc {
class TVellocStream;
}

namespace pagewell {

// How images are turned on their pages.
enum class TRotation : uint8_t {
    // As the file's orientation tag says.
    Auto,
    // As stored, whatever the file says.
    None,
    // Turned clockwise by a fixed angle, whatever the file says.
    Clockwise90,
    Clockwise180,
    Clockwise270,
};

struct TImageOrientation
{
    // The EXIF orientation to draw with, 1 (upright) to 8.
    int32_t Value = 1;
    // Why the file's tag was ignored; empty when it was taken or there was none.
    std::string Warning;
};

// The orientation of one picture; a file that cannot be read counts as upright.
TImageOrientation OrientationFor(const TPageSource& source, TRotation rotation);
// The same from the file opened already.
TImageOrientation OrientationFor(const TPageSource& source, TRotation rotation,
                                 velloc::TVellocStream& file);

// auto, none, 0, 90, 180 or 270; 0 is the same as none.
std::optional<TRotation> ParseRotation(std::string_view text);

} // namespace pagewell

#endif
