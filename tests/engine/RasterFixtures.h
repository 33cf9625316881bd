/*
 * Builds small raster files in memory so tests can feed exact bytes to image readers. TTiffBuilder
 * collects pages and lays them out in one pass: strips, then a directory whose offset is patched
 * into the previous next-directory pointer. MakeBmp, the JPEG segment helpers and MakeGif each
 * return a whole file or segment as a std::string. All multi-byte values go through AppendUnsigned
 * and PutUnsigned, so byte order is chosen in one place. MakeGif is the only helper that calls
 * out, handing giflib a callback that appends to the returned string.
 */
#ifndef PAGEWELL_TESTS_RASTER_FIXTURES_H
#define PAGEWELL_TESTS_RASTER_FIXTURES_H

// Small TIFF, BMP, JPEG-header and GIF files built byte by byte (GIF through giflib's encoder),
// so that each test shows the one property it is about.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velloc::testing {

// Appends `value` as `size` bytes in the chosen byte order.
inline void AppendUnsigned(std::string& out, uint32_t value, int size, bool bigEndian)
{
    // Each byte is the value shifted down by a multiple of 8; for value 258 and size 2, big-endian
    // writes 1 then 2, and little-endian writes 2 then 1.
    for (int i = 0; i < size; ++i) {
        const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

inline void PutUnsigned(std::string& out, size_t at, uint32_t value, int size, bool bigEndian)
{
    // This overwrites bytes in place, so `at + size` must already lie inside `out`; Bytes uses it
    // to patch directory pointers that were first written as zero.
    std::string bytes;
    AppendUnsigned(bytes, value, size, bigEndian);
    out.replace(at, bytes.size(), bytes);
}

// These are the field type codes Bytes understands: SHORT takes 2 bytes per value, UNDEFINED takes
// 1 and every other type takes 4, so RATIONAL is stored as two 4-byte halves.
constexpr uint16_t TiffShort = 3;
constexpr uint16_t TiffLong = 4;
constexpr uint16_t TiffRational = 5;
constexpr uint16_t TiffUndefined = 7;

// One directory entry; a RATIONAL takes numerator and denominator pairs, UNDEFINED one value
// per byte.
struct TTiffField
{
    uint16_t Tag;
    uint16_t Type;
    std::vector<uint32_t> Values;
};

// A TIFF file of pages in chain order, each page's strips before its directory. Strip offsets
// and byte counts are added from the strips unless the page gives them itself.
class TTiffBuilder
{
  public:
    explicit TTiffBuilder(bool bigEndian) : m_BigEndian(bigEndian) {}

    // Pages are written in the order they were added, and the builder is returned so calls can be
    // chained.
    TTiffBuilder& AddPage(std::vector<TTiffField> fields, std::vector<std::string> strips)
    {
        m_Pages.push_back({std::move(fields), std::move(strips)});
        return *this;
    }

    // With loopBack, the last directory points back to the first.
    std::string Bytes(bool loopBack = false) const
    {
        // The header is the byte-order mark followed by 42 ('*') in that order, then a zero
        // first-directory offset that the first page patches.
        std::string out = m_BigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
        AppendUnsigned(out, 0, 4, m_BigEndian);
        // This is the position where the next directory's offset has to be written: the header's
        // field at 4 at first, and after that the trailing pointer of each directory.
        size_t nextPointer = 4;
        // Zero means no directory has been written yet; a directory can never sit at 0 because the
        // header takes the first 8 bytes.
        size_t firstDirectory = 0;
        for (const auto& page : m_Pages) {
            std::vector<TTiffField> fields = page.Fields;
            // When a page gives tag 273 itself, neither 273 nor 279 is added, although its strips
            // are still written, so such a page has to supply both tags.
            const bool hasOffsets = std::any_of(fields.begin(), fields.end(),
                                                [](const TTiffField& f) { return f.Tag == 273; });
            TTiffField offsets{273, TiffLong, {}};
            TTiffField counts{279, TiffLong, {}};
            // Strips go before the directory, and each offset is the file length at that point;
            // for example, a first 6-byte strip lands at offset 8 with count 6.
            for (const std::string& strip : page.Strips) {
                offsets.Values.push_back(static_cast<uint32_t>(out.size()));
                counts.Values.push_back(static_cast<uint32_t>(strip.size()));
                out += strip;
            }
            if (!hasOffsets && !page.Strips.empty()) {
                fields.push_back(offsets);
                fields.push_back(counts);
            }
            // Entries are sorted by ascending tag, the order TIFF readers expect, whatever order
            // the page listed them in.
            std::sort(fields.begin(), fields.end(),
                      [](const TTiffField& a, const TTiffField& b) { return a.Tag < b.Tag; });
            // The pad byte keeps the directory offset even, as TIFF requires.
            if (out.size() % 2 != 0) {
                out += '\0';
            }
            const size_t directory = out.size();
            firstDirectory = firstDirectory == 0 ? directory : firstDirectory;
            PutUnsigned(out, nextPointer, static_cast<uint32_t>(directory), 4, m_BigEndian);
            AppendUnsigned(out, static_cast<uint32_t>(fields.size()), 2, m_BigEndian);
            std::string extra;
            // Values that do not fit in an entry follow this directory's trailing pointer; with 7
            // fields they start at directory + 2 + 84 + 4 = directory + 90.
            const size_t extraStart = directory + 2 + fields.size() * 12 + 4;
            for (const TTiffField& field : fields) {
                std::string values;
                const int size = field.Type == TiffShort ? 2 : field.Type == TiffUndefined ? 1 : 4;
                for (const uint32_t value : field.Values) {
                    AppendUnsigned(values, value, size, m_BigEndian);
                }
                // A RATIONAL count is the number of pairs, so Values {72, 1} gives count 1 and 8
                // bytes, which go out of line.
                const auto count = static_cast<uint32_t>(
                    field.Type == TiffRational ? field.Values.size() / 2 : field.Values.size());
                AppendUnsigned(out, field.Tag, 2, m_BigEndian);
                AppendUnsigned(out, field.Type, 2, m_BigEndian);
                AppendUnsigned(out, count, 4, m_BigEndian);
                // Values of up to four bytes sit inside the entry, left-justified and padded with
                // zeros; a single SHORT becomes its 2 bytes plus 2 zero bytes.
                if (values.size() <= 4) {
                    values.resize(4, '\0');
                    out += values;
                } else {
                    AppendUnsigned(out, static_cast<uint32_t>(extraStart + extra.size()), 4,
                                   m_BigEndian);
                    extra += values;
                }
            }
            // The pointer is written as zero so the last directory ends the chain, and its
            // position is kept for the next page or for loopBack.
            nextPointer = out.size();
            AppendUnsigned(out, 0, 4, m_BigEndian);
            out += extra;
        }
        // Patching the last pointer back to the first directory makes the chain cyclic.
        if (loopBack) {
            PutUnsigned(out, nextPointer, static_cast<uint32_t>(firstDirectory), 4, m_BigEndian);
        }
        return out;
    }

  private:
    struct TPageSpec
    {
        std::vector<TTiffField> Fields;
        std::vector<std::string> Strips;
    };
    bool m_BigEndian;
    std::vector<TPageSpec> m_Pages;
};

// The tags of a plain page: size, bits, compression, photometric interpretation, samples per
// pixel and rows per strip.
inline std::vector<TTiffField> TiffPageFields(uint32_t width, uint32_t height, uint32_t bits,
                                              uint32_t compression, uint32_t photometric,
                                              uint32_t samples, uint32_t rowsPerStrip)
{
    return {{256, TiffLong, {width}},        {257, TiffLong, {height}},
            {258, TiffShort, {bits}},        {259, TiffShort, {compression}},
            {262, TiffShort, {photometric}}, {277, TiffShort, {samples}},
            {278, TiffLong, {rowsPerStrip}}};
}

using TRgbEntry = std::array<uint8_t, 3>;

// A BMP file with a 40-byte information header. Rows are given top first, unpadded; the file
// stores them bottom first, each padded to four bytes.
inline std::string MakeBmp(int32_t width, int32_t height, uint16_t bits,
                           const std::vector<TRgbEntry>& palette,
                           const std::vector<std::string>& rowsTopFirst, int32_t pixelsPerMetreX,
                           int32_t pixelsPerMetreY)
{
    const auto paletteBytes = static_cast<uint32_t>(palette.size() * 4);
    // Rows are padded to a multiple of 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12,
    // and width 5 at 1 bit gives 4.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
    // The pixel data follows the 14-byte file header, the 40-byte information header and 4 bytes
    // per palette entry.
    const uint32_t dataOffset = 14 + 40 + paletteBytes;
    std::string out = "BM";
    AppendUnsigned(out, dataOffset + rowBytes * static_cast<uint32_t>(height), 4, false);
    AppendUnsigned(out, 0, 4, false);
    AppendUnsigned(out, dataOffset, 4, false);
    AppendUnsigned(out, 40, 4, false);
    AppendUnsigned(out, static_cast<uint32_t>(width), 4, false);
    // A positive height marks the rows as stored bottom first, which is why the loop below walks
    // them in reverse.
    AppendUnsigned(out, static_cast<uint32_t>(height), 4, false);
    AppendUnsigned(out, 1, 2, false);
    AppendUnsigned(out, bits, 2, false);
    // Compression 0 means uncompressed rows; the image size that follows is the padded row length
    // times the height.
    AppendUnsigned(out, 0, 4, false);
    AppendUnsigned(out, rowBytes * static_cast<uint32_t>(height), 4, false);
    AppendUnsigned(out, static_cast<uint32_t>(pixelsPerMetreX), 4, false);
    AppendUnsigned(out, static_cast<uint32_t>(pixelsPerMetreY), 4, false);
    // The colours-used count is the palette size, and 0 important colours means all of them.
    AppendUnsigned(out, static_cast<uint32_t>(palette.size()), 4, false);
    AppendUnsigned(out, 0, 4, false);
    // Each BMP palette entry is stored as blue, green, red and a reserved zero.
    for (const TRgbEntry& entry : palette) {
        out += static_cast<char>(entry[2]);
        out += static_cast<char>(entry[1]);
        out += static_cast<char>(entry[0]);
        out += '\0';
    }
    for (auto row = rowsTopFirst.rbegin(); row != rowsTopFirst.rend(); ++row) {
        std::string padded = *row;
        // Rows longer than rowBytes are cut off by resize, and shorter ones are zero-padded.
        padded.resize(rowBytes, '\0');
        out += padded;
    }
    return out;
}

// A JPEG marker segment: FF, the marker, the big-endian length and the payload.
inline std::string JpegSegment(uint8_t marker, const std::string& payload)
{
    std::string out = "\xFF";
    out += static_cast<char>(marker);
    // The length counts its own two bytes, so a 5-byte payload is written with length 7.
    AppendUnsigned(out, static_cast<uint32_t>(payload.size() + 2), 2, true);
    return out + payload;
}

// A frame header: precision 8, height, width and the component count (components not listed).
inline std::string JpegFrame(uint8_t marker, uint32_t width, uint32_t height, uint8_t components)
{
    // The payload is precision, height before width, and the component count, 6 bytes in all, with
    // no per-component entries.
    std::string payload = "\x08";
    AppendUnsigned(payload, height, 2, true);
    AppendUnsigned(payload, width, 2, true);
    payload += static_cast<char>(components);
    return JpegSegment(marker, payload);
}

struct TGifFrame
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    // Colour indices, top row first.
    std::vector<uint8_t> Pixels;
    std::vector<GifColorType> LocalTable;
    bool Interlaced = false;
    // With a disposal method or a transparent index, a graphic control extension comes first.
    int Disposal = DISPOSAL_UNSPECIFIED;
    int Transparent = NO_TRANSPARENT_COLOR;
};

// A GIF89a file made with giflib's encoder; an empty global table writes none.
inline std::string MakeGif(int width, int height, const std::vector<GifColorType>& globalTable,
                           const std::vector<TGifFrame>& frames)
{
    std::string out;
    // A capture-less lambda converts to giflib's output function pointer; UserData is the `&out`
    // passed to EGifOpen.
    const auto write = [](GifFileType* gif, const GifByteType* bytes, int count) {
        static_cast<std::string*>(gif->UserData)
            ->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        return count;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write, &error);
    if (gif == nullptr) {
        return {};
    }
    // true selects the GIF89a header, which the graphic control extension needs.
    EGifSetGifVersion(gif, true);
    const auto makeMap = [](const std::vector<GifColorType>& table) -> ColorMapObject* {
        return table.empty() ? nullptr
                             : GifMakeMapObject(static_cast<int>(table.size()), table.data());
    };
    ColorMapObject* global = makeMap(globalTable);
    // Colour resolution 8 and background index 0 are fixed; a null global map writes no global
    // table.
    EGifPutScreenDesc(gif, width, height, 8, 0, global);
    for (const TGifFrame& frame : frames) {
        if (frame.Disposal != DISPOSAL_UNSPECIFIED || frame.Transparent != NO_TRANSPARENT_COLOR) {
            // The block holds disposal, no user input, a delay of 0 and the transparent index,
            // packed into the 4 extension bytes.
            GraphicsControlBlock control{frame.Disposal, false, 0, frame.Transparent};
            GifByteType extension[4] = {};
            EGifGCBToExtension(&control, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension);
        }
        ColorMapObject* local = makeMap(frame.LocalTable);
        EGifPutImageDesc(gif, frame.Left, frame.Top, frame.Width, frame.Height, frame.Interlaced,
                         local);
        std::vector<int> rows;
        // EGifPutLine writes lines in the order given, so interlaced frames supply the four pass
        // orders: height 5 gives rows 0, 4, 2, 1, 3.
        if (frame.Interlaced) {
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
                for (int y = start; y < frame.Height; y += step) {
                    rows.push_back(y);
                }
            }
        } else {
            for (int y = 0; y < frame.Height; ++y) {
                rows.push_back(y);
            }
        }
        for (const int y : rows) {
            // Pixels must hold at least Width * Height entries, laid out row by row.
            std::vector<GifPixelType> line(frame.Pixels.begin() + y * frame.Width,
                                           frame.Pixels.begin() + (y + 1) * frame.Width);
            EGifPutLine(gif, line.data(), frame.Width);
        }
        // Each frame's local map is released after its lines are written, and the global map is
        // released after the file is closed.
        GifFreeMapObject(local);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    return out;
}

} // namespace velloc::testing

#endif
