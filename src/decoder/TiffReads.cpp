/*
 * Decodes TIFF pages from a TFileSource with libtiff, which is given callbacks that read, seek and
 * size the source but never write or map it. ReadPage opens the file and selects the page, reads
 * its layout, and hands over to a reading function; libtiff's errors and warnings are gathered in
 * TTiffMessages meanwhile. ReadTiffPicture decodes grey, RGB, CMYK, palette and 8/16-bit CIELab
 * pages itself: ReadChunks fills a TSampleGrid, and ReadSamplePicture turns it into a picture.
 * Other pages go through libtiff's RGBA interface. ReadTiffRGBAPicture uses only that interface or
 * the proof reader, to give a second decoding. Problems met while reading data are kept as the
 * picture's Damage rather than as failures.
 */
#include "decoder/TiffReads.h"

#include "decoder/TiffLabColours.h"
#include "decoder/TiffProofReads.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace pagewell::decoder {

namespace {

// Pages above this many pixels, or samples, are not decoded: the samples here and the reply's
// pixel file of the largest stay within the reader's memory cap.
constexpr uint64_t MaxPixels = uint64_t{1} << 27;
// With 3 samples, a 10000 × 10000 page has 1e8 pixels, under 2^27, but 3e8 samples, over 2^28
// (about 2.68e8), so it is refused.
constexpr uint64_t MaxSamples = uint64_t{1} << 28;
// Most bytes libtiff may take for one strip or tile.
constexpr tmsize_t MaxChunkBytes = tmsize_t{1} << 30;

// --- libtiff on a TFileSource ---

tmsize_t SourceRead(thandle_t handle, void* buffer, tmsize_t size)
{
    // Sizes of zero or less read nothing. Otherwise the source's own count is returned, so a read
    // cut short at the end of the file shows as a short count.
    if (size <= 0) {
        return 0;
    }
    return static_cast<tmsize_t>(
        static_cast<TFileSource*>(handle)->Read(buffer, static_cast<size_t>(size)));
}

// The file is opened for reading only, so any write is refused with libtiff's failure value.
tmsize_t SourceWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

// Offsets that do not fit a signed 64-bit position, and seeks the source refuses, return all ones,
// which libtiff takes as failure; otherwise the new position is returned.
toff_t SourceSeek(thandle_t handle, toff_t offset, int origin)
{
    auto* file = static_cast<TFileSource*>(handle);
    if (offset > static_cast<toff_t>(std::numeric_limits<int64_t>::max()) ||
        !file->Seek(static_cast<int64_t>(offset), origin)) {
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(file->Tell());
}

// The source is not closed here; it belongs to whoever passed it in.
int SourceClose(thandle_t)
{
    return 0;
}

toff_t SourceSize(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<TFileSource*>(handle)->Size());
}

// Returning 0 means no mapping, so libtiff reads every byte through SourceRead.
int SourceMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void SourceUnmap(thandle_t, void*, toff_t) {}

// Messages are cut to 199 characters, and the buffer is always terminated.
std::string MessageText(const char* format, va_list arguments)
{
    char text[200] = {};
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
}

// Keeps the first error of all and, once ReadingData is set, the first error met while reading
// data; FailureReason prefers the latter.
int KeepFirstError(TIFF*, void* userData, const char*, const char* format, va_list arguments)
{
    auto& messages = *static_cast<TTiffMessages*>(userData);
    std::string text = MessageText(format, arguments);
    if (messages.ReadingData && messages.FirstDataProblem.empty()) {
        messages.FirstDataProblem = text;
    }
    if (messages.FirstError.empty()) {
        messages.FirstError = std::move(text);
    }
    return 1;
}

// Whether a warning about the directory is about where the data lies: libtiff then guesses,
// and may read bytes that are no part of the page.
bool AboutDataPlaces(const std::string& text)
{
    // The tags are found by name within the message's text.
    for (const char* tag : {"StripByteCounts", "StripOffsets", "TileByteCounts", "TileOffsets"}) {
        if (text.find(tag) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Other warnings about the directory leave the data readable (a tag of a codec that is not
// used, an unknown tag); one about the data says it is damaged.
int KeepDataWarning(TIFF*, void* userData, const char*, const char* format, va_list arguments)
{
    auto& messages = *static_cast<TTiffMessages*>(userData);
    std::string text = MessageText(format, arguments);
    // While data is read, any warning counts; before that, only warnings about where the strips or
    // tiles lie count.
    if ((messages.ReadingData || AboutDataPlaces(text)) && messages.FirstDataProblem.empty()) {
        messages.FirstDataProblem = std::move(text);
    }
    return 1;
}

struct TOpenOptionsFree
{
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// For example, with no data problem and a first error of "bad header", this gives "libtiff cannot
// decode the TIFF page: bad header".
std::string FailureReason(const TTiffMessages& messages)
{
    const std::string& problem =
        messages.FirstDataProblem.empty() ? messages.FirstError : messages.FirstDataProblem;
    return problem.empty() ? "libtiff cannot decode the TIFF page"
                           : "libtiff cannot decode the TIFF page: " + problem;
}

// --- The page's layout ---

struct TTiffLayout
{
    // Width and Height stay 0 without their tags, and ReadLayout refuses them then.
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint16_t Bits = 1;
    uint16_t Samples = 1;
    uint16_t Photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t Planar = PLANARCONFIG_CONTIG;
    uint16_t SampleFormat = SAMPLEFORMAT_UINT;
    uint16_t Compression = COMPRESSION_NONE;
    uint16_t InkSet = INKSET_CMYK;
    // The colour samples of a pixel, and where its alpha sample is (none: -1).
    uint16_t ColorSamples = 1;
    // AlphaIndex is set only when the first extra sample is alpha, and then equals ColorSamples.
    int32_t AlphaIndex = -1;
    bool AssociatedAlpha = false;
};

bool ReadLayout(TIFF* tiff, TTiffLayout& layout, std::string& reason)
{
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.Width) == 0 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.Height) == 0 || layout.Width == 0 ||
        layout.Height == 0) {
        reason = "the TIFF page has no size";
        return false;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.Bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.Samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.Planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.SampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.Compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &layout.InkSet);
    // Without the tag, grey with white as zero, as the TIFF default says.
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.Photometric);
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    // An extra-sample count that is not below Samples is ignored: with 1 sample and 1 extra, the
    // page reads as grey with no alpha.
    if (layout.Samples == 0 || extraCount >= layout.Samples) {
        extraCount = 0;
    }
    layout.ColorSamples = static_cast<uint16_t>(layout.Samples - extraCount);
    // Only the first extra sample's type decides on alpha; any later extra samples are decoded
    // into the grid but never read.
    if (extraCount > 0 && extraTypes != nullptr &&
        (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA)) {
        layout.AlphaIndex = layout.ColorSamples;
        layout.AssociatedAlpha = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    // Both products are taken in 64 bits, so 32-bit sizes cannot wrap before the comparison.
    if (uint64_t{layout.Width} * layout.Height > MaxPixels ||
        uint64_t{layout.Width} * layout.Height * layout.Samples > MaxSamples) {
        reason = "image too large";
        return false;
    }
    return true;
}

// The colour channels the page's samples give: 1 grey, 3 RGB, 4 CMYK, a palette counting as
// one (looked up later), 3 for CIELab of 8 or 16 bits (turned into sRGB later); 0 when
// libtiff's RGBA interface must convert them.
uint32_t DirectChannels(const TTiffLayout& layout)
{
    // Grey, palette and RGB accept more colour samples than they use; CMYK needs exactly 4.
    switch (layout.Photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
        return layout.ColorSamples >= 1 ? 1 : 0;
    case PHOTOMETRIC_RGB:
        return layout.ColorSamples >= 3 ? 3 : 0;
    case PHOTOMETRIC_SEPARATED:
        return layout.InkSet == INKSET_CMYK && layout.ColorSamples == 4 ? 4 : 0;
    case PHOTOMETRIC_CIELAB:
        return layout.ColorSamples >= 3 && layout.SampleFormat == SAMPLEFORMAT_UINT &&
                       (layout.Bits == 8 || layout.Bits == 16)
                   ? 3
                   : 0;
    default:
        return 0;
    }
}

// Whether the samples are ones this reader scales: unsigned integers of 1 to 32 bits, or
// floating-point ones of 16, 32 or 64 bits.
bool KnownSampleFormat(const TTiffLayout& layout)
{
    // The range is checked here, before decoding, since RawSampleAt and OutputSample take any bit
    // count.
    if (layout.SampleFormat == SAMPLEFORMAT_IEEEFP) {
        return layout.Bits == 16 || layout.Bits == 32 || layout.Bits == 64;
    }
    return layout.SampleFormat == SAMPLEFORMAT_UINT && layout.Bits >= 1 && layout.Bits <= 32;
}

// --- Samples ---

// Sample `index` of a decoded row. libtiff gives 16-, 24-, 32- and 64-bit samples in this
// machine's byte order; others are packed from the most significant bit down.
uint64_t RawSampleAt(const uint8_t* row, uint64_t index, uint32_t bits)
{
    switch (bits) {
    case 8:
        // A byte is its own sample, so there is no bit loop.
        return row[index];
    case 16: {
        uint16_t value = 0;
        std::memcpy(&value, row + index * 2, 2);
        return value;
    }
    case 32: {
        uint32_t value = 0;
        std::memcpy(&value, row + index * 4, 4);
        return value;
    }
    case 64: {
        uint64_t value = 0;
        std::memcpy(&value, row + index * 8, 8);
        return value;
    }
    // The three bytes are joined in this machine's order: on a little-endian machine, bytes 01 02
    // 03 give 0x030201.
    case 24:
        if constexpr (std::endian::native == std::endian::little) {
            return row[index * 3] | uint64_t{row[index * 3 + 1]} << 8 |
                   uint64_t{row[index * 3 + 2]} << 16;
        } else {
            return uint64_t{row[index * 3]} << 16 | uint64_t{row[index * 3 + 1]} << 8 |
                   row[index * 3 + 2];
        }
    // Other depths are packed from the most significant bit, so at 12 bits sample 1 takes row bits
    // 12 to 23, and at 1 bit sample 9 is bit 6 of byte 1.
    default: {
        uint64_t value = 0;
        const uint64_t start = index * bits;
        for (uint64_t bit = start; bit < start + bits; ++bit) {
            value = value << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        return value;
    }
    }
}

// An IEEE half-precision number: sign, 5 exponent bits, 10 mantissa bits.
double HalfValue(uint64_t raw)
{
    const auto exponent = static_cast<int>((raw >> 10) & 0x1F);
    const auto mantissa = static_cast<double>(raw & 0x3FF);
    const double sign = (raw & 0x8000) != 0 ? -1.0 : 1.0;
    // Subnormals are mantissa·2^-24, so 0x0001 gives 2^-24.
    if (exponent == 0) {
        return sign * std::ldexp(mantissa, -24);
    }
    if (exponent == 0x1F) {
        return mantissa == 0 ? sign * std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::quiet_NaN();
    }
    // Normal values are (1024+mantissa)·2^(exponent-25), the same as
    // (1+mantissa/1024)·2^(exponent-15): 0x3C00 gives 1.0.
    return sign * std::ldexp(1024 + mantissa, exponent - 25);
}

uint16_t ScaledFloat(double value, uint32_t outMax)
{
    // Zero, negatives and NaN (which fails the comparison) give 0; values over 1, infinity among
    // them, give outMax.
    if (!(value > 0)) {
        return 0;
    }
    return static_cast<uint16_t>(std::lround(std::min(value, 1.0) * outMax));
}

// A sample in the output depth: unsigned samples scaled from their range to outMax (a palette
// index is kept), floating-point ones from 0 to 1.
uint16_t OutputSample(uint64_t raw, const TTiffLayout& layout, uint32_t outMax)
{
    if (layout.SampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (layout.Bits == 16) {
            return ScaledFloat(HalfValue(raw), outMax);
        }
        if (layout.Bits == 32) {
            float value = 0;
            // A 32-bit float's bits are the low 32 bits of `raw`, copied rather than cast so the
            // bit pattern is kept.
            const auto bits = static_cast<uint32_t>(raw);
            std::memcpy(&value, &bits, 4);
            return ScaledFloat(value, outMax);
        }
        double value = 0;
        std::memcpy(&value, &raw, 8);
        return ScaledFloat(value, outMax);
    }
    if (layout.Photometric == PHOTOMETRIC_PALETTE) {
        return static_cast<uint16_t>(raw);
    }
    // Integers are scaled with rounding: at 12 bits to 16, 4095 gives 65535 and 2048 gives
    // (2048·65535+2047)/4095 = 32776. At 8 or 16 bits with the same outMax, the value is kept as
    // is.
    const uint64_t inMax = (uint64_t{1} << layout.Bits) - 1;
    if (inMax == outMax) {
        return static_cast<uint16_t>(raw);
    }
    return static_cast<uint16_t>((raw * outMax + inMax / 2) / inMax);
}

// Every sample of the page, the output depth, pixels interleaved, as libtiff decodes the
// strips or tiles of each plane.
class TSampleGrid
{
  public:
    // The grid holds Width·Height·Samples values, which ReadLayout keeps within MaxSamples.
    TSampleGrid(const TTiffLayout& layout, uint32_t outMax)
        : m_Layout(layout), m_OutMax(outMax),
          m_Samples(size_t{layout.Width} * layout.Height * layout.Samples)
    {
    }

    // The chunk's rows (rowBytes apart) of `planeSamples` samples a pixel, from pixel
    // (x0, y0) on, width x height of them inside the page.
    void Take(const uint8_t* chunk, tmsize_t rowBytes, uint32_t x0, uint32_t y0, uint32_t width,
              uint32_t height, uint16_t firstSample, uint16_t planeSamples)
    {
        // With separate planes, each call fills one sample of every pixel (firstSample is the
        // plane, planeSamples 1); with contiguous data it fills them all.
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = chunk + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
            uint16_t* out = m_Samples.data() +
                            (size_t{y0 + y} * m_Layout.Width + x0) * m_Layout.Samples + firstSample;
            for (uint32_t x = 0; x < width; ++x) {
                for (uint16_t s = 0; s < planeSamples; ++s) {
                    const uint64_t raw =
                        RawSampleAt(row, uint64_t{x} * planeSamples + s, m_Layout.Bits);
                    // Pixels are written Samples apart, so a planar pass leaves the other planes'
                    // samples as they are.
                    out[size_t{x} * m_Layout.Samples + s] = OutputSample(raw, m_Layout, m_OutMax);
                }
            }
        }
    }

    const std::vector<uint16_t>& Samples() const { return m_Samples; }

  private:
    const TTiffLayout& m_Layout;
    uint32_t m_OutMax;
    std::vector<uint16_t> m_Samples;
};

// libtiff reads uncompressed data as long as the page needs, past a strip's byte count into
// whatever follows; what lies past it is no part of the page and reads as zero, as for a
// strip passed through.
void ZeroPastByteCount(TIFF* tiff, uint32_t chunk, std::vector<uint8_t>& bytes, tmsize_t got,
                       TTiffMessages& messages)
{
    // The byte count is the strip's or tile's stored size. With a count of 1000 and 4096 bytes
    // decoded, bytes 1000 to 4095 are zeroed and the first data problem is set.
    const uint64_t count = TIFFGetStrileByteCount(tiff, chunk);
    if (count >= static_cast<uint64_t>(got)) {
        return;
    }
    std::fill(bytes.begin() + static_cast<ptrdiff_t>(count), bytes.begin() + got, uint8_t{0});
    if (messages.FirstDataProblem.empty()) {
        messages.FirstDataProblem = (TIFFIsTiled(tiff) != 0 ? "tile " : "strip ") +
                                    std::to_string(uint64_t{chunk} + 1) + " is cut short";
    }
}

bool ReadChunks(TIFF* tiff, const TTiffLayout& layout, TSampleGrid& grid,
                TTiffMessages& messages, std::string& reason)
{
    // Separate planes give one plane a sample, each with its own strips or tiles; contiguous data
    // is a single plane holding every sample.
    const bool planar = layout.Planar == PLANARCONFIG_SEPARATE && layout.Samples > 1;
    const uint16_t planes = planar ? layout.Samples : 1;
    const uint16_t planeSamples = planar ? 1 : layout.Samples;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    uint32_t chunkWidth = layout.Width;
    uint32_t chunkHeight = 0;
    if (tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &chunkWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &chunkHeight);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &chunkHeight);
        chunkHeight = std::clamp<uint32_t>(chunkHeight, 1, layout.Height);
    }
    const tmsize_t chunkBytes = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    const tmsize_t rowBytes = tiled ? TIFFTileRowSize(tiff) : TIFFScanlineSize(tiff);
    // These checks keep Take inside the chunk: chunkHeight rows of rowBytes must fit the chunk,
    // and a row's samples must fit rowBytes. The MaxChunkBytes limit also keeps the buffer below
    // libtiff's allocation limit.
    if (chunkWidth == 0 || chunkHeight == 0 || chunkBytes <= 0 || chunkBytes > MaxChunkBytes ||
        rowBytes <= 0 || rowBytes * static_cast<tmsize_t>(chunkHeight) > chunkBytes ||
        uint64_t{chunkWidth} * planeSamples * layout.Bits > uint64_t(rowBytes) * 8) {
        reason = "the TIFF page's strips or tiles make no sense";
        return false;
    }
    std::vector<uint8_t> chunk(static_cast<size_t>(chunkBytes));
    for (uint16_t plane = 0; plane < planes; ++plane) {
        // 64-bit steps: a tile width near 2^32 must not wrap round to the page's start.
        for (uint64_t top = 0; top < layout.Height; top += chunkHeight) {
            for (uint64_t left = 0; left < layout.Width; left += chunkWidth) {
                // The casts keep their values, since left and top are below Width and Height.
                const auto x = static_cast<uint32_t>(left);
                const auto y = static_cast<uint32_t>(top);
                const uint32_t index = tiled ? TIFFComputeTile(tiff, x, y, 0, plane)
                                             : TIFFComputeStrip(tiff, y, plane);
                const tmsize_t got =
                    tiled ? TIFFReadEncodedTile(tiff, index, chunk.data(), chunkBytes)
                          : TIFFReadEncodedStrip(tiff, index, chunk.data(), chunkBytes);
                // A failed read has already reached the handlers, so its reason comes from the
                // messages.
                if (got < 0) {
                    reason = FailureReason(messages);
                    return false;
                }
                // Only uncompressed data is read past its byte count; a codec stops where its data
                // ends.
                if (layout.Compression == COMPRESSION_NONE) {
                    ZeroPastByteCount(tiff, index, chunk, got, messages);
                }
                // Chunks are clipped at the page's edge: with Width 100 and 64-wide tiles, the
                // second tile gives 36 columns, and its padding is never read.
                const uint32_t width = std::min(chunkWidth, layout.Width - x);
                const uint32_t height = std::min(chunkHeight, layout.Height - y);
                grid.Take(chunk.data(), rowBytes, x, y, width, height, planar ? plane : 0,
                          planeSamples);
            }
        }
    }
    return true;
}

// --- Pictures ---

// Colour samples divided by their alpha, which associated alpha multiplied in.
void DivideOutAlpha(TRasterPicture& picture, uint32_t outMax)
{
    // The pixel count comes from Alpha, so a picture without alpha is left alone.
    const size_t pixels = picture.Alpha.size();
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t alpha = picture.Alpha[i];
        for (uint32_t c = 0; c < picture.Channels; ++c) {
            uint16_t& sample = picture.Color[i * picture.Channels + c];
            // Rounded and capped at outMax: sample 64 with alpha 128 at 8 bits gives
            // (64·255+64)/128 = 128. A transparent pixel's colour becomes 0.
            sample = alpha == 0 ? 0
                                : static_cast<uint16_t>(std::min<uint32_t>(
                                      (uint32_t{sample} * outMax + alpha / 2) / alpha, outMax));
        }
    }
}

