/*
 * Turns a page layout (optional paper, orientation, fit mode, margins) into a page size and an
 * image rectangle, and parses the command-line text that builds such a layout. Without paper,
 * PlaceOnPage grows the page around the image. With paper, it turns the paper, sizes the image by
 * the fit mode, centres it in the area inside the margins and lets SetClip choose where it is cut.
 * LayoutProblem checks a layout once before any image is placed, and PagePlacementProblem checks
 * each page as it was turned for its image. Both use RoomOn and FitsRoom, so their verdicts agree
 * with the clip that SetClip sets.
 */
#include "core/PagePlacement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace pagewell {

namespace {

constexpr double PointsPerInch = 72.0;
// One millimetre is 72 / 25.4 ≈ 2.835 points, so A4's 210 mm width becomes about 595.3 points.
constexpr double PointsPerMm = PointsPerInch / 25.4;

struct TNamedPaper
{
    std::string_view Name;
    double WidthPt;
    double HeightPt;
};

// Every named size is stored portrait. ParsePaperSize returns it as stored, and TurnedPaper
// reorders the sides as needed.
constexpr std::array<TNamedPaper, 7> NamedPapers = {{
    {"A3", 297 * PointsPerMm, 420 * PointsPerMm},
    {"A4", 210 * PointsPerMm, 297 * PointsPerMm},
    {"A5", 148 * PointsPerMm, 210 * PointsPerMm},
    {"B5", 176 * PointsPerMm, 250 * PointsPerMm},
    {"Letter", 612, 792},
    {"Legal", 612, 1008},
    {"Tabloid", 792, 1224},
}};

struct TUnit
{
    std::string_view Suffix;
    double Points;
};

// No suffix ends another suffix, so the first match in ParseLengthPt is the only possible one.
constexpr std::array<TUnit, 4> Units = {{
    {"pt", 1},
    {"mm", PointsPerMm},
    {"cm", 10 * PointsPerMm},
    {"in", PointsPerInch},
}};

// ASCII only: a locale must not change what the command line means.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first, so std::equal never reads past the end of b.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// The scale that brings the image into the area, proportions kept; cover takes the larger.
double ScaleInto(TPageSize image, double areaWidth, double areaHeight, bool cover)
{
    // For a 200x100 image in a 400x400 area, sx = 2 and sy = 4: into takes 2 (400x200, fits), fill
    // takes 4 (800x400, cut across).
    const double sx = areaWidth / image.WidthPt;
    const double sy = areaHeight / image.HeightPt;
    return cover ? std::max(sx, sy) : std::min(sx, sy);
}

// Requires layout.Paper to be set. Under auto only a strictly wider image gets landscape paper, so
// a square image gets portrait.
TPageSize TurnedPaper(const TPageLayout& layout, TPageSize image)
{
    TPageSize paper = *layout.Paper;
    const double shortSide = std::min(paper.WidthPt, paper.HeightPt);
    const double longSide = std::max(paper.WidthPt, paper.HeightPt);
    switch (layout.Orientation) {
    case TPaperOrientation::Portrait:
        return {shortSide, longSide};
    case TPaperOrientation::Landscape:
        return {longSide, shortSide};
    case TPaperOrientation::Auto:
        break;
    }
    return image.WidthPt > image.HeightPt ? TPageSize{longSide, shortSide}
                                          : TPageSize{shortSide, longSide};
}

// The margins leave no room across the paper, or down it.
struct TRoom
{
    bool Across = true;
    bool Down = true;
};

// The comparison is strict, so margins that use up a side exactly also leave no room. For example,
// 2 * 300 on a 595-point width gives no room across.
TRoom RoomOn(const TPageLayout& layout, TPageSize paper)
{
    return {2 * layout.MarginXPt < paper.WidthPt, 2 * layout.MarginYPt < paper.HeightPt};
}

// Fill covers the area, and enlarge keeps an image it cannot enlarge at its size: neither needs
// room in both directions, while the other fits size the image into the area's width and height.
bool FitsRoom(TFitMode fit, TRoom room)
{
    // Without room in either direction, every fit mode fails.
    if (room.Across && room.Down) {
        return true;
    }
    return (fit == TFitMode::Fill || fit == TFitMode::Enlarge) && (room.Across || room.Down);
}

constexpr std::string_view NoRoom = "the margins leave no room for the image on the page";

// Where there is no room in a direction, the clip spans the whole page that way: origin 0, width
// or height of the page.
void SetClip(const TPageLayout& layout, TPagePlacement& placement)
{
    const TRoom room = RoomOn(layout, placement.Page);
    placement.ClipLeftPt = room.Across ? layout.MarginXPt : 0;
    placement.ClipTopPt = room.Down ? layout.MarginYPt : 0;
    placement.ClipWidthPt = placement.Page.WidthPt - 2 * placement.ClipLeftPt;
    placement.ClipHeightPt = placement.Page.HeightPt - 2 * placement.ClipTopPt;
}

} // namespace

