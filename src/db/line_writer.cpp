/*
 * Stores codes with their lines, viewed dates and origins, through one writer for SQLite and one
 * for PostgreSQL behind the same interface. storedRows() prepares a lookup's lines by mapping tags
 * to ids and cleaning values. write() then checks code and date, removes the old lines unless the
 * code is fresh, inserts the new ones and updates the origin. It opens no transaction: the caller
 * puts begin() and commit() around it, and rollback() after a failure. Both writers keep their
 * statements prepared between calls and raise DatabaseError for a refused one.
 */
#include "db/line_writer.h"

#include "codes/digits.h"
#include "db/database_error.h"
#include "db/postgres_connection.h"
#include "db/sqlite_handle.h"
#include "db/tag_dictionary.h"
#include "platform/outside_text.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace lintavo {

QString tableName(LineTable table)
{
    return table == LineTable::Data ? QStringLiteral("data") : QStringLiteral("item");
}

QString storedLineValue(const QString &value)
{
    // Outside text is kept the same way on every backend: no control
    // characters (PostgreSQL's driver cannot carry a NUL), capped.
    QString stored = cleanOutsideText(value);
    // Double quotes become single ones: Tea "A" is stored as Tea 'A'. Rows copied from a data.db
    // file do not pass through here and keep theirs.
    stored.replace(QLatin1Char('"'), QLatin1Char('\''));
    return stored;
}

// The order of the lines is kept, but a line drops out when its tag is not in the dictionary or
// its value is empty once cleaned. The result can therefore be shorter than the input, or empty.
std::vector<StoredRow> storedRows(const TagDictionary &tags, const QList<TaggedLine> &lines)
{
    std::vector<StoredRow> out;
    out.reserve(size_t(lines.size()));
    for (const TaggedLine &line : lines) {
        const int id = tags.findTagId(line.tag);
        if (id == -1)
            continue;
        const QString value = storedLineValue(line.value);
        if (!value.isEmpty())
            out.push_back({id, value.toUtf8()});
    }
    return out;
}

QByteArray storableCode(const QString &code)
{
    // Both writers call this before a code reaches a statement. The refused text may hold
    // anything, so the message shows it cleaned, cut to 64 characters and made visible; the
    // statement is empty because none was run.
    if (!isAllDigits(code))
        throw DatabaseError(QStringLiteral("Код «%1» не из одних цифр: не сохранён.")
                                .arg(visibleOnTerminal(cleanOutsideText(code, 64))),
                            QString());
    return code.toLatin1();
}

namespace {

using sqlite::bindText;

void checkViewed(const QByteArray &viewed)
{
    for (const char c : viewed) {
        // The cast matters where char is signed: the UTF-8 byte 0xD0 would be -48 there, count as
        // below 0x20 and be refused, while as uchar it is 208 and passes. An empty date passes too
        // and is stored as NULL.
        if (uchar(c) < 0x20 || c == 0x7f)
            throw DatabaseError(QStringLiteral("Дата просмотра с управляющим символом: "
                                               "не сохранена."),
                                QString());
    }
}

// The origin's source as it is stored, cleaned once for the many codes of
// one source.
class SourceName
{
public:
    const QByteArray &of(const QString &source)
    {
        // The isNull() test makes the first call fill the cache even for an empty source, which
        // equals the initial m_source. The reference returned shows the new name after a call with
        // another source, so it has to be used before that.
        if (source != m_source || m_utf8.isNull()) {
            m_source = source;
            m_utf8 = cleanOutsideText(source, 64).toUtf8();
        }
        return m_utf8;
    }

private:
    QString m_source;
    QByteArray m_utf8;
};

constexpr const char *kDeleteData = "DELETE FROM data WHERE gtin = ?1";
constexpr const char *kDeleteItem = "DELETE FROM item WHERE gtin = ?1";
constexpr const char *kInsertData =
    "INSERT INTO data (gtin, ind_name, param2, data) VALUES (?1, ?2, ?3, ?4)";
constexpr const char *kInsertItem = "INSERT INTO item (gtin, ind_name, param2) VALUES (?1, ?2, ?3)";
// One origin is kept per code: a second write for the same gtin overwrites source and modified. ON
// CONFLICT (gtin) needs a unique index or primary key on that column.
constexpr const char *kOrigin =
    "INSERT INTO origin (gtin, source, modified) VALUES (?1, ?2, ?3) ON CONFLICT (gtin) DO "
    "UPDATE SET source = excluded.source, modified = excluded.modified";
// Here the date is parameter 1 and the code parameter 2, the reverse of the statements above,
// which begin with the code.
constexpr const char *kStamp = "UPDATE data SET data = ?1 WHERE gtin = ?2";

// SQLite through its own interface on the driver's connection: no value
// goes through a QVariant, every statement stays prepared.
class SqliteWriter : public LineWriter
{
public:
    explicit SqliteWriter(const QSqlDatabase &db)
    {
        // The handle stays the driver's and is not closed here. The writer has to go before the
        // connection is closed, because its statements belong to that connection.
        if (!(m_handle = sqlite::handleOf(db)))
            throw DatabaseError(QStringLiteral("База данных не открыта."), QString());
    }
    ~SqliteWriter() override
    {
        // Slots not used yet are null, which sqlite3_finalize() accepts.
        for (sqlite3_stmt *s : m_statements)
            sqlite3_finalize(s);
    }
    SqliteWriter(const SqliteWriter &) = delete;
    SqliteWriter &operator=(const SqliteWriter &) = delete;

