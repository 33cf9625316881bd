// Archival files through pagewell-cli --pdfa, and --pdfa --ocr eng: every kind of picture the
// converter takes gives a file that the archival checker, qpdf and the program's own --verify
// all pass; a picture an archival file cannot hold is refused with nothing written.

#include "core/ArchivalConformance.h"

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace pagewell;
using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

const std::string IccFixtures = std::string(PAGEWELL_TEST_DATA) + "/icc/";
const std::string OcrFixtures = std::string(PAGEWELL_TEST_DATA) + "/ocr/";
// A CMYK output profile that ships with Ghostscript's ICC profiles.
const std::string CmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// A 37 by 29 picture of smooth noise, as the format tests make it.
void MakeSource(const TTempFolder& folder)
{
    Make(folder,
         "convert -size 37x29 xc: -seed 3 +noise Random -blur 0x2 -depth 8" + Density + "src.png");
}

std::string FailureLines(const std::vector<TConformanceFailure>& failures)
{
    std::string lines;
    for (const TConformanceFailure& failure : failures) {
        lines += ConformanceFailureLine(failure) + "\n";
    }
    return lines;
}

// Converts the inputs with --pdfa into folder/name.pdf and checks the file: no archival rule
// broken, qpdf content, drawn by MuPDF and Poppler as the same inputs are without --pdfa, and
// a second run with --verify that compares every page and checks the rules again.
void ExpectArchivalFile(const TTempFolder& folder, const std::string& name,
                        const std::vector<std::string>& inputs, const std::string& options = "",
                        TArchivalLevel level = TArchivalLevel::B)
{
    SCOPED_TRACE(name);
    const std::string pdf = folder / (name + ".pdf");
    const TCommandResult run =
        RunCli("--quiet --pdfa " + options + "-o " + ShellQuote(pdf) + " " + Quoted(inputs));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    ExpectQpdfCheckClean(pdf);
    const std::vector<TConformanceFailure> failures =
        CheckArchivalConformance(ReadBytes(pdf), level);
    EXPECT_TRUE(failures.empty()) << FailureLines(failures);

    const std::string plain = folder / (name + "-plain.pdf");
    ASSERT_EQ(
        RunCli("--quiet " + options + "-o " + ShellQuote(plain) + " " + Quoted(inputs)).ExitStatus,
        0);
    const std::vector<std::string> drawn = DrawnPages(folder, pdf);
    EXPECT_FALSE(drawn.empty());
    EXPECT_TRUE(drawn == DrawnPages(folder, plain)) << "drawn otherwise than without --pdfa";

    const TCommandResult verify =
        RunCli("--verify --pdfa " + options + "-o " +
               ShellQuote(folder / (name + "-verified.pdf")) + " " + Quoted(inputs));
    EXPECT_EQ(verify.ExitStatus, 0) << verify.Output;
    const std::string claimed =
        std::string("conforms to PDF/A-2") + (level == TArchivalLevel::U ? "u" : "b");
    EXPECT_NE(verify.Output.find(claimed), std::string::npos) << verify.Output;
}

} // namespace

// Every PngSuite picture the converter takes: all bit depths, palettes, alpha, interlacing and
// gamma chunks (the x files are damaged on purpose and refused anyway).
TEST(PagewellCliArchivalConformanceTest, PngSuitePicturesMakeArchivalFiles)
{
    const TTempFolder folder("cli-archival-pngsuite");
    std::vector<std::string> inputs;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(std::string(PAGEWELL_TEST_DATA) + "/pngsuite")) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() == ".png" && !file.starts_with("x")) {
            inputs.push_back(entry.path().string());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_GT(inputs.size(), 30u);
    ExpectArchivalFile(folder, "pngsuite", inputs);
    ExpectArchivalFile(folder, "pngsuite-searchable", inputs, "--ocr eng ", TArchivalLevel::U);
}

