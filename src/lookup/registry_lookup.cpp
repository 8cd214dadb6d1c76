/*
 * Carries out the registry steps of a lookup and sends the report. Both lookups take the same
 * path: call the registry, tell the observer, parse the answer, add its fields to the caller's
 * form, then replace the stored lines. The form gathers fields across calls, and exceptions pass
 * through to the caller.
 */
#include "lookup/registry_lookup.h"

#include "db/lookup_database.h"
#include "gepir/answer_mapping.h"
#include "gepir/gepir_call.h"
#include "net/http_client.h"
#include "settings/settings.h"
#include "webservice/lookup_report.h"
#include "webservice/report_form.h"

#include <QDomDocument>

namespace lintavo {

namespace {

void addToReport(ReportForm &form, const RegistryAnswer &answer)
{
    for (const auto &[name, value] : answer.reportFields)
        form.add(name, value);
}

} // namespace

RegistryLookup::RegistryLookup(LookupDatabase &db, const SettingsModel &settings,
                               SystemConfig config)
    : m_db(db), m_settings(settings), m_config(std::move(config))
{
}

int RegistryLookup::LookupParty(const QString &code, ReportForm &form, StepObserver &observer)
{
    QDomDocument document;
    CallGepir(QStringLiteral("GetPartyByGTIN"), document, code, m_config, m_settings.get().proxy());
    observer.requestReturned(QStringLiteral("Поиск."));
    // The observer hears of a known code while parsing is still going on, so before any line is
    // stored.
    const RegistryAnswer answer =
        parsePartyAnswer(document, m_db.tags(), [&] { observer.codeFound(code); });
    addToReport(form, answer);
    // An answer without data lines leaves the table's present lines untouched.
    if (answer.lines)
        m_db.ReplaceLines(LineTable::Data, code, *answer.lines);
    return answer.returnCode;
}

bool RegistryLookup::LookupItem(const QString &code, ReportForm &form, StepObserver &observer)
{
    QDomDocument document;
    CallGepir(QStringLiteral("GetItemByGTIN"), document, code, m_config, m_settings.get().proxy());
    observer.requestReturned(QStringLiteral("Поиск..."));
    const RegistryAnswer answer = parseItemAnswer(document);
    addToReport(form, answer);
    if (!answer.lines)
        return false;
    // True only when at least one line was stored.
    return m_db.ReplaceLines(LineTable::Item, code, *answer.lines) > 0;
}

void RegistryLookup::SendLookupReport(const ReportForm &form)
{
    HttpClient client(m_config);
    PrepareHttpClient(client, m_settings.get().proxy());
    // Qualified because the member of the same name hides the free function here.
    lintavo::SendLookupReport(client, form, m_config);
}

} // namespace lintavo
