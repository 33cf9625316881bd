/*
 * Tests AddOutline, which builds a document's bookmark tree as indirect dictionaries from nested
 * TOutlineItem lists and hangs it from the catalog's /Outlines. A fixture sets up a four-page
 * document. expectLevel then walks the written tree level by level along /First and /Next,
 * checking each entry's links, destination and title against the items it was made from. Further
 * tests show which outlines AddOutline refuses and that a refusal leaves the object count and the
 * catalog unchanged. The last test shows how titles are encoded as PDF text strings.
 */
#include "engine/pdf/VellocOutline.h"

#include "engine/pdf/VellocDocument.h"
#include "engine/pdf/VellocPageTree.h"
#include "engine/support/VellocError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velloc;

namespace {

// Follows only an indirect reference; a direct dictionary, or anything else, gives nullptr. An
// entry written inline instead of as its own object therefore fails the checks.
TPDFDictionary* Resolved(TPDFObject* obj)
{
    auto* reference = ObjectAs<TPDFIndRef>(obj);
    return reference != nullptr ? ObjectAs<TPDFDictionary>(reference->Resolve()) : nullptr;
}

// Returns -1 when the value is not a reference. The tests compare against -1 for an absent key,
// such as the first entry's /Prev.
int32_t Number(const TPDFObject* obj)
{
    const auto* reference = ObjectAs<TPDFIndRef>(obj);
    return reference != nullptr ? reference->ObjectNumber() : -1;
}

class TOutlineTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The document must end up with four pages, so pages 1 to 4 are valid targets and 5 is the
        // first out of range.
        ASSERT_TRUE(m_Document.SetUpNewDocument());
        m_Document.PageTree().AddPages(2, 3, 612, 792);
        ASSERT_EQ(m_Document.PageCount(), 4);
    }

    // Gives null when the catalog has no /Outlines or holds it other than by reference.
    TPDFDictionary* outlineRoot() { return Resolved(m_Document.GetCatalog()->Get("Outlines")); }

    // Walks the entries under node from /First by /Next, checking every link on the way
    // (/Parent, /Prev, /Last, /Count and the destination) against the items they were made of.
    void expectLevel(TPDFDictionary& node, const std::vector<TOutlineItem>& items, bool open)
    {
        // An open node's /Count is its number of items, and a closed node's is the negative of
        // that. Every level below the root is checked as closed, so in the first test the root
        // counts 3 and "scan" counts -3.
        ASSERT_EQ(ObjectAs<TPDFNumeric>(node.Get("Count"))->AsInteger(),
                  open ? static_cast<int32_t>(items.size()) : -static_cast<int32_t>(items.size()));
        TPDFDictionary* entry = Resolved(node.Get("First"));
        const TPDFDictionary* previous = nullptr;
        for (const TOutlineItem& item : items) {
            ASSERT_NE(entry, nullptr)
                << "missing entry " << std::string(item.Title.begin(), item.Title.end());
            const auto* title = ObjectAs<TPDFString>(entry->Get("Title"));
            ASSERT_NE(title, nullptr);
            // The title must match OutlineTitleBytes, whose encoding the last test pins down.
            EXPECT_EQ(title->Value(), OutlineTitleBytes(item.Title));
            EXPECT_EQ(Number(entry->Get("Parent")), node.ObjectNumber());
            // The first entry has no /Prev, which Number reports as -1. Each later entry must
            // point back to the one visited just before it.
            EXPECT_EQ(Number(entry->Get("Prev")),
                      previous != nullptr ? previous->ObjectNumber() : -1);
            // The destination is a direct array of two items: the reference of the item's page,
            // found by its one-based number in the page tree, and /Fit.
            const auto* target = ObjectAs<TPDFArray>(entry->Get("Dest"));
            ASSERT_NE(target, nullptr);
            ASSERT_EQ(target->Count(), 2);
            EXPECT_EQ(Number(target->ItemAt(0)),
                      m_Document.PageTree().PageReference(item.Page)->ObjectNumber());
            EXPECT_EQ(ObjectAs<TPDFName>(target->ItemAt(1))->Value(), "Fit");
            // A leaf carries neither /First nor /Count. An entry with children is checked by
            // recursing with open set to false.
            if (item.Children.empty()) {
                EXPECT_EQ(entry->Get("First"), nullptr);
                EXPECT_EQ(entry->Get("Count"), nullptr);
            } else {
                expectLevel(*entry, item.Children, false);
            }
            previous = entry;
            entry = Resolved(entry->Get("Next"));
        }
        // After the last item, /Next must be absent, and the node's /Last must name the last entry
        // walked.
        EXPECT_EQ(entry, nullptr) << "more entries than items";
        EXPECT_EQ(Number(node.Get("Last")), previous->ObjectNumber());
    }

    TPDFDocument m_Document;
};

