// Importing Open Food Facts' export: a document's fields and the lines they
// give, the files (gzip members, damage, long and broken lines), the rules of
// what an import may overwrite on both backends, deltas after a full import,
// the filters, and the command with its summary, statuses and a kill in the
// middle of an import.
#include "backend_fixture.h"
#include "cli_support.h"
#include "codes/gtin.h"
#include "offimport/export_line.h"
#include "offimport/export_reader.h"
#include "offimport/off_import.h"
#include "process_signal.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include <sys/stat.h>

#include <csignal>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray doc(const QString &code, qint64 modified, const QString &name, const QString &extra = {})
{
    return QStringLiteral(
               "{\"_id\":\"%1\",\"code\":\"%1\",\"last_modified_t\":%2,\"product_name\":\"%3\","
               "\"countries_tags\":[\"en:russia\"],\"brands\":\"B\"%4}")
        .arg(code)
        .arg(modified)
        .arg(name, extra)
        .toUtf8();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every line of a file, through the reader: number and text, or "long".
QStringList linesOf(const QString &path, QString *error = nullptr)
{
    QStringList out;
    try {
        ExportReader reader(path);
        LineBatch batch;
        while (reader.next(batch, 16)) {
            for (const auto &line : batch.lines)
                out << QString::number(line.number) + u':' +
                           (line.tooLong ? u"long"_s
                                         : QString::fromUtf8(batch.bytes.data() + line.offset,
                                                             qsizetype(line.length)));
        }
    } catch (const Error &e) {
        if (error)
            *error = e.message();
    }
    return out;
}

// The whole content of a database's lines and origins, to compare runs.
QStringList content(BackendFixture &f)
{
    QStringList out;
    for (const QString &sql : {u"SELECT gtin, ind_name, param2, coalesce(data, '') FROM data"_s,
                               u"SELECT gtin, ind_name, param2, '' FROM item"_s,
                               u"SELECT gtin, source, CAST(modified AS TEXT), '' FROM origin"_s}) {
        for (QSqlQuery q = f.exec(sql); q.next();)
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString()}
                       .join(u'|');
    }
    out.sort();
    return out;
}

QString tool(const char *name)
{
    return QStringLiteral(LINTAVO_BIN_DIR "/../tools/") + QLatin1String(name);
}

} // namespace

class TestOffImport : public QObject
{
    Q_OBJECT

