#ifndef PAGEWELL_TEST_EXIF_BYTES_H
#define PAGEWELL_TEST_EXIF_BYTES_H

// EXIF orientation tags put into JPEG and PNG files byte by byte, so a test can give a file
// any value, a damaged block or one in either byte order.

#include "PngBytes.h"

#include <cstdint>
#include <string>

namespace pagewell::test::exif {

inline std::string Unsigned(uint32_t value, int size, bool bigEndian)
{
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
        bytes += static_cast<char>((value >> shift) & 0xFF);
    }
    return bytes;
}

// A TIFF structure whose first directory holds one entry, the orientation tag (a SHORT).
inline std::string OrientationBlock(uint32_t orientation, bool bigEndian = false)
{
    return std::string(bigEndian ? "MM" : "II") + Unsigned(42, 2, bigEndian) +
           Unsigned(8, 4, bigEndian) + Unsigned(1, 2, bigEndian) + Unsigned(0x0112, 2, bigEndian) +
           Unsigned(3, 2, bigEndian) + Unsigned(1, 4, bigEndian) +
           Unsigned(orientation, 2, bigEndian) + Unsigned(0, 2, bigEndian) +
           Unsigned(0, 4, bigEndian);
}

// The JPEG file with an Exif APP1 segment holding the block right after its SOI marker.
inline std::string WithExifSegment(const std::string& jpeg, const std::string& block)
{
    const std::string payload = std::string("Exif\0\0", 6) + block;
    const auto length = static_cast<uint32_t>(payload.size() + 2);
    return jpeg.substr(0, 2) + "\xFF\xE1" + Unsigned(length, 2, true) + payload + jpeg.substr(2);
}

// The PNG file with an eXIf chunk holding the block right after its IHDR chunk.
inline std::string WithExifChunk(const std::string& pngFile, const std::string& block)
{
    constexpr size_t AfterIhdr = 8 + 25;
    return pngFile.substr(0, AfterIhdr) + png::Chunk("eXIf", block) + pngFile.substr(AfterIhdr);
}

} // namespace pagewell::test::exif

#endif
