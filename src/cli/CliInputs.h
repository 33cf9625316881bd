#ifndef PAGEWELL_CLI_INPUTS_H
#define PAGEWELL_CLI_INPUTS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pagewell {

// A command-line input that gives no file, and why.
struct TInputProblem
{
    std::string Input;
    std::string Reason;
};

struct TExpandedInputs
{
    // In command-line order, a folder's files in its place.
    std::vector<std::string> Files;
    std::vector<TInputProblem> Problems;
};

// How a folder's files are put in order.
enum class TFolderSort : uint8_t {
    // Digit runs by their value ("page2" before "page10"), letters without regard to case.
    Natural,
    // Byte by byte.
    Name,
    // Oldest modification first, names byte by byte among equal times.
    ModificationTime,
    // As the folder lists them.
    None,
};

// "natural", "name", "mtime" or "none"; Natural for anything else.
TFolderSort FolderSortNamed(std::string_view name);

// A file stays as given (the engine decides by content what it is). A folder gives the files
// directly in it whose extensions are png, jpg, jpeg, tif, tiff, gif or bmp in any case, in the
// given order; entries that are no regular files (FIFOs, devices, sockets) are passed over. A
// missing input, one that is neither a regular file nor a folder, one that cannot be read as a
// folder and a folder without such files are problems.
TExpandedInputs ExpandInputs(const std::vector<std::string>& inputs,
                             TFolderSort sort = TFolderSort::Natural);

// The names of a list file: one a line (a carriage return before the line feed is dropped), or
// separated by NUL bytes. Names are kept exactly otherwise, spaces included; empty ones are
// skipped.
std::vector<std::string> SplitNameList(std::string_view list, bool nulSeparated);

} // namespace pagewell

#endif
