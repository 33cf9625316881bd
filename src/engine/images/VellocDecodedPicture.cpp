/*
 * Keeps one process-wide picture decoder behind a mutex, runs it on a file and then checks that
 * the picture it returns has a sensible shape and plane sizes. Each decode copies the installed
 * function under the lock and calls the copy outside it, so a slow decode does not hold the lock.
 */
#include "engine/images/VellocDecodedPicture.h"

#include <mutex>
#include <utility>

namespace velloc {

namespace {

// The installed decoder. A copy is taken under the lock for each file, so that the read-ahead
// threads may decode while nothing is installed or replaced under them.
struct TInstalledPictureDecoder
{
    std::mutex Lock;
    TPictureFileDecoder Decoder;
};

TInstalledPictureDecoder& InstalledPictureDecoder()
{
    static TInstalledPictureDecoder installed;
    return installed;
}

} // namespace

bool TDecodedPicture::Consistent() const
{
    const bool shape = Width != 0 && Height != 0 && (Channels == 1 || Channels == 3 || Channels == 4) &&
                       (BitsPerSample == 8 || BitsPerSample == 16);
    // Dividing keeps RowBytes() * Height within MemoryLimit without overflowing; Height is known
    // to be nonzero here.
    if (!shape || RowBytes() > MemoryLimit / Height) {
        return false;
    }
    // Alpha holds one sample per pixel at the colour depth: 100 x 50 pixels at 16 bits gives 10000
    // bytes.
    const uint64_t alphaBytes = uint64_t{Width} * Height * (BitsPerSample / 8);
    return Samples.size() == RowBytes() * Height && (Alpha.empty() || Alpha.size() == alphaBytes);
}

void SetPictureFileDecoder(TPictureFileDecoder decoder)
{
    TInstalledPictureDecoder& installed = InstalledPictureDecoder();
    const std::lock_guard lock(installed.Lock);
    installed.Decoder = std::move(decoder);
}

bool PictureFileDecoderInstalled()
{
    TInstalledPictureDecoder& installed = InstalledPictureDecoder();
    const std::lock_guard lock(installed.Lock);
    return static_cast<bool>(installed.Decoder);
}

bool DecodePictureFile(std::string_view file, std::optional<uint32_t> frame,
                       TDecodedPicture& picture, std::string& reason)
{
    TPictureFileDecoder decoder;
    {
        TInstalledPictureDecoder& installed = InstalledPictureDecoder();
        const std::lock_guard lock(installed.Lock);
        decoder = installed.Decoder;
    }
    if (!decoder) {
        reason = "the file cannot be decoded: no image reader is set up";
        return false;
    }
    // A decoder's own false keeps the reason it set.
    if (!decoder(file, frame, picture, reason)) {
        return false;
    }
    if (!picture.Consistent()) {
        reason = "the image reader gave a picture that makes no sense";
        return false;
    }
    return true;
}

} // namespace velloc
