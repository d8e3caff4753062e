/*
 * Runs small system tools through IProcController with administrator rights and checks what comes
 * back: streams, exit status, termination reason and last process result. Rights come either from
 * BranchRights, which sets up the root or the sudo way, or from rights objects that a test puts in
 * place with ScopedRights. Where a tool's output matters, its pipes are read to the end before the
 * process is waited for, since a full pipe would hold the tool. The termination reason and the
 * last result are shared by the static calls, so they have to be read before the next run replaces
 * them.
 */
#include "IProcController.h"

#include "AdminTestSupport.h"

#include "platform/Bundle.h"
#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"

#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using admintest::Branch;
using admintest::BranchRights;
using admintest::branchName;

// Reads a descriptor to its end.
QByteArray readAll(int fd)
{
    QByteArray out;
    char buffer[4096];
    for (;;) {
        // End of stream comes only when every writer has closed the pipe, so a child of the tool
        // that still holds it keeps this loop going. An interrupted call is tried again; any other
        // error ends the loop with the bytes gathered so far.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return out;
}

// Reads two descriptors at once to their ends (neither pipe can fill up and hold the tool).
void readBoth(int outFd, int errFd, QByteArray* out, QByteArray* err)
{
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    QByteArray* buffers[2] = {out, err};
    int open = 2;
    while (open > 0) {
        // The 30000 ms limit counts from each call, not for the whole read, so a tool that keeps
        // writing is not cut off. On a timeout or a failed poll the loop ends and the buffers keep
        // what has come so far.
        if (::poll(fds, 2, 30000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN, and then the read below has to run
            // to see the end; testing POLLIN alone would spin on that descriptor.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                buffers[i]->append(buffer, n);
            } else {
                // poll skips entries with a negative descriptor, so the finished stream drops out
                // while the other goes on being read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// For an anonymous pipe the link under /proc/self/fd reads like "pipe:[12345]", while a named pipe
// shows its path in the file system, so the prefix tells the two apart.
bool isAnonymousPipe(int fd)
{
    char target[PATH_MAX] = {};
    const QByteArray link = QStringLiteral("/proc/self/fd/%1").arg(fd).toLatin1();
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 && QByteArray(target, n).startsWith("pipe:");
}

// Hands out the address of its own card, so a test can look at m_card directly for what the
// controller wrote through card().
class FakeProject : public IProcControllerProject {
public:
    IProcessCard* card() override { return &m_card; }
    IProcessCard m_card;
};

} // namespace

TEST(IProcControllerRootedTools, FirstFormGivesRsyncsOutputWithoutAPidLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/src/a.txt", "a"));
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/src/sub/b.txt", "b"));
    const QString rsync = QStringLiteral("/usr/bin/rsync");
    auto argumentsTo = [&](const QString& dest) {
        // The first entry is the tool's path, as the rooted calls expect it; the plain run names
        // the program separately and so drops it with mid(1). The slash after src copies the
        // folder's contents, not the folder itself.
        return QStringList{rsync, "-a", "--out-format=%n", dir.path() + "/src/", dir.path() + '/' + dest + '/'};
    };
    // What the same copy prints when run plainly.
    const platform::RunResult plain = platform::ProcessRunner::run(platform::ProcessRequest(rsync, argumentsTo("plain").mid(1)));
    ASSERT_TRUE(plain.success());
    ASSERT_FALSE(plain.out.isEmpty());

    for (Branch branch : {Branch::Root, Branch::Sudo}) {
        SCOPED_TRACE(branchName(branch));
        BranchRights rights(branch);
        if (!rights.usable())
            continue;
        // Each branch needs a destination of its own: rsync prints no names for files that are
        // already up to date, so a second copy into the same folder would not match the plain
        // output.
        const QString dest = QStringLiteral("dest-%1").arg(int(branch));
        bool started = false;
        auto process = IProcController::runRootedToolWithArgsArray(argumentsTo(dest), true, &started);
        ASSERT_TRUE(process) << IProcController::runRootedToolTerminationReason();
        EXPECT_TRUE(started);
        EXPECT_EQ(process->stderrFd(), -1) << "error output is joined to the output";
        const QByteArray output = readAll(process->stdoutFd());
        const platform::ProcessResult end = process->wait(30000);
        EXPECT_TRUE(end.success()) << end.describe().toStdString();
        EXPECT_EQ(output, plain.out);
        bool numeric = false;
        output.split('\n').first().toLongLong(&numeric);
        EXPECT_FALSE(numeric) << "no process id in front of the output";
        EXPECT_EQ(testsupport::readFile(dir.path() + '/' + dest + "/sub/b.txt"), "b");
        EXPECT_EQ(IProcController::runRootedToolTerminationReason(), kRootedToolReasonNone);
    }
    if (!testsupport::isRoot())
        GTEST_SKIP() << "the root branch needs root; the sudo branch ran";
}

TEST(IProcControllerRootedTools, SecondFormGivesTheStreamsAskedForAndAPidToWaitOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.path() + "/here", ""));
    // One existing and one missing name make a single run write to both streams, so where each
    // text arrives shows how the streams were joined or dropped.
    const QStringList ls{QStringLiteral("/bin/ls"), "--", dir.path() + "/here", dir.path() + "/missing"};

    for (Branch branch : {Branch::Root, Branch::Sudo}) {
        SCOPED_TRACE(branchName(branch));
        BranchRights rights(branch);
        if (!rights.usable())
            continue;
        // outHasMissing is true for Joined alone: there the complaint of ls about the missing name
        // comes through the output pipe. With OutputOnly it reaches neither buffer, and None gives
        // no pipes at all.
        const struct {
            IProcController::RootedStreams streams;
            bool outPipe, errPipe;
            bool outHasMissing;
        } cases[] = {
            {IProcController::RootedStreams::Separate, true, true, false},
            {IProcController::RootedStreams::Joined, true, false, true},
            {IProcController::RootedStreams::OutputOnly, true, false, false},
            {IProcController::RootedStreams::None, false, false, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(int(c.streams));
            // 99 is planted so that the 0 checked after the start can only come from the call
            // itself.
            IProcController::setLastProcessResult(99);
            std::unique_ptr<platform::Process> process;
            ASSERT_EQ(IProcController::executeRootedToolArguments(ls, c.streams, &process), kRootedToolStarted);
            EXPECT_EQ(IProcController::lastProcessResult(), 0);
            ASSERT_TRUE(process);
            EXPECT_GT(process->pid(), 0);
            EXPECT_EQ(process->stdoutFd() >= 0, c.outPipe);
            EXPECT_EQ(process->stderrFd() >= 0, c.errPipe);
            QByteArray out, err;
            if (c.errPipe) {
                EXPECT_TRUE(isAnonymousPipe(process->stderrFd())) << "no named pipe in any folder";
                readBoth(process->stdoutFd(), process->stderrFd(), &out, &err);
            } else if (c.outPipe) {
                out = readAll(process->stdoutFd());
            }
            const platform::ProcessResult end = process->wait(30000);
            ASSERT_TRUE(end.exitedNormally());
            EXPECT_EQ(end.exitCode, 2) << "ls says a name is missing";
            if (c.outPipe) {
                EXPECT_TRUE(out.contains("/here"));
            }
            EXPECT_EQ(out.contains("missing"), c.outHasMissing);
            if (c.errPipe) {
                EXPECT_TRUE(err.contains("missing"));
            }
        }
    }
    EXPECT_TRUE(proctest::eventually([] { return proctest::zombieChildren().isEmpty(); }));
}

TEST(IProcControllerRootedTools, EveryArgumentReachesTheTool)
{
    // The doubled backslash hands printf the two characters \n, which it turns into a line end
    // itself. printf uses the format again for each further argument, so each argument gives one
    // line.
    QStringList arguments{QStringLiteral("/usr/bin/printf"), QStringLiteral("%s\\n")};
    for (int i = 0; i < 300; ++i)
        arguments << QStringLiteral("-option%1").arg(i);
    // A shell on the way would split at the blanks, end the command at the semicolon and run the
    // $(...) part; arriving unchanged shows that the arguments are passed as a list.
    arguments << QStringLiteral("source with blanks/") << QStringLiteral("destination; $(not run)");
    for (Branch branch : {Branch::Root, Branch::Sudo}) {
        SCOPED_TRACE(branchName(branch));
        BranchRights rights(branch);
        if (!rights.usable())
            continue;
        auto process = IProcController::runRootedToolWithArgsArray(arguments);
        ASSERT_TRUE(process);
        const QList<QByteArray> lines = readAll(process->stdoutFd()).split('\n');
        EXPECT_TRUE(process->wait(30000).success());
        ASSERT_EQ(lines.size(), 303);
        EXPECT_EQ(lines.at(300), "source with blanks/");
        EXPECT_EQ(lines.at(301), "destination; $(not run)");
    }
}

// Stopping ends the tool and everything it started; nothing runs on, nothing stays a zombie.
TEST(IProcControllerRootedTools, StopLeavesNoProcessBehind)
{
    for (Branch branch : {Branch::Root, Branch::Sudo}) {
        for (bool sudoIsParent : {false, true}) {
            if (branch == Branch::Root && sudoIsParent)
                continue;
            SCOPED_TRACE(branchName(branch));
            SCOPED_TRACE(sudoIsParent ? "sudo stays the parent" : "one process");
            BranchRights rights(branch);
            if (!rights.usable())
                continue;
            // Has to be set before the start: it decides whether the fake sudo stays as the parent
            // of the tool or the two are one process.
            if (rights.sudo())
                rights.sudo()->fake.setFork(sudoIsParent);
            std::unique_ptr<platform::Process> process;
            ASSERT_EQ(IProcController::executeRootedToolArguments({QStringLiteral("/bin/sleep"), QStringLiteral("300")},
                                                                  IProcController::RootedStreams::Separate, &process),
                      kRootedToolStarted);
            // With sudo as the parent, process->pid() is sudo's and the tool is its child under
            // another pid; in the other cases both are the same process.
            const ExecutiveProcess tool = IProcController::executiveProcessOfRootedTool(*process);
            ASSERT_NE(tool.pid, 0u);
            EXPECT_EQ(tool.pid != quint64(process->pid()), sudoIsParent);
            if (sudoIsParent) {
                EXPECT_EQ(tool.pname, "sleep");
            }
            const pid_t group = process->processGroup();
            ASSERT_GT(group, 0);
            const platform::ProcessResult end = process->stop(2000);
            EXPECT_TRUE(end.hasEnded());
            // A killed grandchild may take a moment to finish dying; it must not live on.
            EXPECT_TRUE(proctest::eventually([&] { return proctest::aliveInGroup(group).isEmpty(); }));
            EXPECT_TRUE(proctest::eventually([&] { return !proctest::isAlive(pid_t(tool.pid)); }));
        }
    }
    EXPECT_TRUE(proctest::eventually([] { return proctest::zombieChildren().isEmpty(); }));
}

TEST(IProcControllerRootedTools, RefusedRightsAndToolsThatCannotRunAreToldApart)
{
    admintest::FixedRights rights;
    admintest::ScopedRights scoped(&rights);
    const QStringList echo{QStringLiteral("/bin/echo"), QStringLiteral("x")};

    rights.grant = false;
    // Set to 0 first, so that the check below would notice the first form writing a result of its
    // own on a refusal, as the second form does.
    IProcController::setLastProcessResult(0);
    bool started = false;
    EXPECT_FALSE(IProcController::runRootedToolWithArgsArray(echo, true, &started));
    EXPECT_FALSE(started);
    EXPECT_EQ(IProcController::runRootedToolTerminationReason(), kRootedToolReasonNotAuthorized);
    EXPECT_EQ(IProcController::lastProcessResult(), 0) << "the first form leaves the last result alone";

    std::unique_ptr<platform::Process> process;
    EXPECT_EQ(IProcController::executeRootedToolArguments(echo, IProcController::RootedStreams::Separate, &process),
              kRootedToolNotAuthorized);
    EXPECT_FALSE(process);
    EXPECT_EQ(IProcController::runRootedToolTerminationReason(), kRootedToolReasonNotAuthorized);
    EXPECT_EQ(IProcController::lastProcessResult(), kLastProcessResultNoRights);

    rights.grant = true;
    const QStringList missing{QStringLiteral("/no/such/tool")};
    EXPECT_FALSE(IProcController::runRootedToolWithArgsArray(missing));
    EXPECT_EQ(IProcController::runRootedToolTerminationReason(), kRootedToolReasonExecuteFailed);
    // Rights are granted now, so what fails is starting the tool, and the answer is the
    // tool-execute code instead of the refusal.
    EXPECT_EQ(IProcController::executeRootedToolArguments(missing, IProcController::RootedStreams::Separate, &process),
              errAuthorizationToolExecuteFailure);
    EXPECT_EQ(IProcController::runRootedToolTerminationReason(), kRootedToolReasonExecuteFailed);
    // The refusal left kLastProcessResultNoRights here, so 0 shows that the result was reset
    // although no tool ran.
    EXPECT_EQ(IProcController::lastProcessResult(), 0);
}

// A wrong password: the mismatch alert, and the run reports that rights were not obtained.
TEST(IProcControllerRootedTools, WrongPasswordGivesTheRefusal)
{
    admintest::SudoRights sudo;
    ASSERT_TRUE(sudo.isValid());
    // Without the held password the run has to ask the prompter, which hands over the wrong one
    // queued below.
    sudo.authorizer.clearAdminData();
    sudo.prompter.answers = {admintest::FakePrompter::ok(QStringLiteral("wrong"))};
    sudo.prompter.alertAnswers = {1}; // Cancel
    admintest::ScopedRights scoped(&sudo.authorizer);

    std::unique_ptr<platform::Process> process;
    EXPECT_EQ(IProcController::executeRootedToolArguments({QStringLiteral("/bin/true")},
                                                          IProcController::RootedStreams::Separate, &process),
              kRootedToolNotAuthorized);
    EXPECT_FALSE(process);
    EXPECT_EQ(IProcController::runRootedToolTerminationReason(), kRootedToolReasonNotAuthorized);
    EXPECT_EQ(IProcController::lastProcessResult(), kLastProcessResultNoRights);
    // A single alert shows that Cancel ended the attempt: the button list puts it at index 1, the
    // answer queued above. Going round again would have asked once more.
    ASSERT_EQ(sudo.prompter.alerts.size(), 1);
    EXPECT_EQ(sudo.prompter.alerts.first().messageText, "The password you entered does not match the admin password.");
    EXPECT_EQ(sudo.prompter.alerts.first().buttons, (QStringList{"Try Again", "Cancel"}));
    // sudo never ran the tool.
    for (const QStringList& call : sudo.fake.calls())
        EXPECT_FALSE(call.contains("/bin/true") || call.contains("/usr/bin/true"));
}

TEST(IProcControllerRootedTools, FindsChildrenInTheProcessTable)
{
    // A parent with three sleeping children.
    platform::ProcessRequest procRequest(QStringLiteral("/bin/sh"),
                               {"-c", "sleep 60 & sleep 60 & sleep 60 & echo started; wait"});
    // The shell prints its line after launching all three sleeps and then waits, so it stays alive
    // as their parent.
    auto parent = platform::Process::start(procRequest);
    ASSERT_TRUE(parent);
    char buffer[16];
    ASSERT_GT(::read(parent->stdoutFd(), buffer, sizeof buffer), 0);
    QList<pid_t> children;
    // A forked child is called sh until it has turned into sleep, so the table is read afresh
    // until three sleeps are seen or 30 seconds have gone. children is emptied each time, or a pid
    // seen twice would count twice.
    for (const QDeadlineTimer ends(30000); children.size() < 3 && !ends.hasExpired();) {
        children.clear();
        QList<platform::ProcessRecord> all;
        platform::ProcessTable::read(&all);
        for (const auto& p : all)
            if (p.parentPid == parent->pid() && p.name == "sleep")
                children.append(p.pid);
        ::usleep(10000);
    }
    ASSERT_EQ(children.size(), 3);
    std::sort(children.begin(), children.end());
    const quint64 ppid = quint64(parent->pid());

    // first and second are alternative names, and two empty ones match any child. last picks the
    // highest pid, otherwise the lowest is taken; a pid of 0 means that nothing matched.
    const struct {
        const char* name;
        QString first, second;
        bool last;
        quint64 expected;
    } cases[] = {
        {"highest by name", "sleep", QString(), true, quint64(children.last())},
        {"lowest by name", "sleep", QString(), false, quint64(children.first())},
        {"by the second name", "nosuch", "sleep", true, quint64(children.last())},
        {"any name, lowest", QString(), QString(), false, quint64(children.first())},
        {"no such name", "nosuch", QString(), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExecutiveProcess found = IProcController::childProcessNameOrNameForParentLast(c.first, c.second, ppid, c.last);
        EXPECT_EQ(found.pid, c.expected);
        EXPECT_EQ(found.pname, c.expected ? QStringLiteral("sleep") : QString());
    }
    EXPECT_EQ(IProcController::lastChildProcessNameOrNameForParent("sleep", QString(), ppid), quint64(children.last()));
    EXPECT_EQ(IProcController::lastChildProcessNameOrNameForParent("sh", QString(), 0), ppid)
        << "parent 0 is this program";
    parent->stop(2000);
}

TEST(IProcControllerRootedTools, InstanceKeepsTheExecutiveProcessOnTheProjectsCard)
{
    FakeProject project;
    QObject pane;
    auto controller = IProcController::createWithProjectAndController(&project, &pane);
    EXPECT_EQ(controller->project(), &project);
    EXPECT_EQ(controller->controller(), &pane);
    controller->setExecutiveProcess(ExecutiveProcess{4242, QStringLiteral("rsync")});
    EXPECT_EQ(project.m_card.executiveProcess().pid, 4242u);
    EXPECT_EQ(controller->executiveProcess().pname, "rsync");
    EXPECT_FALSE(controller->startClone(nullptr));

    // With no project there is no card to keep the record, so it is dropped and reading gives pid
    // 0.
    IProcController bare;
    bare.setExecutiveProcess(ExecutiveProcess{1, QStringLiteral("x")});
    EXPECT_EQ(bare.executiveProcess().pid, 0u);

    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Contents/Resources"));
    // qvProcPath looks below the main bundle, so the bundle is pointed at the temporary folder;
    // the checks go through no file, a file without the execute bit, and an executable one.
    platform::Bundle::setMainBundlePath(dir.path());
    const QString tool = dir.path() + "/Contents/Resources/zi_duvi";
    EXPECT_TRUE(bare.qvProcPath().isEmpty()) << "missing";
    ASSERT_TRUE(testsupport::writeFile(tool, "#!/bin/sh\n"));
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(bare.qvProcPath().isEmpty()) << "not executable";
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(bare.qvProcPath(), tool);
    platform::Bundle::setMainBundlePath(QString());

    const QString a = IProcController::generateUUID();
    // 32 hexadecimal digits and 4 hyphens make 36; with braces around them it would be 38.
    EXPECT_EQ(a.size(), 36);
    EXPECT_NE(a, IProcController::generateUUID());
}

// The started form answers what the waited-for form answers, with the same termination reason and
// last result: output and error output apart, the input on the tool's standard input, the exit
// status, refused rights and a tool that cannot run; through sudo too.
TEST(IProcControllerRootedTools, TheStartedFormAnswersAsTheWaitedFormDoes)
{
    // A stand-in tool of its own file, started by its path alone.
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const QString tool = tools.filePath(QStringLiteral("talker"));
    ASSERT_TRUE(testsupport::writeFile(tool, "#!/bin/sh\nread line\necho \"out $line\"\necho \"err $line\" >&2\nexit 3\n"));
    ASSERT_TRUE(QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QStringList talker{tool};
    const struct {
        const char* what;
        QStringList arguments;
        bool grant;
        bool sudo; // through the fake sudo with the held password, else rights the test decides on
    } cases[] = {
        {"a tool that talks and fails", talker, true, false},
        {"refused rights", talker, false, false},
        {"a tool that cannot run", {QStringLiteral("/no/such/tool")}, true, false},
        {"a tool that talks through sudo", talker, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        admintest::FixedRights fixed;
        fixed.grant = c.grant;
        std::unique_ptr<BranchRights> branch;
        std::unique_ptr<admintest::ScopedRights> scoped;
        if (c.sudo) {
            branch = std::make_unique<BranchRights>(Branch::Sudo);
            ASSERT_TRUE(branch->usable());
        } else {
            scoped = std::make_unique<admintest::ScopedRights>(&fixed);
        }
        const QByteArray input = "hello\n";
        // Both forms start from 0, so a result left by the first cannot pass for one of the
        // second.
        IProcController::setLastProcessResult(0);
        bool waitedStarted = false;
        const platform::RunResult waited = IProcController::runRootedToolWaiting(c.arguments, input, &waitedStarted);
        // Saved now, because the started form below writes the same shared values again.
        const qint32 waitedReason = IProcController::runRootedToolTerminationReason();
        const qint32 waitedLast = IProcController::lastProcessResult();

        IProcController::setLastProcessResult(0);
        platform::RunResult run;
        bool started = false;
        bool ended = false;
        QEventLoop loop;
        IProcController::startRootedTool(c.arguments, input, [&](const platform::RunResult& end, bool didStart) {
            run = end;
            started = didStart;
            ended = true;
            loop.quit();
        });
        // The callback may already have run inside startRootedTool, as the test with the stopped
        // scope further down shows. A quit before exec has no effect, so entering the loop then
        // would wait for ever.
        if (!ended)
            loop.exec();
        EXPECT_EQ(started, waitedStarted);
        EXPECT_EQ(run.started(), waited.started());
        EXPECT_EQ(run.result.exitedNormally(), waited.result.exitedNormally());
        EXPECT_EQ(run.result.exitCode, waited.result.exitCode);
        EXPECT_EQ(run.out, waited.out);
        EXPECT_EQ(run.err, waited.err);
        EXPECT_EQ(IProcController::runRootedToolTerminationReason(), waitedReason);
        EXPECT_EQ(IProcController::lastProcessResult(), waitedLast);
        // Agreement alone would also hold if both forms failed alike, so the granted talker runs
        // are held against fixed values too. grant is part of the condition because the refused
        // case uses the same tool.
        if (c.grant && c.arguments == talker) {
            EXPECT_TRUE(started);
            EXPECT_EQ(run.out, "out hello\n");
            EXPECT_EQ(run.err, "err hello\n");
            EXPECT_EQ(run.result.exitCode, 3);
        } else {
            EXPECT_FALSE(started);
        }
    }
}

namespace {

// A wait as a run's step opens it: the work on a thread of its own, this thread's events meanwhile.
QStringList g_waitTexts;
bool waitTurningEvents(const QString& waitText, std::function<void()> work)
{
    g_waitTexts << waitText;
    QEventLoop loop;
    QThread* worker = QThread::create(std::move(work));
    // finished is sent from the worker's thread and loop lives in this one, so quit arrives as a
    // queued event. An end that falls between the check below and exec is therefore still
    // delivered and cannot be lost.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    if (!worker->isFinished())
        loop.exec();
    // finished is signalled shortly before the thread is really gone, and a QThread must not be
    // deleted while it runs.
    worker->wait();
    delete worker;
    return true;
}

} // namespace

// A rooted tool waited for inside the scope leaves this thread's event loop turning: the tool ends
// only once a timer of this thread has answered it. Outside the scope it blocks as before.
TEST(IProcControllerRootedTools, AWaitedToolInsideTheScopeLetsTheEventsIn)
{
    admintest::FixedRights rights;
    rights.grant = true;
    admintest::ScopedRights scoped(&rights);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("answer"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A main thread held by the wait never answers: the tool then gives up, and the test fails.
    const QString tool = dir.filePath(QStringLiteral("asker"));
    // Opening the fifo for reading blocks until a writer opens it. The lone sh after the quoted
    // script becomes $0, so the fifo's path arrives as $1; timeout ends the wait after 30 seconds.
    ASSERT_TRUE(testsupport::writeFile(tool, "#!/bin/sh\nexec /usr/bin/timeout 30 /bin/sh -c 'read line < \"$1\" && echo \"got $line\"' sh \"$1\"\n"));
    ASSERT_TRUE(QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // The answer goes once the tool reads: a writer opened without a reader is refused.
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // Without O_NONBLOCK this open would itself hold the main thread until the tool reads;
        // with it the call fails at once and the next tick tries again.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        answered = ::write(fd, "yes\n", 4) == 4;
        ::close(fd);
        answer.stop();
    });
    answer.start(5);

    g_waitTexts.clear();
    platform::RunResult run;
    bool started = false;
    {
        const IProcController::RootedWaitsLetEventsIn waits(&waitTurningEvents);
        run = IProcController::runRootedToolWaiting({tool, fifo}, QByteArray(), &started);
    }
    answer.stop();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(started);
    EXPECT_TRUE(run.success()) << run.startError.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.out, "got yes\n");
    EXPECT_EQ(g_waitTexts, QStringList{QStringLiteral("Waiting for the administrator's tool: asker...")});

    // Once the scope has closed, the tool's wait is this thread's own again.
    const platform::RunResult after = IProcController::runRootedToolWaiting({QStringLiteral("/bin/echo"), QStringLiteral("x")},
                                                                            QByteArray(), &started);
    EXPECT_TRUE(after.success());
    // Still one entry: this second wait did not go through waitTurningEvents.
    EXPECT_EQ(g_waitTexts.size(), 1);
}

// Inside a scope whose question answers YES (the run was stopped while an earlier step waited), no
// rooted tool starts, waited for or started in the background, and no file operation runs one;
// before the stop and after the scope they run as ever.
TEST(IProcControllerRootedTools, NoRootedToolStartsOnceTheStepsScopeSaysStopped)
{
    admintest::FixedRights rights;
    rights.grant = true;
    admintest::ScopedRights scoped(&rights);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mark = dir.filePath(QStringLiteral("ran"));
    bool stopped = false;
    bool started = false;
    {
        // stopped is captured by reference, so the question is answered afresh, and setting the
        // variable inside the scope counts as the stop.
        const IProcController::RootedStepsEndOnStop endOnStop([&stopped] { return stopped; });
        EXPECT_TRUE(IProcController::runRootedToolWaiting({QStringLiteral("/bin/echo"), QStringLiteral("x")}, QByteArray(), &started)
                        .success());
        EXPECT_TRUE(started);
        stopped = true;
        EXPECT_TRUE(IProcController::isRootedStepStopped());
        const platform::RunResult run
            = IProcController::runRootedToolWaiting({QStringLiteral("/usr/bin/touch"), mark}, QByteArray(), &started);
        // started was true after the echo, so false shows that the refused call writes it too.
        EXPECT_FALSE(started);
        EXPECT_FALSE(run.started());
        EXPECT_FALSE(IProcController::makeDirWithAdminComment(dir.filePath(QStringLiteral("folder")), true));
        bool finished = false;
        bool startedLater = true;
        IProcController::startRootedTool({QStringLiteral("/usr/bin/touch"), mark}, QByteArray(),
                                         [&](const platform::RunResult&, bool ran) {
                                             finished = true;
                                             startedLater = ran;
                                         });
        // No event loop runs here: when nothing is started the callback comes before
        // startRootedTool returns.
        EXPECT_TRUE(finished);
        EXPECT_FALSE(startedLater);
    }
    EXPECT_FALSE(IProcController::isRootedStepStopped());
    EXPECT_FALSE(QFileInfo::exists(mark));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("folder"))));
    // The same touch command now creates the file, so its absence before was the stop's doing and
    // not a broken command.
    EXPECT_TRUE(IProcController::runRootedToolWaiting({QStringLiteral("/usr/bin/touch"), mark}, QByteArray(), &started).success());
    EXPECT_TRUE(QFileInfo::exists(mark));
}
