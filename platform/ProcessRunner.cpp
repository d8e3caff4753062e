/*
 * Runs child processes either to completion on the calling thread or through the event loop. The
 * blocking run starts the child, closes its input and loops over poll on the output pipes and the
 * pidfd until the child ends, the deadline passes or the caller asks to stop; then it reaps or
 * stops the child and takes what the pipes still hold. The collecting route leaves reading and
 * reaping to a ProcessWatcher and gathers its chunks into one RunResult.
 */
#include "ProcessRunner.h"

#include <QDeadlineTimer>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

// One pipe of the running child: buffer points into the RunResult being filled. Once open turns
// false it stays so, which keeps the pipe out of later poll sets.
struct Stream {
    int fd = -1;
    QByteArray* buffer = nullptr;
    bool open = false;
};

// Reads what is there now, up to limit bytes; closes the stream at end of file.
void readAvailable(Stream& s, qint64 limit)
{
    char chunk[65536];
    qint64 total = 0;
    while (s.open && total < limit) {
        // The last read is cut to what the limit leaves: with a limit of 100000, a full first read
        // of 65536 bytes leaves 34464 for the second.
        const size_t want = size_t(std::min<qint64>(qint64(sizeof chunk), limit - total));
        const ssize_t n = ::read(s.fd, chunk, want);
        if (n > 0) {
            s.buffer->append(chunk, n);
            total += n;
        } else if (n == 0) {
            s.open = false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN) {
            // Empty for now but not closed, so the stream stays open for the next poll. Without
            // O_NONBLOCK the read would block here instead.
            return;
        } else {
            s.open = false;
        }
    }
}

// What the pipe holds at this moment, and no more: a leftover grandchild that keeps writing must
// not keep us here.
void drainHeld(Stream& s)
{
    if (!s.open)
        return;
    int held = 0;
    if (::ioctl(s.fd, FIONREAD, &held) != 0)
        held = 0;
    if (held > 0)
        readAvailable(s, held);
}

} // namespace

std::unique_ptr<Process> ProcessRunner::start(const ProcessRequest& procRequest, Process::StartError* error)
{
    return Process::start(procRequest, error);
}

void ProcessRunner::collect(std::unique_ptr<Process> process, std::function<void(const RunResult& run)> finished)
{
    auto* watcher = new ProcessWatcher(std::move(process), ProcessWatcher::Output::Read);
    // Shared because the handlers run after this function has returned.
    auto collected = std::make_shared<RunResult>();
    QObject::connect(watcher, &ProcessWatcher::readyReadStandardOutput, watcher,
                     [collected](const QByteArray& chunk) { collected->out += chunk; });
    QObject::connect(watcher, &ProcessWatcher::readyReadStandardError, watcher,
                     [collected](const QByteArray& chunk) { collected->err += chunk; });
    QObject::connect(watcher, &ProcessWatcher::finished, watcher,
                     [watcher, collected, finished](const ProcessResult& end) {
                         collected->result = end;
                         if (finished)
                             finished(*collected);
                         // Deferred, since the watcher is still emitting finished() here; its
                         // owned process goes with it.
                         watcher->deleteLater();
                     });
}

RunResult ProcessRunner::run(const ProcessRequest& procRequest, int timeoutMs, int graceMs)
{
    return run(procRequest, timeoutMs, graceMs, {});
}

RunResult ProcessRunner::run(const ProcessRequest& procRequest, int timeoutMs, int graceMs,
                             const std::function<bool()>& stopAsked)
{
    RunResult run;
    Process::StartError error;
    std::unique_ptr<Process> process = Process::start(procRequest, &error);
    if (!process) {
        run.startError = error.text;
        run.startErrorCode = error.code;
        return run;
    }
    process->closeStandardInput(); // a kept-open input has nobody to write it here

    Stream streams[2] = {{process->stdoutFd(), &run.out, process->stdoutFd() >= 0},
                         {process->stderrFd(), &run.err, process->stderrFd() >= 0}};
    for (const Stream& s : streams) {
        if (s.open)
            ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
    }

    // A timeout of 0 has expired at once: the loop is skipped and the child is stopped.
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    const int pidfd = process->pidFd();
    bool ended = false;
    while (!ended && !deadline.hasExpired()) {
        if (stopAsked && stopAsked()) {
            run.stopped = true;
            break;
        }
        pollfd fds[3];
        Stream* owners[3] = {};
        nfds_t count = 0;
        for (Stream& s : streams) {
            if (s.open) {
                // Slots are packed, so owners leads back to the stream: with only standard error
                // open, it takes slot 0 and the pidfd slot 1.
                fds[count] = {s.fd, POLLIN, 0};
                owners[count++] = &s;
            }
        }
        const nfds_t pidIndex = count;
        if (pidfd >= 0)
            fds[count++] = {pidfd, POLLIN, 0};
        if (count == 0) {
            // Nothing to read and no pidfd: wait for the end alone.
            ended = process->wait(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))).hasEnded();
            break;
        }
        // This is -1 without a limit, which poll takes as waiting for ever. The caps below test
        // the sign first, because min(-1, 20) would stay -1.
        qint64 waitMs = deadline.remainingTime();
        if (pidfd < 0)
            waitMs = waitMs < 0 ? 20 : std::min<qint64>(waitMs, 20); // the end is only seen by asking
        else if (stopAsked)
            waitMs = waitMs < 0 ? 50 : std::min<qint64>(waitMs, 50);
        const int r = ::poll(fds, count, int(std::min<qint64>(waitMs, INT_MAX)));
        if (r < 0 && errno != EINTR) {
            // Cannot happen with valid descriptors; wait for the end alone then.
            ended = process->wait(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))).hasEnded();
            break;
        }
        // Any event counts, a hang-up too: the read then returns 0 and closes the stream, while
        // ignoring it would make poll return at once again and again. The limit of 1 MiB gives the
        // other pipe, the deadline and stopAsked their turn when a child writes without pause.
        for (nfds_t i = 0; i < pidIndex; ++i) {
            if (fds[i].revents)
                readAvailable(*owners[i], 1 << 20);
        }
        if (pidfd >= 0)
            ended = fds[pidIndex].revents != 0;
        else
            ended = process->tryWait().hasEnded();
    }

    if (ended) {
        run.result = process->wait();
    } else {
        run.timedOut = !run.stopped;
        run.result = process->stop(graceMs);
    }
    // Comes after the end or the stop, so output written shortly before a timeout is kept too.
    for (Stream& s : streams)
        drainHeld(s);
    return run;
}

QString ProcessRunner::commandLineForLog(const QString& program, const QStringList& arguments)
{
    QStringList parts{program};
    parts += arguments;
    return parts.join(QStringLiteral("  "));
}

} // namespace platform
