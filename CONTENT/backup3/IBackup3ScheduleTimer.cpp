/*
 * Each tick finds its project list, does nothing without one, and serves the queue before the
 * schedule check.
 */
#include "IBackup3ScheduleTimer.h"

#include "IBackup3Container.h"

IBackup3ScheduleTimer::IBackup3ScheduleTimer(IBackup3Container* container, QObject* parent)
    : QVScheduleTimer(parent), _container(container)
{
}

IBackup3Container* IBackup3ScheduleTimer::container() const
{
    // Asked at each call, so a shared list installed later is still found.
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
