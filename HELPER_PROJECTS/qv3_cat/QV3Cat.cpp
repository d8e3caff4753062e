/*
 * Fetches the volumes of a split set one at a time over a pair of descriptors and writes their
 * bytes to one output, joined without any separator. runTool() prepares the process and hands over
 * to IController::run(), which repeats one round per volume: request, answer, acknowledgement,
 * name check, copy. Bytes read beyond one answer wait in m_pending for the next round, so the
 * answer descriptor must be read through connectMessageProcess() alone. The volume number and the
 * first accepted path live in run() and decide which name may come next. A failure ends the
 * dialogue with an exit status; no volume is asked for again.
 */
#include "QV3Cat.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv3cat {

namespace {

// write() may take only part of the data, so the loop goes on from where it stopped. An
// interrupted call is repeated; a return of 0 counts as failure, since repeating it could spin
// forever.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only a whole decimal number from 1 to 86400 counts: "90x", "0" and "-5" give the default. strtol
// clamps a number too big for long, which then fails the upper limit.
int timeoutFromEnvironment()
{
    const char* text = std::getenv(kTimeoutVariable);
    if (!text || !*text)
        return kDefaultAnswerTimeout;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value <= 0 || value > 24 * 3600)
        return kDefaultAnswerTimeout;
    return int(value);
}

bool isOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

} // namespace

// Counts in base 26 and fills the letters from the right: n = 28 gives 28 % 26 = 2, 'c', then 1,
// 'b', then 0, 'a', so "abc". 17575 is "zzz"; 17576 and negative numbers give an empty string.
std::string volumeExtension(long n)
{
    constexpr long kLetters = 26;
    if (n < 0 || n >= kLetters * kLetters * kLetters)
        return {};
    std::string ext(3, 'a');
    for (int place = 2; place >= 0; --place) {
        ext[std::size_t(place)] = char('a' + n % kLetters);
        n /= kLetters;
    }
    return ext;
}

bool isExpectedVolume(const std::string& answer, long n, const std::string& first, std::string* why)
{
    auto refuse = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (answer.size() >= kPathLimit)
        return refuse("the path is 2000 bytes or longer");
    if (answer.empty() || answer.front() != '/')
        return refuse("not an absolute path");
    if (answer.find('\0') != std::string::npos)
        return refuse("the path holds a NUL byte");
    const std::string ext = volumeExtension(n);
    if (ext.empty())
        return refuse("more volumes than a set can have");
    const std::string name = fileNameOf(answer);
    // The size test demands a stem as well: ".aaa" alone has 4 bytes and is refused.
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, "." + ext) != 0)
        return refuse("not the next volume of the set");
    if (n > 0) {
        const std::string firstName = fileNameOf(first);
        // Equal length and equal bytes up to the dot mean the same stem: after "/a/disk.aaa",
        // volume 1 may be "/b/disk.aab", as the first 5 bytes "disk." match.
        if (firstName.size() != name.size() || firstName.compare(0, name.size() - 3, name, 0, name.size() - 3) != 0)
            return refuse("a volume of another set");
    }
    return true;
}

// Above 2147483 seconds the product with 1000 would overflow an int, so such values become INT_MAX
// milliseconds.
IController::IController(int requestFd, int answerFd, int outputFd, int answerTimeoutSeconds)
    : m_requestFd(requestFd), m_answerFd(answerFd), m_outputFd(outputFd),
      m_timeoutMs(answerTimeoutSeconds > INT_MAX / 1000 ? INT_MAX : answerTimeoutSeconds * 1000)
{
}

bool IController::post(const std::string& text)
{
    const std::string record = text + '\0';
    return writeAll(m_requestFd, record.data(), record.size());
}

