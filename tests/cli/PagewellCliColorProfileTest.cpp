// Wide-gamut photos through pagewell-cli: their embedded profiles reach the PDF, and a
// colour-managing reader shows the colours they were meant to have. The fixtures and the sRGB
// colours they must show come from tests/data/icc/make-fixtures.py.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngDecodeTools.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace pagewell::test;

namespace {

const std::string Fixtures = std::string(PAGEWELL_TEST_DATA) + "/icc/";
constexpr size_t PatchCount = 4;

std::vector<std::array<int, 3>> ExpectedPatches()
{
    std::ifstream file(Fixtures + "p3-patches-srgb.txt");
    std::vector<std::array<int, 3>> patches;
    std::array<int, 3> colour{};
    while (file >> colour[0] >> colour[1] >> colour[2]) {
        patches.push_back(colour);
    }
    return patches;
}

// The mean difference of every sample in the middle half of each patch from the colour it
// should have.
double MeanPatchDifference(const TRgbPicture& page, const std::vector<std::array<int, 3>>& patches)
{
    const unsigned patchWidth = page.Width / PatchCount;
    double total = 0;
    size_t samples = 0;
    for (size_t patch = 0; patch < patches.size(); ++patch) {
        for (unsigned y = page.Height / 4; y < page.Height * 3 / 4; ++y) {
            const unsigned left = static_cast<unsigned>(patch) * patchWidth;
            for (unsigned x = left + patchWidth / 4; x < left + patchWidth * 3 / 4; ++x) {
                for (size_t c = 0; c < 3; ++c) {
                    const int sample = page.Samples[(size_t{y} * page.Width + x) * 3 + c];
                    total += std::abs(sample - patches[patch][c]);
                    ++samples;
                }
            }
        }
    }
    return samples == 0 ? 1e9 : total / static_cast<double>(samples);
}

// The object numbers the images' ICCBased colour spaces refer to.
std::vector<int> ProfileReferences(const std::string& pdf)
{
    static const std::regex iccBased(R"(/ICCBased\s+(\d+)\s+0\s+R)");
    std::vector<int> references;
    for (const int image : ImageObjects(pdf)) {
        std::smatch match;
        const std::string text = PdfObjectText(pdf, image);
        if (std::regex_search(text, match, iccBased)) {
            references.push_back(std::stoi(match[1]));
        }
    }
    return references;
}

} // namespace

TEST(PagewellCliColorProfileTest, WideGamutPhotosShowTheirIntendedColours)
{
    const TTempFolder folder("cli-icc");
    const std::string pdf = folder / "p3.pdf";
    const std::vector<std::string> inputs = {Fixtures + "p3-patches.jpg",
                                             Fixtures + "p3-patches.png"};
    const TCommandResult run =
        RunCli("--verify --quiet -o " + ShellQuote(pdf) + " " + Quoted(inputs));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_NE(run.Output.find("verified 2 pages in "), std::string::npos) << run.Output;
    ExpectQpdfCheckClean(pdf);

    // Both images share the one profile stream; the JPEG file is still there byte for byte.
    const std::string bytes = ReadBytes(pdf);
    EXPECT_NE(bytes.find(ReadBytes(inputs[0])), std::string::npos);
    const std::vector<int> references = ProfileReferences(bytes);
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0], references[1]);
    EXPECT_TRUE(HasEntry(PdfObjectText(bytes, references[0]), R"(/N 3\b)"));
    EXPECT_TRUE(HasEntry(PdfObjectText(bytes, references[0]), R"(/Alternate /DeviceRGB\b)"));

    if (RunCommand("command -v pdftoppm").ExitStatus != 0) {
        GTEST_SKIP() << "pdftoppm is not installed";
    }
    const TCommandResult draw =
        RunCommand("pdftoppm -r 72 " + ShellQuote(pdf) + " " + ShellQuote(folder / "page"));
    ASSERT_EQ(draw.ExitStatus, 0) << draw.Output;
    const std::vector<std::array<int, 3>> patches = ExpectedPatches();
    ASSERT_EQ(patches.size(), PatchCount);
    for (const char* page : {"page-1.ppm", "page-2.ppm"}) {
        SCOPED_TRACE(page);
        const TRgbPicture picture = ReadPnm(folder / page);
        ASSERT_EQ(picture.Width, 64u);
        ASSERT_EQ(picture.Height, 16u);
        EXPECT_LE(MeanPatchDifference(picture, patches), 6.0);
    }
}

// A profile that cannot serve is left out: the file is reported as damaged, naming what is
// wrong, and still gives its page in plain device colours.
TEST(PagewellCliColorProfileTest, AProfileThatCannotServeIsReportedAndLeftOut)
{
    const TTempFolder folder("cli-icc-bad");
    std::string jpeg = ReadBytes(Fixtures + "p3-patches.jpg");
    const size_t signature = jpeg.find("acsp");
    ASSERT_NE(signature, std::string::npos);
    jpeg.replace(signature, 4, "xxxx");
    const std::string bad = folder / "unsigned.jpg";
    WriteBytes(bad, jpeg);

    const std::string pdf = folder / "out.pdf";
    const TCommandResult run =
        RunCli("--quiet -o " + ShellQuote(pdf) + " " + Quoted({bad, Fixtures + "p3-patches.png"}));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    EXPECT_NE(run.Output.find("pagewell-cli: " + bad +
                              ": damaged: the embedded colour profile was left out: its header "
                              "lacks the profile signature\n"),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(run.Output.find("p3-patches.png"), std::string::npos) << run.Output;
    EXPECT_EQ(PageSizes(pdf).size(), 2u);
    const std::string bytes = ReadBytes(pdf);
    EXPECT_EQ(ProfileReferences(bytes).size(), 1u);
    EXPECT_TRUE(HasEntry(PdfObjectText(bytes, ImageObjects(bytes).at(0)), "/DeviceRGB"));
}
