// TIFF pages that libtiff reads but whose strips a PDF cannot hold as they are, through
// pagewell-cli: the committed fixtures (tests/data/tiff, made by make-fixtures.sh with libtiff's
// tools, ImageMagick and Pillow) are converted, MuPDF and Poppler render every page over white,
// and each page must show what ImageMagick (Pillow for CIELab) decodes from its file; --verify
// proves them against FreeImage, libtiff's RGBA reading or its own reading of the rows.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngDecodeTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace pagewell::test;

namespace {

const std::string Fixtures = std::string(PAGEWELL_TEST_DATA) + "/tiff/";
const uint8_t White[3] = {255, 255, 255};

struct TTiffFixture
{
    std::string Name;
    // What --dry-run says of the page.
    std::string Plan;
    // How many levels the rendered page may stray from the expected picture; -1 where the
    // renderers' CMYK conversions are not ImageMagick's.
    int Tolerance = 1;
};

const std::vector<TTiffFixture>& TiffFixtures()
{
    static const std::vector<TTiffFixture> fixtures = {
        {"tiled", "re-encoded, as the page is stored in tiles"},
        {"planar", "re-encoded, as the page's colours lie in separate planes"},
        {"lzma", "re-encoded, as the page's compression (34925) is not one PDF has"},
        {"zstd16", "re-encoded, as the page's compression (50000) is not one PDF has"},
        {"fill2-16", "re-encoded"},
        {"fill2-16-lzw", "re-encoded"},
        // PackBits runs are passed on to a PDF reader; their count bytes are turned round too.
        {"packbits-fill2", "re-encoded"},
        {"rgba", "re-encoded, as the page has an alpha channel, kept as a soft mask"},
        {"graya", "re-encoded, as the page has an alpha channel, kept as a soft mask"},
        // Premultiplied colours, divided by their alpha again.
        {"rgba-associated", "re-encoded, as the page has an alpha channel, kept as a soft mask"},
        {"gray-white-tiled", "re-encoded, as the page is stored in tiles"},
        {"rgb12", "re-encoded, as the page's 12-bit samples are scaled to 16 bits"},
        {"rgb12-tiled", "re-encoded, as the page is stored in tiles"},
        {"int32", "re-encoded, as the page's 32-bit samples are scaled to 16 bits"},
        {"float32", "re-encoded, as the page's floating-point samples are scaled to 16 bits"},
        // Uncompressed half-precision samples once went in as 16-bit integers.
        {"half16", "re-encoded, as the page's floating-point samples are scaled to 16 bits"},
        // Pillow's transform goes through an 8-bit table, the page's through doubles.
        {"lab", "re-encoded, as the page's CIELab colours are turned into RGB", 3},
        {"cmyk-jpeg", "passed through", -1},
        {"cmyk16", "re-encoded", -1},
        {"cmyk12", "re-encoded, as the page's 12-bit samples are scaled to 16 bits", -1},
        // The expected picture holds the samples rounded to 8 bits.
        {"lab16", "re-encoded, as the page's CIELab colours are turned into RGB", 5},
        {"gray2", "passed through"},
        {"pal2", "passed through"},
        {"g4-bare", "passed through"},
        // Its one strip is a whole JPEG file, passed through; libtiff hands out no raw strip.
        {"ojpeg", "passed through"},
        // Colour samples shared by blocks of 2 x 2 pixels.
        {"ycbcr", "re-encoded, as the page's colours are turned into RGB"},
    };
    return fixtures;
}

std::vector<std::string> Files(const std::vector<std::string>& names)
{
    std::vector<std::string> files;
    for (const std::string& name : names) {
        files.push_back(Fixtures + name + ".tif");
    }
    return files;
}

std::vector<std::string> AllFiles()
{
    std::vector<std::string> names;
    for (const TTiffFixture& fixture : TiffFixtures()) {
        names.push_back(fixture.Name);
    }
    return Files(names);
}

// Poppler smooths an image drawn at its own size, each pixel taking some of its neighbours'
// colours; drawn ten times as large, the middle of every square is the pixel's own colour.
std::vector<TRgbPicture> PopplerPages(const std::string& pdf, const TTempFolder& folder,
                                      size_t pageCount)
{
    constexpr unsigned Scale = 10;
    const TCommandResult draw = RunCommand("pdftoppm -r " + std::to_string(72 * Scale) + " " +
                                           ShellQuote(pdf) + " " + ShellQuote(folder / "poppler"));
    EXPECT_EQ(draw.ExitStatus, 0) << draw.Output;
    const int digits = static_cast<int>(std::to_string(pageCount).size());
    std::vector<TRgbPicture> pages;
    for (size_t page = 1; page <= pageCount; ++page) {
        char name[32] = {};
        std::snprintf(name, sizeof name, "poppler-%0*zu.ppm", digits, page);
        const TRgbPicture drawn = ReadPnm(folder / name);
        TRgbPicture picture{drawn.Width / Scale, drawn.Height / Scale, {}};
        for (unsigned y = 0; y < picture.Height; ++y) {
            for (unsigned x = 0; x < picture.Width; ++x) {
                const size_t middle =
                    (size_t{y * Scale + Scale / 2} * drawn.Width + x * Scale + Scale / 2) * 3;
                picture.Samples.insert(picture.Samples.end(), drawn.Samples.begin() + middle,
                                       drawn.Samples.begin() + middle + 3);
            }
        }
        pages.push_back(std::move(picture));
    }
    return pages;
}

} // namespace

