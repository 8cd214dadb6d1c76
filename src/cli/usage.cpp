/*
 * Parses one command's arguments and tells a help request from a run, throwing when they do not
 * parse.
 */
#include "cli/usage.h"

#include <QCommandLineParser>

namespace lintavo {

bool parseOrHelp(QCommandLineParser &parser, const QCommandLineOption &help, const QString &program,
                 QStringList rest, QString &helpText)
{
    // parse() takes the first element as the program's name and does not read it as an argument.
    rest.prepend(program);
    if (!parser.parse(rest))
        throw UsageError(parser.errorText());
    if (!parser.isSet(help))
        return false;
    helpText = parser.helpText();
    return true;
}

} // namespace lintavo
