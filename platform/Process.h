#pragma once
// One started child process: its pid and process group, our ends of its pipes, and a pidfd through
// which its end is seen. We only ever wait on this pid, never on "any child".
// Waiting and signalling may be called from any thread; the descriptor calls belong to one owner.
#include "ProcessResult.h"
#include "ProcessRequest.h"

#include <QString>

#include <memory>
#include <mutex>
#include <sys/types.h>

namespace platform {

class Process {
public:
    struct StartError {
        int code = 0; // errno value
        QString text; // "Cannot start <program>: No such file or directory"
    };

    // Starts the program without a shell. Null, with the reason in *error, when it cannot be
    // started; nothing is left behind then (no child, no zombie, no descriptor).
    static std::unique_ptr<Process> start(const ProcessRequest& procRequest, StartError* error = nullptr);

    // Closes our descriptors. A child not reaped yet goes to the ChildReaper: dropping a Process
    // neither blocks nor kills.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return m_pid; }
    // The group that terminate(), kill() and stop() signal: pid() when the child leads a group of
    // its own, 0 when it shares ours (then only the child itself is signalled).
    pid_t processGroup() const { return m_processGroup; }

    // Our ends of the pipes; -1 when there is none (merged, redirected, taken or closed).
    // They are blocking; whoever reads them may switch them to non-blocking.
    int stdinFd() const { return m_stdin; }
    int stdoutFd() const { return m_stdout; }
    int stderrFd() const { return m_stderr; }
    // Readable once the child has ended; -1 when the kernel offers no pidfds.
    int pidFd() const { return m_pidfd; }

    // Hand a descriptor over to the caller, who then closes it.
    int takeStdinFd();
    int takeStdoutFd();
    int takeStderrFd();
    void closeStandardInput();
    void closeStandardOutput();
    void closeStandardError();

    // Reaps the child when it has ended; NotEnded while it runs.
    ProcessResult tryWait();
    // Waits up to timeoutMs (-1: without limit) for the end and reaps; NotEnded on timeout.
    ProcessResult wait(int timeoutMs = -1);
    // True once the child has been reaped or handed over; result() then holds its end.
    bool isReaped() const;
    ProcessResult result() const;

    // Signal the whole group (see processGroup()). False once the child has been reaped: its
    // group id may belong to someone else then.
    bool sendSignal(int signalNumber);
    bool terminate(); // SIGTERM
    bool kill();      // SIGKILL
    // SIGTERM to the group, up to graceMs for the child to end, SIGKILL to the group (what is left
    // of it), and only then reaps the child: while it is an unreaped zombie its group id cannot be
    // reused, so the group kill cannot hit anyone else.
    ProcessResult stop(int graceMs = 3000);

    // Gives the child up to the ChildReaper, which reaps it once it ends. Our descriptors stay
    // open; result() says Lost from now on.
    void detach();
    bool isDetached() const;

    QString commandLineForLog() const { return m_commandLine; }

private:
    enum class State { Running, Reaped, Detached };

    Process() = default;
    bool hasEndedWithoutReaping();
    bool awaitEnd(int timeoutMs, bool reap);
    static int takeFd(int& fd);
    static void closeFd(int& fd);

    pid_t m_pid = -1;
    pid_t m_processGroup = 0;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    int m_pidfd = -1;
    QString m_commandLine;

    mutable std::mutex m_lock;
    State m_state = State::Running;
    ProcessResult m_result;
};

// Gives a pipe a buffer of up to bytes (at most what the system allows one pipe), so that the
// program writing into it can run ahead of the one reading instead of taking turns with it every
// 64 KB. Best effort: false when the pipe keeps its size (not a pipe, or the user's allowance of
// pipe memory is used up), which only costs speed.
bool widenPipe(int fd, int bytes = 1 << 20);

} // namespace platform
