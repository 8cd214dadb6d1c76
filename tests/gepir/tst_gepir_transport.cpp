/*
 * Checks the request sent to the registry routers and what becomes of the document when the
 * exchange succeeds or fails. CallGepir runs against a local FakeHttpServer that gives scripted
 * answers and records requests, so both ends of an exchange can be compared. The smaller tests
 * look at the envelope bytes, the choice of router and the proxy setup by themselves. The last
 * test sends a request through a real tinyproxy process, if one is installed.
 */
#include "fake_http_server.h"
#include "gepir/gepir_call.h"
#include "gepir/gepir_config.h"
#include "net/http_client.h"
#include "platform/error.h"
#include "platform/system_config.h"
#include "platform/system_proxy.h"
#include "server_process.h"
#include "soap_answer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace lintavo;
using namespace Qt::StringLiterals;
using namespace lintavo::test;
using Answer = FakeHttpServer::Answer;

namespace {

// The smallest answer that counts as a success here; its root name soap:Envelope is what the tests
// look for in the loaded document.
const QByteArray kEnvelopeOk = envelope(returnCode(0), partyBody(""));

// Both routers lead to the same server but under different paths, so the recorded request line
// shows which one was chosen.
GepirConfig registryFor(const FakeHttpServer &server)
{
    GepirConfig c;
    c.routerRussia = server.url(u"/GepirV3/router.asmx"_s).toString();
    c.routerOther = server.url(u"/gepirv3s/router.asmx"_s).toString();
    return c;
}

// Short limits keep the failing rows quick: two seconds for each timeout, and a body cap of 1 MiB
// that the "huge body" row exceeds. The server argument is not used.
SystemConfig configFor(const FakeHttpServer &)
{
    SystemConfig c;
    c.connectTimeoutSec = 2;
    c.transferTimeoutSec = 2;
    c.maxBodyBytes = 1024 * 1024;
    return c;
}

} // namespace

