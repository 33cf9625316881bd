#ifndef PAGEWELL_RECOGNITION_PIXELS_H
#define PAGEWELL_RECOGNITION_PIXELS_H

#include "core/TextRecognition.h"
#include "core/VerifyRaster.h"

#include <cstdint>

namespace pagewell {

// A page's picture as the recogniser must read it: upright as the page shows it (EXIF
// orientation 1 to 8), composited over the background colour (0xBBGGRR), 8 bits a sample, gray
// when picture and background are gray and RGB otherwise. CMYK samples are taken as plain ink
// amounts. The resolution is the file's, swapped for a turned picture; 0 when it has none.
TRecognitionImage RecognitionImageOf(const TSourcePicture& picture, int32_t orientation,
                                     uint32_t background, double dpiX, double dpiY);

// Whether an orientation turns the picture a quarter, so that its width is shown as height.
bool TurnsQuarter(int32_t orientation);

} // namespace pagewell

#endif
