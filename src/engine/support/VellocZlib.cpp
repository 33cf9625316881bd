#include "engine/support/VellocZlib.h"

#include "engine/support/VellocSwapFile.h"

#include <algorithm>
#include <climits>
#include <isa-l/crc.h>
#include <libdeflate.h>
#include <new>
#include <span>
#include <vector>
#include <zlib.h>

namespace velloc {

namespace {

// zlib takes 32-bit counts; feed it in slices so huge buffers work too.
constexpr size_t MaxSlice = UINT_MAX / 2;

// Deflated output is handed on in pieces of this size.
constexpr size_t OutputPiece = size_t{256} << 10;

enum class TZlibMode : unsigned char {
    Deflate, // a zlib stream at the default level
    // The same with zlib's largest memory level: its longer symbol buffer makes fewer blocks,
    // which keeps a long stream a little smaller.
    LongDeflate,
    // For PNG-filtered rows: zlib's filtered strategy, which prefers Huffman codes to the short
    // matches filtered photographs are full of, and is faster for it, as PNG encoders know.
    FilteredDeflate,
    Inflate
};

// A z_stream that is ended on every path out of its scope.
class TZlibStream
{
  public:
    explicit TZlibStream(TZlibMode mode) : m_Mode(mode)
    {
        switch (mode) {
        case TZlibMode::Deflate:
            m_Ok = deflateInit(&m_Stream, Z_DEFAULT_COMPRESSION) == Z_OK;
            break;
        case TZlibMode::LongDeflate:
            m_Ok = deflateInit2(&m_Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS, 9,
                                Z_DEFAULT_STRATEGY) == Z_OK;
            break;
        case TZlibMode::FilteredDeflate:
            m_Ok = deflateInit2(&m_Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS, 9,
                                Z_FILTERED) == Z_OK;
            break;
        case TZlibMode::Inflate:
            m_Ok = inflateInit(&m_Stream) == Z_OK;
            break;
        }
    }
    ~TZlibStream()
    {
        if (m_Ok) {
            m_Mode == TZlibMode::Inflate ? inflateEnd(&m_Stream) : deflateEnd(&m_Stream);
        }
    }
    TZlibStream(const TZlibStream&) = delete;
    TZlibStream& operator=(const TZlibStream&) = delete;

    bool Ok() const { return m_Ok; }
    z_stream& Stream() { return m_Stream; }

  private:
    z_stream m_Stream{};
    TZlibMode m_Mode;
    bool m_Ok = false;
};

// zlib does not modify the input, but next_in is not declared const.
Bytef* InputPointer(const char* data)
{
    return reinterpret_cast<Bytef*>(const_cast<char*>(data));
}

} // namespace

std::string ZlibDeflate(std::string_view data)
{
    if (data.empty()) {
        return {};
    }
    TZlibStream deflater(TZlibMode::Deflate);
    if (!deflater.Ok()) {
        return {};
    }
    z_stream& stream = deflater.Stream();
    std::string out;
    out.resize(deflateBound(&stream, static_cast<uLong>(std::min(data.size(), MaxSlice))) + 64);
    size_t produced = 0;
    size_t consumed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const size_t slice = std::min(data.size() - consumed, MaxSlice);
        stream.next_in = InputPointer(data.data() + consumed);
        stream.avail_in = static_cast<uInt>(slice);
        const bool last = consumed + slice == data.size();
        do {
            if (produced == out.size()) {
                out.resize(out.size() * 2);
            }
            const size_t room = std::min(out.size() - produced, MaxSlice);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            stream.avail_out = static_cast<uInt>(room);
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) {
                return {};
            }
            produced += room - stream.avail_out;
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
        consumed += slice - stream.avail_in;
    }
    out.resize(produced);
    return out;
}

