/*
 * Turns one decode request into its reply. AnswerRequest echoes the request's serial and kind,
 * then passes control to the Answer function for that kind. Each Answer function refuses when no
 * descriptor came and wraps the descriptor in a TFileSource. It then sniffs the file to pick a
 * decoder: the reader's own BMP decoder first, then the picture formats, then the general reader.
 * On failure it clears the reply's payload and refuses with a reason cut down to one printable
 * line. When the answer has pixels, Hand seals the pixel file, and only then is the reply marked
 * Done.
 */
#include "decoder/DecoderRequests.h"

#include "decoder/BmpReads.h"
#include "decoder/FreeImageReads.h"
#include "decoder/OpenJpegReads.h"
#include "decoder/PictureReads.h"
#include "decoder/TiffReads.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace pagewell::decoder {

namespace {

// The reason as one line of printable ASCII, as the other side takes it: decoders end their
// messages with a line feed, or may quote bytes of the file.
std::string PlainReason(const std::string& reason)
{
    // Any byte below a space or at or above DEL becomes a space. Where char is signed, bytes above
    // 0x7F are negative and fall to the first test. For example, "bad header\n" becomes "bad
    // header " and then "bad header".
    std::string text = reason;
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c < 0x20 || c >= 0x7F; }, ' ');
    // When the text is all spaces, find_last_not_of gives npos, and npos + 1 wraps to 0. That
    // erases everything, so the fallback reason below is used instead of an empty one.
    text.erase(text.find_last_not_of(' ') + 1);
    return text.empty() ? "the image reader cannot read the file" : text;
}

void CopyReason(decode::TReply& reply, const std::string& reason)
{
    const std::string text = PlainReason(reason);
    // A longer reason is cut at ReasonBytes - 1 characters, so the terminating zero always fits
    // inside the fixed Reason array.
    const size_t length = std::min(text.size(), decode::ReasonBytes - 1);
    std::memcpy(reply.Reason, text.data(), length);
    reply.Reason[length] = '\0';
}

// Void callers write `return Refuse(...)`, so one statement sets the status and the reason and
// ends the answer.
void Refuse(decode::TReply& reply, const std::string& reason)
{
    reply.Status = decode::TReplyStatus::Refused;
    CopyReason(reply, reason);
}

bool HasFile(int file, decode::TReply& reply)
{
    if (file < 0) {
        Refuse(reply, "no file came with the request");
        return false;
    }
    return true;
}

// A Done reply carries the sealed pixels; a picture whose file cannot be sealed is refused.
void Hand(decode::TReply& reply, TPixelFile& pixels, decode::TDescriptor& sealed)
{
    // The size is taken before sealing. It is reset to zero if sealing fails, so a refused reply
    // never claims pixels it does not carry.
    reply.PixelBytes = pixels.Size();
    sealed = pixels.Seal();
    if (!sealed.Valid()) {
        reply.PixelBytes = 0;
        Refuse(reply, "the decoded pixels cannot be handed over");
        return;
    }
    reply.Status = decode::TReplyStatus::Done;
}

} // namespace

void AnswerMeasureListed(int file, decode::TReply& reply)
{
    if (!HasFile(file, reply)) {
        return;
    }
    TFileSource source(file);
    std::string reason;
    // BMP is sniffed first, so a BMP file always reaches the reader's own decoder. The two measure
    // answers differ only in their last fallback: the listed reader here, the page reader in
    // AnswerMeasurePage.
    const bool measured = IsBmpFile(source) ? MeasureBmp(source, reply.Measure, reason)
                          : IsPictureFile(source)
                              ? MeasurePicture(source, reply.Measure, reason)
                              : MeasureListedImage(source, reply.Measure, reason);
    if (!measured) {
        return Refuse(reply, reason);
    }
    reply.Status = decode::TReplyStatus::Done;
}

void AnswerMeasurePage(int file, decode::TReply& reply)
{
    if (!HasFile(file, reply)) {
        return;
    }
    TFileSource source(file);
    std::string reason;
    const bool measured = IsBmpFile(source)       ? MeasureBmp(source, reply.Measure, reason)
                          : IsPictureFile(source) ? MeasurePicture(source, reply.Measure, reason)
                                                  : MeasurePageImage(source, reply.Measure, reason);
    if (!measured) {
        return Refuse(reply, reason);
    }
    reply.Status = decode::TReplyStatus::Done;
}

