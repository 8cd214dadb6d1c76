/*
 * Runs a throwaway PostgreSQL cluster through its command-line programs. start() makes the
 * directory, fills it with initdb, picks a port and hands over to startAgain(), which launches the
 * server with pg_ctl. The programs all go through run(), which changes user when needed and leaves
 * the reason for a failure in m_error. start() has to come first, because run() works inside the
 * directory it creates.
 */
#include "pg_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <pwd.h>
#include <unistd.h>

namespace lintavo::test {

namespace {

const char *const kBinDir = "/usr/lib/postgresql/15/bin";

quint16 freePort()
{
    // Port 0 makes the system pick a free port, and the probe gives it up on return so that
    // PostgreSQL can bind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

PgServer::PgServer() = default;

PgServer::~PgServer()
{
    // The server has to end before m_dir is destroyed, since that deletes the data files under it.
    if (m_running)
        stop();
}

QString PgServer::binary(const QString &name) const
{
    return QString::fromLatin1(kBinDir) + QLatin1Char('/') + name;
}

bool PgServer::run(const QString &program, const QStringList &args, QString *output)
{
    QProcess p;
    // Error messages land in the same text as normal output, so m_error can quote them; a caller's
    // output may hold notices as well.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (geteuid() == 0) {
        // The server's files belong to "nobody", and so do its programs.
        p.setProgram(QStringLiteral("runuser"));
        // The "--" ends runuser's own options, so that a -D or -U after it reaches the program.
        p.setArguments(QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                   QStringLiteral("--"), program} +
                       args);
    } else {
        p.setProgram(program);
        p.setArguments(args);
    }
    // The server's user can enter this directory, which need not be true of the directory the test
    // was started in.
    p.setWorkingDirectory(m_dir->path());
    p.start();
    // This is also false when the program could not be started. The two minutes exceed the 60
    // seconds given to pg_ctl, which can thus report its own timeout first.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        m_error = program + QStringLiteral(": did not finish");
        return false;
    }
    const QString text = QString::fromLocal8Bit(p.readAll());
    // The output is handed over even when the program failed, but not after a timeout.
    if (output)
        *output = text;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ") + text.trimmed();
        return false;
    }
    return true;
}

bool PgServer::start()
{
    if (!QFile::exists(binary(QStringLiteral("initdb")))) {
        m_error = QStringLiteral("PostgreSQL 15 is not installed (%1)").arg(QLatin1String(kBinDir));
        return false;
    }
    m_dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lintavo-pg-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    // initdb will run as "nobody" and must create the data directory in here, but a QTemporaryDir
    // is open to its owner alone, so the ownership changes first.
    if (geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        if (!nobody || chown(QFile::encodeName(m_dir->path()).constData(), nobody->pw_uid,
                             nobody->pw_gid) != 0) {
            m_error = QStringLiteral("cannot give the directory to nobody");
            return false;
        }
    }
    // Trust authentication spares the tests a password. The fixed encoding and locale keep sorting
    // the same whatever the machine's settings.
    if (!run(binary(QStringLiteral("initdb")),
             {QStringLiteral("-D"), m_dir->path() + QStringLiteral("/data"), QStringLiteral("-U"),
              QStringLiteral("postgres"), QStringLiteral("--auth=trust"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
              QStringLiteral("--no-sync")}))
        return false;
    // The port is chosen once per start(), so connection strings handed out earlier still work
    // after stop() and startAgain().
    m_port = freePort();
    return startAgain();
}

bool PgServer::startAgain()
{
    // pg_ctl takes these server options as one string and splits it at spaces, so the directory's
    // path must contain none. -k puts the Unix socket there, where psql() looks for it.
    const QString options =
        QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off "
                       "-c synchronous_commit=off -c full_page_writes=off -c max_connections=60")
            .arg(m_port)
            .arg(m_dir->path());
    // With -w, pg_ctl returns once the server accepts connections or 60 seconds have passed, so a
    // true result means clients can connect. -l sends the server's output to a file instead of the
    // pipe that run() reads.
    m_running = run(binary(QStringLiteral("pg_ctl")),
                    {QStringLiteral("-D"), m_dir->path() + QStringLiteral("/data"),
                     QStringLiteral("-l"), m_dir->path() + QStringLiteral("/server.log"),
                     QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                     QStringLiteral("-o"), options, QStringLiteral("start")});
    return m_running;
}

bool PgServer::stop()
{
    // Cleared before the attempt, so the destructor does not try a second time whatever pg_ctl
    // reports.
    m_running = false;
    return run(binary(QStringLiteral("pg_ctl")),
               {QStringLiteral("-D"), m_dir->path() + QStringLiteral("/data"), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
}

QString PgServer::connection(const QString &database) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=postgres")
        .arg(m_port)
        .arg(database);
}

bool PgServer::psql(const QString &database, const QString &sql, QString *output)
{
    // A directory as -h selects the Unix socket in it. -X ignores a user's psqlrc, -A and -t leave
    // bare rows without headings, and an SQL error gives a non-zero exit code, which run() turns
    // into false.
    return run(QStringLiteral("/usr/bin/psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-h"), m_dir->path(), QStringLiteral("-p"), QString::number(m_port),
                QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"), database,
                QStringLiteral("-c"), sql},
               output);
}

QString PgServer::createDatabase()
{
    // The counter moves on even if the statement fails, so names do not repeat: lintavo_1,
    // lintavo_2. The statement is sent through "postgres", a database that initdb has already
    // made.
    const QString name = QStringLiteral("lintavo_%1").arg(++m_databases);
    if (!psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(name)))
        return {};
    return connection(name);
}

} // namespace lintavo::test
