#pragma once
// The application hub. This part is its message router: every user-visible line of the system comes
// here with MessageOptions and goes, as one formatted line, to the log window (and "SessionLog.txt"),
// the full log and, when asked, a user notification. It is called from the main thread and from the
// threads that read tool output; lines are formatted and written one at a time, and no caller ever
// waits for the main thread. The line format and the log files are the core services' (QVLogLine,
// QVFullLogFile, QVSessionLogFile); the router decides where a line goes and what the window shows.
//
// Also here: the older status-and-log entry point (sendTextInfo), the status line text, and the log
// housekeeping of start and quit (pruning old full logs, closing and trimming the logs).
//
// The hub is also the application's controller, without a widget of its own: start-up from its
// creation to the first run-loop turn, the timers of the main application, the volume events, the
// function kits and their dispatch, and the quit path. The windows, the questions, the launcher, the
// power events and the other project kinds reach it through small interfaces that main installs;
// with none installed it runs headless and gives the safe answers.
//
// What the windows call: toggleFunctionKit / changeCurrentFuncInterface3 (a selector button),
// funcSelectorNeedShowIndicator (a selector wheel), the queries (isAnyProcessNow...) and
// currentFunctionKit for menu validation, terminate() for the quit command (closing the main window
// only hides it and calls nothing here), mainWindowShow() to bring the hidden window back,
// showLogWindow(), statusString()/statusStringChanged for the status line, and
// applicationDidBecomeActive() / windowDidUpdate() for those events.
#include "FunctionKit.h"
#include "IFunctionKitController.h"
#include "MessageOptions.h"
#include "QVFullLogFile.h"
#include "QVLogLine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <atomic>
#include <functional>

class IBackup3ScheduleTimer;
class QVScheduleTimer;
class ILogDrawerController;
class IMainArchiveLink;
class IMainLauncherLink;
class IMainSynchronLink;
class IMainWindowView;
class IMainWndQuestions;
class IPowerEvents;
class IVolumeBase;
class QTimer;

// Process-wide flags of the shell (g_appClosing is QVLog's, g_startedByLauncher IAuthorizer's).
// A mount-triggered start is being processed.
extern std::atomic<bool> g_startedByMount;
// The processor is an ARM one (aarch64).
extern std::atomic<bool> g_procARM;
// The function kit asked for before the late set-up; 0 for none.
extern std::atomic<int> g_CFK;

class MainWndController : public QObject {
    Q_OBJECT
public:
    // Sizes of the router's parts, in bytes with their terminating NUL: a longer text is cut to
    // 4999 bytes and a longer line to 2047 (still ending with "\n"), always between whole characters.
    static constexpr int kTextBufferSize = QVLogLine::kTextBufferSize;
    static constexpr int kTimeBufferSize = QVLogLine::kTimeBufferSize;
    static constexpr int kNameBufferSize = QVLogLine::kNameBufferSize;
    static constexpr int kLineBufferSize = QVLogLine::kLineBufferSize;

    // The one hub; made on first use (on the main thread).
    static MainWndController* shared();
    explicit MainWndController(QObject* parent = nullptr);

    // Plugs this program's router and the launcher link into the log functions of the core services
    // (they write the full log themselves).
    static void installMessageHooks();

    // ---- Router
    // Nothing unless options hold 1 or 2 (the text's form); a null text does nothing.
    void processMessage(const QString& text, qint64 options, QObject* sender);
    void processMessage(const char* utf8Text, qint64 options, QObject* sender);
    // The line that options make of a text (steps of one routed line, no output): the text cut to
    // 4999 bytes, one trailing "." dropped (not ".."), then the banner form, or tab, time stamp,
    // quoted name, run number and text; ends with "\n" and never exceeds 2047 bytes.
    static QByteArray routedLine(const QByteArray& text, qint64 options, const RouterSender& project,
                                 const QDateTime& now)
    {
        return QVLogLine::routedLine(text, options, project, now);
    }

    // ---- Older entry point (TextInfoOptions targets of QVSharedCodes.h)
    void sendTextInfo(const QString& text, qint32 type, quint8 target, QObject* sender);

    void appendToWinLog(const QString& line);
    // Main thread only: the status line under the project list; one trailing "." is dropped unless
    // the text ends with "...".
    void setStringToStatus(const QString& text);
    QString statusString() const { return m_statusString; }

