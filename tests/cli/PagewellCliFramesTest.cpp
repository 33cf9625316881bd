// Files of several pictures through pagewell-cli: every page of a TIFF file and every frame of
// an animated GIF file becomes a page of its own, named like scan.tif [2/3] wherever the run
// speaks of it; an animated PNG file gives each of its frames too. Transparent pixels show the
// background colour, as browsers draw them, in MuPDF's and Poppler's drawing alike.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngDecodeTools.h"
#include "engine/RasterFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pagewell::test;
using namespace std::string_literals;

namespace {

// Three TIFF pages of their own sizes, LZW-compressed by libtiff's tiffcp; the second has 16
// bits per sample at 144 dpi, the others 8 bits at 72 dpi.
void MakeThreePageTiff(const TTempFolder& folder)
{
    Make(folder, "convert -size 40x30 xc: -seed 3 +noise Random -blur 0x2 -depth 8" + Density +
                     "-compress none a.tif");
    Make(folder, "convert -size 50x20 xc: -seed 4 +noise Random -blur 0x2 -depth 16 "
                 "-density 144 -units PixelsPerInch -compress none b.tif");
    Make(folder, "convert -size 30x30 xc: -seed 5 +noise Random -blur 0x2 -depth 8" + Density +
                     "-compress none c.tif");
    Make(folder, "tiffcp -c lzw a.tif b.tif c.tif scan.tif && rm a.tif b.tif c.tif");
}

// Three frames on a 40 x 30 screen: a red corner left in place, a blue block with a transparent
// hole that is restored to the background after it, and a green block over the whole screen
// whose transparent part shows the picture of the first frame again.
void MakeThreeFrameGif(const TTempFolder& folder)
{
    Make(folder, "convert -size 40x30 xc:white -fill red -draw 'rectangle 0,0 19,14' f1.gif");
    Make(folder, "convert -size 20x15 xc:blue -fill none -draw 'color 5,5 point' "
                 "-draw 'rectangle 6,6 9,9' f2.png");
    Make(folder, "convert -size 40x30 xc:none -fill green -draw 'rectangle 10,10 30,25' f3.png");
    Make(folder, "convert -dispose none f1.gif -dispose background -page 40x30+20+15 f2.png "
                 "-dispose none -page +0+0 f3.png -loop 0 anim.gif && rm f1.gif f2.png f3.png");
}

const std::string Fixtures = std::string(PAGEWELL_TEST_DATA) + "/frames/";

// The committed files of tests/data/frames (made by make-fixtures.sh) and their pages.
struct TFrameFixture
{
    std::string File;
    size_t Pages;
};

const std::vector<TFrameFixture>& FrameFixtures()
{
    static const std::vector<TFrameFixture> fixtures = {
        {"still-transparent.gif", 1}, {"anim-none.gif", 3},  {"anim-background.gif", 3},
        {"anim-previous.gif", 3},     {"two-frames.gif", 2}, {"apng-ops.png", 4},
        {"apng-skip.png", 3},         {"apng-own.png", 2},
    };
    return fixtures;
}

// Writes expected-0.ppm, expected-1.ppm, ... into the folder: the frames of the file over the
// colour, as an independent decoder composes them (ImageMagick for a GIF file, Pillow, through
// apng-frames.py, for an animated PNG file).
void WriteExpectedFrames(const TTempFolder& folder, const std::string& file,
                         const std::string& colour)
{
    if (file.ends_with(".png")) {
        Make(folder, "/usr/bin/python3 " + ShellQuote(Fixtures + "apng-frames.py") + " " +
                         ShellQuote(file) + " " + colour + " expected");
        return;
    }
    Make(folder, "convert " + ShellQuote(file) + " -coalesce -background '#" + colour +
                     "' -alpha remove -depth 8 expected-%d.ppm");
}

std::string Cli(const std::string& pdf, const std::vector<std::string>& inputs)
{
    return "--quiet -o " + ShellQuote(pdf) + " " + Quoted(inputs);
}

} // namespace

