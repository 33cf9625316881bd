// Embedded colour profiles: taken from JPEG, PNG and TIFF files into ICCBased colour spaces,
// left out with a warning when they cannot serve, and written once for every image using them.

#include "engine/images/VellocColorProfile.h"

#include "../FakeIndirectRegistry.h"
#include "../RasterFixtures.h"
#include "engine/images/VellocImage.h"
#include "engine/pdf/VellocDocument.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocZlib.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velloc;
using namespace velloc::testing;
using namespace std::string_literals;

namespace {

// A profile header for the colour space, with a tag count of 0 and `size` bytes in all; the
// bytes after the header follow from `seed`, so that profiles can be told apart.
std::string Profile(const std::string& space, uint32_t size = 300, char seed = 'a')
{
    // Each header field sits at its fixed ICC offset: the size at 0, the device class at 12, the
    // colour space at 16, the connection space at 20 and the signature at 36. Later cases damage
    // the size field and the signature to test each check on its own.
    std::string bytes(size, '\0');
    PutUnsigned(bytes, 0, size, 4, true);
    bytes.replace(12, 4, "mntr");
    bytes.replace(16, 4, space);
    bytes.replace(20, 4, "XYZ ");
    bytes.replace(36, 4, "acsp");
    // The loop starts at 132 so that the 128-byte header and the tag count after it stay as set,
    // and the count stays 0. With seed 'a', byte 132 is 'a' + 132 % 7 = 'a' + 6 = 'g'; with seed
    // 'k' it is 'q', so two seeds give profiles of the same size that differ.
    for (size_t i = 132; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(seed + static_cast<char>(i % 7));
    }
    return bytes;
}

// --- JPEG ---

std::string ProfilePiece(const std::string& bytes, uint8_t number, uint8_t count)
{
    // The APP2 marker 0xE2 and the "ICC_PROFILE" identifier with its NUL mark the segment as a
    // profile piece. The piece number and the piece count follow it, and the import joins pieces
    // by these numbers.
    return JpegSegment(0xE2, "ICC_PROFILE\0"s + static_cast<char>(number) +
                                 static_cast<char>(count) + bytes);
}

// A JPEG file whose markers are real; the scan data is not, which the import never looks at.
std::string Jpeg(uint8_t components, const std::string& segments)
{
    return "\xFF\xD8"s + segments + JpegFrame(0xC0, 2, 1, components) +
           JpegSegment(0xDA, "\x01\x01\x00\x00\x3F\x00"s) + "\x12\x34\xFF\xD9"s;
}

// The profile cut into three pieces that stand in the file in the order 3, 1, 2.
std::string ShuffledPieces(const std::string& profile)
{
    // A 300-byte profile gives three pieces of 100 bytes. The third is written first, so joining
    // the pieces in file order would put bytes 200 to 299 at the front.
    const std::string first = profile.substr(0, 100);
    const std::string second = profile.substr(100, 100);
    const std::string third = profile.substr(200);
    return ProfilePiece(third, 3, 3) + ProfilePiece(first, 1, 3) + ProfilePiece(second, 2, 3);
}

// --- PNG ---

std::string PngChunk(const std::string& type, const std::string& data)
{
    std::string chunk;
    AppendUnsigned(chunk, static_cast<uint32_t>(data.size()), 4, true);
    chunk += type + data;
    // The CRC covers the chunk type and its data but not the length, so a reader that checks CRCs
    // accepts these chunks.
    AppendUnsigned(chunk, ZlibCrc32(0, type + data), 4, true);
    return chunk;
}

std::string IccpChunk(const std::string& profile)
{
    // The profile name ends with a NUL, then a compression-method byte of 0, then the zlib stream.
    // The import inflates this stream, which the damaged-zlib case breaks.
    return PngChunk("iCCP", "wide gamut\0\0"s + ZlibDeflate(profile));
}

// A one-row PNG of the colour type whose row (filter byte included) is given; a palette image
// gets a palette of two entries.
std::string Png(uint8_t colorType, const std::string& row, const std::string& extraChunks)
{
    std::string header;
    // The header gives width 2 and height 1, each as 4 bytes, then bit depth 8, the colour type,
    // and three zero bytes for compression, filter and interlace.
    AppendUnsigned(header, 2, 4, true);
    AppendUnsigned(header, 1, 4, true);
    header += "\x08"s + static_cast<char>(colorType) + "\0\0\0"s;
    // The extra chunks, such as iCCP, go before PLTE and IDAT, where PNG requires an iCCP chunk to
    // stand.
    std::string png = "\x89PNG\r\n\x1A\n"s + PngChunk("IHDR", header) + extraChunks;
    if (colorType == 3) {
        png += PngChunk("PLTE", "\xFF\0\0\0\0\xFF"s);
    }
    return png + PngChunk("IDAT", ZlibDeflate(row)) + PngChunk("IEND", "");
}

// The filter byte 0 is followed by 2 pixels × 3 samples = 6 bytes, which matches the 2×1 header
// for colour type 2.
const std::string RgbRow = "\0\x10\x20\x30\x40\x50\x60"s;

// --- TIFF ---

std::string Tiff(uint32_t photometric, uint32_t samples, const std::string& profile)
{
    std::vector<TTiffField> fields = TiffPageFields(2, 1, 8, 1, photometric, samples, 1);
    if (!profile.empty()) {
        // Tag 34675 carries an ICC profile in TIFF. It is added only when a profile is given, so
        // an empty string gives a file with no profile tag.
        TTiffField tag{34675, TiffUndefined, {}};
        for (const char c : profile) {
            tag.Values.push_back(static_cast<uint8_t>(c));
        }
        fields.push_back(tag);
    }
    TTiffBuilder tiff(false);
    // The page has one strip of 2 × samples bytes, for example 6 bytes for RGB.
    tiff.AddPage(fields, {std::string(2 * samples, '\x7F')});
    return tiff.Bytes();
}

// The ICCBased stream of an image's colour space, also as the base of an indexed space;
// nullptr when the space is none.
const TPDFStream* ProfileStream(const TPDFDictionary& xobject)
{
    // An indexed space is a four-item array whose base space is item 1. It is unwrapped first, so
    // a palette PNG's profile is found through its base.
    auto* space = ObjectAs<TPDFArray>(xobject.Get("ColorSpace", true));
    if (space != nullptr && space->Count() == 4) {
        space = ObjectAs<TPDFArray>(space->ItemAt(1));
    }
    // Only a two-item array such as [/ICCBased ref] can hold a profile. A device space written as
    // a bare name is not an array, so it yields nullptr here.
    if (space == nullptr || space->Count() != 2) {
        return nullptr;
    }
    const auto* family = ObjectAs<TPDFName>(space->ItemAt(0));
    auto* reference = ObjectAs<TPDFIndRef>(space->ItemAt(1));
    if (family == nullptr || family->Value() != "ICCBased" || reference == nullptr) {
        return nullptr;
    }
    return ObjectAs<TPDFStream>(reference->Resolve());
}

struct TProfileCase
{
    const char* Case;
    std::string File;
    // The profile the image's colour space must carry; empty when none may.
    std::string Profile;
    // Without a profile: the colour space as written.
    const char* DeviceSpace;
    // Part of the one warning the image must report; empty for none.
    const char* Warning;
};

class ColorProfiles : public ::testing::Test
{
  protected:
    // The image is kept in m_Images because the returned pointer and the dictionaries read through
    // it must outlive this call. All images loaded by one fixture share m_Streams.
    TPDFImage* Load(const std::string& bytes, int32_t option = 0)
    {
        TVellocMemoryStream stream(bytes);
        auto image = std::make_unique<TPDFImage>(m_Structure, "VellocIm00000000");
        image->SetColorProfileStreams(&m_Streams);
        EXPECT_TRUE(image->LoadFromStream(stream, option)) << image->FailureReason();
        m_Images.push_back(std::move(image));
        return m_Images.back().get();
    }

