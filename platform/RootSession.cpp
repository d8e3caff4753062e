/*
 * Keeps one helper process running as root and passes tool runs to it over its standard input and
 * output. start() hands out a session only once the greeting has arrived; run() then writes one
 * whole request and reads one whole answer, so the stream stands at a message boundary between
 * calls. m_lock guards the process, the alive flag and the count, and is held for the whole
 * exchange. A broken exchange ends the session for good, and later runs report EPIPE. A separate
 * global lock guards the session that the program shares.
 */
#include "RootSession.h"

#include "FileNameBytes.h"

#include "RootSessionProtocol.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

QMutex g_currentLock;
std::shared_ptr<RootSession> g_current;

// Reads exactly size bytes; a deadline of "forever" waits as long as it takes.
bool readExactly(int fd, char* data, size_t size, const QDeadlineTimer& deadline)
{
    while (size > 0) {
        pollfd p = {fd, POLLIN, 0};
        const qint64 left = deadline.remainingTime();
        // A forever deadline gives -1, which poll takes as no timeout. The time left is worked out
        // afresh each round, so the deadline covers all the bytes together, not each piece.
        const int rc = ::poll(&p, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30)));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return false;
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero is end of file: the helper closed its output before all the bytes came.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool writeExactly(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

void appendNumber(QByteArray* out, uint32_t value) { out->append(reinterpret_cast<const char*>(&value), sizeof value); }

void appendBytes(QByteArray* out, const QByteArray& bytes)
{
    appendNumber(out, uint32_t(bytes.size()));
    out->append(bytes);
}

bool readNumber(int fd, uint32_t* value)
{
    return readExactly(fd, reinterpret_cast<char*>(value), sizeof *value, QDeadlineTimer(QDeadlineTimer::Forever));
}

bool readBytes(int fd, QByteArray* bytes)
{
    uint32_t size = 0;
    // The length is checked before memory is taken for it: above 16u << 20 (16777216) bytes
    // nothing more is read. The rest then still sits in the stream, so the caller has to give the
    // session up.
    if (!readNumber(fd, &size) || size > rootrun::kMaxBytes)
        return false;
    bytes->resize(qsizetype(size));
    return size == 0 || readExactly(fd, bytes->data(), size, QDeadlineTimer(QDeadlineTimer::Forever));
}

} // namespace

std::shared_ptr<RootSession> RootSession::start(ProcessRequest procRequest, QString* error, int timeoutMs)
{
    procRequest.standardInput.clear();
    procRequest.keepStandardInputOpen = true;
    // The helper's own complaints go where ours go; its output is the protocol.
    procRequest.outputMode = ProcessRequest::OutputMode::ErrorToParent;
    Process::StartError startError;
    std::unique_ptr<Process> process = ProcessRunner::start(procRequest, &startError);
    if (!process) {
        if (error)
            *error = startError.text;
        return nullptr;
    }
    // sizeof counts the closing zero, so 11 - 1 = 10 bytes are awaited. This is the only read with
    // a time limit.
    const qsizetype helloSize = qsizetype(sizeof rootrun::kHello - 1);
    QByteArray hello(helloSize, '\0');
    if (!readExactly(process->stdoutFd(), hello.data(), size_t(helloSize), QDeadlineTimer(timeoutMs))
        || hello != QByteArray(rootrun::kHello)) {
        // sudo refused (wrong password, no rule) or the helper is not there: it has said why on our
        // error output.
        process->stop(1000);
        if (error)
            *error = QStringLiteral("the rooted helper did not start (%1)").arg(process->result().describe());
        return nullptr;
    }
    // The constructor is private, so make_shared could not reach it.
    std::shared_ptr<RootSession> session(new RootSession(std::move(process)));
    return session;
}

RootSession::RootSession(std::unique_ptr<Process> process)
    : m_process(std::move(process))
    , m_alive(true)
{
}

RootSession::~RootSession()
{
    QMutexLocker lock(&m_lock);
    close();
}

// Expects m_lock to be held, as run() and the destructor do; QMutex is not recursive, so locking
// here would deadlock. A second call finds no process and returns.
void RootSession::close()
{
    m_alive = false;
    if (!m_process)
        return;
    // Its input ends: the helper ends once the request it may be serving is answered.
    m_process->closeStandardInput();
    const ProcessResult end = m_process->wait(10000);
    if (!end.hasEnded())
        m_process->detach();
    m_process.reset();
}

bool RootSession::isAlive() const
{
    QMutexLocker lock(&m_lock);
    return m_alive;
}

int RootSession::served() const
{
    QMutexLocker lock(&m_lock);
    return m_served;
}

RunResult RootSession::run(const QStringList& arguments, const QByteArray& input)
{
    QMutexLocker lock(&m_lock);
    RunResult result;
    if (!m_alive || !m_process || arguments.isEmpty()) {
        result.startError = QStringLiteral("the rooted helper has ended");
        result.startErrorCode = EPIPE;
        return result;
    }
    QByteArray request;
    // For "/bin/ls" and "-l" with no input the request is 4 + (4 + 7) + (4 + 2) + 4 = 25 bytes;
    // the empty input still sends its length.
    appendNumber(&request, uint32_t(arguments.size()));
    // A file name that is not UTF-8 goes as its very bytes (FileNameBytes.h).
    for (const QString& argument : arguments)
        appendBytes(&request, fileNameBytes(argument));
    appendBytes(&request, input);
    uint32_t end = 0;
    uint32_t code = 0;
    const int out = m_process->stdoutFd();
    // The reads must keep this order, which is that of the answer; the first failure skips the
    // rest.
    if (!writeExactly(m_process->stdinFd(), request.constData(), size_t(request.size())) || !readNumber(out, &end)
        || !readNumber(out, &code) || !readBytes(out, &result.out) || !readBytes(out, &result.err)) {
        // After a partial exchange nobody can tell where the next answer would begin, so the
        // session is not used again.
        close();
        result.startError = QStringLiteral("the rooted helper has ended");
        result.startErrorCode = EPIPE;
        return result;
    }
    ++m_served;
    // Still a complete answer: the reason comes in the error part, and the session stays usable.
    if (end == rootrun::kEndNotStarted) {
        result.startError = QString::fromLocal8Bit(result.err);
        result.startErrorCode = ENOEXEC;
        return result;
    }
    result.result = end == rootrun::kEndSignaled ? ProcessResult::signaled(int(code)) : ProcessResult::exited(int(code));
    return result;
}

std::shared_ptr<RootSession> RootSession::current()
{
    // The caller gets its own reference, so a session replaced meanwhile lives until that caller
    // lets go.
    QMutexLocker lock(&g_currentLock);
    return g_current;
}

void RootSession::setCurrent(std::shared_ptr<RootSession> session)
{
    // Declared outside the inner block so that it is destroyed after the lock is released.
    std::shared_ptr<RootSession> old;
    {
        QMutexLocker lock(&g_currentLock);
        old = std::move(g_current);
        g_current = std::move(session);
    }
    // The old one closes outside the lock (it waits for its helper).
}

} // namespace platform
