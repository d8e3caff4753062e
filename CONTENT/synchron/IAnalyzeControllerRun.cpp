// IAnalyzeController: starting and stopping an analysis run and what its end shows.
#include "IAnalyzeController.h"

#include "MessageOptions.h"
#include "ProcessCardFlag.h"
#include "QVFormat.h"
#include "QVSharedCodes.h"

// Returns true for a stop as well as for a start; false means that there is no project or that the
// card is running something other than an analysis. The stop case has to be tested first, because
// the plain running test below would also catch a running analysis.
bool IAnalyzeController::analyzeCurrentSync()
{
    ISynchron* project = _synchron;
    if (!project)
        return false;
    IProcessCard* card = project->card();
    if (card->isOnlyFlag(stateRunning) && card->isOnlyFlag(taskAnalyze)) {
        stopAnalyze();
        return true;
    }
    // Another run of the project is under way.
    if (card->isOnlyFlag(stateRunning))
        return false;
    startAnalyze();
    return true;
}

void IAnalyzeController::startAnalyze()
{
    ISynchron* project = _synchron;
    if (!project)
        return;
    // A child process left from an earlier run is ended before the card and the tree are set up
    // for the new one.
    if (_processor && _processor->hasChildProcess())
        _processor->terminateProcess();
    // analyzeCurrentSync reads these two marks, so from here on another press of the button stops
    // the run instead of starting a second one.
    project->card()->add(taskAnalyze);
    project->card()->set(stateRunning);
    project->setInProcessOperation(true, kSyncOperationAnalyze);
    if (_pane) {
        _pane->sendAnalyzeInfo(QVLocalized("Analyze"));
        _pane->setSyncAnalyzeProcess(true);
        _pane->setNoSendTextInfo(true);
    }
    prepareFileTree();
    setFileTreeFlagOff(AF_RESULT_MASK);
    setShowArrowsAndColors(false);
    // Showing nothing dropped the tree: the run marks a fresh one.
    if (isTreeEmpty())
        prepareFileTree();
    reloadData();
    if (_pane)
        _pane->setNoSendTextInfo(true);
    // The run reports its end through passFinished. With no run control that end is reported at
    // once as an error after the last pass, or the card would stay in the running state.
    if (_processor)
        _processor->processProject(project);
    else
        passFinished(wesErrors, -1);
}

// Asks for the stop and does no cleaning up: the marks, the "Stop Analyze" button and the card's
// state are put back in passFinished.
void IAnalyzeController::stopAnalyze()
{
    if (_pane) {
        _pane->sendAnalyzeInfo(QStringLiteral("Terminating..."));
        _pane->setSyncAnalyzeEnabled(false);
    }
    ISynchron* project = _synchron;
    // A process id other than 0 on the card counts too, so the project's condition is analysed
    // again even when the run control has no child process.
    const bool executive = project && project->card()->executiveProcess().pid != 0;
    if ((_processor && _processor->hasChildProcess()) || executive) {
        if (_processor)
            _processor->terminateProcess();
        if (project)
            project->analyzeGeneralCondition();
    }
}

QString IAnalyzeController::failedText() const
{
    const QString reason = _processor ? _processor->failureReason() : QString();
    return reason.isEmpty() ? QVLocalized("Analyze failed") : QVFormat(QVLocalized("Analyze failed: %@"), reason);
}

// The pane is muted while a run goes on, so the mute is lifted for this one text and put back
// right after it.
void IAnalyzeController::sendAnalyzeProgress(const QString& text)
{
    if (!_pane)
        return;
    _pane->setNoSendTextInfo(false);
    _pane->sendAnalyzeInfo(text);
    _pane->setNoSendTextInfo(true);
}

void IAnalyzeController::passFinished(quint64 status, qint32 nextPass)
{
    // The run's own project comes first, since setSynchron may have put another one in _synchron
    // after the start.
    ISynchron* project = _processor && _processor->runProject() ? _processor->runProject() : _synchron.data();
    if (!project)
        return;
    const qint32 direction = project->direction();
    // With button set, the main button is set here too; callers that pass false have already set
    // it themselves.
    auto readyMessage = [project, this](bool button) {
        const bool ready = project->isReadyForInterface();
        if (button)
            project->setMainButtonState(ready ? kSyncButtonReady : kSyncButtonNotReady);
        if (ready)
            project->processMessageOptionsSender(QVLocalized("Ready"), kOptStatusNow, this);
        else if (button)
            project->sendTextInfoTypeTargetSender(QString(QLatin1String("")), 1, tpStatus, this);
        else
            project->processMessageOptionsSender(QString(QLatin1String("")), kOptStatusNow, this);
    };
    // Without loaded content the analysis counts as failed, whatever the status or the next pass
    // says.
    if (!project->card()->isFlag(readyLoadContent)) {
        setFileTreeFlagOff(AF_RESULT_MASK);
        if (_pane) {
            _pane->setSyncAnalyzeProcess(false);
            _pane->setNoSendTextInfo(false);
            _pane->setSyncAnalyzeEnabled(true);
        }
        reloadData();
        if (_pane)
            _pane->sendAnalyzeInfo(failedText());
        project->setInProcessOperation(false, kSyncOperationIdle);
        readyMessage(true);
    } else if (direction == kSyncDirectionFirstToSecond || direction == kSyncDirectionSecondToFirst ||
               (direction == kSyncDirectionBoth && nextPass == -1)) {
        // Any status but wesClear removes the marks. A stop by the user differs just in the text:
        // it is not reported as a failure.
        if (status != wesClear) {
            setFileTreeFlagOff(AF_RESULT_MASK);
            if (_pane) {
                _pane->setSyncAnalyzeProcess(false);
                _pane->setNoSendTextInfo(false);
            }
            reloadData();
            if (status != wesTerminateByUser && _pane)
                _pane->sendAnalyzeInfo(failedText());
            project->setInProcessOperation(false, kSyncOperationIdle);
            project->card()->set(taskClear);
            project->setMainButtonState(kSyncButtonReady);
        } else {
            finalAnalyze();
            reloadData();
            if (_pane) {
                _pane->sendAnalyzeInfo(QVLocalized("Analyze completed"));
                _pane->setSyncAnalyzeProcess(false);
                _pane->setNoSendTextInfo(false);
            }
            project->setInProcessOperation(false, kSyncOperationIdle);
            project->setMainButtonState(kSyncButtonReady);
            // imageForSyncTypeSelected gives no picture until this is on, so the reload at the end
            // of the method is the one that can show the results.
            setShowArrowsAndColors(true);
        }
        readyMessage(false);
    }
    // Reached after each outcome, also between the passes of a two-way analysis: with
    // kSyncDirectionBoth and a nextPass of 1, neither branch above runs, and the marks stay for
    // the pass to come.
    project->card()->set(stateEmpty);
    if (_pane)
        _pane->analyzeStateChanged();
    reloadData();
}
