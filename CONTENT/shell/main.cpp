// Mellorin Vessora: the main application.
#include "ApplicationViews.h"
#include "Backup3DiskImage.h"
#include "Backup3DiskImageDialogs.h"
#include "IAuthorizer.h"
#include "IDiskImage.h"
#include "IQV3MainWindow.h"
#include "MainWndController.h"
#include "QVDialogAdminPrompter.h"

#include "CBackupContainer.h"
#include "IVolumeBase.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3Processor.h"
#include "IBackup3ScheduleTimer.h"

#include "platform/UnixSignals.h"

#include <QApplication>
#include <QTimer>

#include <csignal>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Mellorin"));
    QApplication::setApplicationName(QStringLiteral("Mellorin Vessora"));
    // The engines show nothing themselves: the windows behind their questions.
    ApplicationViews views;

    // The table of mounted volumes fills on a worker thread; mount events keep it current after.
    IVolumeBase::shared().fillInBackground();

    // Every user-visible line goes through the router from here on.
    MainWndController::installMessageHooks();
    // The workspace with its folders, the main preferences, and only the newest full logs kept.
    CBackupContainer::checkCreateAppSupportPath();
    CBackupContainer::m_globalBackupContainer.loadPreferences();
    MainWndController::shared()->removeExcessLogging();
    // The last step of a session: the full log closed, "SessionLog.txt" closed and trimmed.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { MainWndController::shared()->closeAndTrimLogs(); });

    // Logout and shutdown send SIGTERM: quit in order, as the quit command does.
    auto& unixSignals = platform::UnixSignals::instance();
    unixSignals.watch(SIGTERM);
    unixSignals.watch(SIGINT);
    QObject::connect(&unixSignals, &platform::UnixSignals::received, &app, [](int) { QApplication::quit(); });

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

    // Backup projects: the list from "Projects.plist", the run engine, the triggers of mounted
    // volumes and the 10 s schedule tick, which runs whether the window shows or not.
    IBackup3Container backupList; // loads its list; the shared container from now on
    IBackup3Container* backups = &backupList;
    IBackup3Processor backupEngine;
    backupEngine.setOnlyErrorsNotified([] { return g_onlyErrorToSysNotification.load(); });
    IBackup3RunEngine::setShared(&backupEngine);
    backups->followVolumeBase(&IVolumeBase::shared());
    backups->setBDITargetChanger([](IBackup3* project, bool creationOnly) {
        return project && project->changeTargetForBDIbyUserCreationOnly(creationOnly);
    });
    IBackup3ScheduleTimer::setAgentStateSource(
        [] { return CBackupContainer::m_globalBackupContainer.agentState().getInt(); });
    IBackup3ScheduleTimer backupSchedule(backups);
    backupSchedule.startSchedule();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [backups, &backupEngine] {
        if (backupEngine.isProcessActive())
            backupEngine.stopProcess();
        backups->save();
        IBackup3RunEngine::setShared(nullptr);
    });

    IQV3MainWindow window;
    window.show();
    return app.exec();
}