TEST_F(TOutlineTest, EntriesAreLinkedBothWaysAndAFileOfSeveralPagesStartsClosed)
{
    const std::vector<TOutlineItem> items = {
        {u"cover", 1, {}},
        {u"scan", 2, {{u"Page 1", 2, {}}, {u"Page 2", 3, {}}, {u"Page 3", 4, {}}}},
        {u"back", 4, {}},
    };
    AddOutline(m_Document, items);
    TPDFDictionary* root = outlineRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->TypeName(), "Outlines");
    // The root is the top of the tree and has no /Parent.
    EXPECT_EQ(root->Get("Parent"), nullptr);
    // The root counts only what shows while the file's entry is closed.
    expectLevel(*root, items, true);
}

TEST_F(TOutlineTest, OneEntryIsBothFirstAndLast)
{
    AddOutline(m_Document, {{u"only", 3, {}}});
    TPDFDictionary* root = outlineRoot();
    ASSERT_NE(root, nullptr);
    expectLevel(*root, {{u"only", 3, {}}}, true);
    // With a single entry, /First and /Last must name the same object.
    EXPECT_EQ(Number(root->Get("First")), Number(root->Get("Last")));
}

TEST_F(TOutlineTest, AnEmptyListAddsNothing)
{
    // An empty list must create no objects and must leave the catalog without /Outlines.
    const size_t before = m_Document.IndirectObjects().size();
    AddOutline(m_Document, {});
    EXPECT_EQ(m_Document.IndirectObjects().size(), before);
    EXPECT_EQ(m_Document.GetCatalog()->Get("Outlines"), nullptr);
}

// Each refusal comes before any object is made: the document stays as it was.
TEST_F(TOutlineTest, AnOutlineThatCannotBeMadeLeavesTheDocumentAlone)
{
    // Builds one chain a level deeper than MaxOutlineDepth allows: the loop adds MaxOutlineDepth
    // children below the top item, so a limit of 3 would give 4 levels. level points into each new
    // child's own vector, which later push_backs never grow, so the pointer stays valid.
    std::vector<TOutlineItem> tooDeep = {{u"0", 1, {}}};
    TOutlineItem* level = &tooDeep.front();
    for (int32_t depth = 1; depth < MaxOutlineDepth + 1; ++depth) {
        level->Children.push_back({u"deeper", 1, {}});
        level = &level->Children.front();
    }
    // In "page 0" the first item is valid, so a refusal must come only after every item has been
    // checked, yet before anything is built. Page 5 is one past the four pages, and a child's page
    // 9 shows that children are checked too.
    const struct
    {
        const char* Name;
        std::vector<TOutlineItem> Items;
    } cases[] = {
        {"page 0", {{u"a", 1, {}}, {u"b", 0, {}}}},
        {"a page after the last", {{u"a", 5, {}}}},
        {"a child's missing page", {{u"a", 1, {{u"Page 1", 1, {}}, {u"Page 2", 9, {}}}}}},
        {"entries too deep", tooDeep},
    };
    for (const auto& [name, items] : cases) {
        SCOPED_TRACE(name);
        const size_t before = m_Document.IndirectObjects().size();
        // AddOutline must throw EVellocError with the Outline code; returning normally fails the
        // case.
        try {
            AddOutline(m_Document, items);
            ADD_FAILURE() << "accepted";
        } catch (const EVellocError& error) {
            EXPECT_EQ(error.Code(), TVellocErrorCode::Outline);
        }
        // The object count and the catalog are compared with their state before the call, so any
        // partly built tree would show up here.
        EXPECT_EQ(m_Document.IndirectObjects().size(), before);
        EXPECT_EQ(m_Document.GetCatalog()->Get("Outlines"), nullptr);
    }
}