    TPDFStructure m_Structure;
    // This member is declared after m_Structure, so the structure already exists when the registry
    // is built over it.
    TFakeIndirectRegistry m_Registry{m_Structure};
    TColorProfileStreams m_Streams;
    std::vector<std::unique_ptr<TPDFImage>> m_Images;
};

} // namespace

TEST_F(ColorProfiles, TakenFromEachFormatOrLeftOutWithAWarning)
{
    const std::string rgb = Profile("RGB ");
    const std::string gray = Profile("GRAY");
    const std::string cmyk = Profile("CMYK");
    std::string wrongSize = rgb;
    // The size field now says 299 while the data stays 300 bytes, which gives the warning about
    // the size.
    PutUnsigned(wrongSize, 0, 299, 4, true);
    std::string unsigned_ = rgb;
    // Only the signature at offset 36 is broken, so the other header checks still pass and only
    // the signature warning is expected.
    unsigned_.replace(36, 4, "nope");
    // The first 20 deflated bytes followed by text that is not deflate data make inflating fail,
    // not merely stop early.
    const std::string damagedZlib =
        PngChunk("iCCP", "name\0\0"s + ZlibDeflate(rgb).substr(0, 20) + "garbage");

    const TProfileCase rows[] = {
        {"JPEG: pieces joined by number, not by place", Jpeg(3, ShuffledPieces(rgb)), rgb, "", ""},
        {"JPEG: CMYK", Jpeg(4, ProfilePiece(cmyk, 1, 1)), cmyk, "", ""},
        {"JPEG: an RGB profile on a grey image", Jpeg(1, ProfilePiece(rgb, 1, 1)), "",
         "/DeviceGray", "it is for RGB colours but the image is grey"},
        {"JPEG: a piece numbered twice",
         Jpeg(3, ProfilePiece(rgb.substr(0, 150), 1, 2) + ProfilePiece(rgb.substr(150), 1, 2)), "",
         "/DeviceRGB", "not numbered 1 to 2 (2 found)"},
        {"JPEG: a piece missing", Jpeg(3, ProfilePiece(rgb.substr(0, 150), 1, 2)), "", "/DeviceRGB",
         "not numbered 1 to 2 (1 found)"},
        {"JPEG: no profile", Jpeg(3, ""), "", "/DeviceRGB", ""},
        {"PNG: RGB", Png(2, RgbRow, IccpChunk(rgb)), rgb, "", ""},
        {"PNG: grey with alpha", Png(4, "\0\x10\xFF\x20\x80"s, IccpChunk(gray)), gray, "", ""},
        {"PNG: palette", Png(3, "\0\x00\x01"s, IccpChunk(rgb)), rgb, "", ""},
        {"PNG: a grey profile on an RGB image", Png(2, RgbRow, IccpChunk(gray)), "", "/DeviceRGB",
         "it is for grey colours but the image is RGB"},
        {"PNG: size field wrong", Png(2, RgbRow, IccpChunk(wrongSize)), "", "/DeviceRGB",
         "its header gives a size of 299 bytes, but it has 300"},
        {"PNG: no profile signature", Png(2, RgbRow, IccpChunk(unsigned_)), "", "/DeviceRGB",
         "lacks the profile signature"},
        {"PNG: shorter than a header", Png(2, RgbRow, IccpChunk(rgb.substr(0, 100))), "",
         "/DeviceRGB", "shorter than a profile header"},
        {"PNG: damaged compressed data", Png(2, RgbRow, damagedZlib), "", "/DeviceRGB",
         "iCCP chunk is damaged"},
        {"PNG: no profile", Png(2, RgbRow, ""), "", "/DeviceRGB", ""},
        {"TIFF: RGB", Tiff(2, 3, rgb), rgb, "", ""},
        {"TIFF: a Lab profile on a grey image", Tiff(1, 1, Profile("Lab ")), "", "/DeviceGray",
         "it is for Lab colours but the image is grey"},
        {"TIFF: no profile", Tiff(2, 3, ""), "", "/DeviceRGB", ""},
    };
    for (const TProfileCase& row : rows) {
        SCOPED_TRACE(row.Case);
        const TPDFImage* image = Load(row.File);
        const TPDFDictionary& xobject = *image->XObjectDict();
        const TPDFStream* profile = ProfileStream(xobject);
        // When a row expects no profile, the colour space must be the bare device name. A profile
        // that was left out must not leave an ICCBased array behind.
        if (row.Profile.empty()) {
            ASSERT_EQ(profile, nullptr);
            EXPECT_EQ(xobject.Get("ColorSpace")->Text(), row.DeviceSpace);
        } else {
            ASSERT_NE(profile, nullptr);
            EXPECT_EQ(profile->DecodedData(), row.Profile);
            // The expected N and Alternate come from the profile's own colour-space field at
            // offset 16. For example, "CMYK" gives N 4 and /DeviceCMYK, and "GRAY" gives N 1 and
            // /DeviceGray.
            const std::string space = row.Profile.substr(16, 4);
            const int32_t n = space == "GRAY" ? 1 : space == "CMYK" ? 4 : 3;
            EXPECT_EQ(profile->Dictionary()->GetInteger("N", 0), n);
            const char* alternate = n == 1 ? "/DeviceGray" : n == 4 ? "/DeviceCMYK" : "/DeviceRGB";
            EXPECT_EQ(profile->Dictionary()->Get("Alternate")->Text(), alternate);
        }
        if (*row.Warning == '\0') {
            EXPECT_TRUE(image->Warnings().empty());
        } else {
            ASSERT_EQ(image->Warnings().size(), 1u);
            // An rfind at position 0 that returns 0 means the warning starts with the fixed
            // prefix. The find below then checks the case-specific detail.
            EXPECT_EQ(image->Warnings()[0].rfind("the embedded colour profile was left out: ", 0),
                      0u)
                << image->Warnings()[0];
            EXPECT_NE(image->Warnings()[0].find(row.Warning), std::string::npos)
                << image->Warnings()[0];
        }
    }
}

