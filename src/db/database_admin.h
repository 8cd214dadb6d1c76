#pragma once

#include "db/lookup_database.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace lintavo {

// The administration of a lookup database (lintavo-cli db …): making its
// tables, copying a data.db into it, checking it. Every failure raises
// Error with a message for the user.
class DatabaseAdmin
{
public:
    // db is open (OpenMode::Create for init).
    explicit DatabaseAdmin(LookupDatabase &db);

    struct InitReport
    {
        QStringList tablesCreated;
        int tagsAdded = 0;
    };
    // Makes the tables, indexes and tags that are missing, in one
    // transaction. A table of the program's name with other columns is
    // refused (nothing is changed). Running it again changes nothing.
    InitReport init();

    struct CopyReport
    {
        int copied = 0;
        int skipped = 0;    // already in the database, left as they are
        int failed = 0;     // the database refused them: nothing of them stored
        int unreadable = 0; // the file could not be read there: nothing stored
        // The file could not be read whole (a damaged page): the first
        // reason, and how many of its codes the reading never reached
        // (-1 unknown).
        QString unread;
        qint64 notReached = 0;
    };
    enum class CopyStep
    {
        Copied,
        Skipped,
        Failed,    // the database refused it
        Unreadable // the file is damaged there
    };
    // Copies every code of the data.db file (its lines in their order, with
    // their viewed dates) that the database does not hold yet; each code in
    // one transaction, so an interrupted copy run again completes it.
    // Tags are matched by name; the file's tags the database lacks are
    // added first. each() hears of every code as it is done, with the
    // database's message for one it refused; the copy goes on after it.
    CopyReport copyFrom(const QString &file,
                        const std::function<void(const QString &code, CopyStep step,
                                                 const QString &why)> &each = {});

    struct CheckReport
    {
        QString kind;    // "SQLite" or "PostgreSQL"
        QString version; // the engine's
        qint64 codes = 0;
        qint64 lines = 0;
        // Codes whose lines a product database gave, by source (origin), and
        // what imports remember (import_state), name → value.
        QList<QPair<QString, qint64>> codesBySource;
        QList<QPair<QString, QString>> importState;
        bool integrityChecked = false;
        QStringList problems; // what the integrity check found
        QString note;         // why there was no check
    };
    CheckReport check();

private:
    QSqlDatabase connection() const { return m_db.connection(); }

    LookupDatabase &m_db;
};

} // namespace lintavo
