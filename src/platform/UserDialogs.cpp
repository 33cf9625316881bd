/*
 * Implements the Qt side of the dialog interface, plus free helpers that build message titles and
 * texts. iconOf and buttonsOf turn the program's message kinds and button sets into QMessageBox
 * values. ShowMessage puts those together with MessageTitle and DisplayedMessageText in one modal
 * box. The shortcuts at the end call ShowMessage through TUserDialogs, so a test implementation
 * receives them too. The file, folder and colour pickers hand their work to Qt's static dialogs
 * and turn a cancel into an empty result.
 */
#include "platform/UserDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace pagewell {

namespace {

QMessageBox::Icon iconOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::Warning:
        return QMessageBox::Warning;
    case TMessageKind::Error:
        return QMessageBox::Critical;
    case TMessageKind::Information:
        return QMessageBox::Information;
    case TMessageKind::Confirmation:
        return QMessageBox::Question;
    }
    // Reached only for a value outside the four enumerators; such a box shows no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons buttonsOf(TMessageButtons buttons)
{
    switch (buttons) {
    case TMessageButtons::Ok:
        return QMessageBox::Ok;
    case TMessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case TMessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    }
    // A value outside the three enumerators gets a lone OK button.
    return QMessageBox::Ok;
}

} // namespace

QString MessageTitle(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::Warning:
        return QStringLiteral("Warning");
    case TMessageKind::Error:
        return QStringLiteral("Error");
    case TMessageKind::Information:
        return QStringLiteral("Information");
    case TMessageKind::Confirmation:
        return QStringLiteral("Confirm");
    }
    // An out-of-range kind gives an empty title.
    return {};
}

QString DisplayedMessageText(const QString& text)
{
    QString shown = text;
    // "a\r\nb" becomes "a\nb"; a lone "\r" is left as it is.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

bool TQtDialogs::ShowMessage(QWidget* parent, TMessageKind kind, const QString& text,
                             TMessageButtons buttons)
{
    QMessageBox box(iconOf(kind), MessageTitle(kind), DisplayedMessageText(text),
                    buttonsOf(buttons), parent);
    // Plain text, so that characters such as "<" in file names are shown as they are and never
    // taken for markup.
    box.setTextFormat(Qt::PlainText);
    // Closing a question with its close box counts as the safe answer.
    if (buttons == TMessageButtons::YesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else if (buttons == TMessageButtons::OkCancel) {
        box.setEscapeButton(QMessageBox::Cancel);
    }
    const int answer = box.exec();
    // exec returns the standard button that closed the box, so Cancel, No or Escape give false.
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

QStringList TQtDialogs::GetOpenFileNames(QWidget* parent, const QString& title,
                                         const QString& filter, const QString& folder)
{
    // Qt takes the start folder before the filter, so the arguments swap places here.
    return QFileDialog::getOpenFileNames(parent, title, folder, filter);
}

QString TQtDialogs::GetExistingDirectory(QWidget* parent, const QString& title,
                                         const QString& folder)
{
    // Only folders are listed, not the files in them.
    return QFileDialog::getExistingDirectory(parent, title, folder, QFileDialog::ShowDirsOnly);
}

QString TQtDialogs::GetSaveFileName(QWidget* parent, const QString& filter,
                                    const QString& defaultSuffix, const QString& current)
{
    // No caption, so the window system's default title is used.
    QFileDialog dialog(parent, QString(), current, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // The Start button asks about replacing a file, when the conversion starts.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // An accepted dialog with no selection is treated like a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    // In AnyFile mode this may name a file that does not exist yet; the default suffix is added
    // when the typed name has none.
    return dialog.selectedFiles().constFirst();
}

std::optional<QColor> TQtDialogs::GetColor(QWidget* parent, const QColor& initial,
                                           const QString& title)
{
    const QColor color = QColorDialog::getColor(initial, parent, title);
    // Qt's colour dialog returns an invalid colour when cancelled.
    if (!color.isValid()) {
        return std::nullopt;
    }
    return color;
}

void ShowWarning(TUserDialogs& dialogs, QWidget* parent, const QString& text)
{
    // The answer is dropped, since OK is the only button.
    dialogs.ShowMessage(parent, TMessageKind::Warning, text, TMessageButtons::Ok);
}

void ShowError(TUserDialogs& dialogs, QWidget* parent, const QString& text)
{
    dialogs.ShowMessage(parent, TMessageKind::Error, text, TMessageButtons::Ok);
}

void ShowInformation(TUserDialogs& dialogs, QWidget* parent, const QString& text)
{
    dialogs.ShowMessage(parent, TMessageKind::Information, text, TMessageButtons::Ok);
}

bool AskYesNo(TUserDialogs& dialogs, QWidget* parent, const QString& text)
{
    // True only for Yes; No, Escape or the close box give false.
    return dialogs.ShowMessage(parent, TMessageKind::Confirmation, text, TMessageButtons::YesNo);
}

} // namespace pagewell
