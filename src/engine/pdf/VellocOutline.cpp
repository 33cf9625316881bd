#include "engine/pdf/VellocOutline.h"

#include "engine/pdf/VellocDocument.h"
#include "engine/pdf/VellocPageTree.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocError.h"
#include "engine/support/VellocText.h"

#include <algorithm>

namespace velloc {

namespace {

// Every reader decodes these bytes alike; PDFDocEncoding differs from Latin-1 above them.
bool IsPrintableAscii(char16_t unit)
{
    return unit >= 0x20 && unit <= 0x7E;
}

bool IsPlainTitle(const std::u16string& title)
{
    return std::all_of(title.begin(), title.end(), IsPrintableAscii);
}

[[noreturn]] void Refuse(const std::string& reason)
{
    throw EVellocError(TVellocErrorCode::Outline, reason);
}

// Everything that could refuse the outline, looked at before any object is made, so that a
// refused outline leaves the document as it was.
void CheckItems(TPDFDocument& document, const std::vector<TOutlineItem>& items, int32_t depth)
{
    if (depth > MaxOutlineDepth) {
        Refuse("outline entries nest deeper than " + std::to_string(MaxOutlineDepth) + " levels");
    }
    const int32_t pageCount = document.PageCount();
    for (const TOutlineItem& item : items) {
        if (item.Page < 1 || item.Page > pageCount) {
            Refuse("an outline entry names page " + std::to_string(item.Page) +
                   ", which the document does not have");
        }
        if (document.ArchivalLevel() > 0 &&
            OutlineTitleBytes(item.Title).size() > ArchivalStringLimit) {
            throw EVellocError(TVellocErrorCode::Archival,
                               "an outline title is longer than the " +
                                   std::to_string(ArchivalStringLimit) +
                                   " bytes an archival (PDF/A) file allows");
        }
        CheckItems(document, item.Children, depth + 1);
    }
}

// The first and last entry of one level and how many entries it shows.
struct TOutlineLevel
{
    TPDFDictionary* First = nullptr;
    TPDFDictionary* Last = nullptr;
    int32_t Shown = 0;
};

class TOutlineBuilder
{
  public:
    explicit TOutlineBuilder(TPDFDocument& document)
        : m_Document(document), m_Structure(document.Structure())
    {
    }

    // The entries under parent, each registered before its children, so that the file lists
    // the outline in reading order.
    TOutlineLevel AddLevel(TPDFDictionary& parent, const std::vector<TOutlineItem>& items)
    {
        std::vector<TPDFDictionary*> entries;
        entries.reserve(items.size());
        for (const TOutlineItem& item : items) {
            entries.push_back(&addEntry(parent, item));
        }
        for (size_t i = 1; i < entries.size(); ++i) {
            entries[i - 1]->Put("Next", referenceTo(*entries[i]));
            entries[i]->Put("Prev", referenceTo(*entries[i - 1]));
        }
        // Entries with children are closed, so a level shows its own entries only.
        return {entries.front(), entries.back(), static_cast<int32_t>(entries.size())};
    }

    // Links the level under the node; a closed node counts what it hides as negative.
    void LinkLevel(TPDFDictionary& node, const TOutlineLevel& level, bool open)
    {
        node.Put("First", referenceTo(*level.First));
        node.Put("Last", referenceTo(*level.Last));
        node.Put("Count", m_Structure.NewNumber(open ? level.Shown : -level.Shown));
    }

    TPDFIndRef* referenceTo(const TPDFDictionary& dictionary)
    {
        return m_Structure.NewReference(dictionary.ObjectNumber(), dictionary.Generation());
    }

  private:
    TPDFDictionary& addEntry(TPDFDictionary& parent, const TOutlineItem& item)
    {
        TPDFDictionary& entry = *m_Structure.NewDictionary();
        m_Document.RegisterIndirect(&entry);
        entry.Put("Title",
                  m_Structure.NewString(OutlineTitleBytes(item.Title),
                                        IsPlainTitle(item.Title) ? TPDFString::LiteralForm
                                                                 : TPDFString::HexadecimalForm));
        entry.Put("Parent", referenceTo(parent));
        entry.Put("Dest", destination(item.Page));
        if (!item.Children.empty()) {
            LinkLevel(entry, AddLevel(entry, item.Children), false);
        }
        return entry;
    }

    // The whole page in the window.
    TPDFArray* destination(int32_t page)
    {
        const TPDFIndRef* pageReference = m_Document.PageTree().PageReference(page);
        if (pageReference == nullptr) {
            Refuse("the document has no page " + std::to_string(page));
        }
        TPDFArray* target = m_Structure.NewArray();
        target->Add(
            m_Structure.NewReference(pageReference->ObjectNumber(), pageReference->Generation()));
        target->Add(m_Structure.KeyName("Fit"));
        return target;
    }

    TPDFDocument& m_Document;
    TPDFStructure& m_Structure;
};

} // namespace

std::string OutlineTitleBytes(const std::u16string& title)
{
    if (IsPlainTitle(title)) {
        return std::string(title.begin(), title.end());
    }
    return EncodeUtf16TextString(title);
}

void AddOutline(TPDFDocument& document, const std::vector<TOutlineItem>& items)
{
    if (items.empty()) {
        return;
    }
    TPDFDictionary* catalog = document.GetCatalog();
    if (catalog->Get("Outlines") != nullptr) {
        Refuse("the document has an outline already");
    }
    CheckItems(document, items, 1);
    TOutlineBuilder builder(document);
    TPDFDictionary& root = *document.Structure().NewDictionary();
    root.Put("Type", document.Structure().KeyName("Outlines"));
    document.RegisterIndirect(&root);
    builder.LinkLevel(root, builder.AddLevel(root, items), true);
    catalog->Put("Outlines", builder.referenceTo(root));
}

} // namespace velloc
