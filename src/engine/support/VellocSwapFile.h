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

// Where the bytes of a stream lie when they are not kept in memory: the swap file, or the file
// they were first read from.
class TByteStore
{
  public:
    virtual ~TByteStore() = default;

    // Reads count bytes at offset; raises EVellocError when they are not all there.
    virtual void ReadAt(int64_t offset, char* buffer, size_t count) const = 0;
    // Gives the space of a range back; the bytes there are no longer needed.
    virtual void Release(int64_t /*offset*/, int64_t /*count*/) noexcept {}
    // A pass over ranges is over: a store may let go of what it holds for reading.
    virtual void DoneReading() const noexcept {}
    // Raised when bytes read again differ from those first read.
    [[noreturn]] virtual void RaiseChanged() const;
};

// An unnamed temporary file that keeps finished stream data out of memory until the document
// is written. Several threads may append at once: each append takes its own range of the file.
class TVellocSwapFile : public TByteStore
{
  public:
    // A new swap file in $TMPDIR (or /tmp); nullptr when none can be made, and then streams
    // simply stay in memory.
    static std::unique_ptr<TVellocSwapFile> Create();
    ~TVellocSwapFile() override;
    TVellocSwapFile(const TVellocSwapFile&) = delete;
    TVellocSwapFile& operator=(const TVellocSwapFile&) = delete;

    // Writes the bytes at a range of their own and answers its offset. Raises EVellocError when
    // the disk is full or the write fails.
    int64_t Append(std::string_view bytes);
    void ReadAt(int64_t offset, char* buffer, size_t count) const override;
    void Release(int64_t offset, int64_t count) noexcept override;

  private:
    explicit TVellocSwapFile(int handle) : m_Handle(handle) {}

    int m_Handle;
    std::atomic<int64_t> m_End{0};
};

// The bytes of one stream held in a store: the ranges in order. The ranges are released when
// the bytes are dropped.
class TSpilledBytes
{
  public:
    using TExtent = std::pair<int64_t, int64_t>;

    TSpilledBytes(TByteStore& store, std::vector<TExtent> extents);
    // Bytes that stay in a store of their own, such as the file they were read from. Seals
    // hold the CRC-32 of each extent as first read; reading the bytes again checks them, so
    // that changed bytes are never taken for the ones that were checked.
    TSpilledBytes(std::unique_ptr<TByteStore> store, std::vector<TExtent> extents,
                  std::vector<uint32_t> seals);
    ~TSpilledBytes();
    TSpilledBytes(const TSpilledBytes&) = delete;
    TSpilledBytes& operator=(const TSpilledBytes&) = delete;

    uint64_t Size() const { return m_Size; }
    // Every byte, read back.
    std::string Load() const;
    // Hands the bytes over in order, in slices of at most SliceSize bytes.
    void ForEachSlice(const std::function<void(std::string_view)>& take) const;
    const std::vector<TExtent>& Extents() const { return m_Extents; }
    const TByteStore& Store() const { return m_Store; }
    // Reads size bytes at offset within an extent into buffer, continuing the extent's CRC-32
    // in crc; raises the store's change error when the extent ends with the wrong seal.
    void ReadSlice(size_t extent, int64_t offset, char* buffer, size_t size, uint32_t& crc) const;

    static constexpr size_t SliceSize = size_t{1} << 20;

  private:
    std::unique_ptr<TByteStore> m_OwnedStore;
    TByteStore& m_Store;
    std::vector<TExtent> m_Extents;
    std::vector<uint32_t> m_Seals;
    uint64_t m_Size = 0;
};

// Stream data either in memory or in a store (the swap file, or the file it was read from).
// Moves only.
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
    ~TStreamBytesReader();
    TStreamBytesReader(const TStreamBytesReader&) = delete;
    TStreamBytesReader& operator=(const TStreamBytesReader&) = delete;

    // The next slice; empty at the end. Valid until the next call.
    std::string_view Next();

  private:
    const TStreamBytes& m_Bytes;
    size_t m_Extent = 0;
    int64_t m_Offset = 0;
    bool m_MemoryTaken = false;
    uint32_t m_Crc = 0;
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
