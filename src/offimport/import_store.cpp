#include "offimport/import_store.h"

#include "db/lookup_database.h"
#include "db/postgres_connection.h"
#include "db/sqlite_handle.h"
#include "db/tag_dictionary.h"
#include "platform/error.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace lintavo {

namespace {

using sqlite::bindText;
using sqlite::columnText;

// What a code holds before an import stores it.
struct Existing
{
    bool lines = false;      // any line in data or item
    bool sourceLine = false; // the source's attribution among its company lines
    bool origin = false;     // an origin row
    bool ownOrigin = false;  // … of this source
    bool givesWay = false;   // … of a source that gives way to this one
    qint64 modified = 0;     // … its document's time
    QString viewed;          // the viewed date its company lines carry
};

// Runs a write of the database's writer, its failure told as the import's.
template <class F> void written(F &&write)
{
    try {
        write();
    } catch (const DatabaseError &e) {
        QString text = QStringLiteral("Ошибка базы данных: ") + e.message();
        if (!e.statement().isEmpty())
            text += QStringLiteral(" (%1)").arg(e.statement().section(u' ', 0, 0));
        throw Error(text);
    }
}

ImportStore::Outcome judge(const Existing &e, qint64 modified)
{
    using Outcome = ImportStore::Outcome;
    if (!e.lines)
        return Outcome::Stored;
    if (e.origin && e.givesWay)
        return Outcome::Replaced;
    if (e.origin)
        return !e.ownOrigin ? Outcome::OtherSource
                            : (modified > e.modified ? Outcome::Replaced : Outcome::Unchanged);
    // Lines of this source stored before their time was kept: older.
    return e.sourceLine ? Outcome::Replaced : Outcome::OtherSource;
}

constexpr const char *kCheck =
    "SELECT (SELECT source FROM origin WHERE gtin = ?1), (SELECT modified FROM origin WHERE "
    "gtin = ?1), EXISTS (SELECT 1 FROM data WHERE gtin = ?1) OR EXISTS (SELECT 1 FROM item WHERE "
    "gtin = ?1), EXISTS (SELECT 1 FROM data WHERE gtin = ?1 AND ind_name = ?2), (SELECT max(data) "
    "FROM data WHERE gtin = ?1)";
// Where a code's lines came from, alone: enough to know a document is no
// newer than the code's lines of the same source (a file imported again).
constexpr const char *kOriginOf =
    "SELECT source, modified, EXISTS (SELECT 1 FROM data WHERE gtin = ?1) OR EXISTS (SELECT 1 "
    "FROM item WHERE gtin = ?1) FROM origin WHERE gtin = ?1";
constexpr const char *kReadState = "SELECT value FROM import_state WHERE name = ?1";
constexpr const char *kWriteState = "INSERT INTO import_state (name, value) VALUES (?1, ?2) ON "
                                    "CONFLICT (name) DO UPDATE SET value = excluded.value";

// Whether the code has lines of source as new as modified, by kOriginOf:
// a file imported again. A failed probe says no, and the code is judged
// in full.
bool linesAsNew(sqlite3_stmt *originOf, const QByteArray &gtin, const QByteArray &source,
                qint64 modified)
{
    bindText(originOf, 1, gtin);
    const bool result = sqlite3_step(originOf) == SQLITE_ROW && columnText(originOf, 0) == source &&
                        modified <= sqlite3_column_int64(originOf, 1) &&
                        sqlite3_column_int(originOf, 2) != 0;
    sqlite3_reset(originOf);
    return result;
}

// How long an import waits for the database while another writer holds it.
constexpr int kBusyWaitMs = 30000;

// A read-only connection of its own to the database file: the threads that
// read the documents probe at once, while the store writes.
class SqliteProbe : public UnchangedProbe
{
public:
    SqliteProbe(const char *path, const QByteArray &source) : m_source(source)
    {
        if (sqlite3_open_v2(path, &m_handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK ||
            sqlite3_busy_timeout(m_handle, 5000) != SQLITE_OK ||
            sqlite3_prepare_v3(m_handle, kOriginOf, -1, SQLITE_PREPARE_PERSISTENT, &m_originOf,
                               nullptr) != SQLITE_OK)
            throw Error(QStringLiteral("Ошибка базы данных: %1")
                            .arg(QString::fromUtf8(sqlite3_errmsg(m_handle))));
    }
    ~SqliteProbe() override
    {
        sqlite3_finalize(m_originOf);
        sqlite3_close(m_handle);
    }
    SqliteProbe(const SqliteProbe &) = delete;
    SqliteProbe &operator=(const SqliteProbe &) = delete;

    // One read transaction a batch: the connection's cache stays valid for
    // it, and the writer's checkpoints wait for no long reader.
    void begin() override
    {
        m_reading = sqlite3_exec(m_handle, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void end() override
    {
        if (m_reading)
            sqlite3_exec(m_handle, "COMMIT", nullptr, nullptr, nullptr);
        m_reading = false;
    }

    bool unchanged(const QString &code, qint64 modified) override
    {
        return linesAsNew(m_originOf, code.toUtf8(), m_source, modified);
    }

private:
    QByteArray m_source;
    sqlite3 *m_handle = nullptr;
    sqlite3_stmt *m_originOf = nullptr;
    bool m_reading = false;
};

// SQLite through its own interface on the driver's connection: no value
// goes through a QVariant, every statement stays prepared.
class SqliteStore : public ImportStore
{
public:
    SqliteStore(LookupDatabase &db, const QString &source, const QString &sourceTag,
                const QStringList &givingWay)
        : m_origin{source}, m_source(source.toUtf8()), m_sourceTag(db.tags().findTagId(sourceTag)),
          m_writer(makeLineWriter(db.connection(), DatabaseTarget::Kind::SQLite))
    {
        for (const QString &name : givingWay)
            m_givingWay << name.toUtf8();
        if (!(m_handle = sqlite::handleOf(db.connection())))
            throw Error(QStringLiteral("Нет соединения с базой данных SQLite."));
        // A window or another workstation writing a code holds the file a
        // moment; a cron run waits for it rather than failing.
        sqlite3_busy_timeout(m_handle, kBusyWaitMs);
        // Codes arrive in no order: the indexes' pages are touched all over,
        // and a page cache of the import's own keeps them in memory.
        exec("PRAGMA cache_size = -131072");
        // A checkpoint writes the log's pages into the file and waits for the
        // disk: after every 64 MB of log rather than every 4 MB, the pages an
        // import rewrites over and over are written once per checkpoint.
        exec("PRAGMA wal_autocheckpoint = 16384");
        m_check = prepare(kCheck);
        m_originOf = prepare(kOriginOf);
        m_readState = prepare(kReadState);
        m_writeState = prepare(kWriteState);
    }
    ~SqliteStore() override
    {
        for (sqlite3_stmt *s : {m_check, m_originOf, m_readState, m_writeState})
            sqlite3_finalize(s);
    }

    void begin() override
    {
        written([&] { m_writer->begin(); });
    }
    void commit() override
    {
        written([&] { m_writer->commit(); });
    }
    void rollback() override { m_writer->rollback(); }

    std::unique_ptr<UnchangedProbe> newProbe() const override
    {
        const char *path = sqlite3_db_filename(m_handle, "main");
        if (!path || !*path) // a database in memory: nothing else can read it
            return nullptr;
        return std::make_unique<SqliteProbe>(path, m_source);
    }

    void store(const std::vector<ImportedProduct> &products,
               std::vector<Outcome> &outcomes) override
    {
        outcomes.clear();
        for (const ImportedProduct &p : products)
            outcomes.push_back(storeOne(p));
    }

    Outcome storeOne(const ImportedProduct &p)
    {
        const QByteArray gtin = p.code.toUtf8();
        if (linesAsNew(m_originOf, gtin, m_source, p.modified))
            return Outcome::Unchanged;
        Existing e;
        bindText(m_check, 1, gtin);
        sqlite3_bind_int(m_check, 2, m_sourceTag);
        if (step(m_check) == SQLITE_ROW) {
            e.origin = sqlite3_column_type(m_check, 0) != SQLITE_NULL;
            e.ownOrigin = e.origin && columnText(m_check, 0) == m_source;
            e.givesWay = e.origin && m_givingWay.contains(columnText(m_check, 0));
            e.modified = sqlite3_column_int64(m_check, 1);
            e.lines = sqlite3_column_int(m_check, 2) != 0;
            e.sourceLine = sqlite3_column_int(m_check, 3) != 0;
            e.viewed = QString::fromUtf8(columnText(m_check, 4));
        }
        sqlite3_reset(m_check);
        const Outcome outcome = judge(e, p.modified);
        if (outcome != Outcome::Stored && outcome != Outcome::Replaced)
            return outcome;
        m_origin.modified = p.modified;
        const CodeRows rows{p.code, &p.company, &p.item, e.viewed.toUtf8(), &m_origin, !e.lines};
        written([&] { m_writer->write({&rows, 1}); });
        return outcome;
    }

    QString state(const QString &name) override
    {
        const QByteArray key = name.toUtf8();
        bindText(m_readState, 1, key);
        QString value;
        if (step(m_readState) == SQLITE_ROW)
            value = QString::fromUtf8(columnText(m_readState, 0));
        sqlite3_reset(m_readState);
        return value;
    }

    void setState(const QString &name, const QString &value) override
    {
        const QByteArray key = name.toUtf8();
        const QByteArray text = value.toUtf8();
        bindText(m_writeState, 1, key);
        bindText(m_writeState, 2, text);
        done(m_writeState);
    }

private:
    [[noreturn]] void fail(const char *what) const
    {
        throw Error(QStringLiteral("Ошибка базы данных: %1 (%2)")
                        .arg(QString::fromUtf8(sqlite3_errmsg(m_handle)), QLatin1String(what)));
    }

    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v3(m_handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
            SQLITE_OK)
            fail(sql);
        return statement;
    }

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }

    int step(sqlite3_stmt *s)
    {
        const int result = sqlite3_step(s);
        if (result != SQLITE_ROW && result != SQLITE_DONE) {
            sqlite3_reset(s);
            fail(sqlite3_sql(s));
        }
        return result;
    }

    void done(sqlite3_stmt *s)
    {
        step(s);
        sqlite3_reset(s);
    }

    LineOrigin m_origin;
    QByteArray m_source;
    QList<QByteArray> m_givingWay;
    int m_sourceTag;
    std::unique_ptr<LineWriter> m_writer;
    sqlite3 *m_handle = nullptr;
    sqlite3_stmt *m_check = nullptr;
    sqlite3_stmt *m_originOf = nullptr;
    sqlite3_stmt *m_readState = nullptr;
    sqlite3_stmt *m_writeState = nullptr;
};

// PostgreSQL through Qt's driver, a whole batch per statement (the codes and
// lines as arrays): a handful of round trips for thousands of products. The
// transaction holds the import's lock, which every other store of a code
// takes shared (LookupDatabase::lockCode): one lock per transaction however
// many codes it stores.
class PostgresStore : public ImportStore
{
public:
    PostgresStore(LookupDatabase &db, const QString &source, const QString &sourceTag,
                  const QStringList &givingWay)
        : m_db(db), m_source(source), m_givingWay(givingWay),
          m_sourceTag(db.tags().findTagId(sourceTag)),
          m_writer(makeLineWriter(db.connection(), DatabaseTarget::Kind::PostgreSQL))
    {
        // Every code looked up through the indexes, one probe of each table
        // per code (the lateral subqueries are never turned into joins that
        // would read a whole table for a batch).
        m_check = prepared(QStringLiteral(
            "SELECT c.gtin, o.source, o.modified, d.lines > 0 OR EXISTS (SELECT 1 FROM item i "
            "WHERE i.gtin = c.gtin), d.own, d.viewed FROM unnest(?::text[]) AS c(gtin) LEFT JOIN "
            "LATERAL (SELECT source, modified FROM origin WHERE origin.gtin = c.gtin LIMIT 1) o "
            "ON true CROSS JOIN LATERAL (SELECT count(*) AS lines, coalesce(bool_or(ind_name = "
            "?), false) AS own, max(data) AS viewed FROM data WHERE data.gtin = c.gtin) d"));
    }

