// Whether a TIFF page's strips can go into a PDF as they are, and what the import needs to
// read JPEG strips; split from VellocTIFF.cpp, which reads the directories.
#include "engine/images/VellocTIFF.h"

#include "engine/images/VellocJPEG.h"

#include <string_view>

namespace velloc {

namespace {

// The three CCITT codings, which TIFFPageProblem limits to one bit per pixel.
bool IsCCITT(TTIFFCompression compression)
{
    return compression == TTIFFCompression::CCITTGroup3OneD ||
           compression == TTIFFCompression::CCITTGroup3TwoD ||
           compression == TTIFFCompression::CCITTGroup4;
}

} // namespace

std::string CompleteJPEGStrip(const std::string& strip, const std::string& tables)
{
    // Tables too short to hold SOI and EOI, or a strip without room for its SOI, give the strip
    // unchanged.
    if (tables.size() < 4 || strip.size() < 2) {
        return strip;
    }
    // The tables' first two bytes (their SOI) are dropped and a trailing EOI is removed, so the
    // tables can slot in after the strip's own SOI.
    std::string_view inner = std::string_view(tables).substr(2);
    if (inner.ends_with("\xFF\xD9")) {
        inner.remove_suffix(2);
    }
    std::string complete;
    complete.reserve(strip.size() + inner.size());
    // A strip of SOI then S and tables of SOI, T, EOI give SOI, T, S.
    complete.append(strip, 0, 2);
    complete.append(inner);
    complete.append(strip, 2);
    return complete;
}

uint32_t PhotometricComponents(uint32_t photometric)
{
    // 0 and 1 are gray, 3 is palette, 2 is RGB and 5 is separated (CMYK); all other values give 0.
    switch (photometric) {
    case 0:
    case 1:
    case 3:
        return 1;
    case 2:
        return 3;
    case 5:
        return 4;
    default:
        return 0;
    }
}

std::string TIFFPageProblem(const TTIFFPage& page)
{
    // The checks run in order and the first problem found is returned, so a tiled page with other
    // faults names only the tiling.
    if (page.Tiled) {
        return "tiled TIFF images are not supported";
    }
    if (page.Compression == TTIFFCompression::Unsupported) {
        return "TIFF compression " + std::to_string(page.CompressionTag) + " is not supported";
    }
    if (page.Width == 0 || page.Height == 0) {
        return "the TIFF page has no size";
    }
    // Width and height are checked first because StripCount needs a RowsPerStrip above 0, which a
    // non-zero height ensures after readDirectory.
    if (page.Strips.size() < StripCount(page)) {
        return "the TIFF page lacks strips";
    }
    if (page.Compression == TTIFFCompression::JPEG) {
        // JPEG strips are judged by their own headers once the shared tables are merged in; the
        // sample format, photometric and depth checks below do not apply to them.
        for (uint32_t i = 0; i < StripCount(page); ++i) {
            std::string problem = JPEGHeaderProblem(
                ReadJPEGHeader(CompleteJPEGStrip(page.Strips[i], page.JPEGTables)));
            if (!problem.empty()) {
                return "TIFF strip " + std::to_string(i + 1) + ": " + problem;
            }
        }
        return {};
    }
    // A PDF reads every sample as an unsigned integer.
    if (page.SampleFormat != 1) {
        return "TIFF samples of sample format " + std::to_string(page.SampleFormat) +
               " are not supported";
    }
    const uint32_t components = PhotometricComponents(page.Photometric);
    if (components == 0) {
        return "TIFF photometric interpretation " + std::to_string(page.Photometric) +
               " is not supported";
    }
    if (page.SamplesPerPixel != components) {
        return "TIFF images with " + std::to_string(page.SamplesPerPixel) +
               " samples per pixel are not supported for this colour model";
    }
    if (page.Planar && page.SamplesPerPixel > 1) {
        return "TIFF images with separate colour planes are not supported";
    }
    const uint32_t bits = page.BitsPerSample;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        return "TIFF images with " + std::to_string(bits) + " bits per sample are not supported";
    }
    if (IsCCITT(page.Compression) && (bits != 1 || components != 1)) {
        return "CCITT-compressed TIFF images must have one bit per pixel";
    }
    // A colour table has at most 256 entries in PDF.
    if (bits == 16 && page.Photometric == 3) {
        return "TIFF palette images with 16 bits per sample are not supported";
    }
    // Uncompressed strips that are cut short, and 16-bit pages, are completed in memory, up to
    // the whole page.
    const uint64_t rowBytes = (uint64_t{page.Width} * page.SamplesPerPixel * bits + 7) / 8;
    if ((page.Compression == TTIFFCompression::None || bits == 16) &&
        rowBytes > TPDFTIFF::StripMemoryLimit / page.Height) {
        return "the TIFF strips are too large";
    }
    const bool differenced =
        page.Compression == TTIFFCompression::LZW || page.Compression == TTIFFCompression::Deflate;
    // For LZW and Deflate only 1 (none) and 2 (horizontal differencing) are taken; other
    // compressions ignore the tag here.
    if (differenced && page.Predictor != 1 && page.Predictor != 2) {
        return "TIFF predictor " + std::to_string(page.Predictor) + " is not supported";
    }
    return {};
}

} // namespace velloc
