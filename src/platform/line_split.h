#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace lintavo {

// Calls f(line, lineBreak) for every line of a text: CR LF, LF and CR end a
// line; a final line break makes no empty last line. lineBreak is empty for
// a last line without one.
template <class F> void forEachLine(const QByteArray &bytes, F f)
{
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        qsizetype i = start;
        while (i < n && bytes.at(i) != '\r' && bytes.at(i) != '\n')
            ++i;
        qsizetype breakLength = 0;
        if (i < n)
            breakLength = bytes.at(i) == '\r' && i + 1 < n && bytes.at(i + 1) == '\n' ? 2 : 1;
        f(QByteArrayView(bytes).sliced(start, i - start),
          QByteArrayView(bytes).sliced(i, breakLength));
        start = i + breakLength;
    }
}

} // namespace lintavo
