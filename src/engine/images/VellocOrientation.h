#ifndef VELLOC_ORIENTATION_H
#define VELLOC_ORIENTATION_H

#include <cstdint>
#include <string>

namespace velloc {

class TVellocStream;

// The EXIF orientation values: how the stored rows and columns must be turned, and for 2, 4, 5
// and 7 also mirrored, to show the picture upright.
constexpr int32_t OrientationUpright = 1;
constexpr int32_t OrientationLast = 8;

// 5 to 8 swap the stored width and height on the page.
constexpr bool OrientationSwapsSides(int32_t orientation)
{
    return orientation >= 5 && orientation <= OrientationLast;
}

// What a file says about its orientation.
struct TOrientationTag
{
    // 1 to 8; 0 when the file has no orientation tag, or a damaged or out-of-range one.
    int32_t Value = 0;
    // Why a tag that is there was not taken; empty when none was found or it was taken.
    std::string Problem;
};

// The orientation tag of a JPEG file's Exif block (APP1), of a TIFF file's directory for the
// frame (from 0, the first page by default), of a PNG file's eXIf chunk or of a WebP file's EXIF
// chunk (for every frame of an animation); other formats have none: a HEIF or AVIF picture comes
// from its decoder turned already. Reads only the headers and seeks over image data; the stream
// is left at its start.
TOrientationTag ReadOrientationTag(TVellocStream& stream, uint32_t frame = 0);

// The orientation tag in the first directory of a TIFF structure (an Exif block after its
// "Exif\0\0" prefix, or an eXIf chunk's data).
TOrientationTag ReadExifOrientation(const std::string& tiffStructure);

} // namespace velloc

#endif
