#ifndef PAGEWELL_REMEMBERED_CHOICES_H
#define PAGEWELL_REMEMBERED_CHOICES_H

// The window's choices kept in the user's own settings from one run to the next. The
// document properties are not among them: they belong to one document.

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstdint>

namespace pagewell {

enum class TDialogFolder : uint8_t {
    OpenImages,
    AddFolder,
    SaveOutput,
};

// The folder a dialog showed last, or empty when none was kept or it no longer exists.
QString RememberedFolder(TDialogFolder dialog);
void RememberFolder(TDialogFolder dialog, const QString& folder);

struct TRememberedOptions
{
    bool Thumbnails = false;
    bool OpenAfterConversion = true;
    QColor BackgroundColor = Qt::white;
    // Read the written file back and compare it with the images.
    bool Verify = false;
    // Deflate decoded images with PNG row predictors.
    bool SmallerFiles = false;
    // Recognise the text of every page in OcrLanguage, as tesseract names it ("eng").
    bool SearchableText = false;
    QString OcrLanguage = QStringLiteral("eng");
    // Write an archival file (PDF/A-2).
    bool Archival = false;
    // An outline with a bookmark for each file.
    bool Bookmarks = false;
};

// The options as last set; the window's first-run choices where nothing (or nothing readable)
// was kept.
TRememberedOptions RememberedOptions();
void RememberOptions(const TRememberedOptions& options);

// The window's size and position as QWidget::saveGeometry gives them; empty when none was kept.
QByteArray RememberedWindowGeometry();
void RememberWindowGeometry(const QByteArray& geometry);

} // namespace pagewell

#endif
