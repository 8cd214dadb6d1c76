/*
 * Turns the SQL scripts among the program's resources into single statements for SQLite or
 * PostgreSQL. splitSqlScript does the cutting for both of the others: schemaStatements rewrites
 * statements so that they may run again, while builtTags reads the tag rows out of the tag script
 * as data. The pieces come trimmed and without comments, so a match at the start of a statement
 * holds even when a comment stood before it. Nothing here touches a database; running the
 * statements is left to the caller.
 */
#include "db/sql_script.h"

#include "platform/error.h"

#include <QFile>
#include <QRegularExpression>

namespace lintavo {

QStringList splitSqlScript(const QString &script)
{
    QStringList statements;
    QString current;
    auto flush = [&] {
        const QString statement = current.trimmed();
        if (!statement.isEmpty())
            statements << statement;
        current.clear();
    };
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (c == u'\'' || c == u'"') {
            // A quoted text or name, its quote doubled inside.
            const qsizetype start = i;
            for (++i; i < script.size(); ++i) {
                if (script.at(i) == c) {
                    // A doubled quote is stepped over as a pair: in 'it''s; ok' the scan goes on
                    // past the middle two, and the semicolon stays in the text.
                    if (i + 1 < script.size() && script.at(i + 1) == c)
                        ++i;
                    else
                        break;
                }
            }
            current += script.mid(start, i - start + 1);
        } else if (c == u'-' && i + 1 < script.size() && script.at(i + 1) == u'-') {
            while (i < script.size() && script.at(i) != u'\n')
                ++i;
            // The loop stops on the line feed, which the outer ++i then skips; this one takes its
            // place and keeps the words around the comment apart.
            current += u'\n';
        } else if (c == u';') {
            flush();
        } else {
            current += c;
        }
    }
    // The last statement need not end in a semicolon.
    flush();
    return statements;
}

namespace {

QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Не удаётся прочитать %1.").arg(path));
    return QString::fromUtf8(file.readAll());
}

} // namespace

QStringList schemaStatements(DatabaseTarget::Kind kind)
{
    const bool postgres = kind == DatabaseTarget::Kind::PostgreSQL;
    QStringList out;
    const QStringList files{QStringLiteral(":/db/schema.sql"), QStringLiteral(":/db/tags.sql")};
    static const QRegularExpression control(QStringLiteral("^(BEGIN|COMMIT)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QString &file : files) {
        for (QString statement : splitSqlScript(resourceText(file))) {
            if (control.match(statement).hasMatch())
                continue; // the caller's transaction holds them all
            // Both prefixes are 13 characters long, so the words land just before the name: CREATE
            // TABLE IF NOT EXISTS tag. The match is case-sensitive and wants single spaces; a
            // statement spelled otherwise passes unchanged.
            if (statement.startsWith(u"CREATE TABLE "))
                statement.insert(13, QStringLiteral("IF NOT EXISTS "));
            else if (statement.startsWith(u"CREATE INDEX "))
                statement.insert(13, QStringLiteral("IF NOT EXISTS "));
            else if (statement.startsWith(u"INSERT INTO "))
                statement += QStringLiteral(" ON CONFLICT DO NOTHING");
            // The history reads the newest dates first and codes never
            // viewed last: PostgreSQL sorts missing dates first unless told,
            // and its index has to be in the order the statement reads.
            if (postgres && statement.contains(u"data_by_date"))
                statement.replace(QStringLiteral("(data, gtin)"),
                                  QStringLiteral("(data DESC NULLS LAST, gtin DESC)"));
            out << statement;
        }
    }
    return out;
}

std::vector<TTag> builtTags(const QString &prefix)
{
    // One row per statement: INSERT INTO tag VALUES (id, 'name', 'info').
    static const QRegularExpression row(QStringLiteral(
        "^INSERT INTO tag VALUES \\((\\d+), '((?:[^']|'')*)', '((?:[^']|'')*)'\\)$"));
    std::vector<TTag> out;
    for (const QString &statement : splitSqlScript(resourceText(QStringLiteral(":/db/tags.sql")))) {
        const QRegularExpressionMatch m = row.match(statement);
        if (!m.hasMatch())
            continue;
        // The pattern captures quotes still doubled as in the script; 'a''b' becomes a'b here.
        TTag tag{m.captured(1).toInt(),
                 m.captured(2).replace(QStringLiteral("''"), QStringLiteral("'")),
                 m.captured(3).replace(QStringLiteral("''"), QStringLiteral("'"))};
        if (tag.name.startsWith(prefix))
            out.push_back(std::move(tag));
    }
    return out;
}

} // namespace lintavo
