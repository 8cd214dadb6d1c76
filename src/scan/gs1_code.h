#pragma once

#include <QString>
#include <optional>

namespace lintavo {

// A GTIN-14 with a leading zero becomes the 13-digit code; other codes stay
// as they are.
QString shortGtin(const QString &gtin);

// The GTIN of AI 01 in a GS1 element string: with parentheses ("(01)…(21)…")
// or without (FNC1 as the GS character, a leading symbology identifier
// "]d2", "]C1", "]Q3", "]e0" or a leading GS allowed); only elements of
// predefined length can come before AI 01 without parentheses. The GTIN's
// check digit must be right.
std::optional<QString> gtinFromElementString(const QString &text);

// The GTIN of a GS1 Digital Link URI: the path segment after "01" (or
// "gtin"), 8, 12, 13 or 14 digits with a right check digit.
std::optional<QString> gtinFromDigitalLink(const QString &uri);

// The product code in a text a reader produced: an element string or a
// Digital Link (as above, shortened by shortGtin), or nothing.
std::optional<QString> productCodeFromText(const QString &text);

} // namespace lintavo
