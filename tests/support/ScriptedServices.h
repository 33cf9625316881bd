#ifndef PAGEWELL_SCRIPTED_SERVICES_H
#define PAGEWELL_SCRIPTED_SERVICES_H

// Stand-ins for the desktop services in window tests: dialogs that answer from a script and
// record what they were asked, and a shell that records the addresses it was given.

#include "platform/Shell.h"
#include "platform/UserDialogs.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace pagewell::test {

struct TShownMessage
{
    TMessageKind Kind;
    QString Text;
    TMessageButtons Buttons;
};

class TScriptedDialogs final : public TUserDialogs
{
  public:
    // Answers to the next questions, in order; a question without a scripted answer gets
    // `DefaultAnswer`.
    std::deque<bool> Answers;
    bool DefaultAnswer = true;
    std::vector<TShownMessage> Messages;
    // Runs as each message is shown, before it is answered.
    std::function<void(const TShownMessage&)> OnMessage;

    QStringList NextOpenFileNames;
    QString NextFolder;
    QString NextSaveFileName;
    std::optional<QColor> NextColor;
    int SaveDialogs = 0;
    int ColorDialogs = 0;
    // Where the last open, folder and save dialogs started.
    QString OpenDialogStart;
    QString FolderDialogStart;
    QString SaveDialogStart;

    bool ShowMessage(QWidget*, TMessageKind kind, const QString& text,
                     TMessageButtons buttons) override
    {
        Messages.push_back({kind, text, buttons});
        if (OnMessage) {
            OnMessage(Messages.back());
        }
        if (buttons == TMessageButtons::Ok) {
            return true;
        }
        if (Answers.empty()) {
            return DefaultAnswer;
        }
        const bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }

    QStringList GetOpenFileNames(QWidget*, const QString&, const QString&,
                                 const QString& folder) override
    {
        OpenDialogStart = folder;
        return NextOpenFileNames;
    }

    QString GetExistingDirectory(QWidget*, const QString&, const QString& folder) override
    {
        FolderDialogStart = folder;
        return NextFolder;
    }

    QString GetSaveFileName(QWidget*, const QString&, const QString&,
                            const QString& current) override
    {
        ++SaveDialogs;
        SaveDialogStart = current;
        return NextSaveFileName;
    }

    std::optional<QColor> GetColor(QWidget*, const QColor&, const QString&) override
    {
        ++ColorDialogs;
        return NextColor;
    }

    QStringList Texts() const
    {
        QStringList texts;
        for (const TShownMessage& message : Messages) {
            texts.append(message.Text);
        }
        return texts;
    }
};

class TRecordingShell final : public TShell
{
  public:
    void Open(const QString& address) override
    {
        const QMutexLocker lock(&m_Mutex);
        m_Opened.append(address);
    }

    QStringList Opened() const
    {
        const QMutexLocker lock(&m_Mutex);
        return m_Opened;
    }

  private:
    mutable QMutex m_Mutex;
    QStringList m_Opened;
};

} // namespace pagewell::test

#endif
