#pragma once

#include "cli/result_writer.h"
#include "platform/error.h"

#include <QString>
#include <QStringList>

namespace lintavo {

// A command line the program cannot run: the message says why.
class UsageError : public Error
{
public:
    using Error::Error;
};

// What a command line asks for.
struct CliCommand
{
    enum class Kind
    {
        Help,    // print text, succeed
        Version, // print text, succeed
        Lookup,
        Decode,  // read the codes of pictures, then look them up
        DbInit,  // make the tables of the configured database
        DbCopy,  // copy a data.db into it
        DbCheck, // say what it is and check it
        Import   // store an Open Food Facts export file's products
    };
    Kind kind = Kind::Help;
    QString text;

    QStringList codes;      // given as arguments
    bool readStdin = false; // "-" among the arguments
    QString inputFile;      // --input
    bool offline = false;
    int jobs = 4;
    OutputFormat format = OutputFormat::Text;

    QStringList images;    // decode: the pictures
    bool noLookup = false; // decode: print what was read, look nothing up
    QString copyFile;      // db copy: the data.db to copy

    QStringList importFiles;     // import: the files ("-": standard input)
    QStringList importCountries; // import --countries
    QString importPrefixes;      // import --prefixes, as given
    bool importUpdate = false;   // import --update: the deltas from the service
    bool importFull = false;     // import --full: the full export from the service
    bool importKeep = false;     // import --keep: downloaded files stay
};

// Reads the arguments (the program's name first). Raises UsageError.
CliCommand parseCommandLine(const QStringList &arguments);

} // namespace lintavo
