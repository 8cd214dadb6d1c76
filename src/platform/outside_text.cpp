/*
 * The same two character tests serve both functions: cleaning drops what they match, apart from
 * tab, LF and CR, and limits the length, while terminal display spells the matches out as visible
 * escapes. Both build a new string in one pass.
 */
#include "platform/outside_text.h"

#include <algorithm>

namespace lintavo {

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool isBidiControl(char16_t c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString cleanOutsideText(const QString &text, qsizetype cap)
{
    QString out;
    out.reserve(std::min(text.size(), cap));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((isControl(c) && c != u'\t' && c != u'\n' && c != u'\r') || isBidiControl(c))
            continue;
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                          QChar::isLowSurrogate(text[i + 1].unicode());
        // Removed characters do not count towards cap. With cap 3, "ab" followed by an emoji ends
        // as "ab": the pair needs two units, and stopping here keeps later text from closing the
        // gap.
        if (out.size() + (pair ? 2 : 1) > cap)
            break;
        out += QChar(c);
        if (pair)
            out += text[++i];
    }
    return out;
}

QString visibleOnTerminal(const QString &text, bool keepLineBreaks)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\n' && keepLineBreaks)
            out += ch;
        else if (c < 0x80 && isControl(c))
            out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        else if (isControl(c) || isBidiControl(c))
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    return out;
}

} // namespace lintavo