TEST_F(ColorProfiles, ImageDataAndDecodeStayAsTheyWere)
{
    const std::string cmykJpeg = Jpeg(4, ProfilePiece(Profile("CMYK"), 1, 1));
    const TPDFImage* jpeg = Load(cmykJpeg);
    // The CMYK JPEG keeps its inverted Decode array even though its colour space is now ICCBased.
    EXPECT_EQ(jpeg->XObjectDict()->Get("Decode")->Text(), "[ 1 0 1 0 1 0 1 0 ]");
    // The JPEG bytes are written into the stream unchanged, profile segments included.
    EXPECT_EQ(ObjectAs<TPDFStream>(jpeg->XObjectRef()->Resolve())->Data(), cmykJpeg);

    // IDAT data passed through, and the soft mask of a profiled image stays grey.
    const std::string idat = ZlibDeflate(RgbRow);
    const TPDFImage* png = Load(Png(2, RgbRow, IccpChunk(Profile("RGB "))));
    // The PNG stream holds the IDAT data exactly as deflated, so taking the profile does not
    // re-encode the samples.
    EXPECT_EQ(ObjectAs<TPDFStream>(png->XObjectRef()->Resolve())->Data(), idat);
    const TPDFImage* alpha =
        Load(Png(4, "\0\x10\xFF\x20\x80"s, IccpChunk(Profile("GRAY"))), /*option=*/6);
    auto* mask = ObjectAs<TPDFStream>(alpha->XObjectDict()->Get("SMask", true));
    ASSERT_NE(mask, nullptr);
    // The soft mask keeps /DeviceGray, and only the colour image takes the grey profile.
    EXPECT_EQ(mask->Dictionary()->Get("ColorSpace")->Text(), "/DeviceGray");
    EXPECT_NE(ProfileStream(*alpha->XObjectDict()), nullptr);
}

