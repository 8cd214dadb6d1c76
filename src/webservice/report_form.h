#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace lintavo {

// The lookup report: ordered (field name, value) pairs, names may repeat.
// The boundary of its multipart body is fixed when the form is created, from
// the local time: eight hyphens, then month, day, two-digit year, hour,
// minute, second and millisecond.
class ReportForm
{
public:
    using Field = QPair<QString, QString>;

    explicit ReportForm(const QDateTime &created = QDateTime::currentDateTime());

    void add(const QString &name, const QString &value) { m_fields.append({name, value}); }
    const QList<Field> &fields() const { return m_fields; }
    const QByteArray &boundary() const { return m_boundary; }

    // The body as the maker's script reads it: each field one part with no
    // content type, names and values in Windows-1251 ("?" for a character the
    // code page lacks), then the closing delimiter.
    QByteArray body() const;
    QByteArray contentType() const;

    static QByteArray boundaryFor(const QDateTime &time);
    static QByteArray toWindows1251(const QString &text);

private:
    QByteArray m_boundary;
    QList<Field> m_fields;
};

} // namespace lintavo
