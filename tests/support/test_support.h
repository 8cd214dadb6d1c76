#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

class QSqlDatabase;

namespace lintavo::test {

// A temporary executable directory holding a copy of the built data.db and
// a lintavo.ini that turns Open Food Facts off.
class ExeDir
{
public:
    ExeDir();
    // The directory with its trailing separator, as the program passes it.
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString file(const QString &name) const { return path() + name; }
    // Runs a statement on the copy of data.db (for fixtures).
    void exec(const QString &sql, const QVariantList &values = {}) const;
    // Adds one line; table is "data" or "item"; date only for "data".
    void addLine(const QString &table, const QString &code, int tag, const QString &value,
                 const QString &date = {}) const;
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// A control of a window, found by its object name (the names the program's
// forms give them); a missing one ends the test run.
template <class T> T *child(const QObject &root, const QString &name)
{
    T *found = root.findChild<T *>(name);
    if (!found)
        qFatal("no control named %s", qPrintable(name));
    return found;
}

// The statement that adds one line to "data" (with its date; none when
// empty) or "item", and its values.
struct LineInsert
{
    QString sql;
    QVariantList values;
};
LineInsert lineInsert(const QString &table, const QString &code, int tag, const QString &value,
                      const QString &date = {});

// Writes a fixture file; a failure ends the test run.
void writeFile(const QString &path, const QByteArray &bytes);

// Draws an EAN-13 (12 digits given) or EAN-8 (7 digits) into a PNG with
// zint, an encoder independent of the program's reader.
bool drawEan(const QString &out, const QString &digits, int scale = 3);

// Points XDG_RUNTIME_DIR at a private 0700 directory for the test run.
void usePrivateRuntimeDir();

} // namespace lintavo::test
