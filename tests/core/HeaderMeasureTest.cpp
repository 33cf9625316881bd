/*
 * Checks that MeasureFromHeader, which reads an image file's header itself, gives the same width,
 * height and dots per metre as FreeImage's header-only load, adjusted in ReaderMeasure to the
 * figures pages were measured with. Fixtures are made on the fly: PNGs built from the png helpers,
 * JPEGs written by FreeImage and given a new JFIF segment, TIFFs written by libtiff with chosen
 * resolution tags, and a GIF with an enlarged logical screen. They go into a folder named for the
 * process, which each test removes at its end.
 */
#include "core/HeaderMeasure.h"

#include "../support/PagewellTestTools.h"
#include "../support/PngBytes.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// Unloads the bitmap on every return path, the early nullopt included.
struct FreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

// The buffer FreeImage_AcquireMemory hands out is copied into a string while this stream is still
// open.
struct FreeImageCloseMemory
{
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};

// The struct shares its name with libtiff's function, so the call is qualified with :: to reach
// the function.
struct TIFFClose
{
    void operator()(TIFF* tiff) const { ::TIFFClose(tiff); }
};

// What the image reader makes of the file, as pages were measured before: FreeImage's
// header-only load, a GIF file's logical screen, and no resolution for a TIFF direction
// without its tag. The fixtures are the test's own, so FreeImage may read them here.
std::optional<TImageMeasure> ReaderMeasure(const std::string& file)
{
    // FreeImage's TIFF reader asks libtiff about tags it does not know; none of that is news.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file.c_str(), 0);
    // FIF_LOAD_NOPIXELS reads only the header, giving sizes and resolution without decoding
    // pixels.
    const FreeImageBitmap bitmap(FreeImage_Load(format, file.c_str(), FIF_LOAD_NOPIXELS));
    if (!bitmap) {
        return std::nullopt;
    }
    TImageMeasure measure{FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get()),
                          FreeImage_GetDotsPerMeterX(bitmap.get()),
                          FreeImage_GetDotsPerMeterY(bitmap.get())};
    // FreeImage's width and height are the first frame's; the logical screen, stored as a 16-bit
    // WORD in the animation metadata, replaces each when present.
    if (format == FIF_GIF) {
        FITAG* tag = nullptr;
        if (FreeImage_GetMetadata(FIMD_ANIMATION, bitmap.get(), "LogicalWidth", &tag)) {
            measure.Width = *static_cast<const WORD*>(FreeImage_GetTagValue(tag));
        }
        if (FreeImage_GetMetadata(FIMD_ANIMATION, bitmap.get(), "LogicalHeight", &tag)) {
            measure.Height = *static_cast<const WORD*>(FreeImage_GetTagValue(tag));
        }
    }
    if (format == FIF_TIFF) {
        // libtiff is opened separately only to ask whether each resolution tag exists; the value
        // read is ignored, and a file libtiff cannot open zeroes both directions.
        const std::unique_ptr<TIFF, TIFFClose> tiff(TIFFOpen(file.c_str(), "r"));
        float value = 0;
        if (!tiff || TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &value) == 0) {
            measure.DotsPerMeterX = 0;
        }
        if (!tiff || TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &value) == 0) {
            measure.DotsPerMeterY = 0;
        }
    }
    return measure;
}

std::filesystem::path Folder()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("pagewell-header-measure-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::string PngWith(const std::string& beforeData, const std::string& afterData = "")
{
    // A 5 by 3 greyscale image of 8 bits: each row is a filter byte plus 5 samples, so IDAT holds
    // 3 * 6 = 18 zero bytes. beforeData lands between IHDR and IDAT, afterData between IDAT and
    // IEND.
    return png::Signature + png::Ihdr(5, 3, 8, 0) + beforeData +
           png::Chunk("IDAT", ZlibCompressed(std::string(3 * 6, '\0'))) + afterData + png::Iend;
}

std::string Phys(uint32_t x, uint32_t y, uint8_t unit)
{
    // pHYs holds x and y pixels per unit as big-endian 32-bit values, then a unit byte, where 1
    // means the metre.
    return png::Chunk("pHYs", png::BigEndian32(x) + png::BigEndian32(y) +
                                  std::string(1, static_cast<char>(unit)));
}

// A small JPEG written by FreeImage, its JFIF segment then replaced by one of the given density.
std::string JpegWithDensity(int unit, uint16_t x, uint16_t y)
{
    const FreeImageBitmap bitmap(FreeImage_Allocate(9, 7, 24));
    const std::unique_ptr<FIMEMORY, FreeImageCloseMemory> memory(FreeImage_OpenMemory());
    EXPECT_TRUE(FreeImage_SaveToMemory(FIF_JPEG, bitmap.get(), memory.get(), JPEG_DEFAULT));
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory.get(), &data, &size);
    const std::string file(reinterpret_cast<const char*>(data), size);
    // The identifier JFIF with its terminating zero, then version 1.1.
    std::string app0("JFIF\0\1\1", 7);
    app0 += static_cast<char>(unit);
    // Densities go big-endian, followed by a 0 by 0 thumbnail.
    app0 += {static_cast<char>(x >> 8),
             static_cast<char>(x & 0xFF),
             static_cast<char>(y >> 8),
             static_cast<char>(y & 0xFF),
             '\0',
             '\0'};
    // Marker FFE0 and a length of 16: the two length bytes plus the 14 of app0 (7 + 1 + 4 + 2).
    const std::string segment = std::string("\xFF\xE0\0\x10", 4) + app0;
    // FreeImage writes SOI and then its own JFIF segment of 18 bytes.
    EXPECT_EQ(file.substr(2, 2), "\xFF\xE0");
    // Keep SOI, then skip FreeImage's segment: 2 marker bytes plus its 16-byte length end at
    // offset 20.
    return file.substr(0, 2) + segment + file.substr(20);
}

