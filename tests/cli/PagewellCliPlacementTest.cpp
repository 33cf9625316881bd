// Pages as people print them, through pagewell-cli: images turned upright by their EXIF
// orientation, and placed on paper with a fit and margins. Pages are rendered with MuPDF and
// compared with what ImageMagick makes of the same files.

#include "../support/CliRunTools.h"
#include "../support/ExifBytes.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngBytes.h"
#include "../support/PngDecodeTools.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

// 37 by 29 pixels of smooth noise: no turn or mirror of it looks like another.
void MakeUpright(const TTempFolder& folder)
{
    Make(folder, "convert -size 37x29 xc: -seed 3 +noise Random -blur 0x2 -depth 8" + Density +
                     "upright.png");
}

TRgbPicture Decode(const TTempFolder& folder, const std::string& file, const std::string& ops)
{
    const std::string ppm = folder / "expected.ppm";
    const TCommandResult run = RunCommand("convert " + ShellQuote(folder / file) + " " + ops +
                                          " -colorspace sRGB -depth 8 " + ShellQuote(ppm));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    return ReadPnm(ppm);
}

std::string Cli(const std::string& pdf, const std::string& options,
                const std::vector<std::string>& inputs)
{
    return "--quiet -o " + ShellQuote(pdf) + " " + options + " " + Quoted(inputs);
}

// ImageMagick's operation that shows a stored image upright for each EXIF orientation, and the
// one that stores an upright picture so that the orientation turns it back.
struct TOrientationOps
{
    int Value;
    std::string Show;
    std::string Store;
};

const std::array<TOrientationOps, 8> OrientationOps = {{
    {1, "", ""},
    {2, "-flop", "-flop"},
    {3, "-rotate 180", "-rotate 180"},
    {4, "-flip", "-flip"},
    {5, "-transpose", "-transpose"},
    {6, "-rotate 90", "-rotate 270"},
    {7, "-transverse", "-transverse"},
    {8, "-rotate 270", "-rotate 90"},
}};

// The colour of the page at a point given in points from the top-left corner.
std::array<int, 3> ColorAt(const TRgbPicture& page, int dpi, double xPt, double yPt)
{
    const auto x = static_cast<size_t>(xPt * dpi / 72);
    const auto y = static_cast<size_t>(yPt * dpi / 72);
    const size_t at = (y * page.Width + x) * 3;
    if (x >= page.Width || y >= page.Height) {
        return {-1, -1, -1};
    }
    return {page.Samples[at], page.Samples[at + 1], page.Samples[at + 2]};
}

constexpr std::array<int, 3> Red = {255, 0, 0};
constexpr std::array<int, 3> Blue = {0, 0, 255};

} // namespace

