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

// Where a text came from, for the one rule that differs: in the window's
// code field every character of a person's text that is not a digit is the
// digit '0'; elsewhere (the command line) such a text stays as it is and is
// no GTIN.
enum class Entry
{
    Field,
    Given
};

// A scanner's text — a marking code, a GS1 element string, a Digital Link,
// scan data with a symbology identifier, a cigarette pack code — gives its
// GTIN; a person's digits are taken as they are. Either way the code is in
// its one form (codes/gtin.h canonicalCode): what is stored, asked, shown
// and counted for its country. Outside text is cleaned here: control
// characters gone, the code at most 64 characters, the input 256. Every
// front end's text goes through here, once, before it is looked up.
EnteredCode enteredCode(const QString &text, Entry entry = Entry::Given);

} // namespace lintavo
