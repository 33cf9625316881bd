/*
 * Lets code written for std::istream and libtiff read a velloc stream. TEngineStreamBuffer refills
 * a 4096-byte buffer from the stream and moves the stream's own position, so reads through it and
 * other reads share one position. The libtiff callbacks take the stream as their handle, read and
 * seek it, and write or map nothing. Both open functions install handlers that drop every libtiff
 * message.
 */
#include "core/StreamReaders.h"

#include "engine/support/VellocStream.h"

#include <algorithm>
#include <cstdarg>
#include <memory>

namespace pagewell {

TEngineStreamBuffer::int_type TEngineStreamBuffer::underflow()
{
    // Unread buffered bytes are returned without touching the stream.
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    const int64_t got = m_Stream.Read(m_Buffer.data(), static_cast<int64_t>(m_Buffer.size()));
    // A read of zero or fewer bytes is end of file, and the buffer stays empty.
    if (got <= 0) {
        return traits_type::eof();
    }
    // The get area covers exactly the bytes read, which may be fewer than 4096.
    setg(m_Buffer.data(), m_Buffer.data(), m_Buffer.data() + got);
    return traits_type::to_int_type(*gptr());
}

TEngineStreamBuffer::pos_type TEngineStreamBuffer::seekoff(off_type offset,
                                                           std::ios_base::seekdir direction,
                                                           std::ios_base::openmode /*which*/)
{
    velloc::TSeekOrigin origin = velloc::TSeekOrigin::Start;
    // For tellg, seekoff(0, cur) after 100 of 4096 buffered bytes are consumed moves the stream by
    // -3996, back to where the reader actually stands.
    if (direction == std::ios_base::cur) {
        // The engine stream stands past the bytes still buffered.
        offset -= egptr() - gptr();
        origin = velloc::TSeekOrigin::Current;
    } else if (direction == std::ios_base::end) {
        origin = velloc::TSeekOrigin::End;
    }
    // The buffer is emptied before seeking, so the next read refills from the new position even
    // when the seek fails.
    setg(m_Buffer.data(), m_Buffer.data(), m_Buffer.data());
    const int64_t position = m_Stream.Seek(offset, origin);
    // A negative stream position becomes the standard failure value -1.
    return position < 0 ? pos_type(off_type(-1)) : pos_type(position);
}

TEngineStreamBuffer::pos_type TEngineStreamBuffer::seekpos(pos_type position,
                                                           std::ios_base::openmode which)
{
    // An absolute position is a seek from the start.
    return seekoff(off_type(position), std::ios_base::beg, which);
}

namespace {

velloc::TVellocStream& StreamOf(thandle_t handle)
{
    // The handle is the stream that OpenTiffOnStream hands to libtiff.
    return *static_cast<velloc::TVellocStream*>(handle);
}

tmsize_t ReadTiff(thandle_t handle, void* buffer, tmsize_t size)
{
    return static_cast<tmsize_t>(StreamOf(handle).Read(buffer, size));
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t)
{
    // The handle is opened read-only, so every write reports zero bytes written.
    return 0;
}

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence)
{
    // Any whence other than SEEK_CUR or SEEK_END seeks from the start.
    const velloc::TSeekOrigin origin = whence == SEEK_CUR   ? velloc::TSeekOrigin::Current
                                       : whence == SEEK_END ? velloc::TSeekOrigin::End
                                                            : velloc::TSeekOrigin::Start;
    const int64_t position = StreamOf(handle).Seek(static_cast<int64_t>(offset), origin);
    return position < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(position);
}

int CloseNothing(thandle_t)
{
    return 0;
}

toff_t SizeOfTiff(thandle_t handle)
{
    // A negative stream size is reported as 0.
    return static_cast<toff_t>(std::max<int64_t>(StreamOf(handle).Size(), 0));
}

int MapNothing(thandle_t, void**, toff_t*)
{
    // Returning 0 tells libtiff no mapping is available, so it reads through ReadTiff.
    return 0;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

int IgnoreTiffMessage(TIFF*, void*, const char*, const char*, va_list)
{
    // A non-zero return tells libtiff the message is handled.
    return 1;
}

using TQuietOptions = std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)>;

// This side reads headers and raw strips only; what libtiff finds wrong with a file reaches the
// user as the image reader's reason or the check's verdict, not as libtiff's lines on the
// terminal.
TQuietOptions QuietOptions()
{
    TQuietOptions options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    // When the options cannot be allocated they stay null, and both open functions return nullptr.
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), IgnoreTiffMessage, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreTiffMessage, nullptr);
    }
    return options;
}

} // namespace

TTiffHandle OpenTiffFile(const std::string& utf8FileName)
{
    const TQuietOptions options = QuietOptions();
    return options ? TTiffHandle(TIFFOpenExt(utf8FileName.c_str(), "r", options.get())) : nullptr;
}

TTiffHandle OpenTiffOnStream(velloc::TVellocStream& stream)
{
    // Rewound first, because earlier readers may have moved the stream and libtiff expects the
    // header at the current position; the seek's result is not checked.
    stream.Seek(0, velloc::TSeekOrigin::Start);
    const TQuietOptions options = QuietOptions();
    if (!options) {
        return nullptr;
    }
    // "m": no mapping, which the stream cannot give.
    return TTiffHandle(TIFFClientOpenExt("image", "rm", &stream, ReadTiff, WriteNothing, SeekTiff,
                                         CloseNothing, SizeOfTiff, MapNothing, UnmapNothing,
                                         options.get()));
}

} // namespace pagewell
