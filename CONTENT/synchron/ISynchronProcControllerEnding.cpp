// ISynchronProcController: the end of a tool, the end of a pass and of a run, stops and results.
#include "ISynchronProcController.h"

#include "ITaskWrapperSYNC.h"

#include "ISynchron.h"
#include "ISynchronContainer.h"

#include "IBackup3VolumeTable.h"
#include "MessageOptions.h"
#include "ProcessCardFlag.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "Clock.h"
#include "ProcessRunner.h"

#include <QTimer>

namespace {

ISynchronContainer* container() { return ISynchronContainer::shared(); }

} // namespace

// ---------------------------------------------------------------------------------------------
// End of a tool

void ISynchronProcController::onToolFinished(const platform::ProcessResult& result)
{
    _parser.finishStreams();
    // A stopped tool's exit says nothing about the copy.
    if (_processFinishedByReason == kReasonNone)
        _parser.exitStatus(result);
    const pid_t group = _task ? _task->processGroup() : 0;
    releaseTool();
    // rsync's receiver and generator may outlive it, killed as it was, and go on writing into the
    // side: the pass ends only once the whole group has gone.
    if (_groupEnd.waitFor(group, _passRooted, [this] { passToolGone(); }))
        return;
    passToolGone();
}

void ISynchronProcController::passToolGone()
{
    // Whatever the pass left unfinished goes with it: no later pass may carry it back.
    removePassTempFolder();
    // The tool has ended and all it wrote is read.
    processFinishedSoon();
}

void ISynchronProcController::processFinishedSoon()
{
    if (_passEndPending)
        return;
    _passEndPending = true;
    QTimer::singleShot(0, this, [this] {
        _passEndPending = false;
        processFinished();
    });
}

void ISynchronProcController::releaseTool()
{
    if (_watcher) {
        _watcher->disconnect(this);
        _watcher->deleteLater();
        _watcher = nullptr;
    }
    if (_task) {
        if (!_task->isReaped())
            _task->stop(1000);
        _task.reset();
    }
    if (m_synchron) {
        m_synchron->setWorkingProcess({});
        setExecutiveProcess({});
    }
}

void ISynchronProcController::killTool()
{
    if (!_task || _task->isReaped())
        return;
    // Our own process group only: as the user through our handle, as root through a privileged kill.
    if (m_synchron && m_synchron->killProcInSystem())
        return;
    _task->terminate();
}

void ISynchronProcController::processStarted()
{
    if (ISynchronContainer* list = container())
        list->funcSelectorRedraw();
}

// ---------------------------------------------------------------------------------------------
// Stops

bool ISynchronProcController::terminateProcess()
{
    _taskStoped = true;
    if (_processFinishedByReason == kReasonNone)
        _processFinishedByReason = kReasonUser;
    ISynchron* project = m_synchron;
    if (!project)
        return true;
    // Inside a mount or an unmount of the run: the step ends first, then the run as it was (a stop
    // while it starts ends it there; its ending, whose work is done, ends as it stands).
    if (_mountStepWaits)
        return true;
    if (_task && !_task->isReaped()) {
        // The end of the run follows from the tool's end, seen through our handle (also the second
        // pass of an analysis, which runs rsync itself).
        killTool();
        return true;
    }
    if (project->synchronType() == kSyncTypeClone || project->isInState(kSyncOperationAnalyze)) {
        // A side that went away is no stop of the user's: the clone ends as failed, with its reason.
        if (_qvProc && _processFinishedByReason == kReasonVolumeLost && project->synchronType() == kSyncTypeClone)
            return _qvProc->terminate();
        if (_qvProc)
            return _qvProc->terminateByUser();
        if (syncTask)
            return syncTask->terminateProcess();
        return true;
    }
    if (syncTask)
        return syncTask->terminateProcess();
    // Between passes: the stop ends the run now (a pass whose tool's group is still going ends
    // once it has gone, as stopped).
    if (!_passEndPending && !_groupEnd.isWaiting())
        processFinished();
    return true;
}

// ---------------------------------------------------------------------------------------------
// End of a pass or a run

qint64 ISynchronProcController::successOptions() const
{
    return (_onlyErrorsNotified && _onlyErrorsNotified()) ? kOptRunStatusLogNow : kOptRunStatusLogNotify;
}

