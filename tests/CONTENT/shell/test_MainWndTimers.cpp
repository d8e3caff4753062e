// The hub's timers and volume events: the schedule tick and its scheduler states, the auto-quit
// after a launcher start, the dock progress, power messages, mounts that reach the waiting backup
// project, and the status line that kit 1 feeds.
#include "MainWndController.h"

#include "Backup3KitController.h"
#include "Backup3PaneWindow.h"
#include "IBackup3Controller.h"
#include "CBackupContainer.h"
#include "IAuthorizer.h"
#include "IBackup3Container.h"
#include "ICommon.h"
#include "ILogDrawerController.h"
#include "IVolumeBase.h"
#include "IVolumeSource.h"
#include "../volumes/StillVolumeSource.h"
#include "QVLog.h"

#include "platform/Clock.h"

#include "../backup3/Backup3TestSupport.h"
#include "../backup3/FakeBackup3RunEngine.h"
#include "ShellFakes.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace shelltest;

namespace {

// This is where the manual clock starts. The resume, next-run and next-process dates below are
// offsets from it, so no result depends on the real time.
const QDateTime kNow(QDate(2026, 3, 4), QTime(10, 0, 0));

// A hub of its own in a temporary workspace (a resumed scheduler saves the preferences).
class TimerTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}});
        platform::Clock::setCurrent(&clock);
        // The container is a global that outlives the test, so its state is copied here and put
        // back in TearDown.
        savedState = CBackupContainer::m_globalBackupContainer.agentState();
        QVAgentState on;
        on.setOn(asSchedulerOn);
        // The scheduler is on by default for these tests. A test that needs another state replaces
        // the whole object, as the tick cases do.
        CBackupContainer::m_globalBackupContainer.setAgentState(on);
        g_appClosing = false;
        g_startedByLauncher = false;
        // The three fakes write to one journal, so a test can compare the order of calls across
        // the links, not just within one.
        hub.setArchiveLink(&archive);
        hub.setSynchronLink(&synchron);
        hub.setLauncherLink(&launcher);
    }
    void TearDown() override
    {
        CBackupContainer::m_globalBackupContainer.setAgentState(savedState);
        g_startedByLauncher = false;
        g_appClosing = false;
        // The global clock pointer refers to a member of this fixture, so it has to be cleared
        // before the fixture is destroyed.
        platform::Clock::setCurrent(nullptr);
        WorkspaceFixture::TearDown();
    }
    // Returns a reference into the global container, so a test reads what the hub has changed and
    // not an earlier copy.
    QVAgentState& state() { return CBackupContainer::m_globalBackupContainer.agentState(); }

    platform::ManualClock clock{kNow};
    QVAgentState savedState;
    // Order matters: the fakes point to the journal and the hub points to the fakes. Members are
    // destroyed in reverse, so the hub goes first, while everything it refers to still exists.
    Journal journal;
    FakeArchiveLink archive{&journal};
    FakeSynchronLink synchron{&journal};
    FakeLauncherLink launcher{&journal};
    MainWndController hub;
};

} // namespace

