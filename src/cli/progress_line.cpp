#include "cli/progress_line.h"

#include <unistd.h>

namespace lintavo {

namespace {

QString duration(double seconds)
{
    const qint64 s = qint64(seconds + 0.5);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString progressText(const BatchProgress &p, double elapsedSeconds)
{
    const double rate = elapsedSeconds > 0 ? p.done / elapsedSeconds : 0;
    QString text = QStringLiteral("%1/%2 · найдено %3 · не найдено %4 · %5 кодов/с")
                       .arg(p.done)
                       .arg(p.total)
                       .arg(p.found)
                       .arg(p.failed)
                       .arg(rate, 0, 'f', 1);
    if (rate > 0 && p.done < p.total)
        text += QStringLiteral(" · осталось ") + duration((p.total - p.done) / rate);
    return text;
}

ProgressLine::ProgressLine(FILE *stream) : m_stream(stream), m_enabled(isatty(fileno(stream)) == 1)
{
    m_clock.start();
}

ProgressLine::~ProgressLine()
{
    finish();
}

void ProgressLine::update(const BatchProgress &progress)
{
    if (!m_enabled)
        return;
    const qint64 now = m_clock.elapsed();
    if (now - m_lastDraw < 200 && progress.done < progress.total)
        return;
    m_lastDraw = now;
    const QByteArray line = progressText(progress, double(now) / 1000).toUtf8();
    std::fprintf(m_stream, "\r\033[K%s", line.constData());
    std::fflush(m_stream);
    m_shown = true;
}

void ProgressLine::finish()
{
    if (!m_shown)
        return;
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_shown = false;
}

} // namespace lintavo
