/*
 * Puts the main window and the registry call through failures from outside: a locked, read-only,
 * damaged, deleted or half-written database, bad files beside the program, a broken network and
 * odd input. The window tests prepare files in an ExeDir, open a Window on them, then compare the
 * message boxes gathered in Boxes and often the rows in the table. Slots ending in _data supply
 * the rows for the test they are named after. What reached the database is checked apart from the
 * window, through a second connection or the file's raw bytes.
 */
#include "app_support.h"
#include "fake_http_server.h"
#include "gepir/gepir_call.h"
#include "gepir/gepir_config.h"
#include "platform/error.h"
#include "platform/system_config.h"
#include "process_signal.h"
#include "settings/settings.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// A second connection, as another program would hold one.
struct OtherConnection
{
    // Qt keeps connections in one registry by name, and adding a name already in use replaces the
    // earlier connection. The counter gives each object its own name: other-1, other-2 and so on.
    explicit OtherConnection(const QString &path) : name(u"other-%1"_s.arg(++counter))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        db.open();
    }
    // Queries must be gone before their connection is removed. The tests declare the QSqlQuery
    // after this object in the same scope, so it is destroyed first; keep that order.
    ~OtherConnection() { QSqlDatabase::removeDatabase(name); }
    QSqlQuery query() const { return QSqlQuery(QSqlDatabase::database(name)); }
    QString name;
    static inline int counter = 0;
};

// Makes a file read-only for this process. The tests may run as root, whom
// permissions do not stop, so root makes the file immutable instead.
struct ReadOnlyFile
{
    explicit ReadOnlyFile(const QString &path) : path(path)
    {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther);
        // The result is remembered so that the destructor clears the flag only if it was really
        // set here.
        if (::geteuid() == 0)
            immutable = QProcess::execute(u"chattr"_s, {u"+i"_s, path}) == 0;
        // Tries to open the file for writing instead of relying on the steps above. If chattr is
        // missing or the file system does not support the flag, ok stays false and the caller can
        // skip the test. ReadWrite does not truncate, so the probe leaves the content as it was.
        QFile probe(path);
        ok = !probe.open(QIODevice::ReadWrite);
    }
    ~ReadOnlyFile()
    {
        // The flag has to go first: while it is set, even root can neither change the permissions
        // nor delete the file.
        if (immutable)
            QProcess::execute(u"chattr"_s, {u"-i"_s, path});
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QString path;
    bool immutable = false;
    bool ok = false;
};

} // namespace

