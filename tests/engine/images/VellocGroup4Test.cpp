// Group 4 coding of 1-bit pictures: the codec, and compact imports of 1-bit PNG, TIFF and
// decoded bitmaps, whose samples must decode exactly as their deflated form does.

#include "engine/support/VellocGroup4.h"

#include "../../support/PngBytes.h"
#include "../FakeIndirectRegistry.h"
#include "../RasterFixtures.h"
#include "engine/images/VellocBitmap.h"
#include "engine/images/VellocImage.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocZlib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace velloc;
using namespace velloc::testing;
namespace png = pagewell::test::png;
using namespace std::string_literals;

namespace {

using TPixelRule = std::function<bool(uint32_t x, uint32_t y)>;

size_t RowBytes(uint32_t width)
{
    return (size_t{width} + 7) / 8;
}

// Packed rows whose bit at (x, y) is the rule's; the bits past the width are set, which no
// decoder has to keep.
std::string PackedRows(uint32_t width, uint32_t height, const TPixelRule& one)
{
    std::string rows(RowBytes(width) * height, '\xFF');
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if (!one(x, y)) {
                rows[y * RowBytes(width) + x / 8] &= static_cast<char>(~(0x80 >> (x % 8)));
            }
        }
    }
    return rows;
}

// The rows with the bits past the width cleared, for comparing samples only.
std::string SamplesOnly(std::string rows, uint32_t width, uint32_t height)
{
    const auto mask = static_cast<char>(0xFF << ((8 - width % 8) % 8));
    for (uint32_t y = 0; y < height && !rows.empty(); ++y) {
        rows[(y + 1) * RowBytes(width) - 1] &= mask;
    }
    return rows;
}

// Black letters on white paper, as 1-bit gray holds them: 1 is white. Each letter cell of 20 x 36
// pixels draws its own few strokes and rings, so that the page does not repeat itself as deflate
// likes.
bool TextPage(uint32_t x, uint32_t y)
{
    const uint32_t u = x % 20;
    const uint32_t v = y % 36;
    uint32_t glyph = (x / 20 * 2654435761u) ^ (y / 36 * 2246822519u);
    glyph ^= glyph >> 15;
    glyph *= 0x2C1B3C6Du;
    glyph ^= glyph >> 12;
    if (u < 2 || u > 16 || v < 6 || v > 30 || glyph % 7 == 0) {
        return true;
    }
    const int du = static_cast<int>(u) - 9;
    const int dv = static_cast<int>(v) - 18;
    const int ring = du * du * 4 + dv * dv;
    const bool round = (glyph & 1) != 0 && ring >= 150 && ring <= 230;
    const bool stem = (glyph & 2) != 0 && u >= 3 && u <= 5;
    const bool bar = (glyph & 4) != 0 && v >= 17 && v <= 19;
    const bool slant =
        (glyph & 8) != 0 && (static_cast<int>(u) * 5 + static_cast<int>(v) * 2) % 48 < 7;
    return !(round || stem || bar || slant);
}

bool Noise(uint32_t x, uint32_t y)
{
    uint32_t value = x * 2654435761u ^ (y + 1) * 40503u;
    value ^= value >> 13;
    value *= 0x5bd1e995u;
    return ((value ^ (value >> 15)) & 1) != 0;
}

TEST(Group4, RoundTripsEverySampleInBothSenses)
{
    struct Case
    {
        const char* Name;
        uint32_t Width;
        uint32_t Height;
        TPixelRule Rule;
        // Mostly 0 samples are coded as white runs, so they decode with BlackIs1.
        bool BlackIs1;
    };
    const Case cases[] = {
        {"text page, width not a multiple of 8", 203, 97, TextPage, false},
        {"white text on black", 203, 97, [](uint32_t x, uint32_t y) { return !TextPage(x, y); },
         true},
        {"one pixel wide", 1, 40, [](uint32_t, uint32_t y) { return y % 3 != 0; }, false},
        {"one row", 77, 1, [](uint32_t x, uint32_t) { return x % 5 != 0; }, false},
        {"one pixel", 1, 1, [](uint32_t, uint32_t) { return false; }, true},
        {"all ones", 100, 50, [](uint32_t, uint32_t) { return true; }, false},
        {"all zeros", 100, 50, [](uint32_t, uint32_t) { return false; }, true},
        {"runs across byte edges", 61, 9, [](uint32_t x, uint32_t y) { return (x / (y + 1)) % 2; },
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Name);
        const std::string rows = PackedRows(row.Width, row.Height, row.Rule);
        const std::optional<TGroup4Data> coded =
            EncodeGroup4(rows, row.Width, row.Height, rows.size() * 4 + 64);
        ASSERT_TRUE(coded.has_value());
        EXPECT_EQ(coded->BlackIs1, row.BlackIs1);
        std::string reason;
        const std::optional<std::string> decoded =
            DecodeGroup4(coded->Bytes, row.Width, row.Height, coded->BlackIs1, reason);
        ASSERT_TRUE(decoded.has_value()) << reason;
        EXPECT_EQ(SamplesOnly(*decoded, row.Width, row.Height),
                  SamplesOnly(rows, row.Width, row.Height));
    }
}