    // The archive project the main window shows; the older entry point sets the status line for an
    // archive runner only when it is this one.
    void setCurrentBackup(QObject* runner) { m_currentBackup = runner; }
    QObject* currentBackup() const { return m_currentBackup.data(); }

    // ---- How senders and notifications are served (set at start; tests replace them)
    // The default takes a sender as a project when its class is or derives from "IProject" (an
    // archive runner: "IBackup"), and reads its invokable name(), utf8Name() and utf8StringCode().
    using SenderDescriber = QVLogLine::SenderDescriber;
    static void setSenderDescriber(SenderDescriber describer)
    {
        QVLogLine::setSenderDescriber(std::move(describer));
    }
    static RouterSender describeSender(QObject* sender) { return QVLogLine::describeSender(sender); }
    // The default shows a desktop notification (IMessageUtil).
    using NotificationPoster = std::function<void(const QString& title, const QString& text)>;
    static void setNotificationPoster(NotificationPoster poster);

    // ---- Logs at start and at quit
    // Deletes all but the newest "KeepLogFilesCount" full logs ("log_*.txt", "log_*.tgz"), the open
    // one not counted; nothing for a count of 0. Answers how many were deleted.
    int removeExcessLogging();
    static int removeExcessLoggingIn(const QString& folder, qint64 keep, const QString& currentLogFileName)
    {
        return QVFullLogFile::removeExcessLogFiles(folder, keep, currentLogFileName);
    }
    // The end of a session: the full log closed, the session log closed and trimmed.
    void closeAndTrimLogs();


    // ---- Views and links (main installs them; each may be none)
    void setMainWindowView(IMainWindowView* view) { m_mainWindowView = view; }
    IMainWindowView* mainWindowView() const { return m_mainWindowView; }
    void setQuestions(IMainWndQuestions* questions) { m_questions = questions; }
    void setLauncherLink(IMainLauncherLink* link) { m_launcherLink = link; }
    IMainLauncherLink* launcherLink() const { return m_launcherLink; }
    void setPowerEvents(IPowerEvents* events) { m_powerEvents = events; }
    void setArchiveLink(IMainArchiveLink* link) { m_archiveLink = link; }
    IMainArchiveLink* archiveLink() const { return m_archiveLink; }
    void setSynchronLink(IMainSynchronLink* link) { m_synchronLink = link; }
    IMainSynchronLink* synchronLink() const { return m_synchronLink; }
    // The archive window, which carries out kit 2's commands for the hub; none: the kit has no pane.
    void setArchiveKitCommands(IFunctionKitController* commands) { m_archiveCommands = commands; }
    IFunctionKitController* archiveKitCommands() const { return m_archiveCommands; }
    // The controller of kit 1, 3 or 4 (kit 2's is the hub itself); none: the kit's empty pane.
    void setKitController(int kit, IFunctionKitController* controller);
    IFunctionKitController* kitController(int kit) const;
    // The backup projects' own schedule tick, which the hub's timers join (stopped at quit).
    void setBackupScheduleTimer(IBackup3ScheduleTimer* timer) { m_backupScheduleTimer = timer; }
    // The synchronisation and clone projects' tick, stopped as the quit begins.
    void setSynchronScheduleTimer(QVScheduleTimer* timer) { m_synchronScheduleTimer = timer; }

    // ---- Start-up, in the order QVApplication runs it
    // The parts of the hub that need no window: the disk tool, the processor kind, the volume list.
    void awakeFromNib();
    // A start by the launcher: "XPC_SERVICE_NAME" begins with "com.apple.xpc.launchd" and does not
    // end with "Xcode".
    static bool isLauncherStart(const QString& xpcServiceName);
    void startByLauncherCheck();
    // The main window built and shown (unless the launcher started the application).
    void initInterface3();
    // Not after a launcher start: the log window, the main window in front, the kit's list.
    void interfaceFinishLaunching();
    // The first run-loop turn: the late set-up, the version lines, log pruning and the timers.
    void pochatokEvent();
    void awakeFromNib2();
    void loadBackups();
    void setLastRunningPath();
    // Once per run: "Workspace folder: <path>" to the full log.
    void currentWorkspacePathToLog();
    // The application's start-up has begun: a termination waits for the end of the first run-loop
    // turn, so that a quit never finds the workspace half set up.
    void beginStartUp() { m_startUpRunning = true; }
    // True from the end of the first run-loop turn on.
    bool isStartUpDone() const { return m_startUpDone; }
    // Between beginStartUp() and the end of the first run-loop turn.
    bool isStartingUp() const { return m_startUpRunning && !m_startUpDone; }
    void applicationDidBecomeActive();
    // The first update of the main window (later calls do nothing).
    void windowDidUpdate();

