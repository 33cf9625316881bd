#include "core/Bookmarks.h"

#include <string_view>

namespace pagewell {

namespace {

// The next picture continues the file's entry: a later picture of the same file of several.
bool ContinuesFile(const TPageSource& previous, const TPageSource& next)
{
    return next.FrameCount > 1 && next.File == previous.File && next.Frame > previous.Frame;
}

std::u16string PageTitle(uint32_t frame)
{
    const std::string text = "Page " + std::to_string(uint64_t{frame} + 1);
    return {text.begin(), text.end()};
}

// The entry of pictures [first, last) of one file; no title when none of them became a page.
velloc::TOutlineItem FileEntry(const std::vector<TBookmarkedPicture>& pictures, size_t first,
                               size_t last)
{
    velloc::TOutlineItem entry;
    for (size_t i = first; i < last; ++i) {
        const TBookmarkedPicture& picture = pictures[i];
        if (picture.Page < 1) {
            continue;
        }
        if (entry.Page == 0) {
            entry.Title = BookmarkTitle(picture.Source.File);
            entry.Page = picture.Page;
        }
        // A file that gives the run one picture is one entry, without children.
        if (last - first > 1) {
            entry.Children.push_back({PageTitle(picture.Source.Frame), picture.Page, {}});
        }
    }
    return entry;
}

} // namespace

std::u16string BookmarkTitle(const std::u16string& file)
{
    const size_t slash = file.rfind(u'/');
    const std::u16string_view name =
        std::u16string_view(file).substr(slash == std::u16string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind(u'.');
    return std::u16string(dot == std::u16string::npos || dot == 0 ? name : name.substr(0, dot));
}

std::vector<velloc::TOutlineItem> BookmarksOf(const std::vector<TBookmarkedPicture>& pictures)
{
    std::vector<velloc::TOutlineItem> items;
    size_t first = 0;
    while (first < pictures.size()) {
        size_t last = first + 1;
        while (last < pictures.size() &&
               ContinuesFile(pictures[last - 1].Source, pictures[last].Source)) {
            ++last;
        }
        velloc::TOutlineItem entry = FileEntry(pictures, first, last);
        if (entry.Page > 0) {
            items.push_back(std::move(entry));
        }
        first = last;
    }
    return items;
}

int32_t BookmarkCount(const std::vector<velloc::TOutlineItem>& items)
{
    int32_t count = 0;
    for (const velloc::TOutlineItem& item : items) {
        count += 1 + BookmarkCount(item.Children);
    }
    return count;
}

} // namespace pagewell
