/*
 * Runs a request as a chain of exchanges, one for each redirect followed. get, post and stream all
 * go through send, which repeats exchange until an answer carries no redirect target. exchange
 * turns the client's settings into a request and its limits, and sorts the outcome into a target,
 * an HttpStatusError or a body. For a download the Streaming record takes the sink in and brings
 * the head out; a null pointer to it means an ordinary request.
 */
#include "net/http_client.h"

#include "platform/outside_text.h"

#include "platform/error.h"
#include "platform/system_config.h"

namespace lintavo {

void PrepareHttpClient(HttpClient &client, const ProxySettings &proxy)
{
    client.setFollowRedirects(true);
    client.setUserAgent(QByteArrayLiteral("Lintavo @ Movelin"));
    if (!proxy.UseProxy) {
        client.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    bool ok = false;
    const int port = proxy.ProxyPort.toInt(&ok, 10);
    // The range is checked before the cast to quint16, where 65536 would wrap to 0.
    if (!ok || port < 1 || port > 65535)
        throw Error(
            QStringLiteral("'%1' - недопустимый номер порта прокси-сервера").arg(proxy.ProxyPort));
    client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.ProxyAddr, quint16(port)));
}

namespace {

// Of a download's answer that is no success, what is kept with its status.
constexpr qsizetype kStatusBodyKept = 64 * 1024;

bool isRedirect(int status)
{
    // Other 3xx statuses, such as 304, are not followed and end as HttpStatusError.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

HttpClient::HttpClient(const SystemConfig &config)
    : m_connectTimeoutMs(config.connectTimeoutSec * 1000),
      m_transferTimeoutMs(config.transferTimeoutSec * 1000), m_maxBodyBytes(config.maxBodyBytes)
{
}

HttpResponse HttpClient::get(const QUrl &url)
{
    return send(QByteArrayLiteral("GET"), url, {});
}

HttpResponse HttpClient::post(const QUrl &url, const QByteArray &body)
{
    return send(QByteArrayLiteral("POST"), url, body);
}

HttpHead HttpClient::stream(const QUrl &url, int stallTimeoutMs, const HttpBodySink &sink)
{
    Streaming streaming;
    streaming.stallTimeoutMs = stallTimeoutMs;
    streaming.sink = &sink;
    send(QByteArrayLiteral("GET"), url, {}, &streaming);
    return streaming.head;
}

HttpResponse HttpClient::send(QByteArray verb, const QUrl &url, QByteArray body,
                              Streaming *streaming)
{
    QUrl current = url;
    // hops counts the redirects already followed: with a limit of 10 the eleventh redirect raises,
    // after eleven exchanges.
    for (int hops = 0;; ++hops) {
        HttpResponse response = exchange(verb, current, body, streaming);
        if (response.location.isEmpty())
            return response;
        if (hops >= m_maxRedirects)
            throw Error(QStringLiteral("Слишком много переадресаций с %1").arg(url.host()));
        const QUrl &target = response.location;
        // Never from HTTPS down to plain HTTP; else anywhere, or where the
        // check of the request allows.
        const bool secure = target.scheme() == u"https" ||
                            (target.scheme() == u"http" && current.scheme() == u"http");
        const bool allowed = secure && (!m_redirectCheck || m_redirectCheck(target));
        if (!allowed)
            throw Error(QStringLiteral("Переадресация на %1 не разрешена").arg(target.toString()));
        // 301, 302 and 303 turn a POST into a GET, as browsers do; 307 and
        // 308 repeat it.
        if (verb == "POST" && response.status != 307 && response.status != 308) {
            // The verb and body change together, and the change lasts for the rest of the chain.
            verb = QByteArrayLiteral("GET");
            body.clear();
        }
        current = target;
    }
}

HttpResponse HttpClient::exchange(const QByteArray &verb, const QUrl &url, const QByteArray &body,
                                  Streaming *streaming)
{
    // Checked on every hop, because a redirect's target may be malformed too.
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        throw Error(QStringLiteral("Неверный адрес сервера: %1").arg(url.toString()));

    HttpRequest request;
    request.verb = verb;
    request.url = url;
    request.body = body;
    request.proxy = m_proxy;
    if (!m_userAgent.isEmpty())
        request.headers.append({QByteArrayLiteral("User-Agent"), m_userAgent});
    request.headers.append(m_headers);
    HttpLimits limits;
    limits.connectTimeoutMs = m_connectTimeoutMs;
    // A time-out of 0 and a cap of -1 switch that limit off in runHttpExchange.
    limits.transferTimeoutMs = streaming ? 0 : m_transferTimeoutMs;
    limits.stallTimeoutMs = streaming ? streaming->stallTimeoutMs : 0;
    limits.maxBodyBytes = streaming ? -1 : m_maxBodyBytes;
    // A download has no bound on its whole time, only on its stalls; its
    // headers and an answer that is no success are bounded as any request.
    if (streaming) {
        limits.headTimeoutMs = m_transferTimeoutMs;
        limits.failureTimeoutMs = m_transferTimeoutMs;
        limits.failureBodyBytes = m_maxBodyBytes;
    }
    limits.cancelled = m_cancelled;
    QByteArray received;
    const HttpHead head =
        runHttpExchange(request, limits, [&](const HttpHead &answer, QByteArrayView piece) {
            const bool success = answer.status >= 200 && answer.status <= 299;
            // The body of a redirect or failure is kept out of the caller's sink, so a download
            // receives nothing but the final success. The first call, with the head and no bytes,
            // reaches the sink as well.
            if (streaming && success)
                (*streaming->sink)(answer, piece);
            else if (!streaming || received.size() < kStatusBodyKept)
                received.append(piece); // a download's failure keeps what explains it
        });
    if (streaming)
        streaming->head = head;

    HttpResponse response;
    response.status = head.status;
    // A redirect status without a Location header falls through and is raised as a failed status.
    if (m_followRedirects && isRedirect(response.status)) {
        const QByteArray location = head.header("location");
        if (!location.isEmpty()) {
            // The target may be relative: a Location of /new keeps the scheme and host of the
            // current address.
            response.location = url.resolved(QUrl::fromEncoded(location));
            return response;
        }
    }
    if (response.status < 200 || response.status > 299) {
        // The server's own words: kept as outside text.
        const QString reason = cleanOutsideText(QString::fromLatin1(head.reason), 200);
        // The trim drops the space left when the server gave no reason, so the text is then just
        // "HTTP/1.1 404". The body goes along in the exception.
        throw HttpStatusError(
            QStringLiteral("HTTP/1.1 %1 %2").arg(response.status).arg(reason).trimmed(),
            response.status, std::move(received));
    }
    response.body = std::move(received);
    return response;
}

} // namespace lintavo