TEST(PagewellCliTiffTest, EveryPageShowsWhatAnotherDecoderGives)
{
    const TTempFolder folder("cli-tiff");
    const std::string pdf = folder / "tiff.pdf";
    const TCommandResult run = RunCli("--quiet -o " + ShellQuote(pdf) + " " + Quoted(AllFiles()));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    // libtiff's warnings stay out of the report.
    EXPECT_EQ(run.Output, "");
    ExpectQpdfCheckClean(pdf);
    const std::vector<std::string> sizes(TiffFixtures().size(), "16x8");
    EXPECT_EQ(PageSizes(pdf), sizes);

    const std::vector<TRgbPicture> mupdf = RenderPages(pdf, 72, folder, TiffFixtures().size());
    const std::vector<TRgbPicture> poppler = PopplerPages(pdf, folder, TiffFixtures().size());
    for (size_t i = 0; i < TiffFixtures().size(); ++i) {
        const TTiffFixture& fixture = TiffFixtures()[i];
        SCOPED_TRACE(fixture.Name);
        if (fixture.Tolerance >= 0) {
            const TRgbPicture expected =
                DecodeOverBackground(Fixtures + fixture.Name + ".expected.png", White);
            // The renderers round once more while they blend the soft masks.
            EXPECT_EQ(CompareWithin(mupdf[i], expected, fixture.Tolerance), "") << "MuPDF";
            EXPECT_EQ(CompareWithin(poppler[i], expected, fixture.Tolerance), "") << "Poppler";
        }
    }
}

// libtiff hands a CMYK page's samples to the JPEG coder as they are: the page's JPEG strip is
// drawn uninverted, and shows what ImageMagick shows within MuPDF's CMYK conversion.
TEST(PagewellCliTiffTest, CmykJpegStripsAreNotInverted)
{
    const TTempFolder folder("cli-tiff-cmyk");
    const std::string pdf = folder / "cmyk.pdf";
    const TCommandResult run =
        RunCli("--quiet -o " + ShellQuote(pdf) + " " + Quoted(Files({"cmyk-jpeg"})));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    const std::vector<int> images = ImageObjects(ReadBytes(pdf));
    ASSERT_EQ(images.size(), 1u);
    const std::string image = PdfObjectText(ReadBytes(pdf), images.front());
    EXPECT_TRUE(HasEntry(image, R"(/DeviceCMYK)")) << image;
    EXPECT_FALSE(HasEntry(image, R"(/Decode\s*\[)")) << image;
    const std::vector<TRgbPicture> pages = RenderPages(pdf, 72, folder, 1);
    EXPECT_EQ(CompareWithin(pages[0],
                            DecodeOverBackground(Fixtures + "cmyk-jpeg.expected.png", White), 64),
              "");
}

TEST(PagewellCliTiffTest, DryRunSaysHowEachPageGoesIn)
{
    const TTempFolder folder("cli-tiff-plan");
    const TCommandResult run =
        RunCli("--dry-run -o " + ShellQuote(folder / "plan.pdf") + " " + Quoted(AllFiles()));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    for (const TTiffFixture& fixture : TiffFixtures()) {
        SCOPED_TRACE(fixture.Name);
        const size_t at = run.Output.find(fixture.Name + ".tif: TIFF");
        ASSERT_NE(at, std::string::npos) << run.Output;
        const std::string line = run.Output.substr(at, run.Output.find('\n', at) - at);
        EXPECT_TRUE(line.ends_with(", " + fixture.Plan)) << line;
    }
}

// Pages libtiff only warns about pass, deep, floating-point, CIELab and YCbCr pages too; a page
// neither FreeImage, libtiff's RGBA reading nor the rows' own reading can decode is named as
// not checked, with the reason.
TEST(PagewellCliTiffTest, VerifyProvesThePagesItCanDecodeAndNamesTheOthers)
{
    const TTempFolder folder("cli-tiff-verify");
    std::vector<std::string> checkable;
    for (const TTiffFixture& fixture : TiffFixtures()) {
        checkable.push_back(fixture.Name);
    }
    const TCommandResult run = RunCli("--verify -o " + ShellQuote(folder / "verified.pdf") + " " +
                                      Quoted(Files(checkable)));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_NE(run.Output.find("all identical"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("Predictor"), std::string::npos) << run.Output;

    const TCommandResult deep = RunCli("--verify -o " + ShellQuote(folder / "deep.pdf") + " " +
                                       Quoted(Files({"gray12-narrow-tiles"})));
    EXPECT_NE(deep.ExitStatus, 0) << deep.Output;
    EXPECT_NE(deep.Output.find("gray12-narrow-tiles.tif): NOT CHECKED: neither FreeImage nor "
                               "libtiff decodes the source"),
              std::string::npos)
        << deep.Output;
}
