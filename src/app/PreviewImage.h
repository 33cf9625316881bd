#ifndef PAGEWELL_PREVIEW_IMAGE_H
#define PAGEWELL_PREVIEW_IMAGE_H

#include <QImage>
#include <QString>

#include <optional>

namespace pagewell {

// An image file decoded for the preview.
struct TPreviewImage
{
    // 32 bits per pixel with straight alpha, top row first.
    QImage Bitmap;
    // The file's own bits per pixel (48 for 16-bit RGB, for instance).
    int BitsPerPixel = 0;
    // FreeImage's word: an alpha channel or a transparency table.
    bool Transparent = false;
};

// Loads the file with FreeImage, whatever its depth; nothing when FreeImage cannot load it.
std::optional<TPreviewImage> LoadPreviewImage(const QString& fileName);

} // namespace pagewell

#endif
