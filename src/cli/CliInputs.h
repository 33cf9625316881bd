#ifndef PAGEWELL_CLI_INPUTS_H
#define PAGEWELL_CLI_INPUTS_H

#include <string>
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

// A file stays as given (the engine decides by content what it is). A folder gives the files
// directly in it whose extensions are png, jpg, jpeg, tif, tiff, gif or bmp in any case, in
// natural order ("page2" before "page10", letter case aside); entries that are no regular files
// (FIFOs, devices, sockets) are passed over. A missing input, one that is neither a regular
// file nor a folder, one that cannot be read as a folder and a folder without such files are
// problems.
TExpandedInputs ExpandInputs(const std::vector<std::string>& inputs);

} // namespace pagewell

#endif
