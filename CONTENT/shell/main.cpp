// Mellorin Vessora: the main application.
#include "AddressNotice.h"
#include "ApplicationDesktopEntry.h"
#include "ApplicationViews.h"
#include "ICommon.h"
#include "ArchiveMainLink.h"
#include "ArchivePaneWindow.h"
#include "ArchiveBurningHost.h"
#include "ArchiveProjectList.h"
#include "ArchiveRunDialogs.h"
#include "IBContentViewController.h"
#include "IBViewController.h"
#include "ICoordinator.h"
#include "Backup3DialogWindows.h"
#include "Backup3KitController.h"
#include "Backup3PaneWindow.h"
#include "BurnUserInterface.h"
#include "DiskImageToolWaitGate.h"
#include "Backup3DiskImage.h"
#include "Backup3DiskImageDialogs.h"
#include "IAgentTool.h"
#include "QVAgentState.h"
#include "IAuthorizer.h"
#include "IDiskImage.h"
#include "IDiskImageCreater.h"
#include "IDiskImageToolRunner.h"
#include "IPathUtil.h"
#include "ILogDrawerController.h"
#include "LogindPowerEvents.h"
#include "ApplicationMenuState.h"
#include "MainMenu.h"
#include "MainWndController.h"
#include "MainWndControllerBurning.h"
#include "MainWndControllerMenus.h"
#include "MainWndQuestionDialogs.h"
#include "PreferencesDialog.h"
#include "QVApplication.h"
#include "QVLog.h"
#include "QVDialogAdminPrompter.h"
#include "QVFormat.h"
#include "QVSingleInstance.h"
#include "SynchronKitController.h"
#include "SynchronPanes.h"
#include "SynchronRunDialogs.h"
#include "UpdateCheck.h"
#include "WindowPlacement.h"

#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBPreferencesController.h"
#include "IVolumeBase.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3Controller.h"
#include "IBackup3Processor.h"
#include "IBackup3ScheduleTimer.h"
#include "ISynchronContainer.h"
#include "ISynchronMainLink.h"
#include "ISynchronProcController.h"
#include "ISynchronScheduleTimer.h"
#include "ISynchronizeController.h"

#include "platform/Bundle.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