// A JPEG for each of the eight orientations, a PNG with an eXIf chunk and a TIFF with the
// Orientation tag, each stored so that its tag turns it back into one picture: every page
// shows that picture upright, and the JPEG files stand in the PDF byte for byte.
TEST(PagewellCliPlacementTest, EveryOrientationShowsTheUprightPicture)
{
    const TTempFolder folder("cli-orientation");
    MakeUpright(folder);
    std::vector<std::string> inputs;
    for (const TOrientationOps& ops : OrientationOps) {
        const std::string stored = "stored-" + std::to_string(ops.Value) + ".jpg";
        Make(folder, "convert upright.png " + ops.Store + " -quality 90" + Density + stored);
        const std::string tagged = folder / ("tagged-" + std::to_string(ops.Value) + ".jpg");
        // Both byte orders occur in cameras' files.
        WriteBytes(tagged, exif::WithExifSegment(ReadBytes(folder / stored),
                                                 exif::OrientationBlock(ops.Value, ops.Value > 4)));
        inputs.push_back(tagged);
    }
    Make(folder, "convert upright.png -rotate 270" + Density + "stored.png");
    WriteBytes(folder / "tagged.png",
               exif::WithExifChunk(ReadBytes(folder / "stored.png"), exif::OrientationBlock(6)));
    inputs.push_back(folder / "tagged.png");
    Make(folder, "convert upright.png -rotate 270 -depth 8 -compress none" + Density +
                     "tagged.tif && tiffset -s 274 6 tagged.tif");
    inputs.push_back(folder / "tagged.tif");

    const std::string pdf = folder / "upright.pdf";
    const TCommandResult run = RunCli(Cli(pdf, "--thumbnails", inputs));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_EQ(run.Output, "");
    ExpectQpdfCheckClean(pdf);
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>(inputs.size(), "37x29"));

    // No page carries a thumbnail image of its own, which would show the picture as stored:
    // viewers draw the thumbnails panel from the pages themselves.
    const std::string bytes = ReadBytes(pdf);
    EXPECT_NE(bytes.find("/PageMode /UseThumbs"), std::string::npos);
    EXPECT_EQ(bytes.find("/Thumb "), std::string::npos);
    const std::vector<TRgbPicture> pages = RenderPages(pdf, 72, folder, inputs.size());
    for (const TOrientationOps& ops : OrientationOps) {
        SCOPED_TRACE("orientation " + std::to_string(ops.Value));
        const std::string stored = "stored-" + std::to_string(ops.Value) + ".jpg";
        EXPECT_EQ(CompareWithin(pages[ops.Value - 1], Decode(folder, stored, ops.Show), 2), "");
        EXPECT_NE(bytes.find(ReadBytes(inputs[ops.Value - 1])), std::string::npos);
    }
    const TRgbPicture upright = Decode(folder, "upright.png", "");
    EXPECT_EQ(CompareWithin(pages[8], upright, 0), "") << "PNG";
    EXPECT_EQ(CompareWithin(pages[9], upright, 0), "") << "TIFF";
}

// --rotate none gives the pages as stored; an angle turns clockwise whatever the tag says.
TEST(PagewellCliPlacementTest, RotateOptionOverridesTheTag)
{
    const TTempFolder folder("cli-rotate");
    MakeUpright(folder);
    Make(folder, "convert upright.png -rotate 270" + Density + "stored.png");
    WriteBytes(folder / "tagged.png",
               exif::WithExifChunk(ReadBytes(folder / "stored.png"), exif::OrientationBlock(6)));
    struct TCase
    {
        std::string Rotate;
        std::string File;
        std::string Size;
        // Shows the stored file as the page should look.
        std::string Ops;
    };
    const TCase cases[] = {
        {"none", "tagged.png", "29x37", ""},
        {"0", "tagged.png", "29x37", ""},
        {"180", "tagged.png", "29x37", "-rotate 180"},
        {"90", "upright.png", "29x37", "-rotate 90"},
        {"270", "upright.png", "29x37", "-rotate 270"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("--rotate " + c.Rotate);
        const std::string pdf = folder / "rotated.pdf";
        const TCommandResult run = RunCli(Cli(pdf, "--rotate " + c.Rotate, {folder / c.File}));
        ASSERT_EQ(run.ExitStatus, 0) << run.Output;
        EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{c.Size});
        EXPECT_EQ(
            CompareWithin(RenderPages(pdf, 72, folder, 1)[0], Decode(folder, c.File, c.Ops), 0),
            "");
    }
}

// A tag out of range or an Exif block that breaks off is named with the file, and the image
// keeps its stored orientation.
TEST(PagewellCliPlacementTest, BadOrientationTagIsNamedAndIgnored)
{
    const TTempFolder folder("cli-bad-orientation");
    MakeUpright(folder);
    Make(folder, "convert upright.png -quality 90" + Density + "plain.jpg");
    const std::string plain = ReadBytes(folder / "plain.jpg");
    struct TCase
    {
        std::string File;
        std::string Block;
        std::string Warning;
    };
    // The directory offset points far past the end of the block.
    const std::string cutShort = std::string("II*\0", 4) + exif::Unsigned(0xFFFF, 4, false);
    const TCase cases[] = {
        {"nine.jpg", exif::OrientationBlock(9),
         "damaged: the orientation tag holds 9, not 1 to 8; the image is left as stored"},
        {"zero.jpg", exif::OrientationBlock(0, true),
         "damaged: the orientation tag holds 0, not 1 to 8; the image is left as stored"},
        {"cut.jpg", cutShort, "damaged: the EXIF data is damaged; the orientation is ignored"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        WriteBytes(folder / c.File, exif::WithExifSegment(plain, c.Block));
        const std::string pdf = folder / "bad.pdf";
        const TCommandResult run = RunCli(Cli(pdf, "", {folder / c.File}));
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_EQ(run.Output, "pagewell-cli: " + (folder / c.File) + ": " + c.Warning + "\n");
        EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"37x29"});
    }
}

