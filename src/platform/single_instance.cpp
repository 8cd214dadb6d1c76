#include "platform/single_instance.h"

#include "platform/executable_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    : m_path(fileInDirectory(runtimeDir, QString::fromLatin1(kLockName)))
{
}

SingleInstance::~SingleInstance()
{
    // The file stays: removing it could let a copy that opened it a moment
    // ago lock a file no longer in the directory while a third makes a new one.
    if (m_fd != -1)
        ::close(m_fd);
}

bool SingleInstance::tryAcquire()
{
    if (m_fd != -1)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd == -1)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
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
