#pragma once

#include <QString>
#include <optional>

namespace lintavo {

// A product code found in a text a scanner typed or a reader produced.
struct ScannedCode
{
    QString code;  // the GTIN in its canonical form (canonicalCode)
    QString input; // the text with what identifies one item (serial number,
                   // price, crypto code) and everything after it cut off
};

// The product code in a text a 2D scanner types or a barcode reader gives:
// - a GS1 element string, with parentheses ("(01)…(21)…") or without (GS as
//   the FNC1 separator; "|" between the parts of a composite), the GTIN of
//   its AI 01;
// - a leading symbology identifier: "]d2", "]C1", "]Q3", "]e0", "]J1" before
//   an element string, "]E0"/"]E3" before an EAN-13 or UPC, "]E4" before an
//   EAN-8, any other before a Digital Link;
// - a GS1 Digital Link URI: its "/01/" (or "/gtin/") path segment, or the
//   "01" query item;
// - the code of a cigarette pack: 29 characters, the first 14 digits a
//   GTIN-14, then a serial of 7 and a price and check code of 8.
// Texts typed with the Russian keyboard layout active (the scanner's Latin
// letters arriving as the Cyrillic letters of the same keys) are read as the
// scanner meant them. Plain digits are not such a text: nothing.
std::optional<ScannedCode> readScannerText(const QString &text);

// A text shaped as a marking code, whatever its check digit: AI 01 and 14
// digits (a symbology identifier, a GS or parentheses allowed), a
// cigarette pack's 29 characters beginning with 14 digits, or a Digital
// Link with a GTIN segment. The 14 digits as
// the code (not judged here) and the text cut before the serial, so that
// what identifies one item is never echoed or sent, even when the GTIN in
// it is wrong.
std::optional<ScannedCode> markingCodeShape(const QString &text);

// The code alone.
std::optional<QString> productCodeFromText(const QString &text);

// The GTIN of AI 01 in a GS1 element string (as above), with its right
// check digit, as it stands in the text (14 digits).
std::optional<QString> gtinFromElementString(const QString &text);

// The GTIN of a GS1 Digital Link URI, as it stands in the URI (8, 12, 13 or
// 14 digits with a right check digit).
std::optional<QString> gtinFromDigitalLink(const QString &uri);

// The characters a scanner meant when its keys arrive with the Russian
// layout active; a text without Cyrillic letters is returned unchanged.
QString latinFromRussianLayout(const QString &text);

} // namespace lintavo