int main(int argc, char** argv)
{
    QVApplication app(argc, argv);
    // One instance per session: a second start hands over to the first before it reads any list.
    QVSingleInstance instance;
    if (instance.claim(app.arguments().mid(1)) == QVSingleInstance::ciHandedOver)
        return 0;
    // The table of mounted volumes fills on a worker thread; mount events keep it current after.
    IVolumeBase::shared().fillInBackground();
    app.finishLaunching();

    // The engines show nothing themselves: the windows behind their questions.
    ApplicationViews views;
    // While a wait for the disk-image tool runs, a stop and Quit act at once; other input is dropped.
    DiskImageToolWaitGate toolWaitInput;
    // Every window and dialog opens wholly on the screen; dialogs over the main window.
    WindowPlacement windowPlacement;
    // The desktop knows the program by its entry and its one icon, kept current at every start.
    {
        const platform::Bundle& bundle = platform::Bundle::main();
        QString error;
        QGuiApplication::setDesktopFileName(QLatin1String(ApplicationDesktopEntry::kIdentifier));
        // The one icon of every window, the About box and the dock tile.
        QApplication::setWindowIcon(QIcon(bundle.resourcePath() + QStringLiteral("/AppIcon.svg")));
        if (!ApplicationDesktopEntry::install(bundle.executablePath(), QVAppName(),
                                              bundle.resourcePath() + QStringLiteral("/AppIcon.svg"), &error,
                                              IPathUtil::dataHomeDirectory()))
            qWarning("Desktop entry: %s", qUtf8Printable(error));
    }
    // The status pictures, before the panes first show a clone's analysis.
    ICommon::loadGraphics();

    // The hub, and every user-visible line through its router from here on.
    MainWndController::installMessageHooks();
    MainWndController* hub = MainWndController::shared();
    // Logout and shutdown send SIGTERM: quit in order, as "Terminate and Quit" does.
    app.attachHub(hub);

    // Administrator rights: root runs tools directly, anyone else through sudo with the password
    // asked for in the dialog or kept in the keychain. A held password is dropped once runs are done.
    QVDialogAdminPrompter adminPrompter;
    IAuthorizer& authorizer = IAuthorizer::shared();
    authorizer.setPrompter(&adminPrompter);
    QVAdminRights::setShared(&authorizer);
    QTimer adminDataExpiry;
    QObject::connect(&adminDataExpiry, &QTimer::timeout, &app, [&authorizer] { authorizer.expireAdminData(); });
    adminDataExpiry.start(30000);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&authorizer] {
        authorizer.clearAdminData();
        authorizer.setPrompter(nullptr);
    });

    // Every location that names a disk image drives it through the disk-image tool (before the
    // project list makes its locations).
    IDiskImage::installLocationFactory();
    Backup3DiskImage::installFactory();
    // The dialogs of a full disk image or volume (a new place, moving the image, a larger size).
    Backup3DiskImageDialogs diskImageDialogs;
    IBackup3DiskImagePrompter::setShared(&diskImageDialogs);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { IBackup3DiskImagePrompter::setShared(nullptr); });
    // The windows of the backup pane's properties dialog and restore sheet.
    Backup3DialogWindows::install();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { Backup3DialogWindows::uninstall(); });
    // What a synchronisation or clone run the user started asks: the location window and the clone
    // start warning.
    SynchronRunDialogs::install(nullptr);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { SynchronRunDialogs::uninstall(); });

    // The launcher link and the system's power events.
    IAgentTool launcherLink;
    hub->setLauncherLink(&launcherLink);
    LogindPowerEvents powerEvents;
    hub->setPowerEvents(&powerEvents);
    QObject::connect(&instance, &QVSingleInstance::showRequested, hub, [hub] {
        g_startedByLauncher = false;
        hub->mainWindowShow();
    });

    hub->awakeFromNib();
    // Every change of the scheduler state (Preferences OK, the archive settings, the launcher's
    // messages) refreshes the scheduler's menu title and the panes' scheduler buttons.
    QVAgentState::setStateChangedHook([hub] { hub->agentStateChanged(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { QVAgentState::setStateChangedHook(nullptr); });

    // Backup projects: the list from "Projects.plist", the run engine, and the 10 s schedule tick,
    // which runs whether the window shows or not. Mounts reach the list through the hub.
    IBackup3Container backupList; // loads its list; the shared container from now on
    IBackup3Container* backups = &backupList;
    IBackup3Processor backupEngine;
    backupEngine.setOnlyErrorsNotified([] { return g_onlyErrorToSysNotification.load(); });
    IBackup3RunEngine::setShared(&backupEngine);
    hub->followVolumeBase(&IVolumeBase::shared());
    backups->setBDITargetChanger([](IBackup3* project, bool creationOnly) {
        return project && project->changeTargetForBDIbyUserCreationOnly(creationOnly);
    });
    // Kit 1's pane: the hub of the backup runs' lines (status line, log window, full log), the
    // questions a run started by hand asks (wait for the destination, choose one, the run comment)
    // and the list's events. Its window comes with the main window's interface below.
    IBackup3Controller backupPane(backups);
    backupEngine.setPrompter(&backupPane);
    // A wait for the disk-image tool keeps the window drawing; its status line says what it waits for.
    IDiskImageToolRunner::setWaitNotice([&backupPane](const QString& text) { backupPane.showWaitNotice(text); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { IDiskImageToolRunner::setWaitNotice(nullptr); });
    IBackup3ScheduleTimer::setAgentStateSource(
        [] { return CBackupContainer::m_globalBackupContainer.agentState().getInt(); });
    IBackup3ScheduleTimer backupSchedule(backups);
    // Tests shorten the schedule ticks (milliseconds); nothing else sets this.
    if (const int tick = qEnvironmentVariableIntValue("MV_SCHEDULE_TICK_MSECS"); tick > 0) {
        backupSchedule.setIntervalMSecs(tick);
        MainWndController::TimerIntervals intervals = hub->timerIntervals();
        intervals.scheduleMSecs = tick;
        hub->setTimerIntervals(intervals);
    }
    // Synchronisation and clone projects: both lists, the run controller with its queue, and their
    // own 10 s tick, windowless like the backups'. Mounts and unmounts reach the queue through the hub
    // and the volume table.
    ISynchronContainer syncList; // loads both lists; the shared container from now on
    syncList.syncProc()->setOnlyErrorsNotified([] { return g_onlyErrorToSysNotification.load(); });
    ISynchronScheduleTimer syncSchedule(&syncList);
    syncSchedule.setIntervalMSecs(backupSchedule.intervalMSecs());
    ISynchronMainLink syncLink(&syncList);
    hub->setSynchronLink(&syncLink);

    syncSchedule.startSchedule();
    // Kits 3 and 4's core: the panes of both lists, the container's pane from now on.
    syncList.initFirstSynchron();
    ISynchronizeController syncPane(&syncList);
    QObject::connect(&IVolumeBase::shared(), &IVolumeBase::deviceUnmounted, &syncPane,
                     [&syncPane] { syncPane.eventDeviceListChanged(12); });
    // The launch data is compared at every schedule tick and sent when it changed.
    launcherLink.setLaunchDataCheckInterval(hub->timerIntervals().scheduleMSecs);
    hub->setBackupScheduleTimer(&backupSchedule);
    hub->setSynchronScheduleTimer(&syncSchedule);
    backupSchedule.startSchedule();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [hub, &backupEngine] {
        hub->setBackupScheduleTimer(nullptr);
        hub->setSynchronScheduleTimer(nullptr);
        hub->setKitController(fkBackup3, nullptr);
        hub->setKitController(fkClone, nullptr);
        hub->setKitController(fkSynchron, nullptr);
        backupEngine.setPrompter(nullptr);
        IBackup3RunEngine::setShared(nullptr);
    });

    // The interface built from "MainMenu": menus, the main window with the kits' tab areas and the
    // log window, as the hub's view; the hub builds and shows the window during start-up.
    MainMenu mainMenu;
    hub->setMainWindowView(&mainMenu);
    // Kit 1's window: its project list, source tree and process bar in the kit's places.
    Backup3PaneWindow backupWindow(&backupPane);
    Backup3KitController backupKit(hub, &backupPane, &backupWindow);
    hub->setKitController(fkBackup3, &backupKit);
    mainMenu.setKitViews(tabIdentifierForFunctionKit(fkBackup3), backupWindow.contentView(), backupWindow.listView(),
                         backupWindow.statusView());
    // Kits 3 and 4's windows: the clone and synchronisation panes in their kits' places.
    SynchronPanes syncPanes(&syncPane, nullptr);
    SynchronKitController syncKit(hub, &syncPane, &syncPanes);
    hub->setKitController(fkClone, &syncKit);
    hub->setKitController(fkSynchron, &syncKit);
    for (const FunctionKit kit : {fkSynchron, fkClone}) {
        const qint32 kind = kit == fkSynchron ? kSyncTypeSynchron : kSyncTypeClone;
        mainMenu.setKitViews(tabIdentifierForFunctionKit(kit), syncPanes.contentView(kind), syncPanes.listView(kind),
                             syncPanes.statusView(kind));
    }
    // Kit 2's window: the archive projects, the content of the current one and its restore sheet,
    // over the archive container. The projects load at start-up through the link.
    IBContentViewController archiveContent(false);
    IBContentViewController archiveRestore(true);
    IBViewController archiveTable;
    ICoordinator coordinator;
    coordinator.setContentViewController(&archiveContent);
    coordinator.setViewController(&archiveTable);
    ArchiveProjectList archiveList(&coordinator);
    ArchiveMainLink archiveLink(&coordinator, &archiveList);
    hub->setArchiveLink(&archiveLink);
    ArchivePaneWindow archiveWindow(hub, &coordinator, &archiveList, &archiveContent, &archiveRestore);
    IArchiveWindowHost::setShared(&archiveWindow);
    hub->setArchiveKitCommands(&archiveWindow);
    IBackupView::setShared(&archiveWindow);
    // Runs started by the schedule or a mount ask the same window.
    CBackupContainer::m_globalBackupContainer.setDefaultProcessController(&archiveWindow);
    // Archives built for a disc are burnt through xorriso; the burn panels ask the user.
    ArchiveBurningHost burningHost(hub);
    BurnUserInterface burningWindows;
    MainWndControllerBurning burning(&burningHost, &burningWindows);
    archiveWindow.setBurning(&burning);
    // An attended archive run asks for its destination, a missing archive or the next volume here.
    ArchiveRunDialogs::install([&mainMenu]() -> QWidget* { return mainMenu.mainWindow3(); });
    mainMenu.setKitViews(tabIdentifierForFunctionKit(fkArchive), archiveWindow.contentView(), archiveWindow.listView(),
                         archiveWindow.statusView());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [hub, &archiveWindow] {
        ArchiveRunDialogs::uninstall();
        archiveWindow.setBurning(nullptr);
        CBackupContainer::m_globalBackupContainer.setDefaultProcessController(nullptr);
        IBackupView::setShared(nullptr);
        hub->setArchiveKitCommands(nullptr);
        IArchiveWindowHost::setShared(nullptr);
    });
    mainMenu.menuState()->setSelectedRowCounter(
        [&backupWindow, &archiveWindow, &syncPanes](int kit, bool detailedSheet) -> qint64 {
            if (kit == fkBackup3)
                return backupWindow.selectedFileRowCount();
            if (kit == fkClone || kit == fkSynchron)
                return syncPanes.selectedTreeRows(kit == fkClone ? kSyncTypeClone : kSyncTypeSynchron);
            return kit == fkArchive ? archiveWindow.selectedRowCount(detailedSheet) : 0;
        });
    mainMenu.menuState()->setTreeRowCounter([&syncPanes](int kit) -> qint64 {
        return kit == fkClone ? syncPanes.treeRows(kSyncTypeClone) : 0;
    });
    mainMenu.menuState()->setDetailedContentSheetTest(
        [&archiveWindow] { return archiveWindow.isDetailedContentSheetAttached(); });
    // The hub's questions (quit while runs are active, a missing tar) and the scheduler's suspend
    // dialog behind "Suspend Scheduler..." / "Resume Scheduler".
    MainWndQuestionDialogs questions(hub);
    hub->setQuestions(&questions);
    MainWndControllerMenus::shared()->setHubCommand(QStringLiteral("menuSuspendStartSchedule:"), [hub](QObject* sender) {
        hub->menuSuspendStartSchedule(qobject_cast<QAction*>(sender) != nullptr);
    });
    // "Create Disk Image...": a new disk image anywhere, shown in the file manager once made.
    MainWndControllerMenus::shared()->setHubCommand(QStringLiteral("menuShowBDICreateDialog:"),
                                                    [](QObject*) { IDiskImageCreater::showDialog(); });
    // The preferences dialog behind "Preferences..." and the launcher's menu item.
    PreferencesDialogHost preferencesHost;
    IBPreferencesController preferences(&CBackupContainer::m_globalBackupContainer, &preferencesHost);
    preferences.setOpenLogFilesSource([] {
        QStringList open{QVFullLogFile::shared().logFilePath()};
        if (ILogDrawerController::shared()->isLogFileOpen())
            open << ILogDrawerController::sessionLogPath();
        return open;
    });
    const auto showPreferences = [&preferences, &preferencesHost, &mainMenu] {
        PreferencesDialog dialog(&preferences, mainMenu.mainWindow3());
        preferencesHost.setWindow(&dialog);
        dialog.runDialog();
        preferencesHost.setWindow(nullptr);
    };
    MainWndControllerMenus::shared()->setHubCommand(QStringLiteral("showPreferences:"),
                                                    [showPreferences](QObject*) { showPreferences(); });
    launcherLink.showPreferences = showPreferences;
    // "Check for Updates..." opens the product's page; without a handler for it the address shows.
    // With "check automatically" on, a start the user made checks when the interval has passed.
    if (UpdateCheck::isAvailable()) {
        MainWndControllerMenus::shared()->setHubCommand(QStringLiteral("onlineUpdate:"),
                                                        [](QObject*) { UpdateCheck::checkNow(); });
    }
    // "Web Site...", "Send Feedback..." and "Check for Updates..." show their address when no
    // browser or mail program takes it.
    // The opener's answer comes later: once the quit has begun no box opens.
    const auto showAddress = [&mainMenu](const QString& title, const QString& url) {
        if (g_appClosing.load())
            return;
        AddressNotice::show(title, url, mainMenu.mainWindow3());
    };
    MainWndControllerMenus::shared()->setAddressShower(showAddress);
    UpdateCheck::setAddressShower(
        [showAddress](const QString& url) { showAddress(QVLocalized("Check for Updates..."), url); });
    QObject::connect(
        hub, &MainWndController::startUpFinished, hub,
        [] {
            if (!g_startedByLauncher.load() && !g_appClosing.load())
                UpdateCheck::checkAtStartIfDue();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // The start-up's event passes come before the event loop turns: a run started in one (a tick due
    // meanwhile, a click) would wait for its tools with no stop, no quit and no window acting. Runs
    // start once the start-up has ended; what was queued meanwhile starts then.
    // Synchronisations and clones likewise.
    backups->setStartsHeld(true);
    syncList.setStartsHeld(true);
    QObject::connect(
        hub, &MainWndController::startUpFinished, backups,
        [backups, &syncList] {
            backups->setStartsHeld(false);
            syncList.setStartsHeld(false);
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    const int status = app.launch(hub);
    UpdateCheck::setAddressShower(nullptr);
    MainWndControllerMenus::shared()->setAddressShower(nullptr);
    launcherLink.showPreferences = nullptr;
    hub->removeSleepControl();
    hub->setPowerEvents(nullptr);
    hub->setLauncherLink(nullptr);
    syncSchedule.stopSchedule();
    hub->setSynchronLink(nullptr);
    hub->setArchiveLink(nullptr);
    return status;
}
