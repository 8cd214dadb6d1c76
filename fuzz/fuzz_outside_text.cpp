// Outside text (a service's value, a barcode, an input line, a file name)
// through the rule the program keeps it by, and through the terminal's
// view of it. What is kept has no control characters but tab and line
// breaks, no bidi controls, fits the cap and is kept again unchanged; what a
// terminal is shown has no control character at all.
#include "platform/outside_text.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace lintavo;

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool isBidi(char16_t c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cap = size > 0 ? data[0] % 64 + 1 : 1;
    for (const qsizetype limit : {cap, kMaxOutsideText}) {
        const QString kept = cleanOutsideText(text, limit);
        if (kept.size() > limit || cleanOutsideText(kept, limit) != kept)
            std::abort();
        for (const QChar c : kept) {
            const char16_t u = c.unicode();
            if ((isControl(u) && u != u'\t' && u != u'\n' && u != u'\r') || isBidi(u))
                std::abort();
        }
    }
    for (const QChar c : visibleOnTerminal(text)) {
        if (isControl(c.unicode()) || isBidi(c.unicode()))
            std::abort();
    }
    return 0;
}
