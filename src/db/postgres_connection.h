#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

// What the program needs from libpq itself, beside Qt's driver: reading a
// connection string and the state of a connection.
namespace lintavo::postgres {

// Why a connection string cannot be used: not readable by libpq, it holds
// a password or an SSL key's password (passwords belong in libpq's password
// file), or a ';' (which Qt would turn into a space). Empty when usable.
QString connectionProblem(const QString &connection);

// What a message may say of a connection string: its host, port, dbname,
// user and service, nothing else.
QString describe(const QString &connection);

// The connection string as Qt's driver is given it: rebuilt from what libpq
// reads of it (a URI becomes keyword=value pairs, every value quoted), with
// the program's defaults for what it leaves out: a connect time-out of 10 s, a statement time-out
// of 30 s, TCP keep-alives (a cut network ends a statement instead of hanging it) and the program's
// name for the server's activity view.
QString withDefaults(const QString &connection);

// True when the connection's socket is gone (server restarted, network cut):
// it has to be made again.
bool connectionLost(const QSqlDatabase &db);

// Rows in the text form of COPY … FROM STDIN: a tab between columns, a line
// per row, \N for NULL, and a value's backslashes, tabs and line breaks
// escaped.
class CopyRows
{
public:
    void text(const QByteArray &utf8);
    void number(qint64 value);
    void null();
    void endRow();
    const QByteArray &data() const { return m_data; }
    bool isEmpty() const { return m_data.isEmpty(); }

private:
    void separate();
    QByteArray m_data;
    bool m_inRow = false;
};

// Writes rows with statement (COPY table (columns) FROM STDIN) on the
// connection Qt's driver holds, inside its transaction. Throws Error with the
// server's message when the rows are refused.
// Raises DatabaseError with the server's message.
void copyIn(const QSqlDatabase &db, const char *statement, const CopyRows &rows);

// An array literal of PostgreSQL's text form: {"a","b",3}.
class ArrayLiteral
{
public:
    void add(const QString &value);
    void add(qint64 value);
    bool isEmpty() const { return m_text.isEmpty(); }
    QString text() const { return m_text.isEmpty() ? QStringLiteral("{}") : m_text + u'}'; }

private:
    QString m_text;
};

} // namespace lintavo::postgres
