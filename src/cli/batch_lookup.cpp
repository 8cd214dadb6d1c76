#include "cli/batch_lookup.h"

#include "codes/gtin.h"
#include "codes/prefix.h"
#include "core/app_core.h"
#include "core/entered_code.h"
#include "platform/error.h"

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

// The online part of a batch, shared by its workers and the calling thread.
struct Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CodeResult> *results = nullptr;
    std::vector<EnteredCode> *entered = nullptr;
    std::vector<char> *ready = nullptr;
    std::vector<int> queue; // indexes of the codes to look up, each once
    std::atomic<size_t> next{0};
    // The codes done: how the time left is judged.
    std::atomic<int> done{0};
    LookupScope scope;
    const std::atomic<int> *stop = nullptr;
    int running = 0;
};

// What the command line says of a lookup's result.
void describe(CodeResult &r, const LookupResult &result, bool offline)
{
    r.valid = result.valid;
    const QString failure = result.error ? oneLine(result.error->message()) : QString();
    switch (result.outcome) {
    case LookupOutcome::Stored:
    case LookupOutcome::Found:
        if (!result.lines) {
            r.outcome = CodeOutcome::Database;
            r.error = failure;
            return;
        }
        r.source = result.source;
        r.sourceTitle = result.sourceTitle;
        r.company = result.lines->company;
        r.item = result.lines->item;
        r.outcome = CodeOutcome::Found;
        return;
    case LookupOutcome::NotSearched:
        if (!result.valid)
            break;
        r.outcome = CodeOutcome::NotFound;
        r.error = offline ? QStringLiteral("нет в базе данных")
                          : QStringLiteral("нет в базе данных; поиск в интернете выключен в "
                                           "настройках программы");
        return;
    case LookupOutcome::Invalid:
        break;
    case LookupOutcome::ServiceBusy:
    case LookupOutcome::Failed:
        r.outcome = result.error      ? CodeOutcome::Database
                    : result.answered ? CodeOutcome::NotFound
                                      : CodeOutcome::Unreachable;
        r.error = result.error ? failure : oneLine(result.message);
        return;
    case LookupOutcome::Unreadable:
    case LookupOutcome::Empty:
    case LookupOutcome::Busy:
    case LookupOutcome::Stopped:
        r.outcome = CodeOutcome::Database;
        r.error = failure.isEmpty() ? QStringLiteral("не обработан") : failure;
        return;
    case LookupOutcome::NotFound:
        r.outcome = CodeOutcome::NotFound;
        r.error = result.message.isEmpty() ? QStringLiteral("не найден") : oneLine(result.message);
        return;
    }
    r.outcome = CodeOutcome::Invalid;
    r.error = gtinProblem(r.code);
}

// A worker's lookups tell nothing while they run, and stop when the run is
// to stop (a signal): a request or a wait for a budget under way ends.
class StopWatch : public LookupProgress
{
public:
    explicit StopWatch(const std::atomic<int> *stop) : m_stop(stop) {}
    bool stopped() override { return m_stop && m_stop->load() != 0; }

private:
    const std::atomic<int> *m_stop;
};

// One worker: a lookup session of its own (its database connection and
// sources, sharing the run's request budgets), made and ended on its own
// thread; it takes the next code of the queue until none is left.
void work(AppCore &core, Shared &shared)
{
    std::unique_ptr<LookupSession> session;
    QString failure;
    try {
        session = core.openSession();
    } catch (const Error &e) {
        failure = oneLine(e.message());
    }
    StopWatch quiet(shared.stop);
    for (size_t k; (k = shared.next++) < shared.queue.size();) {
        const size_t index = size_t(shared.queue[k]);
        CodeResult r = (*shared.results)[index];
        if (session) {
            const LookupResult result = session->run((*shared.entered)[index], quiet, shared.scope);
            describe(r, result, !shared.scope.search);
        } else {
            r.error = failure;
            r.outcome = CodeOutcome::Database;
        }
        ++shared.done;
        const std::lock_guard lock(shared.mutex);
        (*shared.results)[index] = std::move(r);
        (*shared.ready)[index] = 1;
        shared.changed.notify_all();
    }
    const std::lock_guard lock(shared.mutex);
    --shared.running;
    shared.changed.notify_all();
}

// Each text read once (its code, the input it came from, its country); a
// code given twice is looked up once: the repeats wait for the first.
void readTexts(const QStringList &texts, std::vector<CodeResult> &out,
               std::vector<EnteredCode> &entered, std::vector<char> &ready,
               std::vector<int> &firstOf, std::vector<int> &queue)
{
    QHash<QString, int> seen;
    for (size_t i = 0; i < out.size(); ++i) {
        entered[i] = enteredCode(texts[qsizetype(i)]);
        CodeResult &r = out[i];
        r.code = entered[i].code;
        r.input = entered[i].input == r.code ? QString() : entered[i].input;
        r.country = CountryByPrefix(prefixOfCode(r.code));
        if (const auto it = seen.constFind(r.code); it != seen.cend()) {
            firstOf[i] = *it;
            ready[i] = 1; // taken from the first when its turn comes
            continue;
        }
        seen.insert(r.code, int(i));
        queue.push_back(int(i));
    }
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
    std::vector<EnteredCode> entered(n);
    std::vector<char> ready(n, 0);
    std::vector<int> firstOf(n, -1); // a repeated code: the index of its first
    Shared shared;
    shared.results = &out;
    shared.entered = &entered;
    shared.ready = &ready;
    shared.scope.search = !m_options.offline;
    shared.stop = m_options.stop;

    readTexts(codes, out, entered, ready, firstOf, shared.queue);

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
            // What the services' budgets need for the codes still to look up.
            const size_t taken = std::min(shared.next.load(), shared.queue.size());
            const qint64 left = qint64(shared.queue.size() - taken);
            state.budgetMs =
                shared.scope.search
                    ? m_core.sharedSourceState().timeForCodes(left, shared.done.load()).count()
                    : 0;
            progress(state);
        }
    }
    // Stopped: the workers take no further code.
    shared.next = shared.queue.size();
    for (auto &worker : workers)
        worker->wait();
}

} // namespace lintavo
