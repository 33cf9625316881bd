// JPEG, TIFF, GIF and BMP files through pagewell-cli: fixtures are made at test time with
// ImageMagick and libtiff's tools from one small picture, and every page MuPDF renders is
// compared with ImageMagick's decoding of the same file.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngDecodeTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

// A 37 by 29 picture of smooth noise, so that every strip, run and block boundary matters.
void MakeSource(const TTempFolder& folder)
{
    Make(folder,
         "convert -size 37x29 xc: -seed 3 +noise Random -blur 0x2 -depth 8" + Density + "src.png");
}

// The picture ImageMagick decodes from the file; `select` picks the frame or page.
TRgbPicture DecodeWithImageMagick(const TTempFolder& folder, const std::string& file,
                                  const std::string& select)
{
    const std::string ppm = folder / "expected.ppm";
    const TCommandResult run = RunCommand("convert " + ShellQuote(folder / file) + " " + select +
                                          " -colorspace sRGB -depth 8 " + ShellQuote(ppm));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    return ReadPnm(ppm);
}

std::string Cli(const std::string& pdf, const std::vector<std::string>& inputs)
{
    return "--quiet -o " + ShellQuote(pdf) + " " + Quoted(inputs);
}

} // namespace

// One folder of every kind of file the import takes, converted in one run: every page has the
// size of its image and looks like it, the JPEG files are in the PDF byte for byte.
TEST(PagewellCliFormatsTest, EveryFormatRendersLikeItsDecodedImage)
{
    const TTempFolder folder("cli-formats");
    MakeSource(folder);
    struct TFixture
    {
        std::string File;
        // The shell command that makes it from src.png.
        std::string Command;
        // How ImageMagick picks the picture the page shows.
        std::string Select = "";
        // Largest difference of a sample: JPEG decoders may round their transforms apart.
        int Tolerance = 0;
    };
    const std::vector<TFixture> fixtures = {
        {"a-baseline.jpg", "convert src.png -quality 85" + Density + "a-baseline.jpg", "", 2},
        {"b-progressive.jpg", "convert src.png -interlace JPEG" + Density + "b-progressive.jpg", "",
         2},
        {"c-gray.jpg", "convert src.png -colorspace Gray" + Density + "c-gray.jpg", "", 2},
        // A JPEG file is a JPEG whatever its name says.
        {"d-jpeg-named.png", "cp a-baseline.jpg d-jpeg-named.png", "", 2},
        // Six strips of five rows and one of four: a form of stacked strip images.
        {"e-strips.tif", "convert src.png -depth 8 -compress none -define tiff:rows-per-strip=5" +
                             Density + "e-strips.tif"},
        {"f-lzw-predictor.tif", "convert src.png -depth 8 -compress LZW -define tiff:predictor=2 "
                                "-define tiff:rows-per-strip=8" +
                                    Density + "f-lzw-predictor.tif"},
        {"g-group4.tif", "convert src.png -monochrome -compress Group4" + Density + "g-group4.tif"},
        {"h-group3.tif", "convert src.png -monochrome -compress Fax" + Density + "h-group3.tif"},
        {"i-group4-lsb.tif",
         "convert src.png -monochrome -compress Group4 -define tiff:fill-order=lsb" + Density +
             "i-group4-lsb.tif"},
        {"j-packbits.tif", "convert src.png -depth 8 -compress RLE" + Density + "j-packbits.tif"},
        {"k-palette.tif", "convert src.png -colors 16 -type Palette -depth 4 -compress none" +
                              Density + "k-palette.tif"},
        {"l-gray.tif",
         "convert src.png -colorspace Gray -depth 8 -compress none" + Density + "l-gray.tif"},
        // JPEG strips with shared tables, RGB and YCbCr with subsampling.
        {"m-jpeg-rgb.tif",
         "convert src.png -compress JPEG -define tiff:rows-per-strip=16" + Density +
             "m-jpeg-rgb.tif",
         "", 2},
        {"n-jpeg-ycbcr.tif", "tiffcp -c jpeg -r 16 e-strips.tif n-jpeg-ycbcr.tif", "", 2},
        // The first page of two (the run takes first frames only); the second is smaller and
        // different.
        {"o-two-pages.tif",
         "convert src.png \\( -size 9x7 xc:red \\) -depth 8 -compress none" + Density +
             "o-two-pages.tif",
         "-delete 1"},
        {"p-24bit.bmp", "convert src.png -depth 8" + Density + "BMP3:p-24bit.bmp"},
        {"q-palette.bmp",
         "convert src.png -colors 16 -type Palette" + Density + "BMP3:q-palette.bmp"},
        {"r-mono.bmp", "convert src.png -monochrome" + Density + "BMP3:r-mono.bmp"},
        {"s-plain.gif", "convert src.png s-plain.gif"},
        {"t-interlaced.gif", "convert src.png -interlace GIF t-interlaced.gif"},
        // An animation's first frame; a red block with its own colour table follows.
        {"u-animated.gif",
         "convert src.png \\( -size 10x8 xc:red -repage +5+6 \\) -loop 0 u-animated.gif",
         "-coalesce -delete 1"},
    };
    for (const TFixture& fixture : fixtures) {
        Make(folder, fixture.Command);
    }
    fs::remove(folder / "src.png");

    const std::string pdf = folder / "formats.pdf";
    const TCommandResult run = RunCli("--first-frame-only " + Cli(pdf, {folder.Path().string()}));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_EQ(run.Output, "");
    ExpectQpdfCheckClean(pdf);
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>(fixtures.size(), "37x29"));

    // Read back, every page holds its file's samples, or for JPEG data the file's bytes.
    const TCommandResult verify = RunCli("--verify --first-frame-only " +
                                         Cli(folder / "verified.pdf", {folder.Path().string()}));
    EXPECT_EQ(verify.ExitStatus, 0) << verify.Output;
    EXPECT_NE(verify.Output.find("verified " + std::to_string(fixtures.size()) + " pages in "),
              std::string::npos)
        << verify.Output;

    const std::string bytes = ReadBytes(pdf);
    const std::vector<TRgbPicture> pages = RenderPages(pdf, 72, folder, fixtures.size());
    for (size_t i = 0; i < fixtures.size(); ++i) {
        const TFixture& fixture = fixtures[i];
        SCOPED_TRACE(fixture.File);
        EXPECT_EQ(CompareWithin(pages[i],
                                DecodeWithImageMagick(folder, fixture.File, fixture.Select),
                                fixture.Tolerance),
                  "");
        if (fixture.File.ends_with(".jpg") || fixture.File.ends_with(".png")) {
            EXPECT_NE(bytes.find(ReadBytes(folder / fixture.File)), std::string::npos);
        }
    }
}

