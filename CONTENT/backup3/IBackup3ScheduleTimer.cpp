#include "IBackup3ScheduleTimer.h"

#include "IBackup3Container.h"

#include <QMutex>

namespace {

QMutex g_sourceLock;
std::function<qint32()> g_agentStateSource;

} // namespace

IBackup3ScheduleTimer::IBackup3ScheduleTimer(IBackup3Container* container, QObject* parent)
    : QObject(parent), _container(container)
{
}

IBackup3ScheduleTimer::~IBackup3ScheduleTimer()
{
    stopSchedule();
}

void IBackup3ScheduleTimer::setAgentStateSource(std::function<qint32()> source)
{
    QMutexLocker lock(&g_sourceLock);
    g_agentStateSource = std::move(source);
}

bool IBackup3ScheduleTimer::isSchedulerRunning()
{
    std::function<qint32()> source;
    {
        QMutexLocker lock(&g_sourceLock);
        source = g_agentStateSource;
    }
    if (!source)
        return false;
    const qint32 bits = source();
    return (bits & kSchedulerOn) != 0 && (bits & kSchedulerSuspended) == 0;
}

void IBackup3ScheduleTimer::setIntervalMSecs(int milliseconds)
{
    _intervalMSecs = milliseconds > 0 ? milliseconds : kDefaultIntervalMSecs;
    if (_timer)
        _timer->setInterval(_intervalMSecs);
}

void IBackup3ScheduleTimer::startSchedule()
{
    if (_timer)
        return;
    _timer = new QTimer(this);
    _timer->setInterval(_intervalMSecs);
    connect(_timer, &QTimer::timeout, this, &IBackup3ScheduleTimer::scheduleEvent);
    _timer->start();
}

void IBackup3ScheduleTimer::stopSchedule()
{
    if (!_timer)
        return;
    _timer->stop();
    // A stop from inside a tick must not delete the timer under its own signal.
    _timer->deleteLater();
    _timer = nullptr;
}

IBackup3Container* IBackup3ScheduleTimer::container() const
{
    return _container ? _container : IBackup3Container::shared();
}

void IBackup3ScheduleTimer::scheduleEvent()
{
    IBackup3Container* list = container();
    if (!list)
        return;
    // A project already queued starts even while the scheduler is suspended.
    if (list->isQueueNotEmpty())
        list->processNext();
    if (isSchedulerRunning())
        list->scheduleProcess();
}
