#ifndef PAGEWELL_DECODER_TIFF_PROOF_READS_H
#define PAGEWELL_DECODER_TIFF_PROOF_READS_H

#include "decoder/PictureReads.h"

#include <tiffio.h>

#include <string>

namespace pagewell::decoder {

// Whether --verify reads the open page with ReadTiffProofPicture rather than libtiff's RGBA
// interface: CIELab pages, which that interface colours otherwise than the page, and grey, RGB
// or CMYK pages of samples it cannot decode (12, 24 and 32 bits, floating point).
bool NeedsTiffProofReading(TIFF* tiff);

// The open page read again with libtiff's strip and tile reading, apart from the code that made
// the page, a band of rows at a time: CIELab of 8 or 16 bits as 8-bit sRGB by the textbook
// formula, other samples scaled to 16 bits by a plain division (CMYK ink kept as ink); the
// first alpha sample as alpha, as stored. Tiles whose rows are padded are refused with a reason.
bool ReadTiffProofPicture(TIFF* tiff, TRasterPicture& picture, std::string& reason);

} // namespace pagewell::decoder

#endif
