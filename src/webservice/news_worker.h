#pragma once

#include "platform/system_config.h"
#include "platform/system_proxy.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

namespace lintavo {

// The background worker of a run: downloads the news into the cache and
// hands them to the window, then asks for the newest version and has the
// window offer the update. It touches no window: each hand-over is a signal
// the window answers with complete(); the worker waits for that answer or for
// stop(). The window never waits for the worker. Every failure ends the
// worker silently.
class TGetThread : public QThread
{
    Q_OBJECT
public:
    // The proxy is taken as it is now: settings changed later do not reach
    // a worker already made.
    TGetThread(const SystemConfig &config, const ProxySettings &proxy, const QString &dir,
               QObject *parent = nullptr);
    ~TGetThread() override;

    // Asks the worker to end: a hand-over not yet answered is dropped, a
    // request under way is broken off, nothing more is written.
    void stop();
    bool stopRequested() const { return m_stop.load(); }

    // The window's answer to a hand-over: ok is false when it failed.
    void complete(quint64 ticket, bool ok);

signals:
    // Lines of the news for LoadNews.
    void newsArrived(const QStringList &lines, quint64 ticket);
    // The version body when it names a newer version than the program's.
    void updateOffered(const QByteArray &versionBody, quint64 ticket);

protected:
    void run() override;

private:
    // Emits through send and waits for the window's answer; false when the
    // hand-over failed or was dropped.
    template <class Send> bool handOver(Send send);
    void writeCache(const QStringList &lines);

    SystemConfig m_config;
    ProxySettings m_proxy;
    QString m_dir;
    std::atomic<bool> m_stop{false};
    QMutex m_mutex;
    QWaitCondition m_answered;
    quint64 m_ticket = 0;
    bool m_waiting = false;
    bool m_result = false;
};

} // namespace lintavo
