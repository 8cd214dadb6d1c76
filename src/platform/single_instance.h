#pragma once

#include "platform/file_lock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

namespace lintavo {

// The per-session directory that holds the instance lock and the restore
// channel: $XDG_RUNTIME_DIR, or a private fallback the toolkit creates.
QString sessionRuntimeDirectory();

// One running copy per logon session: a lock file named after the program's
// GUID in the session's runtime directory, locked with flock(): the lock is
// held until the process ends, however it ends, and the system releases it
// then — no stale lock to judge after a crash, no look at another process.
class SingleInstance
{
public:
    static constexpr auto kLockName = "{4531E389-8BD2-4460-97EC-7BFFCB79FE00}.lock";

    explicit SingleInstance(const QString &runtimeDir = sessionRuntimeDirectory());
    // True when this process is the first copy. A lock that cannot be created
    // at all counts as another copy running.
    bool tryAcquire() { return m_lock.tryLock(); }

private:
    FileLock m_lock;
};

// The channel through which a second copy asks the running one to come back:
// a local socket named after the main window's class and caption. The running
// copy answers each message after its handler has run, so the sender waits
// until the restore is done (a synchronous send).
class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRestoreMessage = 1041;

    explicit InstanceChannel(const QString &windowClass, const QString &caption,
                             const QString &runtimeDir = sessionRuntimeDirectory(),
                             QObject *parent = nullptr);
    ~InstanceChannel() override;

    bool listen();
    void close();

    // Sends a message to the running copy and waits for its answer. False when
    // no copy listens or it did not answer within the time-out.
    static bool send(const QString &windowClass, const QString &caption, int message,
                     int timeoutMs = 5000, const QString &runtimeDir = sessionRuntimeDirectory());
    // The restore message with the activation token this start was given by
    // its launcher (Wayland's xdg-activation), for the running copy to come
    // to the front with; without one it is the plain restore message.
    static bool sendRestore(const QString &windowClass, const QString &caption,
                            const QString &activationToken, int timeoutMs = 5000,
                            const QString &runtimeDir = sessionRuntimeDirectory());

signals:
    // activationToken: empty unless the sender passed one.
    void messageReceived(int message, const QString &activationToken);

private:
    static QString channelPath(const QString &runtimeDir, const QString &windowClass,
                               const QString &caption);
    void onNewConnection();
    static bool sendLine(const QString &windowClass, const QString &caption, const QByteArray &line,
                         int timeoutMs, const QString &runtimeDir);

    QString m_name;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace lintavo
