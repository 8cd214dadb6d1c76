#pragma once

#include "db/line_writer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace lintavo {

class LookupDatabase;

// One product of an import as it is stored.
struct ImportedProduct
{
    QString code; // canonical
    qint64 modified = 0;
    // Made on the thread that reads the file (storedRows), so that the
    // storing thread only stores.
    std::vector<StoredRow> company;
    std::vector<StoredRow> item;
};

// Tells, on the thread it was made for and from what the database has
// committed, a document that would change nothing: no newer than its code's
// lines of the same source. Lets the threads that read the documents leave
// those out before they map them (a file imported again).
class UnchangedProbe
{
public:
    virtual ~UnchangedProbe() = default;
    // Answers between begin() and end() come from one view of the database.
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual bool unchanged(const QString &code, qint64 modified) = 0;
};

// Stores imported products into the lookup database, a transaction of many
// products at a time, by the rules of an import:
// - a code with no lines is stored;
// - a code whose lines came from the same source (an import, or the program
//   asking the service) is replaced when the document is newer than what is
//   stored — lines the program stored before it kept their time count as
//   older — and its viewed date stays;
// - a code with lines of a source that gives way to this one (a catalogue
//   later in the sources' order) is replaced whatever their age;
// - a code with lines of any other source is never touched.
// Imported codes get no viewed date. The lines are written by the
// database's one writer. Every failure raises Error.
class ImportStore
{
public:
    enum class Outcome
    {
        Stored,
        Replaced,
        Unchanged,
        OtherSource
    };

    virtual ~ImportStore() = default;

    // On PostgreSQL the transaction holds the import's lock: workstations
    // storing codes meanwhile wait for its end.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Stores products of distinct codes, inside the transaction; outcomes
    // gets one outcome per product, in their order.
    virtual void store(const std::vector<ImportedProduct> &products,
                       std::vector<Outcome> &outcomes) = 0;

    // A probe for another thread; nullptr where the database offers none
    // (every document is then judged by store()).
    virtual std::unique_ptr<UnchangedProbe> newProbe() const { return nullptr; }

    // What the import remembers between runs (import_state), read and
    // written outside any transaction of the store.
    virtual QString state(const QString &name) = 0;
    virtual void setState(const QString &name, const QString &value) = 0;
};

// For the database db is connected to; source names the source in origin,
// sourceTag the tag of its attribution line (by which its lines stored before
// origins were kept are known), givingWay the sources whose lines it
// replaces. db stays open for the store's life. Raises Error when the
// database lacks the tables an import needs.
std::unique_ptr<ImportStore> makeImportStore(LookupDatabase &db, const QString &source,
                                             const QString &sourceTag,
                                             const QStringList &givingWay = {});

} // namespace lintavo