class TestGepirTransport : public QObject
{
    Q_OBJECT

private slots:
    // The envelope is compared byte for byte, with its CRLF line ends and namespaces, so a change
    // in layout shows here. The tests on the wire can then compare a sent body with gepirEnvelope
    // itself.
    void envelopeBytes()
    {
        QCOMPARE(
            gepirEnvelope(u"GetPartyByGTIN"_s, u"4601234567893"_s, u"http://www.gepir.org/"_s),
            QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                       "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                       "<soap:Header><gepirRequestHeader xmlns=\"http://www.gepir.org/\">"
                       "</gepirRequestHeader></soap:Header>\r\n"
                       "<soap:Body><GetPartyByGTIN xmlns=\"http://www.gepir.org/\">\r\n"
                       "<requestedGtin>4601234567893</requestedGtin>\r\n"
                       "<requestedLanguages><language>RU</language></requestedLanguages>\r\n"
                       "</GetPartyByGTIN></soap:Body></soap:Envelope>"));
    }

    // The prefixes 460 and 469 are the two ends of the Russian range, and 459 and 470 are their
    // neighbours just outside it.
    void routing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("russia");
        QTest::newRow("460") << "4601234567893" << true;
        QTest::newRow("469") << "4691234567893" << true;
        QTest::newRow("470") << "4701234567893" << false;
        QTest::newRow("459") << "4591234567893" << false;
        // The digits 46 count only at the start of the code, not after a leading zero.
        QTest::newRow("046") << "0461234567893" << false;
        // Two digits do not make a full three-digit prefix, so the code goes to the other router
        // although it starts with 46.
        QTest::newRow("46") << "46" << false;
    }
    void routing()
    {
        QFETCH(QString, code);
        QFETCH(bool, russia);
        // The default routers are enough, as the test compares addresses and sends nothing.
        GepirConfig c;
        QCOMPARE(routerFor(code, c), QUrl(russia ? c.routerRussia : c.routerOther));
    }

    // One successful call, checked from the server's side: the code starts with 460, so the
    // Russian router's path must appear in the request line.
    void requestOnTheWire()
    {
        FakeHttpServer server;
        server.answer(FakeHttpServer::respond(200, kEnvelopeOk));
        ProxySettings proxy;
        QDomDocument doc;
        QCOMPARE(CallGepir(u"GetPartyByGTIN"_s, doc, u"4601234567893"_s, configFor(server),
                           registryFor(server), proxy),
                 200);
        QCOMPARE(server.requests.size(), 1);
        const auto &r = server.requests[0];
        QCOMPARE(r.requestLine, QByteArray("POST /GepirV3/router.asmx HTTP/1.1"));
        // The quotation marks are part of the header value. Header names are looked up in lower
        // case.
        QCOMPARE(r.headers.value("soapaction"),
                 QByteArray("\"http://www.gepir.org/GetPartyByGTIN\""));
        QCOMPARE(r.headers.value("content-type"), QByteArray("text/xml; charset=utf-8"));
        QCOMPARE(r.headers.value("pragma"), QByteArray("no-cache"));
        QCOMPARE(r.headers.value("user-agent"), QByteArray("Lintavo @ Movelin"));
        QCOMPARE(r.body, gepirEnvelope(u"GetPartyByGTIN"_s, u"4601234567893"_s,
                                       u"http://www.gepir.org/"_s));
        // The document keeps the prefix in its node names, and the answer parsers rely on that.
        QCOMPARE(doc.documentElement().nodeName(), QString(u"soap:Envelope"_s));
    }

    void answers_data()
    {
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<int>("status"); // -1: raises
        QTest::addColumn<bool>("loaded");
        // The failing rows fall into two groups: where no complete, acceptable answer arrived the
        // old document stays, and where a 200 answer arrived but could not be loaded the old
        // content is gone.
        QTest::addColumn<bool>("keptOld"); // on failure the document keeps what it held

        Answer redirect = FakeHttpServer::respond(302, {}, {});
        // The Location is relative, so the client has to resolve it against the router's address
        // to reach the same server again.
        redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
        Answer hang;
        hang.mode = FakeHttpServer::Mode::Hang;
        Answer endless;
        endless.mode = FakeHttpServer::Mode::EndlessBody;
        Answer close;
        close.mode = FakeHttpServer::Mode::Close;

        QTest::newRow("200") << QList<Answer>{FakeHttpServer::respond(200, kEnvelopeOk)} << 200
                             << true << false;
        // An answer without content is no failure: the status is returned and the document is left
        // empty.
        QTest::newRow("204 empties")
            << QList<Answer>{FakeHttpServer::respond(204, {})} << 204 << false << false;
        // The server gives its answers in turn, so the status 200 comes from the second request,
        // made after following the first answer.
        QTest::newRow("redirect followed")
            << QList<Answer>{redirect, FakeHttpServer::respond(200, kEnvelopeOk)} << 200 << true
            << false;
        // An HTTP error raises before the body is loaded, even though that body is well-formed
        // XML.
        QTest::newRow("500 fault")
            << QList<Answer>{FakeHttpServer::respond(500, "<soap:Fault/>")} << -1 << false << true;
        QTest::newRow("not xml") << QList<Answer>{FakeHttpServer::respond(200, "<html><body>oops")}
                                 << -1 << false << false;
        // Under status 200 an empty body is an error, unlike under 204, and the old document is
        // lost.
        QTest::newRow("empty body")
            << QList<Answer>{FakeHttpServer::respond(200, {})} << -1 << false << false;
        // The 100000 open tags take 300000 bytes, well below the 1 MiB cap, so this body reaches
        // the XML loader and must be refused there without exhausting the stack.
        QTest::newRow("deep nesting")
            << QList<Answer>{FakeHttpServer::respond(200, QByteArray("<a>").repeated(100000))} << -1
            << false << false;
        // About 2 MiB of text against a cap of 1 MiB: the transfer is refused for its size, so the
        // loader does not touch the old document.
        QTest::newRow("huge body") << QList<Answer>{FakeHttpServer::respond(
                                          200, "<a>" + QByteArray(2 * 1024 * 1024, 'x') + "</a>")}
                                   << -1 << false << true;
        QTest::newRow("never answers") << QList<Answer>{hang} << -1 << false << true;
        // The body has no end, so the call can finish only through one of the limits on time or
        // size.
        QTest::newRow("endless body") << QList<Answer>{endless} << -1 << false << true;
        QTest::newRow("connection closed") << QList<Answer>{close} << -1 << false << true;
        Answer cut = FakeHttpServer::respond(200, kEnvelopeOk);
        cut.mode = FakeHttpServer::Mode::CutBody;
        // Status and headers are fine, but the body stops early. It has to count as a transfer
        // failure, which is why the old document stays.
        QTest::newRow("body cut short") << QList<Answer>{cut} << -1 << false << true;
        // SOAP forbids a document type declaration; the data lines after
        // one are not read.
        const QByteArray withDoctype =
            "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope [<!ENTITY x SYSTEM "
            "\"file:///etc/passwd\">]>" +
            QByteArray(kEnvelopeOk).mid(QByteArray(kEnvelopeOk).indexOf("<soap:Envelope"));
        // Apart from the declaration this is the good envelope with a new XML header, so the
        // declaration alone causes the refusal. It is noticed while loading, after the old content
        // is gone.
        QTest::newRow("document type declaration")
            << QList<Answer>{FakeHttpServer::respond(200, withDoctype)} << -1 << false << false;
    }
    void answers()
    {
        QFETCH(QList<Answer>, answers);
        QFETCH(int, status);
        QFETCH(bool, loaded);
        QFETCH(bool, keptOld);
        FakeHttpServer server;
        server.answers(answers);
        ProxySettings proxy;
        QDomDocument doc;
        // Gives the document recognisable content, so that a failed call can be seen to have kept
        // or dropped it.
        doc.setContent(QByteArray("<old/>"));
        QElapsedTimer timer;
        timer.start();
        if (status < 0) {
            QVERIFY_THROWS_EXCEPTION(Error,
                                     CallGepir(u"GetItemByGTIN"_s, doc, u"123"_s, configFor(server),
                                               registryFor(server), proxy));
            // Compares two truth values, so a row fails both when the old root was lost against
            // expectation and when it survived against it.
            QCOMPARE(doc.documentElement().nodeName() == u"old"_s, keptOld);
        } else {
            QCOMPARE(CallGepir(u"GetItemByGTIN"_s, doc, u"123"_s, configFor(server),
                               registryFor(server), proxy),
                     status);
            // An empty document has a null root element with an empty name, which is what the 204
            // row expects.
            QCOMPARE(doc.documentElement().nodeName(),
                     loaded ? QString(u"soap:Envelope"_s) : QString());
        }
        // A connect and a transfer timeout of two seconds each make four at worst; the rest is
        // slack for a slow machine. Without working timeouts the hanging rows would not end in
        // time.
        QVERIFY(timer.elapsed() < 6000);
    }

    void unreachableRouterRaises()
    {
        QTcpServer closed;
        // Port 0 lets the system pick an unused port. Once the listener is closed, a connection to
        // that number is refused at once.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        GepirConfig c;
        // Only the other router is set, because the code 123 used below does not have a Russian
        // prefix.
        c.routerOther = QString(u"http://127.0.0.1:%1/gepirv3s/router.asmx"_s).arg(port);
        ProxySettings proxy;
        QDomDocument doc;
        QVERIFY_THROWS_EXCEPTION(
            Error, CallGepir(u"GetPartyByGTIN"_s, doc, u"123"_s, SystemConfig(), c, proxy));
    }

    // With the proxy on, the port text must be a number that fits a port: empty, a word, 0 and
    // 70000 all raise. Cut to 16 bits, 70000 would turn into 4464, so the range has to be checked
    // before the conversion.
    void proxyPort_data()
    {
        QTest::addColumn<bool>("useProxy");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("raises");
        QTest::newRow("on, empty") << true << "" << true;
        QTest::newRow("on, word") << true << "abc" << true;
        QTest::newRow("on, zero") << true << "0" << true;
        QTest::newRow("on, too big") << true << "70000" << true;
        QTest::newRow("on, good") << true << "3128" << false;
        // With the proxy off, the port text plays no part and may hold anything.
        QTest::newRow("off, word ignored") << false << "abc" << false;
    }
    void proxyPort()
    {
        QFETCH(bool, useProxy);
        QFETCH(QString, port);
        QFETCH(bool, raises);
        // The braces matter: with round brackets this line would declare a function and not create
        // a client.
        HttpClient client{SystemConfig()};
        const ProxySettings proxy{useProxy, u"proxy.local"_s, port};
        if (raises) {
            QVERIFY_THROWS_EXCEPTION(Error, PrepareHttpClient(client, proxy));
            return;
        }
        PrepareHttpClient(client, proxy);
        QVERIFY(client.followRedirects());
        QCOMPARE(client.userAgent(), QByteArray("Lintavo @ Movelin"));
        // With the proxy off the type is NoProxy and not DefaultProxy, so the client does not fall
        // back on an application-wide proxy.
        QCOMPARE(client.proxy().type(),
                 useProxy ? QNetworkProxy::HttpProxy : QNetworkProxy::NoProxy);
        if (useProxy)
            QCOMPARE(client.proxy().port(), quint16(3128));
    }

    // The server is ready to answer, so an empty request list proves that the port was checked
    // before anything was sent, and that the call did not go out directly in place of the proxy.
    void badProxyPortSendsNothing()
    {
        FakeHttpServer server;
        server.answer(FakeHttpServer::respond(200, kEnvelopeOk));
        const ProxySettings proxy{true, u"127.0.0.1"_s, u""_s};
        QDomDocument doc;
        QVERIFY_THROWS_EXCEPTION(Error, CallGepir(u"GetPartyByGTIN"_s, doc, u"460"_s,
                                                  configFor(server), registryFor(server), proxy));
        QVERIFY(server.requests.isEmpty());
    }

    void throughRealProxy()
    {
        const QString tinyproxy =
            QStandardPaths::findExecutable(u"tinyproxy"_s, {u"/usr/bin"_s, u"/usr/sbin"_s});
        if (tinyproxy.isEmpty())
            QSKIP("tinyproxy is not installed");
        const quint16 proxyPort = ServerProcess::freePort();
        QTemporaryDir dir;
        QFile conf(dir.filePath(u"tinyproxy.conf"_s));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The port is filled in first and the two paths together in one call, so a percent sign
        // followed by a digit in the first path cannot be taken for a placeholder.
        conf.write(QStringLiteral(
                       "Port %1\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Error\n"
                       "LogFile \"%2\"\nPidFile \"%3\"\nMaxClients 5\n")
                       .arg(proxyPort)
                       .arg(dir.filePath(u"log"_s), dir.filePath(u"pid"_s))
                       .toLatin1());
        // Closing writes the buffered text to disk before the proxy reads it.
        conf.close();
        // Declared after the directory, so it is destroyed first, while the configuration, log and
        // pid files still exist.
        ServerProcess proxy;
        // The -d option keeps tinyproxy in the foreground, so the started process is the proxy
        // itself and not a parent that exits.
        QVERIFY(proxy.start(tinyproxy, {u"-d"_s, u"-c"_s, conf.fileName()}, proxyPort));

        FakeHttpServer server;
        server.answer(FakeHttpServer::respond(200, kEnvelopeOk));
        const ProxySettings viaProxy{true, u"127.0.0.1"_s, QString::number(proxyPort)};
        QDomDocument doc;
        QCOMPARE(CallGepir(u"GetPartyByGTIN"_s, doc, u"4601234567893"_s, configFor(server),
                           registryFor(server), viaProxy),
                 200);
        QCOMPARE(server.requests.size(), 1);
        // A proxy adds itself to the Via header. Without this check a direct connection would pass
        // the test too, as the server is local.
        QVERIFY2(server.requests[0].headers.value("via").contains("tinyproxy"),
                 server.requests[0].headers.value("via").constData());
        QCOMPARE(doc.documentElement().nodeName(), QString(u"soap:Envelope"_s));
    }
};

QTEST_GUILESS_MAIN(TestGepirTransport)
#include "tst_gepir_transport.moc"
