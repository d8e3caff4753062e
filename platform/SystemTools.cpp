/*
 * Finds a system tool by its bare name in a fixed list of folders and runs it with both output
 * streams merged. run reports the command line to the logger, if one is set, before the start;
 * outputText turns the result into one text to show.
 */
#include "SystemTools.h"

#include <QFile>

#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

std::mutex g_loggerLock;
SystemTools::Logger g_logger;

} // namespace

QStringList SystemTools::folders()
{
    return {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"), QStringLiteral("/bin")};
}

QString SystemTools::path(const QString& name)
{
    // A slash could lead out of the listed folders.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    for (const QString& folder : folders()) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
            return candidate;
    }
    return {};
}

RunResult SystemTools::run(const QString& name, const QStringList& arguments, const QByteArray& input, int timeoutMs)
{
    const QString program = path(name);
    if (program.isEmpty()) {
        // A missing tool looks like a run that failed to start, so callers need no separate case.
        RunResult missing;
        missing.startError = QStringLiteral("The tool %1 is not installed").arg(name);
        missing.startErrorCode = ENOENT;
        return missing;
    }
    ProcessRequest procRequest(program, arguments);
    procRequest.outputMode = ProcessRequest::OutputMode::Merged;
    // LC_ALL overrides the other locale variables, so messages come untranslated.
    procRequest.setEnv(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    procRequest.standardInput = input;
    {
        // Held while the logger runs, so a logger must not call run or setLogger: the mutex is not
        // recursive.
        std::lock_guard<std::mutex> lock(g_loggerLock);
        if (g_logger)
            g_logger(procRequest.commandLineForLog());
    }
    return ProcessRunner::run(procRequest, timeoutMs);
}

void SystemTools::setLogger(Logger logger)
{
    std::lock_guard<std::mutex> lock(g_loggerLock);
    g_logger = std::move(logger);
}

QString SystemTools::outputText(const RunResult& result)
{
    if (!result.started())
        return result.startError;
    QString text = QString::fromLocal8Bit(result.out).trimmed();
    // The note goes on a line of its own below any output gathered before the stop.
    if (result.timedOut)
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("(stopped: it took too long)");
    if (text.isEmpty() && !result.result.success())
        text = result.result.describe();
    return text;
}

} // namespace platform
