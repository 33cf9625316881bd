/*
 * Fits a preview bitmap into its panel and centres it, never enlarging it since the scale is
 * capped at 1, then formats that scale and the image's size and depth as text.
 */
#include "app/PreviewPlacement.h"

#include <cmath>

namespace pagewell {

namespace {

int roundHalfEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

TPreviewPlacement PlacePreview(QSize panel, QSize bitmap)
{
    TPreviewPlacement placement;
    const float sx = static_cast<float>(panel.width()) / static_cast<float>(bitmap.width());
    const float sy = static_cast<float>(panel.height()) / static_cast<float>(bitmap.height());
    placement.Scale = std::min(1.0f, sx < sy ? sx : sy);
    // For a 200 x 100 bitmap in a 400 x 300 panel, the scale is 1, the bounds are 200 x 100, and
    // they sit at (100, 100).
    const int width = bitmap.width() < panel.width()
                          ? roundHalfEven(static_cast<double>(bitmap.width()) * placement.Scale)
                          : panel.width();
    const int height = bitmap.height() < panel.height()
                           ? roundHalfEven(static_cast<double>(bitmap.height()) * placement.Scale)
                           : panel.height();
    placement.Bounds = QRect(roundHalfEven((panel.width() - width) / 2.0),
                             roundHalfEven((panel.height() - height) / 2.0), width, height);
    return placement;
}

QString ScaleText(float scale)
{
    const int percent = roundHalfEven(static_cast<double>(scale * 100.0f));
    return QStringLiteral("Scale: ") + (percent == 0 ? QString() : QString::number(percent)) +
           QStringLiteral(" %  ");
}

QString PropertiesText(int width, int height, int bitsPerPixel)
{
    return QStringLiteral(" %1 x %2  |  %3 BPP").arg(width).arg(height).arg(bitsPerPixel);
}

} // namespace pagewell
