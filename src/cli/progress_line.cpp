/*
 * Turns counters and elapsed seconds into one-line Russian progress texts and redraws them in
 * place on a terminal. The text functions keep no state: each works out a pace from its arguments
 * and, where the total is known, a time left. ProgressLine holds what lasts between calls: the
 * clock, the moment of the last draw and whether a line is on screen. update() formats a batch and
 * passes it to show(), which limits the redraws, and finish() erases what was drawn.
 */
#include "cli/progress_line.h"

#include "offimport/off_import.h"
#include "platform/plural.h"

#include <algorithm>
#include <unistd.h>

namespace lintavo {

namespace {

QString duration(double seconds)
{
    // Rounded to whole seconds before splitting, so 59.6 gives "1:00", not "0:60"; 3725 gives
    // "1:02:05".
    const qint64 s = qint64(seconds + 0.5);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

double secondsLeft(const BatchProgress &p, double elapsedSeconds)
{
    // The codes' pace so far, or the wait the services' budgets still
    // need, whichever is longer.
    const double rate = elapsedSeconds > 0 ? p.done / elapsedSeconds : 0;
    // 50 of 200 codes in 10 s are 5 a second, so 150 more need 30 s; a budgetMs of 45000 raises
    // that to 45. Before the first code is done the pace is 0 and the budget alone decides.
    const double left = rate > 0 ? (p.total - p.done) / rate : 0;
    return p.done < p.total ? std::max(left, double(p.budgetMs) / 1000) : 0;
}

QString progressText(const BatchProgress &p, double elapsedSeconds)
{
    const double rate = elapsedSeconds > 0 ? p.done / elapsedSeconds : 0;
    QString text = QStringLiteral("%1/%2 · найдено %3 · не найдено %4 · %5 кодов/с")
                       .arg(p.done)
                       .arg(p.total)
                       .arg(p.found)
                       .arg(p.failed)
                       .arg(rate, 0, 'f', 1);
    if (const double left = secondsLeft(p, elapsedSeconds); left > 0)
        text += QStringLiteral(" · осталось ") + duration(left);
    return text;
}

QString importProgressText(const ImportProgress &p, double elapsedSeconds)
{
    const double rate = elapsedSeconds > 0 ? double(p.products) / elapsedSeconds : 0;
    QString text;
    if (p.bytesTotal > 0) {
        // The clamp keeps filled within 0 to 20, so the count of dashes cannot go negative when
        // more bytes are read than announced.
        const double part = std::clamp(double(p.bytesRead) / double(p.bytesTotal), 0.0, 1.0);
        const int filled = int(part * 20 + 0.5);
        text = u'[' + QString(filled, u'#') + QString(20 - filled, u'-') +
               QStringLiteral("] %1% · ").arg(int(part * 100));
        // Time left follows bytes, not products: 30 s at a quarter of the file means 120 s in all,
        // 90 still to go.
        if (part > 0 && elapsedSeconds > 0)
            text +=
                QStringLiteral("осталось %1 · ").arg(duration(elapsedSeconds / part * (1 - part)));
    }
    return text + QStringLiteral("%1 %2 · %3 товаров/с")
                      .arg(p.products)
                      .arg(pluralRu(p.products, QStringLiteral("товар"), QStringLiteral("товара"),
                                    QStringLiteral("товаров")))
                      .arg(rate, 0, 'f', 0);
}

QString downloadProgressText(const QString &name, qint64 received, qint64 total,
                             qint64 receivedBefore, double elapsedSeconds)
{
    constexpr double kMb = 1024.0 * 1024.0;
    // Bytes counted in receivedBefore do not raise the speed: 60 MB received, 20 of them before,
    // in 10 s make 4 MB/s. The percentage below still counts all 60.
    const double rate =
        elapsedSeconds > 0 ? double(received - receivedBefore) / kMb / elapsedSeconds : 0;
    QString text =
        QStringLiteral("загрузка %1: %2 МБ").arg(name).arg(double(received) / kMb, 0, 'f', 0);
    if (total > 0) {
        text += QStringLiteral(" из %1 МБ (%2%)")
                    .arg(double(total) / kMb, 0, 'f', 0)
                    .arg(int(100.0 * double(received) / double(total)));
        if (rate > 0)
            text +=
                QStringLiteral(" · осталось ") + duration(double(total - received) / kMb / rate);
    }
    return text + QStringLiteral(" · %1 МБ/с").arg(rate, 0, 'f', 1);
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
    // The final count is marked last, so the redraw limit cannot swallow it.
    if (m_enabled)
        show(progressText(progress, elapsedSeconds()), progress.done >= progress.total);
}

void ProgressLine::show(const QString &text, bool last)
{
    if (!m_enabled)
        return;
    const qint64 now = m_clock.elapsed();
    // A text that comes too early is dropped, not kept for later. m_lastDraw starts at -1000,
    // which lets the first one through.
    if (now - m_lastDraw < 200 && !last)
        return;
    m_lastDraw = now;
    const QByteArray line = text.toUtf8();
    // Erasing to the line's end removes the tail of a longer previous text. No newline is written,
    // so a buffered stream needs the flush.
    std::fprintf(m_stream, "\r\033[K%s", line.constData());
    std::fflush(m_stream);
    m_shown = true;
}

void ProgressLine::finish()
{
    // Keeps escape codes out of a stream that never showed a line, and makes a second call, such
    // as the destructor's, do nothing.
    if (!m_shown)
        return;
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_shown = false;
}

} // namespace lintavo
