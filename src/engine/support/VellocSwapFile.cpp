/*
 * Spills stream bytes to an unnamed temporary file and reads them back. TStreamCollector keeps
 * appended bytes in memory and, when a swap file is present, writes them there in slices. Finish
 * then hands back either the memory or a TSpilledBytes that takes over the recorded ranges.
 * TSpilledBytes reads its ranges back through a TByteStore, checks seals when it has them, and
 * releases the ranges when destroyed; TReadingPass and TStreamBytesReader call DoneReading when a
 * pass ends. Collectors and spilled bytes only refer to the swap file, so it has to outlive them.
 */
#include "engine/support/VellocSwapFile.h"

#include "engine/support/VellocError.h"
#include "engine/support/VellocZlib.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace velloc {

namespace {

[[noreturn]] void RaiseSwapError(const char* what, int error)
{
    throw EVellocError(TVellocErrorCode::SwapFile, std::string(what) + " the swap file: " +
                                                       std::generic_category().message(error));
}

std::string SwapDirectory()
{
    // An unset or empty TMPDIR falls back to /tmp.
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

// O_TMPFILE leaves no name behind even when the process is killed; file systems without it
// get a named file that is unlinked at once.
int OpenUnnamedFile(const std::string& directory)
{
#ifdef O_TMPFILE
    const int unnamed = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        return unnamed;
    }
#endif
    std::string name = directory + "/.velloc-swap-XXXXXX";
    // Unlinking at once leaves the open handle as the only way to the file, so nothing remains on
    // disk once it is closed.
    const int handle = mkostemp(name.data(), O_CLOEXEC);
    if (handle >= 0) {
        unlink(name.c_str());
    }
    return handle;
}

} // namespace

void TByteStore::RaiseChanged() const
{
    throw EVellocError(TVellocErrorCode::ChangedBytes, "stream data changed after it was checked");
}

std::unique_ptr<TVellocSwapFile> TVellocSwapFile::Create()
{
    const int handle = OpenUnnamedFile(SwapDirectory());
    if (handle < 0) {
        return nullptr;
    }
    return std::unique_ptr<TVellocSwapFile>(new TVellocSwapFile(handle));
}

TVellocSwapFile::~TVellocSwapFile()
{
    close(m_Handle);
}

