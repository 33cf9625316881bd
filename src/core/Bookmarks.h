#ifndef PAGEWELL_BOOKMARKS_H
#define PAGEWELL_BOOKMARKS_H

#include "core/PageSource.h"
#include "engine/pdf/VellocOutline.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pagewell {

// One picture of a run, in the run's order, and the page it became: 0 when it gave none (its
// check or its load failed).
struct TBookmarkedPicture
{
    TPageSource Source;
    int32_t Page = 0;
};

// A file's bookmark title: its name without the folder and the last extension, so that
// "scan.2024.tif" gives "scan.2024"; a name that is all extension, such as ".png", stays whole.
std::u16string BookmarkTitle(const std::u16string& file);

// The outline of a run: an entry titled by its file for each picture that became a page.
// Pictures of one file of several that follow each other in the file's order share one entry,
// on the first of their pages, with a child "Page N" for each (N counted in the file). A
// picture that gave no page has no entry, nor does a file none of whose pictures did.
std::vector<velloc::TOutlineItem> BookmarksOf(const std::vector<TBookmarkedPicture>& pictures);

// The entries of an outline, children included.
int32_t BookmarkCount(const std::vector<velloc::TOutlineItem>& items);

} // namespace pagewell

#endif
