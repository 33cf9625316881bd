// Reading a written file back and comparing every page with its source; the dry run's plan
// and size estimate.

#include "core/OutputVerifier.h"
#include "core/ConversionCore.h"
#include "core/VerifyRaster.h"
#include "engine/support/VellocZlib.h"

#include "../engine/PngSuiteFiles.h"
#include "../engine/RasterFixtures.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngBytes.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using namespace pagewell;
using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

struct TRun
{
    TConversionResult Result;
    std::string Output;
};

// Converts the files into folder/out.pdf; `beforeVerifying` runs between writing and reading
// back.
TRun Convert(const TTempFolder& folder, const std::vector<std::string>& files, bool verify,
             std::function<void(const std::string&)> beforeVerifying = {}, bool dryRun = false,
             bool compact = false, bool wholeFiles = false)
{
    std::vector<TConversionInput> inputs;
    for (const std::string& file : files) {
        inputs.push_back({Wide(file), static_cast<int32_t>(inputs.size() + 1), wholeFiles});
    }
    TRun run;
    run.Output = folder / "out.pdf";
    TConversionOptions options;
    options.OutputFileName = Wide(run.Output);
    options.Verify = verify;
    options.DryRun = dryRun;
    options.CompactImages = compact;
    TConversionCallbacks callbacks;
    if (beforeVerifying) {
        callbacks.OnVerifying = [&] { beforeVerifying(run.Output); };
    }
    run.Result = TConversionCore().Run(inputs, options, callbacks);
    return run;
}

// Flips every bit of the byte at `offset` within the first occurrence of `data` in the file.
void AlterByte(const std::string& pdf, const std::string& data, size_t offset)
{
    std::string bytes = ReadBytes(pdf);
    const size_t at = bytes.find(data);
    ASSERT_NE(at, std::string::npos);
    bytes[at + offset] = static_cast<char>(~bytes[at + offset]);
    WriteBytes(pdf, bytes);
}

// A 4 x 3 BMP of gray-looking pixels 10 to 21 (red, green and blue equal, so the file's BGR
// order and the PDF's RGB order read alike): stored as raw samples in the PDF.
std::string GrayishBmp()
{
    std::vector<std::string> rows;
    for (int y = 0; y < 3; ++y) {
        std::string row;
        for (int x = 0; x < 4; ++x) {
            row.append(3, static_cast<char>(10 + y * 4 + x));
        }
        rows.push_back(row);
    }
    return velloc::testing::MakeBmp(4, 3, 24, {}, rows, 2835, 2835);
}

std::string BmpSamples()
{
    std::string samples;
    for (int value = 10; value < 22; ++value) {
        samples.append(3, static_cast<char>(value));
    }
    return samples;
}

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// A striped TIFF file of 20 x 10 pixels, four rows a strip, in libtiff's compression.
struct TStripedTiff
{
    uint16_t Compression;
    uint16_t Photometric;
    uint16_t Samples;
    uint16_t Predictor;
};

constexpr uint32_t StripedWidth = 20;
constexpr uint32_t StripedHeight = 10;
constexpr uint32_t StripedRows = 4;

void SetStripedFields(TIFF* tiff, const TStripedTiff& kind, uint32_t height)
{
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, StripedWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kind.Samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, kind.Photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, kind.Compression);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, kind.Predictor);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, StripedRows);
}

void WriteStripedTiff(const std::string& name, const TStripedTiff& kind)
{
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(name.c_str(), "w"));
    ASSERT_TRUE(tiff);
    SetStripedFields(tiff.get(), kind, StripedHeight);
    const uint32_t rowBytes = StripedWidth * kind.Samples;
    for (uint32_t strip = 0; strip * StripedRows < StripedHeight; ++strip) {
        const uint32_t rows = std::min(StripedRows, StripedHeight - strip * StripedRows);
        std::string samples;
        for (uint32_t i = 0; i < rows * rowBytes; ++i) {
            samples += static_cast<char>((strip * StripedRows * rowBytes + i) * 7 % 251);
        }
        ASSERT_GE(TIFFWriteEncodedStrip(tiff.get(), strip, samples.data(),
                                        static_cast<tmsize_t>(samples.size())),
                  0);
    }
}

