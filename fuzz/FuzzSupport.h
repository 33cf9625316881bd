#ifndef PAGEWELL_FUZZ_SUPPORT_H
#define PAGEWELL_FUZZ_SUPPORT_H

// Shared by the fuzz targets: the size cap. Large but legal images only cost time (decoding a
// 30000 x 30000 picture is slow, not wrong), so inputs whose headers claim more pixels than the
// cap are passed over and the fuzzer spends its time on structure instead.

#include "engine/images/VellocTIFF.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace pagewell::fuzz {

constexpr uint64_t MaxPixels = uint64_t{4} << 20;

inline uint32_t BigEndian32(std::string_view bytes, size_t at)
{
    return uint32_t{static_cast<uint8_t>(bytes[at])} << 24 |
           uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8 |
           uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

inline uint32_t LittleEndian16(std::string_view bytes, size_t at)
{
    return uint32_t{static_cast<uint8_t>(bytes[at])} | uint32_t{static_cast<uint8_t>(bytes[at + 1])}
                                                           << 8;
}

// True when any PNG IHDR chunk of the bytes claims more than MaxPixels. Every IHDR counts,
// since a later one replaces the first.
inline bool PngTooLarge(std::string_view bytes)
{
    for (size_t at = bytes.find("IHDR"); at != std::string_view::npos && at + 12 <= bytes.size();
         at = bytes.find("IHDR", at + 1)) {
        if (uint64_t{BigEndian32(bytes, at + 4)} * BigEndian32(bytes, at + 8) > MaxPixels) {
            return true;
        }
    }
    return false;
}

// A GIF logical screen above MaxPixels.
inline bool GifTooLarge(std::string_view bytes)
{
    return bytes.size() >= 10 &&
           uint64_t{LittleEndian16(bytes, 6)} * LittleEndian16(bytes, 8) > MaxPixels;
}

// A TIFF page above MaxPixels.
inline bool TiffTooLarge(std::string_view bytes)
{
    velloc::TPDFTIFF tiff;
    if (!tiff.Read(bytes)) {
        return false;
    }
    for (const velloc::TTIFFPage& page : tiff.Pages()) {
        if (uint64_t{page.Width} * page.Height > MaxPixels) {
            return true;
        }
    }
    return false;
}

// A BMP information header above MaxPixels (the height may be negative: top-down rows).
inline bool BmpTooLarge(std::string_view bytes)
{
    if (bytes.size() < 26 || !bytes.starts_with("BM")) {
        return false;
    }
    const auto width =
        static_cast<int32_t>(LittleEndian16(bytes, 18) | LittleEndian16(bytes, 20) << 16);
    const auto height =
        static_cast<int32_t>(LittleEndian16(bytes, 22) | LittleEndian16(bytes, 24) << 16);
    return static_cast<uint64_t>(std::llabs(width)) * static_cast<uint64_t>(std::llabs(height)) >
           MaxPixels;
}

} // namespace pagewell::fuzz

#endif
