/*
 * Provides the program's icons and the main window's small widgets. AppLogo and AppIcon load
 * bitmaps from a compiled-in resource folder whose file names are their pixel sizes. ThemeIcon
 * falls back to the style's standard icon, and BadgeIcon paints a 1x and a 2x bitmap into one
 * icon. TFilenameEdit changes its text only from a dropped local file or a caller's setText.
 * TPreviewPicture keeps one scaled copy of its picture: SetPicture and ClearPicture drop that
 * copy, and paintEvent rebuilds it when the device-pixel size changes.
 */
#include "app/WindowWidgets.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <vector>

namespace pagewell {

namespace {

// The first local file (not a folder) among the dragged items.
QString droppedFileName(const QMimeData* data)
{
    // A null MIME object, or one without URLs, yields an empty string, which every caller here
    // reads as "nothing usable".
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    for (const QUrl& url : data->urls()) {
        // Folders are skipped. A local path that does not exist is not a directory to QFileInfo,
        // so it is still returned.
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir()) {
            return url.toLocalFile();
        }
    }
    return {};
}

// The icon's bitmaps, rendered by the build from the project's one drawing of it, are compiled
// in as <size>.png.
const QString AppIconFolder = QStringLiteral(":/pagewell/icons");

QString appIconFile(int size)
{
    // For example, size 32 gives ":/pagewell/icons/32.png".
    return AppIconFolder + u'/' + QString::number(size) + QStringLiteral(".png");
}

// The rendered sizes, smallest first.
std::vector<int> appIconSizes()
{
    std::vector<int> sizes;
    for (const QString& name : QDir(AppIconFolder).entryList({QStringLiteral("*.png")})) {
        // A name whose base is not a number converts to 0, which then sorts first.
        sizes.push_back(QFileInfo(name).baseName().toInt());
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

QPixmap colorSwatch(const QColor& color)
{
    QPixmap swatch(16, 16);
    swatch.fill(color);
    QPainter painter(&swatch);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // With the default one-pixel pen, a rectangle from 0 to 15 outlines the outermost pixels of
    // the 16×16 swatch.
    painter.drawRect(0, 0, 15, 15);
    return swatch;
}

} // namespace

QPixmap AppLogo(qreal scale)
{
    // The product is truncated. Scale 1.5 asks for 64 × 1.5 = 96 device pixels.
    const int size = static_cast<int>(AppLogoSize * scale);
    const std::vector<int> sizes = appIconSizes();
    if (sizes.empty()) {
        return {};
    }
    // The smallest rendered size that is not smaller than wanted, or the largest.
    const auto fit = std::lower_bound(sizes.begin(), sizes.end(), size);
    // With sizes {16, 32, 64, 128, 256} and a wanted size of 96, the 128 bitmap is loaded and
    // shrunk. A wanted size of 512 loads the 256 bitmap and enlarges it.
    QPixmap pixmap(appIconFile(fit != sizes.end() ? *fit : sizes.back()));
    if (pixmap.width() != size) {
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // The ratio keeps the logical size at AppLogoSize. For example, 96 pixels at ratio 1.5 lay out
    // as 64.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QIcon AppIcon()
{
    QIcon icon;
    // Each rendered size is added with its own QSize, so QIcon can pick the closest bitmap for
    // each use.
    for (const int size : appIconSizes()) {
        icon.addFile(appIconFile(size), QSize(size, size));
    }
    return icon;
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    const QString themeName = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(themeName)) {
        return QIcon::fromTheme(themeName);
    }
    return QApplication::style()->standardIcon(fallback);
}

QIcon BadgeIcon(const QString& text, const QColor& background, int size)
{
    QIcon icon;
    // A 1x and a 2x bitmap go into the same icon, so high-density screens get a sharp badge.
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(0, 0, size * scale, size * scale), 4.0 * scale, 4.0 * scale);
        QFont font = QApplication::font();
        font.setBold(true);
        // A single character fills 70% of the side, and longer text 50%. For example, size 20 at
        // scale 2 gives a 20-pixel font for a two-letter badge.
        font.setPixelSize(static_cast<int>(size * scale * (text.size() > 1 ? 0.5 : 0.7)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
        // Painting is ended before the ratio is set and the pixmap is copied into the icon.
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

TClickableLabel::TClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Only a left-button release inside the label emits clicked. A press that is dragged off
    // before release does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

TColorSelect::TColorSelect(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    SetColor(Qt::white);
}

void TColorSelect::SetColor(const QColor& color)
{
    m_Color = color;
    // The swatch is rebuilt on every call, and m_Color holds the value that Color returns.
    setIcon(QIcon(colorSwatch(color)));
}

TFilenameEdit::TFilenameEdit(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    // The trailing button emits dialogButtonClicked, which is a separate signal from the clicked
    // of a press in the text.
    QAction* browse = addAction(ThemeIcon("document-save-as", QStyle::SP_DialogSaveButton),
                                QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("DialogButton"));
    connect(browse, &QAction::triggered, this, &TFilenameEdit::dialogButtonClicked);
}

void TFilenameEdit::mousePressEvent(QMouseEvent* event)
{
    // A left press emits clicked and skips QLineEdit's handling, so no cursor is placed and no
    // selection starts. Other buttons keep the base behaviour, such as the context menu.
    if (event->button() == Qt::LeftButton) {
        emit clicked();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void TFilenameEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFileName(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TFilenameEdit::dragMoveEvent(QDragMoveEvent* event)
{
    // The same test runs on every move, replacing QLineEdit's own handling of dragged text, so
    // only a local file is ever offered as droppable.
    if (!droppedFileName(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TFilenameEdit::dropEvent(QDropEvent* event)
{
    const QString name = droppedFileName(event->mimeData());
    if (name.isEmpty()) {
        event->ignore();
        return;
    }
    // The dropped name replaces the whole text, which the read-only setting would not let the user
    // do by typing.
    setText(name);
    event->acceptProposedAction();
}

TPreviewPanel::TPreviewPanel(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setMinimumSize(64, 64);
}

void TPreviewPanel::SetCaption(const QString& caption)
{
    // Setting the same caption again triggers no repaint.
    if (caption != m_Caption) {
        m_Caption = caption;
        update();
    }
}

void TPreviewPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_Caption.isEmpty()) {
        return;
    }
    QPainter painter(this);
    // The frame is painted first. The caption then goes on top in the disabled text colour,
    // centred and word-wrapped inside the frame's contents.
    painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, m_Caption);
}

void TPreviewPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    emit resized();
}

TPreviewPicture::TPreviewPicture(QWidget* parent) : QWidget(parent)
{
    // Mouse events pass through to whatever lies beneath the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPreviewPicture::SetPicture(const QImage& picture, bool transparent)
{
    m_Picture = picture;
    // Clearing the scaled copy forces the next paint to rescale from the new picture.
    m_Scaled = QImage();
    m_Transparent = transparent;
    update();
}

void TPreviewPicture::ClearPicture()
{
    m_Picture = QImage();
    m_Scaled = QImage();
    m_Transparent = false;
    update();
}

QRect TPreviewPicture::PictureRect() const
{
    if (m_Picture.isNull()) {
        return {};
    }
    // For example, a 400×200 picture in a 300×300 widget fits as 300×150 with its top-left corner
    // at (0, 75).
    const QSize fitted = m_Picture.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void TPreviewPicture::paintEvent(QPaintEvent*)
{
    const QRect target = PictureRect();
    // A null picture gives an empty rectangle, as does a widget too small to hold any of it, and
    // then nothing is drawn.
    if (target.isEmpty()) {
        return;
    }
    QPainter painter(this);
    if (m_Transparent) {
        // The checkerboard uses 8-pixel cells counted from the target's top-left corner. The clip
        // keeps the cells along the right and bottom edges inside the picture. For example, the
        // cell at offset (8, 0) has index sum 1, so it is dark.
        constexpr int Cell = 8;
        const QColor light(0xFF, 0xFF, 0xFF);
        const QColor dark(0xE0, 0xE0, 0xE0);
        painter.setClipRect(target);
        for (int y = target.top(); y <= target.bottom(); y += Cell) {
            for (int x = target.left(); x <= target.right(); x += Cell) {
                const bool odd =
                    (((x - target.left()) / Cell + (y - target.top()) / Cell) % 2) != 0;
                painter.fillRect(x, y, Cell, Cell, odd ? dark : light);
            }
        }
        painter.setClipping(false);
    }
    const qreal ratio = devicePixelRatioF();
    // The target is converted to device pixels. For example, 300×150 at ratio 2 becomes 600×300.
    const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
    if (pixels == m_Picture.size()) {
        // A picture already at the device size is drawn as it is, with no copy.
        painter.drawImage(target, m_Picture);
        return;
    }
    // Qt's smooth scaling averages over the source pixels, so a large picture shrunk a lot
    // stays free of moire; the result is kept until the size or the picture changes.
    if (m_Scaled.size() != pixels) {
        // The aspect ratio can be ignored because PictureRect already kept it. This only absorbs
        // the rounding of the fitted size.
        m_Scaled = m_Picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The ratio makes the device-sized copy cover exactly the logical target when it is drawn
        // at the target's corner.
        m_Scaled.setDevicePixelRatio(ratio);
    }
    painter.drawImage(target.topLeft(), m_Scaled);
}

} // namespace pagewell
