#ifndef VELLOC_FILES_H
#define VELLOC_FILES_H

#include "engine/support/VellocError.h"
#include "engine/support/VellocStream.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace velloc {

// Why a name that is no regular file (a FIFO, a device, a socket) is not opened for reading.
constexpr const char* NotRegularFileReason = "not a regular file";

// Creates or truncates the file, read and write access.
constexpr uint16_t FileModeCreate = 0xFFFF;
// Opens an existing file for reading while others may read it too.
constexpr uint16_t FileModeReadShareRead = 0x0020;

// Raised when a file stream cannot be opened; the message is "Error", the reason the
// system gave is kept apart.
class EVellocFileCreationError : public EVellocError
{
  public:
    EVellocFileCreationError(int systemError, std::string reason)
        : EVellocError(TVellocErrorCode::FileCreation, "Error"), m_SystemError(systemError),
          m_Reason(std::move(reason))
    {
    }

    // The errno value, or EINVAL for a mode that is not valid.
    int SystemError() const { return m_SystemError; }
    const std::string& Reason() const { return m_Reason; }

  private:
    int m_SystemError;
    std::string m_Reason;
};

// The file name of a wide (UTF-16) name: its UTF-8 bytes; unpaired surrogates become U+FFFD.
std::filesystem::path WideToPath(const std::u16string& name);

// True when the name is an existing entry other than a directory whose last-write time, in
// local time, lies in the years 1980 to 2107 (a time a DOS date and time can hold).
bool FileExistsWide(const std::u16string& name);

// A file opened by wide name. FileModeCreate creates or truncates it; any other mode opens
// an existing file with the access in bits 0-1 (0 read, 1 write, 2 read and write) and the
// sharing in bits 4-7 (0 to 4, checked only: Linux does not lock files against others).
// Existing files must be regular files: FIFOs, devices and sockets are refused without
// waiting on them (the reason is NotRegularFileReason).
class TVellocWideFileStream : public TVellocStream
{
  public:
    // Raises EVellocFileCreationError for a mode that is not valid or a failed open.
    TVellocWideFileStream(const std::u16string& name, uint16_t mode);
    ~TVellocWideFileStream() override;
    TVellocWideFileStream(const TVellocWideFileStream&) = delete;
    TVellocWideFileStream& operator=(const TVellocWideFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // The file, when it was opened by name for reading only.
    std::unique_ptr<TSourceFile> SourceFile() const override;

    // A stream over a file the caller opened itself (for example exclusively, with O_EXCL);
    // the stream closes the handle when it is destroyed.
    static std::unique_ptr<TVellocWideFileStream> AdoptHandle(int handle);

    // Flushes the file's data to the disk; false when the system reports a failure.
    bool Sync();

  private:
    // Lets AdoptHandle use make_unique while nobody else can call the adopting constructor.
    struct TAdoptKey
    {
        explicit TAdoptKey() = default;
    };

  public:
    TVellocWideFileStream(TAdoptKey, int handle) : m_Handle(handle) {}

  private:
    int64_t readThroughWindow(char* bytes, int64_t count);
    int64_t takeFromWindow(char* bytes, int64_t count);
    bool fillWindow();
    int64_t seekReading(int64_t offset, TSeekOrigin origin);

    int m_Handle = -1;
    // Empty unless the file was opened by name for reading only.
    std::filesystem::path m_ReadPath;
    // A file opened for reading only keeps its own position and a window of the bytes read
    // ahead: image files are walked as small headers and skipped or large data, and a system
    // call for every header, position or skip cost as much as the rest of a header-only read.
    bool m_Reading = false;
    int64_t m_Position = 0;
    int64_t m_WindowStart = 0;
    std::string m_Window;
};

} // namespace velloc

#endif
