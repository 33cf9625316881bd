#ifndef PAGEWELL_TEST_BYTE_STRINGS_H
#define PAGEWELL_TEST_BYTE_STRINGS_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <initializer_list>
#include <string>

// A byte string from byte values, for expected bytes written as numbers.
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int value : values) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// zlib's own one-shot compressor at its best level, independent of the engine's deflate code.
inline std::string ZlibCompressed(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string packed(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), Z_BEST_COMPRESSION),
              Z_OK);
    packed.resize(size);
    return packed;
}

#endif
