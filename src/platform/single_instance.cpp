/*
 * Lets a second copy of the program reach the running one over a local socket. Both sides derive
 * the socket path from the same directory, window class and caption. The listening side takes one
 * line per message, checks it, emits a signal and then answers; the sending side blocks until that
 * answer or a time-out. The instance lock has to be acquired before listening, since listening
 * first deletes any socket already at that path.
 */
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
    : m_lock(fileInDirectory(runtimeDir, QString::fromLatin1(kLockName)))
{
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
    // Class "Main" and caption "App" give the file name "Main.App.sock"; a sender using another
    // caption looks for another socket and finds no listener.
    return fileInDirectory(runtimeDir, windowClass + QLatin1Char('.') + caption + u".sock");
}

bool InstanceChannel::listen()
{
    if (m_server)
        return true;
    auto server = std::make_unique<QLocalServer>();
    // The access option takes effect when the socket is created, so it must be set before
    // listen().
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the holder of the instance lock listens, so a leftover socket file
    // is from a copy that died.
    QLocalServer::removeServer(m_name);
    if (!server->listen(m_name))
        return false;
    connect(server.get(), &QLocalServer::newConnection, this, &InstanceChannel::onNewConnection);
    // Stored only after listen() succeeded, so a non-null m_server means the channel is open and a
    // failed attempt can be repeated.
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

namespace {

// The longest line a sender may send: a message and a token.
constexpr qint64 kMaxLine = 600;

// A token as a compositor makes them: printable ASCII without spaces, not
// too long. Anything else is not passed on to the toolkit.
bool isActivationToken(const QByteArray &token)
{
    if (token.size() > 512)
        return false;
    // Bytes from 0x80 up fail whether char is signed (negative, so below the space) or unsigned
    // (above '~'). An empty token passes, which lets a message without a token through.
    for (const char c : token) {
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

} // namespace

void InstanceChannel::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained until it gives
    // null.
    while (QLocalSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line may arrive in pieces; an incomplete one stays buffered until the next
            // readyRead. The limit stops a sender that never ends its line from filling memory.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxLine)
                    socket->abort();
                return;
            }
            // "MESSAGE" or "MESSAGE TOKEN".
            const QByteArray line = socket->readLine(kMaxLine).trimmed();
            // "1041 abc" splits at index 4 into message 1041 and token "abc"; without a space the
            // whole line is the number.
            const qsizetype space = line.indexOf(' ');
            bool ok = false;
            const int message = QString::fromLatin1(space < 0 ? line : line.left(space)).toInt(&ok);
            const QByteArray token = space < 0 ? QByteArray() : line.mid(space + 1);
            // A slot may call close(), which destroys the server and with it the sockets it owns.
            // The guard then turns null and the answer is skipped.
            QPointer<QLocalSocket> guard(socket);
            if (ok && isActivationToken(token))
                emit messageReceived(message, QString::fromLatin1(token));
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
    return sendLine(windowClass, caption, QByteArray::number(message), timeoutMs, runtimeDir);
}

bool InstanceChannel::sendRestore(const QString &windowClass, const QString &caption,
                                  const QString &activationToken, int timeoutMs,
                                  const QString &runtimeDir)
{
    QByteArray line = QByteArray::number(kRestoreMessage);
    const QByteArray token = activationToken.toLatin1();
    // A token that fails the test is left out, and the plain restore message still goes.
    if (!activationToken.isEmpty() && isActivationToken(token))
        line += ' ' + token;
    return sendLine(windowClass, caption, line, timeoutMs, runtimeDir);
}

bool InstanceChannel::sendLine(const QString &windowClass, const QString &caption,
                               const QByteArray &line, int timeoutMs, const QString &runtimeDir)
{
    // Connecting, writing and waiting for the answer each get the full timeoutMs, so a call can
    // block for longer than that value in total.
    QLocalSocket socket;
    socket.connectToServer(channelPath(runtimeDir, windowClass, caption));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine()) {
        // Partial answers share one time budget: with 5000 ms allowed and 1200 elapsed, the next
        // wait lasts at most 3800.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left)))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

} // namespace lintavo
