#pragma once

#include <QStringList>
#include <memory>

namespace lintavo {

class Command;

// lintavo-cli import openfoodfacts: an export's products into the
// database, from files or downloaded from the service.
struct ImportOptions
{
    QString catalogue = QStringLiteral("openfoodfacts"); // whose export
    QStringList files;                                   // the files ("-": standard input)
    QStringList countries;                               // --countries
    QString prefixes;                                    // --prefixes, as given
    bool update = false;                                 // --update: the deltas from the service
    bool full = false;                                   // --full: the full export from the service
    bool keep = false;                                   // --keep: downloaded files stay
};

// Reads import's arguments (rest, "import" first); sets help to its help
// text when they ask for it. Raises UsageError.
ImportOptions parseImportOptions(const QString &program, const QStringList &rest, QString &help);

std::unique_ptr<Command> makeImportCommand(ImportOptions options, QString dir);

} // namespace lintavo
