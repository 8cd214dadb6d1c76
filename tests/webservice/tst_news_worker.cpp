#include "fake_http_server.h"
#include "net/http_client.h"
#include "platform/error.h"
#include "webservice/lookup_report.h"
#include "webservice/news.h"
#include "webservice/news_worker.h"
#include "webservice/report_form.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lintavo;
using namespace Qt::StringLiterals;
using namespace lintavo::test;

namespace {

struct Fixture
{
    Fixture()
    {
        config.serviceUrl = server.url(u""_s).toString();
        config.connectTimeoutSec = 5;
        config.transferTimeoutSec = 5;
    }
    QString dirPath() const { return dir.path() + u'/'; }
    QByteArray cache() const
    {
        QFile f(dir.filePath(u"infa.txt"_s));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    FakeHttpServer server;
    QTemporaryDir dir;
    SystemConfig config;
    ProxySettings proxy;
};

// What the worker handed to the window, answered on this (the window's)
// thread as the window does.
struct Handed
{
    QStringList lines{u"<nothing>"_s};
    QByteArray offer;
};

Handed runToTheEnd(TGetThread &worker)
{
    Handed got;
    QObject::connect(&worker, &TGetThread::newsArrived, &worker,
                     [&](const QStringList &lines, quint64 t) {
                         got.lines = lines;
                         worker.complete(t, true);
                     });
    QObject::connect(&worker, &TGetThread::updateOffered, &worker,
                     [&](const QByteArray &body, quint64 t) {
                         got.offer = body;
                         worker.complete(t, true);
                     });
    worker.start();
    if (!QTest::qWaitFor([&] { return worker.isFinished(); }, 10000))
        qFatal("the worker did not end");
    return got;
}

} // namespace

class TestNewsWorker : public QObject
{
    Q_OBJECT

private slots:
    void downloadsCachesAndOffers_data()
    {
        QTest::addColumn<int>("newsStatus");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QStringList>("handedLines");
        const QStringList lines{u"T1"_s, u"X1"_s, u"L1"_s};
        QTest::newRow("200, newer") << 200 << QByteArray("2.01") << true << lines;
        QTest::newRow("203, same version") << 203 << QByteArray("2.0") << false << lines;
        QTest::newRow("204, no body") << 204 << QByteArray("10") << true << QStringList();
        QTest::newRow("200, unreadable version") << 200 << QByteArray("2.1\n") << false << lines;
    }
    void downloadsCachesAndOffers()
    {
        QFETCH(int, newsStatus);
        QFETCH(QByteArray, version);
        QFETCH(bool, offered);
        QFETCH(QStringList, handedLines);
        Fixture f;
        QFile old(f.dir.filePath(u"infa.txt"_s));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\n");
        old.close();
        f.server.route("/ean/infa.txt",
                       {FakeHttpServer::respond(newsStatus, "T1\nX1\nL1", "text/plain")});
        f.server.route("/ean/version.txt", {FakeHttpServer::respond(200, version, "text/plain")});

        TGetThread worker(f.config, f.proxy, f.dirPath());
        const Handed got = runToTheEnd(worker);
        const QStringList &handed = got.lines;
        const QByteArray &offer = got.offer;
        QCOMPARE(handed, handedLines);
        QCOMPARE(f.cache(),
                 newsStatus == 200 ? QByteArray("T1\r\nX1\r\nL1\r\n") : QByteArray("old\n"));
        QCOMPARE(offer, offered ? version : QByteArray());
        QCOMPARE(f.server.requests.size(), 2);
        QCOMPARE(f.server.requests[0].headers.value("user-agent"), QByteArray("Lintavo @ Movelin"));
    }

