/*
 * Tests image import in the engine. They check format detection from leading bytes, and the
 * loading of PngSuite files into PDF image XObject streams. Streams reach the tests through a fake
 * registry that records each indirect object in registration order, so the tests can look at
 * streams by number. Further tests cover load options, 16-bit and palette images, refused input,
 * cleanup when a registration throws, checking a file without decoding it, and adding images
 * through a document.
 */
#include "engine/images/VellocImage.h"

#include "../FakeIndirectRegistry.h"
#include "../PngSuiteFiles.h"
#include "engine/images/VellocPNG.h"
#include "engine/pdf/VellocDocument.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace velloc;
using namespace std::string_literals;
using namespace velloc::testing;

namespace {

// Inflates a zlib stream that must give exactly `size` bytes.
std::string Inflate(const std::string& data, size_t size)
{
    // One byte more than expected, so a stream that inflates to more than `size` bytes either
    // makes uncompress fail or reports a length above `size`, which the callers' size checks
    // catch.
    std::string out(size + 1, '\0');
    uLongf outLength = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outLength,
                         reinterpret_cast<const Bytef*>(data.data()),
                         static_cast<uLong>(data.size())),
              Z_OK);
    // Trims to the length uncompress wrote, so the returned size is the real inflated size.
    out.resize(outLength);
    return out;
}

// A file with the 4 bytes of a tag and zero padding up to `size` bytes.
std::string Padded(std::string head, size_t size)
{
    // Pads with zero bytes, or cuts `head` if it is longer than `size`; Padded("BM"s, 13) gives 13
    // bytes, one short of a BMP file header.
    head.resize(size, '\0');
    return head;
}

// Fixture that gives every test one structure, a registry hooked to it and storage for loaded
// images, so pointers returned by Load stay valid until the test ends.
class ImageImport : public ::testing::Test
{
  protected:
    // Loads a PngSuite file into a new image; the image is kept only when the load succeeds.
    TPDFImage* Load(const std::string& name, int32_t option)
    {
        TVellocMemoryStream stream(SuiteFile(name));
        // Every image gets the same fixed name; these tests never compare names.
        auto image = std::make_unique<TPDFImage>(m_Structure, "VellocIm00000000");
        // On failure the reason is saved for the ASSERT messages, and the image is destroyed on
        // return.
        if (!image->LoadFromStream(stream, option)) {
            m_Reason = image->FailureReason();
            return nullptr;
        }
        m_Images.push_back(std::move(image));
        return m_Images.back().get();
    }

    // Object numbers start at 1 while the registry list starts at 0, so Registered(1) is the first
    // stream registered; at() throws if that many were not registered.
    TPDFStream* Registered(int32_t number) const
    {
        return ObjectAs<TPDFStream>(m_Registry.Objects.at(static_cast<size_t>(number - 1)));
    }

    TPDFStructure m_Structure;
    // Declared after m_Structure because it is built from it, and members are built in declaration
    // order.
    TFakeIndirectRegistry m_Registry{m_Structure};
    std::vector<std::unique_ptr<TPDFImage>> m_Images;
    std::string m_Reason;
};

} // namespace

