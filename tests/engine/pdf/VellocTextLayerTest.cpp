#include "engine/pdf/VellocTextLayer.h"

#include "engine/Velloc0813.h"
#include "engine/pdf/VellocDocument.h"
#include "engine/pdf/VellocGlyphlessFont.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocError.h"

#include "../../support/PagewellTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

using namespace velloc;
using namespace pagewell::test;

namespace {

std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string SuitePath(const std::string& name)
{
    return std::string(PAGEWELL_TEST_DATA) + "/pngsuite/" + name + ".png";
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The whole of object `number`, from its header to its "endobj".
std::string WholeObject(const std::string& pdf, int number)
{
    const std::string head = PdfObjectText(pdf, number);
    const size_t start = pdf.find(head);
    const size_t end = pdf.find("endobj", start);
    return start == std::string::npos || end == std::string::npos ? std::string()
                                                                  : pdf.substr(start, end - start);
}

// The image XObject objects of a file, whole.
std::vector<std::string> ImageObjects(const std::string& pdf)
{
    std::vector<std::string> images;
    for (const int number : PdfObjectNumbers(pdf)) {
        if (PdfObjectText(pdf, number).find("/Subtype /Image") != std::string::npos) {
            images.push_back(WholeObject(pdf, number));
        }
    }
    return images;
}

std::string Output(const std::string& command)
{
    const TCommandResult run = RunCommand(command);
    EXPECT_EQ(run.ExitStatus, 0) << command << "\n" << run.Output;
    return run.Output;
}

// The lines of a text without blank lines, MuPDF's warnings and trailing spaces.
std::vector<std::string> TextLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        line.erase(line.find_last_not_of(" \f") + 1);
        if (!line.empty() && line.rfind("warning:", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A page of 400 by 300 points with a picture over all of it, in points from the top left
// corner as the converter draws.
void StartPictured(TVelloc& engine)
{
    ASSERT_EQ(engine.SetUnits(0), 1);
    ASSERT_EQ(engine.SetOriginCorner(1), 1);
    ASSERT_EQ(engine.SetPageSize(400, 300), 1);
    ASSERT_NE(engine.LoadImageFile(Wide(SuitePath("basn2c08")), 6), 0);
    ASSERT_EQ(engine.PlaceImage(0, 0, 400, 300), 1);
}

const std::vector<TTextWord> TwoLines = {
    {u"Hello", 40, 60, 60, 20},
    {u"w\u00F6rld", 110, 60, 70, 20},
    {u"second", 40, 120, 72, 12},
    {u"line", 118, 120, 30, 12},
    {u"smile\U0001F600", 156, 120, 50, 12},
};

} // namespace

// The map names every code outside the surrogates as itself, in blocks the CMap syntax
// allows, and each code beyond the BMP as the pair of surrogates it stands for.
TEST(VellocTextLayer, WritesAnIdentityToUnicodeMapInBlocks)
{
    const std::vector<char32_t> supplementary = {0x1F600, 0x20000, 0x10FFFF};
    const std::string map = TextLayerToUnicode(supplementary);
    static const std::regex block(
        R"((\d+) beginbfrange\n((?:<[0-9A-F]{4}> <[0-9A-F]{4}> <[0-9A-F]{4}>\n)*)endbfrange)");
    std::vector<size_t> sizes;
    std::vector<unsigned> firstBytes;
    for (auto match = std::sregex_iterator(map.begin(), map.end(), block);
         match != std::sregex_iterator(); ++match) {
        const std::string entries = (*match)[2];
        sizes.push_back(CountOf(entries, "\n"));
        EXPECT_EQ(std::stoul((*match)[1]), sizes.back());
        static const std::regex range(R"(<([0-9A-F]{2})00> <([0-9A-F]{2})FF> <([0-9A-F]{2})00>)");
        for (auto entry = std::sregex_iterator(entries.begin(), entries.end(), range);
             entry != std::sregex_iterator(); ++entry) {
            EXPECT_EQ((*entry)[1], (*entry)[2]);
            EXPECT_EQ((*entry)[1], (*entry)[3]);
            firstBytes.push_back(static_cast<unsigned>(std::stoul((*entry)[1], nullptr, 16)));
        }
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 48}));
    ASSERT_EQ(firstBytes.size(), 248u);
    for (size_t i = 0; i < firstBytes.size(); ++i) {
        EXPECT_EQ(firstBytes[i], i < 0xD8 ? i : i + 8);
    }
    EXPECT_NE(map.find("3 beginbfchar\n<D800> <D83DDE00>\n<D801> <D840DC00>\n<D802> "
                       "<DBFFDFFF>\nendbfchar\n"),
              std::string::npos)
        << map;
    EXPECT_EQ(TextLayerToUnicode({}).find("bfchar"), std::string::npos);
    EXPECT_NE(map.find("<0000> <FFFF>\nendcodespacerange"), std::string::npos);
}

TEST(VellocTextLayer, GivesCodesFromTheTextAndTheSurrogateRangeBeyondTheBmp)
{
    TPDFDocument document;
    document.SetUpNewDocument();
    TPDFTextLayerFont& font = document.TextLayerFont();
    EXPECT_EQ(&font, &document.TextLayerFont());
    const struct
    {
        std::u16string Text;
        std::u16string Codes;
    } rows[] = {
        {u"Hello w\u00F6rld\uFFFF", u"Hello w\u00F6rld\uFFFF"},
        {u"a\U0001F600b", u"a\xD800"
                          u"b"},
        {u"\U0001F600\U00020000\U0001F600", u"\xD800\xD801\xD800"},
        // Surrogates without their partner.
        {u"x\xD83D", u"x\uFFFD"},
        {u"\xDE00y", u"\uFFFDy"},
        {u"\xD83D\xD83D\xDE00", u"\uFFFD\xD800"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Codes.size());
        EXPECT_EQ(font.CodesFor(row.Text), row.Codes);
    }
    // Once the range is used up, further characters show as U+FFFD; known ones keep theirs.
    for (char32_t c = 0x30000; c < 0x30000 + 2046; ++c) {
        const char32_t offset = c - 0x10000;
        const std::u16string pair = {static_cast<char16_t>(0xD800 | (offset >> 10)),
                                     static_cast<char16_t>(0xDC00 | (offset & 0x3FF))};
        EXPECT_EQ(font.CodesFor(pair).size(), 1u);
    }
    EXPECT_EQ(font.CodesFor(u"\U00031000"), u"\uFFFD");
    EXPECT_EQ(font.CodesFor(u"\U00020000"), u"\xD801");
    EXPECT_EQ(font.CodesFor(u"\U000307FD"), u"\xDFFF");
}

TEST(VellocTextLayer, RefusesToWriteWithoutAPage)
{
    TPDFDocument document;
    const TTextWord word{u"word", 0, 0, 10, 10};
    try {
        PlaceInvisibleWords(document, std::span(&word, 1));
        FAIL() << "placed without a page";
    } catch (const EVellocError& error) {
        EXPECT_EQ(error.Code(), TVellocErrorCode::TextPlacement);
    }
    EXPECT_EQ(document.IndirectObjects().size(), 0u);
}

class VellocTextLayerFile : public ::testing::Test
{
  protected:
    VellocTextLayerFile() : m_Folder("text-layer") {}

