/*
 * Draws a scaled view of one output page. A page-sized image is filled with the background, and
 * the picture is painted into its placed rectangle, turned or mirrored by its orientation and
 * clipped when the placement asks. A dotted line then marks the margins and a solid line the page
 * edge. OrientationTransform maps the unit square onto itself, and DrawPagePreview chains it with
 * the stretch to the target and the page scale, so the picture is drawn into the rectangle
 * (0,0,1,1).
 */
#include "app/PagePreview.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pagewell {

// Each matrix maps the unit square onto itself. Case 2 sends x to 1 - x, and case 5 swaps x and y.
// Any other value, 1 included, gives the identity.
QTransform OrientationTransform(int orientation)
{
    switch (orientation) {
    case 2:
        return {-1, 0, 0, 1, 1, 0};
    case 3:
        return {-1, 0, 0, -1, 1, 1};
    case 4:
        return {1, 0, 0, -1, 0, 1};
    case 5:
        return {0, 1, 1, 0, 0, 0};
    case 6:
        return {0, 1, -1, 0, 1, 0};
    case 7:
        return {0, -1, -1, 0, 1, 1};
    case 8:
        return {0, -1, 1, 0, 0, 1};
    default:
        return {};
    }
}

TPagePreview DrawPagePreview(const QImage& picture, int orientation,
                             const TPagePlacement& placement, const TPageLayout& layout,
                             const QColor& background, QSize room)
{
    TPagePreview preview;
    const double pageWidth = placement.Page.WidthPt;
    const double pageHeight = placement.Page.HeightPt;
    // A null Page is returned here, and showPagePreview then hides the image.
    if (pageWidth <= 0 || pageHeight <= 0 || room.isEmpty()) {
        return preview;
    }
    // For example, a 595 x 842 pt page in a 400 x 400 room gets a scale of about 0.475 and becomes
    // 283 x 400 pixels.
    preview.Scale = std::min(room.width() / pageWidth, room.height() / pageHeight);
    const QSize size(std::max(1, static_cast<int>(std::lround(pageWidth * preview.Scale))),
                     std::max(1, static_cast<int>(std::lround(pageHeight * preview.Scale))));
    preview.Page = QImage(size, QImage::Format_RGB32);
    preview.Page.fill(background);

    QPainter painter(&preview.Page);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(preview.Scale, preview.Scale);
    const QRectF area(layout.MarginXPt, layout.MarginYPt, pageWidth - 2 * layout.MarginXPt,
                      pageHeight - 2 * layout.MarginYPt);
    if (placement.Clipped) {
        painter.setClipRect(QRectF(placement.ClipLeftPt, placement.ClipTopPt,
                                   placement.ClipWidthPt, placement.ClipHeightPt));
    }
    const QRectF target(placement.LeftPt, placement.TopPt, placement.WidthPt, placement.HeightPt);
    if (!picture.isNull() && !target.isEmpty()) {
        // Shrunk once with Qt's averaging filter to about its size on the screen, so that a
        // large photo neither flickers with moire nor costs a full-size draw on every resize.
        const bool swapped = orientation >= 5 && orientation <= 8;
        const QSizeF shown = target.size() * preview.Scale;
        // When the axes swap, the picture's width lies along the target's height, so the sides are
        // swapped before the comparison.
        const QSize onScreen(
            std::max(1, static_cast<int>(std::ceil(swapped ? shown.height() : shown.width()))),
            std::max(1, static_cast<int>(std::ceil(swapped ? shown.width() : shown.height()))));
        // The picture is shrunk only when both of its sides are larger; otherwise it is drawn at
        // its own size.
        const QImage scaled =
            onScreen.width() < picture.width() && onScreen.height() < picture.height()
                ? picture.scaled(onScreen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                : picture;
        const QTransform toTarget = QTransform::fromTranslate(target.left(), target.top())
                                        .scale(target.width(), target.height());
        // The orientation applies first, then the stretch to the target, then the page scale.
        painter.setTransform(OrientationTransform(orientation) * toTarget * painter.transform());
        painter.drawImage(QRectF(0, 0, 1, 1), scaled);
        painter.resetTransform();
        // The scale is restored so that the margin rectangle is drawn in points.
        painter.scale(preview.Scale, preview.Scale);
    }
    painter.setClipping(false);
    if (layout.MarginXPt > 0 || layout.MarginYPt > 0) {
        QPen dotted(QColor(0x80, 0x80, 0x80), 0, Qt::DotLine);
        painter.setPen(dotted);
        painter.drawRect(area);
    }
    painter.resetTransform();
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // This outline is in device pixels and is one pixel short, so the right and bottom edges fall
    // inside the image.
    painter.drawRect(QRect(QPoint(0, 0), size - QSize(1, 1)));
    return preview;
}

} // namespace pagewell
