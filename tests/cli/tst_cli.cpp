/*
 * Tests the command-line program at three levels: single functions such as the check-digit test
 * and the argument parser, whole commands run in this process, and the installed program run as a
 * process of its own. A test fills an ExeDir with database rows, writes a lintavo.ini that leads
 * the services to a local FakeHttpServer, runs a command, and then judges the exit status, both
 * output streams and the requests the server recorded. The settings have to be on disk before the
 * run starts. In-process runs go through runHere(), which keeps this thread's event loop turning
 * so that the fake server can answer. The installed program is used where signals, pipes, a full
 * disk or the process's own standard error matter.
 */
#include "cli/batch_lookup.h"
#include "cli/cli_options.h"
#include "cli/code_input.h"
#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/progress_line.h"
#include "cli_support.h"
#include "codes/gtin.h"
#include "core/app_core.h"
#include "fake_http_server.h"
#include "offimport/off_import.h"
#include "process_signal.h"
#include "soap_answer.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <QTimer>
#include <csignal>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// The rows of a CSV text, read by PHP's CSV reader (RFC 4180 quoting).
QList<QStringList> csvRows(const QByteArray &csv)
{
    // A reader independent of the program checks its quoting. A quoted cell may hold a line break,
    // as the product name in formats() does, so splitting the text at line ends would cut one row
    // in two.
    QProcess php;
    php.start(u"php"_s, {u"-r"_s, u"$rows = []; while (($r = fgetcsv(STDIN, null, ',', '\"', '')) "
                                  "!== false) $rows[] = $r; echo json_encode($rows);"_s});
    php.write(csv);
    // Gives the script its end of input; without it the read loop in PHP would go on waiting and
    // the wait below would run into its 30 seconds.
    php.closeWriteChannel();
    if (!php.waitForFinished(30000))
        qFatal("php did not finish");
    QList<QStringList> rows;
    // The rows come back as one JSON array of arrays. Output that is not JSON gives no rows at
    // all, which is why callers read the first row with value(0), not with an index that would
    // assert.
    for (const QJsonValue &row : QJsonDocument::fromJson(php.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// Turns company or item lines into "tag=value" strings, so that one comparison covers tags, values
// and their order: a line with the tag gln and the value 4600000000015 becomes
// "gln=4600000000015". A missing key leaves its half empty.
QStringList values(const QJsonArray &lines)
{
    QStringList out;
    for (const QJsonValue &line : lines)
        out << line[u"tag"].toString() + u'=' + line[u"value"].toString();
    return out;
}

// lintavo.ini pointing GEPIR and Open Food Facts at the server.
void pointAt(const ExeDir &dir, const FakeHttpServer &server, bool openFoodFacts)
{
    // One server plays all the services, and tests tell them apart by path: /ru and /other are the
    // registry's two routers, /api/v3/product/ is Open Food Facts, and /ean is what formats()
    // checks was never requested.
    const QByteArray base = server.url(QString()).toEncoded();
    writeFile(dir.file(u"lintavo.ini"_s),
              "[Gepir]\r\nRouterRussia=" + base + "/ru\r\nRouterOther=" + base +
                  "/other\r\n[Service]\r\nUrl=" + base +
                  "\r\n[OpenFoodFacts]\r\nEnabled=" + (openFoodFacts ? "1" : "0") +
                  "\r\nUrl=" + base + "\r\n[Network]\r\nConnectTimeout=5\r\nTransferTimeout=5\r\n");
}

// Runs a command of lintavo-cli in this process, on a thread of its own
// while this thread's event loop serves the fake servers, on the program
// in dir.
CliRun runHere(const ExeDir &dir, const QStringList &args, const QByteArray &input = {})
{
    // The thread's function holds references to the result and the buffers, so they are declared
    // before the thread and outlive it.
    CliRun r;
    QBuffer out, err, in;
    in.setData(input);
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    in.open(QIODevice::ReadOnly);
    // The usage error is caught inside the thread's function, because an exception that leaves it
    // would end the whole test program. It becomes a message on err and status 2, so callers see a
    // refused command line as an ordinary CliRun.
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            const CliCommand command = parseCommandLine(QStringList{u"lintavo-cli"_s} + args);
            CommandStreams io{out, err, &in};
            r.exitCode = makeCommand(command, dir.path())->run(io);
        } catch (const UsageError &e) {
            writeError(err, e.message());
            r.exitCode = 2;
        }
    }));
    QEventLoop loop;
    // Connected before the start, or a command that ends quickly could finish unheard and the loop
    // would never quit. The signal comes from the other thread, so the quit is queued to this one
    // and takes effect even if it is posted before exec() begins.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    // finished is emitted while the thread is still winding down; the join makes sure that nothing
    // writes to the result or the buffers when they are read below.
    thread->wait();
    r.out = out.data();
    r.err = err.data();
    return r;
}

// A successful registry answer with one company line, giving two values to store: partyName and
// gln. The arguments go into the XML as they are, so they must hold no markup characters.
QByteArray partyAnswer(const QByteArray &name, const QByteArray &gln)
{
    return envelope(returnCode(0), partyBody("<partyDataLine><partyName>" + name +
                                             "</partyName><gln>" + gln + "</gln></partyDataLine>"));
}

// The product half of a registry find. Tests that expect a full find queue it after partyAnswer()
// on the same route, as the party request comes first.
QByteArray itemAnswer(const QByteArray &name)
{
    return envelope(returnCode(0),
                    itemBody("<itemDataLine><itemName>" + name + "</itemName></itemDataLine>"));
}