    std::string Write(TVelloc& engine, const std::string& name)
    {
        EXPECT_EQ(engine.WriteToFile(Wide(m_Folder / name)), 1) << engine.LastErrorMessage();
        return m_Folder / name;
    }

    TTempFolder m_Folder;
};

// The words come out of the PDF readers' text extraction in order, with spaces between the
// words and a line break between the lines, while the page shows just the picture.
TEST_F(VellocTextLayerFile, ExtractsTheWordsAndShowsNothingOfThem)
{
    TVelloc0813 engine;
    StartPictured(engine);
    ASSERT_EQ(engine.PlaceInvisibleText(TwoLines), 1) << engine.LastErrorMessage();
    const std::string withText = Write(engine, "text.pdf");

    TVelloc0813 plain;
    StartPictured(plain);
    const std::string withoutText = Write(plain, "plain.pdf");

    ExpectQpdfCheckClean(withText);
    // One text object after the picture, invisible.
    const std::string page = ReadBytes(withText);
    EXPECT_EQ(CountOf(page, "\nBT\n3 Tr\n"), 1u);
    EXPECT_LT(page.find("Do\nQ\n"), page.find("BT\n"));
    const std::vector<std::string> lines = {"Hello w\xC3\xB6rld",
                                            "second line smile\xF0\x9F\x98\x80"};
    EXPECT_EQ(Output("pdftotext " + ShellQuote(withText) + " -"),
              lines[0] + "\n" + lines[1] + "\n\n\f");
    EXPECT_EQ(TextLines(Output("mutool draw -q -F txt " + ShellQuote(withText))), lines);

    const std::vector<std::string> images = ImageObjects(ReadBytes(withText));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images, ImageObjects(ReadBytes(withoutText)));
    const auto render = [&](const std::string& pdf, const std::string& name) {
        Output("pdftoppm -r 36 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(m_Folder / name));
        return ReadBytes(m_Folder / (name + ".ppm"));
    };
    const std::string shown = render(withText, "text");
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown, render(withoutText, "plain"));
}

