// BMP files of every header version, depth and coding through pagewell-cli: the committed
// fixtures (tests/data/bmp, made by make-fixtures.py with ImageMagick, Pillow and by hand) are
// converted, MuPDF renders every page over white, and each page must show what an independent
// decoder (Pillow or ImageMagick) gives for its file, as must the window's preview; --verify
// proves every page right and fails one that does not hold its source; a damaged pixel-data
// offset is named.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngDecodeTools.h"

#include "cli/CliReports.h"
#include "core/DecodeHelper.h"
#include "core/OutputVerifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace pagewell;
using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

const std::string Fixtures = std::string(PAGEWELL_TEST_DATA) + "/bmp/";
const uint8_t White[3] = {255, 255, 255};

struct TBmpFixture
{
    std::string Name;
    // What the page's image must hold beside its colours.
    bool SoftMask = false;
    bool Profile = false;
    // The image's colour space and depth, when the file's palette keeps them smaller than RGB.
    const char* Samples = R"(/DeviceRGB|/ICCBased)";
    // FreeImage, which proves the pages, drops the alpha of 16-bit files.
    bool Provable = true;
};

const std::vector<TBmpFixture>& BmpFixtures()
{
    static const std::vector<TBmpFixture> fixtures = {
        {"magick-v5"},
        {"magick-v4"},
        {"magick-v3"},
        {"magick-os2-v1"},
        {"magick-v5-alpha", true},
        {"magick-rle8"},
        {"pillow-1bit", false, false, R"(/DeviceGray[\s\S]*/BitsPerComponent\s+1\b)"},
        {"pillow-gray", false, false, R"(/DeviceGray[\s\S]*/BitsPerComponent\s+8\b)"},
        {"os2-v2-16"},
        {"os2-v2-64"},
        {"rle8-eol-eob"},
        {"rle8-no-eob"},
        {"rle4-delta"},
        {"bitfields-565"},
        {"top-down"},
        {"alpha-32", true},
        // Fourth bytes that are all zero are no alpha.
        {"zero-alpha-32"},
        {"v5-profile", false, true},
        {"alpha-16", true, false, R"(/DeviceRGB)", false},
    };
    return fixtures;
}

std::vector<std::string> FixtureFiles(bool provableOnly)
{
    std::vector<std::string> files;
    for (const TBmpFixture& fixture : BmpFixtures()) {
        if (fixture.Provable || !provableOnly) {
            files.push_back(Fixtures + fixture.Name + ".bmp");
        }
    }
    return files;
}

// The dictionaries of the page images, in page order: each soft mask is written before its
// image and named by it.
std::vector<std::string> PageImageDictionaries(const std::string& pdf)
{
    std::vector<std::string> all;
    for (const int number : ImageObjects(pdf)) {
        all.push_back(PdfObjectText(pdf, number));
    }
    std::vector<std::string> pages;
    for (size_t i = 0; i < all.size(); ++i) {
        const bool nextHasMask = i + 1 < all.size() && HasEntry(all[i + 1], R"(/SMask\s+\d+)");
        if (!nextHasMask || HasEntry(all[i], R"(/SMask\s+\d+)")) {
            pages.push_back(all[i]);
        }
    }
    return pages;
}

} // namespace

TEST(PagewellCliBmpTest, EveryKindShowsWhatAnIndependentDecoderGives)
{
    const TTempFolder folder("cli-bmp");
    const std::string pdf = folder / "bmp.pdf";
    const TCommandResult run = RunCli("-o " + ShellQuote(pdf) + " " + Quoted(FixtureFiles(false)));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    ExpectQpdfCheckClean(pdf);

    const size_t count = BmpFixtures().size();
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>(count, "17x5"));
    std::vector<std::vector<TRgbPicture>> drawn;
    for (const TPdfRenderer renderer : BothRenderers) {
        drawn.push_back(RenderPages(pdf, 72, folder, count, renderer));
    }
    const std::vector<std::string> images = PageImageDictionaries(ReadBytes(pdf));
    ASSERT_EQ(images.size(), count);
    for (size_t i = 0; i < count; ++i) {
        const TBmpFixture& fixture = BmpFixtures()[i];
        SCOPED_TRACE(fixture.Name);
        const TRgbPicture expected =
            DecodeOverBackground(Fixtures + fixture.Name + ".expected.png", White);
        for (size_t r = 0; r < drawn.size(); ++r) {
            // Poppler draws a page of an embedded profile through that profile, MuPDF here
            // draws its samples as they are stored: only they can equal the decoded samples.
            if (fixture.Profile && BothRenderers[r] == TPdfRenderer::Poppler) {
                continue;
            }
            SCOPED_TRACE(RendererName(BothRenderers[r]));
            EXPECT_EQ(CompareWithin(drawn[r][i], expected, 1), "");
        }
        EXPECT_EQ(HasEntry(images[i], R"(/SMask\s+\d+)"), fixture.SoftMask) << images[i];
        EXPECT_EQ(HasEntry(images[i], R"(/ICCBased)"), fixture.Profile) << images[i];
        EXPECT_TRUE(HasEntry(images[i], fixture.Samples)) << images[i];
    }
}