    void begin() override
    {
        written([&] { m_writer->begin(); });
        QSqlQuery lock(m_db.connection());
        if (!lock.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kImportLock)))
            fail(lock.lastError(), "LOCK");
        // Each batch's statements planned for the tables as they are now: a
        // plan kept from the first batches, made for tables then empty, reads
        // a whole table for every batch once they are large. And never
        // compiled: until the server has counted a new table's rows, its
        // estimates put a batch's lookups over the cost at which it compiles
        // a statement, which then costs more than running it.
        QSqlQuery plans(m_db.connection());
        if (!plans.exec(QStringLiteral("SET LOCAL plan_cache_mode = force_custom_plan")) ||
            !plans.exec(QStringLiteral("SET LOCAL jit = off")))
            fail(plans.lastError(), "SET");
    }
    void commit() override
    {
        written([&] { m_writer->commit(); });
    }
    void rollback() override { m_writer->rollback(); }

    void store(const std::vector<ImportedProduct> &products,
               std::vector<Outcome> &outcomes) override
    {
        outcomes.assign(products.size(), Outcome::Unchanged);
        if (products.empty())
            return;
        postgres::ArrayLiteral codes;
        QHash<QString, size_t> index;
        for (size_t i = 0; i < products.size(); ++i) {
            codes.add(products[i].code);
            index.insert(products[i].code, i);
        }
        m_check.bindValue(0, codes.text());
        m_check.bindValue(1, m_sourceTag);
        exec(m_check);
        std::vector<QByteArray> viewed(products.size());
        std::vector<bool> fresh(products.size(), true);
        while (m_check.next()) {
            const auto at = index.constFind(m_check.value(0).toString());
            if (at == index.cend())
                continue;
            Existing e;
            e.origin = !m_check.value(1).isNull();
            e.ownOrigin = e.origin && m_check.value(1).toString() == m_source;
            e.givesWay = e.origin && m_givingWay.contains(m_check.value(1).toString());
            e.modified = m_check.value(2).toLongLong();
            e.lines = m_check.value(3).toBool();
            e.sourceLine = m_check.value(4).toBool();
            viewed[*at] = m_check.value(5).toString().toUtf8();
            fresh[*at] = !e.lines;
            outcomes[*at] = judge(e, products[*at].modified);
        }
        m_check.finish();

        std::vector<LineOrigin> origins;
        origins.reserve(products.size());
        std::vector<CodeRows> rows;
        rows.reserve(products.size());
        for (size_t i = 0; i < products.size(); ++i) {
            if (outcomes[i] != Outcome::Stored && outcomes[i] != Outcome::Replaced)
                continue;
            const ImportedProduct &p = products[i];
            origins.push_back({m_source, p.modified});
            rows.push_back({p.code, &p.company, &p.item, viewed[i], &origins.back(), fresh[i]});
        }
        written([&] { m_writer->write(rows); });
    }

