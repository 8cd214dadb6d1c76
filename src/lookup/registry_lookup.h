#pragma once

#include "gepir/registry_steps.h"
#include "platform/system_config.h"

#include <QDomDocument>

namespace lintavo {

class LookupDatabase;
class SettingsStore;

// The registry steps of a lookup over the GEPIR registry and the maker's
// report service.
class RegistryLookup : public RegistrySteps
{
public:
    RegistryLookup(LookupDatabase &db, const SettingsStore &settings, SystemConfig config);

    int LookupParty(const QString &code, ReportForm &form, StepObserver &observer) override;
    void LookupItem(const QString &code, ReportForm &form, StepObserver &observer) override;
    void SendLookupReport(const ReportForm &form) override;

    // The parsed answer of the last call that got status 200.
    const QDomDocument &XMLDocument() const { return m_document; }

private:
    LookupDatabase &m_db;
    const SettingsStore &m_settings;
    SystemConfig m_config;
    QDomDocument m_document;
};

} // namespace lintavo
