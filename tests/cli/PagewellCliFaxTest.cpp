// pagewell-cli --compact on 1-bit pictures: PNG, TIFF and BMP files of a scanned page are stored
// fax-coded (CCITTFaxDecode), pass qpdf's check and --verify, and MuPDF and Poppler draw them
// exactly as they draw the deflated pages of a run without --compact.

#include "core/ArchivalConformance.h"

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace pagewell;
using namespace pagewell::test;
using namespace pagewell::test::png;
namespace fs = std::filesystem;

namespace {

const std::string ScanFixture = std::string(PAGEWELL_TEST_DATA) + "/ocr/page-bilevel.png";

// 1-bit pictures of every kind a compact run fax-codes, named by what they show: the scan as
// PNG (also cut to a width that is no multiple of 8, negated, and as indices into a palette of
// two colours), white and black A5 pages, the scan as TIFF in each strip compression (min-is-white
// once), as BMP and as a GIF of black and white.
std::vector<std::string> MakeBilevelFixtures(const TTempFolder& folder)
{
    const std::string scan = ReadBytes(ScanFixture);
    WriteBytes(folder / "scan.png", scan);
    WriteBytes(folder / "palette.png", Signature + Ihdr(1400, 560, 1, 3) +
                                           Chunk("PLTE", "\x20\x30\x60\xF0\xE0\x80") +
                                           ImageDataChunks(scan) + Iend);
    const std::string bilevel = " -depth 1 -type bilevel ";
    // One strip a page: a page of several strips is drawn from several images without --compact,
    // which readers scale differently at their edges.
    const std::string oneStrip = "-define tiff:rows-per-strip=560 ";
    Make(folder, "convert scan.png -crop 1397x559+0+0 +repage" + bilevel + "odd.png");
    Make(folder, "convert scan.png -negate" + bilevel + "negative.png");
    Make(folder, "convert -size 1748x2480 xc:white" + bilevel + "white.png");
    Make(folder, "convert -size 1748x2480 xc:black" + bilevel + "black.png");
    for (const std::string compression : {"None", "LZW", "Zip", "RLE"}) {
        Make(folder, "convert scan.png" + bilevel + oneStrip + "-compress " + compression +
                         " strips-" + compression + ".tif");
    }
    Make(folder, "convert scan.png" + bilevel + oneStrip +
                     "-define quantum:polarity=min-is-white -compress None miniswhite.tif");
    Make(folder, "convert scan.png" + bilevel + "BMP3:scan.bmp");
    Make(folder, "convert scan.png" + bilevel + "scan.gif");
    std::vector<std::string> files;
    for (const char* name : {"scan.png", "odd.png", "negative.png", "palette.png", "white.png",
                             "black.png", "strips-None.tif", "strips-LZW.tif", "strips-Zip.tif",
                             "strips-RLE.tif", "miniswhite.tif", "scan.bmp", "scan.gif"}) {
        files.push_back(folder / name);
    }
    return files;
}

} // namespace

