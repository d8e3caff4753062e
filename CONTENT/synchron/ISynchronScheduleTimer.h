#pragma once
// The synchronisation and clone projects' 10 s tick (QVScheduleTimer), windowless: the first queued
// project is handed to the run controller, then, while the scheduler runs, the due projects are
// queued and the queue runs.
//
// Main thread only.
#include "QVScheduleTimer.h"

class ISynchronContainer;

class ISynchronScheduleTimer : public QVScheduleTimer {
    Q_OBJECT
public:
    // Ticks for the container (none: the shared container at each tick).
    explicit ISynchronScheduleTimer(ISynchronContainer* container = nullptr, QObject* parent = nullptr);

    void scheduleEvent() override;

private:
    ISynchronContainer* _container;
};
