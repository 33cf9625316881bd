#include "engine/images/VellocMPO.h"

#include "engine/support/VellocBigEndian.h"
#include "engine/support/VellocByteOrder.h"
#include "engine/support/VellocStream.h"

#include <algorithm>
#include <functional>

namespace velloc {

namespace {

constexpr uint8_t MarkerSOS = 0xDA;
constexpr uint8_t MarkerEOI = 0xD9;
constexpr uint8_t MarkerAPP2 = 0xE2;
constexpr uint16_t TagNumberOfImages = 0xB001;
constexpr uint16_t TagMPEntry = 0xB002;
constexpr size_t DirectoryEntrySize = 12;
constexpr size_t MPEntrySize = 16;
// More pictures than this in one file are not a camera's.
constexpr uint32_t MostPictures = 1024;

// The file the index is read from: a stream, or a whole file held in memory.
struct TBytes
{
    std::function<std::string(int64_t offset, size_t count)> ReadAt;
    int64_t Size = 0;
};

TBytes BytesOf(TVellocStream& stream)
{
    return {[&stream](int64_t offset, size_t count) {
                std::string bytes(count, '\0');
                if (stream.Seek(offset, TSeekOrigin::Start) != offset) {
                    return std::string();
                }
                const int64_t got = stream.Read(bytes.data(), static_cast<int64_t>(count));
                bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
                return bytes;
            },
            stream.Size()};
}

TBytes BytesOf(std::string_view file)
{
    return {[file](int64_t offset, size_t count) {
                const auto at = static_cast<size_t>(offset);
                return at < file.size() ? std::string(file.substr(at, count)) : std::string();
            },
            static_cast<int64_t>(file.size())};
}

// The data of the first APP2 segment that starts with "MPF\0", and where it starts in the file;
// only the first picture's header, up to its scan, is walked.
bool FindIndexSegment(const TBytes& file, std::string& data, int64_t& dataOffset)
{
    if (file.ReadAt(0, 2) != "\xFF\xD8") {
        return false;
    }
    int64_t at = 2;
    for (;;) {
        const std::string marker = file.ReadAt(at, 4);
        if (marker.size() < 4 || ByteAt(marker, 0) != 0xFF) {
            return false;
        }
        const uint8_t code = ByteAt(marker, 1);
        if (code == 0xFF) {
            ++at;
            continue;
        }
        if (code == MarkerSOS || code == MarkerEOI) {
            return false;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            at += 2;
            continue;
        }
        const uint32_t length = BigEndian16(marker, 2);
        if (length < 2) {
            return false;
        }
        if (code == MarkerAPP2 && file.ReadAt(at + 4, 4) == std::string_view("MPF\0", 4)) {
            data = file.ReadAt(at + 4, length - 2);
            dataOffset = at + 4;
            return data.size() == length - 2;
        }
        at += 2 + int64_t{length};
    }
}

// The MP entries the index's first directory lists; the offsets count from the byte order mark,
// 4 bytes into the segment's data.
std::vector<TMPOPicture> PicturesOfIndex(std::string_view segment, uint64_t base)
{
    const std::string_view index = segment.substr(4);
    const bool bigEndian = index.starts_with(std::string_view("MM\0*", 4));
    if (!bigEndian && !index.starts_with(std::string_view("II*\0", 4))) {
        return {};
    }
    const TByteOrderReader numbers(index, bigEndian);
    const uint32_t directory = numbers.Unsigned(4, 4);
    if (!numbers.Holds(directory, 2)) {
        return {};
    }
    const uint32_t count = numbers.Unsigned(directory, 2);
    if (!numbers.Holds(uint64_t{directory} + 2, uint64_t{count} * DirectoryEntrySize)) {
        return {};
    }
    uint32_t pictures = 0;
    uint32_t entriesAt = 0;
    uint32_t entriesBytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = directory + 2 + size_t{i} * DirectoryEntrySize;
        const uint32_t tag = numbers.Unsigned(entry, 2);
        if (tag == TagNumberOfImages) {
            pictures = numbers.Unsigned(entry + 8, 4);
        } else if (tag == TagMPEntry) {
            entriesBytes = numbers.Unsigned(entry + 4, 4);
            entriesAt = numbers.Unsigned(entry + 8, 4);
        }
    }
    if (pictures < 2 || pictures > MostPictures || entriesBytes != pictures * MPEntrySize ||
        !numbers.Holds(entriesAt, entriesBytes)) {
        return {};
    }
    std::vector<TMPOPicture> found;
    for (uint32_t i = 0; i < pictures; ++i) {
        const size_t entry = entriesAt + size_t{i} * MPEntrySize;
        const uint32_t size = numbers.Unsigned(entry + 4, 4);
        const uint32_t offset = numbers.Unsigned(entry + 8, 4);
        // The first picture is the one the index stands in; it starts the file.
        if ((i == 0) != (offset == 0) || size == 0) {
            return {};
        }
        found.push_back({i == 0 ? 0 : base + offset, size});
    }
    return found;
}

bool LiesInFile(const TBytes& file, const TMPOPicture& picture)
{
    const int64_t size = file.Size;
    return size >= 0 && picture.Offset <= static_cast<uint64_t>(size) &&
           picture.Size <= static_cast<uint64_t>(size) - picture.Offset &&
           file.ReadAt(static_cast<int64_t>(picture.Offset), 2) == "\xFF\xD8";
}

// An index whose first picture, the one it stands in, does not lie in the file is not taken;
// a later picture that does not is a damaged page of its own.
std::vector<TMPOPicture> IndexOf(const TBytes& file)
{
    std::string segment;
    int64_t dataOffset = 0;
    if (!FindIndexSegment(file, segment, dataOffset)) {
        return {};
    }
    std::vector<TMPOPicture> pictures =
        PicturesOfIndex(segment, static_cast<uint64_t>(dataOffset) + 4);
    return !pictures.empty() && LiesInFile(file, pictures.front()) ? pictures
                                                                   : std::vector<TMPOPicture>();
}

// Picture `frame` of the index; the whole file as picture 0 of a file without one. Empty when
// it is there, else why not.
std::string PictureOf(const TBytes& file, uint32_t frame, TMPOPicture& picture)
{
    const std::vector<TMPOPicture> pictures = IndexOf(file);
    const std::string number = std::to_string(uint64_t{frame} + 1);
    if (pictures.empty()) {
        picture = {};
        return frame == 0 ? std::string() : "the file has one picture, not " + number;
    }
    if (frame >= pictures.size()) {
        return "the MPO file has no picture " + number;
    }
    picture = pictures[frame];
    return LiesInFile(file, picture) ? std::string()
                                     : "picture " + number +
                                           " of the MPO file runs past the end of the file or is "
                                           "no JPEG picture: the file is damaged";
}

} // namespace

std::vector<TMPOPicture> ReadMPOIndex(TVellocStream& stream)
{
    std::vector<TMPOPicture> pictures = IndexOf(BytesOf(stream));
    stream.Seek(0, TSeekOrigin::Start);
    return pictures;
}

uint32_t CountJPEGPictures(TVellocStream& stream)
{
    return std::max<uint32_t>(static_cast<uint32_t>(ReadMPOIndex(stream).size()), 1);
}

bool FindJPEGPicture(TVellocStream& stream, uint32_t frame, TMPOPicture& picture)
{
    const bool found = PictureOf(BytesOf(stream), frame, picture).empty();
    stream.Seek(0, TSeekOrigin::Start);
    return found;
}

std::string SelectJPEGPicture(std::string& file, uint32_t frame)
{
    TMPOPicture picture;
    if (std::string problem = PictureOf(BytesOf(file), frame, picture); !problem.empty()) {
        return problem;
    }
    if (picture.Size != 0) {
        file = file.substr(static_cast<size_t>(picture.Offset), static_cast<size_t>(picture.Size));
    }
    return {};
}

} // namespace velloc
