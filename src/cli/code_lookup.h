#pragma once

#include "cli/batch_lookup.h"
#include "cli/command.h"
#include "cli/result_writer.h"

#include <QString>
#include <functional>
#include <vector>

class QCommandLineParser;

namespace lintavo {

// How lookup and decode search: the options they share.
struct SearchOptions
{
    bool offline = false;                     // --offline
    int jobs = 4;                             // --jobs
    OutputFormat format = OutputFormat::Text; // --format
};

// The shared options on a command's parser, and read back from it.
class SearchOptionParser
{
public:
    explicit SearchOptionParser(QCommandLineParser &parser);
    // Raises UsageError.
    SearchOptions read() const;

private:
    QCommandLineParser &m_parser;
};

// The entries to look up, a piece at a time so that a list of any length
// is looked up in bounded memory: appends the next piece to entries; false
// when nothing is left. Raises Error (its message the whole line to show)
// when the input cannot be read.
using EntrySupply = std::function<bool(std::vector<CodeResult> &entries)>;

// The most codes of a list looked up at a time.
constexpr qsizetype kCodesAtATime = 10000;

// Looks the codes of the entries up and writes the results; an entry
// without a code (a picture without one) is written as it is, with its
// error. withImage: the entries came from pictures (lintavo-cli decode).
int lookUpEntries(const SearchOptions &search, const QString &dir, const EntrySupply &supply,
                  bool withImage, CommandStreams &io);

} // namespace lintavo
