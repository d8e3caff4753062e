/*
 * Starts real system programs through ProcessRunner and checks what comes back in a RunResult: the
 * bytes of both outputs, the exit code or signal, and whether the program timed out, was stopped
 * or failed to start. A test fills a ProcessRequest, often with a script wrapped by shell(), hands
 * it to run() with a limit in milliseconds and compares the result. Outside the timeout tests the
 * limits are generous, so a hang shows up as a failed check instead of a stuck test. Some tests
 * change the signal handling or environment of the test process itself, which later tests would
 * inherit, and put it back afterwards.
 */
#include "platform/ProcessRunner.h"

#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using platform::ProcessResult;
using platform::ProcessRunner;
using platform::ProcessRequest;
using platform::RunResult;

namespace {

const QString Sh = QStringLiteral("/bin/sh");

// The script travels as one argument after -c, so quotes, redirections and $ in it are the shell's
// business. Arguments appended to the request later become $0, $1 and so on inside the script.
ProcessRequest shell(const QString& script)
{
    return ProcessRequest(Sh, {QStringLiteral("-c"), script});
}

// Letters that make lost or swapped data visible. The factor 7 steps through all 26 letters, and i
// / 4096 shifts the sequence by one more letter in each block: index 0 gives 'a', 1 gives 'h', and
// 4096 gives (28672 + 1) % 26 = 21, 'v'. A missing block therefore doesn't line up with what
// follows it.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

} // namespace

TEST(ProcessRunner, ArgumentsReachTheProgramLiterally)
{
    const QStringList arguments = {
        QStringLiteral("two words"),
        QStringLiteral("'single'"),
        QStringLiteral("\"double\""),
        QStringLiteral("a;b"),
        QStringLiteral("$(id)"),
        QStringLiteral("`id`"),
        QStringLiteral("$HOME"),
        QStringLiteral("*"),
        QStringLiteral("x > y | z &"),
        QStringLiteral("back\\slash"),
        QStringLiteral(""),
        QStringLiteral("-n"),
        QStringLiteral("Grüße"),
    };
    // printf repeats its format for each remaining argument, so every argument comes back in
    // brackets on its own line. The format holds a backslash and an n, which printf itself turns
    // into the newline. Had a shell been in between, $HOME or * would come back expanded.
    ProcessRequest procRequest(QStringLiteral("printf"), QStringList{QStringLiteral("[%s]\\n")} + arguments);
    const RunResult r = ProcessRunner::run(procRequest, 10000);
    ASSERT_TRUE(r.started()) << r.startError.toStdString();
    EXPECT_TRUE(r.success()) << r.result.describe().toStdString();

    QByteArray expected;
    for (const QString& argument : arguments)
        expected += '[' + argument.toUtf8() + "]\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(r.err.isEmpty());
}

TEST(ProcessRunner, OutputModes)
{
    // The line on standard error sits between two on standard output, so the merged case also
    // proves the order: both streams must share one pipe to give one, two, three.
    const QString script = QStringLiteral("echo one; echo two >&2; echo three");
    struct Case {
        ProcessRequest::OutputMode mode;
        QByteArray out;
        QByteArray err;
    };
    const Case cases[] = {
        {ProcessRequest::OutputMode::Separate, "one\nthree\n", "two\n"},
        {ProcessRequest::OutputMode::Merged, "one\ntwo\nthree\n", ""},
        {ProcessRequest::OutputMode::ErrorDiscarded, "one\nthree\n", ""},
        {ProcessRequest::OutputMode::ErrorToParent, "one\nthree\n", ""},
    };
    for (const Case& c : cases) {
        ProcessRequest procRequest = shell(script);
        procRequest.outputMode = c.mode;
        const RunResult r = ProcessRunner::run(procRequest, 10000);
        EXPECT_TRUE(r.success()) << int(c.mode);
        EXPECT_EQ(r.out, c.out) << int(c.mode);
        EXPECT_EQ(r.err, c.err) << int(c.mode);
    }
}

TEST(ProcessRunner, StandardInputIsWrittenAndClosed)
{
    struct Case {
        QByteArray input;
    };
    // cat ends only when it reads end of file, so an input pipe left open would run into the time
    // limit. The 100000 bytes exceed the usual 64 KiB pipe buffer on Linux and need more than one
    // round of writing.
    const Case cases[] = {{""}, {"hello\n"}, {QByteArray("no newline at the end")}, {pattern(100000)}};
    for (const Case& c : cases) {
        ProcessRequest procRequest(QStringLiteral("/bin/cat"));
        procRequest.standardInput = c.input;
        const RunResult r = ProcessRunner::run(procRequest, 20000);
        EXPECT_FALSE(r.timedOut) << "cat must see the end of its input";
        EXPECT_TRUE(r.success());
        EXPECT_EQ(r.out, c.input);
    }
}

