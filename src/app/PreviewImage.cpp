#include "app/PreviewImage.h"

#include "core/DecodeHelper.h"

#include <algorithm>
#include <bit>
#include <memory>

static_assert(std::endian::native == std::endian::little,
              "The preview takes the reader's B, G, R, A bytes as Qt's ARGB32 values");

namespace pagewell {

namespace {

using TPixelsOwner = std::shared_ptr<const TSharedPixels>;

// QImage's cleanup function: the image lets go of the shared pixels with its last copy.
void releasePixels(void* owner)
{
    const std::unique_ptr<TPixelsOwner> release(static_cast<TPixelsOwner*>(owner));
}

uint32_t limitOf(int side)
{
    return static_cast<uint32_t>(std::max(side, 0));
}

} // namespace

std::optional<TPreviewImage> LoadPreviewImage(const QString& fileName, QSize maxSize,
                                              uint32_t frame)
{
    const uint32_t maxWidth = maxSize.isEmpty() ? 0 : limitOf(maxSize.width());
    const uint32_t maxHeight = maxSize.isEmpty() ? 0 : limitOf(maxSize.height());
    TDecoded<TPreviewPixels> decoded;
    {
        const TDecodeHelperLease helper;
        decoded =
            helper->DecodePreview(fileName.toUtf8().toStdString(), maxWidth, maxHeight, frame);
    }
    if (!decoded.Done()) {
        return std::nullopt;
    }
    const TPreviewPixels& pixels = decoded.Value;
    // The image is made on the read-only mapping itself; Qt copies it before any change.
    auto owner = std::make_unique<TPixelsOwner>(pixels.Pixels);
    const auto width = static_cast<int>(pixels.Width);
    const auto height = static_cast<int>(pixels.Height);
    QImage bitmap(pixels.Pixels->Data(), width, height, qsizetype{width} * 4, QImage::Format_ARGB32,
                  releasePixels, owner.get());
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    // The image owns its reference to the pixels from here on.
    static_cast<void>(owner.release());
    TPreviewImage preview;
    preview.Bitmap = std::move(bitmap);
    preview.ImageSize =
        QSize(static_cast<int>(pixels.ImageWidth), static_cast<int>(pixels.ImageHeight));
    preview.BitsPerPixel = pixels.BitsPerPixel;
    preview.Transparent = pixels.Transparent;
    return preview;
}

} // namespace pagewell
