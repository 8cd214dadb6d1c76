#pragma once

#include <QString>

namespace lintavo {

// The form of a Russian word that goes with the count n: one for 1, 21, 101
// («цифра»), few for 2–4, 22–24 («цифры»), many for 0, 5–20, 25–30, 111–114
// («цифр»).
inline const QString &pluralRu(qint64 n, const QString &one, const QString &few,
                               const QString &many)
{
    const qint64 lastTwo = (n < 0 ? -n : n) % 100;
    const qint64 last = lastTwo % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

} // namespace lintavo
