// The timers of the main application, the volume events and the auto-quit after a launcher start.
// The backup projects keep their own schedule tick (IBackup3ScheduleTimer); the hub's ticks only
// drive what no other tick drives and ask the backup list for its dates.
#include "MainWndController.h"

#include "CBackupContainer.h"
#include "IAuthorizer.h"
#include "IBackup3Container.h"
#include "IBackup3ScheduleTimer.h"
#include "ICommon.h"
#include "IFunctionKitController.h"
#include "IMainArchiveLink.h"
#include "IMainLauncherLink.h"
#include "IMainSynchronLink.h"
#include "IMainWndQuestions.h"
#include "IPowerEvents.h"
#include "ISnapshot.h"
#include "IVolumeBase.h"
#include "QVDockIconView.h"
#include "QVExecutor.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "platform/Clock.h"
#include "platform/MountTable.h"

#include <QTimer>

#include <cmath>

namespace {

// Minutes to the next run at or below which a launcher start never quits by itself.
constexpr qint64 kAutoQuitMinutes = 10;
// Compared with a strict greater-than: at exactly 3600 seconds since the last clean-up the tick
// still waits.
constexpr qint64 kSnapshotCleanUpSecs = 3600;

// The timer comes back neither connected nor started, so each caller does both. The owner is its
// QObject parent and deletes it at the latest with itself. QTimer repeats unless told to be
// single-shot, so the interval is all that is set.
QTimer* makeRepeatingTimer(QObject* owner, int milliseconds)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(milliseconds);
    return timer;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Schedule

void MainWndController::startSchedule()
{
    // A second call keeps the running timer and its phase; startReady, in contrast, replaces its
    // timer.
    if (m_scheduleTimer)
        return;
    m_scheduleTimer = makeRepeatingTimer(this, m_intervals.scheduleMSecs);
    connect(m_scheduleTimer, &QTimer::timeout, this, &MainWndController::scheduleEvent);
    m_scheduleTimer->start();
}

// Safe to repeat: the pointer is cleared at the end, so a further call returns at once and
// startSchedule can build a new timer.
void MainWndController::stopSchedule()
{
    if (!m_scheduleTimer)
        return;
    if (m_scheduleTimer->isActive()) {
        m_scheduleTimer->stop();
        sendTextInfo(QVLocalized("Schedule stopped\n"), 1, tpLog, nullptr);
    }
    // A stop from inside a tick must not delete the timer under its own signal.
    m_scheduleTimer->deleteLater();
    m_scheduleTimer = nullptr;
}

// One tick goes through its duties in a fixed order: snapshot clean-up, the archive queue, the
// scheduler's switches, the due archives and finally the auto-quit. Each early return also skips
// everything after it, so the position of a step decides which switches can hold it back.
void MainWndController::scheduleEvent()
{
    // The value 2 is set by sleepControlCallBack when a system sleep ended active runs. Until the
    // power-on message puts it back to 0, no tick may start new work.
    if (m_systemInSleep == 2)
        return;
    const QDateTime now = platform::Clock::current().now();
    // An invalid date means no clean-up has happened yet in this process, so the first tick that
    // passes the other two conditions cleans up without waiting an hour. While a clone runs the
    // date stays as it is, and the clean-up follows on a later tick.
    if (QVSystemVersion() < 101600 && !isCloneProcessing()
        && (!m_lastSnapshotCleanUp.isValid() || m_lastSnapshotCleanUp.secsTo(now) > kSnapshotCleanUpSecs)) {
        m_lastSnapshotCleanUp = now;
        ISnapshot::deleteAllOldSnapshots();
    }
    // This stands before the scheduler's switches on purpose of order: archives already in the
    // queue move on even while the scheduler is off or suspended.
    if (m_archiveLink && m_archiveLink->isQueueNotEmpty())
        m_archiveLink->processNext();

    QVAgentState& state = CBackupContainer::m_globalBackupContainer.agentState();
    if (!state.isOn(asSchedulerOn))
        return;
    // During a suspension the tick ends here until the resume time is reached. Then the menu item,
    // the launcher and the stored preferences are brought up to date, and the same tick goes on to
    // check the schedule.
    if (state.isOn(asSchedulerSuspended)) {
        if (!state.isTimeToResumeSchedile())
            return;
        validateScheduleSuspendStartMenuItem();
        if (m_launcherLink)
            m_launcherLink->sendCMWithActiveDatas();
        CBackupContainer::m_globalBackupContainer.savePreferences();
    }
    // While the schedule tab is shown, the return skips both the check for due archives and the
    // auto-quit below.
    if (m_archiveLink) {
        if (m_archiveLink->isScheduleTabShown())
            return;
        m_archiveLink->checkNeedBackupingOnSchedule();
    }
    closeQVWhenHiddenStart();
}

// Ends a program that the launcher started once nothing runs and nothing is due soon. It takes two
// ticks: one finds the program idle and sets m_autoQuitIdle, a later one finds it still idle and
// quits. A run that begins between them therefore prevents the quit.
void MainWndController::closeQVWhenHiddenStart()
{
    if (!g_startedByLauncher.load() || g_startedByMount.load())
        return;
    const QDateTime next = nextGlobalProcessDate();
    // The integer division drops the remainder: 659 seconds give 10 minutes and the program stays,
    // 660 give 11 and it may quit. An overdue date gives zero or less and also keeps it. Without
    // any date, 1000 stands for far enough away.
    const qint64 minutes = next.isValid() ? platform::Clock::current().now().secsTo(next) / 60 : 1000;
    if (minutes <= kAutoQuitMinutes)
        return;
    // The first idle tick just records the idleness and returns. m_autoQuitIdle keeps its value
    // when the checks above return early.
    if (!m_autoQuitIdle) {
        m_autoQuitIdle = !isBackupNow() && !isSynchronizationNow();
        return;
    }
    if (isBackupNow()) {
        m_autoQuitIdle = false;
        return;
    }
    // A running synchronization clears the flag, so the two-tick count starts again after it.
    m_autoQuitIdle = !isSynchronizationNow();
    if (m_autoQuitIdle)
        terminate();
}

// Gives the earliest valid date among the archives, synchronizations, clones and backup projects.
// The result is an invalid QDateTime when none of them has a date, which callers must test before
// calculating with it.
QDateTime MainWndController::nextGlobalProcessDate() const
{
    QDateTime first;
    auto take = [&first](const QDateTime& date) {
        // An invalid candidate is skipped; the first valid one is taken as it is, since there is
        // nothing to compare it with yet.
        if (date.isValid() && (!first.isValid() || date < first))
            first = date;
    };
    if (m_archiveLink)
        take(m_archiveLink->getFirstNextDate());
    if (m_synchronLink) {
        take(m_synchronLink->getFirstNextDateByType(IMainSynchronLink::stSynchron));
        take(m_synchronLink->getFirstNextDateByType(IMainSynchronLink::stClone));
    }
    if (IBackup3Container* backups = IBackup3Container::shared())
        take(backups->getFirstNextDate());
    return first;
}

// ---------------------------------------------------------------------------------------------
// Scheduler switch

void MainWndController::engageLauncher()
{
    // With asAgentUsed off, the scheduler flag is switched on and the menu item follows. With it
    // on, that flag is left alone and just the launcher's autostart is requested.
    QVAgentState& state = CBackupContainer::m_globalBackupContainer.agentState();
    if (!state.isOn(asAgentUsed)) {
        state.setOn(asSchedulerOn);
        validateScheduleSuspendStartMenuItem();
    }
    if (state.isOn(asAgentUsed) && m_launcherLink)
        m_launcherLink->setAgentAutostart(true);
}

// Gathers a burst of state changes into one refresh. The first change queues the refresh for a
// later turn of the event loop, and further changes return while it is pending.
void MainWndController::agentStateChanged()
{
    if (m_agentStateRefreshPending)
        return;
    m_agentStateRefreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh, so a state change raised by the refresh itself queues
            // another one instead of being lost.
            m_agentStateRefreshPending = false;
            // Tested when the queued call runs, because the shutdown may have begun after it was
            // queued.
            if (g_appClosing.load())
                return;
            validateScheduleSuspendStartMenuItem();
            generalValidateSheduleSuspender();
        },
        Qt::QueuedConnection);
}

