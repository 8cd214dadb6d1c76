#pragma once

#include <QString>

namespace lintavo {

class LookupDatabase;
class LookupView;
class RegistrySteps;
class SettingsStore;

// Replaces every character that is not a decimal digit by '0'.
QString cleanCode(const QString &text);

// The lookup behind the "Найти" button and the entry field's Enter key.
class LookupWorkflow
{
public:
    LookupWorkflow(LookupDatabase &db, LookupView &view, const SettingsStore &settings,
                   RegistrySteps *registry = nullptr);

    // Runs one lookup of the entry field's text. Errors of the count and of
    // the report post are raised to the caller after the clean-up.
    void GTIN_BitBtnClick();
    void ShowNotFound(int r, const QString &code);

    bool isRunning() const { return m_running; }
    void setRegistry(RegistrySteps *registry) { m_registry = registry; }

private:
    LookupDatabase &m_db;
    LookupView &m_view;
    const SettingsStore &m_settings;
    RegistrySteps *m_registry;
    bool m_running = false;
};

} // namespace lintavo