TEST(ImageFormat, DetectedByTheLeadingBytesOnly)
{
    // A placeable WMF header: key D7 CD C6 9A, then eight words, then their checksum.
    std::string wmf = "\xD7\xCD\xC6\x9A"s + std::string(16, '\0') + "\0\0"s;
    // Two nonzero header words, so the checksum depends on more than the key.
    wmf[6] = 0x12;
    wmf[8] = 0x34;
    uint16_t checksum = 0;
    // XOR of the ten little-endian words in bytes 0 to 19. The key gives 0xCDD7 and 0x9AC6, and
    // the two set bytes give 0x0012 and 0x0034, so the sum is 0x5737.
    for (size_t i = 0; i < 20; i += 2) {
        checksum ^= static_cast<uint16_t>(static_cast<unsigned char>(wmf[i]) |
                                          static_cast<unsigned char>(wmf[i + 1]) << 8);
    }
    // Stored low byte first, so bytes 20 and 21 are 0x37 and 0x57.
    wmf[20] = static_cast<char>(checksum & 0xFF);
    wmf[21] = static_cast<char>(checksum >> 8);
    std::string wmfBadSum = wmf;
    // Flipping one bit of the stored checksum is enough to lose the WMF match.
    wmfBadSum[20] ^= 1;

    // A 100-byte EMF header: record type 1 in the first four bytes and the " EMF" signature at
    // offset 40.
    std::string emf = Padded("\x01\0\0\0"s, 100);
    emf.replace(40, 4, " EMF");

    const struct
    {
        const char* Case;
        std::string Bytes;
        TImageFormat Format;
    } rows[] = {
        {"placeable WMF", wmf, TImageFormat::PlaceableWMF},
        {"WMF with a wrong checksum", wmfBadSum, TImageFormat::Unknown},
        {"WMF cut before its checksum", wmf.substr(0, 21), TImageFormat::Unknown},
        {"EMF", emf, TImageFormat::EMF},
        {"EMF header one byte short", emf.substr(0, 99), TImageFormat::Unknown},
        {"EMF of another record type", "\x02" + emf.substr(1), TImageFormat::Unknown},
        {"BMP", Padded("BM\x36\0\0\0"s, 14), TImageFormat::BMP},
        {"BMP with a reserved word set", Padded("BM\x36\0\0\0\0\0\x01"s, 14),
         TImageFormat::Unknown},
        {"BMP header cut short", Padded("BM"s, 13), TImageFormat::Unknown},
        {"JPEG", "\xFF\xD8\xFF\xE0"s, TImageFormat::JPEG},
        {"JPEG, two bytes only", "\xFF\xD8"s, TImageFormat::JPEG},
        {"TIFF big-endian", "MM\0*"s, TImageFormat::TIFF},
        {"TIFF little-endian", "II*\0"s, TImageFormat::TIFF},
        {"PNG", "\x89PNG\r\n\x1A\n"s, TImageFormat::PNG},
        {"PNG signature cut short", "\x89PNG\r\n\x1A"s, TImageFormat::Unknown},
        {"PNG signature damaged", "\x89PNG\n\n\x1A\n"s, TImageFormat::Unknown},
        {"GIF87a", "GIF87a", TImageFormat::GIF},
        {"GIF89a", "GIF89a", TImageFormat::GIF},
        {"GIF of an unknown version", "GIF88a", TImageFormat::Unknown},
        {"text", "just some text\n", TImageFormat::Unknown},
        {"empty", "", TImageFormat::Unknown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        TVellocMemoryStream stream(row.Bytes);
        // The stream starts half way in, so the test shows detection does not depend on the
        // incoming position and always leaves the stream at offset 0, even for empty input.
        stream.Seek(static_cast<int64_t>(row.Bytes.size() / 2), TSeekOrigin::Start);
        EXPECT_EQ(DetectImageFormat(stream), row.Format);
        EXPECT_EQ(stream.Position(), 0);
    }
}

TEST_F(ImageImport, RgbWithoutInterlacingPassesTheIdatDataThrough)
{
    const std::string png = SuiteFile("basn2c08");
    const TPDFImage* image = Load("basn2c08", 6);
    ASSERT_NE(image, nullptr) << m_Reason;
    // A non-interlaced RGB file without alpha builds exactly one stream.
    ASSERT_EQ(m_Registry.Objects.size(), 1u);
    const TPDFStream* stream = Registered(1);
    const std::string idat = ConcatenatedIdat(png);
    // The IDAT chunks are copied unchanged. They stay PNG-filtered, which is why the dictionary
    // carries /DecodeParms with predictor 15, three colours and 32 columns.
    EXPECT_EQ(stream->Data(), idat);
    EXPECT_EQ(stream->Dictionary()->Text(),
              "<<\n/Length " + std::to_string(idat.size()) +
                  "\n/Type /XObject\n/Subtype /Image\n/Width 32\n/Height 32\n"
                  "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Filter /FlateDecode\n"
                  "/DecodeParms <<\n/Predictor 15\n/Colors 3\n/BitsPerComponent 8\n/Columns 32\n"
                  ">>\n>>\n");
    // The image's XObject dictionary is the registered stream's own dictionary, not a copy.
    EXPECT_EQ(image->XObjectDict(), stream->Dictionary());
    EXPECT_EQ(image->XObjectRef()->Text(), "1 0 R");
    EXPECT_EQ(image->SourceKind(), ImageSourcePNG);
    EXPECT_EQ(image->Width(), 32);
    EXPECT_EQ(image->Height(), 32);
    EXPECT_EQ(image->ResolutionUnit(), 2);
    // Eight-bit samples do not need PDF 1.5.
    EXPECT_FALSE(image->NeedsPDF15());
}

TEST_F(ImageImport, RgbaGivesTheSoftMaskFirstThenTheColourImage)
{
    // An independent reader decodes the same file, giving reference alpha and colour planes to
    // compare against.
    TPNGReader reader;
    TVellocMemoryStream source(SuiteFile("basn6a08"));
    reader.ReadChunks(source);

    const TPDFImage* image = Load("basn6a08", 6);
    ASSERT_NE(image, nullptr) << m_Reason;
    // The mask is registered first, so it is object 1 and the colour image can refer to it as
    // /SMask 1 0 R.
    ASSERT_EQ(m_Registry.Objects.size(), 2u);
    const TPDFStream* mask = Registered(1);
    const TPDFStream* color = Registered(2);
    EXPECT_EQ(mask->Dictionary()->Text(),
              "<<\n/Length " + std::to_string(mask->Data().size()) +
                  "\n/Type /XObject\n/Subtype /Image\n/Width 32\n/Height 32\n"
                  "/ColorSpace /DeviceGray\n/BitsPerComponent 8\n/Filter /FlateDecode\n>>\n");
    EXPECT_EQ(color->Dictionary()->Text(),
              "<<\n/Length " + std::to_string(color->Data().size()) +
                  "\n/Type /XObject\n/Subtype /Image\n/Width 32\n/Height 32\n"
                  "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Filter /FlateDecode\n"
                  "/SMask 1 0 R\n>>\n");
    // The planes exactly as the reader deflated them, compressed once only.
    EXPECT_EQ(mask->Data(), reader.AlphaData());
    EXPECT_EQ(color->Data(), reader.ColorData());
    // Neither plane has /DecodeParms, so each inflates to raw samples with no row filter bytes: 32
    // × 32 = 1024 alpha bytes and 3072 RGB bytes.
    EXPECT_EQ(Inflate(mask->Data(), 32 * 32).size(), 32u * 32);
    EXPECT_EQ(Inflate(color->Data(), 32 * 32 * 3).size(), 32u * 32 * 3);
    EXPECT_EQ(image->XObjectDict(), color->Dictionary());
    EXPECT_EQ(image->XObjectRef()->Text(), "2 0 R");
    // A colour image that carries a soft mask still reports no mask kind; only a drawn mask image
    // does.
    EXPECT_EQ(image->MaskKind(), ImageMaskNone);
}

// For RGBA, options 1 and 4 load the alpha alone, options 0, 3 and -5 drop it, and 2, 5 and 6 keep
// both. Option 7 fails, and on an RGB file the alpha-only options fail.
TEST_F(ImageImport, OptionsChooseTheMaskAndTheColourImage)
{
    const struct
    {
        const char* File;
        int32_t Option;
        // Registered streams, "" for a failed load; "M" mask, "C" colour image, "C+M" a colour
        // image with a soft mask.
        const char* Built;
    } rows[] = {
        {"basn6a08", -5, "C"},  {"basn6a08", 0, "C"},   {"basn6a08", 1, "M"},
        {"basn6a08", 2, "C+M"}, {"basn6a08", 3, "C"},   {"basn6a08", 4, "M"},
        {"basn6a08", 5, "C+M"}, {"basn6a08", 6, "C+M"}, {"basn6a08", 7, ""},
        {"basn2c08", 0, "C"},   {"basn2c08", 1, ""},    {"basn2c08", 2, "C"},
        {"basn2c08", 3, "C"},   {"basn2c08", 4, ""},    {"basn2c08", 5, "C"},
        {"basn2c08", 6, "C"},   {"basn4a08", 1, "M"},   {"basn4a08", 6, "C+M"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.File) + " option " + std::to_string(row.Option));
        // Only the registry list is cleared, so Registered and the count checks see just this
        // row's streams; the structure keeps earlier objects.
        m_Registry.Objects.clear();
        const TPDFImage* image = Load(row.File, row.Option);
        const std::string built = row.Built;
        if (built.empty()) {
            EXPECT_EQ(image, nullptr);
            EXPECT_FALSE(m_Reason.empty());
            EXPECT_TRUE(m_Registry.Objects.empty());
            continue;
        }
        ASSERT_NE(image, nullptr) << m_Reason;
        // basn4a08 is grey with alpha, so its colour image is DeviceGray rather than DeviceRGB.
        const std::string colorSpace = row.File == "basn4a08"s ? "/DeviceGray" : "/DeviceRGB";
        const TPDFDictionary* drawn = image->XObjectDict();
        // With the alpha loaded alone, the drawn image is the grey mask itself and reports
        // MaskKind gray.
        if (built == "M") {
            ASSERT_EQ(m_Registry.Objects.size(), 1u);
            EXPECT_EQ(drawn->Get("ColorSpace")->Text(), "/DeviceGray");
            EXPECT_EQ(image->MaskKind(), ImageMaskGray);
        } else {
            ASSERT_EQ(m_Registry.Objects.size(), built == "C" ? 1u : 2u);
            EXPECT_EQ(drawn->Get("ColorSpace")->Text(), colorSpace);
            EXPECT_EQ(drawn->IndexOf("SMask") >= 0, built == "C+M");
        }
        // In every row the drawn image is the last stream registered.
        EXPECT_EQ(drawn, Registered(static_cast<int32_t>(m_Registry.Objects.size()))->Dictionary());
        // No row produces a /Mask colour-key entry.
        EXPECT_EQ(drawn->IndexOf("Mask"), -1);
    }
}

