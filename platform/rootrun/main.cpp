// The rooted helper of the program. sudo runs it as root for a user who is not root, in one of two ways:
//
//   rootrun session
//     Serves the file operations of one run: it runs each tool that the program sends on its standard
//     input and answers on its standard output (RootSessionProtocol.h), until that input ends. One
//     sudo start (one password check) serves a whole run instead of one per operation.
//
//   rootrun hold PID FD LOCKPATH -- PROGRAM ARGS...
//     Takes over the program's descriptor FD (process PID) of its project folder lock, which sudo
//     would not pass on, and becomes PROGRAM with that descriptor open: the lock is then held for as
//     long as the tool or any child of it lives, whatever becomes of the program. The descriptor must
//     be the open file LOCKPATH names, and the process must belong to the user who ran sudo.
//
//   rootrun pass PID [--create PATH] FD... -- PROGRAM ARGS...
//     Takes over the program's descriptors FD... (process PID), which sudo would not pass on, as
//     descriptors 3, 4, ... in their order, and becomes PROGRAM with them open: the tool reads and
//     writes the program's own open files by their numbers ("/dev/fd/3"), never by a path that the
//     user could change. The first (the listing the tool writes) must be a pipe or FIFO open for
//     writing, each one after it a regular file open for reading only (the lists it reads), and the
//     file of each must be the user's own: the tool opens them again by their numbers with root's
//     rights, so a descriptor of any other kind or owner would hand root a file the user could not
//     write or read. The process must belong to the user who ran sudo. With --create, PATH (absolute)
//     is created as a new file, reached from "/" without following any link, and becomes the
//     tool's standard output; anything already at PATH refuses it.
//
//   rootrun write UID GID PATH
//     Writes its standard input as the file PATH (absolute): into a new file beside it, flushed, given
//     to UID:GID (where the file system keeps no owners it stays as it is, and the helper says so)
//     with mode 0644, then renamed over PATH. Every folder on the way is opened without
//     following a link, so a folder the user swapped for a link refuses the write.
//
//   rootrun mkdir UID GID PATH
//     Makes the folder PATH (absolute) and gives it to UID:GID in the same step, so that whatever
//     becomes of the program meanwhile, no folder it asked for stays root's. A folder already there
//     is given to UID:GID as well (where the file system keeps no owners it stays as it is, and the
//     helper says so); anything else there refuses it. Every folder on the way, and the folder
//     itself, is opened without following a link.
//
// No shell runs: every argument reaches its tool as it is.
#include "platform/RootSessionProtocol.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace rr = platform::rootrun;

void say(const char* text, const char* detail = nullptr)
{
    if (detail)
        std::fprintf(stderr, "%s rootrun: %s: %s\n", MV_PRODUCT_NAME, text, detail);
    else
        std::fprintf(stderr, "%s rootrun: %s\n", MV_PRODUCT_NAME, text);
}

bool readAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool readNumber(uint32_t* value) { return readAll(STDIN_FILENO, value, sizeof *value); }

bool readBytes(std::string* bytes)
{
    uint32_t size = 0;
    if (!readNumber(&size) || size > rr::kMaxBytes)
        return false;
    bytes->assign(size, '\0');
    return size == 0 || readAll(STDIN_FILENO, bytes->data(), size);
}

bool writeNumber(uint32_t value) { return writeAll(STDOUT_FILENO, &value, sizeof value); }

bool writeBytes(const std::string& bytes)
{
    return writeNumber(uint32_t(bytes.size())) && writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Runs one tool, its input written and its two outputs read together so that none can fill up.
void runOne(const std::vector<std::string>& arguments, const std::string& input, uint32_t* end, uint32_t* code,
            std::string* out, std::string* err)
{
    *end = rr::kEndNotStarted;
    *code = 0;
    if (arguments.empty() || arguments.front().empty() || arguments.front()[0] != '/') {
        *err = "the program must be an absolute path";
        return;
    }
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        *err = std::strerror(errno);
        for (int* p : {inPipe, outPipe, errPipe}) {
            closeIfOpen(p[0]);
            closeIfOpen(p[1]);
        }
        return;
    }
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(inPipe[0], STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        const std::string text = std::string("Cannot run ") + argv[0] + ": " + std::strerror(errno) + "\n";
        writeAll(STDERR_FILENO, text.data(), text.size());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        *err = std::strerror(errno);
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return;
    }
    size_t written = 0;
    int inFd = inPipe[1];
    if (input.empty())
        closeIfOpen(inFd);
    else
        ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);
    int outFd = outPipe[0];
    int errFd = errPipe[0];
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd : errFd;
            std::string* sink = i == 0 ? out : err;
            if (fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                if (sink->size() + size_t(n) <= rr::kMaxBytes)
                    sink->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                closeIfOpen(fd);
            }
        }
        if (inFd >= 0 && fds[2].revents != 0) {
            const ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
            if (n > 0)
                written += size_t(n);
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size())
                closeIfOpen(inFd);
        }
    }
    closeIfOpen(inFd);
    closeIfOpen(outFd);
    closeIfOpen(errFd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        *end = rr::kEndSignaled;
        *code = uint32_t(WTERMSIG(status));
    } else {
        *end = rr::kEndExited;
        *code = uint32_t(WEXITSTATUS(status));
    }
}