TEST(Group4, DamagedDataIsRefusedNotGuessed)
{
    const uint32_t width = 203;
    const uint32_t height = 97;
    const std::string rows = PackedRows(width, height, TextPage);
    const std::optional<TGroup4Data> coded = EncodeGroup4(rows, width, height, rows.size());
    ASSERT_TRUE(coded.has_value());
    const std::string& good = coded->Bytes;
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x10;
    const std::string garbage(good.size(), '\0');
    for (const auto& [name, data] : std::vector<std::pair<std::string, std::string>>{
             {"one bit flipped", flipped},
             {"cut in half", good.substr(0, good.size() / 2)},
             {"zero bytes", garbage},
             {"empty", ""}}) {
        SCOPED_TRACE(name);
        std::string reason;
        const std::optional<std::string> decoded =
            DecodeGroup4(data, width, height, coded->BlackIs1, reason);
        // A flipped bit may still give rows, but never the same ones.
        if (decoded) {
            EXPECT_NE(SamplesOnly(*decoded, width, height), SamplesOnly(rows, width, height));
        } else {
            EXPECT_NE(reason, "");
        }
    }
    std::string reason;
    EXPECT_FALSE(DecodeGroup4(good, 0, height, false, reason).has_value());
    EXPECT_FALSE(DecodeGroup4(good, width, 1u << 31, false, reason).has_value());
}

TEST(Group4, CodingStopsAtTheLimit)
{
    const std::string text = PackedRows(203, 97, TextPage);
    const std::optional<TGroup4Data> coded = EncodeGroup4(text, 203, 97, text.size());
    ASSERT_TRUE(coded.has_value());
    EXPECT_FALSE(EncodeGroup4(text, 203, 97, coded->Bytes.size()).has_value());
    EXPECT_TRUE(EncodeGroup4(text, 203, 97, coded->Bytes.size() + 1).has_value());
    // Noise codes to more than its own samples.
    const std::string noise = PackedRows(203, 97, Noise);
    EXPECT_FALSE(EncodeGroup4(noise, 203, 97, noise.size()).has_value());
    // Too few rows for the size.
    EXPECT_FALSE(EncodeGroup4(text.substr(1), 203, 97, text.size()).has_value());
    EXPECT_EQ(Group4DecodeParmsText(203, 97, false), "<< /K -1 /Columns 203 /Rows 97 >>");
    EXPECT_EQ(Group4DecodeParmsText(5, 1, true), "<< /K -1 /Columns 5 /Rows 1 /BlackIs1 true >>");
}

// --- Imports ---

// A 1-bit PNG of gray (colour type 0) or of a palette (type 3), each row filtered with None.
std::string BilevelPng(uint32_t width, uint32_t height, const std::string& rows,
                       const std::string& palette = {})
{
    std::string filtered;
    for (uint32_t y = 0; y < height; ++y) {
        filtered += '\0';
        filtered.append(rows, y * RowBytes(width), RowBytes(width));
    }
    return png::Signature + png::Ihdr(width, height, 1, palette.empty() ? 0 : 3) +
           (palette.empty() ? "" : png::Chunk("PLTE", palette)) +
           png::Chunk("IDAT", ZlibDeflate(filtered)) + png::Iend;
}

// The rows of a scanned text page, 1-bit gray of 1400 x 560 pixels, and the file itself.
constexpr uint32_t ScanWidth = 1400;
constexpr uint32_t ScanHeight = 560;

