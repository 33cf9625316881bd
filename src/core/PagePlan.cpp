#include "core/PagePlan.h"

#include "core/StreamReaders.h"
#include "engine/images/VellocAPNG.h"
#include "engine/images/VellocImage.h"
#include "engine/images/VellocJPX.h"
#include "engine/images/VellocTIFF.h"
#include "engine/pdf/VellocPageTree.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocUnicode.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <sstream>

namespace pagewell {

namespace {

constexpr double MillimetresPerPoint = 25.4 / 72.0;

std::string Decimal(double value, int decimals)
{
    std::string result = FixedDecimal(value, decimals);
    // "127.0" reads better as "127".
    if (result.find('.') != std::string::npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.') {
            result.pop_back();
        }
    }
    return result;
}

// The PNG file's signature and IHDR chunk, up to the interlace method; false when the file is
// shorter.
using TPngHeader = std::array<uint8_t, 29>;

bool ReadPngHeader(velloc::TVellocStream& file, TPngHeader& header)
{
    return file.Seek(0, velloc::TSeekOrigin::Start) == 0 &&
           file.Read(header.data(), header.size()) == static_cast<int64_t>(header.size());
}

// The colour type and interlace method: data without alpha and without interlacing is handed on
// as it is.
bool PngPassesThrough(const TPngHeader& header)
{
    const uint8_t colorType = header[25];
    return colorType != 4 && colorType != 6 && header[28] == 0;
}

// 1-bit gray or palette samples, which a compact run tries fax coding on.
bool PngIsBilevel(const TPngHeader& header)
{
    return header[24] == 1 && (header[25] == 0 || header[25] == 3);
}

// 1-bit pages of one sample whose strips the converter decodes; pages fax-coded already keep
// their data.
bool TiffIsBilevel(velloc::TVellocStream& file, uint32_t frame)
{
    const TTiffHandle tiff = OpenTiffOnStream(file);
    if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(frame)) == 0) {
        return false;
    }
    uint16_t compression = COMPRESSION_NONE;
    uint16_t bits = 1;
    uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    const bool decoded = compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
                         compression == COMPRESSION_ADOBE_DEFLATE ||
                         compression == COMPRESSION_DEFLATE || compression == COMPRESSION_PACKBITS;
    return bits == 1 && samples == 1 && decoded;
}

// A BMP file of 1 bit per pixel whose two colours are black and white, in either order.
bool BmpIsBilevel(velloc::TVellocStream& file)
{
    unsigned char header[30] = {};
    if (file.Seek(0, velloc::TSeekOrigin::Start) != 0 ||
        file.Read(header, sizeof header) != sizeof header || header[28] != 1 || header[29] != 0) {
        return false;
    }
    const uint32_t infoSize =
        header[14] | header[15] << 8 | header[16] << 16 | static_cast<uint32_t>(header[17]) << 24;
    unsigned char palette[8] = {};
    if (infoSize < 40 || infoSize > 124 ||
        file.Seek(14 + infoSize, velloc::TSeekOrigin::Start) != 14 + int64_t{infoSize} ||
        file.Read(palette, sizeof palette) != sizeof palette) {
        return false;
    }
    auto gray = [&](int entry, unsigned char level) {
        return palette[entry * 4] == level && palette[entry * 4 + 1] == level &&
               palette[entry * 4 + 2] == level;
    };
    return (gray(0, 0) && gray(1, 255)) || (gray(0, 255) && gray(1, 0));
}

// A GIF file whose global colour table holds black and white only, in either order: compact
// runs take its picture a bit a pixel when no frame adds another colour.
bool GifIsBilevel(velloc::TVellocStream& file)
{
    unsigned char head[19] = {};
    if (file.Seek(0, velloc::TSeekOrigin::Start) != 0 ||
        file.Read(head, sizeof head) != sizeof head || (head[10] & 0x87) != 0x80) {
        return false;
    }
    const unsigned char* table = head + 13;
    auto gray = [&](int entry, unsigned char level) {
        return table[entry * 3] == level && table[entry * 3 + 1] == level &&
               table[entry * 3 + 2] == level;
    };
    return (gray(0, 0) && gray(1, 255)) || (gray(0, 255) && gray(1, 0));
}

// Strips of every compression but PackBits keep their data; PackBits data is deflated on top,
// and 16-bit samples are decoded and deflated anew.
bool TiffPassesThrough(velloc::TVellocStream& file, uint32_t frame)
{
    const TTiffHandle tiff = OpenTiffOnStream(file);
    uint16_t compression = COMPRESSION_NONE;
    uint16_t bits = 1;
    if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(frame)) == 0) {
        return false;
    }
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    return compression != COMPRESSION_PACKBITS && bits != 16;
}

