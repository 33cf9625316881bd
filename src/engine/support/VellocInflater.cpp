#include "engine/support/VellocInflater.h"

#include "engine/support/VellocSwapFile.h"

#include <algorithm>
#include <climits>
#include <isa-l/igzip_lib.h>
#include <new>
#include <utility>
#include <vector>
#include <zlib.h>

namespace velloc {

namespace {

// Both engines count in 32 bits.
constexpr size_t MaxPiece = UINT_MAX / 2;

// A zlib header ISA-L reads exactly as zlib does: deflate with the full 32 KiB window, a
// correct header check and no preset dictionary. Others (smaller windows, bad checks) go to zlib,
// which knows what to make of them.
bool PlainZlibHeader(std::string_view start)
{
    if (start.size() < 2) {
        return false;
    }
    const auto method = static_cast<unsigned char>(start[0]);
    const auto flags = static_cast<unsigned char>(start[1]);
    return method == 0x78 && (method * 256 + flags) % 31 == 0 && (flags & 0x20) == 0;
}

} // namespace

// What one engine needs between calls: its own state and the input slice it works on.
class TStreamInflater::TEngineState
{
  public:
    explicit TEngineState(const TStreamBytes& input) : m_Reader(input) {}
    virtual ~TEngineState() = default;

    struct TStep
    {
        size_t Taken = 0;
        size_t Made = 0;
        bool Ended = false;
        // Damage, or a failure of the engine.
        bool Failed = false;
        bool OutOfMemory = false;
        std::string Message;
    };
    // One call of the engine into out; the input is refilled first when it ran dry.
    virtual TStep Step(char* out, size_t size) = 0;
    // The current slice is used up and no further one comes.
    bool InputDone() const { return m_Available == 0 && m_NoMoreInput; }

  protected:
    // The unread rest of the current slice, refilled from the next slice when empty.
    std::string_view input()
    {
        if (m_Available == 0 && !m_NoMoreInput) {
            m_Slice = m_Reader.Next();
            m_Next = m_Slice.data();
            m_Available = m_Slice.size();
            m_NoMoreInput = m_Slice.empty();
        }
        return {m_Next, m_Available};
    }
    void taken(size_t count)
    {
        m_Next += count;
        m_Available -= count;
    }

  private:
    TStreamBytesReader m_Reader;
    std::string_view m_Slice;
    const char* m_Next = nullptr;
    size_t m_Available = 0;
    bool m_NoMoreInput = false;
};

namespace {

class TZlibEngine final : public TStreamInflater::TEngineState
{
  public:
    explicit TZlibEngine(const TStreamBytes& input) : TEngineState(input)
    {
        m_Ok = inflateInit(&m_Stream) == Z_OK;
    }
    ~TZlibEngine() override
    {
        if (m_Ok) {
            inflateEnd(&m_Stream);
        }
    }
    TZlibEngine(const TZlibEngine&) = delete;
    TZlibEngine& operator=(const TZlibEngine&) = delete;

    bool Ok() const { return m_Ok; }

    TStep Step(char* out, size_t size) override
    {
        const std::string_view in = input();
        const auto inBefore = static_cast<uInt>(std::min(in.size(), MaxPiece));
        const auto outBefore = static_cast<uInt>(std::min(size, MaxPiece));
        // zlib does not modify the input, but next_in is not declared const.
        m_Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        m_Stream.avail_in = inBefore;
        m_Stream.next_out = reinterpret_cast<Bytef*>(out);
        m_Stream.avail_out = outBefore;
        const int status = inflate(&m_Stream, Z_NO_FLUSH);
        TStep step;
        step.Taken = inBefore - m_Stream.avail_in;
        step.Made = outBefore - m_Stream.avail_out;
        taken(step.Taken);
        step.Ended = status == Z_STREAM_END;
        if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
            step.Failed = true;
            step.Message = status == Z_NEED_DICT     ? "the stream needs a preset dictionary"
                           : m_Stream.msg != nullptr ? m_Stream.msg
                                                     : "invalid data";
        } else if (status == Z_MEM_ERROR) {
            step.OutOfMemory = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END) {
            step.Failed = true;
            step.Message = "inflating failed";
        }
        return step;
    }

  private:
    z_stream m_Stream{};
    bool m_Ok = false;
};

class TFastEngine final : public TStreamInflater::TEngineState
{
  public:
    explicit TFastEngine(const TStreamBytes& input)
        : TEngineState(input), m_State(std::make_unique<inflate_state>())
    {
        isal_inflate_init(m_State.get());
        m_State->crc_flag = ISAL_ZLIB;
    }

    // The header decides before any byte is inflated whether this engine may read the stream.
    bool Suitable() { return PlainZlibHeader(input()); }

    TStep Step(char* out, size_t size) override
    {
        const std::string_view in = input();
        const auto inBefore = static_cast<uint32_t>(std::min(in.size(), MaxPiece));
        const auto outBefore = static_cast<uint32_t>(std::min(size, MaxPiece));
        m_State->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(in.data()));
        m_State->avail_in = inBefore;
        m_State->next_out = reinterpret_cast<uint8_t*>(out);
        m_State->avail_out = outBefore;
        const int status = isal_inflate(m_State.get());
        TStep step;
        step.Taken = inBefore - m_State->avail_in;
        step.Made = outBefore - m_State->avail_out;
        taken(step.Taken);
        step.Ended = m_State->block_state == ISAL_BLOCK_FINISH;
        if (status < 0 || status == ISAL_NEED_DICT) {
            step.Failed = true;
            step.Message = "not inflated cleanly";
        }
        return step;
    }

