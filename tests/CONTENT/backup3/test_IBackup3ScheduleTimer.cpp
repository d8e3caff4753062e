// The schedule tick, the run queue and its triggers, with a fake run engine and a manual clock.
#include "Backup3TestSupport.h"
#include "FakeBackup3RunEngine.h"

#include "IBackup3ScheduleTimer.h"
#include "IVolumeBase.h"
#include "IVolumeSource.h"
#include "../volumes/StillVolumeSource.h"
#include "MessageOptions.h"
#include "QVLog.h"
#include "ScheduleDate.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace backup3test;

namespace {

// A pane that also keeps the run results it is told.
struct ResultPane : RecordingPane {
    // Results stay in the order the pane is told of them, so a test can check both how many runs
    // ended and with which value; a test that loops has to clear the list itself.
    QList<qint64> results;
    void eventProcessFinished(qint64 result) override { results << result; }
};

const QDate kDay(2024, 5, 1);  // a Wednesday

// Each test drives the real container and timer by hand: a call of scheduleEvent() stands for one
// tick, engine.finish() for the end of a run, and the manual clock moves just when a test moves
// it. What comes out is read from engine.starts, from the pane's results and from the routed
// lines.
class RunQueueTest : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        // Noon is the reference for the due times: 11:58 on kDay is already past at the first
        // tick, while 11:58 on the next day stays in the future until a test sets the clock on.
        clock = std::make_unique<platform::ManualClock>(QDateTime(kDay, QTime(12, 0)));
        platform::Clock::setCurrent(clock.get());
        // The router and the agent state source below are installed through static calls and
        // capture this, so TearDown must take both out before the fixture goes.
        QVSetMessageRouter([this](const QString& text, qint64 options, QObject* sender) {
            routed.append({text, options, sender});
        });
        // The lambda reads the member at the moment of the call, so a test can change agentState
        // after SetUp and the next query sees it.
        IBackup3ScheduleTimer::setAgentStateSource([this] { return agentState; });
        list = std::make_unique<IBackup3Container>();
        list->setInterfaceController(&pane);
        list->setRunEngine(&engine);
    }
    void TearDown() override
    {
        // The container goes first, while the clock, the router and the state source it worked
        // with are still in place.
        list.reset();
        IBackup3ScheduleTimer::setAgentStateSource(nullptr);
        QVSetMessageRouter(nullptr);
        // The clock was handed over as a raw pointer and the fixture still owns it; it must be
        // unset here, before the member is destroyed.
        platform::Clock::setCurrent(nullptr);
        Backup3Fixture::TearDown();
    }

    // A daily project with one source, due since the given time of the test day.
    IBackup3* dueProject(const QString& name, QTime dueAt)
    {
        IBackup3* p = list->createNewBackup3(name);
        p->addSrcLocation(locationAt(workspace()));
        p->setScheduled(true);
        p->setScheduleIntervalType(CBSchedDaily);
        p->setScheduleTimeHHMM(qint16(dueAt.hour()), qint16(dueAt.minute()));
        p->setNextProcessDate(QDateTime(kDay, dueAt));
        return p;
    }

    // The order is that of the start calls. A start that the engine refuses is in the list too, so
    // this tells what was handed over, not what ran.
    QList<IBackup3*> started() const
    {
        QList<IBackup3*> projects;
        for (const auto& s : engine.starts)
            projects << s.project;
        return projects;
    }

    // The text must be equal as a whole; a line that merely contains it does not count.
    QList<RoutedLine> routedWithText(const QString& text) const
    {
        QList<RoutedLine> lines;
        for (const RoutedLine& line : routed) {
            if (line.text == text)
                lines << line;
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the list, declared last, goes before the engine,
    // the pane and the clock it points to, even if TearDown did not reset it.
    std::unique_ptr<platform::ManualClock> clock;
    QList<RoutedLine> routed;
    qint32 agentState = IBackup3ScheduleTimer::kSchedulerOn;
    ResultPane pane;
    FakeBackup3RunEngine engine;
    std::unique_ptr<IBackup3Container> list;
};

} // namespace

