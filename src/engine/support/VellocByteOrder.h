/*
 * Reads unsigned integers of up to four bytes from a file image held in a string_view, in the byte
 * order chosen at construction; a read that does not fit answers 0 instead of failing.
 */
#ifndef VELLOC_BYTE_ORDER_H
#define VELLOC_BYTE_ORDER_H

#include <cstdint>
#include <string_view>

namespace velloc {

// The bytes of a file read in its byte order; reads past the end give 0.
class TByteOrderReader
{
  public:
    TByteOrderReader(std::string_view file, bool bigEndian) : m_File(file), m_BigEndian(bigEndian)
    {
    }

    bool Holds(uint64_t offset, uint64_t count) const
    {
        // Compares count with the room left after offset rather than adding them, so a huge count
        // cannot wrap; size 10, offset 8, count 3 fails.
        return offset <= m_File.size() && count <= m_File.size() - offset;
    }

    uint32_t Unsigned(uint64_t offset, uint32_t size) const
    {
        if (!Holds(offset, size)) {
            return 0;
        }
        uint32_t value = 0;
        for (uint32_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(m_File[offset + i]);
            value |= uint32_t{byte} << (m_BigEndian ? 8 * (size - 1 - i) : 8 * i);
        }
        return value;
    }

  private:
    std::string_view m_File;
    bool m_BigEndian;
};

} // namespace velloc

#endif
