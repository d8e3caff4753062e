// ISynchronizeController: the runs' lines (status line, log window, full log, notifications), the
// status line and process indicator, the start and stop of the current project, the analysis
// controls of the synchronisation pane, the check commands of both trees and the scheduler button.
#include "ISynchronizeController.h"

#include "IAnalyzeProcController.h"
#include "ICommon.h"
#include "IPrivacyAppender.h"
#include "IProcessCard.h"
#include "ProcessCardFlag.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include <QFileInfo>

namespace {

// The tree-mark bits an analysis leaves (a new run drops them).
constexpr quint64 kAnalyzeResultMarks = 0x143C;

// The button state the pane shows for a project: while it runs, the one it keeps; otherwise what its
// analysis allows now. Asking does not touch the project's status text.
qint32 shownButtonState(ISynchron* project)
{
    if (!project)
        return kSyncButtonNotReady;
    // A running project returns before analyzeGeneralCondition(), so redrawing the button during a
    // run does not evaluate its condition again.
    if (project->isInProcess())
        return project->storedButtonState();
    // The ready flags below are read after this call, so they reflect the project as it is now.
    // readyProcess is tested first: a card with both flags shows the start button, not the stop
    // button.
    project->analyzeGeneralCondition();
    const IProcessCard* card = project->card();
    if (card->isFlag(readyProcess))
        return kSyncButtonReady;
    return card->isFlag(readyStopProcess) ? kSyncButtonRunning : kSyncButtonNotReady;
}

// The layout of the runs' lines in the log window and the full log.
QString logWindowLine(const QString& dateText, const QString& namePiece, const QString& text, bool withTime)
{
    // The pieces are joined as they come, so the date and the name must bring their own spacing. A
    // name piece of "Docs" in quotes with its trailing space gives two spaces before the dashes.
    return (withTime ? dateText + namePiece : namePiece) + QStringLiteral(" -- ") + text;
}

QString fullLogLine(const QString& dateText, const QString& namePiece, const QString& codePiece, const QString& text,
                    quint8 target)
{
    // Two independent bits choose among four layouts: tpUtilOriginal drops the date and
    // tpProcCodeString drops the name, while the code piece stays in all four. With neither bit
    // the line is date, name, code, text; with both it is just code and text.
    const bool original = target & tpUtilOriginal;
    const bool code = target & tpProcCodeString;
    return original ? (code ? codePiece + text : codePiece + namePiece + text)
                    : (code ? dateText + codePiece + text : dateText + namePiece + codePiece + text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The runs' lines

void ISynchronizeController::sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 wideTarget,
                                                          QObject* sender)
{
    if (_noSendTextInfo || text.isEmpty())
        return;
    // The cast gives null for a missing sender and for one that is no ISynchron. Such a line is
    // still routed, with the default LineSender and so without a project's name or code.
    auto* project = qobject_cast<ISynchron*>(sender);
    // The lines of an analysis run show in its own window.
    if (project && project->card()->isFlag(TC_RSYNC_ANALYZE))
        return;
    LineSender from;
    if (project) {
        from = {true, project->name(), QVFormat("\"%@\" ", project->name()), project->processingCodeString(),
                project->isSelected()};
    }
    // Only the low eight bits of the target go on: 0x1A3 arrives as 0xA3. The status callback
    // writes to the pane that is shown at that moment, which need not be the sender's pane.
    routeLine(text, type, quint8(wideTarget & 0xFF), from, {&logWindowLine, &fullLogLine},
              [this](const QString& line) { setStringToStatus(line); });
}

// ---------------------------------------------------------------------------------------------
// Status line and indicator

void ISynchronizeController::setStringToStatus(const QString& text)
{
    // A null text becomes an empty, non-null one, so the stored line and the view get the same
    // kind of value whenever the line is cleared.
    QString shown = text.isNull() ? QString(QLatin1String("")) : text;
    // One closing full stop is dropped, but an ellipsis stays: "Done." becomes "Done", while
    // "Copying..." is left as it is.
    if (shown.endsWith(QLatin1Char('.')) && !shown.endsWith(QLatin1String("...")))
        shown.chop(1);
    const qint32 kind = paneKind();
    // The line is stored per pane kind even with no view installed, so the core's state does not
    // depend on a window.
    _statusLine[kind] = shown;
    if (_view)
        _view->setStatusLine(kind, shown);
}

void ISynchronizeController::validateStatusString()
{
    ISynchron* project = currentSynchron();
    // isNull() is not isEmpty(): a project whose name is empty but not null passes this test and
    // has its status shown.
    if (!project || project->name().isNull()) {
        setStringToStatus(QString());
        return;
    }
    // The text is copied before the analysis, so what is shown is the status from before that
    // call, whatever the call does to the project.
    const QString status = project->lastStatusString();
    project->analyzeGeneralCondition();
    const IProcessCard* card = project->card();
    // A startable project without a status text falls back to "Ready". A stoppable one shows its
    // text even when empty, and one with neither flag gets a cleared line.
    if (card->isFlag(readyProcess))
        setStringToStatus(status.isEmpty() ? QVLocalized("Ready") : status);
    else if (card->isFlag(readyStopProcess))
        setStringToStatus(status);
    else
        setStringToStatus(QString());
}

void ISynchronizeController::validateProcessIndicator()
{
    ISynchron* project = currentSynchron();
    // Without a current project the pane gets the not ready button and position 0, which also
    // wipes what an earlier project left there.
    if (_view)
        _view->setProcessIndicator(paneKind(), shownButtonState(project), project ? project->indicatorPosition() : 0);
}

void ISynchronizeController::setProcessIndicatorStateButtonIndicator(qint32 state, double position)
{
    // The caller's values are passed on without asking the project, so the next
    // validateProcessIndicator() replaces them with the project's own.
    if (_view)
        _view->setProcessIndicator(paneKind(), state, position);
}

void ISynchronizeController::setProcessState(double position)
{
    ISynchron* project = currentSynchron();
    // The button state comes from the current project and only the position from the caller, so a
    // progress report cannot switch the button by itself.
    if (_view)
        _view->setProcessIndicator(paneKind(), shownButtonState(project), position);
}

void ISynchronizeController::globalControllerRedraw()
{
    ISynchron* project = currentSynchron();
    const qint32 kind = paneKind();
    // The project's last text goes in directly, not through setStringToStatus(): a closing full
    // stop is kept here and the ready flags are not consulted.
    _statusLine[kind] = project ? project->lastStatusString() : QString();
    if (_view) {
        _view->setStatusLine(kind, _statusLine[kind]);
        validateProcessIndicator();
    }
}

void ISynchronizeController::eventChangedProjectStatus(ISynchron* project)
{
    if (!project)
        return;
    const bool selected = project->isSelected();
    const qint32 change = project->lastStateChange();
    // An analysing project returns early, so its progress and button changes do not redraw the
    // list or the header. A selection change still refreshes the pane, and a run state change
    // reloads the list if the project is not the selected one.
    if (project->card()->isFlag(TC_RSYNC_ANALYZE)) {
        if (change == kSyncChangeSelection)
            eventProjectChanged(4);
        else if (change == kSyncChangeRunState && !selected)
            reloadProjectListByType(currentSyncType());
        return;
    }
    // This draws the project that sent the event, while validateProcessIndicator() draws the
    // current one. The cases below therefore call it only for a selected project; otherwise a
    // background project would overwrite the shown indicator.
    const auto showIndicator = [this, project] {
        if (_view)
            _view->setProcessIndicator(paneKind(), shownButtonState(project), project->indicatorPosition());
    };
    switch (change) {
    // No selection test is needed here, as the indicator is worked out from the current project
    // and not from the sender.
    case kSyncChangeRunState:
        validateButtons();
        validateProcessIndicator();
        break;
    case kSyncChangeButton:
        if (selected) {
            showIndicator();
            validateStatusString();
        }
        break;
    case kSyncChangeSelection:
        if (selected) {
            showIndicator();
            eventProjectChanged(4);
        }
        break;
    case kSyncChangeProgress:
        validateProcessIndicator();
        break;
    case kSyncChangeParameters:
        if (selected) {
            showIndicator();
            eventProjectChanged(7);
        }
        break;
    default:
        break;
    }
    // Any change outside an analysis ends here, including an unknown one from the default case, so
    // the rows and the header follow even when the sender is not selected.
    reloadProjectListByType(currentSyncType());
    validateWindowHeader();
}

void ISynchronizeController::processIndicatorPositionCollect(ISynchron* project)
{
    // The row of a running project shows its wheel; the rows are drawn again as it moves on.
    if (project && _view)
        _view->reloadProjectList(project->synchronType());
    // The dock sink is told which run it is by the processing code, and gets
    // indicatorPositionForGlobal() rather than the indicatorPosition() the pane uses. It works
    // without a view.
    if (project && _dockProgressSink)
        _dockProgressSink(project->processingCodeString(), project->indicatorPositionForGlobal());
}

void ISynchronizeController::funcSelectorRedraw()
{
    if (_selectorRedrawSink)
        _selectorRedrawSink();
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void ISynchronizeController::toggleCurrentProjectProcessState()
{
    if (!_synchronContainer)
        return;
    ISynchron* project = currentSynchron();
    // The container decides whether this call stops or starts. The project itself is asked only
    // about the cloning method and may be null in both branches.
    if (_synchronContainer->isProcessingCurrentProject()) {
        if (project && project->card()->isFlag(TC_SYS2_FULL_ASR)) {
            // The answer is the index of the pressed button: 0 resumes, 1 terminates, and -1 means
            // no answer. Only 1 goes on to the stop, so without a window a full ASR clone is not
            // stopped from here.
            const int answer = _view ? _view->runAlert(
                                   QVLocalized("Are you sure about terminating the cloning process?"),
                                   QVLocalized("You may need to reboot your computer to continue using the "
                                               "destination volume."),
                                   {QVLocalized("Resume Cloning"), QVLocalized("Terminate Cloning")})
                                     : -1;
            if (answer != 1)
                return;
        }
        _synchronContainer->stopProcessCurrentProject();
        return;
    }
    // A full ASR method forced from the menu is not kept for a plain start.
    if (project)
        project->card()->remove(TC_SYS2_FULL_ASR);
    IPrivacyAppender::appendQVToPrivacyByUser();
    _synchronContainer->processCurrentProject();
}

void ISynchronizeController::mainButtonClickedOn()
{
    toggleCurrentProjectProcessState();
}

bool ISynchronizeController::isRunningProcess() const
{
    return _synchronContainer && _synchronContainer->isProcessing();
}

bool ISynchronizeController::terminateProcess()
{
    if (!_synchronContainer)
        return true;
    _synchronContainer->stopProcessAnyProjects();
    // The stop is only requested above, and a run may end later from the event loop. False
    // therefore means something is still running, and the caller has to wait or ask again.
    return !_synchronContainer->isProcessing();
}

void ISynchronizeController::actMountDiskImage()
{
    ISynchron* project = currentSynchron();
    if (!project)
        return;
    // Missing locations, ordinary folders and images that are already active are skipped. The
    // property change below is reported even if nothing was mounted.
    for (const ILocationPtr& location : {project->firstLocation(), project->secondLocation()})
        if (location && location->isBDI() && !location->isBDIActive())
            location->mountBDI();
    eventProjectPropertyChanged(7);
}

// ---------------------------------------------------------------------------------------------
// Analysis controls of the synchronisation pane

void ISynchronizeController::setAnalyzeController(IAnalyzeController* controller)
{
    // The old controller is detached before _analyzeRun is destroyed, because it holds a plain
    // pointer to that object. A run control that someone else installed is left in place.
    if (_analyzeController) {
        _analyzeController->setPane(nullptr);
        if (_analyzeController->runControl() == _analyzeRun.get())
            _analyzeController->setRunControl(nullptr);
    }
    _analyzeRun.reset();
    _analyzeController = controller;
    if (!controller)
        return;
    controller->setPane(this);
    // _analyzeRun owns the run control and the controller only borrows it. Pane and run control
    // are set before the project, so they are already there when setSynchron() runs.
    _analyzeRun = std::make_unique<IAnalyzeProcController>(controller);
    controller->setRunControl(_analyzeRun.get());
    controller->setSynchron(_synchronContainer ? _synchronContainer->currentSynchronByType(kSyncTypeSynchron)
                                               : nullptr);
    setSyncAnalyzeEnabled(true);
}

QString ISynchronizeController::syncAnalyzeButtonTitle() const
{
    return _syncAnalyzeProcess ? QVLocalized("Stop Analyze") : QVLocalized("Analyze");
}

void ISynchronizeController::actSynchAnalyze()
{
    if (!_analyzeController)
        return;
    // The project is taken by its type, not from currentSynchron(), so the analysis works on the
    // synchronisation project even while the clone pane is shown.
    ISynchron* project = _synchronContainer ? _synchronContainer->currentSynchronByType(kSyncTypeSynchron) : nullptr;
    // The project is handed over only when it differs, so pressing the button again for the same
    // one, for instance to stop, does not set it anew.
    if (project != _analyzeController->synchron())
        _analyzeController->setSynchron(project);
    _analyzeController->analyzeCurrentSync();
    if (_view)
        _view->reloadCloneTree();
}

void ISynchronizeController::setSyncAnalyzeProcess(bool running)
{
    // The flag is set before the view is told, because the button title is derived from it. The
    // same value decides whether the progress label is shown.
    _syncAnalyzeProcess = running;
    if (_view)
        _view->setAnalyzeControls(syncAnalyzeButtonTitle(), _syncAnalyzeEnabled, _syncAnalyzeLabel, running);
    // The button's new title draws on the event loop's next turn, which the analysis' tool leaves
    // free; this also runs at the analysis' end, where an event pass would serve its tool again.
}

void ISynchronizeController::setSyncAnalyzeEnabled(bool)
{
    // The argument is ignored: the state is worked out from the synchronisation project each time,
    // so passing true cannot enable the button.
    ISynchron* project = _synchronContainer ? _synchronContainer->currentSynchronByType(kSyncTypeSynchron) : nullptr;
    if (project)
        project->analyzeGeneralCondition();
    const IProcessCard* card = project ? project->card() : nullptr;
    // Either flag enables the button, since the same button starts and stops the analysis. Without
    // a project it is disabled.
    _syncAnalyzeEnabled = card && (card->isFlag(readyAnalyze) || card->isFlag(readyStopAnalyze));
    if (_view)
        _view->setAnalyzeControls(syncAnalyzeButtonTitle(), _syncAnalyzeEnabled, _syncAnalyzeLabel, _syncAnalyzeProcess);
}

void ISynchronizeController::sendAnalyzeInfo(const QString& text)
{
    // The text is kept even while the label is hidden, and setSyncAnalyzeProcess() sends it along
    // when the label appears.
    _syncAnalyzeLabel = text.isNull() ? QString(QLatin1String("")) : text;
    if (_view)
        _view->setAnalyzeControls(syncAnalyzeButtonTitle(), _syncAnalyzeEnabled, _syncAnalyzeLabel, _syncAnalyzeProcess);
}

void ISynchronizeController::analyzeStateChanged()
{
    validateButtons();
    validateProcessIndicator();
    validateStatusString();
}

void ISynchronizeController::stopAnalyze()
{
    if (_analyzeController)
        _analyzeController->stopAnalyze();
}

void ISynchronizeController::stopAnalyzeProject(ISynchron* project)
{
    if (!project)
        return;
    // The reason is put on the card first, so it is already there while the analysis stops. The
    // task is set and the project made idle only after stopAnalyze() has returned.
    project->card()->add(reasonTerminatedByUser);
    stopAnalyze();
    project->card()->set(taskClear);
    project->setInState(kSyncOperationIdle);
}

void ISynchronizeController::clearAnalyze()
{
    if (_analyzeController) {
        // The tree's marks go together with its arrows and colours, so no result of the last run
        // stays visible. The progress text is cleared even without a controller.
        _analyzeController->setFileTreeFlagOff(kAnalyzeResultMarks);
        _analyzeController->setShowArrowsAndColors(false);
    }
    sendAnalyzeInfo(QString());
}

bool ISynchronizeController::isReadyCurrentSynchron() const
{
    const ISynchron* project = currentSynchron();
    return project && project->isReadyForInterface();
}

// ---------------------------------------------------------------------------------------------
// Check commands of the two trees

void ISynchronizeController::actSyncCheckAllSelected()
{
    // The check commands of the synchronisation tree are passed on to the analysis controller and
    // do nothing while none is set.
    if (_analyzeController)
        _analyzeController->checkAllSelected();
}

void ISynchronizeController::actSyncUncheckAllSelected()
{
    if (_analyzeController)
        _analyzeController->uncheckAllSelected();
}

void ISynchronizeController::actSyncCheckAll()
{
    if (_analyzeController)
        _analyzeController->checkAll();
}

void ISynchronizeController::actSyncUncheckAll()
{
    if (_analyzeController)
        _analyzeController->uncheckAll();
}

void ISynchronizeController::actSyncShowInFinder()
{
    if (_analyzeController)
        _analyzeController->showInFinder();
}

void ISynchronizeController::cloneTreeChanged()
{
    // What is left out is part of the project: kept at once.
    savePreferences();
    if (_view)
        _view->reloadCloneTree();
}

void ISynchronizeController::actCloneCheckAllSelected()
{
    // Without a view the selection is empty, yet the preferences are still saved by
    // cloneTreeChanged().
    _cloneTree.checkAllSelected(_view ? _view->selectedCloneItems() : QList<ICloneFileSystemItem*>());
    cloneTreeChanged();
}

void ISynchronizeController::actCloneUncheckAllSelected()
{
    _cloneTree.uncheckAllSelected(_view ? _view->selectedCloneItems() : QList<ICloneFileSystemItem*>());
    cloneTreeChanged();
}

void ISynchronizeController::actCloneCheckAll()
{
    _cloneTree.checkAll();
    cloneTreeChanged();
}

void ISynchronizeController::actCloneUncheckAll()
{
    _cloneTree.uncheckAll();
    cloneTreeChanged();
}

void ISynchronizeController::actCloneShowInFinder()
{
    // A selection that is not empty proves there is a view, which is why _view is used below
    // without a test. Only the first selected row is revealed, and nothing happens if its path no
    // longer exists.
    const QList<ICloneFileSystemItem*> selected = _view ? _view->selectedCloneItems() : QList<ICloneFileSystemItem*>();
    if (!selected.isEmpty() && QFileInfo::exists(selected.first()->path()))
        _view->revealInFileManager(selected.first()->path());
}

// ---------------------------------------------------------------------------------------------
// Scheduler button

void ISynchronizeController::validateScheduleSuspenderControls()
{
    // The tool tip is stored before the view is asked for, so it stays current without a window.
    _schedulerToolTip = scheduleSuspenderToolTipForState();
    if (_view)
        _view->setScheduleSuspender(isScheduleRunning(), _schedulerToolTip);
}