void DropOpaqueAlpha(TRasterPicture& picture)
{
    // Alpha of the picture's depth; when every pixel is opaque, the alpha plane carries nothing
    // and is dropped. An empty plane also passes the test, and clearing it changes nothing.
    const uint16_t opaque = picture.Depth == 16 ? 0xFFFF : 0xFF;
    if (std::all_of(picture.Alpha.begin(), picture.Alpha.end(),
                    [opaque](uint16_t sample) { return sample == opaque; })) {
        picture.Alpha.clear();
    }
}

bool LookUpPalette(TIFF* tiff, const TTiffLayout& layout, TRasterPicture& picture,
                   std::string& reason)
{
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    // Samples over 16 bits are refused, because each colour is looked up by the index kept in
    // Color.
    if (layout.Bits > 16 || TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0) {
        reason = "the TIFF palette page has no colour map";
        return false;
    }
    // The map's 16-bit entries; their high bytes are the colours, as for a page passed through.
    std::vector<uint16_t> rgb;
    // Color holds one index a pixel here, as DirectChannels gives a palette one channel, so the
    // result has three times as many values.
    rgb.reserve(picture.Color.size() * 3);
    for (const uint16_t index : picture.Color) {
        rgb.push_back(static_cast<uint16_t>(red[index] >> 8));
        rgb.push_back(static_cast<uint16_t>(green[index] >> 8));
        rgb.push_back(static_cast<uint16_t>(blue[index] >> 8));
    }
    picture.Color = std::move(rgb);
    picture.Channels = 3;
    picture.Depth = 8;
    return true;
}

