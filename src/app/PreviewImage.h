#ifndef PAGEWELL_PREVIEW_IMAGE_H
#define PAGEWELL_PREVIEW_IMAGE_H

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace pagewell {

// An image file decoded for the preview.
struct TPreviewImage
{
    // 32 bits per pixel with straight alpha, top row first; may be smaller than the image.
    QImage Bitmap;
    // The image's own size in pixels.
    QSize ImageSize;
    // The file's own bits per pixel (48 for 16-bit RGB, for instance).
    int BitsPerPixel = 0;
    // FreeImage's word: an alpha channel or a transparency table.
    bool Transparent = false;
};

// Decodes the file's page or frame (from 0) with FreeImage in the image reader process,
// whatever its depth; a JPEG file at a reduced scale when the picture still covers maxSize (an
// empty size: the whole picture). Nothing when the file cannot be decoded or the reader failed
// on it.
std::optional<TPreviewImage> LoadPreviewImage(const QString& fileName, QSize maxSize = QSize(),
                                              uint32_t frame = 0);

} // namespace pagewell

#endif
