#include "cli/CliInputs.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

namespace pagewell {

namespace {

// The extensions a folder's image files are recognised by; the engine then goes by content.
constexpr std::string_view ImageExtensions[] = {"png", "jpg", "jpeg", "tif", "tiff", "gif", "bmp"};

bool HasImageExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return false;
    }
    std::string extension = name.substr(dot + 1);
    // ASCII only: file names are bytes, and the locale must not decide what matches.
    for (char& c : extension) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return std::find(std::begin(ImageExtensions), std::end(ImageExtensions), extension) !=
           std::end(ImageExtensions);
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
    std::sort(names.begin(), names.end());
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
