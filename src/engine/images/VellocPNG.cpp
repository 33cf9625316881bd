#include "engine/images/VellocPNG.h"

#include "engine/pdf/VellocStreamFilters.h"
#include "engine/support/VellocError.h"
#include "engine/support/VellocGroup4.h"
#include "engine/support/VellocInflater.h"
#include "engine/support/VellocSourceFile.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocZlib.h"

#include <algorithm>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace velloc {

namespace {

constexpr unsigned char Signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Chunk data is read in slices of this size, so a length field far beyond the end of the file
// allocates no more than the bytes that are really there.
constexpr size_t ReadSlice = size_t{1} << 20;

// Every size the decoder computes must fit size_t; the memory limit must too.
constexpr uint64_t SizeLimit = std::numeric_limits<size_t>::max();
static_assert(TPNGReader::MemoryLimit <= SizeLimit);

struct TSampleCounts
{
    uint32_t Samples;
    uint32_t ColorSamples;
    uint32_t AlphaSamples;
};

// Samples per pixel by colour type: gray, -, RGB, palette index, gray and alpha, -, RGB and
// alpha. Unknown colour types have none.
TSampleCounts SampleCounts(uint8_t colorType)
{
    switch (colorType) {
    case 0:
    case 3:
        return {1, 1, 0};
    case 2:
        return {3, 3, 0};
    case 4:
        return {2, 1, 1};
    case 6:
        return {4, 3, 1};
    default:
        return {0, 0, 0};
    }
}

// The bit depths the PNG standard allows for each colour type.
bool DepthAllowed(uint8_t colorType, uint32_t depth)
{
    switch (colorType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

struct TPass
{
    uint32_t StartRow;
    uint32_t StartColumn;
    uint32_t RowStep;
    uint32_t ColumnStep;
};

constexpr TPass Adam7Passes[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                  {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
constexpr TPass WholeImage[1] = {{0, 0, 1, 1}};

std::span<const TPass> Passes(bool interlaced)
{
    return interlaced ? std::span<const TPass>(Adam7Passes) : std::span<const TPass>(WholeImage);
}

// The number of positions start, start + step, ... that lie below size.
uint32_t PassExtent(uint32_t size, uint32_t start, uint32_t step)
{
    return size > start ? (size - start - 1) / step + 1 : 0;
}

// a * b and a + b, refusing results that do not fit size_t.
bool MultiplyWithin(uint64_t a, uint64_t b, uint64_t& result)
{
    if (a != 0 && b > SizeLimit / a) {
        return false;
    }
    result = a * b;
    return true;
}

bool AddWithin(uint64_t a, uint64_t b, uint64_t& result)
{
    if (a > SizeLimit - b) {
        return false;
    }
    result = a + b;
    return true;
}

// Byte counts of the decoded image. Pass rows carry a filter byte; plane rows do not.
struct TImageLayout
{
    uint64_t InflatedSize = 0;
    uint64_t ColorRowBytes = 0;
    uint64_t ColorPlaneSize = 0;
    uint64_t AlphaRowBytes = 0;
    uint64_t AlphaPlaneSize = 0;
};

uint64_t PackedBytes(uint64_t pixels, uint32_t samples, uint32_t depth)
{
    // At most 2^31 pixels times 64 bits: no overflow in 64 bits.
    return (pixels * samples * depth + 7) / 8;
}

std::optional<TImageLayout> ComputeLayout(uint32_t width, uint32_t height, uint32_t depth,
                                          TSampleCounts counts, bool interlaced)
{
    TImageLayout layout;
    for (const TPass& pass : Passes(interlaced)) {
        const uint32_t passWidth = PassExtent(width, pass.StartColumn, pass.ColumnStep);
        const uint32_t passHeight = PassExtent(height, pass.StartRow, pass.RowStep);
        if (passWidth == 0 || passHeight == 0) {
            continue;
        }
        uint64_t passBytes = 0;
        if (!MultiplyWithin(passHeight, PackedBytes(passWidth, counts.Samples, depth) + 1,
                            passBytes) ||
            !AddWithin(layout.InflatedSize, passBytes, layout.InflatedSize)) {
            return std::nullopt;
        }
    }
    layout.ColorRowBytes = PackedBytes(width, counts.ColorSamples, depth);
    layout.AlphaRowBytes = PackedBytes(width, counts.AlphaSamples, depth);
    if (!MultiplyWithin(height, layout.ColorRowBytes, layout.ColorPlaneSize) ||
        !MultiplyWithin(height, layout.AlphaRowBytes, layout.AlphaPlaneSize)) {
        return std::nullopt;
    }
    return layout;
}

uint32_t BigEndian32(const unsigned char* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

bool ReadExact(TVellocStream& stream, unsigned char* buffer, int64_t count)
{
    return stream.Read(buffer, count) == count;
}

// Appends up to count bytes; answers whether all of them were there.
bool ReadAppend(TVellocStream& stream, uint32_t count, std::string& out)
{
    size_t left = count;
    while (left > 0) {
        const size_t want = std::min(left, ReadSlice);
        const size_t old = out.size();
        out.resize(old + want);
        const int64_t got = stream.Read(out.data() + old, static_cast<int64_t>(want));
        out.resize(old + static_cast<size_t>(std::max<int64_t>(got, 0)));
        if (got != static_cast<int64_t>(want)) {
            return false;
        }
        left -= want;
    }
    return true;
}

// Hands up to count bytes to the collector and the CRC in slices; answers whether all of
// them were there.
bool ReadIntoCollector(TVellocStream& stream, uint32_t count, TSourceCollector& out, uint32_t& crc,
                       TQuickInflateCheck* check)
{
    std::string slice;
    // Where the bytes came from matters only when they are kept as references to the file.
    int64_t offset = out.References() ? stream.Position() : 0;
    for (uint32_t left = count; left > 0;) {
        slice.clear();
        const auto want = static_cast<uint32_t>(std::min<size_t>(left, ReadSlice));
        const bool complete = ReadAppend(stream, want, slice);
        // One pass over the bytes serves both the chunk's checksum and the collector's seal.
        const uint32_t sliceCrc = ZlibCrc32(0, slice);
        crc = ZlibCrc32Combine(crc, sliceCrc, slice.size());
        out.Append(offset, slice, sliceCrc);
        offset += static_cast<int64_t>(slice.size());
        if (check != nullptr) {
            check->Feed(slice);
        }
        if (!complete) {
            return false;
        }
        left -= want;
    }
    return true;
}

// Skips count bytes when the stream holds that many more.
bool Skip(TVellocStream& stream, uint32_t count)
{
    const int64_t here = stream.Position();
    const int64_t size = stream.Size();
    if (here < 0 || size - here < static_cast<int64_t>(count)) {
        return false;
    }
    return stream.Seek(here + count, TSeekOrigin::Start) == here + count;
}

// Skips up to count bytes and adds the number skipped to total; answers whether all of them
// were there.
bool SkipCounted(TVellocStream& stream, uint32_t count, uint64_t& total)
{
    const int64_t here = stream.Position();
    const int64_t size = stream.Size();
    if (here < 0 || size < here) {
        return false;
    }
    const int64_t available = std::min<int64_t>(count, size - here);
    if (stream.Seek(here + available, TSeekOrigin::Start) != here + available) {
        return false;
    }
    total += static_cast<uint64_t>(available);
    return available == static_cast<int64_t>(count);
}

#if defined(__SSE2__) && defined(__x86_64__)
// Paeth rows are the most common in photographs and the slowest to undo byte by byte, since
// the predictor branches three ways on every byte. With SSE2 the bytes of a whole pixel are
// predicted at once, without branches, in 16-bit lanes.
template <typename TWord> TWord LoadWord(const unsigned char* bytes)
{
    TWord word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The pixel's bytes in the low bytes of a word, assembled in registers: a copy of three or six
// bytes through memory would cost a stalled load on every pixel.
template <size_t PixelBytes> uint64_t PixelWord(const unsigned char* pixel)
{
    if constexpr (PixelBytes == 1) {
        return pixel[0];
    } else if constexpr (PixelBytes == 2) {
        return LoadWord<uint16_t>(pixel);
    } else if constexpr (PixelBytes == 3) {
        return LoadWord<uint16_t>(pixel) | (uint64_t{pixel[2]} << 16);
    } else if constexpr (PixelBytes == 4) {
        return LoadWord<uint32_t>(pixel);
    } else if constexpr (PixelBytes == 6) {
        return LoadWord<uint32_t>(pixel) | (uint64_t{LoadWord<uint16_t>(pixel + 4)} << 32);
    } else {
        static_assert(PixelBytes == 8);
        return LoadWord<uint64_t>(pixel);
    }
}

template <size_t PixelBytes> __m128i WidenPixel(const unsigned char* pixel)
{
    return _mm_unpacklo_epi8(
        _mm_cvtsi64_si128(static_cast<long long>(PixelWord<PixelBytes>(pixel))),
        _mm_setzero_si128());
}

template <size_t PixelBytes> void StorePixel(__m128i lanes, unsigned char* pixel)
{
    const auto word = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(lanes, lanes)));
    for (size_t i = 0; i < PixelBytes; ++i) {
        pixel[i] = static_cast<unsigned char>(word >> (8 * i));
    }
}

__m128i AbsoluteLanes(__m128i value)
{
    return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value));
}

// mask ? whenSet : otherwise, lane by lane.
__m128i SelectLanes(__m128i mask, __m128i whenSet, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, otherwise));
}

// Undoes Paeth from the second pixel on; the first is done.
template <size_t PixelBytes>
void UnfilterPaethPixels(unsigned char* row, const unsigned char* previous, size_t length)
{
    const __m128i byteMask = _mm_set1_epi16(0xFF);
    __m128i left = WidenPixel<PixelBytes>(row);
    __m128i upperLeft = WidenPixel<PixelBytes>(previous);
    for (size_t i = PixelBytes; i + PixelBytes <= length; i += PixelBytes) {
        const __m128i above = WidenPixel<PixelBytes>(previous + i);
        const __m128i filtered = WidenPixel<PixelBytes>(row + i);
        // With p = left + above - upperLeft, the distances from p to left, above and upperLeft.
        const __m128i fromAbove = _mm_sub_epi16(above, upperLeft);
        const __m128i fromLeft = _mm_sub_epi16(left, upperLeft);
        const __m128i toLeft = AbsoluteLanes(fromAbove);
        const __m128i toAbove = AbsoluteLanes(fromLeft);
        const __m128i toUpperLeft = AbsoluteLanes(_mm_add_epi16(fromAbove, fromLeft));
        // Ties go to left, then to above.
        const __m128i aboveOrUpperLeft =
            SelectLanes(_mm_cmpgt_epi16(toAbove, toUpperLeft), upperLeft, above);
        const __m128i notLeft = _mm_cmpgt_epi16(toLeft, _mm_min_epi16(toAbove, toUpperLeft));
        const __m128i predicted = SelectLanes(notLeft, aboveOrUpperLeft, left);
        left = _mm_and_si128(_mm_add_epi16(filtered, predicted), byteMask);
        StorePixel<PixelBytes>(left, row + i);
        upperLeft = above;
    }
}
#endif

// Undoes Paeth; the rows of PNG images always hold whole pixels of 1 to 8 bytes.
void UnfilterPaeth(unsigned char* row, const unsigned char* previous, size_t length,
                   size_t distance)
{
    // The first pixel has nothing on its left, so its predictor is the byte above.
    const size_t first = std::min(distance, length);
    for (size_t i = 0; i < first; ++i) {
        row[i] = static_cast<unsigned char>(row[i] + previous[i]);
    }
#if defined(__SSE2__) && defined(__x86_64__)
    if (length % distance == 0) {
        switch (distance) {
        case 1:
            return UnfilterPaethPixels<1>(row, previous, length);
        case 2:
            return UnfilterPaethPixels<2>(row, previous, length);
        case 3:
            return UnfilterPaethPixels<3>(row, previous, length);
        case 4:
            return UnfilterPaethPixels<4>(row, previous, length);
        case 6:
            return UnfilterPaethPixels<6>(row, previous, length);
        case 8:
            return UnfilterPaethPixels<8>(row, previous, length);
        default:
            break;
        }
    }
#endif
    for (size_t i = first; i < length; ++i) {
        row[i] = static_cast<unsigned char>(
            row[i] +
            TPNGReader::PaethPredictor(row[i - distance], previous[i], previous[i - distance]));
    }
}

// Undoes one PNG row filter in place; distance is the byte distance to the same byte of the
// pixel on the left. Unknown filter types leave the row as it is.
void Unfilter(uint8_t filter, unsigned char* row, const unsigned char* previous, size_t length,
              size_t distance)
{
    const size_t first = std::min(distance, length);
    switch (filter) {
    case 1:
        for (size_t i = distance; i < length; ++i) {
            row[i] = static_cast<unsigned char>(row[i] + row[i - distance]);
        }
        break;
    case 2:
        for (size_t i = 0; i < length; ++i) {
            row[i] = static_cast<unsigned char>(row[i] + previous[i]);
        }
        break;
    case 3:
        for (size_t i = 0; i < first; ++i) {
            row[i] = static_cast<unsigned char>(row[i] + previous[i] / 2);
        }
        for (size_t i = first; i < length; ++i) {
            row[i] = static_cast<unsigned char>(row[i] +
                                                (unsigned{row[i - distance]} + previous[i]) / 2);
        }
        break;
    case 4:
        UnfilterPaeth(row, previous, length, distance);
        break;
    default:
        break;
    }
}

// Copies the pixels of unfiltered pass rows to their places in the colour and alpha planes.
class TPlaneWriter
{
  public:
    TPlaneWriter(uint32_t depth, TSampleCounts counts, const TImageLayout& layout,
                 std::string& colorPlane, std::string& alphaPlane)
        : m_Depth(depth), m_Counts(counts), m_ColorRowBytes(layout.ColorRowBytes),
          m_AlphaRowBytes(layout.AlphaRowBytes),
          m_ColorPlane(reinterpret_cast<unsigned char*>(colorPlane.data())),
          m_AlphaPlane(reinterpret_cast<unsigned char*>(alphaPlane.data()))
    {
    }