int session()
{
    // A tool's end of a pipe we no longer read must not end us.
    ::signal(SIGPIPE, SIG_IGN);
    if (!writeAll(STDOUT_FILENO, rr::kHello, sizeof rr::kHello - 1))
        return 1;
    for (;;) {
        uint32_t count = 0;
        if (!readNumber(&count))
            return 0; // the program is done with us
        if (count == 0 || count > rr::kMaxArguments) {
            say("a request that cannot be read");
            return 1;
        }
        std::vector<std::string> arguments(count);
        for (std::string& argument : arguments) {
            if (!readBytes(&argument)) {
                say("a request that cannot be read");
                return 1;
            }
        }
        std::string input;
        if (!readBytes(&input)) {
            say("a request that cannot be read");
            return 1;
        }
        uint32_t end = 0;
        uint32_t code = 0;
        std::string out;
        std::string err;
        runOne(arguments, input, &end, &code, &out, &err);
        if (!writeNumber(end) || !writeNumber(code) || !writeBytes(out) || !writeBytes(err))
            return 1;
    }
}

// The user ids of a process (real, effective, saved and file-system: the "Uid:" line of its status).
bool userIdsOf(pid_t pid, long ids[4])
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "Uid:", 4) != 0)
            continue;
        char* at = line + 4;
        found = true;
        for (int k = 0; k < 4 && found; ++k) {
            char* end = nullptr;
            errno = 0;
            ids[k] = std::strtol(at, &end, 10);
            found = errno == 0 && end != at && ids[k] >= 0;
            at = end;
        }
    }
    std::fclose(file);
    return found;
}

bool parseNumber(const char* text, long* value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0' && *value >= 0;
}

// The user who ran sudo, or -1.
long sudoUser()
{
    const char* sudoUid = std::getenv("SUDO_UID");
    long asking = 0;
    return sudoUid && parseNumber(sudoUid, &asking) ? asking : -1;
}

// The process as a pidfd when it belongs to the user who ran sudo, with every one of its user ids (a
// set-user-id program the user started holds files the user could not open): only that user's
// descriptors are taken. The pidfd comes first and the owner after, and the process must still be
// the one the pidfd holds once its owner was read: a number that another process took over meanwhile
// is never trusted. -1 otherwise, said as what.
int openSudoUsersProcess(pid_t pid, const char* what)
{
    const int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        say(what, std::strerror(errno));
        return -1;
    }
    const long user = sudoUser();
    long ids[4] = {-1, -1, -1, -1};
    bool owned = user >= 0 && userIdsOf(pid, ids);
    for (const long id : ids)
        owned = owned && id == user;
    // Signal 0 only asks whether the process the pidfd holds still lives (its number is then still
    // its own).
    if (!owned || ::syscall(SYS_pidfd_send_signal, pidFd, 0, nullptr, 0) != 0) {
        ::close(pidFd);
        say("the descriptors' process does not belong to the user who ran sudo");
        return -1;
    }
    return pidFd;
}