TEST(PagewellCliFramesTest, EveryPageAndFrameIsAPage)
{
    const TTempFolder folder("cli-frames");
    MakeThreePageTiff(folder);
    MakeThreeFrameGif(folder);
    const std::vector<std::string> inputs = {folder / "scan.tif", folder / "anim.gif"};

    const TCommandResult dry = RunCli("--dry-run " + Quoted(inputs));
    ASSERT_EQ(dry.ExitStatus, 0) << dry.Output;
    for (const std::string& line :
         {"page 1: " + inputs[0] + " [1/3]: TIFF, 40 x 30 px, 72 x 72 dpi, 40 x 30 pt",
          "page 2: " + inputs[0] + " [2/3]: TIFF, 50 x 20 px, 144 x 144 dpi, 25 x 10 pt",
          "page 3: " + inputs[0] + " [3/3]: TIFF, 30 x 30 px",
          "page 6: " + inputs[1] + " [3/3]: GIF, 40 x 30 px"}) {
        EXPECT_NE(dry.Output.find(line), std::string::npos) << line << "\n" << dry.Output;
    }
    // Only the 16-bit page is decoded; the others keep their LZW strips.
    EXPECT_NE(dry.Output.find("(8.8 x 3.5 mm), landscape, re-encoded"), std::string::npos);

    const std::string pdf = folder / "frames.pdf";
    const TCommandResult run = RunCli("--verify " + Cli(pdf, inputs));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_NE(run.Output.find("page 5 (" + inputs[1] + " [2/3]): re-encoded, identical"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("verified 6 pages in "), std::string::npos) << run.Output;
    ExpectQpdfCheckClean(pdf);
    EXPECT_EQ(PageSizes(pdf),
              (std::vector<std::string>{"40x30", "25x10", "30x30", "40x30", "40x30", "40x30"}));

    // Each GIF page is what ImageMagick's viewer-like coalescing shows at that frame, on the
    // white that its transparent areas stand for.
    Make(folder, "convert anim.gif -coalesce -background white -alpha remove -depth 8 "
                 "frame-%d.ppm");
    for (const TPdfRenderer renderer : BothRenderers) {
        const std::vector<TRgbPicture> pages = RenderPages(pdf, 72, folder, 6, renderer);
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(RendererName(renderer) + " frame " + std::to_string(frame + 1));
            const TRgbPicture expected =
                ReadPnm(folder / ("frame-" + std::to_string(frame) + ".ppm"));
            EXPECT_EQ(CompareWithin(pages[static_cast<size_t>(3 + frame)], expected, 0), "");
        }
    }

    const std::string first = folder / "first.pdf";
    const TCommandResult firstOnly = RunCli("--first-frame-only " + Cli(first, inputs));
    ASSERT_EQ(firstOnly.ExitStatus, 0) << firstOnly.Output;
    EXPECT_EQ(PageSizes(first), (std::vector<std::string>{"40x30", "40x30"}));
}

// A page that cannot be imported is named with its number; the file's other pages still become
// pages, and the exit status says that not every input was converted.
TEST(PagewellCliFramesTest, APageThatCannotBeReadIsNamedAndTheOthersStay)
{
    const TTempFolder folder("cli-frames-bad");
    velloc::testing::TTiffBuilder tiff(false);
    tiff.AddPage(velloc::testing::TiffPageFields(2, 1, 8, 1, 1, 1, 1), {"\x10\x20"s});
    // JPEG 2000 strips: no PDF filter takes them as they are.
    tiff.AddPage(velloc::testing::TiffPageFields(2, 1, 8, 34712, 1, 1, 1), {"\x10\x20"s});
    tiff.AddPage(velloc::testing::TiffPageFields(3, 1, 8, 1, 1, 1, 1), {"\x30\x40\x50"s});
    const std::string input = folder / "mixed.tif";
    WriteBytes(input, tiff.Bytes());

    const std::string pdf = folder / "mixed.pdf";
    const TCommandResult run = RunCli(Cli(pdf, {input}));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    EXPECT_EQ(run.Output,
              "pagewell-cli: " + input + " [2/3]: TIFF compression 34712 is not supported\n");
    EXPECT_EQ(PageSizes(pdf), (std::vector<std::string>{"2x1", "3x1"}));
}

