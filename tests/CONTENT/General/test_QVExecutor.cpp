/*
 * Runs real commands through QVExecutor and checks three results together: the return value, the
 * collected output, and the flags on the IProcessCard. A waited command fills a list of lines and
 * is reaped before the call returns; an unwaited one hands over a descriptor and leaves its pid in
 * the global g_zombiePId until zombieKill collects it. Administrator runs go through the shared
 * QVAdminRights object, which the tests replace with a fake. Because that pointer and the pid are
 * global, each test has to leave them cleared.
 */
#include "QVExecutor.h"

#include "IProcessCard.h"
#include "ProcessCardFlag.h"
#include "QVAdminRights.h"
#include "TestSupport.h"

#include "platform/Process.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Wraps a script as an argument list, since execCommand starts the program directly and pipes,
// redirections and variables need a shell.
QStringList sh(const QString& script) { return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script}; }

// Rights that a test decides on.
class FakeRights : public QVAdminRights {
public:
    // The answers of authorize and applyTo. They are public so that one object can serve several
    // cases with different outcomes.
    bool grant = true;
    bool apply = true;
    int released = 0;
    bool authorize() override { return grant; }
    bool applyTo(platform::ProcessRequest& procRequest) override
    {
        // The mark is set before the answer is given, so a script can print it and thereby prove
        // that the request it was started from passed through here.
        procRequest.setEnv(QStringLiteral("MV_AS_ADMIN"), QStringLiteral("yes"));
        return apply;
    }
    void release() override { ++released; }
};

// Installs the rights for one scope and removes them on every way out, including the early return
// of a failed ASSERT. It does not own the object, so the rights must be declared before it and
// thus be destroyed after it.
struct ScopedRights {
    explicit ScopedRights(QVAdminRights* r) { QVAdminRights::setShared(r); }
    ~ScopedRights() { QVAdminRights::setShared(nullptr); }
};

