#include "IAnalyzeProcController.h"

#include "IQVProc.h"
#include "ISynchron.h"
#include "ProcessCardFlag.h"
#include "QVSharedCodes.h"

#include "platform/Bundle.h"
#include "platform/Process.h"
#include "platform/ProcessRequest.h"
#include "platform/ProcessWatcher.h"

#include <QTimer>

IAnalyzeProcController::IAnalyzeProcController(IAnalyzeController* controller, QObject* parent)
    : IProcController(nullptr, controller, parent)
    , _analyze(controller)
{
    _parser.setProgressHandler([this](const QString& text) { _analyze->sendAnalyzeProgress(text); });
}

IAnalyzeProcController::~IAnalyzeProcController()
{
    _byUser = true;
    if (_qvProc)
        _qvProc->terminate();
    if (_watcher && _watcher->process())
        _watcher->process()->terminate();
}

QString IAnalyzeProcController::toolPath() const
{
    if (!_toolPath.isEmpty())
        return _toolPath;
    return platform::Bundle::main().pathForResource(QStringLiteral("rsync3"));
}

bool IAnalyzeProcController::isRunning() const
{
    return _passRunning || (_qvProc && _qvProc->isRunning());
}

bool IAnalyzeProcController::hasChildProcess() const
{
    return (_qvProc && _qvProc->isRunning()) || (_watcher && !_watcher->isFinished());
}

void IAnalyzeProcController::terminateProcess()
{
    if (!isRunning())
        return;
    _byUser = true;
    _status |= wesTerminateByUser;
    if (_qvProc && _qvProc->isRunning())
        _qvProc->terminateByUser();
    if (_watcher && !_watcher->isFinished() && _watcher->process())
        _watcher->process()->terminate();
}

void IAnalyzeProcController::utilOutputProcessPrepare()
{
    _parser.reset();
    _pendingLine.clear();
    _byUser = false;
}

void IAnalyzeProcController::processProject(ISynchron* project)
{
    if (!project || isRunning())
        return;
    _synchron = project;
    setProject(project);
    project->setInState(kSyncOperationAnalyze);
    project->card()->set(stateRunning);
    utilOutputProcessPrepare();
    _status = wesClear;
    _pass = 0;
    _passCount = project->direction() == kSyncDirectionBoth ? 2 : 1;
    _analyze->prepareFileTree();
    _analyze->reloadData();
    _passRunning = true;
    if (!startPass()) {
        // A pass that does not run gives no result, never an empty one.
        _status |= wesErrors;
        QTimer::singleShot(0, this, &IAnalyzeProcController::passEnded);
    }
}

bool IAnalyzeProcController::startPass()
{
    IAnalyzeFileSystemItem* root = _analyze->treeRoot();
    if (!_synchron || !root)
        return false;
    _parser.setTarget(root, _synchron->direction(), _pass, root->leftPath(), root->rightPath());
    _treeGeneration = _analyze->treeGeneration();
    _pendingLine.clear();
    return _pass == 0 ? startRunTool() : startDirect();
}

bool IAnalyzeProcController::startRunTool()
{
    auto run = std::make_unique<IQVProc>(_synchron, this);
    if (!_qvProcToolPath.isEmpty())
        run->setQVProcPath(_qvProcToolPath);
    run->setWorkInfoHandler([this](const QString& text) { QVProcWorkInfoProcess(text); });
    // The pass closes in the next turn of the event loop, once the runner is done with its signal.
    connect(run.get(), &IQVProc::finished, this, &IAnalyzeProcController::passEnded, Qt::QueuedConnection);
    if (!run->start())
        return false;
    _qvProc = std::move(run);
    return true;
}

void IAnalyzeProcController::ITProcessFinished(QObject*)
{
    if (!_synchron)
        return;
    const IProcessCard* card = _synchron->card();
    if (card->isFlag(reasonTerminatedByUser))
        _status |= wesTerminateByUser;
    if (card->isFlag(errorRuntime) || card->isFlag(errorToolStart))
        _status |= wesErrors;
    if (card->isFlag(warningRuntime))
        _status |= wesWarnings;
}

