/*
 * Checks the short texts shown for a file's size, a picture's resolution and its dimensions, each
 * against a table of inputs and the exact text expected.
 */
#include "core/ReadingTexts.h"

#include <gtest/gtest.h>

using namespace pagewell;

TEST(ReadingTexts, FileSizeInBytesKilobytesAndMegabytes)
{
    // Below 1024 bytes the number stands bare; a half rounds to the even side, so 1536 gives 2 KB,
    // 2560 also 2 KB, and 3670016 (3.5 MB) gives 4 MB.
    const struct
    {
        uint64_t Bytes;
        const char* Text;
    } rows[] = {
        {0, "0"},          {1023, "1023"},
        {1024, "1 KB"},    {1536, "2 KB"},
        {2560, "2 KB"},    {1048575, "1024 KB"},
        {1048576, "1 MB"}, {2621440, "2 MB"},
        {3670016, "4 MB"}, {uint64_t{5} << 40, "5242880 MB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Bytes);
        EXPECT_EQ(FileSizeText(row.Bytes), row.Text);
    }
}

TEST(ReadingTexts, ResolutionFromDotsPerMetre)
{
    // Dots per metre times 0.0254 give dots per inch, so 2835 makes 72.009 and shows as 72; equal
    // values of 0 or 1 also show 72.
    const struct
    {
        uint32_t X;
        uint32_t Y;
        const char* Text;
    } rows[] = {
        {2835, 2835, "72"},
        {3780, 3780, "96"},
        {11811, 11811, "300"},
        {0, 0, "72"},
        {1, 1, "72"},
        {2835, 5669, "72 x 144"},
        // Unequal numbers are shown as they are, a 0 included.
        {0, 2835, "0 x 72"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.X) + " " + std::to_string(row.Y));
        EXPECT_EQ(ResolutionText(row.X, row.Y), row.Text);
    }
}

TEST(ReadingTexts, Dimensions)
{
    EXPECT_EQ(DimensionsText(640, 480), "640 x 480");
    EXPECT_EQ(DimensionsText(0, 0), "0 x 0");
}
