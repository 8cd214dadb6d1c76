/*
 * Runs LookupDatabase against SQLite files named data.db, each in a directory that a test prepares
 * through ExeDir. A test fills or damages the file, opens it, then compares returned lines, codes
 * and counts. Two ways of failing are kept apart: a refused open returns false and leaves one box
 * in the RecordingSink, while a failed statement on an open database throws DatabaseError and
 * leaves the sink empty for the caller to fill. Tests that store lines call loadTags first,
 * because replaceLines takes tag names and looks them up in the dictionary loaded there.
 */
#include "db/lookup_database.h"
#include "platform/error.h"
#include "recording_sink.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QTest>
#include <sqlite3.h>

using namespace lintavo;
using namespace Qt::StringLiterals;
using namespace lintavo::test;

namespace {

// Hashes the complete content, so that equal results before and after an open show that the
// refused file was left as it was.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// (description, value) of each line, as the grids show them.
QList<QPair<QString, QString>> rows(const std::vector<StoredLine> &lines)
{
    QList<QPair<QString, QString>> out;
    for (const StoredLine &line : lines)
        out.append({line.description, line.value});
    return out;
}

} // namespace

// The slots share no state: each builds its own directory, sink and database, so they can run
// alone or in another order. The sink is declared before the database that reports to it and so is
// destroyed after it.
class TestLookupDatabase : public QObject
{
    Q_OBJECT

private slots:
    void openFailures_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<none>": no file at all
        QTest::newRow("missing") << QByteArray("<none>");
        QTest::newRow("not a database") << QByteArray("This is not a database file at all\n");
        // The marker stands for a valid SQLite file that lacks the item table, not for a file of
        // zero bytes; openFailures builds it.
        QTest::newRow("empty database") << QByteArray("<empty-sqlite>");
    }
    void openFailures()
    {
        QFETCH(QByteArray, content);
        ExeDir dir;
        const QString path = dir.file(QStringLiteral("data.db"));
        // QFile::copy does not overwrite an existing file, so the prepared data.db has to go
        // before the copy below as well as for the "missing" row.
        QFile::remove(path);
        if (content == "<empty-sqlite>") {
            ExeDir other;
            other.exec(QStringLiteral("DROP TABLE item"));
            QFile::copy(other.file(QStringLiteral("data.db")), path);
        } else if (content != "<none>") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QByteArray before = QFile::exists(path) ? fileHash(path) : QByteArray();

        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(!db.openDatabase(dir.path())); // false means failure
        QVERIFY(!db.isOpen());
        QCOMPARE(sink.boxes.size(), 1);
        QCOMPARE(sink.boxes[0].first, QStringLiteral("Критическая ошибка.."));
        // The box must name the full path between apostrophes, so that the user can tell which
        // file was refused.
        QVERIFY2(sink.boxes[0].second.contains(QLatin1Char('\'') + path + QLatin1Char('\'')),
                 qPrintable(sink.boxes[0].second));
        if (content == "<none>") {
            QCOMPARE(sink.boxes[0].second, QStringLiteral("Не удаётся найти файл '%1'.").arg(path));
            QVERIFY(!QFile::exists(path)); // never created
        } else {
            // A refused file keeps its bytes: no tables are added to it and nothing in it is
            // repaired.
            QCOMPARE(fileHash(path), before);
        }
    }

    void historyNewestFirstAtMost25()
    {
        ExeDir dir;
        // Code i is dated January i + 1, so 4600000000000 is the oldest and 4600000000029, of
        // January 30, the newest.
        for (int i = 0; i < 30; ++i)
            dir.addLine(
                QStringLiteral("data"),
                QStringLiteral("46000000000%1").arg(i, 2, 10, QLatin1Char('0')), 10,
                QStringLiteral("Co %1").arg(i),
                QStringLiteral("2026-01-%1 10:00:00.000").arg(i + 1, 2, 10, QLatin1Char('0')));
        // A second line of the newest code with the same date lists it once.
        dir.addLine(QStringLiteral("data"), QStringLiteral("4600000000029"), 20,
                    QStringLiteral("x"), QStringLiteral("2026-01-30 10:00:00.000"));
        // The history is drawn from the data table, so a code that has lines in item alone must
        // not show up.
        dir.addLine(QStringLiteral("item"), QStringLiteral("9999999999999"), 210,
                    QStringLiteral("only item"));

        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        const QStringList history = db.loadHistory();
        // Thirty codes are cut to the 25 newest, 29 down to 5. Had the doubled line of code 29
        // taken a second place, the list would end at 4600000000006 instead.
        QCOMPARE(history.size(), 25);
        QCOMPARE(history.first(), QStringLiteral("4600000000029"));
        QCOMPARE(history.last(), QStringLiteral("4600000000005"));
        QVERIFY(!history.contains(QStringLiteral("9999999999999")));
        QVERIFY(sink.boxes.isEmpty());
    }

    void stampMakesCodeNewest()
    {
        ExeDir dir;
        dir.addLine(QStringLiteral("data"), QStringLiteral("111"), 10, QStringLiteral("a"),
                    QStringLiteral("2026-01-01 00:00:00.000"));
        dir.addLine(QStringLiteral("data"), QStringLiteral("222"), 10, QStringLiteral("b"),
                    QStringLiteral("2026-02-01 00:00:00.000"));
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        QCOMPARE(db.loadHistory(), (QStringList{u"222"_s, u"111"_s}));
        // No date is passed in; the one that gets written has to sort after 2026-02-01 for 111 to
        // overtake 222.
        db.stampViewed(QStringLiteral("111"));
        QCOMPARE(db.loadHistory(), (QStringList{u"111"_s, u"222"_s}));
    }

    void tagsLoaded()
    {
        ExeDir dir;
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        db.loadTags();
        QCOMPARE(db.findTagId(QStringLiteral("partyName")), 10);
        QCOMPARE(db.findTagId(QStringLiteral("TELEPHONE")), 130);
        QCOMPARE(db.findTagId(QStringLiteral("itemName")), 210);
        // An unknown name gives -1 rather than an error, which lets replaceLines pass over it.
        for (const char *absent : {"returnCode", "communicationChannel", "contact", "nothing"})
            QCOMPARE(db.findTagId(QString::fromLatin1(absent)), -1);
    }

    // Unlike the item table, whose absence makes openDatabase fail, a missing tag table is noticed
    // only when loadTags reads it.
    void withoutTagTableOpensWithEmptyDictionary()
    {
        ExeDir dir;
        dir.exec(QStringLiteral("DROP TABLE tag"));
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        QVERIFY(sink.boxes.isEmpty());
        try {
            db.loadTags();
            QFAIL("a dictionary without its table was read");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.statement(), QStringLiteral("SELECT id_tag, tag_name, info FROM tag"));
        }
        QVERIFY(sink.boxes.isEmpty()); // the caller shows it
        // The failed load leaves the dictionary empty but usable: lookups answer -1 and do not
        // throw.
        QCOMPARE(db.tags().count(), 0);
        QCOMPARE(db.findTagId(QStringLiteral("partyName")), -1);
    }

    // A write the database refuses raises its error for the caller to show
    // (the box is not the database's to show), and leaves no transaction.
    void failedCommitRaisesAndLeavesNoTransaction()
    {
        ExeDir dir;
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        db.loadTags();
        // The driver's handle is a QVariant holding a sqlite3 pointer, so data() yields a pointer
        // to that pointer. The connection still owns the handle; the test only borrows it and must
        // not close it.
        auto *handle = *static_cast<sqlite3 **>(db.connection().driver()->handle().data());
        QVERIFY(handle);
        const QString code = QStringLiteral("4600000000008");
        const QList<TaggedLine> lines{{u"partyName"_s, u"Ромашка"_s}};

        // A commit hook that returns non-zero makes SQLite turn the COMMIT into a rollback. The
        // inserts before it succeed, so the failure falls on the very last step.
        sqlite3_commit_hook(
            handle, [](void *) { return 1; }, nullptr);
        try {
            db.replaceLines(LineTable::Data, code, lines);
            QFAIL("a refused commit was taken for stored");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.statement() == u"COMMIT"_s, qPrintable(e.statement()));
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(sink.boxes.isEmpty());
        // SQLite reports autocommit as non-zero only outside an explicit transaction. One left
        // open would make the BEGIN of the next store fail.
        QVERIFY(sqlite3_get_autocommit(handle) != 0); // no transaction left open
        QCOMPARE(db.countLines(code), 0);

        // The next answer is stored as usual.
        sqlite3_commit_hook(handle, nullptr, nullptr);
        QCOMPARE(db.replaceLines(LineTable::Data, code, lines), 1);
        QCOMPARE(db.countLines(code), 1);
        QVERIFY(sink.boxes.isEmpty());
    }

    void replaceRules()
    {
        ExeDir dir;
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        db.loadTags();
        const QString code = QStringLiteral("4601234567893");
        // Tag 5 stands for a line whose id the dictionary does not know; replacing has to remove
        // it along with the others.
        dir.addLine(u"data"_s, code, 5, u"no tag row"_s);
        // This line is in the other table under the same code, to show that a replace is limited
        // to the table it is given.
        dir.addLine(u"item"_s, code, 210, u"товар"_s);
        // The table's old lines go; an empty value and an unknown name are
        // not stored; double quotes become single ones; the other table
        // keeps its lines.
        QCOMPARE(db.replaceLines(LineTable::Data, code,
                                 {{u"partyName"_s, u"ООО \"Ромашка\""_s},
                                  {u"gln"_s, QString()},
                                  {u"nothing"_s, u"x"_s}}),
                 1);
        QCOMPARE(rows(db.readCode(code).company),
                 (QList<QPair<QString, QString>>{{QStringLiteral("Наименование предприятия"),
                                                  QStringLiteral("ООО 'Ромашка'")}}));
        QCOMPARE(rows(db.readCode(code).item).size(), 1);
        // An empty list is a valid answer: the old lines are deleted, nothing is inserted and the
        // count returned is 0.
        QCOMPARE(db.replaceLines(LineTable::Data, code, {}), 0);
        // countLines looks at the data table alone, so it gives 0 although the code still has its
        // line in item.
        QCOMPARE(db.countLines(code), 0);
        QVERIFY(sink.boxes.isEmpty());
    }

    // Values are bound, never spliced; a code is digits only: anything else
    // is refused before it reaches a statement.
    void valuesAreBoundNotSpliced()
    {
        ExeDir dir;
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        db.loadTags();
        // Spliced into a statement, the apostrophe would end the literal and the rest would run as
        // SQL. The text has no double quotes, so it must come back unchanged.
        const QString hostile = QStringLiteral("x'); DROP TABLE item; --");
        QCOMPARE(db.replaceLines(LineTable::Item, u"123"_s, {{u"itemName"_s, hostile}}), 1);
        // value(0) gives an empty pair when no line was stored, so the comparison fails instead of
        // reading past the list's end.
        QCOMPARE(rows(db.readCode(u"123"_s).item).value(0).second, hostile);
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError, db.replaceLines(LineTable::Item, hostile, {{u"itemName"_s, u"x"_s}}));
        QCOMPARE(db.countLines(hostile), 0);
        QVERIFY(sink.boxes.isEmpty());
    }

    void failedStatementRaisesWithItsText()
    {
        ExeDir dir;
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        // The table is dropped after the open, so that the failure belongs to the statements below
        // and not to openDatabase.
        dir.exec(QStringLiteral("DROP TABLE data"));
        // Reads raise as writes do, the statement with its values for the box.
        try {
            // countLines does not insist on digits as replaceLines does. The apostrophe shows how
            // a bound value is written out for display: 46'1 becomes '46''1'.
            db.countLines(QStringLiteral("46'1"));
            QFAIL("a count without its table was read");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.statement(),
                     QStringLiteral("SELECT COUNT(*) FROM data WHERE gtin = '46''1'"));
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.readCode(QStringLiteral("1")));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.loadHistory());
        QVERIFY(sink.boxes.isEmpty());
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLookupDatabase)
#include "tst_lookup_database.moc"