// Writes the file's strips again under a header that claims more rows than they hold.
void RewriteWithHeight(const std::string& name, const TStripedTiff& kind, uint32_t height)
{
    std::vector<std::string> strips;
    {
        const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(name.c_str(), "r"));
        ASSERT_TRUE(tiff);
        for (uint32_t i = 0; i < TIFFNumberOfStrips(tiff.get()); ++i) {
            std::string strip(static_cast<size_t>(TIFFRawStripSize(tiff.get(), i)), '\0');
            TIFFReadRawStrip(tiff.get(), i, strip.data(), static_cast<tmsize_t>(strip.size()));
            strips.push_back(std::move(strip));
        }
    }
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(name.c_str(), "w"));
    ASSERT_TRUE(tiff);
    SetStripedFields(tiff.get(), kind, height);
    for (uint32_t i = 0; i < strips.size(); ++i) {
        TIFFWriteRawStrip(tiff.get(), i, strips[i].data(), static_cast<tmsize_t>(strips[i].size()));
    }
}

} // namespace

// Every PngSuite file the converter takes survives the round trip; files without alpha and
// without interlacing keep their IDAT data, the others are decoded and stored anew.
TEST(OutputVerifierTest, EveryAcceptedPngSuiteFileVerifies)
{
    const TTempFolder folder("verify-suite");
    std::vector<std::string> files;
    for (const auto& entry :
         fs::directory_iterator(std::string(PAGEWELL_TEST_DATA) + "/pngsuite")) {
        const std::string name = entry.path().filename().string();
        // The two damaged files are refused by the converter.
        if (name.ends_with(".png") && !name.starts_with("x")) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    const TRun run = Convert(folder, files, true);
    ASSERT_EQ(run.Result.Outcome, TConversionOutcome::Written);
    ASSERT_TRUE(run.Result.Verification.has_value());
    const TVerificationReport& report = *run.Result.Verification;
    ASSERT_EQ(report.Pages.size(), files.size()) << report.FileError;
    for (const TPageCheck& page : report.Pages) {
        const std::string name = fs::path(page.Source.File).filename().string();
        const bool keepsIdat = name.starts_with("basn") && name[4] != '4' && name[4] != '6';
        SCOPED_TRACE(PageCheckLine(page));
        EXPECT_TRUE(page.Verdict == TPageVerdict::PassedThrough ||
                    page.Verdict == TPageVerdict::ReencodedIdentical);
        if (name.starts_with("basn")) {
            EXPECT_EQ(page.Verdict == TPageVerdict::PassedThrough, keepsIdat);
        }
    }
    EXPECT_TRUE(report.Passed());
    EXPECT_NE(VerificationSummary(report).find("all identical"), std::string::npos);
}

// One byte changed between writing and reading back: the page holding it is named, with the
// first pixel that differs; the other pages still pass.
TEST(OutputVerifierTest, OneAlteredByteFailsItsPage)
{
    const TTempFolder folder("verify-altered");
    const std::string bmp = folder / "gray.bmp";
    WriteBytes(bmp, GrayishBmp());
    const std::string png = velloc::testing::SuitePath("basn2c08");
    const std::string idat =
        velloc::testing::ConcatenatedIdat(velloc::testing::SuiteFile("basn2c08"));

    struct TCase
    {
        const char* Name;
        std::function<void(const std::string&)> Alter;
        int32_t FailedPage;
        const char* Detail;
    };
    const TCase cases[] = {
        // Pixel (2, 1) of the raw BMP samples, its red sample.
        {"raw samples", [&](const std::string& pdf) { AlterByte(pdf, BmpSamples(), 18); }, 2,
         "pixel (2, 1): 239 16 16 in the PDF, 16 16 16 in the source"},
        // Inside the IDAT data the PDF holds as it is.
        {"passed-through data",
         [&](const std::string& pdf) { AlterByte(pdf, idat, idat.size() / 2); }, 1, ""},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const TRun run = Convert(folder, {png, bmp}, true, testCase.Alter);
        ASSERT_TRUE(run.Result.Verification.has_value());
        const TVerificationReport& report = *run.Result.Verification;
        EXPECT_FALSE(report.Passed());
        EXPECT_EQ(report.FailedPages(), 1);
        ASSERT_EQ(report.Pages.size(), 2u);
        const TPageCheck& failed = report.Pages[static_cast<size_t>(testCase.FailedPage - 1)];
        EXPECT_EQ(failed.Verdict, TPageVerdict::Differs) << PageCheckLine(failed);
        EXPECT_NE(failed.Detail.find(testCase.Detail), std::string::npos) << failed.Detail;
        EXPECT_TRUE(
            PageCheckLine(failed).starts_with("page " + std::to_string(testCase.FailedPage)));
        EXPECT_NE(PageCheckLine(failed).find("DIFFERS"), std::string::npos);
    }
}

// The file with the dispose operation of its third frame's fcTL chunk changed to "none".
std::string ThirdFrameLeftInPlace(std::string png)
{
    size_t control = 0;
    for (int i = 0; i < 3; ++i) {
        control = png.find("fcTL", control + 1);
    }
    png[control + 4 + 24] = 0;
    const uint32_t crc = velloc::ZlibCrc32(0, std::string_view(png).substr(control, 4 + 26));
    for (int i = 0; i < 4; ++i) {
        png[control + 30 + static_cast<size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
    }
    return png;
}

// A GIF or animated PNG page is checked against the frame composed apart from the converter,
// transparency and disposal included: a page drawn as the converter once drew it (a GIF file's
// transparent index in its table colour), or with another disposal, is named; the file's
// other frames still pass.
TEST(OutputVerifierTest, AnAnimationPageDrawnWrongFails)
{
    const TTempFolder folder("verify-gif");
    const std::string frames = std::string(PAGEWELL_TEST_DATA) + "/frames/";
    const std::string transparent = ReadBytes(frames + "still-transparent.gif");
    // The same file with its graphic control's transparency flag cleared.
    std::string opaque = transparent;
    const size_t control = opaque.find("\x21\xF9\x04");
    ASSERT_NE(control, std::string::npos);
    opaque[control + 3] = static_cast<char>(opaque[control + 3] & ~1);
    const struct
    {
        const char* Name;
        std::string Written;
        std::string Verified;
        size_t FailedPage;
        size_t Pages;
    } cases[] = {
        {"transparency ignored", opaque, transparent, 1, 1},
        {"restored to the background instead of left in place",
         ReadBytes(frames + "anim-background.gif"), ReadBytes(frames + "anim-none.gif"), 3, 3},
        {"left in place instead of restored to what was before",
         ReadBytes(frames + "anim-none.gif"), ReadBytes(frames + "anim-previous.gif"), 3, 3},
        {"animated PNG left in place instead of cleared",
         ThirdFrameLeftInPlace(ReadBytes(frames + "apng-ops.png")),
         ReadBytes(frames + "apng-ops.png"), 4, 4},
    };
    // The format is told by the content, whatever the name.
    const std::string source = folder / "frames.img";
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        WriteBytes(source, testCase.Written);
        const TRun intact = Convert(folder, {source}, true, {}, false, false, true);
        ASSERT_TRUE(intact.Result.Verification.has_value());
        EXPECT_TRUE(intact.Result.Verification->Passed());

        const TRun run = Convert(
            folder, {source}, true,
            [&](const std::string&) { WriteBytes(source, testCase.Verified); }, false, false, true);
        ASSERT_TRUE(run.Result.Verification.has_value());
        const TVerificationReport& report = *run.Result.Verification;
        ASSERT_EQ(report.Pages.size(), testCase.Pages) << report.FileError;
        EXPECT_EQ(report.FailedPages(), 1);
        const TPageCheck& failed = report.Pages[testCase.FailedPage - 1];
        EXPECT_EQ(failed.Verdict, TPageVerdict::Differs) << PageCheckLine(failed);
    }
}

// A page that holds its PNG file's IDAT data is proven by its header and its rows, without a
// decode. Equal bytes under a header that reads them otherwise fail: the PDF alone lying, or
// the PDF and the file lying alike so that only inflating the rows shows it.
TEST(OutputVerifierTest, PassedThroughDataUnderALyingHeaderFails)
{
    const TTempFolder folder("verify-lying-header");
    const std::string idat =
        velloc::testing::ConcatenatedIdat(velloc::testing::SuiteFile("basn2c08"));
    auto pngOf = [&](uint32_t width, uint32_t height) {
        return png::Signature + png::Ihdr(width, height, 8, 2) + png::Chunk("IDAT", idat) +
               png::Iend;
    };
    const std::string source = folder / "rgb.png";
    // Same-length edits of the first image, so that the cross-reference table stays right.
    auto editFirst = [](const std::string& pdf,
                        std::vector<std::pair<std::string, std::string>> edits) {
        std::string bytes = ReadBytes(pdf);
        for (const auto& [from, to] : edits) {
            ASSERT_EQ(from.size(), to.size());
            const size_t at = bytes.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            bytes.replace(at, from.size(), to);
        }
        WriteBytes(pdf, bytes);
    };

    struct TCase
    {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> PdfEdits;
        // The file's header after writing, when it lies too.
        std::optional<std::pair<uint32_t, uint32_t>> SourceSize;
        const char* Detail;
    };
    const TCase cases[] = {
        {"columns",
         {{"/Columns 32", "/Columns 31"}},
         {},
         "the image's /DecodeParms /Columns is 31, the source's 32"},
        {"colours",
         {{"/Colors 3", "/Colors 1"}},
         {},
         "the image's /DecodeParms /Colors is 1, the source's 3"},
        {"height",
         {{"/Height 32", "/Height 33"}},
         {},
         "the image's /Height is 33, the source's 32"},
        {"no PNG predictor",
         {{"/Predictor 15", "/Predictor 02"}},
         {},
         "the image holds the source's data without its PNG row predictors"},
        {"rows and file",
         {{"/Height 32", "/Height 33"}},
         std::pair{32u, 33u},
         "the image data inflates to 3104 bytes, its header promises 3201"},
        {"columns and file",
         {{"/Width 32", "/Width 31"}, {"/Columns 32", "/Columns 31"}},
         std::pair{31u, 32u},
         "of the image data has no PNG filter type"},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        WriteBytes(source, pngOf(32, 32));
        // A passed-through page after it, whose rows are checked while the first page's are.
        const TRun run = Convert(folder, {source, velloc::testing::SuitePath("basn0g08")}, true,
                                 [&](const std::string& pdf) {
                                     editFirst(pdf, testCase.PdfEdits);
                                     if (testCase.SourceSize) {
                                         WriteBytes(source, pngOf(testCase.SourceSize->first,
                                                                  testCase.SourceSize->second));
                                     }
                                 });
        ASSERT_TRUE(run.Result.Verification.has_value());
        const TVerificationReport& report = *run.Result.Verification;
        ASSERT_EQ(report.Pages.size(), 2u) << report.FileError;
        EXPECT_EQ(report.FailedPages(), 1);
        EXPECT_EQ(report.Pages[0].Verdict, TPageVerdict::Differs) << PageCheckLine(report.Pages[0]);
        EXPECT_NE(report.Pages[0].Detail.find(testCase.Detail), std::string::npos)
            << report.Pages[0].Detail;
    }
    WriteBytes(source, pngOf(32, 32));
    const TRun intact = Convert(folder, {source}, true);
    ASSERT_TRUE(intact.Result.Verification.has_value());
    ASSERT_EQ(intact.Result.Verification->Pages.size(), 1u);
    EXPECT_EQ(PageCheckLine(intact.Result.Verification->Pages[0]),
              "page 1 (" + source + "): passed through");
}

// A page that holds its TIFF file's LZW or Deflate strips byte for byte is proven by each
// strip's header and rows. Equal bytes under a header that reads them otherwise fail, also when
// the file lies alike, so that only decoding the strip's rows shows it.
TEST(OutputVerifierTest, PassedThroughTiffStripsUnderALyingHeaderFail)
{
    const TTempFolder folder("verify-tiff-strips");
    const std::string lzwName = folder / "lzw-rgb.tif";
    const std::string deflateName = folder / "deflate-gray.tif";
    const TStripedTiff lzw{COMPRESSION_LZW, PHOTOMETRIC_RGB, 3, PREDICTOR_HORIZONTAL};
    const TStripedTiff deflate{COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISWHITE, 1,
                               PREDICTOR_NONE};
    auto writeBoth = [&] {
        WriteStripedTiff(lzwName, lzw);
        WriteStripedTiff(deflateName, deflate);
    };
    writeBoth();
    const TRun intact = Convert(folder, {lzwName, deflateName}, true);
    ASSERT_TRUE(intact.Result.Verification.has_value());
    ASSERT_EQ(intact.Result.Verification->Pages.size(), 2u);
    EXPECT_EQ(PageCheckLine(intact.Result.Verification->Pages[0]),
              "page 1 (" + lzwName + "): passed through");
    EXPECT_EQ(PageCheckLine(intact.Result.Verification->Pages[1]),
              "page 2 (" + deflateName + "): passed through");

    struct TCase
    {
        const char* Name;
        bool Lzw;
        // Same-length edits of the first occurrence in the PDF.
        std::vector<std::pair<std::string, std::string>> PdfEdits;
        // The height the file claims after writing, when it lies too.
        std::optional<uint32_t> SourceHeight;
        const char* Detail;
    };
    const TCase cases[] = {
        {"height",
         true,
         {{"/Height 4", "/Height 5"}},
         {},
         "strip 1: the image's /Height is 5, the source's 4"},
        {"predictor",
         true,
         {{"/Predictor 2", "/Predictor 1"}},
         {},
         "strip 1: the image's /DecodeParms /Predictor is 1, the source's 2"},
        {"filter",
         true,
         {{"/LZWDecode", "/RunLength"}},
         {},
         "strip 1: the image's /Filter is not /LZWDecode alone"},
        {"white is zero",
         false,
         {{"/Decode [ 1 0 ]", "/Decode [ 0 1 ]"}},
         {},
         "strip 1: the image's /Decode array does not read the samples as the source's"},
        {"LZW rows and file",
         true,
         {{"/Height 2", "/Height 3"}},
         11u,
         "strip 3: the image's LZW data decodes to 120 bytes, its header promises 180"},
        {"Deflate rows and file",
         false,
         {{"/Height 2", "/Height 3"}},
         11u,
         "strip 3: the image data inflates to 40 bytes, its header promises 60"},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        writeBoth();
        const std::string& source = testCase.Lzw ? lzwName : deflateName;
        const TRun run = Convert(folder, {source}, true, [&](const std::string& pdf) {
            std::string bytes = ReadBytes(pdf);
            for (const auto& [from, to] : testCase.PdfEdits) {
                ASSERT_EQ(from.size(), to.size());
                const size_t at = bytes.find(from);
                ASSERT_NE(at, std::string::npos) << from;
                bytes.replace(at, from.size(), to);
            }
            WriteBytes(pdf, bytes);
            if (testCase.SourceHeight) {
                RewriteWithHeight(source, testCase.Lzw ? lzw : deflate, *testCase.SourceHeight);
            }
        });
        ASSERT_TRUE(run.Result.Verification.has_value());
        const TVerificationReport& report = *run.Result.Verification;
        ASSERT_EQ(report.Pages.size(), 1u) << report.FileError;
        EXPECT_EQ(report.Pages[0].Verdict, TPageVerdict::Differs) << PageCheckLine(report.Pages[0]);
        EXPECT_EQ(report.Pages[0].Detail, testCase.Detail);
    }
}

// Images whose sources embed a profile must carry it: with their ICCBased spaces turned into
// plain device spaces after writing, both pages fail although their samples are intact.
TEST(OutputVerifierTest, AnImageWithoutItsSourcesProfileFails)
{
    const TTempFolder folder("verify-profile");
    const std::string fixtures = std::string(PAGEWELL_TEST_DATA) + "/icc/";
    const std::vector<std::string> files = {fixtures + "p3-patches.jpg",
                                            fixtures + "p3-patches.png"};
    const TRun intact = Convert(folder, files, true);
    ASSERT_TRUE(intact.Result.Verification.has_value());
    EXPECT_TRUE(intact.Result.Verification->Passed());

    const TRun stripped = Convert(folder, files, true, [](const std::string& pdf) {
        std::string bytes = ReadBytes(pdf);
        // Same length, so that the cross-reference table stays right.
        const std::regex iccBased(R"(\[ /ICCBased \d+ 0 R \])");
        for (std::smatch match; std::regex_search(bytes, match, iccBased);) {
            const std::string plain = "/DeviceRGB";
            bytes.replace(
                static_cast<size_t>(match.position(0)), match.length(0),
                plain + std::string(static_cast<size_t>(match.length(0)) - plain.size(), ' '));
        }
        WriteBytes(pdf, bytes);
    });
    ASSERT_TRUE(stripped.Result.Verification.has_value());
    const TVerificationReport& report = *stripped.Result.Verification;
    ASSERT_EQ(report.Pages.size(), 2u);
    for (const TPageCheck& page : report.Pages) {
        EXPECT_EQ(page.Verdict, TPageVerdict::Differs) << PageCheckLine(page);
        EXPECT_EQ(page.Detail, "the image does not carry the source's colour profile");
    }
}

// A file that cannot be read back fails as a whole, with the reason.
TEST(OutputVerifierTest, UnreadableFileFails)
{
    const TTempFolder folder("verify-unreadable");
    const TRun run =
        Convert(folder, {velloc::testing::SuitePath("basn0g08")}, true, [](const std::string& pdf) {
            std::string bytes = ReadBytes(pdf);
            WriteBytes(pdf, bytes.substr(0, bytes.rfind("startxref")));
        });
    ASSERT_TRUE(run.Result.Verification.has_value());
    EXPECT_FALSE(run.Result.Verification->Passed());
    EXPECT_NE(run.Result.Verification->FileError.find("startxref"), std::string::npos);
}

TEST(OutputVerifierTest, RastersCompareSampleBySample)
{
    auto raster = [](uint32_t width, uint32_t channels, uint32_t depth,
                     std::vector<uint16_t> samples) {
        return TRaster{width, 1, channels, depth, std::move(samples)};
    };
    struct TCase
    {
        const char* Name;
        TRaster Pdf;
        TRaster Source;
        std::string Expected;
    };
    const TCase cases[] = {
        {"equal", raster(2, 1, 8, {1, 2}), raster(2, 1, 8, {1, 2}), ""},
        {"gray against RGB", raster(2, 1, 8, {7, 9}), raster(2, 3, 8, {7, 7, 7, 9, 9, 9}), ""},
        {"gray against colour", raster(1, 1, 8, {7}), raster(1, 3, 8, {7, 7, 8}),
         "pixel (0, 0): 7 7 7 in the PDF, 7 7 8 in the source"},
        // The low byte of a 16-bit sample counts.
        {"16-bit low byte", raster(2, 1, 16, {0x1234, 0xABCD}), raster(2, 1, 16, {0x1234, 0xABCE}),
         "pixel (1, 0): 43981 in the PDF, 43982 in the source"},
        {"depth", raster(1, 1, 8, {1}), raster(1, 1, 16, {1}),
         "the image has 8-bit samples, the source 16-bit ones"},
        {"size", raster(2, 1, 8, {1, 2}), raster(1, 1, 8, {1}),
         "the image is 2 x 1 pixels, the source 1 x 1"},
        {"CMYK against RGB", raster(1, 4, 8, {0, 0, 0, 0}), raster(1, 3, 8, {0, 0, 0}),
         "the image has 4 channels, the source 3"},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        EXPECT_EQ(CompareRasters(testCase.Pdf, testCase.Source), testCase.Expected);
    }
}

// The dry run builds the document but writes nothing; for data that is passed through its size
// estimate is the size of the file a real run writes.
TEST(OutputVerifierTest, DryRunPredictsTheSizeAndWritesNothing)
{
    const TTempFolder folder("dry-run");
    const std::vector<std::string> files = {
        velloc::testing::SuitePath("basn2c08"), velloc::testing::SuitePath("basn0g16"),
        velloc::testing::SuitePath("basn3p04"), velloc::testing::SuitePath("f04n2c08")};
    const TRun dry = Convert(folder, files, false, {}, true);
    ASSERT_EQ(dry.Result.Outcome, TConversionOutcome::Measured);
    EXPECT_FALSE(fs::exists(dry.Output));
    ASSERT_EQ(dry.Result.Plan.size(), files.size());
    for (const TPagePlan& plan : dry.Result.Plan) {
        EXPECT_EQ(plan.Format, "PNG");
        EXPECT_TRUE(plan.PassedThrough);
    }
    EXPECT_EQ(PagePlanLine(1, dry.Result.Plan[0]),
              "page 1: " + velloc::testing::SuitePath("basn2c08") +
                  ": PNG, 32 x 32 px, 72 x 72 dpi, 32 x 32 pt (11.3 x 11.3 mm), square, passed "
                  "through");

    const TRun written = Convert(folder, files, false);
    ASSERT_EQ(written.Result.Outcome, TConversionOutcome::Written);
    const auto actual = static_cast<double>(fs::file_size(written.Output));
    EXPECT_NEAR(static_cast<double>(dry.Result.EstimatedSize), actual, actual / 100);
}

// A compact run fax-codes a scanned page; the check decodes the coded data and compares it with
// the source, and one bit changed in the coded data fails the page. The dry run names the coding.
TEST(OutputVerifierTest, FaxCodedPagesAreDecodedAndOneChangedBitFailsThem)
{
    const TTempFolder folder("verify-fax");
    const std::vector<std::string> files = {std::string(PAGEWELL_TEST_DATA) +
                                            "/ocr/page-bilevel.png"};
    const TRun good = Convert(folder, files, true, {}, false, true);
    ASSERT_EQ(good.Result.Outcome, TConversionOutcome::Written);
    ASSERT_NE(ReadBytes(good.Output).find("/CCITTFaxDecode"), std::string::npos);
    ASSERT_TRUE(good.Result.Verification.has_value());
    ASSERT_EQ(good.Result.Verification->Pages.size(), 1u);
    EXPECT_EQ(good.Result.Verification->Pages[0].Verdict, TPageVerdict::ReencodedIdentical)
        << good.Result.Verification->Pages[0].Detail;

    // The image stream is the only one after its filter; one bit in its middle changes.
    const TRun altered = Convert(
        folder, files, true,
        [](const std::string& pdf) {
            std::string bytes = ReadBytes(pdf);
            const size_t filter = bytes.find("/CCITTFaxDecode");
            const size_t start = bytes.find("stream\n", filter) + 7;
            const size_t end = bytes.find("\nendstream", start);
            ASSERT_NE(filter, std::string::npos);
            bytes[(start + end) / 2] ^= 0x04;
            WriteBytes(pdf, bytes);
        },
        false, true);
    ASSERT_TRUE(altered.Result.Verification.has_value());
    ASSERT_EQ(altered.Result.Verification->Pages.size(), 1u);
    EXPECT_EQ(altered.Result.Verification->Pages[0].Verdict, TPageVerdict::Differs);
    EXPECT_FALSE(altered.Result.Verification->Passed());

    const TRun dry = Convert(folder, files, false, {}, true, true);
    ASSERT_EQ(dry.Result.Plan.size(), 1u);
    EXPECT_TRUE(dry.Result.Plan[0].FaxIfSmaller);
    EXPECT_NE(PagePlanLine(1, dry.Result.Plan[0])
                  .find(", passed through, or re-encoded as CCITT G4 if smaller"),
              std::string::npos);
    EXPECT_FALSE(Convert(folder, files, false, {}, true).Result.Plan[0].FaxIfSmaller);
}

// An archival file is also checked against the archival rules: one rule broken fails the
// verification with a line that names its clause, though every page holds its source's data.
TEST(OutputVerifierTest, AnArchivalFileThatBreaksARuleFails)
{
    const TTempFolder folder("verify-archival");
    const std::string output = folder / "out.pdf";
    const std::vector<TConversionInput> inputs = {
        {Wide(velloc::testing::SuitePath("basn2c08")), 1}};
    TConversionOptions options;
    options.OutputFileName = Wide(output);
    options.Verify = true;
    options.Archival = true;
    for (const bool breakRule : {false, true}) {
        SCOPED_TRACE(breakRule ? "part 1 claimed" : "as written");
        TConversionCallbacks callbacks;
        callbacks.OnVerifying = [&] {
            if (breakRule) {
                std::string bytes = ReadBytes(output);
                const size_t at = bytes.find("pdfaid:part>2<");
                ASSERT_NE(at, std::string::npos);
                bytes[at + 12] = '1';
                WriteBytes(output, bytes);
            }
        };
        const TConversionResult result = TConversionCore().Run(inputs, options, callbacks);
        ASSERT_TRUE(result.Verification.has_value());
        const TVerificationReport& report = *result.Verification;
        EXPECT_EQ(report.FailedPages(), 0);
        EXPECT_EQ(report.Archival, TArchivalLevel::B);
        if (!breakRule) {
            EXPECT_TRUE(report.Passed());
            EXPECT_TRUE(
                VerificationSummary(report).ends_with("all identical, conforms to PDF/A-2b"))
                << VerificationSummary(report);
            continue;
        }
        EXPECT_FALSE(report.Passed());
        ASSERT_EQ(report.Conformance.size(), 1u);
        EXPECT_EQ(ConformanceCheckLine(report, report.Conformance[0]),
                  "not PDF/A-2b: 6.6.4 archival identification: pdfaid:part is \"1\", not \"2\"");
        EXPECT_NE(VerificationSummary(report).find("1 page identical; not PDF/A-2b: 1 failure"),
                  std::string::npos)
            << VerificationSummary(report);
    }
}