TEST_F(RunQueueTest, TickQueuesADueProjectAndHandsItToTheEngine)
{
    IBackup3* p = dueProject("Docs", QTime(11, 58));
    IBackup3ScheduleTimer timer(list.get());
    timer.scheduleEvent();

    // This must be an ASSERT: with no start recorded, first() on the empty list below would not be
    // valid.
    ASSERT_EQ(started(), QList<IBackup3*>{p});
    EXPECT_TRUE(engine.starts.first().scheduled);
    EXPECT_TRUE(p->isProcessingBySchedule());
    EXPECT_TRUE(p->isInState(kB3OperationRunning));
    EXPECT_EQ(list->processingBackup3(), p);
    // The running project has left the queue and is known just through processingBackup3(); the
    // queue holds those still waiting.
    EXPECT_FALSE(list->isQueueNotEmpty());
    // The date moves on when the run starts, not when it ends: the engine has not finished here,
    // and May 1 11:58 is already May 2 11:58.
    EXPECT_EQ(p->getNextProcessDate(), QDateTime(kDay.addDays(1), QTime(11, 58)));
    EXPECT_TRUE(p->processingCodeString().startsWith("( "));

    // The start is announced through the router, with the project as sender.
    const auto lines = routedWithText("Backup has started");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first().options, kOptRunStatusLogNow);
    EXPECT_EQ(lines.first().sender, p);
    EXPECT_EQ(p->BDIlastWorkingState(), (BDIWorkingState{kBDIStateRunStarted, 0.0}));
}

TEST_F(RunQueueTest, TwoDueProjectsRunFirstInFirstOutTheSecondOnALaterTick)
{
    IBackup3* first = dueProject("First", QTime(11, 58));
    IBackup3* second = dueProject("Second", QTime(11, 59));
    IBackup3ScheduleTimer timer(list.get());

    // One tick queues both due projects but hands over just the first, so the second stays behind
    // in the processing list.
    timer.scheduleEvent();
    EXPECT_EQ(started(), QList<IBackup3*>{first});
    EXPECT_TRUE(second->isInState(kB3OperationQueued));
    EXPECT_EQ(second->lastStatusString(), "Project is in queue");
    EXPECT_EQ(list->processingList(), QList<IBackup3*>{second});

    // While the first runs, ticks start nothing and queue nothing again.
    clock->advanceSecs(10);
    // Two ticks at the same clock time: neither the time passed nor the repeated call may add a
    // second entry.
    timer.scheduleEvent();
    timer.scheduleEvent();
    EXPECT_EQ(started(), QList<IBackup3*>{first});
    EXPECT_EQ(list->processingList(), QList<IBackup3*>{second});

    // The end of a run chains nothing: the next tick starts the second.
    engine.finish(*list, 0);
    EXPECT_EQ(pane.results, QList<qint64>{0});
    EXPECT_EQ(started(), QList<IBackup3*>{first});
    clock->advanceSecs(10);
    timer.scheduleEvent();
    EXPECT_EQ(started(), (QList<IBackup3*>{first, second}));
    EXPECT_FALSE(list->isQueueNotEmpty());

    // Both next dates moved on to the next day, so the later ticks queue neither again.
    EXPECT_EQ(first->getNextProcessDate(), QDateTime(kDay.addDays(1), QTime(11, 58)));
    EXPECT_EQ(second->getNextProcessDate(), QDateTime(kDay.addDays(1), QTime(11, 59)));
    // A result other than zero does not bring the project back into the queue; the count of starts
    // stays at 2.
    engine.finish(*list, 3);
    clock->advanceSecs(10);
    timer.scheduleEvent();
    EXPECT_EQ(engine.starts.size(), 2);
    EXPECT_EQ(list->getFirstNextDate(), QDateTime(kDay.addDays(1), QTime(11, 58)));

    // The next day they are due again, in list order.
    clock->set(QDateTime(kDay.addDays(1), QTime(12, 0)));
    timer.scheduleEvent();
    EXPECT_EQ(started().size(), 3);
    EXPECT_EQ(started().last(), first);
}