// A CMYK JPEG keeps its ink values: rendered into CMYK, the page holds the samples an
// independent decoder reads from the file (which undoes the inverted storage of such files).
TEST(PagewellCliFormatsTest, CmykJpegKeepsItsInkValues)
{
    const TTempFolder folder("cli-cmyk");
    MakeSource(folder);
    Make(folder, "convert src.png -colorspace CMYK -quality 90" + Density + "cmyk.jpg");
    Make(folder, "convert cmyk.jpg -depth 8 cmyk:expected.cmyk");
    const std::string pdf = folder / "cmyk.pdf";
    const TCommandResult run = RunCli(Cli(pdf, {folder / "cmyk.jpg"}));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    ExpectQpdfCheckClean(pdf);

    const std::string bytes = ReadBytes(pdf);
    EXPECT_NE(bytes.find(ReadBytes(folder / "cmyk.jpg")), std::string::npos);
    const std::vector<int> images = ImageObjects(bytes);
    ASSERT_EQ(images.size(), 1u);
    const std::string dictionary = PdfObjectText(bytes, images[0]);
    EXPECT_TRUE(HasEntry(dictionary, R"(/ColorSpace /DeviceCMYK\s*/Decode \[ 1 0 1 0 1 0 1 0 \])"))
        << dictionary;

    const TCommandResult draw = RunCommand("mutool draw -q -r 72 -c cmyk -o " +
                                           ShellQuote(folder / "page.pam") + " " + ShellQuote(pdf));
    ASSERT_EQ(draw.ExitStatus, 0) << draw.Output;
    const std::string pam = ReadBytes(folder / "page.pam");
    const size_t header = pam.find("ENDHDR\n");
    ASSERT_NE(header, std::string::npos);
    ASSERT_NE(pam.find("WIDTH 37\nHEIGHT 29\nDEPTH 4\n"), std::string::npos) << pam.substr(0, 60);
    const std::string rendered = pam.substr(header + 7);
    const std::string expected = ReadBytes(folder / "expected.cmyk");
    ASSERT_EQ(rendered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_LE(std::abs(int{static_cast<uint8_t>(rendered[i])} -
                           int{static_cast<uint8_t>(expected[i])}),
                  2)
            << "sample " << i;
    }
}

