/*
 * Supplies the time through one global pointer: current() follows it to the installed clock, or
 * falls back to the system clock while it is null.
 */
#include "Clock.h"

#include <atomic>

namespace platform {

namespace {
class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

std::atomic<Clock*> g_current{nullptr};
} // namespace

Clock& Clock::systemClock()
{
    static SystemClock clock;
    return clock;
}

Clock& Clock::current()
{
    // Pairs with the release store in setCurrent(), so a thread that sees a new pointer also sees
    // the clock object fully constructed.
    Clock* c = g_current.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

void Clock::setCurrent(Clock* clock) { g_current.store(clock, std::memory_order_release); }

ManualClock::ManualClock(const QDateTime& start)
    : m_now(start)
{
}

QDateTime ManualClock::now() const
{
    QMutexLocker lock(&m_lock);
    return m_now;
}

void ManualClock::set(const QDateTime& time)
{
    QMutexLocker lock(&m_lock);
    m_now = time;
}

// 90 seconds become 90000 ms; a negative value moves the clock back.
void ManualClock::advanceSecs(qint64 seconds) { advanceMSecs(seconds * 1000); }

void ManualClock::advanceMSecs(qint64 milliseconds)
{
    QMutexLocker lock(&m_lock);
    m_now = m_now.addMSecs(milliseconds);
}

} // namespace platform