void AnswerPreview(int file, const decode::TRequest& request, decode::TReply& reply,
                   decode::TDescriptor& pixels)
{
    if (!HasFile(file, reply)) {
        return;
    }
    TFileSource source(file);
    TPixelFile picture;
    std::string reason;
    TRasterPicture decoded;
    // Only the general reader gets MaxWidth and MaxHeight. A picture-format file is decoded whole
    // for the requested frame and then written as the preview. A BMP preview uses neither the
    // frame nor the limits.
    const bool read = IsBmpFile(source) ? ReadBmpPreview(source, reply.Preview, picture, reason)
                      : IsPictureFile(source)
                          ? ReadPicture(source, request.Frame, decoded, reason) &&
                                WritePreviewPicture(decoded, reply.Preview, picture, reason)
                          : ReadPreview(source, request.Frame, request.MaxWidth, request.MaxHeight,
                                        reply.Preview, picture, reason);
    if (!read) {
        // The preview fields may have been half filled before the failure, so they are cleared so
        // that none go out with a refusal.
        reply.Preview = {};
        return Refuse(reply, reason);
    }
    Hand(reply, picture, pixels);
}

void AnswerSourcePicture(int file, const decode::TRequest& request, decode::TReply& reply,
                         decode::TDescriptor& pixels)
{
    if (!HasFile(file, reply)) {
        return;
    }
    TFileSource source(file);
    TPixelFile picture;
    std::string reason;
    TRasterPicture decoded;
    // A BMP page comes from the reader's own decoder, so FreeImage makes the proof.
    const bool read = IsBmpFile(source) ? ReadBmpSource(source, reply.Source, picture, reason)
                      : IsPictureFile(source)
                          ? ReadPicture(source, request.Frame, decoded, reason) &&
                                WriteSourcePicture(decoded, reply.Source, picture, reason)
                          : ReadSourcePicture(source, request.Frame, reply.Source, picture, reason);
    if (!read) {
        reply.Source = {};
        return Refuse(reply, reason);
    }
    Hand(reply, picture, pixels);
}

void AnswerTiffRGBASource(int file, const decode::TRequest& request, decode::TReply& reply,
                          decode::TDescriptor& pixels)
{
    if (!HasFile(file, reply)) {
        return;
    }
    TFileSource source(file);
    if (!IsTiffFile(source)) {
        return Refuse(reply, "the request names no TIFF file");
    }
    TPixelFile picture;
    std::string reason;
    TRasterPicture decoded;
    if (!ReadTiffRGBAPicture(source, request.Frame, decoded, reason) ||
        !WriteSourcePicture(decoded, reply.Source, picture, reason)) {
        reply.Source = {};
        return Refuse(reply, reason);
    }
    Hand(reply, picture, pixels);
}

void AnswerBitmap(int file, const decode::TRequest& request, decode::TReply& reply,
                  decode::TDescriptor& pixels)
{
    if (!HasFile(file, reply)) {
        return;
    }
    // BitmapKind arrives as a raw number; only the BMP and TIFF kinds are accepted, and anything
    // else is refused before the file is touched.
    const auto kind = static_cast<velloc::TBitmapFileKind>(request.BitmapKind);
    if (kind != velloc::TBitmapFileKind::BMP && kind != velloc::TBitmapFileKind::TIFF) {
        return Refuse(reply, "the request names no BMP or TIFF file");
    }
    TFileSource source(file);
    TPixelFile picture;
    std::string reason;
    if (!ReadBitmapFile(source, kind, reply.Bitmap, picture, reason)) {
        reply.Bitmap = {};
        return Refuse(reply, reason);
    }
    Hand(reply, picture, pixels);
}

void AnswerDecodedPicture(int file, const decode::TRequest& request, decode::TReply& reply,
                          decode::TDescriptor& pixels)
{
    if (!HasFile(file, reply)) {
        return;
    }
    TFileSource source(file);
    // JPEG 2000 is tested first, and each later test runs only when the earlier ones failed. The
    // flags are therefore exclusive, and the chain below picks exactly one decoder.
    const bool jpeg2000 = IsJPEG2000File(source);
    const bool bmp = !jpeg2000 && IsBmpFile(source);
    const bool tiff = !jpeg2000 && !bmp && IsTiffFile(source);
    if (!jpeg2000 && !bmp && !tiff && !IsPictureFile(source)) {
        return Refuse(reply, "the request names no WebP, HEIF, AVIF, JPEG 2000, TIFF or BMP file");
    }
    TPixelFile picture;
    std::string reason;
    TRasterPicture decoded;
    const bool read = jpeg2000 ? ReadJPEG2000Picture(source, decoded, reason)
                      : bmp    ? ReadBmpPicture(source, decoded, reason)
                      : tiff   ? ReadTiffPicture(source, request.Frame, decoded, reason)
                               : ReadPicture(source, request.Frame, decoded, reason);
    // Short-circuiting means WriteDecodedPicture runs only after a successful read. Either failure
    // leaves its reason in the same string.
    if (!read || !WriteDecodedPicture(decoded, reply.Picture, picture, reason)) {
        reply.Picture = {};
        return Refuse(reply, reason);
    }
    Hand(reply, picture, pixels);
    // A read that succeeded in spite of damage still returns its pixels, with the damage put in
    // the Reason of the Done reply. This step is skipped when Hand refused, so the sealing reason
    // is kept.
    if (reply.Status == decode::TReplyStatus::Done && !decoded.Damage.empty()) {
        CopyReason(reply, decoded.Damage);
    }
}

