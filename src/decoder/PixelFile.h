#ifndef PAGEWELL_DECODER_PIXEL_FILE_H
#define PAGEWELL_DECODER_PIXEL_FILE_H

#include "core/DecodeProtocol.h"

#include <cstdint>

namespace pagewell::decoder {

// The memory file a reply's pixels travel in: written here through a mapping, then sealed, so
// that the other side may map it knowing that its size and content no longer change.
class TPixelFile
{
  public:
    TPixelFile() = default;
    ~TPixelFile();
    TPixelFile(const TPixelFile&) = delete;
    TPixelFile& operator=(const TPixelFile&) = delete;

    // A file of `bytes` zero bytes (at least 1), mapped for writing; false when it cannot be made.
    bool Create(uint64_t bytes);
    uint8_t* Data() const { return m_Data; }
    uint64_t Size() const { return m_Size; }

    // Unmaps the file and seals it against growing, shrinking, writing and further seals; the
    // descriptor to send, invalid when there is no file or sealing failed.
    decode::TDescriptor Seal();

  private:
    void unmap();

    decode::TDescriptor m_File;
    uint8_t* m_Data = nullptr;
    uint64_t m_Size = 0;
};

} // namespace pagewell::decoder

#endif
