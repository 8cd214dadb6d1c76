#pragma once

#include "db/database_target.h"
#include "db/tagged_line.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <span>
#include <vector>

namespace lintavo {

class TagDictionary;

// The two tables of lines.
enum class LineTable
{
    Data,
    Item
};
QString tableName(LineTable table);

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

// A line as the tables keep it: its tag's id and its value in UTF-8.
struct StoredRow
{
    int tag = -1;
    QByteArray utf8;
};

// A line's value as every store keeps it: outside text cleaned (no control
// characters, capped), double quotes as single ones.
QString storedLineValue(const QString &value);

// The rows of a table as they are stored: lines of no tag in the dictionary
// and lines left empty are not.
std::vector<StoredRow> storedRows(const TagDictionary &tags, const QList<TaggedLine> &lines);

// What is written for one code. A table given is replaced: the code's lines
// there are deleted (unless fresh says it has none) and the rows stored; a
// table not given keeps its lines.
struct CodeRows
{
    QString code;
    const std::vector<StoredRow> *company = nullptr; // table data
    const std::vector<StoredRow> *item = nullptr;    // table item
    // The viewed date the company rows carry; empty: none yet.
    QByteArray viewed;
    // Kept in table origin (the database must have it) when given.
    const LineOrigin *origin = nullptr;
    bool fresh = false; // the code has no lines in the tables it replaces
};

// The one writer of the tables data, item and origin, on both backends:
// the lookups' answers, the import's batches (COPY on PostgreSQL) and the
// copy of a data.db all store through it. Its statements stay prepared for
// its life, on the connection it was made for; writes go inside its own
// transaction (begin … commit).
//
// A code is digits only, of any length (stored codes are not judged by the
// GTIN rule); a viewed date is refused with a control character in it; an
// origin's source is stored cleaned. Every failure raises DatabaseError,
// and nothing is shown.
class LineWriter
{
public:
    virtual ~LineWriter() = default;

    virtual void begin() = 0;
    virtual void commit() = 0;
    // Quiet: ends a transaction that is open, whatever state it is in.
    virtual void rollback() = 0;
    // On PostgreSQL: holds the code's lock to the end of the transaction,
    // so that two workstations replacing one code take turns, and the
    // import's lock shared (an import's transaction waits, and is waited
    // for). Nothing on SQLite, whose writers take turns anyway.
    virtual void lockCode(const QString &code) = 0;

    virtual void write(std::span<const CodeRows> codes) = 0;
    // Stamps the code's company lines with a viewed date.
    virtual void stampViewed(const QString &code, const QString &when) = 0;
};

std::unique_ptr<LineWriter> makeLineWriter(const QSqlDatabase &db, DatabaseTarget::Kind kind);

// The code as it may be stored (digits only), else DatabaseError.
QByteArray storableCode(const QString &code);

} // namespace lintavo