    void Scatter(const unsigned char* row, uint32_t passWidth, const TPass& pass,
                 uint32_t imageRow) const
    {
        if (m_Depth >= 8 || m_Counts.AlphaSamples != 0) {
            scatterBytes(row, passWidth, pass, imageRow);
        } else {
            scatterPacked(row, passWidth, pass, imageRow);
        }
    }

  private:
    void scatterBytes(const unsigned char* row, uint32_t passWidth, const TPass& pass,
                      uint32_t imageRow) const
    {
        const size_t colorBytes = m_Counts.ColorSamples * m_Depth / 8;
        const size_t alphaBytes = m_Counts.AlphaSamples * m_Depth / 8;
        unsigned char* colorRow = m_ColorPlane + imageRow * m_ColorRowBytes;
        unsigned char* alphaRow = m_AlphaPlane + imageRow * m_AlphaRowBytes;
        if (pass.ColumnStep == 1 && alphaBytes == 0) {
            std::memcpy(colorRow, row, passWidth * colorBytes);
            return;
        }
        const TColumns columns{passWidth, pass.StartColumn, pass.ColumnStep};
        switch (colorBytes * 16 + alphaBytes) {
        case 1 * 16:
            return scatterPixels<1, 0>(row, columns, colorRow, alphaRow);
        case 2 * 16:
            return scatterPixels<2, 0>(row, columns, colorRow, alphaRow);
        case 3 * 16:
            return scatterPixels<3, 0>(row, columns, colorRow, alphaRow);
        case 6 * 16:
            return scatterPixels<6, 0>(row, columns, colorRow, alphaRow);
        case 1 * 16 + 1:
            return scatterPixels<1, 1>(row, columns, colorRow, alphaRow);
        case 2 * 16 + 2:
            return scatterPixels<2, 2>(row, columns, colorRow, alphaRow);
        case 3 * 16 + 1:
            return scatterPixels<3, 1>(row, columns, colorRow, alphaRow);
        default:
            return scatterPixels<6, 2>(row, columns, colorRow, alphaRow);
        }
    }