TEST_F(TimerTest, TheScheduleTickFollowsTheSchedulerState)
{
    struct Case {
        const char* name;
        qint32 bits;
        QDateTime resume; // of a suspended scheduler
        bool scheduleTab;
        // Put straight into the hub's sleep state. 2 is the value the hub takes on
        // pmSystemWillSleep, as the power test below shows.
        qint32 sleep;
        bool queue;
        // The complete journal of one tick, in order; an empty list means the tick must call none
        // of the links.
        QStringList calls;
    };
    const QStringList check{QStringLiteral("archive checkNeedBackupingOnSchedule")};
    // Two cases show how the inputs interact. With the scheduler off, a queued project still gets
    // processNext, but no schedule check is made. A resume date 60 seconds in the past ends the
    // suspension, tells the launcher and checks the schedule, all within the same tick. In the
    // sleep case even a filled queue is left alone.
    const Case cases[] = {
        {"on", asSchedulerOn, {}, false, 0, false, check},
        {"off", 0, {}, false, 0, false, {}},
        {"off, queued project still runs", 0, {}, false, 0, true, {QStringLiteral("archive processNext")}},
        {"suspended until later", asSchedulerOn | asSchedulerSuspended, kNow.addSecs(3600), false, 0, false, {}},
        {"suspension over", asSchedulerOn | asSchedulerSuspended, kNow.addSecs(-60), false, 0, false,
         {QStringLiteral("launcher sendCMWithActiveDatas"), QStringLiteral("archive checkNeedBackupingOnSchedule")}},
        {"schedule being edited", asSchedulerOn, {}, true, 0, false, {}},
        {"after a forced sleep", asSchedulerOn, {}, false, 2, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same hub serves all cases, so each starts from a new state object and sets every
        // input again; nothing may carry over from the case before.
        QVAgentState s;
        s.setModifyIntervalScheduleResumeDate(c.bits, 1.0, c.resume);
        CBackupContainer::m_globalBackupContainer.setAgentState(s);
        archive.scheduleTabShown = c.scheduleTab;
        archive.queueNotEmpty = c.queue;
        hub.setSystemInSleep(c.sleep);
        // Cleared after the set-up and right before the tick, so the comparison sees the calls of
        // scheduleEvent alone.
        journal.calls.clear();
        hub.scheduleEvent();
        EXPECT_EQ(journal.calls, c.calls);
    }
    EXPECT_FALSE(state().isOn(asSchedulerSuspended)) << "the last suspension ended";
}

TEST_F(TimerTest, StoppingTheScheduleSaysSoInTheLogWindow)
{
    hub.startSchedule();
    hub.stopSchedule();
    // The log window takes its lines on the event loop.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return ILogDrawerController::shared()->viewText().contains(QStringLiteral("Schedule stopped\n")); }, 5000));
    const QString log = ILogDrawerController::shared()->viewText();
    // The whole text is searched, so the misspelled word fails the test wherever it stands in the
    // log.
    EXPECT_FALSE(log.contains(QStringLiteral("stoped")));
}

TEST_F(TimerTest, ALauncherStartQuitsOnTheSecondIdleTickWhenTheNextRunIsFarAway)
{
    // This spy watches the fixture's hub, which gets no tick here. It must stay silent while the
    // other hubs ask to quit.
    QSignalSpy quit(&hub, &MainWndController::quitRequested);
    struct Case {
        const char* name;
        bool byLauncher;
        qint64 nextRunSecs; // 0: none
        bool archiveRun;
        int ticks;
        bool quits;
    };
    // The limit for "far away" lies somewhere between 480 seconds (8 minutes, no quit after five
    // ticks) and 10800 seconds (3 hours, quit on the second). Having no next run counts as far
    // away. An active run or a start by the user prevents the quit however many ticks pass here.
    const Case cases[] = {
        {"next run in 3 hours", true, 3 * 3600, false, 2, true},
        {"one tick is not enough", true, 3 * 3600, false, 1, false},
        {"no next run", true, 0, false, 2, true},
        {"next run in 8 minutes", true, 8 * 60, false, 5, false},
        {"a run is active", true, 3 * 3600, true, 5, false},
        {"started by the user", false, 3 * 3600, false, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The quit depends on how many idle ticks a hub has seen, so each case needs a new hub
        // whose count starts from nothing.
        MainWndController fresh;
        FakeArchiveLink link;
        fresh.setArchiveLink(&link);
        QSignalSpy freshQuit(&fresh, &MainWndController::quitRequested);
        g_startedByLauncher = c.byLauncher;
        // Zero becomes an invalid QDateTime, which is how the link reports that nothing is
        // planned.
        link.nextDate = c.nextRunSecs ? kNow.addSecs(c.nextRunSecs) : QDateTime();
        link.tarRunning = c.archiveRun;
        for (int i = 0; i < c.ticks; ++i)
            fresh.scheduleEvent();
        // The exact count also catches a quit that is requested twice.
        EXPECT_EQ(freshQuit.size(), c.quits ? 1 : 0);
        // A quit in one case must not make the next case's hub believe that the program is already
        // closing.
        g_appClosing = false;
    }
    EXPECT_TRUE(quit.isEmpty());
}

TEST_F(TimerTest, TheScheduleOffKeepsALauncherStartRunning)
{
    g_startedByLauncher = true;
    // An empty state replaces the "on" of SetUp. No next run is set either, which with the
    // scheduler on would quit on the second tick; so it is the switched-off scheduler that keeps
    // the program running through four ticks.
    CBackupContainer::m_globalBackupContainer.setAgentState(QVAgentState());
    QSignalSpy quit(&hub, &MainWndController::quitRequested);
    for (int i = 0; i < 4; ++i)
        hub.scheduleEvent();
    EXPECT_TRUE(quit.isEmpty());
}

TEST_F(TimerTest, TheNextGlobalDateIsTheEarliestOfAllKinds)
{
    // None of the fakes has a date yet, and the hub answers with an invalid date instead of the
    // current time.
    EXPECT_FALSE(hub.nextGlobalProcessDate().isValid());
    archive.nextDate = kNow.addDays(3);
    synchron.syncDate = kNow.addDays(2);
    synchron.cloneDate = kNow.addDays(1);
    EXPECT_EQ(hub.nextGlobalProcessDate(), kNow.addDays(1));
    // A kind without a date has to be skipped, not taken as the earliest: the answer moves from
    // one day ahead to two.
    synchron.cloneDate = QDateTime();
    EXPECT_EQ(hub.nextGlobalProcessDate(), kNow.addDays(2));
}

TEST_F(TimerTest, TheDockBarShowsTheAverageOfTheRuns)
{
    archive.tarRunning = true;
    // The text identifies the run, so a later value under the same text replaces the earlier one.
    // Here the average is (40 + 60) / 2 = 50.
    hub.DIIProcessIndicatorPositionCollect(QStringLiteral("( 1 )"), 40);
    hub.DIIProcessIndicatorPositionCollect(QStringLiteral("( 2 )"), 60);
    hub.DIITEvent();
    EXPECT_TRUE(hub.isDockIndicatorVisible());
    EXPECT_EQ(hub.dockIndicatorPosition(), 50);
    // -1 is no news; 100 shows at once; 0 ends that run's part.
    hub.DIIProcessIndicatorPositionCollect(QStringLiteral("( 1 )"), -1);
    hub.DIIProcessIndicatorPositionCollect(QStringLiteral("( 1 )"), 100);
    // No DIITEvent came in between, so the 100 itself updated the bar: (100 + 60) / 2 = 80.
    EXPECT_EQ(hub.dockIndicatorPosition(), 80);
    hub.DIIProcessIndicatorPositionCollect(QStringLiteral("( 2 )"), 0);
    // Run 2 has left the average, so 100 / 1 = 100 remains. Counting its 0 as a value would give
    // 50.
    EXPECT_EQ(hub.dockIndicatorPosition(), 100);
    archive.tarRunning = false;
    // Run 1 never reported 0, yet the bar goes away, because the tick finds no engine running.
    hub.DIITEvent();
    EXPECT_FALSE(hub.isDockIndicatorVisible());
}

TEST_F(TimerTest, TheReadyTimerStopsOnceTheArchiveEngineIsIdle)
{
    archive.tarRunning = true;
    hub.startReady();
    // The tick is called directly, so the test doesn't wait for a real timer. While the archive
    // engine runs, the tick must leave the timer going.
    hub.readyEvent();
    EXPECT_TRUE(hub.isReadyRunning());
    archive.tarRunning = false;
    hub.readyEvent();
    EXPECT_FALSE(hub.isReadyRunning());
}

TEST_F(TimerTest, PowerMessagesKeepTheMachineAwakeDuringRuns)
{
    FakePowerEvents power;
    hub.setPowerEvents(&power);
    // The source has to be set first, because this call registers the hub's handler with it.
    hub.setSleepControl();
    ASSERT_TRUE(hub.isSleepControlSet());

    // deliver returns the hub's answer. With nothing running the hub agrees to sleep and notes 1;
    // once a synchronisation runs it refuses, and the state goes back to 0.
    EXPECT_TRUE(power.deliver(IPowerEvents::pmCanSystemSleep));
    EXPECT_EQ(hub.systemInSleep(), 1);
    synchron.running = true;
    EXPECT_FALSE(power.deliver(IPowerEvents::pmCanSystemSleep));
    EXPECT_EQ(hub.systemInSleep(), 0);
    EXPECT_FALSE(power.deliver(IPowerEvents::pmCanDevicePowerOff));

    journal.calls.clear();
    // This message is an announcement, not a question, so the hub agrees even during a run. It
    // stops the synchronisation first and then the archive engine, and the state becomes 2.
    EXPECT_TRUE(power.deliver(IPowerEvents::pmSystemWillSleep));
    EXPECT_EQ(hub.systemInSleep(), 2);
    EXPECT_EQ(journal.calls, (QStringList{QStringLiteral("synchron terminateProcess"), QStringLiteral("archive stopTar")}));
    // Ticks do nothing until the machine is awake again.
    archive.queueNotEmpty = true;
    journal.calls.clear();
    hub.scheduleEvent();
    EXPECT_TRUE(journal.calls.isEmpty());
    EXPECT_TRUE(power.deliver(IPowerEvents::pmSystemHasPoweredOn));
    EXPECT_EQ(hub.systemInSleep(), 0);
    hub.scheduleEvent();
    // The scheduler is on, so this tick may make its schedule check as well; hence contains and
    // not an exact list.
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("archive processNext")));

    hub.removeSleepControl();
    EXPECT_FALSE(hub.isSleepControlSet());
    // The source must not keep a handler that leads back into the hub once sleep control is
    // removed.
    EXPECT_FALSE(power.handler);

    FakePowerEvents refusing;
    // When the source turns the registration down, the hub must not claim to have sleep control.
    refusing.refuses = true;
    MainWndController other;
    other.setPowerEvents(&refusing);
    other.setSleepControl();
    EXPECT_FALSE(other.isSleepControlSet());
}

