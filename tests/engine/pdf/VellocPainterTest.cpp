/*
 * Checks the text the painter writes as page content. Each box first writes whatever graphics
 * state is pending (stroke colour, fill colour, line width, dash) and then its rectangle and
 * painting operator. Each image and each text object is wrapped in q/Q so that its own state never
 * leaks out. Box coordinates give the top edge, so the rectangle operand y is the top minus the
 * height. LoadContent replaces the text the painter starts from, ContentText returns it with a
 * final newline, and the change callback is called once a drawing call has finished.
 */
#include "engine/pdf/VellocPainter.h"

#include "engine/images/VellocImage.h"
#include "engine/pdf/VellocStructure.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace velloc;
using namespace std::string_view_literals;

namespace {

// A painter whose change callback counts its calls.
struct TCountedPainter
{
    // The callback captures this, so the count it bumps belongs to this object, and the tests use
    // the struct where it was made.
    TCountedPainter()
    {
        Painter.AttachChangeCallback([this] { ++Changes; });
    }
    TPDFPainter Painter;
    int Changes = 0;
};

} // namespace

TEST(VellocPainter, PaintsAConversionPage)
{
    TPDFStructure s;
    const TPDFImage image(s, "VellocIm1234abcd");
    TPDFPainter painter;
    painter.SetFillColor(128 / 255.0, 128 / 255.0, 128 / 255.0);
    painter.DrawBox(true, false, 0, 841.88976, 595.27559, 841.88976);
    painter.DrawImage(image, 0, 841.88976, 595.27559, 841.88976);
    EXPECT_EQ(painter.ContentText(), R"(0 0 0 RG
0.502 0.502 0.502 rg
1 w
[] 0 d
0 0 595.2756 841.8898 re
f
q
595.2756 0 0 841.8898 0 0 cm
/VellocIm1234abcd Do
Q
)"sv);
}

// Only the first box writes the default state. The second box, with top 60 and height 50, gives y
// 10. The later colour (1.5, -0.2, 0.25) is clamped to 1 0 0.25, and only that colour is written
// again.
TEST(VellocPainter, WritesPendingStateOnlyOnce)
{
    TPDFPainter painter;
    painter.DrawBox(true, false, 10, 110, 20, 100);
    painter.DrawBox(true, false, 30, 60, 5, 50);
    painter.SetFillColor(1.5, -0.2, 0.25);
    painter.DrawBox(true, false, 0, 1, 1, 1);
    // The white default fill comes first; later only the changed colour is repeated.
    EXPECT_EQ(painter.ContentText(), R"(0 0 0 RG
1 1 1 rg
1 w
[] 0 d
10 10 20 100 re
f
30 10 5 50 re
f
1 0 0.25 rg
0 0 1 1 re
f
)"sv);

    // A reset makes the whole state pending again.
    painter.ResetState();
    // After a reset, even a zero-sized, stroke-only box writes the full state again and uses S.
    painter.DrawBox(false, true, 0, 0, 0, 0);
    EXPECT_EQ(painter.ContentText(), "0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n0 0 0 0 re\nS\n"sv);
}