bool ReadSamplePicture(TIFF* tiff, const TTiffLayout& layout, TTiffMessages& messages,
                       TRasterPicture& picture, std::string& reason)
{
    const bool palette = layout.Photometric == PHOTOMETRIC_PALETTE;
    // Palette pages are 8-bit after lookup whatever their index depth; other pages over 8 bits
    // become 16-bit.
    const bool deep = layout.Bits > 8 && !palette;
    const uint32_t outMax = deep ? 0xFFFF : 0xFF;
    // A palette's grid still keeps raw indices, since OutputSample passes them through.
    TSampleGrid grid(layout, palette ? 0xFFFF : outMax);
    if (!ReadChunks(tiff, layout, grid, messages, reason)) {
        return false;
    }
    const uint32_t channels = DirectChannels(layout);
    const size_t pixels = size_t{layout.Width} * layout.Height;
    picture.Width = layout.Width;
    picture.Height = layout.Height;
    picture.Channels = channels;
    picture.Depth = deep ? 16 : 8;
    picture.Color.resize(pixels * channels);
    picture.Alpha.resize(layout.AlphaIndex >= 0 ? pixels : 0);
    const std::vector<uint16_t>& samples = grid.Samples();
    // For min-is-white, each value is taken from outMax: 0 becomes 255 at 8 bits.
    const bool invert = layout.Photometric == PHOTOMETRIC_MINISWHITE;
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t* pixel = samples.data() + i * layout.Samples;
        for (uint32_t c = 0; c < channels; ++c) {
            picture.Color[i * channels + c] =
                invert ? static_cast<uint16_t>(outMax - pixel[c]) : pixel[c];
        }
        if (layout.AlphaIndex >= 0) {
            picture.Alpha[i] = pixel[layout.AlphaIndex];
        }
    }
    if (palette) {
        // An alpha sample beside a palette index is left out: the index is all a page shows.
        picture.Alpha.clear();
        return LookUpPalette(tiff, layout, picture, reason);
    }
    // Scaling leaves 8- and 16-bit samples as they are, so TiffLabToSRGB gets L*, a* and b* as
    // stored, at the depth they were stored in.
    if (layout.Photometric == PHOTOMETRIC_CIELAB &&
        !TiffLabToSRGB(picture.Color, picture.Depth, reason)) {
        return false;
    }
    if (layout.AssociatedAlpha) {
        // Alpha is divided out after the Lab conversion, which works on the samples as stored.
        DivideOutAlpha(picture, outMax);
    }
    DropOpaqueAlpha(picture);
    return true;
}