TEST_F(RunQueueTest, SchedulerStateDecidesTheCheckButAQueuedProjectAlwaysStarts)
{
    // The column checks tells whether the tick looks for due projects. Suspended is a bit on top
    // of the on bit and wins over it; without a source the check is off although the state value
    // says on.
    const struct {
        const char* name;
        qint32 state;
        bool sourceInstalled;
        bool checks;
    } cases[] = {
        {"on", IBackup3ScheduleTimer::kSchedulerOn, true, true},
        {"off", 0, true, false},
        {"suspended", IBackup3ScheduleTimer::kSchedulerOn | IBackup3ScheduleTimer::kSchedulerSuspended, true, false},
        {"no source", IBackup3ScheduleTimer::kSchedulerOn, false, false},
    };
    for (const auto& c : cases) {
        // A new container for each case keeps projects of the case before out of the check. It
        // gets no interface controller, so these runs leave no results in the pane.
        list = std::make_unique<IBackup3Container>();
        list->setRunEngine(&engine);
        // The engine is shared by the cases, so its record and its current project have to be
        // cleared by hand.
        engine.starts.clear();
        engine.current = nullptr;
        agentState = c.state;
        if (!c.sourceInstalled)
            IBackup3ScheduleTimer::setAgentStateSource(nullptr);
        IBackup3* due = dueProject("Due", QTime(11, 0));
        IBackup3* byHand = list->createNewBackup3("By hand");
        IBackup3ScheduleTimer timer(list.get());

        timer.scheduleEvent();
        EXPECT_EQ(started(), c.checks ? QList<IBackup3*>{due} : QList<IBackup3*>{}) << c.name;
        if (c.checks)
            engine.finish(*list, 0);

        // A queued project starts on the next tick whatever the scheduler state.
        list->addBackup3ToProcessingList(byHand);
        timer.scheduleEvent();
        EXPECT_EQ(started().last(), byHand) << c.name;
        engine.finish(*list, 0);
        // Puts back what the "no source" case took out, so that the order of the cases does not
        // matter.
        IBackup3ScheduleTimer::setAgentStateSource([this] { return agentState; });
    }
}

TEST_F(RunQueueTest, ARunningProjectIsNeverQueuedTwice)
{
    addUsbVolume("Backup Disk", "/media/ann/Backup Disk", "USB-DEST");
    IBackup3* p = dueProject("Docs", QTime(11, 58));
    p->setDestLocation(locationAt("/media/ann/Backup Disk/B"));
    p->setProcessOnMount(true);
    p->setLastProcessFailed(true);
    IBackup3ScheduleTimer timer(list.get());
    timer.scheduleEvent();
    ASSERT_TRUE(p->isInState(kB3OperationRunning));

    // Every trigger leaves it alone: the user's start, the schedule, the mount and a plain add.
    p->setNextProcessDate(QDateTime(kDay, QTime(11, 0)));
    list->processBackup3(p);
    EXPECT_FALSE(list->checkNeedBackupingOnSchedule());
    EXPECT_FALSE(list->checkNeedBackupingOnMount("/media/ann/Backup Disk"));
    EXPECT_FALSE(list->volumeDidMount("/media/ann/Backup Disk", "USB-DEST"));
    list->addBackup3ToProcessingList(p);
    EXPECT_FALSE(list->isQueueNotEmpty());
    EXPECT_TRUE(p->isInState(kB3OperationRunning));
    EXPECT_EQ(engine.starts.size(), 1);

    // A queued project is not queued a second time either.
    IBackup3* q = list->createNewBackup3("Other");
    list->addBackup3ToProcessingList(q);
    list->addBackup3ToProcessingList(q);
    EXPECT_EQ(list->processingList(), QList<IBackup3*>{q});
}

