/*
 * Vets and rebuilds PostgreSQL connection strings and sends bulk rows through libpq's own
 * functions, on the connection Qt's driver already holds. The function pointers come from libpq(),
 * which loads the library once, and what reads a connection string does so through readOptions.
 * For a bulk write the caller fills CopyRows column by column, closes each row with endRow and
 * hands the whole to copyIn; ArrayLiteral builds array text in the same step-by-step way.
 * connectionLost judges the connection by what the driver and libpq know of it. The PGconn belongs
 * to Qt's driver, so nothing here closes it.
 */
#include "db/postgres_connection.h"

#include "db/database_error.h"

#include "platform/error.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QStringList>
#include <QVariant>
#include <libpq-fe.h>

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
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
    decltype(&PQexec) exec = nullptr;
    decltype(&PQputCopyData) putCopyData = nullptr;
    decltype(&PQputCopyEnd) putCopyEnd = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQclear) clear = nullptr;
};

const LibPq *libpq()
{
    // Initialised once, so a failed load is remembered too: a libpq installed while the program
    // runs is not found until the next start. The QLibrary going out of scope does not unload the
    // library, which keeps the pointers valid.
    static const LibPq lib = [] {
        LibPq l;
        QLibrary library(QStringLiteral("pq"), 5);
        if (!library.load())
            return l;
        // Every function or none: without one the library is not used.
        bool all = true;
        auto resolve = [&](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                library.resolve(name));
            all = all && function;
        };
        resolve(l.conninfoParse, "PQconninfoParse");
        resolve(l.conninfoFree, "PQconninfoFree");
        resolve(l.freemem, "PQfreemem");
        resolve(l.status, "PQstatus");
        resolve(l.exec, "PQexec");
        resolve(l.putCopyData, "PQputCopyData");
        resolve(l.putCopyEnd, "PQputCopyEnd");
        resolve(l.getResult, "PQgetResult");
        resolve(l.resultStatus, "PQresultStatus");
        resolve(l.resultErrorMessage, "PQresultErrorMessage");
        resolve(l.errorMessage, "PQerrorMessage");
        resolve(l.clear, "PQclear");
        // conninfoParse doubles as the mark of a usable library: cleared, it makes libpq() return
        // nullptr whatever else was found.
        if (!all)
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
    // libpq allocates both the option list and the message, so each goes back through libpq's own
    // free function.
    PQconninfoOption *options = pq->conninfoParse(connection.toUtf8().constData(), &message);
    if (!options) {
        error =
            message ? QString::fromUtf8(message).trimmed() : QStringLiteral("недостаточно памяти");
        pq->freemem(message);
        return false;
    }
    // The list holds the keywords libpq knows and ends at a null one; a null val means the string
    // did not set it. From "host=db port=5433" only host and port are copied out.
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
    // Backslashes go first: the other way round, the backslash put before a quote would itself be
    // doubled. O'K becomes 'O\'K'.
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
    // The first check sees only the raw string. In a URI the sign can stand as %3B, which libpq
    // decodes, and withDefaults would then write it out plainly.
    if (std::any_of(options.begin(), options.end(),
                    [](const auto &o) { return o.second.contains(QLatin1Char(';')); }))
        return QStringLiteral("Строка подключения к PostgreSQL ([Database] Connection) "
                              "содержит «;»: этот знак в ней не допускается.");
    // Asked of the parsed options, so a password in the user part of a URI is found as well as a
    // password= pair.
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
    // The result is not looked at: the string is expected to have passed connectionProblem
    // already.
    readOptions(connection, options, error);
    // A default never replaces what the string sets: connect_timeout=3 stays 3, and a keyword set
    // to an empty value counts as set.
    auto add = [&](const char *keyword, const char *value) {
        if (!has(options, keyword))
            options.emplace_back(keyword, QString::fromLatin1(value));
    };
    add("connect_timeout", "10");
    // Taken or left as a whole: a string with its own options gets neither the time-out nor the
    // message level from here. The time-out is in milliseconds, so 30000 is 30 s.
    add("options", "-c statement_timeout=30000 -c client_min_messages=warning");
    // On a silent connection probing starts after 10 s and gives up after three probes 5 s apart,
    // so a dead peer shows after about 25 s. tcp_user_timeout, in milliseconds, covers data sent
    // but not acknowledged.
    add("keepalives_idle", "10");
    add("keepalives_interval", "5");
    add("keepalives_count", "3");
    add("tcp_user_timeout", "30000");
    add("application_name", "lintavo");
    QStringList pairs;
    // The quotes hold a value with spaces together, as the options default needs; host=db comes
    // out as host='db' connect_timeout='10' and so on.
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
    // This list decides both what may be shown and in which order; a keyword the string does not
    // set is left out, not shown with its default.
    for (const char *keyword : {"host", "port", "dbname", "user", "service"}) {
        for (const auto &[name, value] : options)
            if (name == keyword)
                shown << QString::fromLatin1(keyword) + QLatin1Char('=') + value;
    }
    return shown.join(QLatin1Char(' '));
}

namespace {

// libpq's connection behind Qt's driver: nullopt when the driver is not
// PostgreSQL's (Qt names the type by the structure behind libpq's typedef),
// a null connection when it has none.
std::optional<PGconn *> libPqConnection(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return std::nullopt;
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)
        return std::nullopt;
    // The variant stores the pointer itself, so its data is the address of a PGconn*. The cast is
    // unchecked, which is why the type name is compared first.
    return *static_cast<PGconn *const *>(handle.constData());
}

} // namespace

