#ifndef VELLOC_TIFF_SAMPLES_H
#define VELLOC_TIFF_SAMPLES_H

#include <cstdint>
#include <string>
#include <vector>

namespace velloc {

struct TTIFFPage;

// The rows of a TIFF page, decoded.
struct TTIFFSamples
{
    // Every row of the page, top to bottom, 16-bit samples most significant byte first, as PDF
    // reads them, with the horizontal predictor undone.
    std::string Data;
    // Strips that could not be decoded whole; what is missing of them is zero samples.
    std::vector<std::string> Warnings;
};

// Bytes of one row of 16-bit samples.
uint64_t TIFFRowBytes16(const TTIFFPage& page);

// Decodes the strips of a page with 16 bits per sample, uncompressed, LZW, Deflate or PackBits,
// with or without predictor 2. A little-endian file stores its samples least significant byte
// first, which PDF cannot read, so such pages are never passed through. The page must have
// passed the import's checks (enough strips, a size within the memory limit).
TTIFFSamples DecodeTIFFSamples16(const TTIFFPage& page, bool bigEndian);

} // namespace velloc

#endif