// A TIFF page takes the resolution its own tags give, and 72 dpi without them (FreeImage alone
// would say 300); the page still shows the whole image.
TEST(PagewellCliFormatsTest, TiffPagesTakeTheResolutionOfTheirTags)
{
    const TTempFolder folder("cli-tiff-dpi");
    Make(folder, "convert -size 96x64 xc: -seed 5 +noise Random -blur 0x2 -depth 8 src.png");
    struct TCase
    {
        std::string File;
        std::string Command;
        std::string PageSize;
    };
    const TCase cases[] = {
        // ImageMagick writes no resolution tags for a picture that states none.
        {"untagged.tif", "convert src.png -compress none untagged.tif", "96x64"},
        {"144dpi.tif", "convert src.png -density 144 -units PixelsPerInch 144dpi.tif", "48x32"},
        // 100 dots per centimetre are 254 dpi: 96 * 72 / 254 = 27.2 points.
        {"per-cm.tif", "convert src.png -density 100 -units PixelsPerCentimeter per-cm.tif",
         "27x18"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        Make(folder, c.Command);
        const std::string pdf = folder / (c.File + ".pdf");
        const TCommandResult run = RunCli(Cli(pdf, {folder / c.File}));
        ASSERT_EQ(run.ExitStatus, 0) << run.Output;
        EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{c.PageSize});
    }
    // At 72 dpi the untagged page is one device pixel per image pixel.
    const std::vector<TRgbPicture> pages = RenderPages(folder / "untagged.tif.pdf", 72, folder, 1);
    EXPECT_EQ(CompareWithin(pages[0], DecodeWithImageMagick(folder, "untagged.tif", ""), 0), "");
}

// Scanners write 48-bit colour and 16-bit gray: every sample keeps its 16 bits in the PDF,
// whatever the byte order, compression, predictor and strips, and the page looks like the file.
TEST(PagewellCliFormatsTest, SixteenBitTiffKeepsItsSamples)
{
    const TTempFolder folder("cli-tiff-16");
    Make(folder,
         "convert -size 37x29 xc: -seed 3 +noise Random -blur 0x2 -depth 16" + Density + "src.png");
    Make(folder, "convert src.png -colorspace Gray -depth 16" + Density + "gray.png");
    const std::string rgb = "convert src.png -depth 16" + Density;
    const std::string gray = "convert gray.png -depth 16" + Density;
    const std::string predictor = " -define tiff:predictor=2";
    const std::string strips = " -define tiff:rows-per-strip=8";
    const struct
    {
        std::string File;
        std::string Command;
        // ImageMagick's raw sample format for the file.
        std::string Raw;
    } fixtures[] = {
        {"rgb-none-lsb.tif", rgb + "-compress none -endian LSB", "rgb"},
        {"rgb-none-msb.tif", rgb + "-compress none -endian MSB" + strips, "rgb"},
        {"rgb-lzw.tif", rgb + "-compress LZW", "rgb"},
        {"rgb-lzw-predictor.tif", rgb + "-compress LZW" + predictor + strips, "rgb"},
        {"rgb-lzw-predictor-msb.tif", rgb + "-compress LZW -endian MSB" + predictor, "rgb"},
        {"rgb-zip.tif", rgb + "-compress Zip", "rgb"},
        {"rgb-zip-predictor.tif", rgb + "-compress Zip" + predictor + strips, "rgb"},
        {"rgb-packbits.tif", rgb + "-compress RLE" + strips, "rgb"},
        {"gray-none.tif", gray + "-compress none", "gray"},
        {"gray-lzw-predictor.tif", gray + "-compress LZW" + predictor, "gray"},
        {"gray-zip-predictor-msb.tif", gray + "-compress Zip -endian MSB" + predictor, "gray"},
        {"gray-packbits.tif", gray + "-compress RLE", "gray"},
    };
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture.File);
        Make(folder, fixture.Command + " " + fixture.File);
        const TCommandResult info = RunCommand("tiffinfo " + ShellQuote(folder / fixture.File));
        ASSERT_NE(info.Output.find("Bits/Sample: 16"), std::string::npos) << info.Output;
        Make(folder,
             "convert " + fixture.File + " -depth 16 -endian MSB " + fixture.Raw + ":expected.raw");

        const std::string pdf = folder / (fixture.File + ".pdf");
        const TCommandResult run = RunCli(Cli(pdf, {folder / fixture.File}));
        ASSERT_EQ(run.ExitStatus, 0) << run.Output;
        ExpectQpdfCheckClean(pdf);
        EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"37x29"});
        const std::string bytes = ReadBytes(pdf);
        EXPECT_TRUE(bytes.starts_with("%PDF-1.5")) << bytes.substr(0, 9);
        const std::vector<int> images = ImageObjects(bytes);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_TRUE(HasEntry(PdfObjectText(bytes, images[0]), R"(/BitsPerComponent\s+16\b)"));
        const TCommandResult samples =
            RunCommand("qpdf --show-object=" + std::to_string(images[0]) +
                       " --filtered-stream-data " + ShellQuote(pdf));
        ASSERT_EQ(samples.ExitStatus, 0) << samples.Output.substr(0, 200);
        EXPECT_TRUE(samples.Output == ReadBytes(folder / "expected.raw"))
            << samples.Output.size() << " bytes";

        const std::vector<TRgbPicture> pages = RenderPages(pdf, 72, folder, 1);
        EXPECT_EQ(CompareWithin(pages[0], DecodeWithImageMagick(folder, fixture.File, ""), 1), "");
    }

    // Read back at their full depth, also when placed on paper and turned.
    std::vector<std::string> files;
    for (const auto& fixture : fixtures) {
        files.push_back(folder / fixture.File);
    }
    const TCommandResult verify = RunCli("--verify --pagesize A4 --rotate 90 --margin 5mm " +
                                         Cli(folder / "verified.pdf", files));
    EXPECT_EQ(verify.ExitStatus, 0) << verify.Output;
    EXPECT_NE(verify.Output.find("verified " + std::to_string(files.size()) + " pages in "),
              std::string::npos)
        << verify.Output;
}

