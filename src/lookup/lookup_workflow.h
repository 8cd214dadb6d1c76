#pragma once

#include <QString>

namespace lintavo {

class LookupDatabase;
class LookupView;
class ProductSource;
class RegistrySteps;
class SettingsModel;

// Replaces every character that is not a decimal digit by '0'.
QString cleanCode(const QString &text);

// How a lookup ended.
enum class LookupOutcome
{
    Empty,                // the entry field was empty: nothing happened
    Busy,                 // another lookup was running: refused
    Stored,               // the code was stored and is shown
    NotSearched,          // not stored, internet searching is off
    Found,                // the registry knew the code: stored, shown and reported
    FoundByProductSource, // the product source knew it: stored and shown
    NotFound,             // not known (the registry's non-zero return code, or the source)
    ServiceBusy,          // the product source asked for a pause: nothing stored
    Failed                // the registry (or the product source) could not be asked
                          // or its answer not read
};

// The lookup behind the "Найти" button and the entry field's Enter key.
class LookupWorkflow
{
public:
    // products, when given and enabled, is asked where the registry did not
    // find the company, or found it without product lines.
    LookupWorkflow(LookupDatabase &db, const SettingsModel &settings, RegistrySteps &registry,
                   ProductSource *products = nullptr);

    // Runs one lookup of the view's entry text. Errors of the count and of
    // the report post are raised to the caller after the clean-up.
    LookupOutcome run(LookupView &view);

    bool isRunning() const { return m_running; }
    // Whether a registry find is reported to the maker's service (the
    // window does; the command line does not).
    void setSendsReports(bool on) { m_sendsReports = on; }

private:
    LookupDatabase &m_db;
    const SettingsModel &m_settings;
    RegistrySteps &m_registry;
    ProductSource *m_products;
    bool m_running = false;
    bool m_sendsReports = true;
};

// The not-found message with the code's country of origin; for the
// registry's return code 1 the message about wrong or missing characters.
void ShowNotFound(LookupView &view, int r, const QString &code);

} // namespace lintavo