  private:
    std::unique_ptr<inflate_state> m_State;
};

} // namespace

TStreamInflater::TStreamInflater(const TStreamBytes& input, TEngine engine)
    : m_InputSize(input.Size())
{
    if (engine == TEngine::Fast) {
        auto fast = std::make_unique<TFastEngine>(input);
        if (!fast->Suitable()) {
            finish(TInflateOutcome::Refused, "not a plain zlib stream");
            return;
        }
        m_State = std::move(fast);
        return;
    }
    auto zlib = std::make_unique<TZlibEngine>(input);
    if (!zlib->Ok()) {
        finish(TInflateOutcome::Refused);
        return;
    }
    m_State = std::move(zlib);
}

TStreamInflater::~TStreamInflater() = default;

void TStreamInflater::finish(TInflateOutcome outcome, std::string message)
{
    m_Finished = true;
    m_Outcome = outcome;
    m_Message = std::move(message);
}

size_t TStreamInflater::Read(char* out, size_t size)
{
    size_t made = 0;
    int idleSteps = 0;
    while (made < size && !m_Finished) {
        const TEngineState::TStep step = m_State->Step(out + made, size - made);
        // Either engine moves on while it has input and room; two idle calls in a row mean it
        // is stuck, which is no stream it can read.
        idleSteps = step.Taken == 0 && step.Made == 0 ? idleSteps + 1 : 0;
        m_Consumed += step.Taken;
        m_Produced += step.Made;
        made += step.Made;
        if (step.OutOfMemory) {
            throw std::bad_alloc();
        }
        // A bad checksum comes with the end of the stream: damage first.
        if (step.Failed) {
            finish(TInflateOutcome::Damaged, step.Message);
        } else if (step.Ended) {
            finish(TInflateOutcome::Complete);
        } else if (made < size && m_State->InputDone()) {
            // Room is left for output but the input is used up: the stream was cut short.
            finish(TInflateOutcome::Truncated);
        } else if (idleSteps > 2) {
            finish(TInflateOutcome::Damaged, "inflating makes no progress");
        }
    }
    return made;
}

void TStreamInflater::Drain(uint64_t limit)
{
    std::vector<char> scratch(size_t{1} << 16);
    uint64_t drained = 0;
    while (!m_Finished && drained <= limit) {
        const auto want =
            static_cast<size_t>(std::min<uint64_t>(scratch.size(), limit + 1 - drained));
        drained += Read(scratch.data(), want);
    }
    if (drained > limit) {
        // Stopped one byte past the limit: the stream holds more than the caller wants.
        m_Finished = true;
        m_Outcome = TInflateOutcome::LimitHit;
    }
}

bool TStreamInflater::Clean() const
{
    return m_Finished && m_Outcome == TInflateOutcome::Complete && m_Consumed == m_InputSize;
}

class TQuickInflateCheck::TState
{
  public:
    TState()
    {
        isal_inflate_init(&Inflater);
        Inflater.crc_flag = ISAL_ZLIB;
    }

    inflate_state Inflater{};
    std::vector<char> Scratch = std::vector<char>(size_t{1} << 16);
};

TQuickInflateCheck::TQuickInflateCheck(uint64_t limit, TLook look)
    : m_State(std::make_unique<TState>()), m_Limit(limit), m_Look(std::move(look))
{
}

TQuickInflateCheck::~TQuickInflateCheck() = default;

void TQuickInflateCheck::Feed(std::string_view slice)
{
    if (m_Failed || slice.empty()) {
        return;
    }
    // Bytes after the end of the stream are trailing data.
    if (m_Ended) {
        m_Failed = true;
        return;
    }
    if (m_Header.size() < 2) {
        m_Header += slice.substr(0, 2 - m_Header.size());
        if (m_Header.size() == 2 && !PlainZlibHeader(m_Header)) {
            m_Failed = true;
            return;
        }
    }
    inflate_state& state = m_State->Inflater;
    for (size_t done = 0; done < slice.size() && !m_Failed;) {
        const auto piece = static_cast<uint32_t>(std::min(slice.size() - done, MaxPiece));
        state.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(slice.data() + done));
        state.avail_in = piece;
        do {
            state.next_out = reinterpret_cast<uint8_t*>(m_State->Scratch.data());
            state.avail_out = static_cast<uint32_t>(m_State->Scratch.size());
            const int status = isal_inflate(&state);
            const size_t made = m_State->Scratch.size() - state.avail_out;
            m_Produced += made;
            if (m_Look && made > 0) {
                m_Look({m_State->Scratch.data(), made});
            }
            m_Ended = state.block_state == ISAL_BLOCK_FINISH;
            if (status < 0 || status == ISAL_NEED_DICT || m_Produced > m_Limit ||
                (m_Ended && state.avail_in != 0)) {
                m_Failed = true;
            }
        } while (!m_Failed && !m_Ended && state.avail_out == 0);
        if (!m_Failed && !m_Ended && state.avail_in != 0) {
            m_Failed = true;
        }
        done += piece;
    }
}

} // namespace velloc
