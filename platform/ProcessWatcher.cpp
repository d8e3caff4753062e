#include "ProcessWatcher.h"

#include "Process.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {
// How much one notification reads before the event loop gets its turn again.
constexpr qint64 ChunkLimit = 1 << 20;
// Without a pidfd, or while the kernel's status lags behind the pidfd, the end is asked for.
constexpr int EndPollMs = 20;

// Deliveries of every watcher of this thread that are under way (nested only across watchers).
thread_local int t_handingOn = 0;
} // namespace

bool ProcessWatcher::isHandingOn() { return t_handingOn > 0; }
ProcessWatcher::HandingOn::HandingOn() { ++t_handingOn; }
ProcessWatcher::HandingOn::~HandingOn() { --t_handingOn; }

ProcessWatcher::ProcessWatcher(Process* process, Output output, QObject* parent)
    : QObject(parent)
    , m_process(process)
{
    setUp(output);
}

ProcessWatcher::ProcessWatcher(std::unique_ptr<Process> process, Output output, QObject* parent)
    : QObject(parent)
    , m_process(process.get())
    , m_owned(std::move(process))
{
    setUp(output);
}

ProcessWatcher::~ProcessWatcher()
{
    // The notifiers go before an owned process closes the descriptors they watch.
    for (Stream& s : m_streams)
        delete s.notifier;
    delete m_endNotifier;
}

void ProcessWatcher::setUp(Output output)
{
    qRegisterMetaType<platform::ProcessResult>();
    if (!m_process)
        return;

    if (output == Output::Read) {
        const int fds[2] = {m_process->stdoutFd(), m_process->stderrFd()};
        for (int i = 0; i < 2; ++i) {
            Stream& s = m_streams[i];
            s.standardError = i == 1;
            if (fds[i] < 0)
                continue;
            s.fd = fds[i];
            ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
            s.notifier = new QSocketNotifier(s.fd, QSocketNotifier::Read, this);
            connect(s.notifier, &QSocketNotifier::activated, this, [this, i] { readStream(m_streams[i], ChunkLimit); });
        }
    }

    m_endPoll = new QTimer(this);
    m_endPoll->setInterval(EndPollMs);
    connect(m_endPoll, &QTimer::timeout, this, &ProcessWatcher::checkEnd);
    if (m_process->pidFd() >= 0) {
        m_endNotifier = new QSocketNotifier(m_process->pidFd(), QSocketNotifier::Read, this);
        connect(m_endNotifier, &QSocketNotifier::activated, this, &ProcessWatcher::checkEnd);
    } else {
        m_endPoll->start();
    }
}

bool ProcessWatcher::readStream(Stream& s, qint64 limit)
{
    // A slot of the chunk before may run an event pass: what it would serve waits for its end.
    if (m_delivering || !s.notifier || s.atEnd)
        return true;
    QByteArray chunk;
    char buffer[65536];
    while (chunk.size() < limit) {
        const ssize_t n = ::read(s.fd, buffer, size_t(std::min<qint64>(qint64(sizeof buffer), limit - chunk.size())));
        if (n > 0) {
            chunk.append(buffer, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            s.atEnd = n == 0 || errno != EAGAIN;
            break;
        }
    }
    if (s.atEnd)
        s.notifier->setEnabled(false);
    if (chunk.isEmpty())
        return true;

    QPointer<ProcessWatcher> self(this);
    m_delivering = true;
    setStreamNotifiers(false);
    {
        const HandingOn handingOn;
        if (s.standardError)
            emit readyReadStandardError(chunk);
        else
            emit readyReadStandardOutput(chunk);
    }
    if (self.isNull())
        return false;
    m_delivering = false;
    if (!m_finished)
        setStreamNotifiers(true);
    // An end seen during the delivery is taken up from the event loop, after what the pipes hold.
    if (m_endPending) {
        m_endPending = false;
        QMetaObject::invokeMethod(this, &ProcessWatcher::checkEnd, Qt::QueuedConnection);
    }
    return true;
}

void ProcessWatcher::setStreamNotifiers(bool enabled)
{
    for (Stream& s : m_streams) {
        if (s.notifier)
            s.notifier->setEnabled(enabled && !s.atEnd);
    }
}

void ProcessWatcher::checkEnd()
{
    if (m_finished || !m_process)
        return;
    if (m_delivering) {
        // Not now: the chunk being handed on and what follows it come first. The pidfd stays
        // readable, so its notifier rests until then.
        m_endPending = true;
        if (m_endNotifier)
            m_endNotifier->setEnabled(false);
        m_endPoll->stop();
        return;
    }
    const ProcessResult r = m_process->tryWait();
    if (!r.hasEnded()) {
        // A pidfd that fired before the status can be had, or an end taken up after a delivery:
        // ask again shortly.
        if (m_endNotifier)
            m_endNotifier->setEnabled(false);
        if (!m_endPoll->isActive())
            m_endPoll->start();
        return;
    }
    m_finished = true;
    m_result = r;
    m_endPoll->stop();
    if (m_endNotifier)
        m_endNotifier->setEnabled(false);

    // What the child wrote before it ended sits in the pipes now: hand it on first. Only what is
    // held at this moment: a leftover grandchild that keeps writing must not hold finished() back.
    for (Stream& s : m_streams) {
        if (!s.notifier || s.atEnd)
            continue;
        int held = 0;
        if (::ioctl(s.fd, FIONREAD, &held) != 0)
            held = 0;
        if (held > 0 && !readStream(s, held))
            return;
    }
    stopNotifiers();
    const HandingOn handingOn;
    emit finished(m_result);
}

void ProcessWatcher::stopNotifiers()
{
    for (Stream& s : m_streams) {
        if (s.notifier)
            s.notifier->setEnabled(false);
    }
}

} // namespace platform