    PgServer m_server;

private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.error())); }

    // --- one document -------------------------------------------------------

    void documentFields_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QStringList>("fields"); // code, name, quantity, party, modified, countries
        QTest::newRow("the fields read, the rest skipped")
            << QByteArray(
                   "{\"_id\":\"4601234567893\",\"code\":\"4601234567893\",\"images\":{\"1\":{"
                   "\"sizes\":"
                   "{\"100\":{\"h\":1}}}},\"product_name_ru\":\"Молоко \\\"Весёлое\\\"\\n2,5%\","
                   "\"quantity\":900,\"nutriments\":{\"fat\":1.5},\"sources_fields\":{\"org-gs1\":"
                   "{\"gln\":\"4600000000000\",\"partyName\":\"ООО Ромашка\"},\"other\":{}},"
                   "\"last_modified_t\":1765843200,\"countries_tags\":[\"en:russia\",\"en:"
                   "belarus\"]}")
            << true << QStringList{u"4601234567893"_s, u"Молоко \"Весёлое\"\n2,5%"_s,
                                   u"900"_s,           u"ООО Ромашка"_s,
                                   u"1765843200"_s,    u"en:russia,en:belarus"_s};
        QTest::newRow("code from _id, time as text, odd kinds ignored")
            << QByteArray(
                   "{\"_id\":\"96385074\",\"last_modified_t\":\"1700000000\",\"brands\":[\"x\"],"
                   "\"quantity\":null,\"sources_fields\":\"none\",\"countries_tags\":\"en:"
                   "russia\"}")
            << true << QStringList{u"96385074"_s, QString(),       QString(),
                                   QString(),     u"1700000000"_s, QString()};
        // A time no clock shows is unknown, not a wrapped-around number.
        QTest::newRow("time far out of range")
            << QByteArray("{\"code\":\"1\",\"last_modified_t\":1e300}") << true
            << QStringList{u"1"_s, QString(), QString(), QString(), u"0"_s, QString()};
        QTest::newRow("time before 1970")
            << QByteArray("{\"code\":\"1\",\"last_modified_t\":-86400}") << true
            << QStringList{u"1"_s, QString(), QString(), QString(), u"0"_s, QString()};
        QTest::newRow("time as text past the year 9999")
            << QByteArray("{\"code\":\"1\",\"last_modified_t\":\"999999999999999999\"}") << true
            << QStringList{u"1"_s, QString(), QString(), QString(), u"0"_s, QString()};
        QTest::newRow("escapes and controls kept for the mapping")
            << QByteArray("{\"code\":\"1\",\"product_name\":\"a\\u0000b\\u202ec\\ud83d\\ude00\"}")
            << true << QStringList{u"1"_s,    u"a"_s + QChar(0) + u"b"_s + QChar(0x202e) + u"c😀"_s,
                                   QString(), QString(),
                                   u"0"_s,    QString()};
        QTest::newRow("cut off") << QByteArray("{\"code\":\"1\",\"product_name\":\"ab") << false
                                 << QStringList();
        QTest::newRow("an array") << QByteArray("[1,2]") << false << QStringList();
        QTest::newRow("not JSON") << QByteArray("<html>") << false << QStringList();
        QTest::newRow("broken in a field read")
            << QByteArray("{\"code\":\"1\",\"countries_tags\":[\"en:a\",}") << false
            << QStringList();
    }

    void documentFields()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, parsed);
        QFETCH(QStringList, fields);
        QByteArray padded = line + QByteArray(64, ' ');
        ExportLineParser parser;
        OffProduct p;
        QCOMPARE(parser.parse(padded.constData(), size_t(line.size()), p), parsed);
        if (!parsed)
            return;
        QCOMPARE((QStringList{p.code, p.productNameRu.isEmpty() ? p.productName : p.productNameRu,
                              p.quantity, p.gs1PartyName, QString::number(p.lastModified),
                              p.countriesTags.join(u',')}),
                 fields);
    }

    // The export's lines name no picture address; their selected front
    // pictures give it, as the service makes it: the main language's, else
    // the Russian, the English; the code's folder split 3/3/3/4 (an EAN-8's
    // as it is). An address the document gives wins; an odd revision gives
    // none.
    void pictureFromSelectedImages_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("picture");
        const QString base = u"https://images.example/images/products/"_s;
        QTest::newRow("main language")
            << QByteArray("\"code\":\"3017620422003\",\"lang\":\"fr\",\"images\":{\"1\":{},"
                          "\"front_en\":{\"rev\":\"3\"},\"front_fr\":{\"rev\":\"12\"}}")
            << base + u"301/762/042/2003/front_fr.12.400.jpg"_s;
        QTest::newRow("Russian before English")
            << QByteArray("\"code\":\"4601234567893\",\"lang\":\"de\",\"images\":{"
                          "\"front_en\":{\"rev\":5},\"front_ru\":{\"rev\":7}}")
            << base + u"460/123/456/7893/front_ru.7.400.jpg"_s;
        QTest::newRow("EAN-8")
            << QByteArray("\"code\":\"96385074\",\"images\":{\"front_en\":{\"rev\":\"4\"}}")
            << base + u"96385074/front_en.4.400.jpg"_s;
        QTest::newRow("short code padded")
            << QByteArray("\"code\":\"34000460625\",\"images\":{\"front_en\":{\"rev\":\"9\"}}")
            << base + u"003/400/046/0625/front_en.9.400.jpg"_s;
        QTest::newRow("address given")
            << QByteArray("\"code\":\"4601234567893\",\"image_front_url\":\"https://images."
                          "example/x.jpg\",\"images\":{\"front_en\":{\"rev\":\"4\"}}")
            << u"https://images.example/x.jpg"_s;
        QTest::newRow("odd revision")
            << QByteArray("\"code\":\"4601234567893\",\"images\":{\"front_en\":{\"rev\":\"../"
                          "x\"}}")
            << QString();
        QTest::newRow("no front") << QByteArray("\"code\":\"4601234567893\",\"images\":{\"1\":{"
                                                "\"rev\":\"1\"}}")
                                  << QString();
    }
    void pictureFromSelectedImages()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QString, picture);
        const QByteArray line = '{' + fields + '}';
        const QByteArray padded = line + QByteArray(64, ' ');
        ExportLineParser parser;
        OffProduct p;
        QVERIFY(parser.parse(padded.constData(), size_t(line.size()), p));
        const ProductAnswer answer =
            mapOffProduct(p, u"https://world.example/product/x"_s, u"https://images.example/"_s);
        QString made;
        for (const TaggedLine &l : answer.item) {
            if (l.tag == openFoodFactsPictureTag())
                made = l.value;
        }
        QCOMPARE(made, picture);
    }

    // The same mapping as the live source: a document of the service's own
    // product answer gives the lines its answer gives.
    void exportLineMapsAsTheAnswer()
    {
        const QByteArray folder = qgetenv("LINTAVO_PEER_CORPORA");
        if (folder.isEmpty())
            QSKIP("LINTAVO_PEER_CORPORA is not set: the service's own answers are not here");
        QFile f(QString::fromLocal8Bit(folder) +
                u"/off-api-v3/api_v3_product_read/get-existing-product.json"_s);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray answer = f.readAll();
        const QJsonObject product = QJsonDocument::fromJson(answer).object()[u"product"].toObject();
        QVERIFY(!product.isEmpty());
        const QByteArray line = QJsonDocument(product).toJson(QJsonDocument::Compact);
        QByteArray padded = line + QByteArray(64, ' ');
        ExportLineParser parser;
        OffProduct p;
        QVERIFY(parser.parse(padded.constData(), size_t(line.size()), p));
        const QString page = u"https://world.openfoodfacts.org/product/"_s + p.code;
        const ProductAnswer fromLine = mapOffProduct(p, page);
        const ProductAnswer fromAnswer = mapOpenFoodFactsAnswer(200, answer, page);
        QVERIFY(!fromLine.item.isEmpty());
        QCOMPARE(fromLine.item, fromAnswer.item);
        QCOMPARE(fromLine.company, fromAnswer.company);
        QCOMPARE(fromLine.attribution, fromAnswer.attribution);
    }

    // --- files ----------------------------------------------------------------

    void files()
    {
        ExeDir dir;
        const QByteArray text = "{\"a\":1}\r\n\n{\"b\":2}\n{\"c\":3}";
        write(dir.file(u"plain.jsonl"_s), text);
        const QStringList expected{u"1:{\"a\":1}"_s, u"3:{\"b\":2}"_s, u"4:{\"c\":3}"_s};
        QCOMPARE(linesOf(dir.file(u"plain.jsonl"_s)), expected);

        // Two gzip members, split inside a line, read as one text.
        write(dir.file(u"two.gz"_s), gzip(text.left(12)) + gzip(text.mid(12)));
        QCOMPARE(linesOf(dir.file(u"two.gz"_s)), expected);

        // Cut short: the lines before the cut (all but what the last block
        // held), then the error.
        QByteArray many;
        for (int i = 1; i <= 3000; ++i)
            many += "{\"n\":" + QByteArray::number(i * 7919 % 100003) + "}\n";
        const QByteArray packed = gzip(many);
        write(dir.file(u"cut.gz"_s), packed.left(packed.size() - 20));
        QString error;
        const QStringList cut = linesOf(dir.file(u"cut.gz"_s), &error);
        QVERIFY2(error.contains(u"оборван"), qPrintable(error));
        QVERIFY2(cut.size() > 2000 && cut.size() < 3000, qPrintable(QString::number(cut.size())));
        QCOMPARE(cut.last(), QString::number(cut.size()) + u":{\"n\":"_s +
                                 QString::number(cut.size() * 7919 % 100003) + u'}');

        // Damaged in the middle.
        QByteArray damaged = gzip(QByteArray(20000, 'y') + "\n");
        damaged[damaged.size() / 2] = char(~damaged[damaged.size() / 2]);
        write(dir.file(u"damaged.gz"_s), damaged);
        error.clear();
        linesOf(dir.file(u"damaged.gz"_s), &error);
        QVERIFY2(!error.isEmpty(), "a damaged stream was read as whole");

        QVERIFY(linesOf(dir.file(u"missing.gz"_s), &error).isEmpty());
        QVERIFY(error.contains(u"missing.gz"));
    }

    void overlongLineIsSkipped()
    {
        ExeDir dir;
        QFile f(dir.file(u"long.jsonl"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"code\":1}\n");
        const QByteArray block(1024 * 1024, 'z');
        for (size_t i = 0; i <= ExportReader::kMaxLine / size_t(block.size()); ++i)
            f.write(block);
        f.write("\n{\"code\":2}\n");
        f.close();
        QCOMPARE(linesOf(f.fileName()),
                 (QStringList{u"1:{\"code\":1}"_s, u"2:long"_s, u"3:{\"code\":2}"_s}));
    }

    // A file that is no export is refused within its first megabyte, however
    // long it would go on (zeros, blank lines, text without a
    // product's document); an empty file is an empty export; a product line
    // late in the first megabyte, or one that begins it and runs past it,
    // is an export.
    void notAnExport_data()
    {
        QTest::addColumn<QString>("make"); // how the file is made
        QTest::addColumn<bool>("refused");
        QTest::newRow("zeros") << u"zeros"_s << true;
        QTest::newRow("blank lines") << u"newlines"_s << true;
        QTest::newRow("blank lines, packed") << u"newlines.gz"_s << true;
        QTest::newRow("objects without a code") << u"objects"_s << true;
        QTest::newRow("empty") << u"empty"_s << false;
        QTest::newRow("a product after blank lines") << u"late"_s << false;
        QTest::newRow("a long first document") << u"long"_s << false;
    }
    void notAnExport()
    {
        QFETCH(QString, make);
        QFETCH(bool, refused);
        ExeDir dir;
        QString path = make;
        if (!make.startsWith(u'/')) {
            QByteArray text;
            if (make.startsWith(u"newlines"))
                text = QByteArray(8 * 1024 * 1024, '\n');
            else if (make == u"zeros")
                text = QByteArray(8 * 1024 * 1024, '\0');
            else if (make == u"objects")
                text = QByteArray("{\"a\":1}\n").repeated(300000);
            else if (make == u"late")
                text = QByteArray(1000 * 1000, '\n') + "{\"code\":\"4601234567893\"}\n";
            else if (make == u"long")
                text = "{\"code\":\"4601234567893\",\"x\":\"" + QByteArray(3 * 1024 * 1024, 'x') +
                       "\"}\n";
            path = dir.file(make);
            write(path, make.endsWith(u".gz") ? gzip(text) : text);
        }
        QString error;
        const QStringList lines = linesOf(path, &error);
        QCOMPARE(!error.isEmpty(), refused);
        if (refused)
            QVERIFY2(error.contains(u"не выгрузка"), qPrintable(error));
        else
            QCOMPARE(lines.size(), make == u"empty" ? 0 : 1);
    }

    // One product line, then half a gigabyte of blank lines (packed, a few
    // hundred kilobytes): read to its end in a buffer of the batch's size,
    // whatever the blank lines, and the line after them numbered.
    void blankLinesTakeNoMemory()
    {
        ExeDir dir;
        const QByteArray blank = gzip(QByteArray(64 * 1024 * 1024, '\n'));
        QByteArray packed = gzip("{\"code\":\"4601234567893\"}\n");
        for (int i = 0; i < 8; ++i)
            packed += blank;
        packed += gzip("{\"code\":\"4607004650017\"}\n");
        const QString path = dir.file(u"blank.jsonl.gz"_s);
        write(path, packed);
        ExportReader reader(path);
        LineBatch batch;
        QStringList lines;
        size_t largest = 0;
        while (reader.next(batch, 1024 * 1024)) {
            largest = std::max(largest, batch.bytes.capacity());
            for (const auto &line : batch.lines)
                lines << QString::number(line.number);
        }
        QCOMPARE(lines, (QStringList{u"1"_s, QString::number(8 * 64 * 1024 * 1024 + 2)}));
        QVERIFY2(largest < 16 * 1024 * 1024, qPrintable(QString::number(largest)));
    }

    // --- what an import may overwrite -----------------------------------------

    void overwriteRules_data() { backendRows(); }
    void overwriteRules()
    {
        QFETCH(QString, backend);
        BackendFixture f(backend, &m_server);
        const QString empty = u"4601234567893"_s;
        const QString older = u"4601234567800"_s;   // imported before, older document
        const QString newer = u"4607004650017"_s;   // imported before, newer document
        const QString live = u"4610000000007"_s;    // the service's answer stored before origins
        const QString gepir = u"4620000000006"_s;   // the registry's lines
        const QString nullish = u"4601234567886"_s; // named \N, NULL in a bulk load's text
        f.addLine(u"data"_s, older, 314, u"old attribution"_s, u"2026-03-01 10:00:00.000"_s);
        f.addLine(u"item"_s, older, 310, u"Old name"_s);
        f.exec(u"INSERT INTO origin (gtin, source, modified) VALUES (?, 'openfoodfacts', 100)"_s,
               {older});
        f.addLine(u"data"_s, newer, 314, u"kept"_s);
        f.exec(u"INSERT INTO origin (gtin, source, modified) VALUES (?, 'openfoodfacts', 900)"_s,
               {newer});
        f.addLine(u"data"_s, live, 314, u"live"_s);
        f.addLine(u"data"_s, gepir, 10, u"ООО Реестр"_s);
        write(f.dir().file(u"export.jsonl"_s),
              doc(empty, 500, u"Новый \\\"q\\\" {x},\\\\y NULL"_s) + '\n' +
                  doc(older, 500, u"New name"_s) + '\n' + doc(newer, 500, u"Stale"_s) + '\n' +
                  doc(live, 500, u"Live now"_s) + '\n' + doc(gepir, 500, u"Not here"_s) + '\n' +
                  doc(u"2000000000008"_s, 5, u"x"_s) + '\n' +
                  doc(u"4601234567890"_s, 5, u"bad check digit"_s) + "\n{broken\n" +
                  doc(nullish, 500, u"\\\\N"_s) + '\n');

        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        db.loadTags();
        OffImport import(db, {});
        import.importFile(f.dir().file(u"export.jsonl"_s));
        const ImportSummary &s = import.summary();
        QCOMPARE((QList<qint64>{s.read, s.stored, s.replaced, s.unchanged, s.otherSource, s.notGtin,
                                s.malformed}),
                 (QList<qint64>{9, 2, 2, 1, 1, 2, 1}));
        QCOMPARE(s.firstMalformed.value(0).first, 8);

        // Quotes, a backslash, braces and commas (what an array literal or a
        // bulk load escapes) stored as they are; double quotes as single ones.
        QCOMPARE(f.lines(u"item"_s, empty).value(0),
                 (QPair<int, QString>{310, u"Новый 'q' {x},\\y NULL"_s}));
        QCOMPARE(f.lines(u"item"_s, nullish).value(0), (QPair<int, QString>{310, u"\\N"_s}));
        QCOMPARE(f.lines(u"item"_s, older).value(0), (QPair<int, QString>{310, u"New name"_s}));
        // A replaced code keeps when it was viewed; a new one has no date.
        QCOMPARE(f.scalar(u"SELECT max(data) FROM data WHERE gtin = ?"_s, {older}).toString(),
                 u"2026-03-01 10:00:00.000"_s);
        QVERIFY(f.scalar(u"SELECT max(data) FROM data WHERE gtin = ?"_s, {empty}).isNull());
        QCOMPARE(f.lines(u"data"_s, newer), (QList<QPair<int, QString>>{{314, u"kept"_s}}));
        QCOMPARE(f.lines(u"item"_s, live).value(0), (QPair<int, QString>{310, u"Live now"_s}));
        QCOMPARE(f.lines(u"data"_s, gepir), (QList<QPair<int, QString>>{{10, u"ООО Реестр"_s}}));
        QVERIFY(f.lines(u"item"_s, gepir).isEmpty());
        QVERIFY(f.lines(u"data"_s, u"2000000000008"_s).isEmpty());
        QCOMPARE(f.scalar(u"SELECT modified FROM origin WHERE gtin = ?"_s, {older}).toLongLong(),
                 500);
        const QString attribution = f.lines(u"data"_s, empty).value(0).second;
        QCOMPARE(attribution, u"Open Food Facts (ODbL), данные от 1970-01-01: "
                              u"https://world.openfoodfacts.org/product/4601234567893"_s);
        // Imported is not viewed: the history has only what people looked at.
        QCOMPARE(db.loadHistory(), QStringList{older});

        // A delta after the full import: newer documents replace, the rest stay.
        const ImportSummary before = import.summary();
        write(f.dir().file(u"delta.jsonl"_s),
              doc(empty, 600, u"Новее"_s) + '\n' + doc(older, 400, u"Older again"_s) + '\n');
        import.importFile(f.dir().file(u"delta.jsonl"_s));
        QCOMPARE(import.summary().replaced - before.replaced, 1);
        QCOMPARE(import.summary().unchanged - before.unchanged, 1);
        QCOMPARE(f.lines(u"item"_s, empty).value(0).second, u"Новее"_s);
        QCOMPARE(f.lines(u"item"_s, older).value(0).second, u"New name"_s);
        QVERIFY(sink.boxes.isEmpty());
    }

    // Codes as documents write them: a UPC-A without its leading zero is
    // stored under its canonical form when its check digit then holds;
    // other short or wrong codes are no GTIN.
    void codesAsDocumentsWriteThem_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("stored"); // empty: refused as no GTIN
        QTest::newRow("EAN-13") << u"4601234567893"_s << u"4601234567893"_s;
        QTest::newRow("UPC-A, leading zero dropped") << u"34000460625"_s << u"0034000460625"_s;
        QTest::newRow("UPC-A as EAN-13") << u"0034000460625"_s << u"0034000460625"_s;
        QTest::newRow("11 digits, wrong check digit") << u"34000460626"_s << QString();
        QTest::newRow("10 digits") << u"3400046062"_s << QString();
    }
    void codesAsDocumentsWriteThem()
    {
        QFETCH(QString, written);
        QFETCH(QString, stored);
        ExeDir dir;
        write(dir.file(u"e.jsonl"_s), doc(written, 1, u"a"_s) + '\n');
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        db.loadTags();
        OffImport import(db, {});
        import.importFile(dir.file(u"e.jsonl"_s));
        QCOMPARE(import.summary().notGtin, stored.isEmpty() ? 1 : 0);
        if (!stored.isEmpty())
            QVERIFY(db.countLines(stored) > 0);
    }

    // A commit the database refuses (as a full disk does) stored nothing of
    // its transaction: the summary counts what was committed, no more.
    void refusedCommitIsNotCounted()
    {
        BackendFixture f(u"postgresql"_s, &m_server);
        QByteArray docs;
        QString refused;
        for (int i = 0; i < 3000; ++i) {
            QString code = u"460%1"_s.arg(i, 9, 10, QLatin1Char('0'));
            code += QString::number(gtinCheckDigit(code));
            docs += doc(code, 1, u"p"_s) + '\n';
            if (i == 1500)
                refused = code;
        }
        write(f.dir().file(u"e.jsonl"_s), docs);
        // Checked at the commit, as the disk's space is.
        f.exec(u"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
               "NEW.gtin = '%1' THEN RAISE EXCEPTION 'no space left on device'; END IF; RETURN "
               "NEW; END $$"_s.arg(refused));
        f.exec(u"CREATE CONSTRAINT TRIGGER refuse AFTER INSERT ON origin DEFERRABLE INITIALLY "
               "DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse()"_s);
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        db.loadTags();
        OffImport::Options options;
        options.productsPerTransaction = 1000;
        OffImport import(db, options);
        try {
            import.importFile(f.dir().file(u"e.jsonl"_s));
            QFAIL("a refused commit was taken for stored");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(u"no space left"_s), qPrintable(e.message()));
        }
        const qint64 committed = f.scalar(u"SELECT count(*) FROM origin"_s).toLongLong();
        QVERIFY(committed < 1501);
        QCOMPARE(import.summary().stored, committed);
    }

    // A document dated after its export was made (in 2100) is of unknown
    // age: it neither keeps later changes out of its code nor becomes the
    // full export's mark for the next --update.
    void documentFromTheFuture_data() { backendRows(); }
    void documentFromTheFuture()
    {
        QFETCH(QString, backend);
        BackendFixture f(backend, &m_server);
        const QString code = u"4601234567893"_s;
        const QString full = f.dir().file(u"openfoodfacts-products.jsonl"_s);
        write(full, doc(code, 4102444800, u"From 2100"_s) + '\n');
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        db.loadTags();
        {
            OffImport import(db, {});
            import.importFile(full);
            QCOMPARE(import.summary().stored, 1);
            QCOMPARE(import.summary().newest, 0);
            QCOMPARE(import.remembered(u"openfoodfacts.full_import"_s), u"0"_s);
        }
        QCOMPARE(f.scalar(u"SELECT modified FROM origin WHERE gtin = ?"_s, {code}).toLongLong(), 0);
        write(full, doc(code, 1765843200, u"Today's"_s) + '\n');
        OffImport again(db, {});
        again.importFile(full);
        QCOMPARE(again.summary().replaced, 1);
        QCOMPARE(f.lines(u"item"_s, code).value(0), (QPair<int, QString>{310, u"Today's"_s}));
    }

    // Under a clock far behind (a machine whose battery died): documents of
    // today are later than the clock and keep their times all the same; a
    // file written under that clock bounds nothing.
    void clockBehindJudgesNothing()
    {
        BackendFixture f(u"sqlite"_s, nullptr);
        const QString code = u"4601234567893"_s;
        const QString full = f.dir().file(u"openfoodfacts-products.jsonl"_s);
        const qint64 later = QDateTime::currentSecsSinceEpoch() + 10 * 365 * 86400;
        write(full, doc(code, later, u"Ahead of the clock"_s) + '\n');
        QFile written(full);
        QVERIFY(written.open(QIODevice::ReadWrite));
        QVERIFY(written.setFileTime(QDateTime::fromSecsSinceEpoch(31536000),
                                    QFileDevice::FileModificationTime)); // 1971
        written.close();
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        db.loadTags();
        OffImport import(db, {});
        import.importFile(full);
        QCOMPARE(import.summary().stored, 1);
        QCOMPARE(import.summary().newest, later);
        QCOMPARE(f.scalar(u"SELECT modified FROM origin WHERE gtin = ?"_s, {code}).toLongLong(),
                 later);
    }

    // A FIFO (whose open would wait for a writer for good) or a device
    // named as an export is refused at once.
    void fifoOrDeviceIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << u"fifo"_s;
        QTest::newRow("device") << u"device"_s;
        QTest::newRow("folder") << u"folder"_s;
    }
    void fifoOrDeviceIsRefused()
    {
        QFETCH(QString, kind);
        BackendFixture f(u"sqlite"_s, nullptr);
        QString path = u"/dev/zero"_s;
        if (kind == u"fifo") {
            path = f.dir().file(u"export.fifo"_s);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"folder") {
            path = f.dir().path();
        }
        QElapsedTimer took;
        took.start();
        const CliRun run = runCli(f.dir(), {u"import"_s, u"openfoodfacts"_s, path});
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(run.exitCode != 0 && run.exitCode != -1);
        QVERIFY2(run.err.contains(u"это не обычный файл"_s.toUtf8()), run.err.constData());
    }

    void filters_data()
    {
        QTest::addColumn<QStringList>("countries");
        QTest::addColumn<QString>("prefixes");
        QTest::addColumn<QStringList>("stored");
        const QStringList all{u"4601234567893"_s, u"4811234567896"_s, u"3001234567892"_s};
        QTest::newRow("all") << QStringList() << QString() << all;
        QTest::newRow("prefixes") << QStringList() << u"460-469, 481"_s
                                  << QStringList{all[0], all[1]};
        QTest::newRow("countries")
            << QStringList{u"en:belarus"_s} << QString() << QStringList{all[1]};
        QTest::newRow("both") << QStringList{u"en:russia"_s} << u"300"_s << QStringList{all[2]};
    }

    void filters()
    {
        QFETCH(QStringList, countries);
        QFETCH(QString, prefixes);
        QFETCH(QStringList, stored);
        ExeDir dir;
        write(dir.file(u"e.jsonl"_s),
              doc(u"4601234567893"_s, 1, u"a"_s) + '\n' +
                  doc(u"4811234567896"_s, 1, u"b"_s, u",\"countries_tags\":[\"en:belarus\"]"_s) +
                  '\n' + doc(u"3001234567892"_s, 1, u"c"_s) + '\n');
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        db.loadTags();
        OffImport::Options options;
        options.filter.countries = countries;
        if (!prefixes.isEmpty())
            options.filter.prefixes = ImportFilter::parsePrefixes(prefixes);
        OffImport import(db, options);
        import.importFile(dir.file(u"e.jsonl"_s));
        QStringList codes;
        for (const QString &code : {u"4601234567893"_s, u"4811234567896"_s, u"3001234567892"_s}) {
            if (db.countLines(code) > 0)
                codes << code;
        }
        QCOMPARE(codes, stored);
        QCOMPARE(import.summary().filtered, 3 - stored.size());
        QVERIFY_THROWS_EXCEPTION(Error, ImportFilter::parsePrefixes(u"46"_s));
        QVERIFY_THROWS_EXCEPTION(Error, ImportFilter::parsePrefixes(u"469-460"_s));
    }

    // A database of an earlier version gains the import's tables when it is
    // opened, and imports.
    void olderDatabaseMigrates()
    {
        BackendFixture f(u"sqlite"_s, nullptr);
        const ExeDir &dir = f.dir();
        f.exec(u"DROP TABLE origin"_s);
        f.exec(u"DROP TABLE import_state"_s);
        write(dir.file(u"e.jsonl"_s), doc(u"4601234567893"_s, 1, u"a"_s) + '\n');
        const CliRun run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, dir.file(u"e.jsonl"_s)});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("записано 1 "), run.out.constData());
        QCOMPARE(f.scalar(u"SELECT count(*) FROM origin"_s).toInt(), 1);
    }

    // A database another writer holds for a few seconds (the window, a
    // workstation): the import waits for it instead of failing at BEGIN.
    void busyDatabaseIsWaitedFor()
    {
        BackendFixture f(u"sqlite"_s, nullptr);
        const ExeDir &dir = f.dir();
        write(dir.file(u"e.jsonl"_s), doc(u"4601234567893"_s, 1, u"a"_s) + '\n');
        QSqlDatabase holder = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"holder"_s);
        holder.setDatabaseName(dir.file(u"data.db"_s));
        QVERIFY(holder.open());
        auto closeHolder = qScopeGuard([&holder] {
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(u"holder"_s);
        });
        QSqlQuery lock(holder);
        QVERIFY(lock.exec(u"BEGIN IMMEDIATE"_s));
        auto cli = startCli(dir, {u"import"_s, u"openfoodfacts"_s, dir.file(u"e.jsonl"_s)});
        // Longer than the 3 s every statement of the program waits anyway.
        QTest::qWait(6000);
        QVERIFY(lock.exec(u"COMMIT"_s));
        const CliRun run = finish(*cli);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("записано 1 "), run.out.constData());
    }

    // --- the command ------------------------------------------------------------

    void commandStatuses()
    {
        BackendFixture f(u"sqlite"_s, nullptr);
        const ExeDir &dir = f.dir();
        // A daily delta, by its name.
        const QString delta = u"openfoodfacts_products_1765756800_1765843200.json.gz"_s;
        write(dir.file(delta), gzip(doc(u"4601234567893"_s, 1, u"a"_s) + '\n'));
        write(dir.file(u"bad.jsonl"_s), doc(u"4601234567800"_s, 1, u"b"_s) + "\nnot json\n");
        const QByteArray packed =
            gzip(doc(u"4607004650017"_s, 1, u"c"_s) + '\n' + QByteArray(5000, 'x'));
        write(dir.file(u"cut.gz"_s), packed.left(packed.size() - 10));

        CliRun run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, dir.file(delta)});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("прочитано 1 · записано 1 "), run.out.constData());
        // db check tells what came from where, and the delta the next update
        // starts after.
        run = runCli(dir, {u"db"_s, u"check"_s});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("Кодов из источника openfoodfacts: 1\n") &&
                     run.out.contains(
                         QByteArray(QByteArray("openfoodfacts.last_delta: ") + delta.toUtf8())),
                 run.out.constData());

        run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, dir.file(u"bad.jsonl"_s)});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("с ошибками 1\nстрока 2: не объект JSON\n"), run.out.constData());
        // Past the first ten, the rest are counted.
        write(dir.file(u"worse.jsonl"_s),
              doc(u"4601234567800"_s, 1, u"b"_s) + QByteArray("\nnot json").repeated(13) + '\n');
        run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, dir.file(u"worse.jsonl"_s)});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("строка 11: не объект JSON\nи ещё 3\n") &&
                     !run.out.contains("строка 12:"),
                 run.out.constData());

        // Lines are read in pieces of a few megabytes: a fault far into the
        // file, and blank lines before it, still give its own line number.
        QByteArray many;
        const QString filler = u",\"ingredients_text\":\"%1\""_s.arg(QString(4000, u'x'));
        for (int i = 0; i < 1500; ++i)
            many += doc(u"4601234567800"_s, 1, u"b"_s, filler) + "\n\n";
        write(dir.file(u"far.jsonl"_s), many + "{broken\n");
        run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, dir.file(u"far.jsonl"_s)});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("с ошибками 1\nстрока 3001: не объект JSON\n"),
                 run.out.constData());

        // Damaged: what came before is stored, the message names the file.
        run = runCli(dir, {u"import"_s, u"openfoodfacts"_s, dir.file(u"cut.gz"_s)});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("cut.gz") && run.err.contains("оборван"), run.err.constData());
        // Its name, its brand and the countries of its tags.
        QCOMPARE(f.scalar(u"SELECT count(*) FROM item WHERE gtin = '4607004650017'"_s).toInt(), 3);

        run = runCli(dir,
                     {u"import"_s, u"openfoodfacts"_s, u"--prefixes"_s, u"4x0"_s, dir.file(delta)});
        QCOMPARE(run.exitCode, 2);
        run = runCli(dir, {u"import"_s, u"openwinefacts"_s, dir.file(delta)});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("openbeautyfacts"), run.err.constData());
    }

    // The catalogues of the family import alike, each its own: a code two of
    // them hold keeps the lines of the one earlier in the sources' order,
    // whichever import ran last; the attribution names the right database.
    void catalogueOrder_data() { backendRows(); }
    void catalogueOrder()
    {
        QFETCH(QString, backend);
        BackendFixture f(backend, &m_server);
        const QString both = u"4601234567893"_s;
        const QString beautyOnly = u"4601234567800"_s;
        write(f.dir().file(u"beauty.jsonl"_s),
              doc(both, 100, u"Крем"_s) + '\n' + doc(beautyOnly, 100, u"Шампунь"_s) + '\n');
        write(f.dir().file(u"food.jsonl"_s), doc(both, 50, u"Сыр"_s) + '\n');
        write(f.dir().file(u"beauty2.jsonl"_s), doc(both, 900, u"Крем новый"_s) + '\n');
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        db.loadTags();
        OffImport::Options beauty;
        beauty.catalogue =
            CatalogueConfig::read(SystemConfig(), *findCatalogue(u"openbeautyfacts"_s));
        {
            OffImport import(db, beauty);
            import.importFile(f.dir().file(u"beauty.jsonl"_s));
            QCOMPARE(import.summary().stored, 2);
        }
        QCOMPARE(f.scalar(u"SELECT source FROM origin WHERE gtin = ?"_s, {beautyOnly}).toString(),
                 u"openbeautyfacts"_s);
        QCOMPARE(f.lines(u"data"_s, beautyOnly).value(0).second,
                 u"Open Beauty Facts (ODbL), данные от 1970-01-01: "
                 u"https://world.openbeautyfacts.org/product/4601234567800"_s);
        {
            // Food comes first: its older document replaces the beauty one.
            OffImport import(db, {});
            import.importFile(f.dir().file(u"food.jsonl"_s));
            QCOMPARE(import.summary().replaced, 1);
        }
        {
            // Beauty again, newer: the food lines stay.
            OffImport import(db, beauty);
            import.importFile(f.dir().file(u"beauty2.jsonl"_s));
            QCOMPARE(import.summary().otherSource, 1);
        }
        QCOMPARE(f.lines(u"item"_s, both).value(0).second, u"Сыр"_s);
        QCOMPARE(f.scalar(u"SELECT source FROM origin WHERE gtin = ?"_s, {both}).toString(),
                 u"openfoodfacts"_s);
        QCOMPARE(f.lines(u"item"_s, beautyOnly).value(0).second, u"Шампунь"_s);
    }

    // A catalogue that publishes no daily deltas: --update says so and asks
    // for --full, before any request; --help lists the catalogues.
    void catalogueWithoutDeltas()
    {
        ExeDir dir;
        const CliRun run = runCli(dir, {u"import"_s, u"openpetfoodfacts"_s, u"--update"_s});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Open Pet Food Facts не публикует файлы изменений") &&
                     run.err.contains("lintavo-cli import openpetfoodfacts --full"),
                 run.err.constData());
        const CliRun help = runCli(dir, {u"import"_s, u"--help"_s});
        QCOMPARE(help.exitCode, 0);
        for (const Catalogue &c : catalogues())
            QVERIFY2(help.out.contains(c.name.toUtf8()), help.out.constData());
    }

    // Killed at any moment, an import leaves a consistent database, and the
    // same import run again ends with what one clean run gives.
    void killAndRerun_data() { backendRows(); }
    void killAndRerun()
    {
        QFETCH(QString, backend);
        QProcess gen;
        gen.start(tool("make_off_export"), {u"6000"_s, u"3"_s});
        QVERIFY(gen.waitForFinished(60000));
        const QByteArray exportText = gen.readAllStandardOutput();
        QVERIFY(exportText.count('\n') == 6000);

        BackendFixture clean(backend, &m_server);
        write(clean.dir().file(u"e.jsonl.gz"_s), gzip(exportText));
        const QStringList args{u"import"_s, u"openfoodfacts"_s, clean.dir().file(u"e.jsonl.gz"_s)};
        QCOMPARE(runCli(clean.dir(), args).exitCode, 0);
        const QStringList expected = content(clean);
        QVERIFY(expected.size() > 10000);

        BackendFixture killed(backend, &m_server);
        for (int delayMs : {30, 120, 300}) {
            auto p = startCli(killed.dir(), args);
            QTest::qWait(delayMs);
            signalProcess(*p, SIGKILL); // a quick import may have ended already
            p->waitForFinished();
            // Whole transactions only: every stored code has its origin.
            QCOMPARE(killed
                         .scalar(u"SELECT count(*) FROM data WHERE gtin NOT IN "
                                 "(SELECT gtin FROM origin)"_s)
                         .toInt(),
                     0);
        }
        const CliRun again = runCli(killed.dir(), args);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(content(killed), expected);
    }

    // SIGINT while the import waits for more of a pipe: what came is stored,
    // the summary is written, the status says why it ended.
    void interruptStopsBetweenTransactions()
    {
        BackendFixture f(u"sqlite"_s, nullptr);
        const ExeDir &dir = f.dir();
        QProcess p;
        p.setProgram(installCli(dir));
        p.setArguments({u"import"_s, u"openfoodfacts"_s, u"-"_s});
        p.start();
        QVERIFY(p.waitForStarted());
        p.write(doc(u"4601234567893"_s, 1, u"a"_s) + '\n' + doc(u"4601234567800"_s, 1, u"b"_s) +
                '\n');
        QTest::qWait(1000);
        QVERIFY(signalProcess(p, SIGINT));
        const CliRun run = finish(p);
        QCOMPARE(run.exitCode, 130);
        QVERIFY2(run.out.startsWith("прочитано 2 · записано 2 "), run.out.constData());
        QVERIFY2(run.out.contains("\nзаняло "), run.out.constData());
        QCOMPARE(f.scalar(u"SELECT count(*) FROM data WHERE gtin NOT IN "
                          "(SELECT gtin FROM origin)"_s)
                     .toInt(),
                 0);
    }

    // Two imports of the catalogue at once: the second stops at once with
    // status 2 and names the process that holds the import's lock; once the
    // first has ended, the next runs.
    void oneImportAtATime()
    {
        BackendFixture f(u"sqlite"_s, nullptr);
        const QString file = f.dir().file(u"e.jsonl"_s);
        write(file, doc(u"4601234567893"_s, 1, u"a"_s) + '\n');
        QProcess first;
        first.setProgram(installCli(f.dir()));
        first.setArguments({u"import"_s, u"openfoodfacts"_s, u"-"_s});
        first.start();
        QVERIFY(first.waitForStarted());
        first.write(doc(u"4601234567800"_s, 1, u"b"_s) + '\n');
        QTRY_VERIFY_WITH_TIMEOUT(f.scalar(u"SELECT count(*) FROM origin"_s).toInt() > 0, 30000);
        CliRun second = runCli(f.dir(), {u"import"_s, u"openfoodfacts"_s, file});
        QCOMPARE(second.exitCode, 2);
        QVERIFY2(second.err.contains(QByteArray::number(first.processId())),
                 second.err.constData());
        first.closeWriteChannel();
        QCOMPARE(finish(first).exitCode, 0);
        second = runCli(f.dir(), {u"import"_s, u"openfoodfacts"_s, file});
        QCOMPARE(second.exitCode, 0);
    }

    // Stopped while a piece of the file is being stored, a transaction at a
    // time: the summary counts that piece's documents as read, never fewer
    // read than written.
    void interruptInsideAPiece()
    {
        BackendFixture f(u"sqlite"_s, nullptr);
        QByteArray docs;
        for (int i = 0; i < 60000; ++i) {
            QString code = u"460%1"_s.arg(i, 9, 10, QLatin1Char('0'));
            code += QString::number(gtinCheckDigit(code));
            docs += doc(code, 1, u"p"_s) + '\n';
        }
        QProcess p;
        p.setProgram(installCli(f.dir()));
        p.setArguments({u"import"_s, u"openfoodfacts"_s, u"-"_s});
        p.start();
        QVERIFY(p.waitForStarted());
        p.write(docs);
        // The first transaction is in: the rest of its piece is being stored.
        QTRY_VERIFY_WITH_TIMEOUT(f.scalar(u"SELECT count(*) FROM origin"_s).toInt() > 0, 60000);
        QVERIFY(signalProcess(p, SIGINT));
        const CliRun run = finish(p);
        QCOMPARE(run.exitCode, 130);
        static const QRegularExpression counts(u"^прочитано (\\d+) · записано (\\d+) "_s);
        const auto m = counts.match(QString::fromUtf8(run.out));
        QVERIFY2(m.hasMatch(), run.out.constData());
        const int stored = f.scalar(u"SELECT count(*) FROM origin"_s).toInt();
        QCOMPARE(m.captured(2).toInt(), stored);
        QVERIFY2(m.captured(1).toInt() >= stored, run.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestOffImport)
#include "tst_off_import.moc"
