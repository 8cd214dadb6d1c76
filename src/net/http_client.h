#pragma once

#include "platform/system_proxy.h"

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>

namespace lintavo {

struct SystemConfig;

struct HttpResponse
{
    int status = 0;
    QByteArray body;
};

// One HTTP client for one request, as every web request of the program uses.
// The exchange waits in a local event loop: the window repaints and timers
// run, user input stays queued. Connect and transfer time-outs and a cap on
// the body bound it; a failure of any kind, and a final status outside 2xx,
// raise Error.
class HttpClient
{
public:
    explicit HttpClient(const SystemConfig &config);

    void setFollowRedirects(bool on) { m_followRedirects = on; }
    void setUserAgent(const QByteArray &agent) { m_userAgent = agent; }
    void setProxy(const QNetworkProxy &proxy) { m_proxy = proxy; }
    const QNetworkProxy &proxy() const { return m_proxy; }
    const QByteArray &userAgent() const { return m_userAgent; }
    bool followRedirects() const { return m_followRedirects; }

    // A flag another thread may set to end the exchange at once (it raises).
    void setCancelFlag(const std::atomic<bool> *flag) { m_cancel = flag; }

    void clearHeaders() { m_headers.clear(); }
    void addHeader(const QByteArray &name, const QByteArray &value)
    {
        m_headers.append({name, value});
    }

    HttpResponse get(const QUrl &url);
    HttpResponse post(const QUrl &url, const QByteArray &body);

private:
    HttpResponse exchange(const QByteArray &verb, const QUrl &url, const QByteArray &body);

    int m_connectTimeoutMs;
    int m_transferTimeoutMs;
    qint64 m_maxBodyBytes;
    bool m_followRedirects = false;
    QByteArray m_userAgent;
    QNetworkProxy m_proxy{QNetworkProxy::NoProxy};
    QList<QPair<QByteArray, QByteArray>> m_headers;
    const std::atomic<bool> *m_cancel = nullptr;
};

// Redirects followed, the program's user agent, the proxy of the settings (or
// a direct connection). Raises Error when the proxy is on and its port is not
// an integer from 1 to 65535; with the proxy off the port is not read.
void PrepareHttpClient(HttpClient &client, const ProxySettings &proxy);

} // namespace lintavo