bool ReadRGBAPicture(TIFF* tiff, const TTiffLayout& layout, const TTiffMessages& messages,
                     bool divideAlpha, TRasterPicture& picture, std::string& reason)
{
    char message[1024] = {};
    // Pages the RGBA interface cannot convert are refused with libtiff's own explanation.
    if (TIFFRGBAImageOK(tiff, message) == 0) {
        reason = std::string("libtiff cannot convert the TIFF page to RGB: ") + message;
        return false;
    }
    const size_t pixels = size_t{layout.Width} * layout.Height;
    std::vector<uint32_t> raster(pixels);
    // Row 0 of the raster is the page's top row. The final 0 asks libtiff not to stop at the first
    // error, so a damaged page may still give a picture, with its complaint kept in the messages.
    if (TIFFReadRGBAImageOriented(tiff, layout.Width, layout.Height, raster.data(),
                                  ORIENTATION_TOPLEFT, 0) == 0) {
        reason = FailureReason(messages);
        return false;
    }
    picture.Width = layout.Width;
    picture.Height = layout.Height;
    picture.Channels = 3;
    picture.Depth = 8;
    picture.Color.resize(pixels * 3);
    picture.Alpha.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        picture.Color[i * 3] = static_cast<uint16_t>(TIFFGetR(raster[i]));
        picture.Color[i * 3 + 1] = static_cast<uint16_t>(TIFFGetG(raster[i]));
        picture.Color[i * 3 + 2] = static_cast<uint16_t>(TIFFGetB(raster[i]));
        picture.Alpha[i] = static_cast<uint16_t>(TIFFGetA(raster[i]));
    }
    // The RGBA interface multiplies unassociated alpha in, and keeps associated alpha so.
    if (divideAlpha) {
        DivideOutAlpha(picture, 0xFF);
    }
    DropOpaqueAlpha(picture);
    return true;
}

