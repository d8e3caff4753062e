/*
 * Hands one password to the askpass helper of one sudo process over a Unix socket, then removes
 * the socket and its folder. open checks the helper, sets up the socket and starts a detached
 * thread in State::run; handle and thread share the State, so the thread may outlive the handle.
 * serve and the destructor only set a field under the lock and wake the thread through an eventfd.
 * The thread does the accepting, the peer checks and the cleanup, and holds back connections that
 * arrive before serve has named the sudo process.
 */
#include "SudoAskpass.h"

#include "ErrorText.h"
#include "PrivateTemp.h"
#include "ProcessTable.h"
#include "SecretWipe.h"
#include "SudoAskpassProtocol.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// Without pidfds the end of sudo is looked for this often.
constexpr int kEndPollMs = 100;

// Setting the descriptor to -1 makes a second call do nothing; State's destructor relies on that
// after run has closed listenFd.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a vanished peer an error here; otherwise SIGPIPE could end the whole
        // program. A send may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Whether our child has ended (or is no child of ours any more); it is not reaped here.
bool childHasEnded(pid_t pid, int pidfd)
{
    if (pidfd >= 0) {
        // A pidfd becomes readable when its process ends, so a poll with no timeout answers at
        // once.
        pollfd p = {pidfd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    for (;;) {
        // With WNOHANG waitid returns 0 for a running child too. info starts zeroed, so si_pid
        // equals pid only when the child has ended; WNOWAIT leaves it to be reaped elsewhere.
        siginfo_t info = {};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return true;
    }
}

} // namespace

// lock guards the password, answered, sudoPid, abandoned, closed and counts. The paths, the user
// and the helper's identity are set before the thread starts and stay as they are, so they are
// read without it.
struct SudoAskpass::State {
    mutable std::mutex lock;
    std::condition_variable closedChanged;
    QByteArray password;
    bool answered = false;
    QString folder;
    QString socketPath;
    uid_t user = 0;
    dev_t helperDevice = 0;
    ino_t helperInode = 0;
    int listenFd = -1;
    int wakeFd = -1;
    pid_t sudoPid = 0;
    bool abandoned = false; // no sudo will come
    bool closed = false;
    Counts counts;

    ~State()
    {
        closeFd(listenFd);
        // Closed only here, not at the end of run, because a handle may still call wake after the
        // thread is done.
        closeFd(wakeFd);
        wipeSecret(password);
    }

    void wake()
    {
        // An eventfd keeps its count until it is read, so a wake sent before the thread reaches
        // poll is not lost.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof(one));
    }

    // The peer is our helper, run as our user by that sudo process.
    bool isOurHelper(int fd, pid_t sudo) const
    {
        ucred peer = {};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer))
            return false;
        if (peer.uid != user || peer.pid <= 0)
            return false;
        struct stat exe = {};
        const QByteArray exePath = "/proc/" + QByteArray::number(peer.pid) + "/exe";
        // Device and inode are compared with those open found, so the helper is recognised by its
        // file and not by a path or process name.
        if (::stat(exePath.constData(), &exe) != 0 || exe.st_dev != helperDevice || exe.st_ino != helperInode)
            return false;
        // Only sudo starts children of the sudo process: its askpass helper and, as root, the tool.
        ProcessRecord record;
        return ProcessTable::readOne(peer.pid, &record) && record.parentPid == sudo;
    }

    void answer(int fd, pid_t sudo)
    {
        // A peer turned away leaves the password unspent for the real helper.
        if (!isOurHelper(fd, sudo)) {
            std::lock_guard guard(lock);
            ++counts.denied;
            return;
        }
        std::lock_guard guard(lock);
        if (answered) {
            const char refused = askpass::kRefused;
            sendAll(fd, &refused, 1);
            ++counts.refused;
            return;
        }
        QByteArray line;
        // Room for the status byte and the line feed: "abc" is sent as "Pabc" and a line feed, 5
        // bytes. Reserving it up front keeps append from reallocating and leaving a copy that
        // wipeSecret would not reach.
        line.reserve(password.size() + 2);
        line.append(askpass::kPassword).append(password).append('\n');
        sendAll(fd, line.constData(), size_t(line.size()));
        wipeSecret(line);
        wipeSecret(password);
        // Set even when the send failed: the password is wiped by now, so there is no second try.
        answered = true;
        ++counts.given;
    }

    void run()
    {
        std::vector<int> waiting; // connections that came before sudo's pid was known
        pid_t sudo = 0;
        int pidfd = -1;
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (abandoned)
                    break;
                // Taken over once; from then on the loop uses its own copy without the lock.
                if (sudo == 0 && sudoPid > 0) {
                    sudo = sudoPid;
                    // sudo is our unreaped child, so the pid cannot have been reused yet.
                    pidfd = int(::syscall(SYS_pidfd_open, sudo, 0));
                }
            }
            if (sudo > 0) {
                // Those that waited are answered before the test for sudo's end, which leaves the
                // loop.
                for (int& fd : waiting) {
                    answer(fd, sudo);
                    closeFd(fd);
                }
                waiting.clear();
                if (childHasEnded(sudo, pidfd))
                    break;
            }
            // Without a pidfd the third entry is left out and, once sudo is known, the wait ends
            // every 100 ms to look for its end. Before that only a connection or a wake matters,
            // so the wait has no limit. The array is built anew each round, so after EINTR both
            // tests below find nothing.
            pollfd fds[3] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {pidfd, POLLIN, 0}};
            const nfds_t count = pidfd >= 0 ? 3 : 2;
            const int timeout = sudo > 0 && pidfd < 0 ? kEndPollMs : -1;
            if (::poll(fds, count, timeout) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                // Reading resets the count; unread, it would make each later poll return at once.
                uint64_t value = 0;
                [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof(value));
            }
            if (fds[0].revents & POLLIN) {
                // The listening socket does not block, so accepting until it fails empties the
                // queue.
                for (;;) {
                    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd < 0)
                        break;
                    if (sudo > 0) {
                        answer(fd, sudo);
                        closeFd(fd);
                    } else {
                        waiting.push_back(fd);
                    }
                }
            }
        }
        for (int& fd : waiting)
            closeFd(fd);
        closeFd(pidfd);
        std::lock_guard guard(lock);
        closeFd(listenFd);
        ::unlink(QFile::encodeName(socketPath).constData());
        ::rmdir(QFile::encodeName(folder).constData());
        // Still holds the password when sudo never asked for it.
        wipeSecret(password);
        // Set after the socket and folder are removed, so waitUntilClosed does not report true too
        // early.
        closed = true;
        closedChanged.notify_all();
    }
};

