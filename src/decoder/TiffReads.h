#ifndef PAGEWELL_DECODER_TIFF_READS_H
#define PAGEWELL_DECODER_TIFF_READS_H

// The reader's work on TIFF pages with libtiff's own interfaces, for the pages whose strips a
// PDF cannot hold as they are: tiles, separate planes, alpha, CIELab, deep or floating-point
// samples, codecs PDF lacks. Each page is decoded whole; a page libtiff only warns about is
// read, a page it fails on is refused with libtiff's reason.

#include "decoder/FreeImageReads.h"
#include "decoder/PictureReads.h"

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pagewell::decoder {

struct TTiffCloser
{
    void operator()(TIFF* tiff) const { ::TIFFClose(tiff); }
};
using TTiffFile = std::unique_ptr<TIFF, TTiffCloser>;

// What libtiff says while it reads a file: the first error, and once the data is being read,
// the first error or warning about it.
struct TTiffMessages
{
    std::string FirstError;
    bool ReadingData = false;
    std::string FirstDataProblem;
};

// libtiff on the file, never mapping it, its messages kept in `messages`, which must outlive
// the handle.
TTiffFile OpenTiffSource(TFileSource& file, TTiffMessages& messages);

// Whether the file starts as a TIFF file does ("II*\0" or "MM\0*").
bool IsTiffFile(TFileSource& file);

// A page whose data libtiff decodes with a complaint (a strip cut short, a bad code) is read,
// the complaint kept in the picture's Damage.

// The page (from 0) as its samples: grey, RGB or CMYK, 8 bits for samples of up to 8 bits
// (palettes looked up), 16 for deeper ones (12-bit, 32-bit and floating-point samples scaled
// to the 16-bit range); the first alpha sample as alpha, associated alpha divided out; CIELab
// of 8 or 16 bits turned into sRGB by Little CMS; YCbCr and old-style JPEG pages as libtiff's
// RGBA interface turns them into RGB.
bool ReadTiffPicture(TFileSource& file, uint32_t page, TRasterPicture& picture,
                     std::string& reason);

// The page as libtiff's RGBA interface gives it, 8-bit RGB with the alpha multiplied in, for
// --verify to compare pages with that another reader made; CIELab pages and samples that
// interface cannot decode as ReadTiffProofPicture reads them.
bool ReadTiffRGBAPicture(TFileSource& file, uint32_t page, TRasterPicture& picture,
                         std::string& reason);

} // namespace pagewell::decoder

#endif