// A recorded answer for an unknown product. A missing data file stops the whole program through
// qFatal, since a test fed an empty answer would fail for a misleading reason.
QByteArray offNotFound()
{
    QFile f(QFINDTESTDATA("../sources/data/off_v3_not_found_12345678.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no Open Food Facts answer");
    return f.readAll();
}

// The recorded answer for the code that formats() looks up as byOff; the company and product lines
// expected there depend on this file's content.
QByteArray offAnswer()
{
    QFile f(QFINDTESTDATA("../sources/data/off_v3_3154230805984_found.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no Open Food Facts answer");
    return f.readAll();
}

} // namespace

// The class has no fields: tests build their own folder and server, so they can run alone or in
// any order. Database connection names are shared by the whole process, which is why the tests
// that open a connection remove it again under the same name.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    // --- pieces ------------------------------------------------------------------

    void gtinChecks_data()
    {
        // The check digit brings the weighted sum up to a multiple of ten, with weights 3 and 1
        // alternating from the right. For 460123456789 the sum is 24 + 3 * 31 = 117, so the digit
        // is 3; that makes 4601234567893 valid and 4601234567890, further down, invalid.
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::newRow("EAN-13") << u"4601234567893"_s << true;
        QTest::newRow("EAN-8") << u"96385074"_s << true;
        QTest::newRow("UPC-A") << u"036000291452"_s << true;
        QTest::newRow("GTIN-14") << u"10012345678902"_s << true;
        QTest::newRow("wrong check digit") << u"4601234567890"_s << false;
        QTest::newRow("11 digits") << u"46012345678"_s << false;
        // Thirteen characters, so the length is right and only the letter can be the cause of the
        // refusal.
        QTest::newRow("letters") << u"46012345678a3"_s << false;
        QTest::newRow("empty") << QString() << false;
        // The valid EAN-13 of the first row written in Arabic-Indic digits. Unicode counts them as
        // digits too, so a check built on QChar::isDigit() would let them through; only 0 to 9 may
        // pass.
        QTest::newRow("other digits") << u"٤٦٠١٢٣٤٥٦٧٨٩٣"_s << false;
    }
    void gtinChecks()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        // gtinProblem() returns the reason for a refusal, and an empty text means that the code is
        // valid.
        QCOMPARE(gtinProblem(code).isEmpty(), valid);
    }

    // The reason names the count in its right form.
    void gtinProblemCountsDigits()
    {
        // Russian has three forms here: 1 цифра, 3 цифры, 11 цифр. Eleven is the trap, because it
        // ends in 1 but does not take the form of 1, so a rule that looks at the last digit alone
        // would fail the third line.
        QCOMPARE(gtinProblem(u"123"_s), u"в коде 3 цифры, а в GTIN их 8, 12, 13 или 14"_s);
        QCOMPARE(gtinProblem(u"1"_s), u"в коде 1 цифра, а в GTIN их 8, 12, 13 или 14"_s);
        QCOMPARE(gtinProblem(u"12345678901"_s), u"в коде 11 цифр, а в GTIN их 8, 12, 13 или 14"_s);
    }

    // Blank lines and lines starting with # give no code, and spaces, tabs and the CR of a CR LF
    // ending are cut from both ends.
    void codesFromLinesTrims()
    {
        const auto codesFromLines = [](const QByteArray &text) {
            QBuffer buffer;
            buffer.setData(text);
            buffer.open(QIODevice::ReadOnly);
            QStringList codes;
            readCodes(buffer, codes);
            return codes;
        };
        // Six lines give three codes. The last line has no line end and must still be read.
        QCOMPARE(codesFromLines("4601234567893\r\n\r\n# a comment\r\n  96385074 \t\r\n\n"
                                "036000291452"),
                 (QStringList{u"4601234567893"_s, u"96385074"_s, u"036000291452"_s}));
        QCOMPARE(codesFromLines(""), QStringList());
    }

    // The outcome column picks the branch in commandLines(). Whatever is not usage, version or
    // help is checked there as the full lookup row, so a new kind of outcome needs a branch of its
    // own.
    void commandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("outcome"); // usage, help, version, lookup
        QTest::newRow("nothing") << QStringList() << u"usage"_s;
        QTest::newRow("unknown command") << QStringList{u"find"_s, u"1"_s} << u"usage"_s;
        QTest::newRow("unknown option")
            << QStringList{u"lookup"_s, u"--fast"_s, u"1"_s} << u"usage"_s;
        QTest::newRow("no codes") << QStringList{u"lookup"_s} << u"usage"_s;
        QTest::newRow("jobs 0") << QStringList{u"lookup"_s, u"--jobs"_s, u"0"_s, u"1"_s}
                                << u"usage"_s;
        // One above the limit: 0 and 33 are refused, while 32 is accepted in the last row, which
        // fixes the upper end of the range as inclusive.
        QTest::newRow("jobs 33") << QStringList{u"lookup"_s, u"--jobs=33"_s, u"1"_s} << u"usage"_s;
        QTest::newRow("bad format")
            << QStringList{u"lookup"_s, u"--format=xml"_s, u"1"_s} << u"usage"_s;
        QTest::newRow("help") << QStringList{u"--help"_s} << u"help"_s;
        QTest::newRow("lookup help") << QStringList{u"lookup"_s, u"--help"_s} << u"help"_s;
        QTest::newRow("version") << QStringList{u"--version"_s} << u"version"_s;
        // Mixes both ways of giving a value, --jobs=32 and --format csv. The lone "-" stands for
        // standard input and must not end up among the codes, which are expected to hold just "1".
        QTest::newRow("lookup") << QStringList{u"lookup"_s, u"--jobs=32"_s, u"--format"_s,
                                               u"csv"_s,    u"--offline"_s, u"1"_s,
                                               u"-"_s}
                                << u"lookup"_s;
    }
    void commandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, outcome);
        // The parser takes the list as a program receives it, with the program's name first.
        args.prepend(u"lintavo-cli"_s);
        if (outcome == u"usage") {
            // A refused command line ends the test here; parsing it again below would throw out of
            // the test function.
            QVERIFY_THROWS_EXCEPTION(UsageError, parseCommandLine(args));
            return;
        }
        const CliCommand c = parseCommandLine(args);
        if (outcome == u"version") {
            QCOMPARE(c.kind, CliCommand::Kind::Version);
            QCOMPARE(c.text, u"lintavo-cli 2.0\n"_s);
        } else if (outcome == u"help") {
            QCOMPARE(c.kind, CliCommand::Kind::Help);
            QVERIFY(c.text.contains(u"lookup"_s));
        } else {
            QCOMPARE(c.kind, CliCommand::Kind::Lookup);
            QCOMPARE(c.lookup.search.jobs, 32);
            QCOMPARE(c.lookup.search.format, OutputFormat::Csv);
            QVERIFY(c.lookup.search.offline);
            QVERIFY(c.lookup.readStdin);
            QCOMPARE(c.lookup.codes, QStringList{u"1"_s});
        }
    }

    void progressTextSaysWhereTheBatchIs()
    {
        // 50 codes in 10 seconds make 5.0 a second, and the 150 left take 150 / 5 = 30 seconds,
        // shown as 0:30. The failed count is the one printed as "не найдено".
        BatchProgress p;
        p.done = 50;
        p.total = 200;
        p.found = 40;
        p.failed = 10;
        QCOMPARE(progressText(p, 10.0),
                 u"50/200 · найдено 40 · не найдено 10 · 5.0 кодов/с · осталось 0:30"_s);
        // The codes left to ask wait for a service's budget: the time left
        // counts the wait, not the pace of the codes answered at once.
        p.budgetMs = 300000;
        // 300000 ms are 300 seconds, so 5:00 replaces the 0:30 that the pace alone would give. The
        // pace shown stays at 5.0.
        QCOMPARE(progressText(p, 10.0),
                 u"50/200 · найдено 40 · не найдено 10 · 5.0 кодов/с · осталось 5:00"_s);

        // An import: a bar of the file's bytes, the products in their form.
        ImportProgress i;
        // 250 of 1000 bytes are 25%, which fills 5 of the bar's 20 cells. At 25 bytes a second the
        // other 750 take 30 seconds. 22 products in 10 seconds are 2.2 a second, printed as 2.
        i.bytesRead = 250;
        i.bytesTotal = 1000;
        i.products = 22;
        QCOMPARE(importProgressText(i, 10.0),
                 u"[#####---------------] 25% · осталось 0:30 · 22 товара · 2 товаров/с"_s);
        // With the total unknown there is nothing to measure against, so the bar, the percentage
        // and the time left are dropped and only the count and the pace remain. 21 takes the
        // singular form, товар.
        i.bytesTotal = -1; // a pipe
        i.products = 21;
        QCOMPARE(importProgressText(i, 10.0), u"21 товар · 2 товаров/с"_s);
    }

    // The time left of a batch, against local stand-ins of the services: the
    // registry answers at a steady pace and knows 99 codes of 100; Open Food
    // Facts is asked about the hundredth, within its budget (15 a minute).
    // A fifth of the way in, the time said is within a factor of 1.5 of the
    // time the rest then takes: the budget counts only for the codes that
    // will need it.
    void timeLeftIsNearTheRealTime()
    {
        ExeDir dir;
        FakeHttpServer server;
        // Captures the eight digits after 4604, which are the loop index used to build the codes
        // below. An index divisible by 100 is unknown to the registry: 0, 100 and so on to 900,
        // ten codes of the thousand.
        static const QRegularExpression requested(u"<requestedGtin>4604(\\d{8})"_s);
        // The order of the checks matters. Product requests are answered before the sleep, so only
        // the registry is slowed, and unknown codes are sorted out before the party and item
        // answers are chosen.
        server.handle([](const FakeHttpServer::Request &r) {
            if (r.path().startsWith("/api/v3/product/"))
                return FakeHttpServer::respond(404, offNotFound(), "application/json");
            QThread::msleep(2); // the registry's pace
            const auto match = requested.match(QString::fromLatin1(r.body));
            if (match.hasMatch() && match.captured(1).toInt() % 100 == 0)
                return FakeHttpServer::respond(200, envelope(returnCode(8), ""));
            // Party and item requests arrive at the same address, and the SOAP action header is
            // what tells them apart.
            if (r.headers.value("soapaction").contains("GetItemByGTIN"))
                return FakeHttpServer::respond(200, itemAnswer("Хлеб"));
            return FakeHttpServer::respond(200, partyAnswer("Заря", "4600000000015"));
        });
        const QByteArray base = server.url(QString()).toEncoded();
        writeFile(dir.file(u"lintavo.ini"_s),
                  "[Gepir]\r\nRouterRussia=" + base + "/ru\r\n[Service]\r\nUrl=" + base +
                      "\r\n[OpenFoodFacts]\r\nEnabled=1\r\nUrl=" + base + "\r\n");
        QStringList codes;
        for (int i = 0; i < 1000; ++i)
            codes << gtin13(u"4604%1"_s.arg(i, 8, 10, QLatin1Char('0')));
        QBuffer messages;
        messages.open(QIODevice::WriteOnly);
        StreamSink sink(messages);
        AppCore core(dir.path(), sink);
        QVERIFY(core.openDatabase());
        core.loadTags();
        core.loadSettings();
        QElapsedTimer clock;
        // Negative means that no estimate has been taken yet, which is also what the check after
        // the run looks for.
        double said = -1;
        qint64 saidAt = 0;
        // The batch blocks its thread until the last code is done, so it cannot run here: this
        // thread has to stay in its event loop for the server.
        const std::unique_ptr<QThread> run(QThread::create([&] {
            BatchLookup batch(core, {false, 4, nullptr});
            clock.start();
            batch.run(
                codes, [](const CodeResult &) {},
                [&](const BatchProgress &p) {
                    // Takes the first report at or past 200 of the 1000 codes, even if no report
                    // carries exactly 200, and ignores later ones. The time is noted with the
                    // estimate, as the remaining time is measured from that moment.
                    if (said < 0 && p.done >= 200) {
                        saidAt = clock.elapsed();
                        said = secondsLeft(p, double(saidAt) / 1000);
                    }
                });
        }));
        QEventLoop loop;
        QObject::connect(run.get(), &QThread::finished, &loop, &QEventLoop::quit);
        run->start();
        loop.exec();
        run->wait();
        // The thread has been joined, so said and saidAt can be read without a lock. What is left
        // is the time from the estimate to the end of the run.
        const double took = double(clock.elapsed() - saidAt) / 1000;
        qInfo("time left said %.1f s, the rest took %.1f s", said, took);
        QVERIFY(said > 0);
        // The bound works in both directions: an estimate of 10 seconds passes if the rest took
        // between about 6.7 and 15 seconds.
        QVERIFY2(said <= took * 1.5 && said * 1.5 >= took,
                 qPrintable(u"said %1 s, took %2 s"_s.arg(said).arg(took)));
    }

    // --- the program --------------------------------------------------------------

    // Stored, found by GEPIR, found by Open Food Facts, not found and invalid
    // codes in each format; the output keeps the input order.
    void formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("json") << u"json"_s;
        QTest::newRow("csv") << u"csv"_s;
        QTest::newRow("text") << u"text"_s;
    }
    void formats()
    {
        QFETCH(QString, format);
        ExeDir dir;
        // The codes are chosen by how they should be answered, and their prefixes also decide the
        // expected country: 460 gives Россия and 315 gives Франция. gtin13() completes twelve
        // digits with their check digit.
        const QString stored = u"4601234567893"_s;
        const QString byGepir = gtin13(u"460765432101"_s);
        const QString byOff = u"3154230805984"_s;
        const QString unknown = gtin13(u"400000000000"_s);
        // The numbers 10 and 210 select the tag of a stored line; here they come out as the
        // company's partyName and the product's name. The product name holds quotes and a line
        // break on purpose, to put the CSV quoting to the test.
        dir.addLine(u"data"_s, stored, 10, u"Ромашка, ООО"_s);
        dir.addLine(u"item"_s, stored, 210, u"Сок \"Яблоко\"\nсветлый"_s);
        FakeHttpServer server;
        // The answers of a route are given in turn: the party request gets the first, the item
        // request the second. Swapped, neither request would find the lines it looks for.
        server.route("/ru", {FakeHttpServer::respond(200, partyAnswer("Заря", "4600000000015")),
                             FakeHttpServer::respond(200, itemAnswer("Хлеб"))});
        server.route("/other", {FakeHttpServer::respond(200, envelope(returnCode(8), ""))});
        server.route("/api/v3/product/" + byOff.toLatin1(),
                     {FakeHttpServer::respond(200, offAnswer(), "application/json")});
        server.route("/api/v3/product/" + unknown.toLatin1(),
                     {FakeHttpServer::respond(
                         404, R"({"status":"failure","result":{"id":"product_not_found"}})",
                         "application/json")});
        pointAt(dir, server, true);
        // Two workers may finish their codes in a different order from the one given, so the
        // checks on order below are not met by chance.
        const CliRun run = runHere(dir, {u"lookup"_s, u"--format"_s, format, u"--jobs"_s, u"2"_s,
                                         stored, byGepir, u"123"_s, byOff, unknown});
        // Three codes are found, but one is invalid and one unknown, and either is enough for
        // status 1.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.isEmpty(), run.err.constData()); // no terminal: no progress line
        // Nothing was reported to the maker's service.
        for (const auto &r : server.requests)
            QVERIFY(!r.path().startsWith("/ean"));

        if (format == u"json") {
            const QList<QJsonObject> out = jsonLines(run.out);
            QCOMPARE(out.size(), 5);
            QCOMPARE(out[0][u"source"].toString(), u"stored"_s);
            QCOMPARE(out[0][u"country"].toString(), u"Россия"_s);
            QCOMPARE(values(out[0][u"company"].toArray()),
                     QStringList{u"partyName=Ромашка, ООО"_s});
            QCOMPARE(out[0][u"item"][0][u"description"].toString(), u"Наименование товара"_s);
            QVERIFY(out[0][u"error"].isNull());
            QCOMPARE(out[1][u"source"].toString(), u"gepir"_s);
            QCOMPARE(values(out[1][u"company"].toArray()),
                     (QStringList{u"partyName=Заря"_s, u"gln=4600000000015"_s}));
            QCOMPARE(values(out[1][u"item"].toArray()), QStringList{u"itemName=Хлеб"_s});
            QCOMPARE(out[2][u"code"].toString(), u"123"_s);
            QCOMPARE(out[2][u"valid"].toBool(), false);
            QCOMPARE(out[2][u"source"].toString(), u"none"_s);
            QVERIFY(!out[2][u"error"].toString().isEmpty());
            QCOMPARE(out[3][u"source"].toString(), u"openfoodfacts"_s);
            QCOMPARE(out[3][u"country"].toString(), u"Франция"_s);
            QVERIFY(values(out[3][u"company"].toArray()).contains(u"partyName=HERTA SAS"_s));
            QCOMPARE(out[3][u"item"][0][u"tag"].toString(), u"off:product_name"_s);
            QCOMPARE(out[4][u"source"].toString(), u"none"_s);
            // Both this code and 123 have the source none; the valid field separates a well-formed
            // code nobody knows from one that was never looked up.
            QCOMPARE(out[4][u"valid"].toBool(), true);
            QVERIFY(out[4][u"error"].toString().contains(u"не найдена"_s));
        } else if (format == u"csv") {
            const QList<QStringList> rows = csvRows(run.out);
            QCOMPARE(rows.value(0),
                     (QStringList{u"code"_s, u"valid"_s, u"country"_s, u"source"_s, u"table"_s,
                                  u"tag"_s, u"description"_s, u"value"_s, u"outcome"_s}));
            // Rows without a line to show, such as the invalid code's, keep all nine cells, so
            // that columns do not shift for a reader of the file.
            for (const QStringList &row : rows)
                QCOMPARE(row.size(), 9);
            QCOMPARE(rows[1],
                     (QStringList{stored, u"true"_s, u"Россия"_s, u"stored"_s, u"company"_s,
                                  u"partyName"_s, u"Наименование предприятия"_s, u"Ромашка, ООО"_s,
                                  u"found"_s}));
            // Cell 7 is the value column. The quotes and the line break have to come back exactly
            // as stored.
            QCOMPARE(rows[2][7], u"Сок \"Яблоко\"\nсветлый"_s);
            // A code has one row for each of its lines, so neighbouring rows with the same code
            // are folded into one entry. If a code's rows were torn apart by another's, it would
            // appear twice and the comparison would fail.
            QStringList order;
            for (const QStringList &row : rows.mid(1))
                if (order.isEmpty() || order.last() != row[0])
                    order << row[0];
            QCOMPARE(order, (QStringList{stored, byGepir, u"123"_s, byOff, unknown}));
            // With the header at index 0, the two stored rows are 1 and 2 and the three GEPIR rows
            // (partyName, gln, itemName) are 3 to 5, which puts the invalid code at 6. Its country
            // is still filled in, from the prefix alone.
            const QStringList invalid = rows[1 + 2 + 3]; // after stored (2) and GEPIR (3) rows
            QCOMPARE(invalid, (QStringList{u"123"_s, u"false"_s, u"США"_s, u"none"_s, QString(),
                                           QString(), QString(), QString(), u"invalid"_s}));
        } else {
            const QString text = QString::fromUtf8(run.out);
            QVERIFY(text.contains(stored + u" — Россия — из базы данных"_s));
            QVERIFY(text.contains(u"    Наименование предприятия: Ромашка, ООО"_s));
            QVERIFY(text.contains(byGepir + u" — Россия — найден в GEPIR"_s));
            QVERIFY(text.contains(u"123 — неверный код"_s));
            QVERIFY(text.contains(byOff + u" — Франция — найден в Open Food Facts"_s));
            QVERIFY(text.indexOf(stored) < text.indexOf(byGepir));
            // The space after 123 matters: those three digits also occur inside 4601234567893, so
            // a search without it would hit the first line of the output.
            QVERIFY(text.indexOf(byGepir) < text.indexOf(u"123 "_s));
        }
    }

    // Open Food Facts asks for a pause: the rest of the batch is busy at
    // once, not each code waiting the pause out; the run says so (status 1).
    // An answer that cannot be stored is said with the database's message.
    void busyServiceAndUnstoredAnswers()
    {
        ExeDir dir;
        const QStringList codes{gtin13(u"460000000011"_s), gtin13(u"460000000012"_s),
                                gtin13(u"460000000013"_s)};
        FakeHttpServer server;
        for (int i = 0; i < 3; ++i)
            server.route("/ru", {FakeHttpServer::respond(200, envelope(returnCode(8), ""))});
        for (const QString &code : codes)
            server.route("/api/v3/product/" + code.toLatin1(),
                         {FakeHttpServer::respond(429, "slow down")});
        pointAt(dir, server, true);
        // One worker makes the count exact: the second code starts only after the pause was asked
        // for on the first. With more workers, several requests could already be on their way.
        CliRun run =
            runHere(dir, QStringList{u"lookup"_s, u"--jobs=1"_s, u"--format=json"_s} + codes);
        QCOMPARE(run.exitCode, 1);
        int asked = 0;
        // A comparison adds 0 or 1, so this counts the requests for products among all those
        // recorded.
        for (const auto &r : server.requests)
            asked += r.path().startsWith("/api/v3/product/");
        QCOMPARE(asked, 1);
        const QList<QJsonObject> lines = jsonLines(run.out);
        QCOMPARE(lines.size(), 3);
        for (const QJsonObject &o : lines) {
            QVERIFY2(o[u"error"].toString().contains(u"занят"_s),
                     qPrintable(o[u"error"].toString()));
            // The registry answered "unknown" before the busy service.
            QCOMPARE(o[u"outcome"].toString(), u"not found"_s);
        }

        // The database refuses every new line: the code is not "not found",
        // and the run ends as a database failure does (status 2).
        dir.exec(u"CREATE TRIGGER refuse BEFORE INSERT ON data "
                 "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"_s);
        // A second server, so that the requests and leftover answers of the first part play no
        // role. Open Food Facts is off this time: the registry finds the code and only the storing
        // can fail.
        FakeHttpServer registry;
        registry.route("/ru", {FakeHttpServer::respond(200, partyAnswer("Заря", "4600000000015")),
                               FakeHttpServer::respond(200, itemAnswer("Хлеб"))});
        pointAt(dir, registry, false);
        run = runHere(dir, {u"lookup"_s, u"--format=json"_s, codes[0]});
        QCOMPARE(run.exitCode, 2);
        const QJsonObject answer = jsonLines(run.out).value(0);
        // The trigger's own text has to reach the user; an error that said merely that storing
        // failed would not pass.
        QVERIFY2(answer[u"error"].toString().contains(u"disk is full"_s), run.out.constData());
        QCOMPARE(answer[u"outcome"].toString(), u"database"_s);
    }

    // Nobody could be asked (every service unreachable): not "not found",
    // status 3; with other codes the worst status wins, 2 over 3 over 1.
    void unreachableIsNotUnknown()
    {
        ExeDir dir;
        dir.addLine(u"data"_s, u"4601234567893"_s, 10, u"Co"_s);
        // Finds a port where nobody listens: the system hands the probe a free one, the number is
        // noted, and the probe closes at the end of the block. Connections to it are then refused.
        quint16 closed = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closed = probe.serverPort();
        }
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(closed);
        // Written by hand because pointAt() needs a running server. All the addresses lead to the
        // closed port, so no service is left that could give a real answer.
        writeFile(dir.file(u"lintavo.ini"_s),
                  "[Gepir]\r\nRouterRussia=" + base + "/ru\r\nRouterOther=" + base +
                      "/other\r\n[Service]\r\nUrl=" + base + "\r\n[OpenFoodFacts]\r\nUrl=" + base +
                      "\r\n[Network]\r\nConnectTimeout=2\r\nTransferTimeout=2\r\n");
        const QString unknown = gtin13(u"460000000021"_s);
        CliRun run = runHere(dir, {u"lookup"_s, u"--format=json"_s, unknown});
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(jsonLines(run.out).value(0)[u"outcome"].toString(), u"unreachable"_s);
        run = runHere(dir, {u"lookup"_s, unknown});
        // The text output must keep the two cases apart in words as well: it says that asking
        // failed and must not claim that the code was not found.
        QVERIFY2(run.out.contains("не удалось спросить") && !run.out.contains("не найден"),
                 run.out.constData());
        // With a stored code and an invalid one: still 3.
        run = runHere(
            dir, {u"lookup"_s, u"--format=csv"_s, u"4601234567893"_s, unknown, u"4601234567890"_s});
        // The three codes alone would give 0, 3 and 1.
        QCOMPARE(run.exitCode, 3);
        const QList<QStringList> rows = csvRows(run.out);
        QCOMPARE(rows.value(0).last(), u"outcome"_s);
        QStringList outcomes; // each code's, once
        QString previous;
        // Takes the outcome from the first row of each code and skips its further rows. It relies
        // on a code's rows standing together, as formats() checks.
        for (const QStringList &row : rows.mid(1)) {
            if (row.value(0) != previous)
                outcomes << row.last();
            previous = row.value(0);
        }
        QCOMPARE(outcomes, (QStringList{u"found"_s, u"unreachable"_s, u"invalid"_s}));
    }

    void worstStatusWins_data()
    {
        // The ranking is 2, 3, 1, 0 and so not numeric: for 3, 2, 3 a plain maximum would answer 3
        // where 2 is expected.
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("worst");
        QTest::newRow("all found") << QList<int>{0, 0} << 0;
        QTest::newRow("unknown") << QList<int>{0, 1, 0} << 1;
        QTest::newRow("unreachable over unknown") << QList<int>{1, 3, 1} << 3;
        QTest::newRow("database over unreachable") << QList<int>{3, 2, 3} << 2;
    }
    void worstStatusWins()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, worst);
        // Folds the statuses one at a time from 0, as a run meets its codes. The rows with a lower
        // status at the end check that a worse one already seen is not lost.
        int status = 0;
        for (int s : statuses)
            status = worseStatus(status, s);
        QCOMPARE(status, worst);
    }

    // The service's rule (one request per real scan): a run asks it about
    // BatchLimit codes at most; the rest are answered from the database, and
    // one message names the import.
    void batchLimitKeepsTheServicesRule()
    {
        ExeDir dir;
        QStringList codes;
        FakeHttpServer server;
        for (int i = 0; i < 4; ++i) {
            // Eleven digits and the index make the twelve that gtin13() needs, giving four
            // different codes.
            codes << gtin13(u"46000000002"_s + QString::number(i));
            server.route("/ru", {FakeHttpServer::respond(200, envelope(returnCode(8), ""))});
            server.route("/api/v3/product/" + codes.last().toLatin1(),
                         {FakeHttpServer::respond(404, offNotFound())});
        }
        pointAt(dir, server, true);
        QFile ini(dir.file(u"lintavo.ini"_s));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // Puts the limit directly under the section's header in the file that pointAt() wrote. The
        // replacement depends on that header's exact text, CR LF included; if it changed there, no
        // limit would be set and the count below would be off.
        const QByteArray text =
            ini.readAll().replace("[OpenFoodFacts]\r\n", "[OpenFoodFacts]\r\nBatchLimit=2\r\n");
        ini.close();
        writeFile(dir.file(u"lintavo.ini"_s), text);
        const CliRun run =
            runHere(dir, QStringList{u"lookup"_s, u"--jobs=2"_s, u"--format=json"_s} + codes);
        QCOMPARE(run.exitCode, 1);
        int asked = 0;
        for (const auto &r : server.requests)
            asked += r.path().startsWith("/api/v3/product/");
        // Two in total with two workers: the limit belongs to the run and is not granted to each
        // worker.
        QCOMPARE(asked, 2);
        QCOMPARE(jsonLines(run.out).size(), 4);
        // Two codes were left out, yet the message appears once.
        QCOMPARE(run.err.count("BatchLimit"), 1);
        QVERIFY2(run.err.contains("lintavo-cli import openfoodfacts"), run.err.constData());
        // What was and was not asked: the registry was asked about them all.
        QCOMPARE(server.requests.size() - asked, 4);
        QVERIFY2(run.err.contains(u"Open Food Facts спрошен о 2 кодах"_s.toUtf8()) &&
                     run.err.contains(u"о 2 кодах его не спрашивали: они искались только в "
                                      "базе данных и в GEPIR"_s.toUtf8()),
                 run.err.constData());
    }

    // The registry knows the code but none of its company lines has a tag
    // of the dictionary: a find without company lines, its product stored
    // and printed (status 0).
    void registryFindWithNothingToStore()
    {
        ExeDir dir;
        FakeHttpServer server;
        // The first answer holds a tag that is not in the dictionary and a known tag with no
        // value, so neither gives a company line. The item answer follows as in an ordinary find.
        server.route("/ru",
                     {FakeHttpServer::respond(
                          200, envelope(returnCode(0),
                                        partyBody("<partyDataLine><noSuchTag>x</noSuchTag>"
                                                  "<partyName></partyName></partyDataLine>"))),
                      FakeHttpServer::respond(200, itemAnswer("Хлеб"))});
        pointAt(dir, server, false);
        const QString code = gtin13(u"460000000031"_s);
        const CliRun run = runHere(dir, {u"lookup"_s, u"--format=json"_s, code});
        // The registry's answer decides between found and not found, not the number of company
        // lines; judged by the lines, this code would end with status 1.
        QCOMPARE(run.exitCode, 0);
        const QJsonObject o = jsonLines(run.out).value(0);
        QCOMPARE(o[u"outcome"].toString(), u"found"_s);
        QCOMPARE(o[u"source"].toString(), u"gepir"_s);
        QVERIFY(o[u"company"].toArray().isEmpty());
        QCOMPARE(values(o[u"item"].toArray()), QStringList{u"itemName=Хлеб"_s});
        QVERIFY(o[u"error"].isNull());
    }

    // The company lines are stored as the party step ends, before the item
    // request: while that request hangs they are in the database, and its
    // failure keeps them and stores no product line.
    void companyStoredBeforeTheItemRequest()
    {
        ExeDir dir;
        FakeHttpServer server;
        FakeHttpServer::Answer hang;
        hang.mode = FakeHttpServer::Mode::Hang;
        // The first answer completes the party step and the second never comes, which holds the
        // program between the two steps for as long as its transfer timeout allows.
        server.route("/ru",
                     {FakeHttpServer::respond(200, partyAnswer("Заря", "4600000000015")), hang});
        pointAt(dir, server, false);
        const QString code = gtin13(u"460000000032"_s);
        // Started without waiting for its end, since the database has to be looked at while the
        // program is still running.
        auto p = startCli(dir, {u"lookup"_s, u"--format=json"_s, code});
        // Counts the code's rows through a connection opened afresh for each look. -1 means that
        // the table could not be read, so a failed look cannot pass for an empty table.
        const auto stored = [&](const char *table) {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"peek"_s);
            db.setDatabaseName(dir.file(u"data.db"_s));
            int n = -1;
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(u"SELECT count(*) FROM %1 WHERE gtin = ?"_s.arg(QLatin1String(table)));
                q.addBindValue(code);
                if (q.exec() && q.next())
                    n = q.value(0).toInt();
            }
            // removeDatabase() wants no handle or query left on the connection. The query has gone
            // with its block, and this assignment lets go of the last handle.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(u"peek"_s);
            return n;
        };
        // The second request is the item request, so once it has arrived the party step is over
        // and its lines must already be stored.
        QTRY_VERIFY_WITH_TIMEOUT(server.requests.size() == 2, 10000);
        QCOMPARE(p->state(), QProcess::Running); // the item request hangs
        // Two rows, the company's name and its GLN from partyAnswer().
        QCOMPARE(stored("data"), 2);
        // The hanging request ends by the timeout that pointAt() sets, and the run then counts the
        // service as unreachable.
        const CliRun run = finish(*p);
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(jsonLines(run.out).value(0)[u"outcome"].toString(), u"unreachable"_s);
        QCOMPARE(stored("data"), 2);
        QCOMPARE(stored("item"), 0);
    }

    // Codes from arguments, standard input (CR LF) and a file, in that
    // order; --offline asks no server.
    void inputsAndOffline()
    {
        ExeDir dir;
        const QString a = gtin13(u"460000000001"_s);
        const QString b = gtin13(u"460000000002"_s);
        const QString c = gtin13(u"460000000003"_s);
        // Three of the codes are stored and the fourth is not, so the run meets both kinds without
        // a server.
        for (const QString &code : {a, b, c})
            dir.addLine(u"data"_s, code, 10, code);
        const QString unknown = gtin13(u"460000000009"_s);
        FakeHttpServer server;
        pointAt(dir, server, true);
        writeFile(dir.file(u"codes.txt"_s), "# delivery 17\r\n" + c.toLatin1() + "\r\n");
        // Although --input stands first on the command line, its file is read last. Standard input
        // is read where "-" stands among the arguments, and its blank line, padding and CR LF
        // endings must leave no trace in the codes.
        const CliRun run = runHere(dir,
                                   {u"lookup"_s, u"--offline"_s, u"--format=json"_s, u"--input"_s,
                                    dir.file(u"codes.txt"_s), a, u"-"_s},
                                   "\r\n  " + b.toLatin1() + " \r\n" + unknown.toLatin1() + "\r\n");
        QCOMPARE(run.exitCode, 1);
        QStringList codes;
        for (const QJsonObject &o : jsonLines(run.out))
            codes << o[u"code"].toString() + u':' + o[u"source"].toString();
        QCOMPARE(codes, (QStringList{a + u":stored"_s, b + u":stored"_s, unknown + u":none"_s,
                                     c + u":stored"_s}));
        // Holds even though Open Food Facts is enabled and one of the codes is unknown, the case
        // in which a run without --offline would ask.
        QCOMPARE(server.requests.size(), 0);
    }

    // A list longer than one piece of the lookup: every line answered once,
    // in order, across the pieces and on into the file after it.
    void longListInPieces()
    {
        ExeDir dir;
        const QString a = gtin13(u"460000000001"_s);
        const QString c = gtin13(u"460000000003"_s);
        for (const QString &code : {a, c})
            dir.addLine(u"data"_s, code, 10, code);
        const QString unknown = gtin13(u"460000000009"_s);
        const int lines = 25003;
        QByteArray input;
        // The stored code stands at 0, 10000 and 25002 and the unknown one everywhere else. A
        // result that slipped by one place at a seam would therefore show up as a wrong source in
        // the checks below.
        for (int i = 0; i < lines; ++i)
            input += (i == 0 || i == 10000 || i == lines - 1 ? a : unknown).toLatin1() + '\n';
        writeFile(dir.file(u"codes.txt"_s), c.toLatin1() + '\n');
        const CliRun run = runHere(dir,
                                   {u"lookup"_s, u"--offline"_s, u"--format=json"_s, u"-"_s,
                                    u"--input"_s, dir.file(u"codes.txt"_s)},
                                   input);
        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> out = jsonLines(run.out);
        // One result for each line of standard input and one for the single code in the file:
        // 25004.
        QCOMPARE(out.size(), lines + 1);
        for (int i : {0, 10000, lines - 1})
            QCOMPARE(out[i][u"source"].toString(), u"stored"_s);
        // The direct neighbours of the stored places, which must not have taken over their answer.
        for (int i : {1, 9999, 10001, lines - 2})
            QCOMPARE(out[i][u"source"].toString(), u"none"_s);
        QCOMPARE(out.last()[u"code"].toString(), c);
        QCOMPARE(out.last()[u"source"].toString(), u"stored"_s);
    }

    // Marking codes and other scanner texts from a file or standard input:
    // the canonical GTIN is the code; the input, without what identifies one
    // item, is said where it differs; the serial never leaves the program,
    // not even where the GTIN in it is wrong.
    void scannerTexts()
    {
        ExeDir dir;
        dir.addLine(u"data"_s, u"4601234567893"_s, 10, u"Молоко"_s);
        dir.addLine(u"data"_s, u"0036000291452"_s, 10, u"Soup"_s);
        FakeHttpServer server;
        pointAt(dir, server, true);
        // The group separator that closes the serial number in a marking code. It is kept in a
        // variable because a hex escape in a C++ literal takes in all the hex digits that follow,
        // and "93" comes right after it.
        const QByteArray gs("\x1d");
        const CliRun run = runHere(dir, {u"lookup"_s, u"--offline"_s, u"--format=json"_s, u"-"_s},
                                   "0104601234567893215Rx8hE" + gs +
                                       "93dGVz\n036000291452\n4601234567893\n"
                                       "0104601234567890215Rx8hE" +
                                       gs +
                                       "93dGVz\n"
                                       "04606203098180o&zWeIyABr5L2WD\n"
                                       "https://id.gs1.org/01/04601234567890/21/Qz7Wk?17=271231\n");
        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> lines = jsonLines(run.out);
        QCOMPARE(lines.size(), 6);
        // A Digital Link with a wrong check digit: cut before its serial too.
        QVERIFY(!lines[5][u"valid"].toBool());
        // Only the part /21/Qz7Wk is cut from the link; the query after it does not single out one
        // item and stays.
        QCOMPARE(lines[5][u"code"].toString(), u"4601234567890"_s);
        QCOMPARE(lines[5][u"input"].toString(),
                 u"https://id.gs1.org/01/04601234567890?17=271231"_s);
        // Repeated in the text format, which has a writer of its own. Both streams are searched,
        // because a message about the refused code could give the serial away as well.
        const CliRun text = runHere(dir, {u"lookup"_s, u"--offline"_s, u"-"_s},
                                    "https://id.gs1.org/01/04601234567890/21/Qz7Wk\n");
        QCOMPARE(text.exitCode, 1);
        QVERIFY2(!text.out.contains("Qz7Wk") && !text.err.contains("Qz7Wk"), text.out.constData());
        QVERIFY(!run.out.contains("Qz7Wk"));
        // A wrong check digit: refused by its shape, cut before the serial.
        QVERIFY(!lines[3][u"valid"].toBool());
        QCOMPARE(lines[3][u"input"].toString(), u"0104601234567890"_s);
        QVERIFY(!lines[4][u"valid"].toBool());
        QVERIFY(!run.out.contains("o&zWeIy"));
        // After the leading 01 come the fourteen digits 04601234567893; without the first zero
        // they are the stored EAN-13. The input shown ends with those digits, before the 21 that
        // opens the serial.
        QCOMPARE(lines[0][u"code"].toString(), u"4601234567893"_s);
        QCOMPARE(lines[0][u"input"].toString(), u"0104601234567893"_s);
        // A twelve-digit UPC-A becomes thirteen digits by a zero in front, and this is the form in
        // which the row was stored above.
        QCOMPARE(lines[1][u"code"].toString(), u"0036000291452"_s);
        QCOMPARE(lines[1][u"input"].toString(), u"036000291452"_s);
        // The text read is already the canonical code, so the key is left out entirely, not
        // repeated with the same value.
        QVERIFY(!lines[2].contains(u"input"));
        QCOMPARE(lines[2][u"source"].toString(), u"stored"_s);
        QVERIFY(!run.out.contains("5Rx8hE") && !run.err.contains("5Rx8hE"));
        QCOMPARE(server.requests.size(), 0);
    }

    void exitStatuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("setup"); // "", "no database", "valid" (each code is)
        QTest::addColumn<int>("status");
        QTest::newRow("all found")
            << QStringList{u"lookup"_s, u"--offline"_s, u"4601234567893"_s} << QString() << 0;
        // As an EAN-8 the first seven digits, 0425261, have the weighted sum 30 and would need the
        // check digit 0, not 4. Read as UPC-E it expands to 042100005264, whose check digit is 4,
        // so the code is valid and merely not stored.
        QTest::newRow("a UPC-E that is no EAN-8, not stored")
            << QStringList{u"lookup"_s, u"--offline"_s, u"--format"_s, u"csv"_s, u"04252614"_s}
            << u"valid"_s << 1;
        QTest::newRow("one invalid")
            << QStringList{u"lookup"_s, u"--offline"_s, u"4601234567893"_s, u"4601234567890"_s}
            << QString() << 1;
        QTest::newRow("not stored")
            << QStringList{u"lookup"_s, u"--offline"_s, u"96385074"_s} << QString() << 1;
        QTest::newRow("usage") << QStringList{u"lookup"_s, u"--jobs=99"_s, u"96385074"_s}
                               << QString() << 2;
        QTest::newRow("no database")
            << QStringList{u"lookup"_s, u"96385074"_s} << u"no database"_s << 2;
        // An endless stream of zero bytes without a line break: a reader that waited for the end
        // of the line or of the file would never return.
        QTest::newRow("not a list of codes")
            << QStringList{u"lookup"_s, u"--input"_s, u"/dev/zero"_s} << QString() << 2;
        QTest::newRow("unreadable file")
            << QStringList{u"lookup"_s, u"--input"_s, u"/nonexistent/codes.txt"_s} << QString()
            << 2;
    }
    void exitStatuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, setup);
        QFETCH(int, status);
        ExeDir dir;
        dir.addLine(u"data"_s, u"4601234567893"_s, 10, u"Co"_s);
        // Removed after the row was added, so that the folder is complete except for its database.
        if (setup == u"no database")
            QVERIFY(QFile::remove(dir.file(u"data.db"_s)));
        // The installed program is run here, as the process's real exit status and its own
        // standard error are what scripts see.
        const CliRun run = runCli(dir, args);
        QCOMPARE(run.exitCode, status);
        // Looks for the value of the valid column between its commas, which the header row cannot
        // match.
        if (setup == u"valid")
            QVERIFY2(run.out.contains(",true,") && !run.out.contains(",false,"),
                     run.out.constData());
        if (status == 2) {
            QCOMPARE(run.err.count('\n'), 1); // one line on standard error
            QVERIFY(run.err.startsWith("lintavo-cli: "));
            QVERIFY(run.out.isEmpty());
        }
    }

    // A batch of 10,000 codes: every one answered, in order.
    void tenThousandCodes()
    {
        ExeDir dir;
        QByteArray input;
        QStringList codes;
        for (int i = 0; i < 10000; ++i) {
            const QString code = gtin13(u"4601%1"_s.arg(i, 8, 10, QLatin1Char('0')));
            codes << code;
            input += code.toLatin1() + '\n';
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"fill"_s);
            db.setDatabaseName(dir.file(u"data.db"_s));
            QVERIFY(db.open());
            // One transaction for the 5000 inserts; committed one by one, each would wait for the
            // disk.
            db.transaction();
            QSqlQuery q(db);
            q.prepare(u"INSERT INTO data (gtin, ind_name, param2) VALUES (?, 10, 'Co')"_s);
            // Every second code is stored, so the expected source alternates and an answer given
            // to the wrong code would be noticed.
            for (int i = 0; i < codes.size(); i += 2) {
                q.addBindValue(codes[i]);
                QVERIFY(q.exec());
            }
            QVERIFY(db.commit());
            db.close();
        }
        // Outside the block, when the handle and the query are gone; removing a connection that is
        // still in use makes Qt warn and leaves the query broken.
        QSqlDatabase::removeDatabase(u"fill"_s);
        const CliRun run =
            runHere(dir, {u"lookup"_s, u"--offline"_s, u"--format=csv"_s, u"-"_s}, input);
        QCOMPARE(run.exitCode, 1);
        // A plain split is enough here: the stored value has no line break and each code takes one
        // row, so the header and 10000 codes make 10001 lines.
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 10001);
        for (int i = 0; i < codes.size(); ++i) {
            const QByteArray expected =
                codes[i].toLatin1() + ",true,Россия," + (i % 2 ? "none" : "stored");
            QVERIFY2(lines[i + 1].startsWith(QString::fromUtf8(expected).toUtf8()),
                     lines[i + 1].constData());
        }
    }

    // Pictures: what was read, and the codes looked up with the picture's name.
    void decodePictures()
    {
        ExeDir dir;
        dir.addLine(u"data"_s, u"4601234567893"_s, 10, u"Co"_s);
        const QString ean = dir.file(u"label.png"_s);
        // The picture is drawn from twelve digits and is expected to read as 4601234567893, the
        // code stored above.
        QVERIFY(drawEan(ean, u"460123456789"_s));
        const QString text = dir.file(u"notes.png"_s);
        writeFile(text, "not a picture\n");

        CliRun run = runHere(dir, {u"decode"_s, u"--no-lookup"_s, u"--format=json"_s, ean, text});
        // The second file cannot be read as a picture. That gives it an error with its name and
        // the run status 1, but does not keep the first picture from being reported.
        QCOMPARE(run.exitCode, 1);
        QList<QJsonObject> out = jsonLines(run.out);
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0][u"image"].toString(), ean);
        QCOMPARE(out[0][u"symbols"][0][u"format"].toString(), u"EAN-13"_s);
        QCOMPARE(out[0][u"symbols"][0][u"code"].toString(), u"4601234567893"_s);
        QVERIFY(out[0][u"error"].isNull());
        QVERIFY(out[1][u"symbols"].toArray().isEmpty());
        QVERIFY(out[1][u"error"].toString().contains(text));

        run = runHere(dir, {u"decode"_s, u"--offline"_s, u"--format=csv"_s, ean});
        QCOMPARE(run.exitCode, 0);
        const QList<QStringList> rows = csvRows(run.out);
        QCOMPARE(rows.value(0).value(0), u"image"_s);
        // With a lookup, the image column comes in front of the usual ones, so code, valid,
        // country and source move one place to the right.
        QCOMPARE(rows.value(1).mid(0, 5),
                 (QStringList{ean, u"4601234567893"_s, u"true"_s, u"Россия"_s, u"stored"_s}));

        // The unreadable picture now comes first: it still gets a line, with the source none, and
        // the results keep the order of the arguments.
        run = runHere(dir, {u"decode"_s, u"--offline"_s, u"--format=json"_s, text, ean});
        QCOMPARE(run.exitCode, 1);
        out = jsonLines(run.out);
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0][u"image"].toString(), text);
        QCOMPARE(out[0][u"source"].toString(), u"none"_s);
        QCOMPARE(out[1][u"image"].toString(), ean);
        QCOMPARE(out[1][u"source"].toString(), u"stored"_s);
    }

    // A picture's file name is anyone's text: in CSV, as in the text output,
    // what a terminal would obey in it is shown, not sent.
    void pictureNamesInCsv_data()
    {
        QTest::addColumn<QStringList>("options");
        // The two options lead to different tables, the symbols read or the codes looked up, and
        // both carry the file name.
        QTest::newRow("symbols") << QStringList{u"--no-lookup"_s};
        QTest::newRow("codes") << QStringList{u"--offline"_s};
    }
    void pictureNamesInCsv()
    {
        QFETCH(QStringList, options);
        ExeDir dir;
        // ESC ]0; up to BEL is the sequence that sets a terminal's window title, so printing this
        // name unchanged would act on the terminal.
        const QString ean =
            dir.file(u"label"_s + QChar(0x1b) + u"]0;x"_s + QChar(0x07) + u".png"_s);
        QVERIFY(drawEan(dir.file(u"plain.png"_s), u"460123456789"_s));
        QVERIFY(QFile::rename(dir.file(u"plain.png"_s), ean));
        const CliRun run =
            runHere(dir, QStringList{u"decode"_s, u"--format=csv"_s} + options + QStringList{ean});
        QVERIFY2(!run.out.contains('\x1b') && !run.out.contains('\x07'), run.out.constData());
        // Both control characters appear as visible escapes, and the rest of the name is
        // unchanged.
        QVERIFY2(run.out.contains("label\\x1b]0;x\\x07.png,"), run.out.constData());
    }

    // A picture an image library warns about (a damaged text chunk): Qt's
    // warning is not the command line's business and stays off its stderr.
    void qtWarningsStayQuiet()
    {
        ExeDir dir;
        const QString ean = dir.file(u"label.png"_s);
        QVERIFY(drawEan(ean, u"460123456789"_s));
        QFile file(ean);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray png = file.readAll();
        file.close();
        // The size is given because the text contains a zero byte, at which a plain literal would
        // end: 7 characters, the zero and 5 more make 13.
        const QByteArray chunk = "tEXt" + QByteArray("Comment\0hello", 13);
        QByteArray bad(3, '\0'); // the chunk's length, big-endian
        // A PNG length counts the data without the four letters of the chunk's type: 17 - 4 = 13.
        // With a wrong length the reader would lose its place in the file, and the damage would no
        // longer be confined to the checksum.
        bad += char(chunk.size() - 4);
        bad += chunk + QByteArray("\0\0\0\0", 4); // a wrong CRC
        // Four bytes before the letters IEND, where that chunk's own length begins, so the new
        // chunk lands between two whole ones.
        png.insert(png.lastIndexOf("IEND") - 4, bad);
        writeFile(ean, png);
        // Run as a process of its own: in runHere() a warning from Qt would go to the test's
        // standard error and not into the buffer that is checked.
        const CliRun run = runCli(dir, {u"decode"_s, u"--no-lookup"_s, ean});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        QVERIFY(run.out.contains("4601234567893"));
    }

    // The reader of the results goes away early (a pipe into head): the
    // program ends at once, as command-line tools do, and never hangs.
    void closedPipeEndsTheRun()
    {
        ExeDir dir;
        // 20000 results are more than a pipe holds by default on Linux, so the program is still
        // writing when head leaves.
        QByteArray input;
        for (int i = 0; i < 20000; ++i)
            input += gtin13(u"4601%1"_s.arg(i, 8, 10, QLatin1Char('0'))).toLatin1() + '\n';
        writeFile(dir.file(u"codes.txt"_s), input);
        QProcess shell;
        // The status wanted is the lookup's, not that of head at the end of the pipe, and
        // PIPESTATUS is a feature of bash. The two paths are passed as $0 and $1, so they need no
        // quoting inside the script.
        shell.start(u"bash"_s, {u"-c"_s,
                                u"\"$0\" lookup --offline --input \"$1\" | head -c 1 >/dev/null; "
                                "echo \"${PIPESTATUS[0]}\""_s,
                                installCli(dir), dir.file(u"codes.txt"_s)});
        QVERIFY(shell.waitForFinished(30000));
        // 141: ended by SIGPIPE; 2: the write failed and was said.
        const QByteArray status = shell.readAllStandardOutput().trimmed();
        QVERIFY2(status == "141" || status == "2", status.constData());
    }

    // Values written by anyone: the text output shows control characters
    // instead of sending them to the terminal, CSV keeps a spreadsheet from
    // running a formula, JSON gives the value exactly.
    void hostileValuesInTheWriters()
    {
        ExeDir dir;
        const QString code = u"4601234567893"_s;
        // Combines a spreadsheet formula, the escape sequence that clears a terminal and the
        // character U+202E, which reverses the direction of the text after it.
        const QString hostile =
            u"=HYPERLINK(\"http://x\")"_s + QChar(0x1b) + u"[2J"_s + QChar(0x202e) + u"evil"_s;
        dir.addLine(u"data"_s, code, 10, hostile);
        const QStringList args{u"lookup"_s, u"--offline"_s, code};
        CliRun run = runHere(dir, args + QStringList{u"--format=text"_s});
        QCOMPARE(run.exitCode, 0);
        // In text the two characters turn into visible escapes. The equals sign stays as it is,
        // since it means nothing to a terminal.
        QVERIFY2(run.out.contains("=HYPERLINK(\"http://x\")\\x1b[2J\\u202eevil"),
                 run.out.constData());
        for (const char c : run.out)
            QVERIFY(c != '\x1b');
        run = runHere(dir, args + QStringList{u"--format=csv"_s});
        // The apostrophe in front makes a spreadsheet take the cell as text. Apart from it the
        // value is the stored one.
        QCOMPARE(csvRows(run.out).value(1).value(7), u"'"_s + hostile);
        run = runHere(dir, args + QStringList{u"--format=json"_s});
        QCOMPARE(jsonLines(run.out).value(0)[u"company"][0][u"value"].toString(), hostile);
    }

    // Nothing could be written (a full disk): one message, status 2.
    void fullDiskIsSaid_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("version") << QStringList{u"--version"_s};
        QTest::newRow("lookup") << QStringList{u"lookup"_s, u"--offline"_s, u"4601234567893"_s};
        QTest::newRow("db check") << QStringList{u"db"_s, u"check"_s};
        QTest::newRow("db init") << QStringList{u"db"_s, u"init"_s};
    }
    void fullDiskIsSaid()
    {
        QFETCH(QStringList, args);
        ExeDir dir;
        QProcess p;
        // On Linux each write to this device fails as if the disk were full. It needs a real
        // process, since runHere() writes into memory.
        p.setStandardOutputFile(u"/dev/full"_s);
        p.start(installCli(dir), args);
        QVERIFY(p.waitForFinished(30000));
        // The failed write decides the status, even for --version, which otherwise has no reason
        // to fail.
        QCOMPARE(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("lintavo-cli: "), err.constData());
    }

    // Ctrl+C or a kill in the middle of a batch: the results written are
    // whole lines, and the run ends with 128 + the signal's number.
    void signalStopsBetweenResults_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void signalStopsBetweenResults()
    {
        QFETCH(int, signal);
        ExeDir dir;
        FakeHttpServer server;
        // Each code costs at least one request to the registry, which makes 3000 of them last long
        // enough for the signal to arrive before the end.
        server.route("/ru", {FakeHttpServer::respond(200, envelope(returnCode(8), ""))});
        pointAt(dir, server, false);
        QByteArray input;
        const int total = 3000;
        for (int i = 0; i < total; ++i)
            input += gtin13(u"4602%1"_s.arg(i, 8, 10, QLatin1Char('0'))).toLatin1() + '\n';
        const auto cli =
            startCli(dir, {u"lookup"_s, u"--jobs=1"_s, u"--format=json"_s, u"-"_s}, input);
        // Waits for the first output, so that the signal comes after at least one result was
        // written. The timer ends the wait if nothing is ever printed, and the checks below then
        // fail instead of the test hanging.
        QEventLoop loop;
        QObject::connect(cli.get(), &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(signalProcess(*cli, signal));
        const CliRun run = finish(*cli);
        // 130 for SIGINT (2) and 143 for SIGTERM (15), the values a shell reports for a program
        // ended by these signals.
        QCOMPARE(run.exitCode, 128 + signal);
        QVERIFY(run.out.endsWith('\n'));
        const QList<QJsonObject> lines = jsonLines(run.out); // each one whole
        QVERIFY(!lines.isEmpty());
        // Fewer lines than codes shows that the signal cut the batch short and the run did not
        // simply reach its end.
        QVERIFY2(lines.size() < total, qPrintable(QString::number(lines.size())));
    }

    // The first Ctrl+C ends a run at once, also while a worker waits for a
    // silent service or for a service's request budget: within a second,
    // after the line being written, with a word on standard error.
    void interruptEndsAWaitAtOnce_data()
    {
        QTest::addColumn<QString>("waitingFor");
        QTest::newRow("a silent registry") << u"registry"_s;
        QTest::newRow("a request budget") << u"budget"_s;
    }
    void interruptEndsAWaitAtOnce()
    {
        QFETCH(QString, waitingFor);
        ExeDir dir;
        FakeHttpServer server;
        FakeHttpServer::Answer hang;
        hang.mode = FakeHttpServer::Mode::Hang;
        const bool budget = waitingFor == u"budget";
        // For the budget case the registry answers at once that it does not know the code, which
        // sends the worker on to Open Food Facts; otherwise the worker is stuck at its very first
        // request.
        server.route("/ru",
                     {budget ? FakeHttpServer::respond(200, envelope(returnCode(8), "")) : hang});
        server.route("/api/v3/product/", {FakeHttpServer::respond(404, offNotFound())});
        const QByteArray base = server.url(QString()).toEncoded();
        // With one product request a minute the second code has a long wait ahead, and the
        // timeouts of 30 are far beyond the second measured below. Only the signal can therefore
        // end either wait in time.
        writeFile(dir.file(u"lintavo.ini"_s),
                  "[Gepir]\r\nRouterRussia=" + base + "/ru\r\n[Service]\r\nUrl=" + base +
                      "\r\n[OpenFoodFacts]\r\nEnabled=1\r\nRequestsPerMinute=1\r\nUrl=" + base +
                      "\r\n[Network]\r\nConnectTimeout=30\r\nTransferTimeout=30\r\n");
        QByteArray input;
        for (int i = 0; i < 3; ++i)
            input += gtin13(u"46030000000%1"_s.arg(i)).toLatin1() + '\n';
        const auto cli =
            startCli(dir, {u"lookup"_s, u"--jobs=1"_s, u"--format=json"_s, u"-"_s}, input);
        // Waiting: for the registry's answer, or for the budget's next turn
        // after the first code's product request.
        const auto waiting = [&] {
            // With one worker the first code makes two requests, registry and product. A third
            // request is the registry's for the second code, so with one product request recorded
            // the worker has reached the point where the budget holds it.
            int reads = 0;
            for (const auto &r : server.requests)
                reads += r.path().startsWith("/api/v3/product/");
            return budget ? reads == 1 && server.requests.size() >= 3 : !server.requests.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(waiting(), 10000);
        // The server sees a request before the program has settled into its wait; the pause keeps
        // the signal from arriving in between.
        QTest::qWait(300);
        QElapsedTimer took;
        // Started directly before the signal, so that only the reaction to it is measured and not
        // the program's start.
        took.start();
        QVERIFY(signalProcess(*cli, SIGINT));
        const CliRun run = finish(*cli, 10000);
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(run.exitCode, 130);
        QVERIFY2(run.err.contains(u"поиск остановлен"_s.toUtf8()), run.err.constData());
        // In the budget case the first code was finished before the wait and its line must be
        // there. With the silent registry no code was.
        QCOMPARE(jsonLines(run.out).size(), budget ? 1 : 0);
    }

    // Installed, with a cache folder that cannot be made (XDG_CACHE_HOME a
    // regular file): the import names the folder, not another import.
    void unusableCacheFolderIsNamed()
    {
        QTemporaryDir root;
        // Rebuilds the layout of an installed program, with the binary in usr/bin and its database
        // in usr/share/lintavo, instead of the single folder the other tests use.
        QVERIFY(QDir().mkpath(root.filePath(u"usr/bin"_s)) &&
                QDir().mkpath(root.filePath(u"usr/share/lintavo"_s)));
        QVERIFY(QFile::copy(QStringLiteral(LINTAVO_BIN_DIR "/lintavo-cli"),
                            root.filePath(u"usr/bin/lintavo-cli"_s)));
        QVERIFY(QFile::copy(QStringLiteral(LINTAVO_DATA_DB),
                            root.filePath(u"usr/share/lintavo/data.db"_s)));
        // A regular file in the folder's place makes its creation fail for any user, whereas
        // missing permissions would not stop root.
        writeFile(root.filePath(u"cache-is-a-file"_s), "x");
        writeFile(root.filePath(u"export.jsonl"_s), "{\"code\":\"4601234567893\"}\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All three folders lie inside the temporary root, so the run neither reads nor changes
        // those of the person who runs the tests.
        env.insert(u"XDG_CACHE_HOME"_s, root.filePath(u"cache-is-a-file"_s));
        env.insert(u"XDG_DATA_HOME"_s, root.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, root.filePath(u"config"_s));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(root.filePath(u"usr/bin/lintavo-cli"_s),
                {u"import"_s, u"openfoodfacts"_s, root.filePath(u"export.jsonl"_s)});
        QVERIFY(p.waitForFinished(30000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 2);
        // The message must give the folder's name and must not blame an import that is already
        // running, which would send the user looking for the wrong cause.
        QVERIFY2(err.contains(u"не удаётся создать папку"_s.toUtf8()) &&
                     err.contains("cache-is-a-file") && !err.contains(u"уже идёт"_s.toUtf8()),
                 err.constData());
    }

    // A database whose tag table is damaged: each code's failure gives its
    // reason, and nothing is written for it.
    void damagedTagTableGivesTheReason()
    {
        ExeDir dir;
        dir.addLine(u"data"_s, u"4601234567893"_s, 10, u"Co"_s);
        // Dropped after the row was added: the code is still stored, but the table that gives its
        // lines their names is gone.
        dir.exec(u"DROP TABLE tag"_s);
        const CliRun run =
            runHere(dir, {u"lookup"_s, u"--offline"_s, u"--format=json"_s, u"4601234567893"_s});
        QCOMPARE(run.exitCode, 2);
        const QJsonObject o = jsonLines(run.out).value(0);
        QCOMPARE(o[u"outcome"].toString(), u"database"_s);
        QVERIFY2(o[u"error"].toString().contains(u"tag"_s), run.out.constData());
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"damaged"_s);
        db.setDatabaseName(dir.file(u"data.db"_s));
        QVERIFY(db.open());
        {
            QSqlQuery q(db);
            // The lookup failed, so it must not have left a row in this table either.
            QVERIFY(q.exec(u"SELECT count(*) FROM origin"_s) && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"damaged"_s);
    }

    // A data.db with a damaged page: the copy says the file was not read to
    // its end (status 2), not only what it copied.
    void damagedFileIsSaidSo()
    {
        ExeDir source;
        // Adds 5000 rows with codes of 46 and eleven digits, enough for their index to spread over
        // many pages.
        source.exec(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                    "4999) INSERT INTO data (gtin, ind_name, param2, data) SELECT "
                    "printf('46%011d', i), 10, 'Компания ' || i, NULL FROM n"_s);
        // Writes the file anew with the pages of each table and index next to each other, so that
        // a page shortly after the index's root belongs to that index.
        source.exec(u"VACUUM"_s);
        qint64 page = 0; // the codes' index: what the copy reads them by
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"damage"_s);
            db.setDatabaseName(source.file(u"data.db"_s));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(u"SELECT rootpage FROM sqlite_master WHERE name = 'data_by_gtin'"_s) &&
                    q.next());
            page = q.value(0).toLongLong();
            // Ends the read before the connection is closed, so that no open statement holds on to
            // the file about to be damaged.
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"damage"_s);
        {
            QFile file(source.file(u"data.db"_s));
            QVERIFY(file.open(QIODevice::ReadWrite));
            // A leaf of it some way in: the reading stops part of the way.
            QVERIFY(page > 1 && file.seek((page + 12 - 1) * 4096));
            // Bytes of 0xff form no valid page, so SQLite reports the file as damaged when the
            // reading gets there. The pages before it stay readable.
            QCOMPARE(file.write(QByteArray(4096, '\xff')), qint64(4096));
        }
        ExeDir dir;
        // The damaged file is the source and the copy goes into a sound folder, so the failure can
        // only come from the reading.
        const CliRun run = runCli(dir, {u"db"_s, u"copy"_s, source.file(u"data.db"_s)});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(u"прочитан не до конца"_s.toUtf8()) &&
                     run.err.contains(u"не прочитано кодов: "_s.toUtf8()),
                 run.err.constData());
        QVERIFY2(!run.out.contains(u"база данных отказала"_s.toUtf8()), run.out.constData());
    }

    // The progress line goes to a terminal only.
    void progressOnTerminalOnly()
    {
        ExeDir dir;
        dir.addLine(u"data"_s, u"4601234567893"_s, 10, u"Co"_s);
        const QString exe = installCli(dir);
        QProcess script;
        // script runs the command on a pseudo-terminal, which makes the program believe that it
        // writes to a screen. The recording goes to /dev/null, and what the terminal received
        // arrives on script's standard output.
        script.start(u"script"_s, {u"-qec"_s, exe + u" lookup --offline 4601234567893 96385074"_s,
                                   u"/dev/null"_s});
        QVERIFY(script.waitForFinished(30000));
        const QString terminal = QString::fromUtf8(script.readAllStandardOutput());
        QVERIFY2(terminal.contains(u"2/2 · найдено 1 · не найдено 1"_s), qPrintable(terminal));
        // The same command through pipes. Its results may say "не найден", but the form "найдено"
        // belongs to the progress line and must be missing.
        const CliRun piped =
            runCli(dir, {u"lookup"_s, u"--offline"_s, u"4601234567893"_s, u"96385074"_s});
        QVERIFY(piped.err.isEmpty());
        QVERIFY(!piped.out.contains("найдено"));
    }
};

// Needs no display: the tests use the event loop, sockets and processes, for which an application
// object without a GUI is enough.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
