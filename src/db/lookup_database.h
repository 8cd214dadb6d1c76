#pragma once

#include "db/database_target.h"
#include "db/tag_dictionary.h"
#include "db/tagged_line.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace lintavo {

class MessageSink;

// The two tables of lines.
enum class LineTable
{
    Data,
    Item
};
QString tableName(LineTable table);

// A line's value as every store keeps it: outside text cleaned (no control
// characters, capped), double quotes as single ones.
QString storedLineValue(const QString &value);

// On PostgreSQL, the advisory lock (its one-number form) an import holds for
// each of its transactions and every other store of a code takes shared.
constexpr qint64 kImportLock = 1282307190;
// The one an import holds from its start to its end: imports from several
// workstations take turns.
constexpr qint64 kImportRunLock = 1282307191;

// Where a code's company lines came from: the source's name and when its
// document last changed (Unix seconds; 0 unknown).
struct LineOrigin
{
    QString source;
    qint64 modified = 0;
};

// One line as the result grids show it: gtin, description, value.
using DisplayRow = std::array<QString, 3>;

// One stored line with its tag: the tag's name and description, the value.
struct StoredLine
{
    QString tag;
    QString description;
    QString value;
};

// The lookup database — data.db beside the executable, or a PostgreSQL
// database several workstations share: its connection, every statement the
// program runs on it and the tag dictionary. The file is never created here
// (only by the administration commands). Statements bind every outside
// value; the only names spliced into statement text are the fixed table
// names "data" and "item". Both backends run the same statements; where they
// differ (the order of codes never viewed, transactions, the per-code lock)
// it is said below.
//
// A failed statement shows the "Ошибка sql запроса.." box through the message
// sink and the operation ends; the caller carries on. A failed open shows the
// "Критическая ошибка.." box. A PostgreSQL connection that is lost (server
// restarted, network cut) is made again by the next statement.
class LookupDatabase
{
public:
    static constexpr auto kFileName = "data.db";

    explicit LookupDatabase(MessageSink &sink);
    ~LookupDatabase();
    LookupDatabase(const LookupDatabase &) = delete;
    LookupDatabase &operator=(const LookupDatabase &) = delete;

    // Connects to data.db in dir (ending in a separator). Returns true when
    // the database is open; false after showing the error box.
    bool openDatabase(const QString &dir);
    // What to open: Existing needs the program's tables; Create (the
    // administration commands) makes a missing SQLite file and takes a
    // database without tables.
    enum class OpenMode
    {
        Existing,
        Create
    };
    // Connects to the target; false after showing the error box.
    bool open(const DatabaseTarget &target, OpenMode mode = OpenMode::Existing);
    // Adds the tables a database of an older version lacks (where lines came
    // from, what imports remember), as open does for an existing database;
    // quietly leaves them out where the database cannot be written.
    void addLaterTables();
    bool isOpen() const;
    DatabaseTarget::Kind kind() const { return m_target.kind; }
    const DatabaseTarget &target() const { return m_target; }

    // The 25 most recently viewed codes, newest first (empty on error).
    QStringList loadHistory();
    // Fills the tag dictionary; empty on error (after the box), and false.
    bool loadTags();
    const TagDictionary &tags() const { return m_tags; }
    // After loadTags: adds the rows of tags whose name the dictionary lacks
    // (an older database gains the tags of a newer program) and reads the
    // dictionary again; nothing else changes, and a row whose id is taken is
    // left out. Returns false when the table could not be written (logged
    // only: the program runs on without them).
    bool addMissingTags(const std::vector<TTag> &tags);
    int findTagId(const QString &name) const { return m_tags.findTagId(name); }

