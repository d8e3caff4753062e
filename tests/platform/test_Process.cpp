#include "platform/ProcessRunner.h"

#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Process;
using platform::ProcessResult;
using platform::ProcessRequest;

namespace {

ProcessRequest shell(const QString& script)
{
    return ProcessRequest(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
}

std::unique_ptr<Process> startOrFail(const ProcessRequest& procRequest)
{
    Process::StartError error;
    std::unique_ptr<Process> p = Process::start(procRequest, &error);
    EXPECT_NE(p, nullptr) << error.text.toStdString();
    return p;
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    return bytes;
}

// The shell starts two sleeps in its group, says their pids, and waits for them.
const QString TwoGrandchildren = QStringLiteral("sleep 100 & echo $!; sleep 100 & echo $!; wait");

} // namespace

TEST(Process, LeadsAProcessGroupOfItsOwn)
{
    auto p = startOrFail(ProcessRequest(QStringLiteral("/bin/sleep"), {QStringLiteral("100")}));
    ASSERT_TRUE(p);
    EXPECT_GT(p->pid(), 0);
    EXPECT_EQ(p->processGroup(), p->pid());
    EXPECT_EQ(::getpgid(p->pid()), p->pid());
    EXPECT_GE(p->pidFd(), 0);
    EXPECT_GE(p->stdoutFd(), 0);
    EXPECT_GE(p->stderrFd(), 0);
    EXPECT_EQ(p->stdinFd(), -1);
    EXPECT_EQ(p->commandLineForLog(), QStringLiteral("/bin/sleep  100"));

    EXPECT_FALSE(p->tryWait().hasEnded());
    EXPECT_FALSE(p->wait(50).hasEnded());
    EXPECT_FALSE(p->isReaped());
    const ProcessResult r = p->stop(5000);
    EXPECT_TRUE(r.killedBySignal());
    EXPECT_EQ(r.signalNumber, SIGTERM);
    EXPECT_TRUE(p->isReaped());
    EXPECT_FALSE(p->terminate()) << "a reaped child's group is never signalled";
}

TEST(Process, SharedGroupSignalsOnlyTheChild)
{
    ProcessRequest procRequest(QStringLiteral("/bin/sleep"), {QStringLiteral("100")});
    procRequest.newProcessGroup = false;
    auto p = startOrFail(procRequest);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->processGroup(), 0);
    EXPECT_EQ(::getpgid(p->pid()), ::getpgrp());
    EXPECT_TRUE(p->terminate());
    const ProcessResult r = p->wait(10000);
    ASSERT_TRUE(r.killedBySignal());
    EXPECT_EQ(r.signalNumber, SIGTERM);
}

