#pragma once

#include <QString>

namespace lintavo {

// The GS1 check digit of a code's digits before it (the last digit of a
// GTIN): weights 3 and 1 from the right. digits holds decimal digits only.
int gtinCheckDigit(QStringView digits);

// Why a text is not a GTIN: not digits only, not 8, 12, 13 or 14 of them, or
// a wrong check digit. Empty when it is one.
QString gtinProblem(const QString &code);

} // namespace lintavo
