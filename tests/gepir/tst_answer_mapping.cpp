/*
 * Feeds hand-built SOAP answers to parsePartyAnswer and parseItemAnswer and checks the return
 * code, the lines, the report fields and, for parties, whether the code counts as found. The two
 * _data slots hold tables of answers; party and item run once per row, and -1 in the result column
 * means that an Error is expected. Lines and fields are flattened to "name=value" strings, so a
 * whole answer compares as one list. One further test carries parsed lines through replaceLines
 * into a database and reads the rows back.
 */
#include "db/lookup_database.h"
#include "gepir/answer_mapping.h"
#include "platform/error.h"
#include "recording_sink.h"
#include "soap_answer.h"
#include "test_support.h"

#include <QSqlQuery>
#include <QTest>

using namespace lintavo;
using namespace Qt::StringLiterals;
using namespace lintavo::test;

namespace {

const QString kCode = u"4601234567893"_s;

// Header content of a successful answer. With it a party's code is expected to count as found even
// when the body is empty, as in the "empty body" row.
const QByteArray kZero = "<numberOfHits>1</numberOfHits><returnCode>0</returnCode>";

// Lines and report fields as "name=value".
QStringList pairs(const QList<TaggedLine> &lines)
{
    QStringList out;
    for (const TaggedLine &l : lines)
        out << l.tag + u'=' + l.value;
    return out;
}
QStringList pairs(const QList<QPair<QString, QString>> &fields)
{
    QStringList out;
    for (const auto &f : fields)
        out << f.first + u'=' + f.second;
    return out;
}

// Stands for an answer whose lines are not set at all, which differs from a body that was read and
// gave none: "return code 8" expects this marker, "contact with one child" an empty list.
const QStringList kNoBody{u"<no body>"_s};

QStringList linesOf(const RegistryAnswer &answer)
{
    return answer.lines ? pairs(*answer.lines) : kNoBody;
}

} // namespace

// Qt Test pairs party_data with party and item_data with item by name, so renaming one of a pair
// detaches its table.
class TestAnswerMapping : public QObject
{
    Q_OBJECT

private slots:
    void party_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("result"); // -1: raises
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("report");
        // Compared both with codeFound and with whether the callback ran. It does not follow from
        // the result: "no header" gives code 0 and lines, but is not in the history.
        QTest::addColumn<bool>("inHistory");