// A4 with 10 mm margins: a landscape and a portrait image, the paper turned as --orientation
// says, each image as large as fits and centred, the blue background over the margins too.
TEST(PagewellCliPlacementTest, A4WithMarginsTurnsThePaperAndCentresTheImage)
{
    const TTempFolder folder("cli-a4");
    Make(folder, "convert -size 40x20 xc:red" + Density + "landscape.png");
    Make(folder, "convert -size 20x40 xc:red" + Density + "portrait.png");
    const std::string portraitA4 = "595.276x841.89";
    const std::string landscapeA4 = "841.89x595.276";
    struct TCase
    {
        std::string Orientation;
        std::vector<std::string> Sizes;
        // The placement matrix of each page, in page order.
        std::vector<std::string> Matrices;
    };
    const TCase cases[] = {
        {"auto",
         {landscapeA4, portraitA4},
         {"785.1969 0 0 392.5984 28.3465 101.3386 cm",
          "392.5984 0 0 785.1969 101.3386 28.3465 cm"}},
        {"portrait",
         {portraitA4, portraitA4},
         {"538.5827 0 0 269.2913 28.3465 286.2992 cm",
          "392.5984 0 0 785.1969 101.3386 28.3465 cm"}},
        {"landscape",
         {landscapeA4, landscapeA4},
         {"785.1969 0 0 392.5984 28.3465 101.3386 cm",
          "269.2913 0 0 538.5827 286.2992 28.3465 cm"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("--orientation " + c.Orientation);
        const std::string pdf = folder / "a4.pdf";
        const TCommandResult run =
            RunCli(Cli(pdf,
                       "--pagesize A4 --fit into --margin 10mm --background 0000FF --orientation " +
                           c.Orientation,
                       {folder / "landscape.png", folder / "portrait.png"}));
        ASSERT_EQ(run.ExitStatus, 0) << run.Output;
        ASSERT_EQ(PageSizes(pdf), c.Sizes);
        const std::string bytes = ReadBytes(pdf);
        for (const std::string& matrix : c.Matrices) {
            EXPECT_NE(bytes.find("\n" + matrix + "\n"), std::string::npos) << matrix;
        }

        constexpr int Dpi = 36;
        const std::vector<TRgbPicture> pages = RenderPages(pdf, Dpi, folder, 2);
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const double widthPt = pages[i].Width * 72.0 / Dpi;
            const double heightPt = pages[i].Height * 72.0 / Dpi;
            EXPECT_EQ(ColorAt(pages[i], Dpi, widthPt / 2, heightPt / 2), Red);
            // Inside the margins on every side.
            EXPECT_EQ(ColorAt(pages[i], Dpi, 14, heightPt / 2), Blue);
            EXPECT_EQ(ColorAt(pages[i], Dpi, widthPt - 14, heightPt / 2), Blue);
            EXPECT_EQ(ColorAt(pages[i], Dpi, widthPt / 2, 14), Blue);
            EXPECT_EQ(ColorAt(pages[i], Dpi, widthPt / 2, heightPt - 14), Blue);
        }
    }
}

// With fill the image covers the area inside the margins and is cut at them; the margins stay
// the background's.
TEST(PagewellCliPlacementTest, FillIsCutAtTheMargins)
{
    const TTempFolder folder("cli-fill");
    Make(folder, "convert -size 40x20 xc:red" + Density + "landscape.png");
    const std::string pdf = folder / "fill.pdf";
    const TCommandResult run = RunCli(
        Cli(pdf, "--pagesize 200x100 --fit fill --margin 10:30 --background 0000FF --rotate 90",
            {folder / "landscape.png"}));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    // Turned, the image is a portrait one, and auto turns the paper with it.
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"100x200"});
    // The area inside the margins is 80 by 140 points; covering it, the turned image is 80 by
    // 160 and stands out 10 points at the top and at the bottom, which the clip cuts off.
    EXPECT_NE(ReadBytes(pdf).find("q\n10 30 80 140 re\nW\nn\n0 -160 80 0 10 180 cm\n"),
              std::string::npos);
    const TRgbPicture page = RenderPages(pdf, 72, folder, 1)[0];
    EXPECT_EQ(ColorAt(page, 72, 50, 100), Red);
    EXPECT_EQ(ColorAt(page, 72, 5, 100), Blue);
    EXPECT_EQ(ColorAt(page, 72, 95, 100), Blue);
    EXPECT_EQ(ColorAt(page, 72, 50, 25), Blue);
    EXPECT_EQ(ColorAt(page, 72, 50, 175), Blue);
}

