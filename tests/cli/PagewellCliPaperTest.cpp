// Page sizes and placements through pagewell-cli, held against what img2pdf 0.4.4 writes for the
// same files and options: a JPEG file's resolution from its Exif block, margins on paper turned
// for the image, paper longer than 200 inches in user units, and fill and enlarge with margins
// that leave no room in one direction. img2pdf's figures are written down here (it is not run):
// its --border takes top and bottom first, our --margin left and right.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

// A PDF page as a reader sizes it: the media box in points (its user unit applied) and the
// matrix the image is drawn with, every cm before it multiplied in, in points as well.
struct TDrawnPage
{
    double WidthPt = 0;
    double HeightPt = 0;
    double UserUnit = 1;
    // a, d, e and f: the image's width and height and its lower left corner.
    std::array<double, 4> ImagePt{};
};

using TMatrix = std::array<double, 6>;

TMatrix Times(const TMatrix& m, const TMatrix& n)
{
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// The first page of the file, read from qpdf's uncompressed form of it.
TDrawnPage FirstPage(const TTempFolder& folder, const std::string& pdf)
{
    const std::string plain = folder / "plain.pdf";
    const TCommandResult qdf = RunCommand("qpdf --qdf --object-streams=disable " +
                                          ShellQuote(pdf) + " " + ShellQuote(plain));
    EXPECT_EQ(qdf.ExitStatus, 0) << qdf.Output;
    const std::string text = ReadBytes(plain);
    TDrawnPage page;
    std::smatch match;
    static const std::regex unit(R"(/UserUnit\s+([\d.]+))");
    if (std::regex_search(text, match, unit)) {
        page.UserUnit = std::stod(match[1]);
    }
    static const std::regex box(R"(/MediaBox\s*\[\s*([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s*\])");
    EXPECT_TRUE(std::regex_search(text, match, box)) << text.substr(0, 2000);
    page.WidthPt = (std::stod(match[3]) - std::stod(match[1])) * page.UserUnit;
    page.HeightPt = (std::stod(match[4]) - std::stod(match[2])) * page.UserUnit;

    static const std::regex number(R"([-\d.]+)");
    static const std::regex step(R"(((?:[-\d.]+\s+){6})cm\b|/\S+\s+Do\b)");
    TMatrix matrix{page.UserUnit, 0, 0, page.UserUnit, 0, 0};
    for (auto it = std::sregex_iterator(text.begin(), text.end(), step);
         it != std::sregex_iterator(); ++it) {
        if (!(*it)[1].matched) {
            page.ImagePt = {matrix[0], matrix[3], matrix[4], matrix[5]};
            break;
        }
        const std::string operands = (*it)[1];
        TMatrix cm{};
        size_t i = 0;
        for (auto n = std::sregex_iterator(operands.begin(), operands.end(), number);
             n != std::sregex_iterator() && i < cm.size(); ++n) {
            cm[i++] = std::stod(n->str());
        }
        matrix = Times(cm, matrix);
    }
    return page;
}

// within is how far the page may lie from img2pdf's figures: a page as large as its image has
// whole points, img2pdf's the exact length.
void ExpectPage(const TDrawnPage& page, double widthPt, double heightPt, double userUnit,
                const std::array<double, 4>& imagePt, double within = 1e-3)
{
    EXPECT_NEAR(page.WidthPt, widthPt, within);
    EXPECT_NEAR(page.HeightPt, heightPt, within);
    EXPECT_EQ(page.UserUnit, userUnit);
    for (size_t i = 0; i < imagePt.size(); ++i) {
        EXPECT_NEAR(page.ImagePt[i], imagePt[i], within) << "matrix entry " << i;
    }
}

const std::string JpegFixtures = std::string(PAGEWELL_TEST_DATA) + "/jpeg-exif/";

} // namespace

// Cameras write the resolution in the Exif block's first directory and often no JFIF density:
// img2pdf takes it, in inches or centimetres; a JFIF density with its unit still wins, one
// without a unit does not. The files are 30 x 20 pixels (tests/data/jpeg-exif/make-fixtures.sh);
// their pages are rounded to whole points, as every page of an image's own size is.
TEST(PagewellCliPaperTest, JpegResolutionFromTheExifBlockSizesThePageAsImg2pdfDoes)
{
    const TTempFolder folder("cli-paper-exif");
    struct TRow
    {
        const char* File;
        // img2pdf 0.4.4's page (MediaBox) in points.
        double WidthPt, HeightPt;
        const char* Dpi;
    };
    const TRow rows[] = {
        {"exif-300dpi.jpg", 7.2, 4.8, "300 x 300 dpi"},
        {"exif-50dpcm.jpg", 17.0079, 11.3386, "127 x 127 dpi"},
        {"jfif-200dpi-exif-300dpi.jpg", 10.8, 7.2, "200 x 200 dpi"},
        {"jfif-ratio-only-exif-300dpi.jpg", 7.2, 4.8, "300 x 300 dpi"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.File);
        const std::string input = JpegFixtures + row.File;
        const std::string pdf = folder / "exif.pdf";
        const TCommandResult run = RunCli("--quiet -o " + ShellQuote(pdf) + " " + ShellQuote(input));
        ASSERT_EQ(run.ExitStatus, 0) << run.Output;
        ExpectPage(FirstPage(folder, pdf), row.WidthPt, row.HeightPt, 1,
                   {row.WidthPt, row.HeightPt, 0, 0}, 0.5);
        // Still the file's bytes.
        EXPECT_NE(ReadBytes(pdf).find(ReadBytes(input)), std::string::npos);
        const TCommandResult dry = RunCli("--dry-run " + ShellQuote(input));
        EXPECT_NE(dry.Output.find(std::string("30 x 20 px, ") + row.Dpi), std::string::npos)
            << dry.Output;
    }
}

