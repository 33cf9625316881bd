#ifndef PAGEWELL_PACKED_SAMPLE_H
#define PAGEWELL_PACKED_SAMPLE_H

#include <cstddef>
#include <cstdint>

namespace pagewell {

// The bits of sample `index` of a row packed from the most significant bit; 16-bit samples are
// stored high byte first.
inline uint32_t PackedSample(const uint8_t* row, size_t index, uint32_t bits)
{
    if (bits == 8) {
        return row[index];
    }
    if (bits == 16) {
        return (uint32_t{row[2 * index]} << 8) | row[2 * index + 1];
    }
    const size_t bit = index * bits;
    const uint32_t shift = 8 - bits - static_cast<uint32_t>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

} // namespace pagewell

#endif
