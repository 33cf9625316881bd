/*
 * Builds the font of the invisible text layer and writes words onto the current page with it. The
 * constructor creates the font's objects: an embedded blank-glyph program, a descriptor, a
 * CIDFontType2 descendant whose CIDToGIDMap sends every CID to the blank glyph, and a Type0 parent
 * with a ToUnicode stream. PlaceInvisibleWords checks every word first, then turns each word's
 * text into codes through CodesFor. CodesFor may hand out codes for characters beyond the BMP and
 * mark the map stale. StoreToUnicode, called after the text object ends, rewrites the map with
 * TextLayerToUnicode, which also builds the map at construction.
 */
#include "engine/pdf/VellocTextLayer.h"

#include "engine/pdf/VellocDocument.h"
#include "engine/pdf/VellocGlyphlessFont.h"
#include "engine/pdf/VellocPageTree.h"
#include "engine/pdf/VellocPainter.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocError.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velloc {

namespace {

using TMetrics = TGlyphlessMetrics;

// Neither filled nor stroked: the text is there for search and selection only.
constexpr int32_t InvisibleRenderMode = 3;
// A font size below this would be written as 0 at four decimals or close to it, a matrix that
// readers cannot invert.
constexpr double MinimumFontSize = 0.01;
// Entries of one bfrange block, the most the CMap syntax allows.
constexpr size_t MaxEntriesPerBlock = 100;
// Stands for a lone surrogate, and for a character beyond the BMP once every code of the surrogate
// range is taken.
constexpr char16_t Replacement = 0xFFFD;
// Appended after each word's codes, so a copied line keeps spaces between its words.
constexpr char16_t Space = 0x20;

// One two-byte codespace over 0000 to FFFF, matching the two-byte codes that CodesFor produces
// under Identity-H.
constexpr std::string_view ToUnicodeHead = "/CIDInit /ProcSet findresource begin\n"
                                           "12 dict begin\n"
                                           "begincmap\n"
                                           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) "
                                           "/Supplement 0 >> def\n"
                                           "/CMapName /Adobe-Identity-UCS def\n"
                                           "/CMapType 2 def\n"
                                           "1 begincodespacerange\n"
                                           "<0000> <FFFF>\n"
                                           "endcodespacerange\n";
constexpr std::string_view ToUnicodeTail = "endcmap\n"
                                           "CMapName currentdict /CMap defineresource pop\n"
                                           "end\n"
                                           "end\n";

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Four uppercase hex digits, most significant first: 0xD83D gives "D83D".
void AppendHex(std::string& out, char16_t unit)
{
    static constexpr std::string_view Digits = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += Digits[(unit >> shift) & 0xF];
    }
}

// "<D83DDE00>" for U+1F600.
void AppendUtf16BeHex(std::string& out, char32_t c)
{
    // Expects c of at least 0x10000, which CodesFor guarantees. For U+1F600 the offset is 0xF600,
    // whose top ten bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
    const char32_t offset = c - 0x10000;
    out += '<';
    AppendHex(out, static_cast<char16_t>(0xD800 | (offset >> 10)));
    AppendHex(out, static_cast<char16_t>(0xDC00 | (offset & 0x3FF)));
    out += '>';
}

// The first bytes whose 256 codes map to themselves: all but the surrogates'.
std::vector<uint32_t> IdentityFirstBytes()
{
    // 256 first bytes less the eight from D8 to DF leave 248.
    std::vector<uint32_t> bytes;
    for (uint32_t first = 0; first <= 0xFF; ++first) {
        if (first < 0xD8 || first > 0xDF) {
            bytes.push_back(first);
        }
    }
    return bytes;
}

// Every CID shows the blank glyph, CID 0 too: no text ever shows .notdef.
std::string CidToGidMap()
{
    std::string map;
    // 65536 CIDs at two big-endian bytes each: 131072 bytes.
    map.reserve(2 * 65536);
    for (uint32_t cid = 0; cid < 65536; ++cid) {
        map += static_cast<char>(TMetrics::BlankGlyph >> 8);
        map += static_cast<char>(TMetrics::BlankGlyph & 0xFF);
    }
    return map;
}

void CheckWord(const TTextWord& word)
{
    if (!std::isfinite(word.Left) || !std::isfinite(word.Baseline)) {
        throw EVellocError(TVellocErrorCode::TextPlacement, "a word's position is not a number");
    }
    // The negated comparison also rejects NaN, since every comparison with NaN is false.
    if (!(word.Size >= MinimumFontSize) || !std::isfinite(word.Size)) {
        throw EVellocError(TVellocErrorCode::TextPlacement,
                           "a word's size is not positive or too small");
    }
    if (!(word.Width > 0) || !std::isfinite(word.Width)) {
        throw EVellocError(TVellocErrorCode::TextPlacement, "a word's width is not positive");
    }
}

} // namespace

