#ifndef PAGEWELL_DECODER_OPENJPEG_READS_H
#define PAGEWELL_DECODER_OPENJPEG_READS_H

// The reader's work on JPEG 2000 files (JP2 files and raw codestreams), with OpenJPEG. Each
// function answers false with a reason when the file cannot be read.

#include "core/DecodeProtocol.h"
#include "decoder/PictureReads.h"
#include "decoder/PixelFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pagewell::decoder {

class TFileSource;

// One decoded component: its own size (a subsampled one is smaller than the image) and
// samples, rows from the top.
struct TJPEG2000Plane
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    // The component's sampling distances on the image grid.
    uint32_t StepX = 1;
    uint32_t StepY = 1;
    uint32_t Depth = 0;
    bool Signed = false;
    // An opacity channel, as the file's channel definition names it.
    bool Alpha = false;
    std::vector<int32_t> Samples;
};

enum class TJPEG2000Colors : uint8_t { Unknown, Gray, SRGB, SYCC, CMYK, Other };

// A JPEG 2000 picture decoded into its planes, palette and channel definitions applied: what a
// converter that writes the picture anew takes.
struct TJPEG2000Planes
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<TJPEG2000Plane> Planes;
    TJPEG2000Colors Colors = TJPEG2000Colors::Unknown;
    // The file's ICC profile, empty without one.
    std::string Profile;
};

// Whether the file starts as a JP2 file or a raw codestream.
bool IsJPEG2000File(TFileSource& file);

// Decodes the whole file, at 1 / 2^reduce of its size (the codestream permitting).
bool DecodeJPEG2000(TFileSource& file, uint32_t reduce, TJPEG2000Planes& planes,
                    std::string& reason);

// The picture the engine writes anew for a file that cannot be passed through: grey or RGB (sYCC
// turned into RGB), 8 bits, or 16 for deeper samples, the first opacity channel as alpha,
// subsampled channels spread over the image grid, the colour box's ICC profile and the
// resolution boxes' resolution. Other colours (CMYK, more channels) are refused with the reason.
bool ReadJPEG2000Picture(TFileSource& file, TRasterPicture& picture, std::string& reason);

// Reads the header and decodes the smallest resolution, which walks all coded data: damage there
// is found without decoding the picture at full size.
bool CheckJPEG2000Header(TFileSource& file, decode::TJPEG2000Reply& header, std::string& reason);

// The size and resolution (from the resolution boxes; 72 dpi without them).
bool MeasureJPEG2000(TFileSource& file, decode::TMeasureReply& measure, std::string& reason);

// The preview's 32-bit B, G, R, A picture, reduced by powers of two while it still covers
// maxWidth x maxHeight (0 x 0: full size).
bool ReadJPEG2000Preview(TFileSource& file, uint32_t maxWidth, uint32_t maxHeight,
                         decode::TPreviewReply& preview, TPixelFile& pixels, std::string& reason);

// The samples as stored, gray or three channels, for --verify.
bool ReadJPEG2000Source(TFileSource& file, decode::TSourceReply& source, TPixelFile& pixels,
                        std::string& reason);

} // namespace pagewell::decoder

#endif
