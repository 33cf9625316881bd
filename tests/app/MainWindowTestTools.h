#ifndef PAGEWELL_MAIN_WINDOW_TEST_TOOLS_H
#define PAGEWELL_MAIN_WINDOW_TEST_TOOLS_H

// A main window on scripted services, with the settings an installer would record.

#include "app/ImageListModel.h"
#include "app/MainWindow.h"
#include "platform/RegistryAccess.h"
#include "platform/UserSettings.h"
#include "support/ScriptedServices.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>

namespace pagewell::test {

inline const QString PngSuite = QStringLiteral(PAGEWELL_TEST_DATA "/pngsuite/");
// A 300 dpi page of printed lines, the first "The quick brown fox jumps".
inline const QString OcrPage = QStringLiteral(PAGEWELL_TEST_DATA "/ocr/page-gray.png");

// Whether a status label shows `whole`, or its beginning cut with an ellipsis where the panel
// ends: which of the two depends on the fonts of the machine the test runs on.
inline bool ShowsWholeOrCutAtTheEnd(const QString& shown, const QString& whole)
{
    return shown == whole || (shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1)));
}

// `count` links named 0000.png, 0001.png and so on in `folder`, all to one PngSuite file.
inline QStringList LinkedCopies(const QString& folder, int count,
                                const QString& source = QStringLiteral("basn6a16.png"))
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names.append(folder + QStringLiteral("/%1.png").arg(i, 4, 10, QChar(u'0')));
        QFile::link(PngSuite + source, names.last());
    }
    return names;
}

// Waits until the preview asked for last has been shown, or its failure reported; false when
// it has not come in time.
[[nodiscard]] inline bool WaitForPreview(const TMainForm& window, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&window] { return !window.PreviewPending(); }, timeoutMs);
}

// A preview reader that holds each read until the gate opens, and notes the files it is asked
// for. Declared after the window's fixture, it opens on leaving, before the window waits for
// the loader to finish.
class TPreviewGate
{
  public:
    explicit TPreviewGate(bool readable = true) : m_State(std::make_shared<TState>())
    {
        m_State->Readable = readable;
    }
    ~TPreviewGate() { Open(); }
    TPreviewGate(const TPreviewGate&) = delete;
    TPreviewGate& operator=(const TPreviewGate&) = delete;

    // Reads as the window does once open; a closed gate gives way after a minute all the same,
    // so that a test that fails leaves no thread waiting. Unreadable: no picture for any file.
    TPreviewLoader::TReader Reader() const
    {
        return [state = m_State](const TPageSource& source, QSize maxSize) {
            {
                const std::lock_guard<std::mutex> lock(state->Lock);
                state->Asked.append(ShownName(source));
            }
            if (state->Gate.tryAcquire(1, 60000)) {
                state->Gate.release();
            }
            return state->Readable ? ReadPreview(source, maxSize) : TLoadedPreview{};
        };
    }
    void Open() { m_State->Gate.release(); }
    QStringList Asked() const
    {
        const std::lock_guard<std::mutex> lock(m_State->Lock);
        return m_State->Asked;
    }

  private:
    struct TState
    {
        QSemaphore Gate;
        bool Readable = true;
        std::mutex Lock;
        QStringList Asked;
    };
    std::shared_ptr<TState> m_State;
};

// Shows the window and brings it to its smallest size; false when it never gets there.
[[nodiscard]] inline bool ShowAtTheSmallestSize(TMainForm& window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    window.resize(window.minimumSizeHint());
    return QTest::qWaitFor([&window] { return window.size() == window.minimumSizeHint(); });
}

// Whether the whole of `control` lies inside the contents of `group`, one of its ancestors.
inline bool LiesWithin(const QWidget& control, const QWidget& group)
{
    return group.contentsRect().contains(
        QRect(control.mapTo(&group, QPoint(0, 0)), control.size()));
}

// Waits until the conversion worker has ended and gone.
inline void WaitForConversion(const TMainForm& window)
{
    QTRY_VERIFY_WITH_TIMEOUT(!ConversionRunning && window.ConversionWorker() == nullptr, 60000);
}

inline const QByteArray GoodSettings =
    "[General]\nVersion=1.2\nWebsite=http://www.corvanta.example/pagewell/\n";

class TWindowFixture
{
  public:
    explicit TWindowFixture(const QByteArray& settings = GoodSettings)
    {
        QDir().mkpath(m_Settings.path() + QStringLiteral("/Corvanta"));
        QFile file(m_Settings.path() + QStringLiteral("/Corvanta/Pagewell.ini"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(settings);
        }
        file.close();
        SetSystemSettingsFolder(m_Settings.path());
        SetUserSettingsFolder(m_Settings.path() + QStringLiteral("/user"));
        Window = std::make_unique<TMainForm>(TPlatformServices{Dialogs, Shell, false});
    }

    // A second window on the same user settings, as the next start of the program makes.
    TMainForm& StartAgain()
    {
        Window.reset();
        Window = std::make_unique<TMainForm>(TPlatformServices{Dialogs, Shell, false});
        return *Window;
    }

    // Appends rows named "<name>.png" under /pictures, checked where the name ends in '*'.
    void AddRows(const QString& names)
    {
        for (QString name : names.split(u' ', Qt::SkipEmptyParts)) {
            const bool checked = name.endsWith(u'*');
            if (checked) {
                name.chop(1);
            }
            Window->AddImageRow({QStringLiteral("/pictures/") + name + QStringLiteral(".png"),
                                 QStringLiteral("1 x 1"), QStringLiteral("72"), QStringLiteral("1"),
                                 checked});
        }
    }

    // Appends checked rows for real files, as the reading worker would.
    void AddFiles(const QStringList& names, const QList<bool>& checked = {})
    {
        for (qsizetype i = 0; i < names.size(); ++i) {
            Window->AddImageRow({names[i], QStringLiteral("?"), QStringLiteral("?"),
                                 QStringLiteral("?"), checked.value(i, true)});
        }
    }

    // The rows as "a b* c".
    QString Rows() const
    {
        QStringList words;
        for (const TImageRow& row : Window->ImageList().Rows()) {
            words.append(row.FileName.section(u'/', -1).chopped(4) +
                         (row.Checked ? QStringLiteral("*") : QString()));
        }
        return words.join(u' ');
    }

    TScriptedDialogs Dialogs;
    TRecordingShell Shell;
    std::unique_ptr<TMainForm> Window;

  private:
    QTemporaryDir m_Settings;
};

} // namespace pagewell::test

#endif
