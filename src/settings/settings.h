#pragma once

#include "platform/system_proxy.h"

#include <QObject>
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

    ProxySettings proxy() const { return {UseProxy, ProxyAddr, ProxyPort}; }
};

// What the tray gets of the settings: minimise to the tray, and the hot key
// only while that is on (0: no hot key registered).
struct TraySettings
{
    bool minimizeToTray = false;
    quint16 shortCut = 0;
};
inline TraySettings traySettings(const Settings &s)
{
    return {s.TrayMin, s.TrayMin ? s.TrayHotKey : quint16(0)};
}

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

// The settings of the run, on the user-interface thread. LoadSettings fills
// them from option.ini, the options dialog puts its values into force with
// set(), SaveSettings writes them back. Whoever applies them (the tray, the
// hot key) listens to changed(); a worker thread takes a copy when it starts.
class SettingsModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const Settings &get() const { return m_settings; }
    // Puts the settings into force; changed() follows every time.
    void set(const Settings &settings);

    // dir is the executable's directory, ending in a separator.
    void LoadSettings(const QString &dir);
    // Raises Error naming the file when it cannot be written.
    void SaveSettings(const QString &dir) const;

signals:
    // The settings were read from option.ini (before changed()).
    void loaded(const Settings &settings);
    void changed(const Settings &settings);

private:
    Settings m_settings;
};

// The part of a text before the first c (all of it when c is missing) and the
// part after it (empty when c is missing).
QString TextBefore(const QString &value, QChar c);
QString TextAfter(const QString &value, QChar c);

} // namespace lintavo
