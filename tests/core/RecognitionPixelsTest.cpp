// The picture the recogniser reads: upright as the page shows it, over the background, 8 bits.

#include "core/RecognitionPixels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pagewell;

namespace {

// A 3 x 2 gray picture whose samples are 1 to 6, row by row.
TSourcePicture Numbered()
{
    TSourcePicture picture;
    picture.Color = TRaster{3, 2, 1, 8, {1, 2, 3, 4, 5, 6}};
    return picture;
}

std::vector<uint8_t> Samples(std::initializer_list<int> values)
{
    return std::vector<uint8_t>(values.begin(), values.end());
}

} // namespace

// Stored as
//   1 2 3
//   4 5 6
// each EXIF orientation shows the picture as the page does.
TEST(RecognitionPixelsTest, EveryOrientationIsShownUpright)
{
    struct TCase
    {
        int32_t Orientation;
        uint32_t Width;
        std::vector<uint8_t> Shown;
    };
    const TCase cases[] = {
        {1, 3, Samples({1, 2, 3, 4, 5, 6})}, {2, 3, Samples({3, 2, 1, 6, 5, 4})},
        {3, 3, Samples({6, 5, 4, 3, 2, 1})}, {4, 3, Samples({4, 5, 6, 1, 2, 3})},
        {5, 2, Samples({1, 4, 2, 5, 3, 6})}, {6, 2, Samples({4, 1, 5, 2, 6, 3})},
        {7, 2, Samples({6, 3, 5, 2, 4, 1})}, {8, 2, Samples({3, 6, 2, 5, 1, 4})},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Orientation);
        const TRecognitionImage image =
            RecognitionImageOf(Numbered(), testCase.Orientation, 0xFFFFFF, 300, 150);
        EXPECT_EQ(image.Width, testCase.Width);
        EXPECT_EQ(image.Height, 6 / testCase.Width);
        EXPECT_EQ(image.Channels, 1u);
        EXPECT_EQ(image.Samples, testCase.Shown);
        // A quarter turn swaps the resolutions with the sides.
        EXPECT_EQ(image.DpiX, testCase.Width == 2 ? 150 : 300);
    }
}

// Alpha is composited over the background, which makes a gray picture RGB when it has colour;
// 16-bit samples keep their high byte; CMYK ink becomes RGB.
TEST(RecognitionPixelsTest, SamplesBecomeEightBitsOverTheBackground)
{
    TSourcePicture gray;
    gray.Color = TRaster{2, 1, 1, 16, {0x1234, 0xFFFF}};
    gray.Alpha = TRaster{2, 1, 1, 8, {0, 255}};
    const TRecognitionImage overWhite = RecognitionImageOf(gray, 1, 0xFFFFFF, 0, 0);
    EXPECT_EQ(overWhite.Samples, Samples({255, 255}));
    // Red background, 0xBBGGRR.
    const TRecognitionImage overRed = RecognitionImageOf(gray, 1, 0x0000FF, 0, 0);
    EXPECT_EQ(overRed.Channels, 3u);
    EXPECT_EQ(overRed.Samples, Samples({255, 0, 0, 255, 255, 255}));

    TSourcePicture opaque;
    opaque.Color = TRaster{1, 1, 1, 16, {0x1234}};
    EXPECT_EQ(RecognitionImageOf(opaque, 1, 0x0000FF, 0, 0).Samples, Samples({0x12}));

    TSourcePicture cmyk;
    cmyk.Color = TRaster{2, 1, 4, 8, {0, 0, 0, 0, 255, 0, 0, 128}};
    const TRecognitionImage rgb = RecognitionImageOf(cmyk, 1, 0xFFFFFF, 0, 0);
    EXPECT_EQ(rgb.Channels, 3u);
    EXPECT_EQ(rgb.Samples, Samples({255, 255, 255, 0, 127, 127}));
}