// Returns 0 when the resolution is missing, not positive, or has no unit. Otherwise it gives dots
// per inch: 118.11 per centimetre gives lround(300.0) = 300.
uint32_t DotsPerInch(TIFF* tiff, ttag_t tag)
{
    float resolution = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tiff, tag, &resolution) == 0 || !(resolution > 0)) {
        return 0;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    // With no unit, the resolutions give only an aspect ratio, so no size in inches follows from
    // them.
    if (unit == RESUNIT_NONE) {
        return 0;
    }
    // Clamped before rounding: a float of the file may be far beyond any whole number.
    const double perInch =
        std::min(unit == RESUNIT_CENTIMETER ? resolution * 2.54 : double{resolution}, 1e6);
    return static_cast<uint32_t>(std::lround(perInch));
}

// Lab and LogL/LogLuv pages, whose colours libtiff turns into RGB, or this reader turns into sRGB,
// for CIELab.
bool IsLabOrLog(uint16_t photometric)
{
    return photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB ||
           photometric == PHOTOMETRIC_ITULAB || photometric == PHOTOMETRIC_LOGL ||
           photometric == PHOTOMETRIC_LOGLUV;
}

void ReadPageFacts(TIFF* tiff, const TTiffLayout& layout, TRasterPicture& picture)
{
    picture.DotsPerInchX = DotsPerInch(tiff, TIFFTAG_XRESOLUTION);
    picture.DotsPerInchY = DotsPerInch(tiff, TIFFTAG_YRESOLUTION);
    uint32_t size = 0;
    void* bytes = nullptr;
    // A profile of Lab colours does not fit the RGB that libtiff makes of them.
    if (!IsLabOrLog(layout.Photometric) &&
        TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &bytes) != 0 && bytes != nullptr) {
        picture.Profile.assign(static_cast<const char*>(bytes), size);
    }
}