namespace {

// Connects the list, pane, window and kit controller of kit 1 to a hub. Runs go to a fake engine,
// which a test ends by hand with finish, so no backup is really made.
class Kit1Test : public backup3test::Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        g_appClosing = false;
        // Each object takes raw pointers to ones made before it, so the order is list, pane,
        // window, kit.
        list = std::make_unique<IBackup3Container>();
        list->setRunEngine(&engine);
        pane = std::make_unique<IBackup3Controller>(list.get());
        window = std::make_unique<Backup3PaneWindow>(pane.get());
        kit = std::make_unique<Backup3KitController>(&hub, pane.get(), window.get());
        hub.setKitController(fkBackup3, kit.get());
        hub.setSynchronLink(&synchron);
        hub.setArchiveLink(&archive);
        ICommon::setCurrentFunctionKit(fkBackup3);
    }
    void TearDown() override
    {
        // The hub holds a plain pointer to the kit, so it is detached first. The objects then go
        // in the reverse order of their creation.
        hub.setKitController(fkBackup3, nullptr);
        kit.reset();
        window.reset();
        pane.reset();
        list.reset();
        g_appClosing = false;
        ICommon::setCurrentFunctionKit(fkNone);
        Backup3Fixture::TearDown();
    }

    Journal journal;
    FakeSynchronLink synchron{&journal};
    FakeArchiveLink archive{&journal};
    backup3test::FakeBackup3RunEngine engine;
    MainWndController hub;
    std::unique_ptr<IBackup3Container> list;
    std::unique_ptr<IBackup3Controller> pane;
    std::unique_ptr<Backup3PaneWindow> window;
    std::unique_ptr<Backup3KitController> kit;
};

} // namespace

