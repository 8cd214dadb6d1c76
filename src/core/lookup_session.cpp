/*
 * Joins a database, the sources and a workflow into one path: text becomes an EnteredCode, whose
 * code the workflow looks up. Both public constructors delegate to the private one, which settles
 * whose database is used. Reports bypass the workflow and go out through an HTTP client made for
 * each post.
 */
#include "core/lookup_session.h"

#include "db/lookup_database.h"
#include "net/http_client.h"
#include "settings/settings.h"
#include "webservice/lookup_report.h"

namespace lintavo {

namespace {

// Borrowed pointers, in the same order; they hold only while the vector's sources live.
std::vector<Source *> pointers(const std::vector<std::unique_ptr<Source>> &sources)
{
    std::vector<Source *> out;
    for (const auto &s : sources)
        out.push_back(s.get());
    return out;
}

} // namespace

// Either db or owned must be non-null. Members initialise in declaration order, so m_ownDb must
// precede m_db, and m_sources must precede m_workflow. A timeout of 20 seconds becomes a deadline
// of 20000.
LookupSession::LookupSession(const SystemConfig &config, const SettingsModel &settings,
                             LookupDatabase *db, std::unique_ptr<LookupDatabase> owned,
                             SharedSourceState &shared, bool batch)
    : m_config(config), m_settings(settings), m_ownDb(std::move(owned)), m_db(db ? *db : *m_ownDb),
      m_sources(makeSources({config, settings, m_db.tags(), shared, batch})),
      m_workflow(m_db, settings, pointers(m_sources))
{
    // The window's lookups hold the shop's counter: all their sources within
    // one time. A batch waits for its budgets as long as it takes.
    if (!batch)
        m_workflow.setDeadline(config.lookupTimeoutSec * 1000);
}

LookupSession::LookupSession(const SystemConfig &config, const SettingsModel &settings,
                             LookupDatabase &db, SharedSourceState &shared, bool batch)
    : LookupSession(config, settings, &db, nullptr, shared, batch)
{
}

LookupSession::LookupSession(const SystemConfig &config, const SettingsModel &settings,
                             std::unique_ptr<LookupDatabase> db, SharedSourceState &shared,
                             bool batch)
    : LookupSession(config, settings, nullptr, std::move(db), shared, batch)
{
}

// Defaulted here because unique_ptr needs the complete LookupDatabase, which the header only
// forward-declares.
LookupSession::~LookupSession() = default;

LookupResult LookupSession::run(const QString &text, LookupProgress &progress, Entry entry,
                                const LookupScope &scope)
{
    return run(enteredCode(text, entry), progress, scope);
}

LookupResult LookupSession::run(const EnteredCode &entered, LookupProgress &progress,
                                const LookupScope &scope)
{
    // Only the code goes on; input and scanned stay with the caller.
    return m_workflow.run(entered.code, progress, scope);
}

void LookupSession::sendReport(const ReportForm &form) const
{
    HttpClient client(m_config);
    PrepareHttpClient(client, m_settings.get().proxy());
    SendLookupReport(client, form, m_config);
}

} // namespace lintavo
