/*
 * Decodes BMP and TIFF file bytes held in memory through FreeImage into a TVellocBitmap whose rows
 * run top to bottom, in a one-bit, eight-bit gray or three-byte RGB layout. DecodeBitmapFile first
 * reads the header alone and refuses sizes SizeAllowed rejects before any pixels are allocated. It
 * then decodes fully, converts other types and depths to 24 bits, and copies the rows in.
 * SizeAllowed and the constructor share RowBytesOf, so the limit checked and the buffer made
 * agree, and the unique_ptr deleters release FreeImage handles on every early return.
 */
#include "engine/VellocBitmap.h"

#include "engine/support/VellocError.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace velloc {

namespace {

// The code of the EVellocError raised for a bitmap that may not be made.
constexpr int32_t BitmapSizeErrorCode = 0x0501;

// Deleter through which a FreeImageBitmap unloads its bitmap on every path out.
struct FreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

// Deleter through which a FreeImageMemory closes its stream on every path out.
struct FreeImageCloseMemory
{
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using FreeImageMemory = std::unique_ptr<FIMEMORY, FreeImageCloseMemory>;

// Bytes per row: Mono packs eight pixels to a byte and rounds up, so width 10 gives 2; Gray gives
// 10 and RGB 30. The width is widened to size_t before adding, so the sum cannot wrap.
size_t RowBytesOf(uint32_t width, TBitmapLayout layout)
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

bool IsBlack(const RGBQUAD& entry)
{
    return entry.rgbRed == 0 && entry.rgbGreen == 0 && entry.rgbBlue == 0;
}

bool IsWhite(const RGBQUAD& entry)
{
    return entry.rgbRed == 255 && entry.rgbGreen == 255 && entry.rgbBlue == 255;
}

// A two-colour palette of black and white, in either order; other colours need RGB samples.
bool IsBlackAndWhite(FIBITMAP* bitmap)
{
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    return palette != nullptr && FreeImage_GetColorsUsed(bitmap) == 2 &&
           ((IsBlack(palette[0]) && IsWhite(palette[1])) ||
            (IsWhite(palette[0]) && IsBlack(palette[1])));
}

// True only for 256 entries where entry i is gray level i, so the indexes can serve as gray
// samples unchanged.
bool IsGrayRamp(FIBITMAP* bitmap)
{
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    if (palette == nullptr || FreeImage_GetColorsUsed(bitmap) != 256) {
        return false;
    }
    for (unsigned i = 0; i < 256; ++i) {
        if (palette[i].rgbRed != i || palette[i].rgbGreen != i || palette[i].rgbBlue != i) {
            return false;
        }
    }
    return true;
}

// Every kind other than BMP is read as TIFF.
FREE_IMAGE_FORMAT FormatOf(TBitmapFileKind kind)
{
    return kind == TBitmapFileKind::BMP ? FIF_BMP : FIF_TIFF;
}

const char* KindName(TBitmapFileKind kind)
{
    return kind == TBitmapFileKind::BMP ? "BMP" : "TIFF";
}

} // namespace

// Zero width or height is refused, and the product is taken in 64 bits: RGB width 100,000 by
// height 100,000 gives 30,000,000,000 bytes, compared without overflow.
bool TVellocBitmap::SizeAllowed(uint32_t width, uint32_t height, TBitmapLayout layout)
{
    return width != 0 && height != 0 && uint64_t{RowBytesOf(width, layout)} * height <= MemoryLimit;
}

// Raises EVellocError with BitmapSizeErrorCode for a size SizeAllowed refuses; otherwise the
// samples start zero-filled.
TVellocBitmap::TVellocBitmap(uint32_t width, uint32_t height, TBitmapLayout layout)
    : m_Width(width), m_Height(height), m_Layout(layout), m_RowBytes(RowBytesOf(width, layout))
{
    if (!SizeAllowed(width, height, layout)) {
        throw EVellocError(BitmapSizeErrorCode, "image too large");
    }
    m_Samples.assign(m_RowBytes * height, '\0');
}

bool DecodeBitmapFile(std::string_view file, TBitmapFileKind kind, TVellocBitmap& bitmap,
                      std::string& reason)
{
    // A FreeImage memory stream takes its length as a DWORD, so a longer buffer cannot be
    // described to it.
    if (file.size() > std::numeric_limits<DWORD>::max()) {
        reason = "image too large";
        return false;
    }
    // FreeImage only reads from a memory stream opened on existing data, whatever the type says.
    const FreeImageMemory memory(FreeImage_OpenMemory(
        reinterpret_cast<BYTE*>(const_cast<char*>(file.data())), static_cast<DWORD>(file.size())));
    if (!memory) {
        reason = "out of memory";
        return false;
    }
    // The header first: FreeImage makes room for all pixels a header names before it reads
    // them, which for a damaged header can be many gigabytes.
    const FreeImageBitmap header(
        FreeImage_LoadFromMemory(FormatOf(kind), memory.get(), FIF_LOAD_NOPIXELS));
    // Checked as RGB, the largest layout, since the final layout is not known yet; if the header
    // load fails, the full load below reports the file.
    if (header &&
        !TVellocBitmap::SizeAllowed(FreeImage_GetWidth(header.get()),
                                    FreeImage_GetHeight(header.get()), TBitmapLayout::RGB)) {
        reason = "image too large";
        return false;
    }
    // The header load moved the stream's position, so the full load starts again from the first
    // byte.
    FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
    FreeImageBitmap decoded(FreeImage_LoadFromMemory(FormatOf(kind), memory.get(), 0));
    if (!decoded || !FreeImage_HasPixels(decoded.get())) {
        reason = std::string("the ") + KindName(kind) + " file cannot be decoded";
        return false;
    }
    // Other image types become a standard bitmap, with TRUE asking for their values to be scaled;
    // a failed conversion leaves decoded null, which gives bpp 0 and the failure reported below.
    if (FreeImage_GetImageType(decoded.get()) != FIT_BITMAP) {
        decoded.reset(FreeImage_ConvertToStandardType(decoded.get(), TRUE));
    }
    const unsigned bpp = decoded ? FreeImage_GetBPP(decoded.get()) : 0;
    TBitmapLayout layout = TBitmapLayout::RGB;
    // Only an exact black-and-white palette or gray ramp keeps its compact layout; every other
    // depth or palette is converted to 24 bits.
    if (bpp == 1 && IsBlackAndWhite(decoded.get())) {
        layout = TBitmapLayout::Mono;
    } else if (bpp == 8 && IsGrayRamp(decoded.get())) {
        layout = TBitmapLayout::Gray;
    } else if (decoded && bpp != 24) {
        decoded.reset(FreeImage_ConvertTo24Bits(decoded.get()));
    }
    if (!decoded) {
        reason = std::string("the ") + KindName(kind) + " file cannot be converted to RGB";
        return false;
    }
    const uint32_t width = FreeImage_GetWidth(decoded.get());
    const uint32_t height = FreeImage_GetHeight(decoded.get());
    // Checked again against the decoded size and final layout, which also covers files whose
    // header load failed above.
    if (!TVellocBitmap::SizeAllowed(width, height, layout)) {
        reason = "image too large";
        return false;
    }
    bitmap = TVellocBitmap(width, height, layout);
    if (layout == TBitmapLayout::Mono) {
        // Records which palette entry is black, so one-bits keep the meaning they have in the
        // file.
        bitmap.SetZeroIsBlack(FreeImage_GetPalette(decoded.get())[0].rgbRed == 0);
    }
    for (uint32_t y = 0; y < height; ++y) {
        // FreeImage keeps the bottom row first.
        const BYTE* line = FreeImage_GetScanLine(decoded.get(), static_cast<int>(height - 1 - y));
        char* row = bitmap.Row(y);
        // Mono and Gray rows are packed as FreeImage packs them, so only RowBytes of each scan
        // line, without its padding, are copied.
        if (layout != TBitmapLayout::RGB) {
            std::memcpy(row, line, bitmap.RowBytes());
            continue;
        }
        // FreeImage keeps 24-bit pixels in the channel order its FI_RGBA indexes give, so each
        // pixel is reordered to red, green, blue.
        for (uint32_t x = 0; x < width; ++x) {
            const BYTE* pixel = line + size_t{x} * 3;
            row[x * 3] = static_cast<char>(pixel[FI_RGBA_RED]);
            row[x * 3 + 1] = static_cast<char>(pixel[FI_RGBA_GREEN]);
            row[x * 3 + 2] = static_cast<char>(pixel[FI_RGBA_BLUE]);
        }
    }
    return true;
}

} // namespace velloc
