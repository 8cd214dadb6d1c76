#include "db/postgres_connection.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>
#include <set>
#include <string>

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

// The keywords a connection string sets (with a value); false with the
// reason in error when libpq cannot read it.
bool readKeywords(const QString &connection, std::set<std::string> &keywords, QString &error)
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
            keywords.insert(o->keyword);
    }
    pq->conninfoFree(options);
    return true;
}

} // namespace

QString connectionProblem(const QString &connection)
{
    if (connection.trimmed().isEmpty())
        return QStringLiteral("Для базы данных PostgreSQL не задана строка подключения "
                              "([Database] Connection в lintavo.ini).");
    std::set<std::string> keywords;
    QString error;
    if (!readKeywords(connection, keywords, error))
        return QStringLiteral("Строка подключения к PostgreSQL ([Database] Connection) не "
                              "читается: %1")
            .arg(error);
    if (keywords.count("password"))
        return QStringLiteral("Строка подключения к PostgreSQL ([Database] Connection) содержит "
                              "пароль. Пароли не хранятся в lintavo.ini: уберите password= и "
                              "запишите пароль в файл паролей libpq (~/.pgpass или файл, "
                              "названный в PGPASSFILE).");
    return {};
}

QString withDefaults(const QString &connection)
{
    std::set<std::string> keywords;
    QString error;
    readKeywords(connection, keywords, error);
    QString out = connection.trimmed();
    auto add = [&](const char *keyword, const char *value) {
        if (!keywords.count(keyword))
            out +=
                QLatin1Char(' ') + QLatin1String(keyword) + QLatin1Char('=') + QLatin1String(value);
    };
    add("connect_timeout", "10");
    add("options", "'-c statement_timeout=30000 -c client_min_messages=warning'");
    add("keepalives_idle", "10");
    add("keepalives_interval", "5");
    add("keepalives_count", "3");
    add("tcp_user_timeout", "30000");
    add("application_name", "lintavo");
    return out;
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
