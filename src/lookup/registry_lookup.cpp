#include "lookup/registry_lookup.h"

#include "gepir/answer_mapping.h"
#include "gepir/gepir_call.h"
#include "gepir/http_client.h"
#include "settings/settings.h"
#include "webservice/lookup_report.h"

namespace lintavo {

RegistryLookup::RegistryLookup(LookupDatabase &db, const SettingsStore &settings,
                               SystemConfig config)
    : m_db(db), m_settings(settings), m_config(std::move(config))
{
}

int RegistryLookup::LookupParty(const QString &code, ReportForm &form, StepObserver &observer)
{
    CallGepir(QStringLiteral("GetPartyByGTIN"), m_document, code, m_config, m_settings);
    observer.requestReturned(QStringLiteral("Поиск."));
    return mapPartyAnswer(m_document, code, m_db, form, observer);
}

void RegistryLookup::LookupItem(const QString &code, ReportForm &form, StepObserver &observer)
{
    CallGepir(QStringLiteral("GetItemByGTIN"), m_document, code, m_config, m_settings);
    observer.requestReturned(QStringLiteral("Поиск..."));
    mapItemAnswer(m_document, code, m_db, form);
}

void RegistryLookup::SendLookupReport(const ReportForm &form)
{
    HttpClient client(m_config);
    PrepareHttpClient(client, m_settings.proxy());
    lintavo::SendLookupReport(client, form, m_config);
}

} // namespace lintavo
