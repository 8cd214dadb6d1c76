/*
 * Serialises the collected fields as a multipart/form-data body. The boundary is made once in the
 * constructor, so body() and contentType() agree however often they are called.
 */
#include "webservice/report_form.h"

#include "platform/cp1251.h"

namespace lintavo {

ReportForm::ReportForm(const QDateTime &created) : m_boundary(boundaryFor(created)) {}

QByteArray ReportForm::boundaryFor(const QDateTime &time)
{
    // 5 March 2024, 14:07:09.042 gives eight hyphens and 030524140709042.
    return QByteArrayLiteral("--------") +
           time.toString(QStringLiteral("MMddyyHHmmsszzz")).toLatin1();
}

QByteArray ReportForm::toWindows1251(const QString &text)
{
    return cp1251::encode(text);
}

QByteArray ReportForm::body() const
{
    QByteArray body;
    for (const Field &field : m_fields) {
        // A delimiter is two hyphens plus the boundary; the closing one below adds two more at its
        // end.
        body += "--" + m_boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + toWindows1251(field.first) + "\"";
        body += "\r\n\r\n";
        body += toWindows1251(field.second);
        body += "\r\n";
    }
    body += "--" + m_boundary + "--\r\n";
    return body;
}

QByteArray ReportForm::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

} // namespace lintavo
