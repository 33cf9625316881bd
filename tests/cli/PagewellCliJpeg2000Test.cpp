// JPEG 2000 files through pagewell-cli, from the committed fixtures in tests/data/jpeg2000 (their
// README tells how each was made): the passed-through ones are in the PDF byte for byte, the
// others decoded and deflated, and MuPDF draws each as OpenJPEG's own decoder does.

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

const uint8_t White[3] = {255, 255, 255};

std::string Fixture(const std::string& name)
{
    return std::string(PAGEWELL_TEST_DATA) + "/jpeg2000/" + name;
}

// The picture opj_decompress decodes from the file, as 8-bit RGB.
TRgbPicture DecodeWithOpenJpeg(const TTempFolder& folder, const std::string& file)
{
    const std::string decoded = folder / "expected.pnm";
    const std::string ppm = folder / "expected.ppm";
    const TCommandResult run =
        RunCommand("opj_decompress -quiet -i " + ShellQuote(file) + " -o " + ShellQuote(decoded) +
                   " && convert " + ShellQuote(decoded) +
                   " +set comment -type TrueColor -depth 8 ppm:" + ShellQuote(ppm));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    return ReadPnm(ppm);
}

// The page drawn by MuPDF onto as many pixels as the image has, whatever its resolution.
TRgbPicture RenderPage(const TTempFolder& folder, const std::string& pdf, int page,
                       const TRgbPicture& size)
{
    const std::string ppm = folder / "page.ppm";
    const TCommandResult draw =
        RunCommand("mutool draw -q -c rgb -f -w " + std::to_string(size.Width) + " -h " +
                   std::to_string(size.Height) + " -o " + ShellQuote(ppm) + " " + ShellQuote(pdf) +
                   " " + std::to_string(page));
    EXPECT_EQ(draw.ExitStatus, 0) << draw.Output;
    return ReadPnm(ppm);
}

// The raw data of an indirect stream, as qpdf reads it.
std::string RawStream(const std::string& pdf, int object)
{
    const TCommandResult show = RunCommand("qpdf --show-object=" + std::to_string(object) +
                                           " --raw-stream-data " + ShellQuote(pdf));
    EXPECT_EQ(show.ExitStatus, 0);
    return show.Output;
}

std::string Cli(const std::string& pdf, const std::vector<std::string>& inputs)
{
    return "--quiet -o " + ShellQuote(pdf) + " " + Quoted(inputs);
}

} // namespace

// The pass-through fixtures in one run: each becomes one JPX image holding the file, drawn as
// OpenJPEG decodes it, on a page of the size its resolution gives.
TEST(PagewellCliJpeg2000Test, PassedThroughFilesAreTheirBytesAndDrawAsDecoded)
{
    const TTempFolder folder("cli-jpeg2000");
    struct TFixture
    {
        std::string File;
        // pdfinfo's page size.
        std::string PageSize;
        // The dictionary entries the image must have besides Width, Height and Filter.
        std::string Entries;
    };
    const std::vector<TFixture> fixtures = {
        {"rgb.jp2", "37x29", ""},
        // 144 dpi from the display resolution box, not 300 from the capture box.
        {"gray.jp2", "18x14", ""},
        {"raw.j2k", "37x29", R"(/ColorSpace /DeviceRGB)"},
    };
    std::vector<std::string> inputs;
    for (const TFixture& fixture : fixtures) {
        inputs.push_back(Fixture(fixture.File));
    }
    const std::string pdf = folder / "jpeg2000.pdf";
    const TCommandResult run = RunCli(Cli(pdf, inputs));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_EQ(run.Output, "");
    ExpectQpdfCheckClean(pdf);
    const std::string bytes = ReadBytes(pdf);
    EXPECT_TRUE(bytes.starts_with("%PDF-1.5")) << bytes.substr(0, 8);

    std::vector<std::string> sizes;
    for (const TFixture& fixture : fixtures) {
        sizes.push_back(fixture.PageSize);
    }
    ASSERT_EQ(PageSizes(pdf), sizes);
    const std::vector<int> images = ImageObjects(bytes);
    ASSERT_EQ(images.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const TFixture& fixture = fixtures[i];
        SCOPED_TRACE(fixture.File);
        EXPECT_EQ(RawStream(pdf, images[i]), ReadBytes(Fixture(fixture.File)));
        const std::string dictionary = PdfObjectText(bytes, images[i]);
        EXPECT_TRUE(HasEntry(dictionary, R"(/Filter /JPXDecode)")) << dictionary;
        EXPECT_EQ(HasEntry(dictionary, R"(/ColorSpace)"), !fixture.Entries.empty()) << dictionary;
        if (!fixture.Entries.empty()) {
            EXPECT_TRUE(HasEntry(dictionary, fixture.Entries)) << dictionary;
        }
        const TRgbPicture expected = DecodeWithOpenJpeg(folder, Fixture(fixture.File));
        EXPECT_EQ(
            CompareWithin(RenderPage(folder, pdf, static_cast<int>(i + 1), expected), expected, 1),
            "");
    }
}

