#pragma once

#include "net/http_exchange.h"
#include "platform/error.h"
#include "platform/system_proxy.h"

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>

namespace lintavo {

struct SystemConfig;

struct HttpResponse
{
    int status = 0;
    QByteArray body;
    // A redirect's target, while get() follows redirects itself.
    QUrl location;
};

// A final status outside 2xx: the status and the body that came with it.
class HttpStatusError : public Error
{
public:
    HttpStatusError(const QString &message, int status, QByteArray body)
        : Error(message), m_status(status), m_body(std::move(body))
    {
    }
    int status() const noexcept { return m_status; }
    const QByteArray &body() const noexcept { return m_body; }

private:
    int m_status;
    QByteArray m_body;
};

// One HTTP client for one request, as every web request of the program uses.
// The exchange waits in a local event loop: the window repaints and timers
// run, user input stays queued. Connect and transfer time-outs and a cap on
// the body bound it; a failure of any kind, and a final status outside 2xx,
// raise Error (HttpStatusError for a status).
class HttpClient
{
public:
    explicit HttpClient(const SystemConfig &config);

    // Redirects are followed (at most maxRedirects of them, never from HTTPS
    // down to HTTP), with a check only where it allows the target too; a
    // refused one fails the request.
    void setFollowRedirects(bool on) { m_followRedirects = on; }
    using RedirectCheck = std::function<bool(const QUrl &target)>;
    void setRedirectCheck(RedirectCheck check, int maxRedirects)
    {
        m_redirectCheck = std::move(check);
        m_maxRedirects = maxRedirects;
    }
    void setUserAgent(const QByteArray &agent) { m_userAgent = agent; }
    void setProxy(const QNetworkProxy &proxy) { m_proxy = proxy; }
    const QNetworkProxy &proxy() const { return m_proxy; }
    const QByteArray &userAgent() const { return m_userAgent; }
    bool followRedirects() const { return m_followRedirects; }

    // A flag another thread may set to end the exchange at once (it raises).
    void setCancelFlag(const std::atomic<bool> *flag)
    {
        m_cancelled = [flag] { return flag->load(); };
    }
    // The same, asked of a function every 50 ms.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    void clearHeaders() { m_headers.clear(); }
    void addHeader(const QByteArray &name, const QByteArray &value)
    {
        m_headers.append({name, value});
    }

    HttpResponse get(const QUrl &url);
    HttpResponse post(const QUrl &url, const QByteArray &body);

    // A download of any size: the body of the 2xx answer goes to sink piece
    // by piece (after its head, given once with no bytes) instead of into
    // memory. No cap and no time-out on the whole exchange; the wait for
    // the next bytes is bounded by stallTimeoutMs. Redirects and failures
    // as for get(); returns the head of the answer streamed.
    HttpHead stream(const QUrl &url, int stallTimeoutMs, const HttpBodySink &sink);

private:
    // How a download differs from an ordinary request.
    struct Streaming
    {
        int stallTimeoutMs = 0;
        const HttpBodySink *sink = nullptr;
        HttpHead head; // of the answer streamed
    };
    // One request with the redirects it is allowed to follow.
    HttpResponse send(QByteArray verb, const QUrl &url, QByteArray body,
                      Streaming *streaming = nullptr);
    // One exchange; a redirect to follow comes back as its location.
    HttpResponse exchange(const QByteArray &verb, const QUrl &url, const QByteArray &body,
                          Streaming *streaming);

    int m_connectTimeoutMs;
    int m_transferTimeoutMs;
    qint64 m_maxBodyBytes;
    bool m_followRedirects = false;
    RedirectCheck m_redirectCheck;
    int m_maxRedirects = 10;
    QByteArray m_userAgent;
    QNetworkProxy m_proxy{QNetworkProxy::NoProxy};
    QList<QPair<QByteArray, QByteArray>> m_headers;
    std::function<bool()> m_cancelled;
};

// Redirects followed, the program's user agent, the proxy of the settings (or
// a direct connection). Raises Error when the proxy is on and its port is not
// an integer from 1 to 65535; with the proxy off the port is not read.
void PrepareHttpClient(HttpClient &client, const ProxySettings &proxy);

} // namespace lintavo
