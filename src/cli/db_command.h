#pragma once

#include <QString>
#include <memory>

namespace lintavo {

class Command;

// lintavo-cli db init | copy FILE | check, on the database lintavo.ini
// names.
struct DbOptions
{
    enum class Verb
    {
        Init,  // make the tables of the configured database
        Copy,  // copy a data.db into it
        Check, // say what it is and check it
    };
    Verb verb = Verb::Check;
    QString copyFile; // copy: the data.db to copy
};

// Reads db's arguments (rest, "db" first); sets help to its help text when
// they ask for it. Raises UsageError.
DbOptions parseDbOptions(const QString &program, const QStringList &rest, QString &help);

std::unique_ptr<Command> makeDbCommand(DbOptions options, QString dir);

} // namespace lintavo
