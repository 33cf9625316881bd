/*
 * Checks the embedded font program that GlyphlessFontProgram returns: a TrueType file of ten
 * tables holding two empty glyphs. The local helpers read big-endian 16- and 32-bit values and the
 * table directory, and TableBytes uses a directory record to slice out one table's bytes. The
 * first test pins FontTableChecksum down on small inputs. The next two verify the directory
 * header, every table checksum and the whole-font sum, then the glyph counts, loca offsets and
 * metrics. The last loads the program in FreeType as a PDF reader would.
 */
#include "engine/pdf/VellocGlyphlessFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

using namespace velloc;

namespace {

// Reads a big-endian 16-bit value. at() throws std::out_of_range when either byte lies past the
// end, so a short table makes the test fail instead of reading outside the string.
uint32_t U16At(const std::string& bytes, size_t at)
{
    return (uint32_t{static_cast<unsigned char>(bytes.at(at))} << 8) |
           static_cast<unsigned char>(bytes.at(at + 1));
}

// Joins two 16-bit reads with the high word first, so the bytes 00 01 00 00 give 0x00010000.
uint32_t U32At(const std::string& bytes, size_t at)
{
    return (U16At(bytes, at) << 16) | U16At(bytes, at + 2);
}

// Holds the three fields of one 16-byte directory record that follow its four-byte tag, in file
// order.
struct TTableEntry
{
    uint32_t Checksum = 0;
    uint32_t Offset = 0;
    uint32_t Length = 0;
};

// The table directory by tag, checked for order, alignment and bounds on the way.
std::map<std::string, TTableEntry> ReadDirectory(const std::string& font)
{
    std::map<std::string, TTableEntry> tables;
    // numTables sits at offset 4, after the 32-bit version. Records start at offset 12 and take 16
    // bytes each, so record i lies at 12 + 16i; the tenth record is at 156.
    const uint32_t count = U16At(font, 4);
    std::string previous;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t record = 12 + 16 * size_t{i};
        const std::string tag = font.substr(record, 4);
        // std::string compares raw bytes, so ascending order puts "OS/2" with its capital O before
        // "cmap". The first tag is compared with the empty string, which is less than any tag.
        EXPECT_LT(previous, tag) << "tags out of order";
        previous = tag;
        const TTableEntry entry{U32At(font, record + 4), U32At(font, record + 8),
                                U32At(font, record + 12)};
        // A table must start on a four-byte boundary and lie wholly inside the font. Widening to
        // size_t keeps offset + length from wrapping in 32 bits.
        EXPECT_EQ(entry.Offset % 4, 0u) << tag;
        EXPECT_LE(size_t{entry.Offset} + entry.Length, font.size()) << tag;
        tables[tag] = entry;
    }
    return tables;
}

std::string TableBytes(const std::string& font, const TTableEntry& entry)
{
    return font.substr(entry.Offset, entry.Length);
}

} // namespace

// FontTableChecksum adds big-endian 32-bit words modulo 2^32 and pads a short tail with zeros. The
// single byte 01 reads as 01 00 00 00, 0xFFFFFFFF + 2 wraps to 1, and the six-byte row adds
// 0x00000001 and 0x02030000 to give 0x02030001. An empty input sums to 0.
TEST(VellocGlyphlessFont, SumsTableWordsWithPaddingAndWrapping)
{
    const struct
    {
        std::string Bytes;
        uint32_t Sum;
    } rows[] = {
        {"", 0},
        {std::string("\x01", 1), 0x01000000},
        {std::string("\x00\x00\x00\x01\x00\x00\x00\x02", 8), 3},
        {std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x02", 8), 1},
        {std::string("\x00\x00\x00\x01\x02\x03", 6), 0x02030001},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Bytes.size());
        EXPECT_EQ(FontTableChecksum(row.Bytes), row.Sum);
    }
}

