#pragma once

#include "db/lookup_database.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

namespace lintavo {

class AppCore;

// How the lookup of a code ended, as scripts read it: the status field of
// JSON and CSV, and the exit status.
enum class CodeOutcome
{
    Found,       // stored, or a source knew it
    NotFound,    // asked, and nobody knows it (or only the database was asked)
    Invalid,     // no GTIN: never asked
    Unreachable, // no enabled source could be asked about it
    Database     // the database failed to read or store it
};

// The outcome's fixed name in JSON and CSV.
QString outcomeName(CodeOutcome outcome);
// The exit status it gives: 0, 1 (not found, invalid), 3 (unreachable) or
// 2 (the database); of several, the worst in the order 2, 3, 1, 0.
int outcomeStatus(CodeOutcome outcome);
int worseStatus(int a, int b);

// What the command line knows of one code once it has been looked up.
struct CodeResult
{
    QString code;       // the canonical form of the code asked for
    QString input;      // what was given, where it differs from code (a marking code
                        // without its serial, price and crypto parts, a UPC-A)
    bool valid = false; // digits, a GTIN's length and a correct check digit
    QString country;    // by the GS1 prefix; empty when no country has it
    QString source = QStringLiteral("none"); // stored, the name of a source, or none
    QString sourceTitle;                     // the source as people read it
    std::vector<StoredLine> company;
    std::vector<StoredLine> item;
    QString error; // empty when there is none
    QString image; // the picture the code was read from (lintavo-cli decode)
    CodeOutcome outcome = CodeOutcome::NotFound;

    bool found() const { return source != u"none"; }
};

// A message (a box's text, with its line breaks) as one line.
QString oneLine(const QString &text);

struct BatchProgress
{
    int done = 0;
    int total = 0;
    int found = 0;
    int failed = 0;
    // How long the services' request budgets need for the codes still to
    // be asked about online (ms): the time left is never less.
    qint64 budgetMs = 0;
};

// Looks codes up as the window does, many at a time: each text is read
// once (core/entered_code.h), each code looked up once by one of `jobs`
// workers, each with its own lookup session (its database connection,
// sharing the services' request budgets). The lookup decides everything
// (stored, invalid, not searched, asked); this is its queue and its
// output. No lookup report is sent.
class BatchLookup
{
public:
    struct Options
    {
        bool offline = false;
        int jobs = 4;
        // Set (by a signal handler) when the run is to stop: no result is
        // given after it; the workers end after the lookup they are in.
        const std::atomic<int> *stop = nullptr;
    };

    BatchLookup(AppCore &core, Options options);

    using ResultSink = std::function<void(const CodeResult &)>;
    using ProgressSink = std::function<void(const BatchProgress &)>;
    // Every result goes to results in input order, as soon as it and those
    // before it are done; progress is told after each result and now and
    // then while workers run. Both are called on the calling thread. A long
    // list is given in pieces, one run each: the progress counts them all;
    // a code repeated in a later piece is answered as the database then has
    // it.
    void run(const QStringList &codes, const ResultSink &results,
             const ProgressSink &progress = {});

private:
    AppCore &m_core;
    Options m_options;
    BatchProgress m_progress;
};

} // namespace lintavo
