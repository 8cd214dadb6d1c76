/*
 * Builds the configuration by laying the values of one INI file over the defaults the struct
 * already carries, then tidying those whose form matters. Candidate files are not merged: the
 * first that exists supplies all the values.
 */
#include "platform/system_config.h"

#include "platform/executable_dir.h"
#include "platform/ini_file.h"

#include <QFileInfo>

namespace lintavo {

SystemConfig SystemConfig::load(const QString &dir)
{
    return loadFirst({fileInDirectory(dir, QString::fromLatin1(kFileName))});
}

SystemConfig SystemConfig::loadFirst(const QStringList &files)
{
    // When no candidate exists, the first one still becomes the path recorded in c.file; an empty
    // list gives an empty path.
    QString path = files.value(0);
    for (const QString &file : files) {
        if (QFileInfo::exists(file)) {
            path = file;
            break;
        }
    }
    const IniFile ini(path);
    SystemConfig c;
    c.file = path;
    auto text = [&](const char *section, const char *key, QString &field) {
        field = ini.readString(QString::fromLatin1(section), QString::fromLatin1(key), field);
    };
    // The field's current value is the fallback, and zero or less is ignored: ConnectTimeout=0
    // leaves 10.
    auto number = [&](const char *key, int &field) {
        const int value =
            ini.readInteger(QStringLiteral("Network"), QString::fromLatin1(key), field);
        if (value > 0)
            field = value;
    };
    text("Service", "Url", c.serviceUrl);
    number("ConnectTimeout", c.connectTimeoutSec);
    number("TransferTimeout", c.transferTimeoutSec);
    number("LookupTimeout", c.lookupTimeoutSec);
    // The INI reader yields an int, so the 64-bit limit passes through one; its default, 8388608,
    // fits.
    int maxBody = int(c.maxBodyBytes);
    number("MaxBodyBytes", maxBody);
    c.maxBodyBytes = maxBody;
    text("About", "Site", c.aboutSite);
    text("About", "Mail", c.aboutMail);
    text("About", "Notice", c.aboutNotice);
    c.aboutNotice.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    // Keys count from 1 and the array from 0: Badge1Url fills badges[0].
    for (int i = 0; i < 4; ++i) {
        const QByteArray url = "Badge" + QByteArray::number(i + 1) + "Url";
        const QByteArray text_ = "Badge" + QByteArray::number(i + 1) + "Text";
        text("About", url.constData(), c.badges[i].url);
        text("About", text_.constData(), c.badges[i].text);
        c.badges[i].text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    while (c.serviceUrl.endsWith(QLatin1Char('/')))
        c.serviceUrl.chop(1);

    text("Database", "Driver", c.database.driver);
    c.database.driver = c.database.driver.trimmed().toLower();
    text("Database", "Connection", c.database.connection);
    c.database.connection = c.database.connection.trimmed();
    return c;
}

} // namespace lintavo
