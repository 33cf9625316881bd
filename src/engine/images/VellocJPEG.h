#ifndef VELLOC_JPEG_H
#define VELLOC_JPEG_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloc {

// What the markers of a JPEG file tell before its scan data.
struct TJPEGHeader
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Components = 3;
    // -1 without a JFIF segment; otherwise the JFIF unit (0 none, 1 inch, 2 centimetre).
    int32_t DensityUnit = -1;
    uint32_t DensityX = 0;
    uint32_t DensityY = 0;
    // The SOF0 to SOF3 marker that gave the size (0xC0 to 0xC3), 0 when none was found.
    uint8_t FrameMarker = 0;
    // The first frame marker of another coding process seen on the way (hierarchical or
    // arithmetic coding), 0 when none.
    uint8_t OtherFrameMarker = 0;
    // A marker segment before the scan data claims more bytes than the file has left.
    bool SegmentPastEnd = false;
    // A scan header (SOS) follows the frame header.
    bool HasScan = false;
    // An end-of-image marker (FF D9) follows the scan header.
    bool HasEnd = false;
    // The data of the APP2 segments that carry pieces of an ICC profile, in file order.
    std::vector<std::string> ProfileSegments;
};

// The resolution in the first directory of an Exif APP1 segment's data (from "Exif\0" on), in
// whole dots per inch; both 0 when it names none or cannot be read.
struct TExifResolution
{
    uint32_t DotsPerInchX = 0;
    uint32_t DotsPerInchY = 0;
};
TExifResolution ReadExifResolution(std::string_view exifSegment);

// Walks the marker segments of a JPEG file from its start up to the first SOF0 to SOF3 segment:
// JFIF densities from APP0, densities from the first Exif APP1 block when no JFIF segment gives
// a unit and both densities (then the unit is 1, inches), the
// pieces of an ICC profile from APP2, and size and component count from the frame header. Fill
// bytes and the stand-alone markers (TEM and RST0 to RST7) are stepped over; the walk stops where a
// marker is expected and none is found. Bytes that do not start with FF D8 give the start values.
TJPEGHeader ReadJPEGHeader(std::string_view file);

// Why a JPEG file with this header cannot become a DCTDecode image; empty when it can. A frame
// header without scan data, or a segment that runs past the end of the file, is a problem.
std::string JPEGHeaderProblem(const TJPEGHeader& header);

// Damage that still leaves an image: no end-of-image marker, so the file may be cut short.
// Empty when there is none.
std::string JPEGHeaderDamage(const TJPEGHeader& header);

} // namespace velloc

#endif
