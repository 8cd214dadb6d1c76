#include "gepir/report_form.h"

#include <QStringEncoder>

namespace lintavo {

ReportForm::ReportForm(const QDateTime &created) : m_boundary(boundaryFor(created)) {}

QByteArray ReportForm::boundaryFor(const QDateTime &time)
{
    return QByteArrayLiteral("--------") +
           time.toString(QStringLiteral("MMddyyHHmmsszzz")).toLatin1();
}

QByteArray ReportForm::toWindows1251(const QString &text)
{
    // The encoder replaces what the code page lacks by '?' (one per UTF-16 unit
    // of the character would be wrong for surrogate pairs, so go by code point).
    QStringEncoder encoder("windows-1251", QStringEncoder::Flag::Stateless);
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t cp : text.toUcs4()) {
        const QString one = QString::fromUcs4(&cp, 1);
        QByteArray bytes = encoder.encode(one);
        if (encoder.hasError() || bytes.size() != 1 || (bytes.at(0) == '?' && cp != U'?')) {
            encoder.resetState();
            out += '?';
        } else {
            out += bytes;
        }
    }
    return out;
}

QByteArray ReportForm::body() const
{
    QByteArray body;
    for (const Field &field : m_fields) {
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