    // ---- Timers of the main application
    struct TimerIntervals {
        int scheduleMSecs = 30000;
        int readyMSecs = 10000;
        int zombieKillerMSecs = 300000;
        int dockProgressMSecs = 500;
    };
    void setTimerIntervals(const TimerIntervals& intervals) { m_intervals = intervals; }
    TimerIntervals timerIntervals() const { return m_intervals; }
    void startSchedule();
    void stopSchedule();
    bool isScheduleRunning() const { return m_scheduleTimer != nullptr; }
    // One 30 s tick.
    void scheduleEvent();
    void startReady();
    void stopReady();
    bool isReadyRunning() const { return m_readyTimer != nullptr; }
    void readyEvent();
    void startZombieKiller();
    void DIITStart();
    void DIITEvent();
    // A run's progress for the dock tile: its run code and a position (-1 none, 0 finished, 1..100).
    void DIIProcessIndicatorPositionCollect(const QString& processingCode, double position);
    // The dock tile's bar: visible, and its position (the average of the collected positions).
    bool isDockIndicatorVisible() const { return m_dockIndicatorVisible; }
    int dockIndicatorPosition() const { return m_dockIndicatorPosition; }
    // The earliest next run of every project kind; none when no project is scheduled.
    QDateTime nextGlobalProcessDate() const;
    // After a launcher start: quit on the second idle tick when the next run is over 10 minutes away.
    void closeQVWhenHiddenStart();
    // A volume was mounted: each project kind queues what runs on that mount, once for each mount
    // of a volume (the launcher and the volume table may both report it).
    void startProjectsWithProcessOnMount(const QString& mountPoint);
    // The launcher started or called the program for mounts of watched volumes (mount paths): their
    // projects run, and those of every other watched volume mounted now, which this program's
    // volume table may have found mounted at its start without a mount to report.
    void startProjectsForLauncherMounts(const QStringList& mountPoints);
    // The volume UUIDs whose mount starts a project: backups, then synchronisations and clones,
    // then archives.
    QStringList watchedVolumeUUIDs() const;
    // Follows the volume table: mounts start the projects that wait for them, unmounts stop a backup
    // whose destination went away, a changed list refreshes what shows volumes.
    void followVolumeBase(IVolumeBase* table);
    // The volume table's events (ignored while closing).
    void validateDeviceMount(const QString& mountPoint);
    void volumeBaseUpdatedGlobal();

    // ---- Scheduler switch ("Suspend Scheduler..." / "Resume Scheduler")
    // A running scheduler opens the suspend dialog; an off or suspended one is resumed (and stays
    // off when the launcher it needs cannot be registered).
    void menuSuspendStartSchedule(bool fromMenuItem);
    void actScheduleSuspender() { menuSuspendStartSchedule(false); }
    // The suspend dialog's OK: suspended until the date, or switched off without one.
    void SSD_OkButton(const QDateTime& scheduleResumeDate);
    // The scheduler's menu title and buttons follow the state.
    void validateScheduleSuspendStartMenuItem() { emit scheduleStateChanged(); }
    // A project of any kit newly runs by schedule or on a mount: the scheduler is switched on unless
    // the launcher is in use already (then its own switch decides), and the launcher's login item is
    // registered, so that the trigger fires while the program is closed.
    void engageLauncher();
    // The hook of every scheduler-state change (QVAgentState): the scheduler's menu title and every
    // kit's scheduler button are refreshed once the change is done (one refresh for a burst).
    void agentStateChanged();

    // ---- Power (the power layer calls sleepControlCallBack through IPowerEvents)
    void setSleepControl();
    void removeSleepControl();
    bool isSleepControlSet() const { return m_sleepControlSet; }
    bool sleepControlCallBack(int powerMessage);
    qint32 systemInSleep() const { return m_systemInSleep; }
    void setSystemInSleep(qint32 state) { m_systemInSleep = state; }

