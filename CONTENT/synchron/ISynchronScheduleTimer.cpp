#include "ISynchronScheduleTimer.h"

#include "ISynchronContainer.h"

ISynchronScheduleTimer::ISynchronScheduleTimer(ISynchronContainer* container, QObject* parent)
    : QVScheduleTimer(parent), _container(container)
{
}

void ISynchronScheduleTimer::scheduleEvent()
{
    ISynchronContainer* list = _container ? _container : ISynchronContainer::shared();
    if (!list)
        return;
    // A project already queued starts even while the scheduler is suspended.
    if (list->isQueueNotEmpty())
        list->processNext();
    if (isSchedulerRunning())
        list->scheduleProcess();
}
