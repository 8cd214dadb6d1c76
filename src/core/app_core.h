#pragma once

#include "core/lookup_session.h"
#include "db/lookup_database.h"
#include "platform/file_locations.h"
#include "platform/system_config.h"
#include "settings/settings.h"
#include "sources/source_list.h"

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
    // The window's lookups, over the core's database.
    LookupSession &session() { return m_session; }
    // A session of its own for a worker of the command line, made and used
    // on the worker's thread: its own database connection, sources that
    // wait their turn in a shared budget however long it takes and report
    // nothing. Raises DatabaseError when the database cannot be opened or
    // its tag dictionary read.
    std::unique_ptr<LookupSession> openSession();
    // What every session of the run shares.
    SharedSourceState &sharedSourceState() { return m_shared; }

    // Start-up: true when the database is open (else its box was shown).
    bool openDatabase();
    // The lookup database lintavo.ini names ([Database]), data.db in the
    // data directory by default.
    DatabaseTarget databaseTarget() const;
    // The most recently viewed codes, newest first; none after the SQL
    // error box.
    QStringList loadHistory();
    // False when the tag dictionary could not be read (after the SQL error
    // box). An older database gains the tags of the product sources here.
    bool loadTags();

    // Both tables of a code as the grids show them.
    struct DisplayedCode
    {
        std::vector<DisplayRow> company;
        std::vector<DisplayRow> item;
        // The tag of each row shown (what a double-click on it may open).
        QStringList companyTags;
        QStringList itemTags;
    };
    static DisplayedCode displayed(const QString &code, StoredCode lines);
    // A code's stored lines for display, read from one state of the
    // database (another workstation may be replacing them), and its viewed
    // date stamped, as after a lookup. Raises DatabaseError; a date that
    // cannot be stamped is said in viewedError, the lines are read all the
    // same.
    DisplayedCode displayCode(const QString &code, std::optional<DatabaseError> &viewedError);

    // option.ini (beside the executable, or in the user's configuration
    // directory when installed).
    void loadSettings();
    void saveSettings() const;
    QString optionIniPath() const;
    QString newsCachePath() const;
    // The news to show at start: the cache, or the shipped ones while the
    // cache has none.
    QString newsPath() const;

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
    SharedSourceState m_shared;
    LookupSession m_session;
};

} // namespace lintavo
