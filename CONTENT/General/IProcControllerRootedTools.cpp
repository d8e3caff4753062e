#include "IProcController.h"

#include "IProcControllerRootedRun.h"
#include "QVAdminRights.h"

#include "platform/Bundle.h"
#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"
#include "platform/RootSession.h"
#include "platform/SecretWipe.h"
#include "platform/Sudo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<qint32> g_lastProcessResult{0};
std::atomic<qint32> g_terminationReason{kRootedToolReasonNone};
// The wait of the innermost RootedWaitsLetEventsIn; null: the rooted operations block.
std::atomic<IProcController::EventsInWait> g_eventsInWait{nullptr};
// The question of this thread's innermost RootedStepsEndOnStop; null: nothing stops its steps.
thread_local const std::function<bool()>* t_stepStopped = nullptr;

// Runs a rooted step that blocks until its tool has ended: on the main thread, inside a
// RootedWaitsLetEventsIn, off it while the main thread's events come in; anywhere else here. The
// work owns all it uses (the wait may end before it). False when the wait ended before the work had
// run to its end.
bool runBlockingStep(const QString& tool, const std::function<void()>& work)
{
    const IProcController::EventsInWait wait = g_eventsInWait.load();
    const QCoreApplication* app = QCoreApplication::instance();
    if (!wait || !app || QThread::currentThread() != app->thread()) {
        work();
        return true;
    }
    return wait(QStringLiteral("Waiting for the administrator's tool: %1...").arg(QFileInfo(tool).fileName()), work);
}

// Obtains the rights and builds the ProcessRequest of one privileged start; the rights are freed again once
// the ProcessRequest carries them. Status as executeRootedToolArguments answers it.
qint32 prepareRootedRequest(const QStringList& arguments, IProcController::RootedStreams streams,
                         const QByteArray& standardInput, platform::ProcessRequest* procRequest)
{
    g_terminationReason = kRootedToolReasonNone;
    QVAdminRights& rights = QVAdminRights::shared();
    if (!rights.authorize()) {
        rights.release();
        g_terminationReason = kRootedToolReasonNotAuthorized;
        g_lastProcessResult = kLastProcessResultNoRights;
        return kRootedToolNotAuthorized;
    }

    *procRequest = platform::ProcessRequest(arguments.value(0), arguments.mid(1));
    switch (streams) {
    case IProcController::RootedStreams::Separate:
        procRequest->outputMode = platform::ProcessRequest::OutputMode::Separate;
        break;
    case IProcController::RootedStreams::Joined:
    case IProcController::RootedStreams::None:
        procRequest->outputMode = platform::ProcessRequest::OutputMode::Merged;
        break;
    case IProcController::RootedStreams::OutputOnly:
        procRequest->outputMode = platform::ProcessRequest::OutputMode::ErrorToParent;
        break;
    }
    procRequest->standardInput = standardInput;

    // A tool that cannot be executed is told apart from missing rights before anything runs.
    const QString tool = platform::Sudo::resolveProgram(*procRequest);
    if (tool.isEmpty()) {
        rights.release();
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return errAuthorizationToolExecuteFailure;
    }
    procRequest->program = tool;

    const bool applied = rights.applyTo(*procRequest);
    rights.release();
    if (!applied) {
        platform::wipeSecret(procRequest->standardInput);
        g_terminationReason = kRootedToolReasonNotAuthorized;
        g_lastProcessResult = kLastProcessResultNoRights;
        return kRootedToolNotAuthorized;
    }
    return kRootedToolStarted;
}

// Starts a prepared ProcessRequest; with no streams wanted, both go to /dev/null.
std::unique_ptr<platform::Process> startRooted(platform::ProcessRequest& procRequest, IProcController::RootedStreams streams)
{
    int nullFd = -1;
    if (streams == IProcController::RootedStreams::None) {
        nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nullFd < 0) {
            platform::wipeSecret(procRequest.standardInput);
            return nullptr;
        }
        procRequest.standardOutputFd = nullFd;
    }
    std::unique_ptr<platform::Process> process = platform::Process::start(procRequest);
    if (nullFd >= 0)
        ::close(nullFd);
    platform::wipeSecret(procRequest.standardInput);
    return process;
}