    // A server that announces a length and closes early has not delivered:
    // the cut news leave the cache alone, a cut version offers nothing.
    void cutTransferIsAFailure_data()
    {
        QTest::addColumn<bool>("cutNews");
        QTest::addColumn<bool>("cutVersion");
        QTest::newRow("news cut") << true << false;
        QTest::newRow("version cut") << false << true;
    }
    void cutTransferIsAFailure()
    {
        QFETCH(bool, cutNews);
        QFETCH(bool, cutVersion);
        Fixture f;
        QFile old(f.dir.filePath(u"infa.txt"_s));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\n");
        old.close();
        auto answer = [](bool cut, const QByteArray &body) {
            FakeHttpServer::Answer a = FakeHttpServer::respond(200, body, "text/plain");
            if (cut)
                a.mode = FakeHttpServer::Mode::CutBody;
            return a;
        };
        f.server.route("/ean/infa.txt", {answer(cutNews, "T1\nX1\nL1")});
        f.server.route("/ean/version.txt", {answer(cutVersion, "9.5")});
        TGetThread worker(f.config, f.proxy, f.dirPath());
        const Handed got = runToTheEnd(worker);
        const QByteArray &offer = got.offer;
        QCOMPARE(f.cache(), cutNews ? QByteArray("old\n") : QByteArray("T1\r\nX1\r\nL1\r\n"));
        QCOMPARE(got.lines == QStringList{u"<nothing>"_s}, cutNews);
        QCOMPARE(offer, QByteArray());
        QCOMPARE(f.server.requests.size(), cutNews ? 1 : 2);
    }

    void cutReportIsAFailure()
    {
        Fixture f;
        FakeHttpServer::Answer cut = FakeHttpServer::respond(200, "OK thanks", "text/plain");
        cut.mode = FakeHttpServer::Mode::CutBody;
        f.server.answer(cut);
        ReportForm form;
        form.add(u"id_gtin"_s, u"4600000000008"_s);
        HttpClient client(f.config);
        QVERIFY_THROWS_EXCEPTION(Error, SendLookupReport(client, form, f.config));
        QCOMPARE(f.server.requests.size(), 1);
    }

    void failedHandOverEndsTheWorker()
    {
        Fixture f;
        f.server.route("/ean/infa.txt", {FakeHttpServer::respond(200, "T\nX\nL", "text/plain")});
        TGetThread worker(f.config, f.proxy, f.dirPath());
        connect(&worker, &TGetThread::newsArrived, this,
                [&](const QStringList &, quint64 t) { worker.complete(t, false); });
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 10000);
        QCOMPARE(f.server.requests.size(), 1); // no version request
    }

    void stopBreaksOffAHangingDownload()
    {
        Fixture f;
        FakeHttpServer::Answer hang;
        hang.mode = FakeHttpServer::Mode::Hang;
        f.server.answer(hang);
        TGetThread worker(f.config, f.proxy, f.dirPath());
        worker.start();
        QTRY_COMPARE(f.server.requests.size(), 1);
        QElapsedTimer timer;
        timer.start();
        worker.stop();
        QVERIFY(worker.wait(1000));
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(f.cache(), QByteArray("<none>"));
    }

    void stopDropsAPendingHandOver()
    {
        Fixture f;
        f.server.route("/ean/infa.txt", {FakeHttpServer::respond(200, "T\nX\nL", "text/plain")});
        TGetThread worker(f.config, f.proxy, f.dirPath());
        QSignalSpy spy(&worker, &TGetThread::newsArrived);
        worker.start();
        QVERIFY(spy.wait(10000));
        // The window never answers: it is closing.
        worker.stop();
        QVERIFY(worker.wait(1000));
        QCOMPARE(f.server.requests.size(), 1);
    }

    void badProxyPortEndsSilently()
    {
        Fixture f;
        f.proxy = ProxySettings{true, u"127.0.0.1"_s, u"port"_s};
        TGetThread worker(f.config, f.proxy, f.dirPath());
        worker.start();
        QVERIFY(worker.wait(5000));
        QVERIFY(f.server.requests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNewsWorker)
#include "tst_news_worker.moc"
