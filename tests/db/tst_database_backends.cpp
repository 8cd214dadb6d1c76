// The lookup database's statements and its administration, one table of
// cases run on both backends: data.db and a PostgreSQL database of the
// test's own server. Same inputs, same results.
#include "backend_fixture.h"
#include "cli_support.h"
#include "db/lookup_database.h"
#include "db/sql_script.h"
#include "platform/error.h"
#include "process_signal.h"

#include <QTest>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// 10,000 codes of 12 digits (a UPC-A's form of an older program) with a
// company and a product line each; half of them also under their one form,
// viewed before (three of four) or after them.
void fillOlderForms(BackendFixture &f)
{
    // SQLite gets its numbers 0 to 9999 from a recursive WITH, which has to stand before the
    // INSERT. PostgreSQL takes them from generate_series in the FROM clause, so there the prefix
    // stays empty and the rest of each statement is shared.
    const QString series = f.isPostgres() ? QString()
                                          : u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
                                            "SELECT i + 1 FROM n WHERE i < 9999) "_s;
    const QString from =
        f.isPostgres() ? u" FROM generate_series(0, 9999) AS n(i)"_s : u" FROM n"_s;
    // A 1 and the number padded to 11 digits, so i = 42 gives 100000000042. The length of 12
    // matters: the test that stops the move counts the codes left by it.
    const QString old =
        f.isPostgres() ? u"'1' || lpad(i::text, 11, '0')"_s : u"printf('1%011d', i)"_s;
    // The same digits with a zero before them, 13 in all: i = 42 gives 0100000000042.
    const QString form =
        f.isPostgres() ? u"'01' || lpad(i::text, 11, '0')"_s : u"printf('01%011d', i)"_s;
    // The viewed date lies between the two dates given to the 13-digit forms below, so either side
    // can be the one viewed last.
    f.exec(series + u"INSERT INTO data (gtin, ind_name, param2, data) SELECT "_s + old +
           u", 10, 'old' || i, '2026-01-01 00:00:00.000'"_s + from);
    f.exec(series + u"INSERT INTO item (gtin, ind_name, param2) SELECT "_s + old +
           u", 210, 'old item' || i"_s + from);
    // Even numbers get a second form. With i = 4 it is dated 2027, later than the 12-digit code;
    // with i = 2 it is dated 2025, earlier. Odd numbers have the 12-digit code alone, so the data
    // holds both outcomes of a clash as well as codes without one.
    f.exec(series + u"INSERT INTO data (gtin, ind_name, param2, data) SELECT "_s + form +
           u", 10, 'form' || i, CASE WHEN i % 4 = 0 THEN '2027-01-01 00:00:00.000' ELSE "
           "'2025-01-01 00:00:00.000' END"_s +
           from + u" WHERE i % 2 = 0"_s);
}

// Every line of the three tables, in one order.
QStringList dump(BackendFixture &f)
{
    // Sorting by the columns makes two dumps comparable whatever order the rows were written in.
    // The viewed date is among them, so a move that kept the lines but lost the date would show.
    QStringList out;
    for (const QString &sql :
         {u"SELECT gtin, ind_name, param2, data FROM data ORDER BY 1, 2, 3, 4"_s,
          u"SELECT gtin, ind_name, param2, '' FROM item ORDER BY 1, 2, 3"_s,
          u"SELECT gtin, source, modified, '' FROM origin ORDER BY 1"_s}) {
        // A fresh query stands before its first row, so next() in the condition also reads that
        // first row, and an empty table adds nothing.
        for (QSqlQuery q = f.exec(sql); q.next();)
            out << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' +
                       q.value(2).toString() + u'|' + q.value(3).toString();
        // The separator is written for an empty table too, so lines that ended up in the wrong
        // table cannot make two dumps look equal.
        out << u"--"_s;
    }
    return out;
}

