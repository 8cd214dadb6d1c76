#include "db/database_admin.h"

#include "platform/outside_text.h"

#include "db/sql_script.h"
#include "platform/error.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <map>

namespace lintavo {

namespace {

struct Table
{
    const char *name;
    QStringList columns;
};

const Table kTables[] = {
    {"tag", {QStringLiteral("id_tag"), QStringLiteral("tag_name"), QStringLiteral("info")}},
    {"data",
     {QStringLiteral("gtin"), QStringLiteral("ind_name"), QStringLiteral("param2"),
      QStringLiteral("data")}},
    {"item", {QStringLiteral("gtin"), QStringLiteral("ind_name"), QStringLiteral("param2")}},
    {"origin", {QStringLiteral("gtin"), QStringLiteral("source"), QStringLiteral("modified")}},
    {"import_state", {QStringLiteral("name"), QStringLiteral("value")}},
};
// The tables a data.db of an older version lacks; a copy takes them where the
// file has them.
bool isLaterTable(const char *name)
{
    return qstrcmp(name, "origin") == 0 || qstrcmp(name, "import_state") == 0;
}

[[noreturn]] void fail(const QSqlQuery &query, const QString &what)
{
    QString text = query.lastError().databaseText().trimmed();
    if (text.isEmpty())
        text = query.lastError().text();
    throw Error(what + QStringLiteral(": ") + text);
}

QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // PostgreSQL prepares no schema statements: a statement without values
    // is sent as it is.
    if (values.isEmpty()) {
        if (!query.exec(sql))
            fail(query, sql);
        return query;
    }
    if (!query.prepare(sql))
        fail(query, sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!query.exec())
        fail(query, sql);
    return query;
}

// The columns of a table in the database, empty when there is no such table.
QStringList columnsOf(const QSqlDatabase &db, DatabaseTarget::Kind kind, const QString &table)
{
    QStringList columns;
    QSqlQuery query =
        kind == DatabaseTarget::Kind::PostgreSQL
            ? run(db,
                  QStringLiteral("SELECT column_name FROM information_schema.columns WHERE "
                                 "table_schema = current_schema() AND table_name = ? "
                                 "ORDER BY ordinal_position"),
                  {table})
            : run(db, QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"),
                  {table});
    while (query.next())
        columns << query.value(0).toString().toLower();
    return columns;
}

// Ends the transaction it began unless committed.
class Transaction
{
public:
    explicit Transaction(LookupDatabase &db) : m_db(db)
    {
        if (!m_db.beginTransaction())
            throw Error(QStringLiteral("Не удаётся начать транзакцию: %1")
                            .arg(m_db.connection().lastError().text()));
    }
    ~Transaction()
    {
        if (m_open)
            m_db.rollbackTransaction();
    }
    void commit()
    {
        m_open = false;
        if (!m_db.commitTransaction())
            throw Error(QStringLiteral("Не удаётся сохранить изменения: %1").arg(m_db.lastError()));
    }

private:
    LookupDatabase &m_db;
    bool m_open = true;
};

} // namespace

DatabaseAdmin::DatabaseAdmin(LookupDatabase &db) : m_db(db) {}

DatabaseAdmin::InitReport DatabaseAdmin::init()
{
    const QSqlDatabase db = connection();
    InitReport report;
    for (const Table &table : kTables) {
        const QString name = QString::fromLatin1(table.name);
        const QStringList columns = columnsOf(db, m_db.kind(), name);
        if (columns.isEmpty()) {
            report.tablesCreated << name;
        } else if (columns != table.columns) {
            throw Error(QStringLiteral("В базе данных уже есть таблица %1 с другими столбцами "
                                       "(%2, а нужны %3); база данных не изменена.")
                            .arg(name, columns.join(QStringLiteral(", ")),
                                 table.columns.join(QStringLiteral(", "))));
        }
    }
    const QStringList statements = schemaStatements(m_db.kind());
    Transaction transaction(m_db);
    for (const QString &statement : statements) {
        QSqlQuery query = run(db, statement);
        if (statement.startsWith(u"INSERT"))
            report.tagsAdded += std::max(0, query.numRowsAffected());
    }
    transaction.commit();
    m_db.addLaterTables(); // finds them there: the database now keeps origins
    return report;
}

