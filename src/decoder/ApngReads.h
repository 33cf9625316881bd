#ifndef PAGEWELL_DECODER_APNG_READS_H
#define PAGEWELL_DECODER_APNG_READS_H

#include <cstdint>
#include <string>
#include <vector>

namespace pagewell::decode {
struct TPreviewReply;
} // namespace pagewell::decode

namespace pagewell::decoder {

class TFileSource;
class TPixelFile;

// A frame of an animated PNG file as a browser shows it: 8-bit RGB, rows from the top, and one
// alpha sample a pixel; fully transparent pixels are black.
struct TComposedFrame
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Rgb;
    std::vector<uint8_t> Alpha;
};

// The frame as a preview shows it: full size, 32-bit BGRA.
bool WriteFramePreview(const TComposedFrame& frame, decode::TPreviewReply& preview,
                       TPixelFile& pixels, std::string& reason);

// Whether the PNG file declares an animation of more than one frame (an acTL chunk before its
// image data).
bool IsAnimatedPng(TFileSource& file);

// Whether a request for this frame of a PNG file is answered by composing its animation: not for
// a still file, nor for an animated file's own image (decode::DefaultPictureFrame), which
// FreeImage reads from the IDAT data as a still file's one picture; frame then becomes 0.
bool ComposesApngFrame(TFileSource& file, uint32_t& frame);

// Composes one frame (from 0) of an animated PNG file from FreeImage's decoding of each frame's
// image data, apart from the converter's own reading of the file, so that --verify does not
// compare that reading with itself. False, with a reason, when it cannot.
bool ComposeApngFrame(TFileSource& file, uint32_t frame, TComposedFrame& picture,
                      std::string& reason);

} // namespace pagewell::decoder

#endif
