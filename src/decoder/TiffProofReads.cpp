/*
 * Decodes a TIFF page a second, separate way so that it can be checked against the first: the
 * page's tags are read afresh, strips or tiles are fetched a band of rows at a time with libtiff's
 * encoded reads, and each row becomes samples of a TRasterPicture. ReadTiffProofPicture first
 * refuses sample kinds it cannot read. It then has TBandReader::Start check the chunk shapes and
 * size its buffers, and alternates ReadBand with TakeRow for each row of the band. TakeRow finds
 * samples through TRowSamples, which hides whether planes are separate, and converts them with
 * SampleValue or the Lab path. NeedsTiffProofReading decides which pages take this route.
 */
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
    // Only the count of extra samples is kept; ColourChannels subtracts it from Samples to decide
    // whether a separated page is plain CMYK.
    uint16_t ExtraSamples = 0;
    uint16_t InkSet = INKSET_CMYK;
};

// Each field keeps its initial value when its tag is absent: TIFFGetField leaves Width, Height and
// Photometric untouched, while the defaulted reads fill in libtiff's defaults.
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
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &layout.InkSet);
    uint16_t* types = nullptr;
    // The tag is read as a count plus a type array; the types are fetched only because the call
    // needs somewhere to put them.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &layout.ExtraSamples, &types);
    return layout;
}

// Gives the colour channels the proof writes a pixel, or 0 for kinds it does not read. CMYK needs
// exactly four non-extra samples, so 5 samples with 1 extra give 4, while 5 samples with none give
// 0.
uint32_t ColourChannels(const TProofLayout& layout)
{
    switch (layout.Photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        return 1;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_CIELAB:
        return 3;
    case PHOTOMETRIC_SEPARATED:
        return layout.InkSet == INKSET_CMYK && layout.Samples - layout.ExtraSamples == 4 ? 4 : 0;
    default:
        return 0;
    }
}

