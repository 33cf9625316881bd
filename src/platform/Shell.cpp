#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMetaObject>
#include <QRegularExpression>

namespace pagewell {

QUrl ShellAddressUrl(const QString& address)
{
    // Two letters at least, so that a Windows-style "C:" is never taken for a scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (scheme.match(address).hasMatch()) {
        return QUrl(address);
    }
    return QUrl::fromLocalFile(QDir::cleanPath(address));
}

void TDesktopShell::Open(const QString& address)
{
    const QUrl url = ShellAddressUrl(address);
    // The desktop services belong to the application's thread; workers only post the request.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [url] { QDesktopServices::openUrl(url); },
        Qt::QueuedConnection);
}

} // namespace pagewell