    // A writer's transaction takes the write lock at once: waiting for it
    // (the connection's busy time-out) cannot end in a deadlock later.
    void begin() override { exec("BEGIN IMMEDIATE"); }
    void commit() override { exec("COMMIT"); }
    void rollback() override
    {
        // After some errors SQLite has already rolled back by itself; autocommit is then on again
        // and a ROLLBACK would only fail. The result is ignored, since this also runs from a
        // destructor.
        if (!sqlite3_get_autocommit(m_handle))
            sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // Nothing to do: BEGIN IMMEDIATE already keeps other writers out of the whole database.
    void lockCode(const QString &) override {}

    void write(std::span<const CodeRows> codes) override
    {
        for (const CodeRows &c : codes) {
            // Checked code by code: when the third code of a batch is refused, the first two are
            // already written, and only the caller's rollback takes them out.
            const QByteArray gtin = storableCode(c.code);
            checkViewed(c.viewed);
            if (!c.fresh) {
                // A null pointer leaves the table alone, while a pointer to an empty list still
                // deletes: that is how a code's old lines are cleared without new ones.
                if (c.company)
                    run(Slot::DeleteData, kDeleteData, gtin);
                if (c.item)
                    run(Slot::DeleteItem, kDeleteItem, gtin);
            }
            if (c.company) {
                sqlite3_stmt *s = statement(Slot::InsertData, kInsertData);
                for (const StoredRow &row : *c.company) {
                    bindText(s, 1, gtin);
                    sqlite3_bind_int(s, 2, row.tag);
                    bindText(s, 3, row.utf8);
                    // sqlite3_reset() keeps the bindings, so all four parameters are set again for
                    // each row. Without the explicit NULL the row would take the date of a code
                    // stored earlier.
                    if (c.viewed.isEmpty())
                        sqlite3_bind_null(s, 4);
                    else
                        bindText(s, 4, c.viewed);
                    done(s);
                }
            }
            if (c.item) {
                sqlite3_stmt *s = statement(Slot::InsertItem, kInsertItem);
                for (const StoredRow &row : *c.item) {
                    bindText(s, 1, gtin);
                    sqlite3_bind_int(s, 2, row.tag);
                    bindText(s, 3, row.utf8);
                    done(s);
                }
            }
            // Without an origin the stored one stays as it is, and the statement is not even
            // prepared.
            if (c.origin) {
                sqlite3_stmt *s = statement(Slot::Origin, kOrigin);
                bindText(s, 1, gtin);
                bindText(s, 2, m_sourceName.of(c.origin->source));
                sqlite3_bind_int64(s, 3, c.origin->modified);
                done(s);
            }
        }
    }

    void stampViewed(const QString &code, const QString &when) override
    {
        const QByteArray gtin = storableCode(code);
        const QByteArray date = when.toUtf8();
        sqlite3_stmt *s = statement(Slot::Stamp, kStamp);
        bindText(s, 1, date);
        bindText(s, 2, gtin);
        // The date goes on all the data lines of the code; for a code without such lines nothing
        // changes and no error is raised.
        done(s);
    }

private:
    enum class Slot
    {
        DeleteData,
        DeleteItem,
        InsertData,
        InsertItem,
        Origin,
        Stamp,
        // Not a statement but the size of m_statements; a new slot has to stand before it.
        Count
    };

    [[noreturn]] void fail(const char *sql, sqlite3_stmt *s = nullptr) const
    {
        // The statement with its values, as the error box shows it.
        QString statement = QString::fromUtf8(sql);
        if (s) {
            // SQLite gives null when it cannot build the expanded text; the statement with its
            // placeholders is then shown. The text is SQLite's memory and goes back through
            // sqlite3_free().
            if (char *expanded = sqlite3_expanded_sql(s)) {
                statement = QString::fromUtf8(expanded);
                sqlite3_free(expanded);
            }
        }
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_handle)), statement);
    }

    // Prepared at its first use: a database without table origin stores
    // the lines all the same.
    sqlite3_stmt *statement(Slot slot, const char *sql)
    {
        // s refers to the slot itself, so a prepared statement stays there for the later calls.
        // After a failure the slot is null again and the next call tries anew.
        sqlite3_stmt *&s = m_statements[int(slot)];
        if (!s && sqlite3_prepare_v3(m_handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
                      SQLITE_OK) {
            sqlite3_finalize(s);
            s = nullptr;
            fail(sql);
        }
        return s;
    }

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }

    void done(sqlite3_stmt *s)
    {
        const int result = sqlite3_step(s);
        if (result != SQLITE_ROW && result != SQLITE_DONE) {
            // The values are read for the message before the reset.
            const auto reset = [s] {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            };
            // fail() always raises. Catching it here lets the reset run once the message is built
            // and before the error leaves, so the statement is ready for its next use.
            try {
                fail(sqlite3_sql(s), s);
            } catch (...) {
                reset();
                throw;
            }
        }
        sqlite3_reset(s);
    }

    void run(Slot slot, const char *sql, const QByteArray &gtin)
    {
        sqlite3_stmt *s = statement(slot, sql);
        bindText(s, 1, gtin);
        done(s);
    }

    sqlite3 *m_handle = nullptr;
    sqlite3_stmt *m_statements[int(Slot::Count)] = {};
    SourceName m_sourceName;
};

