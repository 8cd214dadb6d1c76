/*
 * Finds the program's directory and joins names to directories, adding a separator only where one
 * is needed.
 */
#include "platform/executable_dir.h"

#include <QCoreApplication>
#include <QDir>

namespace lintavo {

QString executableDirectory()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString fileInDirectory(const QString &dir, const QString &name)
{
    // An empty dir gives the bare name, not a path at the root.
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

} // namespace lintavo
