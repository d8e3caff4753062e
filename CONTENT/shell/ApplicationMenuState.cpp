/*
 * Answers the menus' questions by asking the current project of the kit in question, fetched anew
 * from its list on each call. The three small lookup functions below hide where a kit keeps its
 * project and return null when there is none, so the queries turn a missing project into a plain
 * "no" or "nothing there". The object itself keeps only the three hooks set by the panes; a hook
 * that is not set counts as no rows or no sheet.
 */
#include "ApplicationMenuState.h"

#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "ICommon.h"
#include "ILogDrawerController.h"
#include "IProcessCard.h"
#include "ISynchronContainer.h"
#include "ProcessCardFlag.h"
#include "QVAgentState.h"
#include "QVFormat.h"

namespace {

// Null both when the list has not been created and when it has no current project; callers test
// only the pointer.
IBackup3* currentBackupProject()
{
    IBackup3Container* list = IBackup3Container::shared();
    return list ? list->currentBackup3() : nullptr;
}

// The current project of kit 3 (clone) or 4 (synchronisation).
ISynchron* currentSynchronProject(int kit)
{
    const ISynchronContainer* list = ISynchronContainer::shared();
    // Any kit other than 3 and 4 yields null instead of falling back to the clone list, so callers
    // may pass a kit they have not tested yet.
    if (!list || (kit != 3 && kit != 4))
        return nullptr;
    return list->currentSynchronByType(kit == 4 ? kSyncTypeSynchron : kSyncTypeClone);
}
CBackup* currentArchiveProject() { return CBackupContainer::m_globalBackupContainer.findFirstSelected(); }

} // namespace

int ApplicationMenuState::currentFunctionKit() { return ICommon::currentFunctionKit(); }

bool ApplicationMenuState::hasProjects(int kit)
{
    if (kit == 1) {
        IBackup3Container* list = IBackup3Container::shared();
        return list && list->countOfBackups3() > 0;
    }
    if (kit == 3 || kit == 4) {
        const ISynchronContainer* list = ISynchronContainer::shared();
        return list && list->countOfSynchronsByType(kit == 4 ? kSyncTypeSynchron : kSyncTypeClone) > 0;
    }
    if (kit == 2)
        return CBackupContainer::m_globalBackupContainer.backupCount() > 0;
    return false;
}

bool ApplicationMenuState::isCurrentProjectBusy(int kit)
{
    if (kit == 1) {
        const IBackup3* project = currentBackupProject();
        return project && project->isInProcess();
    }
    // For kit 2 this lookup gives null, so control goes on to the archive branch below; for kits 3
    // and 4 without a project it ends in false.
    if (const ISynchron* project = currentSynchronProject(kit))
        return project->isInProcess();
    if (kit == 2) {
        const CBackup* project = currentArchiveProject();
        return project && project->isInProcess();
    }
    return false;
}

bool ApplicationMenuState::isDetailedContentSheetAttached() { return m_detailedSheet && m_detailedSheet(); }

qint64 ApplicationMenuState::selectedRowCount(int kit, bool detailedContentSheet)
{
    return m_rowCounter ? m_rowCounter(kit, detailedContentSheet) : 0;
}

// Kit 4 has no row hook of its own here and is judged by its project through hasNoSources. Kit 3
// counts as empty until its pane has set the tree counter. The other kits answer true.
bool ApplicationMenuState::isContentTreeEmpty(int kit)
{
    if (kit == 4)
        return hasNoSources(kit);
    if (kit == 3)
        return !m_treeRowCounter || m_treeRowCounter(kit) == 0;
    return true;
}

bool ApplicationMenuState::hasNoSources(int kit)
{
    if (kit == 1) {
        const IBackup3* project = currentBackupProject();
        return !project || project->srcLocations().isEmpty();
    }
    if (kit == 3 || kit == 4) {
        const ISynchron* project = currentSynchronProject(kit);
        // For clone and synchronisation the project's own isReadyForInterface decides, not a count
        // of sources.
        return !project || !project->isReadyForInterface();
    }
    if (kit == 2) {
        const CBackup* project = currentArchiveProject();
        return !project || project->count() == 0;
    }
    return true;
}

// Kit 1 needs a valid date of a last run, kit 2 at least one archive. Kits 3 and 4 fall through to
// false.
bool ApplicationMenuState::hasHistory(int kit)
{
    if (kit == 1) {
        const IBackup3* project = currentBackupProject();
        return project && project->lastProcessDate().isValid();
    }
    if (kit == 2) {
        const CBackup* project = currentArchiveProject();
        return project && project->getArchCount() > 0;
    }
    return false;
}

// Covers kits 1 and 2 only. Kits 3 and 4 get false here, because their readiness comes from the
// project card through cloneReadyFlags and syncReadyProcessAfterAnalysis.
bool ApplicationMenuState::kitReadyProcess(int kit)
{
    // A backup project starts when it has sources and stops while it runs.
    if (kit == 1) {
        const IBackup3* project = currentBackupProject();
        return project && (project->isInProcess() || project->isReady());
    }
    // An archive project starts when it has sources and stops while it runs.
    if (kit == 2) {
        const CBackup* project = currentArchiveProject();
        return project && (project->isInProcess() || project->count() > 0);
    }
    return false;
}

IMenuValidationSource::CloneReadyFlags ApplicationMenuState::cloneReadyFlags()
{
    CloneReadyFlags flags;
    ISynchron* project = currentSynchronProject(3);
    if (!project)
        return flags;
    // The analysis comes before the card is read, so that the four flags are taken after it and
    // not as an earlier call left them. Without a project the default flags are returned and no
    // analysis runs.
    project->analyzeGeneralCondition();
    const IProcessCard* card = project->card();
    flags.readyProcess = card->isFlag(readyProcess);
    flags.readyStopProcess = card->isFlag(readyStopProcess);
    flags.readyProcessUserASR = card->isFlag(readyProcessUserASR);
    flags.readyProcessUserRSYNC = card->isFlag(readyProcessUserRSYNC);
    return flags;
}

bool ApplicationMenuState::syncReadyProcessAfterAnalysis()
{
    ISynchron* project = currentSynchronProject(4);
    if (!project)
        return false;
    project->analyzeGeneralCondition();
    return project->card()->isFlag(readyProcess);
}

bool ApplicationMenuState::isLogWindowVisible() { return ILogDrawerController::shared()->isWindowVisible(); }

QString ApplicationMenuState::suspendSchedulerTitle()
{
    const qint32 state = CBackupContainer::m_globalBackupContainer.agentState().getInt();
    // Only the asSchedulerSuspended bit is tested; other bits set in the same number do not change
    // the title.
    return (state & asSchedulerSuspended) ? QVLocalized("Resume Scheduler") : QVLocalized("Suspend Scheduler...");
}

qint64 ApplicationMenuState::systemVersion() { return QVSystemVersion(); }
