#include "lookup/lookup_workflow.h"

#include "codes/gtin.h"
#include "codes/prefix.h"
#include "db/lookup_database.h"
#include "settings/settings.h"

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
// False when lines it had were not stored; raises DatabaseError.
bool storeLines(LookupDatabase &db, const QString &code, const Source &source,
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
        const int stored = answer.item ? db.replaceCode(code, company, *answer.item, &origin)
                                       : db.replaceLines(LineTable::Data, code, company, &origin);
        return stored > 0 || company.isEmpty();
    }
    if (answer.item) {
        const QList<TaggedLine> item = *answer.item + attribution;
        return db.replaceLines(LineTable::Item, code, item) > 0 || item.isEmpty();
    }
    return true;
}

// The same, the database's error kept in the result (the first one).
bool storeAnswer(LookupDatabase &db, const QString &code, const Source &source,
                 const SourceAnswer &answer, LookupResult &result)
{
    try {
        return storeLines(db, code, source, answer);
    } catch (const DatabaseError &e) {
        if (!result.storeError)
            result.storeError = e;
        return false;
    }
}

} // namespace

LookupResult LookupWorkflow::run(const QString &text, LookupProgress &progress)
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
    if (text.isEmpty())
        return result;
    m_running = true;
    auto cleanUp = qScopeGuard([this] { m_running = false; });
    QString code = cleanCode(text);

    int count = m_db.countLines(code); // raises after the SQL error box
    if (count < 1) {
        // Typed as printed under the bars (a UPC-A's 12 digits), stored as a
        // reader gave it: the product's one form.
        const QString canonical = canonicalCode(code);
        if (canonical != code) {
            if (const int stored = m_db.countLines(canonical); stored > 0) {
                code = canonical;
                count = stored;
            }
        }
    }
    result.code = code;
    progress.started();
    if (count > 0) {
        result.outcome = LookupOutcome::Stored;
        result.source = QStringLiteral("stored");
        result.show = true;
        return result;
    }
    if (!m_settings.get().UseLan) {
        result.outcome = LookupOutcome::NotSearched;
        result.title = QStringLiteral("Поиск..");
        result.message = notFoundMessage(code);
        result.clear = true;
        return result;
    }
    // Only a GTIN ever leaves the program: a piece of a scan, a mistyped
    // digit or a code of another kind is never sent to a service.
    if (!isGtin(code)) {
        result.outcome = LookupOutcome::Invalid;
        result.title = QStringLiteral("Поиск..");
        result.message = badCodeMessage(code);
        result.clear = true;
        return result;
    }

    progress.searching();
    result.show = true;
    ReportForm form;
    form.add(QStringLiteral("id_gtin"), code);
    // Whether a source knows the company, and whether the product is still
    // wanted from the next ones (it found and stored the company but no
    // product lines); a not-found message a source has of its own.
    bool known = false;
    bool productWanted = false;
    QString ownNotFound;
    std::optional<SourceAnswer> last;
    for (Source *source : m_sources) {
        if (!source->enabled())
            continue;
        if (known) {
            // Only the product; what happens here is only logged.
            if (!productWanted)
                break;
            const SourceAnswer answer = source->ask(code, Wanted::ProductOnly, progress);
            if (answer.status == SourceAnswer::Status::Found && answer.item)
                productWanted =
                    !storeAnswer(m_db, code, *source, answer, result) || answer.item->isEmpty();
            else if (answer.status != SourceAnswer::Status::NotFound)
                qCInfo(lcLookup) << source->name() << "product lookup of" << code
                                 << "failed:" << answer.message;
            continue;
        }
        SourceAnswer answer = source->ask(code, Wanted::Everything, progress);
        const bool stored = storeAnswer(m_db, code, *source, answer, result);
        result.answered = result.answered || answer.status == SourceAnswer::Status::Found ||
                          answer.status == SourceAnswer::Status::NotFound;
        result.storeFailed = result.storeFailed || !stored;
        if (answer.status == SourceAnswer::Status::NotFound && ownNotFound.isEmpty())
            ownNotFound = answer.message;
        if (answer.knowsCode) {
            known = true;
            productWanted = stored && answer.status == SourceAnswer::Status::Found &&
                            (!answer.item || answer.item->isEmpty());
            result.source = answer.answeredBy.isEmpty() ? source->name() : answer.answeredBy;
            result.sourceTitle =
                answer.answeredBy.isEmpty() ? source->title() : answer.answeredByTitle;
            result.outcome = LookupOutcome::Found;
            if (!stored) {
                qCWarning(lcLookup)
                    << "the lines of" << code << "from" << source->name() << "were not stored";
                result.outcome = LookupOutcome::Failed;
            } else if (answer.status == SourceAnswer::Status::Found && answer.reported) {
                for (const auto &[name, value] : answer.reportFields)
                    form.add(name, value);
                result.report = form;
            }
        }
        last = std::move(answer);
    }

    if (!last) {
        result.outcome = LookupOutcome::NotFound;
        result.title = QStringLiteral("Поиск..");
        result.message = notFoundMessage(code);
        return result;
    }
    switch (last->status) {
    case SourceAnswer::Status::Found:
        break;
    case SourceAnswer::Status::NotFound:
        result.outcome = LookupOutcome::NotFound;
        result.title = QStringLiteral("Поиск..");
        result.message = ownNotFound.isEmpty() ? notFoundMessage(code) : ownNotFound;
        break;
    case SourceAnswer::Status::Busy:
        result.outcome = LookupOutcome::ServiceBusy;
        result.title = QStringLiteral("Поиск..");
        result.message = last->message;
        break;
    case SourceAnswer::Status::Failed:
        result.outcome = LookupOutcome::Failed;
        // "Ошибка" is the title a message box without one gets on Windows.
        result.title = QStringLiteral("Ошибка");
        result.message = last->message;
        result.report.reset();
        break;
    }
    if (result.outcome != LookupOutcome::Found) {
        result.source.clear();
        result.sourceTitle.clear();
    }
    return result;
}

} // namespace lintavo
