#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace lintavo {

class IniFile;

// The seven user settings with their defaults for a missing file, section or key.
struct Settings
{
    bool UseProxy = false;
    QString ProxyAddr;
    QString ProxyPort;
    bool UseIEProperty = true;
    bool UseLan = true;
    bool TrayMin = true;
    quint16 TrayHotKey = 0;

    bool operator==(const Settings &) const = default;
};

// The three values an HTTP client needs, taken together.
struct ProxySettings
{
    bool UseProxy = false;
    QString ProxyAddr;
    QString ProxyPort;
};

// Reading and writing section "Option" of option.ini.
namespace settings_file {

inline constexpr auto kFileName = "option.ini";
inline constexpr auto kSection = "Option";

// The settings of the file in dir (ending in a separator); defaults for
// whatever is missing or not an integer. Never fails.
Settings read(const QString &dir);
Settings read(const IniFile &file);

// Writes the seven keys in their fixed order. A failed write raises Error
// naming the file; the keys after it are not written.
void write(const QString &dir, const Settings &settings);
void write(IniFile &file, const Settings &settings);

} // namespace settings_file

// The settings of the run. The UI thread changes them; the worker thread reads
// the proxy values through proxy(), which returns all old or all new values.
class SettingsStore
{
public:
    Settings get() const;
    void set(const Settings &settings);
    ProxySettings proxy() const;

private:
    mutable QMutex m_mutex;
    Settings m_settings;
};

// The part of a text before the first c (all of it when c is missing) and the
// part after it (empty when c is missing).
QString TextBefore(const QString &value, QChar c);
QString TextAfter(const QString &value, QChar c);

} // namespace lintavo
