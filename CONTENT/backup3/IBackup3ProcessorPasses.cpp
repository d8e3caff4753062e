// IBackup3Processor: the passes of a run (the tool's arguments, start, output and end) and its stops.
#include "IBackup3Processor.h"
#include "IBackup3ProcessorParts.h"

#include "IBackup3.h"
#include "ILocation.h"
#include "IProcController.h"
#include "QV3InfoFile.h"
#include "QVSharedCodes.h"

#include "ProcessRunner.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>

using namespace backup3run;

namespace {

// A wrapper folder name ("<name>.wrp<tag>").
bool isWrapperName(const QString& name)
{
    return QV3InfoFile::hasWrapperEnding(name);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Passes

QStringList IBackup3Processor::prepareTaskArgs() const
{
    QStringList args{_toolPath};
    IProcController::rsyncOptionsForProjectPassNeedStatictics(&args, _backup3, _currentPass, true);
    // The wrapper folder is ours: what is gone from the source goes from it too, so a reused work
    // folder never carries stale files into a version.
    bool deletes = false;
    for (const QString& option : args)
        deletes = deletes || option.startsWith(QLatin1String("--delete"));
    if (!deletes)
        args.append(QStringLiteral("--delete"));
    if (_backup3->isExcludeInvisible())
        args.append(QStringLiteral("--exclude=.*"));
    if (_backup3->saveCustomExcludesIntoTmpFileForPass(_currentPass))
        args.append(QStringLiteral("--exclude-from=%1").arg(_backup3->customExcludesTmpFileName()));
    args.append(_backup3->customExcludesArguments());
    if (_backup3->saveSystemExcludesIntoTmpFileForPass(_currentPass))
        args.append(QStringLiteral("--exclude-from=%1").arg(_backup3->systemExcludesTmpFileName()));
    if (_backup3->isExcludeByPattern()) {
        QString text = _backup3->getExcludePattern();
        text.replace(QLatin1Char('|'), QLatin1Char('\n'));
        for (QString piece : text.split(QLatin1Char('\n'))) {
            while (piece.startsWith(QLatin1Char(' ')) || piece.startsWith(QLatin1Char('\t')))
                piece.remove(0, 1);
            if (!piece.isEmpty())
                args.append(QStringLiteral("--exclude=%1").arg(piece));
        }
    }
    if (_extraArgumentsPass < 0 || _extraArgumentsPass == _currentPass)
        args.append(_extraArguments);
    QString link = _backup3->linkFolderPathForPass(_currentPass);
    if (!link.isEmpty() && _hardLinkTest && isFolder(link)) {
        if (!link.endsWith(QLatin1Char('/')))
            link += QLatin1Char('/');
        args.append(QStringLiteral("--link-dest=%1").arg(link));
    }
    args.append(_backup3->srcFolderPathForPass(_currentPass));
    args.append(_backup3->destFolderPathForPassWorkFolderPath(_currentPass, _currentWorkFolderPath));
    return args;
}

QStringList IBackup3Processor::prepareRestoreTaskArgs() const
{
    QStringList options{_toolPath};
    IProcController::rsyncOptionsForProjectPassNeedStatictics(&options, _backup3, _currentPass, true);
    // A restore never deletes anything at its target, whatever the project's options say.
    QStringList args;
    for (const QString& option : options)
        if (!option.startsWith(QLatin1String("--delete")) && !option.startsWith(QLatin1String("--link-dest"))
            && option != QLatin1String("--remove-source-files"))
            args.append(option);
    if (_extraArgumentsPass < 0 || _extraArgumentsPass == _currentPass)
        args.append(_extraArguments);
    QString source = _backup3->restoreSrcFolderPathForPass(_currentPass);
    // A wrapper folder is restored by its contents (a whole volume), never as a folder of its own.
    if (isWrapperName(QFileInfo(source).fileName()) && !source.endsWith(QLatin1Char('/')))
        source += QLatin1Char('/');
    args.append(source);
    args.append(_backup3->restoreDestFolderPathForPass(_currentPass));
    return args;
}

bool IBackup3Processor::startTask()
{
    _processFinishedByUser = false;
    _parser.setPassCountLoopCount(_restore ? _passCount : _srcIndexes.size(), qMax<qint64>(_loopCount, 1));
    _parser.utilOutputProcessPrepare(_preProcessStatus);
    _args = _restore ? prepareRestoreTaskArgs() : prepareTaskArgs();
    if (_args.size() < 3 || _args.last().isEmpty() || _args.at(_args.size() - 2).isEmpty()) {
        _parser.addProcessStatus(wesErrors);
        _parser.addProcessErrorAccumulator(_restore ? peaNoTargetAvailable : peaMKDIR);
        return false;
    }

    // The tool holds the run's lock as well: a tool that outlives us still keeps other runs out.
    QList<int> lockFds;
    if (_projectFolderLock.isLocked())
        lockFds = {_projectFolderLock.fd()};
    IProcController::ToolPassStart start = IProcController::startToolPass(_args, useAdmin(), lockFds);
    if (!start.process) {
        message(start.startError, kOptRunLogWindowNow);
        if (start.rooted) {
            _processFinishedByUser = true;
            return false;
        }
        if (!start.reason.isEmpty())
            message(start.reason, kOptRunLogWindowNow);
        _parser.addProcessStatus(wesErrors);
        return false;
    }
    std::unique_ptr<platform::Process> process = std::move(start.process);
    _process = std::shared_ptr<platform::Process>(std::move(process));
    _backup3->setWorkingProcess(_process);
    _watcher = new platform::ProcessWatcher(_process.get(), platform::ProcessWatcher::Output::Read, this);
    connect(_watcher, &platform::ProcessWatcher::readyReadStandardOutput, this,
            [this](const QByteArray& chunk) { onChunk(chunk, false); });
    connect(_watcher, &platform::ProcessWatcher::readyReadStandardError, this,
            [this](const QByteArray& chunk) { onChunk(chunk, true); });
    connect(_watcher, &platform::ProcessWatcher::finished, this, &IBackup3Processor::onFinished);
    const QString line = platform::ProcessRunner::commandLineForLog(_args.first(), _args.mid(1));
    message(useAdmin() ? QStringLiteral("command line: sudo %1").arg(line) : QStringLiteral("command line: %1").arg(line),
            kOptRunFullLog);
    emit passStarted(_currentPass);
    return true;
}

void IBackup3Processor::onChunk(const QByteArray& chunk, bool stdError)
{
    _parser.appendOutput(chunk, stdError);
    // The pane shows the project's position; it follows the parser's, told without a redraw.
    if (_backup3)
        _backup3->setIndicatorPositionShowNow(_parser.indicatorPosition(), false);
    if (_parser.needsStop())
        killTool();
}

void IBackup3Processor::killTool()
{
    if (!_process || _process->isReaped())
        return;
    if (useAdmin() && _backup3)
        _backup3->killProcInSystem();
    else
        _process->kill();
}

void IBackup3Processor::controlTimerEvent()
{
    if (!_process || _restore || _destinationLost)
        return;
    if (!isDestinationVolumeStillThere())
        terminateProcessWithReason(1);
}

void IBackup3Processor::onFinished(const platform::ProcessResult& result)
{
    _parser.finishStreams();
    if (!_processFinishedByUser)
        _parser.exitStatus(result);
    if (_watcher) {
        _watcher->deleteLater();
        _watcher = nullptr;
    }
    const pid_t group = _process ? _process->processGroup() : 0;
    _process.reset();
    if (_backup3)
        _backup3->setWorkingProcess({});
    if (_processFinishedByUser)
        return; // the stop has ended the run already
    // The pass ends only once the whole of the tool's group has gone.
    if (_groupEnd.waitFor(group, useAdmin(), [this] { closePassSoon(); }))
        return;
    closePassSoon();
}

void IBackup3Processor::closePassSoon()
{
    if (!_backup3)
        return;
    // The pass closes once this handler has returned: the tool has ended and its output is read.
    if (!_endingTimer) {
        _endingTimer = new QTimer(this);
        _endingTimer->setSingleShot(true);
        connect(_endingTimer, &QTimer::timeout, this, [this]() {
            _endingTimer->deleteLater();
            _endingTimer = nullptr;
            passEnded();
        });
        _endingTimer->start(0);
    }
}

void IBackup3Processor::passEnded()
{
    if (!_backup3)
        return;
    if (_destinationLost) {
        _parser.addProcessStatus(wesErrors);
        _parser.addProcessErrorAccumulator(peaNoTargetAvailable);
    }
    printErrorAccumulatorToLog();
    // The run's status is the union of its passes: an error in any pass makes no version.
    _runStatus |= _parser.processStatus();
    if (_currentPass < _passCount - 1 && !(_runStatus & wesFatalErrors) && !_destinationLost) {
        // The next pass's folder may be made as root, which waits with events running.
        {
            StepGuard guard(*this);
            processContinue();
        }
        endPendingStop();
        return;
    }
    if (_beforeEnding) {
        IBackup3* project = _backup3;
        _beforeEnding();
        if (_backup3 != project)
            return;
    }
    processFinished();
}

void IBackup3Processor::processContinue()
{
    ++_currentPass;
    if (!_restore)
        while (_currentPass < _passCount && !_srcIndexes.contains(_currentPass))
            ++_currentPass;
    if (_currentPass >= _passCount) {
        processFinished();
        return;
    }
    _backup3->setInState(12);
    message(QStringLiteral("Processing \"%1\"...").arg(passName(_currentPass)), kOptRunStatusLogNow);
    if (!_restore && !createTopLevelItemFolder(_currentPass)) {
        _runStatus |= wesErrors;
        _parser.addProcessErrorAccumulator(peaMKDIR);
        processFinished();
        return;
    }
    ++_loopCount;
    if (!startTask()) {
        _runStatus |= _parser.processStatus() | wesErrors;
        processFinished();
    }
}

// ---------------------------------------------------------------------------------------------
// Stops

bool IBackup3Processor::terminateProcess()
{
    if (!_backup3)
        return false;
    if (_stepDepth > 0) {
        // A step of the run waits with events running (this stop came in through them): the run
        // is marked, and the step ends it once its wait has returned. Ending it here would pull the
        // run from under the waiting step.
        if (!_stopAsked)
            message(QStringLiteral("Stopping..."), kOptStatusNow);
        _stopAsked = true;
        return false;
    }
    _processFinishedByUser = true;
    killTool();
    if (_endingTimer) {
        _endingTimer->stop();
        _endingTimer->deleteLater();
        _endingTimer = nullptr;
    }
    processFinished();
    return true;
}

void IBackup3Processor::stopProcessDestinationLost()
{
    if (!_backup3 || _mountingDestinationItself || isDestinationVolumeStillThere())
        return;
    terminateProcessWithReason(1);
}

bool IBackup3Processor::terminateProcessWithReason(qint64)
{
    _destinationLost = true;
    _runStatus |= wesErrors;
    _parser.addProcessStatus(wesErrors);
    _parser.addProcessErrorAccumulator(peaMKDIR);
    message(QStringLiteral("Destination is unavailable. Input/Output error."), kOptRunLogWindowNow);
    // Stops a root pass too: our own handle leads to it.
    killTool();
    return true;
}
