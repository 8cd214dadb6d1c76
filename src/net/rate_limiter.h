#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace lintavo {

// A budget of requests per minute to one service, shared by every request
// of the process that goes there, from any thread. A caller books the next
// free send time and waits until then; no minute (any sliding window of 60
// seconds) ever holds more sends than the budget. Bookings are served in
// order.
class RateLimiter
{
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    explicit RateLimiter(int perMinute, Now now = {});

    int perMinute() const;

    // Books a send time and returns how long to wait for it; nothing is
    // booked, and nothing returned, when the wait would be longer than
    // maxWait.
    std::optional<std::chrono::milliseconds> reserve(std::chrono::milliseconds maxWait);

    // The service asked for a pause (it was busy or over its limit): no send
    // before the pause has passed.
    void holdOff(std::chrono::milliseconds pause);
    // Whether a pause the service asked for is still running.
    bool heldOff() const;

    // Books a send time and waits for it in a local event loop (the window
    // repaints, user input stays queued). False, with nothing booked, when
    // the wait would be longer than maxWait; false too when stopped, asked
    // every 50 ms of the wait, says so (the time stays booked).
    bool acquire(std::chrono::milliseconds maxWait, const std::function<bool()> &stopped = {});

    // How long from now until sends more requests could all have been
    // sent, with what is booked already; nothing is booked.
    std::chrono::milliseconds timeFor(qint64 sends) const;

    // Heard, on the waiting thread, before acquire waits a second or more
    // for its turn: how long the wait is.
    using WaitNotice = std::function<void(std::chrono::milliseconds wait)>;
    void setWaitNotice(WaitNotice notice);

private:
    mutable std::mutex m_mutex;
    int m_perMinute;
    Now m_now;
    std::deque<Clock::time_point> m_sends; // booked send times, ascending
    Clock::time_point m_pausedUntil{};
    WaitNotice m_notice;
};

// Waits in a local event loop that lets timers and repaints through and keeps
// user input queued.
// False when stopped ended the wait early.
bool waitInEventLoop(std::chrono::milliseconds delay, const std::function<bool()> &stopped = {});

} // namespace lintavo