TEST(ColorProfileSharing, OneStreamForEachDistinctProfileInADocument)
{
    TPDFDocument document;
    ASSERT_TRUE(document.SetUpNewDocument());
    const std::string first = Profile("RGB ", 300, 'a');
    const std::string second = Profile("RGB ", 300, 'k');
    // The first three files carry the same profile bytes through three formats, and the fourth
    // carries a profile of the same size from another seed.
    const std::string files[] = {Jpeg(3, ShuffledPieces(first)), Png(2, RgbRow, IccpChunk(first)),
                                 Tiff(2, 3, first), Png(2, RgbRow, IccpChunk(second))};
    std::vector<const TPDFStream*> streams;
    for (const std::string& file : files) {
        TVellocMemoryStream stream(file);
        std::string reason;
        const TPDFImage* image = document.AddImageFromStream(stream, 0, 1, &reason);
        ASSERT_NE(image, nullptr) << reason;
        streams.push_back(ProfileStream(*image->XObjectDict()));
        ASSERT_NE(streams.back(), nullptr);
    }
    // The same pointer means the same indirect stream. Equal profiles are written once per
    // document, whichever format they came from.
    EXPECT_EQ(streams[0], streams[1]);
    EXPECT_EQ(streams[0], streams[2]);
    EXPECT_NE(streams[0], streams[3]);
    EXPECT_EQ(streams[3]->DecodedData(), second);

    size_t profileObjects = 0;
    for (const auto& record : document.IndirectObjects()) {
        const auto* stream = ObjectAs<TPDFStream>(record->Object());
        // Only profile streams carry an Alternate key here, so this counts profile objects. The
        // bool adds as 0 or 1.
        profileObjects += stream != nullptr && stream->Dictionary()->IndexOf("Alternate") >= 0;
    }
    EXPECT_EQ(profileObjects, 2u);
}