    // Where the pixels of a pass row go: count columns from start, step apart.
    struct TColumns
    {
        size_t Count;
        size_t Start;
        size_t Step;
    };

    // Every pixel size a PNG has gets a loop of its own, which the compiler unrolls: a copy
    // of a size known only at run time would be a call for every pixel.
    template <size_t ColorBytes, size_t AlphaBytes>
    static void scatterPixels(const unsigned char* row, const TColumns& columns,
                              unsigned char* colorRow, unsigned char* alphaRow)
    {
        for (size_t k = 0; k < columns.Count; ++k) {
            const size_t column = columns.Start + k * columns.Step;
            const unsigned char* pixel = row + k * (ColorBytes + AlphaBytes);
            for (size_t b = 0; b < ColorBytes; ++b) {
                colorRow[column * ColorBytes + b] = pixel[b];
            }
            for (size_t b = 0; b < AlphaBytes; ++b) {
                alphaRow[column * AlphaBytes + b] = pixel[ColorBytes + b];
            }
        }
    }

    // Gray and palette samples of 1, 2 or 4 bits, packed from the most significant bit.
    void scatterPacked(const unsigned char* row, uint32_t passWidth, const TPass& pass,
                       uint32_t imageRow) const
    {
        const unsigned mask = (1u << m_Depth) - 1;
        unsigned char* colorRow = m_ColorPlane + imageRow * m_ColorRowBytes;
        for (size_t k = 0; k < passWidth; ++k) {
            const size_t sourceBit = k * m_Depth;
            const unsigned value = (row[sourceBit / 8] >> (8 - m_Depth - sourceBit % 8)) & mask;
            const size_t targetBit = (pass.StartColumn + k * pass.ColumnStep) * m_Depth;
            colorRow[targetBit / 8] |=
                static_cast<unsigned char>(value << (8 - m_Depth - targetBit % 8));
        }
    }

