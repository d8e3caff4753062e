#include "IAnalyzeProcController.h"

#include "IQVProc.h"
#include "ISynchron.h"
#include "ProcessCardFlag.h"
#include "QVSharedCodes.h"

#include <QTimer>

std::unique_ptr<IQVProcRun> IAnalyzeProcController::RunToolStarter::startProjectWithController(
    ISynchron* project, ISynchronProcController* controller)
{
    if (!project || !controller)
        return nullptr;
    auto run = std::make_unique<IQVProc>(project, controller);
    if (!_owner->_qvProcToolPath.isEmpty())
        run->setQVProcPath(_owner->_qvProcToolPath);
    IAnalyzeProcController* owner = _owner;
    run->setWorkInfoHandler([owner](const QString& text) { owner->QVProcWorkInfoProcess(text); });
    run->setErrorLineHandler([owner](const QString& text) { owner->noteDiagnostic(text.toUtf8()); });
    if (!run->start())
        return nullptr;
    _owner->_runTool = run.get();
    return run;
}

IAnalyzeProcController::IAnalyzeProcController(IAnalyzeController* controller, QObject* parent)
    : ISynchronProcController(parent)
    , _analyze(controller)
{
    setQVProcStarter(&_runToolStarter);
    _parser.setProgressHandler([this](const QString& text) { _analyze->sendAnalyzeProgress(text); });
    // The second pass is the run controller's own rsync pass: it marks by the second row of the
    // mark table, and the card shows the analysis at work again (the run tool's end cleared it).
    connect(this, &ISynchronProcController::passStarted, this, [this](qint32 pass) {
        if (!_analyzing || pass < 1 || !_synchron)
            return;
        if (!markTree(pass)) {
            _parser.setTarget(nullptr, 0, pass, QString(), QString());
            addStatus(wesErrors);
        }
        _synchron->card()->set(stateRunning);
        _synchron->card()->set(taskAnalyze);
    });
}

IAnalyzeProcController::~IAnalyzeProcController()
{
    _analyzing = false;
    if (_runTool)
        _runTool->terminate();
}

bool IAnalyzeProcController::isRunning() const
{
    return _analyzing || ISynchronProcController::isRunning();
}

bool IAnalyzeProcController::hasChildProcess() const
{
    return (_runTool && _runTool->isRunning()) || childProcess() != 0;
}

void IAnalyzeProcController::terminateProcess()
{
    if (!isRunning())
        return;
    // The end of the analysis follows from the end of its tool.
    ISynchronProcController::terminateProcess();
}

void IAnalyzeProcController::utilOutputProcessPrepare()
{
    _parser.reset();
    _pendingLine.clear();
    _pendingErrorLine.clear();
    _diagnostic.clear();
    _diagnosticIsSummary = false;
}

void IAnalyzeProcController::noteDiagnostic(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty())
        return;
    const bool summary = text.startsWith(QLatin1String("rsync error:"));
    if (_diagnostic.isEmpty() || (_diagnosticIsSummary && !summary)) {
        _diagnostic = text;
        _diagnosticIsSummary = summary;
    }
}

QString IAnalyzeProcController::failureReason() const
{
    const QString refused = refusalText();
    return refused.isEmpty() ? _diagnostic : refused;
}

void IAnalyzeProcController::processProject(ISynchron* project)
{
    if (!project || isRunning())
        return;
    _synchron = project;
    project->setInState(kSyncOperationAnalyze);
    project->card()->set(stateRunning);
    utilOutputProcessPrepare();
    _analyzing = true;
    _endedInStart = false;
    _starting = true;
    _analyze->prepareFileTree();
    _analyze->reloadData();
    if (markTree(0)) {
        ISynchronProcController::processProject(project);
    } else {
        // Nothing to mark: no result, never an empty one.
        setProcessStatus(wesErrors);
        finishAnalysis();
    }
    _starting = false;
    // An analysis that ended before it started is told once the caller is done.
    if (_endedInStart) {
        const quint64 status = processStatus();
        QTimer::singleShot(0, this, [this, status] { emit analyzeFinished(status); });
    }
}

