#ifndef PAGEWELL_DECODE_PROTOCOL_H
#define PAGEWELL_DECODE_PROTOCOL_H

// What the conversion core and its image reader process, pagewell-decode, say to each other.
// They share a SOCK_SEQPACKET socket pair, which keeps each message whole: one TRequest goes
// out, one TReply comes back. The file to read travels with the request as an open descriptor
// (SCM_RIGHTS), so the reader never needs a name; decoded pixels travel with the reply as a
// sealed memory file (memfd) that the core maps read-only. Both sides are built from one
// source tree, so the structures are sent as their bytes; the magic and the version only catch
// a reader from another build.

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pagewell::decode {

inline constexpr uint32_t ProtocolMagic = 0x43445750; // "PWDC" in memory
inline constexpr uint32_t ProtocolVersion = 6;

// The reader's end of the socket pair, as it finds it when it starts.
inline constexpr int ReaderSocket = 3;

// Room for a refusal's reason, its terminating NUL included.
inline constexpr size_t ReasonBytes = 240;

enum class TRequestKind : uint32_t {
    MeasureListed = 1,
    MeasurePage = 2,
    Preview = 3,
    SourcePicture = 4,
    Bitmap = 5,
    Probe = 6,
    // A WebP, HEIF or AVIF file held in memory, decoded for the engine (velloc::TDecodedPicture).
    DecodedPicture = 7,
    // Reads a JPEG 2000 file's header and checks that its coded data decodes.
    JPEG2000Header = 8,
    // A TIFF page as libtiff's RGBA interface decodes it (8-bit RGB and alpha multiplied in),
    // for --verify; answered as SourcePicture is.
    TiffRGBASource = 9,
};

enum class TReplyStatus : uint32_t {
    Done = 1,
    // The file cannot be read; Reason says why.
    Refused = 2,
};

struct TRequest
{
    uint32_t Magic = ProtocolMagic;
    uint32_t Version = ProtocolVersion;
    // Echoed by the reply, so that a reply can never be taken for that of another request.
    uint64_t Serial = 0;
    TRequestKind Kind = TRequestKind::Probe;
    // Preview: the size the picture must still cover (0 x 0: the whole picture).
    uint32_t MaxWidth = 0;
    uint32_t MaxHeight = 0;
    // Bitmap: a velloc::TBitmapFileKind.
    uint32_t BitmapKind = 0;
    // Preview, SourcePicture, TiffRGBASource and DecodedPicture: the page of a TIFF file or the
    // frame of an animated GIF, PNG or WebP file, from 0, or DefaultPictureFrame.
    uint32_t Frame = 0;
};

// TRequest::Frame for an animated PNG file's own image, read as a still file's, which its
// animation may leave out.
inline constexpr uint32_t DefaultPictureFrame = UINT32_MAX;

struct TMeasureReply
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t DotsPerMeterX = 0;
    uint32_t DotsPerMeterY = 0;
};

// Pixels: Width * Height * 4 bytes, B, G, R, A, top row first.
struct TPreviewReply
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t ImageWidth = 0;
    uint32_t ImageHeight = 0;
    int32_t BitsPerPixel = 0;
    uint32_t Transparent = 0;
};

struct TRasterShape
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Channels = 0;
    uint32_t Depth = 0;
};

// Pixels: the colour samples, then (with HasAlpha) the alpha samples, each sample a uint16_t
// in this machine's byte order, rows from the top, channels interleaved.
struct TSourceReply
{
    TRasterShape Color;
    uint32_t HasAlpha = 0;
    TRasterShape Alpha;
};

// Pixels: Height rows of the layout's row bytes (velloc::TVellocBitmap), top row first.
struct TBitmapReply
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    // A velloc::TBitmapLayout.
    uint32_t Layout = 0;
    uint32_t ZeroIsBlack = 0;
};

