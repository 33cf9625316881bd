// The image list's header-only measure against a full FreeImage load, file by file: the
// "Dimensions" and "DPI" cells must read the same whichever way the file is measured.
#include "core/ImageMeasure.h"
#include "core/ReadingTexts.h"

#include "engine/PngSuiteFiles.h"
#include "engine/RasterFixtures.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pagewell;
using namespace velloc::testing;
namespace fs = std::filesystem;

namespace {

struct FreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

struct TCells
{
    std::string Dimensions;
    std::string Resolution;

    bool operator==(const TCells&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TCells& cells)
{
    return out << '"' << cells.Dimensions << "\" at \"" << cells.Resolution << '"';
}

TCells CellsOf(const TImageMeasure& measure)
{
    return {DimensionsText(measure.Width, measure.Height),
            ResolutionText(measure.DotsPerMeterX, measure.DotsPerMeterY)};
}

// The cells as the list made them by decoding the whole image: FreeImage answers 0 for every
// property of an image it could not load.
TCells FullLoadCells(const fs::path& file)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file.c_str(), 0);
    const FreeImageBitmap bitmap(format == FIF_UNKNOWN ? nullptr
                                                       : FreeImage_Load(format, file.c_str(), 0));
    FIBITMAP* image = bitmap.get();
    return {DimensionsText(FreeImage_GetWidth(image), FreeImage_GetHeight(image)),
            ResolutionText(FreeImage_GetDotsPerMeterX(image), FreeImage_GetDotsPerMeterY(image))};
}

TCells ListedCells(const fs::path& file)
{
    // A refused header gives the "0 x 0" row at 72 dpi.
    const TDecoded<TImageMeasure> measured = MeasureListedImage(file.string());
    EXPECT_FALSE(measured.ReaderFailed()) << measured.Reason;
    return CellsOf(measured.Done() ? measured.Value : TImageMeasure{});
}

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ListedImageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_Folder =
            fs::temp_directory_path() /
            ("pagewell-listed-" +
             std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line()));
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder);
    }
    void TearDown() override { fs::remove_all(m_Folder); }

    fs::path Write(const std::string& name, const std::string& bytes) const
    {
        const fs::path path = m_Folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A 24-bit picture with a colour ramp, saved by FreeImage in `format` with `flags`.
    fs::path Save(const std::string& name, FREE_IMAGE_FORMAT format, int flags, unsigned bits,
                  unsigned dotsPerMeterX, unsigned dotsPerMeterY) const
    {
        const FreeImageBitmap bitmap(FreeImage_Allocate(37, 23, static_cast<int>(bits)));
        for (unsigned y = 0; y < 23; ++y) {
            BYTE* line = FreeImage_GetScanLine(bitmap.get(), static_cast<int>(y));
            std::fill(line, line + FreeImage_GetPitch(bitmap.get()), static_cast<BYTE>(y * 11));
        }
        if (bits == 8) {
            RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
            for (int i = 0; i < 256; ++i) {
                palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 7, 0};
            }
        }
        FreeImage_SetDotsPerMeterX(bitmap.get(), dotsPerMeterX);
        FreeImage_SetDotsPerMeterY(bitmap.get(), dotsPerMeterY);
        const fs::path path = m_Folder / name;
        EXPECT_TRUE(FreeImage_Save(format, bitmap.get(), path.c_str(), flags)) << name;
        return path;
    }

    fs::path m_Folder;
};

std::string SuiteBytes(const std::string& name)
{
    return ReadAll(fs::path(PAGEWELL_TEST_DATA) / "pngsuite" / (name + ".png"));
}

std::string GifWithFrames(const std::vector<TGifFrame>& frames)
{
    const std::vector<GifColorType> palette = {{0, 0, 0}, {255, 255, 255}, {9, 90, 200}, {1, 2, 3}};
    return MakeGif(5, 4, palette, frames);
}

const TGifFrame SmallFrame{1, 1, 3, 2, {1, 2, 1, 2, 1, 2}, {}, false};

} // namespace

// Every PngSuite file, the good ones and the broken ones, reads the same both ways.
TEST_F(ListedImageTest, PngSuiteFilesReadAsAFullLoadReadsThem)
{
    int files = 0;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(PAGEWELL_TEST_DATA) / "pngsuite")) {
        if (entry.path().extension() != ".png") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(ListedCells(entry.path()), FullLoadCells(entry.path()));
        ++files;
    }
    EXPECT_GT(files, 30);
}

