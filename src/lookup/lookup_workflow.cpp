#include "lookup/lookup_workflow.h"

#include "codes/gtin.h"
#include "codes/prefix.h"
#include "settings/settings.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcLookup, "lintavo.lookup", QtWarningMsg)

namespace lintavo {

QString notFoundMessage(const QString &code)
{
    return QStringLiteral("Детальная информация по товару не найдена.\r\n"
                          "Страна происхождения - ") +
           CountryByPrefix(prefixOfCode(code));
}

QString badCodeMessage(const QString &code)
{
    QString text = QStringLiteral("Неверные или пропущенные символы кода");
    const qsizetype n = code.size();
    if (n == 8 || n == 12 || n == 13 || n == 14)
        text += QStringLiteral("\r\n") + gtinProblem(code);
    return text;
}

LookupWorkflow::LookupWorkflow(LookupDatabase &db, const SettingsModel &settings,
                               std::vector<Source *> sources)
    : m_db(db), m_settings(settings), m_sources(std::move(sources))
{
}

namespace {

// Stores what an answer carries: its company lines (with its attribution)
// and its product lines, both in one transaction where it has both; the
// attribution goes with the product lines where it has no company lines.
// Lines of tags the dictionary lacks, or left empty, are not stored: an
// answer of only such lines stores none, and that is no failure. Raises
// DatabaseError.
void storeLines(LookupDatabase &db, const QString &code, const Source &source,
                const SourceAnswer &answer)
{
    const QList<TaggedLine> attribution =
        answer.attribution ? QList{*answer.attribution} : QList<TaggedLine>();
    if (answer.company) {
        const QList<TaggedLine> company = *answer.company + attribution;
        // The company lines are the source's: an import of another never
        // touches them, and one of the same replaces them only with newer.
        const LineOrigin origin{answer.answeredBy.isEmpty() ? source.name() : answer.answeredBy,
                                answer.documentTime};
        if (answer.item)
            db.replaceCode(code, company, *answer.item, &origin);
        else
            db.replaceLines(LineTable::Data, code, company, &origin);
    } else if (answer.item) {
        db.replaceLines(LineTable::Item, code, *answer.item + attribution);
    }
}

// The same, the database's error kept in the result (the first one); false
// when the answer's lines were not stored.
bool storeAnswer(LookupDatabase &db, const QString &code, const Source &source,
                 const SourceAnswer &answer, LookupResult &result)
{
    try {
        storeLines(db, code, source, answer);
        return true;
    } catch (const DatabaseError &e) {
        qCWarning(lcLookup) << "the lines of" << code << "from" << source.name()
                            << "were not stored:" << e.message();
        if (!result.error)
            result.error = e;
        return false;
    }
}

void setBox(LookupResult &result, const QString &title, const QString &message)
{
    result.title = title;
    result.message = message;
}

} // namespace

LookupResult LookupWorkflow::run(const QString &code, LookupProgress &progress,
                                 const LookupScope &scope)
{
    LookupResult result;
    // One lookup at a time. While a lookup runs, pending events are let
    // through without user input (the window queues it), so a second request
    // can only come from a timer or a message of the program; it is refused
    // here and nothing happens.
    if (m_running) {
        result.outcome = LookupOutcome::Busy;
        return result;
    }
    if (code.isEmpty())
        return result;
    m_running = true;
    auto cleanUp = qScopeGuard([this] { m_running = false; });
    result.code = code;
    result.valid = isGtin(code);

    int count = 0;
    try {
        count = m_db.countLines(code);
    } catch (const DatabaseError &e) {
        result.outcome = LookupOutcome::Unreadable;
        result.error = e;
        return result;
    }
    progress.started();
    if (count > 0) {
        result.outcome = LookupOutcome::Stored;
        result.source = QStringLiteral("stored");
        result.show = true;
    } else if (!scope.search || !m_settings.get().UseLan) {
        result.outcome = LookupOutcome::NotSearched;
        setBox(result, QStringLiteral("Поиск.."), notFoundMessage(code));
        result.clear = true;
    } else if (!result.valid) {
        // Only a GTIN ever leaves the program: a piece of a scan, a mistyped
        // digit or a code of another kind is never sent to a service.
        result.outcome = LookupOutcome::Invalid;
        setBox(result, QStringLiteral("Поиск.."), badCodeMessage(code));
        result.clear = true;
    } else {
        progress.searching();
        result.show = true;
        askSources(code, progress, result);
    }
    if (result.show)
        readBack(result);
    return result;
}

void LookupWorkflow::readBack(LookupResult &result)
{
    try {
        result.lines = m_db.readCode(result.code);
    } catch (const DatabaseError &e) {
        if (!result.error)
            result.error = e;
        return;
    }
    // The lines are read: a viewed date that cannot be stamped loses none.
    try {
        m_db.stampViewed(result.code);
    } catch (const DatabaseError &e) {
        result.viewedError = e;
    }
}

namespace {

// The front end's progress, the lookup's time added to its stop: every
// source's requests end when the one deadline of the lookup has passed.
class BoundedProgress : public LookupProgress
{
public:
    BoundedProgress(LookupProgress &inner, int deadlineMs)
        : m_inner(inner), m_deadline(deadlineMs > 0 ? QDeadlineTimer(deadlineMs)
                                                    : QDeadlineTimer(QDeadlineTimer::Forever))
    {
    }
    void started() override { m_inner.started(); }
    void searching() override { m_inner.searching(); }
    void stepStarted(const QString &caption) override { m_inner.stepStarted(caption); }
    void requestReturned(const QString &caption) override { m_inner.requestReturned(caption); }
    void codeFound(const QString &code) override { m_inner.codeFound(code); }
    bool stopped() override { return stoppedByUser() || timeIsUp(); }