std::string ScanFile()
{
    std::ifstream in(PAGEWELL_TEST_DATA "/ocr/page-bilevel.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ScanRows()
{
    // Every row of the file is filtered with None.
    const std::string filtered = ZlibInflate(png::ImageDataChunks(ScanFile(), true)).Data;
    std::string rows;
    for (size_t at = 0; at < filtered.size(); at += RowBytes(ScanWidth) + 1) {
        rows.append(filtered, at + 1, RowBytes(ScanWidth));
    }
    return rows;
}

class Group4Import : public ::testing::Test
{
  protected:
    // The one stream an import registers, loaded with or without compact.
    const TPDFStream* Load(const std::string& file, bool compact)
    {
        TVellocMemoryStream stream(file);
        auto image = std::make_unique<TPDFImage>(m_Structure, "VellocIm00000000");
        image->SetCompactPlanes(compact);
        EXPECT_TRUE(image->LoadFromStream(stream, 6)) << image->FailureReason();
        m_Images.push_back(std::move(image));
        return ObjectAs<TPDFStream>(m_Registry.Objects.back());
    }

    static std::string Filter(const TPDFStream& stream)
    {
        const TPDFObject* filter = stream.Dictionary()->Get("Filter");
        return filter != nullptr ? filter->Text() : "";
    }

    // Compact coding gives the same samples as the default, in fewer bytes, under the same
    // colour space and Decode array.
    void ExpectSameSamplesInFewerBytes(const std::string& file, uint32_t width, uint32_t height)
    {
        const TPDFStream* flate = Load(file, false);
        const TPDFStream* fax = Load(file, true);
        ASSERT_EQ(Filter(*fax), "/CCITTFaxDecode");
        EXPECT_LT(fax->DataSize(), flate->DataSize());
        EXPECT_EQ(SamplesOnly(fax->DecodedData(), width, height),
                  SamplesOnly(flate->DecodedData(), width, height));
        for (const char* key : {"ColorSpace", "Decode", "BitsPerComponent", "Width", "Height"}) {
            const TPDFObject* kept = flate->Dictionary()->Get(key);
            const TPDFObject* coded = fax->Dictionary()->Get(key);
            EXPECT_EQ(kept ? kept->Text() : "", coded ? coded->Text() : "") << key;
        }
    }

    TPDFStructure m_Structure;
    TFakeIndirectRegistry m_Registry{m_Structure};
    std::vector<std::unique_ptr<TPDFImage>> m_Images;
};

TEST_F(Group4Import, BilevelPngIsCodedWhenSmallerAndOnlyWithCompact)
{
    const std::string gray = ScanFile();
    ExpectSameSamplesInFewerBytes(gray, ScanWidth, ScanHeight);
    // Without compact the file's data is passed through as before.
    EXPECT_EQ(Filter(*Load(gray, false)), "/FlateDecode");
    EXPECT_EQ(Load(gray, false)->Dictionary()->Get("DecodeParms")->Text(),
              "<<\n/Predictor 15\n/Colors 1\n/BitsPerComponent 1\n/Columns 1400\n>>\n");
    EXPECT_EQ(Load(gray, true)->Dictionary()->Get("DecodeParms")->Text(),
              "<<\n/K -1\n/Columns 1400\n/Rows 560\n>>\n");

    // Two palette colours of any kind stay an indexed space over the coded indices.
    for (const std::string& palette :
         {"\0\0\0\xFF\xFF\xFF"s, "\xFF\xFF\xFF\0\0\0"s, "\xC0\x20\x20\x10\x10\x80"s}) {
        SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(palette[0])));
        ExpectSameSamplesInFewerBytes(BilevelPng(ScanWidth, ScanHeight, ScanRows(), palette),
                                      ScanWidth, ScanHeight);
    }

    // Noise codes larger than it deflates: the deflated data stays.
    const std::string noise = BilevelPng(203, 97, PackedRows(203, 97, Noise));
    EXPECT_EQ(Filter(*Load(noise, true)), "/FlateDecode");
}

TEST_F(Group4Import, BilevelTiffStripsBecomeOneCodedImage)
{
    const uint32_t width = 203;
    const uint32_t height = 97;
    const std::string rows = PackedRows(width, height, TextPage);
    const size_t rowBytes = RowBytes(width);
    // Three uncompressed strips of 40 rows, the last cut short by one row.
    std::vector<std::string> strips;
    for (uint32_t first = 0; first < height; first += 40) {
        strips.push_back(rows.substr(first * rowBytes, std::min(40u, height - first) * rowBytes));
    }
    strips.back().resize(strips.back().size() - rowBytes);
    for (const uint32_t photometric : {0u, 1u}) {
        SCOPED_TRACE(photometric);
        const std::string tiff =
            TTiffBuilder(false)
                .AddPage(TiffPageFields(width, height, 1, 1, photometric, 1, 40), strips)
                .Bytes();
        m_Registry.Objects.clear();
        const TPDFStream* fax = Load(tiff, true);
        ASSERT_EQ(m_Registry.Objects.size(), 1u);
        ASSERT_EQ(Filter(*fax), "/CCITTFaxDecode");
        std::string expected = rows;
        // The missing row is zero samples, as the strip images give it.
        std::fill(expected.end() - static_cast<ptrdiff_t>(rowBytes), expected.end(), '\0');
        EXPECT_EQ(SamplesOnly(fax->DecodedData(), width, height),
                  SamplesOnly(expected, width, height));
        const TPDFObject* decode = fax->Dictionary()->Get("Decode");
        EXPECT_EQ(decode ? decode->Text() : "", photometric == 0 ? "[ 1 0 ]" : "");
        // Without compact the page stays a form of its three strip images.
        m_Registry.Objects.clear();
        Load(tiff, false);
        EXPECT_EQ(m_Registry.Objects.size(), 4u);
    }

    // A page already fax-coded keeps its own data.
    const std::optional<TGroup4Data> coded = EncodeGroup4(rows, width, height, rows.size());
    ASSERT_TRUE(coded.has_value());
    const std::string& faxStrip = coded->Bytes;
    const std::string faxTiff =
        TTiffBuilder(false)
            .AddPage(TiffPageFields(width, height, 1, 4, 0, 1, height), {faxStrip})
            .Bytes();
    EXPECT_EQ(Load(faxTiff, true)->Data(), faxStrip);
}

