#include "core/PagePlacement.h"

#include <gtest/gtest.h>

#include <string>

using namespace pagewell;

namespace {

// A 200 by 100 point area inside 10 and 20 point margins on 220 by 140 point paper.
TPageLayout Layout(TFitMode fit)
{
    TPageLayout layout;
    layout.Paper = TPageSize{220, 140};
    layout.Orientation = TPaperOrientation::Landscape;
    layout.Fit = fit;
    layout.MarginXPt = 10;
    layout.MarginYPt = 20;
    return layout;
}

} // namespace

TEST(PagePlacementTest, FitModesSizeAndCentreTheImage)
{
    struct TCase
    {
        const char* Name;
        TFitMode Fit;
        TPageSize Image;
        // Left, top, width and height in points from the page's top-left corner.
        double Left, Top, Width, Height;
        bool Clipped;
    };
    const TCase cases[] = {
        // Into: as large as fits, whether that makes it larger or smaller.
        {"into small", TFitMode::Into, {50, 50}, 60, 20, 100, 100, false},
        {"into large", TFitMode::Into, {800, 200}, 10, 45, 200, 50, false},
        // Fill: the area covered, the rest standing out past the margins.
        {"fill", TFitMode::Fill, {50, 50}, 10, -30, 200, 200, true},
        {"fill wide", TFitMode::Fill, {800, 200}, -90, 20, 400, 100, true},
        // Exact: stretched to the area.
        {"exact", TFitMode::Exact, {50, 50}, 10, 20, 200, 100, false},
        // Shrink: only an image larger than the area in either direction changes.
        {"shrink smaller", TFitMode::Shrink, {50, 50}, 85, 45, 50, 50, false},
        {"shrink taller", TFitMode::Shrink, {100, 150}, 76.6667, 20, 66.6667, 100, false},
        // Enlarge: only an image smaller in both directions changes; a larger one keeps its
        // size and is cut at the margins.
        {"enlarge smaller", TFitMode::Enlarge, {50, 50}, 60, 20, 100, 100, false},
        {"enlarge taller", TFitMode::Enlarge, {100, 150}, 60, -5, 100, 150, true},
        {"enlarge equal width", TFitMode::Enlarge, {200, 50}, 10, 45, 200, 50, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPagePlacement placement = PlaceOnPage(Layout(c.Fit), c.Image);
        EXPECT_EQ(placement.Page.WidthPt, 220);
        EXPECT_EQ(placement.Page.HeightPt, 140);
        EXPECT_NEAR(placement.LeftPt, c.Left, 1e-4);
        EXPECT_NEAR(placement.TopPt, c.Top, 1e-4);
        EXPECT_NEAR(placement.WidthPt, c.Width, 1e-4);
        EXPECT_NEAR(placement.HeightPt, c.Height, 1e-4);
        EXPECT_EQ(placement.Clipped, c.Clipped);
        // Cut, when it is, at the margins.
        EXPECT_EQ(placement.ClipLeftPt, 10);
        EXPECT_EQ(placement.ClipTopPt, 20);
        EXPECT_EQ(placement.ClipWidthPt, 200);
        EXPECT_EQ(placement.ClipHeightPt, 100);
    }
}

TEST(PagePlacementTest, PaperTurnsAsAskedAndImageSizeStaysTheDefault)
{
    TPageLayout layout;
    layout.Paper = TPageSize{100, 200};
    const TPageSize wide{30, 20};
    const TPageSize tall{20, 30};
    const TPageSize square{20, 20};
    EXPECT_EQ(PlaceOnPage(layout, wide).Page.WidthPt, 200);
    EXPECT_EQ(PlaceOnPage(layout, tall).Page.WidthPt, 100);
    EXPECT_EQ(PlaceOnPage(layout, square).Page.WidthPt, 100);
    layout.Orientation = TPaperOrientation::Portrait;
    EXPECT_EQ(PlaceOnPage(layout, wide).Page.WidthPt, 100);
    layout.Orientation = TPaperOrientation::Landscape;
    EXPECT_EQ(PlaceOnPage(layout, tall).Page.WidthPt, 200);

    // Without paper the page is the image with the margins around it.
    TPageLayout own;
    own.MarginXPt = 5;
    own.MarginYPt = 7;
    const TPagePlacement placement = PlaceOnPage(own, wide);
    EXPECT_EQ(placement.Page.WidthPt, 40);
    EXPECT_EQ(placement.Page.HeightPt, 34);
    EXPECT_EQ(placement.LeftPt, 5);
    EXPECT_EQ(placement.TopPt, 7);
    EXPECT_EQ(placement.WidthPt, 30);
}

TEST(PagePlacementTest, ReadsLengthsPapersAndMargins)
{
    constexpr double Mm = 72 / 25.4;
    struct TLength
    {
        const char* Text;
        double Points;
    };
    const TLength lengths[] = {{"12", 12},   {"12pt", 12},  {"10mm", 10 * Mm}, {"1.5cm", 15 * Mm},
                               {"2in", 144}, {"0.5IN", 36}, {"0", 0}};
    for (const TLength& length : lengths) {
        SCOPED_TRACE(length.Text);
        ASSERT_TRUE(ParseLengthPt(length.Text));
        EXPECT_NEAR(*ParseLengthPt(length.Text), length.Points, 1e-9);
    }
    for (const char* bad :
         {"", "mm", "-1mm", "1 mm", "1km", "inf", "nan", "1e9", "1,5cm", "12px"}) {
        EXPECT_FALSE(ParseLengthPt(bad)) << bad;
    }

    ASSERT_TRUE(ParsePaperSize("a4"));
    EXPECT_NEAR(ParsePaperSize("A4")->WidthPt, 595.2756, 1e-4);
    EXPECT_NEAR(ParsePaperSize("A4")->HeightPt, 841.8898, 1e-4);
    EXPECT_EQ(ParsePaperSize("Letter")->HeightPt, 792);
    EXPECT_EQ(ParsePaperSize("tabloid")->WidthPt, 792);
    EXPECT_NEAR(ParsePaperSize("B5")->WidthPt, 176 * Mm, 1e-9);
    EXPECT_NEAR(ParsePaperSize("210mmx297mm")->HeightPt, ParsePaperSize("A4")->HeightPt, 1e-9);
    EXPECT_EQ(ParsePaperSize("8.5inX11in")->WidthPt, 612);
    EXPECT_EQ(ParsePaperSize("300x200")->WidthPt, 300);
    // Paper longer than 200 inches is written in user units, as an image's own page is.
    EXPECT_EQ(ParsePaperSize("1000inx1in")->WidthPt, 72000);
    for (const char* bad :
         {"A6", "x", "100x", "100x0", "2x100", "100x100x100", "300in x 1in", "300000inx1in"}) {
        EXPECT_FALSE(ParsePaperSize(bad)) << bad;
    }

    EXPECT_EQ(ParseMargins("10"), (std::pair<double, double>{10, 10}));
    EXPECT_EQ(ParseMargins("1in:2in"), (std::pair<double, double>{72, 144}));
    for (const char* bad : {"", ":", "10:", ":10", "10:20:30", "-5"}) {
        EXPECT_FALSE(ParseMargins(bad)) << bad;
    }
}

// Margins are held against the paper as it will be turned: with auto, a turn they fit is
// enough up front, and each image is refused only on a turn they leave no room on. Fill and
// enlarge need room in one direction only.
TEST(PagePlacementTest, MarginsMustLeaveRoomOnThePaperAsTurned)
{
    const TPaperOrientation Auto = TPaperOrientation::Auto;
    const TPaperOrientation Portrait = TPaperOrientation::Portrait;
    const TPaperOrientation Landscape = TPaperOrientation::Landscape;
    struct TCase
    {
        double MarginX, MarginY;
        TPaperOrientation Orientation;
        TFitMode Fit;
        bool Refused;
    };
    // On 100 by 200 point paper.
    const TCase cases[] = {
        {49, 0, Auto, TFitMode::Into, false},
        // Fits portrait paper only.
        {49, 50, Auto, TFitMode::Into, false},
        {49, 50, Portrait, TFitMode::Into, false},
        {49, 50, Landscape, TFitMode::Into, true},
        // Fits landscape paper only.
        {60, 40, Auto, TFitMode::Into, false},
        {60, 40, Portrait, TFitMode::Exact, true},
        // Room down the paper only, either way it is turned.
        {60, 50, Auto, TFitMode::Into, true},
        {60, 50, Auto, TFitMode::Shrink, true},
        {60, 50, Auto, TFitMode::Fill, false},
        {60, 50, Landscape, TFitMode::Enlarge, false},
        // No room either way.
        {120, 110, Auto, TFitMode::Fill, true},
        {120, 110, Auto, TFitMode::Enlarge, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.MarginX) + ":" + std::to_string(c.MarginY) + " fit " +
                     std::to_string(static_cast<int>(c.Fit)) + " orientation " +
                     std::to_string(static_cast<int>(c.Orientation)));
        TPageLayout layout;
        layout.Paper = TPageSize{100, 200};
        layout.MarginXPt = c.MarginX;
        layout.MarginYPt = c.MarginY;
        layout.Orientation = c.Orientation;
        layout.Fit = c.Fit;
        EXPECT_EQ(LayoutProblem(layout), c.Refused
                                             ? "the margins leave no room for the image on the page"
                                             : "");
    }
    TPageLayout own;
    own.MarginXPt = 500;
    EXPECT_EQ(LayoutProblem(own), "");
    EXPECT_EQ(PagePlacementProblem(own, PlaceOnPage(own, {10, 10})), "");

    // Auto paper that fits landscape images only refuses the portrait ones.
    TPageLayout layout;
    layout.Paper = TPageSize{972, 504};
    layout.MarginXPt = 300;
    layout.MarginYPt = 10;
    EXPECT_EQ(LayoutProblem(layout), "");
    EXPECT_EQ(PagePlacementProblem(layout, PlaceOnPage(layout, {60, 40})), "");
    EXPECT_EQ(PagePlacementProblem(layout, PlaceOnPage(layout, {40, 60})),
              "the margins leave no room for the image on the page (the paper turned to "
              "portrait for it)");
    layout.Fit = TFitMode::Fill;
    EXPECT_EQ(PagePlacementProblem(layout, PlaceOnPage(layout, {40, 60})), "");
}