TEST_F(Kit1Test, AMountReachesTheBackupProjectThatWaitsForItAndEveryOtherKind)
{
    addUsbVolume(QStringLiteral("Backup Disk"), QStringLiteral("/media/ann/Backup Disk"), QStringLiteral("USB-DEST"));
    IBackup3* waiting = list->createNewBackup3(QStringLiteral("Waits"));
    waiting->addSrcLocation(locationAt(workspace()));
    // The destination is a folder below the mount point, so the project must be found by the
    // volume it lies on, not by an equal path.
    waiting->setDestLocation(locationAt(QStringLiteral("/media/ann/Backup Disk/B")));
    waiting->setProcessOnMount(true);

    IVolumeBase table(std::make_unique<StillVolumeSource>());
    // From here the hub listens to the table. The test emits the table's signal itself, so no
    // device has to be mounted.
    hub.followVolumeBase(&table);

    // While closing, a mount starts nothing.
    g_appClosing = true;
    emit table.deviceMounted(QStringLiteral("/media/ann/Backup Disk"));
    EXPECT_TRUE(list->processingList().isEmpty());
    EXPECT_TRUE(journal.calls.isEmpty());
    g_appClosing = false;

    emit table.deviceMounted(QStringLiteral("/media/ann/Backup Disk"));
    EXPECT_EQ(list->processingList(), QList<IBackup3*>{waiting});
    // A run started by a mount counts as scheduled, not as one started by hand.
    EXPECT_TRUE(waiting->isProcessingBySchedule());
    EXPECT_EQ(journal.calls, (QStringList{QStringLiteral("synchron checkNeedSynchronizeOnMount /media/ann/Backup Disk"),
                                          QStringLiteral("archive checkNeedBackupingOnMount /media/ann/Backup Disk")}));
    // The flag must not stay set once the mount has been dealt with, or later runs would seem to
    // come from it.
    EXPECT_FALSE(g_startedByMount.load());

    // A volume that no project waits for queues nothing.
    list->processNext();
    ASSERT_EQ(engine.starts.size(), 1);
    // Ending the first run empties the list, so the last check sees just what the second mount
    // might add.
    engine.finish(*list, 0);
    emit table.deviceMounted(QStringLiteral("/media/ann/Other"));
    EXPECT_TRUE(list->processingList().isEmpty());
}

