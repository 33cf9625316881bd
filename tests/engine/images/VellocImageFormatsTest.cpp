// The import of JPEG, TIFF, BMP and GIF files: the readers of the JPEG markers and the TIFF
// directories, and the XObjects built from each format.

#include "engine/images/VellocImage.h"

#include "../FakeIndirectRegistry.h"
#include "../RasterFixtures.h"
#include "core/ConversionEngine.h"
#include "engine/images/VellocBitmap.h"
#include "engine/images/VellocGIF.h"
#include "engine/images/VellocJPEG.h"
#include "engine/images/VellocOrientation.h"
#include "engine/images/VellocTIFF.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocZlib.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace velloc;
using namespace velloc::testing;
using namespace std::string_literals;

namespace {

const std::string SOI = "\xFF\xD8"s;
const std::string ScanStart = JpegSegment(0xDA, "\x01\x01\x00\x00\x3F\x00"s) + "\x12\x34"s;

std::string Jfif(uint8_t unit, uint16_t x, uint16_t y)
{
    std::string payload = "JFIF\0\x01\x02"s + static_cast<char>(unit);
    AppendUnsigned(payload, x, 2, true);
    AppendUnsigned(payload, y, 2, true);
    return JpegSegment(0xE0, payload + "\0\0"s);
}

// An Exif block whose first directory gives 300 by 200 dots per centimetre... or inch.
std::string Exif(uint32_t resolutionUnit)
{
    TTiffBuilder tiff(true);
    tiff.AddPage({{282, TiffRational, {300, 1}},
                  {283, TiffRational, {200, 1}},
                  {296, TiffShort, {resolutionUnit}}},
                 {});
    return JpegSegment(0xE1, "Exif\0\0"s + tiff.Bytes());
}

class ImageFormats : public ::testing::Test
{
  protected:
    // BMP files and whole TIFF pages are decoded by the image reader process.
    static void SetUpTestSuite() { pagewell::InstallBitmapFileDecoder(); }

    TPDFImage* Load(const std::string& bytes, int32_t option = 6, TImageFrame frame = {})
    {
        TVellocMemoryStream stream(bytes);
        auto image = std::make_unique<TPDFImage>(m_Structure, "VellocIm00000000");
        std::string checkReason;
        const bool checked = CheckImageStream(stream, option, checkReason, frame);
        if (!image->LoadFromStream(stream, option, frame)) {
            m_Reason = image->FailureReason();
            EXPECT_FALSE(checked);
            EXPECT_EQ(checkReason, m_Reason);
            return nullptr;
        }
        EXPECT_TRUE(checked) << checkReason;
        m_Images.push_back(std::move(image));
        return m_Images.back().get();
    }

    TPDFImage* LoadFrame(const std::string& bytes, uint32_t frame) { return Load(bytes, 6, frame); }

    TPDFStream* Registered(size_t number) const
    {
        return ObjectAs<TPDFStream>(m_Registry.Objects.at(number - 1));
    }

    std::string DictionaryText(size_t number) const
    {
        return Registered(number)->Dictionary()->Text();
    }

    TPDFStructure m_Structure;
    TFakeIndirectRegistry m_Registry{m_Structure};
    std::vector<std::unique_ptr<TPDFImage>> m_Images;
    std::string m_Reason;
};

} // namespace

