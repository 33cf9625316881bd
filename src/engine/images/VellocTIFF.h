#ifndef VELLOC_TIFF_H
#define VELLOC_TIFF_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloc {

// How a TIFF page's strips are compressed, as far as PDF can take them.
enum class TTIFFCompression : uint8_t {
    Unsupported,
    None,
    CCITTGroup3OneD,
    CCITTGroup3TwoD,
    CCITTGroup4,
    LZW,
    // zlib streams, as PDF's FlateDecode reads them.
    Deflate,
    JPEG,
    PackBits
};

// One image file directory: the tags an image XObject is built from. For tags with several
// values the first counts.
struct TTIFFPage
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    TTIFFCompression Compression = TTIFFCompression::Unsupported;
    // The compression tag as it stands in the file, for messages; 1 when the tag is missing.
    uint32_t CompressionTag = 1;
    // 0 to 7; other values of the tag are not taken.
    uint32_t Photometric = 0;
    bool BlackIsZero = false;
    // Dots per inch or per unit of the file, whole numbers; centimetres are turned into inches.
    uint32_t ResolutionX = 0;
    uint32_t ResolutionY = 0;
    // Never 0 and never above the height once the directory is read.
    uint32_t RowsPerStrip = 0;
    // The TIFF defaults of tags a file may leave out.
    uint32_t BitsPerSample = 1;
    uint32_t SamplesPerPixel = 1;
    uint32_t Predictor = 1;
    // 1 unsigned integers; 2 signed, 3 floating point.
    uint32_t SampleFormat = 1;
    uint32_t FillOrder = 0;
    // The bytes of each strip, in strip order; a strip without a byte count is empty.
    std::vector<std::string> Strips;
    // Group 3 lines start on byte boundaries.
    bool ByteAligned = false;
    // Red, green and blue thirds of 16-bit values, unchanged.
    std::vector<uint16_t> ColorMap;
    // Samples stored in separate planes.
    bool Planar = false;
    // Organised in tiles rather than strips.
    bool Tiled = false;
    // Quantisation and Huffman tables that abbreviated JPEG strips leave out, with their SOI and
    // EOI markers.
    std::string JPEGTables;
    // The ICC profile embedded in the directory, unchecked; empty without one.
    std::string ICCProfile;
};

// How many strips the page's height needs, and the rows of one of them (the last may have
// fewer); RowsPerStrip must be at least 1.
uint32_t StripCount(const TTIFFPage& page);
uint32_t StripRows(const TTIFFPage& page, uint32_t strip);

// Strips written with shared tables (JPEGTables) leave them out; the tables go right after the
// strip's SOI marker, which makes the strip a complete JPEG file again.
std::string CompleteJPEGStrip(const std::string& strip, const std::string& tables);

// Colour components of the photometric interpretations the strip path takes; 0 for others.
uint32_t PhotometricComponents(uint32_t photometric);

// Why the page's strips cannot go into a PDF as they are (the page is then decoded instead);
// empty when they can.
std::string TIFFPageProblem(const TTIFFPage& page);

// Reads a TIFF file into one page record per directory of the chain that starts after the
// header. Works on bytes in memory; the strip bytes are copied into the records.
class TPDFTIFF
{
  public:
    // Most strip bytes one file may give, counted over all pages.
    static constexpr uint64_t StripMemoryLimit = uint64_t{1} << 30;
    // Strips are copies of the file's bytes. Those of a sound file do not overlap, so they add
    // up to less than the file; strips that point at the same bytes again and again may add up
    // to at most StripOverlapFactor times the file's size plus StripOverlapAllowance, so that
    // a small file cannot make the reader copy a gigabyte.
    static constexpr uint64_t StripOverlapFactor = 4;
    static constexpr uint64_t StripOverlapAllowance = uint64_t{1} << 20;
    // Directories after this many are not read.
    static constexpr size_t MaxPages = 65536;

    // False when the bytes do not start with "II" or "MM" and the number 42; FailureReason then
    // says so. A chain that breaks off, loops back or points past the end keeps the pages read
    // before; that, and strips beyond the end of the file (cut to what is there), are named in
    // Warnings.
    bool Read(std::string_view file);

    const std::vector<TTIFFPage>& Pages() const { return m_Pages; }
    bool BigEndian() const { return m_BigEndian; }
    const std::string& FailureReason() const { return m_FailureReason; }
    const std::vector<std::string>& Warnings() const { return m_Warnings; }

  private:
    bool readDirectory(uint64_t offset, uint64_t& next);

    std::string_view m_File;
    bool m_BigEndian = false;
    uint64_t m_StripBytes = 0;
    std::vector<TTIFFPage> m_Pages;
    std::string m_FailureReason;
    std::vector<std::string> m_Warnings;
    uint64_t m_StripsPastEnd = 0;
};

} // namespace velloc

#endif