    uint32_t m_Depth;
    TSampleCounts m_Counts;
    size_t m_ColorRowBytes;
    size_t m_AlphaRowBytes;
    unsigned char* m_ColorPlane;
    unsigned char* m_AlphaPlane;
};

// Hands out the inflated image data row by row, inflating a band of rows at a time and never
// more than the image needs.
class TRowSource
{
  public:
    TRowSource(TStreamInflater& inflater, uint64_t total) : m_Inflater(inflater), m_Left(total) {}

    // The next count bytes, or nullptr when the data does not hold them; then it holds no
    // later row either. Valid until the next call.
    const unsigned char* Next(size_t count)
    {
        if (m_Exhausted) {
            return nullptr;
        }
        if (m_End - m_Position < count) {
            refill(count);
        }
        if (m_End - m_Position < count) {
            m_Exhausted = true;
            return nullptr;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_Band.data() + m_Position);
        m_Position += count;
        return bytes;
    }

  private:
    static constexpr size_t BandSize = size_t{256} << 10;

    void refill(size_t count)
    {
        const size_t kept = m_End - m_Position;
        std::memmove(m_Band.data(), m_Band.data() + m_Position, kept);
        m_Position = 0;
        m_End = kept;
        if (m_Band.size() < std::max(BandSize, count)) {
            m_Band.resize(std::max(BandSize, count));
        }
        while (m_End < count && m_Left > 0 && !m_Inflater.Finished()) {
            const auto want =
                static_cast<size_t>(std::min<uint64_t>(m_Band.size() - m_End, m_Left));
            const size_t got = m_Inflater.Read(m_Band.data() + m_End, want);
            m_End += got;
            m_Left -= got;
        }
    }

    TStreamInflater& m_Inflater;
    uint64_t m_Left;
    std::string m_Band;
    size_t m_Position = 0;
    size_t m_End = 0;
    bool m_Exhausted = false;
};

// Sum of the filtered bytes read as signed values: the usual measure PNG encoders pick a
// row's filter by, since small differences compress best.
uint64_t FilteredCost(const unsigned char* bytes, size_t length)
{
    uint64_t cost = 0;
    for (size_t i = 0; i < length; ++i) {
        cost += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    }
    return cost;
}

// Applies PNG filter `type` to a row; the inverse of Unfilter.
void Filter(uint8_t type, const unsigned char* row, const unsigned char* previous, size_t length,
            size_t distance, unsigned char* out)
{
    for (size_t i = 0; i < length; ++i) {
        const uint8_t left = i >= distance ? row[i - distance] : 0;
        const uint8_t upperLeft = i >= distance ? previous[i - distance] : 0;
        uint8_t predicted = 0;
        switch (type) {
        case 1:
            predicted = left;
            break;
        case 2:
            predicted = previous[i];
            break;
        case 3:
            predicted = static_cast<uint8_t>((unsigned{left} + previous[i]) / 2);
            break;
        case 4:
            predicted = TPNGReader::PaethPredictor(left, previous[i], upperLeft);
            break;
        default:
            break;
        }
        out[i] = static_cast<unsigned char>(row[i] - predicted);
    }
}

// One plane on its way out: rows are cut to 8 bits when asked, filtered with the PNG
// predictor that suits each row best when asked, and deflated as they come.
class TPlaneEncoder
{
  public:
    TPlaneEncoder(TVellocSwapFile* swap, size_t rowBytes, uint32_t rows, bool reduce16,
                  size_t pixelBytes, bool predict)
        : m_Collector(swap),
          m_Deflater(m_Collector, predict,
                     uint64_t{rows} * ((reduce16 ? rowBytes / 2 : rowBytes) + (predict ? 1 : 0))),
          m_Reduce(reduce16), m_OutBytes(reduce16 ? rowBytes / 2 : rowBytes),
          m_PixelBytes(pixelBytes), m_Predict(predict)
    {
        if (m_Reduce) {
            m_Reduced.resize(m_OutBytes);
        }
        if (m_Predict) {
            m_Previous.assign(m_OutBytes, '\0');
            m_Best.resize(m_OutBytes + 1);
            m_Candidate.resize(m_OutBytes + 1);
        }
    }

    void AddRow(const char* row)
    {
        const auto* plane = reinterpret_cast<const unsigned char*>(row);
        if (m_Reduce) {
            // The first byte of a big-endian 16-bit sample is its most significant one.
            for (size_t i = 0; i < m_OutBytes; ++i) {
                m_Reduced[i] = static_cast<char>(plane[2 * i]);
            }
            plane = reinterpret_cast<const unsigned char*>(m_Reduced.data());
        }
        if (!m_Predict) {
            m_Deflater.Write(std::string_view(reinterpret_cast<const char*>(plane), m_OutBytes));
            return;
        }
        writePredicted(plane);
    }

    // A whole plane at once: taken over when its rows need no change and it is deflated in one
    // short call; otherwise row by row, with beforeRow called before each, since deflating a
    // long plane takes long enough that a stop must be able to cut in.
    template <typename TBeforeRow>
    void AddPlane(std::string&& plane, uint32_t rows, TBeforeRow beforeRow)
    {
        if (!m_Reduce && !m_Predict && plane.size() <= TDeflateStream::WholeLimit) {
            m_Deflater.WriteAll(std::move(plane));
            return;
        }
        for (uint32_t row = 0; row < rows; ++row) {
            beforeRow();
            AddRow(plane.data() + row * (m_Reduce ? 2 * m_OutBytes : m_OutBytes));
        }
    }

