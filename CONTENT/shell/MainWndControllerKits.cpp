// The function kits: switching, dispatch to the shown kit's controller, the queries whether anything
// runs, and the hub's own answers as the archive kit's controller.
#include "MainWndController.h"

#include "IBackup3Container.h"
#include "ICommon.h"
#include "IFunctionKitController.h"
#include "IMainArchiveLink.h"
#include "IMainSynchronLink.h"
#include "IMainWindowView.h"
#include "QVLog.h"

// The shown kit is not cached in the hub. Each call asks ICommon again, so every dispatch below
// follows the latest value.
int MainWndController::currentFunctionKit() { return functionKitFromValue(ICommon::currentFunctionKit()); }

void MainWndController::setKitController(int kit, IFunctionKitController* controller)
{
    // The archive kit is refused because the hub answers for it through m_archiveKit, and
    // kitController never reads its slot. An invalid number stops here, before it can index
    // m_kitControllers.
    if (isFunctionKit(kit) && kit != fkArchive)
        m_kitControllers[kit] = controller;
}

IFunctionKitController* MainWndController::kitController(int kit) const
{
    if (!isFunctionKit(kit))
        return nullptr;
    // In a const method the member is const too, but callers run non-const operations on the
    // result, hence the cast. The pointer is into the hub itself, so nobody may delete it or keep
    // it longer than the hub.
    if (kit == fkArchive)
        return const_cast<ArchiveKitController*>(&m_archiveKit);
    // Null when setKitController last stored null for this kit, so callers test the result.
    return m_kitControllers[kit];
}

IFunctionKitController* MainWndController::currentKitController() const { return kitController(currentFunctionKit()); }

void MainWndController::dispatchToCurrentKit(void (IFunctionKitController::*operation)())
{
    if (IFunctionKitController* controller = currentKitController())
        (controller->*operation)();
}

// ---------------------------------------------------------------------------------------------
// Switching

void MainWndController::toggleFunctionKit(int kit)
{
    if (!isFunctionKit(kit))
        return;
    // The test below answers true for any pair, so choosing the kit already shown runs the whole
    // switch again, including the reload of its project list.
    if (!funcSelectorNeedChangeFromIndexToIndex(currentFunctionKit(), kit))
        return;
    if (m_mainWindowView)
        m_mainWindowView->setSelectorCurrentButton(kit);
    // Must come before eventFunctionKitChanged, which finds its controller through
    // currentFunctionKit(). In the other order the kit being left would get the event.
    ICommon::setCurrentFunctionKit(kit);
    changeCurrentFuncInterface3(kit);
    funcSelectorRedraw();
    eventFunctionKitChanged();
}

void MainWndController::changeCurrentFuncInterface3(int kit)
{
    if (!isFunctionKit(kit))
        return;
    // The other kits reload their list before their tabs show, so the tabs do not open on an
    // outdated one.
    if (kit != fkArchive) {
        if (IFunctionKitController* controller = kitController(kit))
            controller->reloadProjectList();
    }
    if (m_mainWindowView)
        m_mainWindowView->showFunctionKitTabs(kit, tabIdentifierForFunctionKit(kit));
}

void MainWndController::eventFunctionKitChanged()
{
    // The kit's controller hears of the change first, and the title and suspender controls are
    // then validated against the state it has left.
    dispatchToCurrentKit(&IFunctionKitController::eventFunctionKitChanged);
    generalValidateWindowHeader();
    generalValidateSheduleSuspender();
}

bool MainWndController::funcSelectorNeedChangeFromIndexToIndex(int, int) const { return true; }

bool MainWndController::funcSelectorNeedShowIndicator(int kit) const
{
    switch (kit) {
    case fkBackup3:
        return isBackupProcessing();
    case fkArchive:
        return isArchiveProcessing();
    case fkClone:
        return isCloneProcessing();
    case fkSynchron:
        return isSyncProcessing();
    default:
        return false;
    }
}

