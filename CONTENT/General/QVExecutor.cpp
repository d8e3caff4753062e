#include "QVExecutor.h"

#include "IProcessCard.h"
#include "ProcessCardFlag.h"
#include "QVAdminRights.h"
#include "fdistream.h"

#include "platform/ChildReaper.h"
#include "platform/Process.h"
#include "platform/ProcessTable.h"

#include <QMutex>

#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

pid_t g_zombiePId = 0;

namespace {

// Commands started here and not reaped yet, by pid, with the output descriptor handed out for them.
struct Started {
    std::unique_ptr<platform::Process> process;
    int outputFd = -1;
};
QMutex g_lock;
std::map<pid_t, Started> g_started;

// A waited command has closed its output; it is ending. Long enough for that, short enough that a
// command which closed its output and went on running cannot hold its caller.
constexpr int kEndAfterOutputMs = 10000;

// Zero means "did not start" to our callers, so a pipe must never come back as descriptor 0 (it
// would when our own standard input is closed).
int awayFromStandardFds(int fd)
{
    if (fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

void setCard(IProcessCard* card, const ProcessCardFlag* flag)
{
    if (card)
        card->set(flag);
}

void addCard(IProcessCard* card, const ProcessCardFlag* flag)
{
    if (card)
        card->add(flag);
}

// Starts the ProcessRequest and keeps the process; the output descriptor, 0 when it did not start.
int startAndKeep(const platform::ProcessRequest& procRequest)
{
    auto process = platform::Process::start(procRequest);
    if (!process)
        return 0;
    const int fd = awayFromStandardFds(process->takeStdoutFd());
    if (fd < 0) {
        process->stop();
        return 0;
    }
    const pid_t pid = process->pid();
    QMutexLocker lock(&g_lock);
    // A descriptor number handed out earlier and closed by its caller since can come back.
    for (auto& [oldPid, started] : g_started) {
        if (started.outputFd == fd)
            started.outputFd = -1;
    }
    g_started[pid] = Started{std::move(process), fd};
    g_zombiePId = pid;
    return fd;
}

// The command whose output was fd: waits for its end and forgets it. Its result, Lost when unknown.
platform::ProcessResult finishCommandOf(int fd)
{
    std::unique_ptr<platform::Process> process;
    {
        QMutexLocker lock(&g_lock);
        for (auto it = g_started.begin(); it != g_started.end(); ++it) {
            if (it->second.outputFd == fd) {
                process = std::move(it->second.process);
                g_started.erase(it);
                break;
            }
        }
        if (process && g_zombiePId == process->pid())
            g_zombiePId = 0;
    }
    if (!process)
        return platform::ProcessResult::lost();
    const platform::ProcessResult result = process->wait(kEndAfterOutputMs);
    if (!result.hasEnded()) {
        process->detach(); // the reaper takes it once it ends
        return platform::ProcessResult::lost();
    }
    return result;
}

platform::ProcessRequest specFor(const QStringList& command, platform::ProcessRequest::OutputMode mode)
{
    platform::ProcessRequest procRequest(command.value(0), command.mid(1));
    procRequest.outputMode = mode;
    return procRequest;
}

} // namespace

bool QVExecutor::execCommand(const QStringList& command, bool useAdmin, bool wait, IProcessCard* card,
                             int* resFileNumber, QStringList* resOutputArray)
{
    g_zombiePId = 0;
    const int fd = useAdmin ? execFromAdminParams(command, card) : execFromUserParams(command, card);
    if (!wait) {
        if (resFileNumber)
            *resFileNumber = fd;
        return fd != 0;
    }
    if (fd == 0)
        return false;
    processOutput(fd, resOutputArray, card);
    return true;
}

int QVExecutor::execFromAdminParams(const QStringList& command, IProcessCard* card)
{
    setCard(card, stateRunning);
    QVAdminRights& rights = QVAdminRights::shared();
    platform::ProcessRequest procRequest = specFor(command, platform::ProcessRequest::OutputMode::ErrorToParent);
    if (command.isEmpty() || !rights.authorize() || !rights.applyTo(procRequest)) {
        rights.release();
        addCard(card, errorAuthorization);
        setCard(card, stateFinished);
        setCard(card, reasonTerminatedByErrors);
        return 0;
    }
    const int fd = startAndKeep(procRequest);
    rights.release(); // the next privileged run obtains its rights anew
    if (fd == 0) {
        addCard(card, errorToolStart);
        setCard(card, stateFinished);
        setCard(card, reasonTerminatedByErrors);
        return 0;
    }
    setCard(card, stateRunning);
    setCard(card, errorClear);
    return fd;
}

int QVExecutor::execFromUserParams(const QStringList& command, IProcessCard* card)
{
    setCard(card, errorClear);
    setCard(card, reasonClear);
    setCard(card, phaseStarted);
    setCard(card, stateRunning);
    const int fd = command.isEmpty() ? 0 : startAndKeep(specFor(command, platform::ProcessRequest::OutputMode::Merged));
    if (fd == 0) {
        setCard(card, phaseClear);
        setCard(card, reasonStartingError);
        setCard(card, stateFinished);
    }
    return fd;
}

void QVExecutor::processOutput(int fd, QStringList* resOutputArray, IProcessCard* card)
{
    if (resOutputArray)
        resOutputArray->clear();
    {
        fdistream in(fd);
        std::string line;
        // Lines of any length are read whole; bytes that are not UTF-8 become replacement characters.
        while (std::getline(in, line)) {
            if (resOutputArray && !line.empty())
                resOutputArray->append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        }
    }
    ::close(fd);
    const platform::ProcessResult result = finishCommandOf(fd);
    setCard(card, stateFinished);
    // A command that failed says so on its card, even though its output was read to the end.
    if (result.hasEnded() && !result.success() && result.end != platform::ProcessResult::End::Lost)
        setCard(card, reasonTerminatedByErrors);
}

pid_t QVExecutor::lastChildProcessName(const QString& name, const QString& orName, quint64 forParent)
{
    const pid_t parent = forParent == 0 ? ::getpid() : static_cast<pid_t>(forParent);
    QList<platform::ProcessRecord> table;
    if (platform::ProcessTable::read(&table) != 0)
        return 0;
    pid_t found = 0;
    for (const platform::ProcessRecord& p : table) {
        if (p.parentPid == parent && (p.name == name || p.name == orName) && p.pid > found)
            found = p.pid;
    }
    return found;
}

void QVExecutor::zombieKill()
{
    {
        QMutexLocker lock(&g_lock);
        for (auto it = g_started.begin(); it != g_started.end();) {
            if (it->second.process->tryWait().hasEnded()) {
                if (g_zombiePId == it->first)
                    g_zombiePId = 0;
                it = g_started.erase(it);
            } else {
                ++it;
            }
        }
    }
    platform::ChildReaper::instance().reapFinished();
}