// Pixels: the colour samples (Height rows of Width * Channels samples), then with HasAlpha the
// alpha samples (one a pixel), each Depth bits, 16-bit ones big-endian; then ProfileBytes of
// the ICC profile.
struct TDecodedPictureReply
{
    TRasterShape Color;
    uint32_t HasAlpha = 0;
    uint32_t ProfileBytes = 0;
    uint32_t DotsPerInchX = 0;
    uint32_t DotsPerInchY = 0;
};

// What OpenJPEG finds in a JPEG 2000 header.
struct TJPEG2000Reply
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Components = 0;
    // Bits per sample of every component, 0 when they differ.
    uint32_t Depth = 0;
};

struct TProbeReply
{
    int32_t OpenError = 0;
    int32_t SocketError = 0;
    int32_t SignalError = 0;
    int32_t ForkError = 0;
    int32_t SpawnError = 0;
    int32_t ThreadError = 0;
};

struct TReply
{
    uint32_t Magic = ProtocolMagic;
    uint32_t Version = ProtocolVersion;
    uint64_t Serial = 0;
    TRequestKind Kind = TRequestKind::Probe;
    TReplyStatus Status = TReplyStatus::Refused;
    // The bytes of pixels the memory file holds for a Done preview, source picture or bitmap;
    // 0 for every other reply, which comes without a descriptor.
    uint64_t PixelBytes = 0;
    // The part for the request's kind is filled; the others stay zero.
    TMeasureReply Measure;
    TPreviewReply Preview;
    TSourceReply Source;
    TBitmapReply Bitmap;
    TProbeReply Probe;
    TDecodedPictureReply Picture;
    TJPEG2000Reply JPEG2000;
    // NUL-terminated: why a request was refused; for a decoded picture that is Done, the
    // damage the reader found in data it still decoded; otherwise empty.
    char Reason[ReasonBytes] = {};
};

static_assert(std::is_trivially_copyable_v<TRequest> && std::is_trivially_copyable_v<TReply>);

// An open file descriptor, closed with its owner.
class TDescriptor
{
  public:
    TDescriptor() = default;
    explicit TDescriptor(int descriptor) : m_Descriptor(descriptor) {}
    ~TDescriptor() { Reset(); }
    TDescriptor(TDescriptor&& other) noexcept : m_Descriptor(other.Release()) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return m_Descriptor; }
    bool Valid() const { return m_Descriptor >= 0; }
    int Release()
    {
        const int descriptor = m_Descriptor;
        m_Descriptor = -1;
        return descriptor;
    }
    void Reset(int descriptor = -1)
    {
        if (m_Descriptor >= 0) {
            ::close(m_Descriptor);
        }
        m_Descriptor = descriptor;
    }

  private:
    int m_Descriptor = -1;
};

// Sends `size` bytes as one message, with `descriptor` attached unless it is negative. A peer
// that is gone gives false with errno EPIPE, never SIGPIPE.
inline bool SendMessage(int socket, const void* data, size_t size, int descriptor)
{
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<size_t>(sent) == size;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

enum class TReceived : uint8_t {
    // Exactly `size` bytes and at most one descriptor.
    Message,
    // The peer closed its end.
    End,
    // An error, or a message of another size, or more than one descriptor, or something cut.
    Broken,
};

// Receives one message into `data`. Every descriptor that comes with a message that is not
// taken is closed again; the one taken has close-on-exec set.
inline TReceived ReceiveMessage(int socket, void* data, size_t size, TDescriptor& descriptor)
{
    descriptor.Reset();
    iovec part{data, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for a few descriptors, so that a peer sending too many is seen and they are closed.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = 0;
    do {
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        return TReceived::Broken;
    }
    int descriptors = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed = -1;
            std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (++descriptors == 1) {
                descriptor.Reset(passed);
            } else {
                ::close(passed);
            }
        }
    }
    if (received == 0 && descriptors == 0) {
        return TReceived::End;
    }
    if (static_cast<size_t>(received) != size || descriptors > 1 ||
        (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        descriptor.Reset();
        return TReceived::Broken;
    }
    return TReceived::Message;
}

} // namespace pagewell::decode

#endif