// The file's bytes from its start; empty when it cannot be read.
std::string WholeFile(velloc::TVellocStream& file)
{
    const int64_t size = file.Size();
    if (size <= 0 || file.Seek(0, velloc::TSeekOrigin::Start) != 0) {
        return {};
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    int64_t got = 0;
    for (int64_t part = 1; got < size && part > 0; got += part) {
        part = std::max<int64_t>(file.Read(bytes.data() + got, size - got), 0);
    }
    bytes.resize(static_cast<size_t>(got));
    file.Seek(0, velloc::TSeekOrigin::Start);
    return bytes;
}

// Why the engine cannot take the TIFF page's strips as they are, as the import finds it; empty
// when it can.
std::string TiffStripProblem(velloc::TVellocStream& file, uint32_t frame)
{
    velloc::TPDFTIFF reader;
    if (!reader.Read(WholeFile(file)) || frame >= reader.Pages().size()) {
        return {};
    }
    return velloc::TIFFPageProblem(reader.Pages()[frame]);
}

// Why a TIFF page is decoded by libtiff and written anew rather than going in by its strips,
// empty when its strips go in.
std::string TiffReencodeReason(velloc::TVellocStream& file, uint32_t frame)
{
    const std::string problem = TiffStripProblem(file, frame);
    if (problem.empty()) {
        return {};
    }
    const TTiffHandle tiff = OpenTiffOnStream(file);
    if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(frame)) == 0) {
        return {};
    }
    uint16_t compression = COMPRESSION_NONE;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    const bool knownCompression =
        compression == COMPRESSION_NONE || compression == COMPRESSION_CCITTFAX3 ||
        compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_LZW ||
        compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
        compression == COMPRESSION_JPEG || compression == COMPRESSION_PACKBITS;
    const uint16_t colors = photometric == PHOTOMETRIC_RGB         ? 3
                            : photometric == PHOTOMETRIC_SEPARATED ? 4
                                                                   : 1;
    if (TIFFIsTiled(tiff.get()) != 0) {
        return "the page is stored in tiles";
    }
    if (!knownCompression) {
        return "the page's compression (" + std::to_string(compression) + ") is not one PDF has";
    }
    if (photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB ||
        photometric == PHOTOMETRIC_ITULAB) {
        return "the page's CIELab colours are turned into RGB";
    }
    if (compression != COMPRESSION_JPEG && photometric > PHOTOMETRIC_SEPARATED) {
        return "the page's colours are turned into RGB";
    }
    if (samples > colors && compression != COMPRESSION_JPEG) {
        return "the page has an alpha channel, kept as a soft mask";
    }
    if (planar == PLANARCONFIG_SEPARATE && samples > 1) {
        return "the page's colours lie in separate planes";
    }
    if (format == SAMPLEFORMAT_IEEEFP) {
        return "the page's floating-point samples are scaled to 16 bits";
    }
    if (bits > 8 && bits != 16) {
        return "the page's " + std::to_string(bits) + "-bit samples are scaled to 16 bits";
    }
    return "the page's strips cannot go in as they are (" + problem + ")";
}

// The file's bytes go into the PDF as they are when its header allows it; the file is read
// whole, as the box lengths are checked against its end.
// The pass-through rule the file breaks, empty when it keeps them all (a damaged file is named
// by the run, not here).
std::string JPEG2000ReencodeReason(velloc::TVellocStream& file)
{
    const std::string bytes = WholeFile(file);
    if (bytes.empty()) {
        return {};
    }
    const velloc::TJPXHeader header = velloc::ReadJPXHeader(bytes);
    return velloc::JPXHeaderProblem(header).empty() ? velloc::JPXPassThroughProblem(header)
                                                    : std::string();
}

const char* Orientation(const TPageSize& size)
{
    if (size.WidthPt > size.HeightPt) {
        return "landscape";
    }
    return size.WidthPt < size.HeightPt ? "portrait" : "square";
}

// How the image is turned to stand upright, by its EXIF orientation; empty for upright.
const char* TurnText(int32_t orientation)
{
    switch (orientation) {
    case 2:
        return "mirrored left to right";
    case 3:
        return "turned 180 degrees";
    case 4:
        return "mirrored top to bottom";
    case 5:
        return "mirrored left to right and turned 90 degrees anticlockwise";
    case 6:
        return "turned 90 degrees clockwise";
    case 7:
        return "mirrored left to right and turned 90 degrees clockwise";
    case 8:
        return "turned 90 degrees anticlockwise";
    default:
        return "";
    }
}

std::string PointsText(double width, double height)
{
    return Decimal(width, 2) + " x " + Decimal(height, 2) + " pt";
}

// ", user unit 2" for a page too large for readers in points, which the PDF states in units of
// that many points.
std::string UserUnitText(const TPageSize& size)
{
    const double unit = velloc::TPDFPageTree::UserUnitFor(size.WidthPt, size.HeightPt);
    return unit == 1 ? std::string() : ", user unit " + Decimal(unit, 0);
}