        const QByteArray contact =
            "<contact><contactName>Иван</contactName>"
            "<communicationChannel communicationChannelCode=\"TELEPHONE\">+7 495 "
            "1</communicationChannel>"
            "</contact>";
        // The dictionary is empty in this test, so the phone channel is named by its code
        // attribute, TELEPHONE. The empty city is kept both as a line and as a report field.
        QTest::newRow("full line")
            << envelope(kZero, partyBody("<partyDataLine><gln>4600000000008</gln><partyName>ООО "
                                         "\"Ромашка\"</partyName>" +
                                         contact + "<city/></partyDataLine>"))
            << 0
            << QStringList{u"gln=4600000000008"_s, u"partyName=ООО \"Ромашка\""_s,
                           u"contactName=Иван"_s, u"TELEPHONE=+7 495 1"_s, u"city="_s}
            << QStringList{u"table=data"_s,
                           u"gln=4600000000008"_s,
                           u"partyName=ООО \"Ромашка\""_s,
                           u"contactName=Иван"_s,
                           u"TELEPHONE=+7 495 1"_s,
                           u"city="_s}
            << true;
        QTest::newRow("return code 8")
            << envelope("<returnCode>8</returnCode>",
                        partyBody("<partyDataLine><gln>1</gln></partyDataLine>"))
            << 8 << kNoBody << QStringList{u"table=data"_s} << false;
        // 00 converts to 0, yet no lines are read and the code is not found. A returnCode of 0
        // therefore does not tell a caller that lines are present.
        QTest::newRow("return code 00 leaves body unread")
            << envelope("<returnCode>00</returnCode>",
                        partyBody("<partyDataLine><gln>1</gln></partyDataLine>"))
            << 0 << kNoBody << QStringList{u"table=data"_s} << false;
        QTest::newRow("return code abc") << envelope("<returnCode>abc</returnCode>", partyBody(""))
                                         << -1 << kNoBody << QStringList() << false;
        // A missing header counts as code 0 and the body is read, but the code is not confirmed. A
        // header that is present but empty raises instead, as "empty header" shows.
        QTest::newRow("no header")
            << envelope(QByteArray(), partyBody("<partyDataLine><gln>1</gln></partyDataLine>")) << 0
            << QStringList{u"gln=1"_s} << QStringList{u"table=data"_s, u"gln=1"_s} << false;
        // Elements are matched with their prefix, so under s: neither header nor body is
        // recognised, which leaves code 0 without lines.
        QTest::newRow("other prefix")
            << envelope(kZero, partyBody("<partyDataLine><gln>1</gln></partyDataLine>"), "s") << 0
            << kNoBody << QStringList{u"table=data"_s} << false;
        QTest::newRow("empty body")
            << envelope(kZero, "") << 0 << kNoBody << QStringList{u"table=data"_s} << true;
        QTest::newRow("empty header")
            << QByteArray(
                   "<soap:Envelope xmlns:soap=\"x\"><soap:Header/><soap:Body/></soap:Envelope>")
            << -1 << kNoBody << QStringList() << false;
        // A contact holding nothing but its name gives no line.
        QTest::newRow("contact with one child")
            << envelope(
                   kZero,
                   partyBody("<partyDataLine><contact><contactName>Иван</contactName></contact>"
                             "</partyDataLine>"))
            << 0 << QStringList() << QStringList{u"table=data"_s} << true;
        // Without the code attribute the channel is named after its element. The empty contactName
        // stays a line but is left out of the report, unlike the empty city of "full line".
        QTest::newRow("channel without attribute")
            << envelope(kZero,
                        partyBody("<partyDataLine><contact><contactName/>"
                                  "<communicationChannel>x@y.ru</communicationChannel></contact>"
                                  "</partyDataLine>"))
            << 0 << QStringList{u"contactName="_s, u"communicationChannel=x@y.ru"_s}
            << QStringList{u"table=data"_s, u"communicationChannel=x@y.ru"_s} << true;
        // The code was found before the body failed: it joins the history.
        QTest::newRow("datum holding elements")
            << envelope(kZero, partyBody("<partyDataLine><gln>1</gln><partyContainment><gln>2</gln>"
                                         "</partyContainment></partyDataLine>"))
            << -1 << kNoBody << QStringList() << true;
        // The bytes spell Ромашка in windows-1251, one byte a letter. The XML parser decodes them
        // by the encoding the envelope declares, so the answer has to reach it as bytes, not as an
        // already converted string.
        QTest::newRow("windows-1251 answer")
            << envelope(
                   kZero,
                   partyBody("<partyDataLine><partyName>\xd0\xee\xec\xe0\xf8\xea\xe0</partyName>"
                             "</partyDataLine>"),
                   "soap", "windows-1251")
            << 0 << QStringList{u"partyName=Ромашка"_s}
            << QStringList{u"table=data"_s, u"partyName=Ромашка"_s} << true;
        // Lines of several partyDataLine elements join one flat list in document order. Names may
        // repeat, so the list must not be turned into a map.
        QTest::newRow("two lines report names twice")
            << envelope(kZero, partyBody("<partyDataLine><gln>1</gln></partyDataLine>"
                                         "<partyDataLine><gln>2</gln></partyDataLine>"))
            << 0 << QStringList{u"gln=1"_s, u"gln=2"_s}
            << QStringList{u"table=data"_s, u"gln=1"_s, u"gln=2"_s} << true;
    }
    void party()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, result);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, report);
        QFETCH(bool, inHistory);
        QDomDocument doc;
        // Namespace processing is off, so tag names keep their prefix; the "other prefix" row
        // depends on it.
        QVERIFY(doc.setContent(answer, false));
        bool found = false;
        const auto onFound = [&] { found = true; };
        if (result < 0) {
            QVERIFY_THROWS_EXCEPTION(Error, parsePartyAnswer(doc, TagDictionary(), onFound));
        } else {
            const RegistryAnswer a = parsePartyAnswer(doc, TagDictionary(), onFound);
            QCOMPARE(a.returnCode, result);
            QCOMPARE(linesOf(a), lines);
            QCOMPARE(pairs(a.reportFields), report);
            QCOMPARE(a.codeFound, inHistory);
        }
        // Compared after both branches, because an answer that raises returns no codeFound and the
        // callback is then the one sign that the code was known.
        QCOMPARE(found, inHistory);
    }

    void channelWithItsOwnTag()
    {
        // The dictionary has an entry for the element name, so the channel keeps that name
        // although its attribute says EMAIL. With the empty dictionary of "full line" the
        // attribute wins.
        TagDictionary tags;
        tags.assign({{135, u"communicationChannel"_s, u"Связь"_s}});
        QDomDocument doc;
        QVERIFY(doc.setContent(
            envelope(kZero, partyBody("<partyDataLine><contact><contactName>A</contactName>"
                                      "<communicationChannel communicationChannelCode=\"EMAIL\">"
                                      "a@b.ru</communicationChannel></contact></partyDataLine>")),
            false));
        const RegistryAnswer a = parsePartyAnswer(doc, tags);
        QCOMPARE(pairs(*a.lines),
                 (QStringList{u"contactName=A"_s, u"communicationChannel=a@b.ru"_s}));
        QCOMPARE(pairs(a.reportFields), (QStringList{u"table=data"_s, u"contactName=A"_s,
                                                     u"communicationChannel=a@b.ru"_s}));
    }

    void emptyDocumentRaises()
    {
        QVERIFY_THROWS_EXCEPTION(Error, parsePartyAnswer(QDomDocument(), TagDictionary()));
        QVERIFY_THROWS_EXCEPTION(Error, parseItemAnswer(QDomDocument()));
    }

    // Parsed, then stored: the lines replace the code's old ones under their
    // tag ids; unknown names and empty values are not stored, double quotes
    // become single ones.
    void partyAnswerStored()
    {
        ExeDir dir;
        dir.addLine(u"data"_s, kCode, 10, u"old company"_s, u"2026-01-01 00:00:00.000"_s);
        // The answer has nothing for tag 30, so this row shows that replacing removes the whole
        // old set instead of merging into it.
        dir.addLine(u"data"_s, kCode, 30, u"old line of a tag the answer lacks"_s);
        RecordingSink sink;
        LookupDatabase db(sink);
        QVERIFY(db.openDatabase(dir.path()));
        // Has to come before parsing: db.tags() decides how the channel is named, and the stored
        // ids come from the loaded tags.
        db.loadTags();
        QDomDocument doc;
        QVERIFY(doc.setContent(
            envelope(kZero,
                     partyBody("<partyDataLine><gln>4600000000008</gln><partyName>ООО "
                               "\"Ромашка\"</partyName><contact><contactName>Иван</contactName>"
                               "<communicationChannel communicationChannelCode=\"TELEPHONE\">+7 "
                               "495 1</communicationChannel></contact><city/><noSuchTag>x"
                               "</noSuchTag></partyDataLine>")),
            false));
        db.replaceLines(LineTable::Data, kCode, *parsePartyAnswer(doc, db.tags()).lines);
        QSqlQuery q(db.connection());
        // ind_name sorts as a number, 10, 20, 120, 130; as text, 20 would come last. The rows thus
        // follow the tag ids, not the answer, where gln precedes partyName.
        QVERIFY(q.exec(u"SELECT ind_name, param2 FROM data WHERE gtin = '"_s + kCode +
                       u"' ORDER BY ind_name"_s));
        QStringList stored;
        while (q.next())
            stored << q.value(0).toString() + u'=' + q.value(1).toString();
        QCOMPARE(stored, (QStringList{u"10=ООО 'Ромашка'"_s, u"20=4600000000008"_s, u"120=Иван"_s,
                                      u"130=+7 495 1"_s}));
        QVERIFY(sink.boxes.isEmpty());
    }

    void item_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("report");
        // Here an empty value stays in the lines but is not reported, whereas a party answer does
        // report its empty city.
        QTest::newRow("empty datum not reported")
            << envelope(
                   kZero,
                   itemBody("<itemDataLine><itemName>Сок</itemName><brandName/></itemDataLine>"))
            << 0 << QStringList{u"itemName=Сок"_s, u"brandName="_s}
            << QStringList{u"table2=item"_s, u"itemName=Сок"_s};
        QTest::newRow("return code 8")
            << envelope("<returnCode>8</returnCode>",
                        itemBody("<itemDataLine><itemName>x</itemName></itemDataLine>"))
            << 8 << kNoBody << QStringList{u"table2=item"_s};
        // A party answer unfolds a contact into lines; in an item answer the nested element
        // raises.
        QTest::newRow("contact with children fails")
            << envelope(kZero,
                        itemBody("<itemDataLine><itemName>x</itemName><contact><a>1</a></contact>"
                                 "</itemDataLine>"))
            << -1 << kNoBody << QStringList();
        QTest::newRow("no body children")
            << envelope(kZero, "") << 0 << kNoBody << QStringList{u"table2=item"_s};
        QTest::newRow("CDATA text")
            << envelope(
                   kZero,
                   itemBody(
                       "<itemDataLine><linkUri format=\"html\"><![CDATA[http://a/?b&c]]></linkUri>"
                       "</itemDataLine>"))
            << 0 << QStringList{u"linkUri=http://a/?b&c"_s}
            << QStringList{u"table2=item"_s, u"linkUri=http://a/?b&c"_s};
    }
    void item()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, result);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, report);
        QDomDocument doc;
        QVERIFY(doc.setContent(answer, false));
        if (result < 0) {
            QVERIFY_THROWS_EXCEPTION(Error, parseItemAnswer(doc));
            return;
        }
        const RegistryAnswer a = parseItemAnswer(doc);
        QCOMPARE(a.returnCode, result);
        QCOMPARE(linesOf(a), lines);
        QCOMPARE(pairs(a.reportFields), report);
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAnswerMapping)
#include "tst_answer_mapping.moc"
