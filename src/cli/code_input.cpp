#include "cli/code_input.h"

namespace lintavo {

QStringList codesFromLines(const QByteArray &text)
{
    QStringList codes;
    const QByteArrayView all(text);
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        const QByteArrayView line = all.sliced(start, end - start).trimmed(); // a trailing CR too
        start = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        codes << QString::fromUtf8(line);
    }
    return codes;
}

} // namespace lintavo
