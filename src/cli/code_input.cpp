#include "cli/code_input.h"

#include "platform/error.h"

#include <QFileDevice>
#include <QIODevice>

namespace lintavo {

namespace {

void addCode(QStringList &codes, QByteArrayView line)
{
    line = line.trimmed(); // a trailing CR too
    if (!line.isEmpty() && !line.startsWith('#'))
        codes << QString::fromUtf8(line);
}

} // namespace

bool readCodes(QIODevice &device, QStringList &codes, qsizetype limit)
{
    const qsizetype until = limit < 0 ? -1 : codes.size() + limit;
    // A read waits for more of a pipe or a terminal; nothing read is the
    // end of the list.
    for (QByteArray line;
         codes.size() != until && !(line = device.readLine(kMaxCodeLine + 2)).isEmpty();) {
        if (line.size() > kMaxCodeLine && !line.endsWith('\n'))
            throw Error(
                QStringLiteral("строка длиннее %1 байт: это не список кодов").arg(kMaxCodeLine));
        addCode(codes, line);
    }
    if (const auto *file = qobject_cast<const QFileDevice *>(&device);
        file && file->error() != QFileDevice::NoError)
        throw Error(file->errorString());
    return codes.size() == until;
}

} // namespace lintavo