    // The deflated plane; empty when deflating failed.
    TStreamBytes Finish() { return m_Deflater.Finish() ? m_Collector.Finish() : TStreamBytes(); }

  private:
    void writePredicted(const unsigned char* plane)
    {
        const auto* previous = reinterpret_cast<const unsigned char*>(m_Previous.data());
        auto* best = reinterpret_cast<unsigned char*>(m_Best.data());
        auto* candidate = reinterpret_cast<unsigned char*>(m_Candidate.data());
        uint64_t bestCost = std::numeric_limits<uint64_t>::max();
        for (uint8_t type = 0; type <= 4; ++type) {
            candidate[0] = type;
            Filter(type, plane, previous, m_OutBytes, m_PixelBytes, candidate + 1);
            const uint64_t cost = FilteredCost(candidate + 1, m_OutBytes);
            if (cost < bestCost) {
                bestCost = cost;
                m_Best.swap(m_Candidate);
                best = reinterpret_cast<unsigned char*>(m_Best.data());
                candidate = reinterpret_cast<unsigned char*>(m_Candidate.data());
            }
        }
        m_Deflater.Write(std::string_view(reinterpret_cast<const char*>(best), m_OutBytes + 1));
        m_Previous.assign(reinterpret_cast<const char*>(plane), m_OutBytes);
    }

    TStreamCollector m_Collector;
    TDeflateStream m_Deflater;
    bool m_Reduce;
    size_t m_OutBytes;
    size_t m_PixelBytes;
    bool m_Predict;
    std::string m_Reduced;
    std::string m_Previous;
    std::string m_Best;
    std::string m_Candidate;
};

// Chunk types as they appear in messages: anything but letters becomes '?'.
std::string ChunkName(std::string_view type)
{
    std::string name(type);
    for (char& c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            c = '?';
        }
    }
    return name;
}

// Reads count bytes into the CRC without keeping them; answers whether all of them were there.
bool ReadIntoChecksum(TVellocStream& stream, uint32_t count, uint32_t& crc)
{
    char buffer[1 << 14];
    for (uint32_t left = count; left > 0;) {
        const auto want = static_cast<int64_t>(std::min<uint32_t>(left, sizeof buffer));
        const int64_t got = stream.Read(buffer, want);
        crc = ZlibCrc32(crc,
                        std::string_view(buffer, static_cast<size_t>(std::max<int64_t>(got, 0))));
        if (got != want) {
            return false;
        }
        left -= static_cast<uint32_t>(want);
    }
    return true;
}

bool WithinMemoryLimit(const TImageLayout& layout)
{
    return layout.InflatedSize <= TPNGReader::MemoryLimit &&
           layout.ColorPlaneSize <= TPNGReader::MemoryLimit &&
           layout.AlphaPlaneSize <= TPNGReader::MemoryLimit &&
           layout.InflatedSize + layout.ColorPlaneSize + layout.AlphaPlaneSize <=
               TPNGReader::MemoryLimit;
}

void CountBadChecksum(std::vector<std::pair<std::string, uint32_t>>& counts,
                      const std::string& name)
{
    auto counted = std::find_if(counts.begin(), counts.end(),
                                [&](const auto& entry) { return entry.first == name; });
    if (counted == counts.end()) {
        counts.emplace_back(name, 1);
    } else {
        ++counted->second;
    }
}

} // namespace

void TPNGReader::ReadChunks(TVellocStream& stream)
{
    const bool usable = walkChunks(stream, true);
    noteChecksumDamage();
    if (usable && validate()) {
        decodeImageData();
        if (m_CodeBilevel) {
            codeBilevel();
        }
    }
}

void TPNGReader::codeBilevel()
{
    const bool bilevel = m_ColorBits == 1 && (m_ColorType == 0 || m_ColorType == 3);
    const uint64_t rowBytes = (uint64_t{m_Width} + 7) / 8;
    if (!bilevel || !HasColorData() || HasAlphaData() || rowBytes * m_Height > MaxGroup4RowsSize) {
        return;
    }
    // The file's data and predicted planes have a filter type before each row.
    const bool filtered = m_PassThrough || PlanesPredicted();
    const uint64_t inflatedSize = (rowBytes + (filtered ? 1 : 0)) * m_Height;
    TInflateResult inflated = ZlibInflate(m_ColorData.Load(), static_cast<size_t>(inflatedSize),
                                          static_cast<size_t>(inflatedSize));
    std::string& rows = inflated.Data;
    if (rows.size() != inflatedSize ||
        (filtered && !UndoPNGRowFilters(rows, static_cast<size_t>(rowBytes), 1))) {
        return;
    }
    throwIfCancelled();
    std::optional<TGroup4Data> coded = EncodeGroup4(rows, m_Width, m_Height, m_ColorData.Size());
    if (!coded) {
        return;
    }
    TStreamCollector collector(m_Swap);
    collector.Append(coded->Bytes);
    m_ColorData = collector.Finish();
    m_PassThrough = false;
    m_Group4 = true;
    m_Group4BlackIs1 = coded->BlackIs1;
}

bool TPNGReader::CheckChunks(TVellocStream& stream)
{
    return walkChunks(stream, false) && validate();
}

