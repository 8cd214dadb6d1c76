#pragma once

#include <QByteArray>
#include <QStringList>

namespace lintavo {

// The codes of a list, one per line: white space around each and a trailing
// CR are trimmed; blank lines and lines starting with '#' are skipped.
QStringList codesFromLines(const QByteArray &text);

} // namespace lintavo
