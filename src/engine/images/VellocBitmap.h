#ifndef VELLOC_BITMAP_H
#define VELLOC_BITMAP_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velloc {

// The sample layouts the bitmap builder writes.
enum class TBitmapLayout : uint8_t {
    // 1 bit per pixel, packed from the most significant bit, black and white.
    Mono,
    // 8 bits of gray per pixel.
    Gray,
    // Red, green and blue bytes per pixel.
    RGB
};

// A decoded picture in one of the layouts an image XObject takes as it is: rows from top to
// bottom, each starting on a byte boundary.
class TVellocBitmap
{
  public:
    // Most bytes of samples one bitmap may hold.
    static constexpr uint64_t MemoryLimit = uint64_t{1} << 30;

    TVellocBitmap() = default;
    // All samples zero. Raises EVellocError when the size is empty or above MemoryLimit.
    TVellocBitmap(uint32_t width, uint32_t height, TBitmapLayout layout);

    uint32_t Width() const { return m_Width; }
    uint32_t Height() const { return m_Height; }
    TBitmapLayout Layout() const { return m_Layout; }
    size_t RowBytes() const { return m_RowBytes; }
    char* Row(uint32_t y) { return m_Samples.data() + y * m_RowBytes; }
    const std::string& Samples() const { return m_Samples; }

    // For Mono: whether a 0 bit is black (otherwise a 0 bit is white).
    bool ZeroIsBlack() const { return m_ZeroIsBlack; }
    void SetZeroIsBlack(bool zeroIsBlack) { m_ZeroIsBlack = zeroIsBlack; }

    // The bytes of one row in this layout.
    static constexpr size_t RowBytesFor(uint32_t width, TBitmapLayout layout)
    {
        switch (layout) {
        case TBitmapLayout::Mono:
            return (size_t{width} + 7) / 8;
        case TBitmapLayout::Gray:
            return width;
        case TBitmapLayout::RGB:
            break;
        }
        return size_t{width} * 3;
    }

    // Whether the size fits MemoryLimit in this layout.
    static constexpr bool SizeAllowed(uint32_t width, uint32_t height, TBitmapLayout layout)
    {
        return width != 0 && height != 0 &&
               uint64_t{RowBytesFor(width, layout)} * height <= MemoryLimit;
    }

  private:
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    TBitmapLayout m_Layout = TBitmapLayout::RGB;
    size_t m_RowBytes = 0;
    bool m_ZeroIsBlack = true;
    std::string m_Samples;
};

// An RGB bitmap whose every pixel is black or white, as 1-bit black and white (a 1 bit white);
// nothing for any other bitmap.
std::optional<TVellocBitmap> BlackAndWhiteOnly(const TVellocBitmap& bitmap);

// The file kinds the import has decoded by an image reader outside the engine.
enum class TBitmapFileKind : uint8_t {
    BMP,
    // The first page of a TIFF file, rendered whatever its compression.
    TIFF
};

// Decodes a file held in memory into the layout that keeps its colours: a black-and-white
// 1-bit picture stays 1-bit, an 8-bit picture whose 256 palette entries are the gray ramp
// stays gray, everything else becomes RGB (an alpha channel is dropped). False, with a reason,
// when the file cannot be decoded or the picture is too large. May be called from several
// threads at once.
using TBitmapFileDecoder = std::function<bool(std::string_view file, TBitmapFileKind kind,
                                              TVellocBitmap& bitmap, std::string& reason)>;

// The decoder DecodeBitmapFile uses; installed once, before any import.
void SetBitmapFileDecoder(TBitmapFileDecoder decoder);

// Decodes with the installed decoder; without one every file fails with a reason that says so.
bool DecodeBitmapFile(std::string_view file, TBitmapFileKind kind, TVellocBitmap& bitmap,
                      std::string& reason);

} // namespace velloc

#endif
