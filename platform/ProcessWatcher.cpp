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
} // namespace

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
    if (!s.notifier || !s.notifier->isEnabled())
        return true;
    QByteArray chunk;
    bool atEnd = false;
    char buffer[65536];
    while (chunk.size() < limit) {
        const ssize_t n = ::read(s.fd, buffer, size_t(std::min<qint64>(qint64(sizeof buffer), limit - chunk.size())));
        if (n > 0) {
            chunk.append(buffer, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            atEnd = n == 0 || errno != EAGAIN;
            break;
        }
    }
    if (atEnd)
        s.notifier->setEnabled(false);
    if (chunk.isEmpty())
        return true;
    QPointer<ProcessWatcher> self(this);
    if (s.standardError)
        emit readyReadStandardError(chunk);
    else
        emit readyReadStandardOutput(chunk);
    return !self.isNull();
}

void ProcessWatcher::checkEnd()
{
    if (m_finished || !m_process)
        return;
    const ProcessResult r = m_process->tryWait();
    if (!r.hasEnded()) {
        // A pidfd that fired before the status can be had: ask again shortly.
        if (m_endNotifier && m_endNotifier->isEnabled()) {
            m_endNotifier->setEnabled(false);
            m_endPoll->start();
        }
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
        if (!s.notifier || !s.notifier->isEnabled())
            continue;
        int held = 0;
        if (::ioctl(s.fd, FIONREAD, &held) != 0)
            held = 0;
        if (held > 0 && !readStream(s, held))
            return;
    }
    stopNotifiers();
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
