/*
 * Rewrites a process request so that sudo runs its program as root, and asks sudo whether it takes
 * a password. wrap resolves the program, opens an askpass channel when there is a password, and
 * only then replaces program and arguments; checkPassword builds a small request of its own and
 * opens its channel the same way. The paths of sudo and of the helper are process-wide settings
 * behind one mutex, read afresh at each use. Once a wrapped request has started, toolProcess finds
 * the tool's pid below sudo's in the process table.
 */
#include "Sudo.h"

#include "Bundle.h"
#include "ErrorText.h"
#include "ProcessRunner.h"
#include "ProcessTable.h"
#include "SudoAskpassProtocol.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Guards the two paths below; an empty one stands for its default.
QMutex g_lock;
QString g_program;
QString g_askpassProgram;

// A check never waits for ever: sudo's own authentication back ends may hang.
constexpr int kCheckTimeoutMs = 60000;

// Success is Accepted and a normal exit without success is Refused. Everything else, such as a
// failed start or an end by a signal, is Failed, so it is not mistaken for a no from sudo.
Sudo::Answer answerOf(const RunResult& run, QString* message)
{
    if (message)
        *message = run.started() ? QString::fromLocal8Bit(run.err).trimmed() : run.startError;
    if (!run.started() || run.timedOut)
        return Sudo::Answer::Failed;
    if (run.result.success())
        return Sudo::Answer::Accepted;
    return run.result.exitedNormally() ? Sudo::Answer::Refused : Sudo::Answer::Failed;
}

ProcessRequest checkRequest(const QStringList& arguments)
{
    ProcessRequest procRequest(Sudo::program(), arguments);
    // answerOf takes its message from the error stream alone, so the two streams must not be
    // merged.
    procRequest.outputMode = ProcessRequest::OutputMode::Separate;
    return procRequest;
}

} // namespace

QString Sudo::defaultProgram() { return QStringLiteral("/usr/bin/sudo"); }

QString Sudo::program()
{
    QMutexLocker lock(&g_lock);
    return g_program.isEmpty() ? defaultProgram() : g_program;
}

void Sudo::setProgram(const QString& path)
{
    QMutexLocker lock(&g_lock);
    g_program = path;
}

bool Sudo::isAvailable()
{
    const QByteArray path = program().toLocal8Bit();
    struct stat st = {};
    // stat follows links, so a link to an executable file passes. The S_ISREG test is needed
    // because X_OK also holds for a folder that may be entered.
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

QString Sudo::defaultAskpassProgram() { return Bundle::main().resourcePath() + QStringLiteral("/askpass"); }

QString Sudo::askpassProgram()
{
    QMutexLocker lock(&g_lock);
    return g_askpassProgram.isEmpty() ? defaultAskpassProgram() : g_askpassProgram;
}

void Sudo::setAskpassProgram(const QString& path)
{
    QMutexLocker lock(&g_lock);
    g_askpassProgram = path;
}

bool Sudo::isUsablePassword(const QByteArray& password)
{
    // The channel ends the password with a line feed, so one inside it could not be told from the
    // end. An empty password passes.
    return !password.contains('\n') && !password.contains('\r') && !password.contains('\0');
}

Sudo::Answer Sudo::checkWithoutPassword(QString* message)
{
    if (!isAvailable()) {
        if (message)
            *message = QStringLiteral("%1 is not available").arg(program());
        return Answer::Failed;
    }
    // With -n sudo exits with an error instead of asking, which answerOf reports as Refused; -v
    // runs no command.
    const ProcessRequest procRequest = checkRequest({QStringLiteral("-n"), QStringLiteral("-k"), QStringLiteral("-v")});
    return answerOf(ProcessRunner::run(procRequest, kCheckTimeoutMs), message);
}

Sudo::Answer Sudo::checkPassword(const QByteArray& password, QString* message)
{
    // Tested before isAvailable, so such a password is Refused even where sudo is missing.
    if (!isUsablePassword(password)) {
        if (message)
            *message = QStringLiteral("the password does not fit on one line");
        return Answer::Refused;
    }
    if (!isAvailable()) {
        if (message)
            *message = QStringLiteral("%1 is not available").arg(program());
        return Answer::Failed;
    }
    ProcessRequest procRequest = checkRequest({QStringLiteral("-A"), QStringLiteral("-k"), QStringLiteral("-v")});
    if (!attachAskpass(procRequest, password, message))
        return Answer::Failed;
    return answerOf(ProcessRunner::run(procRequest, kCheckTimeoutMs), message);
}

// For "/usr/bin/id" with the argument "-u" and a password this gives: -A -k -- /usr/bin/id -u.
// Without one, -n takes the place of -A.
QStringList Sudo::argumentsFor(const QString& program, const QStringList& arguments, bool withPassword)
{
    QStringList out;
    if (withPassword)
        out << QStringLiteral("-A") << QStringLiteral("-k");
    else
        out << QStringLiteral("-n") << QStringLiteral("-k");
    // Everything after "--" is the command, whatever it looks like.
    out << QStringLiteral("--") << program << arguments;
    return out;
}

QString Sudo::resolveProgram(const ProcessRequest& procRequest)
{
    auto executable = [](const QString& path) {
        const QByteArray p = path.toLocal8Bit();
        struct stat st = {};
        return ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.constData(), X_OK) == 0;
    };
    if (procRequest.program.isEmpty())
        return {};
    if (procRequest.program.contains(QLatin1Char('/'))) {
        if (!procRequest.program.startsWith(QLatin1Char('/')))
            return {}; // relative to wherever we happen to be: never for a root run
        return executable(procRequest.program) ? procRequest.program : QString();
    }
    QString path;
    // Tells a PATH that is set but empty, which leaves no folder to search and finds nothing, from
    // one that is absent, which gets the fallback list.
    bool hasPath = false;
    for (const QByteArray& entry : procRequest.environmentForChild()) {
        if (entry.startsWith("PATH=")) {
            path = QString::fromLocal8Bit(entry.mid(5));
            hasPath = true;
            break;
        }
    }
    if (!hasPath)
        path = QStringLiteral("/usr/local/bin:/usr/bin:/bin");
    const QStringList dirs = path.split(QLatin1Char(':'));
    for (QString dir : dirs) {
        // An empty or relative entry would mean the current folder or one below it, so it is
        // passed over, as a relative program is above.
        if (!dir.startsWith(QLatin1Char('/')))
            continue;
        // The size test keeps a lone slash: "/opt/bin//" becomes "/opt/bin", while "/" stays and
        // is joined below without a second slash.
        while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
        const QString candidate = (dir == QLatin1String("/") ? dir : dir + QLatin1Char('/')) + procRequest.program;
        if (executable(candidate))
            return candidate;
    }
    return {};
}