TEST(JpegHeader, MarkersGiveSizeComponentsAndDensity)
{
    const struct
    {
        const char* Case;
        std::string Bytes;
        uint32_t Width, Height, Components;
        int32_t Unit;
        uint32_t DensityX, DensityY;
        const char* Problem;
    } rows[] = {
        {"JFIF 300 dpi, baseline", SOI + Jfif(1, 300, 300) + JpegFrame(0xC0, 40, 30, 3) + ScanStart,
         40, 30, 3, 1, 300, 300, ""},
        {"no JFIF: no density", SOI + JpegFrame(0xC2, 7, 5, 1) + ScanStart, 7, 5, 1, -1, 0, 0, ""},
        {"Exif after JFIF without unit",
         SOI + Jfif(0, 1, 1) + Exif(2) + JpegFrame(0xC1, 9, 8, 4) + ScanStart, 9, 8, 4, 1, 300, 200,
         ""},
        {"Exif in centimetres",
         SOI + Jfif(0, 1, 1) + Exif(3) + JpegFrame(0xC0, 9, 8, 3) + ScanStart, 9, 8, 3, 1, 762, 508,
         ""},
        // Cameras write no JFIF segment, or one with a unit but no densities.
        {"Exif without JFIF", SOI + Exif(2) + JpegFrame(0xC0, 9, 8, 3) + ScanStart, 9, 8, 3, 1, 300,
         200, ""},
        {"Exif beside an empty JFIF density",
         SOI + Exif(3) + Jfif(1, 0, 0) + JpegFrame(0xC0, 9, 8, 3) + ScanStart, 9, 8, 3, 1, 762, 508,
         ""},
        {"Exif does not replace a JFIF unit",
         SOI + Jfif(2, 50, 60) + Exif(2) + JpegFrame(0xC0, 9, 8, 3) + ScanStart, 9, 8, 3, 2, 50, 60,
         ""},
        {"fill bytes and stand-alone markers",
         SOI + "\xFF\xFF\xFF\x01\xFF\xD3"s + JpegSegment(0xFE, "comment") + "\xFF\xFF"s +
             JpegFrame(0xC0, 3, 2, 3) + ScanStart,
         3, 2, 3, -1, 0, 0, ""},
        {"arithmetic coding", SOI + JpegFrame(0xC9, 40, 30, 3) + ScanStart + "garbage", 0, 0, 3, -1,
         0, 0, "arithmetic-coded JPEG images are not supported"},
        {"hierarchical", SOI + JpegFrame(0xC5, 40, 30, 3), 0, 0, 3, -1, 0, 0,
         "hierarchical JPEG images are not supported"},
        {"lossless", SOI + JpegFrame(0xC3, 40, 30, 3), 40, 30, 3, -1, 0, 0,
         "lossless JPEG images cannot be placed in a PDF file"},
        {"frame after the scan is not seen", SOI + ScanStart + JpegFrame(0xC0, 4, 4, 3), 0, 0, 3,
         -1, 0, 0, "no JPEG frame header found"},
        {"zero height", SOI + JpegFrame(0xC0, 40, 0, 3), 40, 0, 3, -1, 0, 0,
         "the JPEG frame header gives no size"},
        {"two components", SOI + JpegFrame(0xC0, 4, 4, 2), 4, 4, 2, -1, 0, 0,
         "JPEG images with 2 colour components are not supported"},
        {"segment running past the end", SOI + "\xFF\xE0\xFF\xFF"s, 0, 0, 3, -1, 0, 0,
         "no JPEG frame header found"},
        {"a size of 65535 x 65535 and no data", SOI + JpegFrame(0xC0, 65535, 65535, 3), 65535,
         65535, 3, -1, 0, 0, "the JPEG file has no scan data"},
        {"a table running past the end after the frame",
         SOI + JpegFrame(0xC0, 4, 4, 3) + "\xFF\xC4\x10\x00"s + ScanStart, 4, 4, 3, -1, 0, 0,
         "a JPEG marker segment runs past the end of the file"},
        {"not a JPEG", "\xFF\xD9"s + JpegFrame(0xC0, 4, 4, 3), 0, 0, 3, -1, 0, 0,
         "no JPEG frame header found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        const TJPEGHeader header = ReadJPEGHeader(row.Bytes);
        EXPECT_EQ(header.Width, row.Width);
        EXPECT_EQ(header.Height, row.Height);
        EXPECT_EQ(header.Components, row.Components);
        EXPECT_EQ(header.DensityUnit, row.Unit);
        EXPECT_EQ(header.DensityX, row.DensityX);
        EXPECT_EQ(header.DensityY, row.DensityY);
        EXPECT_EQ(JPEGHeaderProblem(header), row.Problem);
    }

    // Scan data without an end marker may be cut short: the image is made, and the damage named.
    const std::string frame = SOI + JpegFrame(0xC0, 4, 4, 3) + ScanStart;
    EXPECT_EQ(JPEGHeaderDamage(ReadJPEGHeader(frame)),
              "no end-of-image marker: the JPEG data may be cut short");
    EXPECT_EQ(JPEGHeaderDamage(ReadJPEGHeader(frame + "\xFF\xD9"s)), "");
}

TEST(TiffReader, ReadsTheDirectoryChainInBothByteOrders)
{
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        TTiffBuilder builder(bigEndian);
        std::vector<TTiffField> first = TiffPageFields(5, 3, 8, 1, 1, 1, 2);
        first.push_back({282, TiffRational, {300, 1}});
        first.push_back({283, TiffRational, {1181, 10}});
        first.push_back({296, TiffShort, {3}});
        first.push_back({266, TiffShort, {2}});
        first.push_back({320, TiffShort, {0x1234, 0xFFFF}});
        builder.AddPage(first, {"ab", "c"});
        // No rows per strip and one strip: the strip holds the whole image.
        builder.AddPage({{256, TiffLong, {4}}, {257, TiffShort, {6}}, {259, TiffShort, {4}}},
                        {"fax"});
        // A strip whose byte count is missing, and one that starts past the end of the file.
        builder.AddPage({{256, TiffLong, {1}},
                         {257, TiffLong, {2}},
                         {259, TiffShort, {34925}},
                         {273, TiffLong, {8, 100000}},
                         {279, TiffLong, {1}}},
                        {});

        TPDFTIFF tiff;
        ASSERT_TRUE(tiff.Read(builder.Bytes()));
        EXPECT_EQ(tiff.BigEndian(), bigEndian);
        ASSERT_EQ(tiff.Pages().size(), 3u);
        const TTIFFPage& page = tiff.Pages()[0];
        EXPECT_EQ(page.Width, 5u);
        EXPECT_EQ(page.Height, 3u);
        EXPECT_EQ(page.Compression, TTIFFCompression::None);
        EXPECT_TRUE(page.BlackIsZero);
        // Dots per centimetre become dots per inch: 300 * 2.54 = 762, 118.1 * 2.54 = 299.97.
        EXPECT_EQ(page.ResolutionX, 762u);
        EXPECT_EQ(page.ResolutionY, 300u);
        EXPECT_EQ(page.RowsPerStrip, 2u);
        EXPECT_EQ(page.FillOrder, 2u);
        EXPECT_EQ(page.Strips, (std::vector<std::string>{"ab", "c"}));
        EXPECT_EQ(page.ColorMap, (std::vector<uint16_t>{0x1234, 0xFFFF}));

        EXPECT_EQ(tiff.Pages()[1].Compression, TTIFFCompression::CCITTGroup4);
        EXPECT_EQ(tiff.Pages()[1].RowsPerStrip, 6u);
        // Left out, bits per sample take the TIFF default of 1.
        EXPECT_EQ(tiff.Pages()[1].BitsPerSample, 1u);
        EXPECT_EQ(tiff.Pages()[1].Strips, std::vector<std::string>{"fax"});

        EXPECT_EQ(tiff.Pages()[2].Compression, TTIFFCompression::Unsupported);
        EXPECT_EQ(tiff.Pages()[2].CompressionTag, 34925u);
        EXPECT_EQ(tiff.Pages()[2].Strips, (std::vector<std::string>{"a", ""}));
    }
}

TEST(TiffReader, DamagedFilesEndTheChainWithoutHarm)
{
    TTiffBuilder builder(false);
    builder.AddPage(TiffPageFields(1, 1, 8, 1, 1, 1, 1), {"x"});
    builder.AddPage(TiffPageFields(2, 2, 8, 1, 1, 1, 2), {"wxyz"});
    const std::string file = builder.Bytes();

    TPDFTIFF tiff;
    // A chain that comes back to its first directory is read once.
    ASSERT_TRUE(tiff.Read(builder.Bytes(true)));
    EXPECT_EQ(tiff.Pages().size(), 2u);
    EXPECT_EQ(tiff.Warnings(), std::vector<std::string>{
                                   "the TIFF directory chain loops back to an earlier directory"});
    // Cut inside the second directory: the first page stays.
    ASSERT_TRUE(tiff.Read(file.substr(0, file.size() - 30)));
    EXPECT_EQ(tiff.Pages().size(), 1u);
    EXPECT_EQ(tiff.Warnings(),
              std::vector<std::string>{"a TIFF directory lies beyond the end of the file"});
    // A strip that claims more bytes than the file holds keeps what is there.
    TTiffBuilder longStrip(false);
    longStrip.AddPage({{256, TiffLong, {1}},
                       {257, TiffLong, {1}},
                       {273, TiffLong, {8}},
                       {279, TiffLong, {1000000}}},
                      {});
    ASSERT_TRUE(tiff.Read(longStrip.Bytes()));
    EXPECT_EQ(tiff.Warnings(),
              std::vector<std::string>{"a TIFF strip runs past the end of the file"});
    ASSERT_TRUE(tiff.Read(file));
    EXPECT_TRUE(tiff.Warnings().empty());

    // Ten directories whose 300 strips each point at the whole 3 KB file would copy 10 MB.
    std::ifstream overlapping(std::string(PAGEWELL_SOURCE_DIR) +
                                  "/fuzz/regressions/load/overlapping-strips-of-ten-directories",
                              std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(overlapping)), {});
    ASSERT_GT(bytes.size(), 3000u);
    bytes.pop_back(); // the load option the fuzz target reads
    EXPECT_TRUE(tiff.Read(bytes));
    EXPECT_EQ(tiff.FailureReason(), "the TIFF strips are too large");
    EXPECT_TRUE(tiff.Pages().empty());

    EXPECT_FALSE(tiff.Read("II\x2B\0\x08\0\0\0"s));
    EXPECT_EQ(tiff.FailureReason(), "BigTIFF files are not supported");
    EXPECT_FALSE(tiff.Read("MM\0\x2A"s));
    EXPECT_EQ(tiff.FailureReason(), "the TIFF header is cut short");
    EXPECT_FALSE(tiff.Read("MM\0\x2C\0\0\0\x08"s));
    EXPECT_EQ(tiff.FailureReason(), "not a TIFF file (the number 42 is missing)");
}

