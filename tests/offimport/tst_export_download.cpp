// Keeping an import current from the service: the delta index and what an
// update takes from it, published checksums, downloads that resume only
// against the same file (Range with If-Range), and the command's --full and
// --update against a local server.
#include "backend_fixture.h"
#include "cli_support.h"
#include "fake_http_server.h"
#include "net/http_client.h"
#include "offimport/export_download.h"
#include "platform/system_config.h"
#include "test_pki.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTest>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray doc(const QString &code, qint64 modified, const QString &name)
{
    return QStringLiteral("{\"code\":\"%1\",\"last_modified_t\":%2,\"product_name\":\"%3\"}\n")
        .arg(code)
        .arg(modified)
        .arg(name)
        .toUtf8();
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A static file as a web server serves it: whole, or from a byte on when
// asked with a Range whose If-Range still names this file.
FakeHttpServer::Answer serveFile(const FakeHttpServer::Request &request, const QByteArray &content,
                                 const QByteArray &etag)
{
    FakeHttpServer::Answer a;
    a.headers = {{"ETag", etag}};
    const QByteArray range = request.headers.value("range");
    const QByteArray ifRange = request.headers.value("if-range");
    if (range.startsWith("bytes=") && range.endsWith('-') &&
        (ifRange.isEmpty() || ifRange == etag)) {
        const qint64 from = range.mid(6, range.size() - 7).toLongLong();
        if (from >= content.size()) {
            a.status = 416;
            a.headers.append({"Content-Range", "bytes */" + QByteArray::number(content.size())});
            return a;
        }
        a.status = 206;
        a.body = content.mid(from);
        a.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                               QByteArray::number(content.size() - 1) + '/' +
                                               QByteArray::number(content.size())});
        return a;
    }
    a.body = content;
    return a;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace

class TestExportDownload : public QObject
{
    Q_OBJECT

private slots:
    // --- what an update takes ----------------------------------------------------

    void deltaIndex()
    {
        const QByteArray index = "openfoodfacts_products_1700100000_1700200000.json.gz\r\n"
                                 "openfoodfacts_products_1700000000_1700100000.json.gz\n"
                                 "\n"
                                 "../../etc/passwd\n"
                                 "openfoodfacts_products_1_2.json.gz/../x\n"
                                 "openfoodfacts_products_17_18.json.gz.exe\n"
                                 "openfoodfacts_products_1700000000_1700100000.json.gz\n";
        const std::vector<DeltaFile> files = parseDeltaIndex(index);
        QCOMPARE(files.size(), size_t(2));
        QCOMPARE(files[0].name, u"openfoodfacts_products_1700000000_1700100000.json.gz"_s);
        QCOMPARE(files[0].firstChange, 1700000000);
        QCOMPARE(files[1].lastChange, 1700200000);
    }

    void updatePlan_data()
    {
        QTest::addColumn<QString>("lastDelta");
        QTest::addColumn<qint64>("fullImport");
        QTest::addColumn<QStringList>("deltas"); // first change of each imported
        QTest::addColumn<bool>("fullNeeded");
        // Available: first changes 100, 200, 300 (each to +100).
        QTest::newRow("nothing imported yet") << QString() << qint64(0) << QStringList() << true;
        QTest::newRow("full export within the deltas")
            << QString() << qint64(250) << QStringList{u"200"_s, u"300"_s} << false;
        QTest::newRow("full export older than every delta")
            << QString() << qint64(50) << QStringList() << true;
        QTest::newRow("after the last delta imported")
            << u"openfoodfacts_products_100_200.json.gz"_s << qint64(50)
            << QStringList{u"200"_s, u"300"_s} << false;
        QTest::newRow("everything imported")
            << u"openfoodfacts_products_300_400.json.gz"_s << qint64(0) << QStringList() << false;
        QTest::newRow("last delta gone from the index")
            << u"openfoodfacts_products_010_020.json.gz"_s << qint64(0) << QStringList() << true;
        QTest::newRow("full export newer than the last delta")
            << u"openfoodfacts_products_100_200.json.gz"_s << qint64(350) << QStringList{u"300"_s}
            << false;
        // A mark later than now (a document dated in 2100) is no mark.
        QTest::newRow("full export mark in the future")
            << QString() << qint64(4102444800) << QStringList() << true;
    }

