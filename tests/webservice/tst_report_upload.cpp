#include "net/http_client.h"
#include "platform/system_config.h"
#include "server_process.h"
#include "webservice/lookup_report.h"
#include "webservice/report_form.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace lintavo;
using namespace Qt::StringLiterals;
using lintavo::test::ServerProcess;

// The maker's endpoint is a PHP script: its own multipart parser must read
// the report as it was meant.
class TestReportUpload : public QObject
{
    Q_OBJECT

private slots:
    void phpReadsTheReport()
    {
        const QString php = QStandardPaths::findExecutable(u"php"_s);
        if (php.isEmpty())
            QSKIP("php-cli is not installed");
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(u"ean"_s)));
        QFile script(root.filePath(u"ean/script.php"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes down what it received, in the order it came.
        script.write("<?php\n"
                     "$out = $_SERVER['CONTENT_TYPE'] . \"\\n\";\n"
                     "foreach ($_POST as $k => $v) { $out .= $k . '=' . bin2hex($v) . \"\\n\"; }\n"
                     "file_put_contents(__DIR__ . '/received.txt', $out);\n");
        script.close();

        const quint16 port = ServerProcess::freePort();
        ServerProcess server;
        QVERIFY(server.start(
            php, {u"-S"_s, QString(u"127.0.0.1:%1"_s).arg(port), u"-t"_s, root.path()}, port));

        ReportForm form;
        form.add(u"id_gtin"_s, u"4601234567893"_s);
        form.add(u"table"_s, u"data"_s);
        form.add(u"partyName"_s, QStringLiteral("ООО \"Ромашка\""));
        form.add(u"city"_s, u""_s);
        form.add(u"table2"_s, u"item"_s);
        SystemConfig config;
        config.serviceUrl = QString(u"http://127.0.0.1:%1"_s).arg(port);
        HttpClient client(config);
        PrepareHttpClient(client, ProxySettings{});

        SendLookupReport(client, form, config);
        QFile received(root.filePath(u"ean/received.txt"_s));
        QVERIFY(received.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = received.readAll().split('\n');
        // The Content-Type the program sent names the body's boundary.
        QCOMPARE(lines.value(0), "multipart/form-data; boundary=" + form.boundary());
        QCOMPARE(
            lines.mid(1, 5),
            (QList<QByteArray>{
                "id_gtin=" + QByteArray("4601234567893").toHex(),
                "table=" + QByteArray("data").toHex(),
                "partyName=" + QByteArray("\xce\xce\xce \"\xd0\xee\xec\xe0\xf8\xea\xe0\"").toHex(),
                "city=", "table2=" + QByteArray("item").toHex()}));
    }

    void repeatedNamesKeepEveryOccurrence()
    {
        ReportForm form(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58, 7)));
        form.add(u"gln"_s, u"1"_s);
        form.add(u"gln"_s, u"2"_s);
        QCOMPARE(form.body(), QByteArray("----------123126235958007\r\n"
                                         "Content-Disposition: form-data; name=\"gln\"\r\n\r\n1\r\n"
                                         "----------123126235958007\r\n"
                                         "Content-Disposition: form-data; name=\"gln\"\r\n\r\n2\r\n"
                                         "----------123126235958007--\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestReportUpload)
#include "tst_report_upload.moc"
