#pragma once

#include "db/database_error.h"
#include "db/database_target.h"
#include "db/line_writer.h"
#include "db/tag_dictionary.h"
#include "db/tagged_line.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lintavo {

class MessageSink;

// One line as the result grids show it: gtin, description, value.
using DisplayRow = std::array<QString, 3>;

// One stored line with its tag: the tag's name and description, the value.
struct StoredLine
{
    QString tag;
    QString description;
    QString value;
};

// Both tables of a code as they were read, in tag-id order.
struct StoredCode
{
    std::vector<StoredLine> company;
    std::vector<StoredLine> item;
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
// Every failed statement, read or write, raises DatabaseError (the message
// and the statement) for the caller to show; writes go through the one
// LineWriter. Only a failed open shows a box itself, the "Критическая
// ошибка.." box, through the message sink. A PostgreSQL connection that is
// lost (server restarted, network cut) is made again by the next statement.
// Opening brings codes stored in an older form to their one form
// (db/code_forms.h).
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
    // The same without the box: false with the reason in message.
    bool tryOpen(const DatabaseTarget &target, OpenMode mode, QString &message);
    // Adds the tables a database of an older version lacks (where lines came
    // from, what imports remember), as open does for an existing database;
    // quietly leaves them out where the database cannot be written.
    void addLaterTables();
    bool isOpen() const;
    DatabaseTarget::Kind kind() const { return m_target.kind; }
    const DatabaseTarget &target() const { return m_target; }

    // The most recently viewed codes, newest first.
    static constexpr int kHistorySize = 25;
    QStringList loadHistory(int limit = kHistorySize);
    // Fills the tag dictionary; it is empty after a failure.
    void loadTags();
    const TagDictionary &tags() const { return m_tags; }
    // After loadTags: adds the rows of tags whose name the dictionary lacks
    // (an older database gains the tags of a newer program) and reads the
    // dictionary again; nothing else changes, and a row whose id is taken is
    // left out. Returns false when the table could not be written (logged
    // only: the program runs on without them).
    bool addMissingTags(const std::vector<TTag> &tags);
    int findTagId(const QString &name) const { return m_tags.findTagId(name); }
    // After loadTags: a tag of these that the database keeps under another
    // id takes the id given here, its lines with it, where that id is free
    // (an older database gains a newer program's order of lines). False
    // when the database could not be written (logged only).
    bool alignTagIds(const std::vector<TTag> &tags);

    // The number of the code's company lines.
    int countLines(const QString &code);
    // The lines of a code with their tags, in tag-id order, through a
    // statement kept prepared for the run.
    std::vector<StoredLine> readLines(LineTable table, const QString &code);
    // Both tables of a code, read from one state of the database (another
    // workstation may be replacing them).
    StoredCode readCode(const QString &code);
    // Stamps the code's company lines with the current local date and time.
    // Raises DatabaseError.
    void stampViewed(const QString &code);

    // A code's lines read while another workstation replaces them come
    // from one state of the database: reads between these see one snapshot
    // (no writes in between). endSnapshot() ends it whatever happened.
    // Raises DatabaseError when the connection cannot be used.
    bool beginSnapshot();
    void endSnapshot();

    // Replaces the code's lines of a table by an answer's lines in one
    // transaction (holding the code's lock on PostgreSQL): the old lines are
    // deleted, each line whose tag is in the dictionary and whose value is
    // not empty is stored. Every source of lines stores through here.
    // Returns the number of lines stored. With an origin, the company lines'
    // source and its document's time are kept with them (table origin), in
    // the same transaction. A failure keeps the code's previous lines and
    // raises DatabaseError; nothing is shown.
    int replaceLines(LineTable table, const QString &code, const QList<TaggedLine> &lines,
                     const LineOrigin *origin = nullptr);
    // Both tables of a code replaced in one transaction (a source that
    // answers for the company and the product at once): both or neither.
    // Returns the number of company lines stored.
    int replaceCode(const QString &code, const QList<TaggedLine> &company,
                    const QList<TaggedLine> &item, const LineOrigin *origin = nullptr);

    // The writer of the tables on this connection, made at its first use
    // and again after the connection was. Raises DatabaseError when the
    // connection cannot be used.
    LineWriter &writer();

    QSqlDatabase connection() const;
    // The message of the last failed statement.
    const QString &lastError() const { return m_lastError; }

private:
    // Runs one of the statements kept prepared for the run; nullptr (after
    // the error box) on failure.
    enum class Statement : int;
    QSqlQuery &execute(Statement slot, const QString &sql, const QVariantList &values);
    bool runControl(Statement slot, const char *sql);
    bool openConnection(OpenMode mode, QString &message);
    QSqlDatabase driverConnection(const char *driver);
    // A snapshot's transaction begun with sql, ended with the statement of
    // the slot.
    bool begin(const char *sql);
    void end(Statement slot, const char *sql);
    // Before a statement: a lost connection is made again (at most once a
    // second). False when the statement cannot run.
    bool ensureConnection();
    // The same, raising DatabaseError; also inside a transaction already lost.
    void requireConnection();
    void noteFailure();
    void dropStatements();
    // One code's tables replaced through the writer, in a transaction of
    // its own.
    void writeCode(const CodeRows &rows);
    DatabaseError statementError(const QSqlQuery &query, const QString &sql,
                                 const QVariantList &values);
    // A change of the tag table (and the lines that name its ids) in one
    // transaction, the dictionary read again after it; change returns its
    // failure, empty for none. False, logged as what, when it fails.
    bool changeTags(const char *what, const std::function<QString(QSqlDatabase &)> &change);

    MessageSink &m_sink;
    DatabaseTarget m_target;
    QString m_connectionName;
    bool m_lost = false;        // the connection has to be made again
    QElapsedTimer m_lostReport; // since the last box about a lost connection
    bool m_inTransaction = false;
    bool m_transactionFailed = false;
    TagDictionary m_tags;
    bool m_hasOrigin = false; // the database has table origin
    QString m_lastError;
    static constexpr int kStatementSlots = 7;
    std::unique_ptr<QSqlQuery> m_statements[kStatementSlots];
    std::unique_ptr<LineWriter> m_writer;
};

} // namespace lintavo
