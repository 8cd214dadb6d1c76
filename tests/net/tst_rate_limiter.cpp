#include "net/rate_limiter.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <thread>
#include <vector>

using namespace lintavo;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand.
struct ManualClock
{
    RateLimiter::Clock::time_point now{hours(1)};
    RateLimiter::Now source()
    {
        return [this] { return now; };
    }
};

} // namespace

class TestRateLimiter : public QObject
{
    Q_OBJECT

private slots:
    // perMinute sends go at once; the next one waits until the first of them
    // is a minute old, and so on in order.
    void budgetPerMinute()
    {
        ManualClock clock;
        RateLimiter limiter(3, clock.source());
        QCOMPARE(limiter.reserve(1h), milliseconds(0));
        clock.now += 10s;
        QCOMPARE(limiter.reserve(1h), milliseconds(0));
        QCOMPARE(limiter.reserve(1h), milliseconds(0));
        QCOMPARE(limiter.reserve(1h), milliseconds(50s)); // first send + 60 s
        QCOMPARE(limiter.reserve(1h), milliseconds(60s)); // second send + 60 s
        clock.now += 2min;
        QCOMPARE(limiter.reserve(1h), milliseconds(0)); // the old sends no longer count
    }

    // A caller that would wait too long books nothing: the callers after it
    // are not pushed back.
    void refusedWaitBooksNothing()
    {
        ManualClock clock;
        RateLimiter limiter(1, clock.source());
        QCOMPARE(limiter.reserve(0ms), milliseconds(0));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(limiter.reserve(59s), std::nullopt);
        QCOMPARE(limiter.reserve(60s), milliseconds(60s));
    }

    void holdOffDelaysEverySend()
    {
        ManualClock clock;
        RateLimiter limiter(15, clock.source());
        limiter.holdOff(60s);
        QCOMPARE(limiter.reserve(10s), std::nullopt);
        clock.now += 45s;
        QCOMPARE(limiter.reserve(1h), milliseconds(15s));
        // A shorter pause asked later does not shorten the first.
        limiter.holdOff(1s);
        QCOMPARE(limiter.reserve(1h), milliseconds(15s));
    }

    // Callers on many threads at once: every booking is kept, and no minute
    // holds more sends than the budget.
    void threadsShareOneBudget()
    {
        ManualClock clock;
        RateLimiter limiter(15, clock.source());
        constexpr int kThreads = 8;
        constexpr int kEach = 40;
        std::vector<std::vector<milliseconds>> waits(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i)
                    waits[t].push_back(*limiter.reserve(hours(24)));
            });
        for (std::thread &t : threads)
            t.join();
        std::vector<milliseconds> all;
        for (const auto &w : waits)
            all.insert(all.end(), w.begin(), w.end());
        std::sort(all.begin(), all.end());
        QCOMPARE(int(all.size()), kThreads * kEach);
        for (size_t i = 15; i < all.size(); ++i)
            QVERIFY2(all[i] - all[i - 15] >= 60s, qPrintable(QString::number(i)));
        QCOMPARE(all[14], milliseconds(0));
        QCOMPARE(all[15], milliseconds(60s));
    }

    // The time the budget needs for more sends counts what is booked and a
    // pause, and books nothing.
    void timeForMoreSends()
    {
        ManualClock clock;
        RateLimiter limiter(3, clock.source());
        QCOMPARE(limiter.timeFor(3), milliseconds(0));
        for (int i = 0; i < 3; ++i)
            limiter.reserve(1h);
        clock.now += 10s;
        QCOMPARE(limiter.timeFor(0), milliseconds(0));
        QCOMPARE(limiter.timeFor(1), milliseconds(50s));
        QCOMPARE(limiter.timeFor(4), milliseconds(110s));
        QCOMPARE(limiter.timeFor(7), milliseconds(170s));
        QCOMPARE(limiter.reserve(1h), milliseconds(50s)); // nothing was booked
        limiter.holdOff(5min);
        QCOMPARE(limiter.timeFor(1), milliseconds(5min));
    }

    // A wait of a second or more is told before it starts; a shorter one
    // is not.
    void longWaitIsTold()
    {
        RateLimiter limiter(100);
        QList<milliseconds> told;
        limiter.setWaitNotice([&](milliseconds wait) { told << wait; });
        limiter.holdOff(300ms);
        QVERIFY(limiter.acquire(10s));
        QVERIFY(told.isEmpty());
        limiter.holdOff(1100ms);
        QVERIFY(limiter.acquire(10s));
        QCOMPARE(told.size(), 1);
        QVERIFY(told[0] >= 1s && told[0] <= 1100ms);
    }

    // acquire() waits in an event loop for its send time: timers keep running.
    void acquireWaitsWithEventsRunning()
    {
        RateLimiter limiter(1);
        QVERIFY(limiter.acquire(0ms));
        QVERIFY(!limiter.acquire(100ms));
        RateLimiter quick(100);
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] { ++ticks; });
        timer.start(10);
        quick.holdOff(200ms);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(quick.acquire(1s));
        QVERIFY(elapsed.elapsed() >= 190);
        QVERIFY(ticks > 0);
    }
};

QTEST_GUILESS_MAIN(TestRateLimiter)
#include "tst_rate_limiter.moc"