// Opens the folder that holds the absolute path, each folder on the way opened without following a
// link (a folder swapped for a link refuses it), and gives the path's last component. The holding
// folder itself is opened with the flags given (O_PATH to only reach into it). -1 on failure.
int openHoldingFolder(const char* path, std::string* name, int flags)
{
    if (path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    std::vector<std::string> components;
    std::string component;
    for (const char* p = path + 1;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (component == "." || component == "..") {
                errno = EINVAL;
                return -1;
            }
            if (!component.empty())
                components.push_back(component);
            component.clear();
            if (*p == '\0')
                break;
        } else {
            component.push_back(*p);
        }
    }
    if (components.empty()) {
        errno = EINVAL;
        return -1;
    }
    int folder = ::open("/", (components.size() == 1 ? flags : O_PATH) | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; folder >= 0 && i + 1 < components.size(); ++i) {
        const int how = i + 2 == components.size() ? flags : O_PATH;
        const int next = ::openat(folder, components[i].c_str(), how | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(folder);
        errno = error;
        folder = next;
    }
    *name = components.back();
    return folder;
}

// Creates the absolute path as a new file, each folder on the way opened without following a link:
// a folder swapped for a link, or anything already at the path, refuses it. -1 on failure.
int createWithoutLinks(const char* path)
{
    std::string name;
    const int folder = openHoldingFolder(path, &name, O_PATH);
    if (folder < 0)
        return -1;
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int error = errno;
    ::close(folder);
    errno = error;
    return fd;
}

int writeFile(int argc, char** argv)
{
    // rootrun write UID GID PATH
    long uid = 0;
    long gid = 0;
    if (argc != 5 || !parseNumber(argv[2], &uid) || !parseNumber(argv[3], &gid) || uid > INT32_MAX || gid > INT32_MAX
        || argv[4][0] != '/') {
        say("usage: rootrun write UID GID PATH");
        return 126;
    }
    std::string name;
    const int folder = openHoldingFolder(argv[4], &name, O_RDONLY);
    if (folder < 0) {
        say("cannot reach the file's folder", std::strerror(errno));
        return 1;
    }
    // A new name beside the file, made here and by nobody else.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        uint32_t random = 0;
        if (::getrandom(&random, sizeof random, 0) != ssize_t(sizeof random))
            random = uint32_t(::getpid()) * 2654435761u + uint32_t(attempt);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(random));
        temporary = "." + name + suffix;
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        say("cannot make the new file", std::strerror(errno));
        ::close(folder);
        return 1;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(fd, buffer, size_t(n))) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    // A file system that keeps no owners of its own (FAT, a share written by its server's account)
    // refuses the change: the file is there as it can be, and the helper says so.
    if (ok && ::fchown(fd, uid_t(uid), gid_t(gid)) != 0)
        say("cannot give the file to the user", std::strerror(errno));
    ok = ok && ::fchmod(fd, 0644) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // Over whatever had the name in that folder (a link is replaced, never followed).
    if (ok && ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0) {
        ::fsync(folder);
        ::close(folder);
        return 0;
    }
    if (ok)
        error = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    ::close(folder);
    say("cannot write the file", std::strerror(error));
    return 1;
}