// Lets an Answer be stored in a test data column and fetched back with QFETCH.
Q_DECLARE_METATYPE(lintavo::test::FakeHttpServer::Answer)

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { usePrivateRuntimeDir(); }

    // --- the lookup database -------------------------------------------------

    void databaseLockedByAnotherProgram()
    {
        Boxes boxes;
        ExeDir dir;
        dir.addLine(u"data"_s, u"111"_s, 10, u"stored"_s, u"2026-01-01 00:00:00.000"_s);
        Window w(dir);
        w.show();
        {
            OtherConnection other(dir.file(u"data.db"_s));
            QSqlQuery q = other.query();
            // IMMEDIATE takes SQLite's write lock at once, while other connections may still read.
            // So the lookup of 111 succeeds and only its UPDATE runs into the lock.
            QVERIFY(q.exec(u"BEGIN IMMEDIATE"_s));
            QVERIFY(q.exec(u"INSERT INTO data VALUES ('222', 10, 'x', NULL)"_s));
            QElapsedTimer timer;
            timer.start();
            w.form.ShowResult(u"111"_s);
            // Waiting for the lock is allowed, but it has to end within six seconds.
            QVERIFY(timer.elapsed() < 6000);
            // The lines show; only the date could not be stamped.
            QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                     QStringList{u"stored"_s});
            QCOMPARE(boxes.shown.size(), 1);
            QVERIFY2(boxes.shown[0].startsWith(u"info|Ошибка sql запроса..|"_s),
                     qPrintable(boxes.shown[0]));
            QVERIFY(boxes.shown[0].contains(u"UPDATE data SET data"_s));
            // Releases the lock and drops row 222, so the same lookup below can stamp its date
            // without a box.
            q.exec(u"ROLLBACK"_s);
        }
        boxes.shown.clear();
        w.form.ShowResult(u"111"_s);
        QVERIFY(boxes.shown.isEmpty());
    }

    void databaseReadOnly()
    {
        Boxes boxes;
        ExeDir dir;
        dir.addLine(u"data"_s, u"111"_s, 10, u"stored"_s, u"2026-01-01 00:00:00.000"_s);
        const QString path = dir.file(u"data.db"_s);
        QByteArray before;
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }
        // Must come before the Window, so that the program meets a read-only file from its first
        // access. Being declared after dir, it is also undone before dir is destroyed.
        ReadOnlyFile readOnly(path);
        if (!readOnly.ok)
            QSKIP("this user cannot be kept from writing a file");
        Window w(dir);
        QVERIFY(w.form.databaseOpen());
        w.show();
        // The stored lines show; the date stamp fails with the statement's box.
        QCOMPARE(child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->currentText(), u"111"_s);
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                 QStringList{u"stored"_s});
        // How many boxes appear during start is left open, but each one must be about the failed
        // date stamp. The explicit lookup further down must add exactly one.
        QVERIFY(!boxes.shown.isEmpty());
        for (const QString &box : boxes.shown) {
            QVERIFY2(box.startsWith(u"info|Ошибка sql запроса..|"_s), qPrintable(box));
            QVERIFY2(box.contains(u"UPDATE data SET data"_s), qPrintable(box));
        }
        boxes.shown.clear();
        w.form.ShowResult(u"111"_s);
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                 QStringList{u"stored"_s});
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(w.form.close());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compares the whole file byte by byte, so even a change outside the data table would be
        // noticed.
        QVERIFY(f.readAll() == before);
    }

    void databaseDamagedBetweenRuns()
    {
        Boxes boxes;
        ExeDir dir;
        // Each text is 200 two-byte letters, so 300 rows hold about 120,000 bytes. That spreads
        // the table far beyond the first 4096 bytes, the only part left intact below. The codes
        // run from 1000 to 1299, so 1150 and 1200 were both stored.
        for (int i = 0; i < 300; ++i)
            dir.addLine(u"data"_s, u"%1"_s.arg(1000 + i), 10, QString(200, u'ж'),
                        u"2026-01-01 00:00:00.000"_s);
        {
            QFile f(dir.file(u"data.db"_s));
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            f.seek(4096); // the first page, with the schema, stays readable
            f.write(QByteArray(size - 4096, '\xA5'));
        }
        Window w(dir);
        // Both outcomes are accepted: the database may be refused when it is opened, or open
        // because its first page is intact and fail later in the lookups.
        if (w.form.databaseOpen()) {
            w.show();
            w.form.ShowResult(u"1150"_s);
            child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->lineEdit()->setText(u"1200"_s);
            w.form.GTIN_BitBtnClick();
            // A search that fails must still leave its button usable.
            QVERIFY(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->isEnabled());
            QVERIFY(w.form.close());
        }
        // Each failure is told in the program's boxes; nothing crashes.
        QVERIFY(!boxes.shown.isEmpty());
        for (const QString &box : boxes.shown)
            QVERIFY2(box.contains(u"Ошибка sql запроса.."_s) ||
                         box.contains(u"Критическая ошибка.."_s) ||
                         box.startsWith(u"error|Lintavo 2.0|"_s),
                     qPrintable(box));
    }

    void databaseRemovedWhileRunning()
    {
        Boxes boxes;
        ExeDir dir;
        dir.addLine(u"data"_s, u"111"_s, 10, u"stored"_s, u"2026-01-01 00:00:00.000"_s);
        Window w(dir);
        w.show();
        // On Unix this removes only the directory entry. A connection that already has the file
        // open still reaches the data, so the lookup shows its line and raises no box.
        QVERIFY(QFile::remove(dir.file(u"data.db"_s)));
        w.form.ShowResult(u"111"_s);
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                 QStringList{u"stored"_s});
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(w.form.close());
    }

    void killedWhileStoringKeepsWholeAnswers()
    {
        ExeDir dir;
        const QString code = u"4601234567893"_s;
        // Stores a whole answer first, so a kill before the writer's first replacement still finds
        // 30 equal lines. The writer's own rounds start at 1.
        for (int i = 0; i < 30; ++i)
            dir.addLine(u"data"_s, code, 10, u"round 0"_s, u"2026-01-01 00:00:00.000"_s);
        for (int attempt = 0; attempt < 5; ++attempt) {
            QProcess writer;
            writer.start(QStringLiteral(LINTAVO_STORE_LOOP), {dir.path(), code});
            // The writer prints only after opening the database, so the kill below falls into its
            // storing loop and not into its start.
            QVERIFY(writer.waitForReadyRead(10000));
            // Waits 20 to 219 ms, so that the kills land at different points of a replacement.
            QTest::qWait(20 + QRandomGenerator::global()->bounded(200));
            // SIGKILL cannot be caught, so the writer gets no chance to finish or roll back.
            QVERIFY(signalProcess(writer, SIGKILL));
            QVERIFY(writer.waitForFinished(5000));

            OtherConnection check(dir.file(u"data.db"_s));
            QSqlQuery q = check.query();
            // If the kill left a transaction half done, SQLite discards it when this connection
            // first reads the file.
            QVERIFY(q.exec(u"PRAGMA integrity_check"_s) && q.next());
            QCOMPARE(q.value(0).toString(), u"ok"_s);
            // The two counts catch different faults. Lines lost or doubled change the first; 10
            // lines of round 7 beside 20 of round 8 would still count 30 but give two distinct
            // texts.
            QVERIFY(
                q.exec(u"SELECT count(*), count(DISTINCT param2) FROM data WHERE gtin = '%1'"_s.arg(
                    code)));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 30); // a whole answer, never part of one
            QCOMPARE(q.value(1).toInt(), 1);
        }
    }

    // --- files beside the program ----------------------------------------------

    void badFilesBesideTheProgram_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // "<dir>": a directory in its place
        QTest::addColumn<bool>("newsError");
        // Random bytes, new in each run and shared by the three garbage rows.
        QByteArray garbage(4096, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char(QRandomGenerator::global()->bounded(256));
        // Each repeated block says UseLan=0, while the test expects true for option.ini. A program
        // that took in the huge file would therefore fail the check.
        QByteArray huge;
        huge.reserve(50 * 1024 * 1024);
        while (huge.size() < 50 * 1024 * 1024)
            huge += "[Option]\r\nUseLan=0\r\nline of text line of text line of text\r\n";
        QTest::newRow("option.ini is a directory") << "option.ini" << QByteArray("<dir>") << false;
        QTest::newRow("option.ini garbage") << "option.ini" << garbage << false;
        QTest::newRow("option.ini 50 MB") << "option.ini" << huge << false;
        QTest::newRow("infa.txt is a directory") << "infa.txt" << QByteArray("<dir>") << true;
        QTest::newRow("infa.txt garbage") << "infa.txt" << garbage << false;
        QTest::newRow("infa.txt 50 MB") << "infa.txt" << huge << false;
        QTest::newRow("lintavo.ini garbage") << "lintavo.ini" << garbage << false;
    }
    void badFilesBesideTheProgram()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, newsError);
        Boxes boxes;
        ExeDir dir;
        if (content == "<dir>")
            QVERIFY(QDir().mkdir(dir.file(file)));
        else
            writeFile(dir.file(file), content);
        // The inner block puts the window's destruction inside the measured time too, along with
        // its creation, showing and closing.
        QElapsedTimer timer;
        timer.start();
        {
            Window w(dir);
            w.show();
            // Defaults where the file could not be read.
            if (file == u"option.ini")
                QVERIFY(w.settings().UseLan);
            QCOMPARE(boxes.shown.size(), newsError ? 1 : 0);
            QVERIFY(w.form.close());
        }
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    }

    // --- the network ---------------------------------------------------------------

    void brokenNetwork_data()
    {
        QTest::addColumn<FakeHttpServer::Answer>("serverDoes");
        QTest::addColumn<bool>("proxyRefuses");
        auto mode = [](FakeHttpServer::Mode m) {
            FakeHttpServer::Answer a;
            a.mode = m;
            return a;
        };
        // Location is the same path the test calls, and the server gives this answer again, so
        // each redirect followed leads back to the start.
        FakeHttpServer::Answer redirect = FakeHttpServer::respond(302, {}, {});
        redirect.headers.append(
            qMakePair(QByteArray("Location"), QByteArray("/gepirv3s/router.asmx")));
        QTest::newRow("reset in the middle of the body")
            << mode(FakeHttpServer::Mode::ResetMidBody) << false;
        QTest::newRow("one byte a second") << mode(FakeHttpServer::Mode::Drip) << false;
        QTest::newRow("endless body") << mode(FakeHttpServer::Mode::EndlessBody) << false;
        QTest::newRow("redirect loop") << redirect << false;
        // The answer is only a filler here, because the call is meant to fail at the proxy.
        QTest::newRow("proxy refuses") << FakeHttpServer::Answer() << true;
    }
    void brokenNetwork()
    {
        QFETCH(FakeHttpServer::Answer, serverDoes);
        QFETCH(bool, proxyRefuses);
        FakeHttpServer server;
        server.answer(serverDoes);
        SystemConfig config;
        GepirConfig registry;
        registry.routerOther = server.url(u"/gepirv3s/router.asmx"_s).toString();
        // The two limits add up to 5 seconds, which leaves 3 to spare under the 8 checked at the
        // end.
        config.connectTimeoutSec = 2;
        config.transferTimeoutSec = 3;
        ProxySettings proxy;
        if (proxyRefuses) {
            // Listening on port 0 makes the system pick a free port. Closing the server again
            // leaves a number where nothing listens, so connecting to it is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            proxy = ProxySettings{true, u"127.0.0.1"_s, QString::number(port)};
        }
        QDomDocument doc;
        QElapsedTimer timer;
        timer.start();
        // Returning normally counts as a failure too: each of these faults has to surface as an
        // Error.
        QVERIFY_THROWS_EXCEPTION(
            Error, CallGepir(u"GetPartyByGTIN"_s, doc, u"123"_s, config, registry, proxy));
        // A byte each second never leaves a gap of three seconds, so a limit on silence alone
        // would not stop the slow row.
        QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    }

    // --- typed and pasted input --------------------------------------------------------

    void pastedAndTypedCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("country");
        QTest::newRow("one digit") << "4"
                                   << "4" << QStringLiteral("США");
        QTest::newRow("sixteen digits") << "4601234567890123"
                                        << "4601234567890123" << QStringLiteral("Россия");
        QTest::newRow("sixteen nines") << "9999999999999999"
                                       << "9999999999999999" << QStringLiteral("Купоны");
        // The field keeps the first 16 characters: 10,000 ones become 16, and in the next row the
        // cut falls after TABL, with the tab and the quote still in place.
        QTest::newRow("long paste")
            << QString(10000, u'1') << QString(16, u'1') << QStringLiteral("США");
        QTest::newRow("any characters")
            << QStringLiteral("460\t'; DROP TABLE data; --😀") << QStringLiteral("460\t'; DROP TABL")
            << QStringLiteral("Россия");
    }
    void pastedAndTypedCodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, shownText);
        QFETCH(QString, country);
        Boxes boxes;
        ExeDir dir;
        // UseLan is true by default, as badFilesBesideTheProgram checks, so turning it off takes a
        // file written before the Window is created.
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nUseLan=0\r\n");
        Window w(dir);
        w.show();
        // insert adds to what is already there, and older text would use up part of the 16
        // characters.
        child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->lineEdit()->clear();
        child<QComboBox>(w.form, u"GTIN_ComboBox"_s)
            ->lineEdit()
            ->insert(text); // a paste through the menu
        QCOMPARE(child<QComboBox>(w.form, u"GTIN_ComboBox"_s)->currentText(), shownText);
        w.form.GTIN_BitBtnClick();
        // Comparing the whole list also proves that no second box, such as an SQL error, appeared.
        QCOMPARE(boxes.shown,
                 QStringList{u"info|Поиск..|Детальная информация по товару не найдена.\r\n"
                             u"Страна происхождения - "_s +
                             country});
        OtherConnection check(dir.file(u"data.db"_s));
        QSqlQuery q = check.query();
        // The count would be 0 if the quoted text had been run as SQL and had dropped the table.
        QVERIFY(q.exec(u"SELECT count(*) FROM sqlite_master WHERE name = 'data'"_s) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
