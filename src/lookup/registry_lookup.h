#pragma once

#include "lookup/registry_steps.h"
#include "platform/system_config.h"

namespace lintavo {

class LookupDatabase;
class SettingsModel;

// The registry steps of a lookup over the GEPIR registry and the maker's
// report service: each answer is read into lines, then stored through the
// database's replace operation.
class RegistryLookup : public RegistrySteps
{
public:
    RegistryLookup(LookupDatabase &db, const SettingsModel &settings, SystemConfig config);

    int LookupParty(const QString &code, ReportForm &form, StepObserver &observer) override;
    bool LookupItem(const QString &code, ReportForm &form, StepObserver &observer) override;
    void SendLookupReport(const ReportForm &form) override;

private:
    LookupDatabase &m_db;
    const SettingsModel &m_settings;
    SystemConfig m_config;
};

} // namespace lintavo