int64_t TVellocSwapFile::Append(std::string_view bytes)
{
    const auto count = static_cast<int64_t>(bytes.size());
    // fetch_add reserves [offset, offset + count) before writing, and pwrite takes that offset
    // explicitly rather than a shared file position. Threads appending at once therefore never
    // write into each other's range.
    const int64_t offset = m_End.fetch_add(count);
    int64_t done = 0;
    while (done < count) {
        const ssize_t written =
            pwrite(m_Handle, bytes.data() + done, static_cast<size_t>(count - done), offset + done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes makes no progress and is reported as ENOSPC.
        if (written <= 0) {
            RaiseSwapError("cannot write", written < 0 ? errno : ENOSPC);
        }
        done += written;
    }
    return offset;
}

void TVellocSwapFile::ReadAt(int64_t offset, char* buffer, size_t count) const
{
    size_t done = 0;
    while (done < count) {
        const ssize_t got =
            pread(m_Handle, buffer + done, count - done, offset + static_cast<int64_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // pread answers 0 at end of file, so asking for bytes past what was written raises EIO.
        if (got <= 0) {
            RaiseSwapError("cannot read", got < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(got);
    }
}

void TVellocSwapFile::Release(int64_t offset, int64_t count) noexcept
{
    // Only space is at stake: a file system without hole punching keeps the bytes.
    fallocate(m_Handle, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, count);
}

TSpilledBytes::TSpilledBytes(TByteStore& store, std::vector<TExtent> extents)
    : m_Store(store), m_Extents(std::move(extents))
{
    // The size is the sum of the extent lengths; for example, extents of 1 MiB and 300 bytes give
    // 1048876.
    for (const auto& [offset, count] : m_Extents) {
        m_Size += static_cast<uint64_t>(count);
    }
}

TSpilledBytes::TSpilledBytes(std::unique_ptr<TByteStore> store, std::vector<TExtent> extents,
                             std::vector<uint32_t> seals)
    : TSpilledBytes(*store, std::move(extents))
{
    // Moving the pointer leaves the store object where it is, so m_Store, bound to *store by the
    // delegated constructor, stays valid. The owned store is destroyed only after the destructor
    // body has released the ranges.
    m_OwnedStore = std::move(store);
    m_Seals = std::move(seals);
}

TSpilledBytes::~TSpilledBytes()
{
    for (const auto& [offset, count] : m_Extents) {
        m_Store.Release(offset, count);
    }
}

void TSpilledBytes::ReadSlice(size_t extent, int64_t offset, char* buffer, size_t size,
                              uint32_t& crc) const
{
    const auto& [start, count] = m_Extents[extent];
    // crc carries the CRC-32 of the extent's bytes read so far, so slices must be read in order
    // from offset 0 with crc starting at 0. The seal is compared only when a slice reaches the
    // extent's end, e.g. after the third 1 MiB slice of a 3 MiB extent.
    m_Store.ReadAt(start + offset, buffer, size);
    if (m_Seals.empty()) {
        return;
    }
    crc = ZlibCrc32(crc, std::string_view(buffer, size));
    if (offset + static_cast<int64_t>(size) == count && crc != m_Seals[extent]) {
        m_Store.RaiseChanged();
    }
}

namespace {

// Lets a store know when a pass over its ranges is over, also when the pass fails.
class TReadingPass
{
  public:
    explicit TReadingPass(const TByteStore& store) : m_Store(store) {}
    ~TReadingPass() { m_Store.DoneReading(); }
    TReadingPass(const TReadingPass&) = delete;
    TReadingPass& operator=(const TReadingPass&) = delete;

  private:
    const TByteStore& m_Store;
};

} // namespace

void TSpilledBytes::ForEachSlice(const std::function<void(std::string_view)>& take) const
{
    // Declared first so that DoneReading runs when the loop ends and also when take or ReadSlice
    // throws.
    const TReadingPass pass(m_Store);
    std::string slice;
    for (size_t extent = 0; extent < m_Extents.size(); ++extent) {
        const int64_t count = m_Extents[extent].second;
        uint32_t crc = 0;
        for (int64_t done = 0; done < count;) {
            const auto size = static_cast<size_t>(std::min<int64_t>(count - done, SliceSize));
            // One buffer is reused for every slice, so the view handed to take is valid only
            // during that call.
            slice.resize(size);
            ReadSlice(extent, done, slice.data(), size, crc);
            take(slice);
            done += static_cast<int64_t>(size);
        }
    }
}

std::string TSpilledBytes::Load() const
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(m_Size));
    ForEachSlice([&](std::string_view slice) { bytes += slice; });
    return bytes;
}

std::string TStreamBytes::Load() const
{
    return m_Spilled ? m_Spilled->Load() : m_Memory;
}

void TStreamBytes::ForEachSlice(const std::function<void(std::string_view)>& take) const
{
    if (m_Spilled) {
        m_Spilled->ForEachSlice(take);
    } else if (!m_Memory.empty()) {
        take(m_Memory);
    }
}

TStreamBytesReader::~TStreamBytesReader()
{
    if (const TSpilledBytes* spilled = m_Bytes.Spilled()) {
        spilled->Store().DoneReading();
    }
}

std::string_view TStreamBytesReader::Next()
{
    const TSpilledBytes* spilled = m_Bytes.Spilled();
    if (spilled == nullptr) {
        if (m_MemoryTaken) {
            return {};
        }
        m_MemoryTaken = true;
        return m_Bytes.Memory();
    }
    const auto& extents = spilled->Extents();
    // Steps past extents already read to their end, zero-length ones included, and starts the next
    // extent's CRC-32 afresh.
    while (m_Extent < extents.size() && m_Offset == extents[m_Extent].second) {
        ++m_Extent;
        m_Offset = 0;
        m_Crc = 0;
    }
    if (m_Extent == extents.size()) {
        return {};
    }
    const int64_t count = extents[m_Extent].second;
    const auto size =
        static_cast<size_t>(std::min<int64_t>(count - m_Offset, TSpilledBytes::SliceSize));
    m_Buffer.resize(size);
    spilled->ReadSlice(m_Extent, m_Offset, m_Buffer.data(), size, m_Crc);
    m_Offset += static_cast<int64_t>(size);
    return m_Buffer;
}

TStreamCollector::~TStreamCollector()
{
    // Releases ranges that Finish never handed over, e.g. when the collector is dropped after an
    // exception.
    for (const auto& [offset, count] : m_Extents) {
        m_Swap->Release(offset, count);
    }
}

void TStreamCollector::Append(std::string_view bytes)
{
    // Large pieces go to the swap file as they are, not through the buffer.
    if (m_Swap != nullptr && m_Buffer.empty() && bytes.size() >= TSpilledBytes::SliceSize) {
        m_Extents.emplace_back(m_Swap->Append(bytes), static_cast<int64_t>(bytes.size()));
        m_Spilled += bytes.size();
        return;
    }
    m_Buffer += bytes;
    // Without a swap file the buffer only grows.
    if (m_Swap != nullptr && m_Buffer.size() >= TSpilledBytes::SliceSize) {
        flush();
    }
}

void TStreamCollector::flush()
{
    const int64_t offset = m_Swap->Append(m_Buffer);
    m_Extents.emplace_back(offset, static_cast<int64_t>(m_Buffer.size()));
    m_Spilled += m_Buffer.size();
    m_Buffer.clear();
}

TStreamBytes TStreamCollector::Finish()
{
    // With nothing spilled, bytes stay in memory when there is no swap file or when they come to
    // under 64 KiB. So 40 KiB stays in memory, while 100 KiB with a swap file becomes one extent.
    if (m_Extents.empty() && (m_Swap == nullptr || m_Buffer.size() < SpillThreshold)) {
        return TStreamBytes(std::exchange(m_Buffer, {}));
    }
    if (!m_Buffer.empty()) {
        flush();
    }
    m_Spilled = 0;
    // Swapping with an empty string gives back the buffer's storage, which clear alone would keep.
    std::string().swap(m_Buffer);
    // Exchanging leaves m_Extents empty, so the ranges now belong to the TSpilledBytes and the
    // collector's destructor releases none of them.
    return TStreamBytes(std::make_unique<TSpilledBytes>(*m_Swap, std::exchange(m_Extents, {})));
}

} // namespace velloc
