// The lookup database on a PostgreSQL server of the test's own: what only a
// server does — refused and unreachable connections, a restart under a
// running program, workstations storing the same codes at once, and the
// administration commands of lintavo-cli on it.
#include "backend_fixture.h"
#include "cli_support.h"
#include "db/lookup_database.h"
#include "platform/error.h"
#include "process_signal.h"
#include "server_process.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QTest>
#include <csignal>
#include <map>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

// The slots share one server and run in the order declared here, but each works in a database of
// its own on it. A slot that stops the server must start it again, or those after it have nothing
// to connect to.
class TestPostgres : public QObject
{
    Q_OBJECT

    PgServer m_server;

private slots:
    // When initTestCase fails, Qt Test skips the test slots, so a server that cannot start is
    // reported once with its own error.
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.error())); }

    // Each row pairs a connection string with a fragment its refusal must contain. Rows that carry
    // a password or key path spell it with the word "secret", which openRefusals then looks for in
    // the box.
    void openRefusals_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("expected"); // a part of the box's text
        QTest::newRow("password") << u"host=127.0.0.1 dbname=x user=postgres password=secret"_s
                                  << u".pgpass"_s;
        // libpq reads the value up to the next space, so the password here is part of
        // application_name. Qt separates connect options with ';', where the same text would begin
        // a new option; the refusal names that character.
        QTest::newRow("password behind a ';'")
            << u"host=127.0.0.1 dbname=x application_name=a;password=secret"_s << u"«;»"_s;
        // %3B and %3D decode to ';' and '=', so the value is a;password=secret. A search of the
        // raw URI for ';' would find nothing; the decoded values have to be examined.
        QTest::newRow("';' inside a URI's value")
            << u"postgresql://127.0.0.1/x?application_name=a%3Bpassword%3Dsecret"_s << u"«;»"_s;
        QTest::newRow("SSL key's password")
            << u"host=127.0.0.1 dbname=x sslpassword=secret"_s << u".pgpass"_s;
        // The quote after dbname= is never closed, so the string cannot be parsed and no
        // connection is tried.
        QTest::newRow("unreadable") << u"host=127.0.0.1 dbname='x"_s << u"не читается"_s;
        // The refusal names the section and key of the ini file that have to be filled in.
        QTest::newRow("empty") << QString() << u"[Database] Connection"_s;
        QTest::newRow("nobody listens")
            << u"host=127.0.0.1 port=%1 dbname=x user=postgres"_s.arg(ServerProcess::freePort())
            << u"127.0.0.1"_s;
        // The message names host, port, dbname, user: not the other keys.
        QTest::newRow("nobody listens, other keys unsaid")
            << u"host=127.0.0.1 port=%1 dbname=x sslkey=/home/u/secret.key"_s.arg(
                   ServerProcess::freePort())
            << u"dbname=x"_s;
        // The marker is replaced by a real new database: the connection succeeds, but the tables
        // are missing, and the box names the command that creates them.
        QTest::newRow("no tables") << u"<fresh>"_s << u"lintavo-cli db init"_s;
    }
    void openRefusals()
    {
        QFETCH(QString, connection);
        QFETCH(QString, expected);
        if (connection == u"<fresh>")
            connection = m_server.createDatabase();
        RecordingSink sink;
        LookupDatabase db(sink);
        // The default mode does not create tables, which is why the "no tables" row is refused
        // here; uriConnects passes OpenMode::Create for such a database.
        QVERIFY(!db.open(DatabaseTarget::postgresql(connection)));
        QVERIFY(!db.isOpen());
        QCOMPARE(sink.boxes.size(), 1);
        QCOMPARE(sink.boxes[0].first, u"Критическая ошибка.."_s);
        QVERIFY2(sink.boxes[0].second.contains(expected), qPrintable(sink.boxes[0].second));
        // What was typed as a password or key path must not be repeated on screen, whatever the
        // reason for the refusal.
        QVERIFY(!sink.boxes[0].second.contains(u"secret"_s));
    }

    // The server restarts under a running program: the failing statement
    // raises its error, and once the server is back the next one works.
    void serverRestart()
    {
        BackendFixture f(u"postgresql"_s, &m_server);
        f.addLine(u"data"_s, u"111"_s, 10, u"a"_s, u"2026-01-01 00:00:00.000"_s);
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(f.target()));
        db.loadTags();
        QCOMPARE(db.loadHistory(), QStringList{u"111"_s});
        QVERIFY(m_server.stop());
        // The connection was good until now, so this is a statement failing on a lost connection,
        // not a refused open.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.countLines(u"111"_s));
        // The rest of the same action fails as well, raised for its caller.
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError, db.replaceLines(LineTable::Data, u"111"_s, {{u"partyName"_s, u"b"_s}}));
        // Still down a moment later: the next action's try to connect names
        // the server.
        QTest::qWait(1100);
        try {
            db.loadHistory();
            QFAIL("a history was read from a server that is down");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(u"127.0.0.1"_s), qPrintable(e.message()));
        }
        QVERIFY(m_server.startAgain());
        QTest::qWait(1100);
        // The same object works again without another open. The count is still 1 because the
        // replace tried while the server was down changed nothing.
        QCOMPARE(db.countLines(u"111"_s), 1);
        QCOMPARE(db.replaceLines(LineTable::Data, u"111"_s, {{u"partyName"_s, u"b"_s}}), 1);
        // The dictionary loaded before the restart is still in use: partyName is stored as tag 10,
        // and "b" has taken the place of "a".
        QCOMPARE(f.lines(u"data"_s, u"111"_s), (QList<QPair<int, QString>>{{10, u"b"_s}}));
        QVERIFY(sink.boxes.isEmpty()); // the database shows no box of its own
    }

    // Two workstations store the same 200 codes in opposite orders at once
    // while a third reads them: every read and the end hold one answer's
    // lines per code, never two answers' or a mix.
    void sameCodesStoredAtOnce()
    {
        BackendFixture f(u"postgresql"_s, &m_server);
        // Each workstation is a process of its own, with its own connection. QProcess kills a
        // process still running when it is destroyed, so a check that fails early leaves no writer
        // behind.
        auto start = [&](const char *name, const char *order) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QStringLiteral(LINTAVO_STORE_CODES),
                     {f.target().connection, QString::fromLatin1(name), QString::fromLatin1(order),
                      u"3"_s});
            return p;
        };
        // Going up and down the same codes makes the two writers cross, so that they meet on the
        // same codes.
        auto a = start("A", "up");
        auto b = start("B", "down");
        RecordingSink sink;
        LookupDatabase reader(sink);
        QVERIFY(reader.open(f.target()));
        reader.loadTags();
        int reads = 0;
        int i = 0;
        // The first word of a value tells whose answer it is. An empty answer is set from the
        // first line and then kept by the caller, so passing it on to the second table compares
        // both: five company lines of A followed by an item line of B give false.
        auto oneAnswer = [](const std::vector<StoredLine> &lines, qsizetype count,
                            QString &answer) {
            if (qsizetype(lines.size()) != count)
                return false;
            for (const StoredLine &line : lines) {
                const QString name = line.value.section(u' ', 0, 0);
                if (answer.isEmpty())
                    answer = name;
                if (name != answer)
                    return false;
            }
            return true;
        };
        while (a->state() != QProcess::NotRunning || b->state() != QProcess::NotRunning) {
            // The reader goes round the 200 codes: i = 205 reads 2000000000005 again, perhaps now
            // with the other writer's answer.
            const QString code = u"2000000000%1"_s.arg(i++ % 200, 3, 10, QLatin1Char('0'));
            // Both tables must be read from one state of the database. Without the snapshot a
            // store finishing between the two reads could pair the company lines of A with the
            // item lines of B.
            QVERIFY(reader.beginSnapshot());
            const auto company = reader.readLines(LineTable::Data, code);
            const auto item = reader.readLines(LineTable::Item, code);
            // The snapshot ends before the results are judged, so the early continue cannot leave
            // it open.
            reader.endSnapshot();
            if (company.empty() && item.empty())
                continue; // not stored yet
            QString answer;
            // A full answer has five company lines and three item lines. A code with lines in only
            // one table fails here, since the skip above needs both to be empty.
            QVERIFY2(oneAnswer(company, 5, answer) && oneAnswer(item, 3, answer), qPrintable(code));
            ++reads;
            // No event loop runs here, so QProcess learns of an exit only when asked to wait. A
            // wait of zero updates state() without holding up the reads.
            a->waitForFinished(0);
            b->waitForFinished(0);
        }
        QCOMPARE(a->exitCode(), 0);
        QCOMPARE(b->exitCode(), 0);
        // Guards against a run in which the reader met only codes not yet stored and so checked
        // nothing.
        QVERIFY(reads > 0);
        for (int k = 0; k < 200; ++k) {
            const QString code = u"2000000000%1"_s.arg(k, 3, 10, QLatin1Char('0'));
            // The final state is read through the fixture rather than the class under test. Either
            // writer may have won a code, but its eight lines must share one first word.
            const auto data = f.lines(u"data"_s, code);
            const auto items = f.lines(u"item"_s, code);
            QCOMPARE(data.size(), 5);
            QCOMPARE(items.size(), 3);
            const QString answer = data[0].second.section(u' ', 0, 0);
            for (const auto &line : data + items)
                QCOMPARE(line.second.section(u' ', 0, 0), answer);
        }
        QVERIFY(sink.boxes.isEmpty());
    }

    // A URI connects as a keyword string does (the program's own settings
    // are added to what libpq read of it).
    void uriConnects()
    {
        // Cuts the name out of the keyword string: the text after "dbname=" up to the next space.
        const QString name = m_server.createDatabase().section(u"dbname="_s, 1).section(u' ', 0, 0);
        QVERIFY(!name.isEmpty());
        const QString uri =
            u"postgresql://postgres@127.0.0.1:%1/%2"_s.arg(m_server.port()).arg(name);
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.open(DatabaseTarget::postgresql(uri), LookupDatabase::OpenMode::Create));
        QVERIFY2(sink.boxes.isEmpty(), qPrintable(sink.boxes.value(0).second));
        // The display name is put together from the parsed settings, so a URI is shown in the same
        // keyword form, with the same four keys.
        QCOMPARE(
            db.target().displayName(),
            u"host=127.0.0.1 port=%1 dbname=%2 user=postgres"_s.arg(m_server.port()).arg(name));
    }

    void cliInitAndCheck()
    {
        ExeDir dir;
        const QString connection = m_server.createDatabase();
        writeFile(dir.file(u"lintavo.ini"_s),
                  "[Database]\r\nDriver=postgresql\r\nConnection=" + connection.toUtf8() + "\r\n");
        const CliRun first = runCli(dir, {u"db"_s, u"init"_s});
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.out.contains("tag, data, item"), first.out.constData());
        QVERIFY(first.err.isEmpty());
        // A second init must be harmless: it finds the tables, says that nothing was changed and
        // still exits with 0.
        const CliRun second = runCli(dir, {u"db"_s, u"init"_s});
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.out.contains("ничего не изменено"), second.out.constData());
        const CliRun check = runCli(dir, {u"db"_s, u"check"_s});
        QCOMPARE(check.exitCode, 0);
        // The major version is part of the expectation, so a test server of another major release
        // fails here.
        QVERIFY2(check.out.startsWith("База данных: PostgreSQL 15."), check.out.constData());
        QVERIFY(check.out.contains("Кодов: 0\nСтрок: 0\n"));
        // A copy without a source file is a usage error and exits with 2, unlike the 1 of a copy
        // that ran but had codes refused.
        QCOMPARE(runCli(dir, {u"db"_s, u"copy"_s}).exitCode, 2);
    }

    // A data.db whose codes and sources carry what PostgreSQL cannot take or
    // a terminal would obey: each such code listed, on a line of its own and
    // shown rather than obeyed, as not copied; the copy goes on; a source is
    // stored cleaned; db check shows what is stored, never obeys it.
    void copyOfHostileFile()
    {
        ExeDir source;
        const QString esc = QString(QChar(0x1b));
        source.addLine(u"data"_s, u"111"_s, 10, u"a"_s);
        // PostgreSQL text cannot hold a zero character, so this code has no form in which it could
        // be stored.
        source.addLine(u"data"_s, u"22"_s + QChar(0) + u"2"_s, 10, u"нуль в коде"_s);
        // ESC ] 0 ; up to BEL is the terminal sequence that sets the window title; printed raw, it
        // would be carried out.
        source.addLine(u"item"_s, esc + u"]0;title"_s + QChar(7) + u"333"_s, 210, u"x"_s);
        source.addLine(u"data"_s, u"444"_s, 10, u"b"_s);
        source.exec(u"INSERT INTO origin VALUES ('444', ?, 7)"_s,
                    {QVariant(u"off"_s + esc + u"[31m"_s)});
        source.addLine(u"data"_s, u"555"_s, 10, u"c"_s, u"2025"_s + QChar(0));
        source.addLine(u"data"_s, u"666"_s, 10, u"d"_s);
        BackendFixture f(u"postgresql"_s, &m_server);
        const CliRun run = runCli(f.dir(), {u"db"_s, u"copy"_s, source.file(u"data.db"_s)});
        // Four of the six codes are copied, yet the exit code is 1, so that a script notices the
        // two left out.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.out.contains('\x1b') && !run.out.contains('\x07') && !run.out.contains('\0'),
                 run.out.constData());
        const QList<QByteArray> lines = run.out.split('\n');
        int refused = 0;
        for (const QByteArray &line : lines)
            refused += line.contains("\tне скопирован: ") ? 1 : 0;
        // A viewed date that is no date is left out: its code is copied.
        QCOMPARE(refused, 2);
        QVERIFY2(lines.contains("Скопировано кодов: 4, пропущено (уже были в базе): 0."),
                 run.out.constData());
        QVERIFY2(lines.contains("Не скопировано (база данных отказала): 2."), run.out.constData());
        // The zero character is printed as the four visible characters \x00, so the code 22, zero,
        // 2 reads 22\x002.
        QVERIFY2(run.out.contains("22\\x002\tне скопирован"), run.out.constData());
        QCOMPARE(f.scalar(u"SELECT count(DISTINCT gtin) FROM data"_s).toInt(), 4);
        QVERIFY(f.scalar(u"SELECT data FROM data WHERE gtin = '555'"_s).isNull());
        // Only the escape character is removed from the source; the harmless rest, [31m, stays as
        // plain text.
        QCOMPARE(f.scalar(u"SELECT source FROM origin WHERE gtin = '444'"_s).toString(),
                 u"off[31m"_s);

        // Written straight into the database, this source bypasses the cleaning done by the copy,
        // so db check has to make it visible by itself.
        f.exec(u"INSERT INTO origin VALUES ('111', 'x' || chr(27) || '[2J', 1)"_s);
        const CliRun check = runCli(f.dir(), {u"db"_s, u"check"_s});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(!check.out.contains('\x1b') && check.out.contains("x\\x1b[2J"),
                 check.out.constData());
    }

    // db copy of 10,000 codes killed halfway and run again: every code once,
    // with its lines and viewed dates.
    void copyKilledAndRunAgain()
    {
        ExeDir source;
        std::map<QString, QString> dates;
        {
            // The named connection and its queries live in this block because removeDatabase below
            // needs them gone; otherwise Qt warns that the connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"source"_s);
            db.setDatabaseName(source.file(u"data.db"_s));
            QVERIFY(db.open());
            // One transaction holds all 30,000 inserts; committing each by itself would make
            // SQLite sync the file every time.
            QVERIFY(db.transaction());
            QSqlQuery data(db), item(db);
            data.prepare(u"INSERT INTO data VALUES (?, ?, ?, ?)"_s);
            item.prepare(u"INSERT INTO item VALUES (?, 210, ?)"_s);
            for (int i = 0; i < 10000; ++i) {
                const QString code = gtin13(u"460%1"_s.arg(i, 9, 10, QLatin1Char('0')));
                // Dates vary by code: i = 13 gives month 2 and day 14, so 2025-02-14. Days stop at
                // 28, which every month has.
                const QString date =
                    u"2025-%1-%2 10:00:00.000"_s.arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                        .arg(i % 28 + 1, 2, 10, QLatin1Char('0'));
                dates[code] = date;
                for (int tag : {10, 20}) {
                    data.addBindValue(code);
                    data.addBindValue(tag);
                    data.addBindValue(u"line %1 %2"_s.arg(tag).arg(i));
                    data.addBindValue(date);
                    QVERIFY(data.exec());
                }
                item.addBindValue(code);
                item.addBindValue(u"товар %1"_s.arg(i));
                QVERIFY(item.exec());
            }
            QVERIFY(db.commit());
            db.close();
        }
        QSqlDatabase::removeDatabase(u"source"_s);

        BackendFixture f(u"postgresql"_s, &m_server);
        auto p = startCli(f.dir(), {u"db"_s, u"copy"_s, source.file(u"data.db"_s)});
        QDeadlineTimer deadline(120000);
        qlonglong copied = 0;
        // The count comes over the fixture's own connection and so sees only committed codes.
        // Polling ends at 4000, well before the 10,000th, to leave the second run work to do.
        while (!deadline.hasExpired() && p->state() == QProcess::Running &&
               (copied = f.scalar(u"SELECT count(DISTINCT gtin) FROM data"_s).toLongLong()) < 4000)
            QTest::qWait(5);
        QVERIFY2(p->state() == QProcess::Running, "the copy ended before it could be killed");
        // SIGKILL cannot be caught, so the copy gets no chance to finish or tidy up what it was
        // writing.
        QVERIFY(signalProcess(*p, SIGKILL));
        p->waitForFinished();
        // Counted again because more codes may have been committed between the last poll and the
        // kill.
        copied = f.scalar(u"SELECT count(DISTINCT gtin) FROM data"_s).toLongLong();
        QVERIFY2(copied >= 4000 && copied < 10000, qPrintable(QString::number(copied)));

        const CliRun again = runCli(f.dir(), {u"db"_s, u"copy"_s, source.file(u"data.db"_s)});
        QCOMPARE(again.exitCode, 0);
        // The second run must skip exactly what the first committed: with 4100 codes there, it
        // reports 5900 copied and 4100 skipped.
        QVERIFY2(again.out.contains(u"Скопировано кодов: %1, пропущено (уже были в базе): %2."_s
                                        .arg(10000 - copied)
                                        .arg(copied)
                                        .toUtf8()),
                 again.out.right(200).constData());
        QCOMPARE(f.scalar(u"SELECT count(*) FROM data"_s).toLongLong(), 20000);
        QCOMPARE(f.scalar(u"SELECT count(*) FROM item"_s).toLongLong(), 10000);
        // The totals alone could hide one line stored twice and another lost, so repeated tags
        // within a code are looked for separately.
        QCOMPARE(f.scalar(u"SELECT count(*) FROM (SELECT gtin, ind_name FROM data GROUP BY gtin, "
                          "ind_name HAVING count(*) > 1) AS twice"_s)
                     .toLongLong(),
                 0);
        // Both lines of a code were given the same date, so the smallest and the largest must each
        // equal the one remembered.
        QSqlQuery rows = f.exec(u"SELECT gtin, min(data), max(data) FROM data GROUP BY gtin"_s);
        int checked = 0;
        while (rows.next()) {
            const QString expected = dates.at(rows.value(0).toString());
            QCOMPARE(rows.value(1).toString(), expected);
            QCOMPARE(rows.value(2).toString(), expected);
            ++checked;
        }
        QCOMPARE(checked, 10000);
    }
};

QTEST_GUILESS_MAIN(TestPostgres)
#include "tst_postgres.moc"