// A file that breaks the pass-through rules (here by its alpha channel) is decoded by OpenJPEG
// and deflated, its alpha a soft mask: MuPDF draws OpenJPEG's picture over the white page,
// --verify compares every sample, also in an archival file, and --dry-run tells why. A raw
// codestream names no channel, but four with the component transform on are RGB and alpha, not
// CMYK.
TEST(PagewellCliJpeg2000Test, FileWithAlphaIsDecodedWithItsSoftMask)
{
    const TTempFolder folder("cli-jpeg2000-alpha");
    for (const auto& [input, archival] :
         {std::pair{Fixture("alpha.jp2"), std::string()}, {Fixture("alpha.jp2"), "--pdfa "},
          {Fixture("alpha.j2k"), std::string()}, {Fixture("alpha.j2k"), "--pdfa "}}) {
        SCOPED_TRACE(input + " " + archival);
        const std::string pdf = folder / "alpha.pdf";
        const TCommandResult run =
            RunCli("--verify " + archival + "-o " + ShellQuote(pdf) + " " + Quoted({input}));
        EXPECT_EQ(run.ExitStatus, 0) << run.Output;
        EXPECT_NE(run.Output.find("verified 1 page"), std::string::npos) << run.Output;
        EXPECT_NE(run.Output.find("all identical"), std::string::npos) << run.Output;
        ExpectQpdfCheckClean(pdf);
        const std::string bytes = ReadBytes(pdf);
        EXPECT_EQ(bytes.find("/JPXDecode"), std::string::npos);
        const std::vector<int> images = ImageObjects(bytes);
        ASSERT_EQ(images.size(), 2U);
        const std::string first = PdfObjectText(bytes, images[0]);
        const std::string picture =
            HasEntry(first, R"(/SMask)") ? first : PdfObjectText(bytes, images[1]);
        EXPECT_TRUE(HasEntry(picture, R"(/SMask \d+ 0 R)")) << picture;
        EXPECT_TRUE(HasEntry(picture, R"(/Filter /FlateDecode)")) << picture;
        ASSERT_EQ(PageSizes(pdf), std::vector<std::string>{"37x29"});

        const std::string png = folder / "expected.png";
        const TCommandResult decode =
            RunCommand("opj_decompress -quiet -i " + ShellQuote(input) + " -o " + ShellQuote(png));
        ASSERT_EQ(decode.ExitStatus, 0) << decode.Output;
        const TRgbPicture expected = DecodeOverBackground(png, White);
        EXPECT_EQ(CompareWithin(RenderPage(folder, pdf, 1, expected), expected, 2), "");
    }
    const TCommandResult dry =
        RunCli("--dry-run " + Quoted({Fixture("alpha.jp2"), Fixture("alpha.j2k")}));
    EXPECT_EQ(dry.ExitStatus, 0) << dry.Output;
    for (const std::string& line :
         {Fixture("alpha.jp2") + ": JPEG 2000, 37 x 29 px",
          Fixture("alpha.j2k") + ": JPEG 2000, 37 x 29 px",
          std::string("re-encoded, as it has an alpha channel\n"),
          std::string("re-encoded, as it has an alpha channel (four channels, the first three "
                      "joined by the component transform as RGB)\n")}) {
        EXPECT_NE(dry.Output.find(line), std::string::npos) << line << "\n" << dry.Output;
    }
}

