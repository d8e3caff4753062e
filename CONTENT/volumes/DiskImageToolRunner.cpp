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
    auto* watcher = new platform::ProcessWatcher(std::move(process), platform::ProcessWatcher::Output::Read);
    auto collected = std::make_shared<DiskImageToolResult>();
    QObject::connect(watcher, &platform::ProcessWatcher::readyReadStandardOutput, watcher,
                     [collected](const QByteArray& chunk) { collected->out += chunk; });
    QObject::connect(watcher, &platform::ProcessWatcher::readyReadStandardError, watcher,
                     [collected](const QByteArray& chunk) { collected->err += chunk; });
    QObject::connect(watcher, &platform::ProcessWatcher::finished, watcher,
                     [watcher, collected, finished](const platform::ProcessResult& end) {
                         setEnd(end, collected.get());
                         if (finished)
                             finished(*collected);
                         watcher->deleteLater();
                     });
}
