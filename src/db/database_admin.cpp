#include "db/database_admin.h"

#include "platform/outside_text.h"

#include "codes/gtin.h"
#include "db/line_writer.h"
#include "db/sql_script.h"
#include "platform/error.h"

#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <map>
#include <optional>

namespace lintavo {

namespace {

// The column names stand in lower case and in table order, because init() compares the whole list
// with what columnsOf() returns.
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

// The database's own message is preferred; when the failure left none, the general error text is
// used. The caller's text leads the message: the statement, the file or the code concerned.
[[noreturn]] void fail(const QSqlQuery &query, const QString &what)
{
    QString text = query.lastError().databaseText().trimmed();
    if (text.isEmpty())
        text = query.lastError().text();
    throw Error(what + QStringLiteral(": ") + text);
}

// The query comes back executed and standing before its first row, so callers begin with next().
// Values are bound by position to the question marks.
QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db);
    // Set before the statement runs, as it decides how the driver holds the result; the rows can
    // then be read once, from first to last.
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
    // Both queries give the columns in the order of the table's definition. On PostgreSQL only the
    // current schema counts, so a table of the same name in another schema is taken as absent.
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

// Ends the writer's transaction it began unless committed.
class Transaction
{
public:
    // When begin() raises, the object was never made and its destructor does not run, so no
    // rollback is sent for a transaction that did not start.
    explicit Transaction(LineWriter &writer) : m_writer(writer) { m_writer.begin(); }
    ~Transaction()
    {
        // This may run while an Error is on its way out, so rollback() must not raise; both
        // writers ignore a rollback that fails.
        if (m_open)
            m_writer.rollback();
    }
    void commit()
    {
        // m_open is cleared only once the commit has returned: a commit that raises is still
        // followed by a rollback.
        m_writer.commit();
        m_open = false;
    }

private:
    LineWriter &m_writer;
    bool m_open = true;
};

// A part of the file a copy could not read.
class FileUnreadable : public Error
{
public:
    using Error::Error;
};

// What a copy reads of one code in the file.
struct FileCode
{
    // company holds the lines of table data, item those of table item. The file keeps a viewed
    // date on each data line, but a copy carries one date per code.
    std::vector<StoredRow> company, item;
    QByteArray viewed;
    std::optional<LineOrigin> origin;
};

// Reads a data.db file for a copy: its tags matched to the database's by
// name, a code's lines in the file's order with their values cleaned, its
// viewed date and where its lines came from, where the file keeps that.
class CopyReader
{
public:
    CopyReader(const QSqlDatabase &source, const QString &file) : m_source(source), m_file(file)
    {
        // The file is somebody's: its schema runs no function of its own,
        // and only its tables are read (a view of the same name may be
        // anything, a query without end included).
        run(source, QStringLiteral("PRAGMA trusted_schema = OFF"));
        for (const Table &table : kTables) {
            const QString name = QString::fromLatin1(table.name);
            QSqlQuery kind = run(source,
                                 QStringLiteral("SELECT count(*) FROM sqlite_master WHERE "
                                                "type = 'table' AND name = ?"),
                                 {name});
            const bool isTable = kind.next() && kind.value(0).toInt() == 1;
            if (!isLaterTable(table.name) &&
                (!isTable || columnsOf(source, DatabaseTarget::Kind::SQLite, name).isEmpty()))
                throw Error(QStringLiteral("В файле '%1' нет таблицы %2.").arg(file, name));
            if (isLaterTable(table.name) && !isTable)
                m_notTables << name;
        }
        m_withOrigin =
            !m_notTables.contains(QStringLiteral("origin")) &&
            !columnsOf(source, DatabaseTarget::Kind::SQLite, QStringLiteral("origin")).isEmpty();
        prepare(m_dataLines,
                "SELECT ind_name, param2, data FROM data WHERE gtin = ? ORDER BY rowid");
        prepare(m_itemLines, "SELECT ind_name, param2 FROM item WHERE gtin = ? ORDER BY rowid");
        if (m_withOrigin)
            prepare(m_originOf, "SELECT source, modified FROM origin WHERE gtin = ?");
    }

