#ifndef PAGEWELL_IMAGE_FILES_H
#define PAGEWELL_IMAGE_FILES_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velloc {
enum class TImageFormat : uint8_t;
} // namespace velloc

namespace pagewell {

// The extensions, lower case and without the point, that folders and drops take images by:
// the formats the engine imports. The files themselves are then taken by their content.
inline constexpr std::array<std::string_view, 16> ImageExtensions = {
    "png", "jpg", "jpeg", "tif", "tiff", "gif", "bmp",
    // Multi-picture JPEG files (3D and some phone cameras): a page for each picture.
    "mpo",
    // JPEG 2000: JP2 files and raw codestreams.
    "jp2", "j2k", "j2c", "jpc",
    // Decoded pictures.
    "webp", "heic", "heif", "avif"};

// True when the last component of the name ends in one of ImageExtensions, in any letter case
// (ASCII only, so no locale decides). A name that is nothing but the extension ("png", ".png")
// has none.
bool HasImageExtension(std::u16string_view name);
// The same for a name held as bytes (UTF-8 or whatever the file system gave).
bool HasImageExtension(std::string_view name);

// What the first bytes of a file say about it.
enum class TImageFileContent : uint8_t {
    // A PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, HEIF or AVIF file, which the engine imports
    // by its content.
    Image,
    // Something else, an empty file included.
    NotImage,
    // Missing, not a regular file (a FIFO or a device is never waited for), or not readable.
    Unreadable,
};

TImageFileContent ClassifyImageFile(const std::string& utf8FileName);

// Up to `count` bytes from the start of a regular file; nothing when the file is missing, cannot
// be read or is no regular file (a FIFO or a device is never waited for).
std::optional<std::string> ReadFileStart(const std::string& utf8FileName, size_t count);

// The format the file's first bytes show; Unknown for a file that cannot be read.
velloc::TImageFormat ImageFileFormat(const std::string& utf8FileName);

} // namespace pagewell

#endif
