// WebP, HEIF and AVIF files (and a PNG file turned by its Exif block) through pagewell-cli: the committed fixtures (tests/data/pictures,
// made by make-fixtures.sh) are converted, MuPDF renders every page over white, and each page
// must show what the format's own decoder (dwebp, heif-convert) gives for its file; an animated
// WebP file gives a page for each frame, composed as a viewer shows it.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngDecodeTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

const std::string Fixtures = std::string(PAGEWELL_TEST_DATA) + "/pictures/";
const uint8_t White[3] = {255, 255, 255};

struct TPictureFixture
{
    std::string File;
    // The pictures its decoder gives, one for each page.
    std::vector<std::string> Expected;
    std::string PageSize;
    // What the page's image must hold beside its colours.
    bool SoftMask = false;
    bool SixteenBits = false;
    bool Profile = false;
};

const std::vector<TPictureFixture>& PictureFixtures()
{
    static const std::vector<TPictureFixture> fixtures = {
        {"heic-alpha.heic", {"heic-alpha.expected.png"}, "48x32", true},
        {"heic-10bit.heic", {"heic-10bit.expected.png"}, "48x32", false, true},
        // Stored lying, turned upright by its irot property: 32 wide.
        {"heic-turned.heic", {"heic-turned.expected.png"}, "32x48"},
        {"avif-profiled.avif", {"avif-profiled.expected.png"}, "48x32", false, false, true},
        {"webp-lossless.webp", {"webp-lossless.expected.png"}, "48x32"},
        {"webp-lossy-profiled.webp",
         {"webp-lossy-profiled.expected.png"},
         "48x32",
         false,
         false,
         true},
        {"webp-alpha.webp", {"webp-alpha.expected.png"}, "48x32", true},
        {"webp-animated.webp",
         {"webp-animated.1.expected.png", "webp-animated.2.expected.png",
          "webp-animated.3.expected.png"},
         "48x32"},
        // Turned as their Exif orientation says, which neither decoder applies: a quarter turn
        // anticlockwise from the WebP file's EXIF chunk, clockwise from the PNG file's eXIf.
        {"webp-turned.webp", {"webp-turned.expected.png"}, "32x48"},
        {"png-turned.png", {"png-turned.expected.png"}, "32x48"},
        // Turned once by its irot property, its Exif orientation left aside.
        {"heic-turned-exif.heic", {"heic-turned.expected.png"}, "32x48"},
    };
    return fixtures;
}

std::vector<std::string> FixtureFiles()
{
    std::vector<std::string> files;
    for (const TPictureFixture& fixture : PictureFixtures()) {
        files.push_back(Fixtures + fixture.File);
    }
    return files;
}

// The dictionaries of the colour images, in page order (the soft masks are written first).
std::vector<std::string> ColorImageDictionaries(const std::string& pdf)
{
    std::vector<std::string> dictionaries;
    for (const int number : ImageObjects(pdf)) {
        std::string text = PdfObjectText(pdf, number);
        if (!HasEntry(text, R"(/ColorSpace\s*/DeviceGray)")) {
            dictionaries.push_back(std::move(text));
        }
    }
    return dictionaries;
}

} // namespace

TEST(PagewellCliPicturesTest, EveryPageShowsWhatItsOwnDecoderGives)
{
    const TTempFolder folder("cli-pictures");
    const std::string pdf = folder / "pictures.pdf";
    const TCommandResult run =
        RunCli("--quiet -o " + ShellQuote(pdf) + " " + Quoted(FixtureFiles()));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    // The decoders' own chatter stays out of the report.
    EXPECT_EQ(run.Output, "");
    ExpectQpdfCheckClean(pdf);

    std::vector<std::string> sizes;
    std::vector<std::string> expected;
    for (const TPictureFixture& fixture : PictureFixtures()) {
        for (const std::string& picture : fixture.Expected) {
            sizes.push_back(fixture.PageSize);
            expected.push_back(picture);
        }
    }
    EXPECT_EQ(PageSizes(pdf), sizes);
    const std::vector<TRgbPicture> pages = RenderPages(pdf, 72, folder, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        // MuPDF rounds while it blends the soft masks and converts the sRGB profiles.
        EXPECT_EQ(CompareWithin(pages[i], DecodeOverBackground(Fixtures + expected[i], White), 2),
                  "");
    }

    const std::string bytes = ReadBytes(pdf);
    const std::vector<std::string> images = ColorImageDictionaries(bytes);
    ASSERT_EQ(images.size(), expected.size());
    size_t page = 0;
    for (const TPictureFixture& fixture : PictureFixtures()) {
        SCOPED_TRACE(fixture.File);
        const std::string& image = images[page];
        page += fixture.Expected.size();
        EXPECT_TRUE(HasEntry(image, R"(/Filter\s*/FlateDecode)")) << image;
        EXPECT_EQ(HasEntry(image, R"(/SMask\s+\d+)"), fixture.SoftMask) << image;
        EXPECT_EQ(HasEntry(image, R"(/BitsPerComponent\s+16)"), fixture.SixteenBits) << image;
        EXPECT_EQ(HasEntry(image, R"(/ICCBased)"), fixture.Profile) << image;
    }
    EXPECT_NE(bytes.find("%PDF-1.5"), std::string::npos) << "16-bit samples need PDF 1.5";
}

