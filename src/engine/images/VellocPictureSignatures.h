#ifndef VELLOC_PICTURE_SIGNATURES_H
#define VELLOC_PICTURE_SIGNATURES_H

// How the formats that reach the page as decoded pictures (VellocDecodedPicture.h) are told
// by their first bytes. Header-only, so that the image reader process tells them exactly as
// the engine does without linking it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace velloc {

// The container formats that the image reader decodes into a decoded picture.
enum class TPictureContainer : uint8_t { None, WebP, HEIF, AVIF };

namespace signatures {

inline uint32_t BigEndian32(std::string_view bytes, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    }
    return value;
}

inline uint32_t LittleEndian32(std::string_view bytes, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 4; i > 0; --i) {
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i - 1]);
    }
    return value;
}

inline bool IsAVIFBrand(std::string_view brand)
{
    return brand == "avif" || brand == "avis";
}

inline bool IsHEIFBrand(std::string_view brand)
{
    constexpr std::array<std::string_view, 8> Brands = {"heic", "heix", "heim", "heis",
                                                        "hevc", "hevx", "mif1", "msf1"};
    for (const std::string_view known : Brands) {
        if (brand == known) {
            return true;
        }
    }
    return false;
}

} // namespace signatures

// A RIFF file of form WEBP; an ISO media file whose ftyp box names an AVIF brand (AVIF) or a
// HEIF image brand (HEIF), the major brand deciding before the compatible ones.
inline TPictureContainer PictureContainerOf(std::string_view head)
{
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") {
        return TPictureContainer::WebP;
    }
    if (head.size() < 16 || head.substr(4, 4) != "ftyp") {
        return TPictureContainer::None;
    }
    const std::string_view major = head.substr(8, 4);
    if (signatures::IsAVIFBrand(major)) {
        return TPictureContainer::AVIF;
    }
    if (major == "heic" || major == "heix" || major == "hevc" || major == "hevx") {
        return TPictureContainer::HEIF;
    }
    const size_t end = std::min<size_t>(signatures::BigEndian32(head, 0), head.size());
    bool heif = signatures::IsHEIFBrand(major);
    for (size_t at = 16; at + 4 <= end; at += 4) {
        const std::string_view brand = head.substr(at, 4);
        if (signatures::IsAVIFBrand(brand)) {
            return TPictureContainer::AVIF;
        }
        heif = heif || signatures::IsHEIFBrand(brand);
    }
    return heif ? TPictureContainer::HEIF : TPictureContainer::None;
}

// The frames of an animated WebP file (its ANMF chunks), 1 for a still one, 0 when the chunks
// cannot be walked to a frame.
inline uint32_t CountWebPFrames(std::string_view file)
{
    if (PictureContainerOf(file) != TPictureContainer::WebP) {
        return 0;
    }
    const uint64_t riffEnd =
        std::min<uint64_t>(uint64_t{signatures::LittleEndian32(file, 4)} + 8, file.size());
    uint32_t frames = 0;
    bool picture = false;
    for (uint64_t at = 12; at + 8 <= riffEnd;) {
        const std::string_view type = file.substr(static_cast<size_t>(at), 4);
        const uint64_t size = signatures::LittleEndian32(file, static_cast<size_t>(at) + 4);
        if (type == "ANMF") {
            ++frames;
        } else if (type == "VP8 " || type == "VP8L") {
            picture = true;
        }
        // Chunks are padded to an even size.
        at += 8 + size + (size & 1);
    }
    return frames != 0 ? frames : (picture ? 1 : 0);
}

} // namespace velloc

#endif
