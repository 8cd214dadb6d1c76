/*
 * Joins the file locations, configuration, settings, database and lookup sessions into one object
 * that a front end drives. openDatabase() comes first, since the history, tags and displayed codes
 * are all read through m_db. Database errors take different ways out: loadHistory() and loadTags()
 * show them through the sink and return a fallback, while openSession() and the reading in
 * displayCode() let them reach the caller.
 */
#include "core/app_core.h"

#include "db/tag_dictionary.h"
#include "platform/executable_dir.h"
#include "platform/message_sink.h"
#include "webservice/news_worker.h"

#include <QFileInfo>
#include <QSqlQuery>

namespace lintavo {

// Members are initialised in the order the class declares them, not the order written here.
// m_locations must precede m_config, and m_session must follow everything it is given.
AppCore::AppCore(const QString &dir, MessageSink &sink)
    : m_dir(dir), m_locations(FileLocations::forExecutable(dir)),
      m_config(SystemConfig::loadFirst(m_locations.systemConfigFiles)), m_sink(sink), m_db(sink),
      m_shared(m_config), m_session(m_config, m_settings, m_db, m_shared, false)
{
}

AppCore::~AppCore() = default;

std::unique_ptr<LookupSession> AppCore::openSession()
{
    // The session gets a database object of its own, opened on the same target as m_db, and takes
    // ownership of it. Its tags are loaded before the handover; a failure in opening is thrown,
    // not shown.
    auto db = std::make_unique<LookupDatabase>(m_sink);
    QString message;
    if (!db->tryOpen(databaseTarget(), LookupDatabase::OpenMode::Existing, message))
        throw DatabaseError(message, QString());
    db->loadTags();
    return std::make_unique<LookupSession>(m_config, m_settings, std::move(db), m_shared, true);
}

bool AppCore::openDatabase()
{
    // Installed: the per-user files' directories, and the user's own copy
    // of the database at the first start.
    if (const QString problem = m_locations.prepare(); !problem.isEmpty()) {
        // The database is not tried when the directories could not be prepared.
        m_sink.showInformation(QStringLiteral("Критическая ошибка.."), problem);
        return false;
    }
    return m_db.open(databaseTarget());
}

DatabaseTarget AppCore::databaseTarget() const
{
    return DatabaseTarget::fromConfig(m_config.database, m_locations.dataDir);
}

namespace {

void showDatabaseError(MessageSink &sink, const DatabaseError &e)
{
    QString text = e.message();
    if (!e.statement().isEmpty())
        text += u"\r\n" + e.statement();
    sink.showInformation(QStringLiteral("Ошибка sql запроса.."), text);
}

// tags runs parallel to the returned rows: entry i is the tag of row i. It is appended to, never
// cleared, so it has to arrive empty.
std::vector<DisplayRow> displayRows(const QString &code, std::vector<StoredLine> lines,
                                    QStringList &tags)
{
    std::vector<DisplayRow> rows;
    rows.reserve(lines.size());
    for (StoredLine &line : lines) {
        tags << line.tag;
        rows.push_back({code, std::move(line.description), std::move(line.value)});
    }
    return rows;
}

} // namespace

QStringList AppCore::loadHistory()
{
    try {
        return m_db.loadHistory();
    } catch (const DatabaseError &e) {
        // After the message the caller gets an empty list, the same as for a history without
        // entries.
        showDatabaseError(m_sink, e);
        return {};
    }
}

bool AppCore::loadTags()
{
    try {
        m_db.loadTags();
    } catch (const DatabaseError &e) {
        showDatabaseError(m_sink, e);
        return false;
    }
    // Reached only once the stored tags are loaded; a failed load leaves before anything is added
    // or aligned. Missing tags are added first, so the alignment covers them too.
    m_db.addMissingTags(sourceTags());
    m_db.alignTagIds(sourceTags());
    return true;
}

AppCore::DisplayedCode AppCore::displayed(const QString &code, StoredCode lines)
{
    DisplayedCode shown;
    shown.company = displayRows(code, std::move(lines.company), shown.companyTags);
    shown.item = displayRows(code, std::move(lines.item), shown.itemTags);
    return shown;
}

AppCore::DisplayedCode AppCore::displayCode(const QString &code,
                                            std::optional<DatabaseError> &viewedError)
{
    // Reading stays outside the try, so its error goes to the caller. A failed stamp only fills
    // viewedError and the rows are still returned; success does not reset viewedError.
    DisplayedCode shown = displayed(code, m_db.readCode(code));
    try {
        m_db.stampViewed(code);
    } catch (const DatabaseError &e) {
        viewedError = e;
    }
    return shown;
}

void AppCore::loadSettings()
{
    m_settings.LoadSettings(m_locations.configDir);
}

void AppCore::saveSettings() const
{
    m_settings.SaveSettings(m_locations.configDir);
}

QString AppCore::optionIniPath() const
{
    return fileInDirectory(m_locations.configDir, QStringLiteral("option.ini"));
}

QString AppCore::newsCachePath() const
{
    return fileInDirectory(m_locations.cacheDir, QStringLiteral("infa.txt"));
}

QString AppCore::newsPath() const
{
    const QString cache = newsCachePath();
    // A cached file wins over the template. Without a template the cache path is returned even if
    // nothing exists there, so the caller must cope with a missing file.
    if (m_locations.templateNews.isEmpty() || QFileInfo::exists(cache))
        return cache;
    return m_locations.templateNews;
}

std::unique_ptr<TGetThread> AppCore::createBackgroundThread() const
{
    // The proxy comes from the settings as they stand at this call, so loadSettings() has to run
    // earlier for a saved one to count.
    return std::make_unique<TGetThread>(m_config, m_settings.get().proxy(), m_locations.cacheDir);
}

} // namespace lintavo
