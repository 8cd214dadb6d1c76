#pragma once

#include "cli/code_lookup.h"

#include <QStringList>
#include <memory>

namespace lintavo {

class Command;

// lintavo-cli lookup: the codes named, those of standard input ("-") and
// of a file, looked up.
struct LookupOptions
{
    QStringList codes;      // given as arguments
    bool readStdin = false; // "-" among the arguments
    QString inputFile;      // --input
    SearchOptions search;
};

// Reads lookup's arguments (rest, "lookup" first); sets help to its help
// text when they ask for it. Raises UsageError.
LookupOptions parseLookupOptions(const QString &program, const QStringList &rest, QString &help);

std::unique_ptr<Command> makeLookupCommand(LookupOptions options, QString dir);

} // namespace lintavo