TEST_F(RunQueueTest, AVolumeMountStartsTheProjectsThatWaitForIt)
{
    addUsbVolume("Backup Disk", "/media/ann/Backup Disk", "USB-DEST");
    addUsbVolume("Camera", "/media/ann/Camera", "USB-CAM");
    agentState = 0; // the mount trigger does not depend on the scheduler
    IBackup3* waiting = list->createNewBackup3("Waits");
    waiting->addSrcLocation(locationAt(workspace()));
    waiting->setDestLocation(locationAt("/media/ann/Backup Disk/B"));
    waiting->setProcessOnMount(true);
    // The counterpart: its destination is on the same volume, but without the mount flag it must
    // appear neither in the UUID list nor in the queue.
    IBackup3* notOnMount = list->createNewBackup3("Not on mount");
    notOnMount->setDestLocation(locationAt("/media/ann/Backup Disk/C"));

    EXPECT_EQ(list->getVolumeUUIDListForStartOnMountEvent(), QStringList{"USB-DEST"});
    EXPECT_FALSE(list->volumeDidMount("/media/ann/Camera", "USB-CAM"));
    EXPECT_FALSE(list->isQueueNotEmpty());

    // The mount only queues; the next tick starts it.
    EXPECT_TRUE(list->volumeDidMount("/media/ann/Backup Disk", "USB-DEST"));
    EXPECT_EQ(list->processingList(), QList<IBackup3*>{waiting});
    // A start by mount counts as a scheduled one, although the scheduler is off and the project
    // has no schedule; the engine gets the same flag below.
    EXPECT_TRUE(waiting->isProcessingBySchedule());
    EXPECT_TRUE(engine.starts.isEmpty());
    IBackup3ScheduleTimer timer(list.get());
    timer.scheduleEvent();
    ASSERT_EQ(started(), QList<IBackup3*>{waiting});
    EXPECT_TRUE(engine.starts.first().scheduled);
    engine.finish(*list, 0);

    // The same through the mount path, as the main window gives it.
    EXPECT_TRUE(list->checkNeedBackupingOnMount("/media/ann/Backup Disk"));
    EXPECT_EQ(list->processingList(), QList<IBackup3*>{waiting});
}

TEST_F(RunQueueTest, UserStartAbortAndStop)
{
    IBackup3* p = list->createNewBackup3("Docs");
    IBackup3* empty = list->createNewBackup3("No sources");

    // A project without sources is not ready: nothing starts.
    list->processBackup3(empty);
    EXPECT_TRUE(engine.starts.isEmpty());
    EXPECT_FALSE(empty->isInProcess());

    p->addSrcLocation(locationAt(workspace()));
    // processCurrentProject() and abortProcessCurrentProject() take no project: they act on the
    // current one, so it must be chosen first.
    list->setCurrentBackup3ByIndex(list->indexOfBackup3(p));
    list->processCurrentProject();
    ASSERT_EQ(started(), QList<IBackup3*>{p});
    EXPECT_FALSE(engine.starts.first().scheduled);
    EXPECT_FALSE(p->isProcessingBySchedule());

    // Stop of the running project goes to the engine.
    list->abortProcessCurrentProject();
    // The abort passes the request on to the engine; the result reaches the pane with finish()
    // below.
    EXPECT_EQ(engine.stops, 1);
    engine.finish(*list, 4);
    EXPECT_EQ(pane.results.last(), 4);
    EXPECT_EQ(list->processingBackup3(), nullptr);

    // A queued project taken out by the user is idle again, without a message.
    IBackup3* other = list->createNewBackup3("Other");
    other->addSrcLocation(locationAt(workspace()));
    engine.current = p; // something else runs
    list->addBackup3ToProcessingList(other);
    // Earlier steps have routed lines of their own; clearing them lets the check below see just
    // what the removal sends.
    routed.clear();
    list->setCurrentBackup3ByIndex(list->indexOfBackup3(other));
    list->abortProcessCurrentProject();
    EXPECT_FALSE(list->isQueueNotEmpty());
    EXPECT_TRUE(other->isInState(kB3OperationIdle));
    EXPECT_TRUE(routed.isEmpty());
    // The project has already left the queue, so a second removal finds nothing and says so.
    EXPECT_FALSE(list->removeBackup3FromProcessingList(other));
}