TEST_F(ImageFormats, JpegIsPassedThroughByteForByte)
{
    const std::string cmyk = SOI + Jfif(1, 300, 300) + JpegFrame(0xC0, 40, 30, 4) + ScanStart;
    const TPDFImage* image = Load(cmyk);
    ASSERT_NE(image, nullptr) << m_Reason;
    EXPECT_EQ(Registered(1)->Data(), cmyk);
    EXPECT_EQ(DictionaryText(1),
              "<<\n/Length " + std::to_string(cmyk.size()) +
                  "\n/Type /XObject\n/Subtype /Image\n/Width 40\n/Height 30\n"
                  "/ColorSpace /DeviceCMYK\n/Decode [ 1 0 1 0 1 0 1 0 ]\n/BitsPerComponent 8\n"
                  "/Filter /DCTDecode\n>>\n");
    EXPECT_EQ(image->SourceKind(), ImageSourceJPEG);
    EXPECT_EQ(image->ResolutionX(), 300u);
    EXPECT_EQ(image->ResolutionY(), 300u);
    EXPECT_EQ(image->ResolutionUnit(), 2);

    const TPDFImage* gray = Load(SOI + JpegFrame(0xC2, 7, 5, 1) + ScanStart);
    ASSERT_NE(gray, nullptr) << m_Reason;
    EXPECT_EQ(gray->XObjectDict()->Get("ColorSpace")->Text(), "/DeviceGray");
    EXPECT_EQ(gray->XObjectDict()->IndexOf("Decode"), -1);
    EXPECT_EQ(gray->ResolutionUnit(), 0);

    EXPECT_EQ(Load(SOI + JpegFrame(0xCA, 40, 30, 3) + ScanStart), nullptr);
    EXPECT_EQ(m_Reason, "arithmetic-coded JPEG images are not supported");
}

TEST_F(ImageFormats, SingleStripFaxPageKeepsItsData)
{
    std::vector<TTiffField> fields = TiffPageFields(13, 4, 1, 4, 0, 1, 4);
    fields.push_back({266, TiffShort, {2}});
    TTiffBuilder builder(true);
    builder.AddPage(fields, {"\x01\x80\x0F"s});
    const TPDFImage* image = Load(builder.Bytes());
    ASSERT_NE(image, nullptr) << m_Reason;
    // Fill order 2: the bits of every byte reversed.
    EXPECT_EQ(Registered(1)->Data(), "\x80\x01\xF0"s);
    EXPECT_EQ(DictionaryText(1),
              "<<\n/Length 3\n/Type /XObject\n/Subtype /Image\n/Width 13\n"
              "/Height 4\n/ColorSpace /DeviceGray\n/BitsPerComponent 1\n"
              "/Decode [ 1 0 ]\n/Filter /CCITTFaxDecode\n/DecodeParms <<\n/K -1\n"
              "/Columns 13\n/Rows 4\n/BlackIs1 true\n>>\n>>\n");
    EXPECT_EQ(image->SourceKind(), ImageSourceTIFF);

    // Two-dimensional group 3 with byte-aligned lines.
    fields = TiffPageFields(8, 2, 1, 3, 1, 1, 2);
    fields.push_back({292, TiffLong, {5}});
    builder = TTiffBuilder(false);
    builder.AddPage(fields, {"g3"});
    ASSERT_NE(Load(builder.Bytes()), nullptr) << m_Reason;
    EXPECT_EQ(Registered(2)->Dictionary()->Get("DecodeParms")->Text(),
              "<<\n/K 1\n/Columns 8\n/Rows 2\n/BlackIs1 true\n/EncodedByteAlign true\n"
              "/EndOfLine true\n>>\n");
}

// Seven rows in strips of three: three strip images, then the form that stacks them.
TEST_F(ImageFormats, SeveralStripsBecomeAFormOfStripImages)
{
    TTiffBuilder builder(false);
    // The last strip is one byte short and is completed with a zero sample.
    builder.AddPage(TiffPageFields(2, 7, 8, 1, 1, 1, 3), {"abcdef", "ghijkl", "m"});
    const TPDFImage* image = Load(builder.Bytes());
    ASSERT_NE(image, nullptr) << m_Reason;
    ASSERT_EQ(m_Registry.Objects.size(), 4u);
    EXPECT_EQ(Registered(1)->Data(), "abcdef");
    EXPECT_EQ(Registered(1)->Dictionary()->Get("Height")->Text(), "3");
    EXPECT_EQ(Registered(3)->Data(), "m\0"s);
    EXPECT_EQ(Registered(3)->Dictionary()->Get("Height")->Text(), "1");
    EXPECT_EQ(Registered(3)->Dictionary()->IndexOf("Filter"), -1);

    const TPDFStream* form = Registered(4);
    EXPECT_EQ(image->XObjectDict(), form->Dictionary());
    EXPECT_EQ(form->Dictionary()->Get("Subtype")->Text(), "/Form");
    EXPECT_EQ(form->Dictionary()->Get("BBox")->Text(), "[ 0 0 1 1 ]");
    const auto* xobjects = ObjectAs<TPDFDictionary>(
        ObjectAs<TPDFDictionary>(form->Dictionary()->Get("Resources"))->Get("XObject"));
    ASSERT_NE(xobjects, nullptr);
    ASSERT_EQ(xobjects->Count(), 3);
    std::string expected;
    const char* placements[] = {"0.4285714286 0 0.5714285714", "0.4285714286 0 0.1428571429",
                                "0.1428571429 0 0"};
    for (int i = 0; i < 3; ++i) {
        const TPDFDictionaryEntry* entry = xobjects->EntryAt(i);
        EXPECT_EQ(entry->Value->Text(), std::to_string(i + 1) + " 0 R");
        expected +=
            "q 1 0 0 " + std::string(placements[i]) + " cm /" + entry->Key->Value() + " Do Q\n";
    }
    EXPECT_EQ(form->DecodedData(), expected);
}

