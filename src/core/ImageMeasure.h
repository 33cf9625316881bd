#ifndef PAGEWELL_IMAGE_MEASURE_H
#define PAGEWELL_IMAGE_MEASURE_H

#include "core/DecodeOutcome.h"

#include <cstdint>
#include <string>

namespace pagewell {

// What a page needs to know of an image: its size in pixels and its resolution in dots per
// metre (0 when the file names none).
struct TImageMeasure
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t DotsPerMeterX = 0;
    uint32_t DotsPerMeterY = 0;
};

// A page size in points, whole numbers.
struct TPageSize
{
    double WidthPt = 0;
    double HeightPt = 0;
};

// The size and resolution a page is made from, read by the image reader (pagewell-decode)
// from the image's header, no pixels decoded; for a GIF file the size is that of its logical
// screen, for a TIFF file that of its first page. Refused when the reader does not know the
// file's type, cannot read its header or finds no pixels in it, or when the name is no regular
// file that can be opened; ReaderFailed when the reader itself failed on the file.
TDecoded<TImageMeasure> MeasureImageFile(const std::string& utf8FileName);

// libtiff prints warnings about tags it does not know on standard error while it reads a
// directory. None of that is an error in the file; this keeps the library quiet for the whole
// process, for the TIFF files this process reads itself.
void QuietTiffMessages();

// The size and resolution the image list shows, read by the image reader without decoding any
// pixels: what a full load with FreeImage reports (for a GIF file, its first frame), for every
// file whose header FreeImage accepts; a GIF file's blocks are walked as FreeImage walks them.
// Refused when the type is unknown, the header is refused or the name is no regular file;
// ReaderFailed when the reader itself failed on the file. Damage behind the header (pixel data
// cut short or broken) is not looked for, so such a file is measured where a full load would
// have failed.
TDecoded<TImageMeasure> MeasureListedImage(const std::string& utf8FileName);

// Dots per metre as whole dots per inch, ties to even.
int64_t DotsPerInch(uint32_t dotsPerMeter);

// As DotsPerInch, but 0 (no resolution, or so low that it rounds to 0) counts as 72.
int64_t ResolutionDpi(uint32_t dotsPerMeter);

// Pixels times (72 / dpi), ties to even. A length that rounds to 0 (a tiny image at a high
// resolution) becomes 1 point, since a page without area is not a usable page.
double PageLengthPt(uint32_t pixels, int64_t dpi);

TPageSize PageSizeOf(const TImageMeasure& measure);

} // namespace pagewell

#endif
