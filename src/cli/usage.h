#pragma once

#include "platform/error.h"

#include <QStringList>

class QCommandLineOption;
class QCommandLineParser;

namespace lintavo {

// A command line the program cannot run: the message says why.
class UsageError : public Error
{
public:
    using Error::Error;
};

// Reads a command's own arguments (rest, its name first) with its parser.
// True when they ask for its help, whose text helpText then holds. Raises
// UsageError.
bool parseOrHelp(QCommandLineParser &parser, const QCommandLineOption &help, const QString &program,
                 QStringList rest, QString &helpText);

} // namespace lintavo
