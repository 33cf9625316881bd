#ifndef PAGEWELL_READING_TEXTS_H
#define PAGEWELL_READING_TEXTS_H

#include <cstdint>
#include <string>

namespace pagewell {

// The list's "File size" cell: bytes below 1 KiB, then whole KB below 1 MiB, then whole MB,
// each rounded with ties to even ("1023", "2 KB", "1024 KB", "2 MB").
std::string FileSizeText(uint64_t bytes);

// The list's "Dimensions" cell: "640 x 480".
std::string DimensionsText(uint32_t width, uint32_t height);

// The list's "DPI" cell from the file's dots per metre: one number when both directions agree
// (72 when that number is 0), otherwise "horizontal x vertical" as they are.
std::string ResolutionText(uint32_t dotsPerMeterX, uint32_t dotsPerMeterY);

} // namespace pagewell

#endif
