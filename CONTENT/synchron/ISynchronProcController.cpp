/*
 * Takes one project from its hand-over to a started tool, and closes the run when that start
 * fails. processProject resets the state of the last run, checks readiness and then picks the
 * outside run tool, a clone start or a directly started rsync pass. Output comes back through the
 * parser, whose sinks pass text on to the project. Mount steps turn the event loop, so a stop can
 * arrive in the middle of the start; _processFinishedByReason carries it, which is why the code
 * tests it again after waiting. setSynchron must come before any message, as texts without a
 * project are dropped.
 */
#include "ISynchronProcController.h"

#include "CVolumeMounter.h"
#include "IDiskImageToolRunner.h"
#include "IProcController.h"

#include "ICommon.h"

#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "ISynchronRunPrompter.h"
#include "IQVProc.h"
#include "ITaskWrapper.h"
#include "ITaskWrapperSYNC.h"

#include "IAuthorizer.h"
#include "MessageOptions.h"
#include "ProcessCardFlag.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "Bundle.h"
#include "ProcessRunner.h"

#include <QFileInfo>

#include <utility>

namespace {

// Plain pointers without ownership: whoever installs an object here keeps it alive and frees it.
ISynchronRunPrompter* g_prompter = nullptr;
IQVProcStarter* g_qvProcStarter = nullptr;

} // namespace

ISynchronRunPrompter* ISynchronRunPrompter::shared() { return g_prompter; }
void ISynchronRunPrompter::setShared(ISynchronRunPrompter* prompter) { g_prompter = prompter; }
IQVProcStarter* IQVProcStarter::shared()
{
    // The fallback is built on the first call and lives until the program ends, so with nothing
    // installed the result is still not null.
    static QVProcStarter tool;
    return g_qvProcStarter ? g_qvProcStarter : &tool;
}
void IQVProcStarter::setShared(IQVProcStarter* starter) { g_qvProcStarter = starter; }

// The shared starter is read once, here. A later IQVProcStarter::setShared does not reach a
// controller that already exists; setQVProcStarter does.
ISynchronProcController::ISynchronProcController(QObject* parent)
    : IProcController(nullptr, nullptr, parent)
    , m_toolPath(testToolPath())
    , _qvProcStarter(IQVProcStarter::shared())
{
    // The clone pipeline is the default way to clone without a method. The parser's sinks below
    // may capture this because the parser is a member and goes with the controller.
    _cloneTaskFactory = &ITaskWrapper::makeCloneTask;
    _parser.setSink([this](const QString& text, qint64 options) { message(text, options); });
    // Raw lines bypass message() and reach the project as bytes, so nothing is decoded on the way.
    _parser.setBytesSink([this](const QByteArray& line, qint64 options) {
        if (m_synchron)
            m_synchron->processMessageBytesOptionsSender(line, options, m_synchron);
    });
}

ISynchronProcController::~ISynchronProcController()
{
    // The watcher was built on the raw pointer inside _task, so it goes first. This also ends its
    // signals before the tool is stopped, and no handler runs on a controller half destroyed.
    delete _watcher;
    _watcher = nullptr;
    if (_task && !_task->isReaped())
        _task->stop(1000);
}

QString ISynchronProcController::testToolPath()
{
    const QString path = platform::Bundle::main().pathForResource(QStringLiteral("rsync3"));
    const QFileInfo info(path);
    // isFile is needed beside isExecutable, since a folder with search permission also counts as
    // executable.
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return QString();
    return path;
}

// Keeps the typed pointer and the base class's project in step; setting m_synchron alone would
// leave the base working with the previous project.
void ISynchronProcController::setSynchron(ISynchron* project)
{
    m_synchron = project;
    setProject(project);
}

void ISynchronProcController::message(const QString& text, qint64 options)
{
    if (m_synchron)
        m_synchron->processMessageOptionsSender(text, options, m_synchron);
}

