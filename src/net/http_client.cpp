#include "net/http_client.h"

#include "platform/outside_text.h"

#include "platform/error.h"
#include "platform/system_config.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

Q_LOGGING_CATEGORY(lcHttp, "lintavo.http", QtWarningMsg)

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
    if (!ok || port < 1 || port > 65535)
        throw Error(
            QStringLiteral("'%1' - недопустимый номер порта прокси-сервера").arg(proxy.ProxyPort));
    client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.ProxyAddr, quint16(port)));
}

namespace {

bool isRedirect(int status)
{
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
    QUrl current = url;
    for (int hops = 0;; ++hops) {
        HttpResponse response = exchange(QByteArrayLiteral("GET"), current, {});
        if (response.location.isEmpty())
            return response;
        if (hops >= m_maxRedirects)
            throw Error(QStringLiteral("Слишком много переадресаций с %1").arg(url.host()));
        if (!m_redirectCheck(response.location))
            throw Error(QStringLiteral("Переадресация на %1 не разрешена")
                            .arg(response.location.toString()));
        current = response.location;
    }
}

HttpResponse HttpClient::post(const QUrl &url, const QByteArray &body)
{
    return exchange(QByteArrayLiteral("POST"), url, body);
}

HttpResponse HttpClient::exchange(const QByteArray &verb, const QUrl &url, const QByteArray &body)
{
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        throw Error(QStringLiteral("Неверный адрес сервера: %1").arg(url.toString()));

    // A fresh manager per request: nothing carries over from one call to the next.
    QNetworkAccessManager manager;
    manager.setProxy(m_proxy);
    // With a redirect check the redirects are followed by get(), one
    // exchange each.
    manager.setRedirectPolicy(m_followRedirects && !m_redirectCheck
                                  ? QNetworkRequest::NoLessSafeRedirectPolicy
                                  : QNetworkRequest::ManualRedirectPolicy);
    manager.setAutoDeleteReplies(false);

    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(m_maxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!m_userAgent.isEmpty())
        request.setRawHeader(QByteArrayLiteral("User-Agent"), m_userAgent);
    for (const auto &[name, value] : m_headers)
        request.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(request, verb, verb == "GET" ? QByteArray() : body));

    QEventLoop loop;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QTimer transferTimer;
    transferTimer.setSingleShot(true);
    QString failure;
    QByteArray received;

    auto abortWith = [&](const QString &why) {
        if (failure.isEmpty())
            failure = why;
        reply->abort();
    };
    QObject::connect(&connectTimer, &QTimer::timeout, &loop, [&] {
        abortWith(QStringLiteral("Превышено время ожидания соединения с %1").arg(url.host()));
    });
    QObject::connect(&transferTimer, &QTimer::timeout, &loop, [&] {
        abortWith(QStringLiteral("Превышено время ожидания ответа от %1").arg(url.host()));
    });
    // The connection is up once the request has gone out.
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop, [&] { connectTimer.stop(); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        connectTimer.stop();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_maxBodyBytes)
            abortWith(QStringLiteral("Ответ сервера слишком велик"));
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        if (!reply->isOpen())
            return;
        received += reply->readAll();
        if (received.size() > m_maxBodyBytes)
            abortWith(QStringLiteral("Ответ сервера слишком велик"));
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A server may close the connection before the length it announced; Qt
    // then ends the reply without an error, so the progress tells.
    qint64 progressReceived = 0;
    qint64 progressTotal = -1;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 bytesReceived, qint64 bytesTotal) {
                         progressReceived = bytesReceived;
                         progressTotal = bytesTotal;
                     });

    QTimer cancelPoll;
    if (m_cancel) {
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (m_cancel->load())
                abortWith(QStringLiteral("Запрос прерван"));
        });
        cancelPoll.start(50);
        if (m_cancel->load())
            abortWith(QStringLiteral("Запрос прерван"));
    }
    connectTimer.start(m_connectTimeoutMs);
    transferTimer.start(m_transferTimeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (reply->isOpen())
        received += reply->readAll();

    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!failure.isEmpty())
        throw Error(failure);
    // A transfer broken off after the status line (a reset, a connection
    // closed before the announced length) fails like one that never started;
    // only the errors Qt derives from a status outside 2xx are left to the
    // status check below.
    const bool statusError =
        response.status != 0 && (response.status < 200 || response.status > 299);
    if (reply->error() != QNetworkReply::NoError && !statusError) {
        qCDebug(lcHttp) << verb << url << reply->errorString();
        throw Error(
            QStringLiteral("Ошибка соединения с %1: %2").arg(url.host(), reply->errorString()));
    }
    // The announced length counts the bytes on the wire; a compressed body
    // arrives decompressed, so only a plain one is measured against it.
    const QByteArray encoding = reply->rawHeader(QByteArrayLiteral("Content-Encoding")).trimmed();
    const bool unmeasured =
        response.status == 204 || response.status == 304 ||
        !(encoding.isEmpty() || encoding.compare("identity", Qt::CaseInsensitive) == 0);
    if (!statusError && !unmeasured && progressTotal > 0 && progressReceived < progressTotal) {
        qCDebug(lcHttp) << verb << url << "cut after" << progressReceived << "of" << progressTotal;
        throw Error(QStringLiteral("Ошибка соединения с %1: передача прервана").arg(url.host()));
    }
    if (m_followRedirects && m_redirectCheck && isRedirect(response.status)) {
        const QByteArray location = reply->rawHeader(QByteArrayLiteral("Location"));
        if (!location.isEmpty()) {
            response.location = url.resolved(QUrl::fromEncoded(location));
            return response;
        }
    }
    if (response.status < 200 || response.status > 299) {
        // The server's own words: kept as outside text.
        const QString reason = cleanOutsideText(
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), 200);
        throw HttpStatusError(
            QStringLiteral("HTTP/1.1 %1 %2").arg(response.status).arg(reason).trimmed(),
            response.status, std::move(received));
    }
    response.body = std::move(received);
    return response;
}

} // namespace lintavo