    QString state(const QString &name) override
    {
        QSqlQuery q(m_db.connection());
        q.prepare(QStringLiteral("SELECT value FROM import_state WHERE name = ?"));
        q.addBindValue(name);
        exec(q);
        return q.next() ? q.value(0).toString() : QString();
    }

    void setState(const QString &name, const QString &value) override
    {
        QSqlQuery q(m_db.connection());
        q.prepare(QStringLiteral("INSERT INTO import_state (name, value) VALUES (?, ?) ON "
                                 "CONFLICT (name) DO UPDATE SET value = excluded.value"));
        q.addBindValue(name);
        q.addBindValue(value);
        exec(q);
    }

private:
    [[noreturn]] static void fail(const QSqlError &error, const char *what)
    {
        QString text = error.databaseText().trimmed();
        if (text.isEmpty())
            text = error.text();
        throw Error(QStringLiteral("Ошибка базы данных: %1 (%2)").arg(text, QLatin1String(what)));
    }

    QSqlQuery prepared(const QString &sql)
    {
        QSqlQuery q(m_db.connection());
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            fail(q.lastError(), "PREPARE");
        return q;
    }

    static void exec(QSqlQuery &q)
    {
        if (!q.exec())
            fail(q.lastError(), "EXECUTE");
    }

    LookupDatabase &m_db;
    QString m_source;
    QStringList m_givingWay;
    int m_sourceTag;
    std::unique_ptr<LineWriter> m_writer;
    QSqlQuery m_check;
};

} // namespace

std::unique_ptr<ImportStore> makeImportStore(LookupDatabase &db, const QString &source,
                                             const QString &sourceTag, const QStringList &givingWay)
{
    QSqlQuery probe(db.connection());
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM origin WHERE gtin = ''")))
        throw Error(QStringLiteral("В базе данных нет таблицы origin, а её не удалось добавить: "
                                   "выполните «lintavo-cli db init». %1")
                        .arg(probe.lastError().databaseText().trimmed()));
    probe.finish();
    if (db.kind() == DatabaseTarget::Kind::PostgreSQL)
        return std::make_unique<PostgresStore>(db, source, sourceTag, givingWay);
    return std::make_unique<SqliteStore>(db, source, sourceTag, givingWay);
}

} // namespace lintavo
