#ifndef PAGEWELL_HIDDEN_BROWSER_H
#define PAGEWELL_HIDDEN_BROWSER_H

#include <QUrl>
#include <QWidget>

class QNetworkAccessManager;

namespace pagewell {

// The tutorial player that sits out of sight on the list panel. It requests its page once so
// that the maker's server counts the start; what comes back, or fails, is ignored.
class THiddenBrowser : public QWidget
{
    Q_OBJECT

  public:
    explicit THiddenBrowser(QWidget* parent = nullptr);

    void Navigate(const QUrl& address);

    // Offline, the address is only noted.
    void SetOffline(bool offline) { m_Offline = offline; }

    // The address last asked for; empty before the first request.
    QUrl Address() const { return m_Address; }

  private:
    QNetworkAccessManager* m_Network = nullptr;
    QUrl m_Address;
    bool m_Offline = false;
};

} // namespace pagewell

#endif