    // The file's tags the database lacks are added first.
    void mapTags(LookupDatabase &db)
    {
        std::vector<TTag> sourceTags;
        for (QSqlQuery q = run(m_source, QStringLiteral("SELECT id_tag, tag_name, info FROM tag"));
             q.next();)
            sourceTags.push_back(
                {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
        db.loadTags();
        if (!db.addMissingTags(sourceTags))
            throw Error(QStringLiteral("Не удаётся добавить теги файла в базу данных."));
        for (const TTag &tag : sourceTags) {
            const int id = db.findTagId(tag.name);
            m_tagIds[tag.id] = id == -1 ? tag.id : id;
        }
    }

    QSqlQuery codes() const
    {
        // UNION drops duplicates, so a code with lines in both tables comes once. A code that has
        // only an origin row is not listed and so not copied.
        return run(m_source, QStringLiteral("SELECT gtin FROM data UNION "
                                            "SELECT gtin FROM item ORDER BY 1"));
    }

    FileCode read(const QString &code)
    {
        FileCode out;
        out.company = lines(m_dataLines, code, &out.viewed);
        out.item = lines(m_itemLines, code, nullptr);
        if (m_withOrigin) {
            m_originOf.bindValue(0, code);
            if (!m_originOf.exec())
                unreadable(m_originOf);
            if (m_originOf.next())
                out.origin =
                    LineOrigin{m_originOf.value(0).toString(), m_originOf.value(1).toLongLong()};
            m_originOf.finish();
        }
        return out;
    }

private:
    void prepare(QSqlQuery &q, const char *sql)
    {
        q = QSqlQuery(m_source);
        q.setForwardOnly(true);
        if (!q.prepare(QString::fromLatin1(sql)))
            fail(q, m_file);
    }

    int targetTag(int id) const
    {
        const auto found = m_tagIds.find(id);
        return found == m_tagIds.end() ? id : found->second; // a line of no known tag
    }

    // A code's lines of one table, in the file's order: the tag id mapped,
    // the value kept as every lookup keeps it (no NUL, which PostgreSQL
    // cannot store, no other control characters); the first viewed date
    // among them.
    std::vector<StoredRow> lines(QSqlQuery &read, const QString &code, QByteArray *viewed)
    {
        read.bindValue(0, code);
        if (!read.exec())
            unreadable(read);
        std::vector<StoredRow> rows;
        while (read.next()) {
            rows.push_back({targetTag(read.value(0).toInt()),
                            cleanOutsideText(read.value(1).toString()).toUtf8()});
            if (viewed && viewed->isEmpty() && !read.value(2).isNull())
                *viewed = viewedDate(read.value(2).toString());
        }
        read.finish();
        return rows;
    }

    // A read of the file failed (a damaged page): the file's fault, not the
    // database's.
    [[noreturn]] void unreadable(const QSqlQuery &q) const
    {
        QString text = q.lastError().databaseText().trimmed();
        if (text.isEmpty())
            text = q.lastError().text();
        throw FileUnreadable(m_file + QStringLiteral(": ") + text);
    }

    // A viewed date as the program writes it, else none: a file's own text
    // (of any length) is no date.
    static QByteArray viewedDate(const QString &text)
    {
        if (text.size() > 32)
            return {};
        for (const char *format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss"}) {
            if (QDateTime::fromString(text, QString::fromLatin1(format)).isValid())
                return text.toUtf8();
        }
        return {};
    }

    QSqlDatabase m_source;
    QString m_file;
    QStringList m_notTables; // the later tables the file has only as views
    bool m_withOrigin = false;
    std::map<int, int> m_tagIds; // the file's id → the database's
    QSqlQuery m_dataLines, m_itemLines, m_originOf;
};

// One code of the file into the database, in a transaction of its own
// holding the code's lock: skipped when the database has lines of it.
// Raises Error for a code the database refuses.
DatabaseAdmin::CopyStep copyCode(LineWriter &writer, QSqlQuery &present, CopyReader &reader,
                                 const QString &fileCode, const QString &code)
{
    // A code of anything but digits (a NUL, an escape sequence) is never
    // bound to a statement: listed, and the copy goes on.
    storableCode(fileCode);
    Transaction transaction(writer);
    writer.lockCode(code);
    present.bindValue(0, code);
    present.bindValue(1, code);
    if (!present.exec() || !present.next())
        fail(present, code);
    const bool there = present.value(0).toLongLong() > 0;
    present.finish();
    if (!there) {
        const FileCode lines = reader.read(fileCode);
        const CodeRows rows{code,
                            &lines.company,
                            &lines.item,
                            lines.viewed,
                            lines.origin ? &*lines.origin : nullptr,
                            true};
        writer.write({&rows, 1});
    }
    transaction.commit();
    return there ? DatabaseAdmin::CopyStep::Skipped : DatabaseAdmin::CopyStep::Copied;
}

} // namespace

DatabaseAdmin::DatabaseAdmin(LookupDatabase &db) : m_db(db) {}

DatabaseAdmin::InitReport DatabaseAdmin::init()
{
    const QSqlDatabase db = connection();
    InitReport report;
    // Every table is looked at before the first statement is run, so a mismatch in the last one
    // still leaves the database as it was.
    for (const Table &table : kTables) {
        const QString name = QString::fromLatin1(table.name);
        const QStringList columns = columnsOf(db, m_db.kind(), name);
        if (columns.isEmpty()) {
            // Noted before the table exists; if a later statement fails, the Error takes the place
            // of the report.
            report.tablesCreated << name;
        } else if (columns != table.columns) {
            // The lists are compared with their order: a table data with the columns gtin, param2,
            // ind_name, data is refused although no name is missing.
            throw Error(QStringLiteral("В базе данных уже есть таблица %1 с другими столбцами "
                                       "(%2, а нужны %3); база данных не изменена.")
                            .arg(name, columns.join(QStringLiteral(", ")),
                                 table.columns.join(QStringLiteral(", "))));
        }
    }
    const QStringList statements = schemaStatements(m_db.kind());
    Transaction transaction(m_db.writer());
    for (const QString &statement : statements) {
        QSqlQuery query = run(db, statement);
        // Qt gives -1 when the number of rows is not known, and max() keeps that from lowering the
        // sum: results of 3, 0 and -1 add up to 3.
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
    if (const QFileInfo info(file); info.isDir())
        throw Error(QStringLiteral("'%1' — это папка, а не файл базы данных.").arg(file));
    else if (!info.isFile())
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
        CopyReader reader(source, file);
        reader.mapTags(m_db);

        LineWriter &writer = m_db.writer();
        QSqlQuery present(connection());
        if (!present.prepare(QStringLiteral("SELECT (SELECT count(*) FROM data WHERE gtin = ?) + "
                                            "(SELECT count(*) FROM item WHERE gtin = ?)")))
            fail(present, QStringLiteral("SELECT"));
        const auto tell = [&](const QString &code, CopyStep step, const QString &why) {
            if (step != CopyStep::Unreadable)
                ++(step == CopyStep::Copied    ? report.copied
                   : step == CopyStep::Skipped ? report.skipped
                                               : report.failed);
            if (each)
                each(code, step, why);
        };
        qint64 total = -1; // how many codes the file holds, where it can say
        {
            QSqlQuery count(source);
            if (count.exec(QStringLiteral("SELECT count(*) FROM (SELECT gtin FROM data UNION "
                                          "SELECT gtin FROM item)")) &&
                count.next())
                total = count.value(0).toLongLong();
        }
        QSqlQuery codes = reader.codes();
        while (codes.next()) {
            // Stored under its one form: a file of an older program may
            // hold a UPC-A of 12 digits, a GTIN-14 or an unexpanded UPC-E.
            // Of two forms of one code in the file, the first is copied.
            const QString fileCode = codes.value(0).toString();
            const QString code = canonicalCode(fileCode);
            CopyStep step = CopyStep::Copied;
            try {
                step = copyCode(writer, present, reader, fileCode, code);
            } catch (const FileUnreadable &e) {
                // The file is damaged there: said at the end, with how many
                // codes it kept back; the next codes are copied all the same.
                present.finish();
                if (report.unread.isEmpty())
                    report.unread = e.message();
                ++report.unreadable;
                tell(code, CopyStep::Unreadable, e.message());
                continue;
            } catch (const Error &e) {
                // This code's lines go back out with its transaction; the
                // next codes are copied all the same.
                present.finish();
                tell(code, CopyStep::Failed, e.message());
                continue;
            }
            tell(code, step, {});
        }
        // The file ended early: a damaged page stopped the reading.
        if (codes.lastError().isValid()) {
            report.unread = codes.lastError().databaseText().trimmed();
            if (report.unread.isEmpty())
                report.unread = codes.lastError().text();
            const qint64 seen = report.copied + report.skipped + report.failed + report.unreadable;
            report.notReached = total >= seen ? total - seen : -1;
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
        // A code with 3 lines in data and 2 in item counts as one code and five lines, since UNION
        // merges the codes while the lines are added up.
        QSqlQuery q = run(db, QStringLiteral("SELECT (SELECT count(*) FROM (SELECT gtin FROM data "
                                             "UNION SELECT gtin FROM item) AS codes), "
                                             "(SELECT count(*) FROM data) + "
                                             "(SELECT count(*) FROM item)"));
        if (q.next()) {
            report.codes = q.value(0).toLongLong();
            report.lines = q.value(1).toLongLong();
        }
    }
    // The later tables may be absent; their lists then stay empty and no statement is run on a
    // missing table.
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
        // SQLite answers with the single row "ok" when it finds nothing wrong, otherwise with rows
        // that describe the problems, and only those are kept.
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
    // integrityChecked stays false here, so the empty list of problems cannot be taken for a good
    // result; note tells why.
    if (!extension.next() || extension.value(0).toInt() == 0) {
        report.note = QStringLiteral("проверка целостности не выполнена: в базе данных нет "
                                     "расширения amcheck (CREATE EXTENSION amcheck)");
        return report;
    }
    report.integrityChecked = true;
    // Only B-tree indexes are chosen, the kind bt_index_check() works on. The regclass casts make
    // the statement fail when tag, data or item does not exist, and check() then raises Error.
    QSqlQuery indexes = run(
        db, QStringLiteral("SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = "
                           "i.indexrelid JOIN pg_am a ON a.oid = c.relam WHERE a.amname = 'btree' "
                           "AND i.indrelid IN ('tag'::regclass, 'data'::regclass, "
                           "'item'::regclass)"));
    // The names are gathered and the query finished first, so its result is no longer open on the
    // connection when the checks run.
    QStringList names;
    while (indexes.next())
        names << indexes.value(0).toString();
    indexes.finish();
    for (const QString &index : names) {
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("SELECT bt_index_check(to_regclass(?), true)")))
            fail(q, index);
        q.addBindValue(index);
        // amcheck reports a damaged index as an SQL error. It is listed under the index's name and
        // the loop goes on, so one bad index does not hide the next. The true in the statement
        // also has the table's rows looked up in the index.
        if (!q.exec())
            report.problems << index + QStringLiteral(": ") +
                                   q.lastError().databaseText().trimmed();
    }
    return report;
}

} // namespace lintavo
