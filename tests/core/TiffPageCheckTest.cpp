// --verify on TIFF pages that libtiff decoded: a sound page is identical, and the same page
// whose source changed after writing (one pixel, or one alpha sample) fails with that pixel
// named, whichever decoder proves it.

#include "core/ConversionCore.h"
#include "core/OutputVerifier.h"

#include "../support/PagewellTestTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace pagewell;
using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

const std::string Fixtures = std::string(PAGEWELL_TEST_DATA) + "/tiff/";

// Converts the file into folder/out.pdf and verifies it, after `beforeVerifying` ran.
TVerificationReport ConvertAndVerify(const TTempFolder& folder, const std::string& file,
                                     const std::string& beforeVerifying)
{
    TConversionInput input{std::u16string(file.begin(), file.end()), 1};
    const std::string output = folder / "out.pdf";
    TConversionOptions options;
    options.OutputFileName = std::u16string(output.begin(), output.end());
    options.Verify = true;
    TConversionCallbacks callbacks;
    callbacks.OnVerifying = [&] {
        if (!beforeVerifying.empty()) {
            EXPECT_EQ(RunCommand(beforeVerifying).ExitStatus, 0) << beforeVerifying;
        }
    };
    const TConversionResult result = TConversionCore().Run({input}, options, callbacks);
    EXPECT_TRUE(result.Verification.has_value());
    return result.Verification.value_or(TVerificationReport{});
}

} // namespace

TEST(TiffPageCheckTest, APageWhoseSourceChangedFailsAtThatPixel)
{
    const TTempFolder folder("tiff-page-check");
    struct TCase
    {
        std::string Fixture;
        // How ImageMagick changes the source's pixel (5, 3) after the page was written.
        std::string Change;
    };
    const TCase cases[] = {
        // FreeImage reads these, and proves them at full depth.
        {"tiled", "-fill black -draw 'point 5,3'"},
        {"zstd16", "-fill black -draw 'point 5,3'"},
        {"rgba", "-channel A -fx 'i==5 && j==3 ? 0.2 : u' +channel"},
        // FreeImage drops the alpha of grey and alpha pages: libtiff's RGBA reading proves them.
        {"graya", "-channel A -fx 'i==5 && j==3 ? 0.2 : u' +channel"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fixture);
        const std::string source = folder / (c.Fixture + ".tif");
        fs::copy_file(Fixtures + c.Fixture + ".tif", source, fs::copy_options::overwrite_existing);
        const TVerificationReport sound = ConvertAndVerify(folder, source, "");
        ASSERT_EQ(sound.Pages.size(), 1u) << sound.FileError;
        EXPECT_EQ(sound.Pages[0].Verdict, TPageVerdict::ReencodedIdentical)
            << PageCheckLine(sound.Pages[0]);

        const TVerificationReport changed = ConvertAndVerify(
            folder, source,
            "convert " + ShellQuote(source) + " " + c.Change + " " + ShellQuote(source));
        ASSERT_EQ(changed.Pages.size(), 1u) << changed.FileError;
        EXPECT_EQ(changed.Pages[0].Verdict, TPageVerdict::Differs)
            << PageCheckLine(changed.Pages[0]);
        EXPECT_NE(changed.Pages[0].Detail.find("pixel (5, 3)"), std::string::npos)
            << changed.Pages[0].Detail;
    }
}

