#pragma once

#include <QString>

namespace lintavo {

// The longest value the program keeps of one outside text (a product's
// name, a line of an answer): enough for any real name or list, small
// enough for a grid to draw at once.
constexpr qsizetype kMaxOutsideText = 4096;

// Text that came from outside the program (a service's answer, a barcode,
// an input line, a file name) as the program keeps, stores and shows it:
// C0 and C1 control characters other than tab, line feed and carriage
// return removed (NUL with them), the bidirectional embedding, override and
// isolate controls removed (they make "evil" show as "live"), and at most
// cap characters kept (a surrogate pair is never split).
QString cleanOutsideText(const QString &text, qsizetype cap = kMaxOutsideText);

// Text for a terminal: every control character left (tab, line breaks, and
// any that did not pass through cleanOutsideText) shown as \xHH or \uHHHH,
// so a terminal obeys none of them. keepLineBreaks keeps LF as it is.
QString visibleOnTerminal(const QString &text, bool keepLineBreaks = false);

} // namespace lintavo
