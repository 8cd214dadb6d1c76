#pragma once

#include <QStringView>

namespace lintavo {

// Whether a text is one or more decimal digits 0-9 (no other script's digits).
inline bool isAllDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace lintavo
