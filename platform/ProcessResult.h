#pragma once
// How a child process ended: a normal exit with its code, or death by a signal.
#include <QMetaType>
#include <QString>

namespace platform {

struct ProcessResult {
    enum class End {
        NotEnded, // still running, or not waited for yet
        Exited,   // exited normally: exitCode holds the code
        Signaled, // killed by a signal: signalNumber holds it
        Lost,     // its status can no longer be had (handed to the reaper, or reaped by someone else)
    };

    End end = End::NotEnded;
    int exitCode = -1;
    int signalNumber = 0;

    // Only a normal exit with code 0 counts as success.
    bool success() const { return end == End::Exited && exitCode == 0; }
    bool hasEnded() const { return end != End::NotEnded; }
    bool exitedNormally() const { return end == End::Exited; }
    bool killedBySignal() const { return end == End::Signaled; }

    // "exit code 3", "killed by signal 9 (SIGKILL)"... for logs and messages.
    QString describe() const;

    static ProcessResult exited(int code);
    static ProcessResult signaled(int signalNumber);
    static ProcessResult lost();
    // From a status word of waitpid().
    static ProcessResult fromWaitStatus(int status);

    bool operator==(const ProcessResult&) const = default;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::ProcessResult)