void CopyRows::separate()
{
    // The tab goes before each column but the first, so no row ends in one: text("ab"), number(7),
    // endRow() give ab, a tab, 7 and a line feed.
    if (m_inRow)
        m_data += '\t';
    m_inRow = true;
}

void CopyRows::text(const QByteArray &utf8)
{
    separate();
    const auto special = [](char c) { return c == '\\' || c == '\t' || c == '\n' || c == '\r'; };
    if (std::none_of(utf8.cbegin(), utf8.cend(), special)) {
        m_data += utf8; // the common case: nothing to escape
        return;
    }
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            m_data += "\\\\";
            break;
        case '\t':
            m_data += "\\t";
            break;
        case '\n':
            m_data += "\\n";
            break;
        case '\r':
            m_data += "\\r";
            break;
        default:
            m_data += c;
        }
    }
}

void CopyRows::number(qint64 value)
{
    separate();
    m_data += QByteArray::number(value);
}

void CopyRows::null()
{
    separate();
    // Appended directly, since text() would double the backslash; that doubling is also what keeps
    // a value reading \N apart from NULL.
    m_data += "\\N";
}

void CopyRows::endRow()
{
    // Without this the next row's values would join the current row as further columns.
    m_data += '\n';
    m_inRow = false;
}

void copyIn(const QSqlDatabase &db, const char *statement, const CopyRows &rows)
{
    const LibPq *pq = libpq();
    PGconn *connection = libPqConnection(db).value_or(nullptr);
    if (!pq || !connection)
        throw DatabaseError(QStringLiteral("Нет соединения с PostgreSQL."),
                            QString::fromLatin1(statement));
    // Without a result the reason is held by the connection, so its message is used.
    auto serverText = [&](PGresult *result) {
        const char *text = result ? pq->resultErrorMessage(result) : pq->errorMessage(connection);
        return QString::fromUtf8(text ? text : "").trimmed();
    };
    auto fail = [&](const QString &text) {
        throw DatabaseError(text, QString::fromLatin1(statement));
    };
    PGresult *started = pq->exec(connection, statement);
    const bool copying = started && pq->resultStatus(started) == PGRES_COPY_IN;
    // Read before clear, which frees the message together with the result.
    const QString startError = copying ? QString() : serverText(started);
    pq->clear(started);
    if (!copying)
        fail(startError);
    const QByteArray &data = rows.data();
    bool sent = true;
    // In pieces: one call's length is an int.
    constexpr qsizetype kPiece = 1 << 20;
    // A piece may end in the middle of a row, as the server sees one stream: 2.5 MiB go as two
    // pieces of 1 MiB and one of half that. The first refused piece ends the loop.
    for (qsizetype at = 0; sent && at < data.size(); at += kPiece) {
        const int length = int(std::min(kPiece, data.size() - at));
        sent = pq->putCopyData(connection, data.constData() + at, length) == 1;
    }
    const QString sendError = sent ? QString() : serverText(nullptr);
    // A message given to putCopyEnd makes the server abandon the copy, so the pieces already sent
    // are not stored. Its own failure counts only when the sending went well.
    if (pq->putCopyEnd(connection, sent ? nullptr : "не отправлено") != 1 && sent)
        fail(serverText(nullptr));
    // The outcome, then the end of the results (every one must be read
    // before the connection takes another statement).
    QString error = sendError;
    // The first error is kept: an abandoned copy brings an error result of its own, which would
    // hide why the sending failed.
    while (PGresult *result = pq->getResult(connection)) {
        if (pq->resultStatus(result) != PGRES_COMMAND_OK && error.isEmpty())
            error = serverText(result);
        pq->clear(result);
    }
    // A failed send raises even when libpq gave no text for it.
    if (!error.isEmpty() || !sent)
        fail(error);
}

void ArrayLiteral::add(const QString &value)
{
    // The closing brace is left to text(), so that more values can follow.
    m_text += m_text.isEmpty() ? u'{' : u',';
    // Quoted in each case, so commas, braces, an empty value and the word NULL stay plain text for
    // PostgreSQL; a"b is written "a\"b".
    m_text += u'"';
    if (!value.contains(u'"') && !value.contains(u'\\')) {
        m_text += value; // the common case: nothing to escape
    } else {
        for (QChar c : value) {
            if (c == u'"' || c == u'\\')
                m_text += u'\\';
            m_text += c;
        }
    }
    m_text += u'"';
}

void ArrayLiteral::add(qint64 value)
{
    m_text += m_text.isEmpty() ? u'{' : u',';
    m_text += QString::number(value);
}

bool connectionLost(const QSqlDatabase &db)
{
    // Qt's driver counts a connection whose socket is gone as closed.
    if (!db.isValid() || !db.driver() || !db.isOpen())
        return true;
    const std::optional<PGconn *> connection = libPqConnection(db);
    // An open connection of another driver, such as SQLite's, is not judged by libpq's state.
    if (!connection)
        return false;
    const LibPq *pq = libpq();
    // status tells what libpq last learned and asks the server nothing, so a cut can stay
    // unnoticed until the connection is next used.
    return !*connection || (pq && pq->status(*connection) != CONNECTION_OK);
}

} // namespace lintavo::postgres
