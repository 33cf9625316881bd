#ifndef VELLOC_SOURCE_FILE_H
#define VELLOC_SOURCE_FILE_H

#include "engine/support/VellocSwapFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloc {

// What tells a file's content apart from the one read earlier: a rewrite changes its time
// stamp, a replacement its inode.
struct TFileIdentity
{
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedSeconds = 0;
    int64_t ModifiedNanoseconds = 0;

    bool operator==(const TFileIdentity&) const = default;
};

// The identity of a regular file, open or by name; nullopt for anything else.
std::optional<TFileIdentity> IdentityOfOpenFile(int handle);
std::optional<TFileIdentity> IdentityOfFile(const std::filesystem::path& path);

// A file that stream data was read from, standing in for a copy of that data: the writer reads
// its ranges again when the document is saved, so data passed through unchanged is neither
// kept in memory nor written to the swap file.
//
// The file is opened by name again for each pass over its ranges. A file that is no longer the
// one first read (another inode, size or time stamp), or that is gone, raises the change error;
// so do bytes whose CRC-32 differs from the one taken on the first read.
class TSourceFile : public TByteStore
{
  public:
    // The file open as handle under path; nullptr when it is no regular file.
    static std::unique_ptr<TSourceFile> Describe(int handle, std::filesystem::path path);
    ~TSourceFile() override;
    TSourceFile(const TSourceFile&) = delete;
    TSourceFile& operator=(const TSourceFile&) = delete;

    // The file as it was when it was opened.
    const TFileIdentity& Identity() const { return m_Identity; }
    void ReadAt(int64_t offset, char* buffer, size_t count) const override;
    void DoneReading() const noexcept override;
    [[noreturn]] void RaiseChanged() const override;

  private:
    TSourceFile(std::filesystem::path path, const TFileIdentity& identity)
        : m_Path(std::move(path)), m_Identity(identity)
    {
    }
    void open() const;
    void fillWindow(int64_t offset, size_t count) const;

    std::filesystem::path m_Path;
    TFileIdentity m_Identity;
    // Open during a pass only. Ranges of image data lie close together, so they are read in
    // windows of several at once rather than one system call each.
    mutable int m_Handle = -1;
    mutable std::string m_Window;
    mutable int64_t m_WindowStart = 0;
};

// Gathers the bytes of a stream as they are read from a source: as references to the ranges
// they came from when the source is a file that can be read again, copied into a collector
// otherwise. Data cut into very many small pieces is copied as well, so that the references
// never take more memory than a small part of the data.
class TSourceCollector
{
  public:
    // source may be nullptr; swap is the collector's swap file, which may be nullptr as well.
    TSourceCollector(std::unique_ptr<TSourceFile> source, TVellocSwapFile* swap);

    // Bytes read from the source at offset, with their CRC-32, which the caller has anyway.
    void Append(int64_t offset, std::string_view bytes, uint32_t crc);
    uint64_t Size() const { return m_Referenced + m_Copy.Size(); }
    bool References() const { return m_Source != nullptr; }
    // The bytes gathered.
    TStreamBytes Finish();

  private:
    void copyReferencedBytes();

    std::unique_ptr<TSourceFile> m_Source;
    std::vector<TSpilledBytes::TExtent> m_Extents;
    std::vector<uint32_t> m_Seals;
    uint64_t m_Referenced = 0;
    // The first bytes also in memory: data no larger than the collector's threshold is kept
    // there rather than referred to.
    std::string m_Small;
    TStreamCollector m_Copy;
};

} // namespace velloc

#endif
