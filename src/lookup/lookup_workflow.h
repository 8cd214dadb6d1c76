#pragma once

#include "db/database_error.h"
#include "db/lookup_database.h"

#include "sources/source.h"
#include "webservice/report_form.h"

#include <QString>
#include <optional>
#include <vector>

namespace lintavo {

class SettingsModel;

// How a lookup ended.
enum class LookupOutcome
{
    Empty,       // no code was given: nothing happened
    Busy,        // another lookup was running: refused
    Stored,      // the code was stored
    NotSearched, // not stored, and searching is off (the setting, or offline)
    Invalid,     // not stored, and no GTIN a service could be asked for
    Found,       // a source knew the code: stored
    NotFound,    // no source knew it
    ServiceBusy, // the last source asked wants a pause: nothing stored from it
    Failed,      // the last source asked could not be asked, or its answer not read
                 // or stored
    Unreadable,  // the database could not tell whether the code is stored
    Stopped      // the user stopped it while it waited for a service
};

// How a front end wants a code looked up.
struct LookupScope
{
    // Not stored: the sources are asked (when the settings allow it). Off:
    // the database alone answers.
    bool search = true;
};

// What a lookup found, for the window or the command line to show.
struct LookupResult
{
    LookupOutcome outcome = LookupOutcome::Empty;
    // The code looked up, in its one form: what was stored, asked and read.
    QString code;
    // The code is a GTIN (digits, a GTIN's length, its check digit).
    bool valid = false;
    // Who answered: "stored", or the name of the source that found the
    // code; empty when nobody did.
    QString source;
    // The source's name as people read it (empty for "stored").
    QString sourceTitle;
    // The information box to show before the lines, if any.
    QString title;
    QString message;
    // Whether the code's lines are to be shown; whether the display is to be
    // emptied instead (the code has no lines: nothing of another code may
    // stay on screen under it). Neither: the display stays as it is.
    bool show = false;
    bool clear = false;
    // The code's lines as the database holds them once the lookup is done,
    // read once: with show, unless the read failed (error).
    std::optional<StoredCode> lines;
    // A find the maker's report service is to hear of, after the lines are
    // shown.
    std::optional<ReportForm> report;
    // An enabled source answered about the code, found or not: a failure
    // after it still leaves the code unknown rather than unasked.
    bool answered = false;
    // The first failure of the database in this lookup: the count, a
    // source's lines not stored, the lines not read. The window shows it in
    // the SQL error box, the command line prints it.
    std::optional<DatabaseError> error;
    // The viewed date could not be stamped; the lines were read all the same.
    std::optional<DatabaseError> viewedError;
};

// The lookup of one code: its stored lines, else the sources in their
// order (sources/source_list.h). What the sources answer is stored as each
// step ends; lines one step stored stay stored when a later step fails. At
// the end the code's lines are read once and its viewed date stamped, for
// every front end alike.
class LookupWorkflow
{
public:
    // sources are not owned.
    LookupWorkflow(LookupDatabase &db, const SettingsModel &settings,
                   std::vector<Source *> sources);

    // Looks up a code in its one form (core/entered_code.h makes it from
    // what a front end was given). Nothing is raised: the database's
    // failures come back in the result. A lookup that starts while one runs
    // (from a window message let through during a request) is refused as
    // Busy.
    LookupResult run(const QString &code, LookupProgress &progress, const LookupScope &scope = {});

    bool isRunning() const { return m_running; }
    // All the sources of one lookup within this (0: each request within its
    // own time-outs only): past it the request under way ends, no further
    // one goes out, and the box names the source that did not answer.
    void setDeadline(int ms) { m_deadlineMs = ms; }

private:
    void askSources(const QString &code, LookupProgress &frontEnd, LookupResult &result);
    // The line that names a source that could not be asked.
    QString unaskedLine(const Source &source, const SourceAnswer &answer, bool timeIsUp) const;
    // A later source asked for the product only; whether the product is
    // still wanted after it.
    bool askProduct(Source &source, const QString &code, LookupProgress &progress,
                    LookupResult &result);
    // The source's own product step merged into its answer; false when its
    // product lines were not stored.
    bool askOwnProduct(Source &source, const QString &code, LookupProgress &progress,
                       SourceAnswer &answer, LookupResult &result);
    void finish(const std::optional<SourceAnswer> &last, const QString &ownNotFound,
                LookupResult &result) const;
    void readBack(LookupResult &result);

    LookupDatabase &m_db;
    const SettingsModel &m_settings;
    std::vector<Source *> m_sources;
    bool m_running = false;
    int m_deadlineMs = 0;
};

// The not-found message with the code's country of origin.
QString notFoundMessage(const QString &code);

// The box for a code no service is asked for: not a GTIN. For a code of a
// GTIN's length a second line names the right check digit.
QString badCodeMessage(const QString &code);

} // namespace lintavo
