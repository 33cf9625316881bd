// Reading back the files the writer makes: the cross-reference table, the trailer, objects by
// number, streams by their /Length, and the pages in order.

#include "engine/pdf/VellocFileReader.h"
#include "engine/Velloc0813.h"

#include "../../support/PagewellTestTools.h"

#include <gtest/gtest.h>

#include <string>

using namespace velloc;
using pagewell::test::ReadBytes;
using pagewell::test::TTempFolder;

namespace {

// A document of three pages of different widths, written by the facade.
std::string WrittenDocument(const TTempFolder& folder)
{
    // The loop chooses pages 1 to 3 and gives them widths 100, 200 and 300 at height 50. A page
    // read back out of order therefore shows up as a wrong width.
    TVelloc0813 velloc;
    velloc.SetUnits(0);
    velloc.InsertPages(2, 2);
    for (int32_t page = 1; page <= 3; ++page) {
        velloc.ChoosePage(page);
        velloc.SetPageSize(100 * page, 50);
        velloc.SetFillRGB(0.5, 0.5, 0.5);
        // Each page gets one filled box, so each page has a content stream that the first test can
        // look into.
        velloc.PaintBox(0, 0, 10, 10, 1);
    }
    const std::string file = folder / "three.pdf";
    // The path is widened byte by byte into UTF-16, which is exact only for an ASCII path. The
    // facade returns 1 when the write succeeds.
    EXPECT_EQ(velloc.WriteToFile(std::u16string(file.begin(), file.end())), 1);
    return ReadBytes(file);
}

// Returns the third MediaBox number, the upper-right x, which equals the page width when the box
// starts at x 0. Any step that yields the wrong kind of object gives -1, which no page width here
// can match.
int32_t PageWidth(TPDFFileReader& reader, TPDFDictionary* page)
{
    auto* box = ObjectAs<TPDFArray>(reader.Resolve(page->Get("MediaBox")));
    auto* width = box ? ObjectAs<TPDFNumeric>(box->ItemAt(2)) : nullptr;
    return width ? width->AsInteger() : -1;
}

} // namespace

TEST(VellocFileReader, ReadsWhatTheWriterWrites)
{
    const TTempFolder folder("reader-written");
    TPDFFileReader reader;
    ASSERT_TRUE(reader.Open(WrittenDocument(folder))) << reader.FailureReason();
    const std::vector<TPDFDictionary*> pages = reader.Pages();
    ASSERT_EQ(pages.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        // Page i, counted from 0, must be 100 * (i + 1) wide: 100, 200 and 300. This shows Pages()
        // returns them in tree order.
        EXPECT_EQ(PageWidth(reader, pages[static_cast<size_t>(i)]), 100 * (i + 1));
    }
    // A content stream is read by its /Length and decodes to what the painter wrote.
    auto* contents = ObjectAs<TPDFArray>(reader.Resolve(pages[1]->Get("Contents")));
    ASSERT_NE(contents, nullptr);
    auto* content = ObjectAs<TPDFStream>(reader.Resolve(contents->ItemAt(0)));
    ASSERT_NE(content, nullptr);
    // " re\n" is the PDF rectangle operator at the end of a line, so finding it shows the data
    // bounded by /Length decodes to the painted box. The raw data is printed if it is not found.
    EXPECT_NE(content->DecodedData().find(" re\n"), std::string::npos) << content->Data();
    // 9999 lies past any object this small document holds, and object 0 is the free-list head of a
    // cross-reference table, so neither resolves to an object.
    EXPECT_EQ(reader.Object(9999), nullptr);
    EXPECT_EQ(reader.Object(0), nullptr);
}

TEST(VellocFileReader, RefusesWhatItCannotRead)
{
    const TTempFolder folder("reader-refused");
    const std::string written = WrittenDocument(folder);
    // rfind picks the header of the last table. xref + 12 then reaches a few bytes past "xref\n0
    // ", into the count line or the first entry, which cuts the table short.
    const size_t xref = written.rfind("xref\n0 ");
    const size_t trailer = written.find("trailer\n");
    struct TCase
    {
        const char* Name;
        std::string File;
        const char* Reason;
    };
    // Each case damages a real file in one way. The update case keeps the body and the whole table
    // but writes a trailer with /Prev, which marks an earlier section, so it is refused even
    // though nothing is cut.
    const TCase cases[] = {
        {"not a PDF", "GIF89a", "not a PDF file"},
        {"no startxref", written.substr(0, written.rfind("startxref")),
         "no startxref at the end of the file"},
        {"startxref past the end",
         written.substr(0, written.rfind("startxref")) + "startxref\n99999999\n%%EOF\n",
         "the startxref offset lies outside the file"},
        {"table cut short",
         written.substr(0, xref + 12) + "\ntrailer\n<< >>\nstartxref\n" + std::to_string(xref) +
             "\n%%EOF\n",
         "the cross-reference table is cut short"},
        {"an update section",
         written.substr(0, trailer) + "trailer\n<< /Prev 15 >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n",
         "files with more than one cross-reference section are not read"},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TPDFFileReader reader;
        // Every case must fail Open and give exactly its own reason text.
        EXPECT_FALSE(reader.Open(testCase.File));
        EXPECT_EQ(reader.FailureReason(), testCase.Reason);
    }
}

// An object whose stream is longer or shorter than its /Length says is not read.
TEST(VellocFileReader, StreamsMustEndWhereTheirLengthSays)
{
    const TTempFolder folder("reader-length");
    std::string written = WrittenDocument(folder);
    // The first /Length belongs to some stream object. Searching back from it for " 0 obj" finds
    // that object's header, and stoi reads the object number at the start of its line, stopping at
    // the space.
    const size_t length = written.find("/Length ");
    ASSERT_NE(length, std::string::npos);
    const size_t object = written.rfind(" 0 obj", length);
    const int32_t number = std::stoi(written.substr(written.rfind('\n', object) + 1));
    // The first digit of the length is raised by one, or lowered from 9 to 8 so it stays a digit:
    // /Length 45 becomes 55, and /Length 93 becomes 83. The digit count is unchanged, so byte
    // offsets elsewhere in the file still hold.
    written[length + 8] =
        written[length + 8] == '9' ? '8' : static_cast<char>(written[length + 8] + 1);
    TPDFFileReader reader;
    // Open still succeeds, because only the damaged object fails, and only when it is looked up.
    ASSERT_TRUE(reader.Open(written));
    EXPECT_EQ(reader.Object(number), nullptr);
}