TEST_F(ImageFormats, PackBitsPaletteAndPredictorPages)
{
    // PackBits: the strips joined and deflated under the run-length data.
    TTiffBuilder packBits(false);
    packBits.AddPage(TiffPageFields(3, 2, 8, 32773, 0, 1, 1), {"\x02"
                                                               "abc"s,
                                                               "\xFE"
                                                               "z"s});
    ASSERT_NE(Load(packBits.Bytes()), nullptr) << m_Reason;
    EXPECT_EQ(DictionaryText(1).substr(DictionaryText(1).find("/Type")),
              "/Type /XObject\n/Subtype /Image\n/Width 3\n/Height 2\n/ColorSpace /DeviceGray\n"
              "/BitsPerComponent 8\n/Decode [ 1 0 ]\n/Filter [ /FlateDecode /RunLengthDecode ]\n"
              ">>\n");
    EXPECT_EQ(ZlibInflate(Registered(1)->Data()).Data, "\x02"
                                                       "abc\xFE"
                                                       "z"s);

    // PackBits' do-nothing code 128 would end RunLengthDecode's data, so it goes; a strip that
    // breaks off inside a literal run keeps what it has, and the next strip's runs stay whole.
    TTiffBuilder noOps(true);
    noOps.AddPage(TiffPageFields(4, 2, 8, 32773, 1, 1, 1), {"\x80\x01"
                                                            "ab\x80\x03"
                                                            "cd"s,
                                                            "\xFD"
                                                            "e"s});
    ASSERT_NE(Load(noOps.Bytes()), nullptr) << m_Reason;
    EXPECT_EQ(ZlibInflate(Registered(2)->Data()).Data, "\x01"
                                                       "ab\x01"
                                                       "cd\xFD"
                                                       "e"s);

    // CMYK PackBits samples are labelled as such, not as gray.
    TTiffBuilder cmyk(true);
    cmyk.AddPage(TiffPageFields(1, 1, 8, 32773, 5, 4, 1), {"\x03"
                                                           "cmyk"s});
    const TPDFImage* inks = Load(cmyk.Bytes());
    ASSERT_NE(inks, nullptr) << m_Reason;
    EXPECT_EQ(inks->XObjectDict()->Get("ColorSpace")->Text(), "/DeviceCMYK");

    // A 1-bit palette: two entries from the colour map's high bytes.
    std::vector<TTiffField> fields = TiffPageFields(8, 1, 1, 1, 3, 1, 1);
    fields.push_back({320, TiffShort, {0x12FF, 0xFE00, 0x3400, 0xDC01, 0x5600, 0xBA99}});
    TTiffBuilder palette(true);
    palette.AddPage(fields, {"\xF0"s});
    ASSERT_NE(Load(palette.Bytes()), nullptr) << m_Reason;
    EXPECT_EQ(Registered(4)->Dictionary()->Get("ColorSpace")->Text(),
              "[ /Indexed /DeviceRGB 1 <123456FEDCBA> ]");

    // LZW with the horizontal predictor.
    fields = TiffPageFields(4, 1, 8, 5, 2, 3, 1);
    fields.push_back({317, TiffShort, {2}});
    TTiffBuilder lzw(false);
    lzw.AddPage(fields, {"lzw"});
    ASSERT_NE(Load(lzw.Bytes()), nullptr) << m_Reason;
    EXPECT_EQ(Registered(5)->Dictionary()->Get("Filter")->Text(), "/LZWDecode");
    EXPECT_EQ(Registered(5)->Dictionary()->Get("DecodeParms")->Text(),
              "<<\n/Predictor 2\n/Colors 3\n/Columns 4\n>>\n");
}

// Deflate strips are zlib streams, which PDF reads as they stand, predictor and all.
TEST_F(ImageFormats, DeflatePagesArePassedThrough)
{
    std::vector<TTiffField> fields = TiffPageFields(4, 1, 8, 8, 2, 3, 1);
    fields.push_back({317, TiffShort, {2}});
    const std::string strip = ZlibDeflate("differences of twelve");
    TTiffBuilder deflate(true);
    deflate.AddPage(fields, {strip});
    ASSERT_NE(Load(deflate.Bytes()), nullptr) << m_Reason;
    EXPECT_EQ(Registered(1)->Dictionary()->Get("Filter")->Text(), "/FlateDecode");
    EXPECT_EQ(Registered(1)->Dictionary()->Get("DecodeParms")->Text(),
              "<<\n/Predictor 2\n/Colors 3\n/Columns 4\n>>\n");
    EXPECT_EQ(Registered(1)->Data(), strip);
}