TPagePlacement PlaceOnPage(const TPageLayout& layout, TPageSize imagePt)
{
    TPagePlacement placement;
    const double mx = layout.MarginXPt;
    const double my = layout.MarginYPt;
    // Without paper the image keeps its own size and is never clipped, and the clip fields stay 0.
    if (!layout.Paper) {
        placement.Page = {imagePt.WidthPt + 2 * mx, imagePt.HeightPt + 2 * my};
        placement.LeftPt = mx;
        placement.TopPt = my;
        placement.WidthPt = imagePt.WidthPt;
        placement.HeightPt = imagePt.HeightPt;
        return placement;
    }
    placement.Page = TurnedPaper(layout, imagePt);
    const double areaWidth = placement.Page.WidthPt - 2 * mx;
    const double areaHeight = placement.Page.HeightPt - 2 * my;
    double width = imagePt.WidthPt;
    double height = imagePt.HeightPt;
    // An image that matches the area exactly in one side and is smaller in the other is neither
    // larger nor smaller, so shrink and enlarge both keep its size.
    const bool larger = width > areaWidth || height > areaHeight;
    const bool smaller = width < areaWidth && height < areaHeight;
    switch (layout.Fit) {
    // Exact drops the proportions; each side is stretched on its own.
    case TFitMode::Exact:
        width = areaWidth;
        height = areaHeight;
        break;
    case TFitMode::Into:
    case TFitMode::Fill:
    case TFitMode::Shrink:
    case TFitMode::Enlarge:
        if (layout.Fit == TFitMode::Into || layout.Fit == TFitMode::Fill ||
            (layout.Fit == TFitMode::Shrink && larger) ||
            (layout.Fit == TFitMode::Enlarge && smaller)) {
            const double scale =
                ScaleInto(imagePt, areaWidth, areaHeight, layout.Fit == TFitMode::Fill);
            width *= scale;
            height *= scale;
        }
        break;
    }
    placement.WidthPt = width;
    placement.HeightPt = height;
    // An image larger than the area gets a negative offset from the margin. For example, area 400,
    // width 800 and margin 20 give left = 20 - 200 = -180.
    placement.LeftPt = mx + (areaWidth - width) / 2;
    placement.TopPt = my + (areaHeight - height) / 2;
    // A rounding hair beyond the area is no reason to clip.
    constexpr double Tolerance = 1e-6;
    // Clipped is judged against the area inside the margins, not against the clip rectangle
    // SetClip widens.
    placement.Clipped = width > areaWidth + Tolerance || height > areaHeight + Tolerance;
    SetClip(layout, placement);
    return placement;
}

// The check depends only on the paper and the margins and runs before any image is known. It tries
// both turns of the paper built from its short and long sides.
std::string LayoutProblem(const TPageLayout& layout)
{
    if (!layout.Paper) {
        return {};
    }
    const TPageSize paper = *layout.Paper;
    const TPageSize portrait{std::min(paper.WidthPt, paper.HeightPt),
                             std::max(paper.WidthPt, paper.HeightPt)};
    const TPageSize landscape{portrait.HeightPt, portrait.WidthPt};
    const bool fitsPortrait = FitsRoom(layout.Fit, RoomOn(layout, portrait));
    const bool fitsLandscape = FitsRoom(layout.Fit, RoomOn(layout, landscape));
    // With auto the paper turns for each image; a turn that does not fit fails only the images
    // it is turned for.
    const bool fits = layout.Orientation == TPaperOrientation::Portrait    ? fitsPortrait
                      : layout.Orientation == TPaperOrientation::Landscape ? fitsLandscape
                                                                           : fitsPortrait ||
                                                                                 fitsLandscape;
    return fits ? std::string() : std::string(NoRoom);
}

