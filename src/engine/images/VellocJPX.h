#ifndef VELLOC_JPX_H
#define VELLOC_JPX_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velloc {

// One colour box of a JP2 file.
struct TJPXColorBox
{
    // 1 an enumerated colour space, 2 a restricted ICC profile; others are not for JP2 readers.
    uint8_t Method = 0;
    uint8_t Approximation = 0;
    // With method 1: 16 sRGB, 17 greyscale, 18 sYCC, and others.
    uint32_t Enumerated = 0;
    // With method 2: the profile's bytes.
    std::string Profile;
};

// What the boxes of a JP2 file, and the SIZ marker segment of its codestream, tell before the
// coded data. A raw codestream has the codestream part only.
struct TJPXHeader
{
    // The file starts with the JP2 signature box (otherwise it is a raw codestream, or neither).
    bool Wrapped = false;
    // Its file type box names JP2 as its brand or among the compatible ones.
    bool JP2Compatible = false;
    // A codestream was found and starts with SOC and SIZ.
    bool HasCodestream = false;
    // Where the codestream starts in the file, and how many bytes it has.
    size_t CodestreamOffset = 0;
    size_t CodestreamBytes = 0;
    // The codestream ends with an EOC marker.
    bool HasEnd = false;
    uint32_t Width = 0;
    uint32_t Height = 0;
    // Per codestream component: bits per sample, signedness and sampling distances.
    std::vector<uint8_t> Depths;
    std::vector<bool> Signed;
    bool Subsampled = false;
    // The main header's coding style turns the first three components with the multiple
    // component transform (they hold RGB coded as YCC).
    bool ComponentTransform = false;
    // The image header box's figures, 0 without one.
    uint32_t HeaderWidth = 0;
    uint32_t HeaderHeight = 0;
    uint32_t HeaderComponents = 0;
    std::vector<TJPXColorBox> ColorBoxes;
    bool HasPalette = false;
    // The opacity channels a channel definition box names; for a raw codestream, the fourth of
    // four channels when the component transform is on.
    uint32_t OpacityChannels = 0;
    // Grid points per metre from the display resolution box, or else the capture one; 0 without.
    uint32_t DotsPerMeterX = 0;
    uint32_t DotsPerMeterY = 0;
    // The structural damage found, empty when none: a box running past the end of the file,
    // a missing header box, a codestream without a frame header.
    std::string Damage;

    uint32_t Components() const { return static_cast<uint32_t>(Depths.size()); }
};

// Whether the bytes start as a JP2 file (signature box) or a raw codestream (SOC, then SIZ).
bool IsJPXSignature(std::string_view head);

// Reads the boxes of a JP2 file, or the start of a raw codestream.
TJPXHeader ReadJPXHeader(std::string_view file);

// Why an image with this header cannot be read at all; empty when it can.
std::string JPXHeaderProblem(const TJPXHeader& header);

// Why its data cannot go into a PDF file as it is, with the JPX filter, by the rules that keep
// it readable everywhere and fit for an archival file; empty when it can. Asks only what
// JPXHeaderProblem leaves.
std::string JPXPassThroughProblem(const TJPXHeader& header);

// Why JPX data breaks the archival (PDF/A-2) rules for JPEG 2000 images: 1, 3 or 4 colour
// channels of one bit depth, and one colour box a reader takes (enumerated, but not
// CIEJab, or an ICC profile), marked as exact when there are several. Empty when it keeps them.
std::string JPXArchivalProblem(const TJPXHeader& header);

// Damage that still leaves an image: no end-of-codestream marker. Empty when there is none.
std::string JPXHeaderDamage(const TJPXHeader& header);

// What an image reader outside the engine finds in a codestream's header.
struct TJPXReaderHeader
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Components = 0;
    // The bits per sample of every component, 0 when they differ.
    uint32_t Depth = 0;
};

// Reads the header of a JP2 file or codestream held in memory, and checks that its coded data
// can be decoded. False, with a reason, when it cannot. May be called from several threads.
using TJPXHeaderChecker =
    std::function<bool(std::string_view file, TJPXReaderHeader& header, std::string& reason)>;

// The checker CheckJPXWithReader uses; installed once, before any import.
void SetJPXHeaderChecker(TJPXHeaderChecker checker);

// The installed checker's verdict, compared with what the engine read itself; without a
// checker every file fails with a reason that says so.
std::string CheckJPXWithReader(std::string_view file, const TJPXHeader& header);

} // namespace velloc

#endif