TEST(ProcessRunner, LargeInputThroughCatDoesNotDeadlock)
{
    // cat sends back what it reads. A runner that wrote all 8 MiB before reading would block on a
    // full input pipe while cat blocks on a full output pipe.
    const QByteArray input = pattern(8 * 1024 * 1024);
    ProcessRequest procRequest(QStringLiteral("/bin/cat"));
    procRequest.standardInput = input;
    const RunResult r = ProcessRunner::run(procRequest, 120000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out.size(), input.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes on a mismatch.
    EXPECT_TRUE(r.out == input);
}

TEST(ProcessRunner, ChildThatWritesALotBeforeReading)
{
    // 3 MB out and 3 MB err before it reads a byte of its 4 MB input: every pipe is full at once.
    const QByteArray input = pattern(4 * 1024 * 1024);
    ProcessRequest procRequest = shell(QStringLiteral("head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; cat"));
    procRequest.standardInput = input;
    const RunResult r = ProcessRunner::run(procRequest, 120000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.err, QByteArray(3000000, '\0'));
    // The zeros come first and then the echoed input: 3000000 + 4194304 = 7194304 bytes. The size
    // is asserted first, so a short output ends the test before the tail is compared.
    ASSERT_EQ(r.out.size(), 3000000 + input.size());
    EXPECT_TRUE(r.out.mid(3000000) == input);
}

TEST(ProcessRunner, ChildClosingItsInputEarlyDoesNotKillUs)
{
    ProcessRequest procRequest(QStringLiteral("/usr/bin/head"), {QStringLiteral("-c"), QStringLiteral("5")});
    // head leaves after 5 bytes, so the rest of the 4 MiB meets a pipe without a reader. That
    // raises SIGPIPE, whose default action would end the test process, or gives EPIPE when the
    // signal is ignored. The unwritten rest must not count as a failure either.
    procRequest.standardInput = pattern(4 * 1024 * 1024);
    const RunResult r = ProcessRunner::run(procRequest, 60000);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out, procRequest.standardInput.left(5));
}

TEST(ProcessRunner, ExitCodes)
{
    // 127 is also the shell's own code for a command it can't find, yet here it has to stay an
    // ordinary exit and not become a start error. 255 is the largest value the 8 bits of an exit
    // status can hold.
    const int codes[] = {0, 1, 3, 24, 127, 255};
    for (int code : codes) {
        const RunResult r = ProcessRunner::run(shell(QStringLiteral("exit %1").arg(code)), 10000);
        ASSERT_TRUE(r.result.exitedNormally()) << code;
        EXPECT_EQ(r.result.exitCode, code);
        EXPECT_EQ(r.result.success(), code == 0);
        EXPECT_EQ(r.success(), code == 0);
    }
}

TEST(ProcessRunner, DeathBySignalIsReported)
{
    // SIGPIPE among them: we ignore it ourselves, the child must get the default back.
    const int signalNumbers[] = {SIGKILL, SIGTERM, SIGINT, SIGPIPE, SIGHUP};
    for (int sig : signalNumbers) {
        // $$ is the shell itself. The sleep and exit 9 are reached only if the signal didn't kill
        // it; the run then ends after 5 seconds with a normal exit, which fails the check on
        // killedBySignal() well before the 20 second limit.
        const RunResult r = ProcessRunner::run(shell(QStringLiteral("kill -%1 $$; sleep 5; exit 9").arg(sig)), 20000);
        EXPECT_FALSE(r.timedOut) << sig;
        ASSERT_TRUE(r.result.killedBySignal()) << sig << " " << r.result.describe().toStdString();
        EXPECT_EQ(r.result.signalNumber, sig);
        EXPECT_FALSE(r.result.success());
    }
}