// The other formats the engine imports, as their writers make them and as odd files have them.
TEST_F(ListedImageTest, OtherFormatsReadAsAFullLoadReadsThem)
{
    const std::string gif =
        GifWithFrames({SmallFrame, {0, 0, 5, 4, std::vector<uint8_t>(20, 2), {}, false}});
    const std::string noImage = GifWithFrames({});
    const std::string bmpRows(3, '\x01');
    const std::vector<fs::path> files = {
        Save("plain.jpg", FIF_JPEG, JPEG_DEFAULT, 24, 11811, 11811),
        Save("progressive.jpg", FIF_JPEG, JPEG_PROGRESSIVE, 24, 3780, 3780),
        Save("gray.jpg", FIF_JPEG, JPEG_DEFAULT, 8, 0, 0),
        Save("lzw.tif", FIF_TIFF, TIFF_LZW, 24, 3780, 5669),
        Save("deflate.tif", FIF_TIFF, TIFF_DEFLATE, 8, 11811, 11811),
        Save("plain.bmp", FIF_BMP, BMP_DEFAULT, 24, 3780, 3780),
        Save("saved.gif", FIF_GIF, GIF_DEFAULT, 8, 0, 0),
        Write("bmp-from-bytes.bmp", MakeBmp(3, 1, 8, {{0, 0, 0}, {9, 9, 9}}, {bmpRows}, 20, 59)),
        // The list shows a GIF file's first frame, not its logical screen.
        Write("frames.gif", gif),
        Write("interlaced.gif",
              GifWithFrames({{0, 0, 2, 9, std::vector<uint8_t>(18, 1), {}, true}})),
        Write("local-table.gif", GifWithFrames({{0, 0, 1, 1, {0}, {{1, 2, 3}, {4, 5, 6}}, false}})),
        Write("trailing-bytes.gif", gif + "after the trailer"),
        // FreeImage refuses these while it walks the blocks, before any pixel is decoded.
        Write("no-trailer.gif", gif.substr(0, gif.size() - 1)),
        Write("cut-in-frame.gif", gif.substr(0, gif.size() / 2)),
        Write("unknown-block.gif", gif.substr(0, gif.size() - 1) + "\x99;"),
        Write("no-image.gif", noImage),
        Write("empty-frame.gif", GifWithFrames({{0, 0, 0, 0, {}, {}, false}})),
        Write("screen-only.gif", noImage.substr(0, 13)),
        Write("signature-only.gif", "GIF89a"),
        Write("not-an-image.png", "just some text\n"),
        Write("empty.png", ""),
    };
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(ListedCells(file), FullLoadCells(file));
    }
    EXPECT_EQ(ListedCells(m_Folder / "frames.gif"), (TCells{"3 x 2", "72"}));
    EXPECT_EQ(ListedCells(m_Folder / "lzw.tif"), (TCells{"37 x 23", "96 x 144"}));
    EXPECT_EQ(ListedCells(m_Folder / "plain.jpg"), (TCells{"37 x 23", "300"}));
    EXPECT_EQ(ListedCells(m_Folder / "no-trailer.gif"), (TCells{"0 x 0", "72"}));

    // A TIFF file without resolution tags is listed at the 72 dpi its page gets, not at the
    // 300 dpi a full load with FreeImage reports; its first page is the one measured.
    const fs::path untagged =
        Write("tiff-two-pages.tif",
              TTiffBuilder(true)
                  .AddPage(TiffPageFields(2, 1, 8, 1, 1, 1, 1), {"\x10\x20"})
                  .AddPage(TiffPageFields(9, 9, 8, 1, 1, 1, 9), {std::string(81, '\x30')})
                  .Bytes());
    EXPECT_EQ(ListedCells(untagged), (TCells{"2 x 1", "72"}));
    EXPECT_EQ(FullLoadCells(untagged), (TCells{"2 x 1", "300"}));
}

// Only the header is read, so damage behind it goes unseen: the row shows the size where a full
// load gave up. For a PNG file that is the size of its page, as the conversion draws what can be
// read; FreeImage's own RLE writer makes BMP data that it cannot decode again.
TEST_F(ListedImageTest, DamageBehindTheHeaderStillGivesTheSize)
{
    const std::string good = SuiteBytes("basn2c08");
    std::string badChecksum = good;
    const size_t idat = good.find("IDAT");
    badChecksum[idat + 4 + ReadBigEndian32(good, idat - 4)] ^= 0x55;
    const std::vector<fs::path> files = {
        Write("cut-in-idat.png", good.substr(0, idat + 100)),
        Write("bad-idat-checksum.png", badChecksum),
        Write("no-iend.png", good.substr(0, good.size() - 12)),
    };
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(ListedCells(file), (TCells{"32 x 32", "72"}));
    }
    EXPECT_EQ(ListedCells(Save("rle.bmp", FIF_BMP, BMP_SAVE_RLE, 8, 2835, 5669)),
              (TCells{"37 x 23", "72 x 144"}));
}

// Any way of reading must refuse what is no regular file, or it could block on a pipe.
TEST_F(ListedImageTest, FoldersAndMissingFilesGiveNothing)
{
    EXPECT_EQ(MeasureListedImage(m_Folder.string()).Outcome, TDecodeOutcome::Refused);
    EXPECT_EQ(MeasureListedImage((m_Folder / "missing.png").string()).Outcome,
              TDecodeOutcome::Refused);
}