// Neither FreeImage nor libtiff's RGBA reading reads the deep and CIELab pages as they are: the
// reader's own reading of the rows proves them, CIELab by the textbook formula. ImageMagick
// would requantize every sample on writing such a file again (and misreads subsampled YCbCr),
// so the source is made uncompressed, in one strip (which libtiff puts at byte 8), and pixel
// (5, 3)'s bytes are zeroed in place.
TEST(TiffPageCheckTest, ADeepCielabOrYCbCrPageWhoseSourceChangedFailsAtThatPixel)
{
    const TTempFolder folder("tiff-page-check-rows");
    struct TCase
    {
        std::string Fixture;
        // Where pixel (5, 3)'s samples lie in the strip (or, for 12 bits, the whole bytes of
        // them; for YCbCr, the last luma sample of the third 2 x 2 block, of 6 bytes, in the
        // second row of 8 blocks).
        unsigned RowBytes;
        unsigned PixelByte;
        unsigned PixelBytes;
    };
    const TCase cases[] = {
        {"rgb12", 72, 23, 4},     {"int32", 192, 60, 12},
        {"float32", 192, 60, 12}, {"half16", 96, 30, 6},
        {"lab", 48, 15, 3},       {"lab16", 96, 30, 6},
        {"cmyk12", 96, 30, 6},    {"ycbcr", 0, 48 + 2 * 6 + 3, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fixture);
        const std::string source = folder / (c.Fixture + ".tif");
        // tiffcp cannot copy subsampled YCbCr, which the fixture already holds so.
        const std::string copy = c.Fixture == "ycbcr" ? "cp " : "tiffcp -c none -r 8 ";
        ASSERT_EQ(
            RunCommand(copy + ShellQuote(Fixtures + c.Fixture + ".tif") + " " + ShellQuote(source))
                .ExitStatus,
            0);
        const TVerificationReport sound = ConvertAndVerify(folder, source, "");
        ASSERT_EQ(sound.Pages.size(), 1u) << sound.FileError;
        EXPECT_EQ(sound.Pages[0].Verdict, TPageVerdict::ReencodedIdentical)
            << PageCheckLine(sound.Pages[0]);

        const unsigned at = 8 + 3 * c.RowBytes + c.PixelByte;
        const TVerificationReport changed = ConvertAndVerify(
            folder, source,
            "dd if=/dev/zero of=" + ShellQuote(source) + " bs=1 seek=" + std::to_string(at) +
                " count=" + std::to_string(c.PixelBytes) + " conv=notrunc status=none");
        ASSERT_EQ(changed.Pages.size(), 1u) << changed.FileError;
        EXPECT_EQ(changed.Pages[0].Verdict, TPageVerdict::Differs)
            << PageCheckLine(changed.Pages[0]);
        EXPECT_NE(changed.Pages[0].Detail.find("pixel (5, 3)"), std::string::npos)
            << changed.Pages[0].Detail;
    }
}

// libtiff hands a CMYK page's samples to the JPEG coder as they are: the same strip drawn with
// a Decode array that inverts them holds the file's bytes, yet shows another picture.
TEST(TiffPageCheckTest, ACmykJpegStripDrawnInvertedFails)
{
    const TTempFolder folder("tiff-page-check-cmyk");
    const std::string source = Fixtures + "cmyk-jpeg.tif";
    const TVerificationReport sound = ConvertAndVerify(folder, source, "");
    ASSERT_EQ(sound.Pages.size(), 1u) << sound.FileError;
    EXPECT_EQ(sound.Pages[0].Verdict, TPageVerdict::PassedThrough) << PageCheckLine(sound.Pages[0]);

    const std::string pdf = ShellQuote(folder / "out.pdf");
    const std::string qdf = ShellQuote(folder / "edited.qdf");
    const TVerificationReport inverted = ConvertAndVerify(
        folder, source,
        "qpdf --qdf --object-streams=disable " + pdf + " " + qdf +
            " && sed -i 's|/ColorSpace /DeviceCMYK|/ColorSpace /DeviceCMYK /Decode [ 1 0 1 0 1 0 "
            "1 0 ]|' " +
            qdf + " && fix-qdf " + qdf + " > " + pdf);
    ASSERT_EQ(inverted.Pages.size(), 1u) << inverted.FileError;
    EXPECT_EQ(inverted.Pages[0].Verdict, TPageVerdict::Differs) << PageCheckLine(inverted.Pages[0]);
    EXPECT_EQ(inverted.Pages[0].Detail, "strip 1 is drawn with its samples inverted");
}
