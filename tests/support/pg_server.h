#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace lintavo::test {

// A PostgreSQL 15 server of the test's own: a cluster made by initdb in a
// temporary directory, listening on 127.0.0.1 at a free port and on a Unix
// socket in that directory, stopped and removed with the object. Run as
// root, the server runs as the unprivileged user "nobody" (PostgreSQL
// refuses root). Durability is off: the tests never survive a crash of the
// machine.
class PgServer
{
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // Makes the cluster and starts it; false with error() saying why.
    bool start();
    // Stops the server (fast shutdown: sessions are ended) and starts it
    // again on the same port.
    bool stop();
    bool startAgain();

    // A new, empty database; its connection string (TCP on 127.0.0.1).
    QString createDatabase();
    // The connection string of a database of the cluster.
    QString connection(const QString &database) const;
    // Runs SQL through psql on a database; false (and error()) on failure.
    bool psql(const QString &database, const QString &sql, QString *output = nullptr);

    quint16 port() const { return m_port; }
    const QString &error() const { return m_error; }

private:
    bool run(const QString &program, const QStringList &args, QString *output = nullptr);
    QString binary(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_port = 0;
    bool m_running = false;
    int m_databases = 0;
    QString m_error;
};

} // namespace lintavo::test
