#ifndef VELLOC_DECODED_PICTURE_H
#define VELLOC_DECODED_PICTURE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velloc {

// A picture that an image reader outside the engine decoded from a file whose data PDF cannot
// hold as it is (WebP, HEIF, AVIF, a TIFF page whose strips cannot go in): the image is built from these samples, deflated, so that
// the page holds exactly what the reader gave. Rows from top to bottom, no padding.
struct TDecodedPicture
{
    // Most bytes of colour samples one picture may hold.
    static constexpr uint64_t MemoryLimit = uint64_t{1} << 31;

    uint32_t Width = 0;
    uint32_t Height = 0;
    // 1 grey, 3 RGB, 4 CMYK (a TIFF page's), interleaved.
    uint32_t Channels = 3;
    // 8 or 16; 16-bit samples are big-endian, as PDF reads them.
    uint32_t BitsPerSample = 8;
    std::string Samples;
    // One sample per pixel in the same depth, empty when the picture is opaque.
    std::string Alpha;
    // The ICC profile the file carries for the colour samples; empty without one.
    std::string ICCProfile;
    // Dots per inch, 0 when the file names none.
    uint32_t ResolutionX = 0;
    uint32_t ResolutionY = 0;
    // Damage the reader found in data it still decoded (a TIFF strip cut short); empty for
    // sound data.
    std::string Damage = {};

    uint64_t RowBytes() const { return uint64_t{Width} * Channels * (BitsPerSample / 8); }
    // Whether the size, channels and depth make sense and the planes hold what they name.
    bool Consistent() const;
};

// Decodes the frame (from 0; none: the file's one picture, or an animation's first frame) of a
// file held in memory. False, with a reason, when the file cannot be decoded. May be called
// from several threads at once.
using TPictureFileDecoder = std::function<bool(std::string_view file, std::optional<uint32_t> frame,
                                               TDecodedPicture& picture, std::string& reason)>;

// The decoder DecodePictureFile uses; installed once, before any import.
void SetPictureFileDecoder(TPictureFileDecoder decoder);

// Whether a decoder is installed (engine tests run without one).
bool PictureFileDecoderInstalled();

// Decodes with the installed decoder; without one every file fails with a reason that says so.
bool DecodePictureFile(std::string_view file, std::optional<uint32_t> frame,
                       TDecodedPicture& picture, std::string& reason);

} // namespace velloc

#endif