TEST(Process, StopKillsTheWholeGroupAndReapsTheLeader)
{
    struct Case {
        const char* name;
        QString script;
        int expectedSignal;
    };
    const Case cases[] = {
        {"plain", TwoGrandchildren, SIGTERM},
        {"ignores TERM", QStringLiteral("trap '' TERM; ") + TwoGrandchildren, SIGKILL},
        {"leader gone first", QStringLiteral("sleep 100 & echo $!; sleep 100 & echo $!; exec sleep 0"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = startOrFail(shell(c.script));
        ASSERT_TRUE(p);
        const QList<QByteArray> lines = proctest::readLines(p->stdoutFd(), 2);
        ASSERT_EQ(lines.size(), 2);
        const pid_t a = pid_t(lines[0].toInt());
        const pid_t b = pid_t(lines[1].toInt());
        ASSERT_TRUE(proctest::isAlive(a));
        ASSERT_TRUE(proctest::isAlive(b));
        EXPECT_EQ(proctest::procStat(a).pgrp, p->pid());

        if (c.expectedSignal == 0) {
            // The leader ended, its grandchildren live on in its group: the zombie leader keeps the
            // group id ours until it is reaped, so stop() still reaches them.
            ASSERT_TRUE(proctest::eventually([&] { return proctest::procStat(p->pid()).state == 'Z'; }));
        }
        const pid_t leader = p->pid();
        const ProcessResult r = p->stop(300);
        if (c.expectedSignal == 0) {
            EXPECT_TRUE(r.success()) << r.describe().toStdString();
        } else {
            ASSERT_TRUE(r.killedBySignal()) << r.describe().toStdString();
            EXPECT_EQ(r.signalNumber, c.expectedSignal);
        }

        EXPECT_TRUE(p->isReaped());
        errno = 0;
        EXPECT_EQ(::waitpid(leader, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD) << "the leader has been reaped";
        EXPECT_TRUE(proctest::eventually([&] { return proctest::aliveInGroup(leader).isEmpty(); }))
            << "processes of the group still alive";
        EXPECT_FALSE(proctest::isAlive(a));
        EXPECT_FALSE(proctest::isAlive(b));
    }
}

TEST(Process, TerminateAndKillReachTheGroup)
{
    struct Case {
        bool useKill;
        int signal;
    };
    const Case cases[] = {{false, SIGTERM}, {true, SIGKILL}};
    for (const Case& c : cases) {
        auto p = startOrFail(shell(TwoGrandchildren));
        ASSERT_TRUE(p);
        const QList<QByteArray> lines = proctest::readLines(p->stdoutFd(), 2);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(c.useKill ? p->kill() : p->terminate());
        const ProcessResult r = p->wait(10000);
        ASSERT_TRUE(r.killedBySignal());
        EXPECT_EQ(r.signalNumber, c.signal);
        for (const QByteArray& line : lines) {
            const pid_t grandchild = pid_t(line.toInt());
            EXPECT_TRUE(proctest::eventually([&] { return !proctest::isAlive(grandchild); }));
        }
    }
}

TEST(Process, ChildGetsOnlyTheStandardDescriptors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray strayPath = QFile::encodeName(dir.path() + QStringLiteral("/stray-descriptor"));
    const int stray = ::open(strayPath.constData(), O_RDWR | O_CREAT, 0600); // no O_CLOEXEC on purpose
    ASSERT_GE(stray, 0);
    ASSERT_EQ(::fcntl(stray, F_GETFD) & FD_CLOEXEC, 0);

    // The shell lists its own descriptors (ls's own come and go in its own /proc entry).
    const platform::RunResult r = platform::ProcessRunner::run(
        shell(QStringLiteral("ls -l /proc/$$/fd")), 10000);
    ::close(stray);
    ASSERT_TRUE(r.success()) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("stray-descriptor")) << r.out.toStdString();

    QList<int> fds;
    for (const QByteArray& line : r.out.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype arrow = fields.indexOf("->");
        if (arrow > 0)
            fds.append(fields[arrow - 1].toInt());
    }
    for (int fd : fds)
        EXPECT_LE(fd, 2) << "the child inherited descriptor " << fd << ":\n" << r.out.toStdString();
}

TEST(Process, InheritedDescriptorsArriveInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(testsupport::writeFile(dir.path() + QStringLiteral("/a"), "first\n"));
    ASSERT_TRUE(testsupport::writeFile(dir.path() + QStringLiteral("/b"), "second\n"));
    const int a = ::open(QFile::encodeName(dir.path() + QStringLiteral("/a")).constData(), O_RDONLY | O_CLOEXEC);
    const int b = ::open(QFile::encodeName(dir.path() + QStringLiteral("/b")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    // b becomes 3 and a becomes 4, whatever numbers they have here.
    ProcessRequest procRequest(QStringLiteral("/bin/cat"), {QStringLiteral("/proc/self/fd/3"), QStringLiteral("/proc/self/fd/4")});
    procRequest.inheritedFds = {b, a};
    const platform::RunResult r = platform::ProcessRunner::run(procRequest, 10000);
    EXPECT_TRUE(r.success()) << r.err.toStdString();
    EXPECT_EQ(r.out, "second\nfirst\n");
    EXPECT_GE(::fcntl(a, F_GETFD), 0) << "our descriptors stay ours";
    ::close(a);
    ::close(b);
}

TEST(Process, KeptOpenInputIsWrittenByTheCaller)
{
    ProcessRequest procRequest(QStringLiteral("/bin/cat"));
    procRequest.keepStandardInputOpen = true;
    auto p = startOrFail(procRequest);
    ASSERT_TRUE(p);
    ASSERT_GE(p->stdinFd(), 0);
    ASSERT_EQ(::write(p->stdinFd(), "line\n", 5), 5);
    EXPECT_EQ(proctest::readLines(p->stdoutFd(), 1), QList<QByteArray>{"line"});
    EXPECT_FALSE(p->tryWait().hasEnded());
    p->closeStandardInput();
    EXPECT_EQ(p->stdinFd(), -1);
    EXPECT_TRUE(p->wait(10000).success());

    procRequest.standardInput = "both";
    Process::StartError error;
    EXPECT_EQ(Process::start(procRequest, &error), nullptr);
    EXPECT_EQ(error.code, EINVAL);
}

TEST(Process, StagesConnectedByAPipe)
{
    // printf | tr, connected by our own pipe; each stage's status is collected.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ProcessRequest first(QStringLiteral("/usr/bin/printf"), {QStringLiteral("abc\\n")});
    first.standardOutputFd = fds[1];
    ProcessRequest second(QStringLiteral("/usr/bin/tr"), {QStringLiteral("a-z"), QStringLiteral("A-Z")});
    second.standardInputFd = fds[0];
    auto a = startOrFail(first);
    auto b = startOrFail(second);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->stdoutFd(), -1);
    EXPECT_EQ(readAll(b->stdoutFd()), "ABC\n");
    EXPECT_TRUE(a->wait(10000).success());
    EXPECT_TRUE(b->wait(10000).success());

    // The read end taken from one stage feeds the next one.
    ProcessRequest producer(QStringLiteral("/usr/bin/printf"), {QStringLiteral("x\\ny\\n")});
    auto c = startOrFail(producer);
    ASSERT_TRUE(c);
    const int taken = c->takeStdoutFd();
    EXPECT_EQ(c->stdoutFd(), -1);
    ProcessRequest consumer(QStringLiteral("/usr/bin/wc"), {QStringLiteral("-l")});
    consumer.standardInputFd = taken;
    auto d = startOrFail(consumer);
    ::close(taken);
    ASSERT_TRUE(d);
    EXPECT_EQ(readAll(d->stdoutFd()).trimmed(), "2");
    EXPECT_TRUE(c->wait(10000).success());
    EXPECT_TRUE(d->wait(10000).success());
}

TEST(Process, AWriterGetsAMegabyteAheadOfItsReaderThroughAWidenedPipe)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_TRUE(platform::widenPipe(fds[1]));
    // A megabyte goes in and the writer ends while nobody reads yet; through the kernel's usual
    // 64 KB it would wait for its reader.
    ProcessRequest writer(QStringLiteral("/usr/bin/head"), {QStringLiteral("-c"), QStringLiteral("1048576"),
                                                           QStringLiteral("/dev/zero")});
    writer.standardOutputFd = fds[1];
    auto process = startOrFail(writer);
    ::close(fds[1]);
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->wait(20000).success());
    EXPECT_EQ(readAll(fds[0]).size(), 1048576);
    ::close(fds[0]);

    // Anything but a pipe stays as it is.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_FALSE(platform::widenPipe(file.handle()));
}

TEST(Process, WaitReturnsOnceAndKeepsTheResult)
{
    auto p = startOrFail(shell(QStringLiteral("exit 5")));
    ASSERT_TRUE(p);
    const ProcessResult r = p->wait(10000);
    ASSERT_TRUE(r.exitedNormally());
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(p->tryWait(), r);
    EXPECT_EQ(p->wait(), r);
    EXPECT_EQ(p->result(), r);
    EXPECT_EQ(p->stop(100), r);
    EXPECT_FALSE(p->kill());
}

TEST(Process, FailedStartLeavesNoZombieAndNoDescriptor)
{
    const int before = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    for (int i = 0; i < 20; ++i) {
        ProcessRequest procRequest(QStringLiteral("/no/such/program"));
        procRequest.standardInput = "input";
        EXPECT_EQ(Process::start(procRequest), nullptr);
    }
    const int after = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(proctest::zombieChildren().isEmpty());
}

// Stages of a pipeline: the second reads the first, both send their error output to one pipe of
// ours, and the second joins the first one's group, so one signal to the group ends both.
TEST(Process, PipelineStagesShareAnErrorPipeAndAGroup)
{
    int errors[2], link[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(link, O_CLOEXEC), 0);

    ProcessRequest first = shell(QStringLiteral("echo one >&2; echo data; exec sleep 30"));
    first.standardOutputFd = link[1];
    first.standardErrorFd = errors[1];
    std::unique_ptr<Process> a = startOrFail(first);
    ASSERT_NE(a, nullptr);
    ::close(link[1]);

    ProcessRequest second = shell(QStringLiteral("read line; echo \"two $line\" >&2; exec sleep 30"));
    second.standardInputFd = link[0];
    second.standardErrorFd = errors[1];
    second.joinProcessGroup = a->processGroup();
    std::unique_ptr<Process> b = startOrFail(second);
    ASSERT_NE(b, nullptr);
    ::close(link[0]);
    ::close(errors[1]);

    EXPECT_EQ(::getpgid(b->pid()), a->pid());
    EXPECT_EQ(b->processGroup(), 0); // signals to b alone reach only b

    // Both have spoken (a blocking read: they cannot end before the group is signalled).
    QByteArray said;
    char buffer[256];
    while (!(said.contains("one\n") && said.contains("two data\n"))) {
        const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        said.append(buffer, n);
    }
    ASSERT_TRUE(a->terminate());
    EXPECT_TRUE(a->wait(10000).killedBySignal());
    EXPECT_TRUE(b->wait(10000).killedBySignal());
    said += readAll(errors[0]);
    ::close(errors[0]);
}

TEST(Process, ErrorDescriptorCannotBeMerged)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ProcessRequest request = shell(QStringLiteral("true"));
    request.outputMode = ProcessRequest::OutputMode::Merged;
    request.standardErrorFd = fds[1];
    Process::StartError error;
    EXPECT_EQ(Process::start(request, &error), nullptr);
    EXPECT_EQ(error.code, EINVAL);
    ::close(fds[0]);
    ::close(fds[1]);
}