TEST_F(ImageImport, SixteenBitSamplesAreKeptOrReducedByTheOption)
{
    const struct
    {
        const char* File;
        int32_t Option;
        const char* ColorBits; // "" when no colour image is built
        const char* MaskBits;  // "" when no mask is built
        bool DecodeParms;
        bool NeedsPDF15;
    } rows[] = {
        {"basn2c16", 6, "16", "", true, true},    {"basn2c16", 0, "16", "", true, true},
        {"basn2c16", 3, "8", "", false, false},   {"basn2c16", 5, "8", "", false, false},
        {"basn6a16", 6, "16", "16", false, true}, {"basn6a16", 2, "16", "8", false, true},
        {"basn6a16", 5, "8", "8", false, false},  {"basn6a16", 1, "", "16", false, true},
        {"basn6a16", 4, "", "8", false, false},   {"basn6a16", 3, "8", "", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.File) + " option " + std::to_string(row.Option));
        m_Registry.Objects.clear();
        const TPDFImage* image = Load(row.File, row.Option);
        ASSERT_NE(image, nullptr) << m_Reason;
        // In every row PDF 1.5 is needed exactly when some built stream keeps 16 bits per
        // component.
        EXPECT_EQ(image->NeedsPDF15(), row.NeedsPDF15);
        // Streams are checked in registration order, mask first, then colour; `next` counts them
        // for the final check that nothing else was registered.
        size_t next = 0;
        if (*row.MaskBits != '\0') {
            const TPDFDictionary* mask =
                ObjectAs<TPDFStream>(m_Registry.Objects.at(next++))->Dictionary();
            EXPECT_EQ(mask->Get("ColorSpace")->Text(), "/DeviceGray");
            EXPECT_EQ(mask->Get("BitsPerComponent")->Text(), row.MaskBits);
        }
        if (*row.ColorBits != '\0') {
            const TPDFDictionary* color =
                ObjectAs<TPDFStream>(m_Registry.Objects.at(next++))->Dictionary();
            EXPECT_EQ(color->Get("BitsPerComponent")->Text(), row.ColorBits);
            // Only the unsplit 16-bit RGB passes its IDAT through with predictors; split or
            // reduced planes are deflated again without them.
            EXPECT_EQ(color->IndexOf("DecodeParms") >= 0, row.DecodeParms);
            if (row.DecodeParms) {
                EXPECT_EQ(color->Get("DecodeParms")->Text(),
                          "<<\n/Predictor 15\n/Colors 3\n/BitsPerComponent 16\n/Columns 32\n>>\n");
            }
        }
        EXPECT_EQ(m_Registry.Objects.size(), next);
    }
}

