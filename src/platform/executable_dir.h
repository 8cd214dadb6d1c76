#pragma once

#include <QString>

namespace lintavo {

// The directory of the running executable, ending in a path separator. Every
// file the program keeps (data.db, option.ini, infa.txt, lintavo.ini) lives there.
QString executableDirectory();

// Joins the executable's directory (with its separator) and a file name.
QString fileInDirectory(const QString &dir, const QString &name);

} // namespace lintavo