TEST_F(Kit1Test, TheResultLineOfTheCurrentProjectReachesTheStatusLine)
{
    IBackup3* project = list->createNewBackup3(QStringLiteral("Docs"));
    project->addSrcLocation(locationAt(workspace()));
    // The project was made directly in the list, so the pane has to reload before it can be the
    // current one.
    kit->reloadProjectList();
    ASSERT_EQ(list->currentBackup3(), project);
    QSignalSpy status(&hub, &MainWndController::statusStringChanged);

    list->processBackup3(project);
    ASSERT_EQ(engine.starts.size(), 1);
    EXPECT_TRUE(hub.isBackupNow());
    EXPECT_TRUE(hub.funcSelectorNeedShowIndicator(fkBackup3));
    // Stands in for the result line a run would report; it is sent before finish, while the
    // project is still running.
    project->processMessageOptionsSender(QStringLiteral("Backup was successful"), kOptRunStatusLogNotify, project);
    engine.finish(*list, 0);
    EXPECT_EQ(hub.statusString(), QStringLiteral("Backup was successful"));
    EXPECT_FALSE(status.isEmpty());

    // Another kit shown: its status line is not kit 1's.
    hub.toggleCloneView();
    project->setLastStatusString(QStringLiteral("Later line"));
    // The project has taken the new line, but the hub keeps the old one as long as the clone kit
    // is shown. Going back to the backup view fetches the project's last line, so nothing is lost.
    EXPECT_EQ(hub.statusString(), QStringLiteral("Backup was successful"));
    hub.toggleBackupView();
    EXPECT_EQ(hub.statusString(), QStringLiteral("Later line"));
}

