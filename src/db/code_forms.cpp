#include "db/code_forms.h"

#include "codes/gtin.h"
#include "db/database_error.h"
#include "db/line_writer.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

Q_LOGGING_CATEGORY(lcForms, "lintavo.db.forms", QtWarningMsg)

namespace lintavo {

namespace {

// The mark in import_state of a database whose codes are all in their form.
const QString kDoneMark = QStringLiteral("codes.one_form");
constexpr int kCodesPerTransaction = 500;

// The codes that may be in another form: digits of 8, 12 or 14, or 13 that
// begin with five zeros (an EAN-8). Each table is read by its own filter.
QString candidates(const char *table)
{
    return QStringLiteral("SELECT DISTINCT gtin FROM %1 WHERE length(gtin) IN (8, 12) OR "
                          "(length(gtin) = 14 AND gtin LIKE '0%') OR "
                          "(length(gtin) = 13 AND gtin LIKE '00000%')")
        .arg(QLatin1String(table));
}

class Statements
{
public:
    Statements(const QSqlDatabase &db) : m_db(db) {}

    QSqlQuery &run(int slot, const char *sql, const QVariantList &values)
    {
        QSqlQuery &q = m_queries[slot];
        if (!m_prepared[slot]) {
            q = QSqlQuery(m_db);
            q.setForwardOnly(true);
            if (!q.prepare(QString::fromLatin1(sql)))
                fail(q, sql);
            m_prepared[slot] = true;
        }
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(int(i), values.at(i));
        if (!q.exec())
            fail(q, sql);
        return q;
    }

    void exec(const char *sql)
    {
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(sql)))
            fail(q, sql);
    }

    [[noreturn]] static void fail(const QSqlQuery &q, const char *sql)
    {
        QString message = q.lastError().databaseText().trimmed();
        if (message.isEmpty())
            message = q.lastError().text();
        throw DatabaseError(message, QString::fromLatin1(sql));
    }

private:
    QSqlDatabase m_db;
    QSqlQuery m_queries[10];
    bool m_prepared[10] = {};
};

// A code's lines and the last time it was viewed ('' never).
struct Held
{
    qint64 lines = 0;
    QString viewed;
};

Held held(Statements &s, const QString &code)
{
    QSqlQuery &q = s.run(0,
                         "SELECT (SELECT count(*) FROM data WHERE gtin = ?) + "
                         "(SELECT count(*) FROM item WHERE gtin = ?), "
                         "(SELECT max(data) FROM data WHERE gtin = ?)",
                         {code, code, code});
    Held h;
    if (q.next()) {
        h.lines = q.value(0).toLongLong();
        h.viewed = q.value(1).toString();
    }
    q.finish();
    return h;
}

void drop(Statements &s, const QString &code)
{
    s.run(1, "DELETE FROM data WHERE gtin = ?", {code});
    s.run(2, "DELETE FROM item WHERE gtin = ?", {code});
    s.run(3, "DELETE FROM origin WHERE gtin = ?", {code});
}

// One code brought to its form; which way it went is counted.
void moveCode(Statements &s, const QString &code, const QString &form, CodeFormReport &report)
{
    const Held old = held(s, code);
    const Held kept = held(s, form);
    if (old.lines == 0) {
        // Nothing but an origin row left over: it has no lines to follow.
        s.run(3, "DELETE FROM origin WHERE gtin = ?", {code});
        return;
    }
    if (kept.lines > 0 && old.viewed <= kept.viewed) {
        drop(s, code);
        ++report.dropped;
        return;
    }
    drop(s, form);
    s.run(4, "UPDATE data SET gtin = ? WHERE gtin = ?", {form, code});
    s.run(5, "UPDATE item SET gtin = ? WHERE gtin = ?", {form, code});
    s.run(6, "UPDATE origin SET gtin = ? WHERE gtin = ?", {form, code});
    ++report.moved;
}

bool marked(Statements &s)
{
    QSqlQuery &q = s.run(7, "SELECT count(*) FROM import_state WHERE name = ?", {kDoneMark});
    const bool done = q.next() && q.value(0).toInt() > 0;
    q.finish();
    return done;
}

} // namespace

CodeFormReport moveCodesToOneForm(const QSqlDatabase &db, DatabaseTarget::Kind kind)
{
    const bool postgres = kind == DatabaseTarget::Kind::PostgreSQL;
    Statements s(db);
    CodeFormReport report;
    if (marked(s)) {
        report.done = true;
        return report;
    }
    QStringList codes;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        const QString sql = candidates("data") + QStringLiteral(" UNION ") + candidates("item") +
                            QStringLiteral(" UNION ") + candidates("origin");
        if (!q.exec(sql))
            Statements::fail(q, "SELECT gtin");
        while (q.next()) {
            const QString code = q.value(0).toString();
            if (canonicalCode(code) != code)
                codes << code;
        }
    }
    qsizetype next = 0;
    do {
        // A piece a transaction: what was committed stays when the program
        // is stopped, and the next open goes on from there.
        s.exec("BEGIN");
        try {
            // Every store of a code takes this lock shared: nobody writes a
            // code while its forms are joined.
            if (postgres)
                s.run(8, "SELECT pg_advisory_xact_lock(?)", {QVariant(kImportLock)});
            const qsizetype end = std::min(codes.size(), next + kCodesPerTransaction);
            for (; next < end; ++next)
                moveCode(s, codes[next], canonicalCode(codes[next]), report);
            if (next == codes.size())
                s.run(9,
                      "INSERT INTO import_state (name, value) VALUES (?, '1') "
                      "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                      {kDoneMark});
            s.exec("COMMIT");
        } catch (...) {
            QSqlQuery rollback(db);
            rollback.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    } while (next < codes.size());
    report.done = true;
    return report;
}

void bringCodesToOneForm(const QSqlDatabase &db, DatabaseTarget::Kind kind)
{
    try {
        const CodeFormReport report = moveCodesToOneForm(db, kind);
        if (report.moved + report.dropped > 0)
            qCInfo(lcForms) << report.moved << "codes moved to their one form," << report.dropped
                            << "older forms dropped";
    } catch (const DatabaseError &e) {
        qCWarning(lcForms) << "codes not brought to their one form:" << e.message();
    }
}

} // namespace lintavo