TEST(ProcessRunner, ChildStartsWithNoBlockedOrIgnoredSignals)
{
    // Whatever we block or ignore ourselves (SIGPIPE is ignored by the runner anyway).
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    struct sigaction ignore = {}, previousUsr2 = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previousUsr2), 0);

    // /proc/self is the process that opens it, so grep reports its own masks, just as it received
    // them at its start.
    const RunResult r = ProcessRunner::run(
        ProcessRequest(QStringLiteral("/bin/grep"), {QStringLiteral("-E"), QStringLiteral("^Sig(Blk|Ign):"),
                                                  QStringLiteral("/proc/self/status")}),
        10000);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::sigaction(SIGUSR2, &previousUsr2, nullptr);

    // The mask and the SIGUSR2 handler are restored before this first check of the result, because
    // a failing ASSERT leaves the test at once and would otherwise pass the changed state on to
    // later tests.
    ASSERT_TRUE(r.success()) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    // The classic signals 1-31; glibc keeps its own two internal real-time signals as it likes.
    for (const QByteArray& line : lines) {
        bool ok = false;
        // The mask is hexadecimal text after a tab, with signal n in bit n - 1. A blocked SIGTERM,
        // number 15, would show as 0x4000; 0x7fffffff covers bits 0 to 30.
        const quint64 mask = line.mid(line.indexOf('\t') + 1).toULongLong(&ok, 16);
        ASSERT_TRUE(ok) << line.toStdString();
        EXPECT_EQ(mask & 0x7fffffffULL, 0u) << line.toStdString();
    }
}

TEST(ProcessRunner, TimeoutStopsTheChildAndSaysSo)
{
    // sleep is started without a shell and doesn't handle SIGTERM, so the first signal after 300
    // ms ends it and SIGKILL isn't needed.
    const RunResult r = ProcessRunner::run(ProcessRequest(QStringLiteral("/bin/sleep"), {QStringLiteral("100")}), 300);
    EXPECT_TRUE(r.started());
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.success());
    ASSERT_TRUE(r.result.killedBySignal());
    EXPECT_EQ(r.result.signalNumber, SIGTERM);
    EXPECT_TRUE(proctest::zombieChildren().isEmpty());
}

TEST(ProcessRunner, TimeoutKillsAGroupThatIgnoresTerm)
{
    // The shell and its sleeps ignore SIGTERM (an ignored signal survives exec): after the grace
    // time SIGKILL must still take them all.
    ProcessRequest procRequest = shell(QStringLiteral("trap '' TERM; sleep 100 & echo $!; sleep 100"));
    // SIGTERM is due after 500 ms and SIGKILL 300 ms later.
    const RunResult r = ProcessRunner::run(procRequest, 500, 300);
    EXPECT_TRUE(r.timedOut);
    ASSERT_TRUE(r.result.killedBySignal());
    EXPECT_EQ(r.result.signalNumber, SIGKILL);
    // The script printed the pid of its background sleep before the timeout, so this also needs
    // output to be kept from a killed child. toInt() gives 0 for anything but a number, which the
    // next check catches.
    const pid_t grandchild = pid_t(r.out.trimmed().toInt());
    ASSERT_GT(grandchild, 0);
    // The grandchild is not our own child and can't be waited for, so its end may become visible
    // only some time after run() has returned.
    EXPECT_TRUE(proctest::eventually([&] { return !proctest::isAlive(grandchild); }));
}

TEST(ProcessRunner, AStopEndsTheGroupAsATimeoutWouldAndIsNoTimeout)
{
    // The stop is asked for once the grandchild has told its pid: the whole group goes at once,
    // long before the time limit.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString told = dir.filePath(QStringLiteral("grandchild"));
    const auto toldPid = [&told] { return testsupport::readFile(told); };
    ProcessRequest procRequest = shell(QStringLiteral("sleep 100 & echo $! > \"$1\"; sleep 100"));
    // After sh -c and the script, the first extra argument is $0 and the second $1. The file path
    // arrives as $1, so it needs no quoting in the script text.
    procRequest.arguments << QStringLiteral("sh") << told;
    QElapsedTimer took;
    took.start();
    // The redirection creates the file before echo fills it. Waiting for the newline makes sure
    // the whole pid is there before the stop is asked for.
    const RunResult r = ProcessRunner::run(procRequest, 60000, 3000, [&toldPid] { return toldPid().endsWith('\n'); });
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_TRUE(r.started());
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.success());
    ASSERT_TRUE(r.result.killedBySignal());
    // SIGTERM, not SIGKILL: the group has to go at the first signal, within the 3000 ms grace
    // time.
    EXPECT_EQ(r.result.signalNumber, SIGTERM);
    const pid_t grandchild = pid_t(toldPid().trimmed().toInt());
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(proctest::eventually([&] { return !proctest::isAlive(grandchild); }));
}

TEST(ProcessRunner, OutputIsKeptWhenTheChildEnds)
{
    // The last bytes are still in the pipe when the end is seen.
    const RunResult r = ProcessRunner::run(shell(QStringLiteral("head -c 200000 /dev/zero; printf end")), 20000);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out.size(), 200003);
    EXPECT_TRUE(r.out.endsWith("end"));
}

