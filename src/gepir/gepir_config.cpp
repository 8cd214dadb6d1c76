/*
 * Reads the registry settings from the configuration's ini file, passing the value of a
 * default-constructed object as the fallback for each key.
 */
#include "gepir/gepir_config.h"

#include "platform/ini_file.h"

namespace lintavo {

GepirConfig GepirConfig::read(const SystemConfig &config)
{
    GepirConfig c;
    const IniFile ini(config.file);
    const QString section = QStringLiteral("Gepir");
    c.nameSpace = ini.readString(section, QStringLiteral("Namespace"), c.nameSpace);
    c.routerRussia = ini.readString(section, QStringLiteral("RouterRussia"), c.routerRussia);
    c.routerOther = ini.readString(section, QStringLiteral("RouterOther"), c.routerOther);
    return c;
}

} // namespace lintavo
