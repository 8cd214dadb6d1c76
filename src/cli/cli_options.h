#pragma once

#include "cli/db_command.h"
#include "cli/decode_command.h"
#include "cli/import_command.h"
#include "cli/lookup_command.h"
#include "cli/usage.h"

#include <QString>

namespace lintavo {

// What a command line asks for: the command and its own options.
struct CliCommand
{
    enum class Kind
    {
        Help,    // print text, succeed
        Version, // print text, succeed
        Lookup,
        Decode, // read the codes of pictures, then look them up
        Db,     // init, copy or check the configured database
        Import  // store an export file's products
    };
    Kind kind = Kind::Help;
    QString text; // Help and Version: what is printed

    LookupOptions lookup;
    DecodeOptions decode;
    DbOptions db;
    ImportOptions import;
};

// Reads the arguments (the program's name first). Raises UsageError.
CliCommand parseCommandLine(const QStringList &arguments);

} // namespace lintavo