TEST_F(ImageImport, PaletteImagesUseAnIndexedSpaceAndIgnoreTransparency)
{
    for (const char* name : {"basn3p08", "tbbn3p08"}) {
        SCOPED_TRACE(name);
        m_Registry.Objects.clear();
        const std::string png = SuiteFile(name);
        TPNGReader reader;
        TVellocMemoryStream source(png);
        // Only the chunks are checked here, which is enough for the reference palette and palette
        // count.
        reader.CheckChunks(source);

        const TPDFImage* image = Load(name, 6);
        ASSERT_NE(image, nullptr) << m_Reason;
        ASSERT_EQ(m_Registry.Objects.size(), 1u);
        const TPDFStream* stream = Registered(1);
        const TPDFDictionary& dictionary = *stream->Dictionary();
        // Non-interlaced palette data is passed through as IDAT, like the RGB case.
        EXPECT_EQ(stream->Data(), ConcatenatedIdat(png));
        // [ /Indexed /DeviceRGB highest-index <palette bytes> ]
        const auto* space = ObjectAs<TPDFArray>(dictionary.Get("ColorSpace"));
        ASSERT_NE(space, nullptr);
        ASSERT_EQ(space->Count(), 4);
        EXPECT_EQ(space->ItemAt(0)->Text(), "/Indexed");
        EXPECT_EQ(space->ItemAt(1)->Text(), "/DeviceRGB");
        // The highest index is one less than the entry count; a 256-entry palette gives 255.
        EXPECT_EQ(space->ItemAt(2)->Text(), std::to_string(reader.PaletteCount() - 1));
        ASSERT_NE(ObjectAs<TPDFString>(space->ItemAt(3)), nullptr);
        EXPECT_EQ(ObjectAs<TPDFString>(space->ItemAt(3))->Value(), reader.Palette());
        // No /Colors entry, since each pixel is a single palette index.
        EXPECT_EQ(dictionary.Get("DecodeParms")->Text(),
                  "<<\n/Predictor 15\n/BitsPerComponent 8\n/Columns 32\n>>\n");
        // tRNS is not carried over: the image is drawn fully opaque.
        EXPECT_EQ(dictionary.IndexOf("Mask"), -1);
        EXPECT_EQ(dictionary.IndexOf("SMask"), -1);
    }

    // Interlaced: decoded and deflated again, so without predictors.
    m_Registry.Objects.clear();
    const TPDFImage* interlaced = Load("basi3p08", 6);
    ASSERT_NE(interlaced, nullptr) << m_Reason;
    EXPECT_EQ(interlaced->XObjectDict()->IndexOf("DecodeParms"), -1);
    // One 8-bit index per pixel with no row filter bytes inflates to exactly 32 × 32 = 1024 bytes.
    EXPECT_EQ(Inflate(Registered(1)->Data(), 32 * 32).size(), 32u * 32);
}