// When this returns false the request is unchanged: attachAskpass touches it only once the channel
// is open, and nothing after that can fail.
bool Sudo::wrap(ProcessRequest& procRequest, const QByteArray* password, QString* error)
{
    const QString tool = resolveProgram(procRequest);
    if (tool.isEmpty())
        return fail(error, QStringLiteral("Cannot run %1: no such program").arg(procRequest.program));
    if (!procRequest.inheritedFds.isEmpty())
        return fail(error, QStringLiteral("descriptors cannot be handed through sudo"));
    if (password) {
        if (!isUsablePassword(*password))
            return fail(error, QStringLiteral("the password does not fit on one line"));
        if (!attachAskpass(procRequest, *password, error))
            return false;
    }
    // The pointer decides, not the content: an empty password still goes through the helper.
    procRequest.arguments = argumentsFor(tool, procRequest.arguments, password != nullptr);
    procRequest.program = program();
    return true;
}

std::shared_ptr<SudoAskpass> Sudo::attachAskpass(ProcessRequest& procRequest, const QByteArray& password, QString* error)
{
    const QString helper = askpassProgram();
    std::shared_ptr<SudoAskpass> channel = SudoAskpass::open(password, helper, error);
    if (!channel)
        return nullptr;
    procRequest.setEnv(QStringLiteral("SUDO_ASKPASS"), helper);
    procRequest.setEnv(QString::fromLatin1(askpass::kSocketVariable), channel->socketPath());
    const std::function<void(pid_t)> earlier = procRequest.onStarted;
    // The callback owns a share of the channel, which keeps it open while the request waits to be
    // started. Dropping a request that never started drops that share too, and the channel then
    // closes. An earlier callback is kept and runs second, so it cannot delay the pid the channel
    // waits for.
    procRequest.onStarted = [channel, earlier](pid_t pid) {
        channel->serve(pid);
        if (earlier)
            earlier(pid);
    };
    return channel;
}

pid_t Sudo::toolProcess(pid_t started, int waitMs)
{
    // The kernel keeps at most 15 bytes of a command name.
    const QString sudoName = QFileInfo(program()).fileName().left(15);
    const QString askpassName = QFileInfo(askpassProgram()).fileName().left(15);
    // sudo's children are its askpass helper, the tool and, with a terminal, a monitor (sudo again)
    // above the tool. A child still named as sudo is that monitor or has not started its program
    // yet (the helper too, for a moment): the tool is the first child, or grandchild below such a
    // one, that runs something else than sudo or the helper.
    auto runsTheTool = [&](const ProcessRecord& r) { return r.name != sudoName && r.name != askpassName; };
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        // Without a living process named as sudo there is nothing to look below, so the started
        // pid is the answer.
        ProcessRecord self;
        if (!ProcessTable::readOne(started, &self) || self.state == 'Z' || self.name != sudoName)
            return started;
        QList<ProcessRecord> all;
        // The lowest pid among the children other than the helper, monitor included: the answer
        // when time runs out before a tool is seen.
        pid_t firstChild = 0;
        if (ProcessTable::read(&all) == 0) {
            QList<pid_t> sudoChildren;
            pid_t tool = 0;
            for (const ProcessRecord& r : all) {
                if (r.parentPid != started || r.name == askpassName)
                    continue;
                if (firstChild == 0 || r.pid < firstChild)
                    firstChild = r.pid;
                if (r.name == sudoName)
                    sudoChildren.append(r.pid);
                else if (tool == 0 || r.pid < tool)
                    tool = r.pid;
            }
            // Grandchildren count only when no direct child is the tool. With sudo 100 above id
            // 101 the answer is 101; with sudo 100, its monitor 101 and id 102 below that, it is
            // 102.
            if (tool == 0) {
                for (const ProcessRecord& r : all) {
                    if (sudoChildren.contains(r.parentPid) && runsTheTool(r) && (tool == 0 || r.pid < tool))
                        tool = r.pid;
                }
            }
            if (tool != 0)
                return tool;
        }
        // Tested after the look, so a waitMs of 0 still reads the table once.
        if (deadline.hasExpired())
            return firstChild != 0 ? firstChild : started;
        QThread::msleep(10);
    }
}

} // namespace platform