TEST_F(Group4Import, MonoBitmapsAreCodedInEitherSense)
{
    const uint32_t width = ScanWidth;
    const uint32_t height = ScanHeight;
    for (const bool zeroIsBlack : {true, false}) {
        SCOPED_TRACE(zeroIsBlack);
        TVellocBitmap bitmap(width, height, TBitmapLayout::Mono);
        std::string rows = ScanRows();
        if (!zeroIsBlack) {
            for (char& byte : rows) {
                byte = static_cast<char>(~byte);
            }
        }
        for (uint32_t y = 0; y < height; ++y) {
            rows.copy(bitmap.Row(y), RowBytes(width), y * RowBytes(width));
        }
        bitmap.SetZeroIsBlack(zeroIsBlack);
        std::vector<const TPDFStream*> built;
        for (const bool compact : {false, true}) {
            TPDFImage image(m_Structure, "VellocIm00000000");
            image.SetCompressSamples(1);
            image.SetCompactPlanes(compact);
            image.BuildBitmapXObject(bitmap);
            built.push_back(ObjectAs<TPDFStream>(m_Registry.Objects.back()));
        }
        ASSERT_EQ(Filter(*built[1]), "/CCITTFaxDecode");
        EXPECT_LT(built[1]->DataSize(), built[0]->DataSize());
        EXPECT_EQ(SamplesOnly(built[1]->DecodedData(), width, height),
                  SamplesOnly(built[0]->DecodedData(), width, height));
        EXPECT_EQ(built[1]->Dictionary()->Get("Decode")->Text(),
                  built[0]->Dictionary()->Get("Decode")->Text());
    }
}

// A GIF of black and white only becomes a 1-bit picture in compact files, fax-coded when that is
// smaller; any other colour keeps the RGB samples.
TEST_F(Group4Import, BlackAndWhiteGifsTakeABitAPixel)
{
    const std::string rows = ScanRows();
    TGifFrame page{0, 0, static_cast<int>(ScanWidth), static_cast<int>(ScanHeight), {}, {}, false};
    for (uint32_t y = 0; y < ScanHeight; ++y) {
        for (uint32_t x = 0; x < ScanWidth; ++x) {
            page.Pixels.push_back((rows[y * RowBytes(ScanWidth) + x / 8] >> (7 - x % 8)) & 1);
        }
    }
    const std::vector<GifColorType> blackAndWhite = {{0, 0, 0}, {255, 255, 255}};
    const std::string gif = MakeGif(ScanWidth, ScanHeight, blackAndWhite, {page});
    const TPDFStream* rgb = Load(gif, false);
    const TPDFStream* fax = Load(gif, true);
    ASSERT_EQ(Filter(*fax), "/CCITTFaxDecode");
    EXPECT_EQ(fax->Dictionary()->Get("ColorSpace")->Text(), "/DeviceGray");
    EXPECT_EQ(fax->Dictionary()->Get("Decode")->Text(), "[ 0 1 ]");
    EXPECT_LT(fax->DataSize() * 4, rgb->DataSize());
    // Each RGB pixel is three equal samples, 0 or 255, as the bit says.
    const std::string bits = fax->DecodedData();
    const std::string samples = rgb->DecodedData();
    ASSERT_EQ(samples.size(), size_t{ScanWidth} * ScanHeight * 3);
    size_t mismatches = 0;
    for (uint32_t y = 0; y < ScanHeight; ++y) {
        for (uint32_t x = 0; x < ScanWidth; ++x) {
            const bool white = (bits[y * RowBytes(ScanWidth) + x / 8] >> (7 - x % 8)) & 1;
            const size_t at = (size_t{y} * ScanWidth + x) * 3;
            mismatches += samples.compare(at, 3, std::string(3, white ? '\xFF' : '\0')) != 0;
        }
    }
    EXPECT_EQ(mismatches, 0u);

    const std::string gray = MakeGif(ScanWidth, ScanHeight, {{0, 0, 0}, {254, 254, 254}}, {page});
    EXPECT_EQ(Load(gray, true)->Dictionary()->Get("ColorSpace")->Text(), "/DeviceRGB");
}

} // namespace