std::string PagePlacementProblem(const TPageLayout& layout, const TPagePlacement& placement)
{
    if (!layout.Paper || FitsRoom(layout.Fit, RoomOn(layout, placement.Page))) {
        return {};
    }
    // A square page counts as landscape here.
    const bool portrait = placement.Page.WidthPt < placement.Page.HeightPt;
    return std::string(NoRoom) + " (the paper turned to " +
           (portrait ? "portrait" : "landscape") + " for it)";
}

std::optional<double> ParseLengthPt(std::string_view text)
{
    // The unit is stripped before the number is read, so "12mm" gives 12 * 2.835 ≈ 34.0 points,
    // and "10MM" is accepted too.
    double unitPoints = 1;
    for (const TUnit& unit : Units) {
        if (EndsWithIgnoringCase(text, unit.Suffix)) {
            text.remove_suffix(unit.Suffix.size());
            unitPoints = unit.Points;
            break;
        }
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars rejects leading whitespace and '+'. The stop check rejects trailing text, and
    // isfinite drops "inf" and "nan", which from_chars parses. A bare unit such as "mm" leaves
    // empty text.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    const double points = value * unitPoints;
    // The limit is applied after conversion, so it holds for every unit.
    if (points > MaxPaperSidePt) {
        return std::nullopt;
    }
    return points;
}

std::optional<TPageSize> ParsePaperSize(std::string_view text)
{
    // Names are matched before any split at x, so "Tabloid" is never split there.
    for (const TNamedPaper& paper : NamedPapers) {
        if (EqualsIgnoringCase(text, paper.Name)) {
            return TPageSize{paper.WidthPt, paper.HeightPt};
        }
    }
    // The text splits at the first x of either case: "210mmx297mm" gives "210mm" and "297mm". No
    // unit suffix contains an x.
    const size_t by = text.find_first_of("xX");
    if (by == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<double> width = ParseLengthPt(text.substr(0, by));
    const std::optional<double> height = ParseLengthPt(text.substr(by + 1));
    // Sides below MinPageSidePt are rejected here. ParseLengthPt already caps each side at
    // MaxPaperSidePt.
    if (!width || !height || *width < MinPageSidePt || *height < MinPageSidePt) {
        return std::nullopt;
    }
    return TPageSize{*width, *height};
}

std::optional<std::pair<double, double>> ParseMargins(std::string_view text)
{
    // Without a colon, substr(0, npos) is the whole text, and that length is used for both
    // directions. "10mm:5mm" gives 28.3 points across and 14.2 points down.
    const size_t colon = text.find(':');
    const std::optional<double> horizontal = ParseLengthPt(text.substr(0, colon));
    const std::optional<double> vertical =
        colon == std::string_view::npos ? horizontal : ParseLengthPt(text.substr(colon + 1));
    if (!horizontal || !vertical) {
        return std::nullopt;
    }
    return std::pair{*horizontal, *vertical};
}

std::optional<TFitMode> ParseFitMode(std::string_view text)
{
    // The names are matched in any ASCII case; any other text yields no mode.
    constexpr std::pair<std::string_view, TFitMode> Modes[] = {
        {"into", TFitMode::Into},     {"fill", TFitMode::Fill},       {"exact", TFitMode::Exact},
        {"shrink", TFitMode::Shrink}, {"enlarge", TFitMode::Enlarge},
    };
    for (const auto& [name, mode] : Modes) {
        if (EqualsIgnoringCase(text, name)) {
            return mode;
        }
    }
    return std::nullopt;
}

std::optional<TPaperOrientation> ParsePaperOrientation(std::string_view text)
{
    // The lookup works like the fit modes: any ASCII case, and empty for an unknown name.
    constexpr std::pair<std::string_view, TPaperOrientation> Orientations[] = {
        {"auto", TPaperOrientation::Auto},
        {"portrait", TPaperOrientation::Portrait},
        {"landscape", TPaperOrientation::Landscape},
    };
    for (const auto& [name, orientation] : Orientations) {
        if (EqualsIgnoringCase(text, name)) {
            return orientation;
        }
    }
    return std::nullopt;
}

} // namespace pagewell
