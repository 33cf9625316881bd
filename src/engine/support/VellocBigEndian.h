#ifndef VELLOC_BIG_ENDIAN_H
#define VELLOC_BIG_ENDIAN_H

// Numbers stored most significant byte first, as image file headers keep them. The caller sees
// that the bytes are there.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velloc {

inline uint8_t ByteAt(std::string_view bytes, size_t offset)
{
    return static_cast<uint8_t>(bytes[offset]);
}

inline uint32_t BigEndian16(std::string_view bytes, size_t offset)
{
    return uint32_t{ByteAt(bytes, offset)} << 8 | ByteAt(bytes, offset + 1);
}

inline uint32_t BigEndian32(std::string_view bytes, size_t offset)
{
    return BigEndian16(bytes, offset) << 16 | BigEndian16(bytes, offset + 2);
}

inline uint64_t BigEndian64(std::string_view bytes, size_t offset)
{
    return uint64_t{BigEndian32(bytes, offset)} << 32 | BigEndian32(bytes, offset + 4);
}

} // namespace velloc

#endif