// The page's directory, or false with a reason.
bool OpenPage(TIFF* tiff, uint32_t page, std::string& reason)
{
    // Pages count from 0, but the message counts from 1: page 2 missing reads "no page 3". Pages
    // beyond tdir_t's range are refused before the cast could wrap.
    if (page > std::numeric_limits<tdir_t>::max() ||
        TIFFSetDirectory(tiff, static_cast<tdir_t>(page)) == 0) {
        reason = "the TIFF file has no page " + std::to_string(uint64_t{page} + 1);
        return false;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // Compression without a codec in this libtiff build is refused before any data is read.
    if (TIFFIsCODECConfigured(compression) == 0) {
        reason = "TIFF compression " + std::to_string(compression) + " is not supported";
        return false;
    }
    return true;
}

template <typename TRead>
bool ReadPage(TFileSource& file, uint32_t page, TRasterPicture& picture, std::string& reason,
              TRead read)
{
    // Declared before `tiff` so that it outlives it, because the handlers set in OpenTiffSource
    // keep its address.
    TTiffMessages messages;
    const TTiffFile tiff = OpenTiffSource(file, messages);
    if (!tiff) {
        reason = messages.FirstError.empty() ? "libtiff cannot read the TIFF file"
                                             : "libtiff cannot read the TIFF file: " +
                                                   messages.FirstError;
        return false;
    }
    TTiffLayout layout;
    // The layout is read from the selected page, and so holds that page's tags.
    if (!OpenPage(tiff.get(), page, reason) || !ReadLayout(tiff.get(), layout, reason)) {
        return false;
    }
    // From here on, errors and warnings describe the page's data; earlier directory warnings count
    // only when AboutDataPlaces says so.
    messages.ReadingData = true;
    if (!read(tiff.get(), layout, messages)) {
        return false;
    }
    // Resolution and profile are read only after a successful decode, into the picture the reader
    // filled.
    ReadPageFacts(tiff.get(), layout, picture);
    // A page that decoded despite complaints is still returned, with the first complaint as its
    // damage.
    if (!messages.FirstDataProblem.empty()) {
        picture.Damage = "libtiff reads the TIFF page's data with a complaint: " +
                         messages.FirstDataProblem;
    }
    return true;
}

} // namespace