TEST_F(TimerTest, TheSchedulerSwitchSuspendsResumesAndNeedsTheLauncherWhileItIsUsed)
{
    FakeQuestions questions;
    hub.setQuestions(&questions);
    QSignalSpy changed(&hub, &MainWndController::scheduleStateChanged);
    struct Case {
        const char* name;
        qint32 bits;
        // Whether the fake launcher accepts being set up as a login item.
        bool registers;
        qint32 expectedBits; // of asSchedulerOn | asSchedulerSuspended
        bool dialog;
        QStringList calls;
    };
    const QString send = QStringLiteral("launcher sendCMWithActiveDatas");
    // A running scheduler is not changed by the switch itself; the dialog decides. Resuming with
    // the launcher in use first asks for autostart. If that fails, the scheduler ends up off
    // instead of on, and the launcher is still told of the new state.
    const Case cases[] = {
        {"running: the dialog asks", asSchedulerOn, true, asSchedulerOn, true, {}},
        {"off, launcher not used: on", 0, true, asSchedulerOn, false, {send}},
        {"suspended, login item registers: on", asSchedulerOn | asSchedulerSuspended, true, asSchedulerOn, false,
         {QStringLiteral("launcher setAgentAutostart 1"), send}},
        {"suspended, no login item: off", asSchedulerOn | asSchedulerSuspended, false, 0, false,
         {QStringLiteral("launcher setAgentAutostart 1"), send}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVAgentState s;
        s.setModifyIntervalScheduleResumeDate(c.bits, 1.0, {});
        // The off case leaves asAgentUsed unset, which is why it switches on without a
        // setAgentAutostart call.
        if (c.bits & asSchedulerOn)
            s.setOn(asAgentUsed);
        CBackupContainer::m_globalBackupContainer.setAgentState(s);
        launcher.registers = c.registers;
        launcher.autostart = false;
        questions.suspendDialogs.clear();
        journal.calls.clear();
        hub.menuSuspendStartSchedule(true);
        // The mask leaves out other bits such as asAgentUsed, which would otherwise spoil the
        // comparison.
        EXPECT_EQ(state().getInt() & (asSchedulerOn | asSchedulerSuspended), c.expectedBits);
        // As a std::vector: Qt's own comparison of an emptied QList<bool> with a fresh one hands memcmp a
        // null pointer, which the undefined-behaviour sanitizer stops.
        EXPECT_EQ(std::vector<bool>(questions.suspendDialogs.begin(), questions.suspendDialogs.end()),
                  c.dialog ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(journal.calls, c.calls);
    }
    // The dialog case adds no signal, the two that end switched on add one each, and the failed
    // login item adds two: 4 in all.
    EXPECT_EQ(changed.size(), 1 + 1 + 2); // the last resume switched on, then off again

    // The dialog's OK: suspended until the date, or off without one.
    hub.SSD_OkButton(kNow.addDays(2));
    EXPECT_TRUE(state().isOn(asSchedulerOn));
    EXPECT_TRUE(state().isOn(asSchedulerSuspended));
    EXPECT_EQ(state().scheduleResumeDate(), kNow.addDays(2));
    hub.SSD_OkButton(QDateTime());
    EXPECT_FALSE(state().isOn(asSchedulerOn));
    EXPECT_FALSE(state().isOn(asSchedulerSuspended));
}
