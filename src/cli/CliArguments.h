#ifndef PAGEWELL_CLI_ARGUMENTS_H
#define PAGEWELL_CLI_ARGUMENTS_H

#include "core/ImageOrientation.h"
#include "core/PagePlacement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagewell {

// The command line of pagewell-cli, texts still as the UTF-8 bytes they came in.
struct TCliArguments
{
    std::string Output;
    std::string Title;
    std::string Author;
    std::string Subject;
    std::string Keywords;
    // 24-bit colour with red in the lowest byte, as the conversion takes it.
    uint32_t BackgroundColor = 0xFFFFFF;
    bool Thumbnails = false;
    // An outline: a bookmark for each file, and one for each page of a file of several.
    bool Bookmarks = false;
    // Decoded images deflated with PNG row predictors: smaller files.
    bool Compact = false;
    // Threads that read and decode images ahead; 0 takes one per core.
    int32_t Jobs = 0;
    bool Quiet = false;
    bool Help = false;
    TPageLayout Layout;
    TRotation Rotation = TRotation::Auto;
    std::vector<std::string> Inputs;
    // Read the written file back and compare every page with its source.
    bool Verify = false;
    // Tell the pages and the size the file would have; write nothing.
    bool DryRun = false;
    // A file of several pages or frames gives only its first.
    bool FirstFrameOnly = false;
    // The pages are all the fronts of a one-sided scan, then its backs from the last; they are
    // put in reading order, front 1, back 1, front 2 and so on.
    bool Interleave = false;
    // Recognise the text of every page in these languages ("eng+deu"); empty for none.
    std::string OcrLanguages;
    // Write an archival file (PDF/A-2b, PDF/A-2u with OcrLanguages).
    bool Archival = false;
    // List the installed recognition languages and exit.
    bool ListOcrLanguages = false;
    bool Version = false;
    // A file naming further inputs, one a line ("-" for standard input).
    std::string FromFile;
    // The names in FromFile are separated by NUL bytes (-0).
    bool NulSeparated = false;
    // How a folder's files are ordered: natural, name, mtime or none.
    std::string Sort = "natural";
};

struct TCliParseResult
{
    TCliArguments Arguments;
    // Empty when the command line is usable.
    std::string Error;
};

// Options take their value as the next argument or after "=" ("--title=T"); "--" ends the
// options. With --help or --version nothing else is required, with --dry-run no output, and
// with --from-file no input on the command line; --ocr-languages needs nothing either.
TCliParseResult ParseCliArguments(const std::vector<std::string>& arguments);

// "RRGGBB" (hexadecimal, either case, an optional leading '#') as a colour with red in the
// lowest byte; empty for anything else.
std::optional<uint32_t> ParseBackgroundColor(std::string_view text);

extern const char* const CliUsage;

} // namespace pagewell

#endif
