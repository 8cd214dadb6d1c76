/*
 * Decides where the program's files live and, for an installed copy, sets up the user's own
 * directories and database. forExecutable() inspects the disk and the environment and returns a
 * filled-in value; prepare() then acts on that value. A missing home directory is only noted as
 * text in the first step and reported by the second, so prepare() has to return an empty text
 * before dataDir is relied on. For a portable copy prepare() has nothing to do.
 */
#include "platform/file_locations.h"

#include "platform/executable_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace lintavo {

namespace {

const QString kDatabase = QStringLiteral("data.db");

// An empty dir becomes "/", the root.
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
    // The ".." is resolved in the text alone: "/opt/app/bin/" gives
    // "/opt/app/share/lintavo/data.db".
    const QString templateDatabase =
        QDir::cleanPath(dir + QStringLiteral("../share/lintavo/") + kDatabase);
    // A data.db beside the executable wins even when the template exists too.
    if (QFileInfo::exists(fileInDirectory(dir, kDatabase)) || !QFileInfo(templateDatabase).isFile())
        return l;

    l.portable = false;
    // Started without HOME (a service, "env -i"): the user's home from the
    // password database, never the files of everyone in "/".
    if (qEnvironmentVariableIsEmpty("HOME")) {
        // HOME has to be set before the ownDirectory() calls below, since Qt derives the user's
        // directories from it. The change holds for the whole process.
        const passwd *user = ::getpwuid(::getuid());
        if (user && user->pw_dir && *user->pw_dir)
            qputenv("HOME", user->pw_dir);
        else
            l.homeProblem = QStringLiteral("Не задана домашняя папка пользователя (HOME), и в "
                                           "списке пользователей её нет: негде хранить базу и "
                                           "настройки.");
    }
    l.templateDatabase = templateDatabase;
    l.templateNews = QDir::cleanPath(dir + QStringLiteral("../share/lintavo/infa.txt"));
    l.dataDir = ownDirectory(QStandardPaths::GenericDataLocation);
    l.configDir = ownDirectory(QStandardPaths::GenericConfigLocation);
    l.cacheDir = ownDirectory(QStandardPaths::GenericCacheLocation);
    // Drops the lintavo.ini beside the executable, entered above for the portable case.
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
    if (!homeProblem.isEmpty())
        return homeProblem;
    for (const QString &dir : {dataDir, configDir, cacheDir}) {
        if (!QDir().mkpath(dir))
            return QStringLiteral("Не удаётся создать папку '%1'.").arg(dir);
    }
    const QString database = dataDir + kDatabase;
    const QFileInfo existing(database);
    if (existing.exists())
        return {}; // the database, or a link to one, as before
    // exists() follows links, so only a link with a missing target gets here. Going on would let
    // the rename replace the link itself.
    if (existing.isSymLink())
        return QStringLiteral("Файл базы данных '%1' — ссылка на несуществующий файл '%2'.")
            .arg(database, existing.symLinkTarget());
    // Copied under a temporary name made here and now (never a file or a
    // link that was there), then renamed into place: an interrupted copy
    // never passes for a database, and nothing is written through a link.
    const QString partial = database + QStringLiteral(".new");
    const QByteArray partialName = QFile::encodeName(partial);
    ::unlink(partialName.constData());
    const int fd =
        ::open(partialName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    QFile source(templateDatabase);
    QFile target;
    // Callers pass the error text already built, so closing and unlinking here cannot change the
    // reason shown.
    const auto failed = [&](const QString &why) {
        target.close();
        ::unlink(partialName.constData());
        return QStringLiteral("Не удаётся создать файл '%1': %2").arg(database, why);
    };
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    // The file object owns fd only once open() succeeds; until then it is closed by hand.
    if (!target.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failed(target.errorString());
    }
    if (!source.open(QIODevice::ReadOnly))
        return failed(source.errorString());
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        // An empty chunk before the end means the read failed; a short write counts as a failure
        // too.
        if (chunk.isEmpty() || target.write(chunk) != chunk.size())
            return failed(chunk.isEmpty() ? source.errorString() : target.errorString());
    }
    // flush() hands Qt's buffer to the system and fsync() puts it on the disk, both before the
    // rename, so data.db does not appear under its name with contents still unwritten.
    if (!target.flush() || ::fsync(target.handle()) != 0)
        return failed(target.errorString());
    target.close();
    if (::rename(partialName.constData(), QFile::encodeName(database).constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

} // namespace lintavo
