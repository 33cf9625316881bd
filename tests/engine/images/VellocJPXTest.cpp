// The JPEG 2000 header reader, the rules that decide a pass-through, and the JPX image built
// from a file, from the committed fixtures in tests/data/jpeg2000 and headers edited from them.
#include "engine/images/VellocJPX.h"

#include "../FakeIndirectRegistry.h"
#include "engine/images/VellocDecodedPicture.h"
#include "engine/images/VellocImage.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace velloc;
using namespace velloc::testing;
using namespace std::string_literals;

namespace {

// Reads the fixture as raw bytes; a missing file yields an empty string, because the iterators
// read nothing.
std::string Fixture(const std::string& name)
{
    std::ifstream file(std::string(PAGEWELL_TEST_DATA) + "/jpeg2000/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Most significant byte first, as JPEG 2000 box lengths are stored: 38 gives the bytes 00 00 00
// 26.
std::string BigEndian32Bytes(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The top-level box of this type replaced by one with the new data.
std::string ReplaceBox(const std::string& file, std::string_view type, const std::string& data)
{
    // The first occurrence of the type anywhere in the file is taken as the box, and the four
    // bytes before it as its length field.
    const size_t at = file.find(type) - 4;
    const size_t length =
        static_cast<uint8_t>(file[at]) << 24 | static_cast<uint8_t>(file[at + 1]) << 16 |
        static_cast<uint8_t>(file[at + 2]) << 8 | static_cast<uint8_t>(file[at + 3]);
    // The new length counts the data plus 8 for the length and type fields; the file resumes after
    // the old box, so replacing jp2h with "" leaves an 8-byte empty box.
    return file.substr(0, at) + BigEndian32Bytes(static_cast<uint32_t>(data.size() + 8)) +
           std::string(type) + data + file.substr(at + length);
}

// The row "the exact one of two is taken" passes approximation 1 to mark a box as exact; 0 leaves
// it unmarked.
TJPXColorBox Enumerated(uint32_t space, uint8_t approximation = 0)
{
    TJPXColorBox colorBox;
    colorBox.Method = 1;
    colorBox.Approximation = approximation;
    colorBox.Enumerated = space;
    return colorBox;
}

TJPXColorBox Profiled(std::string_view space, uint8_t method = 2)
{
    TJPXColorBox colorBox;
    colorBox.Method = method;
    colorBox.Profile = std::string(16, '\0') + std::string(space) + std::string(108, '\0');
    return colorBox;
}

} // namespace

TEST(JPXHeader, ReadsTheFixturesBoxes)
{
    // An empty string from either Problem function means the header passes that check.
    const TJPXHeader rgb = ReadJPXHeader(Fixture("rgb.jp2"));
    EXPECT_TRUE(rgb.Wrapped);
    EXPECT_TRUE(rgb.JP2Compatible);
    EXPECT_TRUE(rgb.HasEnd);
    EXPECT_EQ(rgb.Width, 37u);
    EXPECT_EQ(rgb.Height, 29u);
    EXPECT_EQ(rgb.Depths, (std::vector<uint8_t>{8, 8, 8}));
    ASSERT_EQ(rgb.ColorBoxes.size(), 1u);
    EXPECT_EQ(rgb.ColorBoxes[0].Enumerated, 16u);
    EXPECT_EQ(rgb.DotsPerMeterX, 0u);
    EXPECT_EQ(JPXHeaderProblem(rgb), "");
    EXPECT_EQ(JPXPassThroughProblem(rgb), "");

    // The display resolution wins over the capture one.
    const TJPXHeader gray = ReadJPXHeader(Fixture("gray.jp2"));
    EXPECT_EQ(gray.Components(), 1u);
    // 5669 dots per metre is about 144 per inch.
    EXPECT_EQ(gray.DotsPerMeterX, 5669u);
    EXPECT_EQ(gray.DotsPerMeterY, 5669u);
    EXPECT_EQ(JPXPassThroughProblem(gray), "");

    const TJPXHeader raw = ReadJPXHeader(Fixture("raw.j2k"));
    EXPECT_FALSE(raw.Wrapped);
    EXPECT_EQ(raw.Components(), 3u);
    EXPECT_EQ(JPXHeaderProblem(raw), "");
    EXPECT_EQ(JPXPassThroughProblem(raw), "");

    const TJPXHeader alpha = ReadJPXHeader(Fixture("alpha.jp2"));
    EXPECT_EQ(alpha.OpacityChannels, 1u);
    // An alpha channel stops pass-through but is not an archival problem; such a file is decoded
    // as a picture instead (see JPXImage below).
    EXPECT_EQ(JPXPassThroughProblem(alpha), "it has an alpha channel");
    EXPECT_EQ(JPXArchivalProblem(alpha), "");
}

// Four channels of a raw codestream are RGB and alpha when the coding style segment turns the
// first three with the component transform, and CMYK, passed through, when it does not.
TEST(JPXHeader, RawCodestreamOfFourChannelsIsRgbAndAlphaByItsComponentTransform)
{
    const std::string transformed = Fixture("alpha.j2k");
    const TJPXHeader alpha = ReadJPXHeader(transformed);
    EXPECT_FALSE(alpha.Wrapped);
    EXPECT_EQ(alpha.Components(), 4u);
    EXPECT_TRUE(alpha.ComponentTransform);
    EXPECT_EQ(alpha.OpacityChannels, 1u);
    EXPECT_EQ(JPXPassThroughProblem(alpha), "it has an alpha channel (four channels, the first "
                                            "three joined by the component transform as RGB)");
    EXPECT_EQ(JPXArchivalProblem(alpha), "");

    // The flag is the coding style segment's sixth byte after its length.
    std::string separate = transformed;
    const size_t flag = separate.find("\xFF\x52"s) + 8;
    // Checking that the flag is set first ensures that clearing it really changes the transform,
    // not some other byte.
    ASSERT_EQ(separate[flag], 1);
    separate[flag] = 0;
    const TJPXHeader cmyk = ReadJPXHeader(separate);
    EXPECT_FALSE(cmyk.ComponentTransform);
    EXPECT_EQ(cmyk.OpacityChannels, 0u);
    EXPECT_EQ(JPXPassThroughProblem(cmyk), "");

    // Three channels with the transform are RGB, as they always were.
    const TJPXHeader rgb = ReadJPXHeader(Fixture("raw.j2k"));
    EXPECT_TRUE(rgb.ComponentTransform);
    EXPECT_EQ(rgb.OpacityChannels, 0u);
    // A codestream cut inside its coding style segment reads no transform and no damage.
    const size_t coding = transformed.find("\xFF\x52"s);
    // Cutting six bytes past the marker keeps the marker, its length and two more bytes, so the
    // flag byte at offset 8 is past the end and reads as no transform.
    EXPECT_FALSE(ReadJPXHeader(transformed.substr(0, coding + 6)).ComponentTransform);
}

TEST(JPXHeader, NamesStructuralDamage)
{
    const std::string rgb = Fixture("rgb.jp2");
    // Width 38 against the codestream's 37 makes the header disagree with its codestream.
    std::string wideImageHeader = rgb;
    // The image header's width, after the box's length, type and height.
    const size_t width = rgb.find("ihdr") + 8;
    wideImageHeader.replace(width, 4, BigEndian32Bytes(38));
    std::string noEnd = rgb;
    // Zeroing the last two bytes removes the end-of-codestream marker; that is reported as damage,
    // a warning, not as a problem.
    noEnd.replace(noEnd.size() - 2, 2, "\0\0"s);
    const struct
    {
        const char* Case;
        std::string Bytes;
        std::string Problem;
    } rows[] = {
        {"cut short", rgb.substr(0, 1000), "a JPEG 2000 box runs past the end of the file"},
        {"cut inside a box header", rgb.substr(0, 36), "a JPEG 2000 box is cut short"},
        {"header box missing", ReplaceBox(rgb, "jp2h", ""),
         "the JP2 header box has no image header"},
        {"other brand", ReplaceBox(rgb, "ftyp", "jpx \0\0\0\0jpx "s),
         "JPEG 2000 files that a JP2 reader cannot read are not supported"},
        {"image header disagrees", wideImageHeader,
         "the JP2 image header does not match its codestream"},
        {"codestream without SIZ", ReplaceBox(rgb, "jp2c", "\xFF\x4F\xFF\x90"s),
         "the JPEG 2000 codestream has no image and tile size segment"},
        {"raw codestream cut in its SIZ", Fixture("raw.j2k").substr(0, 30),
         "the JPEG 2000 codestream has no image and tile size segment"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        EXPECT_EQ(JPXHeaderProblem(ReadJPXHeader(row.Bytes)), row.Problem);
    }
    EXPECT_EQ(JPXHeaderDamage(ReadJPXHeader(noEnd)),
              "no end-of-codestream marker: the JPEG 2000 data may be cut short");
    EXPECT_EQ(JPXHeaderDamage(ReadJPXHeader(rgb)), "");
}

// Lengths of 1 (a 64-bit length follows) and 0 (to the end of the file) are box lengths too.
TEST(JPXHeader, ReadsExtendedAndOpenBoxLengths)
{
    const std::string rgb = Fixture("rgb.jp2");
    // at is where the jp2c box's length field starts; the codestream is everything after the
    // 8-byte box header, up to the end of the fixture.
    const size_t at = rgb.find("jp2c") - 4;
    const std::string codestream = rgb.substr(at + 8);
    const std::string open = rgb.substr(0, at) + BigEndian32Bytes(0) + "jp2c" + codestream;
    const std::string extended =
        rgb.substr(0, at) + BigEndian32Bytes(1) + "jp2c" + BigEndian32Bytes(0) +
        BigEndian32Bytes(static_cast<uint32_t>(codestream.size() + 16)) + codestream;
    for (const std::string& file : {open, extended}) {
        const TJPXHeader header = ReadJPXHeader(file);
        EXPECT_EQ(JPXHeaderProblem(header), "");
        EXPECT_EQ(header.CodestreamBytes, codestream.size());
        EXPECT_TRUE(header.HasEnd);
    }
}

// Each rule on a header edited from the RGB fixture: why it is not passed through, and whether
// it breaks the archival rules for JPEG 2000 images too.
TEST(JPXHeader, PassThroughAndArchivalRules)
{
    const TJPXHeader rgb = ReadJPXHeader(Fixture("rgb.jp2"));
    // Each row copies the passing RGB header and changes one thing, so the expected message is due
    // to that change alone.
    const auto edited = [&](auto edit) {
        TJPXHeader header = rgb;
        edit(header);
        return header;
    };
    const struct
    {
        const char* Case;
        TJPXHeader Header;
        std::string PassThrough;
        std::string Archival;
    } rows[] = {
        {"palette", edited([](TJPXHeader& h) { h.HasPalette = true; }), "it is a palette image",
         ""},
        {"two channels", edited([](TJPXHeader& h) {
             // Depths and Signed are popped together, so the two lists keep one entry per channel.
             h.Depths.pop_back();
             h.Signed.pop_back();
         }),
         "it has 2 channels, not 1, 3 or 4", "it has 2 colour channels, not 1, 3 or 4"},
        {"mixed depths", edited([](TJPXHeader& h) { h.Depths[2] = 12; }),
         "its channels differ in bit depth", "its channels differ in bit depth"},
        {"deep", edited([](TJPXHeader& h) { h.Depths.assign(3, 20); }),
         "its samples have more than 16 bits", ""},
        {"signed", edited([](TJPXHeader& h) { h.Signed[0] = true; }), "its samples are signed", ""},
        {"subsampled", edited([](TJPXHeader& h) { h.Subsampled = true; }),
         "its channels are sampled at different sizes", ""},
        {"enumerated CMYK", edited([](TJPXHeader& h) { h.ColorBoxes = {Enumerated(12)}; }),
         "its colour space (enumerated 12) is not sRGB, greyscale or sYCC for its channels", ""},
        {"greyscale on three channels",
         edited([](TJPXHeader& h) { h.ColorBoxes = {Enumerated(17)}; }),
         "its colour space (enumerated 17) is not sRGB, greyscale or sYCC for its channels", ""},
        {"sYCC", edited([](TJPXHeader& h) { h.ColorBoxes = {Enumerated(18)}; }), "", ""},
        {"CIEJab", edited([](TJPXHeader& h) { h.ColorBoxes = {Enumerated(19)}; }),
         "its colour space (enumerated 19) is not sRGB, greyscale or sYCC for its channels",
         "its colour space is the enumerated CIEJab"},
        {"RGB profile", edited([](TJPXHeader& h) { h.ColorBoxes = {Profiled("RGB ")}; }), "", ""},
        {"CMYK profile", edited([](TJPXHeader& h) { h.ColorBoxes = {Profiled("CMYK")}; }),
         "its colour profile is not a grey or RGB one for its channels", ""},
        {"any ICC", edited([](TJPXHeader& h) { h.ColorBoxes = {Profiled("RGB ", 3)}; }),
         "its colour is specified by method 3, which PDF readers need not know", ""},
        {"vendor method", edited([](TJPXHeader& h) { h.ColorBoxes = {Profiled("RGB ", 4)}; }),
         "its colour is specified by method 4, which PDF readers need not know",
         "its colour is specified by method 4"},
        {"no colour box", edited([](TJPXHeader& h) { h.ColorBoxes.clear(); }),
         "it has no colour box", "it has no colour box"},
        {"two approximate colour boxes", edited([](TJPXHeader& h) {
             h.ColorBoxes = {Enumerated(16), Enumerated(17)};
         }),
         "of its several colour boxes, not exactly one is marked as exact",
         "of its several colour boxes, not exactly one is marked as exact"},
        {"the exact one of two is taken", edited([](TJPXHeader& h) {
             h.ColorBoxes = {Enumerated(19), Enumerated(16, 1)};
         }),
         "", ""},
        {"raw codestream of four channels", edited([](TJPXHeader& h) {
             // Unlike the "no colour box" row, an unwrapped codestream may lack a colour box and
             // still pass both rule sets.
             h.Wrapped = false;
             h.ColorBoxes.clear();
             h.Depths.assign(4, 8);
             h.Signed.assign(4, false);
         }),
         "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        EXPECT_EQ(JPXPassThroughProblem(row.Header), row.PassThrough);
        EXPECT_EQ(JPXArchivalProblem(row.Header), row.Archival);
    }
}

class JPXImage : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // The checker and decoder are set through global setters, so they are cleared after each
        // test to keep one test's hooks out of the next.
        SetJPXHeaderChecker(nullptr);
        SetPictureFileDecoder(nullptr);
    }

    // Loads the bytes; the image is kept only when the load succeeds.
    TPDFImage* Load(const std::string& bytes)
    {
        TVellocMemoryStream stream(bytes);
        // The record is owned by m_Images only after a successful load, so the pointers returned
        // stay valid until the fixture ends; a failed record is destroyed here after its reason is
        // copied.
        auto image = std::make_unique<TPDFImage>(m_Structure, "VellocIm00000000");
        if (!image->LoadFromStream(stream, 0)) {
            m_Reason = image->FailureReason();
            return nullptr;
        }
        m_Images.push_back(std::move(image));
        return m_Images.back().get();
    }

    // A checker that answers what the engine read itself, or the given header.
    static void InstallChecker(std::optional<TJPXReaderHeader> answer = std::nullopt)
    {
        SetJPXHeaderChecker(
            [answer](std::string_view file, TJPXReaderHeader& header, std::string&) {
                const TJPXHeader own = ReadJPXHeader(file);
                // By default the checker reports the engine's own reading (width, height, channel
                // count, first depth), so it always agrees; a given answer lets a test make it
                // disagree.
                header = answer.value_or(
                    TJPXReaderHeader{own.Width, own.Height, own.Components(), own.Depths.front()});
                return true;
            });
    }

    // m_Registry is declared after m_Structure because it is built from it; the registry's Objects
    // list is where the tests find what a load registered.
    TPDFStructure m_Structure;
    TFakeIndirectRegistry m_Registry{m_Structure};
    std::vector<std::unique_ptr<TPDFImage>> m_Images;
    std::string m_Reason;
};

TEST_F(JPXImage, HoldsTheFileAndNeedsPDF15)
{
    InstallChecker();
    for (const std::string name : {"rgb.jp2", "raw.j2k"}) {
        SCOPED_TRACE(name);
        const std::string file = Fixture(name);
        const TPDFImage* image = Load(file);
        ASSERT_NE(image, nullptr) << m_Reason;
        EXPECT_EQ(image->SourceKind(), ImageSourceJPEG2000);
        EXPECT_TRUE(image->NeedsPDF15());
        EXPECT_EQ(image->Width(), 37);
        // The last registered object is the image stream, and its data equals the file byte for
        // byte: the file is passed through unchanged.
        const auto* stream = ObjectAs<TPDFStream>(m_Registry.Objects.back());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->Data(), file);
        const TPDFDictionary& dictionary = *stream->Dictionary();
        const auto* filter = ObjectAs<TPDFName>(dictionary.Get("Filter"));
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->Value(), "JPXDecode");
        EXPECT_EQ(dictionary.IndexOf("BitsPerComponent"), -1);
        // The JP2 file's colour box is the reader's; the codestream has none.
        EXPECT_EQ(dictionary.IndexOf("ColorSpace") >= 0, name == "raw.j2k");
    }
}

TEST_F(JPXImage, RefusedWithoutAReaderOrWhenTheReaderDisagrees)
{
    EXPECT_EQ(Load(Fixture("rgb.jp2")), nullptr);
    EXPECT_EQ(m_Reason, "JPEG 2000 files cannot be checked: no image reader is set up");
    // Depth 0 against the fixture's 8 makes the reader disagree.
    InstallChecker(TJPXReaderHeader{37, 29, 3, 0});
    EXPECT_EQ(Load(Fixture("rgb.jp2")), nullptr);
    EXPECT_EQ(m_Reason, "the image reader finds another size, channel count or bit depth in the "
                        "JPEG 2000 header");
    // Neither failed load left an object in the registry.
    EXPECT_TRUE(m_Registry.Objects.empty());
}

// A file that breaks a pass-through rule goes to the picture decoder, not to the header check,
// and its picture is deflated with its alpha as a soft mask; the decoder's refusal is the
// file's reason.
TEST_F(JPXImage, FileBreakingARuleIsDecodedAsAPicture)
{
    // This checker always fails, so a successful load shows it was never asked about alpha.jp2.
    SetJPXHeaderChecker([](std::string_view, TJPXReaderHeader&, std::string& reason) {
        reason = "the header check was asked";
        return false;
    });
    bool refuse = false;
    SetPictureFileDecoder([&refuse](std::string_view, std::optional<uint32_t>,
                                    TDecodedPicture& picture, std::string& reason) {
        if (refuse) {
            reason = "the JPEG 2000 data cannot be decoded";
            return false;
        }
        // Reset first, so no field from an earlier call carries over into this picture.
        picture = {};
        picture.Width = 37;
        picture.Height = 29;
        picture.Samples.assign(size_t{37} * 29 * 3, '\x40');
        picture.Alpha.assign(size_t{37} * 29, '\x80');
        return true;
    });
    const TPDFImage* image = Load(Fixture("alpha.jp2"));
    ASSERT_NE(image, nullptr) << m_Reason;
    EXPECT_EQ(image->SourceKind(), ImageSourceDecodedPicture);
    EXPECT_EQ(image->Width(), 37);
    // Exactly one registered stream names an SMask: the image stream, which refers to the alpha
    // stream.
    EXPECT_EQ(std::ranges::count_if(m_Registry.Objects,
                                    [](const auto* object) {
                                        const auto* stream = ObjectAs<TPDFStream>(object);
                                        return stream != nullptr &&
                                               stream->Dictionary()->IndexOf("SMask") >= 0;
                                    }),
              1);
    refuse = true;
    // The decoder's reason becomes the load's failure reason unchanged.
    EXPECT_EQ(Load(Fixture("alpha.jp2")), nullptr);
    EXPECT_EQ(m_Reason, "the JPEG 2000 data cannot be decoded");
}
