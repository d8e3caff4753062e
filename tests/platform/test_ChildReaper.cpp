/*
 * Tests who collects a child process once its Process object is dropped or detached. The child's
 * pid stays pending in the ChildReaper singleton until the child ends and a reap collects its exit
 * status. The tests use cat with an open input as a child whose end they control, and /bin/true as
 * one that ends by itself. They wait for state Z before expecting a reap, because only a child
 * that has ended can be collected. The singleton is shared, so the checks for a pending count of
 * zero need earlier tests to leave nothing behind.
 */
#include "platform/ProcessRunner.h"

#include "ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

using platform::ChildReaper;
using platform::Process;
using platform::ProcessRequest;

namespace {

// cat with its input kept open: it runs until we close that descriptor.
std::unique_ptr<Process> startCat()
{
    ProcessRequest procRequest(QStringLiteral("/bin/cat"));
    procRequest.keepStandardInputOpen = true;
    return Process::start(procRequest);
}

void expectReapedAndGone(pid_t pid)
{
    errno = 0;
    // ECHILD shows that the status was already collected: a running child would give 0 here and an
    // uncollected one its pid.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The system may have given the pid to another process by now, so its existence only counts
    // when this process is the parent.
    EXPECT_FALSE(proctest::procStat(pid).exists && proctest::procStat(pid).ppid == ::getpid());
}

} // namespace

TEST(ChildReaper, ReapsADroppedChildOnceItEnds)
{
    ChildReaper& reaper = ChildReaper::instance();
    auto p = startCat();
    ASSERT_TRUE(p);
    const pid_t pid = p->pid();
    // Taken before the reset, so that cat's input stays open and cat outlives its Process object.
    const int input = p->takeStdinFd();
    p.reset(); // neither blocks nor kills: cat still runs

    ASSERT_TRUE(reaper.isPending(pid));
    EXPECT_TRUE(proctest::isAlive(pid));
    EXPECT_EQ(reaper.reapFinished(), 0);
    EXPECT_TRUE(reaper.isPending(pid));

    ::close(input); // cat sees the end of its input and exits
    ASSERT_TRUE(proctest::eventually([&] { return proctest::procStat(pid).state == 'Z'; }));
    EXPECT_EQ(reaper.reapFinished(), 1);
    EXPECT_FALSE(reaper.isPending(pid));
    EXPECT_EQ(reaper.pendingCount(), 0);
    expectReapedAndGone(pid);
    EXPECT_EQ(reaper.reapFinished(), 0);
}

TEST(ChildReaper, DetachHandsTheChildOver)
{
    ChildReaper& reaper = ChildReaper::instance();
    auto p = startCat();
    ASSERT_TRUE(p);
    const pid_t pid = p->pid();
    p->detach();
    EXPECT_TRUE(p->isDetached());
    EXPECT_TRUE(reaper.isPending(pid));
    EXPECT_EQ(p->tryWait().end, platform::ProcessResult::End::Lost);
    EXPECT_FALSE(p->kill()) << "a detached child is no longer ours to signal";

    p->closeStandardInput();
    ASSERT_TRUE(proctest::eventually([&] { return proctest::procStat(pid).state == 'Z'; }));
    // Any later start collects it too.
    auto other = Process::start(ProcessRequest(QStringLiteral("/bin/true")));
    ASSERT_TRUE(other);
    EXPECT_FALSE(reaper.isPending(pid));
    expectReapedAndGone(pid);
    EXPECT_TRUE(other->wait(10000).success());
}

TEST(ChildReaper, EndedChildIsReapedWhenDropped)
{
    auto p = Process::start(ProcessRequest(QStringLiteral("/bin/true")));
    ASSERT_TRUE(p);
    const pid_t pid = p->pid();
    ASSERT_TRUE(proctest::eventually([&] { return proctest::procStat(pid).state == 'Z'; }));
    p.reset();
    EXPECT_FALSE(ChildReaper::instance().isPending(pid));
    expectReapedAndGone(pid);
}

TEST(ChildReaper, LeavesOtherChildrenAlone)
{
    // A child that is not ours to reap (QProcess's, say) keeps its exit status.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // _exit() skips the exit handlers and buffers copied by fork(), which must not run a second
    // time in the child.
    if (other == 0)
        ::_exit(42);
    ASSERT_TRUE(proctest::eventually([&] { return proctest::procStat(other).state == 'Z'; }));

    auto p = Process::start(ProcessRequest(QStringLiteral("/bin/true")));
    ASSERT_TRUE(p);
    p->detach();
    // Reaping with a wait for just any child would also take the status of the forked one, and the
    // waitpid() below would then fail.
    ASSERT_TRUE(proctest::eventually([&] {
        ChildReaper::instance().reapFinished();
        return ChildReaper::instance().pendingCount() == 0;
    }));

    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
}
