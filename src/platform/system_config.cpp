#include "platform/system_config.h"

#include "platform/executable_dir.h"
#include "platform/ini_file.h"

namespace lintavo {

SystemConfig SystemConfig::load(const QString &dir)
{
    const IniFile ini(fileInDirectory(dir, QString::fromLatin1(kFileName)));
    SystemConfig c;
    auto text = [&](const char *section, const char *key, QString &field) {
        field = ini.readString(QString::fromLatin1(section), QString::fromLatin1(key), field);
    };
    auto number = [&](const char *key, int &field) {
        const int value =
            ini.readInteger(QStringLiteral("Network"), QString::fromLatin1(key), field);
        if (value > 0)
            field = value;
    };
    text("Gepir", "Namespace", c.gepirNamespace);
    text("Gepir", "RouterRussia", c.routerRussia);
    text("Gepir", "RouterOther", c.routerOther);
    text("Service", "Url", c.serviceUrl);
    number("ConnectTimeout", c.connectTimeoutSec);
    number("TransferTimeout", c.transferTimeoutSec);
    int maxBody = int(c.maxBodyBytes);
    number("MaxBodyBytes", maxBody);
    c.maxBodyBytes = maxBody;
    while (c.serviceUrl.endsWith(QLatin1Char('/')))
        c.serviceUrl.chop(1);
    return c;
}

} // namespace lintavo