// False as well when the program already runs as root: the pass then starts directly and its
// logged command line has no "sudo".
bool ISynchronProcController::isAdminRun() const
{
    // The authoriser's own test of the user, which is the one every privileged start goes by.
    return m_synchron && m_synchron->isUseAdminPrivilegesForPass(-1) && !IAuthorizer::shared().isRoot();
}

bool ISynchronProcController::isRunning() const
{
    // A tool counts as running until it has been reaped, not just until it exits. Without such a
    // tool, the task runner decides.
    if (_task && !_task->isReaped())
        return true;
    return syncTask && syncTask->isRunning();
}

qint64 ISynchronProcController::childProcess() const
{
    // After reaping, the system may give the same number to another process, so the stored pid is
    // no longer handed out.
    return _task && !_task->isReaped() ? qint64(_task->pid()) : 0;
}

// ---------------------------------------------------------------------------------------------
// Start of a run

void ISynchronProcController::processProject(ISynchron* project)
{
    // The reset comes before any check, because the checks already report through the reason, the
    // refusal text and the parser. Without it, a stop of the previous run would end this one at
    // its first test for kReasonUser.
    _processFinishedByReason = kReasonNone;
    _parser.clearStatus();
    _passEndPending = false;
    _args.clear();
    _refusalText.clear();
    setSynchron(project);
    // Set before the first step that can turn the event loop, so that a second start can be held
    // back meanwhile. It stays false for a null project, which leaves below without failureEnding
    // and without runFinished.
    _runUnderWay = project != nullptr;
    if (project)
        project->setPassKeptEntries({});
    if (!project) {
        qWarning("No synchron in param of PROCESS");
        QVFullLog(QStringLiteral("EndFunc processProject:"));
        return;
    }

    bool started = false;
    bool ready = true;
    if (!canWork()) {
        message(QVLocalized("Tool RSYNC not found"), kOptRunLogWindowNow);
        // Only a real synchronisation goes through the loop, which can ask the user. An analysis
        // checks its sides further down, and a clone prepares them in startClone.
        ready = false;
    } else if (project->synchronType() == kSyncTypeSynchron && !project->isInState(kSyncOperationAnalyze)) {
        ready = readinessLoop();
    }

    // A one-way project gets one pass, numbered 0; a two-way project gets two, 0 and 1. The
    // numbers must stand before the start, since the parser and the argument vector are prepared
    // from them.
    if (ready) {
        m_pass = 0;
        m_passCount = project->direction() == kSyncDirectionBoth ? 2 : 1;
        m_passForCount = true;
        _lastPass = 0;
        if (project->isInState(kSyncOperationAnalyze)) {
            dropQVProc();
            // The order counts: the sides are checked before both are listed for newer entries,
            // and the outside tool starts only when both steps agree. A failed step leaves started
            // to be settled by _qvProc below.
            if (_qvProcStarter && checkSidesBeforeRun() && keepNewerEntriesOfBothSides())
                _qvProc = _qvProcStarter->startProjectWithController(project, this);
            started = _qvProc != nullptr;
        } else if (project->synchronType() == kSyncTypeClone) {
            started = startClone();
        } else {
            // checkSidesBeforeRun is not called here, because readinessLoop has already done so
            // before it returned true.
            started = keepNewerEntriesOfBothSides() && startSynchronTask();
        }
    }
    // The second condition catches a stop noted during a start that otherwise succeeded, for
    // example by a task runner that reports itself terminated by the user.
    if (!started || _processFinishedByReason == kReasonUser)
        failureEnding();
    QVFullLog(QStringLiteral("EndFunc processProject:"));
}