namespace {

// What one run of inflate gave: the outcome, the bytes produced and the input consumed.
struct TInflateRun
{
    TInflateOutcome Outcome = TInflateOutcome::Complete;
    uint64_t Size = 0;
    size_t Consumed = 0;
    std::string Message;
};

// Inflates the data into the windows that nextWindow(produced) hands out, one after the other;
// an empty window ends the run with LimitHit. Size counts every byte produced.
template <typename TNextWindow>
TInflateRun RunInflate(std::string_view data, TNextWindow nextWindow)
{
    TInflateRun run;
    TZlibStream inflater(TZlibMode::Inflate);
    if (!inflater.Ok()) {
        run.Outcome = TInflateOutcome::Refused;
        return run;
    }
    z_stream& stream = inflater.Stream();
    for (;;) {
        if (stream.avail_out == 0) {
            const std::span<char> window = nextWindow(run.Size);
            if (window.empty()) {
                run.Outcome = TInflateOutcome::LimitHit;
                break;
            }
            stream.next_out = reinterpret_cast<Bytef*>(window.data());
            stream.avail_out = static_cast<uInt>(std::min(window.size(), MaxSlice));
        }
        if (stream.avail_in == 0) {
            const size_t slice = std::min(data.size() - run.Consumed, MaxSlice);
            stream.next_in = InputPointer(data.data() + run.Consumed);
            stream.avail_in = static_cast<uInt>(slice);
        }
        const uInt inBefore = stream.avail_in;
        const uInt outBefore = stream.avail_out;
        const int status = inflate(&stream, Z_NO_FLUSH);
        run.Consumed += inBefore - stream.avail_in;
        run.Size += outBefore - stream.avail_out;
        if (status == Z_STREAM_END) {
            break;
        }
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
            run.Outcome = TInflateOutcome::Damaged;
            run.Message = status == Z_NEED_DICT   ? "the stream needs a preset dictionary"
                          : stream.msg != nullptr ? stream.msg
                                                  : "invalid data";
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            run.Outcome = TInflateOutcome::Refused;
            break;
        }
        // Room is left for output but the input is used up: the stream was cut short.
        if (stream.avail_out != 0 && stream.avail_in == 0 && run.Consumed == data.size()) {
            run.Outcome = TInflateOutcome::Truncated;
            break;
        }
    }
    return run;
}

} // namespace

TInflateResult ZlibInflate(std::string_view data, size_t expectedSize, size_t limit)
{
    TInflateResult result;
    std::string& out = result.Data;
    const size_t initial =
        expectedSize != 0 ? expectedSize : std::max<size_t>(data.size() * 4, 1024);
    // One byte past the limit shows whether the stream holds more; it is never kept.
    char probe = 0;
    const TInflateRun run = RunInflate(data, [&](uint64_t produced) -> std::span<char> {
        if (produced < out.size()) {
            return {out.data() + produced, out.size() - produced};
        }
        if (produced < limit) {
            const size_t grown = out.empty()
                                     ? std::min(initial, limit)
                                     : std::min(std::max<size_t>(out.size() * 2, 1024), limit);
            out.resize(grown);
            return {out.data() + produced, out.size() - produced};
        }
        return produced == limit ? std::span<char>(&probe, 1) : std::span<char>();
    });
    // The stream may end in the very call that filled the probe byte.
    result.Outcome = run.Outcome == TInflateOutcome::Complete && run.Size > limit
                         ? TInflateOutcome::LimitHit
                         : run.Outcome;
    result.Consumed = run.Consumed;
    result.Message = run.Message;
    out.resize(run.Outcome == TInflateOutcome::Refused
                   ? 0
                   : static_cast<size_t>(std::min<uint64_t>(run.Size, limit)));
    return result;
}

class TDeflateStream::TState
{
  public:
    explicit TState(TZlibMode mode) : Deflater(mode) {}
    TZlibStream Deflater;
};

namespace {

// The output of whole streams, kept for the thread's next one: fresh memory of this size costs
// a page fault on every page, each time. It never holds more than one stream's output.
thread_local std::string t_WholeOutput;

} // namespace

