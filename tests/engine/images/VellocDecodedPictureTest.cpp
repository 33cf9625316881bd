// The decoded-picture path of the import: WebP, HEIF and AVIF files are told by their first
// bytes, handed to the installed decoder, and its picture becomes a deflated image with a soft
// mask for its alpha. The decoder here is a stand-in; the real one runs in the image reader.

#include "engine/images/VellocDecodedPicture.h"

#include "../FakeIndirectRegistry.h"
#include "engine/images/VellocImage.h"
#include "engine/images/VellocPictureSignatures.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

using namespace velloc;
using namespace velloc::testing;
using namespace std::string_literals;

namespace {

std::string Fixture(const std::string& name)
{
    // If the fixture cannot be opened, the iterators meet at once and the result is an empty
    // string.
    std::ifstream in(std::string(PAGEWELL_TEST_DATA) + "/pictures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The RIFF size 26 counts "WEBP" (4 bytes), the VP8L chunk header (8 bytes) and its 14 data bytes.
// The chunk size 0x0E matches those 14 zero bytes.
const std::string StillWebP = "RIFF\x1A\0\0\0WEBPVP8L\x0E\0\0\0"s + std::string(14, '\0');

class DecodedPictures : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetPictureFileDecoder([this](std::string_view, std::optional<uint32_t> frame,
                                     TDecodedPicture& picture, std::string& reason) {
            m_AskedFrame = frame;
            if (!m_Refusal.empty()) {
                reason = m_Refusal;
                return false;
            }
            picture = m_Picture;
            return true;
        });
    }
    // The decoder captures this fixture, so it is cleared before the fixture is destroyed. A later
    // test must not call into a fixture that no longer exists.
    void TearDown() override { SetPictureFileDecoder(nullptr); }

    TPDFImage* Load(const std::string& bytes, TImageFrame frame = {})
    {
        TVellocMemoryStream stream(bytes);
        m_Image = std::make_unique<TPDFImage>(m_Structure, "VellocIm00000000");
        if (!m_Image->LoadFromStream(stream, 0, frame)) {
            m_Reason = m_Image->FailureReason();
            return nullptr;
        }
        return m_Image.get();
    }

    TPDFStream* Registered(size_t number) const
    {
        // Registry objects are numbered from 1, so object n is at index n − 1. Calling at() makes
        // a wrong number throw rather than read past the end.
        return ObjectAs<TPDFStream>(m_Registry.Objects.at(number - 1));
    }

    TDecodedPicture m_Picture;
    std::string m_Refusal;
    std::optional<uint32_t> m_AskedFrame;
    TPDFStructure m_Structure;
    TFakeIndirectRegistry m_Registry{m_Structure};
    std::unique_ptr<TPDFImage> m_Image;
    std::string m_Reason;
};

} // namespace

TEST(PictureSignatures, RiffAndFileTypeBoxesTellTheContainer)
{
    // In "AVIF among the compatible brands", the box size 0x1C = 28 covers 8 header bytes, the
    // major brand, the minor version and three 4-byte brands. So "avif" lies inside the box.
    const struct
    {
        const char* Case;
        std::string Head;
        TPictureContainer Container;
    } rows[] = {
        {"WebP", StillWebP, TPictureContainer::WebP},
        {"RIFF of another form", "RIFF\x1A\0\0\0WAVEfmt "s, TPictureContainer::None},
        {"HEIC", "\0\0\0\x18"s + "ftypheic\0\0\0\0mif1heic"s, TPictureContainer::HEIF},
        {"AVIF major", "\0\0\0\x14"s + "ftypavif\0\0\0\0mif1"s, TPictureContainer::AVIF},
        {"AVIF among the compatible brands", "\0\0\0\x1C"s + "ftypmif1\0\0\0\0mif1avifmiaf"s,
         TPictureContainer::AVIF},
        {"image sequence", "\0\0\0\x18"s + "ftypmsf1\0\0\0\0msf1iso8"s, TPictureContainer::HEIF},
        {"MP4 video", "\0\0\0\x18"s + "ftypisom\0\0\0\0isomavc1"s, TPictureContainer::None},
        // Brands past the box's own size belong to the next box.
        {"brand outside the box", "\0\0\0\x10"s + "ftypisom\0\0\0\0mif1"s, TPictureContainer::None},
        {"cut short", "\0\0\0\x18"s + "ftyphei"s, TPictureContainer::None},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        EXPECT_EQ(PictureContainerOf(row.Head), row.Container);
    }
}

TEST(PictureSignatures, AnAnimatedWebPCountsItsFrames)
{
    const std::string animated = Fixture("webp-animated.webp");
    EXPECT_EQ(CountWebPFrames(animated), 3u);
    EXPECT_EQ(CountWebPFrames(Fixture("webp-alpha.webp")), 1u);
    // A chunk size that runs past the file ends the walk, not the program.
    std::string damaged = animated;
    // Bytes 16 to 19 are the little-endian size of the first chunk after the 12-byte RIFF header.
    // Setting them to 0x7FFFFFFF points far past the end of the file.
    damaged[16] = '\xFF';
    damaged[17] = '\xFF';
    damaged[18] = '\xFF';
    damaged[19] = '\x7F';
    EXPECT_EQ(CountWebPFrames(damaged), 0u);
    TVellocMemoryStream stream(animated);
    // Counting through a stream gives the same 3 frames as counting the bytes directly.
    EXPECT_EQ(CountImageFrames(stream), 3u);
}

