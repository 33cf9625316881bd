#ifndef PAGEWELL_WINDOW_WIDGETS_H
#define PAGEWELL_WINDOW_WIDGETS_H

// Small widgets of the main window that Qt does not have as such.

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace pagewell {

// The program's logo, AppLogoSize pixels square at scale 1, and the icon made of it: the
// bitmaps the build renders from data/icons/pagewell.svg, as the desktop's icon theme has them.
constexpr int AppLogoSize = 64;
QPixmap AppLogo(qreal scale);
QIcon AppIcon();

// An icon of the desktop's theme, or Qt's own picture when the theme has none.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback);

// A round badge with a short text, for the links that have no theme icon.
QIcon BadgeIcon(const QString& text, const QColor& background, int size = 20);

// A label that reacts to clicks, with the hand cursor of a link.
class TClickableLabel : public QLabel
{
    Q_OBJECT

  public:
    explicit TClickableLabel(const QString& text = QString(), QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A button that shows the chosen colour beside its caption.
class TColorSelect : public QPushButton
{
    Q_OBJECT

  public:
    explicit TColorSelect(const QString& caption, QWidget* parent = nullptr);

    QColor Color() const { return m_Color; }
    void SetColor(const QColor& color);

  private:
    QColor m_Color = Qt::white;
};

// A file name that can only be chosen, never typed: a click asks for a name, and a file
// dropped from the desktop gives its name.
class TFilenameEdit : public QLineEdit
{
    Q_OBJECT

  public:
    explicit TFilenameEdit(QWidget* parent = nullptr);

  signals:
    // A click into the text.
    void clicked();
    // The edit's own button for the dialog.
    void dialogButtonClicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The preview area: its caption, a hint, is drawn in grey behind the picture.
class TPreviewPanel : public QFrame
{
    Q_OBJECT

  public:
    explicit TPreviewPanel(QWidget* parent = nullptr);

    QString Caption() const { return m_Caption; }
    void SetCaption(const QString& caption);

  signals:
    void resized();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString m_Caption;
};

// The visible preview: the picture stretched to the widget's bounds with smooth filtering.
// Transparent parts show a light checkerboard, so that alpha stays visible.
class TPreviewPicture : public QWidget
{
    Q_OBJECT

  public:
    explicit TPreviewPicture(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture, bool transparent);
    void ClearPicture();
    const QImage& Picture() const { return m_Picture; }
    bool Transparent() const { return m_Transparent; }
    // Where the picture is drawn: its proportions kept, centred in the widget.
    QRect PictureRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage m_Picture;
    QImage m_Scaled;
    bool m_Transparent = false;
};

} // namespace pagewell

#endif
