#include "cli/CliInputs.h"

#include "core/ImageFiles.h"
#include "core/NaturalOrder.h"
#include "engine/support/VellocUnicode.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pagewell {

namespace {

// Natural order, and the bytes themselves where two names read alike (bytes that are no UTF-8
// are all read as one replacement character), so the order never depends on the listing's.
bool NameLess(const std::string& left, const std::string& right)
{
    const int order = NaturalCompare(velloc::Utf8ToUtf16(left), velloc::Utf8ToUtf16(right));
    return order != 0 ? order < 0 : left < right;
}

void ExpandFolder(const std::string& input, TExpandedInputs& expanded)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(input, error);
    if (error) {
        expanded.Problems.push_back({input, error.message()});
        return;
    }
    std::vector<std::string> names;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        std::error_code typeError;
        if (entry.is_regular_file(typeError) &&
            HasImageExtension(entry.path().filename().string())) {
            names.push_back(entry.path().filename().string());
        }
    }
    if (error) {
        expanded.Problems.push_back({input, error.message()});
        return;
    }
    if (names.empty()) {
        expanded.Problems.push_back({input, "no image files in this folder"});
        return;
    }
    std::sort(names.begin(), names.end(), NameLess);
    for (const std::string& name : names) {
        expanded.Files.push_back((std::filesystem::path(input) / name).string());
    }
}

} // namespace

TExpandedInputs ExpandInputs(const std::vector<std::string>& inputs)
{
    TExpandedInputs expanded;
    for (const std::string& input : inputs) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(input, error);
        if (status.type() == std::filesystem::file_type::not_found) {
            expanded.Problems.push_back({input, "no such file or folder"});
        } else if (error) {
            expanded.Problems.push_back({input, error.message()});
        } else if (status.type() == std::filesystem::file_type::directory) {
            ExpandFolder(input, expanded);
        } else if (status.type() != std::filesystem::file_type::regular) {
            // A FIFO or a device would hold the run up or never end.
            expanded.Problems.push_back({input, "not a regular file"});
        } else {
            expanded.Files.push_back(input);
        }
    }
    return expanded;
}

} // namespace pagewell
