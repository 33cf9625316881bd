#ifndef PAGEWELL_DECODER_FREEIMAGE_READS_H
#define PAGEWELL_DECODER_FREEIMAGE_READS_H

// The reader's work on one file with FreeImage (and libtiff for one tag check). Each function
// answers false with a reason when the file cannot be read; a crash, hang or exhausted memory
// inside FreeImage ends the process instead, which the other side reports for the file.

#include "core/DecodeProtocol.h"
#include "decoder/FileSource.h"
#include "decoder/PixelFile.h"
#include "engine/images/VellocBitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pagewell::decoder {

// Lets FreeImage set itself up and keeps libtiff from printing the "Internal error" lines
// FreeImage's TIFF reader causes for tags it does not know (none of them an error in the file).
void SetUpReaders();

// The size and resolution the image list shows (see pagewell::MeasureListedImage).
bool MeasureListedImage(TFileSource& file, decode::TMeasureReply& measure, std::string& reason);

// The size and resolution a page is made from (see pagewell::MeasureImageFile).
bool MeasurePageImage(TFileSource& file, decode::TMeasureReply& measure, std::string& reason);

// The preview's 32-bit picture of a file's page or frame (from 0), possibly reduced (see
// TDecodeHelper::DecodePreview).
bool ReadPreview(TFileSource& file, uint32_t frame, uint32_t maxWidth, uint32_t maxHeight,
                 decode::TPreviewReply& preview, TPixelFile& pixels, std::string& reason);

// The source picture --verify compares a page with: a file's page or frame, from 0 (see
// pagewell::DecodeSourcePicture).
bool ReadSourcePicture(TFileSource& file, uint32_t frame, decode::TSourceReply& source,
                       TPixelFile& pixels, std::string& reason);

// A BMP or TIFF file decoded for the engine (see velloc::DecodeBitmapFile).
bool ReadBitmapFile(TFileSource& file, velloc::TBitmapFileKind kind, decode::TBitmapReply& bitmap,
                    TPixelFile& pixels, std::string& reason);

} // namespace pagewell::decoder

#endif
