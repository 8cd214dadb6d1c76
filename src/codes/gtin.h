#pragma once

#include <QString>
#include <optional>

namespace lintavo {

// Replaces every character that is not a decimal digit by '0'.
QString cleanCode(const QString &text);

// The digits of a code written as it is printed under the bars, in groups
// with one space, dash or dot between two ("4 601234 567893",
// "460-1818-18181-1"); empty for any other text.
QString digitsOfPrintedCode(const QString &text);

// The GS1 check digit of a code's digits before it (the last digit of a
// GTIN): weights 3 and 1 from the right. digits holds decimal digits only.
int gtinCheckDigit(QStringView digits);

// Why a text is not a GTIN: not digits only, not 8, 12, 13 or 14 of them, or
// a wrong check digit. Empty when it is one.
QString gtinProblem(const QString &code);

// Whether a text is a GTIN a service can be asked for: 8, 12, 13 or 14
// digits with the right check digit, where 8 digits count as an EAN-8 or as
// a UPC-E (whose check digit is its expansion's).
bool isGtin(const QString &code);

// The one form a product is stored, asked for and shown under, whichever
// way its code came in: a UPC-A (12 digits) as the EAN-13 "0" + UPC-A; a
// GTIN-14 with indicator 0 as its GTIN-13; 8 digits that pass as UPC-E as
// its UPC-A's form when they begin with 0 (GS1 keeps such GTIN-8 for use
// inside a shop) or do not pass as EAN-8; an EAN-8 padded with zeros to 13
// or 14 digits as its 8, unless those would read as a UPC-E (then as its 13
// digits); EAN-8, EAN-13 and other GTIN-14 as they are. Anything else (not
// digits, other lengths) is returned as it is. Applied twice it gives the
// same as once.
QString canonicalCode(const QString &code);

// The one form of a GTIN that a GS1 text's field (AI 01, a Digital Link's
// /01/) or a symbol of its own kind (EAN-8, EAN-13, UPC-A) gives: its digits
// stand for the GTIN-14 they pad to, so 8 of them are a GTIN-8, never a
// UPC-E. Anything but up to 14 digits is returned as it is.
QString canonicalGtin(const QString &gtin);

// A UPC-A written without its leading zero (11 digits), as older documents
// of product databases carry it: the UPC-A's 12 digits when the check digit
// then holds; nothing otherwise.
std::optional<QString> upcAWithoutLeadingZero(QStringView digits);

// Whether a GTIN in its canonical form is a number for restricted
// circulation, meaningful only inside one company or country (store and
// variable-measure codes, coupons): GTIN-13 prefixes 02, 04 and 20–29, GTIN-8
// beginning with 0 or 2, a GTIN-14 whose GTIN-13 part is one or whose
// indicator is 9 (variable measure).
bool isRestrictedCirculation(const QString &canonical);

// The UPC-A (12 digits) a UPC-E of 8 digits (number system 0 or 1, check
// digit last) stands for; nothing when it is not one or the check digit is
// wrong.
std::optional<QString> expandUpcE(QStringView upce);

} // namespace lintavo
