#ifndef PAGEWELL_PAGE_PLAN_H
#define PAGEWELL_PAGE_PLAN_H

#include "core/ImageMeasure.h"

#include <cstdint>
#include <string>

namespace pagewell {

// What a dry run tells of one page before anything is written.
struct TPagePlan
{
    std::u16string SourceFile;
    // "PNG", "JPEG", "TIFF", "GIF", "BMP", as FreeImage tells it by content.
    std::string Format;
    TImageMeasure Measure;
    TPageSize Size;
    // The file's image data goes into the PDF as it is (the converter's rule for its format).
    bool PassedThrough = false;
};

// Fills format and pass-through from the file's content; measure and size come from the run.
void DescribeSource(TPagePlan& plan);

// "page 2: a.png: PNG, 640 x 480 px, 96 x 96 dpi, 480 x 360 pt (169.3 x 127 mm), landscape,
// passed through".
std::string PagePlanLine(int32_t pageNumber, const TPagePlan& plan);

// The value with exactly `decimals` digits after a "." whatever the locale ("0.50").
std::string FixedDecimal(double value, int decimals);

// "12345 bytes (12.1 KB)": the estimated size of the file.
std::string SizeText(int64_t bytes);

} // namespace pagewell

#endif