// A scheduler that is on and not suspended leads to the suspend dialog, and no flag changes here.
// One that is off or suspended is started at once, which also ends the suspension.
void MainWndController::menuSuspendStartSchedule(bool fromMenuItem)
{
    QVAgentState& state = CBackupContainer::m_globalBackupContainer.agentState();
    if (state.isOn(asSchedulerOn) && !state.isOn(asSchedulerSuspended)) {
        if (m_questions)
            m_questions->showScheduleSuspendDialog(fromMenuItem);
        return;
    }
    // Read before the flags change, so that both launcher steps below rest on the same answer.
    const bool agentUsed = state.isOn(asAgentUsed);
    state.setOn(asSchedulerOn);
    state.setOff(asSchedulerSuspended);
    validateScheduleSuspendStartMenuItem();
    // The scheduler needs the launcher's login item while the launcher is in use.
    if (agentUsed && m_launcherLink)
        m_launcherLink->setAgentAutostart(true);
    // The autostart is read back after the request. If it did not take hold, the scheduler and
    // status menu flags are withdrawn and the menu item is updated a second time, before the
    // launcher and the suspender display hear of the result.
    if (agentUsed && m_launcherLink && !m_launcherLink->getAutostart()) {
        state.setOff(asSchedulerOn);
        state.setOff(asStatusMenuOn);
        validateScheduleSuspendStartMenuItem();
    }
    if (m_launcherLink)
        m_launcherLink->sendCMWithActiveDatas();
    generalValidateSheduleSuspender();
}

