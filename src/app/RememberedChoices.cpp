#include "app/RememberedChoices.h"

#include "core/TextRecognition.h"
#include "platform/UserSettings.h"

#include <QFileInfo>

namespace pagewell {

namespace {

QString folderKey(TDialogFolder dialog)
{
    switch (dialog) {
    case TDialogFolder::OpenImages:
        return QStringLiteral("Folders/OpenImages");
    case TDialogFolder::AddFolder:
        return QStringLiteral("Folders/AddFolder");
    case TDialogFolder::SaveOutput:
        return QStringLiteral("Folders/SaveOutput");
    }
    return {};
}

const QString ThumbnailsKey = QStringLiteral("Options/Thumbnails");
const QString BookmarksKey = QStringLiteral("Output/Bookmarks");
const QString OpenAfterConversionKey = QStringLiteral("Options/OpenAfterConversion");
const QString BackgroundColorKey = QStringLiteral("Options/BackgroundColor");
const QString VerifyKey = QStringLiteral("Output/Verify");
const QString SmallerFilesKey = QStringLiteral("Output/SmallerFiles");
const QString SearchableTextKey = QStringLiteral("Output/SearchableText");
const QString OcrLanguageKey = QStringLiteral("Output/OcrLanguage");
const QString ArchivalKey = QStringLiteral("Output/Archival");
const QString WindowGeometryKey = QStringLiteral("Window/Geometry");

// A flag written by hand may read "yes" or "2"; only the two words QSettings writes count.
bool readFlag(const QString& key, bool fallback)
{
    const QString text = ReadUserSetting(key).toString();
    if (text == QLatin1String("true")) {
        return true;
    }
    if (text == QLatin1String("false")) {
        return false;
    }
    return fallback;
}

} // namespace

QString RememberedFolder(TDialogFolder dialog)
{
    const QString folder = ReadUserSetting(folderKey(dialog)).toString();
    // A removed folder or an unplugged drive: the dialog starts where it would on a first run.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberFolder(TDialogFolder dialog, const QString& folder)
{
    if (!folder.isEmpty()) {
        WriteUserSetting(folderKey(dialog), folder);
    }
}

TRememberedOptions RememberedOptions()
{
    TRememberedOptions options;
    options.Thumbnails = readFlag(ThumbnailsKey, options.Thumbnails);
    options.Bookmarks = readFlag(BookmarksKey, options.Bookmarks);
    options.OpenAfterConversion = readFlag(OpenAfterConversionKey, options.OpenAfterConversion);
    options.Verify = readFlag(VerifyKey, options.Verify);
    options.SmallerFiles = readFlag(SmallerFilesKey, options.SmallerFiles);
    options.SearchableText = readFlag(SearchableTextKey, options.SearchableText);
    options.Archival = readFlag(ArchivalKey, options.Archival);
    // A name that is no language list is no language a window wrote; the window falls back
    // from one that is no longer installed.
    const QString language = ReadUserSetting(OcrLanguageKey).toString();
    if (!language.isEmpty() && ParseOcrLanguages(language.toStdString()).size() == 1) {
        options.OcrLanguage = language;
    }
    // Only "#rrggbb": a colour name or an alpha value is nothing this window ever writes.
    const QString text = ReadUserSetting(BackgroundColorKey).toString();
    const QColor color = QColor::fromString(text);
    if (text.size() == 7 && text.startsWith(u'#') && color.isValid()) {
        options.BackgroundColor = color;
    }
    return options;
}

void RememberOptions(const TRememberedOptions& options)
{
    WriteUserSetting(ThumbnailsKey, options.Thumbnails);
    WriteUserSetting(BookmarksKey, options.Bookmarks);
    WriteUserSetting(OpenAfterConversionKey, options.OpenAfterConversion);
    WriteUserSetting(BackgroundColorKey, options.BackgroundColor.name(QColor::HexRgb));
    WriteUserSetting(VerifyKey, options.Verify);
    WriteUserSetting(SmallerFilesKey, options.SmallerFiles);
    WriteUserSetting(SearchableTextKey, options.SearchableText);
    WriteUserSetting(OcrLanguageKey, options.OcrLanguage);
    WriteUserSetting(ArchivalKey, options.Archival);
}

QByteArray RememberedWindowGeometry()
{
    return ReadUserSetting(WindowGeometryKey).toByteArray();
}

void RememberWindowGeometry(const QByteArray& geometry)
{
    WriteUserSetting(WindowGeometryKey, geometry);
}

} // namespace pagewell
