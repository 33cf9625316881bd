#ifndef PAGEWELL_PAGE_PLACEMENT_H
#define PAGEWELL_PAGE_PLACEMENT_H

#include "core/ImageMeasure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pagewell {

// How an image is sized into the area inside the margins.
enum class TFitMode : uint8_t {
    // As large as fits, proportions kept.
    Into,
    // Covers the whole area, proportions kept; what stands out is cut off.
    Fill,
    // Stretched to the area.
    Exact,
    // As Into for an image larger than the area in either direction, else its own size.
    Shrink,
    // As Into for an image smaller than the area in both directions, else its own size.
    Enlarge,
};

enum class TPaperOrientation : uint8_t {
    // Landscape paper for a landscape image, portrait paper otherwise.
    Auto,
    Portrait,
    Landscape,
};

struct TPageLayout
{
    // Without paper every page is as large as its image, plus the margins.
    std::optional<TPageSize> Paper;
    TPaperOrientation Orientation = TPaperOrientation::Auto;
    TFitMode Fit = TFitMode::Into;
    // Left and right, top and bottom.
    double MarginXPt = 0;
    double MarginYPt = 0;
};

// A page and where its image goes, in points from the page's top-left corner.
struct TPagePlacement
{
    TPageSize Page;
    double LeftPt = 0;
    double TopPt = 0;
    double WidthPt = 0;
    double HeightPt = 0;
    // The image stands out of the area inside the margins, which must cut it.
    bool Clipped = false;
    // Where it is cut: the area inside the margins, but across the whole page in a direction in
    // which the margins leave no room (fill and enlarge take such margins).
    double ClipLeftPt = 0;
    double ClipTopPt = 0;
    double ClipWidthPt = 0;
    double ClipHeightPt = 0;
};

// The page for an image whose size as shown (already turned upright) is imagePt; the image is
// centred in the area inside the margins.
TPagePlacement PlaceOnPage(const TPageLayout& layout, TPageSize imagePt);

// Why the layout cannot hold any image (margins that leave no room on the paper, however it
// is turned); empty when it can. Fill and enlarge need room in one direction only: the image
// covers the page, or keeps its size, in the other.
std::string LayoutProblem(const TPageLayout& layout);

// Why the margins leave no room for an image on the paper as it is turned for it (the page of
// its placement); empty when they leave it, and always without paper.
std::string PagePlacementProblem(const TPageLayout& layout, const TPagePlacement& placement);

// A length with an optional unit: pt, mm, cm or in; a bare number is in points. Empty for
// anything else, including negative, infinite and absurdly large lengths (past MaxPaperSidePt).
std::optional<double> ParseLengthPt(std::string_view text);

// A paper name (A3, A4, A5, B5, Letter, Legal, Tabloid, any case) or WIDTHxHEIGHT of two
// lengths ("210mmx297mm"), as given: portrait names stay portrait.
std::optional<TPageSize> ParsePaperSize(std::string_view text);

// "L" for all four sides or "H:V" for left and right, then top and bottom.
std::optional<std::pair<double, double>> ParseMargins(std::string_view text);

std::optional<TFitMode> ParseFitMode(std::string_view text);
std::optional<TPaperOrientation> ParsePaperOrientation(std::string_view text);

// Sides of a page that PDF viewers accept: at least 3 points, at most 200 inches. A longer page
// is written in user units of several points, as far as the longest paper.
constexpr double MinPageSidePt = 3;
constexpr double MaxPageSidePt = 14400;
constexpr double MaxPaperSidePt = MaxPageSidePt * 1024;

} // namespace pagewell

#endif
