#include "engine/pdf/VellocGlyphlessFont.h"

#include <array>
#include <utility>
#include <vector>

namespace velloc {

namespace {

using TMetrics = TGlyphlessMetrics;

// The whole-font checksum plus head's checkSumAdjustment comes to this.
constexpr uint32_t FontChecksumTarget = 0xB1B0AFBA;
// Where head keeps checkSumAdjustment.
constexpr size_t CheckSumAdjustmentOffset = 8;

// Big-endian fields of a font table.
class TTableBytes
{
  public:
    TTableBytes& U16(uint32_t value)
    {
        m_Bytes += static_cast<char>((value >> 8) & 0xFF);
        m_Bytes += static_cast<char>(value & 0xFF);
        return *this;
    }
    TTableBytes& I16(int32_t value) { return U16(static_cast<uint32_t>(value) & 0xFFFF); }
    TTableBytes& U32(uint32_t value) { return U16(value >> 16).U16(value & 0xFFFF); }
    // A 16.16 fixed-point number with a whole value.
    TTableBytes& Fixed(int32_t whole) { return U32(static_cast<uint32_t>(whole) << 16); }
    TTableBytes& I64(int64_t value)
    {
        const auto bits = static_cast<uint64_t>(value);
        return U32(static_cast<uint32_t>(bits >> 32)).U32(static_cast<uint32_t>(bits));
    }
    TTableBytes& Text(std::string_view text)
    {
        m_Bytes += text;
        return *this;
    }
    TTableBytes& Zeros(size_t count)
    {
        m_Bytes.append(count, '\0');
        return *this;
    }
    std::string Take() { return std::move(m_Bytes); }
    size_t Size() const { return m_Bytes.size(); }

