#include "platform/single_instance.h"

#include "platform/executable_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace lintavo {

QString sessionRuntimeDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}

SingleInstance::SingleInstance(const QString &runtimeDir)
    : m_lock(
          std::make_unique<QLockFile>(fileInDirectory(runtimeDir, QString::fromLatin1(kLockName))))
{
    // A lock is stale only when its process is gone, never because of its age.
    m_lock->setStaleLockTime(0);
}

bool SingleInstance::tryAcquire()
{
    return m_lock->tryLock(0);
}

InstanceChannel::InstanceChannel(const QString &windowClass, const QString &caption,
                                 const QString &runtimeDir, QObject *parent)
    : QObject(parent), m_name(channelPath(runtimeDir, windowClass, caption))
{
}

InstanceChannel::~InstanceChannel()
{
    close();
}

QString InstanceChannel::channelPath(const QString &runtimeDir, const QString &windowClass,
                                     const QString &caption)
{
    return fileInDirectory(runtimeDir, windowClass + QLatin1Char('.') + caption + u".sock");
}

bool InstanceChannel::listen()
{
    if (m_server)
        return true;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the holder of the instance lock listens, so a leftover socket file
    // is from a copy that died.
    QLocalServer::removeServer(m_name);
    if (!server->listen(m_name))
        return false;
    connect(server.get(), &QLocalServer::newConnection, this, &InstanceChannel::onNewConnection);
    m_server = std::move(server);
    return true;
}

void InstanceChannel::close()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

void InstanceChannel::onNewConnection()
{
    while (QLocalSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->abort();
                return;
            }
            bool ok = false;
            const int message = QString::fromLatin1(socket->readLine(64).trimmed()).toInt(&ok);
            QPointer<QLocalSocket> guard(socket);
            if (ok)
                emit messageReceived(message);
            if (guard) {
                guard->write("ok\n");
                guard->flush();
                guard->disconnectFromServer();
            }
        });
    }
}

bool InstanceChannel::send(const QString &windowClass, const QString &caption, int message,
                           int timeoutMs, const QString &runtimeDir)
{
    QLocalSocket socket;
    socket.connectToServer(channelPath(runtimeDir, windowClass, caption));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(QByteArray::number(message) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine()) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left)))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

} // namespace lintavo
