#ifndef PAGEWELL_OFFLINE_WINDOW_H
#define PAGEWELL_OFFLINE_WINDOW_H

// Window tests call this once before creating a window: at start the window asks the maker's
// web server twice (the update check, the hidden player), and a test must reach no host but
// this one.

#include "app/MainWindow.h"
#include "support/LoopbackHttpServer.h"

#include <QNetworkProxy>
#include <QUrl>

namespace pagewell::test {

inline void KeepWindowsOffTheNetwork()
{
    // Local test servers are asked directly, whatever proxy the environment names.
    qputenv("no_proxy", "127.0.0.1");
    qputenv("NO_PROXY", "127.0.0.1");
    const QString closed = ClosedLoopbackAddress();
    // The update check finds nobody listening; a test that wants answers sets its own server.
    TMainForm::SetUpdateCheckServer(closed);
    // The hidden player's request goes to a proxy that is not there, so its host name is not
    // even looked up.
    const QUrl proxy(closed);
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), static_cast<quint16>(proxy.port())));
}

} // namespace pagewell::test

#endif
