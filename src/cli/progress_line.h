#pragma once

#include "cli/batch_lookup.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

namespace lintavo {

// The progress line's text: done/total, found, failed, rate and time left.
QString progressText(const BatchProgress &progress, double elapsedSeconds);
// The time left of a batch, in seconds: the pace of the codes so far, or
// what the services' budgets need for the codes left, whichever is longer.
double secondsLeft(const BatchProgress &progress, double elapsedSeconds);

// The line of an import: a bar of the file's bytes read (packed, when it is),
// the products read, their rate and the time left.
struct ImportProgress;
QString importProgressText(const ImportProgress &progress, double elapsedSeconds);
// A download's line: the file, how much of it (of total, -1 unknown), speed.
QString downloadProgressText(const QString &name, qint64 received, qint64 total,
                             qint64 receivedBefore, double elapsedSeconds);

// A progress line on a terminal, redrawn in place a few times a second;
// silent when the stream is not a terminal.
class ProgressLine
{
public:
    explicit ProgressLine(FILE *stream);
    ~ProgressLine();
    bool enabled() const { return m_enabled; }
    void update(const BatchProgress &progress);
    // Any text as the line, at most a few times a second unless last.
    void show(const QString &text, bool last = false);
    double elapsedSeconds() const { return double(m_clock.elapsed()) / 1000; }
    // Clears the line.
    void finish();

private:
    FILE *m_stream;
    bool m_enabled;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -1000;
};

} // namespace lintavo