TEST_F(TOutlineTest, ASecondOutlineIsRefused)
{
    AddOutline(m_Document, {{u"first", 1, {}}});
    const size_t before = m_Document.IndirectObjects().size();
    // The second call must throw without adding objects or replacing the first tree, which is then
    // checked to be unchanged.
    EXPECT_THROW(AddOutline(m_Document, {{u"second", 2, {}}}), EVellocError);
    EXPECT_EQ(m_Document.IndirectObjects().size(), before);
    expectLevel(*outlineRoot(), {{u"first", 1, {}}}, true);
}

TEST_F(TOutlineTest, AnArchivalFileRefusesATitleLongerThanItsStrings)
{
    // Each é lies outside printable ASCII, so the title is written as UTF-16BE: two BOM bytes plus
    // two bytes per unit. ArchivalStringLimit / 2 - 1 units therefore give exactly the limit when
    // the limit is even, for example 100 bytes from 49 units, and one more unit goes two bytes
    // past it.
    ASSERT_TRUE(m_Document.SetArchivalLevel(1));
    const std::u16string longest(ArchivalStringLimit / 2 - 1, u'\u00E9');
    AddOutline(m_Document, {{longest, 1, {}}});
    // A separate document takes the longer title, because the first one already holds an outline
    // and would refuse a second AddOutline for that reason instead.
    TPDFDocument other;
    ASSERT_TRUE(other.SetUpNewDocument());
    ASSERT_TRUE(other.SetArchivalLevel(1));
    try {
        AddOutline(other, {{longest + u"\u00E9", 1, {}}});
        ADD_FAILURE() << "accepted";
    } catch (const EVellocError& error) {
        // The refusal must carry the Archival code, not the Outline code.
        EXPECT_EQ(error.Code(), TVellocErrorCode::Archival);
    }
}

// Titles are written as readers decode them whatever they hold: printable ASCII as a literal
// string with its delimiters escaped, everything else UTF-16BE after its byte order mark.
TEST_F(TOutlineTest, TitlesAreWrittenAsTextStrings)
{
    const struct
    {
        const char* Name;
        std::u16string Title;
        std::string Written;
    } cases[] = {
        {"plain", u"scan.2024", "(scan.2024)"},
        {"delimiters", u"a(b)\\c", "(a\\(b\\)\\\\c)"},
        {"latin", u"Caf\u00E9", "<FEFF00430061006600E9>"},
        {"cjk", u"\u65E5\u672C", "<FEFF65E5672C>"},
        {"outside the plane", u"\U0001F600", "<FEFFD83DDE00>"},
        {"control characters", u"a\tb\r", "<FEFF006100090062000D>"},
        {"unpaired surrogate", u"\xD800x", "<FEFFFFFD0078>"},
        // Private-use units at the start are text like any other.
        {"private use", u"\xE700\xF801z", "<FEFFE700F801007A>"},
        {"empty", u"", "()"},
    };
    // All cases go into one outline in order, so the nth entry along /Next carries the nth title.
    std::vector<TOutlineItem> items;
    for (const auto& test : cases) {
        items.push_back({test.Title, 1, {}});
    }
    AddOutline(m_Document, items);
    TPDFDictionary* entry = Resolved(outlineRoot()->Get("First"));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        ASSERT_NE(entry, nullptr);
        // Text() gives the string as it is written into the file, with its delimiters and escapes
        // included.
        EXPECT_EQ(entry->Get("Title")->Text(), test.Written);
        entry = Resolved(entry->Get("Next"));
    }
}

} // namespace
