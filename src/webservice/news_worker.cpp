/*
 * Runs the news download, the cache write and the version check in sequence on a low-priority
 * thread. Between steps it hands results to the window through handOver(), which blocks the worker
 * until complete() brings the matching ticket or stop() is called. The mutex guards the ticket,
 * the waiting flag and the result; the stop flag is atomic as well, because the HTTP client and
 * run() read it without the lock.
 */
#include "webservice/news_worker.h"

#include "net/http_client.h"
#include "platform/executable_dir.h"
#include "webservice/news.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWorker, "lintavo.worker", QtWarningMsg)

namespace lintavo {

namespace {

constexpr double kProgramVersion = 2.0;

} // namespace

TGetThread::TGetThread(const SystemConfig &config, const ProxySettings &proxy, const QString &dir,
                       QObject *parent)
    : QThread(parent), m_config(config), m_proxy(proxy), m_dir(dir)
{
}

TGetThread::~TGetThread()
{
    // A QThread must not be destroyed while running, so this blocks until run() has returned.
    stop();
    wait();
}

void TGetThread::stop()
{
    QMutexLocker lock(&m_mutex);
    // Set under the mutex so that handOver() cannot miss the wake-up between testing the flag and
    // starting to wait.
    m_stop = true;
    m_result = false;
    m_answered.wakeAll();
}

void TGetThread::complete(quint64 ticket, bool ok)
{
    QMutexLocker lock(&m_mutex);
    // A late or repeated answer is ignored: its ticket is out of date or nobody waits any more.
    if (!m_waiting || ticket != m_ticket)
        return;
    m_waiting = false;
    m_result = ok;
    m_answered.wakeAll();
}

template <class Send> bool TGetThread::handOver(Send send)
{
    QMutexLocker lock(&m_mutex);
    if (m_stop)
        return false;
    const quint64 ticket = ++m_ticket;
    m_waiting = true;
    m_result = false;
    // send() must run unlocked: a directly connected slot may call complete() before it returns,
    // and that takes the same mutex. Since m_waiting is already true, such an early answer counts
    // and the loop below is skipped.
    lock.unlock();
    send(ticket);
    lock.relock();
    while (m_waiting && !m_stop)
        m_answered.wait(&m_mutex);
    m_waiting = false;
    return m_result && !m_stop;
}

void TGetThread::writeCache(const QStringList &lines)
{
    const QString path = fileInDirectory(m_dir, QStringLiteral("infa.txt"));
    try {
        news::writeNewsFile(path, lines);
    } catch (const std::exception &) {
        // One retry after 200 ms; a second failure passes to run() and ends the worker before the
        // news is handed over.
        msleep(200);
        news::writeNewsFile(path, lines);
    }
}

void TGetThread::run()
{
    setPriority(QThread::LowPriority);
    try {
        HttpClient client(m_config);
        client.setCancelFlag(&m_stop);
        PrepareHttpClient(client, m_proxy);

        const HttpResponse newsResponse =
            client.get(QUrl(m_config.serviceUrl + QStringLiteral("/ean/infa.txt")));
        const QStringList lines = news::splitLines(newsResponse.body);
        if (m_stop)
            return;
        if (newsResponse.status == 200)
            writeCache(lines);
        if (!handOver([&](quint64 ticket) { emit newsArrived(lines, ticket); }))
            return;

        const HttpResponse versionResponse =
            client.get(QUrl(m_config.serviceUrl + QStringLiteral("/ean/version.txt")));
        const std::optional<double> version = news::parseVersion(versionResponse.body);
        // An unreadable version or 2.0 itself offers nothing; 2.1 would.
        if (!version || *version <= kProgramVersion || m_stop)
            return;
        handOver([&](quint64 ticket) { emit updateOffered(versionResponse.body, ticket); });
    } catch (const std::exception &e) {
        qCDebug(lcWorker) << "worker ended:" << e.what();
    }
}

} // namespace lintavo