void ISynchronProcController::processFinished()
{
    ISynchron* project = m_synchron;
    if (!project)
        return;
    // A pass of the task runner: its tool's exit tells how it went, as for a pass of our own.
    if (auto* runner = dynamic_cast<ITaskWrapperSYNC*>(syncTask.get());
        runner && runner->hasEnded() && _processFinishedByReason == kReasonNone)
        _parser.exitStatus(runner->result());
    project->cleanEaxcludePathList();
    project->removeExcludesTmpFileNameCustomSystem(true, true);
    const bool clone = project->synchronType() == kSyncTypeClone;
    // The pipeline's steps end as stopped on any stop: only one without a reason of its own is the user's.
    if (clone && syncTask && syncTask->isTerminatedByUser() && _processFinishedByReason == kReasonNone)
        _processFinishedByReason = kReasonUser;
    if (_processFinishedByReason == kReasonUser
        || (_processFinishedByReason != kReasonVolumeLost && (processStatus() & wesTerminateByUser))) {
        stopEnding();
        return;
    }
    killTool();
    releaseTool();

    // The second pass of a two-way project copies back, only after the first went well: a first pass
    // cut short (or a lost volume) ends the run.
    if (!clone && project->direction() == kSyncDirectionBoth && m_pass == 0
        && _processFinishedByReason != kReasonVolumeLost && !(processStatus() & (wesErrors | wesFatalErrors))) {
        m_pass = 1;
        _lastPass = 1;
        dropTaskRunner();
        if (startSynchronTask())
            return;
        // An analysis only reads: when its pass cannot start with administrator rights, it runs
        // with the user's own.
        if (project->isInState(kSyncOperationAnalyze) && isAdminRun() && startAnalyzePassWithUserRights())
            return;
        if (_processFinishedByReason == kReasonUser) {
            stopEnding();
            return;
        }
        _parser.addProcessStatus(wesErrors);
    }
    m_pass = -1;

    if (project->isInState(kSyncOperationAnalyze)) {
        project->setMainButtonState(kSyncButtonReady);
        project->card()->remove(stateRunning);
        project->card()->remove(taskAnalyze);
        if (ISynchronContainer* list = container())
            list->funcSelectorRedraw();
        dropTaskRunner();
        ISynchron::volumeTable().refresh();
        runOver();
        return;
    }

    const qint32 code = project->currentOperation();
    project->setPostProcess(false);
    // The bar at its end draws on the event loop's next turn: this is the tool's end handler.
    project->setIndicatorPositionShowNow(100, true);
    project->setLastSyncDate(platform::Clock::current().now());
    project->setMainButtonState(kSyncButtonReady);
    if (_processFinishedByReason == kReasonVolumeLost) {
        message(QVLocalized("Volume(s) is unavailable. Input/Output error."), kOptRunLogWindowNow);
        _parser.addProcessStatus(wesErrors);
    }
    const qint64 success = successOptions();
    qint64 result = ResultSuccess;
    if (!clone) {
        runMountStep([project] { return project->doAutoUnmount(); });
        if (processStatus() == wesClear) {
            if (code == kSyncOperationSynchron)
                message(QVLocalized("Synchronization was successful."), success);
        } else {
            printErrorAccumulatorToLog();
            const quint64 status = processStatus();
            if (status & wesErrors) {
                if (code == kSyncOperationSynchron)
                    message(QVLocalized("Synchronize failed."), kOptRunStatusLogNotify);
                project->setLastProcessFailed(true);
                result = ResultFailed;
            } else if (status & wesWarnings) {
                result = ResultWarnings;
                if (code == kSyncOperationSynchron)
                    message(QVLocalized("Synchronization was successful with some warnings."), success);
            }
        }
        if (ISynchronContainer* list = container()) {
            list->setNoSendTextInfo(false);
            list->setSyncAnalyzeEnabled(true);
        }
    } else {
        QVFullLog(QStringLiteral("processFinished point 1"));
        QVFullLog(QStringLiteral("processState: %@"), project->card()->description());
        const quint64 status = processStatus();
        QVFullLog(QStringLiteral("processStatus: warnins %d, errors %d, fatalErrors %d"), qint64(status & wesWarnings),
                  qint64(status & wesErrors), qint64(status & wesFatalErrors));
        if (status == wesClear || status == wesWarnings) {
            runMountStep([project] { return project->doAutoUnmount(); });
            message(QVLocalized("Cloning was successful."), success);
        } else {
            printErrorAccumulatorToLog();
            runMountStep([project] { return project->doAutoUnmount(); });
            const quint64 now = processStatus();
            if (now & wesErrors) {
                message(QVLocalized("Cloning failed."), kOptRunStatusLogNotify);
                project->setLastProcessFailed(true);
                result = ResultFailed;
            } else if (now & wesWarnings) {
                message(QVLocalized("Cloning was successful with some warnings."), success);
                result = ResultWarnings;
            }
        }
    }
    endRun(result);
}