    // ---- Function kits and dispatch
    static int currentFunctionKit();
    void toggleFunctionKit(int kit);
    void toggleBackupView() { toggleFunctionKit(fkBackup3); }
    void toggleArchiveView() { toggleFunctionKit(fkArchive); }
    void toggleCloneView() { toggleFunctionKit(fkClone); }
    void toggleSynchronizeView() { toggleFunctionKit(fkSynchron); }
    // Shows the kit's tabs and reloads its list (the selector calls it when its button changes).
    void changeCurrentFuncInterface3(int kit);
    void eventFunctionKitChanged();
    bool funcSelectorNeedChangeFromIndexToIndex(int from, int to) const;
    bool funcSelectorNeedShowIndicator(int kit) const;
    void funcSelectorRedraw();
    void generalValidateWindowHeader();
    void generalValidateSheduleSuspender();
    void globalActiveProjectRedraw();
    // The controller of the shown kit (the hub for kit 2); none for an empty pane.
    IFunctionKitController* currentKitController() const;
    // Queries (all but isBackupNow and isSynchronizationNow answer NO while closing).
    bool isAnyProcessNow() const;
    bool isBackupNow() const;
    bool isSynchronizationNow() const;
    bool isBackupProcessing() const;
    bool isArchiveProcessing() const;
    bool isSyncProcessing() const;
    bool isCloneProcessing() const;
    // The hub answers for kit 2: "Archive: <project>" or "Archive: No Projects" while it is shown.
    void validateWindowHeader();
    void setMainTitle(const QString& title);
    QString mainTitle() const { return m_mainTitle; }

    // ---- Windows
    void mainWindowShow();
    void showLogWindow(bool placeBeside = false);

    // ---- Quit
    enum TerminateReply { terminateCancel, terminateNow, terminateLater };
    // The quit decision: YES without asking when it was taken or nothing runs; else the question.
    // Only a YES sets m_quitDialogUsed and g_appClosing.
    bool mayMainWindowClose();
    int quitDialog();
    // The quit decision and the ordered shutdown: terminateNow when it ran, terminateLater when it
    // waits for the end of the runs the quit stopped (a backup run, an archive build or restore),
    // terminateCancel when the quit was declined.
    TerminateReply applicationShouldTerminate();
    // The quit command: the decision and, when it goes ahead, the shutdown and the end of the loop.
    void terminate();
    // Logout, shutdown, SIGTERM: "Terminate and Quit" without asking, then the orderly quit.
    void terminateAndQuit();
    bool isQuitDialogUsed() const { return m_quitDialogUsed; }
    bool isWindowClosing() const;
    // "MainWindowFrame" (each value truncated) and "SelectedFunctionKit".
    void saveMainWindowFrame(const QRectF& frame);
    void deleteOldSnapshots();
    // Starts "qv3_logpacker" of the bundle with the tar tool and the logs folder; does not wait.
    // False when no packer is there.
    bool packLogs();
    // The loop ended (terminate, or a quit from elsewhere): the shutdown runs when it did not yet.
    void applicationWillTerminate();

signals:
    // Main thread: the status line changed.
    void statusStringChanged(const QString& text);
    // The shutdown has run: the event loop is to end.
    void quitRequested();
    // The first run-loop turn has ended (before a termination that waited for it runs).
    void startUpFinished();
    // The scheduler was switched on, off or suspended (menu title, scheduler buttons).
    void scheduleStateChanged();

private:
    void route(const QByteArray& text, qint64 options, QObject* sender);
    static void postNotification(const QString& title, const QString& text);
    ILogDrawerController* logDrawer() const;

    // Serialises the formatting and the writing of one line.
    QMutex m_routerLock;
    QString m_statusString;
    QPointer<QObject> m_currentBackup;

    void runShutdown();
    // After a quit that stopped runs: the shutdown once every stopped run has ended (the backup
    // run's end, then the archive runs', each after the wait it stood in has returned).
    void shutdownOnceRunsEnded(bool backupRunEnded);
    // An archive build or restore, or a wait for the disk-image tool, is still on its way to its end.
    bool isRunOrWaitEnding() const;
    // The quit decision taken as "Terminate and Quit" (a termination does not ask).
    void forceQuitDecision();
    // Answers every open question Cancel, and says so in the logs when there was one.
    void closeOpenQuestions();
    void eventAppClosingBackup3();
    void showFunctionKit(int kit);
    void dispatchToCurrentKit(void (IFunctionKitController::*operation)());

