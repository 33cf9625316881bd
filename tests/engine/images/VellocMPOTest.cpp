#include "engine/images/VellocMPO.h"

#include "engine/support/VellocStream.h"

#include "../../support/ExifBytes.h"

#include <gtest/gtest.h>

#include <string>

using namespace velloc;
using namespace pagewell::test;
using namespace std::string_literals;

namespace {

// Enough of a JPEG picture for the marker walk: SOI, a comment, SOS and EOI.
std::string Picture(const std::string& comment)
{
    return "\xFF\xD8\xFF\xFE"s + exif::Unsigned(static_cast<uint32_t>(comment.size() + 2), 2, true) +
           comment + "\xFF\xDA\x00\x02\xFF\xD9"s;
}

struct TIndexShape
{
    bool BigEndian = false;
    uint32_t Pictures = 2;
    // Added to the MPEntry count, to damage it.
    uint32_t ExtraEntryBytes = 0;
    uint32_t FirstOffset = 0;
};

// The first picture with an MPF segment after its SOI whose index lists it and the second one,
// which follows it; the offsets count from the index's byte order mark.
std::string MultiPicture(const std::string& first, const std::string& second,
                         const TIndexShape& shape = {})
{
    const bool be = shape.BigEndian;
    const auto number = [be](uint32_t value, int size) { return exif::Unsigned(value, size, be); };
    const uint32_t entriesAt = 8 + 2 + 2 * 12 + 4;
    std::string index = std::string(be ? "MM\0*"s : "II*\0"s) + number(8, 4) + number(2, 2) +
                        number(0xB001, 2) + number(4, 2) + number(1, 4) + number(shape.Pictures, 4) +
                        number(0xB002, 2) + number(7, 2) +
                        number(shape.Pictures * 16 + shape.ExtraEntryBytes, 4) +
                        number(entriesAt, 4) + number(0, 4);
    const std::string segment = "\xFF\xE2"s + exif::Unsigned(static_cast<uint32_t>(6 + index.size() + 32), 2, true) +
                                "MPF\0"s;
    const auto firstSize = static_cast<uint32_t>(first.size() + segment.size() + index.size() + 32);
    // The byte order mark lies after SOI, the segment's marker and length, and "MPF\0".
    const uint32_t byteOrderAt = 2 + 8;
    index += number(0x20030000, 4) + number(firstSize, 4) + number(shape.FirstOffset, 4) +
             number(0, 4);
    index += number(0x00020002, 4) + number(static_cast<uint32_t>(second.size()), 4) +
             number(firstSize - byteOrderAt, 4) + number(0, 4);
    return first.substr(0, 2) + segment + index + first.substr(2) + second;
}

uint32_t Count(const std::string& file)
{
    TVellocMemoryStream stream(file);
    const uint32_t count = CountJPEGPictures(stream);
    EXPECT_EQ(stream.Position(), 0);
    return count;
}

} // namespace

TEST(VellocMPO, EachPictureIsTheRangeItsIndexGives)
{
    const std::string left = Picture("left");
    const std::string right = Picture("the right picture");
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian index" : "little-endian index");
        const std::string file = MultiPicture(left, right, {bigEndian});
        EXPECT_EQ(Count(file), 2u);
        std::string first = file;
        EXPECT_EQ(SelectJPEGPicture(first, 0), "");
        EXPECT_EQ(first, file.substr(0, file.size() - right.size()));
        std::string second = file;
        EXPECT_EQ(SelectJPEGPicture(second, 1), "");
        EXPECT_EQ(second, right);
        std::string third = file;
        EXPECT_EQ(SelectJPEGPicture(third, 2), "the MPO file has no picture 3");
    }
}

TEST(VellocMPO, AFileWithoutASoundIndexIsOnePicture)
{
    const std::string left = Picture("left");
    const std::string right = Picture("right");
    struct TCase
    {
        const char* Name;
        std::string File;
    };
    const TCase cases[] = {
        {"no index", left + right},
        {"one picture listed", MultiPicture(left, right, {false, 1})},
        {"entries of the wrong length", MultiPicture(left, right, {false, 2, 4})},
        {"first picture not at the start", MultiPicture(left, right, {false, 2, 0, 7})},
        {"first picture cut short", MultiPicture(left, right).substr(0, left.size() + 20)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Count(c.File), 1u);
        std::string whole = c.File;
        EXPECT_EQ(SelectJPEGPicture(whole, 0), "");
        EXPECT_EQ(whole, c.File);
        EXPECT_EQ(SelectJPEGPicture(whole, 1), "the file has one picture, not 2");
    }

    // A later picture past the end is a page of its own that names the damage.
    const std::string full = MultiPicture(left, right);
    const std::string cut = full.substr(0, full.size() - 3);
    EXPECT_EQ(Count(cut), 2u);
    std::string second = cut;
    EXPECT_EQ(SelectJPEGPicture(second, 1),
              "picture 2 of the MPO file runs past the end of the file or is no JPEG picture: the "
              "file is damaged");
}