// Brings both sides to the point where a pass may start. Each round authorises, looks at the
// folders, mounts if needed and checks the sides. Only an answer from the user leads to another
// round: a retry after a failed automount, or a newly chosen folder. Any other failure returns
// false, and processProject turns it into the run's ending.
bool ISynchronProcController::readinessLoop()
{
    ISynchron* project = m_synchron;
    const bool scheduled = project->isProcessingBySchedule();
    for (;;) {
        // Authorisation stands inside the loop, so a round after a changed location asks for the
        // rights again if the project needs them. A refusal counts as the user's stop, and the
        // ending reports it that way.
        if (project->isUseAdminPrivilegesForPass(-1) && !IAuthorizer::shared().authorize()) {
            _processFinishedByReason = kReasonUser;
            return false;
        }
        bool present = areBothFoldersThere();
        // The look lets events in, so its result may be false merely because a stop arrived.
        // Testing the reason first keeps a stopped run from going on to mount or to open a dialog.
        if (_processFinishedByReason == kReasonUser)
            return false;
        if (!present) {
            if (!runMountStep([project] { return project->doAutomount(); })) {
                if (_processFinishedByReason == kReasonUser)
                    return false;
                // A run that nobody started by hand has nobody to ask.
                ISynchronRunPrompter* asker = scheduled ? nullptr : prompter();
                // Without a prompter the answer is 0, the same as a refusal. Only 1 repeats the
                // round.
                const qint32 answer
                    = asker ? asker->executeLocationParentWindow(project, project->firstLocation()) : 0;
                if (answer == 1)
                    continue;
                return false;
            }
            if (_processFinishedByReason == kReasonUser)
                return false;
            // The first side is tried first; the side that cannot be prepared is named.
            qint32 failedSide = -1;
            const ILocationPtr first = project->firstLocation();
            const ILocationPtr second = project->secondLocation();
            // A share is made ready (found or mounted); any other side is ready when its folder is there.
            const bool admin = project->isUseAdminPrivilegesForPass(-1);
            // A missing location is never ready. A network side is prepared even when its folder
            // already shows, while for a local side the folder alone decides.
            const auto prepared = [admin](const ILocationPtr& side, bool folderThere) {
                return side && (!side->isNetwork() ? folderThere : side->prepareWithAdmin(admin));
            };
            // The step stops at the first side that fails, so failedSide names one side even if
            // both are unavailable; the other comes up in the next round. It stays at -1 when both
            // are ready.
            runMountStep([&] {
                if (!prepared(first, project->isFirstFolderEnabled()))
                    failedSide = 0;
                else if (!prepared(second, project->isSecondFolderEnabled()))
                    failedSide = 1;
                return failedSide < 0;
            });
            if (_processFinishedByReason == kReasonUser)
                return false;
            if (failedSide >= 0) {
                const qint32 direction = project->direction();
                // With first to second, side 0 is the source and side 1 the destination; with
                // second to first it is the other way round. In a two-way project neither
                // comparison holds, so either side is called the destination in the texts below.
                const bool isSource = (failedSide == 0 && direction == kSyncDirectionFirstToSecond)
                                   || (failedSide == 1 && direction == kSyncDirectionSecondToFirst);
                ISynchronRunPrompter* asker = scheduled ? nullptr : prompter();
                if (!asker) {
                    message(isSource ? QVLocalized("Source folder not found.")
                                     : QVLocalized("Destination folder not found."),
                            kOptRunLogWindowNow);
                    return false;
                }
                const ILocationPtr side = failedSide == 0 ? first : second;
                // The dialog edits a copy. If the user cancels, the project keeps its location as
                // it was.
                const ILocationPtr copy = ILocation::create();
                if (side)
                    copy->fillFromLocationCopyPathCopyAutomount(side.get(), true, true);
                const QString prompt
                    = isSource ? QVLocalized("Source folder not found. Please choose another source folder.")
                               : QVLocalized("Destination folder not found. Please choose another destination folder.");
                if (!asker->executeFilerLocationPrompt(project, copy, prompt))
                    return false;
                if (failedSide == 0)
                    project->setFirstLocation(copy);
                else
                    project->setSecondLocation(copy);
                // The chosen folder is not trusted as it is: it passes through authorisation,
                // mounting and the side checks like the first one.
                continue;
            }
            present = areBothFoldersThere();
            if (_processFinishedByReason == kReasonUser)
                return false;
        }
        // Equal folder paths are refused here, before the closer checks of both sides. Missing
        // folders after a successful preparation end at the same message.
        if (present && project->firstFolder() != project->secondFolder()) {
            if (!checkSidesBeforeRun())
                return false;
            setSynchron(project);
            return true;
        }
        message(QVLocalized("Folders was't selected correctly"), kOptRunLogWindowNow);
        return false;
    }
}