bool TPNGReader::walkChunks(TVellocStream& stream, bool keepImageData)
{
    unsigned char signature[8];
    if (!ReadExact(stream, signature, 8) || std::memcmp(signature, Signature, 8) != 0) {
        return fail("not a PNG file");
    }
    // Image data read from a file stays there until the document is written; a PNG in
    // memory, or from a file that cannot be read again by name, is copied.
    TSourceCollector imageData(keepImageData ? stream.SourceFile() : nullptr, m_Swap);
    // Data that may be passed through is checked as it is read, so it is not read twice.
    std::optional<TQuickInflateCheck> quickCheck;
    // A full read checks every checksum and notes where the file breaks off; the header-only
    // check skips what it can.
    const bool checkDamage = keepImageData;
    bool sawHeader = false;
    std::string damage;
    for (;;) {
        unsigned char head[8];
        const int64_t headBytes = stream.Read(head, 8);
        if (headBytes != 8) {
            damage = headBytes <= 0 ? "no IEND chunk" : "the file ends inside a chunk header";
            break;
        }
        const uint32_t length = BigEndian32(head);
        const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
        if (!sawHeader && type != "IHDR") {
            break;
        }
        uint32_t crc = ZlibCrc32(0, type);
        if (type == "IEND") {
            unsigned char end[4];
            if (checkDamage && length == 0 && ReadExact(stream, end, 4) &&
                BigEndian32(end) != crc) {
                CountBadChecksum(m_BadChecksums, "IEND");
            }
            break;
        }
        bool complete = true;
        if (type == "IHDR") {
            // The fields are read even from a chunk shorter than 13 bytes.
            unsigned char fields[13];
            complete = ReadExact(stream, fields, 13);
            if (complete) {
                crc = ZlibCrc32(crc, std::string_view(reinterpret_cast<const char*>(fields), 13));
                if (length > 13) {
                    complete = checkDamage ? ReadIntoChecksum(stream, length - 13, crc)
                                           : Skip(stream, length - 13);
                }
            }
            if (!complete) {
                damage = "the file ends inside the IHDR chunk";
                break;
            }
            sawHeader = true;
            m_Width = BigEndian32(fields);
            m_Height = BigEndian32(fields + 4);
            m_BitDepth = fields[8];
            m_ColorType = fields[9];
            m_CompressionMethod = fields[10];
            m_FilterMethod = fields[11];
            m_InterlaceMethod = fields[12];
        } else if (type == "PLTE" || type == "tRNS" || type == "pHYs" || type == "iCCP") {
            std::string data;
            complete = ReadAppend(stream, length, data);
            if (!complete) {
                damage = "the file ends inside the " + std::string(type) + " chunk";
                break;
            }
            crc = ZlibCrc32(crc, data);
            if (type == "PLTE") {
                m_Palette = std::move(data);
                m_PaletteCount = static_cast<int32_t>(length / 3);
            } else if (type == "tRNS") {
                m_Transparency = std::move(data);
            } else if (type == "iCCP") {
                // PNG allows one profile; a second one is not looked at.
                if (m_ProfileChunk.empty()) {
                    m_ProfileChunk = std::move(data);
                }
            } else if (data.size() >= 9) {
                // Pixels per unit in x and y, then the unit (1 = metre); unsigned 32-bit
                // arithmetic throughout, wrapping and truncating.
                const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
                uint32_t x = BigEndian32(bytes);
                uint32_t y = BigEndian32(bytes + 4);
                if (x == 0 || y == 0) {
                    x = 96;
                    y = 96;
                }
                if (bytes[8] == 1) {
                    m_ResolutionX = x * uint32_t{254} / uint32_t{10000};
                    m_ResolutionY = y * uint32_t{254} / uint32_t{10000};
                } else {
                    m_ResolutionX = 96;
                    m_ResolutionY = y * uint32_t{96} / x;
                }
            }
        } else if (type == "IDAT") {
            // A cut-off chunk still contributes the bytes that are there.
            if (keepImageData) {
                if (imageData.Size() == 0) {
                    startQuickCheck(quickCheck);
                }
                complete = ReadIntoCollector(stream, length, imageData, crc,
                                             quickCheck ? &*quickCheck : nullptr);
                m_ImageDataSize = imageData.Size();
            } else {
                complete = SkipCounted(stream, length, m_ImageDataSize);
            }
        } else {
            complete = checkDamage ? ReadIntoChecksum(stream, length, crc) : Skip(stream, length);
        }
        if (!complete) {
            damage = "the file ends inside the " + ChunkName(type) + " chunk";
            break;
        }
        unsigned char stored[4];
        if (!ReadExact(stream, stored, 4)) {
            damage = "the file ends before the checksum of the " + ChunkName(type) + " chunk";
            break;
        }
        if (checkDamage && BigEndian32(stored) != crc) {
            CountBadChecksum(m_BadChecksums, ChunkName(type));
        }
    }
    if (checkDamage && sawHeader && !damage.empty()) {
        m_Warnings.push_back(std::move(damage));
    }
    m_ImageData = imageData.Finish();
    if (quickCheck && quickCheck->Clean()) {
        m_QuickInflatedSize = quickCheck->Produced();
    }
    return sawHeader || fail("no IHDR chunk");
}

void TPNGReader::noteChecksumDamage()
{
    std::vector<std::string> checksums;
    for (const auto& [type, count] : m_BadChecksums) {
        checksums.push_back(count == 1 ? "bad checksum in the " + type + " chunk"
                                       : "bad checksums in " + std::to_string(count) + " " + type +
                                             " chunks");
    }
    m_Warnings.insert(m_Warnings.begin(), checksums.begin(), checksums.end());
}

