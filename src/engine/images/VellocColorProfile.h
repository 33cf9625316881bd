#ifndef VELLOC_COLOR_PROFILE_H
#define VELLOC_COLOR_PROFILE_H

#include "engine/pdf/VellocStructure.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velloc {

// An ICC profile embedded in an image file, as far as it was found and judged.
struct TColorProfile
{
    // The profile's bytes; empty when the file has none or it cannot be used.
    std::string Bytes;
    // Colour components of the profile's data colour space (1, 3 or 4) when it is usable.
    uint32_t Components = 0;
    // Why a profile that the file carries was left out; empty when none was.
    std::string Problem;

    bool Usable() const { return !Bytes.empty() && Components != 0; }
};

// The largest profile taken from a file. Profiles with big lookup tables stay far below.
constexpr size_t ColorProfileSizeLimit = size_t{64} << 20;

// Whether the data of a JPEG APP2 segment (after its length field) is a piece of an ICC
// profile: "ICC_PROFILE\0", the piece's sequence number, the count of pieces, the bytes.
bool IsJPEGProfileSegment(std::string_view segment);

// Joins the JPEG profile pieces in the order of their sequence numbers, wherever they stood in
// the file. Pieces that disagree on the count, or a number missing, doubled or out of range,
// make the profile malformed.
std::string JoinJPEGProfileSegments(const std::vector<std::string>& segments, std::string& problem);

// The profile of a PNG iCCP chunk: a name of 1 to 79 bytes, a zero byte, compression method 0
// and zlib data.
std::string InflatePNGProfileChunk(std::string_view chunk, std::string& problem);

// Checks the profile against the image's colour components (1 grey, 3 RGB, 4 CMYK) and fills
// the record; a profile that is malformed or for other colours is left out, and Problem then
// holds the warning for the image. `problem` is what went wrong while the profile was taken from
// the file. Empty bytes without a problem stand for no profile.
TColorProfile CheckColorProfile(std::string bytes, uint32_t imageComponents,
                                std::string problem = {});

// The profile embedded in an image file, read from its first bytes: those of a JPEG or PNG file
// up to its image data, of a TIFF file up to its first directory and the values it points to.
// Judged as the import judges it, against the colours of the image (of the first page of a TIFF
// file), so that what a reader shows agrees with the PDF. Not usable for other formats, nor
// when the bytes stop short of the profile.
TColorProfile EmbeddedColorProfile(std::string_view fileStart);

// Colour components that the header's data colour space names; 0 for any other space, and for
// bytes too short to hold a header.
uint32_t ProfileHeaderComponents(std::string_view bytes);

// An sRGB IEC61966-2.1 display profile (ICC version 4.2), made by the colour management library
// once for the process; the output intent of an archival file carries it. Raises EVellocError
// when the library cannot make it.
const std::string& StandardRGBProfile();

// The ICCBased colour spaces of one document. Every distinct profile becomes one stream,
// registered the first time an image asks for it and shared by every image after that. Used
// only where XObjects are built, which is never on a worker thread.
class TColorProfileStreams
{
  public:
    // "[ /ICCBased n g R ]" for the usable profile, its stream registered in the structure the
    // first time.
    std::string ColorSpaceText(TPDFStructure& structure, const TColorProfile& profile);
    void Clear() { m_Streams.clear(); }

  private:
    // Keyed by the bytes themselves: profiles are small, and no digest collision can then give
    // an image another profile's colours.
    std::map<std::string, TPDFIndirectIdentity, std::less<>> m_Streams;
};

} // namespace velloc

#endif
