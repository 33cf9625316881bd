#ifndef PAGEWELL_PAGE_PREVIEW_H
#define PAGEWELL_PAGE_PREVIEW_H

#include "core/PagePlacement.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QTransform>

namespace pagewell {

// Maps the stored picture's unit square (y down) onto the shown one for an EXIF orientation,
// 1 to 8; other values leave it as it is.
QTransform OrientationTransform(int orientation);

struct TPagePreview
{
    QImage Page;
    // Preview pixels per point.
    double Scale = 0;
};

// The page as the conversion makes it, as large as fits into `room`: the background over the
// whole page, the picture turned by its orientation and placed as `placement` says, cut at the
// margins where it stands out, and the margins' edge as a dotted line.
TPagePreview DrawPagePreview(const QImage& picture, int orientation,
                             const TPagePlacement& placement, const TPageLayout& layout,
                             const QColor& background, QSize room);

} // namespace pagewell

#endif
