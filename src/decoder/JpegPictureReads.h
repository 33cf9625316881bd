#ifndef PAGEWELL_DECODER_JPEG_PICTURE_READS_H
#define PAGEWELL_DECODER_JPEG_PICTURE_READS_H

#include <cstdint>

struct FIBITMAP;

namespace pagewell::decoder {

class TFileSource;

// A later picture (from 1) of a multi-picture JPEG file, which FreeImage reads as the JPEG file
// it is on its own; nullptr when the file has no such picture or it cannot be decoded. The
// caller owns the bitmap.
FIBITMAP* LoadJPEGPicture(TFileSource& file, uint32_t frame, int flags);

} // namespace pagewell::decoder

#endif