DatabaseAdmin::CopyReport
DatabaseAdmin::copyFrom(const QString &file,
                        const std::function<void(const QString &, CopyStep, const QString &)> &each)
{
    if (!QFileInfo(file).isFile())
        throw Error(QStringLiteral("Не удаётся найти файл '%1'.").arg(file));
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("lintavo-copy-%1").arg(++serial);
    CopyReport report;
    {
        QSqlDatabase source = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        source.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            QStringLiteral("?mode=ro"));
        source.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=3000"));
        auto closeSource = qScopeGuard([&] { source.close(); });
        if (!source.open())
            throw Error(QStringLiteral("Не удаётся открыть базу данных '%1'. %2")
                            .arg(file, source.lastError().text()));
        for (const Table &table : kTables) {
            if (!isLaterTable(table.name) &&
                columnsOf(source, DatabaseTarget::Kind::SQLite, QString::fromLatin1(table.name))
                    .isEmpty())
                throw Error(QStringLiteral("В файле '%1' нет таблицы %2.")
                                .arg(file, QString::fromLatin1(table.name)));
        }

        // The file's tags by name; those the database lacks are added.
        std::vector<TTag> sourceTags;
        for (QSqlQuery q = run(source, QStringLiteral("SELECT id_tag, tag_name, info FROM tag"));
             q.next();)
            sourceTags.push_back(
                {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
        if (!m_db.loadTags())
            throw Error(m_db.lastError());
        if (!m_db.addMissingTags(sourceTags))
            throw Error(QStringLiteral("Не удаётся добавить теги файла в базу данных."));
        std::map<int, int> tagIds; // the file's id → the database's
        for (const TTag &tag : sourceTags) {
            const int id = m_db.findTagId(tag.name);
            tagIds[tag.id] = id == -1 ? tag.id : id;
        }
        auto targetTag = [&](int id) {
            const auto found = tagIds.find(id);
            return found == tagIds.end() ? id : found->second; // a line of no known tag
        };

        const QSqlDatabase target = connection();
        QSqlQuery codes = run(source, QStringLiteral("SELECT gtin FROM data UNION "
                                                     "SELECT gtin FROM item ORDER BY 1"));
        QSqlQuery dataLines(source), itemLines(source), present(target), insertData(target),
            insertItem(target);
        dataLines.setForwardOnly(true);
        itemLines.setForwardOnly(true);
        if (!dataLines.prepare(QStringLiteral("SELECT ind_name, param2, data FROM data "
                                              "WHERE gtin = ? ORDER BY rowid")))
            fail(dataLines, file);
        if (!itemLines.prepare(QStringLiteral("SELECT ind_name, param2 FROM item "
                                              "WHERE gtin = ? ORDER BY rowid")))
            fail(itemLines, file);
        // A code's lines of one table, in the file's order: the tag id
        // mapped, the other columns as they are.
        auto copyLines = [&](QSqlQuery &read, QSqlQuery &insert, const QString &code) {
            read.bindValue(0, code);
            if (!read.exec())
                fail(read, file);
            const int columns = read.record().count();
            while (read.next()) {
                insert.bindValue(0, code);
                insert.bindValue(1, targetTag(read.value(0).toInt()));
                // The value kept as every lookup keeps it (no NUL, which
                // PostgreSQL cannot store, no other control characters).
                insert.bindValue(2, cleanOutsideText(read.value(1).toString()));
                for (int c = 2; c < columns; ++c)
                    insert.bindValue(c + 1, read.value(c));
                if (!insert.exec())
                    fail(insert, code);
            }
        };
        if (!present.prepare(QStringLiteral("SELECT (SELECT count(*) FROM data WHERE gtin = ?) + "
                                            "(SELECT count(*) FROM item WHERE gtin = ?)")))
            fail(present, QStringLiteral("SELECT"));
        if (!insertData.prepare(QStringLiteral("INSERT INTO data (gtin, ind_name, param2, data) "
                                               "VALUES (?, ?, ?, ?)")))
            fail(insertData, QStringLiteral("INSERT"));
        if (!insertItem.prepare(QStringLiteral("INSERT INTO item (gtin, ind_name, param2) "
                                               "VALUES (?, ?, ?)")))
            fail(insertItem, QStringLiteral("INSERT"));
        // Where the file's lines came from, when it keeps that.
        const bool withOrigin =
            !columnsOf(source, DatabaseTarget::Kind::SQLite, QStringLiteral("origin")).isEmpty();
        QSqlQuery originOf(source), insertOrigin(target);
        if (withOrigin) {
            if (!originOf.prepare(
                    QStringLiteral("SELECT source, modified FROM origin WHERE gtin = ?")))
                fail(originOf, file);
            if (!insertOrigin.prepare(
                    QStringLiteral("INSERT INTO origin (gtin, source, modified) VALUES (?, ?, ?)")))
                fail(insertOrigin, QStringLiteral("INSERT"));
        }
        auto copyOrigin = [&](const QString &code) {
            if (!withOrigin)
                return;
            originOf.bindValue(0, code);
            if (!originOf.exec())
                fail(originOf, file);
            if (originOf.next()) {
                insertOrigin.bindValue(0, code);
                insertOrigin.bindValue(1, originOf.value(0));
                insertOrigin.bindValue(2, originOf.value(1));
                if (!insertOrigin.exec())
                    fail(insertOrigin, code);
            }
            originOf.finish();
        };
        while (codes.next()) {
            const QString code = codes.value(0).toString();
            Transaction transaction(m_db);
            if (!m_db.lockCode(code))
                throw Error(m_db.lastError());
            present.bindValue(0, code);
            present.bindValue(1, code);
            if (!present.exec() || !present.next())
                fail(present, code);
            const bool there = present.value(0).toLongLong() > 0;
            present.finish();
            if (there) {
                transaction.commit();
                ++report.skipped;
                if (each)
                    each(code, CopyStep::Skipped, {});
                continue;
            }
            try {
                copyLines(dataLines, insertData, code);
                copyLines(itemLines, insertItem, code);
                copyOrigin(code);
                transaction.commit();
            } catch (const Error &e) {
                // This code's lines go back out with its transaction; the
                // next codes are copied all the same.
                insertData.finish();
                insertItem.finish();
                ++report.failed;
                if (each)
                    each(code, CopyStep::Failed, e.message());
                continue;
            }
            ++report.copied;
            if (each)
                each(code, CopyStep::Copied, {});
        }
    }
    QSqlDatabase::removeDatabase(name);
    return report;
}

DatabaseAdmin::CheckReport DatabaseAdmin::check()
{
    const QSqlDatabase db = connection();
    const bool postgres = m_db.kind() == DatabaseTarget::Kind::PostgreSQL;
    CheckReport report;
    report.kind = postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
    {
        QSqlQuery q = run(db, postgres ? QStringLiteral("SHOW server_version")
                                       : QStringLiteral("SELECT sqlite_version()"));
        if (q.next())
            report.version = q.value(0).toString();
    }
    {
        QSqlQuery q = run(db, QStringLiteral("SELECT (SELECT count(*) FROM (SELECT gtin FROM data "
                                             "UNION SELECT gtin FROM item) AS codes), "
                                             "(SELECT count(*) FROM data) + "
                                             "(SELECT count(*) FROM item)"));
        if (q.next()) {
            report.codes = q.value(0).toLongLong();
            report.lines = q.value(1).toLongLong();
        }
    }
    if (!columnsOf(db, m_db.kind(), QStringLiteral("origin")).isEmpty()) {
        for (QSqlQuery q = run(db, QStringLiteral("SELECT source, count(*) FROM origin GROUP BY "
                                                  "source ORDER BY source"));
             q.next();)
            report.codesBySource.append({q.value(0).toString(), q.value(1).toLongLong()});
    }
    if (!columnsOf(db, m_db.kind(), QStringLiteral("import_state")).isEmpty()) {
        for (QSqlQuery q =
                 run(db, QStringLiteral("SELECT name, value FROM import_state ORDER BY name"));
             q.next();)
            report.importState.append({q.value(0).toString(), q.value(1).toString()});
    }
    if (!postgres) {
        report.integrityChecked = true;
        for (QSqlQuery q = run(db, QStringLiteral("PRAGMA integrity_check")); q.next();) {
            if (q.value(0).toString() != u"ok")
                report.problems << q.value(0).toString();
        }
        return report;
    }
    // PostgreSQL checks its indexes with the amcheck extension, where the
    // administrator has made it.
    QSqlQuery extension =
        run(db, QStringLiteral("SELECT count(*) FROM pg_extension WHERE extname = 'amcheck'"));
    if (!extension.next() || extension.value(0).toInt() == 0) {
        report.note = QStringLiteral("проверка целостности не выполнена: в базе данных нет "
                                     "расширения amcheck (CREATE EXTENSION amcheck)");
        return report;
    }
    report.integrityChecked = true;
    QSqlQuery indexes = run(
        db, QStringLiteral("SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = "
                           "i.indexrelid JOIN pg_am a ON a.oid = c.relam WHERE a.amname = 'btree' "
                           "AND i.indrelid IN ('tag'::regclass, 'data'::regclass, "
                           "'item'::regclass)"));
    QStringList names;
    while (indexes.next())
        names << indexes.value(0).toString();
    indexes.finish();
    for (const QString &index : names) {
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("SELECT bt_index_check(to_regclass(?), true)")))
            fail(q, index);
        q.addBindValue(index);
        if (!q.exec())
            report.problems << index + QStringLiteral(": ") +
                                   q.lastError().databaseText().trimmed();
    }
    return report;
}

} // namespace lintavo
