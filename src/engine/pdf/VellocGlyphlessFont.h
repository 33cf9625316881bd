#ifndef VELLOC_GLYPHLESS_FONT_H
#define VELLOC_GLYPHLESS_FONT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace velloc {

// The metrics of the blank TrueType font that carries invisible text, in font units.
struct TGlyphlessMetrics
{
    static constexpr uint16_t UnitsPerEm = 1000;
    // Every glyph advances by this much: half an em.
    static constexpr uint16_t Advance = 500;
    static constexpr int16_t Ascent = 800;
    static constexpr int16_t Descent = -200;
    static constexpr int16_t CapHeight = 700;
    // Glyph 0 is .notdef, glyph 1 the blank glyph every character is shown with.
    static constexpr uint16_t GlyphCount = 2;
    static constexpr uint16_t BlankGlyph = 1;
};

// The PostScript name of the font, also its family and full name.
constexpr std::string_view GlyphlessFontName = "VellocBlank";

// A complete TrueType font program (head, hhea, maxp, loca, glyf, hmtx, cmap, name, post and
// OS/2) with two glyphs, both without outlines and both TGlyphlessMetrics::Advance wide. Its
// cmap maps the space to the blank glyph; PDF readers reach that glyph through the CID font's
// own map instead. The bytes are the same on every call.
std::string GlyphlessFontProgram();

// The checksum of a font table: its big-endian 32-bit words added modulo 2^32, a last partial
// word padded with zeros.
uint32_t FontTableChecksum(std::string_view bytes);

} // namespace velloc

#endif