// Each layout on a 60 x 40 point image gives the page img2pdf gives; pages longer than 14,400
// points are written in user units of 2 where img2pdf takes 10, the same page in points.
TEST(PagewellCliPaperTest, LayoutsGiveThePagesImg2pdfGives)
{
    const TTempFolder folder("cli-paper-layouts");
    Make(folder, "convert -size 60x40 xc:red" + Density + "wide.png");
    struct TRow
    {
        // Our options, then img2pdf's for the same page.
        const char* Options;
        const char* Img2pdf;
        double WidthPt, HeightPt, UserUnit;
        std::array<double, 4> ImagePt;
    };
    const TRow rows[] = {
        // Margins that fit landscape paper only, under --orientation auto.
        {"--pagesize 972x504 --margin 300:10", "--pagesize 972ptx504pt --border 10pt:300pt", 972,
         504, 1, {372, 248, 300, 128}},
        {"--pagesize 972x504 --margin 300:10 --fit fill",
         "--pagesize 972ptx504pt --border 10pt:300pt --fit fill", 972, 504, 1,
         {726, 484, 123, 10}},
        // Paper past 14,400 points.
        {"--pagesize 20000x10000", "--pagesize 20000ptx10000pt", 20000, 10000, 2,
         {15000, 10000, 2500, 0}},
        {"--pagesize 20000x10000 --margin 100", "--pagesize 20000ptx10000pt --border 100pt", 20000,
         10000, 2, {14700, 9800, 2650, 100}},
        // No room across the page.
        {"--pagesize 200x100 --margin 150:10 --fit fill",
         "--pagesize 200ptx100pt --border 10pt:150pt --fit fill", 200, 100, 1, {120, 80, 40, 10}},
        {"--pagesize 200x100 --margin 150:10 --fit enlarge",
         "--pagesize 200ptx100pt --border 10pt:150pt --fit enlarge", 200, 100, 1,
         {60, 40, 70, 30}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.Options) + " (img2pdf " + row.Img2pdf + ")");
        const std::string pdf = folder / "layout.pdf";
        const TCommandResult run =
            RunCli("--quiet -o " + ShellQuote(pdf) + " " + row.Options + " " +
                   ShellQuote(folder / "wide.png"));
        ASSERT_EQ(run.ExitStatus, 0) << run.Output;
        ExpectPage(FirstPage(folder, pdf), row.WidthPt, row.HeightPt, row.UserUnit, row.ImagePt);
    }
}

// Fill with no room across the page is cut at the page's sides, not at margins that cross
// over: the red image shows whole, white paper beside it.
TEST(PagewellCliPaperTest, FillWithoutRoomAcrossShowsTheImage)
{
    const TTempFolder folder("cli-paper-fill");
    Make(folder, "convert -size 60x40 xc:red" + Density + "wide.png");
    const std::string pdf = folder / "fill.pdf";
    const TCommandResult run = RunCli("--quiet -o " + ShellQuote(pdf) +
                                      " --pagesize 200x100 --margin 150:10 --fit fill " +
                                      ShellQuote(folder / "wide.png"));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    const TRgbPicture page = RenderPages(pdf, 72, folder, 1).at(0);
    ASSERT_EQ(page.Width, 200u);
    const auto sample = [&](size_t x, size_t y) {
        const size_t at = (y * page.Width + x) * 3;
        return std::array<int, 3>{page.Samples[at], page.Samples[at + 1], page.Samples[at + 2]};
    };
    EXPECT_EQ(sample(45, 50), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(sample(155, 50), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(sample(20, 50), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(sample(100, 5), (std::array<int, 3>{255, 255, 255}));
}

// Margins that fit no turn of the paper, or that leave fill no room either way, are refused
// before any input is read, as img2pdf refuses them; under auto, an image whose paper turns to
// where they leave no room fails alone, named with the turn.
TEST(PagewellCliPaperTest, MarginsWithoutRoomAreRefusedForTheTurnTheyFail)
{
    const TTempFolder folder("cli-paper-refused");
    for (const std::string options : {"--pagesize 200x100 --margin 150:10 --fit into",
                                      "--pagesize 200x100 --margin 150:110 --fit fill"}) {
        SCOPED_TRACE(options);
        const TCommandResult run = RunCli("-o " + ShellQuote(folder / "never.pdf") + " " +
                                          options + " " + ShellQuote(folder / "missing.png"));
        EXPECT_EQ(run.ExitStatus, 2) << run.Output;
        EXPECT_NE(run.Output.find("--margin: the margins leave no room for the image on the page"),
                  std::string::npos)
            << run.Output;
        EXPECT_FALSE(fs::exists(folder / "never.pdf"));
    }

    Make(folder, "convert -size 60x40 xc:red" + Density + "wide.png && convert -size 40x60 "
                 "xc:blue" + Density + "tall.png");
    const std::string pdf = folder / "mixed.pdf";
    const TCommandResult run =
        RunCli("-o " + ShellQuote(pdf) + " --pagesize 972x504 --margin 300:10 " +
               Quoted({folder / "tall.png", folder / "wide.png"}));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    EXPECT_NE(run.Output.find("tall.png: the margins leave no room for the image on the page (the "
                              "paper turned to portrait for it)"),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"972x504"});
}
