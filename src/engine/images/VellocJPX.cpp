/*
 * Reads the start of a JPEG 2000 file, either a JP2 box structure or a raw codestream, into a
 * TJPXHeader, then judges that header by several sets of rules. ReadJPXHeader picks the path by
 * the leading bytes. Wrapped files go through ReadJP2Boxes, which uses TBoxWalk to step over the
 * top-level boxes, reads the file type box and the first jp2h box, and stops at the first jp2c
 * box, which it hands to ReadCodestream. Raw files go straight to ReadCodestream. The problem and
 * damage functions only read the finished header, and CheckJPXWithReader compares it with an
 * outside checker installed through SetJPXHeaderChecker and shared under a mutex.
 */
#include "engine/images/VellocJPX.h"

#include "engine/support/VellocBigEndian.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

namespace velloc {

namespace {

// A wrapped file must start with exactly these 12 bytes: the signature box's length, type and
// fixed content.
constexpr std::string_view SignatureBox("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A", 12);
// SOC directly followed by the SIZ marker; both a raw file and the data of a jp2c box must begin
// this way, or ReadCodestream records damage.
constexpr std::string_view CodestreamStart("\xFF\x4F\xFF\x51", 4);
// Only the last two bytes of the codestream are compared, so bytes after an EOC make HasEnd false.
constexpr std::string_view CodestreamEnd("\xFF\xD9", 2);

// The SIZ marker segment: its fixed part, then three bytes per component.
constexpr size_t SizFixedBytes = 38;
// The largest count accepted; with it the expected SIZ length is 38 + 3 * 16384 = 49190, still
// within the 16-bit length field.
constexpr uint32_t MostComponents = 16384;

constexpr uint32_t EnumeratedSRGB = 16;
constexpr uint32_t EnumeratedGreyscale = 17;
constexpr uint32_t EnumeratedSYCC = 18;

// Both views point into the bytes being walked, so a box is valid only while those bytes live.
struct TBox
{
    std::string_view Type;
    std::string_view Data;
};

// Steps through the boxes that lie one after the other in `bytes`; the first damage found ends
// the walk and is kept.
class TBoxWalk
{
  public:
    explicit TBoxWalk(std::string_view bytes) : m_Bytes(bytes) {}

    // A length of 1 means a 64-bit length follows the type (16-byte header); 0 means the box runs
    // to the end. Example: length 20 with an 8-byte header gives a type at m_At + 4 and 12 data
    // bytes, then m_At advances by 20. Once damage is set, every later call returns false.
    bool Next(TBox& box)
    {
        const size_t left = m_Bytes.size() - m_At;
        if (left == 0 || !m_Damage.empty()) {
            return false;
        }
        if (left < 8) {
            m_Damage = "a JPEG 2000 box is cut short";
            return false;
        }
        // The length is held in 64 bits so extended lengths compare with `left` without overflow.
        uint64_t length = BigEndian32(m_Bytes, m_At);
        size_t headerBytes = 8;
        if (length == 1) {
            if (left < 16) {
                m_Damage = "a JPEG 2000 box is cut short";
                return false;
            }
            length = BigEndian64(m_Bytes, m_At + 8);
            headerBytes = 16;
        } else if (length == 0) {
            // The last box runs to the end of the file.
            length = left;
        }
        // A length smaller than its own header would give data of negative size.
        if (length < headerBytes) {
            m_Damage = "a JPEG 2000 box has an impossible length";
            return false;
        }
        if (length > left) {
            m_Damage = "a JPEG 2000 box runs past the end of the file";
            return false;
        }
        box.Type = m_Bytes.substr(m_At + 4, 4);
        box.Data = m_Bytes.substr(m_At + headerBytes, static_cast<size_t>(length) - headerBytes);
        m_At += static_cast<size_t>(length);
        return true;
    }

    // Valid only for boxes this walk returned; ReadJP2Boxes turns it into the codestream's offset
    // in the file.
    size_t DataOffset(const TBox& box) const
    {
        return static_cast<size_t>(box.Data.data() - m_Bytes.data());
    }

