/*
 * Turns TIFF bytes held in memory into page records. Read checks the byte-order mark and the
 * number 42, then follows the directory chain from the header's offset, calling readDirectory for
 * each directory. readDirectory reads the 12-byte entries, cuts any entry whose values run past
 * the file, keeps the first value of most tags, and derives the compression, the per-inch
 * resolution and the rows per strip. It then copies each strip's bytes into the page. The running
 * strip-byte total in m_StripBytes is shared by all directories of one Read, which resets it, so
 * the size limits hold for the whole file.
 */
#include "engine/images/VellocTIFF.h"

#include "engine/support/VellocByteOrder.h"
#include "engine/support/VellocNumberText.h"

#include <algorithm>
#include <limits>
#include <set>

namespace velloc {

namespace {

// Tag numbers of the TIFF 6.0 standard.
enum TTag : uint16_t {
    TagWidth = 256,
    TagHeight = 257,
    TagBitsPerSample = 258,
    TagCompression = 259,
    TagPhotometric = 262,
    TagFillOrder = 266,
    TagStripOffsets = 273,
    TagSamplesPerPixel = 277,
    TagRowsPerStrip = 278,
    TagStripByteCounts = 279,
    TagResolutionX = 282,
    TagResolutionY = 283,
    TagPlanarConfiguration = 284,
    TagGroup3Options = 292,
    TagResolutionUnit = 296,
    TagPredictor = 317,
    TagSampleFormat = 339,
    TagColorMap = 320,
    TagTileWidth = 322,
    TagTileOffsets = 324,
    TagJPEGTables = 347,
    TagICCProfile = 34675,
};

// The ResolutionUnit value for centimetres; any other value, including the default 2 set in
// readDirectory, is read as inches.
constexpr uint32_t ResolutionUnitCentimetre = 3;

// Bytes of one value of each field type; 0 for types this reader does not know.
uint32_t TypeSize(uint16_t type)
{
    // An unknown type gives 0, which makes readDirectory skip the entry.
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    default:
        return 0;
    }
}

// One directory entry: where its values lie and how many there are, cut to what the file holds.
struct TEntry
{
    uint16_t Tag = 0;
    uint16_t Type = 0;
    // Count is cut in readDirectory to the whole values the file still holds; ValueOffset is the
    // entry's own 4-byte slot when the values fit there, else the offset read from that slot.
    uint64_t Count = 0;
    uint64_t ValueOffset = 0;
};

// A RATIONAL or SRATIONAL value at this offset; 0 for a zero denominator.
double RationalAt(const TByteOrderReader& reader, uint64_t offset)
{
    // The numerator lies in the first 4 bytes and the denominator in the next 4; 300/1 gives
    // 300.0, 72/0 gives 0.
    const uint32_t denominator = reader.Unsigned(offset + 4, 4);
    return denominator == 0 ? 0.0 : static_cast<double>(reader.Unsigned(offset, 4)) / denominator;
}

bool IsRational(const TEntry& entry)
{
    return entry.Type == 5 || entry.Type == 10;
}

// The value at position index as an unsigned integer (rationals give their quotient rounded
// half to even).
uint64_t IntegerAt(const TByteOrderReader& reader, const TEntry& entry, uint64_t index)
{
    const uint32_t size = TypeSize(entry.Type);
    // Rationals take 8 bytes per value, so index 2 lies 16 bytes in; 601/2 = 300.5 rounds to 300.
    const uint64_t offset = entry.ValueOffset + index * size;
    if (IsRational(entry)) {
        return static_cast<uint64_t>(RoundHalfEven(RationalAt(reader, offset)));
    }
    // DOUBLE and unknown types give 0.
    return size == 0 || size > 4 ? 0 : reader.Unsigned(offset, size);
}

// The first value as a number, rationals exactly.
double NumberOf(const TByteOrderReader& reader, const TEntry& entry)
{
    // Rationals keep their fraction here, which the resolution needs: 1/3 stays 0.333 instead of
    // rounding to 0.
    return IsRational(entry) ? RationalAt(reader, entry.ValueOffset)
                             : static_cast<double>(IntegerAt(reader, entry, 0));
}

std::vector<uint64_t> IntegersOf(const TByteOrderReader& reader, const TEntry& entry)
{
    std::vector<uint64_t> values;
    // Count was already cut to the values the file holds, so the reservation is bounded by the
    // file's size.
    values.reserve(static_cast<size_t>(entry.Count));
    for (uint64_t i = 0; i < entry.Count; ++i) {
        values.push_back(IntegerAt(reader, entry, i));
    }
    return values;
}

TTIFFCompression CompressionOf(uint32_t tag, uint32_t group3Options)
{
    switch (tag) {
    case 1:
        return TTIFFCompression::None;
    case 3:
        // Bit 0 of the Group 3 options marks 2-D coding; options 5 give CCITTGroup3TwoD, options 4
        // give CCITTGroup3OneD.
        return (group3Options & 1) != 0 ? TTIFFCompression::CCITTGroup3TwoD
                                        : TTIFFCompression::CCITTGroup3OneD;
    case 4:
        return TTIFFCompression::CCITTGroup4;
    case 5:
        return TTIFFCompression::LZW;
    // Adobe's code and the older one libtiff still reads.
    case 8:
    case 32946:
        return TTIFFCompression::Deflate;
    // Both JPEG codes map to one value; which one the file used stays in CompressionTag.
    case 6:
    case 7:
        return TTIFFCompression::JPEG;
    case 32773:
        return TTIFFCompression::PackBits;
    default:
        return TTIFFCompression::Unsupported;
    }
}

uint32_t RoundedResolution(double value, bool centimetres)
{
    // 118.11 per centimetre times 2.54 is 299.9994, which rounds to 300 per inch.
    const double perInch = centimetres ? value * 2.54 : value;
    // Clamping before the cast keeps the conversion defined: a negative value gives 0 and a huge
    // one gives 4294967295.
    return static_cast<uint32_t>(std::clamp(RoundHalfEven(perInch), 0.0, 4294967295.0));
}

} // namespace