// Read back, every page holds the samples, the alpha and the profile the image reader decodes;
// an archival file holds them as well and breaks no rule.
TEST(PagewellCliPicturesTest, VerifyFindsEveryPageIdenticalAlsoInAnArchivalFile)
{
    const TTempFolder folder("cli-pictures-verify");
    for (const std::string& archival : {std::string(), std::string("--pdfa ")}) {
        SCOPED_TRACE(archival);
        const TCommandResult run =
            RunCli("--verify " + archival + "-o " + ShellQuote(folder / "verified.pdf") + " " +
                   Quoted(FixtureFiles()));
        EXPECT_EQ(run.ExitStatus, 0) << run.Output;
        EXPECT_NE(run.Output.find("verified 13 pages in "), std::string::npos) << run.Output;
        EXPECT_NE(run.Output.find("all identical"), std::string::npos) << run.Output;
    }
}

TEST(PagewellCliPicturesTest, DryRunNamesTheFormatAndEveryFrame)
{
    const TTempFolder folder("cli-pictures-dry");
    const TCommandResult run =
        RunCli("--dry-run -o " + ShellQuote(folder / "x.pdf") + " " +
               Quoted({Fixtures + "heic-turned.heic", Fixtures + "avif-profiled.avif",
                       Fixtures + "webp-animated.webp"}));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    for (const std::string line :
         {"heic-turned.heic: HEIF, 32 x 48 px, 72 x 72 dpi, 32 x 48 pt",
          "avif-profiled.avif: AVIF, 48 x 32 px", "webp-animated.webp [1/3]: WebP, 48 x 32 px",
          "webp-animated.webp [3/3]: WebP, 48 x 32 px"}) {
        EXPECT_NE(run.Output.find(line), std::string::npos) << line << "\n" << run.Output;
    }
    EXPECT_EQ(run.Output.find("passed through"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("re-encoded"), std::string::npos) << run.Output;
    EXPECT_FALSE(fs::exists(folder / "x.pdf"));

    // --first-frame-only keeps an animation's first frame.
    const TCommandResult first =
        RunCli("--first-frame-only --dry-run -o " + ShellQuote(folder / "x.pdf") + " " +
               ShellQuote(Fixtures + "webp-animated.webp"));
    EXPECT_NE(first.Output.find("webp-animated.webp [1/3]: WebP"), std::string::npos)
        << first.Output;
    EXPECT_EQ(first.Output.find("[2/3]"), std::string::npos) << first.Output;
}

// Each damaged file is named with what is wrong with it, the reader that refused it goes on
// reading the next file, and the sound files still make their pages.
TEST(PagewellCliPicturesTest, DamagedPicturesAreNamedAndTheOthersConvert)
{
    const TTempFolder folder("cli-pictures-damage");
    const std::string pdf = folder / "out.pdf";
    const std::vector<std::string> inputs = {
        Fixtures + "damaged-heic-alpha.heic", Fixtures + "webp-lossless.webp",
        Fixtures + "damaged-avif-profiled.avif", Fixtures + "damaged-webp-lossless.webp",
        Fixtures + "heic-alpha.heic"};
    const TCommandResult run = RunCli("-o " + ShellQuote(pdf) + " " + Quoted(inputs));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    for (const std::string name : {"damaged-heic-alpha.heic: ", "damaged-avif-profiled.avif: ",
                                   "damaged-webp-lossless.webp: "}) {
        const size_t at = run.Output.find(name);
        ASSERT_NE(at, std::string::npos) << name << "\n" << run.Output;
        const std::string line = run.Output.substr(at, run.Output.find('\n', at) - at);
        // A reason of the decoder's, not a reader that died on the file.
        EXPECT_EQ(line.find("image reader failed"), std::string::npos) << line;
        EXPECT_GT(line.size(), name.size() + 10) << line;
    }
    EXPECT_EQ(PageSizes(pdf), (std::vector<std::string>{"48x32", "48x32"}));
}