  private:
    std::string m_Bytes;
};

std::string HeadTable()
{
    TTableBytes head;
    head.U16(1).U16(0);   // version 1.0
    head.Fixed(1);        // fontRevision
    head.U32(0);          // checkSumAdjustment, set once the whole font is known
    head.U32(0x5F0F3CF5); // magicNumber
    head.U16(0x0003);     // flags: baseline at y 0, left side bearing at x 0
    head.U16(TMetrics::UnitsPerEm);
    head.I64(0).I64(0); // created, modified: fixed, so that the bytes never change
    head.I16(0).I16(0); // xMin, yMin: no glyph has an outline
    head.I16(0).I16(0); // xMax, yMax
    head.U16(0);        // macStyle
    head.U16(3);        // lowestRecPPEM
    head.I16(2);        // fontDirectionHint
    head.I16(0);        // indexToLocFormat: short offsets
    head.I16(0);        // glyphDataFormat
    return head.Take();
}

std::string HheaTable()
{
    TTableBytes hhea;
    hhea.Fixed(1);
    hhea.I16(TMetrics::Ascent).I16(TMetrics::Descent).I16(0); // ascender, descender, lineGap
    hhea.U16(TMetrics::Advance);                              // advanceWidthMax
    hhea.I16(0).I16(0).I16(0);      // minLeftSideBearing, minRightSideBearing, xMaxExtent
    hhea.I16(1).I16(0).I16(0);      // caretSlopeRise, caretSlopeRun, caretOffset: upright
    hhea.Zeros(4 * 2);              // reserved
    hhea.I16(0);                    // metricDataFormat
    hhea.U16(TMetrics::GlyphCount); // numberOfHMetrics
    return hhea.Take();
}

std::string MaxpTable()
{
    TTableBytes maxp;
    maxp.Fixed(1);
    maxp.U16(TMetrics::GlyphCount);
    // maxPoints, maxContours, maxCompositePoints, maxCompositeContours
    maxp.U16(0).U16(0).U16(0).U16(0);
    maxp.U16(2); // maxZones: no twilight zone in use
    // maxTwilightPoints, maxStorage, maxFunctionDefs, maxInstructionDefs, maxStackElements,
    // maxSizeOfInstructions, maxComponentElements, maxComponentDepth
    maxp.Zeros(8 * 2);
    return maxp.Take();
}

// Both glyphs are empty: every offset is 0 and the glyf table has no bytes.
std::string LocaTable()
{
    TTableBytes loca;
    for (int glyph = 0; glyph <= TMetrics::GlyphCount; ++glyph) {
        loca.U16(0);
    }
    return loca.Take();
}

std::string HmtxTable()
{
    TTableBytes hmtx;
    for (int glyph = 0; glyph < TMetrics::GlyphCount; ++glyph) {
        hmtx.U16(TMetrics::Advance).I16(0);
    }
    return hmtx.Take();
}

// One Windows Unicode subtable of format 4: the space to the blank glyph, and the closing
// segment at U+FFFF that the format asks for.
std::string CmapTable()
{
    constexpr uint16_t Space = 0x20;
    constexpr uint16_t SegmentCount = 2;
    TTableBytes cmap;
    cmap.U16(0).U16(1);         // version, numTables
    cmap.U16(3).U16(1).U32(12); // Windows, Unicode BMP, subtable right after this record
    cmap.U16(4);                // format
    cmap.U16(16 + 8 * SegmentCount);
    cmap.U16(0);                 // language
    cmap.U16(2 * SegmentCount);  // segCountX2
    cmap.U16(4).U16(1).U16(0);   // searchRange, entrySelector, rangeShift for two segments
    cmap.U16(Space).U16(0xFFFF); // endCode
    cmap.U16(0);                 // reservedPad
    cmap.U16(Space).U16(0xFFFF); // startCode
    cmap.U16((TMetrics::BlankGlyph - Space) & 0xFFFF).U16(1); // idDelta
    cmap.U16(0).U16(0);                                       // idRangeOffset
    return cmap.Take();
}

struct TNameRecord
{
    uint16_t NameId;
    std::string_view Text;
};

// Family, subfamily, unique name, full name, version and PostScript name, each for Macintosh
// (Roman, one byte a character) and for Windows (UTF-16BE), records sorted as the format asks.
std::string NameTable()
{
    const std::array<TNameRecord, 6> names = {{{1, GlyphlessFontName},
                                               {2, "Regular"},
                                               {3, GlyphlessFontName},
                                               {4, GlyphlessFontName},
                                               {5, "Version 1.000"},
                                               {6, GlyphlessFontName}}};
    struct TPlatform
    {
        uint16_t Platform, Encoding, Language;
        bool Wide;
    };
    constexpr std::array<TPlatform, 2> platforms = {{{1, 0, 0, false}, {3, 1, 0x0409, true}}};
    const auto count = static_cast<uint16_t>(names.size() * platforms.size());

    TTableBytes records;
    TTableBytes strings;
    for (const TPlatform& platform : platforms) {
        for (const TNameRecord& name : names) {
            const size_t offset = strings.Size();
            for (const char c : name.Text) {
                if (platform.Wide) {
                    strings.U16(static_cast<unsigned char>(c));
                } else {
                    strings.Text(std::string_view(&c, 1));
                }
            }
            records.U16(platform.Platform).U16(platform.Encoding).U16(platform.Language);
            records.U16(name.NameId);
            records.U16(static_cast<uint32_t>(strings.Size() - offset));
            records.U16(static_cast<uint32_t>(offset));
        }
    }
    TTableBytes table;
    table.U16(0).U16(count).U16(6 + 12 * count);
    return table.Take() + records.Take() + strings.Take();
}

// Format 2 names the blank glyph "space" through the standard Macintosh glyph order.
std::string PostTable()
{
    constexpr uint16_t StandardNotdef = 0;
    constexpr uint16_t StandardSpace = 3;
    TTableBytes post;
    post.Fixed(2);
    post.Fixed(0);          // italicAngle
    post.I16(-100).I16(50); // underlinePosition, underlineThickness
    post.U32(1);            // isFixedPitch
    post.Zeros(4 * 4);      // memory use for downloaded fonts: unknown
    post.U16(TMetrics::GlyphCount);
    post.U16(StandardNotdef).U16(StandardSpace);
    return post.Take();
}

// Version 4. fsType 0 allows any embedding.
std::string Os2Table()
{
    TTableBytes os2;
    os2.U16(4);
    os2.I16(TMetrics::Advance);            // xAvgCharWidth
    os2.U16(400).U16(5);                   // usWeightClass normal, usWidthClass medium
    os2.U16(0);                            // fsType
    os2.I16(650).I16(600).I16(0).I16(75);  // subscript x size, y size, x offset, y offset
    os2.I16(650).I16(600).I16(0).I16(350); // superscript
    os2.I16(50).I16(300);                  // yStrikeoutSize, yStrikeoutPosition
    os2.I16(0);                            // sFamilyClass
    os2.Zeros(10);                         // panose: any
    os2.U32(1).U32(0).U32(0).U32(0);       // ulUnicodeRange: Basic Latin
    os2.Text("VLCN");                      // achVendID
    os2.U16(0x0040);                       // fsSelection: regular
    os2.U16(0x20).U16(0x20);               // usFirstCharIndex, usLastCharIndex: as the cmap
    os2.I16(TMetrics::Ascent).I16(TMetrics::Descent).I16(0); // sTypo ascender, descender, gap
    os2.U16(TMetrics::Ascent).U16(-TMetrics::Descent);       // usWinAscent, usWinDescent
    os2.U32(1).U32(0);                                       // ulCodePageRange: Latin 1
    os2.I16(500).I16(TMetrics::CapHeight);                   // sxHeight, sCapHeight
    os2.U16(0).U16(0x20).U16(0); // usDefaultChar, usBreakChar, usMaxContext
    return os2.Take();
}

struct TFontTable
{
    std::string_view Tag;
    std::string Bytes;
};

size_t Padded(size_t size)
{
    return (size + 3) & ~size_t{3};
}

void StoreU32(std::string& bytes, size_t at, uint32_t value)
{
    for (int shift = 24, i = 0; shift >= 0; shift -= 8, ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> shift) & 0xFF);
    }
}

} // namespace

