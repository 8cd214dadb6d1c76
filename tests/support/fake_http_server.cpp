/*
 * Serves HTTP on the loopback address with canned answers, among them deliberately broken ones
 * such as stalls, resets and short bodies. Accepted sockets go from onConnection() to onData(),
 * which collects their bytes in m_buffers, cuts out complete requests, records them in requests
 * and picks an answer: the handler first, then a route, then the general list. The work is driven
 * by signals, so the thread's event loop has to run for a client to get an answer.
 */
#include "fake_http_server.h"

#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace lintavo::test {

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent), m_server(std::make_unique<QTcpServer>())
{
    connect(m_server.get(), &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
    listen();
}

FakeHttpServer::FakeHttpServer(const QSslConfiguration &tls, QObject *parent) : QObject(parent)
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    // A connection is handed over once its handshake is done.
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &FakeHttpServer::onConnection);
    // From here the TLS server is used through its QTcpServer base; m_tls merely switches the
    // scheme that url() writes.
    m_server = std::move(server);
    m_tls = true;
    listen();
}

FakeHttpServer::~FakeHttpServer() = default;

void FakeHttpServer::listen()
{
    // Port 0 lets the system choose a free port, so several servers can run side by side; port()
    // tells which one it was.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("fake server cannot listen");
}

QUrl FakeHttpServer::url(const QString &path) const
{
    // path follows the port directly and so needs its leading slash. It is filled in last, so that
    // an escape such as %20 in it is not taken for a place marker.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port())
                    .arg(path));
}

FakeHttpServer::Answer FakeHttpServer::redirect(int status, const QByteArray &location)
{
    Answer a;
    a.status = status;
    a.headers.append({"Location", location});
    return a;
}

FakeHttpServer::Answer FakeHttpServer::respond(int status, const QByteArray &body,
                                               const QByteArray &contentType)
{
    Answer a;
    a.status = status;
    a.body = body;
    if (!contentType.isEmpty())
        a.headers.append({"Content-Type", contentType});
    return a;
}

void FakeHttpServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied until it
    // yields null.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // As a child of m_server the socket would be deleted after m_buffers is gone, and its
        // destroyed handler would still reach for that map. As a child of this object it goes in
        // the QObject destructor, which has cut the connections by then.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Dropping the entry keeps a later socket at the same address from inheriting leftover
        // bytes.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
    }
}

void FakeHttpServer::onData(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A read may bring half a request or several at once. The loop takes complete ones and leaves
    // the rest in the buffer for the next readyRead.
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        request.requestLine = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        // No Content-Length counts as no body. With the head ending at 40 and a length of 5, the
        // request is complete at 49 bytes; until then nothing is recorded and the head is parsed
        // again on the next read.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        requests.append(request);

        Answer a = respond(404, {});
        QByteArray route = request.path();
        // A route set with its query wins; otherwise "/a?x=1" falls back to "/a" and shares that
        // route's count.
        if (!m_routes.contains(route))
            route = route.split('?').first();
        if (m_handler) {
            a = m_handler(request);
        } else if (m_routes.contains(route)) {
            const QList<Answer> &list = m_routes[route];
            // With two answers, the counts 1, 2, 3 pick the indexes 0, 1, 1. The list must hold at
            // least one answer.
            const int n = ++m_routeCounts[route];
            a = list.at(qMin(n, int(list.size())) - 1);
        } else if (!m_answers.isEmpty()) {
            // requests already includes this one, so its size serves as the count. Requests
            // answered by a route move this sequence on too.
            a = m_answers.at(qMin(requests.size(), m_answers.size()) - 1);
        }
        switch (a.mode) {
        case Mode::Hang:
            return;
        case Mode::Close:
            socket->abort();
            return;
        case Mode::EndlessBody: {
            // Without a Content-Length the body lasts until the connection closes. The timer is
            // the socket's child and ends with it.
            socket->write("HTTP/1.1 " + QByteArray::number(a.status) +
                          " Status\r\nContent-Type: text/xml\r\n\r\n<a>");
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket,
                    [socket] { socket->write(QByteArray(64 * 1024, 'x')); });
            timer->start(5);
            return;
        }
        case Mode::SlowHead: {
            auto *timer = new QTimer(socket);
            // The ticks share one head and shorten it. Its 229 bytes take nearly two minutes;
            // after that the timer does nothing and the connection stays open.
            auto head = std::make_shared<QByteArray>(
                "HTTP/1.1 200 OK\r\nX-Slow: " + QByteArray(200, 'x') + "\r\n\r\n");
            connect(timer, &QTimer::timeout, socket, [socket, head] {
                if (!head->isEmpty()) {
                    socket->write(head->left(1));
                    head->remove(0, 1);
                }
            });
            timer->start(500);
            return;
        }
        case Mode::Drip: {
            // The bytes keep coming, so a client that waits longer than a second between them sees
            // no silence; just a limit on the whole transfer ends this.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n<");
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write("a"); });
            timer->start(1000);
            return;
        }
        case Mode::ResetMidBody:
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5000\r\n\r\n"
                "<soap:Envelope xmlns:soap=\"x\"><soap:Body>");
            // abort() discards unsent data, so the partial body is flushed and given 50 ms to
            // reach the client before the reset.
            socket->flush();
            QTimer::singleShot(50, socket, [socket] { socket->abort(); });
            return;
        case Mode::CutBody: {
            QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
            for (const auto &[name, value] : a.headers)
                out += name + ": " + value + "\r\n";
            // A body of 10 bytes is announced as 22. The extra 2 keeps the promise too long even
            // for an empty body.
            socket->write(out + "Content-Length: " + QByteArray::number(2 * a.body.size() + 2) +
                          "\r\n\r\n" + a.body);
        }
            // Unlike abort(), this lets the written bytes go out before closing.
            socket->disconnectFromHost();
            return;
        case Mode::Respond: {
            QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
            for (const auto &[name, value] : a.headers)
                out += name + ": " + value + "\r\n";
            out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n" + a.body;
            socket->write(out);
            // This leaves the switch but not the loop: the connection stays open and a further
            // request in the buffer is answered next.
            break;
        }
        }
    }
}

} // namespace lintavo::test
