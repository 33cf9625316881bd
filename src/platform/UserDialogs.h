#ifndef PAGEWELL_USER_DIALOGS_H
#define PAGEWELL_USER_DIALOGS_H

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QWidget;

namespace pagewell {

// The four kinds of message box, each with its standard title.
enum class TMessageKind : uint8_t {
    Warning,
    Error,
    Information,
    Confirmation,
};

enum class TMessageButtons : uint8_t {
    Ok,
    OkCancel,
    YesNo,
};

// "Warning", "Error", "Information" or "Confirm".
QString MessageTitle(TMessageKind kind);

// Message texts keep the program's own "\r\n" line ends; a box shows them as line breaks.
QString DisplayedMessageText(const QString& text);

// Every question and message the window asks or shows, and every standard dialog it opens,
// goes through this interface, so that tests can answer them and read their texts.
class TUserDialogs
{
  public:
    virtual ~TUserDialogs() = default;

    // Modal; centred over `parent`, or on the screen when it is null. True for OK or Yes.
    virtual bool ShowMessage(QWidget* parent, TMessageKind kind, const QString& text,
                             TMessageButtons buttons) = 0;

    // Names of existing files, in the order the dialog gives them; empty when cancelled. The
    // dialog starts in `folder`, or where it likes when that is empty.
    virtual QStringList GetOpenFileNames(QWidget* parent, const QString& title,
                                         const QString& filter, const QString& folder) = 0;

    // An existing folder; empty when cancelled. The dialog starts in `folder`, or where it
    // likes when that is empty.
    virtual QString GetExistingDirectory(QWidget* parent, const QString& title,
                                         const QString& folder) = 0;

    // A file name to write (the file need not exist; its folder must); empty when cancelled.
    // The dialog starts at `current`, a file or a folder. It never asks about overwriting.
    virtual QString GetSaveFileName(QWidget* parent, const QString& filter,
                                    const QString& defaultSuffix, const QString& current) = 0;

    // The chosen colour; nothing when cancelled.
    virtual std::optional<QColor> GetColor(QWidget* parent, const QColor& initial,
                                           const QString& title) = 0;
};

// The real dialogs of Qt.
class TQtDialogs final : public TUserDialogs
{
  public:
    bool ShowMessage(QWidget* parent, TMessageKind kind, const QString& text,
                     TMessageButtons buttons) override;
    QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& folder) override;
    QString GetExistingDirectory(QWidget* parent, const QString& title,
                                 const QString& folder) override;
    QString GetSaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                            const QString& current) override;
    std::optional<QColor> GetColor(QWidget* parent, const QColor& initial,
                                   const QString& title) override;
};

// The message box shortcuts the window uses.
void ShowWarning(TUserDialogs& dialogs, QWidget* parent, const QString& text);
void ShowError(TUserDialogs& dialogs, QWidget* parent, const QString& text);
void ShowInformation(TUserDialogs& dialogs, QWidget* parent, const QString& text);
// A confirmation with Yes and No; true for Yes.
bool AskYesNo(TUserDialogs& dialogs, QWidget* parent, const QString& text);

} // namespace pagewell

#endif
