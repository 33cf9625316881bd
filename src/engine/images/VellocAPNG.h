#ifndef VELLOC_APNG_H
#define VELLOC_APNG_H

#include <cstdint>
#include <string>
#include <string_view>

namespace velloc {

class TVellocStream;
struct TDecodedPicture;

// Whether the PNG file at the stream's position declares an animation of more than one frame:
// an acTL chunk before its image data. Only the chunk headers before the image data are read,
// and the stream's position is kept. A still PNG file answers false and is read as before.
bool DeclaresAPNGAnimation(TVellocStream& stream);

// Whether an animated PNG file's own image (its IDAT data, the picture a viewer of still files
// shows) is left out of its animation: no fcTL chunk comes before it. Read as
// DeclaresAPNGAnimation reads; false for a still file.
bool APNGDefaultImageIsApart(TVellocStream& stream);

// The frames of an animated PNG file held in memory (its fcTL chunks); 0 for a file that
// declares no animation or whose frame chunks cannot be walked.
uint32_t CountAPNGFrames(std::string_view file);

// The picture a browser shows at one frame (from 0) of an animated PNG file: the frames up to
// it drawn in order on a canvas that starts transparent, each blended (over, or in place of,
// what lies below) and then disposed of (left, cleared to transparent, or put back as it was
// before it) as its fcTL chunk asks. The picture is 8-bit RGB with an alpha plane when any
// pixel is not opaque; fully transparent pixels are black. Samples of 16 bits keep their high
// byte. False, with a reason naming the damaged chunk or frame, when the frame cannot be drawn.
bool ComposeAPNGFrame(std::string_view file, uint32_t frame, TDecodedPicture& picture,
                      std::string& reason);

// ComposeAPNGFrame on the whole stream; empty, or why the frame cannot be drawn.
std::string ComposeAPNGStreamFrame(TVellocStream& stream, uint32_t frame, TDecodedPicture& picture);

// The pictures of a PNG stream: an animation's frames, 1 for a still file.
uint32_t CountPNGStreamFrames(TVellocStream& stream);

} // namespace velloc

#endif
