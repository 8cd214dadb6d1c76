#include "core/entered_code.h"

#include "codes/gtin.h"
#include "platform/outside_text.h"
#include "scan/gs1_code.h"

namespace lintavo {

EnteredCode enteredCode(const QString &text, Entry entry)
{
    EnteredCode entered;
    if (const auto scanned = readScannerText(text)) {
        entered.code = scanned->code;
        entered.input = scanned->input;
        entered.scanned = true;
    } else if (const auto shaped = markingCodeShape(text)) {
        // A marking code with a wrong GTIN: its digits are refused, its
        // serial goes nowhere.
        entered.code = shaped->code;
        entered.input = shaped->input;
        entered.scanned = true;
    } else {
        entered.code = entry == Entry::Field ? cleanCode(text) : text;
        entered.input = text;
    }
    entered.code = canonicalCode(cleanOutsideText(entered.code, 64));
    entered.input = cleanOutsideText(entered.input, 256);
    return entered;
}

} // namespace lintavo