// Keeps the order the database returned, so a comparison with this list checks the reading order
// as well as the contents.
QStringList values(const std::vector<StoredLine> &lines)
{
    QStringList out;
    for (const StoredLine &line : lines)
        out << line.tag + u'=' + line.value;
    return out;
}

} // namespace

// Qt Test runs a test once for each row of its _data function; the rows of backendRows() name the
// backend. Each run builds its own fixtures, while the PostgreSQL server is started once and
// shared by them.
class TestDatabaseBackends : public QObject
{
    Q_OBJECT

    PgServer m_server;

private slots:
    // A failure here makes Qt Test skip the test functions, so a server that did not start is
    // reported once with its own error.
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.error())); }

    void scriptSplitting_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        // The semicolon and the line break between statements belong to neither of them.
        QTest::newRow("two") << u"SELECT 1;\nSELECT 2;"_s
                             << QStringList{u"SELECT 1"_s, u"SELECT 2"_s};
        // A semicolon inside a comment ends nothing, and the comment after the last statement does
        // not become an empty statement of its own.
        QTest::newRow("comments") << u"-- a; b\nSELECT 1; -- c\n"_s << QStringList{u"SELECT 1"_s};
        // Inside quotes a semicolon and two dashes are plain text, and the doubled quote does not
        // close the string. A splitter that took it for the end would cut the rest as a comment.
        QTest::newRow("quoted") << u"INSERT INTO t VALUES ('a;b', 'it''s -- x');"_s
                                << QStringList{u"INSERT INTO t VALUES ('a;b', 'it''s -- x')"_s};
        // Text left at the end without a semicolon still counts as a statement.
        QTest::newRow("no end") << u"SELECT 3"_s << QStringList{u"SELECT 3"_s};
    }
    void scriptSplitting()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        QCOMPARE(splitSqlScript(script), statements);
    }

    void historyOrder_data() { backendRows(); }
    void historyOrder()
    {
        QFETCH(QString, backend);
        BackendFixture f(backend, &m_server);
        // Code number i is viewed on January i + 1, so the codes 4600000000000 to 4600000000029
        // run from the oldest to the newest.
        for (int i = 0; i < 30; ++i)
            f.addLine(u"data"_s, u"46000000000%1"_s.arg(i, 2, 10, QLatin1Char('0')), 10,
                      u"Co %1"_s.arg(i),
                      u"2026-01-%1 10:00:00.000"_s.arg(i + 1, 2, 10, QLatin1Char('0')));
        // A second line of the newest code must not list it twice. If it did, the 25 places would
        // end at ...06 instead of ...05.
        f.addLine(u"data"_s, u"4600000000029"_s, 20, u"x"_s, u"2026-01-30 10:00:00.000"_s);
        // A code with a product line alone has no viewed date, and it must not take a place in the
        // history.
        f.addLine(u"item"_s, u"9999999999999"_s, 210, u"only item"_s);
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        const QStringList history = db.loadHistory();
        // Of 30 viewed codes the newest 25 are kept: numbers 29 down to 5.
        QCOMPARE(history.size(), 25);
        QCOMPARE(history.first(), u"4600000000029"_s);
        QCOMPARE(history.last(), u"4600000000005"_s);

        // A code never viewed (no date: an imported one) is not history
        // until it is viewed.
        BackendFixture few(backend, &m_server);
        // The line has no date, so the list below leaves 111 out although its company line is
        // there.
        few.addLine(u"data"_s, u"111"_s, 10, u"a"_s);
        few.addLine(u"data"_s, u"222"_s, 10, u"b"_s, u"2026-02-01 00:00:00.000"_s);
        few.addLine(u"data"_s, u"333"_s, 10, u"c"_s, u"2026-01-01 00:00:00.000"_s);
        LookupDatabase other(sink);
        QVERIFY(other.open(few.target()));
        QCOMPARE(other.loadHistory(), (QStringList{u"222"_s, u"333"_s}));
        // After the stamp 111 comes first, which means its new date is later than the 2026-02-01
        // of code 222.
        other.stampViewed(u"111"_s);
        QCOMPARE(other.loadHistory().first(), u"111"_s);
        QVERIFY(sink.boxes.isEmpty());
    }

    // An older database's codes in another form move to their one form when
    // it is opened: their lines, viewed dates and origin go with them; where
    // both forms hold lines, the one viewed last keeps them. Once done, the
    // database is not read for it again.
    void codesMoveToTheirOneForm_data() { backendRows(); }
    void codesMoveToTheirOneForm()
    {
        QFETCH(QString, backend);
        BackendFixture f(backend, &m_server);
        // A UPC-A with lines in data, item and origin and no rival under the 13-digit form: the
        // three must move together.
        f.addLine(u"data"_s, u"036000291452"_s, 10, u"upc"_s, u"2026-01-01 00:00:00.000"_s);
        f.addLine(u"item"_s, u"036000291452"_s, 210, u"upc item"_s);
        f.exec(u"INSERT INTO origin VALUES ('036000291452', 'openfoodfacts', 5)"_s);
        // Both forms hold lines, and the 14-digit one was viewed later, in March against February.
        // Its lines win as a set: the product line of the 13-digit form goes too, although the
        // winner has none to put in its place.
        f.addLine(u"data"_s, u"04607001234562"_s, 10, u"fourteen"_s, u"2026-03-01 00:00:00.000"_s);
        f.addLine(u"data"_s, u"4607001234562"_s, 10, u"thirteen"_s, u"2026-02-01 00:00:00.000"_s);
        f.addLine(u"item"_s, u"4607001234562"_s, 210, u"thirteen item"_s);
        // The opposite case. The UPC-E 04252614 expands to 042100005264, so its form is
        // 0042100005264, which was viewed a year later and keeps its own line.
        f.addLine(u"data"_s, u"04252614"_s, 10, u"upc-e"_s, u"2025-01-01 00:00:00.000"_s);
        f.addLine(u"data"_s, u"0042100005264"_s, 10, u"expanded"_s, u"2026-01-01 00:00:00.000"_s);
        // An EAN-8 padded to 14 digits loses its six leading zeros.
        f.addLine(u"data"_s, u"00000096385074"_s, 10, u"padded"_s, u"2026-01-02 00:00:00.000"_s);
        // This one stays as it is. Its last digit is right for an EAN-8, but read as a UPC-E it
        // would expand to 09876000005 with check digit 7, not 5.
        f.addLine(u"data"_s, u"09876545"_s, 10, u"in-store"_s, u"2026-01-01 00:00:00.000"_s);
        // An origin row without any lines, so that the move cannot find its codes through data and
        // item alone.
        f.exec(u"INSERT INTO origin VALUES ('012345678905', 'gepir', 0)"_s);
        RecordingSink sink;
        {
            LookupDatabase db(sink);
            QVERIFY(db.open(f.target()));
            // The winner 4607001234562 brings its March date and comes first. The last three share
            // one date, and among equal dates the greater code comes first.
            QCOMPARE(db.loadHistory(),
                     (QStringList{u"4607001234562"_s, u"96385074"_s, u"09876545"_s,
                                  u"0042100005264"_s, u"0036000291452"_s}));
        }
        using Lines = QList<QPair<int, QString>>;
        QCOMPARE(f.lines(u"data"_s, u"0036000291452"_s), (Lines{{10, u"upc"_s}}));
        QCOMPARE(f.lines(u"item"_s, u"0036000291452"_s), (Lines{{210, u"upc item"_s}}));
        QCOMPARE(f.scalar(u"SELECT source FROM origin WHERE gtin = '0036000291452'"_s).toString(),
                 u"openfoodfacts"_s);
        QCOMPARE(f.lines(u"data"_s, u"4607001234562"_s), (Lines{{10, u"fourteen"_s}}));
        QCOMPARE(f.lines(u"item"_s, u"4607001234562"_s), Lines{});
        QCOMPARE(f.lines(u"data"_s, u"0042100005264"_s), (Lines{{10, u"expanded"_s}}));
        QCOMPARE(f.lines(u"data"_s, u"96385074"_s), (Lines{{10, u"padded"_s}}));
        QCOMPARE(f.lines(u"data"_s, u"09876545"_s), (Lines{{10, u"in-store"_s}}));
        // No old form may remain in any of the three tables, neither a moved one nor one that lost
        // to its rival.
        for (const char *table : {"data", "item", "origin"})
            QCOMPARE(
                f.scalar(u"SELECT count(*) FROM %1 WHERE gtin IN ('036000291452', "
                         "'04607001234562', '04252614', '00000096385074', '012345678905')"_s.arg(
                             QLatin1String(table)))
                    .toInt(),
                0);
        // Brought over once: what comes later in another form stays.
        f.addLine(u"data"_s, u"012345678905"_s, 10, u"late"_s);
        // A second object on the same database, so what it knows of the finished move must come
        // from the database itself.
        LookupDatabase again(sink);
        QVERIFY(again.open(f.target()));
        QCOMPARE(f.lines(u"data"_s, u"012345678905"_s), (Lines{{10, u"late"_s}}));
        QVERIFY(sink.boxes.isEmpty());
    }

    // A program stopped (SIGKILL) while it moves 10,000 codes leaves a
    // database whose next open finishes the move: the same lines as a move
    // in one go.
    void movingStoppedHalfwayEndsAtTheNextOpen_data() { backendRows(); }
    void movingStoppedHalfwayEndsAtTheNextOpen()
    {
        QFETCH(QString, backend);
        BackendFixture clean(backend, &m_server);
        // The reference: the same data moved without a stop, against which each interrupted run is
        // compared.
        fillOlderForms(clean);
        RecordingSink sink;
        {
            LookupDatabase db(sink);
            QVERIFY(db.open(clean.target()));
        }
        const QStringList expected = dump(clean);
        QCOMPARE(expected.count(u"--"_s), 3);
        bool stoppedHalfway = false;
        // Whether the kill lands during the move is a matter of timing, so up to five fresh
        // databases are tried until one is caught with codes still to move.
        for (int attempt = 0; attempt < 5 && !stoppedHalfway; ++attempt) {
            BackendFixture f(backend, &m_server);
            fillOlderForms(f);
            auto p = startCli(f.dir(), {u"db"_s, u"check"_s});
            // The count is taken over another connection, which sees committed work alone. Fewer
            // than 10,000 codes of 12 digits therefore means that part of the move is already
            // stored for good.
            const auto moved = [&] {
                return f.scalar(u"SELECT count(*) FROM data WHERE length(gtin) = 12"_s).toInt() <
                       10000;
            };
            // Waiting through qWait keeps the event loop running, so the process state stays
            // current. The loop also ends when the program has finished by itself.
            while (p->state() == QProcess::Running && !moved())
                QTest::qWait(1);
            // SIGKILL cannot be caught, so the program gets no chance to finish or tidy up.
            signalProcess(*p, SIGKILL);
            p->waitForFinished();
            // Zero left means the move was over before the signal came; that attempt does not
            // count as a stop, and another is made.
            stoppedHalfway =
                f.scalar(u"SELECT count(*) FROM data WHERE length(gtin) = 12"_s).toInt() > 0;
            LookupDatabase db(sink);
            QVERIFY(db.open(f.target()));
            // Compared after each attempt, also one where the kill came too late.
            QCOMPARE(dump(f), expected);
        }
        QVERIFY2(stoppedHalfway, "the move always ended before it could be stopped");
        QVERIFY(sink.boxes.isEmpty());
    }

    void storeAndRead_data() { backendRows(); }
    void storeAndRead()
    {
        QFETCH(QString, backend);
        BackendFixture f(backend, &m_server);
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        db.loadTags();
        const QString code = u"4600000000017"_s;
        QCOMPARE(db.countLines(code), 0);
        // Four lines are given and two are stored: the tag unknown to the database and the empty
        // value are left out. The quotes, semicolon and dashes in the name would break a statement
        // put together from plain text.
        const QList<TaggedLine> company{{u"gln"_s, u"4600000000000"_s},
                                        {u"partyName"_s, u"ООО \"Ромашка\"; 'и' -- ко"_s},
                                        {u"noSuchTag"_s, u"dropped"_s},
                                        {u"city"_s, QString()}};
        const QList<TaggedLine> item{{u"itemName"_s, u"Сок"_s}};
        QCOMPARE(db.replaceCode(code, company, item), 2);
        QCOMPARE(db.countLines(code), 2);
        // The lines come back by tag id, partyName (10) before gln, though gln was given first.
        // Double quotes are read back as single ones.
        QCOMPARE(values(db.readLines(LineTable::Data, code)),
                 (QStringList{u"partyName=ООО 'Ромашка'; 'и' -- ко"_s, u"gln=4600000000000"_s}));
        QCOMPARE(values(db.readLines(LineTable::Item, code)), QStringList{u"itemName=Сок"_s});

        // Outside text is stored the same on both backends: a NUL (which
        // PostgreSQL's driver cannot carry), other controls and bidi
        // overrides gone, a huge value capped.
        QCOMPARE(db.replaceLines(LineTable::Item, code,
                                 {{u"itemName"_s, u"С"_s + QChar(0) + u"ок"_s + QChar(0x1b) +
                                                      QChar(0x202e) + u"!"_s},
                                  {u"off:brands"_s, QString(100000, u'b')}}),
                 2);
        // The first value loses its three control characters and keeps the letters around them;
        // the second is cut from 100000 characters to 4096.
        QCOMPARE(values(db.readLines(LineTable::Item, code)),
                 (QStringList{u"itemName=Сок!"_s, u"off:brands="_s + QString(4096, u'b')}));
        // Puts the single product line back, which the snapshot below counts on.
        QCOMPARE(db.replaceLines(LineTable::Item, code, item), 1);

        // A second answer replaces the first whole.
        QCOMPARE(db.replaceLines(LineTable::Data, code, {{u"partyName"_s, u"Вторая"_s}}), 1);
        QCOMPARE(values(db.readLines(LineTable::Data, code)), QStringList{u"partyName=Вторая"_s});

        // Both tables read in one snapshot.
        const StoredCode stored = db.readCode(code);
        // The description comes from the tag table, not from the stored line.
        QCOMPARE(stored.company.at(0).description, u"Наименование предприятия"_s);
        QCOMPARE(stored.item.size(), size_t(1));
        db.stampViewed(code);
        QCOMPARE(db.loadHistory(), QStringList{code});
        // value(0) gives an empty pair when there is no box, so the message can be built even for
        // an empty list.
        QVERIFY2(sink.boxes.isEmpty(), qPrintable(sink.boxes.value(0).second));
    }

    // A statement of an answer fails: its error raised (no box of the
    // database's own), and the code keeps the lines it had — nothing of the
    // answer is stored.
    void failedStatementKeepsPreviousLines_data() { backendRows(); }
    void failedStatementKeepsPreviousLines()
    {
        QFETCH(QString, backend);
        BackendFixture f(backend, &m_server);
        const QString code = u"4600000000024"_s;
        f.addLine(u"data"_s, code, 10, u"Старая"_s, u"2026-01-01 00:00:00.000"_s);
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        db.loadTags();
        // The table goes after the database was opened and its tags loaded, so the failure falls
        // into the storing itself. The table data can still be written, so the old company line
        // survives only if both tables are changed in one transaction.
        f.exec(u"ALTER TABLE item RENAME TO item_gone"_s);
        try {
            db.replaceCode(code, {{u"partyName"_s, u"Новая"_s}}, {{u"itemName"_s, u"x"_s}});
            QFAIL("a failed statement was taken for stored");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(u"item"_s), qPrintable(e.message()));
            QVERIFY2(e.statement().contains(u"item"_s), qPrintable(e.statement()));
        }
        QVERIFY(sink.boxes.isEmpty());
        // Read through the fixture and not through the database object under test.
        QCOMPARE(f.lines(u"data"_s, code), (QList<QPair<int, QString>>{{10, u"Старая"_s}}));
        // The database goes on working.
        f.exec(u"ALTER TABLE item_gone RENAME TO item"_s);
        // PostgreSQL refuses further statements in a failed transaction until it is rolled back,
        // so this call also shows that the failure left no transaction open.
        QCOMPARE(db.replaceCode(code, {{u"partyName"_s, u"Новая"_s}}, {}), 1);
        QCOMPARE(f.lines(u"data"_s, code), (QList<QPair<int, QString>>{{10, u"Новая"_s}}));
    }

    void initTwiceAndOtherShapes_data() { backendRows(); }
    void initTwiceAndOtherShapes()
    {
        QFETCH(QString, backend);
        // The fixture's database has the tables already (the build's, or
        // db init's): init again changes nothing.
        BackendFixture f(backend, &m_server);
        const qlonglong tags = f.scalar(u"SELECT count(*) FROM tag"_s).toLongLong();
        QVERIFY(tags > 30);
        // One tag is taken away, so the first init has exactly one thing to restore and the second
        // has nothing.
        f.exec(u"DELETE FROM tag WHERE tag_name = 'gln'"_s);
        RecordingSink sink;
        {
            LookupDatabase db(sink);
            QVERIFY(db.open(f.target(), LookupDatabase::OpenMode::Create));
            DatabaseAdmin admin(db);
            const auto first = admin.init();
            QVERIFY(first.tablesCreated.isEmpty());
            QCOMPARE(first.tagsAdded, 1); // the missing one back
            const auto second = admin.init();
            QVERIFY(second.tablesCreated.isEmpty());
            QCOMPARE(second.tagsAdded, 0);
        }
        // The total is back at its first value: the missing tag was added once and no other was
        // doubled.
        QCOMPARE(f.scalar(u"SELECT count(*) FROM tag"_s).toLongLong(), tags);
        if (backend == u"postgresql") {
            // A new database: init makes every table, and says so (opening
            // it to be made adds nothing first).
            LookupDatabase fresh(sink);
            QVERIFY(fresh.open(DatabaseTarget::postgresql(m_server.createDatabase()),
                               LookupDatabase::OpenMode::Create));
            QCOMPARE(DatabaseAdmin(fresh).init().tablesCreated,
                     (QStringList{u"tag"_s, u"data"_s, u"item"_s, u"origin"_s, u"import_state"_s}));
        }

        // A table of the program's name with other columns: refused, and
        // nothing made.
        f.exec(u"DROP TABLE item"_s);
        f.exec(u"DROP TABLE data"_s);
        // The column gtin is there and the others are not, so a check of the first column alone
        // would not be enough.
        f.exec(u"CREATE TABLE data (gtin TEXT, something INTEGER)"_s);
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target(), LookupDatabase::OpenMode::Create));
        try {
            DatabaseAdmin(db).init();
            QFAIL("init took a table of another shape");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(u"data"_s), qPrintable(e.message()));
        }
        // The odd table is still in place: refusing it must not drop or replace it.
        QVERIFY(f.scalar(u"SELECT count(*) FROM data"_s).isValid());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.exec(u"SELECT * FROM item"_s));
    }

    void copyFromDataDb_data() { backendRows(); }
    void copyFromDataDb()
    {
        QFETCH(QString, backend);
        // The source is a data.db on both backends; the backend under test is the target.
        ExeDir source;
        // A tag the target lacks. It has to arrive with its id, because the product line of 111
        // refers to 7001.
        source.exec(u"INSERT INTO tag VALUES (7001, 'customTag', 'Своё')"_s);
        source.addLine(u"data"_s, u"111"_s, 20, u"gln 111"_s, u"2025-05-05 05:05:05.005"_s);
        source.addLine(u"data"_s, u"111"_s, 10, u"Первая"_s, u"2025-05-05 05:05:05.005"_s);
        source.addLine(u"item"_s, u"111"_s, 7001, u"своё"_s);
        source.addLine(u"item"_s, u"222"_s, 210, u"Только товар"_s);
        // The target gets its own line for 333 below, so this one is skipped, not merged.
        source.addLine(u"data"_s, u"333"_s, 10, u"Из файла"_s, u"2025-01-01 00:00:00.000"_s);
        // A value with a NUL (PostgreSQL's driver cannot carry one): kept
        // without it. A code the database refuses (two lines of one tag
        // against a unique index): listed, and the copy goes on.
        source.addLine(u"data"_s, u"444"_s, 10, u"Н"_s + QChar(0) + u"УЛЬ"_s);
        source.addLine(u"item"_s, u"445"_s, 210, u"раз"_s);
        source.addLine(u"item"_s, u"445"_s, 210, u"два"_s);
        source.addLine(u"data"_s, u"446"_s, 10, u"После"_s);
        // An older program's UPC-A of 12 digits: stored under its one form.
        source.addLine(u"data"_s, u"036000291452"_s, 10, u"UPC"_s);
        BackendFixture f(backend, &m_server);
        f.addLine(u"data"_s, u"333"_s, 10, u"Своя"_s, u"2026-01-01 00:00:00.000"_s);
        // The index allows one line per tag and code, so the second line of 445 is refused by the
        // database itself.
        f.exec(u"CREATE UNIQUE INDEX one_line_a_tag ON item (gtin, ind_name)"_s);

        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        QStringList done;
        // The callback hears of each code once. A reason is given for a failed one and is empty
        // otherwise; the marks +, - and ! record the three outcomes.
        const auto report = DatabaseAdmin(db).copyFrom(
            source.file(u"data.db"_s),
            [&](const QString &code, DatabaseAdmin::CopyStep step, const QString &why) {
                using S = DatabaseAdmin::CopyStep;
                done << code + (step == S::Copied ? u"+" : step == S::Skipped ? u"-" : u"!");
                QCOMPARE(why.isEmpty(), step != S::Failed);
            });
        // Copied are 0036000291452, 111, 222, 444 and 446; 333 is skipped and 445 fails.
        QCOMPARE(report.copied, 5);
        QCOMPARE(report.skipped, 1);
        QCOMPARE(report.failed, 1);
        // The codes come in ascending order of their one form, so the UPC-A added last to the
        // source is reported first.
        QCOMPARE(done, (QStringList{u"0036000291452+"_s, u"111+"_s, u"222+"_s, u"333-"_s, u"444+"_s,
                                    u"445!"_s, u"446+"_s}));
        QCOMPARE(f.lines(u"data"_s, u"0036000291452"_s),
                 (QList<QPair<int, QString>>{{10, u"UPC"_s}}));
        QCOMPARE(f.lines(u"data"_s, u"444"_s), (QList<QPair<int, QString>>{{10, u"НУЛЬ"_s}}));
        // The first line of 445 broke no rule, yet it is gone too: a code is copied whole or not
        // at all.
        QVERIFY(f.lines(u"item"_s, u"445"_s).isEmpty());
        QCOMPARE(f.lines(u"data"_s, u"111"_s),
                 (QList<QPair<int, QString>>{{10, u"Первая"_s}, {20, u"gln 111"_s}}));
        // A single distinct date means both lines kept the viewed date of the source instead of
        // the time of copying.
        QCOMPARE(f.scalar(u"SELECT DISTINCT data FROM data WHERE gtin = '111'"_s).toString(),
                 u"2025-05-05 05:05:05.005"_s);
        QCOMPARE(f.scalar(u"SELECT id_tag FROM tag WHERE tag_name = 'customTag'"_s).toInt(), 7001);
        QCOMPARE(f.lines(u"item"_s, u"111"_s), (QList<QPair<int, QString>>{{7001, u"своё"_s}}));
        QCOMPARE(f.lines(u"data"_s, u"333"_s), (QList<QPair<int, QString>>{{10, u"Своя"_s}}));
        // Again: everything is there already.
        const auto again = DatabaseAdmin(db).copyFrom(source.file(u"data.db"_s));
        QCOMPARE(again.copied, 0);
        // The five copied before and 333. The code 445 left nothing behind, so it is tried and
        // refused again.
        QCOMPARE(again.skipped, 6);
        QCOMPARE(again.failed, 1);
        QVERIFY_THROWS_EXCEPTION(Error, DatabaseAdmin(db).copyFrom(f.dir().file(u"none.db"_s)));
        // A folder is named as one.
        try {
            DatabaseAdmin(db).copyFrom(f.dir().path());
            QFAIL("a folder was copied");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(u"это папка"_s), qPrintable(e.message()));
        }
    }

    // A file of somebody's: a view where a table should be is refused (it
    // may be a query without end); a viewed date that is no date is left
    // out, the lines copied all the same.
    void hostileFileIsReadAsData_data() { backendRows(); }
    void hostileFileIsReadAsData()
    {
        QFETCH(QString, backend);
        BackendFixture f(backend, &m_server);
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        ExeDir viewed;
        viewed.exec(u"ALTER TABLE data RENAME TO data_real"_s);
        // The view offers the same columns under the name data, so a plain SELECT would succeed;
        // the kind of object has to be looked at before reading.
        viewed.exec(u"CREATE VIEW data AS SELECT * FROM data_real"_s);
        try {
            DatabaseAdmin(db).copyFrom(viewed.file(u"data.db"_s));
            QFAIL("a view was copied as the table data");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(u"нет таблицы data"_s), qPrintable(e.message()));
        }
        ExeDir dated;
        // A text of 100000 nines would sort after any real date and keep the code at the top of
        // the history if it were taken over.
        dated.addLine(u"data"_s, u"4601234567893"_s, 10, u"Co"_s, QString(100000, u'9'));
        const auto report = DatabaseAdmin(db).copyFrom(dated.file(u"data.db"_s));
        QCOMPARE(report.copied, 1);
        QCOMPARE(f.lines(u"data"_s, u"4601234567893"_s),
                 (QList<QPair<int, QString>>{{10, u"Co"_s}}));
        // max() over no dates is NULL, which reads as an empty string.
        QVERIFY(f.scalar(u"SELECT max(data) FROM data WHERE gtin = '4601234567893'"_s)
                    .toString()
                    .isEmpty());
    }

    void check_data() { backendRows(); }
    void check()
    {
        QFETCH(QString, backend);
        BackendFixture f(backend, &m_server);
        // Code 111 has two lines and 222 appears in item alone, so the report must count codes
        // across both tables and count 111 once: two codes, three lines.
        f.addLine(u"data"_s, u"111"_s, 10, u"a"_s);
        f.addLine(u"data"_s, u"111"_s, 20, u"b"_s);
        f.addLine(u"item"_s, u"222"_s, 210, u"c"_s);
        // amcheck is PostgreSQL's extension for checking the structure of tables and indexes; it
        // is created here so that the report can say the integrity was checked.
        if (f.isPostgres())
            f.exec(u"CREATE EXTENSION amcheck"_s);
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        const auto report = DatabaseAdmin(db).check();
        QCOMPARE(report.kind, f.isPostgres() ? u"PostgreSQL"_s : u"SQLite"_s);
        QVERIFY(!report.version.isEmpty());
        QCOMPARE(report.codes, 2);
        QCOMPARE(report.lines, 3);
        QVERIFY(report.integrityChecked);
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(u'\n')));
    }
};

// No display is needed, but an application object is: the waiting and the started process rely on
// its event handling.
QTEST_GUILESS_MAIN(TestDatabaseBackends)
#include "tst_database_backends.moc"
