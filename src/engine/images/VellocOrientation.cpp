#include "engine/images/VellocOrientation.h"

#include "engine/images/VellocImage.h"
#include "engine/images/VellocMPO.h"
#include "engine/support/VellocStream.h"

#include <string_view>

namespace velloc {

namespace {

constexpr uint16_t TagOrientation = 0x0112;
constexpr uint16_t TypeShort = 3;
constexpr uint16_t TypeLong = 4;
constexpr size_t DirectoryEntrySize = 12;
// A first directory with more entries than this is not a real one.
constexpr uint32_t MaxDirectoryEntries = 4096;
// An eXIf chunk is a small block of metadata; a longer one is not read.
constexpr uint32_t MaxExifChunkLength = 1u << 20;

constexpr std::string_view DamagedExif = "the EXIF data is damaged; the orientation is ignored";

// Up to count bytes from offset; fewer at the end of the stream.
std::string ReadAt(TVellocStream& stream, int64_t offset, size_t count)
{
    std::string bytes(count, '\0');
    if (stream.Seek(offset, TSeekOrigin::Start) != offset) {
        return {};
    }
    const int64_t got = stream.Read(bytes.data(), static_cast<int64_t>(count));
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

uint32_t BigEndian(std::string_view bytes, size_t offset, size_t width)
{
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    }
    return value;
}

// Reads numbers of a TIFF structure in its byte order.
class TTIFFNumbers
{
  public:
    explicit TTIFFNumbers(bool bigEndian) : m_BigEndian(bigEndian) {}

    uint32_t Read(std::string_view bytes, size_t offset, size_t width) const
    {
        if (m_BigEndian) {
            return BigEndian(bytes, offset, width);
        }
        uint32_t value = 0;
        for (size_t i = width; i > 0; --i) {
            value = value << 8 | static_cast<uint8_t>(bytes[offset + i - 1]);
        }
        return value;
    }

