#pragma once

#include "db/database_error.h"

#include "sources/source.h"
#include "webservice/report_form.h"

#include <QString>
#include <optional>
#include <vector>

namespace lintavo {

class LookupDatabase;
class SettingsModel;

// How a lookup ended.
enum class LookupOutcome
{
    Empty,       // no code was given: nothing happened
    Busy,        // another lookup was running: refused
    Stored,      // the code was stored
    NotSearched, // not stored, internet searching is off
    Invalid,     // not stored, and no GTIN a service could be asked for
    Found,       // a source knew the code: stored
    NotFound,    // no source knew it
    ServiceBusy, // the last source asked wants a pause: nothing stored from it
    Failed       // the last source asked could not be asked, or its answer not read
                 // or stored
};

// What a lookup found, for the window or the command line to show.
struct LookupResult
{
    LookupOutcome outcome = LookupOutcome::Empty;
    // The code looked up: the one given (non-digits made '0'), or the
    // canonical form under which its lines are stored.
    QString code;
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
    // A find the maker's report service is to hear of, after the lines are
    // shown.
    std::optional<ReportForm> report;
    // An enabled source answered about the code, found or not: a failure
    // after it still leaves the code unknown rather than unasked.
    bool answered = false;
    // A source's lines for the code could not be stored; the first such
    // failure, for the SQL error box (the window) or the message (the
    // command line).
    bool storeFailed = false;
    std::optional<DatabaseError> storeError;
};

// The lookup of one code: its stored lines, else the sources in their
// order (sources/source_list.h). What the sources answer is stored here;
// lines one answer stored stay stored when a later step fails.
class LookupWorkflow
{
public:
    // sources are not owned.
    LookupWorkflow(LookupDatabase &db, const SettingsModel &settings,
                   std::vector<Source *> sources);

    // Looks the text up. Errors of the count are raised after the database's
    // box. A lookup that starts while one runs (from a window message let
    // through during a request) is refused as Busy.
    LookupResult run(const QString &text, LookupProgress &progress);

    bool isRunning() const { return m_running; }

private:
    LookupDatabase &m_db;
    const SettingsModel &m_settings;
    std::vector<Source *> m_sources;
    bool m_running = false;
};

// The not-found message with the code's country of origin.
QString notFoundMessage(const QString &code);

// The box for a code no service is asked for: not a GTIN. For a code of a
// GTIN's length a second line names the right check digit.
QString badCodeMessage(const QString &code);

} // namespace lintavo