void AnswerJPEG2000Header(int file, decode::TReply& reply)
{
    if (!HasFile(file, reply)) {
        return;
    }
    TFileSource source(file);
    std::string reason;
    if (!CheckJPEG2000Header(source, reply.JPEG2000, reason)) {
        reply.JPEG2000 = {};
        return Refuse(reply, reason);
    }
    reply.Status = decode::TReplyStatus::Done;
}

void AnswerProbe(decode::TReply& reply)
{
    const int file = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    // Each probe field holds the errno of the attempt that failed, or zero when the attempt went
    // through.
    reply.Probe.OpenError = file < 0 ? errno : 0;
    if (file >= 0) {
        close(file);
    }
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    reply.Probe.SocketError = socket < 0 ? errno : 0;
    if (socket >= 0) {
        close(socket);
    }
    // Signal 0 only asks whether the signal could be sent.
    reply.Probe.SignalError = syscall(SYS_tgkill, 1, 1, 0) != 0 ? errno : 0;
    // A child that did start ends at once; it is never waited for, as the reader may not wait.
    const pid_t child = fork();
    // The child leaves through _exit, so it runs no exit handlers and flushes none of the streams
    // it inherited.
    if (child == 0) {
        _exit(0);
    }
    reply.Probe.ForkError = child < 0 ? errno : 0;
    pid_t spawned = 0;
    char program[] = "/bin/true";
    char* const arguments[] = {program, nullptr};
    // posix_spawn returns its error number instead of setting errno, so the result is stored as it
    // is.
    reply.Probe.SpawnError = posix_spawn(&spawned, program, nullptr, nullptr, arguments, nullptr);
    // pthread directly: the sanitizers' type checks of std::thread's state cannot read what
    // they need in here.
    pthread_t thread{};
    // pthread_create also returns the error number. A thread that did start is joined, so none is
    // left behind.
    reply.Probe.ThreadError = pthread_create(
        &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    if (reply.Probe.ThreadError == 0) {
        pthread_join(thread, nullptr);
    }
    // The probe always answers Done; what matters is the error figures it carries, not the status.
    reply.Status = decode::TReplyStatus::Done;
}

decode::TReply AnswerRequest(const decode::TRequest& request, int file, decode::TDescriptor& pixels)
{
    decode::TReply reply;
    // The serial is echoed so the caller can match this reply to its request.
    reply.Serial = request.Serial;
    reply.Kind = request.Kind;
    switch (request.Kind) {
    case decode::TRequestKind::MeasureListed:
        AnswerMeasureListed(file, reply);
        break;
    case decode::TRequestKind::MeasurePage:
        AnswerMeasurePage(file, reply);
        break;
    case decode::TRequestKind::Preview:
        AnswerPreview(file, request, reply, pixels);
        break;
    case decode::TRequestKind::SourcePicture:
        AnswerSourcePicture(file, request, reply, pixels);
        break;
    case decode::TRequestKind::TiffRGBASource:
        AnswerTiffRGBASource(file, request, reply, pixels);
        break;
    case decode::TRequestKind::Bitmap:
        AnswerBitmap(file, request, reply, pixels);
        break;
    case decode::TRequestKind::DecodedPicture:
        AnswerDecodedPicture(file, request, reply, pixels);
        break;
    case decode::TRequestKind::JPEG2000Header:
        AnswerJPEG2000Header(file, reply);
        break;
    case decode::TRequestKind::Probe:
        AnswerProbe(reply);
        break;
    // An unknown kind still gets a reply, with its serial, instead of no answer at all.
    default:
        Refuse(reply, "the reader does not know the request");
        break;
    }
    return reply;
}

} // namespace pagewell::decoder
