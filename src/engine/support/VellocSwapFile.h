#ifndef VELLOC_SWAP_FILE_H
#define VELLOC_SWAP_FILE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloc {

// An unnamed temporary file that keeps finished stream data out of memory until the document
// is written. Several threads may append at once: each append takes its own range of the file.
class TVellocSwapFile
{
  public:
    // A new swap file in $TMPDIR (or /tmp); nullptr when none can be made, and then streams
    // simply stay in memory.
    static std::unique_ptr<TVellocSwapFile> Create();
    ~TVellocSwapFile();
    TVellocSwapFile(const TVellocSwapFile&) = delete;
    TVellocSwapFile& operator=(const TVellocSwapFile&) = delete;

    // Writes the bytes at a range of their own and answers its offset. Raises EVellocError when
    // the disk is full or the write fails.
    int64_t Append(std::string_view bytes);
    // Reads count bytes at offset; raises EVellocError when they are not all there.
    void ReadAt(int64_t offset, char* buffer, size_t count) const;
    // Gives the disk space of a range back; the bytes there are no longer needed.
    void Release(int64_t offset, int64_t count) noexcept;

  private:
    explicit TVellocSwapFile(int handle) : m_Handle(handle) {}

    int m_Handle;
    std::atomic<int64_t> m_End{0};
};

// The bytes of one stream held in a swap file: the ranges in order. The ranges are released
// when the bytes are dropped.
class TSpilledBytes
{
  public:
    using TExtent = std::pair<int64_t, int64_t>;

    TSpilledBytes(TVellocSwapFile& file, std::vector<TExtent> extents);
    ~TSpilledBytes();
    TSpilledBytes(const TSpilledBytes&) = delete;
    TSpilledBytes& operator=(const TSpilledBytes&) = delete;

    uint64_t Size() const { return m_Size; }
    // Every byte, read back.
    std::string Load() const;
    // Hands the bytes over in order, in slices of at most SliceSize bytes.
    void ForEachSlice(const std::function<void(std::string_view)>& take) const;
    const std::vector<TExtent>& Extents() const { return m_Extents; }
    const TVellocSwapFile& File() const { return m_File; }

    static constexpr size_t SliceSize = size_t{1} << 20;

  private:
    TVellocSwapFile& m_File;
    std::vector<TExtent> m_Extents;
    uint64_t m_Size = 0;
};

// Stream data either in memory or in a swap file. Moves only.
class TStreamBytes
{
  public:
    TStreamBytes() = default;
    explicit TStreamBytes(std::string memory) : m_Memory(std::move(memory)) {}
    explicit TStreamBytes(std::unique_ptr<TSpilledBytes> spilled) : m_Spilled(std::move(spilled)) {}

    uint64_t Size() const { return m_Spilled ? m_Spilled->Size() : m_Memory.size(); }
    bool Empty() const { return Size() == 0; }
    bool IsSpilled() const { return m_Spilled != nullptr; }
    // The bytes when they are in memory; empty when they were spilled.
    const std::string& Memory() const { return m_Memory; }
    std::string TakeMemory() { return std::exchange(m_Memory, {}); }
    std::unique_ptr<TSpilledBytes> TakeSpilled() { return std::move(m_Spilled); }
    const TSpilledBytes* Spilled() const { return m_Spilled.get(); }
    // Every byte, read back from the swap file when spilled.
    std::string Load() const;
    void ForEachSlice(const std::function<void(std::string_view)>& take) const;

  private:
    std::string m_Memory;
    std::unique_ptr<TSpilledBytes> m_Spilled;
};

// Hands the bytes of a TStreamBytes over slice by slice, on request.
class TStreamBytesReader
{
  public:
    explicit TStreamBytesReader(const TStreamBytes& bytes) : m_Bytes(bytes) {}

    // The next slice; empty at the end. Valid until the next call.
    std::string_view Next();

  private:
    const TStreamBytes& m_Bytes;
    size_t m_Extent = 0;
    int64_t m_Offset = 0;
    bool m_MemoryTaken = false;
    std::string m_Buffer;
};

// Gathers bytes as they are made: in memory up to a threshold, then in the swap file in slices,
// so that a large stream never sits whole in memory. Without a swap file everything stays in
// memory.
class TStreamCollector
{
  public:
    explicit TStreamCollector(TVellocSwapFile* swap) : m_Swap(swap) {}
    ~TStreamCollector();
    TStreamCollector(const TStreamCollector&) = delete;
    TStreamCollector& operator=(const TStreamCollector&) = delete;

    void Append(std::string_view bytes);
    uint64_t Size() const { return m_Spilled + m_Buffer.size(); }
    // The bytes gathered; the collector starts over empty.
    TStreamBytes Finish();

    // Streams below this size stay in memory: a swap range costs more than it saves.
    static constexpr size_t SpillThreshold = size_t{64} << 10;

  private:
    void flush();

    TVellocSwapFile* m_Swap;
    std::string m_Buffer;
    std::vector<TSpilledBytes::TExtent> m_Extents;
    uint64_t m_Spilled = 0;
};

} // namespace velloc

#endif
