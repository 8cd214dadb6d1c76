#include "db/lookup_database.h"
#include "gepir/answer_mapping.h"
#include "gepir/registry_steps.h"
#include "gepir/report_form.h"
#include "platform/error.h"
#include "recording_sink.h"
#include "test_support.h"

#include <QSqlQuery>
#include <QTest>

using namespace lintavo;
using namespace lintavo::test;

namespace {

const QString kCode = "4601234567893";

struct Observer : StepObserver
{
    void requestReturned(const QString &) override {}
    void codeFound(const QString &code) override { history << code; }
    QStringList history;
};

QByteArray envelope(const QByteArray &header, const QByteArray &body,
                    const QByteArray &prefix = "soap", const QByteArray &encoding = "utf-8")
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n<" + prefix +
                     ":Envelope xmlns:" + prefix +
                     "=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n";
    if (!header.isNull())
        out += "  <" + prefix + ":Header><gepirResponseHeader xmlns=\"http://www.gepir.org/\">" +
               header + "</gepirResponseHeader></" + prefix + ":Header>\r\n";
    if (!body.isNull())
        out += "  <" + prefix + ":Body>" + body + "</" + prefix + ":Body>\r\n";
    return out + "</" + prefix + ":Envelope>";
}

QByteArray partyBody(const QByteArray &lines)
{
    return "<gepirParty xmlns=\"http://www.gepir.org/\" version=\"3.0\">" + lines + "</gepirParty>";
}

QByteArray itemBody(const QByteArray &lines)
{
    return "<gepirItem xmlns=\"http://www.gepir.org/\" version=\"3.0\">" + lines + "</gepirItem>";
}

const QByteArray kZero = "<numberOfHits>1</numberOfHits><returnCode>0</returnCode>";

// The stored lines of a table as "tag=value", in tag order.
QStringList stored(ExeDir &dir, const QString &table)
{
    Q_UNUSED(dir);
    QStringList out;
    QSqlQuery q(QSqlDatabase::database("lintavo"));
    q.exec("SELECT ind_name, param2 FROM " + table + " WHERE gtin = '" + kCode +
           "' ORDER BY ind_name, param2");
    while (q.next())
        out << q.value(0).toString() + "=" + q.value(1).toString();
    return out;
}

QStringList fields(const ReportForm &form)
{
    QStringList out;
    for (const auto &f : form.fields())
        out << f.first + "=" + f.second;
    return out;
}

} // namespace

class TestAnswerMapping : public QObject
{
    Q_OBJECT

private:
    struct Fixture
    {
        Fixture() : db(sink)
        {
            dir.addLine("data", kCode, 10, "old company", "2026-01-01 00:00:00.000");
            dir.addLine("item", kCode, 210, "old item");
            if (db.OpenDatabase(dir.path()))
                qFatal("cannot open the test database");
            db.LoadTags();
            // A second connection on the same file for the checks.
            QSqlDatabase check = QSqlDatabase::contains("lintavo")
                                     ? QSqlDatabase::database("lintavo")
                                     : QSqlDatabase::addDatabase("QSQLITE", "lintavo");
            check.close();
            check.setDatabaseName(dir.file("data.db"));
            check.open();
        }
        ExeDir dir;
        RecordingSink sink;
        LookupDatabase db;
        Observer observer;
        ReportForm form;
    };

private slots:
    void party_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("result"); // -1: raises
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("report");
        QTest::addColumn<bool>("inHistory");