// JPEG, TIFF (LZW strips among them, which an archival file must not keep as they are), GIF
// and BMP files made as the format tests make them, and a TIFF of two pages.
TEST(PagewellCliArchivalConformanceTest, EveryFormatMakesArchivalFiles)
{
    const TTempFolder folder("cli-archival-formats");
    MakeSource(folder);
    const std::vector<std::pair<std::string, std::string>> fixtures = {
        {"a-baseline.jpg", "convert src.png -quality 85" + Density + "a-baseline.jpg"},
        {"b-progressive.jpg", "convert src.png -interlace JPEG" + Density + "b-progressive.jpg"},
        {"c-gray.jpg", "convert src.png -colorspace Gray" + Density + "c-gray.jpg"},
        {"d-strips.tif", "convert src.png -depth 8 -compress none -define tiff:rows-per-strip=5" +
                             Density + "d-strips.tif"},
        {"e-lzw.tif", "convert src.png -depth 8 -compress LZW -define tiff:predictor=2 "
                      "-define tiff:rows-per-strip=8" +
                          Density + "e-lzw.tif"},
        {"f-lzw-gray.tif",
         "convert src.png -colorspace Gray -depth 8 -compress LZW" + Density + "f-lzw-gray.tif"},
        {"g-group4.tif", "convert src.png -monochrome -compress Group4" + Density + "g-group4.tif"},
        {"h-palette.tif", "convert src.png -colors 16 -type Palette -depth 4 -compress none" +
                              Density + "h-palette.tif"},
        {"i-jpeg-ycbcr.tif", "tiffcp -c jpeg -r 16 d-strips.tif i-jpeg-ycbcr.tif"},
        {"j-two-pages.tif", "convert src.png \\( -size 9x7 xc:red \\) -depth 8 -compress none" +
                                Density + "j-two-pages.tif"},
        {"k-24bit.bmp", "convert src.png -depth 8" + Density + "BMP3:k-24bit.bmp"},
        {"l-palette.bmp",
         "convert src.png -colors 16 -type Palette" + Density + "BMP3:l-palette.bmp"},
        {"m-mono.bmp", "convert src.png -monochrome" + Density + "BMP3:m-mono.bmp"},
        {"n-plain.gif", "convert src.png n-plain.gif"},
        {"o-animated.gif",
         "convert src.png \\( -size 10x8 xc:red -repage +5+6 \\) -loop 0 o-animated.gif"},
    };
    std::vector<std::string> inputs;
    for (const auto& [file, command] : fixtures) {
        Make(folder, command);
        inputs.push_back(folder / file);
    }
    ExpectArchivalFile(folder, "formats", inputs);
    ExpectArchivalFile(folder, "formats-searchable", inputs, "--ocr eng ", TArchivalLevel::U);
    // Each alone too: a file of one kind of picture has only that picture's colour spaces.
    for (const std::string& input : {inputs[4], inputs[9]}) {
        ExpectArchivalFile(folder, fs::path(input).stem().string(), {input});
    }
}

// A JPEG with its own ICC profile, and a CMYK JPEG that names its profile.
TEST(PagewellCliArchivalConformanceTest, ProfiledPicturesMakeArchivalFiles)
{
    const TTempFolder folder("cli-archival-icc");
    ExpectArchivalFile(folder, "p3", {IccFixtures + "p3-patches.jpg"});
    ExpectArchivalFile(folder, "p3-searchable", {IccFixtures + "p3-patches.jpg"}, "--ocr eng ",
                       TArchivalLevel::U);
    if (!fs::exists(CmykProfile)) {
        GTEST_SKIP() << "no CMYK profile at " << CmykProfile;
    }
    MakeSource(folder);
    Make(folder, "convert src.png -colorspace CMYK -profile " + ShellQuote(CmykProfile) +
                     " -quality 90" + Density + "cmyk-profiled.jpg");
    ExpectArchivalFile(folder, "cmyk-profiled", {folder / "cmyk-profiled.jpg"});
}

// CMYK samples without a profile have no defined colour next to an RGB output intent: the
// picture is refused by name, the others make the file.
TEST(PagewellCliArchivalConformanceTest, CmykJpegWithoutProfileIsRefused)
{
    const TTempFolder folder("cli-archival-cmyk");
    MakeSource(folder);
    Make(folder, "convert src.png -colorspace CMYK -strip -quality 90" + Density + "cmyk.jpg");
    const std::string pdf = folder / "cmyk.pdf";
    const TCommandResult run = RunCli("--quiet --pdfa -o " + ShellQuote(pdf) + " " +
                                      Quoted({folder / "src.png", folder / "cmyk.jpg"}));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    EXPECT_NE(run.Output.find("cmyk.jpg"), std::string::npos) << run.Output;
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"37x29"});
    const std::vector<TConformanceFailure> failures =
        CheckArchivalConformance(ReadBytes(pdf), TArchivalLevel::B);
    EXPECT_TRUE(failures.empty()) << FailureLines(failures);
}

// A page with recognised text claims level U: every code its text shows maps to Unicode.
TEST(PagewellCliArchivalConformanceTest, SearchablePageMakesUnicodeArchivalFile)
{
    const TTempFolder folder("cli-archival-ocr");
    ExpectArchivalFile(folder, "searchable", {OcrFixtures + "page-gray.png"}, "--ocr eng ",
                       TArchivalLevel::U);
}
