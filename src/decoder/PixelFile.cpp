/*
 * Creates an anonymous memory file that allows sealing, sizes it for a reply and maps it shared
 * and writable, so samples written through Data() land in the file. Seal() unmaps it and adds the
 * seals before handing the descriptor out. Create() drops any earlier mapping and file first, so
 * one object can be reused.
 */
#include "decoder/PixelFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <utility>

namespace pagewell::decoder {

TPixelFile::~TPixelFile()
{
    unmap();
}

bool TPixelFile::Create(uint64_t bytes)
{
    unmap();
    m_File.Reset();
    // A size of zero is refused, and so is any size that ftruncate's off_t cannot hold.
    if (bytes == 0 || bytes > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    decode::TDescriptor file(memfd_create("pagewell-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.Valid() || ftruncate(file.Get(), static_cast<off_t>(bytes)) != 0) {
        return false;
    }
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
    if (data == MAP_FAILED) {
        return false;
    }
    m_File = std::move(file);
    m_Data = static_cast<uint8_t*>(data);
    m_Size = bytes;
    return true;
}

decode::TDescriptor TPixelFile::Seal()
{
    // A write seal is refused while a shared writable mapping exists.
    unmap();
    constexpr int seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    if (!m_File.Valid() || fcntl(m_File.Get(), F_ADD_SEALS, seals) != 0) {
        m_File.Reset();
        return {};
    }
    return std::move(m_File);
}

void TPixelFile::unmap()
{
    if (m_Data != nullptr) {
        munmap(m_Data, m_Size);
        m_Data = nullptr;
    }
}

} // namespace pagewell::decoder
