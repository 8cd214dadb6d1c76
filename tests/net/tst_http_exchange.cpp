// The HTTP exchange against a raw server on another thread, which writes the
// answer's bytes exactly as given — framing the program's own fake server
// never produces: chunks, interim answers, a sender that never stops.
#include "net/http_exchange.h"
#include "platform/error.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace lintavo;
using namespace Qt::StringLiterals;

namespace {

// Accepts one connection on 127.0.0.1, reads the request's head, writes
// answer and closes; with flood, then writes without end until the reader
// goes away.
class RawServer
{
public:
    // The socket listens before the constructor returns, so a client may connect before serve()
    // reaches accept(): the connection waits in the queue.
    RawServer(QByteArray answer, bool flood) : m_answer(std::move(answer)), m_flood(flood)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname() below reads back
        // which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("no listening socket");
        m_port = ntohs(address.sin_port);
        // Started last, once the listener and the port are set, since serve() uses the members
        // without a lock.
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting the listener down wakes an accept() that no client ever reached. The descriptor is
    // closed only after the join, so the thread can't use a number already given to another file.
    // A flooding thread ends when its send fails, so the reader must have closed its end by then.
    ~RawServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/x"_s.arg(m_port)); }
    qint64 floodedBytes() const { return m_flooded; }

private:
    void serve()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        QByteArray request;
        char buffer[4096];
        // Searches all that was gathered, so a blank line split between two reads is still found.
        // Closing a socket with unread input can reset the connection and lose the answer, hence
        // the read before writing.
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        // MSG_NOSIGNAL turns a vanished reader into a failed send; without it SIGPIPE would end
        // the whole test process. An empty answer counts as sent: 0 bytes of 0.
        bool open = ::send(client, m_answer.constData(), size_t(m_answer.size()), MSG_NOSIGNAL) ==
                    m_answer.size();
        // The size line is hexadecimal: 10000 is 0x10000, or 65536 bytes of data.
        const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'a') + "\r\n";
        while (open && m_flood) {
            open = ::send(client, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL) > 0;
            m_flooded += chunk.size();
        }
        ::close(client);
    }

    QByteArray m_answer;
    bool m_flood;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_flooded{0};
    std::thread m_thread;
};

// An empty error means the exchange succeeded. After a failure status stays 0, while body may hold
// pieces that came before it.
struct Outcome
{
    int status = 0;
    QByteArray body;
    QString error;
};

// Turns a thrown Error into text, so that rows for success and failure can share one check. The
// default cap is 1048576 bytes.
Outcome exchange(const RawServer &server, qint64 cap = 1024 * 1024)
{
    HttpRequest request;
    request.verb = "GET";
    request.url = server.url();
    HttpLimits limits;
    limits.connectTimeoutMs = 5000;
    limits.transferTimeoutMs = 10000;
    limits.maxBodyBytes = cap;
    Outcome out;
    try {
        // The piece is only a view, so its bytes are copied into the body that outlives the
        // callback.
        out.status = runHttpExchange(request, limits, [&](const HttpHead &, QByteArrayView piece) {
                         out.body.append(piece);
                     }).status;
    } catch (const Error &e) {
        out.error = e.message();
    }
    return out;
}

} // namespace

class TestHttpExchange : public QObject
{
    Q_OBJECT

private slots:
    void framing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // the end of the message; empty: none
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                                << 200 << QByteArray("hello") << QString();
        // Chunks of 3 and 2 bytes join to hello; the extension after the semicolon and the trailer
        // after the 0 chunk must not reach the body.
        QTest::newRow("chunks, extensions, trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << 200 << QByteArray("hello") << QString();
        // With neither a length nor chunks, the server's close is the regular end of the body, not
        // a cut.
        QTest::newRow("to the end of the connection") << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello")
                                                      << 200 << QByteArray("hello") << QString();
        // The 100 is passed over and the 404 is returned as a status: an HTTP error code is no
        // failed exchange.
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n"
                          "Content-Length: 2\r\n\r\nno")
            << 404 << QByteArray("no") << QString();
        // A 204 has no body whatever its length says; waiting for the 9 bytes would end in an
        // interrupted transfer.
        QTest::newRow("no body for 204")
            << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n") << 204
            << QByteArray() << QString();
        // 5 of 50 bytes arrive before the close. In the rows with an error, status and body are
        // mere fillers that framing() doesn't compare.
        QTest::newRow("length cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhello") << 0 << QByteArray()
            << u"передача прервана"_s;
        QTest::newRow("chunks cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel") << 0
            << QByteArray() << u"передача прервана"_s;
        QTest::newRow("bad chunk size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << 0
            << QByteArray() << u"неверный ответ сервера"_s;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << 0 << QByteArray()
                                  << u"неверный ответ сервера"_s;
        QTest::newRow("nothing") << QByteArray() << 0 << QByteArray()
                                 << u"соединение закрыто сервером"_s;
        // 2000000 is above the cap of 1048576. No body follows, so the refusal has to come from
        // the header alone; reading on would meet the close and give another message.
        QTest::newRow("announced length over the cap")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n") << 0 << QByteArray()
            << u"Ответ сервера слишком велик"_s;
        // The head never ends, yet its 100000 bytes are far below the body cap, so the row needs a
        // separate bound on the head.
        QTest::newRow("endless head") << QByteArray("HTTP/1.1 200 OK\r\n") + QByteArray(100000, 'h')
                                      << 0 << QByteArray() << u"Ответ сервера слишком велик"_s;
    }

    void framing()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        RawServer server(answer, false);
        const Outcome out = exchange(server);
        // Only the end of the message is matched, which leaves its beginning free to vary.
        QVERIFY2(error.isEmpty() ? out.error.isEmpty() : out.error.endsWith(error),
                 qPrintable(out.error));
        if (error.isEmpty()) {
            QCOMPARE(out.status, status);
            QCOMPARE(out.body, body);
        }
    }

    // A sender on the same machine that never stops writing: the cap ends
    // the exchange as soon as it is passed, with little more than the cap
    // taken from the connection.
    void endlessSenderMeetsTheCap()
    {
        // The answer is just the head; the chunks come from the flood loop.
        RawServer server("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true);
        // Sixteen chunks of 65536 bytes make exactly 1048576, so the seventeenth passes the cap.
        const Outcome out = exchange(server, 1024 * 1024);
        QCOMPARE(out.error, u"Ответ сервера слишком велик"_s);
        // Holds for the pieces handed over before the error too: the callback must not get bytes
        // beyond the cap.
        QVERIFY(out.body.size() <= 1024 * 1024);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so moc's output is included after it; without
// that its meta-object would be undefined at link time.
QTEST_GUILESS_MAIN(TestHttpExchange)
#include "tst_http_exchange.moc"
