#ifndef PAGEWELL_MIXED_FORMAT_FOLDER_H
#define PAGEWELL_MIXED_FORMAT_FOLDER_H

// A folder holding one image of every format the window takes, named so that only natural
// order lists them right, beside a text file and a text file named like a JPEG.

#include <FreeImage.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QStringList>

#include <iterator>
#include <memory>

namespace pagewell::test {

struct TMixedImage
{
    const char* Name;
    FREE_IMAGE_FORMAT Format;
    // Every image has its own size, at 72 dpi, so that a page tells by its size in points which
    // file it came from.
    QSize Size;
    // The one colour of all its pixels.
    QColor Colour;
};

// In the order the list shows them.
inline const TMixedImage MixedImages[] = {
    {"page1.png", FIF_PNG, {31, 21}, {200, 40, 60}},
    {"page2.JPG", FIF_JPEG, {32, 22}, {40, 160, 90}},
    {"Page3.gif", FIF_GIF, {33, 23}, {30, 60, 220}},
    {"page4.bmp", FIF_BMP, {34, 24}, {240, 200, 20}},
    {"page10.tif", FIF_TIFF, {35, 25}, {120, 30, 150}},
    // JPEG 2000 wants 32 pixels a side for the encoder's resolution levels.
    {"page11.jp2", FIF_JP2, {36, 32}, {20, 120, 200}},
};

inline const QStringList MixedPassedOver = {"notes.txt", "broken.jpg"};

struct MixedFreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using MixedBitmap = std::unique_ptr<FIBITMAP, MixedFreeImageUnload>;

// Writes the folder's files; false when one could not be written.
inline bool WriteMixedFormatFolder(const QDir& folder)
{
    constexpr unsigned DotsPerMeter72 = 2835;
    for (const TMixedImage& image : MixedImages) {
        MixedBitmap bitmap(FreeImage_Allocate(image.Size.width(), image.Size.height(), 24));
        if (!bitmap) {
            return false;
        }
        RGBQUAD colour = {};
        colour.rgbRed = static_cast<BYTE>(image.Colour.red());
        colour.rgbGreen = static_cast<BYTE>(image.Colour.green());
        colour.rgbBlue = static_cast<BYTE>(image.Colour.blue());
        FreeImage_FillBackground(bitmap.get(), &colour);
        FreeImage_SetDotsPerMeterX(bitmap.get(), DotsPerMeter72);
        FreeImage_SetDotsPerMeterY(bitmap.get(), DotsPerMeter72);
        if (image.Format == FIF_GIF) {
            bitmap.reset(FreeImage_ColorQuantize(bitmap.get(), FIQ_WUQUANT));
        }
        const QByteArray name = folder.filePath(QString::fromLatin1(image.Name)).toUtf8();
        if (!bitmap || !FreeImage_Save(image.Format, bitmap.get(), name.constData(), 0)) {
            return false;
        }
    }
    for (const QString& text : MixedPassedOver) {
        QFile file(folder.filePath(text));
        if (!file.open(QIODevice::WriteOnly) || file.write("Shopping list: bread, milk.\n") < 0) {
            return false;
        }
    }
    return true;
}

} // namespace pagewell::test

#endif