// --verify proves each page by the stream's bytes and by OpenJPEG's samples of both, also for
// an archival file, which the JPEG 2000 images keep conforming.
TEST(PagewellCliJpeg2000Test, VerifyProvesPassedThroughPagesAlsoWhenArchival)
{
    const TTempFolder folder("cli-jpeg2000-verify");
    const std::vector<std::string> inputs = {Fixture("rgb.jp2"), Fixture("gray.jp2"),
                                             Fixture("raw.j2k")};
    for (const std::string archival : {"", "--pdfa "}) {
        SCOPED_TRACE(archival);
        const TCommandResult run =
            RunCli("--verify " + archival + "-o " + ShellQuote(folder / "verified.pdf") + " " +
                   Quoted(inputs));
        EXPECT_EQ(run.ExitStatus, 0) << run.Output;
        for (const std::string& input : inputs) {
            EXPECT_NE(run.Output.find("(" + input + "): passed through\n"), std::string::npos)
                << run.Output;
        }
        EXPECT_NE(run.Output.find("verified 3 pages in "), std::string::npos) << run.Output;
        if (!archival.empty()) {
            EXPECT_NE(run.Output.find("conforms to PDF/A-2b"), std::string::npos) << run.Output;
        }
    }
}

// A raw CMYK codestream has no colours of its own an archival file could hold. Its channels are
// coded apart (-mct 0): with the component transform on, four channels are RGB and alpha.
TEST(PagewellCliJpeg2000Test, ArchivalFileRefusesRawCmykCodestream)
{
    const TTempFolder folder("cli-jpeg2000-cmyk");
    Make(folder, "convert -size 16x16 xc:cyan -colorspace CMYK -depth 8 cmyk:cmyk.raw && "
                 "opj_compress -n 2 -mct 0 -i cmyk.raw -o cmyk.j2k -F 16,16,4,8,u >/dev/null");
    const TCommandResult plain = RunCli(Cli(folder / "plain.pdf", {folder / "cmyk.j2k"}));
    EXPECT_EQ(plain.ExitStatus, 0) << plain.Output;
    EXPECT_TRUE(HasEntry(PdfObjectText(ReadBytes(folder / "plain.pdf"),
                                       ImageObjects(ReadBytes(folder / "plain.pdf")).at(0)),
                         R"(/ColorSpace /DeviceCMYK)"));
    const TCommandResult archival =
        RunCli("--pdfa " + Cli(folder / "archival.pdf", {folder / "cmyk.j2k"}));
    EXPECT_EQ(archival.ExitStatus, 2) << archival.Output;
    EXPECT_NE(archival.Output.find("a CMYK image without its own colour profile cannot go into an "
                                   "archival (PDF/A) file"),
              std::string::npos)
        << archival.Output;
    EXPECT_FALSE(fs::exists(folder / "archival.pdf"));
}

// Damaged files are named with what is wrong; the image reader that found it goes on with the
// next file, which converts.
TEST(PagewellCliJpeg2000Test, DamagedFilesAreNamedAndOthersConvert)
{
    const TTempFolder folder("cli-jpeg2000-damage");
    const std::string pdf = folder / "damage.pdf";
    const TCommandResult run = RunCli(Cli(
        pdf, {Fixture("damaged-cut.jp2"), Fixture("damaged-codestream.j2k"), Fixture("rgb.jp2")}));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    EXPECT_NE(run.Output.find(Fixture("damaged-cut.jp2") +
                              ": a JPEG 2000 box runs past the end of the file\n"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find(Fixture("damaged-codestream.j2k") +
                              ": the JPEG 2000 data cannot be decoded: "),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(run.Output.find("image reader failed"), std::string::npos) << run.Output;
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"37x29"});
}

// --dry-run names the format, the resolution the boxes give and the pass-through.
TEST(PagewellCliJpeg2000Test, DryRunTellsFormatAndPassThrough)
{
    const TCommandResult run =
        RunCli("--dry-run " + Quoted({Fixture("gray.jp2"), Fixture("raw.j2k")}));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_NE(
        run.Output.find(Fixture("gray.jp2") + ": JPEG 2000, 37 x 29 px, 144 x 144 dpi, 18 x 14 pt"),
        std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find(Fixture("raw.j2k") + ": JPEG 2000, 37 x 29 px, 72 x 72 dpi"),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(run.Output.find("re-encoded"), std::string::npos) << run.Output;
}