bool IController::connectMessageProcess(std::string* path, std::string* why)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so neither signals nor an answer that trickles in byte by byte
    // can stretch the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        // An earlier read may already have brought a whole answer, so the buffer is searched
        // before any waiting.
        const std::size_t end = m_pending.find('\0');
        if (end != std::string::npos) {
            *path = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return true;
        }
        // Stops an answer that still has no NUL. One whose NUL came with the same read is taken
        // out above, and isExpectedVolume() refuses it if it is too long.
        if (m_pending.size() >= kPathLimit) {
            m_answerTooLong = true;
            *why = "the answer is 2000 bytes or longer";
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            *why = "no answer in time";
            return false;
        }
        // Waits on the answer and watches the request side: either closing means the application
        // is gone.
        pollfd fds[2] = {{m_answerFd, POLLIN, 0}, {m_requestFd, 0, 0}};
        const int ready = ::poll(fds, 2, int(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            *why = std::strerror(errno);
            return false;
        }
        if (ready == 0)
            continue;
        // The answer side is served before the request side is judged, so an answer sent just
        // before the application closed is still delivered.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[512];
            const ssize_t n = ::read(m_answerFd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                *why = "the application is gone";
                return false;
            }
            m_pending.append(buffer, std::size_t(n));
            continue;
        }
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            *why = "the application is gone";
            return false;
        }
    }
}

bool IController::sendFileQueryConnecMessage(std::string* path, std::string* why)
{
    if (!post(kRequestText)) {
        *why = "the application is gone";
        return false;
    }
    if (!connectMessageProcess(path, why))
        return false;
    // Confirms receipt, not acceptance: run() checks the path afterwards. The result is not
    // needed, as a closed channel shows at the next request.
    post(kAcknowledgeText);
    return true;
}

bool IController::copyFile(const std::string& path, bool* outputFailed, std::string* why)
{
    *outputFailed = false;
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging. fstat() then looks at the
    // open descriptor, so the type checked is that of the very file being read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = fd < 0 ? std::strerror(errno) : "not a regular file";
        if (fd >= 0)
            ::close(fd);
        post(kCannotOpenText + path);
        return false;
    }
    char buffer[kCopyChunk];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = std::strerror(errno);
            ::close(fd);
            post(kCannotOpenText + path);
            return false;
        }
        if (n == 0)
            break;
        // An output failure is told through *outputFailed alone; unlike a read error it sends no
        // message to the application.
        if (!writeAll(m_outputFd, buffer, std::size_t(n))) {
            *why = std::strerror(errno);
            *outputFailed = true;
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

int IController::run()
{
    std::string first;
    for (long n = 0;; ++n) {
        std::string path, why;
        if (!sendFileQueryConnecMessage(&path, &why)) {
            std::fprintf(stderr, "qv3_cat: %s\n", why.c_str());
            return m_answerTooLong ? exRefusedAnswer : exNoAnswer;
        }
        // Tested before the name check, which would refuse "-" as not absolute. As the very first
        // answer it gives exDone with nothing written.
        if (path == "-")
            return exDone;
        if (!isExpectedVolume(path, n, first, &why)) {
            std::fprintf(stderr, "qv3_cat: answer refused: %s\n", why.c_str());
            return exRefusedAnswer;
        }
        if (n == 0)
            first = path;
        bool outputFailed = false;
        if (!copyFile(path, &outputFailed, &why)) {
            std::fprintf(stderr, "qv3_cat: %s: %s\n", outputFailed ? "standard output" : path.c_str(), why.c_str());
            return outputFailed ? exWriteFailed : exCannotOpen;
        }
    }
}

int runTool(int argc, char** argv)
{
    // Comes before the descriptor test, so the version can be asked without a channel.
    if (argc > 1 && std::strcmp(argv[1], "-v") == 0) {
        std::printf("%s\n", kVersionLine);
        return exVersion;
    }
    if (!isOpenDescriptor(kRequestFd) || !isOpenDescriptor(kAnswerFd)) {
        std::fprintf(stderr, "qv3_cat: no channel to the application\n");
        return exNoAnswer;
    }
    // A request to an application that is gone ends the tool by its status, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    IController controller(kRequestFd, kAnswerFd, STDOUT_FILENO, timeoutFromEnvironment());
    return controller.run();
}

} // namespace qv3cat