TEST_F(DecodedPictures, AnOpaquePictureIsOneDeflatedImage)
{
    // The picture is 2×1 RGB at 8 bits, so it holds 2 × 3 = 6 sample bytes. It has no alpha plane
    // and resolutions of 300 and 150.
    m_Picture = {2, 1, 3, 8, "\x10\x20\x30\x40\x50\x60"s, {}, {}, 300, 150};
    TPDFImage* image = Load(StillWebP);
    ASSERT_NE(image, nullptr) << m_Reason;
    ASSERT_EQ(m_Registry.Objects.size(), 1u);
    const TPDFStream* stream = Registered(1);
    const std::string dictionary = stream->Dictionary()->Text();
    // The length is the deflated data's, whatever the compressor makes of it.
    EXPECT_NE(dictionary.find("\n/Type /XObject\n/Subtype /Image\n/Width 2\n/Height 1\n"
                              "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Filter "
                              "/FlateDecode\n>>\n"),
              std::string::npos)
        << dictionary;
    EXPECT_EQ(stream->DecodedData(), m_Picture.Samples);
    EXPECT_EQ(image->SourceKind(), ImageSourceDecodedPicture);
    EXPECT_FALSE(image->NeedsPDF15());
    EXPECT_EQ(image->ResolutionX(), 300u);
    EXPECT_EQ(image->ResolutionY(), 150u);
    // When no frame is asked for, the decoder receives nullopt rather than frame 0.
    EXPECT_EQ(m_AskedFrame, std::nullopt);
}

TEST_F(DecodedPictures, AlphaBecomesASoftMaskRegisteredFirst)
{
    // 16-bit grey with alpha, samples big-endian.
    m_Picture = {2, 1, 1, 16, "\x12\x34\xAB\xCD"s, "\xFF\xFF\x00\x80"s, {}, 0, 0};
    TPDFImage* image = Load("\0\0\0\x18"s + "ftypheic\0\0\0\0mif1heic"s);
    ASSERT_NE(image, nullptr) << m_Reason;
    // The mask is registered first, so it gets number 1, which the colour image's /SMask 1 0 R
    // refers to.
    ASSERT_EQ(m_Registry.Objects.size(), 2u);
    EXPECT_EQ(Registered(1)->DecodedData(), m_Picture.Alpha);
    EXPECT_EQ(Registered(2)->DecodedData(), m_Picture.Samples);
    const std::string color = Registered(2)->Dictionary()->Text();
    EXPECT_NE(color.find("/ColorSpace /DeviceGray\n/BitsPerComponent 16\n"), std::string::npos)
        << color;
    EXPECT_NE(color.find("/SMask 1 0 R\n"), std::string::npos) << color;
    EXPECT_NE(Registered(1)->Dictionary()->Text().find("/BitsPerComponent 16"), std::string::npos);
    // Unlike the opaque 8-bit picture, this one reports that it needs PDF 1.5.
    EXPECT_TRUE(image->NeedsPDF15());
}

TEST_F(DecodedPictures, RefusalsNameTheirReasonAndBuildNothing)
{
    const struct
    {
        const char* Case;
        std::string File;
        TImageFrame Frame;
        std::string Refusal;
        // The decoder's picture, when it gives one.
        TDecodedPicture Picture;
        const char* Reason;
    } rows[] = {
        {"the decoder's own reason",
         StillWebP,
         {},
         "the WebP data is damaged",
         {},
         "the WebP data is damaged"},
        {"planes that do not fit the size",
         StillWebP,
         {},
         "",
         {2, 2, 3, 8, "\x10\x20\x30"s, {}, {}, 0, 0},
         "the image reader gave a picture that makes no sense"},
        {"an alpha plane of another size",
         StillWebP,
         {},
         "",
         {1, 1, 1, 8, "\x10"s, "\x10\x20"s, {}, 0, 0},
         "the image reader gave a picture that makes no sense"},
        {"a frame past the animation's last",
         Fixture("webp-animated.webp"),
         3,
         "",
         {},
         "the WebP file has no frame 4"},
        {"a second frame of a HEIF file",
         "\0\0\0\x18"s + "ftypheic\0\0\0\0mif1heic"s,
         1,
         "",
         {},
         "the file has one picture, not 2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        // The fixture is shared by every row, so the refusal and the picture are reset on each
        // pass.
        m_Refusal = row.Refusal;
        m_Picture = row.Picture;
        EXPECT_EQ(Load(row.File, row.Frame), nullptr);
        EXPECT_EQ(m_Reason, row.Reason);
        // Each refusal must register nothing, not even a soft mask.
        EXPECT_TRUE(m_Registry.Objects.empty());
    }
}

TEST_F(DecodedPictures, WithoutADecoderTheFileIsRefused)
{
    // This clears the decoder that SetUp installed. TearDown clearing it again has no further
    // effect.
    SetPictureFileDecoder(nullptr);
    EXPECT_EQ(Load(StillWebP), nullptr);
    EXPECT_EQ(m_Reason, "the file cannot be decoded: no image reader is set up");
}
