#ifndef VELLOC_INFLATER_H
#define VELLOC_INFLATER_H

#include "engine/support/VellocZlib.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velloc {

class TStreamBytes;

// Inflates one zlib stream whose bytes lie in memory or in a swap file, handing the output
// out piece by piece, so that neither the input nor the output has to be whole in memory.
//
// Two engines: Zlib gives the exact verdicts (how far damaged data inflates, zlib's messages,
// where trailing data starts); Fast is ISA-L, about three times as fast, and is to be trusted
// only for a clean run: a stream that ended properly where the input ends. Callers take Fast
// first and go over the data again with Zlib whenever a Fast run was not clean.
class TStreamInflater
{
  public:
    enum class TEngine : uint8_t { Zlib, Fast };

    TStreamInflater(const TStreamBytes& input, TEngine engine);
    ~TStreamInflater();
    TStreamInflater(const TStreamInflater&) = delete;
    TStreamInflater& operator=(const TStreamInflater&) = delete;

    // Up to size bytes; fewer only when the stream has ended, broke off or is damaged, after
    // which Outcome tells which. Raises std::bad_alloc when the engine runs out of memory.
    size_t Read(char* out, size_t size);
    bool Finished() const { return m_Finished; }
    // Reads and drops up to limit + 1 more bytes, which shows whether the stream holds more
    // than limit bytes (LimitHit).
    void Drain(uint64_t limit);

    TInflateOutcome Outcome() const { return m_Outcome; }
    uint64_t Produced() const { return m_Produced; }
    // Input bytes taken up to the end of the stream or up to where inflating stopped.
    uint64_t Consumed() const { return m_Consumed; }
    const std::string& Message() const { return m_Message; }
    // A run that ended properly with every input byte used: Fast may then be trusted.
    bool Clean() const;

    class TEngineState;

  private:
    void finish(TInflateOutcome outcome, std::string message = {});

    uint64_t m_InputSize;
    std::unique_ptr<TEngineState> m_State;
    bool m_Finished = false;
    TInflateOutcome m_Outcome = TInflateOutcome::Complete;
    uint64_t m_Produced = 0;
    uint64_t m_Consumed = 0;
    std::string m_Message;
};

// The quick integrity check of data that is read anyway: ISA-L inflates the slices as they are
// handed in and counts the output, which it shows to `look` when given, piece by piece and
// never whole. Clean only for a plain zlib stream that ended exactly at the last byte handed in,
// within the limit; anything else needs a closer look.
class TQuickInflateCheck
{
  public:
    using TLook = std::function<void(std::string_view piece)>;

    explicit TQuickInflateCheck(uint64_t limit, TLook look = {});
    ~TQuickInflateCheck();
    TQuickInflateCheck(const TQuickInflateCheck&) = delete;
    TQuickInflateCheck& operator=(const TQuickInflateCheck&) = delete;

    void Feed(std::string_view slice);
    bool Clean() const { return m_Ended && !m_Failed; }
    uint64_t Produced() const { return m_Produced; }

  private:
    class TState;

    std::unique_ptr<TState> m_State;
    uint64_t m_Limit;
    TLook m_Look;
    std::string m_Header;
    uint64_t m_Produced = 0;
    bool m_Ended = false;
    bool m_Failed = false;
};

} // namespace velloc

#endif