// Each word's box lies where the caller put it, in whichever units and from whichever corner:
// it spans the word's width from its left end, and its glyphs reach from 0.2 of the size below
// the baseline to 0.8 above.
TEST_F(VellocTextLayerFile, PutsEachWordWhereItWasPlaced)
{
    constexpr double PageHeight = 300;
    const struct
    {
        int32_t Units;
        int32_t Corner;
        double PerPoint;
    } rows[] = {{0, 1, 1}, {1, 0, 127.0 / 360.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Units);
        TVelloc0813 engine;
        ASSERT_EQ(engine.SetUnits(row.Units), 1);
        ASSERT_EQ(engine.SetOriginCorner(row.Corner), 1);
        ASSERT_EQ(engine.SetPageSize(400 * row.PerPoint, PageHeight * row.PerPoint), 1);
        std::vector<TTextWord> words = TwoLines;
        for (TTextWord& word : words) {
            word.Left *= row.PerPoint;
            word.Baseline =
                (row.Corner == 1 ? word.Baseline : PageHeight - word.Baseline) * row.PerPoint;
            word.Width *= row.PerPoint;
            word.Size *= row.PerPoint;
        }
        ASSERT_EQ(engine.PlaceInvisibleText(words), 1) << engine.LastErrorMessage();
        const std::vector<TWordBox> boxes = WordBoxes(Write(engine, "placed.pdf"));
        ASSERT_EQ(boxes.size(), TwoLines.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            const TTextWord& placed = TwoLines[i];
            const TWordBox& box = boxes[i];
            SCOPED_TRACE(box.Text);
            EXPECT_NEAR((box.XMin + box.XMax) / 2, placed.Left + placed.Width / 2, 1.5);
            EXPECT_NEAR(box.XMax - box.XMin, placed.Width, 1.5);
            EXPECT_NEAR((box.YMin + box.YMax) / 2, placed.Baseline - 0.3 * placed.Size, 1.5);
            EXPECT_NEAR(box.YMax - box.YMin, placed.Size, 1.5);
        }
    }
}

