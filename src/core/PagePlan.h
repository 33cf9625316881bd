#ifndef PAGEWELL_PAGE_PLAN_H
#define PAGEWELL_PAGE_PLAN_H

#include "core/ImageMeasure.h"
#include "core/PagePlacement.h"
#include "core/PageSource.h"

#include <cstdint>
#include <string>

namespace velloc {
class TVellocStream;
}

namespace pagewell {

// What a dry run tells of one page before anything is written.
struct TPagePlan
{
    TPageSource Source;
    // "PNG", "JPEG", "JPEG 2000", "TIFF", "GIF", "BMP", told by content.
    std::string Format;
    TImageMeasure Measure;
    // The page and where the image goes on it, after paper, fit and margins.
    TPagePlacement Placement;
    // The EXIF orientation the image is drawn with, 1 (upright) to 8.
    int32_t Orientation = 1;
    // The file's image data goes into the PDF as it is (the converter's rule for its format).
    bool PassedThrough = false;
    // Why a file of a format that is passed through is not ("it has an alpha channel").
    std::string ReencodeReason;
    // A 1-bit picture of a compact run, stored Group 4 fax-coded when that is smaller.
    bool FaxIfSmaller = false;
    // The languages the page's text is recognised in; empty when it is not.
    std::string OcrLanguages;
};

// Fills format, pass-through and, for a compact run, fax coding from the content of the source's
// file, open already; measure, placement and orientation come from the run.
void DescribeSource(TPagePlan& plan, velloc::TVellocStream& file, bool compact = false);

// "page 2: a.png: PNG, 640 x 480 px, 96 x 96 dpi, 480 x 360 pt (169.3 x 127 mm), landscape,
// passed through"; a 1-bit picture of a compact run adds ", or re-encoded as CCITT G4 if
// smaller" to "passed through" or ", as CCITT G4 if smaller" to "re-encoded"; an image that does
// not fill its page has its size on it after the page's
// ("image 400 x 300 pt"), and one that is turned or mirrored says so after the page's shape. A
// page longer than 14,400 pt tells its user unit with its size ("(7055.6 x 17.6 mm, user unit
// 2)").
std::string PagePlanLine(int32_t pageNumber, const TPagePlan& plan);

// The value with exactly `decimals` digits after a "." whatever the locale ("0.50").
std::string FixedDecimal(double value, int decimals);

// "12345 bytes (12.1 KB)": the estimated size of the file.
std::string SizeText(int64_t bytes);

} // namespace pagewell

#endif
