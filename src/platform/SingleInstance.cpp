#include "platform/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace pagewell {

namespace {

constexpr int HandOverTimeoutMs = 3000;

QString defaultFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder;
}

} // namespace

TSingleInstance::TSingleInstance(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent), m_Name(name), m_Folder(folder.isEmpty() ? defaultFolder() : folder)
{
}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::TryAcquire()
{
    if (m_Lock && m_Lock->isLocked()) {
        return true;
    }
    m_Lock = std::make_unique<QLockFile>(m_Folder + u'/' + m_Name + QStringLiteral(".lock"));
    // A lock is stale only when its process is gone, never because the instance runs long.
    m_Lock->setStaleLockTime(0);
    if (!m_Lock->tryLock(0)) {
        m_Lock.reset();
        return false;
    }
    listen();
    return true;
}

void TSingleInstance::listen()
{
    // Socket names are per user, like the lock folder; a socket left by a crash is ours to
    // remove, since we hold the lock now.
    const QString socketName = m_Folder + u'/' + m_Name + QStringLiteral(".socket");
    QLocalServer::removeServer(socketName);
    m_Server = new QLocalServer(this);
    m_Server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_Server->listen(socketName)) {
        delete m_Server;
        m_Server = nullptr;
        return;
    }
    connect(m_Server, &QLocalServer::newConnection, this, &TSingleInstance::receiveConnection);
}

void TSingleInstance::receiveConnection()
{
    while (QLocalSocket* socket = m_Server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream stream(socket);
            stream.startTransaction();
            QStringList names;
            stream >> names;
            if (!stream.commitTransaction()) {
                return;
            }
            emit NamesReceived(names);
            socket->disconnectFromServer();
        });
    }
}

bool TSingleInstance::HandOver(const QStringList& names) const
{
    QLocalSocket socket;
    socket.connectToServer(m_Folder + u'/' + m_Name + QStringLiteral(".socket"));
    if (!socket.waitForConnected(HandOverTimeoutMs)) {
        return false;
    }
    QDataStream stream(&socket);
    stream << names;
    if (!socket.waitForBytesWritten(HandOverTimeoutMs)) {
        return false;
    }
    // The receiver closes the connection once it has the whole list.
    return socket.state() == QLocalSocket::UnconnectedState ||
           socket.waitForDisconnected(HandOverTimeoutMs);
}

} // namespace pagewell