// The first box takes the state operators, so searching from "1.5 " finds only the second box: top
// 2 minus height 4 gives -2.
TEST(VellocPainter, ChoosesThePaintingOperator)
{
    const struct
    {
        bool Fill;
        bool Stroke;
        std::string_view Operator;
    } rows[] = {{true, false, "f"}, {false, true, "S"}, {true, true, "B"}, {false, false, "n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Operator);
        TPDFPainter painter;
        painter.DrawBox(true, true, 0, 0, 1, 1);
        painter.DrawBox(row.Fill, row.Stroke, 1.5, 2, 3, 4);
        const std::string text = painter.ContentText();
        EXPECT_EQ(text.substr(text.find("1.5 ")),
                  "1.5 -2 3 4 re\n" + std::string(row.Operator) + "\n");
    }
}

// 0.99995 rounds up to 1, and -0.00004 is clamped to 0 before rounding, so it never prints as a
// negative zero.
TEST(VellocPainter, ClampsColourComponents)
{
    const struct
    {
        double Red, Green, Blue;
        std::string_view Text;
    } rows[] = {
        {1.5, -0.2, 0.25, "1 0 0.25 rg\n"},
        {0, 0, 0, "0 0 0 rg\n"},
        {1 / 3.0, 2 / 3.0, 0.99995, "0.3333 0.6667 1 rg\n"},
        {-0.00004, 1e300, -1e300, "0 1 0 rg\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Text);
        TPDFPainter painter;
        painter.SetFillColor(row.Red, row.Green, row.Blue);
        painter.DrawBox(false, false, 0, 0, 0, 0);
        EXPECT_NE(painter.ContentText().find(row.Text), std::string::npos) << painter.ContentText();
    }
}

// Every image at (10, 300, 200, 100) gets a cm origin of y 300 - 100 = 200. The form keeps only
// the smaller side, 100, for both scales. Colour written inside q is lost at Q, so the closing box
// still writes the whole state.
TEST(VellocPainter, PlacesImagesByKind)
{
    TPDFStructure s;
    TPDFImage raster(s, "Raster");
    raster.SetSourceKind(ImageSourcePNG);
    raster.SetXObjectDict(ObjectAs<TPDFDictionary>(s.Parse("<< /ColorSpace /DeviceGray >>")));
    TPDFImage stencil(s, "Stencil");
    stencil.SetXObjectDict(
        ObjectAs<TPDFDictionary>(s.Parse("<< /ImageMask true /BitsPerComponent 1 >>")));
    TPDFImage form(s, "Form");
    form.SetSourceKind(ImageSourceMetafileForm);

    TPDFPainter painter;
    painter.SetFillColor(1, 0, 0);
    // A raster image, even a gray one, never writes the pending fill colour.
    painter.DrawImage(raster, 10, 300, 200, 100);
    // A stencil paints in the fill colour; it stays pending because Q drops it again.
    painter.DrawImage(stencil, 10, 300, 200, 100);
    painter.DrawImage(stencil, 10, 300, 200, 100);
    // A form scales by its smaller side.
    painter.DrawImage(form, 10, 300, 200, 100);
    painter.DrawBox(true, false, 0, 1, 1, 1);
    EXPECT_EQ(painter.ContentText(), R"(q
200 0 0 100 10 200 cm
/Raster Do
Q
q
1 0 0 rg
200 0 0 100 10 200 cm
/Stencil Do
Q
q
1 0 0 rg
200 0 0 100 10 200 cm
/Stencil Do
Q
q
100 0 0 100 10 200 cm
/Form Do
Q
0 0 0 RG
1 0 0 rg
1 w
[] 0 d
0 0 1 1 re
f
)"sv);
}

// The space and the slash in the name are written as #20 and #2F so that the name stays a single
// PDF name.
TEST(VellocPainter, WritesImageNamesAsPdfNames)
{
    TPDFStructure s;
    const TPDFImage image(s, "Im 1/2");
    TPDFPainter painter;
    painter.DrawImage(image, 0, 1, 1, 1);
    EXPECT_NE(painter.ContentText().find("\n/Im#201#2F2 Do\n"), std::string::npos);
}

// Each load replaces the previous content. A space is added after loaded text unless the text is
// empty or already ends in a space, so that the next operator is kept apart from it.
TEST(VellocPainter, LoadsAndReportsContent)
{
    TPDFPainter painter;
    EXPECT_EQ(painter.ContentText(), "\n");

    const struct
    {
        std::string_view Loaded;
        std::string_view Text;
    } rows[] = {
        {"", "\n"},
        {"q\n", "q\n \n"},
        {"0 0 m ", "0 0 m \n"},
        {"BT ET", "BT ET \n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Loaded);
        painter.LoadContent(row.Loaded);
        EXPECT_EQ(painter.ContentText(), row.Text);
    }

    // New operators follow the loaded content after the separating space.
    painter.LoadContent("Q\n");
    painter.DrawBox(false, false, 0, 0, 0, 0);
    EXPECT_EQ(painter.ContentText(), "Q\n 0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n0 0 0 0 re\nn\n");
}

// Setting a colour and loading content do not call back, while each box, each image and each reset
// does.
TEST(VellocPainter, CallsBackAfterEveryDrawing)
{
    TPDFStructure s;
    const TPDFImage image(s, "Im");
    TCountedPainter counted;
    TPDFPainter& painter = counted.Painter;

    painter.SetFillColor(0, 0, 0);
    painter.LoadContent("q\n");
    EXPECT_EQ(counted.Changes, 0);
    painter.DrawBox(true, false, 0, 0, 1, 1);
    painter.DrawImage(image, 0, 0, 1, 1);
    EXPECT_EQ(counted.Changes, 2);
    painter.ResetState();
    EXPECT_EQ(counted.Changes, 3);

    // Text seen by the callback is complete: the box is written before the call.
    std::string seen;
    // Attaching replaces the counting callback, which is why the count stays at 3 after further
    // drawing.
    painter.AttachChangeCallback([&] { seen = painter.ContentText(); });
    painter.DrawBox(true, false, 0, 0, 1, 1);
    EXPECT_EQ(seen, painter.ContentText());

    // Once the callback is detached, nothing updates seen, so it falls behind the content.
    painter.DetachChangeCallback();
    EXPECT_FALSE(painter.HasChangeCallback());
    painter.ResetState();
    painter.DrawBox(true, false, 5, 5, 1, 1);
    EXPECT_EQ(counted.Changes, 3);
    EXPECT_NE(seen, painter.ContentText());
}

// At two decimals, 0.125 becomes 0.13. The y operand is 841.88976 - (-0.001) = 841.89076, written
// as 841.89, and a height of -0.001 is written as 0.
TEST(VellocPainter, WritesOperandsWithItsPrecision)
{
    TPDFPainter painter;
    EXPECT_EQ(painter.Precision(), 4);
    painter.SetPrecision(2);
    painter.SetFillColor(1 / 3.0, 0, 0);
    painter.DrawBox(true, false, 0.125, 841.88976, 595.27559, -0.001);
    const std::string text = painter.ContentText();
    EXPECT_NE(text.find("\n0.33 0 0 rg\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n0.13 841.89 595.28 0 re\n"), std::string::npos) << text;
}

// Each orientation maps the image's unit square onto the same box, turned or mirrored; the
// clip stays for later images on the page until the page is chosen again.
TEST(VellocPainter, TurnsImagesAndClipsThemUntilReset)
{
    TPDFStructure s;
    const TPDFImage image(s, "Im");
    TPDFPainter painter;
    const std::string_view matrices[] = {
        "30 0 0 20 10 5 cm",   "-30 0 0 20 40 5 cm",   "-30 0 0 -20 40 25 cm",
        "30 0 0 -20 10 25 cm", "0 -20 -30 0 40 25 cm", "0 -20 30 0 10 25 cm",
        "0 20 30 0 10 5 cm",   "0 20 -30 0 40 5 cm",
    };
    // The box spans x 10 to 40 and y 5 to 25. Mirrored orientations move the origin to the
    // opposite edge (40 or 25), and orientations 5 to 8 swap the axes, so the image's x runs along
    // the 20-unit side. Drawing without an orientation gives the same matrix as orientation 1.
    for (int32_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        painter.ResetState();
        painter.DrawImage(image, 10, 25, 30, 20, orientation);
        EXPECT_EQ(painter.ContentText(),
                  "q\n" + std::string(matrices[orientation - 1]) + "\n/Im Do\nQ\n");
    }

    painter.ResetState();
    // The clip rectangle (top 100, height 80, so y 20) is repeated inside each image's q before
    // its cm. The box drawn between the images is not clipped, and the reset at the end removes
    // the clip.
    painter.SetImageClip(0, 100, 50, 80);
    painter.DrawImage(image, 10, 25, 30, 20);
    painter.DrawBox(true, false, 0, 100, 50, 80);
    painter.DrawImage(image, 10, 25, 30, 20, 6);
    EXPECT_EQ(painter.ContentText(), R"(q
0 20 50 80 re
W
n
30 0 0 20 10 5 cm
/Im Do
Q
0 0 0 RG
1 1 1 rg
1 w
[] 0 d
0 20 50 80 re
f
q
0 20 50 80 re
W
n
0 -20 30 0 10 25 cm
/Im Do
Q
)"sv);
    painter.ResetState();
    painter.DrawImage(image, 10, 25, 30, 20);
    EXPECT_EQ(painter.ContentText(), "q\n30 0 0 20 10 5 cm\n/Im Do\nQ\n");
}

// A text object keeps its text state to itself, leaves the pending box state pending and
// reaches the page's stream once, when it closes.
TEST(VellocPainter, WritesATextObjectBetweenBoxes)
{
    // The pending grey fill is not written inside the text object; it first appears before the
    // later box. At two decimals, 10.125 becomes 10.13, 1000/3 becomes 333.33 and 72.004 becomes
    // 72.
    TCountedPainter counted;
    TPDFPainter& painter = counted.Painter;
    painter.SetPrecision(2);
    painter.SetFillColor(0.5, 0.5, 0.5);
    painter.BeginText();
    EXPECT_TRUE(painter.InText());
    painter.SetTextRenderMode(3);
    painter.SetFont("VellocTx", 10.125);
    painter.SetHorizontalScaling(1000 / 3.0);
    painter.SetTextMatrix(1, 0, 0, 1, 72.004, -0.5);
    // Each UTF-16 unit, including U+FFFD, is written as four hex digits in a single TJ string.
    painter.ShowCodes(u"He\u00E9\uFFFD ");
    EXPECT_EQ(counted.Changes, 0);
    // Ending the text object is the first call back; the setters inside BT made none.
    painter.EndText();
    EXPECT_FALSE(painter.InText());
    EXPECT_EQ(counted.Changes, 1);
    painter.DrawBox(true, false, 0, 1, 1, 1);
    EXPECT_EQ(painter.ContentText(), R"(q
BT
3 Tr
/VellocTx 10.13 Tf
333.33 Tz
1 0 0 1 72 -0.5 Tm
[<0048006500E9FFFD0020>] TJ
ET
Q
0 0 0 RG
0.5 0.5 0.5 rg
1 w
[] 0 d
0 0 1 1 re
f
)"sv);
}

// Content never ends inside a text object: a box or an image closes one left open, a second
// BeginText too, and a stray EndText writes nothing.
TEST(VellocPainter, ClosesATextObjectLeftOpen)
{
    TPDFStructure s;
    const TPDFImage image(s, "Im");
    TPDFPainter painter;
    // With no text object open, EndText leaves the content empty.
    painter.EndText();
    EXPECT_EQ(painter.ContentText(), "\n");
    painter.BeginText();
    // A second BeginText first closes the open object, which leaves an empty q BT ET Q.
    painter.BeginText();
    // The image closes the text object left open before writing its own q.
    painter.DrawImage(image, 0, 1, 1, 1);
    painter.BeginText();
    painter.DrawBox(false, false, 0, 0, 0, 0);
    EXPECT_EQ(painter.ContentText(),
              "q\nBT\nET\nQ\nq\nBT\nET\nQ\nq\n1 0 0 1 0 0 cm\n/Im Do\nQ\n"
              "q\nBT\nET\nQ\n0 0 0 RG\n1 1 1 rg\n1 w\n[] 0 d\n0 0 0 0 re\nn\n"sv);
    painter.BeginText();
    // A reset also leaves the painter outside any text object.
    painter.ResetState();
    EXPECT_FALSE(painter.InText());
}
