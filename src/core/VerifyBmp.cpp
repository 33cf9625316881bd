#include "core/VerifyBmp.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace pagewell {

namespace {

uint32_t LittleEndian32(std::string_view bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    }
    return value;
}

std::optional<TRaster> BmpKeptAlpha(const TSourcePicture& source)
{
    if (!source.Alpha) {
        return std::nullopt;
    }
    const std::vector<uint16_t>& samples = source.Alpha->Samples;
    const uint16_t opaque = static_cast<uint16_t>((1u << source.Alpha->Depth) - 1);
    const bool allZero =
        std::all_of(samples.begin(), samples.end(), [](uint16_t a) { return a == 0; });
    const bool allOpaque =
        std::all_of(samples.begin(), samples.end(), [opaque](uint16_t a) { return a == opaque; });
    return allZero || allOpaque ? std::nullopt : source.Alpha;
}

// Whether the file is one of 16 bits a pixel with an alpha mask, whose alpha FreeImage drops.
bool BmpAlphaBeyondFreeImage(std::string_view file)
{
    // The alpha mask follows the red, green and blue ones: inside a header of 56 bytes or more,
    // or after a 40-byte header whose coding names four masks (6).
    constexpr size_t Info = 14;
    if (file.size() < Info + 40 || (LittleEndian32(file, Info + 14) & 0xFFFF) != 16) {
        return false;
    }
    const uint32_t infoBytes = LittleEndian32(file, Info);
    const uint32_t coding = LittleEndian32(file, Info + 16);
    const bool named =
        (infoBytes >= 56 && (coding == 3 || coding == 6)) || (infoBytes == 40 && coding == 6);
    // Both places are 52 bytes into the header.
    return named && file.size() >= Info + 56 && LittleEndian32(file, Info + 52) != 0;
}

} // namespace

void CheckBmpAlpha(velloc::TPDFFileReader& reader, velloc::TPDFStream& image, std::string_view file,
                   const TSourcePicture& source, TPageCheck& check)
{
    const std::optional<TRaster> alpha = BmpKeptAlpha(source);
    std::string difference = SoftMaskDifference(reader, image, alpha ? &*alpha : nullptr);
    if (difference.empty()) {
        return;
    }
    const bool unproven = !alpha && BmpAlphaBeyondFreeImage(file);
    check.Verdict = unproven ? TPageVerdict::NotChecked : TPageVerdict::Differs;
    check.Detail =
        unproven ? "FreeImage does not read the alpha of 16-bit BMP files" : std::move(difference);
}

velloc::TColorProfile BmpEmbeddedProfile(std::string_view file)
{
    // File header (14 bytes), then a 124-byte header whose colour space type at 56 is "MBED"
    // and whose profile offset (from the header's start) and size are at 112 and 116.
    constexpr size_t Info = 14;
    constexpr uint32_t Embedded = 0x4D424544;
    if (file.size() < Info + 124 || LittleEndian32(file, Info) != 124 ||
        LittleEndian32(file, Info + 56) != Embedded) {
        return {};
    }
    const uint64_t start = Info + uint64_t{LittleEndian32(file, Info + 112)};
    const uint64_t size = LittleEndian32(file, Info + 116);
    if (size == 0 || start + size > file.size()) {
        return {};
    }
    return velloc::CheckColorProfile(
        std::string(file.substr(static_cast<size_t>(start), static_cast<size_t>(size))), 3);
}

} // namespace pagewell