// A valid date keeps the scheduler on but suspended until then, and scheduleEvent resumes it. An
// invalid date switches it off altogether and clears the suspension too, so no later tick resumes
// it.
void MainWndController::SSD_OkButton(const QDateTime& scheduleResumeDate)
{
    QVAgentState& state = CBackupContainer::m_globalBackupContainer.agentState();
    if (scheduleResumeDate.isValid()) {
        state.setOn(asSchedulerOn | asSchedulerSuspended);
        state.setScheduleResumeDate(scheduleResumeDate);
    } else {
        state.setOff(asSchedulerOn | asSchedulerSuspended);
    }
    validateScheduleSuspendStartMenuItem();
    if (m_launcherLink)
        m_launcherLink->sendCMWithActiveDatas();
    generalValidateSheduleSuspender();
}

// ---------------------------------------------------------------------------------------------
// Ready, zombie reaper

void MainWndController::startReady()
{
    // A running timer is replaced, so the interval counts anew from this call.
    if (m_readyTimer)
        stopReady();
    if (m_readyTimer)
        return;
    m_readyTimer = makeRepeatingTimer(this, m_intervals.readyMSecs);
    connect(m_readyTimer, &QTimer::timeout, this, &MainWndController::readyEvent);
    m_readyTimer->start();
}

void MainWndController::stopReady()
{
    if (!m_readyTimer)
        return;
    // readyEvent calls this from inside the timer's own timeout signal, so the deletion is left to
    // the event loop.
    m_readyTimer->stop();
    m_readyTimer->deleteLater();
    m_readyTimer = nullptr;
}

// The tick does nothing but watch for its own end: it stops the timer once the archive queue is
// empty and no tar runs. Without an archive link the first tick stops it.
void MainWndController::readyEvent()
{
    if (!m_archiveLink || (!m_archiveLink->isQueueNotEmpty() && !m_archiveLink->isTarRunning()))
        stopReady();
}

void MainWndController::startZombieKiller()
{
    QTimer* timer = makeRepeatingTimer(this, m_intervals.zombieKillerMSecs);
    // The lambda uses nothing of the hub; passing this as context ends the connection when the hub
    // is destroyed.
    connect(timer, &QTimer::timeout, this, [] { QVExecutor::zombieKill(); });
    timer->start();
    m_zombieKillers.append(timer);
}

// ---------------------------------------------------------------------------------------------
// Dock progress

void MainWndController::DIITStart()
{
    // The timer doubles as the mark that the dock icon has been set up, so a repeated call does
    // neither again.
    if (m_DIIT)
        return;
    QVDockIconView::setup();
    m_DIIT = makeRepeatingTimer(this, m_intervals.dockProgressMSecs);
    connect(m_DIIT, &QTimer::timeout, this, &MainWndController::DIITEvent);
    m_DIIT->start();
}

