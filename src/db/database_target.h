#pragma once

#include "platform/system_config.h"

#include <QString>

namespace lintavo {

// Where the lookup database is: the file data.db in a directory, or a
// PostgreSQL database named by a libpq connection string.
struct DatabaseTarget
{
    enum class Kind
    {
        SQLite,
        PostgreSQL
    };
    Kind kind = Kind::SQLite;
    QString directory;  // SQLite: data.db's directory, ending in a separator
    QString connection; // PostgreSQL: "host=… dbname=…" or "service=…"

    static DatabaseTarget sqlite(const QString &directory);
    static DatabaseTarget postgresql(const QString &connection);
    // lintavo.ini's [Database] with the data directory of the run. An
    // unknown driver is kept as a problem for the open to report.
    static DatabaseTarget fromConfig(const SystemConfig::Database &config,
                                     const QString &dataDirectory);

    // Why the target cannot be used (shown in the open box), or empty.
    QString problem;
    // The database as messages name it: the file's path, or the connection
    // string (which never holds a password).
    QString displayName() const;
};

} // namespace lintavo