    bool stoppedByUser()
    {
        m_userStop = m_userStop || m_inner.stopped();
        return m_userStop;
    }
    bool timeIsUp() const { return m_deadline.hasExpired(); }

private:
    LookupProgress &m_inner;
    QDeadlineTimer m_deadline;
    bool m_userStop = false;
};

} // namespace

void LookupWorkflow::askSources(const QString &code, LookupProgress &frontEnd, LookupResult &result)
{
    BoundedProgress progress(frontEnd, m_deadlineMs);
    ReportForm form;
    form.add(QStringLiteral("id_gtin"), code);
    // Whether a source knows the company, and whether the product is still
    // wanted from the next ones (it found and stored the company but no
    // product lines); a not-found message a source has of its own; the
    // sources that could not be asked, a line each.
    bool known = false;
    bool productWanted = false;
    QString ownNotFound;
    QStringList unasked;
    std::optional<SourceAnswer> last;
    for (Source *source : m_sources) {
        if (!source->enabled())
            continue;
        if (progress.stopped())
            break;
        if (known) {
            // Only the product, where the one that knows the company has none.
            if (!productWanted)
                break;
            productWanted = askProduct(*source, code, progress, result);
            continue;
        }
        SourceAnswer answer = source->ask(code, Wanted::Everything, progress);
        bool stored = storeAnswer(m_db, code, *source, answer, result);
        if (answer.status == SourceAnswer::Status::NotFound && ownNotFound.isEmpty())
            ownNotFound = answer.message;
        if (answer.knowsCode) {
            if (stored && answer.productFollows)
                stored = askOwnProduct(*source, code, progress, answer, result);
            known = true;
            productWanted = stored && answer.status == SourceAnswer::Status::Found &&
                            (!answer.item || answer.item->isEmpty());
            result.source = answer.answeredBy.isEmpty() ? source->name() : answer.answeredBy;
            result.sourceTitle =
                answer.answeredBy.isEmpty() ? source->title() : answer.answeredByTitle;
            result.outcome = stored ? LookupOutcome::Found : LookupOutcome::Failed;
            if (stored && answer.status == SourceAnswer::Status::Found && answer.reported) {
                for (const auto &[name, value] : answer.reportFields)
                    form.add(name, value);
                result.report = form;
            }
        }
        if (answer.status == SourceAnswer::Status::Failed && !answer.unreachable.isEmpty())
            unasked << unaskedLine(*source, answer, progress.timeIsUp());
        // A source whose own product step failed could not be asked after all.
        result.answered = result.answered || answer.status == SourceAnswer::Status::Found ||
                          answer.status == SourceAnswer::Status::NotFound;
        last = std::move(answer);
    }
    if (progress.stoppedByUser()) {
        // Stopped by the user: no box, no report, nothing more shown.
        result.outcome = LookupOutcome::Stopped;
        result.source.clear();
        result.sourceTitle.clear();
        result.report.reset();
        result.show = false;
        result.clear = true;
        return;
    }
    finish(last, ownNotFound, result);
    // The box names what could not be asked, under its own text.
    if (!unasked.isEmpty() && !result.message.isEmpty())
        result.message += QStringLiteral("\r\n") + unasked.join(QStringLiteral("\r\n"));
}

QString LookupWorkflow::unaskedLine(const Source &source, const SourceAnswer &answer,
                                    bool timeIsUp) const
{
    return source.title() + QStringLiteral(": ") +
           (timeIsUp ? QStringLiteral("нет ответа за %1 с").arg((m_deadlineMs + 999) / 1000)
                     : answer.unreachable);
}

bool LookupWorkflow::askProduct(Source &source, const QString &code, LookupProgress &progress,
                                LookupResult &result)
{
    // What happens here is only logged: the company is known already.
    const SourceAnswer answer = source.ask(code, Wanted::ProductOnly, progress);
    if (answer.status == SourceAnswer::Status::Found && answer.item)
        return !storeAnswer(m_db, code, source, answer, result) || answer.item->isEmpty();
    if (answer.status != SourceAnswer::Status::NotFound)
        qCInfo(lcLookup) << source.name() << "product lookup of" << code
                         << "failed:" << answer.message;
    return true;
}

bool LookupWorkflow::askOwnProduct(Source &source, const QString &code, LookupProgress &progress,
                                   SourceAnswer &answer, LookupResult &result)
{
    // Once the company lines are stored: the step's failure keeps them and
    // stores no product line.
    const SourceAnswer product = source.ask(code, Wanted::ProductOnly, progress);
    answer.status = product.status;
    answer.message = product.message;
    answer.unreachable = product.unreachable;
    answer.item = product.item;
    answer.reportFields += product.reportFields;
    return product.status != SourceAnswer::Status::Found ||
           storeAnswer(m_db, code, source, product, result);
}

void LookupWorkflow::finish(const std::optional<SourceAnswer> &last, const QString &ownNotFound,
                            LookupResult &result) const
{
    const QString &code = result.code;
    if (!last) {
        result.outcome = LookupOutcome::NotFound;
        setBox(result, QStringLiteral("Поиск.."), notFoundMessage(code));
        return;
    }
    switch (last->status) {
    case SourceAnswer::Status::Found:
        break;
    case SourceAnswer::Status::NotFound:
        result.outcome = LookupOutcome::NotFound;
        setBox(result, QStringLiteral("Поиск.."),
               ownNotFound.isEmpty() ? notFoundMessage(code) : ownNotFound);
        break;
    case SourceAnswer::Status::Busy:
        result.outcome = LookupOutcome::ServiceBusy;
        setBox(result, QStringLiteral("Поиск.."), last->message);
        break;
    case SourceAnswer::Status::Failed:
        result.outcome = LookupOutcome::Failed;
        // "Ошибка" is the title a message box without one gets on Windows.
        setBox(result, QStringLiteral("Ошибка"), last->message);
        result.report.reset();
        break;
    }
    if (result.outcome != LookupOutcome::Found) {
        result.source.clear();
        result.sourceTitle.clear();
    }
}

} // namespace lintavo
