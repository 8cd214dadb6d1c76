/*
 * Puts messages and results on a command's streams, keeping a write failure until finish() reports
 * it.
 */
#include "cli/command_output.h"

#include "cli/batch_lookup.h"
#include "platform/outside_text.h"

#include <QFileDevice>

namespace lintavo {

void writeError(QIODevice &err, const QString &message)
{
    err.write(
        (QStringLiteral("lintavo-cli: ") + visibleOnTerminal(oneLine(message)) + u'\n').toUtf8());
}

void StreamSink::showInformation(const QString &title, const QString &text)
{
    writeError(m_err, title + QStringLiteral(" ") + text);
}

void Output::write(const QByteArray &bytes)
{
    // The flag is not reset, so a later successful write cannot hide lost bytes.
    if (!bytes.isEmpty() && m_device.write(bytes) != bytes.size())
        m_failed = true;
}

bool Output::finish()
{
    // A buffered file may accept bytes and fail only when flushed, for instance on a full disk.
    if (auto *file = qobject_cast<QFileDevice *>(&m_device); file && !file->flush())
        m_failed = true;
    return !m_failed;
}

bool Output::finish(QIODevice &err)
{
    if (finish())
        return true;
    writeError(err, QStringLiteral("не удаётся записать результат"));
    return false;
}

} // namespace lintavo