SudoAskpass::SudoAskpass(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

SudoAskpass::~SudoAskpass()
{
    std::lock_guard guard(m_state->lock);
    // Once serve has named a sudo, the thread ends with that process and the handle may go
    // earlier.
    if (m_state->sudoPid == 0) {
        m_state->abandoned = true;
        m_state->wake();
    }
}

std::shared_ptr<SudoAskpass> SudoAskpass::open(const QByteArray& password, const QString& helper, QString* error)
{
    struct stat st = {};
    const QByteArray helperPath = QFile::encodeName(helper);
    if (!helper.startsWith(QLatin1Char('/')) || ::stat(helperPath.constData(), &st) != 0 || !S_ISREG(st.st_mode)
        || ::access(helperPath.constData(), X_OK) != 0) {
        fail(error, QStringLiteral("the password helper %1 is missing").arg(helper));
        return nullptr;
    }

    auto state = std::make_shared<State>();
    state->user = ::getuid();
    state->helperDevice = st.st_dev;
    state->helperInode = st.st_ino;
    state->password = unsharedCopy(password);
    state->folder = PrivateTemp::makeFolder(QStringLiteral("askpass-"), error);
    if (state->folder.isEmpty())
        return nullptr;
    state->socketPath = state->folder + QStringLiteral("/socket");
    const QByteArray socketPath = QFile::encodeName(state->socketPath);

    // Removes whatever was made so far; an unlink before bind just fails. The descriptors close
    // with the State.
    auto giveUp = [&](const QString& what) -> std::shared_ptr<SudoAskpass> {
        fail(error, QStringLiteral("Cannot open the password channel: %1").arg(what));
        ::unlink(socketPath.constData());
        ::rmdir(QFile::encodeName(state->folder).constData());
        return nullptr;
    };
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // One byte stays free for the closing zero: where sun_path has 108 bytes, as on Linux, 107
    // fit.
    if (size_t(socketPath.size()) >= sizeof(address.sun_path))
        return giveUp(QStringLiteral("the path %1 is too long").arg(state->socketPath));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));

    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0)
        return giveUp(errnoText(errno));
    state->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state->listenFd < 0)
        return giveUp(errnoText(errno));
    // The folder is ours alone already; the socket is narrowed before anyone may connect.
    if (::bind(state->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::chmod(socketPath.constData(), 0600) != 0 || ::listen(state->listenFd, 4) != 0)
        return giveUp(errnoText(errno));

    try {
        std::thread([state] { state->run(); }).detach();
    } catch (...) {
        return giveUp(QStringLiteral("no thread to serve it"));
    }
    // make_shared cannot reach the private constructor.
    return std::shared_ptr<SudoAskpass>(new SudoAskpass(std::move(state)));
}

QString SudoAskpass::socketPath() const { return m_state->socketPath; }

void SudoAskpass::serve(pid_t sudoPid)
{
    std::lock_guard guard(m_state->lock);
    // A pid of 0 or below is ignored without using up the one call that counts.
    if (m_state->sudoPid != 0 || m_state->abandoned || sudoPid <= 0)
        return;
    m_state->sudoPid = sudoPid;
    m_state->wake();
}

SudoAskpass::Counts SudoAskpass::counts() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->counts;
}

bool SudoAskpass::waitUntilClosed(int timeoutMs) const
{
    std::unique_lock guard(m_state->lock);
    // The condition is tested before waiting, so a channel already closed gives true at once.
    return m_state->closedChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                           [this] { return m_state->closed; });
}

} // namespace platform