// The run's rooted helper, when one serves this user (who is not root).
std::shared_ptr<platform::RootSession> servingSession()
{
    std::shared_ptr<platform::RootSession> session = platform::RootSession::current();
    return session && session->isAlive() && ::geteuid() != 0 ? session : nullptr;
}

// Takes the helper's answer; false when the helper is gone, and the operation obtains the rights on
// its own.
bool takeSessionAnswer(const platform::RootSession& session, platform::RunResult run, iproc::RootedRun* rooted)
{
    rooted->run = std::move(run);
    rooted->started = rooted->run.started();
    if (rooted->started)
        return true;
    if (session.isAlive()) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return true;
    }
    rooted->run = {};
    return false;
}

// Obtains the rights and starts the tool on its own; its end reaches `finished` on this thread's
// event loop, or at once when it did not start.
void startPrepared(const QStringList& arguments, const QByteArray& input,
                   const IProcController::RootedFinished& finished)
{
    platform::ProcessRequest procRequest;
    if (prepareRootedRequest(arguments, IProcController::RootedStreams::Separate, input, &procRequest)
        != kRootedToolStarted) {
        finished(platform::RunResult(), false);
        return;
    }
    platform::Process::StartError error;
    std::unique_ptr<platform::Process> process = platform::ProcessRunner::start(procRequest, &error);
    platform::wipeSecret(procRequest.standardInput);
    if (!process) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        platform::RunResult run;
        run.startError = error.text.isEmpty() ? QStringLiteral("Cannot start %1").arg(arguments.value(0)) : error.text;
        run.startErrorCode = error.code;
        finished(run, false);
        return;
    }
    platform::ProcessRunner::collect(std::move(process),
                                     [finished](const platform::RunResult& run) { finished(run, true); });
}

// One request to the run's rooted helper, served on a thread of its own.
struct SessionRequest {
    std::shared_ptr<platform::RootSession> session;
    QStringList arguments;
    QByteArray input; // storage of its own, wiped once the request is over
    platform::RunResult answer;
};

} // namespace

namespace iproc {

RootedRun runRooted(const QStringList& arguments, const QByteArray& input)
{
    RootedRun rooted;
    const QString tool = arguments.value(0);
    // What the step works with is its own: a wait ended early leaves it to the step's thread.
    struct Step {
        std::shared_ptr<platform::RootSession> session;
        QStringList arguments;
        QByteArray input;
        platform::ProcessRequest procRequest;
        platform::RunResult answer;
    };
    const auto step = std::make_shared<Step>();
    const auto waitEndedFirst = [&rooted, &tool] {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        rooted.run.startError = QStringLiteral("The wait for %1 as root was ended before the tool ended").arg(tool);
        return rooted;
    };
    // The run was stopped (or the program quits) while an earlier step waited: nothing more starts.
    if (IProcController::isRootedStepStopped()) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        rooted.run.startError = QStringLiteral("%1 was not started as root: the run was stopped").arg(tool);
        return rooted;
    }
    // A run's rooted helper serves its operations without asking for the rights again.
    if (const std::shared_ptr<platform::RootSession> session = servingSession()) {
        g_terminationReason = kRootedToolReasonNone;
        step->session = session;
        step->arguments = arguments;
        step->input = platform::unsharedCopy(input);
        const bool ran = runBlockingStep(tool, [step] {
            step->answer = step->session->run(step->arguments, step->input);
            platform::wipeSecret(step->input);
        });
        if (!ran)
            return waitEndedFirst();
        if (takeSessionAnswer(*session, std::move(step->answer), &rooted))
            return rooted;
    }
    if (prepareRootedRequest(arguments, IProcController::RootedStreams::Separate, input, &step->procRequest)
        != kRootedToolStarted)
        return rooted;
    const bool ran = runBlockingStep(tool, [step] {
        step->answer = platform::ProcessRunner::run(step->procRequest);
        platform::wipeSecret(step->procRequest.standardInput);
    });
    if (!ran)
        return waitEndedFirst();
    rooted.run = std::move(step->answer);
    if (!rooted.run.started()) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return rooted;
    }
    rooted.started = true;
    return rooted;
}

} // namespace iproc

// ---- Tools as root