bool IAnalyzeProcController::markTree(qint32 pass)
{
    IAnalyzeFileSystemItem* root = _analyze->treeRoot();
    if (!_synchron || !root)
        return false;
    _parser.setTarget(root, _synchron->direction(), pass, root->leftPath(), root->rightPath());
    _treeGeneration = _analyze->treeGeneration();
    _pendingLine.clear();
    return true;
}

void IAnalyzeProcController::prepareTaskOptionsSYNCNeedStats(QStringList* args, bool) const
{
    if (!args)
        return;
    args->append(QStringLiteral("-n"));
    ISynchronProcController::prepareTaskOptionsSYNCNeedStats(args, false);
}

bool IAnalyzeProcController::treeStillMarked()
{
    if (_analyze->treeGeneration() == _treeGeneration)
        return true;
    _parser.setTarget(nullptr, 0, pass(), QString(), QString());
    addStatus(wesErrors);
    return false;
}

void IAnalyzeProcController::QVProcWorkInfoProcess(const QString& text)
{
    if (_analyzing && treeStillMarked())
        _parser.parseLine(text.toUtf8());
}

void IAnalyzeProcController::utilOutputProcess2(const QByteArray& chunk, bool stdError)
{
    if (!_analyzing)
        return;
    // rsync's diagnostics mark no entry; how the pass went is its exit status, and they say why.
    if (stdError) {
        _pendingErrorLine += chunk;
        qsizetype start = 0;
        for (qsizetype at = _pendingErrorLine.indexOf('\n'); at >= 0; at = _pendingErrorLine.indexOf('\n', start)) {
            noteDiagnostic(_pendingErrorLine.mid(start, at - start));
            start = at + 1;
        }
        _pendingErrorLine.remove(0, start);
        return;
    }
    if (!treeStillMarked()) {
        _pendingLine.clear();
        return;
    }
    _pendingLine += chunk;
    qsizetype start = 0;
    for (qsizetype at = _pendingLine.indexOf('\n'); at >= 0; at = _pendingLine.indexOf('\n', start)) {
        _parser.parseLine(_pendingLine.mid(start, at - start));
        start = at + 1;
    }
    _pendingLine.remove(0, start);
}

void IAnalyzeProcController::ITProcessFinished(QObject*)
{
    if (!_analyzing || !_synchron)
        return;
    const IProcessCard* card = _synchron->card();
    if (card->isFlag(reasonTerminatedByUser))
        addStatus(wesTerminateByUser);
    if (card->isFlag(errorRuntime) || card->isFlag(errorToolStart))
        addStatus(wesErrors);
    if (card->isFlag(warningRuntime))
        addStatus(wesWarnings);
    // The runner is still in its end: the pass closes after it.
    processFinishedSoon();
}

void IAnalyzeProcController::processFinished()
{
    if (!_analyzing)
        return;
    // The run controller's failed start puts the project back to idle before it ends the run.
    if (_starting && _synchron && !_synchron->isInState(kSyncOperationAnalyze)) {
        // The run did not start: no result, never an empty one.
        addStatus(wesErrors);
        if (_synchron)
            _synchron->removeExcludesTmpFileNameCustomSystem(true, true);
        setPass(-1);
        finishAnalysis();
        return;
    }
    if (!_pendingLine.isEmpty() && treeStillMarked())
        _parser.parseLine(_pendingLine);
    _pendingLine.clear();
    noteDiagnostic(_pendingErrorLine);
    _pendingErrorLine.clear();
    treeStillMarked();
    if (isProcessFinishedByUser())
        addStatus(wesTerminateByUser);
    // A pass that went wrong leaves no result: a second pass is not worth running.
    if (processStatus() != wesClear)
        setPass(-1);
    ISynchronProcController::processFinished();
    // The second pass runs; its end comes here again.
    if (pass() >= 0 && synchron())
        return;
    finishAnalysis();
}

void IAnalyzeProcController::finishAnalysis()
{
    _analyzing = false;
    const quint64 status = processStatus();
    if (_synchron)
        _synchron->card()->set(taskClear);
    _analyze->passFinished(status, -1);
    if (_starting)
        _endedInStart = true;
    else
        emit analyzeFinished(status);
}
