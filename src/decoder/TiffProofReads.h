#ifndef PAGEWELL_DECODER_TIFF_PROOF_READS_H
#define PAGEWELL_DECODER_TIFF_PROOF_READS_H

#include "decoder/PictureReads.h"

#include <tiffio.h>

#include <string>

namespace pagewell::decoder {

// Whether --verify reads the open page with ReadTiffProofPicture rather than libtiff's RGBA
// interface: CIELab pages, which that interface colours otherwise than the page, and grey or
// RGB pages of samples it cannot decode (12, 24 and 32 bits, floating point).
bool NeedsTiffProofReading(TIFF* tiff);

// The open page read row by row with libtiff's scanline interface, apart from the strip and
// tile reading that made the page: CIELab as 8-bit sRGB by the textbook formula, other samples
// scaled to 16 bits; the first alpha sample as alpha, as stored. Pages in tiles or planes are
// refused with a reason.
bool ReadTiffProofPicture(TIFF* tiff, TRasterPicture& picture, std::string& reason);

} // namespace pagewell::decoder

#endif
