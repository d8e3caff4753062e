#pragma once
// The backup projects' schedule tick (QVScheduleTimer): a queued project starts, then, while the
// scheduler runs, the list's schedule check.
//
// Main thread only.
#include "QVScheduleTimer.h"

class IBackup3Container;

class IBackup3ScheduleTimer : public QVScheduleTimer {
    Q_OBJECT
public:
    // Ticks for the container (none: the shared list at each tick).
    explicit IBackup3ScheduleTimer(IBackup3Container* container = nullptr, QObject* parent = nullptr);

    void scheduleEvent() override;

private:
    IBackup3Container* container() const;

    IBackup3Container* _container;
};
