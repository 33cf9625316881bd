#include "platform/HiddenBrowser.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace pagewell {

namespace {
// The page only matters to the server; a dead network must not keep a request open for long.
constexpr int RequestTimeoutMs = 10000;
} // namespace

THiddenBrowser::THiddenBrowser(QWidget* parent)
    : QWidget(parent), m_Network(new QNetworkAccessManager(this))
{
}

void THiddenBrowser::Navigate(const QUrl& address)
{
    m_Address = address;
    if (m_Offline || !address.isValid()) {
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(RequestTimeoutMs);
    QNetworkReply* reply = m_Network->get(request);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

} // namespace pagewell
