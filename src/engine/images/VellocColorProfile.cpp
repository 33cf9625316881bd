// Colour profiles embedded in image files: finding them, judging them and writing each distinct
// one once as the stream of an ICCBased colour space.
#include "engine/images/VellocColorProfile.h"

#include "engine/images/VellocImageBuilding.h"
#include "engine/images/VellocJPEG.h"
#include "engine/images/VellocTIFF.h"
#include "engine/support/VellocBigEndian.h"
#include "engine/support/VellocError.h"
#include "engine/support/VellocZlib.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>

namespace velloc {

namespace {

constexpr std::string_view JPEGProfileTag("ICC_PROFILE\0", 12);
// The tag, then the piece's sequence number and the count of pieces.
constexpr size_t JPEGPieceHeader = JPEGProfileTag.size() + 2;

// An ICC header is 128 bytes: bytes 0 to 3 hold the profile's size, 16 to 19 its data colour space
// and 36 to 39 the signature "acsp".
constexpr size_t ProfileHeaderSize = 128;
constexpr size_t ColorSpaceOffset = 16;
constexpr size_t SignatureOffset = 36;

// Counts other than 1, 3 and 4 are written out as a number, such as "2-component".
std::string ComponentsName(uint32_t components)
{
    switch (components) {
    case 1:
        return "grey";
    case 3:
        return "RGB";
    case 4:
        return "CMYK";
    default:
        return std::to_string(components) + "-component";
    }
}

// The header's colour space signature as a message may show it: trailing blanks dropped,
// anything but letters and digits shown as '?'.
std::string SignatureName(std::string_view signature)
{
    // For example "RGB " comes out as "RGB", and a signature holding '-' shows '?' in its place.
    std::string name(signature);
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    for (char& c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            c = '?';
        }
    }
    return name;
}

// Why the bytes are no profile at all; empty when the header holds together.
std::string MalformedProfileReason(std::string_view bytes)
{
    // The size check comes first so that reading the declared size at 0 and the signature at 36
    // stays inside the bytes.
    if (bytes.size() < ProfileHeaderSize) {
        return "it is shorter than a profile header (" + std::to_string(bytes.size()) + " bytes)";
    }
    // The declared size must equal the byte count exactly: a header giving 3144 bytes for 3000 is
    // refused, and so is one followed by extra bytes.
    if (const uint32_t declared = BigEndian32(bytes, 0); declared != bytes.size()) {
        return "its header gives a size of " + std::to_string(declared) + " bytes, but it has " +
               std::to_string(bytes.size());
    }
    if (bytes.substr(SignatureOffset, 4) != "acsp") {
        return "its header lacks the profile signature";
    }
    return {};
}

std::string LeftOut(const std::string& why)
{
    return "the embedded colour profile was left out: " + why;
}

// Only 1 and 4 have names of their own; every other count is given DeviceRGB.
std::string AlternateName(uint32_t components)
{
    switch (components) {
    case 1:
        return "DeviceGray";
    case 4:
        return "DeviceCMYK";
    default:
        return "DeviceRGB";
    }
}

// The profile of a PNG file's iCCP chunk, judged against its colour type. PNG keeps the chunk
// before the image data, so the walk ends there.
TColorProfile PNGFileProfile(std::string_view file)
{
    constexpr size_t SignatureSize = 8;
    // 8 signature bytes, the IHDR chunk's length and type (8), then width, height and bit depth
    // (9): offset 25 is the IHDR colour type, as PNG puts IHDR first.
    constexpr size_t ColorTypeOffset = SignatureSize + 8 + 9;
    if (file.size() <= ColorTypeOffset) {
        return {};
    }
    const uint8_t colorType = ByteAt(file, ColorTypeOffset);
    // Colour types 0 (grey) and 4 (grey with alpha) give 1; every other type, palettes included,
    // gives 3.
    const uint32_t components = colorType == 0 || colorType == 4 ? 1 : 3;
    for (size_t at = SignatureSize; at + 8 <= file.size();) {
        const uint32_t length = BigEndian32(file, at);
        const std::string_view type = file.substr(at + 4, 4);
        // The length is checked against what remains after the 8-byte chunk head; the subtraction
        // cannot underflow since at + 8 <= size. A chunk running past the end stops the walk.
        if (type == "IDAT" || type == "IEND" || length > file.size() - at - 8) {
            break;
        }
        // The first iCCP chunk decides, even when inflating it failed: its problem goes to the
        // check along with it.
        if (type == "iCCP") {
            std::string problem;
            std::string bytes = InflatePNGProfileChunk(file.substr(at + 8, length), problem);
            return CheckColorProfile(std::move(bytes), components, std::move(problem));
        }
        // A chunk spans 4 length bytes, 4 type bytes, its data and a 4-byte CRC.
        at += size_t{12} + length;
    }
    return {};
}

TColorProfile JPEGFileProfile(std::string_view file)
{
    const TJPEGHeader header = ReadJPEGHeader(file);
    std::string problem;
    // A file without profile segments gives empty bytes and no problem, which the check reads as
    // no profile.
    std::string bytes = JoinJPEGProfileSegments(header.ProfileSegments, problem);
    return CheckColorProfile(std::move(bytes), header.Components, std::move(problem));
}

// A TIFF page's colours by its photometric interpretation; palettes and YCbCr count as RGB.
TColorProfile TIFFFileProfile(std::string_view file)
{
    TPDFTIFF tiff;
    if (!tiff.Read(file) || tiff.Pages().empty()) {
        return {};
    }
    const TTIFFPage& page = tiff.Pages().front();
    // Photometric 0 and 1 (white or black is zero) give 1, 5 (separated) gives 4, and every other
    // value gives 3.
    const uint32_t components = page.Photometric <= 1 ? 1 : page.Photometric == 5 ? 4 : 3;
    return CheckColorProfile(page.ICCProfile, components);
}

// Version 4 keeps the tone curves as the parameters they are: the profile takes some 600
// bytes, where version 2 would sample them into tables of some 9 KB that do not deflate.
constexpr double StandardRGBProfileVersion = 4.2;

std::string MakeStandardRGBProfile()
{
    // The handle is closed by cmsCloseProfile on every path out, the throws included.
    const std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(cmsCreate_sRGBProfile(),
                                                                    &cmsCloseProfile);
    if (!profile) {
        throw EVellocError(TVellocErrorCode::Unexpected, "the sRGB colour profile cannot be made");
    }
    cmsSetProfileVersion(profile.get(), StandardRGBProfileVersion);
    cmsUInt32Number size = 0;
    std::string bytes;
    // The first call, with no buffer, only reports the size; the second writes into a buffer of
    // that size.
    if (cmsSaveProfileToMem(profile.get(), nullptr, &size) != 0 && size > 0) {
        bytes.resize(size);
        if (cmsSaveProfileToMem(profile.get(), bytes.data(), &size) == 0) {
            bytes.clear();
        }
    }
    if (bytes.empty()) {
        throw EVellocError(TVellocErrorCode::Unexpected, "the sRGB colour profile cannot be made");
    }
    bytes.resize(size);
    return bytes;
}

TPDFStream* NewProfileStream(TPDFStructure& structure, const TColorProfile& profile)
{
    TPDFStream* stream = structure.NewStream({}, false);
    TPDFDictionary& dictionary = *stream->Dictionary();
    dictionary.Put("N", structure.NewNumber(profile.Components));
    dictionary.Put("Alternate", structure.NewName(AlternateName(profile.Components)));
    stream->SetData(profile.Bytes, true);
    return stream;
}

} // namespace