TEST_F(RunQueueTest, ARunThatDoesNotStartLeavesTheProjectIdleAndReportsResultZero)
{
    // Both passes share one container and one engine. In the second pass the first project has
    // already moved to the next day, so just the new one is due.
    for (const bool leaveBusy : {false, true}) {
        pane.results.clear();
        engine.refuse = true;
        engine.leaveBusy = leaveBusy;
        IBackup3* p = dueProject(leaveBusy ? "Busy" : "Idle", QTime(11, 58));
        IBackup3ScheduleTimer timer(list.get());
        timer.scheduleEvent();
        EXPECT_FALSE(p->isInProcess()) << leaveBusy;
        EXPECT_EQ(pane.results, QList<qint64>{0}) << leaveBusy;
        EXPECT_FALSE(list->isProcessing()) << leaveBusy;
        // Not queued again: it waits for its next date.
        EXPECT_EQ(p->getNextProcessDate(), QDateTime(kDay.addDays(1), QTime(11, 58)));
        timer.scheduleEvent();
        // The record is not cleared between the passes: one start after the first, two after the
        // second. The extra tick above adds none.
        EXPECT_EQ(engine.starts.size(), leaveBusy ? 2 : 1) << leaveBusy;
    }
}

TEST_F(RunQueueTest, EmptyQueueReportsResultZeroAndStartsNothing)
{
    // Called directly, without a tick: the pane is told of an end even though no run took place.
    list->processNext();
    EXPECT_EQ(pane.results, QList<qint64>{0});
    EXPECT_TRUE(engine.starts.isEmpty());
    EXPECT_FALSE(list->isProcessNext());
}

TEST_F(RunQueueTest, RestoreKeepsTheNextDateAndStartsInStateTwo)
{
    IBackup3* p = dueProject("Docs", QTime(11, 58));
    IBackup3RestoreItem item;
    item.archivePath = "/media/x/b3_2024-05-01_10-00-00/Docs.wrp1/Docs";
    item.srcLocation = locationAt(workspace());
    p->setRestoreData({item});
    ASSERT_TRUE(p->needRestore());
    // The state has to be set before processBackup3(), since it is what marks the start as a
    // restore.
    p->setInState(kB3OperationRestore);
    const QDateTime next = p->getNextProcessDate();
    engine.refuse = false;
    // The fake moves the project on to the pass state; what matters is what the queue did first.
    list->processBackup3(p);
    ASSERT_EQ(started(), QList<IBackup3*>{p});
    // Unlike a scheduled backup, which would move to the next day at its start, the restore leaves
    // the date at 11:58 of the same day.
    EXPECT_EQ(p->getNextProcessDate(), next);
    EXPECT_TRUE(routedWithText("Backup has started").isEmpty());
}

