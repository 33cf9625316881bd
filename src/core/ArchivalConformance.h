#ifndef PAGEWELL_ARCHIVAL_CONFORMANCE_H
#define PAGEWELL_ARCHIVAL_CONFORMANCE_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pagewell {

// What an archival file claims: B, its pages look the same everywhere; U, besides, all its text
// maps to Unicode.
enum class TArchivalLevel : uint8_t { B, U };

// "B" or "U".
std::string_view ArchivalLevelName(TArchivalLevel level);

struct TConformanceFailure
{
    // The clause of the archival standard the rule comes from, such as "6.1.7.1".
    std::string Clause;
    // The rule in a few words, such as "stream Length".
    std::string Rule;
    // What was found and in which object, such as "object 12 says 100 bytes, holds 98".
    std::string Detail;
};

class TArchivalInspection;

struct TArchivalRule
{
    std::string_view Clause;
    std::string_view Description;
    // Reports each violation it finds through TArchivalInspection::Fail.
    void (*Check)(TArchivalInspection& file);
    // Checked only for level U.
    bool UnicodeLevelOnly = false;
};

// Every rule checked, in the order their failures are listed.
std::span<const TArchivalRule> ArchivalRules();

// Reads a written file back with the engine's reader, and its bytes where a rule is about
// bytes, and checks it against every rule for the level; empty when it conforms. A file the
// reader cannot open fails the file structure rule and is checked no further.
std::vector<TConformanceFailure> CheckArchivalConformance(std::string_view fileBytes,
                                                          TArchivalLevel level);

// "6.1.7.1 stream Length: object 12 says 100 bytes, holds 98".
std::string ConformanceFailureLine(const TConformanceFailure& failure);

} // namespace pagewell

#endif
