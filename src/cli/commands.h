#pragma once

#include "cli/cli_options.h"
#include "cli/command.h"
#include "cli/command_output.h"

#include <QString>
#include <memory>

namespace lintavo {

// The command the parsed command line names, on the core of the program
// in dir (ending in a separator).
std::unique_ptr<Command> makeCommand(const CliCommand &command, const QString &dir);

} // namespace lintavo