TEST_F(ImageImport, RefusedFilesBuildNothing)
{
    const std::string png = SuiteFile("basn2c08");
    // The JPEG row holds an APP0 segment and then a scan marker, with no frame header before it.
    const struct
    {
        const char* Case;
        std::string Bytes;
        const char* Reason;
    } rows[] = {
        {"text", "not an image at all",
         "not an image file of a supported format (PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, "
         "HEIC/HEIF or AVIF)"},
        {"JPEG without a frame",
         "\xFF\xD8\xFF\xE0\0\x04"
         "ab\xFF\xDA\0\x02 scan"s,
         "no JPEG frame header found"},
        {"GIF cut after its signature", "GIF89a",
         "damaged GIF file: No screen descriptor detected"},
        {"no IDAT", png.substr(0, 8 + 25), "no image data"},
        {"zero width", png.substr(0, 16) + "\0\0\0\0"s + png.substr(20), "zero width or height"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        // The structure's object count is taken per row, to show that a refused file leaves no
        // objects behind, not even unregistered ones.
        const size_t objectsBefore = m_Structure.ObjectCount();
        TVellocMemoryStream stream(row.Bytes);
        TPDFImage image(m_Structure, "VellocIm00000000");
        EXPECT_FALSE(image.LoadFromStream(stream, 6));
        EXPECT_EQ(image.FailureReason(), row.Reason);
        EXPECT_EQ(image.XObjectRef(), nullptr);
        EXPECT_TRUE(m_Registry.Objects.empty());
        EXPECT_EQ(m_Structure.ObjectCount(), objectsBefore);
    }
}

TEST(ImageImportHook, WithoutTheRegistrationHookNothingIsLoaded)
{
    // No registry is attached, so the structure has no registration hook.
    TPDFStructure structure;
    TVellocMemoryStream stream(SuiteFile("basn2c08"));
    TPDFImage image(structure, "VellocIm00000000");
    // Without the hook the load fails and the structure stays empty.
    EXPECT_FALSE(image.LoadFromStream(stream, 6));
    EXPECT_EQ(structure.ObjectCount(), 0u);
}

// A registration that fails takes the unregistered objects back out of the structure, image
// data and all; only key names, which the structure keeps for good, and what was registered
// before the failure remain.
TEST(ImageImportHook, AFailedRegistrationReleasesWhatWasNotRegistered)
{
    // basn6a08 with option 6 registers two streams, so the failure is tried on the mask and on the
    // colour image.
    for (int failingCall : {1, 2}) {
        SCOPED_TRACE("failing registration " + std::to_string(failingCall));
        TPDFStructure structure;
        std::vector<TPDFObject*> registered;
        int calls = 0;
        // Succeeding calls record the object and give it the next number with generation 0, as a
        // registry would.
        structure.OnRegisterIndirect = [&](TPDFObject*, TPDFObject* obj) {
            if (++calls == failingCall) {
                // The failing call throws before recording, so only earlier registrations count.
                throw std::bad_alloc();
            }
            registered.push_back(obj);
            obj->SetIndirectIdentity(static_cast<int32_t>(registered.size()), 0);
            return TPDFIndirectIdentity{static_cast<int32_t>(registered.size()), 0};
        };
        TVellocMemoryStream stream(SuiteFile("basn6a08"));
        TPDFImage image(structure, "VellocIm00000000");
        EXPECT_THROW(image.LoadFromStream(stream, 6), std::bad_alloc);

        // Collects every object still held by a registered stream, through the stream's dictionary
        // and that dictionary's entry values.
        std::set<const TPDFObject*> reachable;
        std::vector<const TPDFObject*> pending(registered.begin(), registered.end());
        while (!pending.empty()) {
            const TPDFObject* obj = pending.back();
            pending.pop_back();
            if (!reachable.insert(obj).second) {
                continue;
            }
            if (const auto* s = obj->As<TPDFStream>()) {
                pending.push_back(s->Dictionary());
            } else if (const auto* d = obj->As<TPDFDictionary>()) {
                for (const auto& entry : d->Entries()) {
                    pending.push_back(entry.Value);
                }
            }
        }
        // Failing on call 1 leaves nothing registered, failing on call 2 leaves only the mask.
        EXPECT_EQ(registered.size(), static_cast<size_t>(failingCall - 1));
        // Anything left in the structure must be reachable from a registered object or be a key
        // name.
        for (size_t i = 0; i < structure.ObjectCount(); ++i) {
            const TPDFObject* obj = structure.ObjectAt(i);
            const auto* name = obj->As<TPDFName>();
            EXPECT_TRUE(reachable.contains(obj) || (name && name->IsKeyName()))
                << "left behind: " << obj->Text();
        }
    }
}

TEST(ImageImportCheck, AcceptsWhatLoadsWithoutDecoding)
{
    const std::string png = SuiteFile("basn6a08");
    // Bytes 16 to 23 of the "huge" row give width and height of 0x000186A0, which is 100000 each.
    // Byte 24 of the palette row is the IHDR bit depth, set to 16.
    const struct
    {
        const char* Case;
        std::string Bytes;
        int32_t Option;
        const char* Reason; // "" when accepted
    } rows[] = {
        {"RGBA", png, 6, ""},
        {"RGBA alpha alone", png, 1, ""},
        {"RGB alpha alone", SuiteFile("basn2c08"), 4,
         "the image has no alpha channel to load on its own"},
        {"option 7", png, 7, "load option 7 is not valid for a PNG image"},
        {"text", "plain text", 6,
         "not an image file of a supported format (PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, "
         "HEIC/HEIF or AVIF)"},
        {"TIFF header cut short", "II*\0"s, 6, "the TIFF header is cut short"},
        {"no IDAT", png.substr(0, 8 + 25), 6, "no image data"},
        {"16-bit palette", SuiteFile("basn3p08").replace(24, 1, "\x10"), 6,
         "bit depth 16 not allowed for colour type 3"},
        // 100000 x 100000 RGBA would need 40 GB to decode.
        {"huge", png.substr(0, 16) + "\0\x01\x86\xA0\0\x01\x86\xA0"s + png.substr(24), 6,
         "image too large"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        TVellocMemoryStream stream(row.Bytes);
        std::string reason;
        // The check returns true exactly when it leaves the reason empty; the expected reasons
        // match those of a real load.
        EXPECT_EQ(CheckImageStream(stream, row.Option, reason), *row.Reason == '\0');
        EXPECT_EQ(reason, row.Reason);
    }
}

TEST(ImageImportDocument, EveryLoadMakesANewImageWithItsOwnName)
{
    TPDFDocument document;
    ASSERT_TRUE(document.SetUpNewDocument());
    // Object numbers are measured from what the new document already holds.
    const int32_t objectsBefore = document.HighestObjectNumber();
    const std::string png = SuiteFile("basn6a08");
    TVellocMemoryStream first(png);
    TVellocMemoryStream second(png);
    const TPDFImage* a = document.AddImageFromStream(first, 6, 0);
    const TPDFImage* b = document.AddImageFromStream(second, 6, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->Name(), b->Name());
    for (const TPDFImage* image : {a, b}) {
        // Each name is "VellocIm" followed by eight lowercase hex digits, 16 characters in all.
        EXPECT_EQ(image->Name().size(), 16u);
        EXPECT_EQ(image->Name().rfind("VellocIm", 0), 0u);
        EXPECT_EQ(image->Name().find_first_not_of("0123456789abcdef", 8), std::string::npos);
    }
    // Each RGBA load takes two object numbers, mask then colour image, so the drawn XObjects are
    // the second and fourth new objects.
    EXPECT_EQ(a->XObjectRef()->ObjectNumber(), objectsBefore + 2);
    EXPECT_EQ(b->XObjectRef()->ObjectNumber(), objectsBefore + 4);
    EXPECT_EQ(document.ImageCount(), 2);
    // ImageAt counts from zero, so index 1 is the second image added.
    EXPECT_EQ(document.ImageAt(1), b);

    TVellocMemoryStream text("hello");
    std::string reason;
    // A failed add returns null and fills the optional reason.
    EXPECT_EQ(document.AddImageFromStream(text, 6, 0, &reason), nullptr);
    EXPECT_EQ(reason, "not an image file of a supported format (PNG, JPEG, JPEG 2000, TIFF, GIF, "
                      "BMP, WebP, HEIC/HEIF or AVIF)");
    // It adds no image and uses no object number.
    EXPECT_EQ(document.ImageCount(), 2);
    EXPECT_EQ(document.HighestObjectNumber(), objectsBefore + 4);
}
