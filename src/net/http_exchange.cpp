/*
 * Runs one HTTP/1.1 request over a fresh socket and reads the answer piece by piece inside a local
 * event loop. runHttpExchange picks the proxy, builds the request bytes, arms the timers and
 * connects; the socket's signals then send the request and pass arriving bytes to AnswerReader,
 * which hands the head and the body pieces to the caller's sink. The handlers share the locals
 * finished and failure: whichever is set first decides the outcome and makes later signals return
 * early. Errors met inside the loop are kept as text and raised as NetworkError once it has ended.
 */
#include "net/http_exchange.h"

#include "platform/error.h"
#include "platform/outside_text.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkProxyFactory>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>

// The threshold is warning, so the debug line runHttpExchange writes on failure appears only when
// a logging rule enables it.
Q_LOGGING_CATEGORY(lcExchange, "lintavo.http", QtWarningMsg)

namespace lintavo {

QByteArray HttpHead::header(QByteArrayView name) const
{
    // Searching from the back finds the last header of that name first. readHead stores names in
    // lower case; ignoring case lets a caller ask in any spelling.
    for (auto it = headers.crbegin(); it != headers.crend(); ++it) {
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            return it->second;
    }
    return {};
}

namespace {

// An answer that breaks the protocol, or one cut short.
class BadAnswer : public Error
{
public:
    using Error::Error;
};

// The longest status line with its headers an answer may have.
constexpr qsizetype kMaxHead = 64 * 1024;
// What the socket holds at most before the program reads it; the kernel
// holds the rest back from the sender.
constexpr qint64 kSocketBuffer = 64 * 1024;

// The proxy a request takes: the application's choice for DefaultProxy.
QNetworkProxy resolvedProxy(const HttpRequest &request)
{
    if (request.proxy.type() != QNetworkProxy::DefaultProxy)
        return request.proxy;
    // Qt lists the proxies in order of preference, so the first of a kind this code can use wins;
    // other kinds, such as caching proxies, are passed over.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(request.url));
    for (const QNetworkProxy &p : proxies) {
        if (p.type() == QNetworkProxy::NoProxy || p.type() == QNetworkProxy::HttpProxy ||
            p.type() == QNetworkProxy::Socks5Proxy)
            return p;
    }
    // The type is spelled out because a default-constructed QNetworkProxy means DefaultProxy,
    // which would send the socket back to the application's proxy.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// The bytes of the request: the request line (the whole address when a
// plain request goes to an HTTP proxy), Host, the caller's headers, the
// body's length, and Connection: close — one exchange per connection.
QByteArray requestBytes(const HttpRequest &request, bool toHttpProxy, const QNetworkProxy &proxy)
{
    const QUrl &url = request.url;
    QByteArray target =
        toHttpProxy
            ? url.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo)
            : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without brackets; ::1 has to go out as [::1], or its colons would
    // run into the port.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == u"https" ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());
    QByteArray out = request.verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // Remembers whether the caller set Content-Length, in any case of letters, so that it is not
    // sent twice.
    bool hasLength = false;
    for (const auto &[name, value] : request.headers) {
        out += name + ": " + value + "\r\n";
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    // A POST or PUT with an empty body still states Content-Length: 0, so the server does not have
    // to guess whether a body follows.
    if (!hasLength && (!request.body.isEmpty() || request.verb == "POST" || request.verb == "PUT"))
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    if (toHttpProxy && !proxy.user().isEmpty())
        out += "Proxy-Authorization: Basic " +
               (proxy.user() + u':' + proxy.password()).toUtf8().toBase64() + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + request.body;
}

// Reads an answer as its bytes arrive: status line, headers, then the body
// by its length, in chunks, or to the end of the connection.
class AnswerReader
{
public:
    AnswerReader(const QByteArray &verb, const HttpBodySink &sink, qint64 maxBody)
        : m_headOnly(verb == "HEAD"), m_sink(sink), m_maxBody(maxBody)
    {
    }

    // Raises Error for a malformed answer or a body over the cap.
    void feed(QByteArrayView bytes)
    {
        m_buffer.append(bytes);
        // A step that neither changes the state nor shortens the buffer can't go on without more
        // bytes. Both are compared because a 1xx head is consumed while the state stays Head, and
        // the next head may already be in the buffer.
        while (m_state != State::Done) {
            const qsizetype before = m_buffer.size();
            const State state = m_state;
            step();
            if (m_state == state && m_buffer.size() == before)
                break; // needs more bytes
        }
        // Checked after the loop, when the buffer holds nothing but an unfinished head; body bytes
        // that came with a complete head are not counted here.
        if (m_state == State::Head && m_buffer.size() > kMaxHead)
            throw Error(QStringLiteral("Ответ сервера слишком велик"));
    }

    // The connection has ended; raises Error when the answer is not whole.
    void end()
    {
        // With neither a length nor chunks, the close is the regular end of the body. In the other
        // unfinished states it means the answer was cut short.
        if (m_state == State::UntilClose) {
            m_state = State::Done;
            return;
        }
        if (m_state != State::Done)
            throw BadAnswer(QStringLiteral("передача прервана"));
    }

    bool done() const { return m_state == State::Done; }
    // False when the connection closed before any byte of an answer was left to read;
    // connectionEnded then reports a closed connection instead of a broken transfer.
    bool started() const { return m_state != State::Head || !m_buffer.isEmpty(); }
    bool headRead() const { return m_state != State::Head; }
    const HttpHead &head() const { return m_head; }

private:
    // Head leads to Done, Length, UntilClose or ChunkSize, as the headers say. Chunks go round
    // ChunkSize, ChunkData, ChunkEnd until a size of 0 leads to Trailer and then Done.
    enum class State
    {
        Head,
        Length,
        UntilClose,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailer,
        Done
    };

    // Takes one line off the buffer without its LF or CRLF. While the line is incomplete it
    // returns nothing and leaves the buffer alone, so the next feed can try again.
    std::optional<QByteArray> takeLine()
    {
        const qsizetype eol = m_buffer.indexOf('\n');
        if (eol < 0)
            return std::nullopt;
        QByteArray line = m_buffer.left(eol);
        m_buffer.remove(0, eol + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    }

    void deliver(QByteArrayView piece)
    {
        // An empty piece is how the sink is told of the head, so none may be passed on as body.
        if (piece.isEmpty())
            return;
        // Counted before delivery: the piece that would cross the cap never reaches the sink.
        m_received += piece.size();
        if (m_maxBody >= 0 && m_received > m_maxBody)
            throw Error(QStringLiteral("Ответ сервера слишком велик"));
        m_sink(m_head, piece);
    }

    // Delivers what the buffer holds of the m_left bytes still to come;
    // once they have all come, goes on to next.
    void deliverCounted(State next)
    {
        // With 10 bytes to come and 4 in the buffer, 4 are delivered, m_left becomes 6 and the
        // state stays. Bytes beyond m_left remain in the buffer for the next state.
        const qsizetype n = qsizetype(std::min<qint64>(m_left, m_buffer.size()));
        deliver(QByteArrayView(m_buffer).first(n));
        m_buffer.remove(0, n);
        m_left -= n;
        if (m_left == 0)
            m_state = next;
    }

    void step()
    {
        switch (m_state) {
        case State::Head:
            readHead();
            break;
        case State::Length:
            deliverCounted(State::Done);
            break;
        case State::UntilClose:
            deliver(m_buffer);
            m_buffer.clear();
            break;
        case State::ChunkSize:
            if (const auto line = takeLine()) {
                // The size is hexadecimal and may carry an extension after a semicolon: "1a;x=y"
                // gives 26 bytes of data.
                const qsizetype extension = line->indexOf(';');
                const QByteArray size = (extension < 0 ? *line : line->left(extension)).trimmed();
                bool ok = false;
                m_left = size.toLongLong(&ok, 16);
                // Fifteen hexadecimal digits stay below 2^60, well within qint64.
                if (!ok || m_left < 0 || size.size() > 15)
                    throw BadAnswer(QStringLiteral("неверный ответ сервера"));
                m_state = m_left == 0 ? State::Trailer : State::ChunkData;
            } else if (m_buffer.size() > 1024) {
                // Without this bound a size line that never ends would let the buffer grow with
                // each feed.
                throw BadAnswer(QStringLiteral("неверный ответ сервера"));
            }
            break;
        case State::ChunkData:
            deliverCounted(State::ChunkEnd);
            break;
        case State::ChunkEnd:
            // The data of a chunk is followed by a line break of its own, which reads as an empty
            // line; anything else means the sizes and the data don't match.
            if (const auto line = takeLine()) {
                if (!line->isEmpty())
                    throw BadAnswer(QStringLiteral("неверный ответ сервера"));
                m_state = State::ChunkSize;
            }
            break;
        case State::Trailer:
            // Trailer lines are dropped up to the empty line that ends the answer. After the line
            // "0" a lone CRLF therefore leads straight to Done.
            while (const auto line = takeLine()) {
                if (line->isEmpty()) {
                    m_state = State::Done;
                    break;
                }
            }
            if (m_state != State::Done && m_buffer.size() > kMaxHead)
                throw BadAnswer(QStringLiteral("неверный ответ сервера"));
            break;
        case State::Done:
            break;
        }
    }

    void readHead()
    {
        // A head may end in CRLF or in bare LF pairs. The earlier one counts, since the later one
        // may already belong to the body.
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        const qsizetype endLf = m_buffer.indexOf("\n\n");
        qsizetype cut = -1;
        qsizetype skip = 0;
        if (end >= 0 && (endLf < 0 || end < endLf)) {
            cut = end;
            skip = 4;
        } else if (endLf >= 0) {
            cut = endLf;
            skip = 2;
        }
        if (cut < 0)
            return;
        const QList<QByteArray> lines = m_buffer.left(cut).split('\n');
        m_buffer.remove(0, cut + skip);
        HttpHead head;
        const QByteArray statusLine = lines.first().trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        if (parts.size() >= 2 && parts[0].startsWith("HTTP/1."))
            head.status = parts[1].toInt(&ok);
        if (!ok || head.status < 100 || head.status > 999)
            throw BadAnswer(QStringLiteral("неверный ответ сервера"));
        // For "HTTP/1.1 200 OK" this skips 8 + 3 characters and two spaces and leaves "OK";
        // without a reason the result is empty.
        head.reason = statusLine.mid(parts[0].size() + parts[1].size() + 2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with no colon, or with nothing before it, are skipped and don't fail the
            // answer.
            if (colon <= 0)
                continue;
            head.headers.append(
                {line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }
        // The state stays Head and m_head is untouched, so feed reads the next head as if it were
        // the first and the sink never hears of the interim one.
        if (head.status < 200) // 100 Continue and the like: the answer follows
            return;
        m_head = std::move(head);
        const QByteArray encoding = m_head.header("transfer-encoding").toLower();
        const QByteArray length = m_head.header("content-length");
        // These answers have no body whatever their headers say; a HEAD answer may state the
        // length a GET would have had, and waiting for it would end in a time-out or a cut
        // transfer.
        if (m_headOnly || m_head.status == 204 || m_head.status == 304) {
            m_state = State::Done;
        } else if (!encoding.isEmpty() && encoding != "identity") {
            // Transfer-Encoding is looked at before Content-Length, so the length is ignored when
            // both are present. Chunked must be the last coding, as it is what marks the end of
            // the body.
            if (!encoding.endsWith("chunked"))
                throw BadAnswer(QStringLiteral("неверный ответ сервера"));
            m_state = State::ChunkSize;
        } else if (!length.isEmpty()) {
            m_left = length.toLongLong(&ok);
            if (!ok || m_left < 0)
                throw BadAnswer(QStringLiteral("неверный ответ сервера"));
            // A declared length over the cap fails at once, before the sink has heard of the
            // answer.
            if (m_maxBody >= 0 && m_left > m_maxBody)
                throw Error(QStringLiteral("Ответ сервера слишком велик"));
            m_state = m_left == 0 ? State::Done : State::Length;
        } else {
            m_state = State::UntilClose;
        }
        // Reached for answers without a body too, so the sink learns the status of each final
        // answer that passed the checks above. The state is set by then, and body bytes follow
        // from the next step.
        m_sink(m_head, {});
    }

    bool m_headOnly;
    // Held by reference: the sink has to outlive the reader, as the parameter of runHttpExchange
    // does.
    const HttpBodySink &m_sink;
    qint64 m_maxBody;
    State m_state = State::Head;
    QByteArray m_buffer;
    HttpHead m_head;
    // Bytes still to come, of the whole body in Length and of the current chunk in ChunkData.
    qint64 m_left = 0;
    // Body bytes seen so far, summed over all chunks; this is what holds chunked and until-close
    // answers to the cap, as they declare no total.
    qint64 m_received = 0;
};

} // namespace

HttpHead runHttpExchange(const HttpRequest &request, const HttpLimits &limits,
                         const HttpBodySink &sink)
{
    const QUrl &url = request.url;
    const bool tls = url.scheme() == u"https";
    if (!url.isValid() || (!tls && url.scheme() != u"http") || url.host().isEmpty())
        throw Error(QStringLiteral("Неверный адрес сервера: %1").arg(url.toString()));
    const QString host = url.host();
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    const QNetworkProxy proxy = resolvedProxy(request);
    const bool toHttpProxy = !tls && proxy.type() == QNetworkProxy::HttpProxy;

    std::unique_ptr<QTcpSocket> socket;
    if (tls)
        socket = std::make_unique<QSslSocket>();
    else
        socket = std::make_unique<QTcpSocket>();
    // A plain request to an HTTP proxy is sent to the proxy whole; any
    // other proxy carries the connection (HTTPS through CONNECT).
    socket->setProxy(toHttpProxy ? QNetworkProxy(QNetworkProxy::NoProxy) : proxy);
    socket->setReadBufferSize(kSocketBuffer);

    // The loop is the context object of the connections below and is declared after the socket. It
    // is destroyed first, which cuts the handlers off before the socket goes and they could touch
    // dead locals.
    QEventLoop loop;
    QString failure;
    NetworkError::Kind failureKind = NetworkError::Kind::Other;
    bool finished = false;
    AnswerReader reader(request.verb, sink, limits.maxBodyBytes);
    const QByteArray bytes = requestBytes(request, toHttpProxy, proxy);
    qint64 written = 0;

    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QTimer transferTimer;
    transferTimer.setSingleShot(true);
    QTimer stallTimer;
    stallTimer.setSingleShot(true);
    QTimer headTimer;
    headTimer.setSingleShot(true);
    QTimer failureTimer;
    failureTimer.setSingleShot(true);
    bool failureAnswer = false; // the head said no success
    qint64 failureBytes = 0;    // read of such an answer after its head
    QTimer cancelPoll;

    // Keeps the first reason and never turns a finished exchange into a failed one. failure is set
    // before abort(), because abort() may emit disconnected and connectionEnded must then find the
    // outcome decided.
    const auto fail = [&](const QString &why, NetworkError::Kind kind = NetworkError::Kind::Other) {
        if (failure.isEmpty() && !finished) {
            failure = why;
            failureKind = kind;
        }
        socket->abort();
        loop.quit();
    };
    const auto timedOut = [&](const QString &why) { fail(why, NetworkError::Kind::TimedOut); };
    const auto finish = [&] {
        finished = true;
        loop.quit();
    };
    const auto connectionFailure = [&](const QString &why,
                                       NetworkError::Kind kind = NetworkError::Kind::Other) {
        fail(QStringLiteral("Ошибка соединения с %1: %2").arg(host, why), kind);
    };
    const auto readAvailable = [&] {
        if (finished || !failure.isEmpty())
            return;
        // Restarted whenever bytes are announced. It first starts before the connection is made,
        // so it also bounds connecting and the wait for the first byte.
        if (limits.stallTimeoutMs > 0)
            stallTimer.start(limits.stallTimeoutMs);
        // Exceptions must not travel through Qt's event loop, so what the reader or the sink
        // raises is turned into a failure here and raised again after the loop.
        try {
            while (socket->bytesAvailable() > 0 && !reader.done()) {
                const QByteArray piece = socket->read(kSocketBuffer);
                if (piece.isEmpty())
                    break;
                const bool headBefore = reader.headRead();
                reader.feed(piece);
                if (headBefore && failureAnswer)
                    failureBytes += piece.size();
                // True for the one piece that completes the head. The failure timer starts here
                // and is not restarted by later bytes, so it bounds the whole rest of the answer.
                if (!headBefore && reader.headRead()) {
                    headTimer.stop();
                    const int status = reader.head().status;
                    failureAnswer = status < 200 || status > 299;
                    if (failureAnswer && limits.failureTimeoutMs > 0)
                        failureTimer.start(limits.failureTimeoutMs);
                }
                if (failureAnswer && limits.failureBodyBytes >= 0 &&
                    failureBytes > limits.failureBodyBytes)
                    throw Error(QStringLiteral("Ответ сервера слишком велик"));
            }
        } catch (const BadAnswer &e) {
            connectionFailure(e.message());
            return;
        } catch (const std::exception &e) { // the cap, or the sink's own
            fail(errorMessage(e));
            return;
        }
        // The exchange ends as soon as the answer is whole, without waiting for the server to
        // close.
        if (reader.done())
            finish();
    };
    // Reached from disconnected and from RemoteHostClosedError; the second call finds the outcome
    // set and returns. Bytes still in the socket are read first, or a complete answer followed by
    // a quick close would count as cut short.
    const auto connectionEnded = [&] {
        if (finished || !failure.isEmpty())
            return;
        readAvailable();
        if (finished || !failure.isEmpty())
            return;
        try {
            reader.end();
            finish();
        } catch (const BadAnswer &e) {
            connectionFailure(reader.started() ? e.message()
                                               : QStringLiteral("соединение закрыто сервером"));
        }
    };

    QObject::connect(&connectTimer, &QTimer::timeout, &loop, [&] {
        timedOut(QStringLiteral("Превышено время ожидания соединения с %1").arg(host));
    });
    for (QTimer *bound : {&transferTimer, &stallTimer, &headTimer, &failureTimer})
        QObject::connect(bound, &QTimer::timeout, &loop, [&] {
            timedOut(QStringLiteral("Превышено время ожидания ответа от %1").arg(host));
        });
    // Calling limits.cancelled needs no check here: the poll is started below only when the
    // function is set.
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (limits.cancelled())
            fail(QStringLiteral("Запрос прерван"), NetworkError::Kind::Stopped);
    });
    const auto sendRequest = [&] { socket->write(bytes); };
    if (tls) {
        auto *ssl = static_cast<QSslSocket *>(socket.get());
        // encrypted comes after the TLS handshake, so the request is not written on a connection
        // that has merely been opened.
        QObject::connect(ssl, &QSslSocket::encrypted, &loop, sendRequest);
    } else {
        QObject::connect(socket.get(), &QTcpSocket::connected, &loop, sendRequest);
    }
    QObject::connect(socket.get(), &QTcpSocket::bytesWritten, &loop, [&](qint64 n) {
        // The signal may report the request in parts, so they are added up; the connect timer thus
        // covers name lookup, connecting, the handshake and sending.
        written += n;
        if (written >= bytes.size()) // the request is out: the connection is up
            connectTimer.stop();
    });
    QObject::connect(socket.get(), &QTcpSocket::readyRead, &loop, readAvailable);
    QObject::connect(socket.get(), &QTcpSocket::disconnected, &loop, connectionEnded);
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &loop,
                     [&](QAbstractSocket::SocketError error) {
                         // The server closing may be the regular end of a body without a length,
                         // so the reader decides whether it is an error.
                         if (error == QAbstractSocket::RemoteHostClosedError)
                             connectionEnded();
                         else
                             connectionFailure(cleanOutsideText(socket->errorString(), 300),
                                               error == QAbstractSocket::ConnectionRefusedError
                                                   ? NetworkError::Kind::Refused
                                               : error == QAbstractSocket::HostNotFoundError
                                                   ? NetworkError::Kind::HostNotFound
                                               : error == QAbstractSocket::SocketTimeoutError
                                                   ? NetworkError::Kind::TimedOut
                                                   : NetworkError::Kind::Other);
                     });

    // A limit of 0 must leave its timer stopped: a QTimer started with 0 would fire as soon as the
    // loop runs.
    if (limits.connectTimeoutMs > 0)
        connectTimer.start(limits.connectTimeoutMs);
    if (limits.transferTimeoutMs > 0)
        transferTimer.start(limits.transferTimeoutMs);
    if (limits.stallTimeoutMs > 0)
        stallTimer.start(limits.stallTimeoutMs);
    if (limits.headTimeoutMs > 0)
        headTimer.start(limits.headTimeoutMs);
    if (limits.cancelled) {
        // Asked once before connecting, so a request cancelled beforehand raises without opening a
        // connection.
        if (limits.cancelled())
            throw NetworkError(QStringLiteral("Запрос прерван"), NetworkError::Kind::Stopped);
        cancelPoll.start(50);
    }
    const QString connectHost = toHttpProxy ? proxy.hostName() : host;
    const quint16 connectPort = toHttpProxy ? proxy.port() : port;
    if (tls)
        static_cast<QSslSocket *>(socket.get())->connectToHostEncrypted(connectHost, connectPort);
    else
        socket->connectToHost(connectHost, connectPort);
    // Connecting may fail at once, before the loop runs. quit() has no effect on a loop that isn't
    // running, so exec() would then wait for an outcome already decided.
    if (!finished && failure.isEmpty())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Drops the connection after a success too. Signals this sets off are ignored, because
    // finished or failure is set.
    socket->abort();
    if (!failure.isEmpty()) {
        qCDebug(lcExchange) << request.verb << url << failure;
        throw NetworkError(failure, failureKind);
    }
    return reader.head();
}

} // namespace lintavo
