#include "core/PagePlan.h"

#include "core/StreamReaders.h"
#include "engine/images/VellocImage.h"
#include "engine/images/VellocJPX.h"
#include "engine/pdf/VellocPageTree.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocUnicode.h"

#include <tiffio.h>

#include <algorithm>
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

// The PNG header's colour type and interlace method: data without alpha and without
// interlacing is handed on as it is.
bool PngPassesThrough(velloc::TVellocStream& file)
{
    char header[29] = {};
    if (file.Seek(0, velloc::TSeekOrigin::Start) != 0 ||
        file.Read(header, sizeof header) != sizeof header) {
        return false;
    }
    const auto colorType = static_cast<uint8_t>(header[25]);
    const auto interlace = static_cast<uint8_t>(header[28]);
    return colorType != 4 && colorType != 6 && interlace == 0;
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

// The file's bytes go into the PDF as they are when its header allows it; the file is read
// whole, as the box lengths are checked against its end.
bool JPEG2000PassesThrough(velloc::TVellocStream& file)
{
    const int64_t size = file.Size();
    if (size <= 0 || file.Seek(0, velloc::TSeekOrigin::Start) != 0) {
        return false;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    int64_t got = 0;
    for (int64_t part = 1; got < size && part > 0; got += part) {
        part = std::max<int64_t>(file.Read(bytes.data() + got, size - got), 0);
    }
    bytes.resize(static_cast<size_t>(got));
    file.Seek(0, velloc::TSeekOrigin::Start);
    const velloc::TJPXHeader header = velloc::ReadJPXHeader(bytes);
    return velloc::JPXHeaderProblem(header).empty() &&
           velloc::JPXPassThroughProblem(header).empty();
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

} // namespace

void DescribeSource(TPagePlan& plan, velloc::TVellocStream& file)
{
    plan.PassedThrough = false;
    switch (velloc::DetectImageFormat(file)) {
    case velloc::TImageFormat::PNG:
        plan.Format = "PNG";
        plan.PassedThrough = PngPassesThrough(file);
        break;
    case velloc::TImageFormat::JPEG:
        plan.Format = "JPEG";
        plan.PassedThrough = true;
        break;
    case velloc::TImageFormat::JPEG2000:
        plan.Format = "JPEG 2000";
        plan.PassedThrough = JPEG2000PassesThrough(file);
        break;
    case velloc::TImageFormat::TIFF:
        plan.Format = "TIFF";
        plan.PassedThrough = TiffPassesThrough(file, plan.Source.Frame);
        break;
    case velloc::TImageFormat::GIF:
        plan.Format = "GIF";
        break;
    case velloc::TImageFormat::BMP:
        plan.Format = "BMP";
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
           (turn.empty() ? "" : ", " + turn) + ", " +
           (plan.PassedThrough ? "passed through" : "re-encoded") +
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
