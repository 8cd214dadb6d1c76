#pragma once

#include "db/database_admin.h"
#include "pg_server.h"
#include "recording_sink.h"
#include "test_support.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <QVariant>
#include <stdexcept>

namespace lintavo::test {

// The rows of a test run on both backends: its column "backend".
inline void backendRows()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

// A lookup database of either backend for a test: the build's data.db in a
// fixture directory ("sqlite"), or a fresh database on the test's own
// PostgreSQL server ("postgresql") whose tables the program's own db init
// made. Statements for fixtures run on a connection of the fixture's own.
class BackendFixture
{
public:
    BackendFixture(const QString &backend, PgServer *server)
    {
        if (backend == u"postgresql") {
            if (!server)
                throw std::runtime_error("no PostgreSQL server");
            const QString connection = server->createDatabase();
            if (connection.isEmpty())
                throw std::runtime_error(server->error().toStdString());
            m_target = DatabaseTarget::postgresql(connection);
            RecordingSink sink;
            LookupDatabase db(sink);
            if (!db.open(m_target, LookupDatabase::OpenMode::Create))
                throw std::runtime_error(sink.boxes.value(0).second.toStdString());
            DatabaseAdmin(db).init();
            // The database is named in lintavo.ini for the programs started
            // from the fixture directory.
            QFile ini(m_dir.file(QStringLiteral("lintavo.ini")));
            if (!ini.open(QIODevice::Append) ||
                ini.write("[Database]\r\nDriver=postgresql\r\nConnection=" + connection.toUtf8() +
                          "\r\n") < 0)
                throw std::runtime_error("cannot write lintavo.ini");
        } else {
            m_target = DatabaseTarget::sqlite(m_dir.path());
        }
        m_connection = QUuid::createUuid().toString();
    }
    ~BackendFixture()
    {
        if (QSqlDatabase::contains(m_connection)) {
            QSqlDatabase::database(m_connection, false).close();
            QSqlDatabase::removeDatabase(m_connection);
        }
    }

    bool isPostgres() const { return m_target.kind == DatabaseTarget::Kind::PostgreSQL; }
    const DatabaseTarget &target() const { return m_target; }
    const ExeDir &dir() const { return m_dir; }

    // Runs a statement; the query, positioned before its first row.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {})
    {
        try {
            return tryExec(sql, values);
        } catch (const std::runtime_error &) {
            if (QSqlDatabase::database(m_connection, false).isOpen())
                throw;
            return tryExec(sql, values); // once more after a restart of the server
        }
    }
    QSqlQuery tryExec(const QString &sql, const QVariantList &values)
    {
        QSqlQuery query(connection());
        // PostgreSQL prepares no schema statements.
        bool ok = false;
        if (values.isEmpty()) {
            ok = query.exec(sql);
        } else {
            query.prepare(sql);
            for (const QVariant &v : values)
                query.addBindValue(v);
            ok = query.exec();
        }
        if (!ok)
            throw std::runtime_error(QString(sql + u": " + query.lastError().text()).toStdString());
        return query;
    }
    QVariant scalar(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query = exec(sql, values);
        return query.next() ? query.value(0) : QVariant();
    }
    // Adds one line; table is "data" or "item"; date only for "data".
    void addLine(const QString &table, const QString &code, int tag, const QString &value,
                 const QString &date = {})
    {
        const LineInsert line = lineInsert(table, code, tag, value, date);
        exec(line.sql, line.values);
    }
    // The lines of a code as (tag id, value), in the order stored.
    QList<QPair<int, QString>> lines(const QString &table, const QString &code)
    {
        QList<QPair<int, QString>> out;
        QSqlQuery q = exec(QStringLiteral("SELECT ind_name, param2 FROM %1 WHERE gtin = ? "
                                          "ORDER BY ind_name, param2")
                               .arg(table),
                           {code});
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toString()});
        return out;
    }

private:
    QSqlDatabase connection()
    {
        // Made again after a restart of the server.
        if (QSqlDatabase::contains(m_connection)) {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (db.isOpen())
                return db;
            db.close();
            if (!db.open())
                throw std::runtime_error(db.lastError().text().toStdString());
            return db;
        }
        QSqlDatabase db;
        if (isPostgres()) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
            db.setConnectOptions(m_target.connection);
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            db.setDatabaseName(m_dir.file(QStringLiteral("data.db")));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
        }
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        return db;
    }

    ExeDir m_dir;
    DatabaseTarget m_target;
    QString m_connection;
};

} // namespace lintavo::test