// True once the process has ended, whether or not somebody has collected its exit status. An empty
// stat file means that the process no longer exists.
bool isZombieOrGone(pid_t pid)
{
    const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    // The command name stands in parentheses and may itself contain blanks or a closing one, so
    // the search runs from the end. In "12 (sh) Z 1" the state letter is two characters after the
    // last parenthesis.
    return stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

TEST(QVExecutor, WaitedCommandGivesItsNonEmptyLinesInOrder)
{
    const struct {
        const char* name;
        QStringList command;
        QStringList lines;
    } cases[] = {
        {"empty lines dropped", sh(QStringLiteral("printf 'a\\n\\nb\\n\\n'")), {QStringLiteral("a"), QStringLiteral("b")}},
        {"no final break", sh(QStringLiteral("printf 'one\\ntwo'")), {QStringLiteral("one"), QStringLiteral("two")}},
        {"error output joined", sh(QStringLiteral("echo out; echo err >&2")), {QStringLiteral("out"), QStringLiteral("err")}},
        {"arguments reach the tool as they are",
         {QStringLiteral("/usr/bin/printf"), QStringLiteral("%s\\n"), QStringLiteral("a b; $(x) 'q'")},
         {QStringLiteral("a b; $(x) 'q'")}},
        {"long line kept whole", sh(QStringLiteral("head -c 12000 /dev/zero | tr '\\0' x; echo")),
         {QString(12000, QLatin1Char('x'))}},
        {"no output", {QStringLiteral("/bin/true")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IProcessCard card;
        // Content from before the call must be gone afterwards: the results are compared as a
        // whole list, and the "no output" case expects it empty.
        QStringList out{QStringLiteral("stale line")};
        ASSERT_TRUE(QVExecutor::execCommand(c.command, false, true, &card, nullptr, &out));
        EXPECT_EQ(out, c.lines);
        EXPECT_TRUE(card.isOnlyFlag(stateFinished));
        EXPECT_TRUE(card.isFlag(phaseStarted));
        EXPECT_TRUE(card.isOnlyFlag(reasonClear));
        EXPECT_EQ(g_zombiePId, 0) << "the waited command is reaped";
    }
}

TEST(QVExecutor, CommandsThatDoNotStartOrFailSayItOnTheCard)
{
    IProcessCard card;
    QStringList out{QStringLiteral("stale")};
    EXPECT_FALSE(QVExecutor::execCommand({QStringLiteral("/no/such/tool")}, false, true, &card, nullptr, &out));
    EXPECT_TRUE(card.isOnlyFlag(stateFinished));
    EXPECT_TRUE(card.isOnlyFlag(reasonStartingError));
    EXPECT_TRUE(card.isOnlyFlag(phaseClear));
    EXPECT_EQ(out, QStringList{QStringLiteral("stale")}) << "nothing read when nothing started";

    // A value no success could be confused with here: a start that fails must overwrite it with 0,
    // which stands for "no descriptor".
    int fd = 77;
    EXPECT_FALSE(QVExecutor::execCommand({}, false, false, &card, &fd, nullptr));
    EXPECT_EQ(fd, 0);

    // Started, but failed: the run still answers YES, and the card tells the failure.
    IProcessCard failed;
    // The return value only says that the tool was started, so exit status 3 still gives true. The
    // partial output is delivered too and replaces the stale line.
    EXPECT_TRUE(QVExecutor::execCommand(sh(QStringLiteral("echo partial; exit 3")), false, true, &failed, nullptr, &out));
    EXPECT_EQ(out, QStringList{QStringLiteral("partial")});
    EXPECT_TRUE(failed.isOnlyFlag(stateFinished));
    EXPECT_TRUE(failed.isOnlyFlag(reasonTerminatedByErrors));
}

TEST(QVExecutor, UnwaitedCommandHandsOverItsOutputAndIsReapedLater)
{
    IProcessCard card;
    int fd = 0;
    ASSERT_TRUE(QVExecutor::execCommand(sh(QStringLiteral("echo hello")), false, false, &card, &fd, nullptr));
    ASSERT_GT(fd, 2);
    // Copied now, because zombieKill sets the global back to 0 and the pid is still needed to look
    // into /proc afterwards.
    const pid_t pid = g_zombiePId;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(card.isOnlyFlag(stateRunning));

    char buf[64] = {};
    // The read waits until the child writes; "hello" and its break are 6 bytes. The buffer starts
    // zeroed and one byte is held back, so it stays a terminated string.
    ASSERT_EQ(::read(fd, buf, sizeof buf - 1), 6);
    EXPECT_STREQ(buf, "hello\n");
    ::close(fd);

    const QDeadlineTimer ends(30000);
    // Waits up to 30 seconds, looking every 10 ms, without collecting the child. zombieKill must
    // find it ended, or there would be nothing to reap yet.
    while (!isZombieOrGone(pid) && !ends.hasExpired())
        ::usleep(10000);
    ASSERT_TRUE(isZombieOrGone(pid));
    QVExecutor::zombieKill();
    // A zombie still has its entry in /proc and only a reaped process loses it, so an empty file
    // proves the reaping.
    EXPECT_TRUE(testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid)).isEmpty()) << "reaped";
    EXPECT_EQ(g_zombiePId, 0);
}

// Reaping touches only what we started: a child of Qt's keeps its exit status.
TEST(QVExecutor, ZombieKillLeavesOtherChildrenAlone)
{
    QProcess other;
    other.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")});
    ASSERT_TRUE(other.waitForStarted());
    const pid_t pid = static_cast<pid_t>(other.processId());
    const QDeadlineTimer ends(30000);
    while (!isZombieOrGone(pid) && !ends.hasExpired())
        ::usleep(10000);
    // If this waited for any child rather than for a known pid, it would take the status 7 away
    // and QProcess could no longer report it.
    QVExecutor::zombieKill();
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_EQ(other.exitCode(), 7);
}

TEST(QVExecutor, AdministratorRunsAskForRightsEachTime)
{
    FakeRights rights;
    ScopedRights scoped(&rights);

    IProcessCard card;
    QStringList out;
    ASSERT_TRUE(QVExecutor::execCommand(sh(QStringLiteral("echo $MV_AS_ADMIN; echo hidden >&2")), true, true, &card,
                                        nullptr, &out));
    EXPECT_EQ(out, QStringList{QStringLiteral("yes")}) << "error output of an administrator run is not captured";
    EXPECT_TRUE(card.isOnlyFlag(stateFinished));
    EXPECT_TRUE(card.isOnlyFlag(errorClear));
    // One run, one release: the rights are given back after the command and are not kept for the
    // next.
    EXPECT_EQ(rights.released, 1);

    // The three places where an administrator run can stop: authorize says no, applyTo says no, or
    // the tool itself cannot be started. The first two share errorAuthorization; only the last,
    // reached with both answers positive, gives errorToolStart.
    const struct {
        const char* name;
        bool grant, apply;
        QStringList command;
        const ProcessCardFlag* error;
    } refusals[] = {
        {"refused", false, true, sh(QStringLiteral("echo no")), errorAuthorization},
        {"cannot be applied", true, false, sh(QStringLiteral("echo no")), errorAuthorization},
        {"tool does not start", true, true, {QStringLiteral("/no/such/tool")}, errorToolStart},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        rights.grant = r.grant;
        rights.apply = r.apply;
        IProcessCard refused;
        EXPECT_FALSE(QVExecutor::execCommand(r.command, true, true, &refused, nullptr, &out));
        EXPECT_TRUE(refused.isOnlyFlag(r.error));
        EXPECT_TRUE(refused.isOnlyFlag(stateFinished));
        EXPECT_TRUE(refused.isOnlyFlag(reasonTerminatedByErrors));
    }
}

TEST(QVExecutor, RootRunsDirectlyWithoutAnAuthoriser)
{
    IProcessCard card;
    QStringList out;
    // No shared rights are installed here. Root needs none and gets user id 0 from the tool; any
    // other user is turned down before the tool runs.
    const bool started = QVExecutor::execCommand({QStringLiteral("/usr/bin/id"), QStringLiteral("-u")}, true, true,
                                                 &card, nullptr, &out);
    if (!testsupport::isRoot()) {
        EXPECT_FALSE(started);
        EXPECT_TRUE(card.isFlag(errorAuthorization));
        return;
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(out, QStringList{QStringLiteral("0")});
}

// With our own standard input closed, a new pipe could be descriptor 0, which callers read as
// "did not start".
TEST(QVExecutor, OutputDescriptorIsNeverAStandardOne)
{
    // Keeps a copy of standard input at descriptor 10 or above, closed on exec so that the child
    // does not inherit it. With 0 then free, the system would give it to the next pipe, as it
    // hands out the lowest free number.
    const int saved = ::fcntl(0, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(saved, 0);
    ::close(0);
    int fd = 0;
    IProcessCard card;
    const bool started = QVExecutor::execCommand(sh(QStringLiteral("echo x")), false, false, &card, &fd, nullptr);
    ::dup2(saved, 0);
    ::close(saved);
    // Checked only after standard input is back, since a failed ASSERT returns at once and would
    // leave descriptor 0 closed for the following tests.
    ASSERT_TRUE(started);
    EXPECT_GT(fd, 2);
    QStringList out;
    QVExecutor::processOutput(fd, &out, &card);
    EXPECT_EQ(out, QStringList{QStringLiteral("x")});
}

TEST(QVExecutor, LastChildProcessNameFindsTheHighestMatchingChild)
{
    std::vector<std::unique_ptr<platform::Process>> children;
    pid_t highestSleep = 0;
    // The cat sits between the sleeps, so a search that just took the last child, whatever its
    // name, would be caught by the cat lookups.
    for (const char* tool : {"/bin/sleep", "/bin/sleep", "/bin/cat", "/bin/sleep"}) {
        const bool isCat = QByteArray(tool) == "/bin/cat";
        platform::ProcessRequest procRequest(QString::fromLatin1(tool), isCat ? QStringList() : QStringList{QStringLiteral("30")});
        procRequest.keepStandardInputOpen = isCat; // cat waits for input until stopped
        auto child = platform::Process::start(procRequest);
        ASSERT_TRUE(child);
        // The maximum is tracked instead of taking the last child, because pids wrap around and a
        // later child can have a lower number.
        if (!isCat)
            highestSleep = std::max(highestSleep, child->pid());
        children.push_back(std::move(child));
    }
    const pid_t cat = children[2]->pid();

    // The two names are alternatives and the highest pid matching either one wins. A parent of 0
    // stands for this process.
    EXPECT_EQ(QVExecutor::lastChildProcessName(QStringLiteral("sleep"), QString(), 0), highestSleep);
    EXPECT_EQ(QVExecutor::lastChildProcessName(QStringLiteral("cat"), QStringLiteral("nothing"), 0), cat);
    EXPECT_EQ(QVExecutor::lastChildProcessName(QStringLiteral("nothing"), QStringLiteral("cat"), 0), cat);
    EXPECT_EQ(QVExecutor::lastChildProcessName(QStringLiteral("sleep"), QStringLiteral("cat"), 0),
              std::max(highestSleep, cat));
    EXPECT_EQ(QVExecutor::lastChildProcessName(QStringLiteral("bash"), QString(), 0), 0);
    // Children of another parent: the sleeps have none.
    EXPECT_EQ(QVExecutor::lastChildProcessName(QStringLiteral("sleep"), QString(), static_cast<quint64>(highestSleep)), 0);

    // The sleeps would otherwise go on for up to 30 seconds, and the cat for as long as its input
    // stays open.
    for (auto& child : children)
        child->stop(1000);
}