TDeflateStream::TDeflateStream(TStreamCollector& out, bool filteredRows, uint64_t expectedSize)
    : m_Out(out), m_FilteredRows(filteredRows)
{
    if (expectedSize != 0 && expectedSize <= WholeLimit) {
        m_Whole.reserve(static_cast<size_t>(expectedSize));
    }
}

TDeflateStream::~TDeflateStream() = default;

void TDeflateStream::Write(std::string_view data)
{
    if (m_Failed) {
        return;
    }
    if (!m_State) {
        if (m_Whole.size() + data.size() <= WholeLimit) {
            m_Whole.append(data);
            return;
        }
        startStreaming();
    }
    for (size_t done = 0; done < data.size() && !m_Failed; done += MaxSlice) {
        run(data.substr(done, MaxSlice), false);
    }
}

void TDeflateStream::WriteAll(std::string&& data)
{
    if (!m_Failed && !m_State && m_Whole.empty() && data.size() <= WholeLimit) {
        m_Whole = std::move(data);
        return;
    }
    Write(data);
}

bool TDeflateStream::Finish()
{
    if (m_Failed) {
        return false;
    }
    if (!m_State) {
        return deflateWhole();
    }
    run({}, true);
    return !m_Failed;
}

void TDeflateStream::startStreaming()
{
    m_State = std::make_unique<TState>(m_FilteredRows ? TZlibMode::FilteredDeflate
                                                      : TZlibMode::LongDeflate);
    m_Buffer.resize(OutputPiece);
    m_Failed = !m_State->Deflater.Ok();
    if (!m_Failed) {
        run(m_Whole, false);
    }
    std::string().swap(m_Whole);
}

namespace {

struct TLibdeflateCompressorFree
{
    void operator()(libdeflate_compressor* compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};

} // namespace

bool TDeflateStream::deflateWhole()
{
    // libdeflate's default level, the counterpart of zlib's. Its tables are made once a thread.
    constexpr int Level = 6;
    thread_local const std::unique_ptr<libdeflate_compressor, TLibdeflateCompressorFree> compressor(
        libdeflate_alloc_compressor(Level));
    if (!compressor) {
        throw std::bad_alloc();
    }
    const size_t room = libdeflate_zlib_compress_bound(compressor.get(), m_Whole.size());
    std::string& packed = t_WholeOutput;
    packed.resize(room);
    const size_t size = libdeflate_zlib_compress(compressor.get(), m_Whole.data(), m_Whole.size(),
                                                 packed.data(), room);
    std::string().swap(m_Whole);
    // The buffer has room for the worst case, so a zero size means libdeflate itself failed.
    m_Failed = size == 0;
    if (!m_Failed) {
        m_Out.Append(std::string_view(packed).substr(0, size));
    }
    return !m_Failed;
}

void TDeflateStream::run(std::string_view data, bool finish)
{
    z_stream& stream = m_State->Deflater.Stream();
    stream.next_in = InputPointer(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(m_Buffer.data());
        stream.avail_out = static_cast<uInt>(m_Buffer.size());
        status = deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) {
            m_Failed = true;
            return;
        }
        m_Out.Append(std::string_view(m_Buffer).substr(0, m_Buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0 || (finish && status != Z_STREAM_END));
}

uint32_t ZlibCrc32(uint32_t crc, std::string_view data)
{
    // ISA-L computes the same CRC-32 as zlib, several times as fast.
    uint32_t value = crc;
    for (size_t done = 0; done < data.size();) {
        const size_t slice = std::min(data.size() - done, MaxSlice);
        value = crc32_gzip_refl(value, reinterpret_cast<const unsigned char*>(data.data() + done),
                                slice);
        done += slice;
    }
    return value;
}

uint32_t ZlibCrc32Combine(uint32_t first, uint32_t second, uint64_t secondSize)
{
    return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

} // namespace velloc
