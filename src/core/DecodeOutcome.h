#ifndef PAGEWELL_DECODE_OUTCOME_H
#define PAGEWELL_DECODE_OUTCOME_H

#include <cstdint>
#include <string>

namespace pagewell {

// What a file gets when the image reader itself failed on it: it crashed, hung, ran out of
// memory or answered nonsense. The file is passed over; the program goes on.
inline constexpr const char* ReaderFailedReason =
    "the image reader failed on this file (the file may be damaged)";

enum class TDecodeOutcome : uint8_t {
    // Value holds the answer.
    Done,
    // The reader cannot read the file (unknown type, header refused, pixels not decodable,
    // file missing); Reason says why. The reader itself is fine.
    Refused,
    // The reader crashed, hung, ran out of memory or answered nonsense; Reason is
    // ReaderFailedReason. The next request starts a new reader.
    ReaderFailed,
};

// The answer of the image reader about one file.
template <class TValue> struct TDecoded
{
    TDecodeOutcome Outcome = TDecodeOutcome::Refused;
    TValue Value{};
    std::string Reason;

    bool Done() const { return Outcome == TDecodeOutcome::Done; }
    bool ReaderFailed() const { return Outcome == TDecodeOutcome::ReaderFailed; }
};

} // namespace pagewell

#endif
