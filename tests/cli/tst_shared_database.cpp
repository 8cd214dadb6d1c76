// The window program and two command-line batches on one data.db at once,
// each storing answers of its own registry.
#include "app_support.h"
#include "cli_support.h"
#include "codes/gtin.h"
#include "soap_answer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// A registry that answers every code with the name of whoever asks it.
void answerAs(FakeHttpServer &server, const QByteArray &who)
{
    // who is captured by value because the server keeps the handler after answerAs has returned,
    // when the caller's argument may already be gone.
    server.handle([who](const FakeHttpServer::Request &r) {
        // The SOAP action is tested before the path, and a request that matches neither test gets
        // the company reply, so that reply must stay last.
        if (r.headers.value("soapaction").contains("GetItemByGTIN"))
            return FakeHttpServer::respond(
                200, envelope(returnCode(0), itemBody("<itemDataLine><itemName>" + who +
                                                      "-item</itemName></itemDataLine>")));
        if (r.path().startsWith("/ean"))
            return FakeHttpServer::respond(200, "ok", "text/plain");
        // The two values of one reply, such as W and W-gln, carry the same mark, which lets the
        // test later tell a whole stored answer from a mix of two.
        return FakeHttpServer::respond(
            200, envelope(returnCode(0),
                          partyBody("<partyDataLine><partyName>" + who + "</partyName><gln>" + who +
                                    "-gln</gln>"
                                    "</partyDataLine>")));
    });
}

// Numbers the codes from zero and pads each to 12 digits before gtin13 gets it: prefix 4609 with i
// = 3 gives 460900000003. The prefix may not be longer than 12 characters, and different prefixes
// of equal length keep the lists disjoint.
QStringList codes(const QString &prefix, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << gtin13(prefix + u"%1"_s.arg(i, 12 - prefix.size(), 10, QLatin1Char('0')));
    return out;
}

} // namespace

class TestSharedDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { usePrivateRuntimeDir(); }

    // Starts both batches, clicks through the window's codes while they may still be running, then
    // reads the database over a connection of its own to see who stored what.
    void windowAndTwoBatchesAtOnce()
    {
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer windowRegistry;
        answerAs(windowRegistry, "W");
        writeSystemConfig(dir, windowRegistry, 10);
        Window w(dir);
        w.show();

        // All three writers look up the 40 shared codes, while the 8 codes under each other prefix
        // belong to one writer only, so their stored owner is known beforehand.
        const QStringList shared = codes(u"4609"_s, 40);
        const QStringList mine = codes(u"4601"_s, 8);
        const QStringList first = codes(u"4602"_s, 8);
        const QStringList second = codes(u"4603"_s, 8);
        // Each batch runs from its own directory with its own lintavo.ini
        // (its own registry), on the same data.db.
        FakeHttpServer firstRegistry;
        answerAs(firstRegistry, "A");
        FakeHttpServer secondRegistry;
        answerAs(secondRegistry, "B");
        ExeDir firstDir;
        ExeDir secondDir;
        auto batch = [&](const ExeDir &at, FakeHttpServer &registry, const QStringList &own) {
            writeSystemConfig(at, registry, 10);
            const QString db = at.file(u"data.db"_s);
            // remove returns false for a missing file, so the directory must already hold a
            // data.db, and link does not replace an existing one. QVERIFY cannot be used here, as
            // it returns without a value and this lambda returns the run.
            if (!QFile::remove(db) || !QFile::link(dir.file(u"data.db"_s), db))
                qFatal("cannot link data.db");
            QByteArray input;
            for (const QString &code : own + shared)
                input += code.toLatin1() + '\n';
            return startCli(at, {u"lookup"_s, u"--jobs"_s, u"4"_s, u"--format=json"_s, u"-"_s},
                            input);
        };
        // Both runs start before the window's loop and are collected after it, which is what lets
        // the three writers overlap.
        auto one = batch(firstDir, firstRegistry, first);
        auto two = batch(secondDir, secondRegistry, second);

        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        for (const QString &code : shared + mine) {
            field->lineEdit()->setText(code);
            w.form.GTIN_BitBtnClick();
        }
        const CliRun runOne = finish(*one);
        const CliRun runTwo = finish(*two);
        // One message box during the lookups is enough to fail the test, and the box texts become
        // the failure message.
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.join(u'\n')));
        for (const CliRun *run : {&runOne, &runTwo}) {
            QCOMPARE(run->exitCode, 0);
            QVERIFY2(run->err.isEmpty(), run->err.constData());
            const QList<QJsonObject> out = jsonLines(run->out);
            // 8 own codes and 40 shared ones make 48 lines, one for each code fed in. The error
            // key has to be present and null, since a missing key reads as undefined and fails
            // isNull.
            QCOMPARE(out.size(), 48);
            for (const QJsonObject &o : out)
                QVERIFY(o[u"error"].isNull());
        }

        // The file is sound, and every code holds one answer's lines.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(dir.file(u"data.db"_s));
        QVERIFY(db.open());
        {
            // The queries live in this inner block so that they are destroyed before the
            // connection is closed and removed.
            QSqlQuery q(db);
            QVERIFY(q.exec(u"PRAGMA integrity_check"_s) && q.next());
            QCOMPARE(q.value(0).toString(), u"ok"_s);
            auto lines = [&](const QString &table, const QString &code) {
                QSqlQuery l(db);
                // A table name cannot be bound as a parameter, so it goes in through arg, while
                // the code is bound. The ordering matters because the caller compares the list by
                // position.
                l.prepare(u"SELECT param2 FROM %1 WHERE gtin = ? ORDER BY ind_name"_s.arg(table));
                l.addBindValue(code);
                l.exec();
                QStringList out;
                while (l.next())
                    out << l.value(0).toString();
                return out;
            };
            auto whoStored = [&](const QString &code) -> QString {
                const QStringList company = lines(u"data"_s, code);
                const QString who = company.value(0);
                // W with W-gln passes, while W with A-gln comes back as a text that matches no
                // registry name. No rows at all fail too, because an empty list differs from the
                // two expected entries.
                if (company != QStringList{who, who + u"-gln"_s})
                    return u"mixed company lines: "_s + company.join(u'|');
                const QStringList item = lines(u"item"_s, code);
                if (item.size() != 1 || !item[0].endsWith(u"-item"_s))
                    return u"mixed product lines: "_s + item.join(u'|');
                return who;
            };
            for (const QString &code : shared) {
                const QString who = whoStored(code);
                // Which writer's answer remains for a shared code depends on timing, so each of
                // the three names is accepted.
                QVERIFY2(who == u"W" || who == u"A" || who == u"B", qPrintable(code + who));
            }
            // A store in each.
            for (const QString &code : mine)
                QCOMPARE(whoStored(code), u"W"_s);
            for (const QString &code : first)
                QCOMPARE(whoStored(code), u"A"_s);
            for (const QString &code : second)
                QCOMPARE(whoStored(code), u"B"_s);
        }
        db.close();
        // The handle is reset first because removeDatabase expects no QSqlDatabase object to be
        // using the connection any more.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"check"_s);

        // A code the command line stored shows in the window without a request.
        const qsizetype asked = windowRegistry.requests.size();
        // Only the first batch looked this code up. A fresh request by the window would show W and
        // raise the count, so A with an unchanged count means the stored lines were used.
        field->lineEdit()->setText(first[0]);
        w.form.GTIN_BitBtnClick();
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                 (QStringList{u"A"_s, u"A-gln"_s}));
        QCOMPARE(windowRegistry.requests.size(), asked);
    }
};

QTEST_MAIN(TestSharedDatabase)
#include "tst_shared_database.moc"