std::unique_ptr<platform::Process> IProcController::runRootedToolWithArgsArray(const QStringList& arguments,
                                                                               bool withOutput, bool* started)
{
    const RootedStreams streams = withOutput ? RootedStreams::Joined : RootedStreams::None;
    platform::ProcessRequest procRequest;
    const qint32 lastResult = g_lastProcessResult;
    const qint32 status = prepareRootedRequest(arguments, streams, QByteArray(), &procRequest);
    // Only the second form reports through the last process result.
    g_lastProcessResult = lastResult;
    if (status != kRootedToolStarted)
        return nullptr;
    std::unique_ptr<platform::Process> process = startRooted(procRequest, streams);
    if (!process) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return nullptr;
    }
    if (started)
        *started = true;
    return process;
}

qint32 IProcController::executeRootedToolArguments(const QStringList& arguments, RootedStreams streams,
                                                   std::unique_ptr<platform::Process>* process,
                                                   const QByteArray& standardInput)
{
    g_lastProcessResult = 0;
    platform::ProcessRequest procRequest;
    const qint32 status = prepareRootedRequest(arguments, streams, standardInput, &procRequest);
    if (status != kRootedToolStarted)
        return status;
    std::unique_ptr<platform::Process> started = startRooted(procRequest, streams);
    if (!started) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return errAuthorizationToolExecuteFailure;
    }
    if (process)
        *process = std::move(started);
    return kRootedToolStarted; // a process nobody took is reaped once it ends
}

platform::RunResult IProcController::runRootedToolWaiting(const QStringList& arguments, const QByteArray& input,
                                                          bool* started)
{
    const iproc::RootedRun rooted = iproc::runRooted(arguments, input);
    if (started)
        *started = rooted.started;
    return rooted.run;
}

void IProcController::startRootedTool(const QStringList& arguments, const QByteArray& input, RootedFinished finished)
{
    if (isRootedStepStopped()) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        platform::RunResult run;
        run.startError = QStringLiteral("%1 was not started as root: the run was stopped").arg(arguments.value(0));
        finished(run, false);
        return;
    }
    const std::shared_ptr<platform::RootSession> session = servingSession();
    if (!session) {
        startPrepared(arguments, input, finished);
        return;
    }
    g_terminationReason = kRootedToolReasonNone;
    // The helper blocks whoever it serves until the tool has ended, so it is asked from a thread of
    // its own. The session takes one request at a time: whoever else asks it meanwhile (another
    // rooted operation of this thread's event loop, say) waits for this one's answer, and the
    // request keeps the session alive although the run that opened it may end meanwhile.
    auto request = std::make_shared<SessionRequest>();
    request->session = session;
    request->arguments = arguments;
    request->input = platform::unsharedCopy(input);
    QThread* worker = QThread::create(
        [request] { request->answer = request->session->run(request->arguments, request->input); });
    auto* receiver = new QObject;
    QObject::connect(worker, &QThread::finished, receiver, [worker, receiver, request, finished] {
        worker->wait();
        worker->deleteLater();
        receiver->deleteLater();
        iproc::RootedRun rooted;
        if (takeSessionAnswer(*request->session, std::move(request->answer), &rooted)) {
            platform::wipeSecret(request->input);
            finished(rooted.run, rooted.started);
            return;
        }
        // The helper is gone: this operation obtains the rights on its own.
        startPrepared(request->arguments, request->input, finished);
        platform::wipeSecret(request->input);
    });
    worker->start();
}

QString IProcController::rootHelperPath()
{
    return platform::Bundle::main().resourcePath() + QStringLiteral("/rootrun");
}

std::shared_ptr<platform::RootSession> IProcController::openRootSession(QString* error)
{
    if (::geteuid() == 0)
        return nullptr;
    platform::ProcessRequest procRequest;
    const qint32 lastResult = g_lastProcessResult;
    const qint32 status = prepareRootedRequest({rootHelperPath(), QStringLiteral("session")}, RootedStreams::OutputOnly,
                                               QByteArray(), &procRequest);
    g_lastProcessResult = lastResult;
    if (status != kRootedToolStarted) {
        if (error)
            *error = status == kRootedToolNotAuthorized ? QStringLiteral("Authorization Error!")
                                                        : QStringLiteral("the rooted helper cannot be run");
        return nullptr;
    }
    // sudo may take its time (a password checked, a slow login service) before the helper says it runs.
    struct Start {
        platform::ProcessRequest procRequest;
        std::shared_ptr<platform::RootSession> session;
        QString error;
    };
    const auto start = std::make_shared<Start>();
    start->procRequest = std::move(procRequest);
    const bool ran = runBlockingStep(rootHelperPath(), [start] {
        start->session = platform::RootSession::start(std::move(start->procRequest), &start->error);
    });
    if (error)
        *error = ran ? start->error : QStringLiteral("the wait for the rooted helper was ended before it started");
    return ran ? start->session : nullptr;
}