    const std::string& Damage() const { return m_Damage; }

  private:
    std::string_view m_Bytes;
    size_t m_At = 0;
    std::string m_Damage;
};

// Compatible brands start at byte 8, after the 4-byte minor version; a trailing group under 4
// bytes is ignored. The flag is only ever set, never cleared.
void ReadFileType(std::string_view data, TJPXHeader& header)
{
    // Brand, minor version, then the compatible brands.
    if (data.substr(0, 4) == "jp2 ") {
        header.JP2Compatible = true;
    }
    for (size_t at = 8; at + 4 <= data.size(); at += 4) {
        if (data.substr(at, 4) == "jp2 ") {
            header.JP2Compatible = true;
        }
    }
}

// Height and width are 4 bytes each, then a 2-byte component count; the remaining bytes up to 14
// are required but not read.
void ReadImageHeader(std::string_view data, TJPXHeader& header)
{
    if (data.size() < 14) {
        header.Damage = "the JP2 image header box is cut short";
        return;
    }
    header.HeaderHeight = BigEndian32(data, 0);
    header.HeaderWidth = BigEndian32(data, 4);
    header.HeaderComponents = BigEndian16(data, 8);
}

// Byte 1, the precedence, is skipped. Every box is appended whatever its method, so ChosenColorBox
// sees them all; method 1 with fewer than 7 bytes keeps Enumerated 0, which ColorBoxProblem
// rejects.
void ReadColorBox(std::string_view data, TJPXHeader& header)
{
    if (data.size() < 3) {
        header.Damage = "a JP2 colour box is cut short";
        return;
    }
    TJPXColorBox colorBox;
    colorBox.Method = ByteAt(data, 0);
    colorBox.Approximation = ByteAt(data, 2);
    if (colorBox.Method == 1 && data.size() >= 7) {
        colorBox.Enumerated = BigEndian32(data, 3);
    } else if (colorBox.Method == 2 || colorBox.Method == 3) {
        colorBox.Profile = std::string(data.substr(3));
    }
    header.ColorBoxes.push_back(std::move(colorBox));
}

// Channel types 1 and 2 are opacity, premultiplied or not.
void ReadChannelDefinition(std::string_view data, TJPXHeader& header)
{
    if (data.size() < 2) {
        return;
    }
    // Each entry is 6 bytes (index, type, association, 2 bytes each), so the type sits 2 bytes in.
    // Entries not wholly inside the data end the loop: a count of 4 with 20 data bytes reads three
    // entries.
    const uint32_t count = BigEndian16(data, 0);
    for (uint32_t i = 0; i < count && 2 + size_t{i} * 6 + 6 <= data.size(); ++i) {
        const uint32_t type = BigEndian16(data, 2 + size_t{i} * 6 + 2);
        if (type == 1 || type == 2) {
            ++header.OpacityChannels;
        }
    }
}

// Numerator and denominator of the vertical, then of the horizontal resolution, then the two
// exponents of ten, in grid points per metre.
std::pair<uint32_t, uint32_t> ReadResolution(std::string_view data)
{
    if (data.size() < 10) {
        return {0, 0};
    }
    // value = numerator / denominator * 10^exponent, the exponent read as a signed byte. Example:
    // 3780 / 1 with exponent 0 gives 3780 per metre, about 96 per inch. A zero denominator or a
    // value outside uint32 gives 0.
    auto perMetre = [&](size_t numerator, size_t exponent) -> uint32_t {
        const uint32_t denominator = BigEndian16(data, numerator + 2);
        if (denominator == 0) {
            return 0;
        }
        const double value = BigEndian16(data, numerator) / double(denominator) *
                             std::pow(10.0, static_cast<int8_t>(ByteAt(data, exponent)));
        return value >= 0 && value < std::numeric_limits<uint32_t>::max()
                   ? static_cast<uint32_t>(std::lround(value))
                   : 0;
    };
    // The pair is (horizontal, vertical): the horizontal numerator sits at 4 with its exponent at
    // byte 9, the vertical at 0 with its exponent at byte 8.
    return {perMetre(4, 9), perMetre(0, 8)};
}

void ReadResolutionBoxes(std::string_view data, TJPXHeader& header)
{
    TBoxWalk walk(data);
    TBox box;
    std::pair<uint32_t, uint32_t> capture{0, 0};
    std::pair<uint32_t, uint32_t> display{0, 0};
    while (walk.Next(box)) {
        if (box.Type == "resc") {
            capture = ReadResolution(box.Data);
        } else if (box.Type == "resd") {
            display = ReadResolution(box.Data);
        }
    }
    // The display resolution is taken only when both its values are non-zero; otherwise the
    // capture one, which may itself be 0. A later box of the same type replaces an earlier one,
    // and damage inside this walk is not recorded.
    const auto chosen = display.first != 0 && display.second != 0 ? display : capture;
    header.DotsPerMeterX = chosen.first;
    header.DotsPerMeterY = chosen.second;
}

// Damage set by the image header or colour box readers takes precedence over the walk's own
// damage; only when neither exists does a missing ihdr become damage.
void ReadJP2HeaderBox(std::string_view data, TJPXHeader& header)
{
    TBoxWalk walk(data);
    TBox box;
    bool imageHeader = false;
    while (walk.Next(box)) {
        if (box.Type == "ihdr") {
            imageHeader = true;
            ReadImageHeader(box.Data, header);
        } else if (box.Type == "colr") {
            ReadColorBox(box.Data, header);
        } else if (box.Type == "pclr") {
            header.HasPalette = true;
        } else if (box.Type == "cdef") {
            ReadChannelDefinition(box.Data, header);
        } else if (box.Type == "res ") {
            ReadResolutionBoxes(box.Data, header);
        }
    }
    if (header.Damage.empty()) {
        header.Damage = walk.Damage();
    }
    if (header.Damage.empty() && !imageHeader) {
        header.Damage = "the JP2 header box has no image header";
    }
}

// Whether the main header's coding style segment (COD), which follows SIZ before the first
// tile part, turns the first three components with the multiple component transform.
bool ReadsComponentTransform(std::string_view mainHeader)
{
    constexpr uint8_t CodingStyle = 0x52;
    constexpr uint8_t StartOfTile = 0x90;
    // Lcod, Scod, the progression order and the layer count come before the transform's byte.
    constexpr size_t TransformAt = 2 + 2 + 1 + 1 + 2;
    size_t at = 0;
    // Each marker segment's length counts its length field but not its 2 marker bytes, hence the
    // step of 2 + length. The walk ends at SOT, at a byte other than FF, or when 4 bytes no longer
    // remain.
    while (at + 4 <= mainHeader.size() && ByteAt(mainHeader, at) == 0xFF) {
        const uint8_t marker = ByteAt(mainHeader, at + 1);
        if (marker == StartOfTile) {
            break;
        }
        if (marker == CodingStyle) {
            return at + TransformAt < mainHeader.size() &&
                   ByteAt(mainHeader, at + TransformAt) != 0;
        }
        at += 2 + size_t{BigEndian16(mainHeader, at + 2)};
    }
    return false;
}

void ReadCodestream(std::string_view codestream, TJPXHeader& header)
{
    // SIZ layout from the start: SOC and SIZ markers (4 bytes), Lsiz at 4, Xsiz at 8, Ysiz at 12,
    // XOsiz at 16, YOsiz at 20, Csiz at 40, component triples from 42. Lsiz must equal 38 + 3 *
    // Csiz: three components give 47, and the main header after SIZ starts at 51.
    if (!codestream.starts_with(CodestreamStart) || codestream.size() < 4 + SizFixedBytes) {
        header.Damage = "the JPEG 2000 codestream has no image and tile size segment";
        return;
    }
    const uint32_t length = BigEndian16(codestream, 4);
    const uint32_t components = BigEndian16(codestream, 40);
    if (components == 0 || components > MostComponents ||
        length != SizFixedBytes + 3 * components || codestream.size() < 4 + size_t{length}) {
        header.Damage = "the JPEG 2000 image and tile size segment is damaged";
        return;
    }
    const uint32_t width = BigEndian32(codestream, 8);
    const uint32_t height = BigEndian32(codestream, 12);
    const uint32_t left = BigEndian32(codestream, 16);
    const uint32_t top = BigEndian32(codestream, 20);
    // The image is the reference grid less its offset; an offset at or past the grid size gives 0,
    // which JPXHeaderProblem rejects.
    header.Width = width > left ? width - left : 0;
    header.Height = height > top ? height - top : 0;
    for (uint32_t i = 0; i < components; ++i) {
        const size_t at = 42 + size_t{i} * 3;
        const uint8_t size = ByteAt(codestream, at);
        // The low 7 bits hold depth minus one and the top bit the sign: 0x07 is 8-bit unsigned,
        // 0x8F 16-bit signed.
        header.Depths.push_back(static_cast<uint8_t>((size & 0x7F) + 1));
        header.Signed.push_back((size & 0x80) != 0);
        // These are the horizontal and vertical sampling distances; any value other than 1 marks
        // subsampling.
        if (ByteAt(codestream, at + 1) != 1 || ByteAt(codestream, at + 2) != 1) {
            header.Subsampled = true;
        }
    }
    header.ComponentTransform = ReadsComponentTransform(codestream.substr(4 + size_t{length}));
    header.HasCodestream = true;
    header.CodestreamBytes = codestream.size();
    header.HasEnd = codestream.ends_with(CodestreamEnd);
}

void ReadJP2Boxes(std::string_view file, TJPXHeader& header)
{
    TBoxWalk walk(file);
    TBox box;
    bool jp2Header = false;
    // The loop ends at the first recorded damage or after the first codestream, so later boxes are
    // never read. Only the first jp2h is parsed, and a missing header is reported before a missing
    // codestream.
    while (header.Damage.empty() && walk.Next(box)) {
        if (box.Type == "ftyp") {
            ReadFileType(box.Data, header);
        } else if (box.Type == "jp2h" && !jp2Header) {
            jp2Header = true;
            ReadJP2HeaderBox(box.Data, header);
        } else if (box.Type == "jp2c") {
            header.CodestreamOffset = walk.DataOffset(box);
            ReadCodestream(box.Data, header);
            break;
        }
    }
    if (header.Damage.empty()) {
        header.Damage = walk.Damage();
    }
    if (header.Damage.empty() && !jp2Header) {
        header.Damage = "the JP2 file has no header box";
    } else if (header.Damage.empty() && !header.HasCodestream) {
        header.Damage = "the JP2 file has no codestream";
    }
}

// True when any two neighbouring depths differ; an empty or one-element list gives false.
bool DepthsDiffer(const TJPXHeader& header)
{
    return std::ranges::adjacent_find(header.Depths, std::ranges::not_equal_to()) !=
           header.Depths.end();
}

// The colour box a reader uses: the only one, or the one of several marked as exact.
const TJPXColorBox* ChosenColorBox(const TJPXHeader& header, std::string& problem)
{
    if (header.ColorBoxes.empty()) {
        problem = "it has no colour box";
        return nullptr;
    }
    if (header.ColorBoxes.size() == 1) {
        return &header.ColorBoxes.front();
    }
    // With several boxes exactly one must have approximation 1; none or two of them give a problem
    // instead of a guess.
    const auto exact = std::ranges::count_if(header.ColorBoxes, [](const TJPXColorBox& colorBox) {
        return colorBox.Approximation == 1;
    });
    if (exact != 1) {
        problem = "of its several colour boxes, not exactly one is marked as exact";
        return nullptr;
    }
    return &*std::ranges::find_if(header.ColorBoxes, [](const TJPXColorBox& colorBox) {
        return colorBox.Approximation == 1;
    });
}

// The colour channels an ICC profile describes, by the data colour space in its header.
uint32_t ProfileChannels(std::string_view profile)
{
    // The data colour space signature sits at bytes 16 to 19 of an ICC header. Only grey and RGB
    // are known, so a four-channel image never passes ColorBoxProblem.
    if (profile.size() < 20) {
        return 0;
    }
    const std::string_view space = profile.substr(16, 4);
    return space == "GRAY" ? 1 : space == "RGB " ? 3 : 0;
}

std::string ColorBoxProblem(const TJPXColorBox& colorBox, uint32_t channels)
{
    if (colorBox.Method == 1) {
        const bool fits =
            (colorBox.Enumerated == EnumeratedGreyscale && channels == 1) ||
            ((colorBox.Enumerated == EnumeratedSRGB || colorBox.Enumerated == EnumeratedSYCC) &&
             channels == 3);
        return fits ? std::string()
                    : "its colour space (enumerated " + std::to_string(colorBox.Enumerated) +
                          ") is not sRGB, greyscale or sYCC for its channels";
    }
    if (colorBox.Method == 2) {
        return ProfileChannels(colorBox.Profile) == channels
                   ? std::string()
                   : "its colour profile is not a grey or RGB one for its channels";
    }
    return "its colour is specified by method " + std::to_string(colorBox.Method) +
           ", which PDF readers need not know";
}

// The function-local static is built once on first use, and the mutex guards every read and write
// of Checker.
struct TInstalledChecker
{
    std::mutex Lock;
    TJPXHeaderChecker Checker;
};

TInstalledChecker& InstalledChecker()
{
    static TInstalledChecker installed;
    return installed;
}

} // namespace

bool IsJPXSignature(std::string_view head)
{
    // Only the leading bytes are compared; nothing else in the file is checked here.
    return head.starts_with(SignatureBox) || head.starts_with(CodestreamStart);
}

TJPXHeader ReadJPXHeader(std::string_view file)
{
    TJPXHeader header;
    if (file.starts_with(SignatureBox)) {
        header.Wrapped = true;
        ReadJP2Boxes(file, header);
    } else if (file.starts_with(CodestreamStart)) {
        ReadCodestream(file, header);
        // Without boxes, nothing names the channels: four of them are read as CMYK, unless the
        // component transform joins the first three, which makes them RGB and the fourth alpha.
        if (header.Components() == 4 && header.ComponentTransform) {
            header.OpacityChannels = 1;
        }
    }
    return header;
}

std::string JPXHeaderProblem(const TJPXHeader& header)
{
    // Checks run in a fixed order, so the first failing rule names the problem; the image header
    // comparison applies only to wrapped files.
    if (!header.Damage.empty()) {
        return header.Damage;
    }
    if (!header.HasCodestream) {
        return "no JPEG 2000 codestream found";
    }
    if (header.Wrapped && !header.JP2Compatible) {
        return "JPEG 2000 files that a JP2 reader cannot read are not supported";
    }
    if (header.Width == 0 || header.Height == 0) {
        return "the JPEG 2000 codestream gives no size";
    }
    if (header.Width > uint32_t{std::numeric_limits<int32_t>::max()} ||
        header.Height > uint32_t{std::numeric_limits<int32_t>::max()}) {
        return "the JPEG 2000 image is too large";
    }
    if (header.Wrapped &&
        (header.HeaderWidth != header.Width || header.HeaderHeight != header.Height ||
         header.HeaderComponents != header.Components())) {
        return "the JP2 image header does not match its codestream";
    }
    return {};
}

std::string JPXPassThroughProblem(const TJPXHeader& header)
{
    // The channel count check below guarantees Depths is non-empty before Depths.front() is read.
    if (header.OpacityChannels > 0) {
        return header.Wrapped ? "it has an alpha channel"
                              : "it has an alpha channel (four channels, the first three "
                                "joined by the component transform as RGB)";
    }
    if (header.HasPalette) {
        return "it is a palette image";
    }
    const uint32_t channels = header.Components();
    if (channels != 1 && channels != 3 && channels != 4) {
        return "it has " + std::to_string(channels) + " channels, not 1, 3 or 4";
    }
    if (DepthsDiffer(header)) {
        return "its channels differ in bit depth";
    }
    if (header.Depths.front() > 16) {
        return "its samples have more than 16 bits";
    }
    if (std::ranges::find(header.Signed, true) != header.Signed.end()) {
        return "its samples are signed";
    }
    if (header.Subsampled) {
        return "its channels are sampled at different sizes";
    }
    if (!header.Wrapped) {
        return {};
    }
    std::string problem;
    const TJPXColorBox* colorBox = ChosenColorBox(header, problem);
    return colorBox != nullptr ? ColorBoxProblem(*colorBox, channels) : problem;
}

std::string JPXArchivalProblem(const TJPXHeader& header)
{
    // The opacity count is clamped so that more opacity channels than components gives 0 rather
    // than wrapping: 4 components with 1 opacity channel leave 3 colour channels. Palette images
    // skip the count check.
    const uint32_t channels =
        header.Components() - std::min(header.OpacityChannels, header.Components());
    if (!header.HasPalette && channels != 1 && channels != 3 && channels != 4) {
        return "it has " + std::to_string(channels) + " colour channels, not 1, 3 or 4";
    }
    if (DepthsDiffer(header)) {
        return "its channels differ in bit depth";
    }
    if (!header.Wrapped) {
        return {};
    }
    std::string problem;
    const TJPXColorBox* colorBox = ChosenColorBox(header, problem);
    if (colorBox == nullptr) {
        return problem;
    }
    if (colorBox->Method < 1 || colorBox->Method > 3) {
        return "its colour is specified by method " + std::to_string(colorBox->Method);
    }
    constexpr uint32_t EnumeratedCIEJab = 19;
    if (colorBox->Method == 1 && colorBox->Enumerated == EnumeratedCIEJab) {
        return "its colour space is the enumerated CIEJab";
    }
    return {};
}

std::string JPXHeaderDamage(const TJPXHeader& header)
{
    // Without a codestream there is nothing to be cut short, so no damage is reported.
    return header.HasCodestream && !header.HasEnd
               ? "no end-of-codestream marker: the JPEG 2000 data may be cut short"
               : std::string();
}

void SetJPXHeaderChecker(TJPXHeaderChecker checker)
{
    TInstalledChecker& installed = InstalledChecker();
    const std::lock_guard lock(installed.Lock);
    installed.Checker = std::move(checker);
}

std::string CheckJPXWithReader(std::string_view file, const TJPXHeader& header)
{
    // The checker is copied under the lock and called outside it, so a slow check does not hold
    // the lock. The expected depth is 0 when depths differ, matching TJPXReaderHeader's
    // convention, and an empty reason from a failing checker is replaced by a general one.
    TJPXHeaderChecker checker;
    {
        TInstalledChecker& installed = InstalledChecker();
        const std::lock_guard lock(installed.Lock);
        checker = installed.Checker;
    }
    if (!checker) {
        return "JPEG 2000 files cannot be checked: no image reader is set up";
    }
    TJPXReaderHeader read;
    std::string reason;
    if (!checker(file, read, reason)) {
        return reason.empty() ? "the JPEG 2000 file cannot be decoded" : reason;
    }
    const uint32_t depth =
        header.Depths.empty() || DepthsDiffer(header) ? 0 : header.Depths.front();
    if (read.Width != header.Width || read.Height != header.Height ||
        read.Components != header.Components() || read.Depth != depth) {
        return "the image reader finds another size, channel count or bit depth in the JPEG "
               "2000 header";
    }
    return {};
}

} // namespace velloc
