/*
 * Turns the configured driver, or a caller's direct choice, into a DatabaseTarget and names it for
 * messages. What is wrong with a setting is kept in problem, and a target is returned all the
 * same.
 */
#include "db/database_target.h"

#include "db/postgres_connection.h"
#include "platform/executable_dir.h"

namespace lintavo {

DatabaseTarget DatabaseTarget::sqlite(const QString &directory)
{
    DatabaseTarget t;
    t.directory = directory;
    return t;
}

DatabaseTarget DatabaseTarget::postgresql(const QString &connection)
{
    DatabaseTarget t;
    t.kind = Kind::PostgreSQL;
    t.connection = connection;
    t.problem = postgres::connectionProblem(connection);
    return t;
}

DatabaseTarget DatabaseTarget::fromConfig(const SystemConfig::Database &config,
                                          const QString &dataDirectory)
{
    // An empty driver means sqlite. The comparison is exact: "SQLite" in capitals would reach the
    // unknown-driver branch below.
    if (config.driver.isEmpty() || config.driver == u"sqlite")
        return sqlite(dataDirectory);
    if (config.driver == u"postgresql")
        return postgresql(config.connection);
    // Built on the SQLite target so that displayName() still has a directory to name; the problem
    // text marks it as unusable.
    DatabaseTarget t = sqlite(dataDirectory);
    t.problem = QStringLiteral("В lintavo.ini указан неизвестный драйвер базы данных «%1» "
                               "([Database] Driver): допустимы sqlite и postgresql.")
                    .arg(config.driver);
    return t;
}

QString DatabaseTarget::displayName() const
{
    if (kind == Kind::PostgreSQL)
        return postgres::describe(connection);
    return fileInDirectory(directory, QStringLiteral("data.db"));
}

} // namespace lintavo