// Prepares the sides, settles the clone method and starts either the outside run tool or the clone
// pipeline. False leaves the reporting and the unmounting to failureEnding.
bool ISynchronProcController::startClone()
{
    ISynchron* project = m_synchron;
    IProcessCard* card = project->card();
    IAuthorizer& authorizer = IAuthorizer::shared();
    const bool launcher = g_startedByLauncher.load();
    const bool rights = authorizer.authorizeWithUser(!launcher);
    authorizer.setTargetString(QString());
    bool ready = false;
    if (!rights) {
        // Started by the launcher nobody could answer: the option, as the Preferences name it, keeps
        // the password for such runs.
        message(launcher ? QVLocalized("Turn on the \"%1\" option in the program Preferences.")
                               .arg(QVLocalized(cnsAdminInfoSaveToKeychainTitle))
                         : QVLocalized("The user has canceled the admin password entry."),
                kOptRunLogWindowNow);
        // The card records why the clone ends, but there is no return here: ready stays false, and
        // the test before the method choice ends the start.
        card->add(errorAuthorization);
        card->add(stateFinished);
        card->set(reasonTerminatedByErrors);
    } else if (areBothFoldersThere()) {
        ready = _processFinishedByReason != kReasonUser;
    } else {
        // The automount's own result is not used; whether both sides can be prepared afterwards
        // decides.
        runMountStep([project] { return project->doAutomount(); });
        if (_processFinishedByReason == kReasonUser)
            return false;
        const ILocationPtr second = project->secondLocation();
        const ILocationPtr first = project->firstLocation();
        const auto prepared = [](const ILocationPtr& side, bool folderThere) {
            return side && (!side->isNetwork() ? folderThere : side->prepare());
        };
        // The destination comes first. If it fails, the source is not prepared at all.
        ready = runMountStep([&] {
            return prepared(second, project->isSecondFolderEnabled()) && prepared(first, project->isFirstFolderEnabled());
        });
        if (_processFinishedByReason == kReasonUser)
            return false;
    }
    // In a scheduled run, the decision found by the analysis becomes the method. Otherwise the
    // card must already carry its method flag when the clone starts.
    if (project->isProcessingBySchedule()) {
        project->analyzeGeneralCondition();
        const std::pair<const ProcessCardFlag*, const ProcessCardFlag*> methods[] = {
            {DC_NOSYS_RSYNC, TC_NOSYS_RSYNC},
            {DC_SYS2_FULL_ASR, TC_SYS2_FULL_ASR},
            {DC_SYS2_DATA_RSYNC, TC_SYS2_DATA_RSYNC},
            {DC_SYS_APFSPREP_RSYNC, TC_SYS_APFSPREP_RSYNC},
            {DC_SYS_RSYNC, TC_SYS_RSYNC},
        };
        // The first decision in the table wins. With DC_NOSYS_RSYNC and DC_SYS_RSYNC both on the
        // card, only TC_NOSYS_RSYNC is set here.
        for (const auto& [decision, task] : methods) {
            if (card->isFlag(decision)) {
                card->set(task);
                break;
            }
        }
    }
    if (!ready || !checkSidesBeforeRun())
        return false;
    // Any one of these flags leads to the same call, so their order has no effect. The outside
    // tool is given the project itself, not the flag that matched.
    for (const ProcessCardFlag* method :
         {TC_SYS2_DATA_RSYNC, TC_SYS2_FULL_ASR, TC_SYS_RSYNC, TC_SYS_APFSPREP_RSYNC, TC_NOSYS_RSYNC}) {
        if (card->isFlag(method)) {
            QVFullLog(QStringLiteral("isDoubleVolumeClone"));
            dropQVProc();
            if (_qvProcStarter)
                _qvProc = _qvProcStarter->startProjectWithController(project, this);
            return _qvProc != nullptr;
        }
    }
    // No method flag is set, so the clone goes through the task runner. startTask returns nothing,
    // hence the test of the runner afterwards.
    startTask();
    return syncTask && syncTask->isStarted();
}

