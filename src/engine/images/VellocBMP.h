#ifndef VELLOC_BMP_H
#define VELLOC_BMP_H

#include "engine/images/VellocBitmap.h"
#include "engine/images/VellocDecodedPicture.h"

#include <string>
#include <string_view>

namespace velloc {

// A BMP file held in memory, decoded by the installed picture decoder. A picture without alpha
// or a colour profile comes back as `bitmap` in the layout BMP pages always had (1-bit black and
// white, the grey ramp as grey, RGB otherwise); one with either stays `picture`, to be kept with
// its soft mask and profile (`asPicture`). The picture's resolution is kept either way. Answers
// why the file cannot be built, empty when it can.
std::string PrepareBMP(std::string_view file, TVellocBitmap& bitmap, TDecodedPicture& picture,
                       bool& asPicture);

} // namespace velloc

#endif