TEST(ProcessRunner, LeftoverGrandchildHoldingTheOutputDoesNotHoldUsBack)
{
    // The background sleep keeps standard output open after the shell has gone.
    const RunResult r = ProcessRunner::run(shell(QStringLiteral("echo started; sleep 30 & exit 0")), 20000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out, "started\n");
}

TEST(ProcessRunner, Environment)
{
    ::setenv("MV_RUNNER_INHERITED", "from-parent", 1);
    ::setenv("MV_RUNNER_DROPPED", "gone", 1);
    ProcessRequest procRequest(QStringLiteral("/usr/bin/env"));
    // The value has a blank and a second equals sign: only the first one separates name from
    // value.
    procRequest.setEnv(QStringLiteral("MV_RUNNER_SET"), QStringLiteral("a b=c"));
    procRequest.unsetEnv(QStringLiteral("MV_RUNNER_DROPPED"));
    procRequest.setEnv(QStringLiteral("MV_RUNNER_INHERITED"), QStringLiteral("overridden"));
    RunResult r = ProcessRunner::run(procRequest, 10000);
    ASSERT_TRUE(r.success());
    QList<QByteArray> lines = r.out.split('\n');
    EXPECT_TRUE(lines.contains("MV_RUNNER_SET=a b=c"));
    EXPECT_TRUE(lines.contains("MV_RUNNER_INHERITED=overridden"));
    EXPECT_FALSE(lines.contains("MV_RUNNER_INHERITED=from-parent"));
    // Searched in the whole output, so the name may not even be left behind with an empty value.
    EXPECT_FALSE(r.out.contains("MV_RUNNER_DROPPED"));
    EXPECT_TRUE(r.out.contains("PATH="));

    ProcessRequest empty(QStringLiteral("/usr/bin/env"));
    // With nothing inherited there is no PATH either; env is still found because its path is
    // absolute. The output must match exactly, so no variable may be added on the way.
    empty.inheritEnvironment = false;
    empty.setEnv(QStringLiteral("ONLY"), QStringLiteral("this"));
    r = ProcessRunner::run(empty, 10000);
    ASSERT_TRUE(r.success());
    EXPECT_EQ(r.out, "ONLY=this\n");
    ::unsetenv("MV_RUNNER_INHERITED");
    ::unsetenv("MV_RUNNER_DROPPED");
}

TEST(ProcessRunner, WorkingDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // -P prints the path with symbolic links resolved. The temporary folder may be reached through
    // such a link, so the expected side uses canonicalPath().
    ProcessRequest procRequest(QStringLiteral("/bin/pwd"), {QStringLiteral("-P")});
    procRequest.workingDirectory = dir.path();
    const RunResult r = ProcessRunner::run(procRequest, 10000);
    ASSERT_TRUE(r.success());
    EXPECT_EQ(r.out.trimmed(), QFile::encodeName(QDir(dir.path()).canonicalPath()));

    procRequest.workingDirectory = dir.path() + QStringLiteral("/missing");
    const RunResult missing = ProcessRunner::run(procRequest, 10000);
    EXPECT_FALSE(missing.started());
    EXPECT_EQ(missing.startErrorCode, ENOENT);
    // ENOENT alone would look the same as a missing program, so the text has to name the folder as
    // the cause.
    EXPECT_TRUE(missing.startError.contains(QStringLiteral("working directory")));
}