// An empty field leaves its tag unwritten, so each case can drop any of the three.
struct TTiffTags
{
    std::optional<float> X;
    std::optional<float> Y;
    std::optional<uint16_t> Unit;
};

void WriteTiff(const std::string& name, const TTiffTags& tags)
{
    // The directory is written when the unique_ptr closes the file at the end of the function.
    const std::unique_ptr<TIFF, TIFFClose> tiff(TIFFOpen(name.c_str(), "w"));
    ASSERT_TRUE(tiff);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, 6);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, 4);
    if (tags.X) {
        TIFFSetField(tiff.get(), TIFFTAG_XRESOLUTION, *tags.X);
    }
    if (tags.Y) {
        TIFFSetField(tiff.get(), TIFFTAG_YRESOLUTION, *tags.Y);
    }
    if (tags.Unit) {
        TIFFSetField(tiff.get(), TIFFTAG_RESOLUTIONUNIT, *tags.Unit);
    }
    const std::string strip(6 * 4, '\x80');
    TIFFWriteEncodedStrip(tiff.get(), 0, const_cast<char*>(strip.data()),
                          static_cast<tmsize_t>(strip.size()));
}

void ExpectSameAsReader(const std::string& file)
{
    SCOPED_TRACE(file);
    const std::optional<TImageMeasure> expected = ReaderMeasure(file);
    ASSERT_TRUE(expected.has_value());
    const std::optional<TImageMeasure> measured = MeasureFromHeader(file);
    ASSERT_TRUE(measured.has_value());
    // Each figure is compared on its own so a failure names the one that differs.
    EXPECT_EQ(measured->Width, expected->Width);
    EXPECT_EQ(measured->Height, expected->Height);
    EXPECT_EQ(measured->DotsPerMeterX, expected->DotsPerMeterX);
    EXPECT_EQ(measured->DotsPerMeterY, expected->DotsPerMeterY);
}

} // namespace

// Pages keep their size only if the own reading of a header gives the reader's figures.
TEST(HeaderMeasureTest, EveryPngSuiteFileMeasuresAsTheReaderDoes)
{
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(PAGEWELL_TEST_DATA) + "/pngsuite")) {
        const std::string file = entry.path().string();
        if (entry.path().extension() != ".png") {
            continue;
        }
        // Which files count is decided by the reader: any it loads must give the same four
        // figures.
        if (ReaderMeasure(file)) {
            ExpectSameAsReader(file);
        } else {
            // Left to the reader, which refuses it again.
            EXPECT_FALSE(MeasureFromHeader(file).has_value()) << file;
        }
    }
}

