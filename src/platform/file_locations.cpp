#include "platform/file_locations.h"

#include "platform/executable_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace lintavo {

namespace {

const QString kDatabase = QStringLiteral("data.db");

QString withSeparator(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString ownDirectory(QStandardPaths::StandardLocation location)
{
    return withSeparator(QStandardPaths::writableLocation(location)) + QStringLiteral("lintavo/");
}

} // namespace

FileLocations FileLocations::forExecutable(const QString &exeDir)
{
    FileLocations l;
    const QString dir = withSeparator(exeDir);
    l.dataDir = l.configDir = l.cacheDir = dir;
    l.systemConfigFiles = {fileInDirectory(dir, QStringLiteral("lintavo.ini"))};
    const QString templateDatabase =
        QDir::cleanPath(dir + QStringLiteral("../share/lintavo/") + kDatabase);
    if (QFileInfo::exists(fileInDirectory(dir, kDatabase)) || !QFileInfo(templateDatabase).isFile())
        return l;

    l.portable = false;
    l.templateDatabase = templateDatabase;
    l.dataDir = ownDirectory(QStandardPaths::GenericDataLocation);
    l.configDir = ownDirectory(QStandardPaths::GenericConfigLocation);
    l.cacheDir = ownDirectory(QStandardPaths::GenericCacheLocation);
    l.systemConfigFiles.clear();
    // The user's configuration directory first, then the system's.
    for (const QString &config :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        l.systemConfigFiles << withSeparator(config) + QStringLiteral("lintavo/lintavo.ini");
    return l;
}

QString FileLocations::prepare() const
{
    if (portable)
        return {};
    for (const QString &dir : {dataDir, configDir, cacheDir}) {
        if (!QDir().mkpath(dir))
            return QStringLiteral("Не удаётся создать папку '%1'.").arg(dir);
    }
    const QString database = dataDir + kDatabase;
    if (QFileInfo::exists(database))
        return {};
    // Copied under a temporary name first: an interrupted copy never passes
    // for a database.
    const QString partial = database + QStringLiteral(".new");
    QFile::remove(partial);
    QFile source(templateDatabase);
    if (!source.copy(partial)) {
        QFile::remove(partial);
        return QStringLiteral("Не удаётся создать файл '%1': %2")
            .arg(database, source.errorString());
    }
    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!QFile::rename(partial, database)) {
        QFile::remove(partial);
        return QStringLiteral("Не удаётся создать файл '%1'.").arg(database);
    }
    return {};
}

} // namespace lintavo
