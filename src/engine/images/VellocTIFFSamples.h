#ifndef VELLOC_TIFF_SAMPLES_H
#define VELLOC_TIFF_SAMPLES_H

#include <cstdint>
#include <optional>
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

// Turns the bits of every byte round: strips stored with fill order 2 start with the least
// significant bit.
void ReverseBitOrder(std::string& data);

// The rows of a 1-bit page of one sample per pixel, uncompressed, LZW, Deflate or PackBits
// without predictor, as a PDF reader decodes the strips the import stores for it: uncompressed
// strips cut short are completed with zero samples, bits stored least significant first are
// turned round. Nothing when a compressed strip is damaged or gives other than its rows, or for
// any other page: its strips then keep their own data.
std::optional<std::string> DecodeTIFFBilevelRows(const TTIFFPage& page);

} // namespace velloc

#endif
