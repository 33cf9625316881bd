#ifndef PAGEWELL_OUTPUT_VERIFIER_H
#define PAGEWELL_OUTPUT_VERIFIER_H

#include "core/ArchivalConformance.h"
#include "core/PageSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pagewell {

enum class TPageVerdict : uint8_t {
    // The image stream holds the source's own data, byte for byte, and decodes to its pixels.
    PassedThrough,
    // The data was decoded and stored anew; every sample equals the source's.
    ReencodedIdentical,
    Differs,
    // The page could not be compared (the source or the image cannot be decoded here).
    NotChecked,
};

struct TPageCheck
{
    int32_t PageNumber = 0;
    TPageSource Source;
    TPageVerdict Verdict = TPageVerdict::NotChecked;
    // For Differs and NotChecked: what was found, such as the first differing pixel.
    std::string Detail;
};

struct TVerificationReport
{
    std::vector<TPageCheck> Pages;
    // Set when the written file itself could not be read back; Pages is then empty.
    std::string FileError;
    // For an archival file, the level it was checked for and every archival rule it breaks.
    std::optional<TArchivalLevel> Archival;
    std::vector<TConformanceFailure> Conformance;
    double Seconds = 0;

    // True when the file was read, every page holds its source's data and an archival file
    // breaks no archival rule.
    bool Passed() const;
    int32_t FailedPages() const;
};

// Reads the written PDF back with the engine's reader and compares each page's image (and soft
// mask) with its source picture, decoded independently by FreeImage: page n with sources[n-1].
// JPEG data is compared by its bytes, JPEG 2000 data by its bytes and its decoded samples,
// everything else sample by sample at full depth. Nothing
// is composited: the converter keeps alpha as a soft mask (a BMP file's too, when it is not all
// zero) and ignores palette transparency, so the stored samples must equal the decoded ones. With
// `archival`, the file is also checked against the archival rules of that level.
TVerificationReport VerifyWrittenFile(const std::u16string& pdfFile,
                                      const std::vector<TPageSource>& sources,
                                      std::optional<TArchivalLevel> archival = std::nullopt);

// "page 3 (photo.png): passed through", "... re-encoded, identical", "... DIFFERS: pixel (4, 0):
// ...", "... NOT CHECKED: ...".
std::string PageCheckLine(const TPageCheck& check);

// "not PDF/A-2b: 6.1.7.1 stream Length: object 12 says 100 bytes, holds 98".
std::string ConformanceCheckLine(const TVerificationReport& report,
                                 const TConformanceFailure& failure);

// One line: "verified 12 pages in 0.84 s: all identical", or how many pages failed; for an
// archival file, whether it conforms or how many archival rules it breaks.
std::string VerificationSummary(const TVerificationReport& report);

} // namespace pagewell

#endif