// Bad page options end the run before any input is looked at: the input here does not exist,
// and only the option is named.
TEST(PagewellCliPlacementTest, BadPageOptionsStopBeforeReading)
{
    const TTempFolder folder("cli-bad-page");
    const std::string pdf = folder / "never.pdf";
    struct TCase
    {
        std::string Options;
        // The option the message names.
        std::string Named;
    };
    const TCase cases[] = {
        {"--pagesize A6", "--pagesize"},
        {"--pagesize A4 --margin 300mm", "--margin"},
        {"--fit fill", "--fit"},
        {"--rotate 45", "--rotate"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options);
        const TCommandResult run = RunCli(Cli(pdf, c.Options, {folder / "missing.png"}));
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Output.find("missing.png"), std::string::npos) << run.Output;
        EXPECT_NE(run.Output.find(c.Named), std::string::npos) << run.Output;
        EXPECT_FALSE(fs::exists(pdf));
    }
}

namespace {

// An RGBA PNG of a horizontal gradient that names no resolution, so 72 dpi: one point a pixel.
std::string GradientPng(uint32_t width, uint32_t height)
{
    std::string rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows += '\0';
        for (uint32_t x = 0; x < width; ++x) {
            const auto shade = static_cast<char>(x * 255 / width);
            rows += {shade, static_cast<char>(y), '\x40', '\xC0'};
        }
    }
    std::string stream(compressBound(rows.size()), '\0');
    uLongf size = stream.size();
    compress(reinterpret_cast<Bytef*>(stream.data()), &size,
             reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    stream.resize(size);
    using namespace png;
    return Signature + Ihdr(width, height, 8, 6) + Chunk("IDAT", stream) + Iend;
}

} // namespace

// A page longer than readers take in points (14,400 a side) is written in user units: it keeps
// its size, the dry run tells the unit, and the image still reads back sample for sample.
TEST(PagewellCliPlacementTest, AnOversizedPageKeepsItsSizeInUserUnits)
{
    const TTempFolder folder("cli-user-unit");
    const std::string png = folder / "wide.png";
    WriteBytes(png, GradientPng(20000, 50));
    const TCommandResult dry = RunCli("--dry-run " + ShellQuote(png));
    EXPECT_EQ(dry.ExitStatus, 0) << dry.Output;
    EXPECT_NE(dry.Output.find("20000 x 50 pt (7055.6 x 17.6 mm, user unit 2), landscape"),
              std::string::npos)
        << dry.Output;

    const std::string pdf = folder / "out.pdf";
    const TCommandResult run =
        RunCli("--quiet --verify -o " + ShellQuote(pdf) + " " + ShellQuote(png));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_NE(run.Output.find("re-encoded, identical"), std::string::npos) << run.Output;
    const std::string bytes = ReadBytes(pdf);
    EXPECT_EQ(bytes.substr(0, 8), "%PDF-1.6");
    EXPECT_NE(bytes.find("/UserUnit 2\n/MediaBox [ 0 0 10000 25 ]\n/CropBox [ 0 0 10000 25 ]\n"),
              std::string::npos);
    ExpectQpdfCheckClean(pdf);
    // MuPDF reads the unit (this pdfinfo does not): 20000 x 50 pt are 2500 x 6.25 pixels at 9 dpi.
    const TRgbPicture page = RenderPages(pdf, 9, folder, 1).at(0);
    EXPECT_EQ(page.Width, 2500u);
    EXPECT_EQ(page.Height, 7u);
}
