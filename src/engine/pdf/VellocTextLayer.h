#ifndef VELLOC_TEXT_LAYER_H
#define VELLOC_TEXT_LAYER_H

#include "engine/pdf/VellocTextWord.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velloc {

class TPDFDocument;
class TPDFDictionary;
class TPDFIndRef;
class TPDFStream;

// The font of a document's invisible text: a Type0 font with the Identity-H encoding over one
// CIDFontType2 font whose embedded program has a single blank glyph, which every CID shows. The
// character codes are the text's UTF-16 code units, so the ToUnicode map is the identity; a
// character beyond the BMP gets a code of its own from the surrogate range, which cannot stand
// for a character by itself, and the map names the pair of surrogates it stands for.
class TPDFTextLayerFont
{
  public:
    // The name under which pages list the font in their resources.
    static constexpr std::string_view ResourceName = "VellocTx";
    // Codes for characters beyond the BMP: as many as the surrogate range holds. Later ones
    // show as U+FFFD.
    static constexpr char16_t FirstSupplementaryCode = 0xD800;
    static constexpr char16_t LastSupplementaryCode = 0xDFFF;

    // Makes the font's objects indirect objects of the document.
    explicit TPDFTextLayerFont(TPDFDocument& document);
    TPDFTextLayerFont(const TPDFTextLayerFont&) = delete;
    TPDFTextLayerFont& operator=(const TPDFTextLayerFont&) = delete;

    // A new reference to the Type0 font, for a page's resources.
    TPDFIndRef* NewReference() const;
    // The codes that show the text, one per character; a surrogate without its partner shows
    // as U+FFFD. New codes beyond the BMP enter the ToUnicode map with the next
    // StoreToUnicode.
    std::u16string CodesFor(std::u16string_view text);
    // Writes the ToUnicode map anew when CodesFor gave out new codes since the last time.
    void StoreToUnicode();

  private:
    TPDFDocument& m_Document;
    TPDFDictionary* m_Font = nullptr;
    TPDFStream* m_ToUnicode = nullptr;
    // The characters beyond the BMP by code, from FirstSupplementaryCode on, and back.
    std::vector<char32_t> m_Supplementary;
    std::unordered_map<char32_t, char16_t> m_SupplementaryCodes;
    bool m_ToUnicodeStale = false;
};

// The ToUnicode CMap of the font: identity ranges for every code outside the surrogate range,
// at most 100 to a block and each within one first byte, then one entry for each character
// beyond the BMP, the first at FirstSupplementaryCode.
std::string TextLayerToUnicode(std::span<const char32_t> supplementary);

// Writes the words, in points from the page's lower left corner, over the current page as one
// text object in render mode 3, found by a search and copied with a selection but never
// painted. Each word starts at its left end on its baseline, is stretched so that its glyphs
// span its width and ends with a space, so that the words of a line are copied with spaces
// between them. The document's text layer font joins the page's resources. Words without text
// are left out, though their numbers are checked all the same; no words at all write nothing.
// Raises EVellocError (TextPlacement), with nothing written, when there is no current page or a
// word has a size or width that is not positive or a position that is not a finite number.
void PlaceInvisibleWords(TPDFDocument& document, std::span<const TTextWord> words);

} // namespace velloc

#endif
