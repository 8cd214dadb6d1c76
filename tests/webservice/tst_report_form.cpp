#include "webservice/report_form.h"

#include <QTest>

using namespace lintavo;

class TestReportForm : public QObject
{
    Q_OBJECT

private slots:
    void bodyWireForm()
    {
        const QDateTime created(QDate(2026, 3, 7), QTime(9, 5, 4, 32));
        ReportForm form(created);
        QCOMPARE(form.boundary(), QByteArray("--------030726090504032"));
        form.add(QStringLiteral("id_gtin"), QStringLiteral("4601234567893"));
        form.add(QStringLiteral("partyName"), QStringLiteral("ООО \"Ромашка\" €"));
        QCOMPARE(form.body(),
                 QByteArray("----------030726090504032\r\n"
                            "Content-Disposition: form-data; name=\"id_gtin\"\r\n\r\n"
                            "4601234567893\r\n"
                            "----------030726090504032\r\n"
                            "Content-Disposition: form-data; name=\"partyName\"\r\n\r\n"
                            "\xce\xce\xce \"\xd0\xee\xec\xe0\xf8\xea\xe0\" \x88\r\n"
                            "----------030726090504032--\r\n"));
        QCOMPARE(form.contentType(),
                 QByteArray("multipart/form-data; boundary=--------030726090504032"));
    }

    void unmappableCharactersBecomeQuestionMarks()
    {
        QCOMPARE(ReportForm::toWindows1251(QStringLiteral("a中😀b")), QByteArray("a??b"));
    }
};

QTEST_GUILESS_MAIN(TestReportForm)
#include "tst_report_form.moc"
