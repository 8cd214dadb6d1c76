/*
 * Spreads requests over time so that they keep to a budget per minute. reserve books the earliest
 * free time in m_sends, acquire adds the waiting through waitInEventLoop, and timeFor plays the
 * same bookings through on a copy. The mutex guards the bookings, the pause and the notice; it is
 * released before any waiting, so other threads can book meanwhile.
 */
#include "net/rate_limiter.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace lintavo {

using namespace std::chrono;

namespace {
constexpr auto kWindow = minutes(1);
}

// The budget is at least 1: with 0 the index m_sends.size() - m_perMinute would point past the
// end.
RateLimiter::RateLimiter(int perMinute, Now now)
    : m_perMinute(std::max(perMinute, 1)), m_now(now ? std::move(now) : Now(&Clock::now))
{
}

int RateLimiter::perMinute() const
{
    return m_perMinute;
}

std::optional<milliseconds> RateLimiter::reserve(milliseconds maxWait)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = m_now();
    // Sends a minute old or more no longer count against the budget.
    while (!m_sends.empty() && m_sends.front() + kWindow <= now)
        m_sends.pop_front();
    Clock::time_point slot = std::max(now, m_pausedUntil);
    if (!m_sends.empty())
        slot = std::max(slot, m_sends.back());
    // The send perMinute places back must be a full window old. With a budget of 2 and sends at 0
    // s and 10 s, the next is booked for 60 s and the one after for 70 s.
    if (qsizetype(m_sends.size()) >= m_perMinute)
        slot = std::max(slot, m_sends[m_sends.size() - size_t(m_perMinute)] + kWindow);
    // Rounded up, so that a caller doesn't wake before its slot.
    const auto wait = ceil<milliseconds>(slot - now);
    if (wait > maxWait)
        return std::nullopt;
    m_sends.push_back(slot);
    return wait;
}

bool RateLimiter::heldOff() const
{
    const std::lock_guard lock(m_mutex);
    return m_now() < m_pausedUntil;
}

void RateLimiter::holdOff(milliseconds pause)
{
    const std::lock_guard lock(m_mutex);
    // A shorter pause never cuts a longer one that is still running.
    m_pausedUntil = std::max(m_pausedUntil, m_now() + pause);
}

bool RateLimiter::acquire(milliseconds maxWait, const std::function<bool()> &stopped)
{
    const std::optional<milliseconds> wait = reserve(maxWait);
    if (!wait)
        return false;
    if (*wait >= seconds(1)) {
        WaitNotice notice;
        {
            const std::lock_guard lock(m_mutex);
            // Copied under the lock and called without it, so the notice may use this limiter
            // without a deadlock.
            notice = m_notice;
        }
        if (notice)
            notice(*wait);
    }
    if (*wait > milliseconds::zero())
        return waitInEventLoop(*wait, stopped);
    return true;
}

milliseconds RateLimiter::timeFor(qint64 sends) const
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = m_now();
    // The bookings reserve would make, made on a copy: only the last
    // perMinute of them limit the next.
    std::deque<Clock::time_point> booked = m_sends;
    while (!booked.empty() && booked.front() + kWindow <= now)
        booked.pop_front();
    Clock::time_point slot = now;
    for (qint64 i = 0; i < sends; ++i) {
        slot = std::max(now, m_pausedUntil);
        if (!booked.empty())
            slot = std::max(slot, booked.back());
        if (qsizetype(booked.size()) >= m_perMinute)
            slot = std::max(slot, booked[booked.size() - size_t(m_perMinute)] + kWindow);
        booked.push_back(slot);
        // With a budget of 2 and nothing booked, three sends fall at 0, 0 and 60 s, so the result
        // is a minute.
        if (qsizetype(booked.size()) > m_perMinute)
            booked.pop_front();
    }
    return ceil<milliseconds>(slot - now);
}

void RateLimiter::setWaitNotice(WaitNotice notice)
{
    const std::lock_guard lock(m_mutex);
    m_notice = std::move(notice);
}

bool waitInEventLoop(milliseconds delay, const std::function<bool()> &stopped)
{
    if (stopped && stopped())
        return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire somewhat early, which would put the send before its booked time.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    bool ended = false;
    if (stopped) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stopped()) {
                ended = true;
                loop.quit();
            }
        });
        poll.start(50);
    }
    timer.start(delay);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return !ended;
}

} // namespace lintavo
