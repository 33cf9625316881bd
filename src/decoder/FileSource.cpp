/*
 * Reads a file descriptor by position through a 64 KiB buffer, using pread so the descriptor's own
 * offset is never moved. The size is taken once with fstat when the source is made. Seek only
 * moves the position, and Read refills the buffer or reads around it as needed. ReadWholeFile uses
 * both to load a whole file of at most 1 GiB.
 */
#include "decoder/FileSource.h"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace pagewell::decoder {

namespace {

constexpr size_t SourceBufferBytes = 64 * 1024;
// Files above this size are not read into memory (as in the engine).
constexpr uint64_t FileSizeLimit = uint64_t{1} << 30;

} // namespace

TFileSource::TFileSource(int descriptor) : m_Descriptor(descriptor)
{
    struct stat status = {};
    // When fstat fails or the size is not positive, m_Size stays at its initial value.
    if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
        m_Size = static_cast<uint64_t>(status.st_size);
    }
}

bool TFileSource::fill()
{
    // The buffer always starts at the current position. End of file or a read error leaves it
    // empty, and Read then stops short.
    m_Buffer.resize(SourceBufferBytes);
    ssize_t got = 0;
    do {
        got = pread(m_Descriptor, m_Buffer.data(), m_Buffer.size(), m_Position);
    } while (got < 0 && errno == EINTR);
    m_BufferStart = m_Position;
    m_BufferLength = got > 0 ? static_cast<size_t>(got) : 0;
    return m_BufferLength > 0;
}

size_t TFileSource::Read(void* buffer, size_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        // Seek never drops the buffer. This offset test alone decides whether the current position
        // still lies inside the bytes already read.
        const int64_t offset = m_Position - m_BufferStart;
        if (offset >= 0 && static_cast<uint64_t>(offset) < m_BufferLength) {
            const size_t part =
                std::min(count - done, m_BufferLength - static_cast<size_t>(offset));
            std::memcpy(out + done, m_Buffer.data() + offset, part);
            done += part;
            m_Position += static_cast<int64_t>(part);
            continue;
        }
        // A request of 64 KiB or more left over goes straight into the caller's memory, skipping
        // the copy through the buffer. For example, 200 KiB read from an empty buffer takes a
        // single pread.
        if (count - done >= SourceBufferBytes) {
            ssize_t got = 0;
            do {
                got = pread(m_Descriptor, out + done, count - done, m_Position);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
            m_Position += got;
            continue;
        }
        if (!fill()) {
            break;
        }
    }
    return done;
}

bool TFileSource::Seek(int64_t offset, int origin)
{
    int64_t base = 0;
    if (origin == SEEK_CUR) {
        base = m_Position;
    } else if (origin == SEEK_END) {
        base = static_cast<int64_t>(m_Size);
    } else if (origin != SEEK_SET) {
        return false;
    }
    // The sum must not overflow int64_t, and a negative position is refused. Seeking past the end
    // is allowed, and Read then returns fewer bytes.
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0) {
        return false;
    }
    m_Position = base + offset;
    return true;
}

bool ReadWholeFile(TFileSource& file, std::string& bytes, std::string& reason,
                   std::string_view unreadable)
{
    if (file.Size() > FileSizeLimit) {
        reason = "image file too large";
        return false;
    }
    // A file of size zero gives an empty string, and the read of zero bytes below succeeds.
    bytes.resize(static_cast<size_t>(file.Size()));
    file.Seek(0, SEEK_SET);
    if (file.Read(bytes.data(), bytes.size()) != bytes.size()) {
        reason = unreadable;
        return false;
    }
    return true;
}

} // namespace pagewell::decoder