// Every table's checksum is right, head's with its adjustment taken out, and the adjustment
// brings the whole font to the sum the format asks for.
TEST(VellocGlyphlessFont, HasADirectoryWithRightChecksums)
{
    const std::string font = GlyphlessFontProgram();
    // Two calls must return identical bytes.
    EXPECT_EQ(font, GlyphlessFontProgram());
    ASSERT_GE(font.size(), 12u);
    // 0x00010000 is the sfnt version of a TrueType-outline font, and ten tables follow it.
    EXPECT_EQ(U32At(font, 0), 0x00010000u);
    EXPECT_EQ(U16At(font, 4), 10u);
    // searchRange, entrySelector and rangeShift for ten tables.
    EXPECT_EQ(U16At(font, 6), 128u);
    EXPECT_EQ(U16At(font, 8), 3u);
    EXPECT_EQ(U16At(font, 10), 32u);
    // The font is padded to a multiple of four so that the whole-font sum counts only whole words.
    EXPECT_EQ(font.size() % 4, 0u);

    const auto tables = ReadDirectory(font);
    // The ten tags are listed in sorted byte order, and each must appear exactly once.
    for (const char* tag :
         {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"}) {
        SCOPED_TRACE(tag);
        ASSERT_EQ(tables.count(tag), 1u);
        std::string bytes = TableBytes(font, tables.at(tag));
        if (std::string_view(tag) == "head") {
            // Offset 12 of head holds the fixed magic number the format requires. Offset 8 holds
            // checkSumAdjustment, and head's checksum is computed with that field zeroed, so it is
            // cleared before summing.
            EXPECT_EQ(U32At(bytes, 12), 0x5F0F3CF5u);
            bytes.replace(8, 4, 4, '\0');
        }
        EXPECT_EQ(FontTableChecksum(bytes), tables.at(tag).Checksum);
    }
    // The directory records and every checksum are part of this sum, so changing any table or
    // record without recomputing the adjustment breaks this check.
    EXPECT_EQ(FontTableChecksum(font), 0xB1B0AFBAu);
}

// Two glyphs, both empty: loca's short offsets all end where glyf does, and the metrics give
// every glyph the same advance.
TEST(VellocGlyphlessFont, HasTwoEmptyGlyphsOfOneAdvance)
{
    const std::string font = GlyphlessFontProgram();
    const auto tables = ReadDirectory(font);
    const std::string head = TableBytes(font, tables.at("head"));
    const std::string maxp = TableBytes(font, tables.at("maxp"));
    const std::string hhea = TableBytes(font, tables.at("hhea"));
    const std::string hmtx = TableBytes(font, tables.at("hmtx"));
    const std::string loca = TableBytes(font, tables.at("loca"));
    const uint32_t glyfLength = tables.at("glyf").Length;

    // In head, unitsPerEm sits at offset 18 and indexToLocFormat at offset 50; a value of 0 there
    // means loca stores byte offsets halved. 54 bytes is head's full length.
    EXPECT_EQ(U16At(head, 18), TGlyphlessMetrics::UnitsPerEm);
    EXPECT_EQ(U16At(head, 50), 0u) << "short loca offsets";
    EXPECT_EQ(head.size(), 54u);
    // maxp holds numGlyphs at offset 4, and here it must be 2.
    EXPECT_EQ(U16At(maxp, 4), 2u);
    EXPECT_EQ(maxp.size(), 32u);
    EXPECT_EQ(hhea.size(), 36u);
    // hhea holds numberOfHMetrics at offset 34. With a value of 2, hmtx holds two four-byte pairs
    // of advance and left side bearing, 8 bytes in all, with the advances at offsets 0 and 4.
    EXPECT_EQ(U16At(hhea, 34), 2u);
    ASSERT_EQ(hmtx.size(), 8u);
    EXPECT_EQ(U16At(hmtx, 0), TGlyphlessMetrics::Advance);
    EXPECT_EQ(U16At(hmtx, 4), TGlyphlessMetrics::Advance);
    // Short loca has numGlyphs + 1 two-byte entries, so 3 entries take 6 bytes.
    ASSERT_EQ(loca.size(), 2u * 3);
    uint32_t previous = 0;
    for (size_t glyph = 0; glyph <= 2; ++glyph) {
        // Each short entry is doubled back into a byte offset. The offsets must never decrease or
        // pass glyf's length, and the last one must land exactly on glyf's end.
        const uint32_t offset = 2 * U16At(loca, 2 * glyph);
        EXPECT_GE(offset, previous);
        EXPECT_LE(offset, glyfLength);
        previous = offset;
    }
    EXPECT_EQ(previous, glyfLength);
    // fsType, at offset 8 of OS/2, must be 0, which puts no restriction on embedding.
    EXPECT_EQ(TableBytes(font, tables.at("OS/2")).size(), 96u);
    EXPECT_EQ(U16At(TableBytes(font, tables.at("OS/2")), 8), 0u) << "fsType allows embedding";
}

// FreeType, which PDF readers load embedded fonts with, takes the program as it is.
TEST(VellocGlyphlessFont, LoadsInFreeType)
{
    // Every FreeType call checked here returns 0 on success. The face reads the program from
    // font's memory, so font must outlive the face until FT_Done_Face.
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const std::string font = GlyphlessFontProgram();
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()),
                                 static_cast<FT_Long>(font.size()), 0, &face),
              0);
    EXPECT_EQ(face->num_glyphs, 2);
    EXPECT_EQ(face->units_per_EM, TGlyphlessMetrics::UnitsPerEm);
    EXPECT_EQ(face->ascender, TGlyphlessMetrics::Ascent);
    EXPECT_EQ(face->descender, TGlyphlessMetrics::Descent);
    EXPECT_TRUE(FT_IS_SFNT(face));
    EXPECT_TRUE(FT_IS_FIXED_WIDTH(face));
    EXPECT_STREQ(FT_Get_Postscript_Name(face), std::string(GlyphlessFontName).c_str());
    EXPECT_STREQ(face->family_name, std::string(GlyphlessFontName).c_str());
    // cmap must map the space character to the blank glyph.
    EXPECT_EQ(FT_Get_Char_Index(face, ' '), TGlyphlessMetrics::BlankGlyph);
    for (FT_UInt glyph = 0; glyph < 2; ++glyph) {
        SCOPED_TRACE(glyph);
        // FT_LOAD_NO_SCALE keeps advances in font units, so they compare directly with Advance. An
        // outline with zero points shows the glyph is empty.
        ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(face->glyph->advance.x, TGlyphlessMetrics::Advance);
        EXPECT_EQ(face->glyph->outline.n_points, 0);
    }
    char name[32] = {};
    // The post table must carry glyph names, and the blank glyph's name must be "space".
    ASSERT_EQ(FT_Get_Glyph_Name(face, TGlyphlessMetrics::BlankGlyph, name, sizeof name), 0);
    EXPECT_STREQ(name, "space");
    // Rendering at a size goes through the hinter as a reader's would.
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 24), 0);
    // Rendering at 24 pixels scales and rasterises an empty outline, and this must still succeed.
    EXPECT_EQ(FT_Load_Glyph(face, TGlyphlessMetrics::BlankGlyph, FT_LOAD_RENDER), 0);
    // The face is released before the library it was created from.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
