/*
 * Prepares what tests need on disk and in the environment. An ExeDir starts as a copy of the built
 * database with a settings file beside it; addLine() has lineInsert() choose the statement and
 * passes it to exec(), which changes the copy and leaves the built file alone. The free functions
 * write fixture files, draw barcodes and set the runtime directory.
 */
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace lintavo::test {

ExeDir::ExeDir()
{
    if (!QFile::copy(QStringLiteral(LINTAVO_DATA_DB), file(QStringLiteral("data.db"))))
        throw std::runtime_error("cannot copy data.db");
    // QFile::copy takes over the source's permissions, so a read-only data.db would give a copy
    // that exec() could not change.
    QFile::setPermissions(file(QStringLiteral("data.db")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // No test reaches a real service: Open Food Facts is off unless a test
    // points it at a fake server.
    QFile ini(file(QStringLiteral("lintavo.ini")));
    if (!ini.open(QIODevice::WriteOnly) ||
        ini.write("[OpenFoodFacts]\r\nEnabled=0\r\n[OpenBeautyFacts]\r\nEnabled=0\r\n["
                  "OpenPetFoodFacts]\r\nEnabled=0\r\n[OpenProductsFacts]\r\nEnabled=0\r\n") < 0)
        throw std::runtime_error("cannot write lintavo.ini");
}

void ExeDir::exec(const QString &sql, const QVariantList &values) const
{
    // A name of its own keeps this connection from replacing another one in the process, the
    // default one included.
    const QString name = QUuid::createUuid().toString();
    {
        // The inner block destroys the query and the handle before removeDatabase(), which
        // otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file(QStringLiteral("data.db")));
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery query(db);
        query.prepare(sql);
        // Values bind by position, so their order must be that of the question marks.
        for (const QVariant &v : values)
            query.addBindValue(v);
        if (!query.exec())
            throw std::runtime_error(query.lastError().text().toStdString());
    }
    QSqlDatabase::removeDatabase(name);
}

LineInsert lineInsert(const QString &table, const QString &code, int tag, const QString &value,
                      const QString &date)
{
    // A table name other than "data" leads to "item", and the date is then dropped.
    if (table == QStringLiteral("data"))
        return {
            // An empty date is stored as NULL, not as an empty string.
            QStringLiteral("INSERT INTO data (gtin, ind_name, param2, data) VALUES (?, ?, ?, ?)"),
            {code, tag, value, date.isEmpty() ? QVariant() : QVariant(date)}};
    return {QStringLiteral("INSERT INTO item (gtin, ind_name, param2) VALUES (?, ?, ?)"),
            {code, tag, value}};
}

void ExeDir::addLine(const QString &table, const QString &code, int tag, const QString &value,
                     const QString &date) const
{
    const LineInsert line = lineInsert(table, code, tag, value, date);
    exec(line.sql, line.values);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // An existing file is replaced, and a short write counts as a failure.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

bool drawEan(const QString &out, const QString &digits, int scale)
{
    // zint works out the check digit itself. A missing program or a crash gives a negative result,
    // so it counts as failure too.
    return QProcess::execute(QStringLiteral("zint"),
                             {QStringLiteral("-b"), QStringLiteral("EANX"), QStringLiteral("-d"),
                              digits, QStringLiteral("--scale"), QString::number(scale),
                              QStringLiteral("-o"), out}) == 0;
}

void usePrivateRuntimeDir()
{
    // Static, so the directory lasts until the process ends and a second call reuses it.
    static QTemporaryDir dir;
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Child processes inherit the variable when they start, so this has to run before them.
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
}

} // namespace lintavo::test
