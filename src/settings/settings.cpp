/*
 * Translates the settings to and from their ini section and holds the ones in force. The table
 * kKeys drives both directions: read and write walk it and switch on the key. SettingsModel puts
 * new values in place before it signals: LoadSettings emits loaded and then changed, set emits
 * changed alone, and SaveSettings writes without a signal. Two small text helpers split a value at
 * a separator.
 */
#include "settings/settings.h"

#include "platform/executable_dir.h"
#include "platform/ini_file.h"

#include <QMutexLocker>

namespace lintavo {

namespace {

// Every key of section "Option", in the order SaveSettings writes them.
enum class Key
{
    UseLan,
    UseProxy,
    ProxyAddr,
    ProxyPort,
    UseIEProperty,
    TrayMin,
    TrayHotKey
};

struct KeyDef
{
    Key key;
    const char *name;
};

// The row order is the order of writing. A new setting needs an enum value, a row here and a case
// in both switches; without the row neither loop reaches it.
constexpr KeyDef kKeys[] = {
    {Key::UseLan, "UseLan"},
    {Key::UseProxy, "UseProxy"},
    {Key::ProxyAddr, "ProxyAddr"},
    {Key::ProxyPort, "ProxyPort"},
    {Key::UseIEProperty, "UseIEProperty"},
    {Key::TrayMin, "TrayMin"},
    {Key::TrayHotKey, "TrayHotKey"},
};

QString section()
{
    return QString::fromLatin1(settings_file::kSection);
}

bool readBool(const IniFile &file, const char *name, bool defaultValue)
{
    // Any integer but 0 reads as true, so a 2 in the file becomes true and is written back as 1.
    return file.readInteger(section(), QString::fromLatin1(name), defaultValue ? 1 : 0) != 0;
}

} // namespace

Settings settings_file::read(const QString &dir)
{
    return read(IniFile(fileInDirectory(dir, QString::fromLatin1(kFileName))));
}

Settings settings_file::read(const IniFile &file)
{
    // A fresh Settings supplies the value for each missing key, so the defaults are kept in one
    // place, the struct's member initialisers.
    const Settings defaults;
    Settings s;
    for (const KeyDef &def : kKeys) {
        const QString name = QString::fromLatin1(def.name);
        switch (def.key) {
        case Key::UseLan:
            s.UseLan = readBool(file, def.name, defaults.UseLan);
            break;
        case Key::UseProxy:
            s.UseProxy = readBool(file, def.name, defaults.UseProxy);
            break;
        case Key::ProxyAddr:
            s.ProxyAddr = file.readString(section(), name, defaults.ProxyAddr);
            break;
        case Key::ProxyPort:
            s.ProxyPort = file.readString(section(), name, defaults.ProxyPort);
            break;
        case Key::UseIEProperty:
            s.UseIEProperty = readBool(file, def.name, defaults.UseIEProperty);
            break;
        case Key::TrayMin:
            s.TrayMin = readBool(file, def.name, defaults.TrayMin);
            break;
        case Key::TrayHotKey:
            // Keeps the low 16 bits, the width of a shortcut code: 65601 (0x10041) becomes 65
            // (0x41).
            s.TrayHotKey = quint16(file.readInteger(section(), name, defaults.TrayHotKey) & 0xFFFF);
            break;
        }
    }
    return s;
}

void settings_file::write(const QString &dir, const Settings &settings)
{
    IniFile file(fileInDirectory(dir, QString::fromLatin1(kFileName)));
    write(file, settings);
}

void settings_file::write(IniFile &file, const Settings &s)
{
    for (const KeyDef &def : kKeys) {
        const QString name = QString::fromLatin1(def.name);
        switch (def.key) {
        case Key::UseLan:
            file.writeInteger(section(), name, s.UseLan ? 1 : 0);
            break;
        case Key::UseProxy:
            file.writeInteger(section(), name, s.UseProxy ? 1 : 0);
            break;
        case Key::ProxyAddr:
            file.writeString(section(), name, s.ProxyAddr);
            break;
        case Key::ProxyPort:
            file.writeString(section(), name, s.ProxyPort);
            break;
        case Key::UseIEProperty:
            file.writeInteger(section(), name, s.UseIEProperty ? 1 : 0);
            break;
        case Key::TrayMin:
            file.writeInteger(section(), name, s.TrayMin ? 1 : 0);
            break;
        case Key::TrayHotKey:
            file.writeInteger(section(), name, s.TrayHotKey);
            break;
        }
    }
}

void SettingsModel::set(const Settings &settings)
{
    // Assigned before the signal, so a listener that calls get() already sees the new values.
    m_settings = settings;
    emit changed(m_settings);
}

void SettingsModel::LoadSettings(const QString &dir)
{
    m_settings = settings_file::read(dir);
    // Sent here and not from set(), so pressing OK in the options dialog does not refill its
    // controls through settingsLoaded.
    emit loaded(m_settings);
    emit changed(m_settings);
}

void SettingsModel::SaveSettings(const QString &dir) const
{
    // Written from the settings in force, so that a hot key changed in the
    // dialog and then cancelled is not kept.
    settings_file::write(dir, m_settings);
}

QString TextBefore(const QString &value, QChar c)
{
    const qsizetype at = value.indexOf(c);
    return at < 0 ? value : value.left(at);
}

QString TextAfter(const QString &value, QChar c)
{
    // Only the first c splits, so later ones stay in the result: "a:b:c" gives "b:c".
    const qsizetype at = value.indexOf(c);
    return at < 0 ? QString() : value.mid(at + 1);
}

} // namespace lintavo