// --verify proves every page FreeImage can decode, in an archival file too; the alpha of a 16-bit
// file, which it drops, is named as not checked rather than passed or failed.
TEST(PagewellCliBmpTest, VerifyProvesEveryPageItCanAndNamesTheRest)
{
    const TTempFolder folder("cli-bmp-verified");
    const std::vector<std::string> provable = FixtureFiles(true);
    // An archival file keeps the soft masks and the profile as well.
    for (const std::string archival : {"", "--pdfa "}) {
        SCOPED_TRACE(archival);
        const TCommandResult run = RunCli("--verify " + archival + "-o " +
                                          ShellQuote(folder / "out.pdf") + " " + Quoted(provable));
        EXPECT_EQ(run.ExitStatus, 0) << run.Output;
        EXPECT_NE(run.Output.find("verified " + std::to_string(provable.size()) + " pages in "),
                  std::string::npos)
            << run.Output;
        EXPECT_NE(run.Output.find("all identical"), std::string::npos) << run.Output;
    }

    const TCommandResult unproven = RunCli("--verify -o " + ShellQuote(folder / "alpha.pdf") + " " +
                                           ShellQuote(Fixtures + "alpha-16.bmp"));
    EXPECT_EQ(unproven.ExitStatus, ExitVerifyFailed) << unproven.Output;
    EXPECT_NE(
        unproven.Output.find("NOT CHECKED: FreeImage does not read the alpha of 16-bit BMP files"),
        std::string::npos)
        << unproven.Output;
}

// The window's preview decodes BMP files with the same reader: the picture Pillow or ImageMagick
// gives, over white where it is transparent, and the file's own bits per pixel.
TEST(PagewellCliBmpTest, ThePreviewShowsThePictureAndTheFilesDepth)
{
    struct TCase
    {
        const char* Name;
        int32_t BitsPerPixel;
        bool Transparent;
    };
    const TCase cases[] = {{"pillow-1bit", 1, false}, {"rle4-delta", 4, false},
                           {"pillow-gray", 8, false}, {"bitfields-565", 16, false},
                           {"magick-v5", 24, false},  {"magick-v5-alpha", 32, true},
                           {"os2-v2-16", 8, false}};
    const TDecodeHelperLease helper;
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const TDecoded<TPreviewPixels> preview =
            helper->DecodePreview(Fixtures + testCase.Name + ".bmp", 0, 0);
        ASSERT_TRUE(preview.Done()) << preview.Reason;
        EXPECT_EQ(preview.Value.BitsPerPixel, testCase.BitsPerPixel);
        EXPECT_EQ(preview.Value.Transparent, testCase.Transparent);
        TRgbPicture shown{preview.Value.Width, preview.Value.Height, {}};
        const uint8_t* pixel = preview.Value.Pixels->Data();
        for (size_t i = 0; i < size_t{shown.Width} * shown.Height; ++i, pixel += 4) {
            for (const int channel : {2, 1, 0}) {
                const unsigned over =
                    (pixel[channel] * pixel[3] + 255u * (255u - pixel[3]) + 127u) / 255u;
                shown.Samples.push_back(static_cast<uint8_t>(over));
            }
        }
        EXPECT_EQ(
            CompareWithin(
                shown, DecodeOverBackground(Fixtures + testCase.Name + ".expected.png", White), 1),
            "");
    }
}

// A pixel-data offset inside the headers' colour table or past the end of the file is damage
// named as such; the sound file beside it still makes its page.
TEST(PagewellCliBmpTest, ADamagedPixelDataOffsetIsNamed)
{
    const TTempFolder folder("cli-bmp-damaged");
    const std::string pdf = folder / "out.pdf";
    const TCommandResult run =
        RunCli("-o " + ShellQuote(pdf) + " " +
               Quoted({Fixtures + "damaged-offset-in-palette.bmp", Fixtures + "magick-v5.bmp",
                       Fixtures + "damaged-offset-past-end.bmp"}));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    EXPECT_NE(run.Output.find("damaged-offset-in-palette.bmp: the BMP file is damaged: its pixel "
                              "data offset (66) points into its colour table"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("damaged-offset-past-end.bmp: the BMP file is damaged: its pixel "
                              "data offset (4000) points past the end of the file"),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"17x5"});

    const TCommandResult alone = RunCli("-o " + ShellQuote(folder / "none.pdf") + " " +
                                        ShellQuote(Fixtures + "damaged-offset-in-palette.bmp"));
    EXPECT_NE(alone.ExitStatus, 0) << alone.Output;
    EXPECT_FALSE(fs::exists(folder / "none.pdf"));
}

// Read back against a source it was not made from, a page is named: colours off by one level,
// a soft mask the source lacks, alpha the page lacks.
TEST(PagewellCliBmpTest, VerifyFailsAPageThatDoesNotHoldItsSource)
{
    const TTempFolder folder("cli-bmp-verify");
    struct TCase
    {
        const char* Made;
        const char* Checked;
        const char* Detail;
    };
    const TCase cases[] = {
        {"bitfields-565", "top-down", "pixel ("},
        {"alpha-32", "zero-alpha-32", "the image has a soft mask the source lacks"},
        {"zero-alpha-32", "alpha-32", "the source's alpha channel has no soft mask"},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Made);
        const std::string pdf = folder / (std::string(testCase.Made) + ".pdf");
        const TCommandResult run = RunCli("--quiet -o " + ShellQuote(pdf) + " " +
                                          ShellQuote(Fixtures + testCase.Made + ".bmp"));
        ASSERT_EQ(run.ExitStatus, 0) << run.Output;
        const std::string source = Fixtures + testCase.Checked + ".bmp";
        const TVerificationReport report =
            VerifyWrittenFile(std::u16string(pdf.begin(), pdf.end()),
                              {TPageSource(std::u16string(source.begin(), source.end()))});
        ASSERT_EQ(report.Pages.size(), 1u);
        EXPECT_EQ(report.Pages[0].Verdict, TPageVerdict::Differs) << report.Pages[0].Detail;
        EXPECT_NE(report.Pages[0].Detail.find(testCase.Detail), std::string::npos)
            << report.Pages[0].Detail;
    }
}