    // The number of the code's company lines. On error the box is shown and
    // Error is raised, since the count cannot be read.
    int countLines(const QString &code);
    void deleteLines(LineTable table, const QString &code);
    // Stores one line; an empty value or the id -1 stores nothing. Double
    // quotes in the value become single quotes.
    void insertLine(LineTable table, const QString &code, int tagId, const QString &value);
    // The lines of a code with their tags, in tag-id order, through a
    // statement kept prepared for the run; nothing after a failed statement
    // (its box was shown).
    std::optional<std::vector<StoredLine>> readLines(LineTable table, const QString &code);
    // Both tables of a code, read from one state of the database (another
    // workstation may be replacing them). A table that could not be read is
    // nothing (its box was shown).
    struct StoredCode
    {
        std::optional<std::vector<StoredLine>> company;
        std::optional<std::vector<StoredLine>> item;
    };
    StoredCode readCode(const QString &code);
    // Stamps the code's company lines with the current local date and time.
    void stampViewed(const QString &code);

    // A code's lines read while another workstation replaces them come
    // from one state of the database: reads between these see one snapshot
    // (no writes in between). endSnapshot() ends it whatever happened.
    bool beginSnapshot();
    void endSnapshot();

    // Replaces the code's lines of a table by an answer's lines in one
    // transaction: the old lines are deleted, each line whose tag is in the
    // dictionary and whose value is not empty is stored. A failed commit
    // (after its box) keeps the code's previous lines. Every source of lines
    // stores through here. Returns the number of lines stored (0 when the
    // commit failed).
    // With an origin, the company lines' source and its document's time are
    // kept with them (table origin), in the same transaction.
    int replaceLines(LineTable table, const QString &code, const QList<TaggedLine> &lines,
                     const LineOrigin *origin = nullptr);
    // Both tables of a code replaced in one transaction (a source that
    // answers for the company and the product at once): both or neither.
    // Returns the number of company lines stored (0 when the commit failed).
    int replaceCode(const QString &code, const QList<TaggedLine> &company,
                    const QList<TaggedLine> &item, const LineOrigin *origin = nullptr);

    // All of an answer's lines of one table are stored in one transaction.
    // A failed commit shows the SQL error box and rolls back. After a failed
    // statement inside the transaction the rest are not run (no box for
    // each) and the commit rolls the whole transaction back.
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();

    // On PostgreSQL, inside a transaction: holds the code's lock to the end
    // of it, so that two workstations replacing one code take turns, and the
    // import's lock shared (an import's transaction waits, and is waited
    // for). No-op on SQLite, whose writers take turns anyway. False after a
    // failure.
    bool lockCode(const QString &code);

    QSqlDatabase connection() const;
    // The message of the last failed statement.
    const QString &lastError() const { return m_lastError; }

private:
    // Runs one of the statements kept prepared for the run; nullptr (after
    // the error box) on failure.
    enum class Statement : int;
    QSqlQuery *execute(Statement slot, const QString &sql, const QVariantList &values);
    bool runControl(Statement slot, const char *sql, bool showFailure);
    bool openConnection(OpenMode mode, QString &message);
    QSqlDatabase driverConnection(const char *driver);
    // A transaction begun with sql (BEGIN, or a snapshot's), ended with the
    // statement of the slot (COMMIT or ROLLBACK).
    bool begin(const char *sql);
    void end(Statement slot, const char *sql);
    // Before a statement: a lost connection is made again (at most once a
    // second). False when the statement cannot run; quiet when the loss was
    // reported a moment ago.
    bool ensureConnection();
    void noteFailure();
    void dropStatements();
    // Keeps where the code's company lines came from, when the database has
    // the table for it.
    void keepOrigin(const QString &code, const LineOrigin &origin);
    // Deletes the code's lines of a table and stores the given ones, inside
    // the caller's transaction; returns the number stored.
    int storeLines(LineTable table, const QString &code, const QList<TaggedLine> &lines);
    void showSqlError(const QSqlQuery &query, const QString &sql, const QVariantList &values);

    MessageSink &m_sink;
    DatabaseTarget m_target;
    QString m_connectionName;
    bool m_lost = false;        // the connection has to be made again
    QElapsedTimer m_lostReport; // since the last box about a lost connection
    int m_failures = 0;         // statements failed in the run
    bool m_inTransaction = false;
    bool m_transactionFailed = false;
    TagDictionary m_tags;
    bool m_hasOrigin = false; // the database has table origin
    QString m_lastError;
    static constexpr int kStatementSlots = 15;
    std::unique_ptr<QSqlQuery> m_statements[kStatementSlots];
};

} // namespace lintavo
