#include "core/app_core.h"
#include "fake_http_server.h"
#include "recording_sink.h"
#include "test_support.h"
#include "webservice/news_worker.h"

#include <QFile>
#include <QTest>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

// The core without any window: what the window program and the command line
// assemble a lookup from. Linked without QtWidgets.
class TestAppCore : public QObject
{
    Q_OBJECT

private slots:
    void startUpAndDisplay()
    {
        ExeDir dir;
        dir.addLine(u"data"_s, u"111"_s, 10, u"older"_s, u"2026-01-01 00:00:00.000"_s);
        dir.addLine(u"data"_s, u"222"_s, 10, u"newer"_s, u"2026-02-01 00:00:00.000"_s);
        dir.addLine(u"item"_s, u"222"_s, 210, u"thing"_s);
        RecordingSink sink;
        AppCore core(dir.path(), sink);
        QVERIFY(core.openDatabase());
        QCOMPARE(core.loadHistory(), (QStringList{u"222"_s, u"111"_s}));
        QVERIFY(core.loadTags());
        const auto item = core.displayLines(LineTable::Item, u"222"_s);
        QVERIFY(item);
        QCOMPARE(item->size(), size_t(1));
        QCOMPARE(item->front()[2], u"thing"_s);
        core.stampViewed(u"111"_s);
        QCOMPARE(core.loadHistory().first(), u"111"_s);
        QVERIFY(sink.boxes.isEmpty());
    }

    void failedOpenAndFailedDisplay()
    {
        ExeDir dir;
        RecordingSink sink;
        {
            AppCore core(dir.path(), sink);
            QVERIFY(core.openDatabase());
            dir.exec(u"DROP TABLE item"_s);
            QVERIFY(!core.displayLines(LineTable::Item, u"1"_s));
            QCOMPARE(sink.boxes.size(), 1);
        }
        QFile::remove(dir.file(u"data.db"_s));
        AppCore core(dir.path(), sink);
        QVERIFY(!core.openDatabase());
        QCOMPARE(sink.boxes.size(), 2);
        QCOMPARE(sink.boxes[1].first, u"Критическая ошибка.."_s);
    }

    // The worker takes the proxy in force when it is made: a change of the
    // settings afterwards does not reach it (nothing is shared between the
    // threads).
    void workerTakesTheProxyWhenMade()
    {
        ExeDir dir;
        FakeHttpServer proxy;
        QFile ini(dir.file(u"lintavo.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Service]\r\nUrl=http://service.invalid\r\n[Network]\r\nConnectTimeout=5\r\n"
                  "TransferTimeout=5\r\n");
        ini.close();
        RecordingSink sink;
        AppCore core(dir.path(), sink);
        Settings s = core.settings().get();
        s.UseProxy = true;
        s.ProxyAddr = u"127.0.0.1"_s;
        s.ProxyPort = QString::number(proxy.port());
        core.settings().set(s);
        std::unique_ptr<TGetThread> worker = core.createBackgroundThread();
        s.UseProxy = false;
        core.settings().set(s);
        connect(worker.get(), &TGetThread::newsArrived, this,
                [&](const QStringList &, quint64 ticket) { worker->complete(ticket, false); });
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
        QCOMPARE(proxy.requests.size(), 1);
        QCOMPARE(proxy.requests[0].requestLine,
                 QByteArray("GET http://service.invalid/ean/infa.txt HTTP/1.1"));
    }
};

QTEST_GUILESS_MAIN(TestAppCore)
#include "tst_app_core.moc"
