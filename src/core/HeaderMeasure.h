#ifndef PAGEWELL_HEADER_MEASURE_H
#define PAGEWELL_HEADER_MEASURE_H

#include "core/DecodeOutcome.h"
#include "core/ImageMeasure.h"

#include <optional>
#include <string>

namespace velloc {
class TVellocStream;
}

namespace pagewell {

// The size and resolution a page is made from, read in this process from the header of a PNG,
// JPEG, JPEG 2000, GIF or TIFF file, with the same figures the image reader gives
// (MeasureImageFile), so that a conversion needs no helper process for these formats:
// - PNG: IHDR, and a pHYs chunk in pixels per metre before the image data;
// - JPEG: the first frame header, and the JFIF density in dots per inch or per centimetre, or
//   without one the resolution of the Exif block's first directory;
// - GIF: the logical screen;
// - JPEG 2000: the codestream's image size, and the display (else capture) resolution box;
// - TIFF: the frame's directory (the first by default), through libtiff, and its resolution
//   tags (none without them).
// Without a resolution the file gets the reader's default of 2835 dots per metre (72 dpi).
// Empty for other formats and for a header that cannot be read; the caller then asks the
// image reader.
// A GIF file's frames all have the size of its logical screen, an animated PNG file's that of
// its canvas; other formats have frame 0 only.
std::optional<TImageMeasure> MeasureFromHeader(const std::string& utf8FileName, uint32_t frame = 0);
// The same from a stream opened already, read from its start.
std::optional<TImageMeasure> MeasureFromHeader(velloc::TVellocStream& stream, uint32_t frame = 0);

// The size and resolution a page is made from: from the header where MeasureFromHeader reads
// it, from the image reader otherwise (a BMP file, for one, which has frame 0 only).
TDecoded<TImageMeasure> MeasurePageFile(const std::string& utf8FileName, uint32_t frame = 0);
// The same with the header read from a stream opened already; the image reader, when it is
// needed, opens the file by its name.
TDecoded<TImageMeasure> MeasurePageStream(velloc::TVellocStream& stream,
                                          const std::string& utf8FileName, uint32_t frame);

} // namespace pagewell

#endif