void MainWndController::funcSelectorRedraw()
{
    if (m_mainWindowView)
        m_mainWindowView->redrawSelector();
}

void MainWndController::generalValidateWindowHeader()
{
    // A kit without a controller gets the application name, so the title of the kit shown before
    // does not stay.
    if (IFunctionKitController* controller = currentKitController())
        controller->validateWindowHeader();
    else
        setMainTitle(QVAppName());
}

void MainWndController::generalValidateSheduleSuspender()
{
    dispatchToCurrentKit(&IFunctionKitController::validateScheduleSuspenderControls);
}

void MainWndController::globalActiveProjectRedraw()
{
    IFunctionKitController* controller = currentKitController();
    if (controller && controller->isCurrentProjectInProcess())
        controller->globalControllerRedraw();
}

// ---------------------------------------------------------------------------------------------
// Queries

bool MainWndController::isBackupProcessing() const
{
    // Once the program is closing this says false even while a run is still ending. The quit path
    // therefore asks the container directly.
    if (g_appClosing.load())
        return false;
    const IBackup3Container* backups = IBackup3Container::shared();
    return backups && backups->isProcessing();
}

bool MainWndController::isArchiveProcessing() const
{
    if (g_appClosing.load() || !m_archiveLink)
        return false;
    // A queue with entries counts as processing even when no tar runs at the moment.
    return m_archiveLink->isQueueNotEmpty() || m_archiveLink->isTarRunning();
}

bool MainWndController::isSyncProcessing() const
{
    if (g_appClosing.load() || !m_synchronLink)
        return false;
    // Synchronising and cloning share one link: the first call tells that something runs, the
    // second which of the two it is.
    return m_synchronLink->isRunningProcess() && m_synchronLink->isProcessingSync();
}

bool MainWndController::isCloneProcessing() const
{
    if (g_appClosing.load() || !m_synchronLink)
        return false;
    return m_synchronLink->isRunningProcess() && m_synchronLink->isProcessingClone();
}

bool MainWndController::isAnyProcessNow() const
{
    return isBackupProcessing() || isArchiveProcessing() || isSyncProcessing() || isCloneProcessing();
}

// Unlike isBackupProcessing this covers the archive kit as well and ignores the closing flag.
// mayMainWindowClose relies on it to decide whether to ask before quitting.
bool MainWndController::isBackupNow() const
{
    if (m_archiveLink && (m_archiveLink->isQueueNotEmpty() || m_archiveLink->isTarRunning()))
        return true;
    const IBackup3Container* backups = IBackup3Container::shared();
    return backups && backups->isProcessing();
}

// True for a clone run as well as a synchronisation, since the kind is not asked.
bool MainWndController::isSynchronizationNow() const { return m_synchronLink && m_synchronLink->isRunningProcess(); }

// ---------------------------------------------------------------------------------------------
// The archive kit

void MainWndController::validateWindowHeader()
{
    // While another kit is shown the title belongs to that kit, so a late call from the archive
    // side must not overwrite it.
    if (currentFunctionKit() != fkArchive)
        return;
    const QString name = m_archiveLink ? m_archiveLink->currentBackupName() : QString();
    setMainTitle(QVFormat(QVLocalized("Archive: %@"), name.isEmpty() ? QVLocalized("No Projects") : name));
}

void MainWndController::ArchiveKitController::validateWindowHeader() { m_hub->validateWindowHeader(); }

void MainWndController::ArchiveKitController::eventFunctionKitChanged()
{
    pass(&IFunctionKitController::eventFunctionKitChanged);
    m_hub->validateWindowHeader();
}

void MainWndController::setMainTitle(const QString& title)
{
    // Only a null title is replaced; an empty but non-null one is kept. The title is stored even
    // without a view.
    m_mainTitle = title.isNull() ? QVLocalized("No projects") : title;
    if (m_mainWindowView)
        m_mainWindowView->setMainTitle(m_mainTitle);
}
