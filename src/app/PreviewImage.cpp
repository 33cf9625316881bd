#include "app/PreviewImage.h"

#include "core/DecodeHelper.h"
#include "core/ImageFiles.h"
#include "engine/images/VellocColorProfile.h"

#include <QColorSpace>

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

// JPEG and PNG files keep their profiles before the image data, which this covers for all but
// the rarest profiles; a TIFF file's directory often follows the strips, so more of it is read.
constexpr size_t HeaderReadLimit = size_t{1} << 20;
constexpr size_t TiffHeaderReadLimit = size_t{16} << 20;

std::string readHeaders(const QString& fileName)
{
    const std::string name = fileName.toUtf8().toStdString();
    std::optional<std::string> bytes = ReadFileStart(name, HeaderReadLimit);
    if (bytes && bytes->size() == HeaderReadLimit &&
        (bytes->starts_with("II") || bytes->starts_with("MM"))) {
        bytes = ReadFileStart(name, TiffHeaderReadLimit);
    }
    return bytes.value_or(std::string());
}

// A PDF reader that manages colour shows a profiled image as sRGB, and so does the preview.
// Only the file's headers are read here; the pixels still come from the image reader. Profiles
// that Qt cannot use (grey and CMYK ones) leave the pixels as they are.
void showInSRgb(const QString& fileName, QImage& bitmap)
{
    const velloc::TColorProfile profile = velloc::EmbeddedColorProfile(readHeaders(fileName));
    if (!profile.Usable()) {
        return;
    }
    const QColorSpace space = QColorSpace::fromIccProfile(QByteArray::fromStdString(profile.Bytes));
    if (!space.isValid()) {
        return;
    }
    bitmap.setColorSpace(space);
    bitmap.convertToColorSpace(QColorSpace::SRgb);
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
    showInSRgb(fileName, bitmap);
    TPreviewImage preview;
    preview.Bitmap = std::move(bitmap);
    preview.ImageSize =
        QSize(static_cast<int>(pixels.ImageWidth), static_cast<int>(pixels.ImageHeight));
    preview.BitsPerPixel = pixels.BitsPerPixel;
    preview.Transparent = pixels.Transparent;
    return preview;
}

} // namespace pagewell
