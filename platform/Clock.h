#pragma once
// The clock behind schedules, time stamps and timers. Code asks Clock::current(); tests install a
// ManualClock so that nothing has to wait for real time to pass.
#include <QDateTime>
#include <QMutex>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The clock in force (the system clock unless a test installed another).
    static Clock& current();
    // Installs a clock (not owned; must outlive its use); nullptr goes back to the system clock.
    static void setCurrent(Clock* clock);
    static Clock& systemClock();
};

// A clock that stands still until it is set or advanced.
class ManualClock : public Clock {
public:
    explicit ManualClock(const QDateTime& start = QDateTime::currentDateTime());
    QDateTime now() const override;
    void set(const QDateTime& time);
    void advanceSecs(qint64 seconds);
    void advanceMSecs(qint64 milliseconds);

private:
    mutable QMutex m_lock;
    QDateTime m_now;
};

// Installs a clock for one scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock* clock) { Clock::setCurrent(clock); }
    ~ScopedClock() { Clock::setCurrent(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

} // namespace platform