uint32_t StripCount(const TTIFFPage& page)
{
    // Ceiling division: height 100 with 30 rows per strip gives 4 strips. readDirectory sets a
    // RowsPerStrip of 0 to the height, so callers must rule out a zero height first, as
    // TIFFPageProblem does.
    return (page.Height + page.RowsPerStrip - 1) / page.RowsPerStrip;
}

uint32_t StripRows(const TTIFFPage& page, uint32_t strip)
{
    // The last strip gets what is left: height 100 with 30 rows per strip gives strip 3 100 - 90 =
    // 10 rows. strip must be below StripCount, or the subtraction wraps.
    return std::min(page.RowsPerStrip, page.Height - strip * page.RowsPerStrip);
}

bool TPDFTIFF::Read(std::string_view file)
{
    // Every field is reset so that one object can read several files; m_File only views the
    // caller's bytes, which must stay valid while Read runs.
    m_File = file;
    m_Pages.clear();
    m_StripBytes = 0;
    m_FailureReason.clear();
    m_Warnings.clear();
    m_StripsPastEnd = 0;
    // The byte-order mark is checked before the size, so a short file without it gets "not a TIFF
    // file".
    if (!(file.starts_with("II") || file.starts_with("MM"))) {
        m_FailureReason = "not a TIFF file";
        return false;
    }
    if (file.size() < 8) {
        m_FailureReason = "the TIFF header is cut short";
        return false;
    }
    m_BigEndian = file.starts_with("MM");
    const TByteOrderReader reader(file, m_BigEndian);
    if (reader.Unsigned(2, 2) != 42) {
        // BigTIFF files hold 43 instead of 42 here, in one byte order or the other, so both raw
        // byte pairs are compared.
        m_FailureReason = file.substr(2, 2) == std::string_view("\0+", 2) ||
                                  file.substr(2, 2) == std::string_view("+\0", 2)
                              ? "BigTIFF files are not supported"
                              : "not a TIFF file (the number 42 is missing)";
        return false;
    }
    // A chain that comes back to a directory read before would never end.
    std::set<uint64_t> visited;
    // The header's offset of the first directory; an offset of 0 ends the loop at once and leaves
    // no pages.
    uint64_t offset = reader.Unsigned(4, 4);
    while (offset != 0) {
        // The limit is checked before the next directory is read, so at most MaxPages pages are
        // kept.
        if (m_Pages.size() >= MaxPages) {
            m_Warnings.push_back("TIFF directories after the " + std::to_string(MaxPages) +
                                 "th are not read");
            break;
        }
        if (!visited.insert(offset).second) {
            m_Warnings.push_back("the TIFF directory chain loops back to an earlier directory");
            break;
        }
        uint64_t next = 0;
        // readDirectory gives false either when the directory lies past the end, with
        // FailureReason still empty, or when the strip limits are hit, with FailureReason set;
        // only the first case adds a warning.
        if (!readDirectory(offset, next)) {
            if (m_FailureReason.empty()) {
                m_Warnings.push_back("a TIFF directory lies beyond the end of the file");
            }
            break;
        }
        offset = next;
    }
    // Strips that were cut short are counted over all pages and reported once, in the singular or
    // the plural.
    if (m_StripsPastEnd != 0) {
        m_Warnings.push_back(m_StripsPastEnd == 1
                                 ? "a TIFF strip runs past the end of the file"
                                 : std::to_string(m_StripsPastEnd) +
                                       " TIFF strips run past the end of the file");
    }
    return true;
}