// Takes one process's progress under its code, from whatever thread reports it. The map is touched
// on the main thread alone, so it needs no lock.
void MainWndController::DIIProcessIndicatorPositionCollect(const QString& processingCode, double position)
{
    if (!QVMainThread()) {
        // The lambda holds copies of the code and position, so the reporting thread need not wait
        // or keep them alive.
        QMetaObject::invokeMethod(this, [this, processingCode, position] {
            DIIProcessIndicatorPositionCollect(processingCode, position);
        });
        return;
    }
    // The cast cuts towards zero: 0.7 becomes 0 and removes the entry, 99.9 becomes 99 and waits
    // for the next tick. A result of -1 changes nothing.
    const int value = static_cast<int>(position);
    if (value == -1)
        return;
    if (value == 0) {
        m_processIndicatorPositions.remove(processingCode);
        DIITEvent();
        return;
    }
    m_processIndicatorPositions.insert(processingCode, value);
    // Values of 100 and more are drawn at once; smaller ones are picked up by the next timer tick,
    // which limits the redraws.
    if (value > 99)
        DIITEvent();
}

// Works out what the dock shows from the processes now running. It is called by the timer and
// directly by the progress reports.
void MainWndController::DIITEvent()
{
    const bool active = isAnyProcessNow();
    m_dockIndicatorVisible = active;
    // Entries left by finished processes are dropped, since they would otherwise count in the
    // average of the next run.
    if (!active)
        m_processIndicatorPositions.clear();
    if (m_dockIndicatorVisible) {
        qint64 sum = 0;
        for (int value : std::as_const(m_processIndicatorPositions))
            sum += value;
        // The plain average in whole percent: 30 and 75 give 105 / 2 = 52. The test for an empty
        // map prevents a division by zero when a process runs but has not reported yet.
        m_dockIndicatorPosition =
            m_processIndicatorPositions.isEmpty() ? 0 : static_cast<int>(sum / m_processIndicatorPositions.size());
    }
    // The tile and the launcher entry are drawn and signalled only when what they show changes.
    if (QVDockIconView::isIndicatorVisible() != m_dockIndicatorVisible)
        QVDockIconView::setIndicatorVisible(m_dockIndicatorVisible);
    if (m_dockIndicatorVisible && m_dockIndicatorPosition != m_dockTilePosition)
        QVDockIconView::setPosition(m_dockIndicatorPosition);
    // A hidden indicator is remembered as 0, so the next run's first position other than 0 is
    // drawn even if it equals the last one shown.
    m_dockTilePosition = m_dockIndicatorVisible ? m_dockIndicatorPosition : 0;
    globalActiveProjectRedraw();
}

// ---------------------------------------------------------------------------------------------
// Volume events

void MainWndController::followVolumeBase(IVolumeBase* table)
{
    if (!table)
        return;
    m_volumeBase = table;
    connect(table, &IVolumeBase::deviceMounted, this, &MainWndController::validateDeviceMount);
    connect(table, &IVolumeBase::deviceUnmounted, this, [this](const QString& mountPoint) {
        // Forgets the served mount, so the entry does not outlive it and the next mount at this
        // path counts as new.
        m_mountStartsServed.remove(mountPoint);
        if (IBackup3Container* backups = IBackup3Container::shared())
            backups->diskWasUnmount();
    });
    connect(table, &IVolumeBase::volumeBaseUpdated, this, &MainWndController::volumeBaseUpdatedGlobal);
}

void MainWndController::validateDeviceMount(const QString& mountPoint)
{
    if (g_appClosing.load())
        return;
    startProjectsWithProcessOnMount(mountPoint);
}

void MainWndController::volumeBaseUpdatedGlobal()
{
    if (g_appClosing.load())
        return;
    // Every kit's pane and its open dialogs, once each (kits 3 and 4 share one controller).
    QList<IFunctionKitController*> told;
    for (IFunctionKitController* controller : {kitController(fkBackup3), kitController(fkSynchron),
                                               kitController(fkClone), m_archiveCommands}) {
        if (controller && !told.contains(controller)) {
            told.append(controller);
            controller->volumeBaseUpdated();
        }
    }
}

void MainWndController::startProjectsWithProcessOnMount(const QString& mountPoint)
{
    // One start for each mount: the launcher names a mount that the volume table may report too.
    // A path that is no mount of the system's table is taken as it comes.
    platform::MountTable mounts;
    // Just the mount id is needed here, so sizes and devices are not read.
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    const std::optional<platform::MountInfo> mount =
        mounts.load(options) ? mounts.findByMountPoint(mountPoint) : std::nullopt;
    if (mount) {
        // The id tells a repeated report from a new mount at the same path. If id 41 was served, a
        // second report with 41 returns, while 57 starts the projects again.
        const auto served = m_mountStartsServed.constFind(mountPoint);
        if (served != m_mountStartsServed.cend() && served.value() == mount->mountId)
            return;
        // Recorded before the projects start, so a second report of this mount that arrives during
        // the checks below is already turned away.
        m_mountStartsServed.insert(mountPoint, mount->mountId);
    }
    // Set for the duration of the three checks; closeQVWhenHiddenStart does not quit while it is
    // true.
    g_startedByMount = true;
    if (IBackup3Container* backups = IBackup3Container::shared())
        backups->checkNeedBackupingOnMount(mountPoint);
    if (m_synchronLink)
        m_synchronLink->checkNeedSynchronizeOnMount(mountPoint);
    if (m_archiveLink)
        m_archiveLink->checkNeedBackupingOnMount(mountPoint);
    g_startedByMount = false;
}

