#ifndef PAGEWELL_SINGLE_INSTANCE_H
#define PAGEWELL_SINGLE_INSTANCE_H

#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

namespace pagewell {

// Lets one instance of the program run per user. The first instance holds a lock file in the
// user's runtime folder (a crashed instance's lock is recognised as stale and taken over) and
// listens on a local socket; a later instance can hand its file arguments over instead of
// opening a second window.
class TSingleInstance : public QObject
{
    Q_OBJECT

  public:
    // `name` names the lock and the socket; `folder` defaults to the user's runtime folder.
    explicit TSingleInstance(const QString& name, const QString& folder = QString(),
                             QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when this process is now the only instance. Once true, hand-overs are received.
    bool TryAcquire();

    // Sends the names to the running instance; false when none took them.
    bool HandOver(const QStringList& names) const;

  signals:
    void NamesReceived(const QStringList& names);

  private:
    void listen();
    void receiveConnection();

    QString m_Name;
    QString m_Folder;
    std::unique_ptr<QLockFile> m_Lock;
    QLocalServer* m_Server = nullptr;
};

} // namespace pagewell

#endif