// Built on the first call, and C++ runs that initialisation once even across threads; if it
// throws, the next call tries again.
const std::string& StandardRGBProfile()
{
    static const std::string profile = MakeStandardRGBProfile();
    return profile;
}

bool IsJPEGProfileSegment(std::string_view segment)
{
    return segment.starts_with(JPEGProfileTag);
}

std::string JoinJPEGProfileSegments(const std::vector<std::string>& segments, std::string& problem)
{
    if (segments.empty()) {
        return {};
    }
    for (const std::string& segment : segments) {
        if (segment.size() < JPEGPieceHeader) {
            problem = "a piece of it in the JPEG file is cut short";
            return {};
        }
    }
    // Every piece gives the count; the first one's is the measure.
    const size_t count = ByteAt(segments.front(), JPEGProfileTag.size() + 1);
    // With a count of 0 this vector is empty yet never indexed: there is at least one segment, so
    // segments.size() != count fails first.
    std::vector<const std::string*> ordered(count, nullptr);
    for (const std::string& segment : segments) {
        const size_t number = ByteAt(segment, JPEGProfileTag.size());
        // Short-circuit order keeps ordered[number - 1] in range. Pieces numbered 2 then 1 of a
        // count of 2 land in slots 1 and 0; two pieces numbered 1 find the slot taken.
        if (segments.size() != count || ByteAt(segment, JPEGProfileTag.size() + 1) != count ||
            number == 0 || number > count || ordered[number - 1] != nullptr) {
            problem = "its pieces in the JPEG file are not numbered 1 to " + std::to_string(count) +
                      " (" + std::to_string(segments.size()) + " found)";
            return {};
        }
        ordered[number - 1] = &segment;
    }
    std::string joined;
    for (const std::string* piece : ordered) {
        // Every slot is filled by now, since count distinct numbers came from count pieces; each
        // piece is appended from byte 14, past its tag, number and count.
        joined.append(*piece, JPEGPieceHeader);
    }
    return joined;
}

