#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <memory>

namespace lintavo::test {

// A small HTTP/1.1 server on 127.0.0.1 that records what it receives and
// answers each request with the next canned answer (the last one repeats).
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode
    {
        Respond,      // status, headers and body
        Hang,         // read the request, never answer
        EndlessBody,  // send headers (with the answer's status), then body bytes forever
        SlowHead,     // send the status line and headers a byte every 500 ms
        Close,        // close the connection without an answer
        Drip,         // send headers, then one body byte a second
        ResetMidBody, // promise a body, send part of it, reset the connection
        CutBody       // the status and headers, a length twice the body's, the body, then
                      // a close
    };
    struct Answer
    {
        Mode mode = Mode::Respond;
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Request
    {
        QByteArray requestLine;
        QMap<QByteArray, QByteArray> headers; // names lower-case
        QByteArray body;
        QByteArray path() const { return requestLine.split(' ').value(1); }
    };

    explicit FakeHttpServer(QObject *parent = nullptr);
    // An HTTPS server with the certificate and key of the configuration.
    explicit FakeHttpServer(const QSslConfiguration &tls, QObject *parent = nullptr);
    ~FakeHttpServer() override;
    quint16 port() const { return m_server->serverPort(); }
    QUrl url(const QString &path) const;

    void answer(const Answer &a) { m_answers = {a}; }
    void answers(const QList<Answer> &list) { m_answers = list; }
    // Answers for one path, in turn (the last one repeats); other paths get
    // the general answers. A path without a query also routes the requests
    // of that path with any query.
    void route(const QByteArray &path, const QList<Answer> &list) { m_routes[path] = list; }
    // Answers every request by what the function makes of it (before the
    // routes and the general answers).
    void handle(std::function<Answer(const Request &)> handler) { m_handler = std::move(handler); }
    static Answer respond(int status, const QByteArray &body,
                          const QByteArray &contentType = "text/xml; charset=utf-8");
    // A redirect to location.
    static Answer redirect(int status, const QByteArray &location);

    QList<Request> requests;

private:
    void listen();
    void onConnection();
    void onData(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> m_server;
    std::function<Answer(const Request &)> m_handler;
    bool m_tls = false;
    QList<Answer> m_answers;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QMap<QByteArray, QList<Answer>> m_routes;
    QMap<QByteArray, int> m_routeCounts;
};

} // namespace lintavo::test