TEST_F(RunQueueTest, FirstNextDateTakesTheEarliestScheduledDate)
{
    EXPECT_FALSE(list->getFirstNextDate().isValid());
    IBackup3* unscheduled = list->createNewBackup3("U");
    // 01:00 is earlier than all the dates below, so it would win if projects without a schedule
    // were counted.
    unscheduled->setNextProcessDate(QDateTime(kDay, QTime(1, 0)));
    EXPECT_FALSE(list->getFirstNextDate().isValid());
    dueProject("A", QTime(15, 0));
    dueProject("B", QTime(14, 0));
    dueProject("C", QTime(14, 0));
    // Of 15:00, 14:00 and 14:00 the earliest is taken, whatever the list order; two equal dates do
    // no harm.
    EXPECT_EQ(list->getFirstNextDate(), QDateTime(kDay, QTime(14, 0)));
    EXPECT_TRUE(list->isScheduleEnabled());
}

TEST_F(RunQueueTest, DestinationLostStopsOnlyTheRunThatWritesThere)
{
    addUsbVolume("Backup Disk", "/media/ann/Backup Disk", "USB-DEST");
    IBackup3* p = dueProject("Docs", QTime(11, 58));
    p->setDestLocation(locationAt("/media/ann/Backup Disk/B"));
    IBackup3ScheduleTimer timer(list.get());
    timer.scheduleEvent();
    ASSERT_TRUE(p->isInProcess());

    // The call names no volume, so the container has to find out itself whether the destination is
    // gone. The disk is still listed here, and the run goes on.
    list->diskWasUnmount();
    EXPECT_EQ(engine.destinationStops, 0);
    source->items.removeLast();
    source->volumeUUIDs.remove("/media/ann/Backup Disk");
    list->diskWasUnmount();
    EXPECT_EQ(engine.destinationStops, 1);
}