uint32_t FontTableChecksum(std::string_view bytes)
{
    uint32_t sum = 0;
    for (size_t at = 0; at < bytes.size(); at += 4) {
        uint32_t word = 0;
        for (size_t i = 0; i < 4; ++i) {
            const uint32_t byte =
                at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0;
            word = (word << 8) | byte;
        }
        sum += word;
    }
    return sum;
}

std::string GlyphlessFontProgram()
{
    // Tags in ascending byte order, as the table directory lists them.
    std::vector<TFontTable> tables;
    tables.push_back({"OS/2", Os2Table()});
    tables.push_back({"cmap", CmapTable()});
    tables.push_back({"glyf", std::string()});
    tables.push_back({"head", HeadTable()});
    tables.push_back({"hhea", HheaTable()});
    tables.push_back({"hmtx", HmtxTable()});
    tables.push_back({"loca", LocaTable()});
    tables.push_back({"maxp", MaxpTable()});
    tables.push_back({"name", NameTable()});
    tables.push_back({"post", PostTable()});

    const auto count = static_cast<uint16_t>(tables.size());
    uint16_t power = 1;
    uint16_t entrySelector = 0;
    while (power * 2 <= count) {
        power = static_cast<uint16_t>(power * 2);
        ++entrySelector;
    }
    TTableBytes directory;
    directory.U32(0x00010000).U16(count);
    directory.U16(power * 16).U16(entrySelector).U16(count * 16 - power * 16);

    size_t offset = 12 + 16 * size_t{count};
    std::string body;
    size_t headOffset = 0;
    for (const TFontTable& table : tables) {
        directory.Text(table.Tag);
        directory.U32(FontTableChecksum(table.Bytes));
        directory.U32(static_cast<uint32_t>(offset));
        directory.U32(static_cast<uint32_t>(table.Bytes.size()));
        if (table.Tag == "head") {
            headOffset = offset;
        }
        body += table.Bytes;
        body.append(Padded(table.Bytes.size()) - table.Bytes.size(), '\0');
        offset += Padded(table.Bytes.size());
    }
    std::string font = directory.Take() + body;
    StoreU32(font, headOffset + CheckSumAdjustmentOffset,
             FontChecksumTarget - FontTableChecksum(font));
    return font;
}

} // namespace velloc
