/*
 * Runs rsync for a job described in a JSON file and turns what rsync prints into tagged lines on
 * standard output. run() reads and parses the file and picks runClone() or runSynchronize() by its
 * Name; these check the tool and the folders, build an argument list and give it to runWorker(),
 * which forks, relays the output and judges the exit status. No shell takes part. The two job
 * methods refuse bad input with status 2 before anything is forked. The JSON tree belongs to
 * run(), which frees it after the job, so nodes returned by member() must not be kept longer.
 */
#include "ZiDuvi.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Both jobs find their parameters below this path; member() splits it at the colons.
constexpr const char* kInterfaceDataList = "Phases:InitParams:InterfaceDataList";
// 1048576 bytes; a file of exactly this size is still accepted.
constexpr off_t kMaxProgramSize = 1 << 20;
// Longer lines keep their start and their end (where rsync puts the reason).
constexpr size_t kMaxLine = 5000;
// A program that names no options deletes nothing: only the program's own options may.
constexpr const char* kDefaultCloneOptions = "-aHAXx --numeric-ids";

// Process number of the running worker, 0 when there is none. runWorker() clears it after the
// wait, because the system may then give the number to another process. The type is one that a
// signal handler may read.
volatile sig_atomic_t g_worker = 0;

// A signal to the tool goes on to its worker; then the tool ends by the same signal.
void forwardSignal(int sig)
{
    // The test matters: kill() with 0 would signal the tool's whole process group.
    if (g_worker > 0)
        ::kill(pid_t(g_worker), sig);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Continues after short writes and interrupted calls. Any other failure drops the rest of the
// data, and the callers are not told.
void writeAll(const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// A missing member (null) and a member that is not a string both become the empty string, so
// callers test one case for "not given".
std::string string(cJSON* node)
{
    return cJSON_IsString(node) && node->valuestring ? std::string(node->valuestring) : std::string();
}

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

// Resolves symbolic links and ".."; a path that cannot be resolved gives an empty string, which
// isInside() never matches. The buffer is allocated by realpath() and has to be freed here.
std::string realPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder is the root of a mounted file system.
bool isMountPoint(const std::string& path)
{
    // A mounted root lies on another device than its parent folder. The root "/" is its own
    // parent, so there the equal inode numbers decide.
    struct stat self {}, parent {};
    if (::stat(path.c_str(), &self) != 0 || ::stat((path + "/..").c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// One of the folders lies inside the other (both resolved).
bool isInside(const std::string& inner, const std::string& outer)
{
    if (inner.empty() || outer.empty() || inner == outer)
        return false;
    // The added slash keeps "/mnt/ab" from counting as inside "/mnt/a". "/" is handled apart,
    // since "//" would match no resolved path.
    return outer == "/" || inner.rfind(outer + "/", 0) == 0;
}

// rsync copies the contents of a source that ends in a slash, but the folder itself when the slash
// is missing. Repeated slashes shrink to one: "/mnt/a//" gives "/mnt/a/", and "/" stays as it is.
std::string withSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path == "/" ? path : path + "/";
}

// For the log only: the command as a shell would read it.
std::string displayCommand(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty())
            line += ' ';
        // An empty argument is not plain: it must show as '' or it would vanish from the logged
        // line. A quote inside an argument closes the quoting, adds \' and opens it again, so it's
        // becomes 'it'\''s'.
        const bool plain = !arg.empty() && arg.find_first_not_of(
                                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=+./:,@%")
            == std::string::npos;
        if (plain) {
            line += arg;
            continue;
        }
        line += '\'';
        for (char c : arg)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

// The first number followed by '%' in a progress line; -1 when none.
int progressPercent(const std::string& line)
{
    // Walks back from the first '%' over the digits before it: "1,234  45%  2MB/s" gives 45. More
    // than three digits, no digit, or a value above 100 gives -1, and the line is then relayed as
    // ordinary text.
    const size_t percent = line.find('%');
    if (percent == std::string::npos || percent == 0)
        return -1;
    size_t start = percent;
    while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9')
        --start;
    if (start == percent || percent - start > 3)
        return -1;
    const int value = std::atoi(line.substr(start, percent - start).c_str());
    return value >= 0 && value <= 100 ? value : -1;
}

bool isWarningLine(const std::string& line)
{
    // rsync reports files that disappear during a run on its error stream; such lines become
    // warnings instead of errors.
    return line.find("vanished") != std::string::npos;
}

std::string clipped(const std::string& line)
{
    if (line.size() <= kMaxLine)
        return line;
    // Keeps 2500 bytes from each end, so a clipped line has 5005 bytes with the " ... " between
    // them.
    return line.substr(0, kMaxLine / 2) + " ... " + line.substr(line.size() - kMaxLine / 2);
}

} // namespace

void ziDuviLine(const std::string& tag, const std::string& text)
{
    writeAll(tag + text + "\n");
}

ZiDuvi::ZiDuvi(std::string ownFolder)
    : m_ownFolder(std::move(ownFolder))
{
}

// Follows a path such as "SourceVolume:mountPoint" one object at a time, comparing keys without
// regard to ASCII case. A missing step, or a step into something that is not an object, gives
// null, and a null object is accepted, so calls can be chained. The node still belongs to the tree
// and must not be freed by the caller.
cJSON* ZiDuvi::member(cJSON* object, const char* path)
{
    if (!object || !path)
        return nullptr;
    cJSON* current = object;
    const char* key = path;
    while (current && *key) {
        const char* end = std::strchr(key, ':');
        const size_t length = end ? size_t(end - key) : std::strlen(key);
        cJSON* found = nullptr;
        if (cJSON_IsObject(current)) {
            for (cJSON* child = current->child; child; child = child->next)
                if (child->string && std::strlen(child->string) == length
                    && strncasecmp(child->string, key, length) == 0)
                    found = child; // the last one wins
        }
        current = found;
        if (!end)
            break;
        key = end + 1;
    }
    return current;
}

// Strips, in this order, a leading "NOE::", outer spaces, "--exclude-from=" and one pair of double
// quotes, so that NOE::--exclude-from="/tmp/my list" gives /tmp/my list. Whatever is left must be
// an absolute path; otherwise the result is empty and excludeArguments() refuses the value.
std::string ZiDuvi::excludePath(const std::string& value)
{
    std::string text = value;
    if (text.rfind("NOE::", 0) == 0)
        text.erase(0, 5);
    const auto trim = [](std::string& s) {
        s.erase(0, s.find_first_not_of(' '));
        s.erase(s.find_last_not_of(' ') + 1);
    };
    trim(text);
    if (text.rfind("--exclude-from=", 0) == 0)
        text.erase(0, std::strlen("--exclude-from="));
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return isAbsolute(text) ? text : std::string();
}

// Runs of blanks and tabs separate the pieces, so no piece is ever empty. Quotes have no meaning
// here: an option value that holds a blank is cut in two.
std::vector<std::string> ZiDuvi::splitBlanks(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string::npos)
            break;
        const size_t end = text.find_first_of(" \t", start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    return pieces;
}

bool ZiDuvi::readProgram(const std::string& path, std::string* text)
{
    // A relative path would be taken from whatever folder the tool happens to start in.
    if (!isAbsolute(path)) {
        ziDuviLine("er::", "The program file is not given by an absolute path: " + path);
        return false;
    }
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps a FIFO
    // from blocking the open. The checks below use fstat() on this descriptor, so they hold for
    // the file that is read even if the path is changed meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ziDuviLine("er::", "The program file cannot be opened: " + path + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // The caller: our real user, or the user who ran us through sudo.
    uid_t caller = ::getuid();
    // Under sudo the real user is root, so the user who started sudo is taken from SUDO_UID. The
    // ownership test below accepts files of that user and of the real user alike.
    if (caller == 0) {
        if (const char* sudoUid = std::getenv("SUDO_UID"); sudoUid && *sudoUid)
            caller = uid_t(std::strtoul(sudoUid, nullptr, 10));
    }
    // Each branch needs ok, so only the first failed condition is reported. A file that its group
    // or others may write is refused even when the owner is right, since its contents could come
    // from someone else.
    if (ok && !S_ISREG(st.st_mode)) {
        ziDuviLine("er::", "The program file is not a regular file: " + path);
        ok = false;
    } else if (ok && st.st_uid != caller && st.st_uid != ::getuid()) {
        ziDuviLine("er::", "The program file does not belong to the caller: " + path);
        ok = false;
    } else if (ok && (st.st_mode & (S_IWGRP | S_IWOTH))) {
        ziDuviLine("er::", "Others may write the program file: " + path);
        ok = false;
    } else if (ok && st.st_size > kMaxProgramSize) {
        ziDuviLine("er::", "The program file is too large: " + path);
        ok = false;
    }
    if (ok) {
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ziDuviLine("er::", "The program file cannot be read: " + path);
                ok = false;
            }
            if (n <= 0)
                break;
            text->append(buffer, size_t(n));
            // The size is checked again while reading, because the file can grow after fstat()
            // measured it.
            if (text->size() > size_t(kMaxProgramSize)) {
                ziDuviLine("er::", "The program file is too large: " + path);
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    return ok;
}

// Gives the path of a program that may be run, or an empty string. An absent name is reported only
// if it is required; a wrong one is always reported. The result is built from m_ownFolder and the
// fixed name, never from the given text.
std::string ZiDuvi::ownTool(cJSON* list, const char* key, const char* name, bool required)
{
    const std::string given = string(member(list, key));
    if (given.empty()) {
        if (required)
            ziDuviLine("er::", std::string("The program names no ") + key);
        return {};
    }
    const size_t slash = given.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : given.substr(0, slash);
    const std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
    // The folder is compared after resolving, so another spelling or a symbolic link to the tool's
    // own folder is accepted. m_ownFolder therefore has to be a resolved path itself. For
    // "/rsync3" the folder part is empty and stands for "/".
    if (!isAbsolute(given) || base != name || realPath(folder.empty() ? "/" : folder) != m_ownFolder) {
        ziDuviLine("er::", std::string("Refused ") + key + ": only the " + name + " beside zi_duvi is run: " + given);
        return {};
    }
    return m_ownFolder + "/" + name;
}

// Appends the files first and the single rules after them; rsync acts on the first rule that
// matches, so this order counts. Absent members are skipped. On false the list may be partly
// filled, and the callers then give up the whole job instead of running with fewer excludes, which
// could copy or delete too much.
bool ZiDuvi::excludeArguments(cJSON* list, std::vector<std::string>* arguments)
{
    for (const char* key : {"exFile1Path", "exFile2Path"}) {
        const std::string value = string(member(list, key));
        if (value.empty())
            continue;
        const std::string path = excludePath(value);
        if (path.empty()) {
            ziDuviLine("er::", std::string("Unreadable exclude member ") + key + ": " + value);
            return false;
        }
        arguments->push_back("--exclude-from=" + path);
    }
    // Rules that cannot be a line of a file come each as an argument; nothing but exclude and protect
    // rules is taken.
    cJSON* rules = member(list, "exArgs");
    if (!rules)
        return true;
    if (!cJSON_IsArray(rules)) {
        ziDuviLine("er::", "Unreadable exclude member exArgs");
        return false;
    }
    cJSON* rule = nullptr;
    cJSON_ArrayForEach(rule, rules)
    {
        const std::string text = cJSON_IsString(rule) ? std::string(rule->valuestring) : std::string();
        // The prefixes are tested from the first byte, so another rsync option cannot be slipped
        // in as a rule. An element that is not a string becomes empty text and is refused too.
        if (text.rfind("--exclude=", 0) != 0 && text.rfind("--filter=P ", 0) != 0) {
            ziDuviLine("er::", "Refused exclude argument: " + text);
            return false;
        }
        arguments->push_back(text);
    }
    return true;
}

int ZiDuvi::run(const std::vector<std::string>& arguments)
{
    ziDuviLine("zi_duvi_pid", std::to_string(::getpid()));
    if (arguments.empty()) {
        ziDuviLine("er::", "Usage: zi_duvi <programFile> [<startParams>]");
        return 2;
    }
    std::string text;
    if (!readProgram(arguments[0], &text))
        return 2;
    cJSON* program = cJSON_Parse(text.c_str());
    // A text that does not parse gives null, which cJSON_IsObject() answers with false and
    // cJSON_Delete() accepts, so one branch covers both failures.
    if (!cJSON_IsObject(program)) {
        cJSON_Delete(program);
        ziDuviLine("er::", "The program file is not a JSON object: " + arguments[0]);
        return 2;
    }
    if (arguments.size() > 1) {
        cJSON* startParams = cJSON_Parse(arguments[1].c_str());
        const bool valid = cJSON_IsObject(startParams);
        cJSON_Delete(startParams);
        if (!valid) {
            cJSON_Delete(program);
            ziDuviLine("er::", "The start parameters are not a JSON object");
            return 2;
        }
    }

    const std::string name = string(member(program, "Name"));
    // Stays 2 when the name is unknown; a known job overwrites it with its own result.
    int status = 2;
    if (name == "synchronize") {
        status = runSynchronize(program);
    } else if (name == "clone_RSYNC" || name == "clone_RSYNC_sys") {
        status = runClone(program, name == "clone_RSYNC_sys");
    } else if (name == "clone_ASR") {
        ziDuviLine("wp::", "Cloning...");
        ziDuviLine("er::", "Block copies of volume groups (asr) are not available on this system");
        status = 1;
    } else {
        ziDuviLine("er::", "Unknown program \"" + name + "\"");
    }
    cJSON_Delete(program);
    return status;
}

int ZiDuvi::runClone(cJSON* program, bool systemVolume)
{
    cJSON* list = member(program, kInterfaceDataList);
    const std::string rsync = ownTool(list, "toolPath", "rsync3", true);
    if (rsync.empty())
        return 2;
    // A program without this member passes. One that has it is refused unless it names the
    // preparer beside the tool.
    if (member(list, "APFSPreparePath") && ownTool(list, "APFSPreparePath", "qv3_apfs_preparer", false).empty())
        return 2;
    const std::string source = string(member(list, "SourceVolume:mountPoint"));
    const std::string dest = string(member(list, "DestVolume:mountPoint"));
    // A source is read as strictly as a destination is written: the bare folder of a volume that is
    // not mounted reads as empty, and an empty source deletes the whole destination.
    if (!isAbsolute(source) || !isDirectory(source) || !isMountPoint(source)) {
        ziDuviLine("er::", "The source is not a mounted volume: " + source);
        return 2;
    }
    // An empty mount-point folder must never fill the disk that holds it.
    if (!isAbsolute(dest) || !isDirectory(dest) || !isMountPoint(dest) || realPath(dest) == "/") {
        ziDuviLine("er::", "The destination is not a mounted volume: " + dest);
        return 2;
    }
    const std::string realSource = realPath(source);
    const std::string realDest = realPath(dest);
    // Compared after resolving, so two spellings of one folder are recognised as the same.
    if (realSource == realDest) {
        ziDuviLine("er::", "Source and destination are the same folder: " + dest);
        return 2;
    }
    // rsync would delete one through the other; everything lies inside "/", whose copy stays on its
    // own volume.
    if (isInside(realSource, realDest) || (realSource != "/" && isInside(realDest, realSource))) {
        ziDuviLine("er::", "Source and destination lie one inside the other: " + source + ", " + dest);
        return 2;
    }

    // Holds the tool, the options, the excludes, the source and the destination, in this order.
    // Each element reaches rsync as exactly one argument, so blanks in a path need no quoting.
    std::vector<std::string> argv = {rsync};
    const std::string options = string(member(list, "Options"));
    for (const std::string& option : splitBlanks(options.empty() ? kDefaultCloneOptions : options))
        argv.push_back(option);
    if (!excludeArguments(list, &argv))
        return 2;
    argv.push_back(withSlash(source));
    argv.push_back(withSlash(dest));

    ziDuviLine("wp::", "Cloning...");
    if (systemVolume)
        ziDuviLine("ii::", "The clone will not be bootable: no boot preparation on this system");
    ziDuviLine("ii::", "command_line " + displayCommand(argv));
    // Sets the progress to 0 before rsync has printed anything; runWorker() sends the 100 only
    // after success.
    ziDuviLine("pi::", "0");
    return runWorker(argv, false);
}

int ZiDuvi::runSynchronize(cJSON* program)
{
    cJSON* list = member(program, kInterfaceDataList);
    const std::string rsync = ownTool(list, "toolPath", "rsync3", true);
    if (rsync.empty())
        return 2;
    const std::string source = string(member(list, "SourceFolder:Path"));
    const std::string dest = string(member(list, "DestFolder:Path"));
    // The source must exist, while the destination only has to be absolute: this run merely
    // compares, so no mounted volume is demanded as in runClone().
    if (!isAbsolute(source) || !isDirectory(source) || !isAbsolute(dest)) {
        ziDuviLine("er::", "The folders of the program cannot be used: " + source + ", " + dest);
        return 2;
    }
    // -n makes rsync report what it would do without doing it. It is set here whatever Params
    // says, and the loop below leaves out the two spellings of the same option.
    std::vector<std::string> argv = {rsync, "-n"};
    for (const std::string& option : splitBlanks(string(member(list, "Params"))))
        if (option != "-n" && option != "--dry-run")
            argv.push_back(option);
    if (!excludeArguments(list, &argv))
        return 2;
    argv.push_back(withSlash(source));
    argv.push_back(dest);

    ziDuviLine("wp::", "Analyzing...");
    ziDuviLine("ii::", "command_line " + displayCommand(argv));
    return runWorker(argv, true);
}

// Runs argv[0], which must be a full path because execv() does not search PATH, and returns the
// exit status of the tool. With analysis set, each line of normal output is passed on as text;
// otherwise percentages are picked out of it. The pipes are close-on-exec, so the worker keeps
// only the copies that dup2() makes.
int ZiDuvi::runWorker(const std::vector<std::string>& argv, bool analysis)
{
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ziDuviLine("er::", std::string("No pipe for the worker: ") + std::strerror(errno));
        return 1;
    }
    // The pointers lead into the strings of argv, which must stay unchanged until execv(). The
    // null at the end is what execv() needs to find the end of the list.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Taken before the fork, so the child can tell whether its parent is still the same process.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ziDuviLine("er::", std::string("The worker cannot start: ") + std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        // The worker never outlives the tool.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The tool may have ended before prctl() took effect; no signal would come then, so the
        // child has to notice it here.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // An empty standard input keeps the worker from waiting for, or taking, input meant for
        // the tool.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Set before the handlers are installed, so a signal they catch finds the worker to pass it
    // to.
    g_worker = pid;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::signal(sig, forwardSignal);
    ::close(out[1]);
    ::close(err[1]);

    // One entry for each pipe: pending keeps a line whose end has not arrived yet, and fd becomes
    // -1 once the pipe is closed.
    struct Stream {
        int fd;
        bool error;
        std::string pending;
    } streams[2] = {{out[0], false, {}}, {err[0], true, {}}};
    int lastPercent = -1;
    // Chooses the tag for one finished line. Empty lines, such as the one between '\r' and '\n',
    // are dropped. A percentage is sent only when it differs from the last one, so 45, 45, 46
    // gives two progress lines.
    const auto relay = [&](const std::string& raw, bool error) {
        if (raw.empty())
            return;
        const std::string line = clipped(raw);
        if (error) {
            ziDuviLine(isWarningLine(line) ? "wg::" : "er::", line);
        } else if (analysis) {
            ziDuviLine("wi::", line);
        } else if (const int percent = progressPercent(line); percent >= 0) {
            if (percent != lastPercent)
                ziDuviLine("pi::", std::to_string(percent));
            lastPercent = percent;
        } else {
            ziDuviLine("wi::", line);
        }
    };
    int open = 2;
    while (open > 0) {
        pollfd fds[2];
        int count = 0;
        Stream* order[2];
        // Only open pipes are polled, so position i in fds need not be stream i; order leads back
        // to the right stream.
        for (Stream& stream : streams) {
            if (stream.fd < 0)
                continue;
            fds[count] = {stream.fd, POLLIN, 0};
            order[count++] = &stream;
        }
        if (::poll(fds, nfds_t(count), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            // POLLHUP also leads to a read, because the last bytes and the end of the pipe still
            // have to be fetched.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Stream& stream = *order[i];
            char buffer[8192];
            const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // At the end of a pipe a last line without a line break is still relayed before the
            // stream is closed.
            if (n <= 0) {
                relay(stream.pending, stream.error);
                stream.pending.clear();
                ::close(stream.fd);
                stream.fd = -1;
                --open;
                continue;
            }
            stream.pending.append(buffer, size_t(n));
            size_t start = 0;
            // rsync redraws its progress with '\r', so both characters end a line: "10%\r11%\nabc"
            // relays "10%" and "11%" and leaves "abc" for the next read.
            for (size_t at = 0; at < stream.pending.size(); ++at) {
                if (stream.pending[at] != '\n' && stream.pending[at] != '\r')
                    continue;
                relay(stream.pending.substr(start, at - start), stream.error);
                start = at + 1;
            }
            stream.pending.erase(0, start);
        }
    }
    for (Stream& stream : streams)
        if (stream.fd >= 0)
            ::close(stream.fd);

    int status = 0;
    // Waiting comes only after the pipes have been read: a worker blocked on a full pipe would
    // never exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_worker = 0;
    // A worker ended by SIGTERM (15) gives 143, and no completion line is sent.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status); // stopped: no completion
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    // Status 24 only warns and goes on to the completion lines below; the other nonzero statuses
    // return 1 before them. 127 is also what the child gives when execv() fails.
    switch (code) {
    case 0:
        break;
    case 24:
        ziDuviLine("wg::", "Some files vanished before they could be copied");
        break;
    case 127:
        ziDuviLine("er::", "The worker could not be started: " + argv[0]);
        return 1;
    case 23:
        ziDuviLine("er::", "Some files could not be copied (rsync exit status 23)");
        return 1;
    default:
        ziDuviLine("er::", "rsync failed with exit status " + std::to_string(code));
        return 1;
    }
    if (!analysis)
        ziDuviLine("pi::", "100");
    // Reached only after exit status 0 or 24, so this line marks a finished job for both the clone
    // and the analysis.
    ziDuviLine("ic::", "end");
    return 0;
}