void MainWndController::startProjectsForLauncherMounts(const QStringList& mountPoints)
{
    if (g_appClosing.load())
        return;
    // The launcher can answer before the volume table has read what is mounted, or name a volume
    // mounted after the table's first reading and before it watched: without it in the table the
    // volume's projects cannot see their sides.
    if (m_volumeBase)
        m_volumeBase->fill();
    // Only the mounts the launcher names: it holds every watched mount until this program asks. A
    // watched disk that merely stayed plugged in was answered when it came and does not run again.
    for (const QString& mountPoint : mountPoints) {
        processMessage(QVFormat(QStringLiteral("Volume mounted: %@"), mountPoint), kOptFullLog, this);
        startProjectsWithProcessOnMount(mountPoint);
    }
}

// Joins the lists in the order backups, synchronizations, archives. Duplicates are not removed, so
// a volume named by two of the lists appears twice.
QStringList MainWndController::watchedVolumeUUIDs() const
{
    QStringList volumes;
    if (IBackup3Container* backups = IBackup3Container::shared())
        volumes = backups->getVolumeUUIDListForStartOnMountEvent();
    if (m_synchronLink)
        volumes += m_synchronLink->getVolumeUUIDListForStartOnMountEvent();
    if (m_archiveLink)
        volumes += m_archiveLink->getVolumeUUIDListForStartOnMountEvent();
    return volumes;
}

// ---------------------------------------------------------------------------------------------
// Power

void MainWndController::setSleepControl()
{
    // A failed registration leaves the flag false, so a later call tries again; a successful one
    // is not repeated.
    if (m_sleepControlSet || !m_powerEvents)
        return;
    m_sleepControlSet = m_powerEvents->registerForSystemPower(
        [this](IPowerEvents::PowerMessage message) { return sleepControlCallBack(message); });
    if (!m_sleepControlSet)
        qWarning("power registration failed");
}

// The registered callback holds a pointer to this hub, so the source has to be removed before the
// hub is destroyed.
void MainWndController::removeSleepControl()
{
    if (!m_sleepControlSet || !m_powerEvents)
        return;
    m_powerEvents->removeSource();
    m_sleepControlSet = false;
}

// Keeps m_systemInSleep in step with the power messages: 0 is awake, 1 is a sleep agreed to while
// idle, 2 is a sleep that ended active runs. scheduleEvent holds back for 2 alone.
bool MainWndController::sleepControlCallBack(int powerMessage)
{
    const bool runActive = isBackupNow() || isSynchronizationNow();
    switch (powerMessage) {
    case IPowerEvents::pmCanSystemSleep:
        // An active backup or synchronization is answered with false, and the state stays at
        // awake.
        m_systemInSleep = runActive ? 0 : 1;
        return !runActive;
    case IPowerEvents::pmCanDevicePowerOff:
        return false;
    case IPowerEvents::pmSystemWillSleep:
        // This message comes when the sleep can no longer be refused, so active runs are stopped
        // instead. With nothing running, the state keeps its earlier value.
        if (runActive) {
            // Set before the runs are stopped, so a schedule tick arriving meanwhile starts
            // nothing new.
            m_systemInSleep = 2;
            if (m_synchronLink)
                m_synchronLink->terminateProcess();
            if (m_archiveLink)
                m_archiveLink->stopTar();
            if (IBackup3Container* backups = IBackup3Container::shared())
                backups->terminateProcess();
            processMessage(QVLocalized("Processes were terminated due to hard system sleep"), kOptRunStatusLogNow,
                           this);
        }
        return true;
    case IPowerEvents::pmSystemHasPoweredOn:
        m_systemInSleep = 0;
        return true;
    default:
        return true;
    }
}