void ISynchronProcController::endRun(qint64 result)
{
    ISynchron* project = m_synchron;
    if (project) {
        project->setMainButtonState(kSyncButtonReady);
        project->setIndicatorPositionInZero();
        project->setIndicatorPosition(0);
        project->setInState(kSyncOperationIdle);
        project->card()->remove(stateRunning);
        project->setWorkingProcess({});
    }
    m_pass = -1;
    runOver();
    dropTaskRunner();
    if (ISynchronContainer* list = container()) {
        list->eventProcessFinished(result);
        list->funcSelectorRedraw();
    }
    ISynchron::volumeTable().refresh();
    if (ISynchronContainer* list = container())
        list->refreshButtons();
    emit runFinished(result);
}

void ISynchronProcController::stopEnding()
{
    ISynchron* project = m_synchron;
    killTool();
    releaseTool();
    const qint32 code = project->currentOperation();
    if (code != kSyncOperationIdle && code != kSyncOperationAnalyze) {
        message(QVLocalized("Terminated by user"), kOptRunStatusLogNow);
        project->setInProcessOperation(false, kSyncOperationSynchron);
        if (ISynchronContainer* list = container())
            list->sendAnalyzeInfo(QString());
        _parser.setProcessStatus(wesTerminateByUser);
    }
    if (ISynchronContainer* list = container()) {
        list->setNoSendTextInfo(false);
        list->setSyncAnalyzeEnabled(true);
    }
    project->setInState(kSyncOperationIdle);
    project->setInProcessOperation(false, kSyncOperationIdle);
    project->setIndicatorPositionInZero();
    project->setIndicatorPosition(0);
    project->setMainButtonState(kSyncButtonReady);
    runMountStep([project] { return project->doAutoUnmount(); });
    project->card()->remove(stateRunning);
    project->setWorkingProcess({});
    if (ISynchronContainer* list = container()) {
        list->setSyncAnalyzeProcess(false);
        list->eventProcessFinished(ResultStopped);
        list->funcSelectorRedraw();
    }
    m_pass = -1;
    runOver();
    dropTaskRunner();
    ISynchron::volumeTable().refresh();
    emit runFinished(ResultStopped);
}

// ---------------------------------------------------------------------------------------------
// End of a run-tool run

void ISynchronProcController::ITProcessFinished(QObject* sender)
{
    auto* project = qobject_cast<ISynchron*>(sender);
    if (!project)
        project = m_synchron;
    if (project)
        processFinishedCard(project->card());
}

void ISynchronProcController::processFinishedCard(IProcessCard* card)
{
    ISynchron* project = m_synchron;
    if (!project || !card)
        return;
    project->removeExcludesTmpFileNameCustomSystem(true, true);
    QVFullLog(QStringLiteral("processFinished point 2"));
    QVFullLog(QStringLiteral("processState: %@"), card->description());
    const bool clone = project->synchronType() == kSyncTypeClone;
    qint64 result = ResultSuccess;
    if (card->isFlag(stateFinished) && card->isFlag(errorClear) && card->isFlag(reasonCompleted)) {
        if (card->isFlag(taskSnapshots))
            card->remove(taskSnapshots);
        if (clone)
            message(QVLocalized("Cloning was successful"), successOptions());
        project->setLastSyncDate(platform::Clock::current().now());
    } else if (card->isFlag(reasonTerminatedByUser)) {
        // A stop is a stop, whichever tool ran.
        message(QVLocalized("Terminated by user"), kOptRunStatusLogNow);
        result = ResultStopped;
    } else {
        if (_processFinishedByReason == kReasonVolumeLost)
            message(QVLocalized("Volume(s) is unavailable. Input/Output error."), kOptRunLogWindowNow);
        printErrorAccumulatorToLog();
        if (clone) {
            message(QVLocalized("Cloning failed"), kOptRunStatusLogNotify);
            project->setLastProcessFailed(true);
        }
        result = ResultFailed;
    }
    if (_qvProc)
        _qvProc->terminate();
    card->clear();
    project->setInState(kSyncOperationIdle);
    project->setIndicatorPositionInZero();
    project->setInProcessOperation(false, kSyncOperationIdle);
    project->setMainButtonState(kSyncButtonReady);
    runMountStep([project] { return project->doAutoUnmount(); });
    setExecutiveProcess({});
    m_pass = -1;
    runOver();
    ISynchron::volumeTable().refresh();
    if (ISynchronContainer* list = container()) {
        list->eventProcessFinished(result);
        list->funcSelectorRedraw();
    }
    project->analyzeGeneralCondition();
    emit runFinished(result);
}