// Files of a known format that the import cannot take are named with the reason and left
// out; alone, they leave nothing behind at the output name.
TEST(PagewellCliFormatsTest, UnsupportedVariantsAreNamedWithTheirReason)
{
    const TTempFolder folder("cli-unsupported");
    MakeSource(folder);
    Make(folder, "convert src.png" + Density + "plain.jpg");
    Make(folder, "jpegtran -arithmetic plain.jpg > arithmetic.jpg");
    // JPEG 2000 coded strips, which neither a PDF nor libtiff reads.
    Make(folder, "convert src.png -compress none" + Density + "j2k.tif");
    Make(folder, "tiffset -s 259 34712 j2k.tif");
    Make(folder, "printf 'GIF89a' > cut.gif");
    // A placeable metafile header: key, zero handle and box, inch, reserved, checksum.
    Make(folder, "printf '\\327\\315\\306\\232\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\140\\0\\0\\0\\0\\0"
                 "\\161\\127' > drawing.wmf");
    struct TCase
    {
        std::string File;
        std::string Reason;
    };
    const TCase cases[] = {
        {"arithmetic.jpg", "arithmetic-coded JPEG images are not supported"},
        {"j2k.tif", "TIFF compression 34712 is not supported"},
        {"cut.gif", "damaged GIF file: No screen descriptor detected"},
        {"drawing.wmf",
         "WMF metafiles cannot be loaded: there is no metafile support on this platform"},
    };
    const std::string pdf = folder / "out.pdf";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const TCommandResult alone = RunCli(Cli(pdf, {folder / c.File}));
        EXPECT_EQ(alone.ExitStatus, 2);
        EXPECT_TRUE(
            alone.Output.starts_with("pagewell-cli: " + (folder / c.File) + ": " + c.Reason + "\n"))
            << alone.Output;
        EXPECT_FALSE(fs::exists(pdf));

        const TCommandResult mixed = RunCli(Cli(pdf, {folder / "plain.jpg", folder / c.File}));
        EXPECT_EQ(mixed.ExitStatus, 1);
        EXPECT_EQ(mixed.Output, "pagewell-cli: " + (folder / c.File) + ": " + c.Reason + "\n");
        EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"37x29"});
        ExpectQpdfCheckClean(pdf);
        fs::remove(pdf);
    }
}

// A GIF whose only frame is smaller than its logical screen: the page has the screen's size and
// the frame sits at its place on it (FreeImage alone measures the frame).
TEST(PagewellCliFormatsTest, GifPageHasTheSizeOfTheLogicalScreen)
{
    const TTempFolder folder("cli-gif-screen");
    // Red with a blue left column.
    Make(folder, "convert -size 20x10 xc:red -fill blue -draw 'line 0,0 0,9' "
                 "-repage 37x29+5+6 frame.gif");
    const std::string pdf = folder / "screen.pdf";
    const TCommandResult run = RunCli(Cli(pdf, {folder / "frame.gif"}));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    ExpectQpdfCheckClean(pdf);
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"37x29"});
    const TRgbPicture page = RenderPages(pdf, 72, folder, 1).front();
    ASSERT_EQ(page.Samples.size(), 37u * 29 * 3);
    const auto colourAt = [&page](unsigned x, unsigned y) {
        const size_t at = (size_t{y} * page.Width + x) * 3;
        return std::to_string(page.Samples[at]) + "," + std::to_string(page.Samples[at + 1]) + "," +
               std::to_string(page.Samples[at + 2]);
    };
    EXPECT_EQ(colourAt(5, 6), "0,0,255");
    EXPECT_EQ(colourAt(5, 15), "0,0,255");
    EXPECT_EQ(colourAt(6, 6), "255,0,0");
    EXPECT_EQ(colourAt(24, 15), "255,0,0");
}
