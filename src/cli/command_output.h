#pragma once

#include "platform/message_sink.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace lintavo {

// "lintavo-cli: message" on one line, to the message stream.
void writeError(QIODevice &err, const QString &message);

// The program's boxes become lines of the message stream.
class StreamSink : public MessageSink
{
public:
    explicit StreamSink(QIODevice &err) : m_err(err) {}
    void showInformation(const QString &title, const QString &text) override;

private:
    QIODevice &m_err;
};

// Writes every byte or remembers that a write failed.
class Output
{
public:
    explicit Output(QIODevice &device) : m_device(device) {}
    void write(const QByteArray &bytes);
    // False when a write failed or what was written could not be flushed.
    bool finish();
    // The same, and when it failed the message says so on err.
    bool finish(QIODevice &err);

private:
    QIODevice &m_device;
    bool m_failed = false;
};

} // namespace lintavo
