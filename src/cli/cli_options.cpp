/*
 * Turns the program's arguments into one CliCommand in two stages: a top parser handles the
 * general options and finds the command's name, then that command's own parser reads the rest.
 * Nothing is printed here: help and version text go back in the result, and a wrong command line
 * is raised as UsageError.
 */
#include "cli/cli_options.h"

#include <QCommandLineParser>

namespace lintavo {

namespace {

QString programDescription()
{
    return QStringLiteral(
        "Расшифровка штрих-кодов товаров (EAN-13 и других GTIN) из командной "
        "строки.\n\nКоманды:\n  lookup   найти коды в базе данных и в интернете "
        "(lintavo-cli lookup --help)\n  decode   прочитать штрих-коды на картинках и "
        "найти их (lintavo-cli decode --help)\n  db       создать таблицы в базе данных, "
        "перенести в неё data.db, проверить её (lintavo-cli db --help)\n  import   "
        "записать в базу данных товары из выгрузки каталога (lintavo-cli import "
        "--help)");
}

} // namespace

CliCommand parseCommandLine(const QStringList &arguments)
{
    CliCommand command;

    QCommandLineParser top;
    top.setApplicationDescription(programDescription());
    const QCommandLineOption help = top.addHelpOption();
    const QCommandLineOption version = top.addVersionOption();
    top.addPositionalArgument(QStringLiteral("команда"),
                              QStringLiteral("lookup, decode, db или import"),
                              QStringLiteral("команда [параметры]"));
    // What follows the command is the command's own.
    top.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // Unlike process(), parse() does not print a message and end the program on an error, so the
    // caller decides how to report it.
    if (!top.parse(arguments))
        throw UsageError(top.errorText());
    // Help is tested before the version and before the check for a missing command, so it wins
    // when both options are given and needs no command.
    if (top.isSet(help)) {
        command.text = top.helpText();
        return command;
    }
    if (top.isSet(version)) {
        command.kind = CliCommand::Kind::Version;
        command.text = QStringLiteral("lintavo-cli 2.0\n");
        return command;
    }
    // The command's name stays first in this list, and the whole list goes to its parser. For
    // "lintavo-cli lookup --help" it holds "lookup" and "--help", and the top parser's own help
    // option stays unset.
    const QStringList rest = top.positionalArguments();
    if (rest.isEmpty())
        throw UsageError(QStringLiteral("не указана команда (lintavo-cli --help)"));
    const QString program = arguments.value(0);
    const QString &name = rest.first();
    // A command's --help fills the text, and the command line asks for help.
    QString &helpText = command.text;
    if (name == u"lookup") {
        command.kind = CliCommand::Kind::Lookup;
        command.lookup = parseLookupOptions(program, rest, helpText);
    } else if (name == u"decode") {
        command.kind = CliCommand::Kind::Decode;
        command.decode = parseDecodeOptions(program, rest, helpText);
    } else if (name == u"db") {
        command.kind = CliCommand::Kind::Db;
        command.db = parseDbOptions(program, rest, helpText);
    } else if (name == u"import") {
        command.kind = CliCommand::Kind::Import;
        command.import = parseImportOptions(program, rest, helpText);
    } else {
        throw UsageError(QStringLiteral("неизвестная команда: %1").arg(name));
    }
    // This must follow the branches, because it replaces the kind they have set.
    if (!helpText.isEmpty())
        command.kind = CliCommand::Kind::Help;
    return command;
}

} // namespace lintavo