TEST(HeaderMeasureTest, ResolutionsMeasureAsTheReaderDoes)
{
    const std::filesystem::path folder = Folder();
    struct TCase
    {
        std::string Name;
        std::string Bytes;
    };
    // Each file states its resolution differently, by unit, size, place or count of chunks; what
    // counts as right always comes from ReaderMeasure, never from this list.
    const std::vector<TCase> files = {
        {"no-phys.png", PngWith("")},
        {"metre.png", PngWith(Phys(3780, 11811, 1))},
        {"unknown-unit.png", PngWith(Phys(3780, 11811, 0))},
        {"huge.png", PngWith(Phys(0xFFFFFFFF, 0x80000000, 1))},
        {"after-data.png", PngWith("", Phys(3780, 3780, 1))},
        {"two-phys.png", PngWith(Phys(100, 200, 1) + Phys(300, 400, 1))},
        {"bad-phys-crc.png",
         PngWith(
             png::Chunk("pHYs", png::BigEndian32(3780) + png::BigEndian32(3780) + "\1", false))},
        {"text-before-phys.png",
         PngWith(png::Chunk("tEXt", std::string("Title\0Page", 10)) + Phys(3780, 7560, 1))},
        {"jfif-ratio-only.jpg", JpegWithDensity(0, 300, 300)},
        {"jfif-inch.jpg", JpegWithDensity(1, 300, 301)},
        {"jfif-inch-odd.jpg", JpegWithDensity(1, 71, 1)},
        {"jfif-inch-zero.jpg", JpegWithDensity(1, 0, 96)},
        {"jfif-inch-max.jpg", JpegWithDensity(1, 65535, 2)},
        {"jfif-centimetre.jpg", JpegWithDensity(2, 118, 40)},
        {"jfif-bad-unit.jpg", JpegWithDensity(3, 300, 300)},
    };
    for (const TCase& c : files) {
        WriteBytes(folder / c.Name, c.Bytes);
        ExpectSameAsReader(folder / c.Name);
    }
    // TIFF cases leave out tags or vary the unit; for only-x.tif ReaderMeasure zeroes the missing
    // vertical resolution.
    const std::vector<std::pair<std::string, TTiffTags>> tiffs = {
        {"none.tif", {}},
        {"inch.tif", {300.0F, 150.5F, RESUNIT_INCH}},
        {"default-unit.tif", {72.0F, 96.0F, std::nullopt}},
        {"centimetre.tif", {118.11F, 39.37F, RESUNIT_CENTIMETER}},
        {"no-unit.tif", {300.0F, 300.0F, RESUNIT_NONE}},
        {"only-x.tif", {200.0F, std::nullopt, RESUNIT_INCH}},
    };
    for (const auto& [name, tags] : tiffs) {
        WriteTiff(folder / name, tags);
        ExpectSameAsReader(folder / name);
    }
    std::filesystem::remove_all(folder);
}

TEST(HeaderMeasureTest, GifGivesItsLogicalScreen)
{
    const std::filesystem::path folder = Folder();
    // An 11 by 5 image of 8 bits, saved as a GIF by FreeImage.
    const FreeImageBitmap bitmap(FreeImage_Allocate(11, 5, 8));
    const std::string file = folder / "screen.gif";
    ASSERT_TRUE(FreeImage_Save(FIF_GIF, bitmap.get(), file.c_str(), GIF_DEFAULT));
    // A logical screen larger than the frame.
    std::string bytes = ReadBytes(file);
    // After the 6-byte signature the screen width and height are little-endian 16-bit values at
    // offsets 6 and 8; their high bytes are zero for 11 and 5, so writing the low bytes gives a 40
    // by 30 screen.
    bytes[6] = 40;
    bytes[8] = 30;
    WriteBytes(file, bytes);
    ExpectSameAsReader(file);
    std::filesystem::remove_all(folder);
}

TEST(HeaderMeasureTest, OtherFormatsAndBrokenHeadersAreLeftToTheReader)
{
    const std::filesystem::path folder = Folder();
    // Each must give no measure: a BMP, an empty or IHDR-less PNG, a zero width, chunks built with
    // png::Chunk's false flag, a JPEG of only start and end markers, an APP1 claiming 0x4000 bytes
    // that are absent, a GIF screen 0 wide, and a TIFF signature then garbage.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"bitmap.bmp", std::string("BM") + std::string(60, '\0')},
        {"empty.png", ""},
        {"no-ihdr.png", png::Signature + png::Iend},
        {"zero-width.png", png::Signature + png::Ihdr(0, 3, 8, 0) + png::Iend},
        {"bad-ihdr-crc.png", png::Signature +
                                 png::Chunk("IHDR", png::Ihdr(5, 3, 8, 0).substr(8, 13), false) +
                                 png::Iend},
        {"bad-plte-crc.png", png::Signature + png::Ihdr(1, 1, 8, 3) +
                                 png::Chunk("PLTE", std::string(3, '\0'), false) + png::Iend},
        {"no-frame.jpg", std::string("\xFF\xD8\xFF\xD9", 4)},
        {"cut-segment.jpg", std::string("\xFF\xD8\xFF\xE1\x40\x00", 6)},
        {"zero-screen.gif", std::string("GIF89a\0\0\5\0", 10)},
        {"not-a-tiff.tif", "II*\0garbage"},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        WriteBytes(folder / name, bytes);
        EXPECT_FALSE(MeasureFromHeader(folder / name).has_value());
    }
    EXPECT_FALSE(MeasureFromHeader(folder / "missing.png").has_value());
    std::filesystem::remove_all(folder);
}