// 16-bit samples keep all 16 bits, most significant byte first as PDF reads them, whatever the
// file's byte order, compression or predictor; the document then needs PDF 1.5.
TEST_F(ImageFormats, SixteenBitPagesKeepTheirSamples)
{
    // Two RGB pixels a row, two rows, one row a strip: the big-endian samples PDF must get.
    const std::vector<uint16_t> samples = {0x0102, 0xFFFE, 0x8000, 0x0001, 0x1234, 0xABCD,
                                           0x7FFF, 0x0000, 0xFFFF, 0x4321, 0x00FF, 0xFF00};
    const auto rowOf = [&](size_t row, bool bigEndian, bool differences) {
        std::string bytes;
        for (size_t i = row * 6; i < row * 6 + 6; ++i) {
            const uint16_t left = differences && i % 6 >= 3 ? samples[i - 3] : 0;
            AppendUnsigned(bytes, static_cast<uint16_t>(samples[i] - left), 2, bigEndian);
        }
        return bytes;
    };
    const auto packBits = [](const std::string& row) {
        // A literal run of the first byte, the code that does nothing, a literal run of the rest.
        return std::string(1, '\0') + row.substr(0, 1) + "\x80"s +
               static_cast<char>(row.size() - 2) + row.substr(1);
    };
    std::string expected;
    for (const uint16_t sample : samples) {
        AppendUnsigned(expected, sample, 2, true);
    }
    const struct
    {
        const char* Case;
        uint32_t Compression;
        uint32_t Predictor;
    } rows[] = {{"none", 1, 1},
                {"Deflate", 8, 1},
                {"Deflate, predictor", 8, 2},
                {"old Deflate code", 32946, 2},
                {"PackBits", 32773, 1}};
    for (const auto& row : rows) {
        for (const bool bigEndian : {true, false}) {
            SCOPED_TRACE(std::string(row.Case) + (bigEndian ? ", big-endian" : ", little-endian"));
            std::vector<std::string> strips;
            for (size_t line = 0; line < 2; ++line) {
                const std::string raw = rowOf(line, bigEndian, row.Predictor == 2);
                strips.push_back(row.Compression == 1       ? raw
                                 : row.Compression == 32773 ? packBits(raw)
                                                            : ZlibDeflate(raw));
            }
            std::vector<TTiffField> fields = TiffPageFields(2, 2, 16, row.Compression, 2, 3, 1);
            fields.push_back({317, TiffShort, {row.Predictor}});
            TTiffBuilder builder(bigEndian);
            builder.AddPage(fields, strips);
            const TPDFImage* image = Load(builder.Bytes());
            ASSERT_NE(image, nullptr) << m_Reason;
            EXPECT_TRUE(image->NeedsPDF15());
            EXPECT_TRUE(image->Warnings().empty());
            const TPDFStream* stream = Registered(m_Registry.Objects.size());
            EXPECT_EQ(
                stream->Dictionary()->Text().substr(stream->Dictionary()->Text().find("/Type")),
                "/Type /XObject\n/Subtype /Image\n/Width 2\n/Height 2\n"
                "/ColorSpace /DeviceRGB\n/BitsPerComponent 16\n/Filter /FlateDecode\n>>\n");
            EXPECT_EQ(stream->DecodedData(), expected);
        }
    }

    // Gray that is white at zero keeps its inverting decode array. A strip whose data breaks
    // off is named, and its missing samples are zero.
    TTiffBuilder gray(false);
    gray.AddPage(TiffPageFields(2, 2, 16, 8, 0, 1, 1),
                 {ZlibDeflate("\x01\x02\x03\x04"s), ZlibDeflate("\x05\x06"s)});
    const TPDFImage* image = Load(gray.Bytes());
    ASSERT_NE(image, nullptr) << m_Reason;
    EXPECT_EQ(image->Warnings(), std::vector<std::string>{"TIFF strip 2 is damaged or cut short"});
    const TPDFStream* stream = Registered(m_Registry.Objects.size());
    EXPECT_EQ(stream->Dictionary()->Get("Decode")->Text(), "[ 1 0 ]");
    EXPECT_EQ(stream->DecodedData(), "\x02\x01\x04\x03\x06\x05\0\0"s);

    // PackBits: one literal byte, then 0x12 seven times, read as little-endian samples.
    TTiffBuilder repeat(false);
    repeat.AddPage(TiffPageFields(4, 1, 16, 32773, 1, 1, 1), {"\x00\x34\xFA\x12"s});
    ASSERT_NE(Load(repeat.Bytes()), nullptr) << m_Reason;
    EXPECT_EQ(Registered(m_Registry.Objects.size())->DecodedData(),
              "\x12\x34\x12\x12\x12\x12\x12\x12"s);
}

