// Where recognised words go on the page: scaled from the upright picture onto the image's place.

#include "core/TextPlacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pagewell;

namespace {

TRecognizedWord Word(std::string text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     double baseline, uint32_t line)
{
    TRecognizedWord word;
    word.Text = std::move(text);
    word.Left = left;
    word.Top = top;
    word.Right = right;
    word.Bottom = bottom;
    word.BaselineLeftY = baseline;
    word.BaselineRightY = baseline;
    word.Line = line;
    return word;
}

// A 200 x 100 pixel picture: two words on line 0 of different heights, one on line 1 in the
// lower right corner.
TPageText TwoLines()
{
    TPageText text;
    text.Width = 200;
    text.Height = 100;
    text.Words = {Word("Hello", 10, 10, 60, 30, 26, 0), Word("wörld", 70, 14, 130, 34, 30, 0),
                  Word("end", 150, 80, 190, 96, 92, 1)};
    return text;
}

} // namespace

TEST(TextPlacementTest, WordsAreScaledOntoTheImagesPlace)
{
    struct TCase
    {
        const char* Name;
        TPagePlacement Placement;
        // The first word's left, baseline and width and its line's size, then how many words.
        double Left, Baseline, Width, Size;
        size_t Count;
    };
    const TCase cases[] = {
        // 72 dpi: one pixel a point.
        {"as large as the image", {{200, 100}, 0, 0, 200, 100, false}, 10, 26, 50, 24, 3},
        // Half the size, 20 pt in from the left and 10 pt down.
        {"on paper with margins", {{140, 70}, 20, 10, 100, 50, false}, 25, 23, 25, 12, 3},
        // Cut by margins of 20 and 15 pt: the last word's middle (170, 88) lies below what is
        // shown.
        {"cut by its clip",
         {{200, 100}, 0, 0, 200, 100, true, 20, 15, 160, 70},
         10,
         26,
         50,
         24,
         2},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const std::vector<velloc::TTextWord> words =
            PlacedWords(TwoLines(), testCase.Placement);
        ASSERT_EQ(words.size(), testCase.Count);
        EXPECT_EQ(words[0].Text, u"Hello");
        EXPECT_DOUBLE_EQ(words[0].Left, testCase.Left);
        EXPECT_DOUBLE_EQ(words[0].Baseline, testCase.Baseline);
        EXPECT_DOUBLE_EQ(words[0].Width, testCase.Width);
        EXPECT_DOUBLE_EQ(words[0].Size, testCase.Size);
        // The words of a line share its size; the text comes through as UTF-16.
        EXPECT_DOUBLE_EQ(words[1].Size, testCase.Size);
        EXPECT_EQ(words[1].Text, u"w\u00f6rld");
    }
}

TEST(TextPlacementTest, NothingIsPlacedWithoutAPicture)
{
    TPageText empty = TwoLines();
    empty.Width = 0;
    EXPECT_TRUE(PlacedWords(empty, {{200, 100}, 0, 0, 200, 100, false}).empty());
}
