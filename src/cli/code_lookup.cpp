/*
 * Looks up codes piece by piece and writes each result as soon as it arrives, whether or not an
 * entry carries a code. The option parser registers the shared options before the command line is
 * parsed and turns them into checked values afterwards. The run then takes pieces from a supply
 * callback, passes their codes to one batch lookup and sends the results through a writer to the
 * output. The worst result decides the exit status, unless a failure or a signal outranks it.
 */
#include "cli/code_lookup.h"

#include "cli/command_output.h"
#include "cli/progress_line.h"
#include "cli/usage.h"
#include "core/app_core.h"

#include <QCommandLineParser>
#include <QScopeGuard>

#include <mutex>

namespace lintavo {

namespace {

QCommandLineOption offlineOption()
{
    return QCommandLineOption(QStringLiteral("offline"),
                              QStringLiteral("Только коды из базы данных, без интернета."));
}
QCommandLineOption jobsOption()
{
    return QCommandLineOption(
        QStringLiteral("jobs"),
        QStringLiteral("Сколько кодов искать в интернете одновременно (1–32, по умолчанию 4)."),
        QStringLiteral("N"), QStringLiteral("4"));
}
QCommandLineOption formatOption()
{
    return QCommandLineOption(
        QStringLiteral("format"),
        QStringLiteral("Вид вывода: text (для человека, по умолчанию), csv или json (JSON Lines)."),
        QStringLiteral("вид"), QStringLiteral("text"));
}

} // namespace

// The options have to be registered before the parser processes the command line, so this object
// is made first and read() is called after parsing. The parser is kept by reference and must
// outlive it.
SearchOptionParser::SearchOptionParser(QCommandLineParser &parser) : m_parser(parser)
{
    m_parser.addOptions({offlineOption(), jobsOption(), formatOption()});
}

SearchOptions SearchOptionParser::read() const
{
    SearchOptions search;
    search.offline = m_parser.isSet(QStringLiteral("offline"));
    // toInt clears ok for text that is not wholly a number, so "4x" is refused just like 0 or 33.
    // Without the option the value is the default "4", which passes the same check.
    bool ok = false;
    const QString jobs = m_parser.value(QStringLiteral("jobs"));
    search.jobs = jobs.toInt(&ok);
    if (!ok || search.jobs < 1 || search.jobs > 32)
        throw UsageError(QStringLiteral("--jobs: нужно число от 1 до 32, а не «%1»").arg(jobs));
    const QString kind = m_parser.value(QStringLiteral("format"));
    if (kind == u"text")
        search.format = OutputFormat::Text;
    else if (kind == u"csv")
        search.format = OutputFormat::Csv;
    else if (kind == u"json")
        search.format = OutputFormat::Json;
    else
        throw UsageError(QStringLiteral("--format: text, csv или json, а не «%1»").arg(kind));
    return search;
}

namespace {

// One piece of entries looked up, each result written as it comes, in the
// entries' order; an entry without a code (a picture without one) is
// written as it is. The worst exit status its results give.
int lookUpPiece(BatchLookup &batch, const std::vector<CodeResult> &entries,
                const std::function<void(const CodeResult &)> &write, CommandStreams &io)
{
    int status = 0;
    // Results are matched to entries by position alone, so the batch has to deliver them in the
    // order of codes. With entries [no code, A, no code, B] it gets [A, B]: entry 0 is written
    // first, A takes the image of entry 1, entry 2 follows at once, and B takes the image of entry
    // 3.
    size_t next = 0; // the entry the next result belongs to
    const auto take = [&](const CodeResult &result) {
        write(result);
        status = worseStatus(status, outcomeStatus(result.outcome));
    };
    const auto takeUncoded = [&] {
        for (; next < entries.size() && entries[next].code.isEmpty(); ++next)
            take(entries[next]);
    };
    QStringList codes;
    for (const CodeResult &entry : entries) {
        if (!entry.code.isEmpty())
            codes << entry.code;
    }
    takeUncoded();
    batch.run(
        codes,
        [&](const CodeResult &result) {
            CodeResult r = result;
            r.image = entries[next++].image;
            take(r);
            takeUncoded();
        },
        [&](const BatchProgress &state) {
            if (io.progress)
                io.progress->update(state);
        });
    takeUncoded();
    return status;
}

} // namespace

int lookUpEntries(const SearchOptions &search, const QString &dir, const EntrySupply &supply,
                  bool withImage, CommandStreams &io)
{
    const auto stopped = [&] { return io.stop && io.stop->load() != 0; };
    std::vector<CodeResult> entries;
    bool more = false;
    // The first piece is read before anything is written: input that is not
    // a list ends the run with nothing on the output.
    try {
        more = supply(entries);
    } catch (const Error &e) {
        writeError(io.err, e.message());
        return 2;
    }
    StreamSink sink(io.err);
    AppCore core(dir, sink);
    if (!core.openDatabase())
        return 2;
    core.loadTags();
    core.loadSettings();

    const std::unique_ptr<ResultWriter> writer = makeResultWriter(
        search.format, withImage ? ResultContent::CodesFromPictures : ResultContent::Codes);
    Output out(io.out);
    out.write(writer->header());
    const bool sharedTerminal = io.progress && io.progress->enabled() && io.outOnTerminal;
    qint64 written = 0;
    const auto write = [&](const CodeResult &result) {
        if (sharedTerminal)
            io.progress->finish();
        out.write(writer->format(result));
        ++written;
    };
    int found = 0; // the worst status of the results
    int status = 0;
    // Without the progress line (standard error piped), a wait for a
    // service's budget is said, so that a script's log shows why the run
    // pauses.
    std::mutex errLock;
    const auto budgets = core.sharedSourceState().budgets();
    // The notices refer to errLock and io, which belong to this call, while the limiters are
    // reached through the core's shared state. Declared after errLock, the guard clears the
    // notices before the mutex is destroyed, on a return and on an exception alike.
    const auto quietBudgets = qScopeGuard([&] {
        for (const auto &budget : budgets)
            budget.limiter->setWaitNotice({});
    });
    if (!(io.progress && io.progress->enabled())) {
        for (const auto &budget : budgets) {
            // The wait is rounded up to whole seconds: 1 ms is shown as 1 and 1500 ms as 2, so a
            // short wait is not announced as 0.
            budget.limiter->setWaitNotice([&io, &errLock, budget](std::chrono::milliseconds wait) {
                const std::lock_guard lock(errLock);
                writeError(io.err,
                           QStringLiteral("ожидание: %1 принимает не больше %2 запросов в минуту; "
                                          "следующий запрос через %3 с")
                               .arg(budget.title)
                               .arg(budget.limiter->perMinute())
                               .arg((wait.count() + 999) / 1000));
            });
        }
    }
    BatchLookup batch(core, {search.offline, search.jobs, io.stop});
    // A piece is looked up before more is tested, because the supply may return false together
    // with its last entries.
    while (true) {
        found = worseStatus(found, lookUpPiece(batch, entries, write, io));
        // The supply appends, so without this the entries already written would be looked up
        // again.
        entries.clear();
        if (!more || stopped())
            break;
        try {
            more = supply(entries);
        } catch (const Error &e) {
            if (io.progress)
                io.progress->finish();
            writeError(io.err, e.message());
            status = 2;
            break;
        }
    }
    if (io.progress)
        io.progress->finish();
    for (const QString &note : core.sharedSourceState().notes())
        writeError(io.err, note);
    // The order of these checks ranks the exit statuses: an output that failed gives 2 even after
    // a signal, then comes the signal (SIGINT, 2, gives 130; SIGTERM, 15, gives 143), then input
    // that broke off, and last the worst result.
    if (!out.finish(io.err))
        return 2;
    if (stopped()) {
        // The requests under way were ended: what was written is whole.
        writeError(
            io.err,
            QStringLiteral("поиск остановлен по сигналу; выведено результатов: %1").arg(written));
        return 128 + io.stop->load();
    }
    if (status != 0)
        return status;
    return found;
}

} // namespace lintavo