// A page whose strips cannot go in is decoded by libtiff: one libtiff cannot decode fails the
// load, and with it the check, with nothing left registered; one it decodes from damaged data
// loads with the damage named. Never an empty image and a success. (An unsupported compression
// once gave one; "zz" is two sound rows of modified Huffman data.)
TEST_F(ImageFormats, UnusableTiffPagesFailTheLoad)
{
    const auto withField = [](std::vector<TTiffField> fields, TTiffField extra) {
        fields.push_back(std::move(extra));
        return fields;
    };
    const struct
    {
        const char* Case;
        std::vector<TTiffField> Fields;
        std::vector<std::string> Strips;
        const char* Reason;
    } rows[] = {
        {"LZMA",
         TiffPageFields(2, 2, 8, 34925, 1, 1, 2),
         {"zz"},
         "libtiff cannot decode the TIFF page: Decoding error at scanline 0, no progress is "
         "possible (stream is truncated or corrupt)"},
        {"modified Huffman",
         TiffPageFields(2, 2, 1, 2, 0, 1, 2),
         {"zz"},
         ""},
        {"tiled",
         withField(TiffPageFields(2, 2, 8, 1, 1, 1, 2), {322, TiffShort, {16}}),
         {"zz"},
         "damaged: libtiff reads the TIFF page's data with a complaint: tile 1 is cut short"},
        {"YCbCr samples",
         TiffPageFields(2, 2, 8, 1, 6, 3, 2),
         {"zz"},
         "damaged: libtiff reads the TIFF page's data with a complaint: Bogus \"StripByteCounts\" field, ignoring and calculating from imagelength"},
        {"RGB with alpha",
         TiffPageFields(2, 2, 8, 1, 2, 4, 2),
         {"zz"},
         "damaged: libtiff reads the TIFF page's data with a complaint: Bogus \"StripByteCounts\" field, ignoring and calculating from imagelength"},
        {"32 bits",
         TiffPageFields(2, 2, 32, 1, 1, 1, 2),
         {"zz"},
         "damaged: libtiff reads the TIFF page's data with a complaint: Bogus \"StripByteCounts\" field, ignoring and calculating from imagelength"},
        {"16-bit palette",
         TiffPageFields(2, 2, 16, 1, 3, 1, 2),
         {"zz"},
         "damaged: libtiff reads the TIFF page's data with a complaint: Bogus \"StripByteCounts\" field, ignoring and calculating from imagelength"},
        {"separate planes",
         withField(TiffPageFields(2, 2, 8, 1, 2, 3, 2), {284, TiffShort, {2}}),
         {"zz"},
         "damaged: libtiff reads the TIFF page's data with a complaint: Incorrect count for \"StripOffsets\"; tag ignored"},
        {"floating-point predictor",
         withField(TiffPageFields(2, 2, 8, 5, 1, 1, 2), {317, TiffShort, {3}}),
         {"zz"},
         "libtiff cannot decode the TIFF page: Floating point \"Predictor\" not supported "
         "with 1 data format"},
        {"missing strips",
         TiffPageFields(2, 4, 8, 1, 1, 1, 1),
         {"a", "b"},
         "damaged: libtiff reads the TIFF page's data with a complaint: Incorrect count for \"StripOffsets\"; tag ignored"},
        // 4 billion bytes a row: the strip would not fit in memory.
        {"huge rows",
         TiffPageFields(0xFFFFFFFF, 2, 8, 1, 1, 1, 2),
         {"zz"},
         "image too large"},
        {"no size", TiffPageFields(0, 2, 8, 1, 1, 1, 2), {"zz"}, "the TIFF page has no size"},
        {"JPEG strip without a frame",
         TiffPageFields(2, 2, 8, 7, 2, 3, 2),
         {SOI + ScanStart},
         "libtiff cannot decode the TIFF page: Invalid JPEG file structure: SOS before SOF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        TTiffBuilder builder(false);
        builder.AddPage(row.Fields, row.Strips);
        m_Registry.Objects.clear();
        const TPDFImage* image = Load(builder.Bytes());
        // The reason of a failed load, the damage of a loaded page, empty for a sound one.
        const std::string outcome =
            image == nullptr ? m_Reason
                             : (image->Warnings().empty() ? std::string()
                                                          : "damaged: " + image->Warnings().front());
        EXPECT_EQ(outcome, row.Reason);
        EXPECT_EQ(m_Registry.Objects.empty(), image == nullptr);
    }
    EXPECT_EQ(Load("II*\0\0\0\0\0"s), nullptr);
    EXPECT_EQ(m_Reason, "the TIFF file has no pages");
}

TEST_F(ImageFormats, TheOptionChoosesTheTiffPage)
{
    TTiffBuilder builder(false);
    builder.AddPage(TiffPageFields(1, 1, 8, 1, 1, 1, 1), {"1"});
    builder.AddPage(TiffPageFields(2, 1, 8, 1, 1, 1, 1), {"22"});
    builder.AddPage(TiffPageFields(3, 1, 8, 1, 1, 1, 1), {"333"});
    // An unsupported last page (JPEG 2000 coded, which neither PDF nor libtiff reads) does not
    // matter while another one is chosen.
    builder.AddPage(TiffPageFields(4, 1, 8, 34712, 1, 1, 1), {"4444"});
    const std::string file = builder.Bytes();
    for (const auto& [option, width] : {std::pair{0, 1}, {1, 1}, {3, 3}, {-5, 1}}) {
        SCOPED_TRACE(option);
        const TPDFImage* image = Load(file, option);
        ASSERT_NE(image, nullptr) << m_Reason;
        EXPECT_EQ(image->Width(), width);
    }
    EXPECT_EQ(Load(file, 99), nullptr);
    EXPECT_EQ(m_Reason, "TIFF compression 34712 is not supported");
}

// Option -1 renders the first page into deflated RGB samples, whatever its compression.
TEST_F(ImageFormats, RenderOptionDrawsTheFirstPage)
{
    TTiffBuilder builder(true);
    builder.AddPage(TiffPageFields(2, 1, 8, 1, 2, 3, 1), {"\x10\x20\x30\x40\x50\x60"s});
    const TPDFImage* image = Load(builder.Bytes(), -1);
    ASSERT_NE(image, nullptr) << m_Reason;
    EXPECT_EQ(image->SourceKind(), ImageSourceBitmap);
    EXPECT_EQ(image->CompressSamples(), 0);
    EXPECT_EQ(Registered(1)->Dictionary()->Get("Filter")->Text(), "/FlateDecode");
    EXPECT_EQ(ZlibInflate(Registered(1)->Data()).Data, "\x10\x20\x30\x40\x50\x60"s);
}

TEST_F(ImageFormats, BmpSamplesByPixelFormat)
{
    const std::vector<TRgbEntry> blackWhite = {{0, 0, 0}, {255, 255, 255}};
    const std::vector<TRgbEntry> whiteBlack = {{255, 255, 255}, {0, 0, 0}};
    std::vector<TRgbEntry> grayRamp;
    for (int i = 0; i < 256; ++i) {
        grayRamp.push_back(
            {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    }
    std::vector<TRgbEntry> almostRamp = grayRamp;
    almostRamp[200] = {200, 200, 201};
    const struct
    {
        const char* Case;
        std::string File;
        const char* ColorSpace;
        const char* Bits;
        const char* Decode; // "" when none
        std::string Samples;
    } rows[] = {
        // Blue, green, red bytes in the file; RGB order and the top row first in the PDF.
        {"24-bit",
         MakeBmp(2, 2, 24, {}, {"\x01\x02\x03\x04\x05\x06"s, "\x07\x08\x09\x0A\x0B\x0C"s}, 11811,
                 3780),
         "/DeviceRGB", "8", "", "\x03\x02\x01\x06\x05\x04\x09\x08\x07\x0C\x0B\x0A"s},
        {"1-bit, black first", MakeBmp(9, 1, 1, blackWhite, {"\xA5\x80"s}, 0, 0), "/DeviceGray",
         "1", "[ 0 1 ]", "\xA5\x80"s},
        // The image reader gives grey levels, so a white-first file's bits are stored black first.
        {"1-bit, white first", MakeBmp(9, 1, 1, whiteBlack, {"\xA5\x80"s}, 0, 0), "/DeviceGray",
         "1", "[ 0 1 ]", "\x5A\x00"s},
        // Two colours that are not black and white keep their colours.
        {"1-bit, red and blue", MakeBmp(2, 1, 1, {{255, 0, 0}, {0, 0, 255}}, {"\x40"s}, 0, 0),
         "/DeviceRGB", "8", "", "\xFF\0\0\0\0\xFF"s},
        {"8-bit gray ramp", MakeBmp(3, 1, 8, grayRamp, {"\x00\x7F\xFF"s}, 0, 0), "/DeviceGray", "8",
         "", "\x00\x7F\xFF"s},
        {"8-bit other palette", MakeBmp(2, 1, 8, almostRamp, {"\xC8\x01"s}, 0, 0), "/DeviceRGB",
         "8", "", "\xC8\xC8\xC9\x01\x01\x01"s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        m_Registry.Objects.clear();
        const TPDFImage* image = Load(row.File);
        ASSERT_NE(image, nullptr) << m_Reason;
        const TPDFDictionary& dictionary = *image->XObjectDict();
        EXPECT_EQ(dictionary.Get("ColorSpace")->Text(), row.ColorSpace);
        EXPECT_EQ(dictionary.Get("BitsPerComponent")->Text(), row.Bits);
        EXPECT_EQ(dictionary.IndexOf("Decode") >= 0 ? dictionary.Get("Decode")->Text() : "",
                  row.Decode);
        // The document's setting leaves BMP samples uncompressed.
        EXPECT_EQ(dictionary.IndexOf("Filter"), -1);
        EXPECT_EQ(Registered(1)->Data(), row.Samples);
        EXPECT_EQ(image->SourceKind(), ImageSourceBitmap);
    }
    // 11811 and 3780 pixels per metre: 299.9994 and 96.012 dots per inch.
    EXPECT_EQ(m_Images.front()->ResolutionX(), 300u);
    EXPECT_EQ(m_Images.front()->ResolutionY(), 96u);

    EXPECT_EQ(Load("BM"s + std::string(60, '\0')), nullptr);
    EXPECT_EQ(m_Reason, "the BMP file's header size (0 bytes) is none of the known versions");
    // A header that names 100 million rows is refused before any room is made for them.
    EXPECT_EQ(Load(MakeBmp(37, 100000000, 24, {}, {"abc"}, 0, 0)), nullptr);
    EXPECT_EQ(m_Reason, "image too large");
}

TEST_F(ImageFormats, GifFramesAreDrawnOverEachOther)
{
    const std::vector<GifColorType> global = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    TGifFrame full{0, 0, 3, 2, {1, 1, 1, 2, 2, 2}, {}, false};
    // Interlaced, with an index beyond the table (black), and cut at the screen's edge.
    TGifFrame patch{2, 1, 2, 1, {3, 7}, {}, true};
    // Its own table: its index 0 is white, not the global black.
    TGifFrame local{0, 0, 1, 1, {0}, {{255, 255, 255}, {9, 9, 9}}, false};
    const TPDFImage* image = Load(MakeGif(3, 2, global, {full, patch, local}));
    ASSERT_NE(image, nullptr) << m_Reason;
    EXPECT_EQ(image->SourceKind(), ImageSourceBitmap);
    EXPECT_EQ(DictionaryText(1).substr(DictionaryText(1).find("/Type")),
              "/Type /XObject\n/Subtype /Image\n/Width 3\n/Height 2\n/ColorSpace /DeviceRGB\n"
              "/BitsPerComponent 8\n/Filter /FlateDecode\n>>\n");
    EXPECT_EQ(ZlibInflate(Registered(1)->Data()).Data, "\xFF\xFF\xFF\xFF\0\0\xFF\0\0"
                                                       "\0\xFF\0\0\xFF\0\0\0\xFF"s);
    EXPECT_EQ(image->CompressSamples(), 0);

    // Without a global table every frame uses its own. The screen starts transparent, as
    // browsers draw it: what no frame covers is left to the page's background by a soft mask,
    // registered before the image.
    TGifFrame alone{1, 0, 1, 1, {1}, {{0, 0, 0}, {10, 20, 30}}, false};
    const TPDFImage* masked = Load(MakeGif(2, 1, {}, {alone}));
    ASSERT_NE(masked, nullptr) << m_Reason;
    EXPECT_EQ(ZlibInflate(Registered(2)->Data()).Data, "\0\xFF"s);
    EXPECT_EQ(ZlibInflate(Registered(3)->Data()).Data, "\0\0\0\x0A\x14\x1E"s);
    EXPECT_NE(masked->XObjectDict()->IndexOf("SMask"), -1);

    // A file that ends before its first image block gives no image.
    const std::string whole = MakeGif(3, 2, global, {full});
    EXPECT_EQ(Load(whole.substr(0, 13 + 12)), nullptr);
    EXPECT_EQ(m_Reason, "no image in the GIF file: Failed to read from given file");
}

// Each frame of an animation is the picture a browser shows at that moment: the frames before
// it drawn in order on a screen that starts transparent, transparent pixels leaving what lies
// below, each frame disposed of as it asks before the next one; a frame restored to the
// background leaves its area transparent, not in the file's background colour.
TEST(GifFrames, FollowTransparencyAndDisposal)
{
    // White background (index 0), red, green, blue; index 3 is transparent where a frame says.
    const std::vector<GifColorType> table = {
        {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const std::string W = "\xFF\xFF\xFF"s, R = "\xFF\0\0"s, G = "\0\xFF\0"s, B = "\0\0\xFF"s;
    const std::string None = "\0\0\0"s;
    const auto frames = [](int redDisposal) {
        return std::vector<TGifFrame>{
            {0, 0, 4, 1, {3, 3, 3, 3}, {}, false, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR},
            // Red over the first two pixels, its second pixel transparent.
            {0, 0, 2, 1, {1, 3}, {}, false, redDisposal, 3},
            {3, 0, 1, 1, {2}, {}, false, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR},
        };
    };
    const struct
    {
        const char* Name;
        int RedDisposal;
        std::string Last;
        std::string LastCoverage;
    } cases[] = {
        {"left in place", DISPOSE_DO_NOT, R + B + B + G, ""},
        {"cleared to transparent", DISPOSE_BACKGROUND, None + None + B + G, "\0\0\xFF\xFF"s},
        {"restored to the picture before it", DISPOSE_PREVIOUS, B + B + B + G, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string gif = MakeGif(4, 1, table, frames(c.RedDisposal));
        EXPECT_EQ(TPDFGIFDecoder::CountFrames(gif), 3u);
        const std::string expected[] = {B + B + B + B, R + B + B + B, c.Last};
        const std::string coverage[] = {"", "", c.LastCoverage};
        for (uint32_t frame = 0; frame < 3; ++frame) {
            TPDFGIFDecoder decoder;
            TVellocBitmap canvas;
            TVellocBitmap covered;
            ASSERT_TRUE(decoder.DecodeFrame(gif, frame, canvas, covered))
                << decoder.FailureReason();
            EXPECT_EQ(canvas.Samples(), expected[frame]) << "frame " << frame + 1;
            EXPECT_EQ(covered.Samples(), coverage[frame]) << "frame " << frame + 1;
        }
        TPDFGIFDecoder decoder;
        TVellocBitmap canvas;
        TVellocBitmap covered;
        EXPECT_FALSE(decoder.DecodeFrame(gif, 3, canvas, covered));
        EXPECT_EQ(decoder.FailureReason(), "the GIF file has no frame 4");
    }

    // A first frame with transparent pixels and a screen larger than it: both stay
    // transparent, whatever the background colour index names.
    const std::string holed =
        MakeGif(3, 1, table, {{0, 0, 2, 1, {3, 1}, {}, false, DISPOSE_DO_NOT, 3}});
    TPDFGIFDecoder decoder;
    TVellocBitmap canvas;
    TVellocBitmap covered;
    ASSERT_TRUE(decoder.DecodeFrame(holed, 0, canvas, covered)) << decoder.FailureReason();
    EXPECT_EQ(canvas.Samples(), None + R + None);
    EXPECT_EQ(covered.Samples(), "\0\xFF\0"s);

    // Cut inside the second frame: the first is whole, the second keeps what was read and says
    // so, the third cannot be reached and is named.
    const std::vector<TGifFrame> all = frames(DISPOSE_DO_NOT);
    const std::string twoFrames = MakeGif(4, 1, table, {all[0], all[1]});
    const std::string cut = twoFrames.substr(0, twoFrames.size() - 3);
    ASSERT_EQ(MakeGif(4, 1, table, all).substr(0, cut.size()), cut);
    const struct
    {
        uint32_t Frame;
        bool Drawn;
        std::string Problem;
    } cuts[] = {
        {0, true, ""},
        {1, true, "the GIF data breaks off inside frame 2"},
        {2, false, "the GIF data breaks off inside frame 2"},
    };
    for (const auto& c : cuts) {
        TPDFGIFDecoder cutDecoder;
        TVellocBitmap cutCanvas;
        TVellocBitmap cutCoverage;
        EXPECT_EQ(cutDecoder.DecodeFrame(cut, c.Frame, cutCanvas, cutCoverage), c.Drawn) << c.Frame;
        EXPECT_EQ(c.Drawn ? (cutDecoder.Warnings().empty() ? "" : cutDecoder.Warnings().front())
                          : cutDecoder.FailureReason(),
                  c.Problem)
            << c.Frame;
    }
}

TEST_F(ImageFormats, GifFramesLoadAsPagesAndStillGifsKeepTheirTransparency)
{
    const std::vector<GifColorType> table = {{255, 255, 255}, {255, 0, 0}};
    // A still image whose one pixel is the transparent index: a soft mask of 0 over black, so
    // the page's background shows, as for a PNG file's alpha.
    const std::string still =
        MakeGif(1, 1, table, {{0, 0, 1, 1, {1}, {}, false, DISPOSE_DO_NOT, 1}});
    TVellocMemoryStream stillStream(still);
    EXPECT_EQ(CountImageFrames(stillStream), 1u);
    const TPDFImage* framed = LoadFrame(still, 0);
    ASSERT_NE(framed, nullptr) << m_Reason;
    EXPECT_EQ(ZlibInflate(Registered(1)->Data()).Data, "\0"s);
    EXPECT_EQ(ZlibInflate(Registered(2)->Data()).Data, "\0\0\0"s);
    EXPECT_EQ(LoadFrame(still, 1), nullptr);
    EXPECT_EQ(m_Reason, "the file has one picture, not 2");

    const std::string animated =
        MakeGif(1, 1, table,
                {{0, 0, 1, 1, {0}, {}, false}, {0, 0, 1, 1, {1}, {}, false, DISPOSE_DO_NOT, 1}});
    TVellocMemoryStream animatedStream(animated);
    EXPECT_EQ(CountImageFrames(animatedStream), 2u);
    ASSERT_NE(LoadFrame(animated, 1), nullptr) << m_Reason;
    // The red pixel is transparent in the second frame: the first frame's white shows.
    EXPECT_EQ(ZlibInflate(Registered(3)->Data()).Data, "\xFF\xFF\xFF"s);
    // Files of one picture have frame 0 only.
    EXPECT_EQ(LoadFrame(MakeBmp(1, 1, 24, {}, {"abc"}, 0, 0), 1), nullptr);
    EXPECT_EQ(m_Reason, "the file has one picture, not 2");
}

// Each page of a TIFF file loads on its own, with its own size and orientation; a frame past
// the last is an error, not the last page.
TEST_F(ImageFormats, TiffPagesLoadAsFrames)
{
    TTiffBuilder tiff(false);
    tiff.AddPage(TiffPageFields(2, 1, 8, 1, 1, 1, 1), {"\x10\x20"s});
    std::vector<TTiffField> turned = TiffPageFields(1, 3, 8, 1, 1, 1, 3);
    turned.push_back({274, TiffShort, {6}});
    tiff.AddPage(turned, {"\x30\x40\x50"s});
    const std::string bytes = tiff.Bytes();
    TVellocMemoryStream stream(bytes);
    EXPECT_EQ(CountImageFrames(stream), 2u);
    EXPECT_EQ(ReadOrientationTag(stream, 0).Value, 0);
    EXPECT_EQ(ReadOrientationTag(stream, 1).Value, 6);

    const TPDFImage* second = LoadFrame(bytes, 1);
    ASSERT_NE(second, nullptr) << m_Reason;
    EXPECT_EQ(second->Width(), 1);
    EXPECT_EQ(second->Height(), 3);
    EXPECT_EQ(Registered(1)->Data(), "\x30\x40\x50"s);
    EXPECT_EQ(LoadFrame(bytes, 2), nullptr);
    EXPECT_EQ(m_Reason, "the TIFF file has no page 3");
}

// Headers that promise far more than the file holds are answered at once, without the memory
// their sizes would take: a looping TIFF gives its page and names the loop, a GIF frame larger
// than its screen and a JPEG frame without scan data are refused.
TEST_F(ImageFormats, HostileHeadersAreAnsweredAtOnceWithBoundedMemory)
{
    TTiffBuilder looping(false);
    looping.AddPage(TiffPageFields(1, 1, 8, 1, 1, 1, 1), {"x"});

    // Screen 16 x 16 with a two-colour table, one frame of 60000 x 60000, a few LZW bytes.
    std::string gif = "GIF89a\x10\0\x10\0\x80\0\0"s + "\0\0\0\xFF\xFF\xFF"s;
    gif += "\x2C\0\0\0\0\x60\xEA\x60\xEA\0"s + "\x02\x02\x44\x01\0"s + ";";
    std::string bigScreen = gif;
    bigScreen[6] = bigScreen[8] = '\x60';
    bigScreen[7] = bigScreen[9] = '\xEA';

    const std::string jpeg = "\xFF\xD8"s + JpegFrame(0xC0, 65535, 65535, 3);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();

    const TPDFImage* tiff = Load(looping.Bytes(true));
    ASSERT_NE(tiff, nullptr) << m_Reason;
    EXPECT_EQ(tiff->Warnings(), std::vector<std::string>{
                                    "the TIFF directory chain loops back to an earlier directory"});
    EXPECT_EQ(Load(gif), nullptr);
    EXPECT_EQ(m_Reason, "a GIF frame of 60000 x 60000 pixels is larger than its logical screen of "
                        "16 x 16");
    EXPECT_EQ(Load(bigScreen), nullptr);
    EXPECT_EQ(m_Reason, "image too large");
    EXPECT_EQ(Load(jpeg), nullptr);
    EXPECT_EQ(m_Reason, "the JPEG file has no scan data");

    // Generous bounds, only to catch a hang or a huge allocation.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024); // kilobytes
}

TEST_F(ImageFormats, MetafilesAreRecognisedButNotLoaded)
{
    std::string emf(100, '\0');
    emf[0] = 1;
    emf.replace(40, 4, " EMF");
    EXPECT_EQ(Load(emf), nullptr);
    EXPECT_EQ(m_Reason,
              "EMF metafiles cannot be loaded: there is no metafile support on this platform");
    EXPECT_TRUE(m_Registry.Objects.empty());
}