TTiffFile OpenTiffSource(TFileSource& file, TTiffMessages& messages)
{
    // The options are freed when this function returns, after the open has used them.
    const std::unique_ptr<TIFFOpenOptions, TOpenOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) {
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), KeepDataWarning, &messages);
    // Caps any single allocation libtiff makes at the size ReadChunks allows for one chunk.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxChunkBytes);
    // Rewound first, since an earlier read such as IsTiffFile may have moved the position.
    file.Seek(0, SEEK_SET);
    // "m": read, never map the file.
    return TTiffFile(TIFFClientOpenExt("image", "rm", &file, SourceRead, SourceWrite, SourceSeek,
                                       SourceClose, SourceSize, SourceMap, SourceUnmap,
                                       options.get()));
}

// A file of fewer than 4 bytes matches neither signature, because the view holds only the bytes
// read.
bool IsTiffFile(TFileSource& file)
{
    char head[4] = {};
    file.Seek(0, SEEK_SET);
    const size_t got = file.Read(head, sizeof head);
    const std::string_view start(head, got);
    // Byte order "II" with 42 after it in little-endian form, or "MM" with 42 in big-endian form.
    return start == std::string_view("II*\0", 4) || start == std::string_view("MM\0*", 4);
}

bool ReadTiffPicture(TFileSource& file, uint32_t page, TRasterPicture& picture,
                     std::string& reason)
{
    return ReadPage(file, page, picture, reason,
                    [&](TIFF* tiff, const TTiffLayout& layout, TTiffMessages& messages) {
                        // Pages whose samples this reader cannot map to channels, and pages in
                        // old-style JPEG, are left to the RGBA interface.
                        const bool sampled = DirectChannels(layout) != 0 &&
                                             layout.Compression != COMPRESSION_OJPEG;
                        if (!sampled) {
                            return ReadRGBAPicture(tiff, layout, messages, true, picture,
                                                   reason);
                        }
                        // A page that maps to channels but whose samples cannot be scaled is
                        // refused rather than sent to the RGBA interface.
                        if (!KnownSampleFormat(layout)) {
                            reason = "TIFF samples of " + std::to_string(layout.Bits) +
                                     " bits in sample format " +
                                     std::to_string(layout.SampleFormat) + " are not supported";
                            return false;
                        }
                        return ReadSamplePicture(tiff, layout, messages, picture, reason);
                    });
}

bool ReadTiffRGBAPicture(TFileSource& file, uint32_t page, TRasterPicture& picture,
                         std::string& reason)
{
    return ReadPage(file, page, picture, reason,
                    [&](TIFF* tiff, const TTiffLayout& layout, TTiffMessages& messages) {
                        // The proof reader reads its own tags from the open page; other pages use
                        // the RGBA interface with alpha kept as it gives it, multiplied in.
                        if (NeedsTiffProofReading(tiff)) {
                            return ReadTiffProofPicture(tiff, picture, reason);
                        }
                        return ReadRGBAPicture(tiff, layout, messages, false, picture, reason);
                    });
}

} // namespace pagewell::decoder