// Where the margins leave no room across the page, fill sizes the image by the height and cuts
// it at the page's sides, not at margins that cross over.
TEST(PagePlacementTest, ClipCrossesTheWholePageWhereTheMarginsLeaveNoRoom)
{
    TPageLayout layout = Layout(TFitMode::Fill);
    layout.Paper = TPageSize{200, 100};
    layout.MarginXPt = 150;
    layout.MarginYPt = 10;
    const TPagePlacement fill = PlaceOnPage(layout, {60, 40});
    EXPECT_DOUBLE_EQ(fill.LeftPt, 40);
    EXPECT_DOUBLE_EQ(fill.TopPt, 10);
    EXPECT_DOUBLE_EQ(fill.WidthPt, 120);
    EXPECT_DOUBLE_EQ(fill.HeightPt, 80);
    EXPECT_TRUE(fill.Clipped);
    EXPECT_EQ(fill.ClipLeftPt, 0);
    EXPECT_EQ(fill.ClipTopPt, 10);
    EXPECT_EQ(fill.ClipWidthPt, 200);
    EXPECT_EQ(fill.ClipHeightPt, 80);

    // Enlarge keeps an image it cannot enlarge at its size, centred.
    layout.Fit = TFitMode::Enlarge;
    const TPagePlacement enlarge = PlaceOnPage(layout, {60, 40});
    EXPECT_DOUBLE_EQ(enlarge.LeftPt, 70);
    EXPECT_DOUBLE_EQ(enlarge.TopPt, 30);
    EXPECT_DOUBLE_EQ(enlarge.WidthPt, 60);
}