TEST(ProcessRunner, NameIsLookedUpInTheChildsPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tool = dir.path() + QStringLiteral("/mv-runner-tool");
    ASSERT_TRUE(testsupport::writeFile(tool, "#!/bin/sh\necho found \"$@\"\n"));
    ASSERT_TRUE(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    ProcessRequest procRequest(QStringLiteral("mv-runner-tool"), {QStringLiteral("x")});
    RunResult r = ProcessRunner::run(procRequest, 10000);
    EXPECT_FALSE(r.started()) << "not in our PATH";
    EXPECT_EQ(r.startErrorCode, ENOENT);

    // The same request now finds the tool, so the lookup uses the PATH set for the child and not
    // that of the test process. It also has to get past the relative entry in front.
    procRequest.setEnv(QStringLiteral("PATH"), QStringLiteral("relative/dir:") + dir.path() + QStringLiteral(":/usr/bin"));
    r = ProcessRunner::run(procRequest, 10000);
    ASSERT_TRUE(r.started()) << r.startError.toStdString();
    EXPECT_EQ(r.out, "found x\n");

    // Only absolute PATH entries count: a relative one never finds a tool in our folder.
    ProcessRequest relative(QStringLiteral("mv-runner-tool"));
    // The tool lies in the child's working directory, and a shell would take both the dot and the
    // empty entries as that directory. The start must fail all the same.
    relative.workingDirectory = dir.path();
    relative.setEnv(QStringLiteral("PATH"), QStringLiteral(".::"));
    EXPECT_FALSE(ProcessRunner::run(relative, 10000).started());
}

TEST(ProcessRunner, StartFailuresAreValuesAndLeaveNoZombie)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.path() + QStringLiteral("/not-executable");
    ASSERT_TRUE(testsupport::writeFile(plain, "#!/bin/sh\nexit 0\n"));
    ASSERT_TRUE(QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner));

    struct Case {
        QString program;
        QStringList arguments;
        int code;
    };
    // The errors cover a missing file, a file without execute permission, a folder in place of a
    // program, and an argument with a NUL inside, which can't be passed on because program
    // arguments end at their first NUL.
    const Case cases[] = {
        {QStringLiteral("/no/such/program"), {}, ENOENT},
        {QStringLiteral("no-such-program-mv-runner"), {}, ENOENT},
        {plain, {}, EACCES},
        {dir.path(), {}, EACCES},
        {QString(), {}, EINVAL},
        {QStringLiteral("/bin/echo"), {QStringLiteral("nul") + QChar(0) + QStringLiteral("inside")}, EINVAL},
    };
    for (const Case& c : cases) {
        platform::Process::StartError error;
        // start() and run() are tried with the same request: one answers with a null pointer and a
        // filled StartError, the other with a RunResult, and both must carry the same code.
        std::unique_ptr<platform::Process> p = ProcessRunner::start(ProcessRequest(c.program, c.arguments), &error);
        EXPECT_EQ(p, nullptr) << c.program.toStdString();
        EXPECT_EQ(error.code, c.code) << c.program.toStdString();
        EXPECT_TRUE(error.text.startsWith(QStringLiteral("Cannot start"))) << error.text.toStdString();

        const RunResult r = ProcessRunner::run(ProcessRequest(c.program, c.arguments));
        EXPECT_FALSE(r.started());
        EXPECT_FALSE(r.success());
        EXPECT_EQ(r.startErrorCode, c.code);
    }
    const RunResult missing = ProcessRunner::run(ProcessRequest(QStringLiteral("/no/such/program")));
    EXPECT_EQ(missing.startError, QStringLiteral("Cannot start /no/such/program: No such file or directory"));
    // Checked after all the failed starts, so a child left unreaped by either way of starting
    // would show here.
    EXPECT_TRUE(proctest::zombieChildren().isEmpty());
}

TEST(ProcessRunner, CommandLineForLogJoinsWithTwoBlanks)
{
    struct Case {
        QString program;
        QStringList arguments;
        QString text;
    };
    // Nothing is quoted; the two blanks are what keeps "/a b/" recognisable as one argument. An
    // empty argument still gets its separator, so "tar" with one ends in two blanks.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/rsync"), {}, QStringLiteral("/usr/bin/rsync")},
        {QStringLiteral("/usr/bin/rsync"), {QStringLiteral("-a"), QStringLiteral("/a b/"), QStringLiteral("/c")},
         QStringLiteral("/usr/bin/rsync  -a  /a b/  /c")},
        {QStringLiteral("tar"), {QString()}, QStringLiteral("tar  ")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcessRunner::commandLineForLog(c.program, c.arguments), c.text);
        EXPECT_EQ(ProcessRequest(c.program, c.arguments).commandLineForLog(), c.text);
    }
}

TEST(ProcessRunner, ResultDescriptions)
{
    EXPECT_EQ(ProcessResult::exited(0).describe(), QStringLiteral("exit code 0"));
    EXPECT_EQ(ProcessResult::exited(23).describe(), QStringLiteral("exit code 23"));
    EXPECT_EQ(ProcessResult::signaled(SIGKILL).describe(), QStringLiteral("killed by signal 9 (SIGKILL)"));
    EXPECT_TRUE(ProcessResult::exited(0).success());
    EXPECT_FALSE(ProcessResult::exited(1).success());
    EXPECT_FALSE(ProcessResult::signaled(SIGTERM).success());
    // A result that was lost and one that never ended must not pass for success, so exit code 0 is
    // the only success here.
    EXPECT_FALSE(ProcessResult::lost().success());
    EXPECT_FALSE(ProcessResult().hasEnded());
}
