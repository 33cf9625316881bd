/*
 * Finds a companion file beside the running program first, else in an installed folder resolved
 * against the program's folder when relative.
 */
#include "core/CompanionFiles.h"

#include <filesystem>
#include <system_error>

namespace pagewell {

std::string CompanionPath(const std::string& name, const std::string& installedFolder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // On failure this yields an empty path, which skips the check beside the program below.
    const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    const fs::path beside = folder / name;
    if (!folder.empty() && fs::is_regular_file(beside, error)) {
        return beside.string();
    }
    const fs::path installed(installedFolder);
    return ((installed.is_absolute() ? installed : folder / installed) / name)
        .lexically_normal()
        .string();
}

} // namespace pagewell