bool TPNGReader::validate()
{
    if (m_Width == 0 || m_Height == 0) {
        return fail("zero width or height");
    }
    if (m_Width > MaxDimension || m_Height > MaxDimension) {
        return fail("width or height above 2147483647");
    }
    if (m_CompressionMethod != 0) {
        return fail("unknown compression method " + std::to_string(m_CompressionMethod));
    }
    if (m_FilterMethod != 0) {
        return fail("unknown filter method " + std::to_string(m_FilterMethod));
    }
    if (m_InterlaceMethod > 1) {
        return fail("unknown interlace method " + std::to_string(m_InterlaceMethod));
    }
    if (SampleCounts(m_ColorType).Samples == 0) {
        return fail("unknown colour type " + std::to_string(m_ColorType));
    }
    if (!DepthAllowed(m_ColorType, m_BitDepth)) {
        return fail("bit depth " + std::to_string(m_BitDepth) + " not allowed for colour type " +
                    std::to_string(m_ColorType));
    }
    // An indexed PDF image cannot do without its palette.
    if (m_ColorType == 3 && m_PaletteCount == 0) {
        return fail("no palette for a palette image");
    }
    // PNG allows at most 256 palette entries, and an indexed PDF colour space no more either.
    if (m_ColorType == 3 && m_PaletteCount > 256) {
        return fail("palette with more than 256 entries");
    }
    if (m_ImageDataSize == 0) {
        return fail("no image data");
    }

    const TSampleCounts counts = SampleCounts(m_ColorType);
    const bool interlaced = m_InterlaceMethod == 1;
    const std::optional<TImageLayout> layout =
        ComputeLayout(m_Width, m_Height, m_BitDepth, counts, interlaced);
    if (!layout) {
        return fail("image too large");
    }
    m_PassThrough =
        counts.AlphaSamples == 0 && !interlaced && !(m_ReduceColor16 && m_BitDepth == 16);
    // Data passed through is never inflated, so only decoding is bound by the memory limit.
    if (!m_PassThrough && !WithinMemoryLimit(*layout)) {
        return fail("image too large");
    }
    return true;
}

void TPNGReader::startQuickCheck(std::optional<TQuickInflateCheck>& check) const
{
    const TSampleCounts counts = SampleCounts(m_ColorType);
    const bool interlaced = m_InterlaceMethod == 1;
    if (counts.Samples == 0 || counts.AlphaSamples != 0 || interlaced ||
        (m_ReduceColor16 && m_BitDepth == 16)) {
        return;
    }
    if (const std::optional<TImageLayout> layout =
            ComputeLayout(m_Width, m_Height, m_BitDepth, counts, interlaced)) {
        check.emplace(layout->InflatedSize);
    }
}

bool TPNGReader::imageDataIntact(uint64_t inflatedSize)
{
    if (m_QuickInflatedSize == inflatedSize) {
        return true;
    }
    TStreamInflater fast(m_ImageData, TStreamInflater::TEngine::Fast);
    fast.Drain(inflatedSize);
    if (fast.Clean() && fast.Produced() == inflatedSize) {
        return true;
    }
    TStreamInflater exact(m_ImageData, TStreamInflater::TEngine::Zlib);
    exact.Drain(inflatedSize);
    noteInflateDamage(exact, inflatedSize);
    return m_Warnings.empty();
}

void TPNGReader::noteInflateDamage(const TStreamInflater& inflated, uint64_t inflatedSize)
{
    const std::string ofNeeded = std::to_string(std::min(inflated.Produced(), inflatedSize)) +
                                 " of the " + std::to_string(inflatedSize) +
                                 " bytes the image needs";
    switch (inflated.Outcome()) {
    case TInflateOutcome::Complete:
        if (inflated.Produced() < inflatedSize) {
            m_Warnings.push_back("the image data ends early: it gives " + ofNeeded);
        }
        if (inflated.Consumed() < m_ImageData.Size()) {
            m_Warnings.push_back(std::to_string(m_ImageData.Size() - inflated.Consumed()) +
                                 " bytes of trailing data after the end of the zlib stream");
        }
        break;
    case TInflateOutcome::Truncated:
        m_Warnings.push_back("the image data is cut short: it gives " + ofNeeded);
        break;
    case TInflateOutcome::Damaged:
        m_Warnings.push_back("damaged image data (" + inflated.Message() + ") after " + ofNeeded);
        break;
    case TInflateOutcome::Refused:
        m_Warnings.push_back("the image data cannot be inflated");
        break;
    case TInflateOutcome::LimitHit:
        m_Warnings.push_back("the image data holds more than the " + std::to_string(inflatedSize) +
                             " bytes the image needs");
        break;
    }
}

void TPNGReader::decodeImageData()
{
    const TSampleCounts counts = SampleCounts(m_ColorType);
    const bool interlaced = m_InterlaceMethod == 1;
    // validate() has computed the same layout and found it within the limits.
    const TImageLayout layout = *ComputeLayout(m_Width, m_Height, m_BitDepth, counts, interlaced);

    // Only data that is complete and intact is passed through, since a viewer cannot mend it.
    // The check inflates once and keeps nothing.
    bool inflateChecked = false;
    if (m_PassThrough) {
        inflateChecked = m_Warnings.empty();
        if (inflateChecked && imageDataIntact(layout.InflatedSize)) {
            m_ColorBits = m_BitDepth;
            m_ColorData = std::exchange(m_ImageData, {});
            return;
        }
        m_PassThrough = false;
        if (!WithinMemoryLimit(layout)) {
            fail("the image data is damaged, and the image is too large to decode");
            return;
        }
    }

    // Data known to be damaged goes to zlib at once: only zlib tells how far it inflates.
    if (inflateChecked || !decodePlanes(true, true)) {
        decodePlanes(false, !inflateChecked);
    }
    m_ImageData = {};
}

