#include "engine/support/VellocSourceFile.h"

#include "engine/support/VellocError.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocZlib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velloc {

namespace {

// Ranges are read in windows of this size: a megabyte holds many IDAT chunks.
constexpr size_t WindowSize = size_t{1} << 20;

// References are kept while they average at least this many bytes each, beyond the first few.
constexpr size_t FreeExtents = 4096;
// Example: 5000 extents over 10 MiB give 5000 * 4096 = 20,480,000 > 10,485,760, so Append copies
// them.
constexpr uint64_t MinAverageExtent = 4096;

// The identity in a file's status, when it is a regular file.
std::optional<TFileIdentity> RegularFileIdentity(const struct stat& status)
{
    // Only regular files can be reread by offset; devices, pipes and directories give nullopt.
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return TFileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                         static_cast<int64_t>(status.st_size),
                         static_cast<int64_t>(status.st_mtim.tv_sec),
                         static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

} // namespace

std::optional<TFileIdentity> IdentityOfOpenFile(int handle)
{
    struct stat status = {};
    return fstat(handle, &status) == 0 ? RegularFileIdentity(status) : std::nullopt;
}

std::optional<TFileIdentity> IdentityOfFile(const std::filesystem::path& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 ? RegularFileIdentity(status) : std::nullopt;
}

std::unique_ptr<TSourceFile> TVellocStream::SourceFile() const
{
    return nullptr;
}

std::unique_ptr<TSourceFile> TSourceFile::Describe(int handle, std::filesystem::path path)
{
    const std::optional<TFileIdentity> identity = IdentityOfOpenFile(handle);
    // An empty path could not be opened again later, so such a file is not described.
    if (!identity || path.empty()) {
        return nullptr;
    }
    return std::unique_ptr<TSourceFile>(new TSourceFile(std::move(path), *identity));
}

TSourceFile::~TSourceFile()
{
    DoneReading();
}

void TSourceFile::open() const
{
    // The handle stays open for the whole pass; only the first read of a pass opens the file.
    if (m_Handle >= 0) {
        return;
    }
    // Without blocking, in case something that is no file took the name meanwhile.
    const int handle = ::open(m_Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        RaiseChanged();
    }
    // A failed open (-1) was already raised above. Here a file of another inode, size or time
    // stamp under the same name is refused.
    if (IdentityOfOpenFile(handle) != m_Identity) {
        close(handle);
        RaiseChanged();
    }
    m_Handle = handle;
}

void TSourceFile::fillWindow(int64_t offset, size_t count) const
{
    const int64_t left = m_Identity.Size - offset;
    // The range must lie within the size recorded at Describe; the file's present length is never
    // consulted.
    if (offset < 0 || left < static_cast<int64_t>(count)) {
        RaiseChanged();
    }
    // The window is at least the request, else a megabyte, but never past the recorded end.
    // Example: size 3,000,000, offset 2,500,000, count 100 gives min(max(100, 1048576), 500000) =
    // 500,000 bytes.
    m_Window.resize(static_cast<size_t>(std::min<int64_t>(std::max(count, WindowSize), left)));
    m_WindowStart = offset;
    size_t done = 0;
    while (done < m_Window.size()) {
        const ssize_t got = pread(m_Handle, m_Window.data() + done, m_Window.size() - done,
                                  offset + static_cast<int64_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A zero read means the file is shorter than recorded. The window is emptied so no partly
        // read data is served later.
        if (got <= 0) {
            m_Window.clear();
            RaiseChanged();
        }
        done += static_cast<size_t>(got);
    }
}

void TSourceFile::ReadAt(int64_t offset, char* buffer, size_t count) const
{
    open();
    const int64_t windowEnd = m_WindowStart + static_cast<int64_t>(m_Window.size());
    // A request is served from the window only when it lies wholly inside; otherwise the window is
    // refilled starting at offset.
    if (offset < m_WindowStart || offset + static_cast<int64_t>(count) > windowEnd) {
        fillWindow(offset, count);
    }
    std::memcpy(buffer, m_Window.data() + (offset - m_WindowStart), count);
}

void TSourceFile::DoneReading() const noexcept
{
    if (m_Handle >= 0) {
        close(m_Handle);
        m_Handle = -1;
    }
    // Swapping with an empty string frees the buffer's memory, which clear() would keep.
    std::string().swap(m_Window);
    m_WindowStart = 0;
}

void TSourceFile::RaiseChanged() const
{
    throw EVellocError(TVellocErrorCode::ChangedBytes,
                       "the image file \"" + m_Path.string() +
                           "\" changed or went away after it was read, before the PDF was "
                           "written");
}

TSourceCollector::TSourceCollector(std::unique_ptr<TSourceFile> source, TVellocSwapFile* swap)
    : m_Source(std::move(source)), m_Copy(swap)
{
}

void TSourceCollector::Append(int64_t offset, std::string_view bytes, uint32_t crc)
{
    if (bytes.empty()) {
        return;
    }
    if (!m_Source) {
        m_Copy.Append(bytes);
        return;
    }
    const auto count = static_cast<int64_t>(bytes.size());
    // A range that starts where the last one ended extends it, and its CRC is combined in, so each
    // extent keeps one seal.
    if (!m_Extents.empty() && m_Extents.back().first + m_Extents.back().second == offset) {
        m_Extents.back().second += count;
        m_Seals.back() = ZlibCrc32Combine(m_Seals.back(), crc, bytes.size());
    } else {
        m_Extents.emplace_back(offset, count);
        m_Seals.push_back(crc);
    }
    m_Referenced += bytes.size();
    // Once the total passes the threshold, the in-memory copy is dropped and never rebuilt, since
    // m_Referenced only grows here.
    if (m_Referenced <= TStreamCollector::SpillThreshold) {
        m_Small.append(bytes);
    } else {
        std::string().swap(m_Small);
    }
    if (m_Extents.size() > FreeExtents && m_Extents.size() * MinAverageExtent > m_Referenced) {
        copyReferencedBytes();
    }
}

void TSourceCollector::copyReferencedBytes()
{
    // The source moves into the spilled bytes, leaving m_Source null, so later appends take the
    // copy path.
    const TSpilledBytes referenced(std::move(m_Source), std::exchange(m_Extents, {}),
                                   std::exchange(m_Seals, {}));
    referenced.ForEachSlice([&](std::string_view slice) { m_Copy.Append(slice); });
    m_Referenced = 0;
    std::string().swap(m_Small);
}

TStreamBytes TSourceCollector::Finish()
{
    if (!m_Source) {
        return m_Copy.Finish();
    }
    // A collector with a source but no bytes yields empty stream bytes.
    if (m_Extents.empty()) {
        return {};
    }
    // Small data costs less in memory than a file opened again for it.
    if (m_Referenced <= TStreamCollector::SpillThreshold) {
        m_Source.reset();
        m_Extents.clear();
        m_Seals.clear();
        m_Referenced = 0;
        return TStreamBytes(std::exchange(m_Small, {}));
    }
    m_Referenced = 0;
    return TStreamBytes(std::make_unique<TSpilledBytes>(
        std::move(m_Source), std::exchange(m_Extents, {}), std::exchange(m_Seals, {})));
}

} // namespace velloc
