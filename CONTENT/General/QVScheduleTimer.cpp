/*
 * Drives a derived class's scheduleEvent from a repeating timer and tells, from a program-wide
 * source of state bits, whether the scheduler is running. The timer object exists only between
 * startSchedule and stopSchedule, so its pointer doubles as the active flag.
 */
#include "QVScheduleTimer.h"

#include <QMutex>

namespace {

QMutex g_sourceLock;
std::function<qint32()> g_agentStateSource;

} // namespace

QVScheduleTimer::QVScheduleTimer(QObject* parent)
    : QObject(parent)
{
}

QVScheduleTimer::~QVScheduleTimer()
{
    stopSchedule();
}

void QVScheduleTimer::setAgentStateSource(std::function<qint32()> source)
{
    QMutexLocker lock(&g_sourceLock);
    g_agentStateSource = std::move(source);
}

bool QVScheduleTimer::isSchedulerRunning()
{
    std::function<qint32()> source;
    {
        QMutexLocker lock(&g_sourceLock);
        // Copied under the lock and called after it, so a source may replace itself without
        // deadlocking.
        source = g_agentStateSource;
    }
    if (!source)
        return false;
    const qint32 bits = source();
    return (bits & kSchedulerOn) != 0 && (bits & kSchedulerSuspended) == 0;
}

void QVScheduleTimer::setIntervalMSecs(int milliseconds)
{
    // Zero or a negative value selects the default of 10000 ms.
    _intervalMSecs = milliseconds > 0 ? milliseconds : kDefaultIntervalMSecs;
    if (_timer)
        _timer->setInterval(_intervalMSecs);
}

void QVScheduleTimer::startSchedule()
{
    if (_timer)
        return;
    _timer = new QTimer(this);
    _timer->setInterval(_intervalMSecs);
    connect(_timer, &QTimer::timeout, this, &QVScheduleTimer::scheduleEvent);
    _timer->start();
}

void QVScheduleTimer::stopSchedule()
{
    if (!_timer)
        return;
    _timer->stop();
    // A stop from inside a tick must not delete the timer under its own signal.
    _timer->deleteLater();
    // Cleared at once, so startSchedule can create a new timer while the old one still awaits
    // deletion.
    _timer = nullptr;
}