// PostgreSQL through Qt's driver, a whole batch per statement (codes as
// arrays, lines by COPY): a handful of round trips for thousands of codes.
class PostgresWriter : public LineWriter
{
public:
    explicit PostgresWriter(const QSqlDatabase &db) : m_db(db) {}

    void begin() override
    {
        if (!m_db.transaction())
            fail(m_db.lastError(), QStringLiteral("BEGIN"));
    }
    void commit() override
    {
        if (!m_db.commit())
            fail(m_db.lastError(), QStringLiteral("COMMIT"));
    }
    void rollback() override { m_db.rollback(); }

    void lockCode(const QString &code) override
    {
        // A lock of this program's own (the first key) on the code: other
        // programs sharing the database keep theirs.
        QSqlQuery &q = prepared(m_lock, QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1), "
                                                       "pg_advisory_xact_lock(%1, hashtext(?))")
                                            .arg(kImportLock));
        q.bindValue(0, QString::fromLatin1(storableCode(code)));
        exec(q);
        q.finish();
    }

    void write(std::span<const CodeRows> codes) override
    {
        // Stands in for a null list, so the loops below need no test of their own.
        static const std::vector<StoredRow> none;
        postgres::ArrayLiteral deleteData, deleteItem, originCode, originSource, originModified;
        postgres::CopyRows dataRows, itemRows;
        // This loop only collects: a code or date that is refused raises before a statement of the
        // batch is sent.
        for (const CodeRows &c : codes) {
            const QByteArray gtin = storableCode(c.code);
            checkViewed(c.viewed);
            if (!c.fresh && c.company)
                deleteData.add(c.code);
            if (!c.fresh && c.item)
                deleteItem.add(c.code);
            for (const StoredRow &row : c.company ? *c.company : none) {
                dataRows.text(gtin);
                dataRows.number(row.tag);
                dataRows.text(row.utf8);
                if (c.viewed.isEmpty())
                    dataRows.null();
                else
                    dataRows.text(c.viewed);
                dataRows.endRow();
            }
            for (const StoredRow &row : c.item ? *c.item : none) {
                itemRows.text(gtin);
                itemRows.number(row.tag);
                itemRows.text(row.utf8);
                itemRows.endRow();
            }
            if (c.origin) {
                // The three arrays grow together, because unnest() pairs them by position: codes 1
                // and 2, sources a and a, times 10 and 20 become the rows (1, a, 10) and (2, a,
                // 20). A code may have only one origin in a batch, as PostgreSQL refuses an ON
                // CONFLICT DO UPDATE that meets the same row twice.
                originCode.add(c.code);
                originSource.add(QString::fromUtf8(m_sourceName.of(c.origin->source)));
                originModified.add(c.origin->modified);
            }
        }
        // The deletes of the whole batch come before the COPYs; after them they would remove the
        // new lines as well.
        if (!deleteData.isEmpty())
            run(m_deleteData, QStringLiteral("DELETE FROM data WHERE gtin = ANY (?::text[])"),
                {deleteData});
        if (!deleteItem.isEmpty())
            run(m_deleteItem, QStringLiteral("DELETE FROM item WHERE gtin = ANY (?::text[])"),
                {deleteItem});
        copy("COPY data (gtin, ind_name, param2, data) FROM STDIN", dataRows);
        copy("COPY item (gtin, ind_name, param2) FROM STDIN", itemRows);
        if (!originCode.isEmpty())
            run(m_origin,
                QStringLiteral("INSERT INTO origin (gtin, source, modified) SELECT * FROM "
                               "unnest(?::text[], ?::text[], ?::bigint[]) ON CONFLICT (gtin) DO "
                               "UPDATE SET source = excluded.source, modified = "
                               "excluded.modified"),
                {originCode, originSource, originModified});
    }

    void stampViewed(const QString &code, const QString &when) override
    {
        QSqlQuery &q = prepared(m_stamp, QStringLiteral("UPDATE data SET data = ? WHERE gtin = ?"));
        q.bindValue(0, when);
        q.bindValue(1, QString::fromLatin1(storableCode(code)));
        exec(q);
    }