std::string InflatePNGProfileChunk(std::string_view chunk, std::string& problem)
{
    const size_t nameEnd = chunk.find('\0');
    // npos already exceeds 79, and nameEnd + 1 >= size means the compression byte is missing;
    // passing these keeps substr(nameEnd + 2) within the chunk.
    if (nameEnd == 0 || nameEnd > 79 || nameEnd == std::string_view::npos ||
        nameEnd + 1 >= chunk.size()) {
        problem = "the iCCP chunk has no valid name and compression method";
        return {};
    }
    if (chunk[nameEnd + 1] != '\0') {
        problem = "the iCCP chunk names the unknown compression method " +
                  std::to_string(ByteAt(chunk, nameEnd + 1));
        return {};
    }
    TInflateResult inflated = ZlibInflate(chunk.substr(nameEnd + 2), 0, ColorProfileSizeLimit);
    if (inflated.Outcome == TInflateOutcome::LimitHit) {
        problem = "it is larger than " + std::to_string(ColorProfileSizeLimit >> 20) + " MiB";
        return {};
    }
    if (inflated.Outcome != TInflateOutcome::Complete) {
        problem = "its compressed data in the iCCP chunk is damaged";
        return {};
    }
    return std::move(inflated.Data);
}

TColorProfile EmbeddedColorProfile(std::string_view fileStart)
{
    // The format is known by its first bytes: the JPEG start-of-image marker, the PNG signature or
    // a TIFF byte order mark; anything else gives an empty record with no problem.
    if (fileStart.starts_with("\xFF\xD8")) {
        return JPEGFileProfile(fileStart);
    }
    if (fileStart.starts_with("\x89PNG\r\n\x1A\n")) {
        return PNGFileProfile(fileStart);
    }
    if (fileStart.starts_with("II") || fileStart.starts_with("MM")) {
        return TIFFFileProfile(fileStart);
    }
    return {};
}

uint32_t ProfileHeaderComponents(std::string_view bytes)
{
    if (bytes.size() < ProfileHeaderSize) {
        return 0;
    }
    const std::string_view space = bytes.substr(ColorSpaceOffset, 4);
    if (space == "GRAY") {
        return 1;
    }
    if (space == "RGB ") {
        return 3;
    }
    // Any other space, Lab for one, gives 0, and a mismatch warning then names the raw signature.
    return space == "CMYK" ? 4 : 0;
}

TColorProfile CheckColorProfile(std::string bytes, uint32_t imageComponents, std::string problem)
{
    TColorProfile profile;
    // Order of judgement: no bytes and no problem mean no profile; a problem from extraction wins
    // over the header check; then the header must hold together and name the image's colours. A
    // grey profile on an RGB PNG gives "it is for grey colours but the image is RGB".
    if (problem.empty() && bytes.empty()) {
        return profile;
    }
    if (problem.empty()) {
        problem = MalformedProfileReason(bytes);
    }
    if (!problem.empty()) {
        profile.Problem = LeftOut(problem);
        return profile;
    }
    const uint32_t components = ProfileHeaderComponents(bytes);
    if (components != imageComponents) {
        const std::string space = components == 0 ? SignatureName(bytes.substr(ColorSpaceOffset, 4))
                                                  : ComponentsName(components);
        profile.Problem = LeftOut("it is for " + space + " colours but the image is " +
                                  ComponentsName(imageComponents));
        return profile;
    }
    profile.Bytes = std::move(bytes);
    profile.Components = components;
    return profile;
}

std::string TColorProfileStreams::ColorSpaceText(TPDFStructure& structure,
                                                 const TColorProfile& profile)
{
    auto found = m_Streams.find(profile.Bytes);
    // On the first use of these bytes the stream is built and registered, and only its object
    // number and generation are kept.
    if (found == m_Streams.end()) {
        const TRegisteredStream registered =
            BuildAndRegister(structure, [&] { return NewProfileStream(structure, profile); });
        const TPDFIndirectIdentity identity{registered.Reference->ObjectNumber(),
                                            registered.Reference->Generation()};
        // The images refer to the stream by references of their own.
        structure.ReleaseObject(registered.Reference);
        // The map takes its own copy of the bytes as key, so later images with equal bytes reuse
        // the same object.
        found = m_Streams.emplace(profile.Bytes, identity).first;
    }
    return "[ /ICCBased " + std::to_string(found->second.ObjectNumber) + " " +
           std::to_string(found->second.Generation) + " R ]";
}

} // namespace velloc
