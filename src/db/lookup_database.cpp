/*
 * Keeps one named Qt SQL connection to a SQLite file or a PostgreSQL server and runs the program's
 * reads and writes of codes and tags through it. Opening checks the tables, adds the later ones
 * where it can and records in m_hasOrigin whether origins may be stored. Reads go through
 * execute(), which keeps a prepared query per slot, while lines are written by a LineWriter made
 * at first use. Failed statements end in noteFailure(), which marks the open snapshot as failed
 * and, on PostgreSQL, notices a lost session; the next statement then reconnects through
 * requireConnection(). Storing relies on the tag dictionary, so loadTags() has to run before lines
 * are replaced or tags changed.
 */
#include "db/lookup_database.h"

#include "platform/outside_text.h"

#include "db/code_forms.h"
#include "db/postgres_connection.h"
#include "db/sql_script.h"
#include "platform/error.h"
#include "platform/executable_dir.h"
#include "platform/message_sink.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSqlError>
#include <QUrl>
#include <QVariant>
#include <atomic>

// Warnings and worse are logged by default; the info message about a connection made again appears
// when the category is enabled for it.
Q_LOGGING_CATEGORY(lcDb, "lintavo.db", QtWarningMsg)

namespace lintavo {

// The statements kept prepared for the run, one slot each.
enum class LookupDatabase::Statement : int
{
    History,
    Tags,
    CountLines,
    ReadData,
    ReadItem,
    // Begin and Commit are filled on SQLite alone: runControl() sends these statements unprepared
    // on PostgreSQL.
    Begin,
    Commit,
    Slots // the number of slots
};

namespace {

const QString kOpenErrorTitle = QStringLiteral("Критическая ошибка..");

// DISTINCT works on the pair: ten lines of a code with one date give one row, but lines with two
// different dates give the code twice. A NULL date fails the comparison with '' and is left out
// too.
QString historySql(DatabaseTarget::Kind kind)
{
    // The most recent distinct (code, date) pairs; the index on (data, gtin)
    // serves this without sorting the table. Codes never viewed (no date:
    // imported ones, until someone views them) are not history.
    if (kind == DatabaseTarget::Kind::PostgreSQL)
        return QStringLiteral("SELECT DISTINCT gtin, data FROM data WHERE data <> '' "
                              "ORDER BY data DESC NULLS LAST, gtin DESC LIMIT ?");
    return QStringLiteral("SELECT DISTINCT gtin, data FROM data WHERE data <> '' "
                          "ORDER BY data DESC, gtin DESC LIMIT ?");
}

} // namespace

namespace {

QString nowText()
{
    // Fixed width with the largest unit first, so that sorting the dates as text, as historySql()
    // does, sorts them by time. The time is local.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The statement as the error box shows it: the values spliced in, texts
// quoted.
QString statementText(const QString &sql, const QVariantList &values)
{
    // For display only; the database gets its values by binding. For example "gtin = ?" with the
    // text 4600 becomes "gtin = '4600'", and a quote inside a text is doubled.
    QString text;
    qsizetype next = 0;
    // The walk is over the SQL and not over the result, so a question mark inside a spliced value
    // is not taken for a placeholder. Placeholders beyond the given values stay as question marks.
    for (QChar c : sql) {
        if (c == QLatin1Char('?') && next < values.size()) {
            const QVariant &v = values.at(next++);
            if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                text += v.toString();
            else
                text += QLatin1Char('\'') +
                        v.toString().replace(QStringLiteral("'"), QStringLiteral("''")) +
                        QLatin1Char('\'');
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace

LookupDatabase::LookupDatabase(MessageSink &sink) : m_sink(sink)
{
    // The enum's values index m_statements, so a slot added to the enum needs kStatementSlots
    // raised with it.
    static_assert(int(Statement::Slots) == kStatementSlots, "one kept statement per slot");
    static std::atomic<int> serial{0};
    // Qt keeps connections in one registry for the whole process; the serial number keeps two
    // objects of this class from sharing, and closing, the same one.
    m_connectionName = QStringLiteral("lintavo-db-%1").arg(++serial);
}

LookupDatabase::~LookupDatabase()
{
    // The prepared queries go first, since they hold on to the connection that is removed below.
    dropStatements();
    // The inner block ends the life of the local handle before removeDatabase(), which expects
    // that nothing still uses the connection.
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlDatabase LookupDatabase::connection() const
{
    // The false keeps Qt from opening the connection as a side effect of asking for it; opening is
    // left to openConnection().
    return QSqlDatabase::database(m_connectionName, false);
}

bool LookupDatabase::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && connection().isOpen();
}

bool LookupDatabase::openDatabase(const QString &dir)
{
    return open(DatabaseTarget::sqlite(dir));
}

// Differs from tryOpen() in showing the failure to the user; tryOpen() only hands back the message
// and logs it.
bool LookupDatabase::open(const DatabaseTarget &target, OpenMode mode)
{
    QString message;
    if (tryOpen(target, mode, message))
        return true;
    m_sink.showInformation(kOpenErrorTitle, message);
    return false;
}

bool LookupDatabase::tryOpen(const DatabaseTarget &target, OpenMode mode, QString &message)
{
    // Stored before anything else, because openConnection() and the later reconnects read the
    // target from here. A target that carries a problem is not connected to at all.
    m_target = target;
    message = target.problem;
    if (message.isEmpty() && openConnection(mode, message)) {
        // A database being made gets every table from db init.
        if (mode == OpenMode::Existing) {
            // Has to come before the test of m_hasOrigin, which it sets. Its failure does not fail
            // the open: the database is then used without origins.
            addLaterTables();
            if (m_hasOrigin)
                bringCodesToOneForm(connection(), m_target.kind);
        }
        return true;
    }
    m_lastError = message;
    qCWarning(lcDb) << "open failed:" << message;
    return false;
}

// The driver's name counts at the first call only. Adding a connection under a name in use would
// replace the old one beneath any handles to it.
QSqlDatabase LookupDatabase::driverConnection(const char *driver)
{
    // Made once; a connection made again reuses it.
    if (QSqlDatabase::contains(m_connectionName))
        return connection();
    return QSqlDatabase::addDatabase(QString::fromLatin1(driver), m_connectionName);
}

// Shared by the first open and by ensureConnection(). The message must come in empty, since the
// SQLite branch takes a filled one as the sign of failure. On false it holds the reason and the
// connection is not left open.
bool LookupDatabase::openConnection(OpenMode mode, QString &message)
{
    const bool create = mode == OpenMode::Create;
    if (m_target.kind == DatabaseTarget::Kind::PostgreSQL) {
        // Asked beforehand so that the user reads which package is needed instead of a general
        // driver error.
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            message = QStringLiteral("Не удаётся подключиться к базе данных PostgreSQL: не "
                                     "установлен драйвер Qt для PostgreSQL (libqt6sql6-psql).");
            return false;
        }
        QSqlDatabase db = driverConnection("QPSQL");
        db.setConnectOptions(postgres::withDefaults(m_target.connection));
        if (!db.open()) {
            message = QStringLiteral("Не удаётся подключиться к базе данных PostgreSQL (%1). %2")
                          .arg(m_target.displayName(), db.lastError().databaseText().trimmed());
            return false;
        }
        QSqlQuery probe(db);
        // Each existing table adds 1, so 2 means both are there. With OpenMode::Create the probe
        // is skipped, as the tables may still have to be made.
        if (!create &&
            (!probe.exec(QStringLiteral("SELECT (to_regclass('data') IS NOT NULL)::int + "
                                        "(to_regclass('item') IS NOT NULL)::int")) ||
             !probe.next() || probe.value(0).toInt() != 2)) {
            message = QStringLiteral("Не удаётся открыть базу данных PostgreSQL (%1). В ней нет "
                                     "таблиц data и item: создайте их командой "
                                     "«lintavo-cli db init».")
                          .arg(m_target.displayName());
            // An error is present when the probe itself was refused; tables that are simply
            // missing give none, and the message stays as it is.
            if (probe.lastError().isValid())
                message += u' ' + probe.lastError().databaseText().trimmed();
            probe.finish();
            db.close();
            return false;
        }
        return true;
    }

    const QString path = fileInDirectory(m_target.directory, QString::fromLatin1(kFileName));
    const QFileInfo info(path);
    // Checked ahead of the open to give a message of its own for a missing file, which SQLite
    // would report only as one it cannot open.
    if (!info.exists() && !create) {
        message = QStringLiteral("Не удаётся найти файл '%1'.").arg(path);
        return false;
    }
    if (info.exists() && !info.isFile()) {
        message = QStringLiteral("Не удаётся открыть базу данных '%1': это не файл.").arg(path);
        return false;
    }
    // The path is percent-encoded because it travels in a URI: a directory "a#1" becomes "a%231",
    // where a bare # or ? would cut the path short. QSQLITE_OPEN_URI makes the driver read it as a
    // URI, and the busy timeout lets a statement wait up to 3 seconds for another writer's lock.
    QSqlDatabase db = driverConnection("QSQLITE");
    // mode=rw: never create the file, even if it vanished a moment ago.
    db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) +
                       (create ? QStringLiteral("?mode=rwc") : QStringLiteral("?mode=rw")));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=3000"));
    const QString quoted = QLatin1Char('\'') + path + QLatin1Char('\'');
    if (!db.open()) {
        message = QStringLiteral("Не удаётся открыть базу данных %1. %2")
                      .arg(quoted, db.lastError().text());
        return false;
    }
    // Opening is lazy in SQLite: read the schema to learn whether the file
    // is a database at all, and that it has the program's tables. The tag
    // dictionary is read later: without it the program runs with an empty
    // dictionary.
    QSqlQuery probe(db);
    // The count is 2 when both tables exist. Create accepts a lower count, but a file that is no
    // database fails this query in either mode.
    if (!probe.exec(QStringLiteral("SELECT (SELECT count(*) FROM sqlite_master "
                                   "WHERE type = 'table' AND name IN ('data', 'item'))"))) {
        message = QStringLiteral("Не удаётся открыть базу данных %1. %2")
                      .arg(quoted, probe.lastError().databaseText());
    } else if (!probe.next() || (probe.value(0).toInt() != 2 && !create)) {
        message = QStringLiteral("Не удаётся открыть базу данных %1. В ней нет таблиц "
                                 "data и item.")
                      .arg(quoted);
    }
    probe.finish();
    if (!message.isEmpty()) {
        db.close();
        return false;
    }
    // Write-ahead logging: a viewed code's date is stamped at every display,
    // and a commit then costs no wait for the disk; a crash still leaves the
    // file consistent.
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}

// Sets m_hasOrigin, on which replaceLines() and replaceCode() depend before they pass an origin to
// the writer. Failures are logged and not raised, as lookups work without these tables.
void LookupDatabase::addLaterTables()
{
    // Judged first, so that a database that has them (it may be read-only)
    // is not written to.
    QSqlDatabase db = connection();
    QSqlQuery probe(db);
    const bool postgres = m_target.kind == DatabaseTarget::Kind::PostgreSQL;
    if (!probe.exec(postgres ? QStringLiteral("SELECT (to_regclass('origin') IS NOT NULL)::int + "
                                              "(to_regclass('import_state') IS NOT NULL)::int")
                             : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                              "'table' AND name IN ('origin', 'import_state')")) ||
        !probe.next())
        return;
    // Both tables must be there to count: with one of the two the sum is 1, and the schema's
    // statements are run to add the other.
    m_hasOrigin = probe.value(0).toInt() == 2;
    probe.finish();
    if (m_hasOrigin)
        return;
    // The schema's statements make only what is missing.
    QStringList statements;
    try {
        statements = schemaStatements(m_target.kind);
    } catch (const Error &e) {
        qCWarning(lcDb) << "tables not added:" << e.message();
        return;
    }
    // One transaction for all statements, so a refusal halfway leaves none of the new tables
    // behind.
    if (!db.transaction()) {
        qCWarning(lcDb) << "tables not added:" << db.lastError().text();
        return;
    }
    for (const QString &statement : statements) {
        QSqlQuery create(db);
        if (!create.exec(statement)) {
            qCWarning(lcDb) << "tables not added:" << create.lastError().text();
            db.rollback();
            return;
        }
    }
    if (!db.commit()) {
        qCWarning(lcDb) << "tables not added:" << db.lastError().text();
        return;
    }
    // Set after the commit has succeeded, so that no origin is written to a table that was rolled
    // back.
    m_hasOrigin = true;
}

// Prepared statements belong to the session they were made in. Emptying the slots and the writer
// makes execute() and writer() build them anew on the next connection.
void LookupDatabase::dropStatements()
{
    for (auto &statement : m_statements)
        statement.reset();
    m_writer.reset();
}

// Called after a failed statement. A failure inside a snapshot makes requireConnection() refuse
// the remaining reads until end() clears the flag. On SQLite it goes no further, as there is no
// server to lose.
void LookupDatabase::noteFailure()
{
    if (m_inTransaction)
        m_transactionFailed = true;
    if (m_target.kind != DatabaseTarget::Kind::PostgreSQL || m_lost ||
        !postgres::connectionLost(connection()))
        return;
    // The server is gone: the kept statements went with the session.
    qCWarning(lcDb) << "connection lost";
    // Being set, it also keeps later failures from dropping the statements and restarting the
    // timer again.
    m_lost = true;
    m_lostReport.start();
    dropStatements();
}

bool LookupDatabase::ensureConnection()
{
    if (!m_lost)
        return true;
    // Reconnecting here would let the remaining reads run outside the snapshot they were meant to
    // share.
    if (m_inTransaction)
        return false; // the transaction went with the connection
    // One try at a time: the statements of one action after a failed try
    // fail without a box of their own.
    if (m_lostReport.isValid() && m_lostReport.elapsed() < 1000)
        return false;
    QSqlDatabase db = connection();
    // Closed but not removed: openConnection() finds the name still registered and opens the same
    // connection again.
    db.close();
    QString message;
    if (openConnection(OpenMode::Existing, message)) {
        qCInfo(lcDb) << "connection made again";
        m_lost = false;
        return true;
    }
    m_lastError = message;
    m_lostReport.start();
    qCWarning(lcDb) << "reconnect failed:" << message;
    return false;
}

void LookupDatabase::requireConnection()
{
    // The failed transaction is tested first, so no reconnect is tried on its behalf. The error
    // repeats the last known reason and has an empty statement, since none was sent.
    if (m_transactionFailed || !ensureConnection())
        throw DatabaseError(m_lastError.isEmpty() ? QStringLiteral("База данных не открыта.")
                                                  : m_lastError,
                            QString());
}

DatabaseError LookupDatabase::statementError(const QSqlQuery &query, const QString &sql,
                                             const QVariantList &values)
{
    // Everything needed from the query is copied before noteFailure(), which may drop all kept
    // statements, this query among them. Do not use the query after that call.
    const QSqlError error = query.lastError();
    QString message = error.databaseText();
    if (message.isEmpty())
        message = error.text();
    if (message.isEmpty())
        message = QStringLiteral("База данных не открыта.");
    m_lastError = message;
    qCWarning(lcDb) << "statement failed:" << message;
    noteFailure();
    return DatabaseError(message, statementText(sql, values));
}

// The SQL is read only while the slot is empty, so a slot must be given the same text at every
// call. The returned query belongs to the slot: callers read their rows and call finish() before
// the slot is used again.
QSqlQuery &LookupDatabase::execute(Statement slot, const QString &sql, const QVariantList &values)
{
    // The transaction is lost already: its other statements are not run.
    requireConnection();
    auto &statement = m_statements[int(slot)];
    if (!statement) {
        statement = std::make_unique<QSqlQuery>(connection());
        // Rows are read once from first to last, so the driver need not cache them; this has to be
        // set before the query is run.
        statement->setForwardOnly(true);
        if (!statement->prepare(sql)) {
            const DatabaseError error = statementError(*statement, sql, values);
            statement.reset();
            throw error;
        }
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        statement->bindValue(int(i), values.at(i));
    if (!statement->exec()) {
        // The error is built before the reset, because it is read from the query that the reset
        // destroys.
        const DatabaseError error = statementError(*statement, sql, values);
        // Prepared again at the next use, in case the connection recovered.
        statement.reset();
        throw error;
    }
    return *statement;
}

QStringList LookupDatabase::loadHistory(int limit)
{
    QStringList codes;
    // A negative limit becomes 0 and gives an empty history; SQLite would take a negative LIMIT as
    // no limit at all.
    QSqlQuery &query = execute(Statement::History, historySql(m_target.kind),
                               {QVariant::fromValue(std::max(limit, 0))});
    while (query.next())
        codes << query.value(0).toString();
    query.finish();
    return codes;
}

void LookupDatabase::loadTags()
{
    // Collected aside, so that the dictionary is replaced in one step once all rows are read.
    std::vector<TTag> tags;
    try {
        QSqlQuery &query =
            execute(Statement::Tags, QStringLiteral("SELECT id_tag, tag_name, info FROM tag"), {});
        while (query.next())
            tags.push_back(
                {query.value(0).toInt(), query.value(1).toString(), query.value(2).toString()});
        query.finish();
    } catch (const DatabaseError &) {
        // Emptied rather than left with ids that may no longer match the database. storedRows()
        // then finds no tag for any line until a later reading succeeds.
        m_tags.assign({});
        throw;
    }
    m_tags.assign(std::move(tags));
}

int LookupDatabase::countLines(const QString &code)
{
    QSqlQuery &query = execute(Statement::CountLines,
                               QStringLiteral("SELECT COUNT(*) FROM data WHERE gtin = ?"), {code});
    const int count = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    return count;
}

// The LEFT JOIN keeps lines whose tag id is missing from the table tag; they come back with an
// empty name and info. Lines are ordered by tag id, so alignTagIds() can change the order in which
// they are shown.
std::vector<StoredLine> LookupDatabase::readLines(LineTable table, const QString &code)
{
    static const QString readData =
        QStringLiteral("SELECT tag.tag_name, tag.info, data.param2 FROM data LEFT JOIN tag ON "
                       "tag.id_tag = data.ind_name WHERE data.gtin = ? ORDER BY data.ind_name");
    static const QString readItem =
        QStringLiteral("SELECT tag.tag_name, tag.info, item.param2 FROM item LEFT JOIN tag ON "
                       "tag.id_tag = item.ind_name WHERE item.gtin = ? ORDER BY item.ind_name");
    const bool data = table == LineTable::Data;
    QSqlQuery &query = execute(data ? Statement::ReadData : Statement::ReadItem,
                               data ? readData : readItem, {code});
    std::vector<StoredLine> lines;
    while (query.next())
        lines.push_back(
            {query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    query.finish();
    return lines;
}

StoredCode LookupDatabase::readCode(const QString &code)
{
    StoredCode stored;
    // Without the snapshot, a store by another workstation between the two reads could pair old
    // company lines with new item lines. If BEGIN is refused the result is not looked at, and the
    // reads go ahead if the connection allows them.
    beginSnapshot();
    // Made after beginSnapshot() has returned, and run on every way out, so a read that throws
    // does not leave the transaction open.
    const auto end = qScopeGuard([this] { endSnapshot(); });
    stored.company = readLines(LineTable::Data, code);
    stored.item = readLines(LineTable::Item, code);
    return stored;
}

LineWriter &LookupDatabase::writer()
{
    // Checked before the writer is touched, as a reconnect is possible here and a lost connection
    // has already dropped the old writer.
    requireConnection();
    if (!m_writer)
        m_writer = makeLineWriter(connection(), m_target.kind);
    return *m_writer;
}

void LookupDatabase::writeCode(const CodeRows &rows)
{
    // Outside the try block: if there is no connection, no transaction was begun and there is
    // nothing to roll back.
    LineWriter &w = writer();
    try {
        w.begin();
        // The lock comes before the write and lasts to the end of the transaction, so another
        // workstation cannot replace the same code between the delete and the insert.
        w.lockCode(rows.code);
        w.write({&rows, 1});
        w.commit();
    } catch (const DatabaseError &e) {
        // Nothing of it stays: the code keeps its previous lines.
        w.rollback();
        m_lastError = e.message();
        qCWarning(lcDb) << "lines of" << rows.code << "not stored:" << e.message();
        noteFailure();
        throw;
    }
}

// The date goes on the company lines, the ones loadHistory() reads; a code with item lines alone
// does not enter the history by this.
void LookupDatabase::stampViewed(const QString &code)
{
    try {
        writer().stampViewed(code, nowText());
    } catch (const DatabaseError &e) {
        m_lastError = e.message();
        noteFailure();
        throw;
    }
}

// Returns how many rows were kept, which can be fewer than the lines given: of five lines, one
// with an unknown tag and one empty, three are stored. An empty result still clears the code's old
// lines in that table, and the other table is untouched. New company lines carry no viewed date
// until stampViewed() is called.
int LookupDatabase::replaceLines(LineTable table, const QString &code,
                                 const QList<TaggedLine> &lines, const LineOrigin *origin)
{
    // The write below holds pointers to these rows, so they have to live until writeCode()
    // returns.
    const std::vector<StoredRow> rows = storedRows(m_tags, lines);
    CodeRows write;
    write.code = code;
    if (table == LineTable::Data) {
        write.company = &rows;
        // Where lines came from is kept only with lines.
        if (m_hasOrigin && !rows.empty())
            write.origin = origin;
    } else {
        write.item = &rows;
    }
    writeCode(write);
    return int(rows.size());
}

// Both tables change in one transaction, so a failure keeps the old lines of both. The count
// returned is that of the company rows alone.
int LookupDatabase::replaceCode(const QString &code, const QList<TaggedLine> &company,
                                const QList<TaggedLine> &item, const LineOrigin *origin)
{
    const std::vector<StoredRow> companyRows = storedRows(m_tags, company);
    const std::vector<StoredRow> itemRows = storedRows(m_tags, item);
    CodeRows write;
    write.code = code;
    write.company = &companyRows;
    write.item = &itemRows;
    if (m_hasOrigin && !companyRows.empty())
        write.origin = origin;
    writeCode(write);
    return int(companyRows.size());
}

bool LookupDatabase::addMissingTags(const std::vector<TTag> &tags)
{
    // Judged by the dictionary already read: a database that has every tag
    // is not written to at all (it may be read-only).
    std::vector<const TTag *> missing;
    for (const TTag &tag : tags) {
        // -1 means that the dictionary has no tag of this name.
        if (m_tags.findTagId(tag.name) != -1)
            continue;
        // The id is what stored lines refer to, so a taken one is not reused. Such a tag is only
        // logged: if no other is missing, the result is still true.
        if (m_tags.hasId(tag.id)) {
            qCWarning(lcDb) << "tag" << tag.name << "not added: id" << tag.id << "is taken";
            continue;
        }
        missing.push_back(&tag);
    }
    if (missing.empty())
        return true;
    return changeTags("tags not added:", [&](QSqlDatabase &db) {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO tag (id_tag, tag_name, info) VALUES (?, ?, ?)"));
        for (const TTag *tag : missing) {
            insert.bindValue(0, tag->id);
            insert.bindValue(1, tag->name);
            insert.bindValue(2, tag->info);
            if (!insert.exec())
                return insert.lastError().text();
        }
        // An empty text tells changeTags() to commit; any other is logged as the reason for a
        // rollback.
        return QString();
    });
}

// Gives tags known by name the ids of the list. For a tag listed with 12 but stored as 7, the move
// is (7, 12), made only if 12 is free; otherwise the lines of two tags would merge. Two tags that
// would have to swap ids both stay as they are, since each finds its target taken.
bool LookupDatabase::alignTagIds(const std::vector<TTag> &tags)
{
    std::vector<std::pair<int, int>> moves; // (from, to)
    for (const TTag &tag : tags) {
        const int id = m_tags.findTagId(tag.name);
        if (id != -1 && id != tag.id && !m_tags.hasId(tag.id))
            moves.emplace_back(id, tag.id);
    }
    if (moves.empty())
        return true;
    return changeTags("tag ids not aligned:", [&](QSqlDatabase &db) {
        for (const auto &[from, to] : moves) {
            // The lines refer to tags by id, so both line tables move in the same transaction as
            // the tag itself; otherwise they would lose their names in readLines().
            for (const char *sql : {"UPDATE tag SET id_tag = ? WHERE id_tag = ?",
                                    "UPDATE data SET ind_name = ? WHERE ind_name = ?",
                                    "UPDATE item SET ind_name = ? WHERE ind_name = ?"}) {
                QSqlQuery update(db);
                update.prepare(QString::fromLatin1(sql));
                update.addBindValue(to);
                update.addBindValue(from);
                if (!update.exec())
                    return update.lastError().text();
            }
        }
        return QString();
    });
}

// Runs the change in one transaction and reads the dictionary again after the commit, so a change
// rolled back leaves m_tags as it was.
bool LookupDatabase::changeTags(const char *what,
                                const std::function<QString(QSqlDatabase &)> &change)
{
    // A database that cannot be written (read-only, held by another
    // writer) keeps its tags: logged only, the program runs on.
    QSqlDatabase db = connection();
    if (!db.transaction()) {
        qCWarning(lcDb) << what << db.lastError().text();
        return false;
    }
    if (const QString failure = change(db); !failure.isEmpty()) {
        qCWarning(lcDb) << what << failure;
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        qCWarning(lcDb) << what << db.lastError().text();
        db.rollback();
        return false;
    }
    // The dictionary of the run follows.
    try {
        loadTags();
    } catch (const DatabaseError &e) {
        // The change is already committed here, but loadTags() has emptied the dictionary; false
        // tells the caller so.
        qCWarning(lcDb) << "tags not read again:" << e.message();
        return false;
    }
    return true;
}

bool LookupDatabase::runControl(Statement slot, const char *sql)
{
    // A snapshot's control: its failure ends the snapshot, and the reads in
    // it show their own boxes.
    const QString text = QString::fromLatin1(sql);
    if (m_target.kind == DatabaseTarget::Kind::PostgreSQL) {
        // The server prepares no transaction control: sent as it is.
        QSqlQuery statement(connection());
        const bool ok = statement.exec(text);
        // A refused control statement may be the first sign of a lost server, so it is reported
        // like any other failure.
        if (!ok)
            noteFailure();
        return ok;
    }
    // Kept prepared for the run like the other statements.
    auto &statement = m_statements[int(slot)];
    if (!statement) {
        statement = std::make_unique<QSqlQuery>(connection());
        if (!statement->prepare(text)) {
            statement.reset();
            return false;
        }
    }
    const bool ok = statement->exec();
    // Resets the statement so that the kept query can be run again for the next snapshot.
    statement->finish();
    return ok;
}

bool LookupDatabase::begin(const char *sql)
{
    requireConnection();
    m_transactionFailed = false;
    // The flag follows the result: when BEGIN fails, endSnapshot() has nothing to commit.
    m_inTransaction = runControl(Statement::Begin, sql);
    return m_inTransaction;
}

void LookupDatabase::end(Statement slot, const char *sql)
{
    // Cleared before COMMIT is sent, so a failure of COMMIT itself does not count against the next
    // transaction, and ensureConnection() may reconnect again.
    m_inTransaction = false;
    m_transactionFailed = false;
    // A lost connection took its transaction with it.
    if (!m_lost)
        runControl(slot, sql);
}

// The transaction covers reads only. On SQLite a plain BEGIN takes no lock yet; the snapshot
// starts with the first read.
bool LookupDatabase::beginSnapshot()
{
    // SQLite's write-ahead log gives a reading transaction one snapshot;
    // PostgreSQL needs the isolation level for it (and prepares no BEGIN, so
    // the kept BEGIN of SQLite is the only one its slot holds).
    return begin(m_target.kind == DatabaseTarget::Kind::PostgreSQL
                     ? "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"
                     : "BEGIN");
}

void LookupDatabase::endSnapshot()
{
    // COMMIT also serves after a failed read: PostgreSQL ends an aborted transaction with it by
    // rolling back, and there are no writes to lose.
    if (m_inTransaction || m_transactionFailed)
        end(Statement::Commit, "COMMIT");
}

} // namespace lintavo
