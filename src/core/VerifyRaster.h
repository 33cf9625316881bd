#ifndef PAGEWELL_VERIFY_RASTER_H
#define PAGEWELL_VERIFY_RASTER_H

#include "core/DecodeOutcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloc {
class TPDFFileReader;
class TPDFObject;
class TPDFStream;
} // namespace velloc

namespace pagewell {

// Samples of a picture in one common form for comparison: rows from the top, interleaved
// channels (1 gray, 3 RGB, 4 CMYK), each sample 8 or 16 bits deep. Palettes are looked up and
// samples of 1, 2 or 4 bits are scaled to 8 bits, so that the same picture gives the same
// raster whether it comes from a PDF image or from FreeImage.
struct TRaster
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Channels = 0;
    uint32_t Depth = 8;
    std::vector<uint16_t> Samples;
};

// A source file as FreeImage decodes it: the colour samples and, when the file has an alpha
// channel, its samples as a one-channel raster.
struct TSourcePicture
{
    TRaster Color;
    std::optional<TRaster> Alpha;
};

// The colours of an image's colour space: a device space, an ICCBased one (its profile's /N
// channels) or an indexed space over either.
struct TColorSpace
{
    uint32_t Channels = 0;
    // For an indexed space: the base colours of every index, Channels bytes each.
    bool Indexed = false;
    uint32_t HighestIndex = 0;
    std::string Lookup;
};

// False when the object is no colour space the converter writes.
bool ReadColorSpace(velloc::TPDFFileReader& reader, velloc::TPDFObject* obj, TColorSpace& space);

// Decodes the file's page or frame (from 0) with FreeImage, in the image reader process, as it
// is (no conversion of depth, no compositing). A GIF file's frame, a still GIF's one picture
// alike, and an animated PNG file's frame are composed there as a browser shows them, from
// FreeImage's decoding of each frame, with an alpha channel where any pixel is not opaque.
// Refused, with a reason, when FreeImage
// cannot decode it; ReaderFailed when the reader itself failed on the file.
TDecoded<TSourcePicture> DecodeSourcePicture(const std::string& utf8FileName, uint32_t frame = 0);

// The source picture of an image held in memory (a JPEG 2000 stream read from a PDF file),
// decoded by the image reader process as a file of that content would be.
TDecoded<TSourcePicture> DecodeSourceBytes(std::string_view file);

// Decodes an image XObject read from a PDF file: its filters undone, its colour space (also an
// indexed one) and Decode array applied. Empty, with a reason, when it cannot be decoded here.
std::optional<TRaster> DecodePdfImage(velloc::TPDFFileReader& reader, velloc::TPDFStream& image,
                                      std::string& reason);

// Empty when both hold the same samples; otherwise the first difference in words, such as
// "pixel (3, 0): 255 0 0 in the PDF, 254 0 0 in the source". A gray raster is compared with an
// RGB one as if each gray sample were three equal ones.
std::string CompareRasters(const TRaster& pdf, const TRaster& source);

// How the image's soft mask differs from the source's alpha samples (none: the source is
// opaque); empty when they agree.
std::string SoftMaskDifference(velloc::TPDFFileReader& reader, velloc::TPDFStream& image,
                               const TRaster* sourceAlpha);

// The rasters one above the other; all must have the same width, channels and depth.
std::optional<TRaster> StackRasters(std::vector<TRaster> parts);

} // namespace pagewell

#endif
