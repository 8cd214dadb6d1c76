#pragma once

#include "core/entered_code.h"
#include "lookup/lookup_workflow.h"
#include "sources/source_list.h"

#include <memory>
#include <vector>

namespace lintavo {

class LookupDatabase;
class ReportForm;
class SettingsModel;
struct SystemConfig;

// One front end's lookups: a database connection, the sources in their
// order and the lookup over them, all used on one thread. The core makes
// them (AppCore::session for the window, AppCore::openSession for each
// worker of the command line); what a whole run shares comes from the core.
class LookupSession
{
public:
    // Over db, which the session does not own.
    LookupSession(const SystemConfig &config, const SettingsModel &settings, LookupDatabase &db,
                  SharedSourceState &shared, bool batch);
    // Over a connection of its own.
    LookupSession(const SystemConfig &config, const SettingsModel &settings,
                  std::unique_ptr<LookupDatabase> db, SharedSourceState &shared, bool batch);
    ~LookupSession();
    LookupSession(const LookupSession &) = delete;
    LookupSession &operator=(const LookupSession &) = delete;

    // Looks up what a front end was given: typed digits, or a scanner's
    // text, read once through enteredCode.
    LookupResult run(const QString &text, LookupProgress &progress, Entry entry,
                     const LookupScope &scope = {});
    // The same for a text read already.
    LookupResult run(const EnteredCode &entered, LookupProgress &progress,
                     const LookupScope &scope = {});
    bool isRunning() const { return m_workflow.isRunning(); }
    // Posts the report of a find to the maker's service; raises Error when
    // the post fails.
    void sendReport(const ReportForm &form) const;
    LookupDatabase &database() { return m_db; }

private:
    LookupSession(const SystemConfig &config, const SettingsModel &settings, LookupDatabase *db,
                  std::unique_ptr<LookupDatabase> owned, SharedSourceState &shared, bool batch);

    const SystemConfig &m_config;
    const SettingsModel &m_settings;
    std::unique_ptr<LookupDatabase> m_ownDb;
    LookupDatabase &m_db;
    std::vector<std::unique_ptr<Source>> m_sources;
    LookupWorkflow m_workflow;
};

} // namespace lintavo
