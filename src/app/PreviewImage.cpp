#include "app/PreviewImage.h"

#include "core/ImageMeasure.h"

#include <FreeImage.h>

#include <cstring>
#include <memory>

#if FREEIMAGE_COLORORDER != FREEIMAGE_COLORORDER_BGR
#error "The preview copies FreeImage's pixels as B, G, R, A bytes"
#endif

namespace pagewell {

namespace {

struct FreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

// 32-bit BGRA. Images of 16 bits per sample, and grey ones of 16 bits, are first brought to
// 8 bits per sample, which is all a screen shows anyway.
FreeImageBitmap to32Bits(FIBITMAP* image)
{
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(image);
    if (type == FIT_BITMAP || type == FIT_RGB16 || type == FIT_RGBA16) {
        return FreeImageBitmap(FreeImage_ConvertTo32Bits(image));
    }
    const FreeImageBitmap standard(FreeImage_ConvertToStandardType(image, TRUE));
    if (!standard) {
        return nullptr;
    }
    return FreeImageBitmap(FreeImage_ConvertTo32Bits(standard.get()));
}

} // namespace

std::optional<TPreviewImage> LoadPreviewImage(const QString& fileName)
{
    QuietTiffMessages();
    const QByteArray name = fileName.toUtf8();
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.constData(), 0);
    if (format == FIF_UNKNOWN) {
        return std::nullopt;
    }
    const FreeImageBitmap image(FreeImage_Load(format, name.constData(), 0));
    if (!image || FreeImage_GetWidth(image.get()) == 0 || FreeImage_GetHeight(image.get()) == 0) {
        return std::nullopt;
    }
    const FreeImageBitmap pixels = to32Bits(image.get());
    if (!pixels) {
        return std::nullopt;
    }
    TPreviewImage preview;
    preview.BitsPerPixel = static_cast<int>(FreeImage_GetBPP(image.get()));
    preview.Transparent = FreeImage_IsTransparent(image.get()) != FALSE;
    const int width = static_cast<int>(FreeImage_GetWidth(pixels.get()));
    const int height = static_cast<int>(FreeImage_GetHeight(pixels.get()));
    // FreeImage keeps B, G, R, A in memory on little-endian machines, which is Qt's ARGB32 as
    // a 32-bit value; its rows run bottom-up.
    preview.Bitmap = QImage(width, height, QImage::Format_ARGB32);
    if (preview.Bitmap.isNull()) {
        return std::nullopt;
    }
    for (int y = 0; y < height; ++y) {
        const BYTE* source = FreeImage_GetScanLine(pixels.get(), height - 1 - y);
        std::memcpy(preview.Bitmap.scanLine(y), source, static_cast<size_t>(width) * 4);
    }
    return preview;
}

} // namespace pagewell
