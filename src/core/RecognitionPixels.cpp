/*
 * Builds the picture the text recogniser reads from a decoded source picture. For each pixel of
 * the upright output, RecognitionImageOf asks StoredPosition where it lies in the stored raster,
 * PixelAt reads it there as 8-bit colour and alpha whatever the raster's depth or channels, and
 * Over blends it onto the background colour. The functions keep no state between calls.
 */
#include "core/RecognitionPixels.h"

#include <algorithm>
#include <array>

namespace pagewell {

namespace {

// One pixel as 8-bit RGB and coverage, whatever the raster holds.
struct TPixel
{
    std::array<uint8_t, 3> Color;
    uint8_t Alpha;
};

uint8_t EightBits(const TRaster& raster, size_t index)
{
    const uint16_t sample = raster.Samples[index];
    // A 16-bit sample keeps its high byte (0xABCD gives 0xAB); any other depth is clamped to 255.
    return static_cast<uint8_t>(raster.Depth == 16 ? sample >> 8 : std::min<uint16_t>(sample, 255));
}

TPixel PixelAt(const TSourcePicture& picture, uint32_t x, uint32_t y)
{
    const TRaster& color = picture.Color;
    // Samples are row-major with channels interleaved, so pixel (x, y) starts at (y * Width + x) *
    // Channels.
    const size_t at = (size_t{y} * color.Width + x) * color.Channels;
    TPixel pixel{};
    switch (color.Channels) {
    case 1:
        pixel.Color.fill(EightBits(color, at));
        break;
    case 4: {
        // Each colour is (255 - ink) * (255 - black) / 255: ink 0 with black 0 gives 255, and full
        // ink or full black gives 0.
        const unsigned black = 255u - EightBits(color, at + 3);
        for (size_t c = 0; c < 3; ++c) {
            pixel.Color[c] = static_cast<uint8_t>((255u - EightBits(color, at + c)) * black / 255u);
        }
        break;
    }
    default:
        for (size_t c = 0; c < 3; ++c) {
            pixel.Color[c] = EightBits(color, at + c);
        }
        break;
    }
    pixel.Alpha = 255;
    // An alpha raster of another size than the colour raster is not read, and the pixel stays
    // opaque.
    if (picture.Alpha && picture.Alpha->Width == color.Width &&
        picture.Alpha->Height == color.Height) {
        pixel.Alpha = EightBits(*picture.Alpha, size_t{y} * color.Width + x);
    }
    return pixel;
}

// Where the shown pixel (x, y) of the upright picture lies in the stored one.
void StoredPosition(int32_t orientation, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                    uint32_t& storedX, uint32_t& storedY)
{
    // Width and height are the stored raster's. Orientation 6 on a stored 4 x 3 raster shows 3 x
    // 4, and shown (0, 0) reads stored (0, 2); values outside 2 to 8 read the pixel in place.
    switch (orientation) {
    case 2:
        storedX = width - 1 - x, storedY = y;
        return;
    case 3:
        storedX = width - 1 - x, storedY = height - 1 - y;
        return;
    case 4:
        storedX = x, storedY = height - 1 - y;
        return;
    case 5:
        storedX = y, storedY = x;
        return;
    case 6:
        storedX = y, storedY = height - 1 - x;
        return;
    case 7:
        storedX = width - 1 - y, storedY = height - 1 - x;
        return;
    case 8:
        storedX = width - 1 - y, storedY = x;
        return;
    default:
        storedX = x, storedY = y;
        return;
    }
}

uint8_t Over(uint8_t color, uint8_t alpha, uint8_t background)
{
    // Rounds to nearest with +127: alpha 255 keeps the colour, alpha 0 gives the background, and
    // colour 200 at alpha 128 over 255 gives 58112 / 255, so 227.
    return static_cast<uint8_t>((color * alpha + background * (255u - alpha) + 127u) / 255u);
}

} // namespace

bool TurnsQuarter(int32_t orientation)
{
    return orientation >= 5 && orientation <= 8;
}

TRecognitionImage RecognitionImageOf(const TSourcePicture& picture, int32_t orientation,
                                     uint32_t background, double dpiX, double dpiY)
{
    const TRaster& color = picture.Color;
    // The low byte is red, so fill follows RGB order.
    const std::array<uint8_t, 3> fill = {static_cast<uint8_t>(background & 0xFF),
                                         static_cast<uint8_t>((background >> 8) & 0xFF),
                                         static_cast<uint8_t>((background >> 16) & 0xFF)};
    const bool grayFill = fill[0] == fill[1] && fill[1] == fill[2];
    const bool quarter = TurnsQuarter(orientation);

    TRecognitionImage image;
    image.Width = quarter ? color.Height : color.Width;
    image.Height = quarter ? color.Width : color.Height;
    // Gray output needs a gray picture and either a gray fill or no alpha raster, since without
    // alpha the fill never shows through.
    image.Channels = color.Channels == 1 && (grayFill || !picture.Alpha) ? 1 : 3;
    image.DpiX = quarter ? dpiY : dpiX;
    image.DpiY = quarter ? dpiX : dpiY;
    // Reserved to the exact sample count, so the push_back calls below never reallocate.
    image.Samples.reserve(size_t{image.Width} * image.Height * image.Channels);
    for (uint32_t y = 0; y < image.Height; ++y) {
        for (uint32_t x = 0; x < image.Width; ++x) {
            uint32_t storedX = 0;
            uint32_t storedY = 0;
            StoredPosition(orientation, color.Width, color.Height, x, y, storedX, storedY);
            const TPixel pixel = PixelAt(picture, storedX, storedY);
            for (uint32_t c = 0; c < image.Channels; ++c) {
                image.Samples.push_back(Over(pixel.Color[c], pixel.Alpha, fill[c]));
            }
        }
    }
    return image;
}

} // namespace pagewell