// The image's size on the page when it does not cover the page exactly.
std::string ImageOnPageText(const TPagePlacement& place)
{
    const bool fillsPage = place.LeftPt == 0 && place.TopPt == 0 &&
                           place.WidthPt == place.Page.WidthPt &&
                           place.HeightPt == place.Page.HeightPt;
    return fillsPage ? std::string() : ", image " + PointsText(place.WidthPt, place.HeightPt);
}

std::string StorageText(const TPagePlan& plan)
{
    if (plan.FaxIfSmaller) {
        return plan.PassedThrough ? "passed through, or re-encoded as CCITT G4 if smaller"
                                  : "re-encoded, as CCITT G4 if smaller";
    }
    if (plan.PassedThrough) {
        return "passed through";
    }
    return plan.ReencodeReason.empty() ? "re-encoded" : "re-encoded, as " + plan.ReencodeReason;
}

} // namespace

void DescribeSource(TPagePlan& plan, velloc::TVellocStream& file, bool compact)
{
    plan.PassedThrough = false;
    plan.ReencodeReason.clear();
    plan.FaxIfSmaller = false;
    switch (velloc::DetectImageFormat(file)) {
    case velloc::TImageFormat::PNG: {
        plan.Format = "PNG";
        // An animated PNG file's own image, apart from its animation, is read as a still file.
        if (!plan.Source.DefaultPicture && velloc::DeclaresAPNGAnimation(file)) {
            plan.ReencodeReason = "an animation's frames are composed";
            break;
        }
        TPngHeader header{};
        const bool read = ReadPngHeader(file, header);
        plan.PassedThrough = read && PngPassesThrough(header);
        plan.FaxIfSmaller = read && compact && PngIsBilevel(header);
        break;
    }
    case velloc::TImageFormat::JPEG:
        plan.Format = "JPEG";
        plan.PassedThrough = true;
        break;
    case velloc::TImageFormat::JPEG2000:
        plan.Format = "JPEG 2000";
        plan.ReencodeReason = JPEG2000ReencodeReason(file);
        plan.PassedThrough = plan.ReencodeReason.empty();
        break;
    case velloc::TImageFormat::TIFF:
        plan.Format = "TIFF";
        plan.ReencodeReason = TiffReencodeReason(file, plan.Source.Frame);
        plan.PassedThrough =
            plan.ReencodeReason.empty() && TiffPassesThrough(file, plan.Source.Frame);
        plan.FaxIfSmaller = compact && TiffIsBilevel(file, plan.Source.Frame);
        break;
    case velloc::TImageFormat::GIF:
        plan.Format = "GIF";
        plan.FaxIfSmaller = compact && GifIsBilevel(file);
        break;
    case velloc::TImageFormat::BMP:
        plan.Format = "BMP";
        plan.FaxIfSmaller = compact && BmpIsBilevel(file);
        break;
    case velloc::TImageFormat::WebP:
        plan.Format = "WebP";
        break;
    case velloc::TImageFormat::HEIF:
        plan.Format = "HEIF";
        break;
    case velloc::TImageFormat::AVIF:
        plan.Format = "AVIF";
        break;
    default:
        plan.Format = "unknown";
        break;
    }
}

std::string PagePlanLine(int32_t pageNumber, const TPagePlan& plan)
{
    const TImageMeasure& measure = plan.Measure;
    const TPageSize& size = plan.Placement.Page;
    const std::string turn = TurnText(plan.Orientation);
    return "page " + std::to_string(pageNumber) + ": " +
           PageSourceName(velloc::Utf16ToUtf8(plan.Source.File), plan.Source) + ": " + plan.Format +
           ", " + std::to_string(measure.Width) + " x " + std::to_string(measure.Height) + " px, " +
           std::to_string(ResolutionDpi(measure.DotsPerMeterX)) + " x " +
           std::to_string(ResolutionDpi(measure.DotsPerMeterY)) + " dpi, " +
           PointsText(size.WidthPt, size.HeightPt) + " (" +
           Decimal(size.WidthPt * MillimetresPerPoint, 1) + " x " +
           Decimal(size.HeightPt * MillimetresPerPoint, 1) + " mm" + UserUnitText(size) + ")" +
           ImageOnPageText(plan.Placement) + ", " + Orientation(size) +
           (turn.empty() ? "" : ", " + turn) + ", " + StorageText(plan) +
           (plan.OcrLanguages.empty() ? "" : ", text recognised in " + plan.OcrLanguages);
}

std::string FixedDecimal(double value, int decimals)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.setf(std::ios::fixed);
    text.precision(decimals);
    text << value;
    return text.str();
}

std::string SizeText(int64_t bytes)
{
    const double value = static_cast<double>(bytes);
    std::string text = std::to_string(bytes) + " bytes";
    if (bytes >= 1024 * 1024) {
        text += " (" + Decimal(value / (1024.0 * 1024.0), 1) + " MB)";
    } else if (bytes >= 1024) {
        text += " (" + Decimal(value / 1024.0, 1) + " KB)";
    }
    return text;
}

} // namespace pagewell
