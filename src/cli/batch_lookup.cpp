#include "cli/batch_lookup.h"

#include "codes/gtin.h"
#include "codes/prefix.h"
#include "core/app_core.h"
#include "core/entered_code.h"
#include "platform/error.h"
#include "platform/message_sink.h"

#include <QHash>
#include <QLoggingCategory>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcBatch, "lintavo.batch", QtWarningMsg)

namespace lintavo {

namespace {

// The stored lines of a found code, its viewed date stamped as the window's
// display does. False (with the error set) when they cannot be read.
bool readStored(LookupDatabase &db, CodeResult &r)
{
    LookupDatabase::StoredCode stored = db.readCode(r.code);
    if (!stored.company || !stored.item) {
        r.error = oneLine(db.lastError());
        return false;
    }
    r.company = std::move(*stored.company);
    r.item = std::move(*stored.item);
    // The lines are read: a viewed date that cannot be stamped loses none.
    try {
        db.stampViewed(r.code);
    } catch (const DatabaseError &e) {
        qCWarning(lcBatch) << "viewed date of" << r.code << "not stamped:" << e.message();
    }
    return true;
}

// The online part of a batch, shared by its workers and the calling thread.
struct Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CodeResult> *results = nullptr;
    std::vector<char> *ready = nullptr;
    std::vector<int> queue; // indexes of the codes to look up online
    std::atomic<size_t> next{0};
    int running = 0;
};

// How a lookup that gave no lines ended: a failure of the database (raised,
// or lines that could not be stored), a code unknown to a source that was
// asked, or one no source could be asked about.
CodeOutcome outcomeOf(const LookupResult &result, bool raised)
{
    if (raised || result.storeFailed)
        return CodeOutcome::Database;
    switch (result.outcome) {
    case LookupOutcome::Invalid:
        return CodeOutcome::Invalid;
    case LookupOutcome::ServiceBusy:
    case LookupOutcome::Failed:
        return result.answered ? CodeOutcome::NotFound : CodeOutcome::Unreachable;
    default:
        return CodeOutcome::NotFound;
    }
}

// One worker: a lookup session of its own (its database connection and
// sources, sharing the run's request budgets), made and ended on its own
// thread.
void work(AppCore &core, Shared &shared)
{
    class Sink : public MessageSink
    {
    public:
        QString last;
        void showInformation(const QString &, const QString &text) override
        {
            last = oneLine(text);
        }
    } sink;
    const std::unique_ptr<LookupSession> session = core.openSession(sink);
    LookupProgress quiet;

    for (size_t k; (k = shared.next++) < shared.queue.size();) {
        const int index = shared.queue[k];
        CodeResult r = (*shared.results)[size_t(index)];
        if (!session) {
            r.error = sink.last;
            r.outcome = CodeOutcome::Database;
        } else {
            sink.last.clear();
            LookupResult result;
            QString error;
            bool raised = false;
            try {
                result = session->run(r.code, quiet);
            } catch (const std::exception &e) {
                error = oneLine(errorMessage(e));
                raised = true;
            }
            if (!result.source.isEmpty()) { // stored, or found by a source
                r.source = result.source;
                r.sourceTitle = result.sourceTitle;
                r.outcome = CodeOutcome::Found;
                if (!readStored(session->database(), r)) {
                    r.source = QStringLiteral("none");
                    r.sourceTitle.clear();
                    r.outcome = CodeOutcome::Database;
                }
            } else {
                // What the window would show in a box.
                if (error.isEmpty() && result.storeError)
                    error = oneLine(result.storeError->message());
                if (error.isEmpty())
                    error = oneLine(result.message);
                if (error.isEmpty())
                    error = sink.last;
                r.outcome = outcomeOf(result, raised);
                r.error = error.isEmpty() && r.outcome == CodeOutcome::NotFound
                              ? QStringLiteral("не найден")
                              : error;
            }
        }
        const std::lock_guard lock(shared.mutex);
        (*shared.results)[size_t(index)] = std::move(r);
        (*shared.ready)[size_t(index)] = 1;
        shared.changed.notify_all();
    }
    const std::lock_guard lock(shared.mutex);
    --shared.running;
    shared.changed.notify_all();
}

// The code of an input line: a scanner's text (a marking code, an element
// string, a Digital Link) gives its GTIN; digits their canonical form.
void setCode(CodeResult &r, const QString &text)
{
    const EnteredCode entered = enteredCode(text);
    r.code = entered.scanned ? entered.code : canonicalCode(entered.code);
    r.input = entered.input;
    if (r.input == r.code)
        r.input.clear();
}

} // namespace

QString outcomeName(CodeOutcome outcome)
{
    switch (outcome) {
    case CodeOutcome::Found:
        return QStringLiteral("found");
    case CodeOutcome::NotFound:
        break;
    case CodeOutcome::Invalid:
        return QStringLiteral("invalid");
    case CodeOutcome::Unreachable:
        return QStringLiteral("unreachable");
    case CodeOutcome::Database:
        return QStringLiteral("database");
    }
    return QStringLiteral("not found");
}