IProcController::RootedStepsEndOnStop::RootedStepsEndOnStop(std::function<bool()> stopped)
    : _stopped(std::move(stopped))
    , _outer(t_stepStopped)
{
    t_stepStopped = &_stopped;
}

IProcController::RootedStepsEndOnStop::~RootedStepsEndOnStop() { t_stepStopped = _outer; }

bool IProcController::isRootedStepStopped() { return t_stepStopped && *t_stepStopped && (*t_stepStopped)(); }

IProcController::RootedWaitsLetEventsIn::RootedWaitsLetEventsIn(EventsInWait wait)
    : _outer(g_eventsInWait.exchange(wait))
{
}

IProcController::RootedWaitsLetEventsIn::~RootedWaitsLetEventsIn()
{
    g_eventsInWait = _outer;
}

IProcController::ToolPassStart IProcController::startToolPass(const QStringList& arguments, bool rooted,
                                                              const QList<int>& inheritedFds)
{
    ToolPassStart start;
    start.rooted = rooted;
    if (rooted) {
        QStringList command = arguments;
        // sudo passes no descriptor on: a lock the tool must hold is taken over by the rooted helper,
        // which then becomes the tool.
        if (!inheritedFds.isEmpty() && ::geteuid() != 0) {
            const int fd = inheritedFds.first();
            const QString lockPath = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
            command = QStringList{rootHelperPath(), QStringLiteral("hold"), QString::number(::getpid()),
                                  QString::number(fd), lockPath, QStringLiteral("--")}
                      + arguments;
        }
        const qint32 lastResult = g_lastProcessResult;
        const qint32 status = executeRootedToolArguments(command, RootedStreams::Separate, &start.process);
        g_lastProcessResult = lastResult;
        if (status != kRootedToolStarted)
            start.process.reset();
        if (!start.process)
            start.startError = g_terminationReason == kRootedToolReasonNotAuthorized
                ? QStringLiteral("Authorization Error!")
                : QStringLiteral("RSYNC starting Error!");
        return start;
    }
    platform::ProcessRequest request(arguments.first(), arguments.mid(1));
    request.outputMode = platform::ProcessRequest::OutputMode::Separate;
    request.inheritedFds = inheritedFds;
    platform::Process::StartError error;
    start.process = platform::ProcessRunner::start(request, &error);
    if (!start.process) {
        start.startError = QStringLiteral("RSYNC starting Error!");
        start.reason = error.text;
    }
    return start;
}

bool IProcController::killRootedProcessGroup(pid_t group)
{
    if (group <= 0)
        return false;
    // No file operation: the last process result stays as it was.
    const qint32 lastResult = g_lastProcessResult;
    const iproc::RootedRun run = iproc::runRooted(
        {QStringLiteral("/bin/kill"), QStringLiteral("-KILL"), QStringLiteral("--"), QStringLiteral("-%1").arg(group)});
    g_lastProcessResult = lastResult;
    return run.started;
}

qint32 IProcController::runRootedToolTerminationReason() { return g_terminationReason; }

qint32 IProcController::lastProcessResult() { return g_lastProcessResult; }

void IProcController::setLastProcessResult(qint32 result) { g_lastProcessResult = result; }

ExecutiveProcess IProcController::executiveProcessOfRootedTool(const platform::Process& process)
{
    ExecutiveProcess executive;
    if (process.pid() <= 0)
        return executive;
    const pid_t tool = platform::Sudo::toolProcess(process.pid());
    executive.pid = quint64(tool);
    platform::ProcessRecord record;
    if (platform::ProcessTable::readOne(tool, &record))
        executive.pname = record.name;
    return executive;
}
