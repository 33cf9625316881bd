#ifndef PAGEWELL_DECODER_FILE_SOURCE_H
#define PAGEWELL_DECODER_FILE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pagewell::decoder {

// A file handed over as a descriptor, read at a position of its own with pread (the
// descriptor's offset is shared with the sender). FreeImage's GIF reader asks for one byte at
// a time, so reads go through a buffer.
class TFileSource
{
  public:
    explicit TFileSource(int descriptor);

    uint64_t Size() const { return m_Size; }
    // Up to `count` bytes from the position, which moves past them; fewer at the end.
    size_t Read(void* buffer, size_t count);
    // As fseek: SEEK_SET, SEEK_CUR or SEEK_END; a position past the end reads nothing.
    bool Seek(int64_t offset, int origin);
    int64_t Tell() const { return m_Position; }

  private:
    bool fill();

    int m_Descriptor;
    uint64_t m_Size = 0;
    int64_t m_Position = 0;
    std::vector<uint8_t> m_Buffer;
    int64_t m_BufferStart = 0;
    size_t m_BufferLength = 0;
};

// The whole file, when it is small enough to decode here; otherwise false with a reason, which
// names a file that cannot be read as `unreadable` says.
bool ReadWholeFile(TFileSource& file, std::string& bytes, std::string& reason,
                   std::string_view unreadable = "the file cannot be read");

} // namespace pagewell::decoder

#endif
