#include "engine/images/VellocOrientation.h"

#include "engine/support/VellocStream.h"

#include "../../support/ExifBytes.h"

#include <gtest/gtest.h>

#include <string>

using namespace velloc;
using namespace pagewell::test;

namespace {

TOrientationTag TagOf(const std::string& file)
{
    TVellocMemoryStream stream(file);
    const TOrientationTag tag = ReadOrientationTag(stream);
    EXPECT_EQ(stream.Position(), 0);
    return tag;
}

// SOI, a JFIF APP0 segment, a frame header and a scan header: enough for the marker walk.
std::string SmallJpeg()
{
    return std::string("\xFF\xD8", 2) + "\xFF\xE0" + exif::Unsigned(16, 2, true) +
           std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14) + "\xFF\xC0" + exif::Unsigned(11, 2, true) +
           std::string("\x08\0\x10\0\x10\x01\x01\x11\0", 9) + "\xFF\xDA" +
           exif::Unsigned(8, 2, true) + std::string("\x01\x01\0\0\x3F\0", 6) + "\xFF\xD9";
}

std::string SmallPng()
{
    return png::Signature + png::Ihdr(1, 1, 8, 0) + png::Chunk("IDAT", "data") + png::Iend;
}

std::string RiffChunk(const std::string& type, const std::string& data)
{
    return type + exif::Unsigned(static_cast<uint32_t>(data.size()), 4, false) + data +
           (data.size() % 2 != 0 ? std::string(1, '\0') : std::string());
}

// A RIFF WebP file of the chunks; the image data is not looked at.
std::string SmallWebP(const std::string& chunks)
{
    const std::string body = "WEBP" + RiffChunk("VP8X", std::string(10, '\0')) + chunks;
    return "RIFF" + exif::Unsigned(static_cast<uint32_t>(body.size()), 4, false) + body;
}

std::string WebPWithExif(const std::string& block)
{
    return SmallWebP(RiffChunk("VP8L", "odd") + RiffChunk("EXIF", block));
}

} // namespace

TEST(VellocOrientation, ReadsTheTagOfEachFormat)
{
    const std::string jpeg = SmallJpeg();
    const std::string pngFile = SmallPng();
    const std::string block = exif::OrientationBlock(6, true);
    // A directory whose orientation entry is a LONG, as a few writers make it.
    std::string longEntry = exif::OrientationBlock(5);
    longEntry[10 + 2] = 4;
    struct TCase
    {
        const char* Name;
        std::string File;
        int32_t Value;
    };
    const TCase cases[] = {
        {"JPEG, Exif first", exif::WithExifSegment(jpeg, block), 6},
        // The Exif segment after the JFIF one.
        {"JPEG, after APP0",
         jpeg.substr(0, 20) + exif::WithExifSegment("..", block).substr(2) + jpeg.substr(20), 6},
        {"JPEG without Exif", jpeg, 0},
        {"PNG", exif::WithExifChunk(pngFile, exif::OrientationBlock(8)), 8},
        // The chunk may follow the image data, and some writers keep the JPEG prefix.
        {"PNG, eXIf after IDAT",
         pngFile.substr(0, pngFile.size() - 12) +
             png::Chunk("eXIf", std::string("Exif\0\0", 6) + exif::OrientationBlock(3)) + png::Iend,
         3},
        {"PNG without eXIf", pngFile, 0},
        // After an image chunk of odd length and its pad byte.
        {"WebP", WebPWithExif(exif::OrientationBlock(8, true)), 8},
        {"WebP, Exif prefix", WebPWithExif(std::string("Exif\0\0", 6) + exif::OrientationBlock(6)),
         6},
        {"WebP without EXIF", SmallWebP(RiffChunk("VP8L", "data")), 0},
        {"TIFF", exif::OrientationBlock(7), 7},
        {"TIFF, LONG entry", longEntry, 5},
        {"GIF", "GIF89a\1\0\1\0\0\0\0;", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TOrientationTag tag = TagOf(c.File);
        EXPECT_EQ(tag.Value, c.Value);
        EXPECT_EQ(tag.Problem, "");
    }
}

TEST(VellocOrientation, NamesDamagedAndOutOfRangeTags)
{
    std::string twoValues = exif::OrientationBlock(1);
    twoValues[10 + 4] = 2;
    std::string asciiType = exif::OrientationBlock(1);
    asciiType[10 + 2] = 2;
    std::string hugeDirectory = exif::OrientationBlock(1);
    hugeDirectory[8] = '\xFF';
    hugeDirectory[9] = '\xFF';
    struct TCase
    {
        const char* Name;
        std::string Block;
        const char* Problem;
    };
    const char* const damaged = "the EXIF data is damaged; the orientation is ignored";
    const TCase cases[] = {
        {"value 9", exif::OrientationBlock(9),
         "the orientation tag holds 9, not 1 to 8; the image is left as stored"},
        {"value 0", exif::OrientationBlock(0, true),
         "the orientation tag holds 0, not 1 to 8; the image is left as stored"},
        {"two values", twoValues, damaged},
        {"ASCII type", asciiType, damaged},
        {"directory past the end", hugeDirectory, damaged},
        {"cut in the entry", exif::OrientationBlock(6).substr(0, 16), damaged},
        {"no byte order", "XX" + exif::OrientationBlock(6).substr(2), damaged},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const std::string& file :
             {exif::WithExifSegment(SmallJpeg(), c.Block), exif::WithExifChunk(SmallPng(), c.Block),
              WebPWithExif(c.Block)}) {
            const TOrientationTag tag = TagOf(file);
            EXPECT_EQ(tag.Value, 0);
            EXPECT_EQ(tag.Problem, c.Problem);
        }
    }
    // An EXIF chunk cut short by the end of the file.
    const std::string cut = WebPWithExif(exif::OrientationBlock(6));
    EXPECT_EQ(TagOf(cut.substr(0, cut.size() - 4)).Problem, damaged);
    // A BigTIFF structure has no classic directory; it is no damage.
    EXPECT_EQ(ReadExifOrientation(std::string("II+\0\x08\0\0\0", 8)).Problem, "");
}
