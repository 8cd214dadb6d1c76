#pragma once

#include "db/lookup_database.h"
#include "lookup/lookup_workflow.h"
#include "lookup/registry_lookup.h"
#include "net/rate_limiter.h"
#include "platform/file_locations.h"
#include "platform/system_config.h"
#include "settings/settings.h"
#include "sources/open_food_facts.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace lintavo {

class MessageSink;
class TGetThread;

// The program without its windows: what the window program and any other
// front end assemble a lookup from. It owns the system configuration
// (lintavo.ini), the settings of the run, the lookup database and the lookup
// service, and makes the background worker. It uses no widget; its boxes go
// to the message sink it is given.
class AppCore
{
public:
    // dir is the executable's directory, ending in a separator; where the
    // files are kept follows from it (FileLocations).
    AppCore(const QString &dir, MessageSink &sink);
    ~AppCore();
    AppCore(const AppCore &) = delete;
    AppCore &operator=(const AppCore &) = delete;

    const QString &dir() const { return m_dir; }
    const FileLocations &locations() const { return m_locations; }
    const SystemConfig &config() const { return m_config; }
    SettingsModel &settings() { return m_settings; }
    LookupDatabase &database() { return m_db; }
    LookupWorkflow &workflow() { return m_workflow; }
    OpenFoodFacts &openFoodFacts() { return m_openFoodFacts; }
    // The request budget every Open Food Facts request of the process shares.
    RateLimiter &openFoodFactsBudget() { return m_openFoodFactsBudget; }

    // Start-up: true when the database is open (else its box was shown).
    bool openDatabase();
    // The lookup database lintavo.ini names ([Database]), data.db in the
    // data directory by default.
    DatabaseTarget databaseTarget() const;
    // The most recently viewed codes, newest first.
    QStringList loadHistory();
    // False when the tag dictionary could not be read (after its box). An
    // older database gains the tags of the product sources here.
    bool loadTags();

    // The stored lines of a code for display, or nothing after a failed
    // statement (its box was shown). The display then stamps the code.
    std::optional<std::vector<DisplayRow>> displayLines(LineTable table, const QString &code);
    // Both tables of a code, read from one state of the database (another
    // workstation may be replacing them).
    struct DisplayedCode
    {
        std::optional<std::vector<DisplayRow>> company;
        std::optional<std::vector<DisplayRow>> item;
    };
    DisplayedCode displayCode(const QString &code);
    void stampViewed(const QString &code);

    // option.ini (beside the executable, or in the user's configuration
    // directory when installed).
    void loadSettings();
    void saveSettings() const;
    QString optionIniPath() const;
    QString newsCachePath() const;

    // The background worker of the run, with the proxy settings in force
    // now; not started.
    std::unique_ptr<TGetThread> createBackgroundThread() const;

private:
    QString m_dir;
    FileLocations m_locations;
    SystemConfig m_config;
    MessageSink &m_sink;
    SettingsModel m_settings;
    LookupDatabase m_db;
    RegistryLookup m_registry;
    // Every request of the process to Open Food Facts shares this budget.
    RateLimiter m_openFoodFactsBudget;
    OpenFoodFacts m_openFoodFacts;
    LookupWorkflow m_workflow;
};

} // namespace lintavo
