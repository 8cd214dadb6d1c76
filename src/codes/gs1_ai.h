#pragma once

#include <QStringView>
#include <optional>

namespace lintavo {

// A GS1 application identifier as a reader of element strings needs it.
struct Gs1Ai
{
    int digits = 0;              // how many digits name it
    int length = 0;              // its value's length: exact, or at most when variable
    bool variable = false;       // ended by a GS or the text's end; a fixed value is digits only
    bool identifiesItem = false; // a serial, crypto or verification code, a price: one item
};

// The identifier at the start of text, from the GS1 table; nothing when the
// digits there name none.
std::optional<Gs1Ai> gs1AiAt(QStringView text);

// Whether text is exactly an identifier that names one item rather than the
// product (21, 91–93, 8005).
bool gs1AiIdentifiesItem(QStringView text);

// Whether a value of this identifier may end the element string without a
// GS after it: the predefined lengths (the first two digits decide).
bool gs1AiHasPredefinedLength(QStringView ai);

} // namespace lintavo
