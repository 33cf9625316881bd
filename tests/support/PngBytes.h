#ifndef PAGEWELL_TEST_PNG_BYTES_H
#define PAGEWELL_TEST_PNG_BYTES_H

// PNG files built byte by byte, for tests that need a file no encoder would write: wrong
// checksums, missing chunks, headers that promise more than the data holds.

#include "ByteStrings.h"

#include <zlib.h>

#include <cstdint>
#include <string>

namespace pagewell::test::png {

inline const std::string Signature("\x89PNG\r\n\x1A\n", 8);

inline std::string BigEndian32(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string Chunk(const std::string& type, const std::string& data, bool rightCrc = true)
{
    const std::string body = type + data;
    uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    if (!rightCrc) {
        crc ^= 0xFFFFFFFF;
    }
    return BigEndian32(static_cast<uint32_t>(data.size())) + body +
           BigEndian32(static_cast<uint32_t>(crc));
}

inline std::string Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType,
                        uint8_t interlace = 0, uint8_t compression = 0, uint8_t filter = 0)
{
    return Chunk("IHDR", BigEndian32(width) + BigEndian32(height) +
                             std::string{static_cast<char>(depth), static_cast<char>(colorType),
                                         static_cast<char>(compression), static_cast<char>(filter),
                                         static_cast<char>(interlace)});
}

inline const std::string Iend = Chunk("IEND", "");

// The file's IDAT chunks as they stand in it, each whole (length, type, data and checksum), or
// with dataOnly their data joined.
inline std::string ImageDataChunks(const std::string& png, bool dataOnly = false)
{
    std::string chunks;
    for (size_t at = Signature.size(); at + 12 <= png.size();) {
        uint32_t length = 0;
        for (size_t i = 0; i < 4; ++i) {
            length = length << 8 | static_cast<uint8_t>(png[at + i]);
        }
        if (png.compare(at + 4, 4, "IDAT") == 0) {
            chunks.append(png, dataOnly ? at + 8 : at, dataOnly ? length : size_t{12} + length);
        }
        at += size_t{12} + length;
    }
    return chunks;
}

} // namespace pagewell::test::png

#endif
