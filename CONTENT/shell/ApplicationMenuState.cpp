#include "ApplicationMenuState.h"

#include "CBackupContainer.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "ICommon.h"
#include "ILogDrawerController.h"
#include "QVAgentState.h"
#include "QVFormat.h"

namespace {

IBackup3* currentBackupProject()
{
    IBackup3Container* list = IBackup3Container::shared();
    return list ? list->currentBackup3() : nullptr;
}

} // namespace

int ApplicationMenuState::currentFunctionKit() { return ICommon::currentFunctionKit(); }

bool ApplicationMenuState::hasProjects(int kit)
{
    if (kit == 1) {
        IBackup3Container* list = IBackup3Container::shared();
        return list && list->countOfBackups3() > 0;
    }
    return false;
}

bool ApplicationMenuState::isCurrentProjectBusy(int kit)
{
    if (kit == 1) {
        const IBackup3* project = currentBackupProject();
        return project && project->isInProcess();
    }
    return false;
}

bool ApplicationMenuState::isDetailedContentSheetAttached() { return m_detailedSheet && m_detailedSheet(); }

qint64 ApplicationMenuState::selectedRowCount(int kit, bool detailedContentSheet)
{
    return m_rowCounter ? m_rowCounter(kit, detailedContentSheet) : 0;
}

bool ApplicationMenuState::hasNoSources(int kit)
{
    if (kit == 1) {
        const IBackup3* project = currentBackupProject();
        return !project || project->srcLocations().isEmpty();
    }
    return true;
}

bool ApplicationMenuState::hasHistory(int kit)
{
    if (kit == 1) {
        const IBackup3* project = currentBackupProject();
        return project && project->lastProcessDate().isValid();
    }
    return false;
}

bool ApplicationMenuState::kitReadyProcess(int kit)
{
    // A backup project starts when it has sources and stops while it runs.
    if (kit == 1) {
        const IBackup3* project = currentBackupProject();
        return project && (project->isInProcess() || project->isReady());
    }
    return false;
}

IMenuValidationSource::CloneReadyFlags ApplicationMenuState::cloneReadyFlags() { return {}; }

bool ApplicationMenuState::syncReadyProcessAfterAnalysis() { return false; }

bool ApplicationMenuState::isLogWindowVisible() { return ILogDrawerController::shared()->isWindowVisible(); }

QString ApplicationMenuState::suspendSchedulerTitle()
{
    const qint32 state = CBackupContainer::m_globalBackupContainer.agentState().getInt();
    return (state & asSchedulerSuspended) ? QVLocalized("Resume Scheduler") : QVLocalized("Suspend Scheduler...");
}

qint64 ApplicationMenuState::systemVersion() { return QVSystemVersion(); }
