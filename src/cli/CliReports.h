#ifndef PAGEWELL_CLI_REPORTS_H
#define PAGEWELL_CLI_REPORTS_H

#include <cstdio>
#include <string>
#include <vector>

namespace pagewell {

struct TConversionResult;
struct TVerificationReport;

// The exit status of a run whose file was written and read back: 3 when any page is not
// identical to its source (or the file could not be read back), otherwise writtenStatus.
constexpr int ExitVerifyFailed = 3;
int VerifiedExitStatus(const TVerificationReport& report, int writtenStatus);

// One line a page, then the summary with the time the check took.
void PrintVerification(std::FILE* out, const TVerificationReport& report);

// One line a planned page, then the estimated size of the file, with the archival kind
// ("PDF/A-2b") when there is one.
void PrintPlan(std::FILE* out, const TConversionResult& result, const std::string& archival = {});

// The program's name and version, and the versions of the zlib and FreeImage libraries in use,
// one a line.
std::string VersionText();

// The names listed in a file, or on standard input for "-" (see SplitNameList). False, with a
// reason, when the list cannot be read.
bool ReadNameListFile(const std::string& fileName, bool nulSeparated,
                      std::vector<std::string>& names, std::string& reason);

} // namespace pagewell

#endif
