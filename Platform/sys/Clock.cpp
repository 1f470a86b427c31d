/*
 * Keeps one process-wide state that passes reads through to the real clocks, or, after
 * setManualForTesting, returns a frozen wall time and monotonic value that only advanceForTesting
 * moves. Every access takes the state's mutex. Advancing releases that mutex before asking
 * Dispatch to fire due calls, because those read the clock again and the mutex is not recursive.
 */
#include "sys/Clock.h"

#include "sys/Dispatch.h"

#include <QElapsedTimer>
#include <mutex>

namespace sys {

namespace {
struct ManualState {
    std::mutex lock;
    bool manual { false };
    QDateTime wall;
    double monotonic { 0 };
};

ManualState& clockState()
{
    static ManualState s;
    return s;
}

QElapsedTimer& realTimer()
{
    // Started on first use, so real monotonic values count from the first call, not from process
    // start.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
}

QDateTime Clock::now()
{
    auto& s = clockState();
    std::lock_guard guard(s.lock);
    if (s.manual)
        return s.wall;
    return QDateTime::currentDateTime();
}

double Clock::monotonicSeconds()
{
    auto& s = clockState();
    {
        std::lock_guard guard(s.lock);
        if (s.manual)
            return s.monotonic;
    }
    return realTimer().nsecsElapsed() / 1e9;
}

void Clock::setManualForTesting(const QDateTime& start)
{
    auto& s = clockState();
    std::lock_guard guard(s.lock);
    s.manual = true;
    s.wall = start;
    s.monotonic = 1000.0;
}

void Clock::advanceForTesting(double seconds)
{
    {
        auto& s = clockState();
        std::lock_guard guard(s.lock);
        if (!s.manual)
            return;
        // Wall time moves in whole milliseconds, truncated: 1.2345 s adds 1234 ms, while the
        // monotonic value gets the full 1.2345.
        s.wall = s.wall.addMSecs(qint64(seconds * 1000.0));
        s.monotonic += seconds;
    }
    Dispatch::fireDueTimers();
}

void Clock::restoreForTesting()
{
    auto& s = clockState();
    std::lock_guard guard(s.lock);
    s.manual = false;
}

bool Clock::isManual()
{
    auto& s = clockState();
    std::lock_guard guard(s.lock);
    return s.manual;
}

}