void IAnalyzeProcController::prepareTaskOptionsSYNCNeedStats(QStringList* args, bool) const
{
    if (!args || !_synchron)
        return;
    args->append(QStringLiteral("-n"));
    rsyncOptionsForProjectPassNeedStatictics(args, _synchron, _pass < 0 ? 0 : _pass, false);
}

QStringList IAnalyzeProcController::prepareTaskArgs(qint32 pass) const
{
    QStringList args{toolPath()};
    if (!_synchron)
        return args;
    auto* self = const_cast<IAnalyzeProcController*>(this);
    const qint32 kept = _pass;
    self->_pass = pass;
    prepareTaskOptionsSYNCNeedStats(&args, false);
    self->_pass = kept;
    // The exclude rules of the project's runs, every one of them.
    ISynchron* project = _synchron;
    args << project->switchExcludeArguments();
    if (project->saveSystemExcludesIntoTmpFileForPass(pass))
        args << QStringLiteral("--exclude-from=%1").arg(project->systemExcludesTmpFileName());
    if (project->saveCustomExcludesIntoTmpFileForPass(pass))
        args << QStringLiteral("--exclude-from=%1").arg(project->customExcludesTmpFileName());
    args << project->customExcludesArguments();
    args << project->sourcePathForPass(pass) + QLatin1Char('/') << project->destPathForPass(pass);
    return args;
}

bool IAnalyzeProcController::startDirect()
{
    const QStringList args = prepareTaskArgs(_pass);
    if (args.value(0).isEmpty())
        return false;
    std::unique_ptr<platform::Process> process;
    if (_synchron->isUseAdminPrivilegesForPass(-1)) {
        if (executeRootedToolArguments(args, RootedStreams::Separate, &process) != kRootedToolStarted)
            return false;
    } else {
        platform::ProcessRequest request;
        request.program = args.first();
        request.arguments = args.mid(1);
        request.outputMode = platform::ProcessRequest::OutputMode::Separate;
        process = platform::Process::start(request);
    }
    if (!process)
        return false;
    _watcher = new platform::ProcessWatcher(std::move(process), platform::ProcessWatcher::Output::Read, this);
    connect(_watcher, &platform::ProcessWatcher::readyReadStandardOutput, this,
            [this](const QByteArray& chunk) { utilOutputProcess2(chunk); });
    connect(_watcher, &platform::ProcessWatcher::finished, this, &IAnalyzeProcController::directFinished);
    return true;
}

bool IAnalyzeProcController::treeStillMarked()
{
    if (_analyze->treeGeneration() == _treeGeneration)
        return true;
    _parser.setTarget(nullptr, 0, _pass, QString(), QString());
    _status |= wesErrors;
    return false;
}

void IAnalyzeProcController::QVProcWorkInfoProcess(const QString& text)
{
    if (treeStillMarked())
        _parser.parseLine(text.toUtf8());
}

void IAnalyzeProcController::utilOutputProcess2(const QByteArray& chunk)
{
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

void IAnalyzeProcController::directFinished(const platform::ProcessResult& result)
{
    if (!_pendingLine.isEmpty() && treeStillMarked()) {
        _parser.parseLine(_pendingLine);
        _pendingLine.clear();
    }
    // The tool's exit status counts: vanished files are a warning, anything else but 0 an error.
    if (result.end == platform::ProcessResult::End::Exited && result.exitCode == 24)
        _status |= wesWarnings;
    else if (!result.success())
        _status |= _byUser ? wesTerminateByUser : wesErrors;
    passEnded();
}

void IAnalyzeProcController::releaseTools()
{
    if (_qvProc) {
        _qvProc->disconnect(this);
        _qvProc.release()->deleteLater();
    }
    if (_watcher) {
        _watcher->disconnect(this);
        _watcher->deleteLater();
        _watcher = nullptr;
    }
}

void IAnalyzeProcController::passEnded()
{
    if (!_passRunning)
        return;
    releaseTools();
    if (_byUser)
        _status |= wesTerminateByUser;
    treeStillMarked();
    if (_pass == 0 && _passCount == 2 && _status == wesClear && _synchron) {
        _pass = 1;
        if (startPass())
            return;
        _status |= wesErrors;
    }
    _pass = -1;
    _passRunning = false;
    if (_synchron)
        _synchron->card()->set(taskClear);
    _analyze->passFinished(_status, -1);
    emit analyzeFinished(_status);
}
