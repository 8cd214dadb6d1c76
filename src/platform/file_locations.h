#pragma once

#include <QString>
#include <QStringList>

namespace lintavo {

// Where the program keeps its files. One rule decides it for the window and
// the command line alike:
// - portable: a data.db beside the executable (the build tree, an unpacked
//   archive) — every file lives beside the executable, as on Windows; a tree
//   without an installed template is portable too (its data.db is missing);
// - installed: no data.db beside the executable, and the template
//   ../share/lintavo/data.db next to its directory — the XDG base
//   directories: data.db in $XDG_DATA_HOME/lintavo/, option.ini in
//   $XDG_CONFIG_HOME/lintavo/, infa.txt in $XDG_CACHE_HOME/lintavo/, and
//   lintavo.ini from $XDG_CONFIG_HOME/lintavo/, then each of
//   $XDG_CONFIG_DIRS (/etc/xdg) in turn.
// Every directory ends in a separator.
struct FileLocations
{
    bool portable = true;
    QString dataDir;               // data.db
    QString configDir;             // option.ini
    QString cacheDir;              // infa.txt
    QStringList systemConfigFiles; // lintavo.ini: the first that exists is read
    QString templateDatabase;      // installed: copied to dataDir at the first start
    // Installed: the shipped news, read while the cache has none (portable:
    // the shipped infa.txt is the one beside the program).
    QString templateNews;
    // Installed, and no home directory to keep the user's files in (HOME
    // unset and none in the password database): what prepare() says.
    QString homeProblem;

    static FileLocations forExecutable(const QString &exeDir);

    // Installed: makes the per-user directories and, when there is no
    // per-user data.db yet, copies the template there (never over an
    // existing one). Returns why it failed, or an empty text.
    QString prepare() const;
};

} // namespace lintavo
