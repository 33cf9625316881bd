#ifndef PAGEWELL_DECODER_PICTURE_READS_H
#define PAGEWELL_DECODER_PICTURE_READS_H

// The reader's work on WebP files with libwebp and on HEIF and AVIF files with libheif. Each
// decodes the file into one raster, which every request about such a file is answered from:
// the engine's decoded picture, the measure, the preview and the source picture of --verify.

#include "core/DecodeProtocol.h"
#include "decoder/FreeImageReads.h"
#include "decoder/PixelFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pagewell::decoder {

// A picture as its decoder gives it, upright (a HEIF file's rotation and mirroring applied),
// an animated WebP frame composed on its canvas as a viewer shows it.
struct TRasterPicture
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    // 1 grey, 3 RGB or 4 CMYK (a TIFF page's).
    uint32_t Channels = 3;
    // 8, or 16 for deeper samples, which are scaled to the full 16-bit range.
    uint32_t Depth = 8;
    std::vector<uint16_t> Color;
    // One sample a pixel; empty when every pixel is opaque.
    std::vector<uint16_t> Alpha;
    std::string Profile;
    // Damage the decoder found in data it still decoded; empty for sound data.
    std::string Damage;
    // 0 when the file names none.
    uint32_t DotsPerInchX = 0;
    uint32_t DotsPerInchY = 0;
};

// Sets up libheif, which may look for its plugins in the file system: before confinement.
void SetUpPictureReaders();

// Whether the file is one of the formats read here (told by its first bytes, as the engine
// tells them).
bool IsPictureFile(TFileSource& file);

// The frame (from 0) of the file, decoded; false with a reason when it cannot be.
bool ReadPicture(TFileSource& file, uint32_t frame, TRasterPicture& picture, std::string& reason);

// The size and resolution of the file's pictures, from its header.
bool MeasurePicture(TFileSource& file, decode::TMeasureReply& measure, std::string& reason);

// The replies of each request kind, from a decoded picture.
bool WriteDecodedPicture(const TRasterPicture& picture, decode::TDecodedPictureReply& reply,
                         TPixelFile& pixels, std::string& reason);
bool WritePreviewPicture(const TRasterPicture& picture, decode::TPreviewReply& preview,
                         TPixelFile& pixels, std::string& reason);
bool WriteSourcePicture(const TRasterPicture& picture, decode::TSourceReply& source,
                        TPixelFile& pixels, std::string& reason);

} // namespace pagewell::decoder

#endif
