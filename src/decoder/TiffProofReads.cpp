#include "decoder/TiffProofReads.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace pagewell::decoder {

namespace {

// The page's tags read here again, not taken from the reader's layout: a mistake there must not
// prove itself.
struct TProofLayout
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint16_t Bits = 1;
    uint16_t Samples = 1;
    uint16_t Format = SAMPLEFORMAT_UINT;
    uint16_t Photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t Planar = PLANARCONFIG_CONTIG;
    uint16_t ExtraSamples = 0;
};

TProofLayout ReadProofLayout(TIFF* tiff)
{
    TProofLayout layout;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.Width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.Height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.Bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.Samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.Format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.Planar);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.Photometric);
    uint16_t* types = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &layout.ExtraSamples, &types);
    return layout;
}

uint32_t ColourChannels(const TProofLayout& layout)
{
    switch (layout.Photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        return 1;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_CIELAB:
        return 3;
    default:
        return 0;
    }
}

// Sample `index` of a scanline as a number from 0 to 1 (a*, b* of CIELab as stored, signed).
double SampleValue(const uint8_t* line, size_t index, const TProofLayout& layout)
{
    const uint32_t bits = layout.Bits;
    if (layout.Format == SAMPLEFORMAT_IEEEFP) {
        if (bits == 32) {
            float value = 0;
            std::memcpy(&value, line + index * 4, 4);
            return value;
        }
        if (bits == 64) {
            double value = 0;
            std::memcpy(&value, line + index * 8, 8);
            return value;
        }
        uint16_t half = 0;
        std::memcpy(&half, line + index * 2, 2);
        const int exponent = (half >> 10) & 0x1F;
        const double fraction = (half & 0x3FF) / 1024.0;
        const double magnitude =
            exponent == 0 ? std::ldexp(fraction, -14) : std::ldexp(1.0 + fraction, exponent - 15);
        // Infinities as the largest values of their sign, NaN as nothing.
        return exponent == 0x1F
                   ? (fraction == 0 ? ((half & 0x8000) != 0 ? -HUGE_VAL : HUGE_VAL) : 0.0)
                   : ((half & 0x8000) != 0 ? -magnitude : magnitude);
    }
    uint64_t raw = 0;
    if (bits == 16) {
        uint16_t word = 0;
        std::memcpy(&word, line + index * 2, 2);
        raw = word;
    } else if (bits == 32) {
        uint32_t word = 0;
        std::memcpy(&word, line + index * 4, 4);
        raw = word;
    } else {
        // Packed from the most significant bit; libtiff turns a 24-bit sample's bytes into this
        // machine's order, as it does 16- and 32-bit ones.
        const size_t first = index * bits;
        for (size_t bit = first; bit < first + bits; ++bit) {
            raw = raw << 1 | ((line[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        if (bits == 24 && std::endian::native == std::endian::little) {
            raw = (raw & 0xFF) << 16 | (raw & 0xFF00) | raw >> 16;
        }
    }
    return static_cast<double>(raw) / static_cast<double>((uint64_t{1} << bits) - 1);
}

uint16_t Scaled(double value, double full)
{
    // NaN too.
    if (!(value > 0)) {
        return 0;
    }
    return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0, 1.0) * full));
}

// sRGB's transfer curve on a linear value.
double Encoded(double linear)
{
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// CIELab measured against D50 as 8-bit sRGB: XYZ, then the sRGB matrix adapted to D50 by the
// Bradford transform.
void LabToSRGB(double lightness, double a, double b, uint16_t rgb[3])
{
    auto inverse = [](double t) {
        return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
    };
    const double fy = (lightness + 16) / 116;
    const double x = 0.9642 * inverse(fy + a / 500);
    const double y = inverse(fy);
    const double z = 0.8249 * inverse(fy - b / 200);
    const double linear[3] = {3.1338561 * x - 1.6168667 * y - 0.4906146 * z,
                              -0.9787684 * x + 1.9161415 * y + 0.0334540 * z,
                              0.0719453 * x - 0.2289914 * y + 1.4052427 * z};
    for (int c = 0; c < 3; ++c) {
        rgb[c] = Scaled(Encoded(linear[c]), 255);
    }
}

void TakeRow(const uint8_t* line, uint32_t y, const TProofLayout& layout, TRasterPicture& picture)
{
    const uint32_t channels = picture.Channels;
    for (uint32_t x = 0; x < layout.Width; ++x) {
        const size_t first = size_t{x} * layout.Samples;
        const size_t pixel = size_t{y} * layout.Width + x;
        uint16_t* out = picture.Color.data() + pixel * channels;
        if (layout.Photometric == PHOTOMETRIC_CIELAB) {
            auto axis = [&](size_t s) {
                return static_cast<double>(static_cast<int8_t>(line[first + s]));
            };
            LabToSRGB(line[first] * 100.0 / 255, axis(1), axis(2), out);
        } else {
            for (uint32_t c = 0; c < channels; ++c) {
                const double value = SampleValue(line, first + c, layout);
                out[c] =
                    Scaled(layout.Photometric == PHOTOMETRIC_MINISWHITE ? 1 - value : value, 65535);
            }
        }
        if (!picture.Alpha.empty()) {
            const double alpha = layout.Photometric == PHOTOMETRIC_CIELAB
                                     ? line[first + 3] / 255.0
                                     : SampleValue(line, first + channels, layout);
            picture.Alpha[pixel] = Scaled(alpha, picture.Depth == 8 ? 255 : 65535);
        }
    }
}

} // namespace

bool NeedsTiffProofReading(TIFF* tiff)
{
    const TProofLayout layout = ReadProofLayout(tiff);
    if (layout.Photometric == PHOTOMETRIC_CIELAB) {
        return true;
    }
    return ColourChannels(layout) != 0 &&
           (layout.Format == SAMPLEFORMAT_IEEEFP || (layout.Bits > 8 && layout.Bits != 16));
}

bool ReadTiffProofPicture(TIFF* tiff, TRasterPicture& picture, std::string& reason)
{
    const TProofLayout layout = ReadProofLayout(tiff);
    const uint32_t channels = ColourChannels(layout);
    const bool lab = layout.Photometric == PHOTOMETRIC_CIELAB;
    const bool knownFloat = layout.Format == SAMPLEFORMAT_IEEEFP &&
                            (layout.Bits == 16 || layout.Bits == 32 || layout.Bits == 64);
    const bool knownInteger = layout.Format == SAMPLEFORMAT_UINT &&
                              (lab ? layout.Bits == 8 : layout.Bits >= 1 && layout.Bits <= 32);
    if (channels == 0 || (!knownFloat && !knownInteger) || layout.Samples < channels) {
        reason = "the page's samples are of no kind the proof reads";
        return false;
    }
    if (TIFFIsTiled(tiff) != 0 || (layout.Planar == PLANARCONFIG_SEPARATE && layout.Samples > 1)) {
        reason = "the page is stored in tiles or planes, which the proof does not read";
        return false;
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    if (lineBytes <= 0 ||
        uint64_t{layout.Width} * layout.Samples * layout.Bits > uint64_t(lineBytes) * 8) {
        reason = "the page's rows make no sense";
        return false;
    }
    picture.Width = layout.Width;
    picture.Height = layout.Height;
    picture.Channels = channels;
    picture.Depth = lab ? 8 : 16;
    picture.Color.assign(size_t{layout.Width} * layout.Height * channels, 0);
    picture.Alpha.assign(layout.ExtraSamples > 0 && layout.Samples > channels
                             ? size_t{layout.Width} * layout.Height
                             : 0,
                         0);
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    for (uint32_t y = 0; y < layout.Height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) {
            reason = "libtiff cannot read row " + std::to_string(uint64_t{y} + 1) + " of the page";
            return false;
        }
        TakeRow(line.data(), y, layout, picture);
    }
    return true;
}

} // namespace pagewell::decoder
