/*
 * Builds zeroed bitmaps whose size is checked first, turns an RGB bitmap of pure black and white
 * pixels into a 1-bit one, and keeps one process-wide decoder behind a mutex. SetBitmapFileDecoder
 * replaces it under the lock; DecodeBitmapFile copies it under the same lock and calls the copy
 * after releasing it.
 */
#include "engine/images/VellocBitmap.h"

#include "engine/support/VellocError.h"

#include <mutex>
#include <utility>

namespace velloc {

namespace {

const char* KindName(TBitmapFileKind kind)
{
    // Any kind other than BMP is named TIFF.
    return kind == TBitmapFileKind::BMP ? "BMP" : "TIFF";
}

// The installed decoder. A copy is taken under the lock for each file, so that the read-ahead
// threads may decode while nothing is installed or replaced under them.
struct TInstalledDecoder
{
    std::mutex Lock;
    TBitmapFileDecoder Decoder;
};

TInstalledDecoder& InstalledDecoder()
{
    // A function-local static, built once on first use; C++ makes that first initialisation
    // thread-safe.
    static TInstalledDecoder installed;
    return installed;
}

} // namespace

TVellocBitmap::TVellocBitmap(uint32_t width, uint32_t height, TBitmapLayout layout)
    : m_Width(width), m_Height(height), m_Layout(layout), m_RowBytes(RowBytesFor(width, layout))
{
    // Checked before the samples are allocated, so an oversized request throws without reserving
    // memory.
    if (!SizeAllowed(width, height, layout)) {
        throw EVellocError(TVellocErrorCode::BitmapSize, "image too large");
    }
    m_Samples.assign(m_RowBytes * height, '\0');
}

std::optional<TVellocBitmap> BlackAndWhiteOnly(const TVellocBitmap& bitmap)
{
    if (bitmap.Layout() != TBitmapLayout::RGB || bitmap.Width() == 0) {
        return std::nullopt;
    }
    TVellocBitmap mono(bitmap.Width(), bitmap.Height(), TBitmapLayout::Mono);
    const std::string& samples = bitmap.Samples();
    for (uint32_t y = 0; y < bitmap.Height(); ++y) {
        const char* pixel = samples.data() + y * bitmap.RowBytes();
        char* row = mono.Row(y);
        for (uint32_t x = 0; x < bitmap.Width(); ++x, pixel += 3) {
            const auto red = static_cast<uint8_t>(pixel[0]);
            // A pixel counts only when its three bytes are equal and 0 or 0xFF: (128,128,128) ends
            // the conversion with nothing.
            if ((red != 0 && red != 0xFF) || pixel[1] != pixel[0] || pixel[2] != pixel[0]) {
                return std::nullopt;
            }
            if (red == 0xFF) {
                // White sets a bit, most significant first: x = 10 sets 0x20 in byte 1.
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
    }
    return mono;
}

void SetBitmapFileDecoder(TBitmapFileDecoder decoder)
{
    TInstalledDecoder& installed = InstalledDecoder();
    const std::lock_guard lock(installed.Lock);
    installed.Decoder = std::move(decoder);
}

bool DecodeBitmapFile(std::string_view file, TBitmapFileKind kind, TVellocBitmap& bitmap,
                      std::string& reason)
{
    TBitmapFileDecoder decoder;
    {
        TInstalledDecoder& installed = InstalledDecoder();
        const std::lock_guard lock(installed.Lock);
        decoder = installed.Decoder;
    }
    if (!decoder) {
        reason =
            std::string(KindName(kind)) + " files cannot be decoded: no image reader is set up";
        return false;
    }
    // The call runs outside the lock, so decodes on several threads do not wait for each other.
    return decoder(file, kind, bitmap, reason);
}

} // namespace velloc