    IMainWindowView* m_mainWindowView = nullptr;
    IMainWndQuestions* m_questions = nullptr;
    IMainLauncherLink* m_launcherLink = nullptr;
    IPowerEvents* m_powerEvents = nullptr;
    IMainArchiveLink* m_archiveLink = nullptr;
    IMainSynchronLink* m_synchronLink = nullptr;
    // Mounts whose projects were started: mount point -> the system's id of that mount.
    QMap<QString, int> m_mountStartsServed;
    // The volume table that the hub follows.
    QPointer<IVolumeBase> m_volumeBase;
    IFunctionKitController* m_archiveCommands = nullptr;
    IBackup3ScheduleTimer* m_backupScheduleTimer = nullptr;
    QVScheduleTimer* m_synchronScheduleTimer = nullptr;
    std::array<IFunctionKitController*, 5> m_kitControllers{};

    TimerIntervals m_intervals;
    QTimer* m_scheduleTimer = nullptr;
    QTimer* m_readyTimer = nullptr;
    QTimer* m_DIIT = nullptr;
    QList<QTimer*> m_zombieKillers;
    QMap<QString, int> m_processIndicatorPositions;
    bool m_dockIndicatorVisible = false;
    int m_dockIndicatorPosition = 0;
    int m_dockTilePosition = 0;
    QDateTime m_lastSnapshotCleanUp;
    bool m_autoQuitIdle = false;
    bool m_agentStateRefreshPending = false;

    qint32 m_systemInSleep = 0;
    bool m_sleepControlSet = false;
    bool m_quitDialogUsed = false;
    bool m_shutdownDone = false;
    bool m_terminating = false;
    // A termination (logout, SIGTERM) came while a quit was deciding.
    bool m_terminationRequested = false;
    // The quit waits for the end of the runs it stopped.
    bool m_quitAfterRun = false;
    QMetaObject::Connection m_quitWait;
    bool m_startUpDone = false;
    bool m_startUpRunning = false;
    bool m_terminateAfterStartUp = false;
    bool m_workspaceLogged = false;
    bool m_windowUpdated = false;
    QString m_mainTitle;

    // The hub's answers as the archive kit's controller: the title is the hub's, everything else goes
    // to the archive window when there is one.
    class ArchiveKitController : public IFunctionKitController {
    public:
        explicit ArchiveKitController(MainWndController* hub)
            : m_hub(hub)
        {
        }
        void validateButtons() override { pass(&IFunctionKitController::validateButtons); }
        void validateStatusString() override { pass(&IFunctionKitController::validateStatusString); }
        void validateWindowHeader() override;
        void validateProcessIndicator() override { pass(&IFunctionKitController::validateProcessIndicator); }
        void eventFunctionKitChanged() override;
        void eventProjectChanged() override { pass(&IFunctionKitController::eventProjectChanged); }
        void reloadProjectList() override { pass(&IFunctionKitController::reloadProjectList); }
        void projectListRedraw() override { pass(&IFunctionKitController::projectListRedraw); }
        void globalControllerRedraw() override { pass(&IFunctionKitController::globalControllerRedraw); }
        void prepareButtons() override { pass(&IFunctionKitController::prepareButtons); }
        void mainButtonClickedOn(QObject* sender) override { pass(&IFunctionKitController::mainButtonClickedOn, sender); }
        void actAddProject(QObject* sender) override { pass(&IFunctionKitController::actAddProject, sender); }
        void actDuplicateProject(QObject* sender) override { pass(&IFunctionKitController::actDuplicateProject, sender); }
        void actDeleteProject(QObject* sender) override { pass(&IFunctionKitController::actDeleteProject, sender); }
        void actShowProjectProperties(QObject* sender) override
        {
            pass(&IFunctionKitController::actShowProjectProperties, sender);
        }
        void actSetProjectColorLabel(QObject* sender) override
        {
            pass(&IFunctionKitController::actSetProjectColorLabel, sender);
        }
        void actRestoreProject(QObject* sender) override { pass(&IFunctionKitController::actRestoreProject, sender); }
        bool isCurrentProjectInProcess() const override
        {
            return m_hub->m_archiveCommands && m_hub->m_archiveCommands->isCurrentProjectInProcess();
        }

    private:
        void pass(void (IFunctionKitController::*operation)())
        {
            if (m_hub->m_archiveCommands)
                (m_hub->m_archiveCommands->*operation)();
        }
        void pass(void (IFunctionKitController::*operation)(QObject*), QObject* sender)
        {
            if (m_hub->m_archiveCommands)
                (m_hub->m_archiveCommands->*operation)(sender);
        }
        MainWndController* m_hub;
    };
    ArchiveKitController m_archiveKit{this};
};
