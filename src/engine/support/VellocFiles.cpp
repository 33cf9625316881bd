#include "engine/support/VellocFiles.h"

#include "engine/support/VellocSourceFile.h"
#include "engine/support/VellocUnicode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velloc {

namespace {

// Open flags for a mode, or -1 when the mode is not valid.
int OpenFlags(uint16_t mode)
{
    if (mode == FileModeCreate) {
        return O_RDWR | O_CREAT | O_TRUNC;
    }
    const int sharing = (mode >> 4) & 0x0F;
    if (sharing > 4) {
        return -1;
    }
    switch (mode & 0x03) {
    case 0:
        return O_RDONLY;
    case 1:
        return O_WRONLY;
    case 2:
        return O_RDWR;
    default:
        return -1;
    }
}

// Bytes read ahead of a small read: a page holds the next headers of most image files.
constexpr size_t ReadAheadWindow = 4096;

// Repeats a read or write until `count` bytes are through, the end of the file is reached or
// the system reports an error; answers the bytes transferred.
template <typename TCall> int64_t Transfer(int64_t count, TCall call)
{
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = call(done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += n;
    }
    return done;
}

} // namespace

std::filesystem::path WideToPath(const std::u16string& name)
{
    return std::filesystem::path(Utf16ToUtf8(name));
}

bool FileExistsWide(const std::u16string& name)
{
    if (name.empty()) {
        return false;
    }
    struct stat status = {};
    if (stat(WideToPath(name).c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        return false;
    }
    tm local{};
    if (localtime_r(&status.st_mtim.tv_sec, &local) == nullptr) {
        return false;
    }
    const int year = local.tm_year + 1900;
    return year >= 1980 && year <= 2107;
}

TVellocWideFileStream::TVellocWideFileStream(const std::u16string& name, uint16_t mode)
{
    const int flags = OpenFlags(mode);
    if (flags < 0) {
        throw EVellocFileCreationError(EINVAL, "invalid file mode");
    }
    const std::filesystem::path path = WideToPath(name);
    // Opening a FIFO waits for a writer and reading a device may never end, so an existing
    // file is looked at before it is opened, opened without blocking and looked at again.
    const bool existing = mode != FileModeCreate;
    struct stat status = {};
    if (existing && stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISDIR(status.st_mode)) {
        throw EVellocFileCreationError(EINVAL, NotRegularFileReason);
    }
    const int handle = open(path.c_str(), flags | O_CLOEXEC | (existing ? O_NONBLOCK : 0), 0666);
    if (handle < 0) {
        const int error = errno;
        throw EVellocFileCreationError(error, std::generic_category().message(error));
    }
    // Linux opens a directory for reading; a file stream over one would only fail later.
    if (fstat(handle, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(handle);
        throw EVellocFileCreationError(EISDIR, std::generic_category().message(EISDIR));
    }
    if (existing && !S_ISREG(status.st_mode)) {
        close(handle);
        throw EVellocFileCreationError(EINVAL, NotRegularFileReason);
    }
    // Regular files never block; the flag is cleared so that reads behave as usual.
    if (existing) {
        fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    }
    m_Handle = handle;
    if (flags == O_RDONLY) {
        m_ReadPath = path;
        m_Reading = true;
    }
}

TVellocWideFileStream::~TVellocWideFileStream()
{
    close(m_Handle);
}

int64_t TVellocWideFileStream::Read(void* buffer, int64_t count)
{
    auto* bytes = static_cast<char*>(buffer);
    if (m_Reading) {
        return readThroughWindow(bytes, count);
    }
    return Transfer(count,
                    [&](int64_t done, size_t rest) { return read(m_Handle, bytes + done, rest); });
}

int64_t TVellocWideFileStream::readThroughWindow(char* bytes, int64_t count)
{
    if (count <= 0) {
        return 0;
    }
    int64_t done = takeFromWindow(bytes, count);
    const int64_t rest = count - done;
    if (rest >= static_cast<int64_t>(ReadAheadWindow)) {
        // Large data goes straight to the caller rather than through the window.
        const int64_t got = Transfer(rest, [&](int64_t part, size_t left) {
            return pread(m_Handle, bytes + done + part, left, m_Position + part);
        });
        m_Position += got;
        done += got;
    } else if (rest > 0 && fillWindow()) {
        done += takeFromWindow(bytes + done, rest);
    }
    return done;
}

int64_t TVellocWideFileStream::takeFromWindow(char* bytes, int64_t count)
{
    const int64_t windowEnd = m_WindowStart + static_cast<int64_t>(m_Window.size());
    if (m_Position < m_WindowStart || m_Position >= windowEnd) {
        return 0;
    }
    const int64_t n = std::min(count, windowEnd - m_Position);
    std::memcpy(bytes, m_Window.data() + (m_Position - m_WindowStart), static_cast<size_t>(n));
    m_Position += n;
    return n;
}

bool TVellocWideFileStream::fillWindow()
{
    m_Window.resize(ReadAheadWindow);
    const int64_t got =
        Transfer(static_cast<int64_t>(m_Window.size()), [&](int64_t done, size_t rest) {
            return pread(m_Handle, m_Window.data() + done, rest, m_Position + done);
        });
    m_Window.resize(static_cast<size_t>(got));
    m_WindowStart = m_Position;
    return got > 0;
}

int64_t TVellocWideFileStream::Write(const void* buffer, int64_t count)
{
    const auto* bytes = static_cast<const char*>(buffer);
    return Transfer(count,
                    [&](int64_t done, size_t rest) { return write(m_Handle, bytes + done, rest); });
}

int64_t TVellocWideFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (m_Reading) {
        return seekReading(offset, origin);
    }
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::Current) {
        whence = SEEK_CUR;
    } else if (origin == TSeekOrigin::End) {
        whence = SEEK_END;
    }
    return lseek(m_Handle, static_cast<off_t>(offset), whence);
}

// As lseek answers: the new position, or -1 for one before the start or out of range.
int64_t TVellocWideFileStream::seekReading(int64_t offset, TSeekOrigin origin)
{
    int64_t base = m_Position;
    if (origin == TSeekOrigin::Start) {
        base = 0;
    } else if (origin == TSeekOrigin::End) {
        struct stat status = {};
        if (fstat(m_Handle, &status) != 0) {
            return -1;
        }
        base = static_cast<int64_t>(status.st_size);
    }
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target)) {
        errno = EOVERFLOW;
        return -1;
    }
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    m_Position = target;
    return target;
}

std::unique_ptr<TSourceFile> TVellocWideFileStream::SourceFile() const
{
    return m_ReadPath.empty() ? nullptr : TSourceFile::Describe(m_Handle, m_ReadPath);
}

std::unique_ptr<TVellocWideFileStream> TVellocWideFileStream::AdoptHandle(int handle)
{
    return std::make_unique<TVellocWideFileStream>(TAdoptKey(), handle);
}

bool TVellocWideFileStream::Sync()
{
    return fsync(m_Handle) == 0;
}

} // namespace velloc
