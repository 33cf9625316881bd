// Pagewell's desktop window: one instance per user, started with optional files and folders.
#include "app/MainWindow.h"
#include "app/WindowWidgets.h"
#include "core/PagewellIdentity.h"
#include "platform/RegistryAccess.h"
#include "platform/Shell.h"
#include "platform/SingleInstance.h"
#include "platform/UserDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// Names given on the command line, made absolute: a running instance may have another
// working folder.
QStringList absoluteArguments(const QStringList& arguments)
{
    QStringList names;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        names.append(QFileInfo(arguments[i]).absoluteFilePath());
    }
    return names;
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace pagewell;
    QApplication application(argc, argv);
    const QString product = QString::fromStdU16String(std::u16string(ProductName));
    QApplication::setApplicationName(product);
    QApplication::setApplicationDisplayName(product);
    QApplication::setApplicationVersion(QStringLiteral(PAGEWELL_VERSION));
    // Lets the desktop match the window with its menu entry and icon.
    QApplication::setDesktopFileName(QStringLiteral(PAGEWELL_APP_ID));
    QApplication::setWindowIcon(AppIcon());

    const QString settingsFolder =
        SystemSettingsFolderFor(QCoreApplication::applicationDirPath(), product);
    if (!settingsFolder.isEmpty()) {
        SetSystemSettingsFolder(settingsFolder);
    }

    TQtDialogs dialogs;
    const QStringList names = absoluteArguments(QCoreApplication::arguments());
    TSingleInstance instance(product);
    if (!instance.TryAcquire()) {
        if (!names.isEmpty() && instance.HandOver(names)) {
            return 0;
        }
        ShowWarning(dialogs, nullptr,
                    QStringLiteral("An instance of ") + product +
                        QStringLiteral(" is already running!"));
        return 0;
    }

    TDesktopShell shell;
    TMainForm window(TPlatformServices{dialogs, shell});
    if (window.TerminateRequested()) {
        return 1;
    }
    QObject::connect(&instance, &TSingleInstance::NamesReceived, &window,
                     [&window](const QStringList& received) {
                         window.showNormal();
                         window.raise();
                         window.activateWindow();
                         window.OpenFiles(received);
                     });
    // A window closed while a worker ran was hidden first, and closing a hidden window does
    // not end the program by itself.
    QObject::connect(&window, &TMainForm::closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    if (!names.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, names] { window.OpenFiles(names); });
    }
    return QApplication::exec();
}
