#pragma once
// A project kind's schedule tick. It runs from its kit's creation to the application's quit, shown
// or not, and needs no window: each tick the kind first lets its queue start a queued project, then,
// while the scheduler is on and not suspended, runs its schedule check (scheduleEvent).
//
// The scheduler state lives in the agent state of the archive container, which the engine libraries
// cannot reach: the shell installs a source of its bits (setAgentStateSource). Without one the
// scheduler counts as off, so nothing starts by itself before the shell is wired.
//
// Main thread only.
#include <QObject>
#include <QTimer>

#include <functional>

class QVScheduleTimer : public QObject {
    Q_OBJECT
public:
    // The agent state bits read here.
    static constexpr qint32 kSchedulerOn = 1;
    static constexpr qint32 kSchedulerSuspended = 2;
    static constexpr int kDefaultIntervalMSecs = 10000;

    explicit QVScheduleTimer(QObject* parent = nullptr);
    ~QVScheduleTimer() override;

    // The agent state bits (asSchedulerOn 1, asSchedulerSuspended 2, ...); nullptr removes it.
    static void setAgentStateSource(std::function<qint32()> source);
    static bool isSchedulerRunning();

    void setIntervalMSecs(int milliseconds);
    int intervalMSecs() const { return _intervalMSecs; }
    // A second start leaves the one timer running.
    void startSchedule();
    void stopSchedule();
    bool isScheduleActive() const { return _timer != nullptr; }
    // One tick, as the timer gives it.
    virtual void scheduleEvent() = 0;

private:
    QTimer* _timer = nullptr;
    int _intervalMSecs = kDefaultIntervalMSecs;
};
