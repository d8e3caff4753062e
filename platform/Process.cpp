#include "Process.h"

#include "ErrorText.h"

#include "ChildReaper.h"
#include "FileNameBytes.h"
#include "ProcessRunner.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Writing to a child that closed its standard input must give EPIPE, not kill the program. The
// child gets the default disposition back (POSIX_SPAWN_SETSIGDEF).
void ignoreSigpipeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current = {};
        if (::sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return; // somebody installed a handler of their own: leave it
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
    });
}

// A descriptor closed when it goes out of scope unless released.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// The child's descriptors are moved to lowFree or above first, so that none of them can be
// overwritten by the dup2 onto 0, 1, 2 (and the inherited 3, 4, ...) before it has been used.
int copyAbove(int fd, int lowFree)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, lowFree);
}

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

bool raiseAbove(UniqueFd& fd, int lowFree)
{
    if (fd.get() >= lowFree)
        return true;
    const int raised = copyAbove(fd.get(), lowFree);
    if (raised < 0)
        return false;
    fd.reset(raised);
    return true;
}

// The program's path: as given when it holds a slash, else the first executable match in the PATH
// of the child's environment. Empty or relative PATH entries are skipped: a name must never be
// found in whatever folder we happen to be in.
QByteArray resolveProgram(const QByteArray& program, const QByteArrayList& environment, int* errorCode)
{
    if (program.contains('/'))
        return program;

    QByteArray path;
    bool hasPath = false;
    for (const QByteArray& entry : environment) {
        if (entry.startsWith("PATH=")) {
            path = entry.mid(5);
            hasPath = true;
            break;
        }
    }
    if (!hasPath) {
        char buffer[256] = {};
        const size_t n = ::confstr(_CS_PATH, buffer, sizeof buffer);
        path = (n > 0 && n <= sizeof buffer) ? QByteArray(buffer) : QByteArray("/bin:/usr/bin");
    }

    bool denied = false;
    for (QByteArray dir : path.split(':')) {
        if (!dir.startsWith('/'))
            continue;
        while (dir.size() > 1 && dir.endsWith('/'))
            dir.chop(1);
        const QByteArray candidate = (dir == "/" ? dir : dir + '/') + program;
        struct stat st = {};
        if (::stat(candidate.constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, candidate.constData(), X_OK, AT_EACCESS) == 0)
            return candidate;
        denied = true;
    }
    *errorCode = denied ? EACCES : ENOENT;
    return {};
}

// Writes what the pipe takes now without blocking; false when the reader has gone.
bool writeAvailable(int fd, const QByteArray& bytes, qsizetype& offset)
{
    while (offset < bytes.size()) {
        const size_t chunk = size_t(std::min<qsizetype>(bytes.size() - offset, 1 << 16));
        const ssize_t n = ::write(fd, bytes.constData() + offset, chunk);
        if (n > 0) {
            offset += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return true;
        } else {
            return false;
        }
    }
    return true;
}

// Runs on its own thread: feeds the rest of the input as the child reads it, then closes the pipe.
// It ends by itself once all is written or nobody reads the pipe any more, so it needs no owner.
void feedInput(int fd, QByteArray bytes, qsizetype offset)
{
    while (offset < bytes.size()) {
        pollfd p = {fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p.revents & (POLLERR | POLLNVAL))
            break;
        if (!writeAvailable(fd, bytes, offset))
            break;
    }
    ::close(fd);
}

bool holdsNul(const QByteArray& bytes)
{
    return bytes.contains('\0');
}

class SpawnActions {
public:
    SpawnActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnActions()
    {
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    posix_spawn_file_actions_t* get() { return &m_actions; }
    int rc = 0; // first error of the add calls
    void check(int result)
    {
        if (rc == 0 && result != 0)
            rc = result;
    }
    bool ok() const { return m_ok; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_ok = ::posix_spawnattr_init(&m_attr) == 0; }
    ~SpawnAttributes()
    {
        if (m_ok)
            ::posix_spawnattr_destroy(&m_attr);
    }
    posix_spawnattr_t* get() { return &m_attr; }
    bool ok() const { return m_ok; }

private:
    posix_spawnattr_t m_attr;
    bool m_ok = false;
};

} // namespace