  private:
    bool m_BigEndian;
};

TOrientationTag Damaged()
{
    return {0, std::string(DamagedExif)};
}

// The orientation entry of a directory, the first or a later one of the chain. The stream holds
// the TIFF structure from its header on; offsets count from there.
TOrientationTag OrientationOfTIFFStructure(TVellocStream& stream, int64_t base,
                                           uint32_t directoryIndex = 0)
{
    const std::string header = ReadAt(stream, base, 8);
    if (header.size() < 8) {
        return Damaged();
    }
    const bool bigEndian = header.starts_with("MM");
    if (!bigEndian && !header.starts_with("II")) {
        return Damaged();
    }
    const TTIFFNumbers numbers(bigEndian);
    if (numbers.Read(header, 2, 2) != 42) {
        // BigTIFF (43) and unknown versions carry no classic directory to read.
        return {};
    }
    int64_t directory = base + numbers.Read(header, 4, 4);
    std::string entries;
    uint32_t count = 0;
    // Each step moves forward, so a chain that loops back ends as damage, not as a hang.
    for (uint32_t index = 0;; ++index) {
        const std::string countBytes = ReadAt(stream, directory, 2);
        if (countBytes.size() < 2) {
            return Damaged();
        }
        count = numbers.Read(countBytes, 0, 2);
        if (count > MaxDirectoryEntries) {
            return Damaged();
        }
        entries = ReadAt(stream, directory + 2, count * DirectoryEntrySize + 4);
        if (entries.size() < count * DirectoryEntrySize + (index < directoryIndex ? 4 : 0)) {
            return Damaged();
        }
        if (index == directoryIndex) {
            break;
        }
        const int64_t next = base + numbers.Read(entries, count * DirectoryEntrySize, 4);
        if (next <= directory) {
            return Damaged();
        }
        directory = next;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = i * DirectoryEntrySize;
        if (numbers.Read(entries, at, 2) != TagOrientation) {
            continue;
        }
        const uint32_t type = numbers.Read(entries, at + 2, 2);
        const uint32_t valueCount = numbers.Read(entries, at + 4, 4);
        if ((type != TypeShort && type != TypeLong) || valueCount != 1) {
            return Damaged();
        }
        const uint32_t value = numbers.Read(entries, at + 8, type == TypeShort ? 2 : 4);
        if (value < OrientationUpright || value > OrientationLast) {
            return {0, "the orientation tag holds " + std::to_string(value) +
                           ", not 1 to 8; the image is left as stored"};
        }
        return {static_cast<int32_t>(value), {}};
    }
    return {};
}

// The first APP1 segment that starts with "Exif\0\0", up to the scan data, of the JPEG picture
// that starts at `start`.
TOrientationTag OrientationOfJPEG(TVellocStream& stream, int64_t start)
{
    int64_t at = start + 2;
    for (;;) {
        const std::string marker = ReadAt(stream, at, 4);
        if (marker.size() < 4 || static_cast<uint8_t>(marker[0]) != 0xFF) {
            return {};
        }
        const auto code = static_cast<uint8_t>(marker[1]);
        if (code == 0xFF) {
            ++at;
            continue;
        }
        // The start of scan data and the end of the image end the header; stand-alone markers
        // carry no length.
        if (code == 0xDA || code == 0xD9) {
            return {};
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            at += 2;
            continue;
        }
        const uint32_t length = BigEndian(marker, 2, 2);
        if (length < 2) {
            return {};
        }
        if (code == 0xE1) {
            const std::string prefix = ReadAt(stream, at + 4, 6);
            if (prefix == std::string_view("Exif\0\0", 6)) {
                if (length < 8) {
                    return Damaged();
                }
                TVellocMemoryStream exif(ReadAt(stream, at + 10, length - 8));
                return OrientationOfTIFFStructure(exif, 0);
            }
        }
        at += 2 + length;
    }
}

// The Exif data of a PNG or WebP chunk of length bytes at offset.
TOrientationTag OrientationOfExifChunk(TVellocStream& stream, int64_t offset, uint32_t length)
{
    if (length > MaxExifChunkLength) {
        return Damaged();
    }
    std::string data = ReadAt(stream, offset, length);
    if (data.size() < length) {
        return Damaged();
    }
    // Some writers keep the JPEG segment's prefix; the chunk itself starts with the byte order.
    if (data.starts_with(std::string_view("Exif\0\0", 6))) {
        data.erase(0, 6);
    }
    TVellocMemoryStream exif(std::move(data));
    return OrientationOfTIFFStructure(exif, 0);
}

TOrientationTag OrientationOfPNG(TVellocStream& stream)
{
    int64_t at = 8;
    for (;;) {
        const std::string head = ReadAt(stream, at, 8);
        if (head.size() < 8) {
            return {};
        }
        const uint32_t length = BigEndian(head, 0, 4);
        const std::string_view type = std::string_view(head).substr(4, 4);
        if (type == "IEND" || length > 0x7FFFFFFFu) {
            return {};
        }
        if (type == "eXIf") {
            return OrientationOfExifChunk(stream, at + 8, length);
        }
        at += int64_t{12} + length;
    }
}

uint32_t LittleEndian32(std::string_view bytes, size_t offset)
{
    return TTIFFNumbers(false).Read(bytes, offset, 4);
}

// The EXIF chunk of a RIFF WebP file, wherever it stands among the others.
TOrientationTag OrientationOfWebP(TVellocStream& stream)
{
    const std::string riff = ReadAt(stream, 0, 12);
    if (riff.size() < 12) {
        return {};
    }
    // The RIFF size counts from after its own field.
    const int64_t end = int64_t{8} + LittleEndian32(riff, 4);
    int64_t at = 12;
    while (at + 8 <= end) {
        const std::string head = ReadAt(stream, at, 8);
        if (head.size() < 8) {
            return {};
        }
        const uint32_t length = LittleEndian32(head, 4);
        if (std::string_view(head).substr(0, 4) == "EXIF") {
            return OrientationOfExifChunk(stream, at + 8, length);
        }
        // Chunks are padded to an even length.
        at += int64_t{8} + length + (length & 1);
    }
    return {};
}

} // namespace

TOrientationTag ReadExifOrientation(const std::string& tiffStructure)
{
    TVellocMemoryStream stream(tiffStructure);
    return OrientationOfTIFFStructure(stream, 0);
}

TOrientationTag ReadOrientationTag(TVellocStream& stream, uint32_t frame)
{
    TOrientationTag tag;
    switch (DetectImageFormat(stream)) {
    case TImageFormat::JPEG: {
        // Each picture of a multi-picture file has its own Exif block.
        TMPOPicture picture;
        if (FindJPEGPicture(stream, frame, picture)) {
            tag = OrientationOfJPEG(stream, static_cast<int64_t>(picture.Offset));
        }
        break;
    }
    case TImageFormat::TIFF:
        tag = OrientationOfTIFFStructure(stream, 0, frame);
        break;
    case TImageFormat::PNG:
        tag = OrientationOfPNG(stream);
        break;
    case TImageFormat::WebP:
        // The decoder gives the picture as stored; browsers turn it as its Exif block says.
        tag = OrientationOfWebP(stream);
        break;
    default:
        // A HEIF or AVIF picture comes from its decoder turned and mirrored as its irot and
        // imir properties say; an Exif block inside must not turn it a second time.
        break;
    }
    stream.Seek(0, TSeekOrigin::Start);
    return tag;
}

} // namespace velloc
