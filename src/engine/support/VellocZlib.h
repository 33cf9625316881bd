#ifndef VELLOC_ZLIB_H
#define VELLOC_ZLIB_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velloc {

// A complete zlib stream (header and Adler-32 trailer) at zlib's default level.
// Empty input gives empty output; a failure while deflating gives empty output too.
std::string ZlibDeflate(std::string_view data);

enum class TInflateOutcome : unsigned char {
    Complete,  // the stream ended properly
    Truncated, // the input ran out before the end of the stream
    Damaged,   // zlib found bad data, or the stream needs a preset dictionary
    Refused,   // zlib could not start or failed otherwise: nothing was inflated
    LimitHit   // the output reached the caller's limit
};

struct TInflateResult
{
    std::string Data; // what could be inflated, also when the stream was not complete
    TInflateOutcome Outcome = TInflateOutcome::Complete;
    // Input bytes read up to the end of the stream, or up to where inflating stopped; with a
    // complete stream, the bytes after it are trailing data.
    size_t Consumed = 0;
    // zlib's own words for damage, empty otherwise.
    std::string Message;
};

// Inflates one zlib stream. `expectedSize` only sizes the first buffer; `limit` caps the
// output (bytes past it are neither produced nor kept). A stream that ends exactly at the limit
// is Complete; LimitHit means it holds more.
TInflateResult ZlibInflate(std::string_view data, size_t expectedSize = 0,
                           size_t limit = static_cast<size_t>(-1));

class TStreamCollector;

// Deflates data that comes in pieces into one zlib stream at the default level, handing the
// output to a collector.
//
// A stream of up to WholeLimit bytes is gathered and deflated whole by libdeflate, which is
// about twice as fast as zlib at the same level and no larger. A longer one streams through
// zlib as the pieces come, so that memory stays bounded whatever the size. Either way the
// output depends only on the data, never on how it was cut into pieces.
class TDeflateStream
{
  public:
    static constexpr size_t WholeLimit = size_t{16} << 20;

    // filteredRows: the data are PNG-filtered rows, which zlib's filtered strategy suits.
    // expectedSize, when known, lets a short stream be gathered without growing its buffer.
    explicit TDeflateStream(TStreamCollector& out, bool filteredRows = false,
                            uint64_t expectedSize = 0);
    ~TDeflateStream();
    TDeflateStream(const TDeflateStream&) = delete;
    TDeflateStream& operator=(const TDeflateStream&) = delete;

    void Write(std::string_view data);
    // Writes data that the caller is done with, which is taken over rather than copied when it
    // is all the stream has.
    void WriteAll(std::string&& data);
    // Ends the stream; false when zlib failed at any point (the output is then unusable).
    bool Finish();

  private:
    class TState;
    void startStreaming();
    bool deflateWhole();
    void run(std::string_view data, bool finish);

    TStreamCollector& m_Out;
    bool m_FilteredRows;
    // The data so far while the stream is still short enough to be deflated whole.
    std::string m_Whole;
    std::unique_ptr<TState> m_State;
    std::string m_Buffer;
    bool m_Failed = false;
};

// The CRC-32 of PNG chunks and gzip, continued from `crc` (0 to start).
uint32_t ZlibCrc32(uint32_t crc, std::string_view data);
// The CRC-32 of two pieces one after the other, from the CRC-32 of each piece alone.
uint32_t ZlibCrc32Combine(uint32_t first, uint32_t second, uint64_t secondSize);

} // namespace velloc

#endif
