#include "engine/images/VellocBMP.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace velloc {

namespace {

// The bits per pixel the information header names; the OS/2 1.x header keeps them earlier.
uint32_t BitsPerPixel(std::string_view file)
{
    auto u16 = [&](size_t at) {
        return at + 2 <= file.size()
                   ? static_cast<uint32_t>(static_cast<uint8_t>(file[at]) |
                                           static_cast<uint8_t>(file[at + 1]) << 8)
                   : 0;
    };
    return u16(14) == 12 && u16(16) == 0 ? u16(24) : u16(28);
}

// The decoder gives grey samples only for black-and-white and grey-ramp palettes; a 1-bit file's
// are black and white.
TVellocBitmap BitmapOf(const TDecodedPicture& picture, TBitmapLayout layout)
{
    TVellocBitmap bitmap(picture.Width, picture.Height, layout);
    const uint64_t rowBytes = picture.RowBytes();
    for (uint32_t y = 0; y < picture.Height; ++y) {
        const char* samples = picture.Samples.data() + y * rowBytes;
        char* row = bitmap.Row(y);
        if (layout != TBitmapLayout::Mono) {
            std::copy(samples, samples + rowBytes, row);
            continue;
        }
        for (uint32_t x = 0; x < picture.Width; ++x) {
            if (samples[x] != 0) {
                row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> (x % 8));
            }
        }
    }
    return bitmap;
}

} // namespace

std::string PrepareBMP(std::string_view file, TVellocBitmap& bitmap, TDecodedPicture& picture,
                       bool& asPicture)
{
    std::string reason;
    if (!DecodePictureFile(file, std::nullopt, picture, reason)) {
        return reason.empty() ? "the BMP file cannot be decoded" : reason;
    }
    asPicture = !picture.Alpha.empty() || !picture.ICCProfile.empty();
    if (asPicture) {
        return {};
    }
    if (picture.BitsPerSample != 8) {
        return "the BMP file cannot be decoded";
    }
    const bool mono = picture.Channels == 1 && BitsPerPixel(file) == 1;
    const TBitmapLayout layout = picture.Channels == 3 ? TBitmapLayout::RGB
                                 : mono                ? TBitmapLayout::Mono
                                                       : TBitmapLayout::Gray;
    if (!TVellocBitmap::SizeAllowed(picture.Width, picture.Height, layout)) {
        return "image too large";
    }
    bitmap = BitmapOf(picture, layout);
    // The samples live on in the bitmap; the resolution stays with the picture.
    std::string().swap(picture.Samples);
    return {};
}

} // namespace velloc