int makeFolder(int argc, char** argv)
{
    // rootrun mkdir UID GID PATH
    long uid = 0;
    long gid = 0;
    if (argc != 5 || !parseNumber(argv[2], &uid) || !parseNumber(argv[3], &gid) || uid > INT32_MAX || gid > INT32_MAX
        || argv[4][0] != '/') {
        say("usage: rootrun mkdir UID GID PATH");
        return 126;
    }
    std::string name;
    const int holder = openHoldingFolder(argv[4], &name, O_PATH);
    if (holder < 0) {
        say("cannot reach the folder's place", std::strerror(errno));
        return 1;
    }
    if (::mkdirat(holder, name.c_str(), 0777) != 0) {
        if (errno != EEXIST) {
            say("cannot make the folder", std::strerror(errno));
            ::close(holder);
            return 1;
        }
        // Told, and no failure: the folder there is handed over below.
        std::fprintf(stderr, "%s\n", std::strerror(EEXIST));
    }
    const int folder = ::openat(holder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(holder);
    if (folder < 0) {
        say("the folder cannot be opened as a folder", std::strerror(error));
        return 1;
    }
    // A file system that keeps no owners (FAT) refuses the change: the folder is there as it can be.
    if (::fchown(folder, uid_t(uid), gid_t(gid)) != 0)
        say("cannot give the folder to the user", std::strerror(errno));
    ::close(folder);
    return 0;
}

int pass(int argc, char** argv)
{
    // rootrun pass PID [--create PATH] FD... -- PROGRAM ARGS...
    constexpr size_t kMaxDescriptors = 64;
    long pid = 0;
    int at = 3;
    const char* create = nullptr;
    if (argc > 4 && std::strcmp(argv[3], "--create") == 0) {
        create = argv[4];
        at = 5;
    }
    std::vector<int> wanted;
    bool usable = argc >= at + 3 && parseNumber(argv[2], &pid);
    for (; usable && at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        long fd = 0;
        usable = parseNumber(argv[at], &fd) && fd <= INT32_MAX && wanted.size() < kMaxDescriptors;
        wanted.push_back(int(fd));
    }
    if (!usable || wanted.empty() || at + 1 >= argc || argv[at + 1][0] != '/') {
        say("usage: rootrun pass PID [--create PATH] FD... -- PROGRAM ARGS...");
        return 126;
    }
    const int pidFd = openSudoUsersProcess(pid_t(pid), "the program that hands over the descriptors is gone");
    if (pidFd < 0)
        return 126;
    std::vector<int> taken;
    const int first = 3;
    const int beyond = first + int(wanted.size());
    for (const int fd : wanted) {
        const int copy = int(::syscall(SYS_pidfd_getfd, pidFd, fd, 0));
        if (copy < 0) {
            say("cannot take over a descriptor", std::strerror(errno));
            return 126;
        }
        struct stat st = {};
        const int access = ::fcntl(copy, F_GETFL) & O_ACCMODE;
        const bool listing = taken.empty();
        const bool fits = ::fstat(copy, &st) == 0
            && (listing ? S_ISFIFO(st.st_mode) && (access == O_WRONLY || access == O_RDWR)
                        : S_ISREG(st.st_mode) && access == O_RDONLY);
        if (!fits || long(st.st_uid) != sudoUser()) {
            ::close(copy);
            ::close(pidFd);
            say(!fits ? (listing ? "the first descriptor is no pipe to write" : "a descriptor after the first is no file to read")
                      : "a descriptor's file is not the user's own");
            return 126;
        }
        // Above every number the descriptors go to: none is closed on the way.
        const int high = ::fcntl(copy, F_DUPFD_CLOEXEC, beyond);
        ::close(copy);
        if (high < 0) {
            say("cannot take over a descriptor", std::strerror(errno));
            return 126;
        }
        taken.push_back(high);
    }
    ::close(pidFd);
    if (create) {
        const int output = createWithoutLinks(create);
        if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0) {
            say("cannot create the archive", std::strerror(errno));
            return 126;
        }
        ::close(output);
    }
    for (size_t k = 0; k < taken.size(); ++k) {
        // The tool keeps them (dup2 leaves the new descriptor open across exec).
        if (::dup2(taken[k], first + int(k)) < 0) {
            say("cannot place a descriptor", std::strerror(errno));
            return 126;
        }
        ::close(taken[k]);
    }
    ::execv(argv[at + 1], argv + at + 1);
    say("cannot run the tool", std::strerror(errno));
    return 127;
}

int hold(int argc, char** argv)
{
    // rootrun hold PID FD LOCKPATH -- PROGRAM ARGS...
    long pid = 0;
    long fd = 0;
    if (argc < 8 || !parseNumber(argv[2], &pid) || !parseNumber(argv[3], &fd) || std::strcmp(argv[5], "--") != 0
        || argv[6][0] != '/') {
        say("usage: rootrun hold PID FD LOCKPATH -- PROGRAM ARGS...");
        return 126;
    }
    const char* lockPath = argv[4];
    // Only a descriptor of the user who asked sudo: never anyone else's files.
    const int pidFd = openSudoUsersProcess(pid_t(pid), "the program that holds the lock is gone");
    if (pidFd < 0)
        return 126;
    const int lockFd = int(::syscall(SYS_pidfd_getfd, pidFd, int(fd), 0));
    const int getError = errno;
    ::close(pidFd);
    if (lockFd < 0) {
        say("cannot take over the lock", std::strerror(getError));
        return 126;
    }
    struct stat held = {};
    struct stat named = {};
    if (::fstat(lockFd, &held) != 0 || !S_ISREG(held.st_mode) || ::lstat(lockPath, &named) != 0
        || !S_ISREG(named.st_mode) || held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        say("the descriptor is not the lock file", lockPath);
        return 126;
    }
    // The tool keeps it (the lock is the open file's, shared with the program's descriptor).
    ::fcntl(lockFd, F_SETFD, 0);
    ::execv(argv[6], argv + 6);
    say("cannot run the tool", std::strerror(errno));
    return 127;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "session") == 0)
        return session();
    if (argc >= 2 && std::strcmp(argv[1], "hold") == 0)
        return hold(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "pass") == 0)
        return pass(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "write") == 0)
        return writeFile(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "mkdir") == 0)
        return makeFolder(argc, argv);
    say("usage: rootrun session | rootrun hold PID FD LOCKPATH -- PROGRAM ARGS... | rootrun pass PID [--create PATH] FD... -- PROGRAM ARGS... | rootrun write UID GID PATH | rootrun mkdir UID GID PATH");
    return 126;
}