int outcomeStatus(CodeOutcome outcome)
{
    switch (outcome) {
    case CodeOutcome::Found:
        return 0;
    case CodeOutcome::NotFound:
    case CodeOutcome::Invalid:
        break;
    case CodeOutcome::Unreachable:
        return 3;
    case CodeOutcome::Database:
        return 2;
    }
    return 1;
}

int worseStatus(int a, int b)
{
    const auto rank = [](int status) { return status == 2 ? 3 : status == 3 ? 2 : status; };
    return rank(a) >= rank(b) ? a : b;
}

QString oneLine(const QString &text)
{
    // simplified() folds CR LF and every other white space run to one space.
    return text.simplified();
}

BatchLookup::BatchLookup(AppCore &core, Options options) : m_core(core), m_options(options) {}

void BatchLookup::run(const QStringList &codes, const ResultSink &results,
                      const ProgressSink &progress)
{
    size_t n = size_t(codes.size());
    const auto stopped = [this] { return m_options.stop && m_options.stop->load() != 0; };
    std::vector<CodeResult> out(n);
    std::vector<char> ready(n, 0);
    std::vector<int> firstOf(n, -1); // a repeated code: the index of its first
    Shared shared;
    shared.results = &out;
    shared.ready = &ready;
    LookupDatabase &db = m_core.database();
    const bool searchOnline = !m_options.offline && m_core.settings().get().UseLan;

    // Every code is checked, and the stored ones answered, before any
    // request goes out.
    QHash<QString, int> seen;
    for (size_t i = 0; i < n; ++i) {
        if (stopped()) {
            n = i; // nothing after this is answered
            break;
        }
        CodeResult &r = out[i];
        setCode(r, codes[qsizetype(i)]);
        r.country = CountryByPrefix(prefixOfCode(r.code));
        // The window's rule: 8 digits may be a UPC-E as well as an EAN-8.
        r.valid = isGtin(r.code);
        if (!r.valid) {
            r.error = gtinProblem(r.code);
            r.outcome = CodeOutcome::Invalid;
            ready[i] = 1;
            continue;
        }
        if (const auto it = seen.constFind(r.code); it != seen.cend()) {
            firstOf[i] = *it;
            ready[i] = 1; // taken from the first when its turn comes
            continue;
        }
        seen.insert(r.code, int(i));
        int count = 0;
        try {
            count = db.countLines(r.code);
        } catch (const std::exception &e) {
            r.error = oneLine(errorMessage(e));
            r.outcome = CodeOutcome::Database;
            ready[i] = 1;
            continue;
        }
        if (count > 0) {
            if (readStored(db, r)) {
                r.source = QStringLiteral("stored");
                r.outcome = CodeOutcome::Found;
            } else {
                r.outcome = CodeOutcome::Database;
            }
            ready[i] = 1;
        } else if (!searchOnline) {
            r.error = m_options.offline
                          ? QStringLiteral("нет в базе данных")
                          : QStringLiteral("нет в базе данных; поиск в интернете выключен в "
                                           "настройках программы");
            ready[i] = 1;
        } else {
            shared.queue.push_back(int(i));
        }
    }

    std::vector<std::unique_ptr<QThread>> workers;
    const int jobs = std::clamp(m_options.jobs, 1, 32);
    const int workerCount = std::min(jobs, int(shared.queue.size()));
    shared.running = workerCount;
    for (int w = 0; w < workerCount; ++w) {
        workers.emplace_back(QThread::create([this, &shared] { work(m_core, shared); }));
        workers.back()->start();
    }

    BatchProgress &state = m_progress;
    state.total += int(n);
    size_t emitted = 0;
    while (emitted < n && !stopped()) {
        std::vector<CodeResult> batch;
        {
            std::unique_lock lock(shared.mutex);
            if (!ready[emitted])
                shared.changed.wait_for(lock, std::chrono::milliseconds(200));
            if (emitted < n && !ready[emitted] && shared.running == 0) {
                qCWarning(lcBatch) << "no answer for" << out[emitted].code;
                out[emitted].error = QStringLiteral("не обработан");
                ready[emitted] = 1;
            }
            // A repeated code is answered as its first occurrence was.
            for (; emitted < n && ready[emitted]; ++emitted) {
                batch.push_back(out[firstOf[emitted] >= 0 ? size_t(firstOf[emitted]) : emitted]);
                batch.back().input = out[emitted].input; // as this line gave it
            }
        }
        for (const CodeResult &r : batch) {
            if (stopped())
                break;
            ++state.done;
            (r.found() ? state.found : state.failed) += 1;
            results(r);
        }
        if (progress) {
            const size_t taken = std::min(shared.next.load(), shared.queue.size());
            state.budgetMs = m_core.sharedSourceState()
                                 .timeForRequests(qint64(shared.queue.size() - taken))
                                 .count();
            progress(state);
        }
    }
    // Stopped: the workers take no further code.
    shared.next = shared.queue.size();
    for (auto &worker : workers)
        worker->wait();
}

} // namespace lintavo
