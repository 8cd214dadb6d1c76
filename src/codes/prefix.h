#pragma once

#include <QString>

namespace lintavo {

// The country of origin that a GS1 prefix (the code's first three digits, as
// a number) stands for; empty when no country has that prefix.
QString CountryByPrefix(int prefix);

// The prefix of a code: its first three characters (all of them when it is
// shorter) read as a decimal number; -1 when they are not digits.
int prefixOfCode(const QString &code);

} // namespace lintavo