TEST_F(RunQueueTest, TheTimerTicksAtItsInterval)
{
    dueProject("Docs", QTime(11, 58));
    IBackup3ScheduleTimer timer(list.get());
    timer.setIntervalMSecs(5);
    timer.startSchedule();
    // Starting twice does not need two stops: the one stopSchedule() below makes the timer
    // inactive.
    timer.startSchedule();
    EXPECT_TRUE(timer.isScheduleActive());
    QElapsedTimer waited;
    waited.start();
    // The wait runs on real time while the manual clock stands still at noon. It ends with the
    // first start, and after 5 seconds at the latest, so a timer that never fires fails the count
    // below instead of hanging.
    while (engine.starts.isEmpty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(engine.starts.size(), 1);
    timer.stopSchedule();
    EXPECT_FALSE(timer.isScheduleActive());
}

// An engine whose first start finds the disk image too small.
struct SmallImageEngine : FakeBackup3RunEngine {
    bool startProcessForBackup3(IBackup3* project, bool scheduled) override
    {
        // The first start is recorded, leaves the no-room state on the project, sets it idle and
        // returns false. Later starts go to the plain fake, so a second attempt can run.
        if (starts.isEmpty()) {
            starts << Start{project, scheduled};
            project->setBDILastWorkingState({kBDIStateNoRoomForImage, 0.0});
            project->setInState(kB3OperationIdle);
            return false;
        }
        return FakeBackup3RunEngine::startProcessForBackup3(project, scheduled);
    }
};

TEST_F(RunQueueTest, ANewDiskImageTargetIsOfferedOnlyForAStartByHand)
{
    // A second start shows that the changed target was tried. By hand with a yes: the first start
    // fails, one offer is made, the second start runs, so 1 offer and 2 starts. With a no, or with
    // a quit during the question, it stays at 1 and 1; a scheduled project gets no offer at all.
    const struct {
        const char* name;
        bool scheduled;
        bool answer;
        int offers;
        int starts;
        bool running;
        // A quit begins while the question waits (it answered the question as it was asked).
        bool quitMeanwhile = false;
    } cases[] = {
        {"by hand, new target", false, true, 1, 2, true},
        {"by hand, refused", false, false, 1, 1, false},
        {"scheduled", true, true, 0, 1, false},
        {"by hand, new target, the program quits meanwhile", false, true, 1, 1, false, true},
    };
    for (const auto& c : cases) {
        // A new engine for each case, because its special first start depends on an empty record.
        SmallImageEngine small;
        list->setRunEngine(&small);
        int offers = 0;
        bool creationOnly = false;
        list->setBDITargetChanger([&](IBackup3*, bool onlyCreation) {
            ++offers;
            creationOnly = onlyCreation;
            if (c.quitMeanwhile)
                g_appClosing = true;
            return c.answer;
        });
        IBackup3* p = list->createNewBackup3(c.name);
        p->addSrcLocation(locationAt(workspace()));
        // This flag is all that sets the scheduled case apart: it goes through the same
        // processBackup3() call, without a timer.
        p->setScheduled(c.scheduled);
        list->processBackup3(p);
        EXPECT_EQ(offers, c.offers) << c.name;
        EXPECT_EQ(small.starts.size(), c.starts) << c.name;
        EXPECT_EQ(p->isInProcess(), c.running) << c.name;
        if (c.offers) {
            EXPECT_TRUE(creationOnly) << c.name;
        }
        if (c.running)
            small.finish(*list, 0);
        // The flag is global; left set, it would hold back the starts of the cases and tests that
        // follow.
        g_appClosing = false;
        // The small engine ends with this pass of the loop, so the container must get the
        // fixture's engine back before that.
        list->setRunEngine(&engine);
    }
}

// While the starts are held (the program starts up) a project started by hand or by a tick waits in
// the queue; the release starts it, unless a quit has begun meanwhile.
TEST_F(RunQueueTest, HeldStartsWaitInTheQueueUntilReleasedAndNeverStartAfterAQuit)
{
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "a quit before the release" : "released");
        engine.starts.clear();
        IBackup3* p = list->createNewBackup3(quit ? QStringLiteral("Quit") : QStringLiteral("Held"));
        p->addSrcLocation(locationAt(workspace()));
        list->setStartsHeld(true);
        list->processBackup3(p);
        EXPECT_TRUE(engine.starts.isEmpty());
        EXPECT_TRUE(list->isQueueNotEmpty());
        if (quit)
            g_appClosing = true;
        // The release itself starts the waiting project; no tick is needed. With the quit flag set
        // it starts nothing.
        list->setStartsHeld(false);
        EXPECT_EQ(engine.starts.size(), quit ? 0 : 1);
        g_appClosing = false;
        // Both passes must leave the queue empty and the engine free: the started run is finished,
        // the one held back by the quit is still queued and is taken out.
        if (!quit)
            engine.finish(*list, 0);
        else
            list->removeBackup3FromProcessingList(p);
    }
}

TEST_F(RunQueueTest, TheVolumeTableMountAndUnmountEventsReachTheQueue)
{
    addUsbVolume("Backup Disk", "/media/ann/Backup Disk", "USB-DEST");
    IBackup3* waiting = list->createNewBackup3("Waits");
    waiting->addSrcLocation(locationAt(workspace()));
    waiting->setDestLocation(locationAt("/media/ann/Backup Disk/B"));
    waiting->setProcessOnMount(true);

    IVolumeBase table(std::make_unique<StillVolumeSource>());
    // From here on the signals of the table drive the container; the test emits them by hand, with
    // the mount path as the only argument.
    list->followVolumeBase(&table);
    emit table.deviceMounted("/media/ann/Backup Disk");
    EXPECT_EQ(list->processingList(), QList<IBackup3*>{waiting});
    // Stands in for the tick: the mount signal has queued the project but not started it.
    list->processNext();
    ASSERT_EQ(started(), QList<IBackup3*>{waiting});

    // The disk must leave the volume data before the signal is sent, since an unmount event stops
    // nothing while the destination is still listed.
    source->items.removeLast();
    source->volumeUUIDs.remove("/media/ann/Backup Disk");
    emit table.deviceUnmounted("/media/ann/Backup Disk");
    EXPECT_EQ(engine.destinationStops, 1);
}
