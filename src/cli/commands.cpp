/*
 * Turns a parsed command line into the object that carries it out; the text of help and version
 * needs no core and is written directly.
 */
#include "cli/commands.h"

#include "cli/command_output.h"

#include <utility>

namespace lintavo {

namespace {

// --help and --version: their text.
class TextCommand : public Command
{
public:
    explicit TextCommand(QString text) : m_text(std::move(text)) {}
    int run(CommandStreams &io) override
    {
        Output out(io.out);
        out.write(m_text.toUtf8());
        if (!out.finish(io.err))
            return 2;
        return 0;
    }

private:
    QString m_text;
};

} // namespace

std::unique_ptr<Command> makeCommand(const CliCommand &command, const QString &dir)
{
    // No default label, so a compiler that warns about unhandled enumerators points here when a
    // kind is added. Help and Version leave the switch and share the text command below.
    switch (command.kind) {
    case CliCommand::Kind::Lookup:
        return makeLookupCommand(command.lookup, dir);
    case CliCommand::Kind::Decode:
        return makeDecodeCommand(command.decode, dir);
    case CliCommand::Kind::Db:
        return makeDbCommand(command.db, dir);
    case CliCommand::Kind::Import:
        return makeImportCommand(command.import, dir);
    case CliCommand::Kind::Help:
    case CliCommand::Kind::Version:
        break;
    }
    return std::make_unique<TextCommand>(command.text);
}

} // namespace lintavo