bool TPNGReader::decodePlanes(bool fast, bool noteDamage)
{
    const TSampleCounts counts = SampleCounts(m_ColorType);
    const bool interlaced = m_InterlaceMethod == 1;
    const TImageLayout layout = *ComputeLayout(m_Width, m_Height, m_BitDepth, counts, interlaced);
    TStreamInflater inflater(m_ImageData, fast ? TStreamInflater::TEngine::Fast
                                               : TStreamInflater::TEngine::Zlib);
    if (fast && inflater.Finished()) {
        return false;
    }
    TRowSource source(inflater, layout.InflatedSize);

    const bool reduceColor = m_ReduceColor16 && m_BitDepth == 16;
    const bool reduceAlpha = m_ReduceAlpha16 && m_BitDepth == 16;
    const uint32_t colorBits = reduceColor ? 8 : m_BitDepth;
    const uint32_t alphaBits = reduceAlpha ? 8 : m_BitDepth;
    const bool hasAlpha = counts.AlphaSamples != 0;
    // Rows that come one by one are gathered in room made for all of them at once; interlaced
    // planes that need no change are handed over whole instead.
    const auto gatheredRows = [&](bool reduce) {
        return interlaced && !reduce && !m_PredictPlanes ? 0 : m_Height;
    };
    TPlaneEncoder color(m_Swap, static_cast<size_t>(layout.ColorRowBytes),
                        gatheredRows(reduceColor), reduceColor,
                        std::max<size_t>(1, counts.ColorSamples * colorBits / 8), m_PredictPlanes);
    std::optional<TPlaneEncoder> alpha;
    if (counts.AlphaSamples != 0) {
        alpha.emplace(m_Swap, static_cast<size_t>(layout.AlphaRowBytes), gatheredRows(reduceAlpha),
                      reduceAlpha, alphaBits / 8, m_PredictPlanes);
    }

    // Interlaced rows arrive scattered over the whole image, so those planes are kept whole;
    // otherwise each row goes on as soon as it is decoded.
    const uint64_t planeRows = interlaced ? m_Height : 1;
    std::string colorPlane(static_cast<size_t>(planeRows * layout.ColorRowBytes), '\0');
    std::string alphaPlane(static_cast<size_t>(planeRows * layout.AlphaRowBytes), '\0');
    const TPlaneWriter writer(m_BitDepth, counts, layout, colorPlane, alphaPlane);
    const bool packed = m_BitDepth < 8 && !hasAlpha;

    const size_t distance = m_BitDepth == 16 ? 2 * counts.Samples : counts.Samples;
    std::string row;
    std::string previous;
    for (const TPass& pass : Passes(interlaced)) {
        const uint32_t passWidth = PassExtent(m_Width, pass.StartColumn, pass.ColumnStep);
        const uint32_t passHeight = PassExtent(m_Height, pass.StartRow, pass.RowStep);
        if (passWidth == 0 || passHeight == 0) {
            continue;
        }
        const auto rowBytes =
            static_cast<size_t>(PackedBytes(passWidth, counts.Samples, m_BitDepth));
        previous.assign(rowBytes, '\0');
        for (uint32_t passRow = 0; passRow < passHeight; ++passRow) {
            throwIfCancelled();
            // Rows the data does not hold come out as 0xFF bytes.
            uint8_t filter = 0;
            if (const unsigned char* filtered = source.Next(rowBytes + 1)) {
                filter = filtered[0];
                row.assign(reinterpret_cast<const char*>(filtered + 1), rowBytes);
            } else if (fast) {
                // Missing rows mean damage, which only zlib reads exactly: no need to go on.
                return false;
            } else {
                row.assign(rowBytes, '\xFF');
            }
            auto* current = reinterpret_cast<unsigned char*>(row.data());
            Unfilter(filter, current, reinterpret_cast<const unsigned char*>(previous.data()),
                     rowBytes, distance);
            if (interlaced) {
                writer.Scatter(current, passWidth, pass, pass.StartRow + passRow * pass.RowStep);
            } else {
                // Packed samples are added into their bytes, which must start at zero.
                if (packed) {
                    std::fill(colorPlane.begin(), colorPlane.end(), '\0');
                }
                writer.Scatter(current, passWidth, pass, 0);
                color.AddRow(colorPlane.data());
                if (hasAlpha) {
                    alpha->AddRow(alphaPlane.data());
                }
            }
            row.swap(previous);
        }
    }
    if (interlaced) {
        throwIfCancelled();
        const auto beforeRow = [this] { throwIfCancelled(); };
        color.AddPlane(std::move(colorPlane), m_Height, beforeRow);
        if (hasAlpha) {
            alpha->AddPlane(std::move(alphaPlane), m_Height, beforeRow);
        }
    }
    std::string().swap(colorPlane);
    std::string().swap(alphaPlane);

    // One byte more shows whether the stream holds more than the image needs.
    inflater.Drain(0);
    if (fast && !(inflater.Clean() && inflater.Produced() == layout.InflatedSize)) {
        return false;
    }
    if (noteDamage) {
        noteInflateDamage(inflater, layout.InflatedSize);
    }
    m_ColorBits = colorBits;
    m_AlphaBits = m_ReduceAlpha16 && m_BitDepth == 16 ? 8 : m_BitDepth;
    m_ColorData = color.Finish();
    m_AlphaData = hasAlpha ? alpha->Finish() : TStreamBytes();
    if (m_ColorData.Empty() || (hasAlpha && m_AlphaData.Empty())) {
        m_ColorData = {};
        m_AlphaData = {};
        fail("compressing the image data failed");
    }
    return true;
}

void TPNGReader::throwIfCancelled() const
{
    if (m_Cancel != nullptr && m_Cancel->load(std::memory_order_relaxed)) {
        throw EVellocError(TVellocErrorCode::Cancelled, "cancelled");
    }
}

bool TPNGReader::fail(std::string reason)
{
    m_FailureReason = std::move(reason);
    return false;
}

std::string TPNGReader::PaletteColorSpace(std::string_view base) const
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text = std::string(base) + " " + std::to_string(m_PaletteCount - 1) + "<";
    for (const char c : m_Palette) {
        const auto byte = static_cast<unsigned char>(c);
        text += Hex[byte >> 4];
        text += Hex[byte & 0x0F];
    }
    text += '>';
    return text;
}

bool TPNGReader::DepthAllowedFor(uint8_t colorType, uint32_t depth)
{
    return DepthAllowed(colorType, depth);
}

uint8_t TPNGReader::PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft)
{
    const int estimate = left + above - upperLeft;
    const int toLeft = std::abs(estimate - left);
    const int toAbove = std::abs(estimate - above);
    const int toUpperLeft = std::abs(estimate - upperLeft);
    if (toLeft <= toAbove && toLeft <= toUpperLeft) {
        return left;
    }
    return toAbove <= toUpperLeft ? above : upperLeft;
}

} // namespace velloc