bool TPDFTIFF::readDirectory(uint64_t offset, uint64_t& next)
{
    const TByteOrderReader reader(m_File, m_BigEndian);
    if (!reader.Holds(offset, 2)) {
        return false;
    }
    const uint32_t entryCount = reader.Unsigned(offset, 2);
    // Each entry takes 12 bytes: tag 2, type 2, count 4, then the value or its offset 4; 10
    // entries need 120 bytes after the count.
    if (!reader.Holds(offset + 2, uint64_t{entryCount} * 12)) {
        return false;
    }
    TTIFFPage page;
    std::vector<uint64_t> stripOffsets;
    std::vector<uint64_t> stripByteCounts;
    bool hasRowsPerStrip = false;
    uint32_t group3Options = 0;
    // ResolutionUnit defaults to 2 (inches) when the tag is missing.
    uint32_t resolutionUnit = 2;
    double resolutionX = 0;
    double resolutionY = 0;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const uint64_t at = offset + 2 + uint64_t{i} * 12;
        TEntry entry;
        entry.Tag = static_cast<uint16_t>(reader.Unsigned(at, 2));
        entry.Type = static_cast<uint16_t>(reader.Unsigned(at + 2, 2));
        entry.Count = reader.Unsigned(at + 4, 4);
        const uint32_t size = TypeSize(entry.Type);
        // Entries of unknown type or with no values are skipped, so the page keeps its defaults
        // for those tags.
        if (size == 0 || entry.Count == 0) {
            continue;
        }
        // Count is below 2^32 and size at most 8, so the product fits in 64 bits.
        const uint64_t bytes = entry.Count * size;
        // Values of 4 bytes or fewer lie in the entry itself: a SHORT with count 2 is read from at
        // + 8, while a LONG with count 2 is read from the offset stored there.
        entry.ValueOffset = bytes <= 4 ? at + 8 : reader.Unsigned(at + 8, 4);
        if (!reader.Holds(entry.ValueOffset, bytes)) {
            // Values beyond the end of the file: keep those that are there.
            const uint64_t available =
                entry.ValueOffset < m_File.size() ? m_File.size() - entry.ValueOffset : 0;
            // Only whole values count: 10 bytes left give 5 SHORTs, while 3 bytes give no
            // RATIONAL.
            entry.Count = available / size;
            if (entry.Count == 0) {
                continue;
            }
        }
        // Rational quotients can exceed 32 bits; such values are capped at the uint32 maximum.
        const auto first = static_cast<uint32_t>(
            std::min<uint64_t>(IntegerAt(reader, entry, 0), std::numeric_limits<uint32_t>::max()));
        switch (entry.Tag) {
        case TagWidth:
            page.Width = first;
            break;
        case TagHeight:
            page.Height = first;
            break;
        case TagBitsPerSample:
            page.BitsPerSample = first;
            break;
        case TagCompression:
            page.CompressionTag = first;
            break;
        case TagPhotometric:
            // Values above 7 leave the default 0; BlackIsZero is set only for value 1.
            if (first <= 7) {
                page.Photometric = first;
                page.BlackIsZero = first == 1;
            }
            break;
        case TagFillOrder:
            page.FillOrder = first;
            break;
        case TagStripOffsets:
            // Offsets and byte counts keep all their values; the two lists are paired by index
            // below.
            stripOffsets = IntegersOf(reader, entry);
            break;
        case TagSamplesPerPixel:
            page.SamplesPerPixel = first;
            break;
        case TagRowsPerStrip:
            page.RowsPerStrip = first;
            hasRowsPerStrip = true;
            break;
        case TagStripByteCounts:
            stripByteCounts = IntegersOf(reader, entry);
            break;
        case TagResolutionX:
            resolutionX = NumberOf(reader, entry);
            break;
        case TagResolutionY:
            resolutionY = NumberOf(reader, entry);
            break;
        case TagPlanarConfiguration:
            // Any value but 2 leaves the samples interleaved.
            page.Planar = first == 2;
            break;
        case TagGroup3Options:
            group3Options = first;
            // Bit 2 of the Group 3 options marks lines that start on byte boundaries.
            page.ByteAligned = (first & 4) != 0;
            break;
        case TagResolutionUnit:
            resolutionUnit = first;
            break;
        case TagPredictor:
            page.Predictor = first;
            break;
        case TagSampleFormat:
            page.SampleFormat = first;
            break;
        case TagColorMap:
            // Each value is cut to 16 bits.
            for (const uint64_t value : IntegersOf(reader, entry)) {
                page.ColorMap.push_back(static_cast<uint16_t>(value));
            }
            break;
        case TagTileWidth:
        // Either tag marks the page tiled; TIFFPageProblem turns such pages away.
        case TagTileOffsets:
            page.Tiled = true;
            break;
        case TagJPEGTables:
            // Count was cut to what the file holds, so substr stays inside the file; the bytes are
            // copied into the page.
            page.JPEGTables = std::string(m_File.substr(entry.ValueOffset, entry.Count * size));
            break;
        case TagICCProfile:
            page.ICCProfile = std::string(m_File.substr(entry.ValueOffset, entry.Count * size));
            break;
        default:
            break;
        }
    }

    // Done after the loop because the Group 3 options tag may come after the compression tag.
    page.Compression = CompressionOf(page.CompressionTag, group3Options);
    // Depths above 32 become 0; a PackBits page whose depth is then 0, from the tag or from this
    // step, is taken as 1-bit.
    if (page.BitsPerSample > 32) {
        page.BitsPerSample = 0;
    }
    if (page.BitsPerSample == 0 && page.Compression == TTIFFCompression::PackBits) {
        page.BitsPerSample = 1;
    }
    const bool centimetres = resolutionUnit == ResolutionUnitCentimetre;
    page.ResolutionX = RoundedResolution(resolutionX, centimetres);
    page.ResolutionY = RoundedResolution(resolutionY, centimetres);
    // Without the tag, or with a value that cannot be right, one strip holds the whole image.
    if (!hasRowsPerStrip || page.RowsPerStrip == 0 || page.RowsPerStrip > page.Height ||
        (stripOffsets.size() == 1 && page.RowsPerStrip <= 1)) {
        page.RowsPerStrip = page.Height;
    }

    // One strip is kept per offset, whatever the height needs; TIFFPageProblem checks that there
    // are enough.
    page.Strips.reserve(stripOffsets.size());
    for (size_t i = 0; i < stripOffsets.size(); ++i) {
        // Offsets past the end become the file size, which gives an empty strip.
        const uint64_t start = std::min<uint64_t>(stripOffsets[i], m_File.size());
        const uint64_t count =
            i < stripByteCounts.size() ? std::min(stripByteCounts[i], m_File.size() - start) : 0;
        if (i < stripByteCounts.size() && count < stripByteCounts[i]) {
            ++m_StripsPastEnd;
        }
        m_StripBytes += count;
        // The total runs over all pages of this Read; a 1 MiB file may give at most 4 MiB + 1 MiB
        // = 5 MiB of strip bytes before this fails.
        if (m_StripBytes > StripMemoryLimit ||
            m_StripBytes > StripOverlapFactor * m_File.size() + StripOverlapAllowance) {
            m_FailureReason = "the TIFF strips are too large";
            // Failing drops every page read so far, not only this one.
            m_Pages.clear();
            return false;
        }
        page.Strips.emplace_back(m_File.substr(start, count));
    }
    m_Pages.push_back(std::move(page));

    // The next-directory offset follows the entries; when it is cut off, 0 is given and the chain
    // ends here.
    const uint64_t nextAt = offset + 2 + uint64_t{entryCount} * 12;
    next = reader.Holds(nextAt, 4) ? reader.Unsigned(nextAt, 4) : 0;
    return true;
}

} // namespace velloc
