#include "engine/images/VellocJPEG.h"

#include "engine/images/VellocColorProfile.h"
#include "engine/images/VellocTIFF.h"
#include "engine/support/VellocBigEndian.h"

namespace velloc {

namespace {

constexpr uint8_t MarkerTEM = 0x01;
constexpr uint8_t MarkerRST0 = 0xD0;
constexpr uint8_t MarkerRST7 = 0xD7;
constexpr uint8_t MarkerSOI = 0xD8;
constexpr uint8_t MarkerEOI = 0xD9;
constexpr uint8_t MarkerSOS = 0xDA;
constexpr uint8_t MarkerAPP0 = 0xE0;
constexpr uint8_t MarkerAPP1 = 0xE1;
constexpr uint8_t MarkerAPP2 = 0xE2;
constexpr uint8_t MarkerSOF0 = 0xC0;
constexpr uint8_t MarkerSOF3 = 0xC3;
// C4 (DHT), C8 (JPG) and CC (DAC) lie among the frame markers but are not frames.
constexpr uint8_t MarkerDHT = 0xC4;
constexpr uint8_t MarkerJPG = 0xC8;
constexpr uint8_t MarkerDAC = 0xCC;
constexpr uint8_t MarkerSOF15 = 0xCF;

bool IsOtherFrame(uint8_t marker)
{
    return marker > MarkerSOF3 && marker <= MarkerSOF15 && marker != MarkerDHT &&
           marker != MarkerJPG && marker != MarkerDAC;
}

// The JFIF unit and densities; the segment data starts after its length field.
void ReadJFIF(std::string_view data, TJPEGHeader& header)
{
    // "JFIF\0", two version bytes, the unit, then two 16-bit densities.
    if (data.size() < 12) {
        return;
    }
    header.DensityUnit = ByteAt(data, 7);
    header.DensityX = BigEndian16(data, 8);
    header.DensityY = BigEndian16(data, 10);
}

// A JFIF segment names the resolution only with a unit and both densities.
bool HasJFIFResolution(const TJPEGHeader& header)
{
    return header.DensityUnit > 0 && header.DensityX != 0 && header.DensityY != 0;
}

} // namespace

TExifResolution ReadExifResolution(std::string_view exifSegment)
{
    // A TIFF structure after "Exif\0" and one padding byte; its first directory carries the
    // resolution, in inches unless its unit says centimetres.
    TPDFTIFF tiff;
    if (exifSegment.size() < 6 || !tiff.Read(exifSegment.substr(6)) || tiff.Pages().empty()) {
        return {};
    }
    const TTIFFPage& first = tiff.Pages().front();
    if (first.ResolutionX == 0 || first.ResolutionY == 0) {
        return {};
    }
    return {first.ResolutionX, first.ResolutionY};
}

TJPEGHeader ReadJPEGHeader(std::string_view file)
{
    TJPEGHeader header;
    if (file.size() < 2 || ByteAt(file, 0) != 0xFF || ByteAt(file, 1) != MarkerSOI) {
        return header;
    }
    TExifResolution exif;
    size_t at = 2;
    while (at < file.size() && ByteAt(file, at) == 0xFF) {
        while (at < file.size() && ByteAt(file, at) == 0xFF) {
            ++at;
        }
        if (at >= file.size()) {
            break;
        }
        const uint8_t marker = ByteAt(file, at++);
        if (marker == MarkerTEM || (marker >= MarkerRST0 && marker <= MarkerRST7)) {
            continue;
        }
        if (marker == MarkerEOI || at + 2 > file.size()) {
            break;
        }
        const uint32_t length = BigEndian16(file, at);
        if (length < 2) {
            break;
        }
        if (length > file.size() - at) {
            header.SegmentPastEnd = true;
            break;
        }
        const std::string_view data = file.substr(at + 2, length - 2);
        if (marker >= MarkerSOF0 && marker <= MarkerSOF3) {
            // Precision, height, width and component count. The walk goes on only to see that
            // scan data follows.
            if (header.FrameMarker == 0 && data.size() >= 6) {
                header.Height = BigEndian16(data, 1);
                header.Width = BigEndian16(data, 3);
                header.Components = ByteAt(data, 5);
                header.FrameMarker = marker;
            }
            if (header.FrameMarker == 0) {
                break;
            }
        }
        if (header.FrameMarker != 0) {
            // Past the frame header only the scan header matters.
        } else if (IsOtherFrame(marker) && header.OtherFrameMarker == 0) {
            header.OtherFrameMarker = marker;
        } else if (marker == MarkerAPP0 && data.starts_with(std::string_view("JFIF\0", 5))) {
            ReadJFIF(data, header);
        } else if (marker == MarkerAPP1 && data.starts_with(std::string_view("Exif\0", 5)) &&
                   exif.DotsPerInchX == 0) {
            exif = ReadExifResolution(data);
        } else if (marker == MarkerAPP2 && IsJPEGProfileSegment(data)) {
            header.ProfileSegments.emplace_back(data);
        }
        // After the scan header come the entropy-coded data, where no marker is expected. There
        // an FF byte is always followed by 00 or a restart marker, so FF D9 is the end. It is
        // looked for from the back, where a whole file has it, so the data is not read through.
        at += length;
        if (marker == MarkerSOS) {
            header.HasScan = header.FrameMarker != 0;
            const size_t end = file.rfind("\xFF\xD9");
            header.HasEnd = end != std::string_view::npos && end >= at;
            break;
        }
    }
    // Cameras write their resolution in the Exif block and often no JFIF segment, or one
    // without a unit; a JFIF density with its unit still wins.
    if (!HasJFIFResolution(header) && exif.DotsPerInchX != 0) {
        header.DensityUnit = 1;
        header.DensityX = exif.DotsPerInchX;
        header.DensityY = exif.DotsPerInchY;
    }
    return header;
}

std::string JPEGHeaderProblem(const TJPEGHeader& header)
{
    if (header.FrameMarker == 0) {
        const uint8_t other = header.OtherFrameMarker;
        if (other >= 0xC9) {
            return "arithmetic-coded JPEG images are not supported";
        }
        if (other != 0) {
            return "hierarchical JPEG images are not supported";
        }
        return "no JPEG frame header found";
    }
    // PDF's DCTDecode filter knows only the DCT-based processes.
    if (header.FrameMarker == MarkerSOF3) {
        return "lossless JPEG images cannot be placed in a PDF file";
    }
    if (header.Width == 0 || header.Height == 0) {
        return "the JPEG frame header gives no size";
    }
    if (header.Components != 1 && header.Components != 3 && header.Components != 4) {
        return "JPEG images with " + std::to_string(header.Components) +
               " colour components are not supported";
    }
    if (header.SegmentPastEnd) {
        return "a JPEG marker segment runs past the end of the file";
    }
    if (!header.HasScan) {
        return "the JPEG file has no scan data";
    }
    return {};
}

std::string JPEGHeaderDamage(const TJPEGHeader& header)
{
    return header.HasScan && !header.HasEnd
               ? "no end-of-image marker: the JPEG data may be cut short"
               : std::string();
}

} // namespace velloc
