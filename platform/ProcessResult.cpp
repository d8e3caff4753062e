/*
 * Turns a waitpid() status word into a result and a result into text; each factory leaves the
 * fields of other ends at their defaults, so equal ends compare equal.
 */
#include "ProcessResult.h"

#include <cstring>
#include <sys/wait.h>

namespace platform {

QString ProcessResult::describe() const
{
    switch (end) {
    case End::NotEnded:
        return QStringLiteral("still running");
    case End::Exited:
        return QStringLiteral("exit code %1").arg(exitCode);
    case End::Signaled: {
        // Gives "KILL" for 9, without the SIG, and null for a number that has no abbreviation.
        const char* abbrev = ::sigabbrev_np(signalNumber);
        if (abbrev)
            return QStringLiteral("killed by signal %1 (SIG%2)").arg(signalNumber).arg(QString::fromLatin1(abbrev));
        return QStringLiteral("killed by signal %1").arg(signalNumber);
    }
    case End::Lost:
        return QStringLiteral("exit status unknown");
    }
    return {};
}

ProcessResult ProcessResult::exited(int code)
{
    ProcessResult r;
    r.end = End::Exited;
    r.exitCode = code;
    return r;
}

ProcessResult ProcessResult::signaled(int signalNumber)
{
    ProcessResult r;
    r.end = End::Signaled;
    r.signalNumber = signalNumber;
    return r;
}

ProcessResult ProcessResult::lost()
{
    ProcessResult r;
    r.end = End::Lost;
    return r;
}

ProcessResult ProcessResult::fromWaitStatus(int status)
{
    // Status 0x0300 becomes exit code 3, status 9 signal 9.
    if (WIFEXITED(status))
        return exited(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return signaled(WTERMSIG(status));
    // A stop or continue status would also become Lost, and hasEnded() true.
    return lost();
}

} // namespace platform