std::unique_ptr<Process> Process::start(const ProcessRequest& procRequest, StartError* error)
{
    ignoreSigpipeOnce();
    // Every start is a good moment to collect children nobody waits for any more.
    ChildReaper::instance().reapFinished();

    auto fail = [&](int code, const QString& what = QString()) -> std::unique_ptr<Process> {
        if (error) {
            error->code = code;
            const QString reason = what.isEmpty() ? errnoText(code) : what;
            error->text = QStringLiteral("Cannot start %1: %2").arg(procRequest.program, reason);
        }
        return nullptr;
    };

    if (procRequest.program.isEmpty())
        return fail(EINVAL, QStringLiteral("no program given"));
    const int inputSources = (procRequest.standardInput.isEmpty() ? 0 : 1) + (procRequest.keepStandardInputOpen ? 1 : 0)
        + (procRequest.standardInputFd >= 0 ? 1 : 0);
    if (inputSources > 1)
        return fail(EINVAL, QStringLiteral("more than one standard input given"));

    // Arguments and environment as C strings; a NUL inside would silently cut them short.
    const QByteArray program = QFile::encodeName(procRequest.program);
    QByteArrayList argumentBytes;
    argumentBytes.append(program);
    for (const QString& argument : procRequest.arguments)
        // A file name that is not UTF-8 goes as its very bytes (FileNameBytes.h).
        argumentBytes.append(fileNameBytes(argument));
    for (const QByteArray& argument : std::as_const(argumentBytes)) {
        if (holdsNul(argument))
            return fail(EINVAL, QStringLiteral("an argument holds a NUL character"));
    }
    for (auto it = procRequest.environmentSet.cbegin(); it != procRequest.environmentSet.cend(); ++it) {
        if (it.key().isEmpty() || it.key().contains(QLatin1Char('=')))
            return fail(EINVAL, QStringLiteral("invalid environment variable name \"%1\"").arg(it.key()));
    }
    const QByteArrayList environment = procRequest.environmentForChild();
    for (const QByteArray& entry : environment) {
        if (holdsNul(entry))
            return fail(EINVAL, QStringLiteral("an environment value holds a NUL character"));
    }

    QByteArray workingDirectory;
    if (!procRequest.workingDirectory.isEmpty()) {
        workingDirectory = QFile::encodeName(procRequest.workingDirectory);
        struct stat st = {};
        if (holdsNul(workingDirectory))
            return fail(EINVAL, QStringLiteral("the working directory holds a NUL character"));
        if (::stat(workingDirectory.constData(), &st) != 0)
            return fail(errno, QStringLiteral("working directory %1: %2").arg(procRequest.workingDirectory, errnoText(errno)));
        if (!S_ISDIR(st.st_mode))
            return fail(ENOTDIR, QStringLiteral("working directory %1: %2").arg(procRequest.workingDirectory, errnoText(ENOTDIR)));
    }

    int lookupError = 0;
    const QByteArray path = resolveProgram(program, environment, &lookupError);
    if (path.isEmpty())
        return fail(lookupError);

    // Descriptors: the child's ends sit at lowFree or above until the spawn moves them into place.
    const int lowFree = 3 + int(procRequest.inheritedFds.size());
    UniqueFd childIn, ourIn, childOut, ourOut, childErr, ourErr;
    std::vector<UniqueFd> childExtra(size_t(procRequest.inheritedFds.size()));

    if (procRequest.keepStandardInputOpen || !procRequest.standardInput.isEmpty()) {
        if (!makePipe(childIn, ourIn) || !raiseAbove(childIn, lowFree))
            return fail(errno);
    } else if (procRequest.standardInputFd >= 0) {
        childIn.reset(copyAbove(procRequest.standardInputFd, lowFree));
        if (childIn.get() < 0)
            return fail(errno);
    }
    if (procRequest.standardOutputFd >= 0) {
        childOut.reset(copyAbove(procRequest.standardOutputFd, lowFree));
        if (childOut.get() < 0)
            return fail(errno);
    } else if (!makePipe(ourOut, childOut) || !raiseAbove(childOut, lowFree)) {
        return fail(errno);
    }
    if (procRequest.standardErrorFd >= 0) {
        if (procRequest.outputMode == ProcessRequest::OutputMode::Merged)
            return fail(EINVAL, QStringLiteral("a standard error descriptor cannot be merged"));
        childErr.reset(copyAbove(procRequest.standardErrorFd, lowFree));
        if (childErr.get() < 0)
            return fail(errno);
    } else if (procRequest.outputMode == ProcessRequest::OutputMode::Separate) {
        if (!makePipe(ourErr, childErr) || !raiseAbove(childErr, lowFree))
            return fail(errno);
    }
    for (qsizetype i = 0; i < procRequest.inheritedFds.size(); ++i) {
        childExtra[size_t(i)].reset(copyAbove(procRequest.inheritedFds[i], lowFree));
        if (childExtra[size_t(i)].get() < 0)
            return fail(errno);
    }

    SpawnActions actions;
    if (!actions.ok())
        return fail(ENOMEM);
    posix_spawn_file_actions_t* fa = actions.get();
    if (childIn.get() >= 0)
        actions.check(::posix_spawn_file_actions_adddup2(fa, childIn.get(), 0));
    else
        actions.check(::posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0));
    actions.check(::posix_spawn_file_actions_adddup2(fa, childOut.get(), 1));
    switch (childErr.get() >= 0 ? ProcessRequest::OutputMode::Separate : procRequest.outputMode) {
    case ProcessRequest::OutputMode::Separate:
        actions.check(::posix_spawn_file_actions_adddup2(fa, childErr.get(), 2));
        break;
    case ProcessRequest::OutputMode::Merged:
        actions.check(::posix_spawn_file_actions_adddup2(fa, 1, 2));
        break;
    case ProcessRequest::OutputMode::ErrorToParent:
        break;
    case ProcessRequest::OutputMode::ErrorDiscarded:
        actions.check(::posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0));
        break;
    }
    for (size_t i = 0; i < childExtra.size(); ++i)
        actions.check(::posix_spawn_file_actions_adddup2(fa, childExtra[i].get(), 3 + int(i)));
    if (!workingDirectory.isEmpty())
        actions.check(::posix_spawn_file_actions_addchdir_np(fa, workingDirectory.constData()));
    actions.check(::posix_spawn_file_actions_addclosefrom_np(fa, lowFree));
    if (actions.rc != 0)
        return fail(actions.rc);

    // The child starts with no blocked signals and every signal at its default (SIGPIPE included),
    // in a process group of its own.
    SpawnAttributes attributes;
    if (!attributes.ok())
        return fail(ENOMEM);
    const bool ownGroup = procRequest.joinProcessGroup <= 0 && procRequest.newProcessGroup;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup || procRequest.joinProcessGroup > 0)
        flags |= POSIX_SPAWN_SETPGROUP;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    int rc = ::posix_spawnattr_setflags(attributes.get(), flags);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigmask(attributes.get(), &noSignals);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigdefault(attributes.get(), &allSignals);
    if (rc == 0 && (ownGroup || procRequest.joinProcessGroup > 0))
        rc = ::posix_spawnattr_setpgroup(attributes.get(), ownGroup ? 0 : procRequest.joinProcessGroup);
    if (rc != 0)
        return fail(rc);

    std::vector<char*> argv;
    for (const QByteArray& argument : std::as_const(argumentBytes))
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const QByteArray& entry : environment)
        envp.push_back(const_cast<char*>(entry.constData()));
    envp.push_back(nullptr);

    // glibc's posix_spawn reports a failed exec here and has reaped that child already.
    pid_t pid = -1;
    rc = ::posix_spawn(&pid, path.constData(), fa, attributes.get(), argv.data(), envp.data());
    if (rc != 0)
        return fail(rc);
    if (procRequest.onStarted)
        procRequest.onStarted(pid);

    std::unique_ptr<Process> process(new Process);
    process->m_pid = pid;
    process->m_processGroup = ownGroup ? pid : 0;
    // -1 on kernels without pidfds: the end is then polled for.
    process->m_pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    process->m_stdout = ourOut.release();
    process->m_stderr = ourErr.release();
    process->m_commandLine = procRequest.commandLineForLog();

    if (procRequest.keepStandardInputOpen) {
        process->m_stdin = ourIn.release();
    } else if (!procRequest.standardInput.isEmpty()) {
        // Small input goes at once; the rest is fed by a thread of its own, so that a child that
        // writes a lot before it reads can never deadlock against us.
        ::fcntl(ourIn.get(), F_SETFL, ::fcntl(ourIn.get(), F_GETFL) | O_NONBLOCK);
        qsizetype offset = 0;
        if (writeAvailable(ourIn.get(), procRequest.standardInput, offset) && offset < procRequest.standardInput.size()) {
            const int fd = ourIn.get();
            bool started = false;
            try {
                std::thread(feedInput, fd, procRequest.standardInput, offset).detach();
                started = true;
            } catch (...) {
            }
            if (!started) {
                // A child that gets only part of its input could act on it: it must not run on.
                process->kill();
                process->wait();
                return fail(EAGAIN, QStringLiteral("cannot start a thread to write its input"));
            }
            ourIn.release();
        }
    }
    return process;
}