// Every frame is what an independent decoder shows over the background colour: the screen or
// canvas starts transparent, a frame's transparent pixels leave what lies below (blended over
// it in an animated PNG file that asks so), and a frame disposed of to the background leaves
// its area transparent, never in a GIF file's background colour. An animated PNG file whose
// default image is no frame of the animation gives the animation's frames. --verify, which
// composes the frames apart from the converter, finds every page identical.
TEST(PagewellCliFramesTest, TransparentPixelsShowTheBackgroundColourAsBrowsersDrawThem)
{
    const TTempFolder folder("cli-frames-transparent");
    std::vector<std::string> inputs;
    size_t pageCount = 0;
    for (const TFrameFixture& fixture : FrameFixtures()) {
        inputs.push_back(Fixtures + fixture.File);
        pageCount += fixture.Pages;
    }
    const std::string pdf = folder / "transparent.pdf";
    const TCommandResult run = RunCli("--verify --background FF0000 " + Cli(pdf, inputs));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_NE(run.Output.find("verified " + std::to_string(pageCount) + " pages in "),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("all identical"), std::string::npos) << run.Output;
    for (const std::string name :
         {"two-frames.gif [2/2]", "apng-ops.png [4/4]", "apng-skip.png [3/3]"}) {
        EXPECT_NE(run.Output.find(Fixtures + name + "): re-encoded, identical"), std::string::npos)
            << name << "\n"
            << run.Output;
    }
    ExpectQpdfCheckClean(pdf);

    std::vector<TRgbPicture> expected;
    for (const TFrameFixture& fixture : FrameFixtures()) {
        WriteExpectedFrames(folder, Fixtures + fixture.File, "FF0000");
        for (size_t frame = 0; frame < fixture.Pages; ++frame) {
            expected.push_back(ReadPnm(folder / ("expected-" + std::to_string(frame) + ".ppm")));
        }
    }
    for (const TPdfRenderer renderer : BothRenderers) {
        const std::vector<TRgbPicture> pages = RenderPages(pdf, 72, folder, pageCount, renderer);
        for (size_t page = 0; page < pageCount; ++page) {
            SCOPED_TRACE(RendererName(renderer) + " page " + std::to_string(page + 1));
            EXPECT_EQ(CompareWithin(pages[page], expected[page], 1), "");
        }
    }

    // The dry run counts an animated PNG file's frames and says they are composed.
    const TCommandResult dry = RunCli("--dry-run " + Quoted({inputs[6]}));
    EXPECT_NE(dry.Output.find("apng-skip.png [3/3]: PNG, 20 x 14 px"), std::string::npos)
        << dry.Output;
    EXPECT_NE(dry.Output.find("re-encoded, as an animation's frames are composed"),
              std::string::npos)
        << dry.Output;

    // The first frame only, still with its transparency; an animated PNG file whose own image
    // is no frame of its animation gives that image, which a viewer without animation shows,
    // read as a still file is (Pillow's frame 0): proven by its IDAT data when passed through,
    // by FreeImage's decoding of it when its alpha goes to a soft mask.
    for (const std::string& input : {inputs[2], inputs[5], inputs[6], inputs[7]}) {
        SCOPED_TRACE(input);
        const bool ownImage = input == inputs[6] || input == inputs[7];
        const std::string first = folder / "first.pdf";
        const TCommandResult firstOnly =
            RunCli("--verify --first-frame-only --background FF0000 " + Cli(first, {input}));
        ASSERT_EQ(firstOnly.ExitStatus, 0) << firstOnly.Output;
        EXPECT_NE(firstOnly.Output.find("verified 1 page in "), std::string::npos)
            << firstOnly.Output;
        EXPECT_NE(firstOnly.Output.find("all identical"), std::string::npos) << firstOnly.Output;
        if (ownImage) {
            Make(folder, "/usr/bin/python3 " + ShellQuote(Fixtures + "apng-frames.py") +
                             " --default " + ShellQuote(input) + " FF0000 expected");
        } else {
            WriteExpectedFrames(folder, input, "FF0000");
        }
        for (const TPdfRenderer renderer : BothRenderers) {
            SCOPED_TRACE(RendererName(renderer));
            EXPECT_EQ(CompareWithin(RenderPages(first, 72, folder, 1, renderer).front(),
                                    ReadPnm(folder / "expected-0.ppm"), 1),
                      "");
        }
    }
    // Its dry run says the image is read as a still file's.
    const TCommandResult ownImage = RunCli("--dry-run --first-frame-only " + Quoted({inputs[6]}));
    EXPECT_NE(ownImage.Output.find("apng-skip.png [1/3]: PNG, 20 x 14 px"), std::string::npos)
        << ownImage.Output;
    EXPECT_EQ(ownImage.Output.find("frames are composed"), std::string::npos) << ownImage.Output;
}
