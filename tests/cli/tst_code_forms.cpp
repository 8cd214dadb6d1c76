// One code, one answer: every form of a code, whether the window is given
// it (pasted, as a 2D scanner's software copies it) or lintavo-cli, is asked of the registry in one
// form, stored under it, found under it by the other front end, and named for the country of that
// form.
#include "app_support.h"
#include "cli_support.h"
#include "soap_answer.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// A registry that knows every code, and the maker's report service.
void answerEverything(FakeHttpServer &server)
{
    server.handle([](const FakeHttpServer::Request &r) {
        if (r.path().startsWith("/ean"))
            return FakeHttpServer::respond(200, "ok", "text/plain");
        if (r.headers.value("soapaction").contains("GetItemByGTIN"))
            return FakeHttpServer::respond(
                200, envelope(returnCode(0),
                              itemBody("<itemDataLine><itemName>Сок</itemName></itemDataLine>")));
        return FakeHttpServer::respond(
            200, envelope(returnCode(0), partyBody("<partyDataLine><partyName>Ромашка</partyName>"
                                                   "</partyDataLine>")));
    });
}

// The codes the registry was asked, request by request.
QStringList asked(const FakeHttpServer &server)
{
    static const QRegularExpression requested(u"<requestedGtin>([^<]*)</requestedGtin>"_s);
    QStringList out;
    for (const FakeHttpServer::Request &r : server.requests) {
        const auto match = requested.match(QString::fromUtf8(r.body));
        if (match.hasMatch())
            out << match.captured(1);
    }
    return out;
}

// The codes the database holds lines of.
QStringList storedCodes(AppCore &core)
{
    QSqlQuery q(core.database().connection());
    q.exec(u"SELECT gtin FROM data UNION SELECT gtin FROM item ORDER BY 1"_s);
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Puts a text into the code field as a person's paste does (a 2D scanner's
// software copies what it read), then presses "Найти".
void pasteAndFind(Window &w, const QString &text)
{
    QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
    field->setFocus();
    field->lineEdit()->clear();
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
    w.form.GTIN_BitBtnClick();
}

QJsonObject onlyResult(const CliRun &run)
{
    const QList<QJsonObject> out = jsonLines(run.out);
    if (out.size() != 1)
        qFatal("not one result: %s %s", run.out.constData(), run.err.constData());
    return out.front();
}

void formRows()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("country");
    const QString usa = u"США"_s;
    const QString russia = u"Россия"_s;
    QTest::newRow("UPC-A as printed") << u"036000291452"_s << u"0036000291452"_s << usa;
    QTest::newRow("UPC-A as its EAN-13") << u"0036000291452"_s << u"0036000291452"_s << usa;
    QTest::newRow("UPC-A as a GTIN-14") << u"00036000291452"_s << u"0036000291452"_s << usa;
    QTest::newRow("GTIN-14, indicator 0") << u"04607001234562"_s << u"4607001234562"_s << russia;
    QTest::newRow("EAN-13") << u"4607001234562"_s << u"4607001234562"_s << russia;
    QTest::newRow("UPC-E") << u"04252614"_s << u"0042100005264"_s << usa;
    QTest::newRow("UPC-E, also an EAN-8") << u"01234565"_s << u"0012345000065"_s << usa;
    QTest::newRow("EAN-8") << u"46001238"_s << u"46001238"_s << russia;
    QTest::newRow("EAN-8 as a GTIN-14") << u"00000046001238"_s << u"46001238"_s << russia;
    QTest::newRow("marking code") << QString(u"0104607001234562215Ab%Cd"_s + QChar(0x1d) +
                                             u"93dGVz"_s)
                                  << u"4607001234562"_s << russia;
    QTest::newRow("Digital Link") << u"https://id.gs1.org/01/04607001234562/21/x1"_s
                                  << u"4607001234562"_s << russia;
}

} // namespace

class TestCodeForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { usePrivateRuntimeDir(); }

    // The window asks the registry for the one form, stores it, shows it in
    // the field and the report; the command line then finds it offline.
    void windowFirst_data() { formRows(); }
    void windowFirst()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, country);
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        answerEverything(server);
        writeSystemConfig(dir, server, 10);
        {
            Window w(dir);
            w.show();
            QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
            pasteAndFind(w, text);
            QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.join(u'\n')));
            QCOMPARE(asked(server), (QStringList{code, code}));
            QCOMPARE(field->currentText(), code);
            QCOMPARE(field->findText(code), 0); // the history has it in that form
            QCOMPARE(storedCodes(w.core), QStringList{code});
            QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                     QStringList{u"Ромашка"_s});
            QByteArray report;
            for (const FakeHttpServer::Request &r : server.requests)
                if (r.path() == "/ean/script.php")
                    report = r.body;
            QVERIFY(
                report.contains(QByteArray("name=\"id_gtin\"\r\n\r\n" + code.toLatin1() + "\r\n")));
        }
        const CliRun run = runCli(dir, {u"lookup"_s, u"--offline"_s, u"--format=json"_s, u"-"_s},
                                  text.toUtf8() + '\n');
        QCOMPARE(run.exitCode, 0);
        const QJsonObject o = onlyResult(run);
        QCOMPARE(o[u"code"].toString(), code);
        QCOMPARE(o[u"country"].toString(), country);
        QCOMPARE(o[u"source"].toString(), u"stored"_s);
    }

    // The command line asks for the one form and stores it; the window then
    // shows it without a request.
    void commandLineFirst_data() { formRows(); }
    void commandLineFirst()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, country);
        Boxes boxes;
        ExeDir dir;
        FakeHttpServer server;
        answerEverything(server);
        writeSystemConfig(dir, server, 10);
        const CliRun run =
            runCli(dir, {u"lookup"_s, u"--format=json"_s, u"-"_s}, text.toUtf8() + '\n');
        QCOMPARE(run.exitCode, 0);
        const QJsonObject o = onlyResult(run);
        QCOMPARE(o[u"code"].toString(), code);
        QCOMPARE(o[u"country"].toString(), country);
        QCOMPARE(o[u"source"].toString(), u"gepir"_s);
        QCOMPARE(asked(server), (QStringList{code, code}));

        Window w(dir);
        w.show();
        QCOMPARE(storedCodes(w.core), QStringList{code});
        QComboBox *field = child<QComboBox>(w.form, u"GTIN_ComboBox"_s);
        pasteAndFind(w, text);
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.join(u'\n')));
        QCOMPARE(asked(server).size(), 2);
        QCOMPARE(field->currentText(), code);
        QCOMPARE(column(child<QTableView>(w.form, u"data_RxDBGrid"_s), 2),
                 QStringList{u"Ромашка"_s});
    }

    // Not stored and not searched: both name the country of the one form.
    void notSearchedNamesTheCountry_data() { formRows(); }
    void notSearchedNamesTheCountry()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, country);
        Boxes boxes;
        ExeDir dir;
        writeFile(dir.file(u"option.ini"_s), "[Option]\r\nUseLan=0\r\n");
        Window w(dir);
        w.show();
        pasteAndFind(w, text);
        QCOMPARE(boxes.shown, (QStringList{u"info|Поиск..|Детальная информация по товару не "
                                           "найдена.\r\nСтрана происхождения - "_s +
                                           country}));
        const CliRun run =
            runCli(dir, {u"lookup"_s, u"--format=json"_s, u"-"_s}, text.toUtf8() + '\n');
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(onlyResult(run)[u"code"].toString(), code);
        QCOMPARE(onlyResult(run)[u"country"].toString(), country);
    }
};

QTEST_MAIN(TestCodeForms)
#include "tst_code_forms.moc"
