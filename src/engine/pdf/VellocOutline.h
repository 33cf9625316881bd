#ifndef VELLOC_OUTLINE_H
#define VELLOC_OUTLINE_H

#include <cstdint>
#include <string>
#include <vector>

namespace velloc {

class TPDFDocument;

// One entry of a document's outline (the bookmarks a reader lists beside the pages): its
// title, the page it shows, from 1, and the entries under it.
struct TOutlineItem
{
    std::u16string Title;
    int32_t Page = 0;
    // Shown once the entry is opened: an entry with children starts closed.
    std::vector<TOutlineItem> Children;

    bool operator==(const TOutlineItem&) const = default;
};

// Entries nested deeper than this are refused.
constexpr int32_t MaxOutlineDepth = 32;

// The bytes of a title as a PDF text string: printable ASCII as it is, any other text FE FF
// and UTF-16BE, unpaired surrogates as U+FFFD.
std::string OutlineTitleBytes(const std::u16string& title);

// Gives the document an outline of the items, in order: the catalog's /Outlines and one
// indirect dictionary per entry, linked by /Parent, /Prev, /Next, /First and /Last and
// showing its page whole ([page /Fit]). An empty list adds nothing. Raises EVellocError
// (Outline), adding nothing, when an entry names a page the document does not have, the
// entries nest deeper than MaxOutlineDepth or the document has an outline already, and
// (Archival) when an archival document cannot hold a title.
void AddOutline(TPDFDocument& document, const std::vector<TOutlineItem>& items);

} // namespace velloc

#endif
