// The hub from its creation to the end of the first run-loop turn.
#include "MainWndController.h"

#include "CBackupContainer.h"
#include "IAuthorizer.h"
#include "IBackup3Container.h"
#include "ICommon.h"
#include "IDiskUtil.h"
#include "IFunctionKitController.h"
#include "IMainArchiveLink.h"
#include "IMainLauncherLink.h"
#include "IMainSynchronLink.h"
#include "IMainWindowView.h"
#include "IMainWndQuestions.h"
#include "IPathUtil.h"
#include "IVolumeBase.h"
#include "QVLog.h"

#include "platform/Bundle.h"

#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

std::atomic<bool> g_startedByMount{false};
std::atomic<bool> g_procARM{false};
std::atomic<int> g_CFK{fkNone};

namespace {

QString infoString(const char* key)
{
    return platform::Bundle::main().objectForInfoDictionaryKey(QLatin1String(key)).toString();
}

} // namespace

void MainWndController::awakeFromNib()
{
    IDiskUtil::shared();
    // x86_64 takes the Intel branches, aarch64 the ARM ones; any other machine keeps the flag.
    const QString machine = QSysInfo::currentCpuArchitecture().toUpper();
    if (machine.contains(QLatin1String("X86_64")))
        g_procARM = false;
    else if (machine.contains(QLatin1String("ARM64")))
        g_procARM = true;
    IVolumeBase::shared().printList();
}

bool MainWndController::isLauncherStart(const QString& xpcServiceName)
{
    return xpcServiceName.startsWith(QLatin1String("com.apple.xpc.launchd"))
           && !xpcServiceName.endsWith(QLatin1String("Xcode"));
}

void MainWndController::startByLauncherCheck()
{
    if (isLauncherStart(qEnvironmentVariable("XPC_SERVICE_NAME")))
        g_startedByLauncher = true;
}

void MainWndController::initInterface3()
{
    if (m_mainWindowView)
        m_mainWindowView->showMainWindow3();
}

void MainWndController::interfaceFinishLaunching()
{
    if (g_startedByLauncher.load())
        return;
    bool showLog = true;
    const bool stored = ICommon::loadMainPrefValueForKeyToBool(QLatin1String(cnsShowLog), &showLog);
    if (!stored)
        showLog = true;
    if (showLog)
        showLogWindow(!stored);
    mainWindowShow();
    if (currentFunctionKit() == fkBackup3) {
        if (IFunctionKitController* controller = kitController(fkBackup3)) {
            controller->reloadProjectList();
            controller->validateProcessIndicator();
        }
    }
    // Only at start-up, before the event loop runs (QVApplication::launch): the shown window is laid
    // out before its splitter is placed. No run or tool has started, so nothing served comes back.
    QVProcessEvents();
    if (m_mainWindowView)
        m_mainWindowView->loadSplitterPosition();
}

void MainWndController::pochatokEvent()
{
    // A quit during start-up has already run the shutdown.
    if (g_appClosing.load()) {
        m_startUpDone = true;
        emit startUpFinished();
        return;
    }
    awakeFromNib2();
    if (m_mainWindowView)
        m_mainWindowView->focusActiveProjectList();
    ICommon::setPpochatok();
    if (m_launcherLink)
        m_launcherLink->invalidateLauncher();

    // The header names the real system: distribution, kernel, architecture and toolkit.
    processMessage(QVFormat(QStringLiteral("System: %@"), ICommon::systemDescription()), kOptFullLog, nullptr);
    processMessage(QVFormat(QStringLiteral("%@ version: %@ (%@), build %@\n\n"), infoString("CFBundleName"),
                            infoString("CFBundleShortVersionString"), QSysInfo::currentCpuArchitecture(),
                            infoString("CFBundleVersion")),
                   kOptFullLog, nullptr);
    removeExcessLogging();

    startSchedule();
    startReady();
    startZombieKiller();
    if (m_mainWindowView)
        m_mainWindowView->focusActiveProjectList();
    m_startUpDone = true;
    emit startUpFinished();
    if (m_terminateAfterStartUp)
        terminateAndQuit();
}