// The common ending for a run that did not start or was stopped while starting. Texts and unmounts
// come first, while the controller still holds the project; runOver then releases it, and only
// after that do the container and the listeners of runFinished hear the result.
void ISynchronProcController::failureEnding()
{
    ISynchron* project = m_synchron;
    if (!project) {
        runOver();
        return;
    }
    if (project->isInState(kSyncOperationAnalyze)) {
        project->setInState(kSyncOperationIdle);
        processFinished();
    } else if (project->synchronType() == kSyncTypeClone) {
        // A stop can be recorded in either place: in the controller's reason, or on the card by
        // whoever worked with it.
        if (_processFinishedByReason == kReasonUser || project->card()->isFlag(reasonTerminatedByUser)) {
            message(QVLocalized("Terminated by user"), kOptRunStatusLogNow);
        } else {
            const ILocationPtr first = project->firstLocation();
            const ILocationPtr second = project->secondLocation();
            if (!first || !second || !first->isActive() || !second->isActive())
                message(QVLocalized("Source or destination is not accessible"), kOptRunLogWindowNotify);
            message(QVLocalized("Cloning failed"), kOptRunStatusLogNotify);
        }
        project->setLastProcessFailed(true);
        // What the run mounted goes again, also after a stop.
        runMountStep([project] { return project->doAutoUnmount(); });
    } else {
        if (_processFinishedByReason == kReasonUser) {
            message(QVLocalized("Terminated by user"), kOptRunStatusLogNow);
        } else {
            message(QVLocalized("Synchronize failed"), kOptRunStatusLogNotify);
        }
        project->setLastProcessFailed(true);
        // What the run mounted goes again.
        runMountStep([project] { return project->doAutoUnmount(); });
    }
    // The project is put back to idle before runOver, because after that call the queue may start
    // the next run.
    project->setIndicatorPosition(0);
    project->setInState(kSyncOperationIdle);
    m_pass = -1;
    runOver();
    if (ISynchronContainer* container = ISynchronContainer::shared())
        container->funcSelectorRedraw();
    // Only the user's stop gives ResultStopped (4). Every other reason, a lost volume included,
    // gives ResultFailed (1).
    const qint64 result = _processFinishedByReason == kReasonUser ? ResultStopped : ResultFailed;
    if (ISynchronContainer* container = ISynchronContainer::shared())
        container->eventProcessFinished(result);
    emit runFinished(result);
}

// ---------------------------------------------------------------------------------------------
// Passes of a synchronisation

bool ISynchronProcController::startSynchronTask()
{
    _parser.utilOutputProcessPrepare(m_pass, m_passCount);
    _generalTaskCode = GTC_SYNHRONIZATION;
    _args = prepareTaskArgs();
    _processFinishedByReason = kReasonNone;
    _taskStoped = false;
    // Fewer than three entries cannot hold the program and two folders. Leaving here, before the
    // temporary folder is prepared, means there is nothing to clean up.
    if (_args.size() < 3)
        return false;
    // The folder must be empty before rsync starts. If the start fails, no end of a tool will
    // follow to remove it, so it is removed here.
    preparePassTempFolder();
    if (!startPassProcess()) {
        removePassTempFolder();
        return false;
    }
    processStarted();
    if (!m_synchron->isInState(kSyncOperationAnalyze)) {
        // The statistics head the log once per run. In a two-way run, pass 0 prints them and pass
        // 1 adds only its command line.
        if (m_pass == 0)
            m_synchron->printStartStatisticToLog();
        const QString line = platform::ProcessRunner::commandLineForLog(_args.first(), _args.mid(1));
        message(isAdminRun() ? QStringLiteral("command line: sudo %1").arg(line)
                             : QStringLiteral("command line: %1").arg(line),
                kOptRunFullLog);
    }
    emit passStarted(m_pass);
    return true;
}