// A word that cannot be placed fails the whole call with its reason, and nothing of the call
// reaches the document: neither the words before it nor the font.
TEST_F(VellocTextLayerFile, RefusesBadWordsAndWritesNothingOfThem)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* Name;
        TTextWord Word;
    } rows[] = {
        {"zero size", {u"bad", 10, 10, 20, 0}},
        {"negative size", {u"bad", 10, 10, 20, -3}},
        {"size no number", {u"bad", 10, 10, 20, NaN}},
        {"size too small to write", {u"bad", 10, 10, 20, 0.001}},
        {"zero width", {u"bad", 10, 10, 0, 10}},
        {"negative width", {u"bad", 10, 10, -20, 10}},
        {"endless width", {u"bad", 10, 10, Infinity, 10}},
        {"left no number", {u"bad", NaN, 10, 20, 10}},
        {"endless baseline", {u"bad", 10, -Infinity, 20, 10}},
        {"bad word without text", {u"", 10, 10, 20, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TVelloc0813 engine;
        EXPECT_EQ(engine.PlaceInvisibleText({{u"good", 10, 10, 20, 10}, row.Word}), 0);
        EXPECT_EQ(engine.LastErrorCode(), static_cast<int32_t>(TVellocErrorCode::TextPlacement));
        EXPECT_NE(engine.LastErrorMessage().find("a word's"), std::string::npos)
            << engine.LastErrorMessage();
        const std::string pdf = ReadBytes(Write(engine, "refused.pdf"));
        EXPECT_EQ(pdf.find("BT\n"), std::string::npos);
        EXPECT_EQ(pdf.find("/Font"), std::string::npos);

        // The refusal leaves nothing behind that stops the next call.
        EXPECT_EQ(engine.PlaceInvisibleText({{u"good", 10, 10, 20, 10}}), 1);
        EXPECT_EQ(engine.LastErrorCode(), 0);
        EXPECT_EQ(engine.LastErrorMessage(), "");
    }
}

// No words, or only words without text, succeed without a text object or a font: a page
// where nothing was recognised comes out as without the call.
TEST_F(VellocTextLayerFile, WritesNothingForNoText)
{
    for (const std::vector<TTextWord>& words :
         {std::vector<TTextWord>{}, std::vector<TTextWord>{{u"", 10, 10, 20, 10}}}) {
        SCOPED_TRACE(words.size());
        TVelloc0813 engine;
        const int64_t before = engine.MeasureWrittenSize();
        EXPECT_EQ(engine.PlaceInvisibleText(words), 1);
        EXPECT_EQ(engine.MeasureWrittenSize(), before);
        const std::string pdf = ReadBytes(Write(engine, "empty.pdf"));
        EXPECT_EQ(pdf.find("BT\n"), std::string::npos);
        EXPECT_EQ(pdf.find("/Font"), std::string::npos);
    }
}

// Every page with text lists the one font of the document, whose objects are written once.
TEST_F(VellocTextLayerFile, SharesOneFontBetweenPages)
{
    TVelloc0813 engine;
    ASSERT_EQ(engine.SetOriginCorner(1), 1);
    ASSERT_EQ(engine.InsertPages(2, 2), 3);
    for (const int32_t page : {1, 3}) {
        ASSERT_EQ(engine.ChoosePage(page), 1);
        const std::u16string text = u"page" + Wide(std::to_string(page));
        ASSERT_EQ(engine.PlaceInvisibleText({{text, 72, 72, 60, 12}}), 1);
        ASSERT_EQ(engine.PlaceInvisibleText({{u"again", 72, 100, 60, 12}}), 1);
    }
    const std::string file = Write(engine, "pages.pdf");
    const std::string pdf = ReadBytes(file);
    ExpectQpdfCheckClean(file);
    EXPECT_EQ(CountOf(pdf, "/Subtype /Type0"), 1u);
    EXPECT_EQ(CountOf(pdf, "/Subtype /CIDFontType2"), 1u);
    EXPECT_EQ(CountOf(pdf, "/FontFile2"), 1u);
    static const std::regex listed(R"(/VellocTx (\d+) 0 R)");
    std::vector<std::string> fonts;
    for (auto match = std::sregex_iterator(pdf.begin(), pdf.end(), listed);
         match != std::sregex_iterator(); ++match) {
        fonts.push_back((*match)[1]);
    }
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0], fonts[1]);
    EXPECT_EQ(Output("pdftotext -f 2 -l 2 " + ShellQuote(file) + " -"), "\f");
    EXPECT_EQ(TextLines(Output("pdftotext -f 3 -l 3 " + ShellQuote(file) + " -")),
              (std::vector<std::string>{"page3", "again"}));
    const std::string fontList = Output("pdffonts " + ShellQuote(file));
    // Listed once, embedded whole and with its ToUnicode map.
    EXPECT_EQ(CountOf(fontList, "VellocBlank"), 1u) << fontList;
    EXPECT_TRUE(std::regex_search(
        fontList, std::regex(R"(VellocBlank-Identity-H +CID TrueType +Identity-H +yes +no +yes)")))
        << fontList;
}

// Every CID shows the blank glyph, CID 0 too, so no text ever shows .notdef; the embedded
// program is the engine's own, with its length before compression.
TEST(VellocTextLayer, MapsEveryCidToTheBlankGlyph)
{
    TPDFDocument document;
    document.SetUpNewDocument();
    document.TextLayerFont();
    const TPDFDictionary* descendant = nullptr;
    for (const auto& record : document.IndirectObjects()) {
        const auto* dictionary = ObjectAs<TPDFDictionary>(record->Object());
        const auto* subtype = dictionary ? ObjectAs<TPDFName>(dictionary->Get("Subtype")) : nullptr;
        if (subtype && subtype->Value() == "CIDFontType2") {
            descendant = dictionary;
        }
    }
    ASSERT_NE(descendant, nullptr);
    const auto* map = ObjectAs<TPDFStream>(descendant->Get("CIDToGIDMap", true));
    ASSERT_NE(map, nullptr);
    const std::string gids = map->DecodedData();
    ASSERT_EQ(gids.size(), 2u * 65536);
    EXPECT_EQ(gids.find_first_not_of(std::string("\0\1", 2)), std::string::npos);
    EXPECT_EQ(gids.find(std::string("\1\1", 2)), std::string::npos);
    EXPECT_LT(map->DataSize(), 1000u);

    const auto* descriptor = ObjectAs<TPDFDictionary>(descendant->Get("FontDescriptor", true));
    ASSERT_NE(descriptor, nullptr);
    const auto* program = ObjectAs<TPDFStream>(descriptor->Get("FontFile2", true));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->DecodedData(), GlyphlessFontProgram());
    EXPECT_EQ(program->Dictionary()->GetInteger("Length1", 0),
              static_cast<int32_t>(GlyphlessFontProgram().size()));
}