std::string TextLayerToUnicode(std::span<const char32_t> supplementary)
{
    std::string text(ToUnicodeHead);
    const std::vector<uint32_t> firstBytes = IdentityFirstBytes();
    // The 248 first bytes make blocks of 100, 100 and 48 entries.
    for (size_t start = 0; start < firstBytes.size(); start += MaxEntriesPerBlock) {
        const size_t end = std::min(firstBytes.size(), start + MaxEntriesPerBlock);
        text += std::to_string(end - start) + " beginbfrange\n";
        for (size_t i = start; i < end; ++i) {
            // First byte 0x41 gives the entry <4100> <41FF> <4100>, mapping each of its 256 codes
            // to itself.
            const auto low = static_cast<char16_t>(firstBytes[i] << 8);
            const auto high = static_cast<char16_t>(low | 0xFF);
            text += '<';
            AppendHex(text, low);
            text += "> <";
            AppendHex(text, high);
            text += "> <";
            AppendHex(text, low);
            text += ">\n";
        }
        text += "endbfrange\n";
    }
    // Entry i maps code FirstSupplementaryCode + i to its character's surrogate pair. The index
    // stays below 2048 because CodesFor stops handing out codes there.
    for (size_t start = 0; start < supplementary.size(); start += MaxEntriesPerBlock) {
        const size_t end = std::min(supplementary.size(), start + MaxEntriesPerBlock);
        text += std::to_string(end - start) + " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            text += '<';
            AppendHex(text, static_cast<char16_t>(TPDFTextLayerFont::FirstSupplementaryCode + i));
            text += "> ";
            AppendUtf16BeHex(text, supplementary[i]);
            text += '\n';
        }
        text += "endbfchar\n";
    }
    text += ToUnicodeTail;
    return text;
}