Process::~Process()
{
    closeFd(m_stdin);
    closeFd(m_stdout);
    closeFd(m_stderr);
    bool handOver = false;
    {
        std::lock_guard guard(m_lock);
        handOver = m_state == State::Running;
        m_state = State::Detached;
    }
    if (handOver)
        ChildReaper::instance().adopt(m_pid);
    closeFd(m_pidfd);
}

int Process::takeFd(int& fd)
{
    return std::exchange(fd, -1);
}

void Process::closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int Process::takeStdinFd() { return takeFd(m_stdin); }
int Process::takeStdoutFd() { return takeFd(m_stdout); }
int Process::takeStderrFd() { return takeFd(m_stderr); }
void Process::closeStandardInput() { closeFd(m_stdin); }
void Process::closeStandardOutput() { closeFd(m_stdout); }
void Process::closeStandardError() { closeFd(m_stderr); }

ProcessResult Process::tryWait()
{
    std::lock_guard guard(m_lock);
    if (m_state != State::Running)
        return m_result;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_result = ProcessResult::fromWaitStatus(status);
            m_state = State::Reaped;
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0) {
            // ECHILD: reaped behind our back (SIGCHLD ignored, or a stray waitpid(-1)).
            m_result = ProcessResult::lost();
            m_state = State::Reaped;
        }
        return m_result;
    }
}