bool ISynchronProcController::startPassProcess()
{
    if (isAdminRun())
        IAuthorizer::shared().setTargetString(QStringLiteral("synchronize"));
    // A failed start has two meanings. When it was to run as root, it counts as a stop and leaves
    // the parser's status alone; otherwise the status becomes wesErrors and the reason stays as it
    // was.
    IProcController::ToolPassStart start = IProcController::startToolPass(_args, isAdminRun());
    if (!start.process) {
        message(start.startError, kOptRunLogWindowNow);
        if (start.rooted) {
            // A refused start counts as the user's stop.
            _processFinishedByReason = kReasonUser;
            return false;
        }
        if (!start.reason.isEmpty())
            message(start.reason, kOptRunLogWindowNow);
        _parser.addProcessStatus(wesErrors);
        return false;
    }
    std::unique_ptr<platform::Process> process = std::move(start.process);
    _passRooted = start.rooted;
    // Ownership becomes shared because the project receives the same process through
    // setWorkingProcess.
    _task = std::shared_ptr<platform::Process>(std::move(process));
    m_synchron->setWorkingProcess(_task);
    setExecutiveProcess({quint64(_task->pid()), QStringLiteral("rsync3")});
    _watcher = new platform::ProcessWatcher(_task.get(), platform::ProcessWatcher::Output::Read, this);
    connect(_watcher, &platform::ProcessWatcher::readyReadStandardOutput, this,
            [this](const QByteArray& chunk) { utilOutputProcess2(chunk, false); });
    connect(_watcher, &platform::ProcessWatcher::readyReadStandardError, this,
            [this](const QByteArray& chunk) { utilOutputProcess2(chunk, true); });
    // The end of the tool has its own handler, apart from the output: startPassProcess only
    // reports that the pass is under way.
    connect(_watcher, &platform::ProcessWatcher::finished, this, &ISynchronProcController::onToolFinished);
    return true;
}

// Both streams go through the same parser, with the flag telling them apart. The indicator is read
// after the chunk is parsed, so it shows the progress that chunk brought.
void ISynchronProcController::utilOutputProcess2(const QByteArray& chunk, bool stdError)
{
    _parser.appendOutput(chunk, stdError);
    if (m_synchron)
        m_synchron->setIndicatorPositionShowNow(_parser.indicatorPosition(), false);
    // A full destination: nothing more can be written, the pass ends now.
    if (_parser.isLastStringOut())
        killTool();
}

void ISynchronProcController::appendOutputFromTaskToolStdErrorGeneralTaskCode(const QByteArray& chunk, qint64,
                                                                              bool stdError, qint64 generalTaskCode)
{
    // Everything except the two cloning codes is treated like the output of a direct pass,
    // including the end on a full destination. Cloning output only moves the indicator here.
    if (generalTaskCode != GTC_CLONING && generalTaskCode != GTC_BOOTABLE_CLONING) {
        utilOutputProcess2(chunk, stdError);
        return;
    }
    // The clone pipeline's steps: the clone parser.
    _parser.appendCloneOutput(chunk, stdError);
    if (m_synchron)
        m_synchron->setIndicatorPositionShowNow(_parser.indicatorPosition(), false);
}

bool ISynchronProcController::startAnalyzePassWithUserRights()
{
    // The refused start is no stop of the user's: the pass goes on as the user.
    _processFinishedByReason = kReasonNone;
    // The failed start may have left an error status behind, which would otherwise colour the
    // result of an analysis that then succeeds.
    _parser.setProcessStatus(wesClear);
    startTask();
    if (!syncTask || !syncTask->isStarted())
        return false;
    message(QVLocalized("The analysis goes on without administrator rights."), kOptRunLogWindowNow);
    emit passStarted(m_pass);
    return true;
}