private:
    [[noreturn]] static void fail(const QSqlError &error, const QString &statement)
    {
        // The database's message comes first, then the general error text; when both are empty,
        // the fixed text keeps the error box from being blank.
        QString text = error.databaseText().trimmed();
        if (text.isEmpty())
            text = error.text();
        if (text.isEmpty())
            text = QStringLiteral("База данных не открыта.");
        throw DatabaseError(text, statement);
    }

    QSqlQuery &prepared(std::unique_ptr<QSqlQuery> &q, const QString &sql)
    {
        // sql counts only at the first call for a slot; afterwards the kept query is returned. The
        // slot is filled after prepare() has succeeded, so a failed statement is prepared again
        // next time.
        if (!q) {
            auto made = std::make_unique<QSqlQuery>(m_db);
            made->setForwardOnly(true);
            if (!made->prepare(sql))
                fail(made->lastError(), sql);
            q = std::move(made);
        }
        return *q;
    }

    static void exec(QSqlQuery &q)
    {
        if (!q.exec())
            fail(q.lastError(), q.lastQuery());
    }

    void run(std::unique_ptr<QSqlQuery> &slot, const QString &sql,
             std::initializer_list<postgres::ArrayLiteral> arrays)
    {
        QSqlQuery &q = prepared(slot, sql);
        int i = 0;
        // An array travels as one text value; the cast in the statement, such as ?::text[], turns
        // it into an array on the server.
        for (const postgres::ArrayLiteral &a : arrays)
            q.bindValue(i++, a.text());
        exec(q);
    }

    void copy(const char *statement, const postgres::CopyRows &rows)
    {
        if (!rows.isEmpty())
            postgres::copyIn(m_db, statement, rows);
    }

    QSqlDatabase m_db;
    // Declared after m_db, so the queries are destroyed before the writer lets go of the
    // connection.
    std::unique_ptr<QSqlQuery> m_lock, m_deleteData, m_deleteItem, m_origin, m_stamp;
    SourceName m_sourceName;
};

} // namespace

std::unique_ptr<LineWriter> makeLineWriter(const QSqlDatabase &db, DatabaseTarget::Kind kind)
{
    // With a connection that is not open the SQLite writer raises here, in its constructor, while
    // the PostgreSQL writer raises only when it is first used.
    if (kind == DatabaseTarget::Kind::PostgreSQL)
        return std::make_unique<PostgresWriter>(db);
    return std::make_unique<SqliteWriter>(db);
}

} // namespace lintavo
