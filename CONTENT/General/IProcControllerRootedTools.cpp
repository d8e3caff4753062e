#include "IProcController.h"

#include "IProcControllerRootedRun.h"
#include "QVAdminRights.h"

#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"
#include "platform/SecretWipe.h"
#include "platform/Sudo.h"

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<qint32> g_lastProcessResult{0};
std::atomic<qint32> g_terminationReason{kRootedToolReasonNone};

// Obtains the rights and builds the ProcessSpec of one privileged start; the rights are freed again once
// the ProcessSpec carries them. Status as executeRootedToolArguments answers it.
qint32 prepareRootedSpec(const QStringList& arguments, IProcController::RootedStreams streams,
                         const QByteArray& standardInput, platform::ProcessSpec* procSpec)
{
    g_terminationReason = kRootedToolReasonNone;
    QVAdminRights& rights = QVAdminRights::shared();
    if (!rights.authorize()) {
        rights.release();
        g_terminationReason = kRootedToolReasonNotAuthorized;
        g_lastProcessResult = kLastProcessResultNoRights;
        return kRootedToolNotAuthorized;
    }

    *procSpec = platform::ProcessSpec(arguments.value(0), arguments.mid(1));
    switch (streams) {
    case IProcController::RootedStreams::Separate:
        procSpec->outputMode = platform::ProcessSpec::OutputMode::Separate;
        break;
    case IProcController::RootedStreams::Joined:
    case IProcController::RootedStreams::None:
        procSpec->outputMode = platform::ProcessSpec::OutputMode::Merged;
        break;
    case IProcController::RootedStreams::OutputOnly:
        procSpec->outputMode = platform::ProcessSpec::OutputMode::ErrorToParent;
        break;
    }
    procSpec->standardInput = standardInput;

    // A tool that cannot be executed is told apart from missing rights before anything runs.
    const QString tool = platform::Sudo::resolveProgram(*procSpec);
    if (tool.isEmpty()) {
        rights.release();
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return errAuthorizationToolExecuteFailure;
    }
    procSpec->program = tool;

    const bool applied = rights.applyTo(*procSpec);
    rights.release();
    if (!applied) {
        platform::wipeSecret(procSpec->standardInput);
        g_terminationReason = kRootedToolReasonNotAuthorized;
        g_lastProcessResult = kLastProcessResultNoRights;
        return kRootedToolNotAuthorized;
    }
    return kRootedToolStarted;
}

// Starts a prepared ProcessSpec; with no streams wanted, both go to /dev/null.
std::unique_ptr<platform::Process> startRooted(platform::ProcessSpec& procSpec, IProcController::RootedStreams streams)
{
    int nullFd = -1;
    if (streams == IProcController::RootedStreams::None) {
        nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nullFd < 0) {
            platform::wipeSecret(procSpec.standardInput);
            return nullptr;
        }
        procSpec.standardOutputFd = nullFd;
    }
    std::unique_ptr<platform::Process> process = platform::Process::start(procSpec);
    if (nullFd >= 0)
        ::close(nullFd);
    platform::wipeSecret(procSpec.standardInput);
    return process;
}

} // namespace

namespace iproc {

RootedRun runRooted(const QStringList& arguments, const QByteArray& input)
{
    RootedRun rooted;
    platform::ProcessSpec procSpec;
    if (prepareRootedSpec(arguments, IProcController::RootedStreams::Separate, input, &procSpec) != kRootedToolStarted)
        return rooted;
    rooted.run = platform::ProcessRunner::run(procSpec);
    platform::wipeSecret(procSpec.standardInput);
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
    platform::ProcessSpec procSpec;
    const qint32 lastResult = g_lastProcessResult;
    const qint32 status = prepareRootedSpec(arguments, streams, QByteArray(), &procSpec);
    // Only the second form reports through the last process result.
    g_lastProcessResult = lastResult;
    if (status != kRootedToolStarted)
        return nullptr;
    std::unique_ptr<platform::Process> process = startRooted(procSpec, streams);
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
    platform::ProcessSpec procSpec;
    const qint32 status = prepareRootedSpec(arguments, streams, standardInput, &procSpec);
    if (status != kRootedToolStarted)
        return status;
    std::unique_ptr<platform::Process> started = startRooted(procSpec, streams);
    if (!started) {
        g_terminationReason = kRootedToolReasonExecuteFailed;
        return errAuthorizationToolExecuteFailure;
    }
    if (process)
        *process = std::move(started);
    return kRootedToolStarted; // a process nobody took is reaped once it ends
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
