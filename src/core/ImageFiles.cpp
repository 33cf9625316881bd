/*
 * Decides, by name and by content, whether a file is an image the engine imports. Names are
 * matched against ImageExtensions through one template that serves UTF-16 and byte strings alike,
 * folding only ASCII case. Content checks read at most SignatureBytes from the start of a regular
 * file with ReadFileStart. They pass those bytes to the engine's format detection through a memory
 * stream. ClassifyImageFile maps the format found to Image, NotImage or Unreadable, and
 * ImageFileFormat returns the format itself.
 */
#include "core/ImageFiles.h"

#include "engine/images/VellocImage.h"
#include "engine/support/VellocStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace pagewell {

namespace {

// Enough for every signature the engine's format detection looks at.
constexpr size_t SignatureBytes = 128;

template <typename Char> bool HasImageExtensionOf(std::basic_string_view<Char> name)
{
    // Only the part after the last '/' is looked at, so a name ending in '/' leaves an empty
    // component and has no extension.
    const size_t slash = name.find_last_of(static_cast<Char>('/'));
    const std::basic_string_view<Char> component =
        slash == std::basic_string_view<Char>::npos ? name : name.substr(slash + 1);
    const size_t point = component.find_last_of(static_cast<Char>('.'));
    // A point at position 0 rejects a component that is only the extension, such as ".png"; "png"
    // has no point at all.
    if (point == std::basic_string_view<Char>::npos || point == 0) {
        return false;
    }
    const std::basic_string_view<Char> extension = component.substr(point + 1);
    return std::ranges::any_of(ImageExtensions, [extension](std::string_view candidate) {
        // std::ranges::equal also compares lengths, so "jpg" matches neither "jpeg" nor "jp". Only
        // A to Z are folded, and the candidates are ASCII, so a non-ASCII code unit cannot match.
        return std::ranges::equal(extension, candidate, [](Char c, char lower) {
            const auto folded = c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
            return folded == static_cast<Char>(lower);
        });
    });
}

// A file descriptor closed on every path.
class TFileDescriptor
{
  public:
    // Owns the descriptor it is given; a negative one, from a failed open, is kept but not closed.
    // Copying is deleted so that the descriptor is closed once.
    explicit TFileDescriptor(int descriptor) : m_Descriptor(descriptor) {}
    ~TFileDescriptor()
    {
        if (m_Descriptor >= 0) {
            ::close(m_Descriptor);
        }
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return m_Descriptor; }

  private:
    int m_Descriptor;
};

bool IsImportedFormat(velloc::TImageFormat format)
{
    switch (format) {
    case velloc::TImageFormat::PNG:
    case velloc::TImageFormat::JPEG:
    case velloc::TImageFormat::JPEG2000:
    case velloc::TImageFormat::TIFF:
    case velloc::TImageFormat::GIF:
    case velloc::TImageFormat::BMP:
    case velloc::TImageFormat::WebP:
    case velloc::TImageFormat::HEIF:
    case velloc::TImageFormat::AVIF:
        return true;
    default:
        return false;
    }
}

} // namespace

bool HasImageExtension(std::u16string_view name)
{
    return HasImageExtensionOf(name);
}

bool HasImageExtension(std::string_view name)
{
    return HasImageExtensionOf(name);
}

std::optional<std::string> ReadFileStart(const std::string& utf8FileName, size_t count)
{
    // Opened without blocking, so that a FIFO named like an image cannot hold the caller up;
    // the type is then taken from what was opened, not from the name.
    const TFileDescriptor file(::open(utf8FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    // The order of the tests matters: fstat runs only on a valid descriptor, and a directory, FIFO
    // or device gives nothing.
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    // Read in pieces, so that a generous count costs no more memory than the file has.
    std::string head;
    std::array<char, 1 << 16> piece{};
    while (head.size() < count) {
        const ssize_t got =
            ::read(file.Get(), piece.data(), std::min(piece.size(), count - head.size()));
        // An interrupted read is retried; any other error drops everything read so far.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        // End of file before count: a shorter file gives what it has, and an empty file gives an
        // empty string rather than nothing.
        if (got == 0) {
            break;
        }
        head.append(piece.data(), static_cast<size_t>(got));
    }
    return head;
}

namespace {

velloc::TImageFormat FormatOfSignature(std::string head)
{
    // DetectImageFormat reads the signature from a memory stream over these bytes, as it would
    // from the file.
    velloc::TVellocMemoryStream stream(std::move(head));
    return velloc::DetectImageFormat(stream);
}

} // namespace

TImageFileContent ClassifyImageFile(const std::string& utf8FileName)
{
    std::optional<std::string> head = ReadFileStart(utf8FileName, SignatureBytes);
    if (!head) {
        return TImageFileContent::Unreadable;
    }
    // Any readable file whose detected format is not imported, Unknown included, counts as
    // NotImage; only a failed ReadFileStart counts as Unreadable.
    return IsImportedFormat(FormatOfSignature(std::move(*head))) ? TImageFileContent::Image
                                                                 : TImageFileContent::NotImage;
}

velloc::TImageFormat ImageFileFormat(const std::string& utf8FileName)
{
    std::optional<std::string> head = ReadFileStart(utf8FileName, SignatureBytes);
    // Unlike ClassifyImageFile, this gives Unknown both for a file that cannot be read and for one
    // whose signature is not recognised.
    return head ? FormatOfSignature(std::move(*head)) : velloc::TImageFormat::Unknown;
}

} // namespace pagewell
