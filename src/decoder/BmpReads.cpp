/*
 * Reads BMP files into an 8-bit TRasterPicture and rewrites them into a form FreeImage reads.
 * ReadBmp loads the whole file. ParseHeader then fills a TBmpHeader in order: sizes, coding,
 * masks, palette placement and embedded profile. Each step needs the fields set by the one before
 * it. DecodePixels walks either uncompressed rows or run-length codes into TPictureBuilder, which
 * flips bottom-up rows and scales masked channels. The preview and measure entry points share this
 * parsing; a measure parses only a fixed-size head of the file. ReadBmpSource hands FreeImage
 * either the file as it is or a copy rewritten with a 40-byte header, made by WithWindows3Header.
 */
#include "decoder/BmpReads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace pagewell::decoder {

namespace {

// The fixed file header: "BM", the file size at 2, two reserved words at 6 and the pixel data
// offset at 10. The info header starts right after it.
constexpr size_t FileHeaderBytes = 14;
// The file, the samples at 16 bits, the alpha and the reply's pixel file of the largest
// picture stay within the reader's memory cap.
constexpr uint64_t MaxPixels = uint64_t{1} << 27;
// The colour space type of a version 5 header whose profile is in the file.
constexpr uint32_t ProfileEmbedded = 0x4D424544;

// The values of the info header's coding field at offset 16; ReadCoding refuses anything above
// AlphaBitFields before casting.
enum class TCoding : uint32_t {
    RGB = 0,
    RLE8 = 1,
    RLE4 = 2,
    BitFields = 3,
    JPEG = 4,
    PNG = 5,
    AlphaBitFields = 6,
};

// Little-endian; the caller must make sure both bytes lie inside the view, as nothing here checks.
uint16_t U16(std::string_view bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Little-endian, from two 16-bit halves; four bytes must be in range.
uint32_t U32(std::string_view bytes, size_t at)
{
    return uint32_t{U16(bytes, at)} | uint32_t{U16(bytes, at + 2)} << 16;
}

// Kept in red, green, blue order, whereas palette entries in the file are stored blue first.
struct TRgb
{
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
};

// One channel of a pixel under a mask of contiguous bits, scaled to 8 bits.
struct TMaskChannel
{
    // Zero in all three fields means the header names no such channel, and Of then answers 0.
    uint32_t Mask = 0;
    unsigned Shift = 0;
    uint32_t Max = 0;

    // For example, mask 0x7C00 gives shift 10 and Max 31; a value of 16 scales to 16*255/31 = 131,
    // and 31 scales to 255.
    uint8_t Of(uint32_t pixel) const
    {
        if (Max == 0) {
            return 0;
        }
        // Truncated, as FreeImage scales: the two readers' samples must agree exactly.
        const uint64_t value = (pixel & Mask) >> Shift;
        return static_cast<uint8_t>(value * 255 / Max);
    }
};

// A zero mask is accepted and leaves an empty channel; only a mask whose ones are not contiguous
// fails.
bool MakeMaskChannel(uint32_t mask, TMaskChannel& channel)
{
    channel = {};
    if (mask == 0) {
        return true;
    }
    // Ends because the mask is known to be non-zero here.
    unsigned shift = 0;
    while ((mask >> shift & 1) == 0) {
        ++shift;
    }
    // For example, 0x03E0 gives shift 5 and run 0x1F, and 0x1F & 0x20 is 0, so it is accepted;
    // 0x05 gives run 5, and 5 & 6 is 4, so it is refused.
    const uint32_t run = mask >> shift;
    // A contiguous run of ones is one less than a power of two.
    if ((run & (run + 1)) != 0) {
        return false;
    }
    channel = {mask, shift, run};
    return true;
}

// Filled in steps by ParseHeader. Profile is a view into the bytes that were parsed, so it has to
// be copied before those bytes go away, as ReadBmp does.
struct TBmpHeader
{
    // The info header's own size; it selects the header version and so which fields exist.
    uint32_t InfoBytes = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    bool TopDown = false;
    uint16_t Bits = 0;
    TCoding Coding = TCoding::RGB;
    // Red, green, blue, alpha.
    std::array<uint32_t, 4> Masks{};
    uint32_t PixelOffset = 0;
    size_t PaletteStart = 0;
    uint32_t PaletteEntries = 0;
    // Four bytes (blue, green, red, unused) for Windows headers; ReadSizes sets three for the
    // 12-byte core header.
    uint32_t PaletteEntryBytes = 4;
    int32_t PelsPerMetreX = 0;
    int32_t PelsPerMetreY = 0;
    std::string_view Profile;
};

// The Windows header sizes. Other sizes that ParseHeader accepts are treated as OS/2 headers, for
// which ReadCoding refuses codings 3 and 4.
bool IsWindowsInfoSize(uint32_t size)
{
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The 12-byte core header holds unsigned 16-bit sizes; longer headers hold signed 32-bit ones,
// where a negative height marks top-down rows.
bool ReadSizes(std::string_view info, TBmpHeader& header, std::string& reason)
{
    if (header.InfoBytes == 12) {
        header.Width = U16(info, 4);
        header.Height = U16(info, 6);
        header.Bits = U16(info, 10);
        header.PaletteEntryBytes = 3;
    } else {
        const auto width = static_cast<int32_t>(U32(info, 4));
        const auto height = static_cast<int32_t>(U32(info, 8));
        if (width < 0) {
            reason = "the BMP file's width is negative";
            return false;
        }
        header.Width = static_cast<uint32_t>(width);
        header.TopDown = height < 0;
        // Widened first, so a height of -2147483648 becomes 2147483648 instead of overflowing
        // int32_t; the pixel cap then refuses it.
        header.Height = static_cast<uint32_t>(std::abs(int64_t{height}));
        header.Bits = U16(info, 14);
    }
    if (header.Width == 0 || header.Height == 0) {
        reason = "the image has no pixels";
        return false;
    }
    // Multiplied in 64 bits. For example, 20000 by 10000 is 200,000,000, which is over 2^27
    // (134,217,728), so it is refused.
    if (uint64_t{header.Width} * header.Height > MaxPixels) {
        reason = "image too large";
        return false;
    }
    return true;
}

bool ReadCoding(std::string_view info, TBmpHeader& header, std::string& reason)
{
    // Headers shorter than 20 bytes have no coding field, so they count as uncompressed RGB.
    const uint32_t coding = header.InfoBytes >= 20 ? U32(info, 16) : 0;
    if (!IsWindowsInfoSize(header.InfoBytes) && (coding == 3 || coding == 4)) {
        reason = "the BMP file is coded with OS/2 Huffman or RLE24 coding, which is not supported";
        return false;
    }
    if (coding > static_cast<uint32_t>(TCoding::AlphaBitFields)) {
        reason = "the BMP file names an unknown coding (" + std::to_string(coding) + ")";
        return false;
    }
    header.Coding = static_cast<TCoding>(coding);
    const uint16_t bits = header.Bits;
    bool fits = false;
    switch (header.Coding) {
    case TCoding::RGB:
        fits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        break;
    case TCoding::RLE8:
        fits = bits == 8;
        break;
    case TCoding::RLE4:
        fits = bits == 4;
        break;
    case TCoding::BitFields:
    case TCoding::AlphaBitFields:
        fits = bits == 16 || bits == 32;
        break;
    case TCoding::JPEG:
    case TCoding::PNG:
        reason = "BMP files holding JPEG or PNG data are not supported";
        return false;
    }
    if (!fits) {
        reason = "the BMP file's " + std::to_string(bits) + " bits per pixel do not fit its coding";
        return false;
    }
    // Run-length data is laid out from the bottom row up, so a negative height cannot go with it.
    const bool runLength = header.Coding == TCoding::RLE8 || header.Coding == TCoding::RLE4;
    if (runLength && header.TopDown) {
        reason = "the BMP file is run-length coded from the top row down, which it cannot be";
        return false;
    }
    return true;
}

// The masks of bit-field files, or the layouts BI_RGB implies for 16 and 32 bits; answers the
// bytes of masks stored after a 40-byte header.
bool ReadMasks(std::string_view file, std::string_view info, TBmpHeader& header,
               size_t& trailingMaskBytes, std::string& reason)
{
    // Non-zero only when a 40-byte header is followed by its masks; PlacePalette then moves the
    // palette past them.
    trailingMaskBytes = 0;
    if (header.Coding == TCoding::BitFields || header.Coding == TCoding::AlphaBitFields) {
        const size_t count = header.Coding == TCoding::AlphaBitFields ? 4 : 3;
        std::string_view masks;
        // Headers of 52 bytes or more carry the masks at info offset 40.
        if (header.InfoBytes >= 52) {
            masks = info.substr(40);
        } else if (header.InfoBytes == 40) {
            trailingMaskBytes = count * 4;
            const size_t start = FileHeaderBytes + 40;
            if (file.size() < start + trailingMaskBytes) {
                reason = "the BMP file is cut short in its colour masks";
                return false;
            }
            masks = file.substr(start, trailingMaskBytes);
        } else {
            reason = "the BMP file names colour masks its header has no room for";
            return false;
        }
        // Reads as many masks as the view holds, up to four. The alpha mask is kept only for
        // AlphaBitFields or for headers of 56 bytes or more; a 108-byte header coded 3 thus keeps
        // its fourth mask.
        for (size_t i = 0; i < 4 && i * 4 + 4 <= masks.size(); ++i) {
            header.Masks[i] = i < count || header.InfoBytes >= 56 ? U32(masks, i * 4) : 0;
        }
    } else if (header.Bits == 16) {
        // BI_RGB at 16 bits means 5-5-5 and at 32 bits means BGRA. SettleAlpha later drops an
        // alpha channel that holds only zeros.
        header.Masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (header.Bits == 32) {
        header.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    }
    // Checked here so that TPictureBuilder can build its channels without checking again.
    for (const uint32_t mask : header.Masks) {
        TMaskChannel channel;
        if (!MakeMaskChannel(mask, channel)) {
            reason = "the BMP file's colour masks are not runs of contiguous bits";
            return false;
        }
    }
    return true;
}

// Only depths up to 8 bits have a palette. A colours-used count of 0 means all 2^bits entries, and
// larger counts are capped. For example, a 4-bit file after a 40-byte header has 16 four-byte
// entries from 54 to 118, so its pixels must start at 118 or later.
bool PlacePalette(uint64_t fileSize, TBmpHeader& header, size_t trailingMaskBytes,
                  uint32_t colorsUsed, std::string& reason)
{
    header.PaletteStart = FileHeaderBytes + header.InfoBytes + trailingMaskBytes;
    if (header.Bits <= 8) {
        const uint32_t most = uint32_t{1} << header.Bits;
        header.PaletteEntries = colorsUsed == 0 ? most : std::min(colorsUsed, most);
    }
    const uint64_t paletteEnd =
        header.PaletteStart + uint64_t{header.PaletteEntries} * header.PaletteEntryBytes;
    const std::string offset = std::to_string(header.PixelOffset);
    if (header.PixelOffset < header.PaletteStart) {
        reason = "the BMP file is damaged: its pixel data offset (" + offset +
                 ") points into its headers";
        return false;
    }
    if (header.PixelOffset < paletteEnd) {
        reason = "the BMP file is damaged: its pixel data offset (" + offset +
                 ") points into its colour table";
        return false;
    }
    // Requires at least one byte of pixel data. Together with the checks above it keeps the
    // palette inside the file, which ReadPalette relies on.
    if (header.PixelOffset >= fileSize) {
        reason = "the BMP file is damaged: its pixel data offset (" + offset +
                 ") points past the end of the file";
        return false;
    }
    return true;
}

// Only version 5 (124-byte) headers carry a profile; its offset at info offset 112 counts from the
// start of the info header.
void FindProfile(std::string_view file, std::string_view info, TBmpHeader& header)
{
    // Linked profiles name a file on the writer's machine, which is no part of this one.
    if (header.InfoBytes != 124 || U32(info, 56) != ProfileEmbedded) {
        return;
    }
    const uint64_t start = FileHeaderBytes + uint64_t{U32(info, 112)};
    const uint64_t size = U32(info, 116);
    // Summed in 64 bits so it cannot wrap. A profile that lies outside the view is silently left
    // out; a measure's short head usually does not reach it.
    if (size > 0 && start + size <= file.size()) {
        header.Profile = file.substr(static_cast<size_t>(start), static_cast<size_t>(size));
    }
}

// `file` may be the start of a file of `fileSize` bytes that holds the headers.
bool ParseHeader(std::string_view file, uint64_t fileSize, TBmpHeader& header, std::string& reason)
{
    // At least 18 bytes are needed to read the info header's size.
    if (file.size() < FileHeaderBytes + 4 || file.substr(0, 2) != "BM") {
        reason = "the file is not a BMP image";
        return false;
    }
    header.PixelOffset = U32(file, 10);
    header.InfoBytes = U32(file, FileHeaderBytes);
    const uint32_t size = header.InfoBytes;
    // The accepted sizes are 12, 16 to 64, 108 and 124.
    if (size != 12 && (size < 16 || size > 64) && size != 108 && size != 124) {
        reason = "the BMP file's header size (" + std::to_string(size) +
                 " bytes) is none of the known versions";
        return false;
    }
    if (file.size() < FileHeaderBytes + size) {
        reason = "the BMP file is cut short in its headers";
        return false;
    }
    const std::string_view info = file.substr(FileHeaderBytes, size);
    size_t trailingMaskBytes = 0;
    // The order matters: ReadCoding checks the bits that ReadSizes read, and ReadMasks depends on
    // the coding.
    if (!ReadSizes(info, header, reason) || !ReadCoding(info, header, reason) ||
        !ReadMasks(file, info, header, trailingMaskBytes, reason)) {
        return false;
    }
    // The resolution fields sit at info offsets 24 and 28, so they exist only in headers of 32
    // bytes or more.
    if (size >= 32) {
        header.PelsPerMetreX = static_cast<int32_t>(U32(info, 24));
        header.PelsPerMetreY = static_cast<int32_t>(U32(info, 28));
    }
    const uint32_t colorsUsed = size >= 36 ? U32(info, 32) : 0;
    if (!PlacePalette(fileSize, header, trailingMaskBytes, colorsUsed, reason)) {
        return false;
    }
    FindProfile(file, info, header);
    return true;
}

// For example, 2835 pixels a metre gives 72.009, which rounds to 72; negative values clamp to 0.
uint32_t DotsPerInch(int32_t perMetre)
{
    const double dpi = perMetre / 1000.0 * 25.4;
    // The default rounding mode rounds halves to even.
    return static_cast<uint32_t>(std::max(0.0, std::nearbyint(dpi)));
}

std::vector<TRgb> ReadPalette(std::string_view file, const TBmpHeader& header)
{
    // Sized 2^min(bits, 8), so that every packed index has an entry. Entries the file leaves out
    // stay black; for deeper pixels the palette is unused.
    std::vector<TRgb> palette(size_t{1} << std::min<uint16_t>(header.Bits, 8));
    for (uint32_t i = 0; i < header.PaletteEntries; ++i) {
        const size_t at = header.PaletteStart + size_t{i} * header.PaletteEntryBytes;
        palette[i] = {static_cast<uint8_t>(file[at + 2]), static_cast<uint8_t>(file[at + 1]),
                      static_cast<uint8_t>(file[at])};
    }
    return palette;
}

// Grey only for a 1-bit black-and-white pair in either order, or for an 8-bit palette whose 256
// entries are exactly the ramp 0 to 255.
bool IsGrayPalette(const TBmpHeader& header, const std::vector<TRgb>& palette)
{
    auto level = [&](size_t i, uint8_t value) {
        return palette[i].Red == value && palette[i].Green == value && palette[i].Blue == value;
    };
    if (header.Bits == 1 && header.PaletteEntries == 2) {
        return (level(0, 0) && level(1, 255)) || (level(0, 255) && level(1, 0));
    }
    if (header.Bits != 8 || header.PaletteEntries != 256) {
        return false;
    }
    for (size_t i = 0; i < 256; ++i) {
        if (!level(i, static_cast<uint8_t>(i))) {
            return false;
        }
    }
    return true;
}

// The palette indices of a run-length coded file, bottom row first. Pixels a delta or an early
// end of line skips keep index 0, as other readers leave them; data that ends without its
// end-of-bitmap code ends the picture there, as other readers take it.
bool DecodeRunLength(std::string_view file, const TBmpHeader& header, std::vector<uint8_t>& indices,
                     std::string& reason)
{
    // RLE4 takes pixels alternately from the high nibble and the low nibble of each byte.
    const bool nibbles = header.Coding == TCoding::RLE4;
    const uint64_t width = header.Width;
    const uint64_t height = header.Height;
    indices.assign(static_cast<size_t>(width * height), 0);
    // Coordinates outside the picture are dropped, so deltas and overlong runs can move the cursor
    // anywhere without writing out of bounds.
    auto put = [&](uint64_t x, uint64_t y, uint8_t index) {
        if (x < width && y < height) {
            indices[static_cast<size_t>(y * width + x)] = index;
        }
    };
    const std::string_view data = file.substr(header.PixelOffset);
    size_t at = 0;
    uint64_t x = 0;
    uint64_t y = 0;
    // Running out of data, or moving past the last row, ends decoding with success.
    while (at + 2 <= data.size() && y < height) {
        const auto count = static_cast<uint8_t>(data[at]);
        const auto value = static_cast<uint8_t>(data[at + 1]);
        at += 2;
        // An encoded run: count pixels of one value. The cursor moves by the full count even past
        // the row's end, and the row's later pixels are then dropped.
        if (count > 0) {
            // Only the pixels inside the row are walked: runs past its end cost nothing.
            for (unsigned i = 0; i < count && x + i < width; ++i) {
                put(x + i, y, nibbles ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            }
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            // A delta whose offsets are cut off ends decoding without an error.
            if (at + 2 > data.size()) {
                break;
            }
            x += static_cast<uint8_t>(data[at]);
            y += static_cast<uint8_t>(data[at + 1]);
            at += 2;
        } else {
            // For example, an RLE4 absolute run of 5 pixels takes 3 bytes and is padded to 4.
            const size_t bytes = nibbles ? (value + 1u) / 2 : value;
            if (at + bytes > data.size()) {
                reason = "the BMP file is damaged: its run-length coded pixels are cut short";
                return false;
            }
            for (unsigned i = 0; i < value && x + i < width; ++i) {
                const auto byte = static_cast<uint8_t>(data[at + (nibbles ? i / 2 : i)]);
                put(x + i, y, nibbles ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
            }
            x += value;
            // Absolute runs end on a 16-bit boundary.
            at += bytes + (bytes & 1);
        }
    }
    return true;
}

// Bit by bit from the top, as BMP packs pixels of fewer than 8 bits.
uint8_t PackedIndex(const uint8_t* row, uint32_t x, unsigned bits)
{
    // For example, at 4 bits, x = 3 is bit 12: byte 1 with shift 0, the low nibble. At 1 bit, x =
    // 0 uses the top bit of byte 0.
    const uint64_t bit = uint64_t{x} * bits;
    const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
    return static_cast<uint8_t>(row[bit / 8] >> shift & ((1u << bits) - 1));
}

// Little-endian over bytes bytes: 2 for 16-bit pixels, 4 for 32-bit ones.
uint32_t PackedPixel(const uint8_t* row, uint32_t x, unsigned bytes)
{
    uint32_t pixel = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        pixel |= uint32_t{row[size_t{x} * bytes + i]} << (8 * i);
    }
    return pixel;
}

// Writes decoded pixels into the picture in its own top-down order. It keeps references to the
// header and the picture, so both must outlive it, and Start must run before any Put call.
class TPictureBuilder
{
  public:
    TPictureBuilder(const TBmpHeader& header, TRasterPicture& picture)
        : m_Header(header), m_Picture(picture)
    {
        for (size_t i = 0; i < 4; ++i) {
            // The result is ignored because ReadMasks has already checked every mask.
            MakeMaskChannel(header.Masks[i], m_Channels[i]);
        }
    }

    void Start(bool gray)
    {
        m_Picture.Width = m_Header.Width;
        m_Picture.Height = m_Header.Height;
        m_Picture.Channels = gray ? 1 : 3;
        m_Picture.Depth = 8;
        m_Picture.Color.assign(size_t{m_Header.Width} * m_Header.Height * m_Picture.Channels, 0);
        // Only a header with an alpha mask gets an alpha plane.
        if (m_Channels[3].Max != 0) {
            m_Picture.Alpha.assign(size_t{m_Header.Width} * m_Header.Height, 0);
        }
    }

    // Row y of the file (bottom first unless top-down) at the picture's row.
    size_t PixelAt(uint64_t fileRow, uint32_t x) const
    {
        // Bottom-up files put file row 0 at the picture's last row.
        const uint64_t top = m_Header.TopDown ? fileRow : uint64_t{m_Header.Height} - 1 - fileRow;
        return static_cast<size_t>(top * m_Header.Width + x);
    }

    void PutColor(size_t pixel, const TRgb& color)
    {
        // A grey picture stores only the red sample, which is equal to the others because
        // IsGrayPalette allowed only grey entries.
        if (m_Picture.Channels == 1) {
            m_Picture.Color[pixel] = color.Red;
            return;
        }
        m_Picture.Color[pixel * 3] = color.Red;
        m_Picture.Color[pixel * 3 + 1] = color.Green;
        m_Picture.Color[pixel * 3 + 2] = color.Blue;
    }

    void PutMasked(size_t pixel, uint32_t value)
    {
        PutColor(pixel,
                 {m_Channels[0].Of(value), m_Channels[1].Of(value), m_Channels[2].Of(value)});
        if (!m_Picture.Alpha.empty()) {
            m_Picture.Alpha[pixel] = m_Channels[3].Of(value);
        }
    }

    // An alpha channel of zeros only is a fourth byte left unset, as browsers take it; one of
    // full opacity only needs no mask.
    void SettleAlpha()
    {
        const auto& alpha = m_Picture.Alpha;
        const bool allZero =
            std::all_of(alpha.begin(), alpha.end(), [](uint16_t a) { return a == 0; });
        const bool allOpaque =
            std::all_of(alpha.begin(), alpha.end(), [](uint16_t a) { return a == 255; });
        if (allZero || allOpaque) {
            m_Picture.Alpha.clear();
        }
    }

  private:
    const TBmpHeader& m_Header;
    TRasterPicture& m_Picture;
    std::array<TMaskChannel, 4> m_Channels{};
};

// Rows are padded to 4 bytes. For example, 3 pixels at 24 bits use 9 bytes, and (72 + 31) / 32 * 4
// gives a 12-byte stride.
uint64_t RowStride(const TBmpHeader& header)
{
    return (uint64_t{header.Width} * header.Bits + 31) / 32 * 4;
}

// Checked before the picture is made, so that a short file cannot make the reader take the
// memory of the picture its header names.
bool HoldsUncompressedRows(std::string_view file, const TBmpHeader& header, std::string& reason)
{
    // The last row's padding may be left off.
    const uint64_t needed =
        RowStride(header) * (header.Height - 1) + (uint64_t{header.Width} * header.Bits + 7) / 8;
    if (file.size() - header.PixelOffset < needed) {
        reason = "the BMP file is damaged: its pixel data is cut short";
        return false;
    }
    return true;
}

void DecodeUncompressed(std::string_view file, const TBmpHeader& header,
                        const std::vector<TRgb>& palette, TPictureBuilder& builder)
{
    const uint64_t stride = RowStride(header);
    const auto* data = reinterpret_cast<const uint8_t*>(file.data()) + header.PixelOffset;
    for (uint32_t y = 0; y < header.Height; ++y) {
        const uint8_t* row = data + stride * y;
        for (uint32_t x = 0; x < header.Width; ++x) {
            const size_t pixel = builder.PixelAt(y, x);
            // Depths up to 8 bits are palette indices, 24 bits are stored blue first, and 16 or 32
            // bits go through the masks.
            if (header.Bits <= 8) {
                builder.PutColor(pixel, palette[PackedIndex(row, x, header.Bits)]);
            } else if (header.Bits == 24) {
                const uint8_t* bgr = row + size_t{x} * 3;
                builder.PutColor(pixel, {bgr[2], bgr[1], bgr[0]});
            } else {
                builder.PutMasked(pixel, PackedPixel(row, x, header.Bits / 8));
            }
        }
    }
}

bool DecodePixels(std::string_view file, const TBmpHeader& header, TRasterPicture& picture,
                  std::string& reason)
{
    const bool runLength = header.Coding == TCoding::RLE8 || header.Coding == TCoding::RLE4;
    if (!runLength && !HoldsUncompressedRows(file, header, reason)) {
        return false;
    }
    const std::vector<TRgb> palette = ReadPalette(file, header);
    TPictureBuilder builder(header, picture);
    // A profile describes RGB samples; grey ones would leave it unusable.
    builder.Start(header.Profile.empty() && IsGrayPalette(header, palette));
    if (!runLength) {
        DecodeUncompressed(file, header, palette, builder);
        builder.SettleAlpha();
        return true;
    }
    std::vector<uint8_t> indices;
    // Run-length files have no masks and so no alpha, which is why SettleAlpha is not called on
    // this path.
    if (!DecodeRunLength(file, header, indices, reason)) {
        return false;
    }
    for (uint32_t y = 0; y < header.Height; ++y) {
        for (uint32_t x = 0; x < header.Width; ++x) {
            // The indices are in file row order, so PixelAt does the flip, as it does for
            // uncompressed rows.
            builder.PutColor(builder.PixelAt(y, x), palette[indices[size_t{y} * header.Width + x]]);
        }
    }
    return true;
}

// Little-endian; the caller must have made room for four bytes at the given position.
void PutU32(std::string& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

// Run-length data as FreeImage takes it: it refuses an end of line that closes the last row,
// which many writers put right before the end of bitmap, and data without an end of bitmap.
// Only whole codes are walked, so pixel bytes are never taken for codes.
std::string FreeImageRunLength(std::string_view data, uint32_t height, bool nibbles)
{
    const std::string_view endOfBitmap("\0\1", 2);
    // The result is the data with an end-of-bitmap code appended, unless the data already holds
    // one. The code is then returned whole, bytes after it included.
    size_t at = 0;
    uint64_t row = 0;
    while (at + 2 <= data.size()) {
        const auto count = static_cast<uint8_t>(data[at]);
        const auto value = static_cast<uint8_t>(data[at + 1]);
        if (count == 0 && value == 1) {
            return std::string(data);
        }
        // For example, with height 2, the second end of line brings row to 2. The loop stops
        // before that code, so the code is dropped and the end of bitmap takes its place.
        if (count == 0 && value == 0 && ++row >= height) {
            break;
        }
        if (count == 0 && value == 2) {
            // A delta's second byte moves down that many rows; a delta cut short moves none.
            row += at + 4 <= data.size() ? static_cast<uint8_t>(data[at + 3]) : 0;
            at += 4;
        } else if (count == 0 && value > 2) {
            const size_t bytes = nibbles ? (value + 1u) / 2 : value;
            at += 2 + bytes + (bytes & 1);
        } else {
            at += 2;
        }
    }
    // An absolute run can carry at past the end of the data, hence the clamp.
    return std::string(data.substr(0, std::min(at, data.size()))) + std::string(endOfBitmap);
}

// FreeImage reads bit fields of the 5-5-5 and 5-6-5 layouts and of 8 bits a channel in their
// usual places only; it takes any other masks for one of those.
bool FreeImageTakesMasks(std::string_view file)
{
    // For bit fields the three masks sit at file offset 54 in both layouts, whether they follow a
    // 40-byte header or lie inside a longer one.
    const uint32_t infoBytes = U32(file, FileHeaderBytes);
    const uint32_t coding = infoBytes >= 20 ? U32(file, FileHeaderBytes + 16) : 0;
    // Files that are not bit-field coded, or whose header is too short, are left to FreeImage.
    if (infoBytes < 40 || (coding != 3 && coding != 6)) {
        return true;
    }
    const size_t at = FileHeaderBytes + 40;
    if (file.size() < at + 12) {
        return false;
    }
    const std::array<uint32_t, 3> masks = {U32(file, at), U32(file, at + 4), U32(file, at + 8)};
    using TMasks = std::array<uint32_t, 3>;
    // The bits per pixel are at file offset 28. Sixteen bits must be 5-5-5 or 5-6-5; otherwise the
    // masks must be 8 bits a channel in their usual places.
    return U16(file, FileHeaderBytes + 14) == 16
               ? masks == TMasks{0x7C00, 0x03E0, 0x001F} || masks == TMasks{0xF800, 0x07E0, 0x001F}
               : masks == TMasks{0xFF0000, 0xFF00, 0xFF};
}

// The file with a 40-byte header in place of a longer one (or an OS/2 2.x one), its masks
// after the header, then the palette and pixel data as stored. Empty when the file has no room
// for what it names, which the page's decoder refuses too.
std::string WithWindows3Header(std::string_view file)
{
    if (file.size() < FileHeaderBytes + 4) {
        return {};
    }
    const uint32_t infoBytes = U32(file, FileHeaderBytes);
    const uint32_t pixelOffset = U32(file, 10);
    const size_t paletteStart = FileHeaderBytes + infoBytes;
    // The data may end exactly at the pixel offset, in which case it is copied empty.
    if (file.size() < paletteStart || pixelOffset < paletteStart || pixelOffset > file.size()) {
        return {};
    }
    // A shorter header is zero-padded to 40 bytes, and a longer one is cut to its first 40.
    std::string info(40, '\0');
    std::memcpy(info.data(), file.data() + FileHeaderBytes, std::min<size_t>(infoBytes, 40));
    PutU32(info, 0, 40);
    const uint32_t coding = infoBytes >= 20 ? U32(info, 16) : 0;
    std::string masks;
    // Headers under 52 bytes have no masks at info offset 40, so a bit-field file of that kind
    // yields nothing. AlphaBitFields is recoded as 3 with three masks, which leaves out alpha.
    if (coding == 3 || coding == 6) {
        if (infoBytes < 52) {
            return {};
        }
        masks = std::string(file.substr(FileHeaderBytes + 40, 12));
        PutU32(info, 16, 3);
    }
    // The 12 zero bytes leave the reserved words at zero; the size and the offset are filled in at
    // the end.
    std::string out = "BM";
    out.append(12, '\0');
    out += info;
    out += masks;
    // Copies everything between the old header and the pixels, palette and any gap included, so
    // the palette keeps its place relative to the header.
    out += file.substr(paletteStart, pixelOffset - paletteStart);
    const size_t dataStart = out.size();
    if (coding == 1 || coding == 2) {
        const auto height = static_cast<int32_t>(U32(info, 8));
        out += FreeImageRunLength(file.substr(pixelOffset),
                                  static_cast<uint32_t>(std::abs(int64_t{height})), coding == 2);
        // The coded size FreeImage may go by is the data's own now.
        PutU32(out, FileHeaderBytes + 20, static_cast<uint32_t>(out.size() - dataStart));
    } else {
        out += file.substr(pixelOffset);
    }
    PutU32(out, 2, static_cast<uint32_t>(out.size()));
    PutU32(out, 10, static_cast<uint32_t>(dataStart));
    return out;
}

} // namespace

// A file shorter than 14 bytes is not taken as a BMP file.
bool IsBmpFile(TFileSource& file)
{
    char head[FileHeaderBytes] = {};
    file.Seek(0, SEEK_SET);
    const std::string_view bytes(head, file.Read(head, sizeof head));
    // The file header's two reserved words are always zero.
    return bytes.size() == FileHeaderBytes && bytes.substr(0, 2) == "BM" && U32(bytes, 6) == 0;
}

namespace {

bool ReadBmp(TFileSource& file, TRasterPicture& picture, uint16_t& bitsPerPixel,
             std::string& reason)
{
    std::string bytes;
    TBmpHeader header;
    // The whole file is in memory, so its own size serves as the file size that offsets are
    // checked against.
    if (!ReadWholeFile(file, bytes, reason) || !ParseHeader(bytes, bytes.size(), header, reason) ||
        !DecodePixels(bytes, header, picture, reason)) {
        return false;
    }
    // Copied here because header.Profile points into bytes, which end with this function.
    picture.Profile = std::string(header.Profile);
    picture.DotsPerInchX = DotsPerInch(header.PelsPerMetreX);
    picture.DotsPerInchY = DotsPerInch(header.PelsPerMetreY);
    bitsPerPixel = header.Bits;
    return true;
}

} // namespace

bool ReadBmpPicture(TFileSource& file, TRasterPicture& picture, std::string& reason)
{
    uint16_t bitsPerPixel = 0;
    return ReadBmp(file, picture, bitsPerPixel, reason);
}

// The same decoding as ReadBmpPicture, then the shared preview writer.
bool ReadBmpPreview(TFileSource& file, decode::TPreviewReply& preview, TPixelFile& pixels,
                    std::string& reason)
{
    TRasterPicture picture;
    uint16_t bitsPerPixel = 0;
    if (!ReadBmp(file, picture, bitsPerPixel, reason) ||
        !WritePreviewPicture(picture, preview, pixels, reason)) {
        return false;
    }
    // The list shows the file's own depth, as for the other formats.
    preview.BitsPerPixel = bitsPerPixel;
    return true;
}

bool MeasureBmp(TFileSource& file, decode::TMeasureReply& measure, std::string& reason)
{
    // The headers and masks are all a measure reads.
    char head[FileHeaderBytes + 124 + 16] = {};
    file.Seek(0, SEEK_SET);
    const std::string_view bytes(head, file.Read(head, sizeof head));
    TBmpHeader header;
    // Only the head is parsed, but the real file size is used to check the pixel offset.
    if (!ParseHeader(bytes, file.Size(), header, reason)) {
        return false;
    }
    measure.Width = header.Width;
    measure.Height = header.Height;
    // Negative resolutions clamp to 0.
    measure.DotsPerMeterX = static_cast<uint32_t>(std::max(header.PelsPerMetreX, 0));
    measure.DotsPerMeterY = static_cast<uint32_t>(std::max(header.PelsPerMetreY, 0));
    return true;
}

bool ReadBmpSource(TFileSource& file, decode::TSourceReply& source, TPixelFile& pixels,
                   std::string& reason)
{
    std::string bytes;
    if (!ReadWholeFile(file, bytes, reason)) {
        return false;
    }
    // At least 34 bytes are needed for FreeImageTakesMasks to read the bits at offset 28 and the
    // coding at offset 30.
    if (bytes.size() >= FileHeaderBytes + 20 && !FreeImageTakesMasks(bytes)) {
        reason = "FreeImage does not read the colour masks of this BMP file";
        return false;
    }
    const uint32_t infoBytes = bytes.size() >= 18 ? U32(bytes, FileHeaderBytes) : 0;
    const uint32_t coding = bytes.size() >= 34 && infoBytes >= 20 ? U32(bytes, 30) : 0;
    // Core headers, and 40-byte headers that are not run-length coded, go to FreeImage as they
    // are; every other file is rewritten first.
    if (infoBytes == 12 || (infoBytes == 40 && coding != 1 && coding != 2)) {
        return ReadSourcePicture(file, 0, source, pixels, reason);
    }
    const std::string rewritten = WithWindows3Header(bytes);
    TPixelFile copy;
    // An empty rewrite means the file has no room for what it names.
    if (rewritten.empty() || !copy.Create(rewritten.size())) {
        reason = "FreeImage cannot decode the source file";
        return false;
    }
    std::memcpy(copy.Data(), rewritten.data(), rewritten.size());
    // The copy is sealed into a descriptor that a new TFileSource reads as FreeImage's input, in
    // place of the original file.
    const decode::TDescriptor sealed = copy.Seal();
    if (!sealed.Valid()) {
        reason = "the source file cannot be handed to FreeImage";
        return false;
    }
    TFileSource rewrittenFile(sealed.Get());
    return ReadSourcePicture(rewrittenFile, 0, source, pixels, reason);
}

} // namespace pagewell::decoder