// ---------------------------------------------------------------------------------------------
// Error messages

QString ISynchronProcController::sideFolder(bool source) const
{
    if (!m_synchron)
        return QString();
    // The side as the last pass used it: in a run from the second folder to the first, the second
    // folder is the source.
    bool firstIsSource = true;
    if (m_synchron->synchronType() == kSyncTypeSynchron) {
        const qint32 direction = m_synchron->direction();
        firstIsSource = direction == kSyncDirectionFirstToSecond || (direction == kSyncDirectionBoth && _lastPass == 0);
    }
    return (source == firstIsSource) ? m_synchron->firstFolder() : m_synchron->secondFolder();
}

bool ISynchronProcController::isSourceUnavailable() const
{
    const QString folder = sideFolder(true);
    bool isDir = false;
    return folder.isEmpty()
        || !IProcController::fileExistsAtPathIsDirWithAdminComment(folder, &isDir,
                                                                   m_synchron->isUseAdminPrivilegesForPass(-1))
        || !isDir;
}

bool ISynchronProcController::isDestinationUnavailable() const
{
    const QString folder = sideFolder(false);
    bool isDir = false;
    return folder.isEmpty()
        || !IProcController::fileExistsAtPathIsDirWithAdminComment(folder, &isDir,
                                                                   m_synchron->isUseAdminPrivilegesForPass(-1))
        || !isDir;
}

void ISynchronProcController::printErrorAccumulatorToLog()
{
    if (!m_synchron)
        return;
    const quint64 status = processStatus();
    const quint64 a = processErrorAccumulator();
    if (!(status & wesErrors) && (a & peaSomeFilesVanished)) {
        message(QVLocalized("Some files vanished before they could be transferred."), kOptRunLogWindowNow);
    } else if (a & peaNoSpaceLeft) {
        message(QVLocalized("Not enough space on Destination."), kOptRunLogWindowNow);
    } else if (!(a & (peaMKDIR | peaMKSTEMP | peaInputOutputError | peaErrorFileIO | peaWriteFailedOnPath
                      | peaSomeFilesNotTransferred))) {
        return;
    } else if (isSourceUnavailable()) {
        message(QVLocalized("Source is unavailable."), kOptRunLogWindowNow);
        _parser.addProcessStatus(wesErrors);
    } else if (isDestinationUnavailable()) {
        message(QVLocalized("Destination is unavailable. Input/Output error."), kOptRunLogWindowNow);
        _parser.addProcessStatus(wesErrors);
    } else {
        if (a == peaSomeFilesNotTransferred || a == (peaSomeFilesNotTransferred | peaSomeFilesVanished))
            _parser.setProcessStatus(wesWarnings);
        message(QVLocalized("Some files could not be transferred."), kOptRunLogWindowNow);
    }
}

void ISynchronProcController::runOver()
{
    setSynchron(nullptr);
    _runUnderWay = false;
}

void ISynchronProcController::dropQVProc()
{
    if (!_qvProc)
        return;
    const IQVProcRun* run = _qvProc.get();
    _retiredQVProcs.push_back(std::move(_qvProc));
    QTimer::singleShot(0, this, [this, run] {
        std::erase_if(_retiredQVProcs, [run](const auto& retired) { return retired.get() == run; });
    });
}

void ISynchronProcController::dropTaskRunner()
{
    // The runner may be the caller (its end tells processFinished): it goes once the call returns,
    // and with the controller at the latest, should the controller go first.
    if (!syncTask)
        return;
    const ITaskWrapperRunner* runner = syncTask.get();
    _retiredTasks.push_back(std::move(syncTask));
    QTimer::singleShot(0, this, [this, runner] {
        std::erase_if(_retiredTasks, [runner](const auto& retired) { return retired.get() == runner; });
    });
}
