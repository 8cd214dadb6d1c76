#pragma once

#include <QByteArray>
#include <QStringList>

class QIODevice;

namespace lintavo {

// The longest line a list of codes may have: a marking code is some 100
// characters, a Digital Link a few hundred.
constexpr qsizetype kMaxCodeLine = 4096;

// The codes of a list read from a device line by line, added to codes: white
// space around each and a trailing CR are trimmed; blank lines and lines
// starting with '#' are skipped.
// Reads until limit codes have been added (then true: the device may hold
// more) or to the end of the device (false); a negative limit reads all.
// Raises Error for a line longer than kMaxCodeLine bytes (not a list of
// codes: a binary file, /dev/zero) and for a device that cannot be read.
bool readCodes(QIODevice &device, QStringList &codes, qsizetype limit = -1);

} // namespace lintavo