TPDFTextLayerFont::TPDFTextLayerFont(TPDFDocument& document) : m_Document(document)
{
    TPDFStructure& s = document.Structure();
    const std::string fontName(GlyphlessFontName);

    const std::string program = GlyphlessFontProgram();
    TPDFStream* fontFile = s.NewStream(program, true);
    // Length1 is the byte length of the font program as made, independent of any filter on the
    // stream.
    fontFile->Dictionary()->Put("Length1", s.NewNumber(static_cast<double>(program.size())));

    // FontBBox is [0 Descent Advance Ascent], one glyph cell wide.
    const std::array<int32_t, 4> box = {0, TMetrics::Descent, TMetrics::Advance, TMetrics::Ascent};
    TPDFDictionary* descriptor = s.NewDictionary();
    descriptor->Put("Type", s.KeyName("FontDescriptor"));
    descriptor->Put("FontName", s.NewName(fontName));
    // Fixed pitch (1) and symbolic (4): the glyphs are not named after Latin characters.
    descriptor->Put("Flags", s.NewNumber(5));
    descriptor->Put("FontBBox", s.NewIntegerArray(box));
    descriptor->Put("ItalicAngle", s.NewNumber(0));
    descriptor->Put("Ascent", s.NewNumber(TMetrics::Ascent));
    descriptor->Put("Descent", s.NewNumber(TMetrics::Descent));
    descriptor->Put("CapHeight", s.NewNumber(TMetrics::CapHeight));
    descriptor->Put("StemV", s.NewNumber(80));
    descriptor->Put("FontFile2", document.ReferenceTo(fontFile));

    TPDFDictionary* descendant = s.NewDictionary();
    descendant->Put("Type", s.KeyName("Font"));
    descendant->Put("Subtype", s.KeyName("CIDFontType2"));
    descendant->Put("BaseFont", s.NewName(fontName));
    descendant->Put("CIDSystemInfo",
                    s.Parse("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
    descendant->Put("FontDescriptor", document.ReferenceTo(descriptor));
    descendant->Put("DW", s.NewNumber(TMetrics::Advance));
    descendant->Put("CIDToGIDMap", document.ReferenceTo(s.NewStream(CidToGidMap(), true)));

    // Starts without supplementary entries; StoreToUnicode replaces the data when CodesFor adds
    // some.
    m_ToUnicode = s.NewStream(TextLayerToUnicode({}), true);
    TPDFObject* descendants = document.ReferenceTo(descendant);
    m_Font = s.NewDictionary();
    m_Font->Put("Type", s.KeyName("Font"));
    m_Font->Put("Subtype", s.KeyName("Type0"));
    // The CID font's name and the encoding's, as readers expect of a Type0 font.
    m_Font->Put("BaseFont", s.NewName(fontName + "-Identity-H"));
    m_Font->Put("Encoding", s.KeyName("Identity-H"));
    m_Font->Put("DescendantFonts", s.NewArrayOf(std::span(&descendants, 1)));
    m_Font->Put("ToUnicode", document.ReferenceTo(m_ToUnicode));
    // The Type0 dictionary must be indirect so that NewReference can read its object number and
    // generation.
    document.RegisterIndirect(m_Font);
}

TPDFIndRef* TPDFTextLayerFont::NewReference() const
{
    // Each call makes a separate reference object, one for each page's resources.
    return m_Document.Structure().NewReference(m_Font->ObjectNumber(), m_Font->Generation());
}

std::u16string TPDFTextLayerFont::CodesFor(std::u16string_view text)
{
    std::u16string codes;
    codes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (!IsHighSurrogate(unit) && !IsLowSurrogate(unit)) {
            codes += unit;
            continue;
        }
        // A low surrogate first, or a high one at the end or before a non-low unit, yields U+FFFD
        // for that unit alone. For D83D 0041 the output is FFFD 0041.
        if (!IsHighSurrogate(unit) || i + 1 == text.size() || !IsLowSurrogate(text[i + 1])) {
            codes += Replacement;
            continue;
        }
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both units are consumed.
        const char32_t c = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
        // A character seen before reuses its code, so each character holds at most one code.
        if (const auto found = m_SupplementaryCodes.find(c); found != m_SupplementaryCodes.end()) {
            codes += found->second;
        } else if (m_Supplementary.size() <=
                   size_t{LastSupplementaryCode - FirstSupplementaryCode}) {
            const auto code =
                static_cast<char16_t>(FirstSupplementaryCode + m_Supplementary.size());
            m_Supplementary.push_back(c);
            m_SupplementaryCodes.emplace(c, code);
            m_ToUnicodeStale = true;
            codes += code;
        } else {
            codes += Replacement;
        }
    }
    return codes;
}

void TPDFTextLayerFont::StoreToUnicode()
{
    // Rewrites only when a new code was handed out since the last store.
    if (m_ToUnicodeStale) {
        m_ToUnicode->SetData(TextLayerToUnicode(m_Supplementary), true);
        m_ToUnicodeStale = false;
    }
}

void PlaceInvisibleWords(TPDFDocument& document, std::span<const TTextWord> words)
{
    TPDFPageTree& pages = document.PageTree();
    // A page must be current and ready; otherwise nothing is written.
    if (pages.CurrentPage() < 1 || !pages.PageReady()) {
        throw EVellocError(TVellocErrorCode::TextPlacement, "no page to place text on");
    }
    bool anyText = false;
    // Every word is checked before anything is written, so a bad word anywhere leaves the page
    // untouched.
    for (const TTextWord& word : words) {
        CheckWord(word);
        anyText = anyText || !word.Text.empty();
    }
    // When no word has text, the font does not join the page's resources.
    if (!anyText) {
        return;
    }
    TPDFTextLayerFont& font = document.TextLayerFont();
    pages.RegisterFont(std::string(TPDFTextLayerFont::ResourceName), font.NewReference());

    TPDFPainter& painter = pages.Painter();
    painter.BeginText();
    painter.SetTextRenderMode(InvisibleRenderMode);
    // Zero matches no real value, because CheckWord requires size ≥ 0.01 and a positive width, so
    // the first word always sets both font and scaling.
    double size = 0;
    double scale = 0;
    for (const TTextWord& word : words) {
        if (word.Text.empty()) {
            continue;
        }
        const std::u16string codes = font.CodesFor(word.Text);
        if (word.Size != size) {
            size = word.Size;
            painter.SetFont(TPDFTextLayerFont::ResourceName, size);
        }
        // The word's own glyphs span its width; the space after them reaches beyond it,
        // into the gap before the next word.
        const double glyphsWidth =
            static_cast<double>(codes.size()) * TMetrics::Advance / TMetrics::UnitsPerEm * size;
        // Horizontal scaling is in percent. Glyphs coming to 15 points for a width of 30 give 200.
        // The space shown after the word is stretched the same way.
        if (const double wordScale = 100 * word.Width / glyphsWidth; wordScale != scale) {
            scale = wordScale;
            painter.SetHorizontalScaling(scale);
        }
        // The matrix only places the origin; size and scaling come from the text state set above.
        painter.SetTextMatrix(1, 0, 0, 1, word.Left, word.Baseline);
        painter.ShowCodes(codes + Space);
    }
    painter.EndText();
    // Comes after EndText so the map covers every code this call handed out.
    font.StoreToUnicode();
}

} // namespace velloc
