/*
 * Holds the command-line program's reporting helpers: the exit status after verification, printing
 * the verification report and the dry-run plan to a stdio stream, the version text, and reading a
 * list file of input names. The line texts come from core functions (PageCheckLine, PagePlanLine,
 * SizeText and others); these functions only order the lines and flush the stream.
 */
#include "cli/CliReports.h"

#include "cli/CliInputs.h"
#include "core/ConversionCore.h"
#include "core/PagewellIdentity.h"

#include <FreeImage.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace pagewell {

int VerifiedExitStatus(const TVerificationReport& report, int writtenStatus)
{
    // A failed verification replaces whatever status the write gave, even 1 for a partial run, so
    // a caller can tell a bad file from skipped inputs.
    return report.Passed() ? writtenStatus : ExitVerifyFailed;
}

void PrintVerification(std::FILE* out, const TVerificationReport& report)
{
    // Page lines come first, then the archival conformance failures, then one summary line, which
    // is the order a reader of the report expects.
    for (const TPageCheck& page : report.Pages) {
        std::fprintf(out, "%s\n", PageCheckLine(page).c_str());
    }
    for (const TConformanceFailure& failure : report.Conformance) {
        std::fprintf(out, "%s\n", ConformanceCheckLine(report, failure).c_str());
    }
    std::fprintf(out, "%s\n", VerificationSummary(report).c_str());
    // Flushed so the report is complete on stdout before the program goes on to write to stderr or
    // exit.
    std::fflush(out);
}

void PrintPlan(std::FILE* out, const TConversionResult& result, const std::string& archival)
{
    // Planned pages are numbered from 1 in plan order.
    for (size_t i = 0; i < result.Plan.size(); ++i) {
        std::fprintf(out, "%s\n",
                     PagePlanLine(static_cast<int32_t>(i + 1), result.Plan[i]).c_str());
    }
    // The outline line appears only when bookmarks were planned, with "bookmark" or "bookmarks"
    // according to the count.
    if (result.BookmarkCount > 0) {
        std::fprintf(out, "outline: %d bookmark%s\n", result.BookmarkCount,
                     result.BookmarkCount == 1 ? "" : "s");
    }
    // An empty archival name adds nothing; otherwise the kind is shown in parentheses after the
    // size.
    const std::string kind = archival.empty() ? "" : " (" + archival + ")";
    std::fprintf(out, "estimated size: %s%s; nothing was written\n",
                 SizeText(result.EstimatedSize).c_str(), kind.c_str());
    std::fflush(out);
}

std::string VersionText()
{
    // The library versions are asked from the libraries at run time, so they describe the builds
    // actually linked, not the headers compiled against.
    return "pagewell-cli " + std::string(AppVersionText) + "\nzlib " + zlibVersion() +
           "\nFreeImage " + FreeImage_GetVersion() + "\n";
}

bool ReadNameListFile(const std::string& fileName, bool nulSeparated,
                      std::vector<std::string>& names, std::string& reason)
{
    std::ostringstream bytes;
    // "-" reads the whole of standard input, so names can be piped in.
    if (fileName == "-") {
        bytes << std::cin.rdbuf();
    } else {
        std::error_code error;
        // A folder is refused with a reason of its own before any stream is opened on it.
        if (std::filesystem::is_directory(fileName, error)) {
            reason = "is a folder, not a list of names";
            return false;
        }
        // Binary mode keeps every byte, so CR LF endings and NUL separators reach SplitNameList
        // untouched.
        std::ifstream file(fileName, std::ios::binary);
        if (!file) {
            reason = std::strerror(errno);
            return false;
        }
        bytes << file.rdbuf();
        // Only a read error fails here; an empty list is read without error and gives no names.
        if (file.bad()) {
            reason = "the list cannot be read";
            return false;
        }
    }
    // `names` is replaced, not appended to; the caller appends it to the command-line inputs.
    names = SplitNameList(bytes.str(), nulSeparated);
    return true;
}

} // namespace pagewell