// Starts the current pass through a task runner instead of a watched process. Success shows only
// in syncTask: callers must test that it exists and isStarted.
void ISynchronProcController::startTask()
{
    ISynchron* project = m_synchron;
    _parser.utilOutputProcessPrepare(m_pass, m_passCount);
    dropTaskRunner();
    // An earlier run-tool run must not take this run's stop.
    dropQVProc();
    _processFinishedByReason = kReasonNone;
    const bool clone = project->synchronType() == kSyncTypeClone;
    if (clone) {
        ISynchronContainer* container = ISynchronContainer::shared();
        // Without a container the clone counts as an ordinary one, GTC_CLONING.
        _generalTaskCode = container && container->isCloneWillBeBootable(project) ? GTC_BOOTABLE_CLONING : GTC_CLONING;
    } else {
        _generalTaskCode = GTC_SYNHRONIZATION;
    }
    _args = prepareTaskArgs();
    // A clone's vector goes to the factory whatever its length, while a synchronisation needs at
    // least three entries. A null runner from either way ends in the message below.
    if (clone) {
        if (_cloneTaskFactory)
            syncTask = _cloneTaskFactory(this, _args, _generalTaskCode);
    } else if (_args.size() >= 3) {
        syncTask = std::make_unique<ITaskWrapperSYNC>(this, _args, 5, _generalTaskCode);
    }
    if (!syncTask) {
        message(QVLocalized("Tool RSYNC not started"), kOptRunLogWindowNow);
        return;
    }
    // Only this runner type takes the project. For a runner of another type the cast gives null
    // and the step is skipped.
    if (auto* runner = dynamic_cast<ITaskWrapperSYNC*>(syncTask.get()))
        runner->setProject(project);
    // Set before the start, so that the parser knows of the pending post-processing when the first
    // output arrives.
    _parser.setPostProcessPending(project->isPostProcess());
    syncTask->startProcess();
    if (syncTask->isStarted()) {
        if (!project->isInState(kSyncOperationAnalyze)) {
            project->printStartStatisticToLog();
            // value(0) yields an empty string for an empty vector, where first() would not be
            // allowed; a clone's vector has not been checked for length.
            const QString line = platform::ProcessRunner::commandLineForLog(_args.value(0), _args.mid(1));
            message((clone || isAdminRun()) ? QStringLiteral("command line: sudo %1").arg(line)
                                            : QStringLiteral("command line: %1").arg(line),
                    kOptRunFullLog);
        }
        setExecutiveProcess({quint64(syncTask->processId()), QStringLiteral("rsync3")});
    }
    if (syncTask->isTerminatedByClonePreparer())
        _parser.setProcessStatus(wesWarnings);
    // Read after startProcess, as the runner may already have been stopped during the start.
    // processProject then ends the run, even if the runner says it started.
    if (syncTask->isTerminatedByUser())
        _processFinishedByReason = kReasonUser;
}

// Runs a step that may wait, with both the mounter and root's commands letting events in for as
// long as the two guards live. The step's result is passed through unchanged; a stop that arrived
// meanwhile is not part of it, so callers test the reason themselves.
bool ISynchronProcController::runMountStep(const std::function<bool()>& step)
{
    const CVolumeMounter::LetEventsIn letEventsIn;
    const IProcController::RootedWaitsLetEventsIn rootedWaits(&IDiskImageToolRunner::runLettingEventsIn);
    // The old value is kept for nested steps: when an inner step ends inside an outer one, the
    // flag goes back to true, and only the outermost step sets it to false.
    const bool before = std::exchange(_mountStepWaits, true);
    const bool done = step();
    _mountStepWaits = before;
    return done;
}

// False can mean a missing folder, no project or a stop during the look; the reason tells the last
// apart. The second side is not looked at when the first is missing.
bool ISynchronProcController::areBothFoldersThere()
{
    ISynchron* project = m_synchron;
    // A stop while root looks at one side starts no look at the other.
    const IProcController::RootedStepsEndOnStop endOnStop([this] { return _processFinishedByReason == kReasonUser; });
    return project && runMountStep([project] { return project->isFirstFolderEnabled() && project->isSecondFolderEnabled(); });
}
