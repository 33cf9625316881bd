#ifndef PAGEWELL_PREVIEW_PLACEMENT_H
#define PAGEWELL_PREVIEW_PLACEMENT_H

#include <QRect>
#include <QSize>
#include <QString>

namespace pagewell {

// Where the preview picture goes in its panel, and at what scale.
struct TPreviewPlacement
{
    // The smaller of the two panel-to-picture ratios, in single precision, at most 1.
    float Scale = 0;
    // The picture's bounds in the panel: the panel's length where the picture is at least as
    // long, else the picture's length at the scale; centred. Rounding ties go to even.
    QRect Bounds;
};

// Nothing sensible for an empty bitmap; callers check that first.
TPreviewPlacement PlacePreview(QSize panel, QSize bitmap);

// "Scale: ", the percentage as a whole number (no digit at all when it rounds to 0), " %  ".
QString ScaleText(float scale);

// " 640 x 480  |  24 BPP".
QString PropertiesText(int width, int height, int bitsPerPixel);

} // namespace pagewell

#endif
