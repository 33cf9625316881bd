#ifndef PAGEWELL_DECODER_BMP_READS_H
#define PAGEWELL_DECODER_BMP_READS_H

// The reader's own BMP decoder. FreeImage refuses the headers most programs write today
// (versions 4 and 5) and the shorter OS/2 2.x headers, and reads some damaged files into
// garbled pictures; this one reads every header version, depth and coding the format has, and
// names damage instead of guessing. FreeImage stays the second, independent decoder --verify
// compares the pages with.

#include "core/DecodeProtocol.h"
#include "decoder/FreeImageReads.h"
#include "decoder/PictureReads.h"

#include <string>

namespace pagewell::decoder {

// Whether the file starts as a BMP file does, as the engine tells it.
bool IsBmpFile(TFileSource& file);

// The picture, upright: grey for a black-and-white or grey-ramp palette (the samples the engine
// kept before), RGB otherwise; alpha when the file has any, the embedded profile of a version 5
// header. False with a reason for a file that cannot be read right.
bool ReadBmpPicture(TFileSource& file, TRasterPicture& picture, std::string& reason);

// The preview's whole picture, with the file's bits per pixel.
bool ReadBmpPreview(TFileSource& file, decode::TPreviewReply& preview, TPixelFile& pixels,
                    std::string& reason);

// The size and pixels per metre from the headers.
bool MeasureBmp(TFileSource& file, decode::TMeasureReply& measure, std::string& reason);

// The source picture --verify compares a page with, decoded by FreeImage: a header it does not
// take (versions 2 to 5, OS/2 2.x) is handed to it as the 40-byte header it reads, with the
// same masks, palette and pixel data.
bool ReadBmpSource(TFileSource& file, decode::TSourceReply& source, TPixelFile& pixels,
                   std::string& reason);

} // namespace pagewell::decoder

#endif
