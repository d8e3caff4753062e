#include "DiskImageToolRunner.h"

#include "platform/Bundle.h"
#include "platform/ProcessRunner.h"
#include "platform/SecretWipe.h"

#include <QObject>

#include <memory>

namespace {

platform::ProcessRequest specForCall(const QString& program, const DiskImageToolCall& call)
{
    platform::ProcessRequest procRequest(program, call.arguments);
    procRequest.outputMode = call.mergedOutput ? platform::ProcessRequest::OutputMode::Merged
                                        : platform::ProcessRequest::OutputMode::Separate;
    procRequest.standardInput = platform::unsharedCopy(call.input);
    return procRequest;
}

void setEnd(const platform::ProcessResult& end, DiskImageToolResult* result)
{
    result->exited = end.exitedNormally();
    result->exitCode = end.exitedNormally() ? end.exitCode : -1;
}

} // namespace

DiskImageToolRunner::DiskImageToolRunner(const QString& program)
    : m_program(program.isEmpty() ? bundleToolPath() : program)
{
}

QString DiskImageToolRunner::bundleToolPath()
{
    const QString path = platform::Bundle::main().pathForResource(QStringLiteral("hdiutil"));
    return path.isEmpty() ? platform::Bundle::main().resourcePath() + QStringLiteral("/hdiutil") : path;
}

DiskImageToolResult DiskImageToolRunner::run(const DiskImageToolCall& call)
{
    // On the main thread, once its event loop runs, the window goes on drawing while the tool works
    // (letting go of a busy volume takes it half a minute): the tool runs on its own and its end is
    // awaited in a local event loop that takes no user input; once the wait lasts, the status line
    // says what it is for. Before the loop runs (start-up) and on other threads it is waited for.
    if (waitsWithoutBlocking())
        return awaitWithoutBlocking(call, [this, &call](const Finished& finished) { start(call, finished); });
    platform::ProcessRequest procRequest = specForCall(m_program, call);
    const platform::RunResult run = platform::ProcessRunner::run(procRequest);
    platform::wipeSecret(procRequest.standardInput);
    DiskImageToolResult result;
    result.startError = run.startError;
    result.out = run.out;
    result.err = run.err;
    setEnd(run.result, &result);
    return result;
}

void DiskImageToolRunner::start(const DiskImageToolCall& call, Finished finished)
{
    platform::ProcessRequest procRequest = specForCall(m_program, call);
    platform::Process::StartError error;
    std::unique_ptr<platform::Process> process = platform::ProcessRunner::start(procRequest, &error);
    platform::wipeSecret(procRequest.standardInput);
    if (!process) {
        DiskImageToolResult result;
        result.startError = error.text.isEmpty() ? QStringLiteral("Cannot start %1").arg(m_program) : error.text;
        if (finished)
            finished(result);
        return;
    }
    platform::ProcessRunner::collect(std::move(process), [finished](const platform::RunResult& run) {
        DiskImageToolResult result;
        result.out = run.out;
        result.err = run.err;
        setEnd(run.result, &result);
        if (finished)
            finished(result);
    });
}
