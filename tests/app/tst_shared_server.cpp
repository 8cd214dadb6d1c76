// The window program on a PostgreSQL database shared by workstations: a
// server that cannot be reached at start, and one restarted while the
// window runs.
#include "app_support.h"
#include "backend_fixture.h"
#include "server_process.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

// The slots share one server. The first needs none of it and points at another port; the second
// stops it and brings it back.
class TestSharedServer : public QObject
{
    Q_OBJECT

    PgServer m_server;

private slots:
    void initTestCase()
    {
        usePrivateRuntimeDir();
        // A failure here makes QTest skip the test slots, so they can count on a running server.
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    }

    void unreachableServerAtStart()
    {
        // Stands before the window because the message is raised while the window is being
        // constructed.
        Boxes boxes;
        ExeDir dir;
        // A port with no server on it, so the connection fails though the host exists.
        const quint16 port = ServerProcess::freePort();
        writeFile(dir.file(u"lintavo.ini"_s),
                  "[OpenFoodFacts]\r\nEnabled=0\r\n[OpenBeautyFacts]\r\nEnabled=0\r\n["
                  "OpenPetFoodFacts]\r\nEnabled=0\r\n[OpenProductsFacts]\r\nEnabled=0\r\n[Database]"
                  "\r\nDriver=postgresql\r\n"
                  "Connection=host=127.0.0.1 port=" +
                      QByteArray::number(port) + " dbname=shop user=till\r\n");
        Window w(dir);
        // The window object is still built; only its database stays closed.
        QVERIFY(!w.form.databaseOpen());
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].startsWith(u"info|Критическая ошибка..|"_s),
                 qPrintable(boxes.shown[0]));
        // The message has to name the host and port that were tried, so that the user can tell
        // which setting is wrong.
        QVERIFY2(boxes.shown[0].contains(u"127.0.0.1"_s) &&
                     boxes.shown[0].contains(QString::number(port)),
                 qPrintable(boxes.shown[0]));
        // A failed start must not leave a settings file beside the program.
        QVERIFY(!QFile::exists(dir.file(u"option.ini"_s)));
    }

    void serverRestartedWhileTheWindowRuns()
    {
        BackendFixture f(u"postgresql"_s, &m_server);
        // The first code is a month older than the second, so the grid opens on the second, and
        // finding the first later shows a real change of row.
        f.addLine(u"data"_s, u"4600000000001"_s, 10, u"Первая"_s, u"2026-01-01 00:00:00.000"_s);
        f.addLine(u"data"_s, u"4600000000002"_s, 10, u"Вторая"_s, u"2026-02-01 00:00:00.000"_s);
        f.addLine(u"item"_s, u"4600000000001"_s, 210, u"Товар"_s);
        Boxes boxes;
        Window w(f.dir());
        QVERIFY(w.form.databaseOpen());
        w.show();
        QTableView *grid = child<QTableView>(w.form, u"data_RxDBGrid"_s);
        QCOMPARE(column(grid, 2), QStringList{u"Вторая"_s});
        QVERIFY(boxes.shown.isEmpty());

        QVERIFY(m_server.stop());
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        field->lineEdit()->clear();
        // Typed as a user would, with the server down, so that the search itself meets the lost
        // connection.
        QTest::keyClicks(field, u"4600000000001"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!boxes.shown.isEmpty());
        QVERIFY2(boxes.shown[0].startsWith(u"info|Ошибка sql запроса..|"_s),
                 qPrintable(boxes.shown.join(u'\n')));
        QVERIFY(w.form.isVisible());
        // The button is back to its search caption, so the failed query has not left the window
        // stuck in the middle of a search.
        QCOMPARE(child<QPushButton>(w.form, u"GTIN_BitBtn"_s)->text(), u"Найти"_s);

        QVERIFY(m_server.startAgain());
        QTest::qWait(1100);
        // Forgets the messages of the outage; from here on, a single box means the retry failed.
        boxes.shown.clear();
        // The field still holds the code, so Return alone repeats the search in the same window,
        // without a restart.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.join(u'\n')));
        QCOMPARE(column(grid, 2), QStringList{u"Первая"_s});
        QCOMPARE(column(child<QTableView>(w.form, u"item_RxDBGrid"_s), 2), QStringList{u"Товар"_s});
        // Stamped as viewed on the server: the newest code of the history.
        QCOMPARE(f.scalar(u"SELECT gtin FROM data ORDER BY data DESC LIMIT 1"_s).toString(),
                 u"4600000000001"_s);
    }
};

// The windows are widgets and need a full QApplication.
QTEST_MAIN(TestSharedServer)
#include "tst_shared_server.moc"
