#pragma once

#include <QString>

namespace lintavo {

// A text a front end was given to look up, as the lookup takes it.
struct EnteredCode
{
    QString code;         // what is looked up
    QString input;        // the text it came from, cut where one item's own data
                          // begins (serial, price, crypto code)
    bool scanned = false; // the text was a scanner's, not typed digits
};

// A scanner's text — a marking code, a GS1 element string, a Digital Link,
// scan data with a symbology identifier, a cigarette pack code — gives its
// GTIN in the canonical form; any other text is kept as it is (a person's
// digits are looked up as typed). Outside text is cleaned here: control
// characters gone, the code at most 64 characters, the input 256. Every
// front end's text goes through here before it is looked up.
EnteredCode enteredCode(const QString &text);

} // namespace lintavo