TEST(PagewellCliFaxTest, CompactRunsFaxCodeBilevelPicturesThatDrawAsBefore)
{
    const TTempFolder folder("cli-fax");
    const std::vector<std::string> files = MakeBilevelFixtures(folder);
    const std::string compact = folder / "compact.pdf";
    const std::string plain = folder / "plain.pdf";
    const TCommandResult run =
        RunCli("--quiet --compact -o " + ShellQuote(compact) + " " + Quoted(files));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    ASSERT_EQ(RunCli("--quiet -o " + ShellQuote(plain) + " " + Quoted(files)).ExitStatus, 0);
    ExpectQpdfCheckClean(compact);

    const std::string compactBytes = ReadBytes(compact);
    const std::string plainBytes = ReadBytes(plain);
    const std::vector<int> images = ImageObjects(compactBytes);
    ASSERT_EQ(images.size(), files.size());
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string object = PdfObjectText(compactBytes, images[i]);
        EXPECT_TRUE(HasEntry(object, R"(/Filter\s*/CCITTFaxDecode)")) << object;
        EXPECT_TRUE(HasEntry(object, R"(/K\s+-1\b)")) << object;
    }
    // Without --compact nothing is fax-coded.
    for (const int image : ImageObjects(plainBytes)) {
        EXPECT_FALSE(HasEntry(PdfObjectText(plainBytes, image), "CCITTFaxDecode"));
    }
    EXPECT_LT(compactBytes.size() * 4, plainBytes.size());

    const std::vector<std::string> drawn = DrawnPages(folder, compact);
    EXPECT_EQ(drawn.size(), files.size() * 2);
    EXPECT_TRUE(drawn == DrawnPages(folder, plain)) << "drawn otherwise than without --compact";

    const TCommandResult verify = RunCli("--compact --verify -o " +
                                         ShellQuote(folder / "verified.pdf") + " " + Quoted(files));
    EXPECT_EQ(verify.ExitStatus, 0) << verify.Output;
    EXPECT_NE(verify.Output.find("all identical"), std::string::npos) << verify.Output;

    const TCommandResult dry = RunCli("--compact --dry-run " + Quoted(files));
    EXPECT_EQ(dry.ExitStatus, 0) << dry.Output;
    const std::string size =
        "1400 x 560 px, 300 x 300 dpi, 336 x 134 pt (118.5 x 47.3 mm), landscape";
    for (const std::string& line :
         {"scan.png: PNG, " + size + ", passed through, or re-encoded as CCITT G4 if smaller\n",
          "scan.bmp: BMP, " + size + ", re-encoded, as CCITT G4 if smaller\n",
          // GIF files name no resolution.
          std::string("scan.gif: GIF, 1400 x 560 px, 72 x 72 dpi, 1400 x 560 pt (493.9 x 197.6 "
                      "mm), landscape, re-encoded, as CCITT G4 if smaller\n")}) {
        EXPECT_NE(dry.Output.find(line), std::string::npos) << dry.Output;
    }
}

// A page fax-coded already keeps its own data, and noise, which codes larger than it deflates,
// stays deflated.
TEST(PagewellCliFaxTest, FaxTiffKeepsItsDataAndNoiseStaysDeflated)
{
    const TTempFolder folder("cli-fax-kept");
    WriteBytes(folder / "scan.png", ReadBytes(ScanFixture));
    Make(folder, "convert scan.png -depth 1 -type bilevel -compress Group4 fax.tif");
    Make(folder, "convert -size 300x200 xc: -seed 5 +noise Random -threshold 50% -depth 1 "
                 "-type bilevel noise.png");
    const std::string pdf = folder / "out.pdf";
    const TCommandResult run = RunCli("--quiet --compact --verify -o " + ShellQuote(pdf) + " " +
                                      Quoted({folder / "fax.tif", folder / "noise.png"}));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_NE(run.Output.find("fax.tif): passed through"), std::string::npos) << run.Output;
    const std::string bytes = ReadBytes(pdf);
    const std::vector<int> images = ImageObjects(bytes);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_TRUE(HasEntry(PdfObjectText(bytes, images[0]), "CCITTFaxDecode"));
    EXPECT_TRUE(HasEntry(PdfObjectText(bytes, images[1]), "FlateDecode"));
}

// Archival files take fax-coded pictures, also from LZW strips, which they cannot keep.
TEST(PagewellCliFaxTest, CompactArchivalFilesConform)
{
    const TTempFolder folder("cli-fax-archival");
    WriteBytes(folder / "scan.png", ReadBytes(ScanFixture));
    Make(folder, "convert scan.png -depth 1 -type bilevel -compress LZW scan.tif");
    const std::vector<std::string> files = {folder / "scan.png", folder / "scan.tif"};
    const std::string pdf = folder / "archival.pdf";
    const TCommandResult run =
        RunCli("--quiet --compact --pdfa --verify -o " + ShellQuote(pdf) + " " + Quoted(files));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    const std::string bytes = ReadBytes(pdf);
    const std::vector<int> images = ImageObjects(bytes);
    ASSERT_EQ(images.size(), 2u);
    for (const int image : images) {
        EXPECT_TRUE(HasEntry(PdfObjectText(bytes, image), "CCITTFaxDecode"));
    }
    ExpectQpdfCheckClean(pdf);
    const std::vector<TConformanceFailure> failures =
        CheckArchivalConformance(bytes, TArchivalLevel::B);
    EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : ConformanceFailureLine(failures[0]));
}
