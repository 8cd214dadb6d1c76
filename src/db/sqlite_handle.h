#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

// What the code that talks to SQLite's own interface on Qt's connection
// shares: the connection's handle and binding without copies.
namespace lintavo::sqlite {

// The handle of Qt's SQLite connection; nullptr when it has none.
inline sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

// Bound without a copy: the text must outlive the statement's run, so a
// temporary is refused.
inline void bindText(sqlite3_stmt *s, int index, const QByteArray &text)
{
    sqlite3_bind_text(s, index, text.constData(), int(text.size()), SQLITE_STATIC);
}
void bindText(sqlite3_stmt *s, int index, QByteArray &&text) = delete;

inline QByteArray columnText(sqlite3_stmt *s, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
    return text ? QByteArray(text, sqlite3_column_bytes(s, column)) : QByteArray();
}

} // namespace lintavo::sqlite