bool Process::hasEndedWithoutReaping()
{
    std::lock_guard guard(m_lock);
    if (m_state != State::Running)
        return true;
    for (;;) {
        siginfo_t info = {};
        const int r = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0)
            return info.si_pid == m_pid;
        if (errno == EINTR)
            continue;
        return true;
    }
}

bool Process::awaitEnd(int timeoutMs, bool reap)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    bool pidfdFired = false;
    for (;;) {
        const bool ended = reap ? tryWait().hasEnded() : hasEndedWithoutReaping();
        if (ended)
            return true;
        if (deadline.hasExpired())
            return false;
        const qint64 remaining = deadline.remainingTime(); // -1: forever
        if (m_pidfd >= 0 && !pidfdFired) {
            pollfd p = {m_pidfd, POLLIN, 0};
            const int r = ::poll(&p, 1, remaining < 0 ? -1 : int(std::min<qint64>(remaining, INT_MAX)));
            // The pidfd stays readable from now on; should the status lag behind, poll briefly.
            if (r > 0)
                pidfdFired = true;
        } else {
            const qint64 step = remaining < 0 ? 10 : std::min<qint64>(remaining, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
        }
    }
}

ProcessResult Process::wait(int timeoutMs)
{
    awaitEnd(timeoutMs, true);
    return tryWait();
}

bool Process::isReaped() const
{
    std::lock_guard guard(m_lock);
    return m_state != State::Running;
}

ProcessResult Process::result() const
{
    std::lock_guard guard(m_lock);
    return m_result;
}

bool Process::sendSignal(int signalNumber)
{
    std::lock_guard guard(m_lock);
    if (m_state != State::Running)
        return false;
    const int rc = m_processGroup > 0 ? ::kill(-m_processGroup, signalNumber) : ::kill(m_pid, signalNumber);
    return rc == 0;
}

bool Process::terminate() { return sendSignal(SIGTERM); }
bool Process::kill() { return sendSignal(SIGKILL); }

ProcessResult Process::stop(int graceMs)
{
    if (isReaped())
        return result();
    terminate();
    awaitEnd(std::max(graceMs, 0), false);
    // What is left of the group goes now, while the unreaped leader still holds the group id.
    kill();
    // After SIGKILL the end follows at once, unless the child hangs in the kernel (a dead NFS
    // server, say): then the reaper takes it rather than blocking us for ever.
    const ProcessResult r = wait(10000);
    if (!r.hasEnded())
        detach();
    return result();
}

void Process::detach()
{
    {
        std::lock_guard guard(m_lock);
        if (m_state != State::Running)
            return;
        m_state = State::Detached;
        m_result = ProcessResult::lost();
    }
    ChildReaper::instance().adopt(m_pid);
}

bool Process::isDetached() const
{
    std::lock_guard guard(m_lock);
    return m_state == State::Detached;
}

bool widenPipe(int fd, int bytes)
{
    // The most one pipe may get; root may ask for more, but nothing here needs it.
    static const int systemLimit = [] {
        QFile limit(QStringLiteral("/proc/sys/fs/pipe-max-size"));
        bool ok = false;
        const int value = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt(&ok) : 0;
        return ok && value > 0 ? value : 1 << 20;
    }();
    const int wanted = std::min(bytes, systemLimit);
    const int now = ::fcntl(fd, F_GETPIPE_SZ);
    if (now < 0)
        return false;
    return now >= wanted || ::fcntl(fd, F_SETPIPE_SZ, wanted) >= wanted;
}

} // namespace platform