void MainWndController::awakeFromNib2()
{
    // The debug menu, the theme and its change events belong to the windows; the launcher's
    // messages arrive once its receiver is set.
    if (m_launcherLink)
        m_launcherLink->setConnectMessageReceiver();
    startByLauncherCheck();
    setSleepControl();
    CBackupContainer::checkCreateAppSupportPath();
    setLastRunningPath();
    if (IBackup3Container* backups = IBackup3Container::shared(); backups && backups->countOfBackups3() == 0)
        backups->reInit();
    ICommon::loadGraphics();
    m_quitDialogUsed = false;

    // The kit to show: asked for before, else the stored one; anything but 2, 3 and 4 is kit 1.
    qint64 stored = 0;
    if (g_CFK.load() != fkNone)
        stored = g_CFK.load();
    else if (!ICommon::loadMainPrefValueForKeyToInt(QLatin1String(cnsSelectedFunctionKit), &stored))
        stored = fkBackup3;
    const FunctionKit kit = functionKitFromValue(stored);
    g_CFK = kit;

    validateWindowHeader();
    CBackupContainer::m_globalBackupContainer.loadPreferences();
    loadBackups();

    if (g_startedByLauncher.load()) {
        qInfo("started by launcher");
        if (m_launcherLink)
            m_launcherLink->sendStartParamsRequest();
    } else if (m_launcherLink) {
        m_launcherLink->validateLauncher();
    }

    // The tar tool: the configured one, else the system's, else the bundle's copy.
    const QString tar = CBackupContainer::m_globalBackupContainer.getTarTool();
    if (tar.isEmpty() || !QFileInfo(tar).isFile()) {
        const bool exit = m_questions && m_questions->tarToolMissingAlertAnswersExit();
        if (exit)
            QMetaObject::invokeMethod(this, &MainWndController::terminate, Qt::QueuedConnection);
    }

    ICommon::setCurrentFunctionKit(kit);
    if (m_mainWindowView)
        m_mainWindowView->setSelectorCurrentButton(kit);
    changeCurrentFuncInterface3(kit);
    eventFunctionKitChanged();

    currentWorkspacePathToLog();
    DIITStart();
    if (m_mainWindowView)
        m_mainWindowView->focusActiveProjectList();
}

void MainWndController::loadBackups()
{
    if (m_archiveLink)
        m_archiveLink->loadRecentBackups();
}

void MainWndController::setLastRunningPath()
{
    const QString path = platform::Bundle::main().executablePath();
    if (!path.isEmpty())
        ICommon::saveMainPrefValueForKey(path, QLatin1String(cnsMainAppLastRunningPath));
}

void MainWndController::currentWorkspacePathToLog()
{
    if (m_workspaceLogged)
        return;
    m_workspaceLogged = true;
    processMessage(QVFormat(QStringLiteral("Workspace folder: %@\n"), IPathUtil::currentWorkspacePath()), kOptFullLog,
                   nullptr);
}

void MainWndController::applicationDidBecomeActive()
{
    if (g_appClosing.load())
        return;
    // What changed on disk meanwhile shows in the backup kit's source tree.
    if (ICommon::currentFunctionKit() == fkBackup3) {
        if (IFunctionKitController* backupKit = kitController(fkBackup3))
            backupKit->refreshFileListFromDisk();
    }
    if (IBackup3Container* backups = IBackup3Container::shared()) {
        if (IBackup3* project = backups->currentBackup3())
            project->validateExcludePathList();
    }
    if (m_synchronLink)
        m_synchronLink->validateExcludePathLists();
}

void MainWndController::windowDidUpdate()
{
    if (m_windowUpdated)
        return;
    m_windowUpdated = true;
    generalValidateWindowHeader();
    if (m_mainWindowView)
        m_mainWindowView->focusActiveProjectList();
}
