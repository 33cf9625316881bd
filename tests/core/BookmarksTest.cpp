#include "core/Bookmarks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pagewell;
using velloc::TOutlineItem;

namespace {

// "title@page" for each entry, its children in brackets.
std::string Shape(const std::vector<TOutlineItem>& items)
{
    std::string text;
    for (const TOutlineItem& item : items) {
        if (!text.empty()) {
            text += ' ';
        }
        // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "[" + string.
        text.append(item.Title.begin(), item.Title.end());
        text += '@';
        text += std::to_string(item.Page);
        if (!item.Children.empty()) {
            text += '[';
            text += Shape(item.Children);
            text += ']';
        }
    }
    return text;
}

TBookmarkedPicture Picture(const std::u16string& file, int32_t page, uint32_t frame = 0,
                           uint32_t frameCount = 1)
{
    return {TPageSource(file, frame, frameCount), page};
}

} // namespace

TEST(BookmarksTest, ATitleIsTheFileNameWithoutItsLastExtension)
{
    const struct
    {
        std::u16string File;
        std::u16string Title;
    } cases[] = {
        {u"/scans/scan.2024.tif", u"scan.2024"},
        {u"photo.JPG", u"photo"},
        {u"/a.b/readme", u"readme"},
        {u"/images/.png", u".png"},
        {u"/images/notes.", u"notes"},
        {u"/images/caf\u00E9 (1).png", u"caf\u00E9 (1)"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(BookmarkTitle(test.File), test.Title)
            << std::string(test.File.begin(), test.File.end());
    }
}

// The pictures of a file of several share one entry on their first page; files of one
// picture, and a file of several that gives the run its first picture only, get one each.
TEST(BookmarksTest, AFileOfSeveralPicturesGetsAnEntryWithAChildForEachPage)
{
    const std::vector<TBookmarkedPicture> pictures = {
        Picture(u"/in/cover.png", 1),
        Picture(u"/in/scan.tif", 2, 0, 3),
        Picture(u"/in/scan.tif", 3, 1, 3),
        Picture(u"/in/scan.tif", 4, 2, 3),
        Picture(u"/in/first.gif", 5, 0, 4),
        // The same file again starts over: a new entry.
        Picture(u"/in/scan.tif", 6, 0, 3),
        Picture(u"/in/scan.tif", 7, 1, 3),
    };
    const std::vector<TOutlineItem> items = BookmarksOf(pictures);
    EXPECT_EQ(Shape(items), "cover@1 scan@2[Page 1@2 Page 2@3 Page 3@4] first@5 "
                            "scan@6[Page 1@6 Page 2@7]");
    EXPECT_EQ(BookmarkCount(items), 9);
}

// Pictures that gave no page have no entry; a file whose first page failed starts at its first
// page that exists, and a file none of whose pages exist has no entry at all.
TEST(BookmarksTest, PicturesWithoutAPageAreLeftOut)
{
    const std::vector<TBookmarkedPicture> pictures = {
        Picture(u"/in/lost.png", 0),       Picture(u"/in/scan.tif", 0, 0, 3),
        Picture(u"/in/scan.tif", 1, 1, 3), Picture(u"/in/scan.tif", 2, 2, 3),
        Picture(u"/in/gone.gif", 0, 0, 2), Picture(u"/in/gone.gif", 0, 1, 2),
        Picture(u"/in/last.png", 3),
    };
    EXPECT_EQ(Shape(BookmarksOf(pictures)), "scan@1[Page 2@1 Page 3@2] last@3");
    EXPECT_TRUE(BookmarksOf({Picture(u"/in/lost.png", 0)}).empty());
}

// In the window the pictures of a file are rows that can be moved apart or reordered: each
// run of them in the file's order is an entry of its own.
TEST(BookmarksTest, PicturesOfAFileMovedApartGiveAnEntryEach)
{
    const std::vector<TBookmarkedPicture> pictures = {
        Picture(u"/in/scan.tif", 1, 2, 3), Picture(u"/in/scan.tif", 2, 0, 3),
        Picture(u"/in/scan.tif", 3, 1, 3), Picture(u"/in/other.png", 4),
        Picture(u"/in/anim.gif", 5, 1, 2),
    };
    EXPECT_EQ(Shape(BookmarksOf(pictures)), "scan@1 scan@2[Page 1@2 Page 2@3] other@4 anim@5");
}
