#pragma once

#include <QSqlDatabase>
#include <QString>

// What the program needs from libpq itself, beside Qt's driver: reading a
// connection string and the state of a connection.
namespace lintavo::postgres {

// Why a connection string cannot be used: not readable by libpq, or it holds
// a password (passwords belong in libpq's password file). Empty when usable.
QString connectionProblem(const QString &connection);

// The connection string with the program's defaults for what it leaves
// out: a connect time-out of 10 s, a statement time-out of 30 s, TCP
// keep-alives (a cut network ends a statement instead of hanging it) and the
// program's name for the server's activity view.
QString withDefaults(const QString &connection);

// True when the connection's socket is gone (server restarted, network cut):
// it has to be made again.
bool connectionLost(const QSqlDatabase &db);

} // namespace lintavo::postgres