// Sample `index` of a row as a number from 0 to 1 (a*, b* of CIELab as stored, signed).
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
        // A half is decoded by hand. Exponent 0 is subnormal, fraction·2^-14, so 0x0001 gives
        // 2^-24. Other exponents give (1+fraction)·2^(exponent-15), so 0x3C00 gives 1.0.
        const int exponent = (half >> 10) & 0x1F;
        const double fraction = (half & 0x3FF) / 1024.0;
        const double magnitude =
            exponent == 0 ? std::ldexp(fraction, -14) : std::ldexp(1.0 + fraction, exponent - 15);
        // Infinities as the largest values of their sign, NaN as nothing.
        return exponent == 0x1F
                   ? (fraction == 0 ? ((half & 0x8000) != 0 ? -HUGE_VAL : HUGE_VAL) : 0.0)
                   : ((half & 0x8000) != 0 ? -magnitude : magnitude);
    }
    // An unsigned sample is its raw value over the largest value of `bits`: at 12 bits, 4095 gives
    // 1.0 and 2048 gives about 0.5001.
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
        // Bit `bit` of the row is bit 7 - bit%8 of byte bit/8, so sample index 1 at 12 bits
        // gathers row bits 12 to 23, most significant first.
        for (size_t bit = first; bit < first + bits; ++bit) {
            raw = raw << 1 | ((line[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        if (bits == 24 && std::endian::native == std::endian::little) {
            raw = (raw & 0xFF) << 16 | (raw & 0xFF00) | raw >> 16;
        }
    }
    return static_cast<double>(raw) / static_cast<double>((uint64_t{1} << bits) - 1);
}

// Values at or below zero, and NaN, which fails every comparison, give 0. Other values are clamped
// to 1 before scaling, so 0.5 at full 65535 gives lround(32767.5) = 32768, and HUGE_VAL gives
// 65535.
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
    // A straight segment at or below 0.0031308 and a power curve above it; linear 0.5 encodes to
    // about 0.735.
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// CIELab measured against D50 as 8-bit sRGB: XYZ, then the sRGB matrix adapted to D50 by the
// Bradford transform.
void LabToSRGB(double lightness, double a, double b, uint16_t rgb[3])
{
    // Undoes CIE's f: it cubes above 6/29 and uses the linear segment below, which keeps the curve
    // continuous for very dark colours.
    auto inverse = [](double t) {
        return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
    };
    // At L* = 100 with a* = b* = 0, fy is 1, so x, y and z become the D50 white (0.9642, 1,
    // 0.8249), which the matrix maps to about 1, 1, 1 and thus to 255, 255, 255.
    const double fy = (lightness + 16) / 116;
    const double x = 0.9642 * inverse(fy + a / 500);
    const double y = inverse(fy);
    const double z = 0.8249 * inverse(fy - b / 200);
    const double linear[3] = {3.1338561 * x - 1.6168667 * y - 0.4906146 * z,
                              -0.9787684 * x + 1.9161415 * y + 0.0334540 * z,
                              0.0719453 * x - 0.2289914 * y + 1.4052427 * z};
    for (int c = 0; c < 3; ++c) {
        // Values are in 0..255; ReadTiffProofPicture sets the picture's depth to 8 for CIELab to
        // match.
        rgb[c] = Scaled(Encoded(linear[c]), 255);
    }
}

// The page's rows a band of strips or tiles at a time: each plane's chunks across the page read
// with libtiff's encoded strip or tile reading and laid side by side, so that a row of a plane
// reads as one line of samples.
class TBandReader
{
  public:
    TBandReader(TIFF* tiff, const TProofLayout& layout) : m_Tiff(tiff), m_Layout(layout) {}

    bool Start(std::string& reason)
    {
        // With separate planes, each sample has its own plane and each line holds one sample a
        // pixel; contiguous data is one plane holding every sample.
        const bool separate = m_Layout.Planar == PLANARCONFIG_SEPARATE && m_Layout.Samples > 1;
        m_Planes = separate ? m_Layout.Samples : 1;
        const uint64_t planeSamples = separate ? 1 : m_Layout.Samples;
        m_Tiled = TIFFIsTiled(m_Tiff) != 0;
        m_ChunkWidth = m_Layout.Width;
        if (m_Tiled) {
            TIFFGetField(m_Tiff, TIFFTAG_TILEWIDTH, &m_ChunkWidth);
            TIFFGetField(m_Tiff, TIFFTAG_TILELENGTH, &m_BandHeight);
        } else {
            // The band height for strips is RowsPerStrip clamped to the page height, so the tag's
            // huge default (the whole page in one strip) becomes Height.
            TIFFGetFieldDefaulted(m_Tiff, TIFFTAG_ROWSPERSTRIP, &m_BandHeight);
            m_BandHeight = std::clamp<uint32_t>(m_BandHeight, 1, m_Layout.Height);
        }
        const tmsize_t chunkBytes = m_Tiled ? TIFFTileSize(m_Tiff) : TIFFStripSize(m_Tiff);
        const tmsize_t rowBytes = m_Tiled ? TIFFTileRowSize(m_Tiff) : TIFFScanlineSize(m_Tiff);
        // The rows a band copies out of a chunk must lie inside the chunk buffer that libtiff
        // fills.
        if (m_ChunkWidth == 0 || m_BandHeight == 0 || chunkBytes <= 0 || rowBytes <= 0 ||
            uint64_t(rowBytes) * m_BandHeight > uint64_t(chunkBytes)) {
            reason = "the page's strips or tiles make no sense";
            return false;
        }
        // Side by side, tile rows must hold no padding between them.
        const uint64_t rowBits = uint64_t{m_ChunkWidth} * planeSamples * m_Layout.Bits;
        m_RowBytes = static_cast<size_t>(rowBytes);
        // The number of chunks across the page: Width 100 with 16-wide tiles gives 7; strips
        // always give 1, as their width is the page's.
        m_Across = (uint64_t{m_Layout.Width} + m_ChunkWidth - 1) / m_ChunkWidth;
        // Each factor checked before it is multiplied in: the band's bytes must not wrap round.
        const uint64_t bandRows = uint64_t{m_Planes} * m_BandHeight;
        const bool tooLarge = uint64_t(chunkBytes) > MaxBandBytes || bandRows > MaxBandBytes ||
                              m_Across > MaxBandBytes / m_RowBytes ||
                              m_Across * m_RowBytes > MaxBandBytes / bandRows;
        // A row's bits must fit its bytes. For tiles the fit must be exact: 3 samples of 8 bits in
        // a 16-wide tile are 384 bits, exactly 48 bytes, while 3 one-sample 12-bit pixels are 36
        // bits in 5 bytes and are refused.
        if (rowBits > uint64_t{m_RowBytes} * 8 ||
            (m_Tiled && rowBits != uint64_t{m_RowBytes} * 8) || tooLarge) {
            reason = "the page's strips or tiles are of a shape the proof does not read";
            return false;
        }
        m_Chunk.resize(static_cast<size_t>(chunkBytes));
        // The band holds each plane's rows one after another, and each row holds m_Across chunk
        // rows end to end.
        m_Band.resize(static_cast<size_t>(bandRows * m_Across * m_RowBytes));
        return true;
    }

    uint32_t BandHeight() const { return m_BandHeight; }

    // Reads the band whose first row is `top`.
    bool ReadBand(uint32_t top, std::string& reason)
    {
        // Zeroed first, so that rows a short chunk did not give, or columns past the last tile's
        // data, read as zero rather than as the previous band.
        std::fill(m_Band.begin(), m_Band.end(), uint8_t{0});
        for (uint16_t plane = 0; plane < m_Planes; ++plane) {
            for (uint64_t column = 0; column < m_Across; ++column) {
                const auto x = static_cast<uint32_t>(column * m_ChunkWidth);
                // For strips, `top` is always a multiple of the band height, since
                // ReadTiffProofPicture steps by it, so TIFFComputeStrip finds the strip that
                // starts there.
                const uint32_t index = m_Tiled ? TIFFComputeTile(m_Tiff, x, top, 0, plane)
                                               : TIFFComputeStrip(m_Tiff, top, plane);
                const auto size = static_cast<tmsize_t>(m_Chunk.size());
                const tmsize_t got =
                    m_Tiled ? TIFFReadEncodedTile(m_Tiff, index, m_Chunk.data(), size)
                            : TIFFReadEncodedStrip(m_Tiff, index, m_Chunk.data(), size);
                if (got < 0) {
                    reason = std::string("libtiff cannot read ") + (m_Tiled ? "tile " : "strip ") +
                             std::to_string(uint64_t{index} + 1) + " of the page";
                    return false;
                }
                // A chunk that decodes short fills only the whole rows it holds; the rest of the
                // band stays zero.
                const size_t rows = std::min<size_t>(m_BandHeight, size_t(got) / m_RowBytes);
                for (size_t row = 0; row < rows; ++row) {
                    std::memcpy(m_Band.data() + LineStart(plane, row) + column * m_RowBytes,
                                m_Chunk.data() + row * m_RowBytes, m_RowBytes);
                }
            }
        }
        return true;
    }

    const uint8_t* Line(uint16_t plane, uint32_t rowInBand) const
    {
        return m_Band.data() + LineStart(plane, rowInBand);
    }

  private:
    static constexpr uint64_t MaxBandBytes = uint64_t{1} << 30;

    // For example, with 2 chunks across, 16-byte chunk rows and a band of 8 rows, plane 1 row 2
    // starts at (8+2)·32 = 320.
    size_t LineStart(uint16_t plane, size_t row) const
    {
        return (size_t{plane} * m_BandHeight + row) * m_Across * m_RowBytes;
    }

    TIFF* m_Tiff;
    const TProofLayout& m_Layout;
    bool m_Tiled = false;
    uint16_t m_Planes = 1;
    uint32_t m_ChunkWidth = 0;
    uint32_t m_BandHeight = 0;
    size_t m_RowBytes = 0;
    size_t m_Across = 0;
    std::vector<uint8_t> m_Chunk;
    std::vector<uint8_t> m_Band;
};

// Where sample `s` of pixel x lies in a row: in its own plane's line, or among the pixel's
// samples in the one line.
struct TRowSamples
{
    const TBandReader& Band;
    uint32_t RowInBand;
    bool Separate;
    uint16_t Samples;

    const uint8_t* Line(uint16_t s) const { return Band.Line(Separate ? s : 0, RowInBand); }
    // For contiguous RGBA (4 samples), pixel 5 sample 2 is item 22 of the line; with separate
    // planes it is item 5 of plane 2's line.
    size_t Index(uint32_t x, uint16_t s) const { return Separate ? x : size_t{x} * Samples + s; }
};

void TakeRow(const TRowSamples& row, uint32_t y, const TProofLayout& layout,
             TRasterPicture& picture)
{
    // The CIELab branch writes three 8-bit values; other pages write `channels` 16-bit values.
    const auto channels = static_cast<uint16_t>(picture.Channels);
    auto value = [&](uint32_t x, uint16_t s) {
        return SampleValue(row.Line(s), row.Index(x, s), layout);
    };
    // A stored L*, a* or b*: 8-bit or 16-bit, a* and b* two's complement (256ths at 16 bits).
    auto labSample = [&](uint32_t x, uint16_t s) -> double {
        // Bytes are read directly rather than through SampleValue, because a* and b* are signed:
        // an 8-bit a* byte of 0x80 gives -128, and a 16-bit 0xFF00 gives -1.0.
        const uint8_t* at = row.Line(s) + row.Index(x, s) * (layout.Bits / 8);
        if (layout.Bits == 8) {
            return s == 0 ? *at * 100.0 / 255 : static_cast<int8_t>(*at);
        }
        uint16_t word = 0;
        std::memcpy(&word, at, 2);
        return s == 0 ? word * 100.0 / 65535 : static_cast<int16_t>(word) / 256.0;
    };
    for (uint32_t x = 0; x < layout.Width; ++x) {
        const size_t pixel = size_t{y} * layout.Width + x;
        uint16_t* out = picture.Color.data() + pixel * channels;
        if (layout.Photometric == PHOTOMETRIC_CIELAB) {
            LabToSRGB(labSample(x, 0), labSample(x, 1), labSample(x, 2), out);
        } else {
            for (uint16_t c = 0; c < channels; ++c) {
                const double sample = value(x, c);
                // Min-is-white is inverted, so a stored 0.25 becomes 0.75, which is 49151 at 16
                // bits.
                out[c] = Scaled(layout.Photometric == PHOTOMETRIC_MINISWHITE ? 1 - sample : sample,
                                65535);
            }
        }
        if (!picture.Alpha.empty()) {
            // Alpha is the sample right after the colour ones, scaled to the picture's depth (8
            // for CIELab, else 16).
            picture.Alpha[pixel] = Scaled(value(x, channels), picture.Depth == 8 ? 255 : 65535);
        }
    }
}

} // namespace

// CIELab pages always go this way. Integer pages of 1 to 8 or of 16 bits are left to the RGBA
// interface; 12-, 24- or 32-bit and floating-point grey, RGB or CMYK pages are proof-read.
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
    // CIELab is read only as 8- or 16-bit unsigned, since labSample reads single bytes or 16-bit
    // words; other kinds accept 1 to 32 bits.
    const bool knownInteger =
        layout.Format == SAMPLEFORMAT_UINT &&
        (lab ? layout.Bits == 8 || layout.Bits == 16 : layout.Bits >= 1 && layout.Bits <= 32);
    // Too few samples, such as RGB with 2 samples a pixel, are refused, because TakeRow reads
    // sample indices up to channels - 1.
    if (channels == 0 || (!knownFloat && !knownInteger) || layout.Samples < channels) {
        reason = "the page's samples are of no kind the proof reads";
        return false;
    }
    TBandReader band(tiff, layout);
    if (!band.Start(reason)) {
        return false;
    }
    picture.Width = layout.Width;
    picture.Height = layout.Height;
    picture.Channels = channels;
    // 8 for CIELab because LabToSRGB scales to 255; every other kind is scaled to 65535.
    picture.Depth = lab ? 8 : 16;
    picture.Color.assign(size_t{layout.Width} * layout.Height * channels, 0);
    // Alpha is kept only when an extra sample lies beyond the colour ones.
    picture.Alpha.assign(layout.ExtraSamples > 0 && layout.Samples > channels
                             ? size_t{layout.Width} * layout.Height
                             : 0,
                         0);
    const bool separate = layout.Planar == PLANARCONFIG_SEPARATE && layout.Samples > 1;
    // Each step is one band, or the rows left, so `top` ends exactly at Height.
    for (uint32_t top = 0; top < layout.Height;
         top += std::min(band.BandHeight(), layout.Height - top)) {
        if (!band.ReadBand(top, reason)) {
            return false;
        }
        const uint32_t rows = std::min(band.BandHeight(), layout.Height - top);
        for (uint32_t row = 0; row < rows; ++row) {
            TakeRow({band, row, separate, layout.Samples}, top + row, layout, picture);
        }
    }
    return true;
}

} // namespace pagewell::decoder