        const QStringList old{"10=old company"};
        const QByteArray contact =
            "<contact><contactName>Иван</contactName>"
            "<communicationChannel communicationChannelCode=\"TELEPHONE\">+7 495 "
            "1</communicationChannel>"
            "</contact>";
        QTest::newRow("full line")
            << envelope(kZero, partyBody("<partyDataLine><gln>4600000000008</gln><partyName>ООО "
                                         "\"Ромашка\"</partyName>" +
                                         contact + "<city/></partyDataLine>"))
            << 0 << QStringList{"10=ООО 'Ромашка'", "20=4600000000008", "120=Иван", "130=+7 495 1"}
            << QStringList{"table=data",       "gln=4600000000008",  "partyName=ООО \"Ромашка\"",
                           "contactName=Иван", "TELEPHONE=+7 495 1", "city="}
            << true;
        QTest::newRow("return code 8")
            << envelope("<returnCode>8</returnCode>",
                        partyBody("<partyDataLine><gln>1</gln></partyDataLine>"))
            << 8 << old << QStringList{"table=data"} << false;
        QTest::newRow("return code 00 leaves body unread")
            << envelope("<returnCode>00</returnCode>",
                        partyBody("<partyDataLine><gln>1</gln></partyDataLine>"))
            << 0 << old << QStringList{"table=data"} << false;
        QTest::newRow("return code abc") << envelope("<returnCode>abc</returnCode>", partyBody(""))
                                         << -1 << old << QStringList{"table=data"} << false;
        QTest::newRow("no header")
            << envelope(QByteArray(), partyBody("<partyDataLine><gln>1</gln></partyDataLine>")) << 0
            << QStringList{"20=1"} << QStringList{"table=data", "gln=1"} << false;
        QTest::newRow("other prefix")
            << envelope(kZero, partyBody("<partyDataLine><gln>1</gln></partyDataLine>"), "s") << 0
            << old << QStringList{"table=data"} << false;
        QTest::newRow("empty body")
            << envelope(kZero, "") << 0 << old << QStringList{"table=data"} << true;
        QTest::newRow("empty header")
            << QByteArray(
                   "<soap:Envelope xmlns:soap=\"x\"><soap:Header/><soap:Body/></soap:Envelope>")
            << -1 << old << QStringList{"table=data"} << false;
        QTest::newRow("contact with one child")
            << envelope(
                   kZero,
                   partyBody("<partyDataLine><contact><contactName>Иван</contactName></contact>"
                             "</partyDataLine>"))
            << 0 << QStringList() << QStringList{"table=data"} << true;
        QTest::newRow("channel without attribute")
            << envelope(kZero,
                        partyBody("<partyDataLine><contact><contactName/>"
                                  "<communicationChannel>x@y.ru</communicationChannel></contact>"
                                  "</partyDataLine>"))
            << 0 << QStringList() << QStringList{"table=data", "communicationChannel=x@y.ru"}
            << true;
        QTest::newRow("datum holding elements keeps old lines")
            << envelope(kZero, partyBody("<partyDataLine><gln>1</gln><partyContainment><gln>2</gln>"
                                         "</partyContainment></partyDataLine>"))
            << -1 << old << QStringList{"table=data", "gln=1"} << true;
        QTest::newRow("windows-1251 answer")
            << envelope(
                   kZero,
                   partyBody("<partyDataLine><partyName>\xd0\xee\xec\xe0\xf8\xea\xe0</partyName>"
                             "</partyDataLine>"),
                   "soap", "windows-1251")
            << 0 << QStringList{"10=Ромашка"} << QStringList{"table=data", "partyName=Ромашка"}
            << true;
        QTest::newRow("two lines report names twice")
            << envelope(kZero, partyBody("<partyDataLine><gln>1</gln></partyDataLine>"
                                         "<partyDataLine><gln>2</gln></partyDataLine>"))
            << 0 << QStringList{"20=1", "20=2"} << QStringList{"table=data", "gln=1", "gln=2"}
            << true;
    }
    void party()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, result);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, report);
        QFETCH(bool, inHistory);
        Fixture f;
        QDomDocument doc;
        QVERIFY(doc.setContent(answer, false));
        if (result < 0)
            QVERIFY_THROWS_EXCEPTION(Error, mapPartyAnswer(doc, kCode, f.db, f.form, f.observer));
        else
            QCOMPARE(mapPartyAnswer(doc, kCode, f.db, f.form, f.observer), result);
        QCOMPARE(stored(f.dir, "data"), lines);
        QCOMPARE(fields(f.form), report);
        QCOMPARE(f.observer.history, inHistory ? QStringList{kCode} : QStringList());
        QVERIFY(f.sink.boxes.isEmpty());
    }

    void channelWithItsOwnTag()
    {
        Fixture f;
        f.dir.exec("INSERT INTO tag VALUES (135, 'communicationChannel', 'Связь')");
        f.db.LoadTags();
        QDomDocument doc;
        QVERIFY(doc.setContent(
            envelope(kZero, partyBody("<partyDataLine><contact><contactName>A</contactName>"
                                      "<communicationChannel communicationChannelCode=\"EMAIL\">"
                                      "a@b.ru</communicationChannel></contact></partyDataLine>")),
            false));
        QCOMPARE(mapPartyAnswer(doc, kCode, f.db, f.form, f.observer), 0);
        QCOMPARE(stored(f.dir, "data"), (QStringList{"120=A", "135=a@b.ru"}));
        QCOMPARE(fields(f.form),
                 (QStringList{"table=data", "contactName=A", "communicationChannel=a@b.ru"}));
    }

    void emptyDocumentRaises()
    {
        Fixture f;
        QVERIFY_THROWS_EXCEPTION(Error,
                                 mapPartyAnswer(QDomDocument(), kCode, f.db, f.form, f.observer));
        QCOMPARE(fields(f.form), QStringList{"table=data"});
    }

    void item_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("report");
        const QStringList old{"210=old item"};
        QTest::newRow("empty datum not reported")
            << envelope(
                   kZero,
                   itemBody("<itemDataLine><itemName>Сок</itemName><brandName/></itemDataLine>"))
            << 0 << QStringList{"210=Сок"} << QStringList{"table2=item", "itemName=Сок"};
        QTest::newRow("return code 8")
            << envelope("<returnCode>8</returnCode>",
                        itemBody("<itemDataLine><itemName>x</itemName></itemDataLine>"))
            << 8 << old << QStringList{"table2=item"};
        QTest::newRow("contact with children fails")
            << envelope(kZero,
                        itemBody("<itemDataLine><itemName>x</itemName><contact><a>1</a></contact>"
                                 "</itemDataLine>"))
            << -1 << old << QStringList{"table2=item", "itemName=x"};
        QTest::newRow("no body children")
            << envelope(kZero, "") << 0 << old << QStringList{"table2=item"};
        QTest::newRow("CDATA text")
            << envelope(
                   kZero,
                   itemBody(
                       "<itemDataLine><linkUri format=\"html\"><![CDATA[http://a/?b&c]]></linkUri>"
                       "</itemDataLine>"))
            << 0 << QStringList{"290=http://a/?b&c"}
            << QStringList{"table2=item", "linkUri=http://a/?b&c"};
    }
    void item()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, result);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, report);
        Fixture f;
        QDomDocument doc;
        QVERIFY(doc.setContent(answer, false));
        if (result < 0)
            QVERIFY_THROWS_EXCEPTION(Error, mapItemAnswer(doc, kCode, f.db, f.form));
        else
            QCOMPARE(mapItemAnswer(doc, kCode, f.db, f.form), result);
        QCOMPARE(stored(f.dir, "item"), lines);
        QCOMPARE(fields(f.form), report);
    }
};

QTEST_GUILESS_MAIN(TestAnswerMapping)
#include "tst_answer_mapping.moc"
