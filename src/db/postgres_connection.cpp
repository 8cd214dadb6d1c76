#include "db/postgres_connection.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QStringList>
#include <QVariant>
#include <libpq-fe.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace lintavo::postgres {

namespace {

// libpq, loaded when a PostgreSQL database is first named: a program on
// data.db never maps it (nor the TLS, Kerberos and LDAP libraries it
// brings). Qt's PostgreSQL driver loads the same library.
struct LibPq
{
    decltype(&PQconninfoParse) conninfoParse = nullptr;
    decltype(&PQconninfoFree) conninfoFree = nullptr;
    decltype(&PQfreemem) freemem = nullptr;
    decltype(&PQstatus) status = nullptr;
};

const LibPq *libpq()
{
    static const LibPq lib = [] {
        LibPq l;
        QLibrary library(QStringLiteral("pq"), 5);
        if (!library.load())
            return l;
        l.conninfoParse =
            reinterpret_cast<decltype(l.conninfoParse)>(library.resolve("PQconninfoParse"));
        l.conninfoFree =
            reinterpret_cast<decltype(l.conninfoFree)>(library.resolve("PQconninfoFree"));
        l.freemem = reinterpret_cast<decltype(l.freemem)>(library.resolve("PQfreemem"));
        l.status = reinterpret_cast<decltype(l.status)>(library.resolve("PQstatus"));
        if (!l.conninfoFree || !l.freemem || !l.status)
            l.conninfoParse = nullptr;
        return l;
    }();
    return lib.conninfoParse ? &lib : nullptr;
}

// The keywords a connection string sets, with their values, in libpq's
// order (a URI too); false with the reason in error when libpq cannot read
// it.
bool readOptions(const QString &connection, std::vector<std::pair<std::string, QString>> &out,
                 QString &error)
{
    const LibPq *pq = libpq();
    if (!pq) {
        error = QStringLiteral("не удаётся загрузить библиотеку libpq (пакет libpq5)");
        return false;
    }
    char *message = nullptr;
    PQconninfoOption *options = pq->conninfoParse(connection.toUtf8().constData(), &message);
    if (!options) {
        error =
            message ? QString::fromUtf8(message).trimmed() : QStringLiteral("недостаточно памяти");
        pq->freemem(message);
        return false;
    }
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (o->val)
            out.emplace_back(o->keyword, QString::fromUtf8(o->val));
    }
    pq->conninfoFree(options);
    return true;
}

bool has(const std::vector<std::pair<std::string, QString>> &options, const char *keyword)
{
    return std::any_of(options.begin(), options.end(),
                       [&](const auto &o) { return o.first == keyword; });
}

// A value as a connection string's quoted value: backslashes and quotes
// escaped.
QString quoted(const QString &value)
{
    QString out = value;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace

QString connectionProblem(const QString &connection)
{
    if (connection.trimmed().isEmpty())
        return QStringLiteral("Для базы данных PostgreSQL не задана строка подключения "
                              "([Database] Connection в lintavo.ini).");
    // Qt hands its options to libpq with every ';' made a space: a ';'
    // would change what the string says.
    if (connection.contains(QLatin1Char(';')))
        return QStringLiteral("Строка подключения к PostgreSQL ([Database] Connection) "
                              "содержит «;»: этот знак в ней не допускается.");
    std::vector<std::pair<std::string, QString>> options;
    QString error;
    if (!readOptions(connection, options, error))
        return QStringLiteral("Строка подключения к PostgreSQL ([Database] Connection) не "
                              "читается: %1")
            .arg(error);
    if (std::any_of(options.begin(), options.end(),
                    [](const auto &o) { return o.second.contains(QLatin1Char(';')); }))
        return QStringLiteral("Строка подключения к PostgreSQL ([Database] Connection) "
                              "содержит «;»: этот знак в ней не допускается.");
    if (has(options, "password") || has(options, "sslpassword"))
        return QStringLiteral("Строка подключения к PostgreSQL ([Database] Connection) содержит "
                              "пароль. Пароли не хранятся в lintavo.ini: уберите password= и "
                              "sslpassword= и запишите пароль в файл паролей libpq (~/.pgpass "
                              "или файл, названный в PGPASSFILE).");
    return {};
}

QString withDefaults(const QString &connection)
{
    // Rebuilt from what libpq read (a URI becomes keyword=value pairs), each
    // value quoted, with the program's defaults for what it leaves out.
    std::vector<std::pair<std::string, QString>> options;
    QString error;
    readOptions(connection, options, error);
    auto add = [&](const char *keyword, const char *value) {
        if (!has(options, keyword))
            options.emplace_back(keyword, QString::fromLatin1(value));
    };
    add("connect_timeout", "10");
    add("options", "-c statement_timeout=30000 -c client_min_messages=warning");
    add("keepalives_idle", "10");
    add("keepalives_interval", "5");
    add("keepalives_count", "3");
    add("tcp_user_timeout", "30000");
    add("application_name", "lintavo");
    QStringList pairs;
    for (const auto &[keyword, value] : options)
        pairs << QString::fromStdString(keyword) + QLatin1Char('=') + quoted(value);
    return pairs.join(QLatin1Char(' '));
}

QString describe(const QString &connection)
{
    std::vector<std::pair<std::string, QString>> options;
    QString error;
    if (!readOptions(connection, options, error))
        return QStringLiteral("строка подключения не читается");
    QStringList shown;
    for (const char *keyword : {"host", "port", "dbname", "user", "service"}) {
        for (const auto &[name, value] : options)
            if (name == keyword)
                shown << QString::fromLatin1(keyword) + QLatin1Char('=') + value;
    }
    return shown.join(QLatin1Char(' '));
}

bool connectionLost(const QSqlDatabase &db)
{
    // Qt's driver counts a connection whose socket is gone as closed.
    if (!db.isValid() || !db.driver() || !db.isOpen())
        return true;
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "PGconn*") != 0)
        return false;
    auto *connection = *static_cast<PGconn *const *>(handle.constData());
    const LibPq *pq = libpq();
    return !connection || (pq && pq->status(connection) != CONNECTION_OK);
}

} // namespace lintavo::postgres
