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
        // A display stamps the code viewed.
        std::optional<DatabaseError> viewedError;
        core.displayCode(u"111"_s, viewedError);
        QCOMPARE(core.loadHistory().first(), u"111"_s);
        const auto item = core.displayCode(u"222"_s, viewedError).item;
        QCOMPARE(item.size(), size_t(1));
        QCOMPARE(item.front()[2], u"thing"_s);
        QVERIFY(!viewedError);
        QVERIFY(sink.boxes.isEmpty());
    }

    // Whatever a front end hands the session — typed digits, a marking code,
    // an element string, a Digital Link — it looks up one code.
    void sessionReadsWhatItIsGiven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("typed digits") << u"4601234567893"_s << u"4601234567893"_s;
        // Splits as 01 + 04601234567893, then 21 + 5Ab%Cd, then 93 + dGVz. The serial has no fixed
        // length, so the 0x1d separator is what ends it. The 14-digit number loses its leading
        // zero to match the 13-digit stored code.
        QTest::newRow("marking code")
            << QString(u"0104601234567893215Ab%Cd"_s + QChar(0x1d) + u"93dGVz"_s)
            << u"4601234567893"_s;
        QTest::newRow("element string") << u"(01)04601234567893(17)271231"_s << u"4601234567893"_s;
        QTest::newRow("digital link")
            << u"https://id.gs1.org/01/04601234567893/21/x"_s << u"4601234567893"_s;
        // The 12 typed digits gain one leading zero. The result must carry the 13-digit key under
        // which the lines are stored, not the text as typed.
        QTest::newRow("typed UPC-A finds the stored form")
            << u"012345678905"_s << u"0012345678905"_s;
    }

    void sessionReadsWhatItIsGiven()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        ExeDir dir;
        dir.addLine(u"data"_s, u"4601234567893"_s, 10, u"Ромашка"_s);
        dir.addLine(u"data"_s, u"0012345678905"_s, 10, u"Acme"_s);
        RecordingSink sink;
        AppCore core(dir.path(), sink);
        QVERIFY(core.openDatabase());
        QVERIFY(core.loadTags());
        LookupProgress quiet;
        const LookupResult result = core.session().run(text, quiet, Entry::Field);
        QCOMPARE(result.outcome, LookupOutcome::Stored);
        QCOMPARE(result.code, code);
        QVERIFY(sink.boxes.isEmpty());
    }

    // A database made before the product sources gains their tags when it is
    // opened; its lines and its own tags stay as they were, and a tag whose id
    // the database uses for something else is left out.
    void olderDatabaseGainsTags()
    {
        ExeDir dir;
        dir.exec(u"DELETE FROM tag WHERE tag_name LIKE 'off:%'"_s);
        dir.exec(u"INSERT INTO tag VALUES (330, 'localNote', 'Заметка')"_s);
        dir.addLine(u"data"_s, u"111"_s, 10, u"Co"_s, u"2026-01-01 00:00:00.000"_s);
        dir.addLine(u"item"_s, u"111"_s, 330, u"note"_s);
        RecordingSink sink;
        AppCore core(dir.path(), sink);
        QVERIFY(core.openDatabase());
        QVERIFY(core.loadTags());
        const LookupDatabase &db = core.database();
        QCOMPARE(db.findTagId(u"off:brands"_s), 320);
        QCOMPARE(db.findTagId(u"off:source"_s), 314);
        QCOMPARE(db.findTagId(u"off:quantity"_s), -1);
        QCOMPARE(db.findTagId(u"localNote"_s), 330);
        QCOMPARE(db.findTagId(u"partyName"_s), 10);
        std::optional<DatabaseError> viewedError;
        const auto item = core.displayCode(u"111"_s, viewedError).item;
        QVERIFY(item.size() == 1);
        QCOMPARE(item[0][1], u"Заметка"_s);
        QCOMPARE(core.loadHistory(), QStringList{u"111"_s});
        QVERIFY(sink.boxes.isEmpty());
    }

    // A database of an older program keeps the picture and attribution
    // tags under ids that show them last: they move to the ids of this
    // program, their lines with them, so the lines come right after the
    // product's name; an id taken by a tag of the shop's own stays as it is.
    void olderTagIdsAreAligned()
    {
        ExeDir dir;
        dir.exec(u"UPDATE tag SET id_tag = 920 WHERE tag_name = 'off:source'"_s);
        dir.exec(u"UPDATE tag SET id_tag = 380 WHERE tag_name = 'off:image_front_url'"_s);
        dir.exec(u"UPDATE tag SET id_tag = 312, tag_name = 'shopNote' WHERE id_tag = 380"_s);
        dir.exec(u"INSERT INTO tag VALUES (380, 'off:image_front_url', 'Изображение упаковки')"_s);
        dir.addLine(u"item"_s, u"111"_s, 310, u"Сок"_s);
        dir.addLine(u"item"_s, u"111"_s, 330, u"1 л"_s);
        dir.addLine(u"item"_s, u"111"_s, 920, u"OFF (ODbL): page"_s);
        dir.addLine(u"item"_s, u"111"_s, 380, u"https://images.example/p.jpg"_s);
        dir.addLine(u"data"_s, u"111"_s, 10, u"Co"_s, u"2026-01-01 00:00:00.000"_s);
        RecordingSink sink;
        AppCore core(dir.path(), sink);
        QVERIFY(core.openDatabase());
        QVERIFY(core.loadTags());
        QCOMPARE(core.database().findTagId(u"off:source"_s), 314);
        QCOMPARE(core.database().findTagId(u"off:image_front_url"_s), 380); // 312 is taken
        QCOMPARE(core.database().findTagId(u"shopNote"_s), 312);
        std::optional<DatabaseError> viewedError;
        QStringList values;
        for (const DisplayRow &row : core.displayCode(u"111"_s, viewedError).item)
            values << row[2];
        QCOMPARE(values, (QStringList{u"Сок"_s, u"OFF (ODbL): page"_s, u"1 л"_s,
                                      u"https://images.example/p.jpg"_s}));
        QVERIFY(sink.boxes.isEmpty());
    }

    void openFoodFactsConfiguration_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<int>("perMinute");
        // Without an [OpenFoodFacts] section the catalogue is on, and the contact falls back to
        // Mail from [About].
        QTest::newRow("defaults") << QByteArray("[About]\r\nMail=team@maker.example\r\n") << true
                                  << u"https://world.openfoodfacts.org"_s << u"team@maker.example"_s
                                  << 15;
        // The trailing slash of Url is cut off, so the expected address ends at the host name.
        QTest::newRow("set") << QByteArray(
                                    "[OpenFoodFacts]\r\nEnabled=0\r\nUrl=http://mirror.example/\r\n"
                                    "Contact=shop@example.org\r\nRequestsPerMinute=5\r\n")
                             << false << u"http://mirror.example"_s << u"shop@example.org"_s << 5;
        // A Contact of blanks counts as unset, and with no Mail to fall back on the built-in
        // address is used. A rate of -3 is rejected in favour of 15.
        QTest::newRow("nonsense numbers keep the defaults")
            << QByteArray("[OpenFoodFacts]\r\nEnabled=1\r\nContact= \r\n"
                          "RequestsPerMinute=-3\r\n")
            << true << u"https://world.openfoodfacts.org"_s << u"support@lintavo.example"_s << 15;
    }
    void openFoodFactsConfiguration()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, enabled);
        QFETCH(QString, url);
        QFETCH(QString, contact);
        QFETCH(int, perMinute);
        ExeDir dir;
        writeFile(dir.file(u"lintavo.ini"_s), ini);
        const CatalogueConfig c = CatalogueConfig::read(SystemConfig::load(dir.path()));
        QCOMPARE(c.enabled, enabled);
        QCOMPARE(c.url, url);
        QCOMPARE(c.contact, contact);
        QCOMPARE(c.requestsPerMinute, perMinute);
    }

    void failedOpenAndFailedDisplay()
    {
        ExeDir dir;
        RecordingSink sink;
        {
            AppCore core(dir.path(), sink);
            QVERIFY(core.openDatabase());
            dir.exec(u"DROP TABLE item"_s);
            std::optional<DatabaseError> viewedError;
            QVERIFY_THROWS_EXCEPTION(DatabaseError, core.displayCode(u"1"_s, viewedError));
            QVERIFY(sink.boxes.isEmpty()); // the front end shows it
            // Start-up reads show their box through the sink, and go on.
            dir.exec(u"DROP TABLE tag"_s);
            QVERIFY(!core.loadTags());
            QCOMPARE(sink.boxes.size(), 1);
            QCOMPARE(sink.boxes[0].first, u"Ошибка sql запроса.."_s);
            QVERIFY(sink.boxes[0].second.endsWith(u"\r\nSELECT id_tag, tag_name, info FROM tag"_s));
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
        // The .invalid domain never resolves, so this request can succeed only by way of the
        // proxy. The file must be complete before AppCore is made.
        ini.write(
            "[Service]\r\nUrl=http://service.invalid\r\n[Network]\r\nConnectTimeout=5\r\n"
            "TransferTimeout=5\r\n[OpenFoodFacts]\r\nEnabled=0\r\n[OpenBeautyFacts]\r\nEnabled="
            "0\r\n[OpenPetFoodFacts]\r\nEnabled=0\r\n[OpenProductsFacts]\r\nEnabled=0\r\n");
        ini.close();
        RecordingSink sink;
        AppCore core(dir.path(), sink);
        Settings s = core.settings().get();
        s.UseProxy = true;
        s.ProxyAddr = u"127.0.0.1"_s;
        s.ProxyPort = QString::number(proxy.port());
        core.settings().set(s);
        // Made while the proxy is on, which is then switched off before the thread starts. A
        // worker that read the settings later would bypass the proxy, and the server would count
        // no request.
        std::unique_ptr<TGetThread> worker = core.createBackgroundThread();
        s.UseProxy = false;
        core.settings().set(s);
        // Connected before start so that an early signal is not missed. With this as context the
        // handler runs in the test's thread, where the QTRY wait below keeps events moving.
        connect(worker.get(), &TGetThread::newsArrived, this,
                [&](const QStringList &, quint64 ticket) { worker->complete(ticket, false); });
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
        QCOMPARE(proxy.requests.size(), 1);
        // A full URL in the request line, not just a path, is the form HTTP uses towards a proxy.
        QCOMPARE(proxy.requests[0].requestLine,
                 QByteArray("GET http://service.invalid/ean/infa.txt HTTP/1.1"));
    }
};

QTEST_GUILESS_MAIN(TestAppCore)
#include "tst_app_core.moc"