    void updatePlan()
    {
        QFETCH(QString, lastDelta);
        QFETCH(qint64, fullImport);
        QFETCH(QStringList, deltas);
        QFETCH(bool, fullNeeded);
        const std::vector<DeltaFile> available =
            parseDeltaIndex("openfoodfacts_products_300_400.json.gz\n"
                            "openfoodfacts_products_100_200.json.gz\n"
                            "openfoodfacts_products_200_300.json.gz\n");
        const UpdatePlan plan = planUpdate(available, lastDelta, fullImport, 1000000);
        QCOMPARE(plan.fullNeeded, fullNeeded);
        QStringList taken;
        for (const DeltaFile &file : plan.deltas)
            taken << QString::number(file.firstChange);
        QCOMPARE(taken, deltas);
    }

    void checksums_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("digest");
        const QByteArray d(64, 'a');
        const QByteArray e(64, 'b');
        QTest::newRow("own line") << QByteArray(d + "  x.gz\n") << d;
        QTest::newRow("binary mark") << QByteArray(e + "  y.gz\n" + d + " *x.gz\n") << d;
        QTest::newRow("digest alone") << QByteArray(d.toUpper() + '\n') << d;
        QTest::newRow("with a directory") << QByteArray(d + "  ./data/x.gz\n") << d;
        QTest::newRow("other file only") << QByteArray(e + "  y.gz\n") << QByteArray();
        QTest::newRow("not a digest") << QByteArray("abc  x.gz\n<html>\n") << QByteArray();
        QTest::newRow("longer name") << QByteArray(d + "  xx.gz\n") << QByteArray();
    }

    void checksums()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, digest);
        QCOMPARE(sha256For(file, u"x.gz"_s), digest);
    }

    // --- downloads -------------------------------------------------------------

    // A download cut short resumes at the next run from where it stopped —
    // only while the server still has the same file; a changed file is taken
    // whole; a part that is already whole is kept (416).
    void resumes_data()
    {
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("same file") << true;
        QTest::newRow("file made again") << false;
    }

    void resumes()
    {
        QFETCH(bool, sameFile);
        const int cutAt = 3000;
        QTemporaryDir dir;
        QByteArray content;
        for (int i = 0; i < 1000; ++i)
            content += QByteArray::number(i * 7919) + '\n';
        const QByteArray other = QByteArray(content).replace('1', 'x');
        FakeHttpServer server;
        int served = 0;
        server.handle([&](const FakeHttpServer::Request &request) {
            if (served++ == 0) {
                FakeHttpServer::Answer cut;
                cut.mode = FakeHttpServer::Mode::CutBody;
                cut.body = content.left(cutAt);
                cut.headers = {{"ETag", "\"v1\""}};
                return cut;
            }
            return sameFile ? serveFile(request, content, "\"v1\"")
                            : serveFile(request, other, "\"v2\"");
        });
        SystemConfig config;
        HttpClient client(config);
        ExportDownloader downloader(client, dir.path(), 5000);
        const QUrl url = server.url(u"/data/x.gz"_s);
        QVERIFY_THROWS_EXCEPTION(Error, downloader.fetch(url, u"x.gz"_s));
        QCOMPARE(QFileInfo(dir.filePath(u"x.gz.part"_s)).size(), qint64(cutAt));

        const QByteArray expected = sameFile ? content : other;
        const QString path = downloader.fetch(url, u"x.gz"_s, sha256(expected));
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(server.requests[1].headers.value("range"), QByteArray("bytes=3000-"));
        QCOMPARE(server.requests[1].headers.value("if-range"), QByteArray("\"v1\""));
        QCOMPARE(readAll(path), expected);
        QVERIFY(!QFile::exists(dir.filePath(u"x.gz.part"_s)));

        // Kept and asked for again: the server says it is whole (416) or
        // sends the file that replaced it.
        const QString again = downloader.fetch(url, u"x.gz"_s, sha256(expected));
        QCOMPARE(readAll(again), expected);
        QCOMPARE(server.requests.size(), 3);
        QCOMPARE(server.requests[2].headers.value("range"),
                 "bytes=" + QByteArray::number(expected.size()) + '-');
    }

    // A cache directory another user could plant links in: a link put where
    // the part belongs is not followed (the file it names stays as it was);
    // a directory others may write in is refused, and the error names it.
    void plantedLinksAreNotFollowed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("part") << u"x.gz.part"_s;
        QTest::newRow("validator") << u"x.gz.validator"_s;
        QTest::newRow("whole file") << u"x.gz"_s;
    }
    void plantedLinksAreNotFollowed()
    {
        QFETCH(QString, planted);
        QTemporaryDir dir, elsewhere;
        const QString victim = elsewhere.filePath(u"victim.txt"_s);
        writeFile(victim, "the victim's own\n");
        QVERIFY(QFile::link(victim, dir.filePath(planted)));
        // A run before left a validator: the part would be resumed.
        if (planted != u"x.gz.validator"_s)
            writeFile(dir.filePath(u"x.gz.validator"_s), "\"v1\"");
        FakeHttpServer server;
        server.handle([&](const FakeHttpServer::Request &request) {
            return serveFile(request, "the export", "\"v1\"");
        });
        SystemConfig config;
        HttpClient client(config);
        ExportDownloader downloader(client, dir.path(), 5000);
        const QString path =
            downloader.fetch(server.url(u"/x.gz"_s), u"x.gz"_s, sha256("the export"));
        QCOMPARE(readAll(path), QByteArray("the export"));
        QCOMPARE(readAll(victim), QByteArray("the victim's own\n"));
    }

    void directoryOthersMayWriteIsRefused()
    {
        QTemporaryDir dir;
        QVERIFY(
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::WriteOther | QFileDevice::ExeOther));
        FakeHttpServer server;
        server.handle([&](const FakeHttpServer::Request &request) {
            return serveFile(request, "the export", "\"v1\"");
        });
        SystemConfig config;
        HttpClient client(config);
        ExportDownloader downloader(client, dir.path(), 5000);
        try {
            downloader.fetch(server.url(u"/x.gz"_s), u"x.gz"_s);
            QFAIL("downloaded into a directory anyone may write in");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(dir.path()), qPrintable(e.message()));
        }
        QCOMPARE(server.requests.size(), 0);
    }

    // A download's redirect is followed only to the export's own host and
    // the mirrors named, never from HTTPS down to HTTP.
    void redirectsOnlyToTheExportsHosts_data()
    {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<bool>("followed");
        QTest::newRow("another host") << QStringList{u"127.0.0.1"_s} << false;
        QTest::newRow("a mirror named") << QStringList{u"127.0.0.1"_s, u"LOCALHOST"_s} << true;
    }
    void redirectsOnlyToTheExportsHosts()
    {
        QFETCH(QStringList, allowed);
        QFETCH(bool, followed);
        QTemporaryDir dir;
        FakeHttpServer server;
        const QByteArray elsewhere =
            "http://localhost:" + QByteArray::number(server.url(QString()).port()) + "/mirror/x.gz";
        server.handle([&](const FakeHttpServer::Request &request) {
            if (request.path().startsWith("/data/"))
                return FakeHttpServer::redirect(302, elsewhere);
            return serveFile(request, "the export", "\"v1\"");
        });
        SystemConfig config;
        HttpClient client(config);
        ExportDownloader downloader(client, dir.path(), 5000);
        downloader.allowRedirectsTo(allowed);
        try {
            const QString path = downloader.fetch(server.url(u"/data/x.gz"_s), u"x.gz"_s);
            QVERIFY(followed);
            QCOMPARE(readAll(path), QByteArray("the export"));
        } catch (const Error &e) {
            QVERIFY2(!followed, qPrintable(e.message()));
            QVERIFY2(e.message().contains(u"Переадресация"_s), qPrintable(e.message()));
        }
    }

    // An endless answer without a length: the download stops while the
    // reserve is still free, removes its part and says the disk is full. (The
    // reserve is set just under the free space, as on a small disk.)
    void endlessBodyStopsAtTheReserve()
    {
        QTemporaryDir dir;
        FakeHttpServer server;
        server.answer({FakeHttpServer::Mode::EndlessBody, 200, {}, {}});
        const qint64 free = QStorageInfo(dir.path()).bytesAvailable();
        QVERIFY(free > 64 * 1024 * 1024);
        SystemConfig config;
        HttpClient client(config);
        ExportDownloader downloader(client, dir.path(), 5000, free - 12 * 1024 * 1024);
        try {
            downloader.fetch(server.url(u"/x.gz"_s), u"x.gz"_s);
            QFAIL("an endless download ended");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(u"Диск заполнен"_s), qPrintable(e.message()));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // A download has no bound on its whole time, yet an answer dragged out
    // ends: headers that come a byte at a time within the transfer time-out,
    // an answer that is no success (an endless 404) within it and the body
    // cap. Nothing of either is kept.
    void draggedAnswersEnd_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::newRow("headers a byte at a time") << int(FakeHttpServer::Mode::SlowHead) << 200;
        QTest::newRow("endless 404") << int(FakeHttpServer::Mode::EndlessBody) << 404;
        QTest::newRow("endless 302") << int(FakeHttpServer::Mode::EndlessBody) << 302;
    }
    void draggedAnswersEnd()
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        QTemporaryDir dir;
        FakeHttpServer server;
        server.answer({FakeHttpServer::Mode(mode), status, {}, {}});
        SystemConfig config;
        config.transferTimeoutSec = 2;
        HttpClient client(config);
        ExportDownloader downloader(client, dir.path(), 60000);
        QVERIFY_THROWS_EXCEPTION(Error, downloader.fetch(server.url(u"/x.gz"_s), u"x.gz"_s));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // Never from HTTPS down to plain HTTP, even to the export's own host.
    void noRedirectFromHttpsToHttp()
    {
        TestPki pki;
        QVERIFY(pki.make(u"Lintavo Test CA"_s));
        const TrustedCa trusted(pki.ca);
        FakeHttpServer plain;
        plain.handle([&](const FakeHttpServer::Request &request) {
            return serveFile(request, "the export", "\"v1\"");
        });
        FakeHttpServer secure(pki.server);
        secure.handle([&](const FakeHttpServer::Request &) {
            return FakeHttpServer::redirect(302, plain.url(u"/x.gz"_s).toEncoded());
        });
        QTemporaryDir dir;
        SystemConfig config;
        HttpClient client(config);
        ExportDownloader downloader(client, dir.path(), 5000);
        downloader.allowRedirectsTo({secure.url(QString()).host(), plain.url(QString()).host()});
        QVERIFY_THROWS_EXCEPTION(Error, downloader.fetch(secure.url(u"/data/x.gz"_s), u"x.gz"_s));
        QCOMPARE(plain.requests.size(), 0);
    }

    void checksumMismatchRemovesTheFile()
    {
        QTemporaryDir dir;
        FakeHttpServer server;
        server.handle([&](const FakeHttpServer::Request &request) {
            return serveFile(request, "not what was published", "\"v1\"");
        });
        SystemConfig config;
        HttpClient client(config);
        ExportDownloader downloader(client, dir.path(), 5000);
        try {
            downloader.fetch(server.url(u"/x.gz"_s), u"x.gz"_s, sha256("the published file"));
            QFAIL("a file that does not match its checksum was accepted");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(u"Контрольная сумма"), qPrintable(e.message()));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // --- the command -------------------------------------------------------------

    // A downloaded file that reads as damaged, no checksum published: it is
    // removed and fetched afresh once in the same run; damaged again, the run
    // stops and says so, and nothing of it stays for the next run to resume.
    void damagedDownloadIsFetchedAfresh_data()
    {
        QTest::addColumn<int>("damagedServings");
        QTest::addColumn<int>("status");
        QTest::newRow("damaged once") << 1 << 0;
        QTest::newRow("damaged on the server") << 1000 << 2;
    }
    void damagedDownloadIsFetchedAfresh()
    {
        QFETCH(int, damagedServings);
        QFETCH(int, status);
        BackendFixture f(u"sqlite"_s, nullptr);
        const ExeDir &dir = f.dir();
        const QByteArray good = gzip(doc(gtin13(u"460123456789"_s), 1000, u"first"_s));
        QByteArray damaged = gzip(doc(gtin13(u"460123456789"_s), 1000, u"first"_s).repeated(50));
        damaged = damaged.left(damaged.size() - 12); // cut, and the server says nothing
        int served = 0;
        FakeHttpServer server;
        server.handle([&](const FakeHttpServer::Request &request) {
            if (request.path() == "/data/openfoodfacts-products.jsonl.gz") {
                const bool bad = served < damagedServings;
                ++served;
                return serveFile(request, bad ? damaged : good,
                                 "\"v" + QByteArray::number(served) + '"');
            }
            return FakeHttpServer::respond(404, "not found", "text/plain");
        });
        writeFile(dir.file(u"lintavo.ini"_s), "[OpenFoodFacts]\r\nEnabled=0\r\nExportUrl=" +
                                                  server.url(u"/data/"_s).toEncoded() + "\r\n");
        const CliRun run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, u"--full"_s});
        QCOMPARE(run.exitCode, status);
        QVERIFY2(run.err.contains("загружается заново"), run.err.constData());
        QCOMPARE(served, 2);
        if (status != 0)
            QVERIFY2(run.err.contains("после новой загрузки"), run.err.constData());
        QCOMPARE(QDir(dir.file(u"openfoodfacts"_s)).entryList(QDir::Files), QStringList());
    }

    // --full takes the export and its checksum; --update then takes the
    // deltas after it in name order, and only those; a gap between the last
    // import and the oldest delta asks for a full import.
    void fullThenUpdate()
    {
        BackendFixture f(u"sqlite"_s, nullptr);
        const ExeDir &dir = f.dir();
        const QString a = gtin13(u"460123456789"_s);
        const QString b = gtin13(u"460765432101"_s);
        const QByteArray full = gzip(doc(a, 1000, u"first"_s));
        const QByteArray delta1 = gzip(doc(a, 1500, u"second"_s));
        const QByteArray delta2 = gzip(doc(b, 2500, u"other"_s));
        const QByteArray d1 = "openfoodfacts_products_0900_1600.json.gz";
        const QByteArray d2 = "openfoodfacts_products_1600_2600.json.gz";
        QByteArray index = d1 + '\n';
        FakeHttpServer server;
        server.handle([&](const FakeHttpServer::Request &request) {
            const QByteArray path = request.path();
            if (path == "/data/openfoodfacts-products.jsonl.gz")
                return serveFile(request, full, "\"f\"");
            if (path == "/data/openfoodfacts-products.jsonl.gz.sha256sum")
                return FakeHttpServer::respond(
                    200, sha256(full) + "  openfoodfacts-products.jsonl.gz\n", "text/plain");
            if (path == "/data/delta/index.txt")
                return FakeHttpServer::respond(200, index, "text/plain");
            if (path == "/data/delta/" + d1)
                return serveFile(request, delta1, "\"1\"");
            if (path == "/data/delta/" + d2)
                return serveFile(request, delta2, "\"2\"");
            return FakeHttpServer::respond(404, "not found", "text/plain");
        });
        QFile ini(dir.file(u"lintavo.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[OpenFoodFacts]\r\nEnabled=0\r\nExportUrl=" +
                  server.url(u"/data/"_s).toEncoded() + "\r\n");
        ini.close();
        const auto nameOf = [&](const QString &code) {
            return f
                .scalar(u"SELECT param2 FROM item WHERE gtin = '%1' AND ind_name = "
                        "(SELECT id_tag FROM tag WHERE tag_name = 'off:product_name')"_s.arg(code))
                .toString();
        };

        // Before any full import, an update cannot start.
        CliRun run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, u"--update"_s});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("--full"), run.err.constData());

        run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, u"--full"_s});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.out.startsWith("прочитано 1 · записано 1 "), run.out.constData());
        QCOMPARE(nameOf(a), u"first"_s);
        QVERIFY2(!run.err.contains("не проверен"), run.err.constData());
        // Imported, the download is removed.
        QCOMPARE(QDir(dir.file(u"openfoodfacts"_s)).entryList(QDir::Files), QStringList());

        run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, u"--update"_s, u"--keep"_s});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(nameOf(a), u"second"_s);
        QVERIFY(QFile::exists(dir.file(u"openfoodfacts/"_s + QString::fromLatin1(d1))));
        // No checksum published for the deltas: said, not refused.
        QVERIFY2(run.err.contains("не проверен"), run.err.constData());

        index += d2 + '\n';
        const qsizetype asked = server.requests.size();
        run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, u"--update"_s});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(nameOf(b), u"other"_s);
        QStringList paths;
        for (qsizetype i = asked; i < server.requests.size(); ++i)
            paths << QString::fromLatin1(server.requests[i].path());
        QVERIFY2(!paths.contains(u"/data/delta/"_s + QString::fromLatin1(d1)),
                 qPrintable(paths.join(u' ')));

        run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, u"--update"_s});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("новых файлов изменений нет"), run.err.constData());

        // Two weeks on: the index no longer reaches back to what was
        // imported.
        index = "openfoodfacts_products_5000_6000.json.gz\n";
        run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, u"--update"_s});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("нужна полная загрузка"), run.err.constData());

        run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, u"--update"_s, u"file.gz"_s});
        QCOMPARE(run.exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestExportDownload)
#include "tst_export_download.moc"
