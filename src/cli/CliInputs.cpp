/*
 * Turns the inputs named on the command line into a flat list of files and a list of problems, in
 * command-line order. ExpandInputs checks each input's type: a regular file passes through as
 * given, and a folder goes to ExpandFolder. ExpandFolder keeps the image files directly in the
 * folder, records each one's name and modification time, and orders them with SortEntries in the
 * mode FolderSortNamed picked from the --sort text. SplitNameList is separate: it cuts the
 * contents of a list file into names, which the caller adds to the inputs before expansion.
 */
#include "cli/CliInputs.h"

#include "core/ImageFiles.h"
#include "core/NaturalOrder.h"
#include "engine/support/VellocUnicode.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

namespace pagewell {

namespace {

// Natural order, and the bytes themselves where two names read alike (bytes that are no UTF-8
// are all read as one replacement character), so the order never depends on the listing's.
bool NameLess(const std::string& left, const std::string& right)
{
    // Both names are widened to UTF-16 so NaturalCompare sees characters rather than bytes. When
    // it reports them equal (for example two names that differ only in invalid bytes), plain byte
    // order decides, so the comparison is a strict weak order that std::sort can use. For example,
    // "page2" comes before "page10" because the digit runs compare by value.
    const int order = NaturalCompare(velloc::Utf8ToUtf16(left), velloc::Utf8ToUtf16(right));
    return order != 0 ? order < 0 : left < right;
}

// Name and time are captured once while listing, so sorting compares stored values and never asks
// the filesystem again.
struct TFolderEntry
{
    std::string Name;
    std::filesystem::file_time_type ModificationTime;
};

// Sorts the entries in place; with None the folder's own listing order is kept.
void SortEntries(std::vector<TFolderEntry>& entries, TFolderSort sort)
{
    switch (sort) {
    case TFolderSort::Natural:
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return NameLess(a.Name, b.Name); });
        break;
    case TFolderSort::Name:
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.Name < b.Name; });
        break;
    case TFolderSort::ModificationTime:
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            // Equal modification times fall back to byte order of the names, so files written in
            // the same instant still come out in a fixed order.
            return std::tie(a.ModificationTime, a.Name) < std::tie(b.ModificationTime, b.Name);
        });
        break;
    case TFolderSort::None:
        break;
    }
}

void ExpandFolder(const std::string& input, TFolderSort sort, TExpandedInputs& expanded)
{
    std::error_code error;
    // The error_code constructor does not throw; an unreadable folder becomes a problem for this
    // input and the other inputs go on.
    std::filesystem::directory_iterator entries(input, error);
    if (error) {
        expanded.Problems.push_back({input, error.message()});
        return;
    }
    std::vector<TFolderEntry> names;
    // Advances with increment(error) so that a failure while listing is caught in `error` and
    // handled after the loop instead of throwing.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        std::error_code typeError;
        // is_regular_file with an error_code answers false when the type cannot be read, so such
        // entries are passed over like FIFOs and devices.
        if (entry.is_regular_file(typeError) &&
            HasImageExtension(entry.path().filename().string())) {
            std::error_code timeError;
            // timeError is not looked at: on failure last_write_time gives file_time_type::min(),
            // so under mtime such a file sorts first.
            names.push_back({entry.path().filename().string(), entry.last_write_time(timeError)});
        }
    }
    // A listing error part way through drops the names already collected and reports the whole
    // folder, so no folder is ever partly converted.
    if (error) {
        expanded.Problems.push_back({input, error.message()});
        return;
    }
    if (names.empty()) {
        // A folder with no image files is reported rather than silently adding nothing.
        expanded.Problems.push_back({input, "no image files in this folder"});
        return;
    }
    SortEntries(names, sort);
    for (const TFolderEntry& name : names) {
        // Each name is joined to the folder as it was given, so a relative folder yields relative
        // paths such as "scans/page1.png".
        expanded.Files.push_back((std::filesystem::path(input) / name.Name).string());
    }
}

} // namespace

TFolderSort FolderSortNamed(std::string_view name)
{
    if (name == "name") {
        return TFolderSort::Name;
    }
    if (name == "mtime") {
        return TFolderSort::ModificationTime;
    }
    // Any text other than the three known names, empty included, gives Natural.
    return name == "none" ? TFolderSort::None : TFolderSort::Natural;
}

std::vector<std::string> SplitNameList(std::string_view list, bool nulSeparated)
{
    // Lines are split at LF; with -0 they are split at NUL bytes, which cannot occur in a path.
    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    while (!list.empty()) {
        // find gives npos for a last name with no separator after it; min turns that into the rest
        // of the text.
        const size_t end = std::min(list.find(separator), list.size());
        std::string_view name = list.substr(0, end);
        // The separator is skipped as well. min stops this from running past the end. Example
        // "a\nb": end 1 gives "a" and removes 2 bytes; then find fails, end becomes 1, "b" is
        // taken and 1 byte is removed, leaving nothing.
        list.remove_prefix(std::min(end + 1, list.size()));
        // Only in line mode is a trailing CR removed, so CR LF lists work; NUL-separated names are
        // kept byte for byte.
        if (!nulSeparated && name.ends_with('\r')) {
            name.remove_suffix(1);
        }
        // Blank lines and doubled separators give empty names, which are skipped.
        if (!name.empty()) {
            names.emplace_back(name);
        }
    }
    return names;
}

TExpandedInputs ExpandInputs(const std::vector<std::string>& inputs, TFolderSort sort)
{
    TExpandedInputs expanded;
    for (const std::string& input : inputs) {
        std::error_code error;
        // The not_found test comes before the error test because status() also sets `error` for a
        // missing path; this way a missing path gets the plainer reason.
        const std::filesystem::file_status status = std::filesystem::status(input, error);
        if (status.type() == std::filesystem::file_type::not_found) {
            expanded.Problems.push_back({input, "no such file or folder"});
        } else if (error) {
            expanded.Problems.push_back({input, error.message()});
        } else if (status.type() == std::filesystem::file_type::directory) {
            // The folder's files are inserted at this input's place, so the command-line order is
            // kept around them.
            ExpandFolder(input, sort, expanded);
        } else if (status.type() != std::filesystem::file_type::regular) {
            // A FIFO or a device would hold the run up or never end.
            expanded.Problems.push_back({input, "not a regular file"});
        } else {
            // A regular file is passed on without checking its extension.
            expanded.Files.push_back(input);
        }
    }
    return expanded;
}

} // namespace pagewell
