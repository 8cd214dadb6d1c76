// slow_router: a registry router on 127.0.0.1 that answers every request
// after 50 ms with "not found" (return code 8), many at a time. Prints its
// port, then serves until killed.
#include <QCoreApplication>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header>"
        "<gepirResponseHeader xmlns=\"http://www.gepir.org/\"><returnCode>8</returnCode>"
        "</gepirResponseHeader></soap:Header><soap:Body/></soap:Envelope>";
    // The connection stays open after an answer, so the client finds its end by Content-Length,
    // which counts bytes.
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                              "Content-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QTcpServer server;
    // Port 0 lets the system choose a free port.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    // Bytes received on each connection that do not yet make a whole request.
    QHash<QTcpSocket *, QByteArray> buffers;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The pointer serves only as a key here. Dropping the entry keeps a later socket at
            // the same address from inheriting old bytes.
            QObject::connect(socket, &QObject::destroyed, &server,
                             [&, socket] { buffers.remove(socket); });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                QByteArray &buffer = buffers[socket];
                buffer += socket->readAll();
                // One read may bring part of a request or several, so whole requests are taken off
                // until the rest is incomplete.
                for (;;) {
                    const qsizetype end = buffer.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // A request without the header counts as having no body.
                    qsizetype length = 0;
                    for (const QByteArray &line : buffer.left(end).split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                    // With the blank line at 100 and a length of 50, the request is whole at 154
                    // bytes.
                    if (buffer.size() < end + 4 + length)
                        return;
                    buffer.remove(0, end + 4 + length);
                    // Each request has its own timer, so delays overlap instead of adding up. The
                    // socket as context cancels the answer if it is deleted first.
                    QTimer::singleShot(50, socket, [socket, answer] { socket->write(answer); });
                }
            });
        }
    });
    std::printf("%d\n", int(server.serverPort()));
    // Into a pipe the port would otherwise stay in the buffer while the program serves.
    std::fflush(stdout);
    return app.exec();
}
