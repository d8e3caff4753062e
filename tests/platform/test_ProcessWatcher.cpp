/*
 * Starts real child processes, attaches a ProcessWatcher to each and checks the signals it sends
 * from the Qt event loop. watch() connects recorders to the watcher, runs the loop until
 * finished() arrives or time runs out, and returns a Recording for the test to compare. The rule
 * behind these tests is that finished() comes exactly once and after the last byte of output. A
 * watcher is built either on a plain pointer, with the test keeping the process, or by moving the
 * process into it.
 */
#include "platform/ProcessRunner.h"

#include "ProcessTestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using platform::Process;
using platform::ProcessResult;
using platform::ProcessRequest;
using platform::ProcessWatcher;

namespace {

ProcessRequest shell(const QString& script)
{
    return ProcessRequest(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
}

// Collects what a watcher reports, in order, until finished() or a generous timeout.
struct Recording {
    QByteArray out;
    QByteArray err;
    int finishedCount = 0;
    ProcessResult result;
    // Sizes at the moment of finished(). The -1 tells a watcher that never finished from one that
    // finished without output.
    qsizetype outAtFinish = -1;
    qsizetype errAtFinish = -1;
    bool outputAfterFinish = false;
};

// Must be called before the event loop has run for this watcher, since signals sent earlier have
// no recorder. On a timeout it returns normally with finishedCount at 0, so callers check that
// count first.
Recording watch(ProcessWatcher& watcher, int timeoutMs = 30000)
{
    Recording rec;
    QEventLoop loop;
    // The loop is the context object of each connection. They end when it is destroyed on return,
    // which matters because the lambdas refer to local variables and the watcher lives on.
    QObject::connect(&watcher, &ProcessWatcher::readyReadStandardOutput, &loop, [&](const QByteArray& chunk) {
        rec.outputAfterFinish |= rec.finishedCount > 0;
        rec.out += chunk;
    });
    QObject::connect(&watcher, &ProcessWatcher::readyReadStandardError, &loop, [&](const QByteArray& chunk) {
        rec.outputAfterFinish |= rec.finishedCount > 0;
        rec.err += chunk;
    });
    QObject::connect(&watcher, &ProcessWatcher::finished, &loop, [&](const ProcessResult& r) {
        ++rec.finishedCount;
        rec.result = r;
        rec.outAtFinish = rec.out.size();
        rec.errAtFinish = rec.err.size();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // A little longer, to see that nothing comes after finished().
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    return rec;
}

} // namespace

TEST(ProcessWatcher, FinishedCarriesTheEndAndComesAfterAllOutput)
{
    struct Case {
        QString script;
        ProcessResult expected;
        QByteArray out;
        QByteArray err;
    };
    const Case cases[] = {
        {QStringLiteral("echo hi; echo oops >&2; exit 7"), ProcessResult::exited(7), "hi\n", "oops\n"},
        {QStringLiteral("printf done"), ProcessResult::exited(0), "done", ""},
        {QStringLiteral("echo before; kill -KILL $$"), ProcessResult::signaled(SIGKILL), "before\n", ""},
        {QStringLiteral("echo before >&2; kill -TERM $$"), ProcessResult::signaled(SIGTERM), "", "before\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        auto p = Process::start(shell(c.script));
        ASSERT_TRUE(p);
        // The plain pointer leaves the process with p, so the test can still ask it below whether
        // the child was reaped. Declared after p, the watcher is also destroyed before it.
        ProcessWatcher watcher(p.get());
        const Recording rec = watch(watcher);
        ASSERT_EQ(rec.finishedCount, 1);
        EXPECT_EQ(rec.result, c.expected) << rec.result.describe().toStdString();
        EXPECT_EQ(rec.out, c.out);
        EXPECT_EQ(rec.err, c.err);
        EXPECT_FALSE(rec.outputAfterFinish);
        EXPECT_TRUE(watcher.isFinished());
        EXPECT_EQ(watcher.result(), c.expected);
        EXPECT_TRUE(p->isReaped()) << "the watcher reaps the child";
    }
}

TEST(ProcessWatcher, LargeOutputIsDeliveredBeforeFinished)
{
    auto p = Process::start(shell(QStringLiteral("head -c 3000000 /dev/zero; head -c 1000000 /dev/zero >&2; printf end")));
    ASSERT_TRUE(p);
    ProcessWatcher watcher(std::move(p));
    const Recording rec = watch(watcher, 60000);
    ASSERT_EQ(rec.finishedCount, 1);
    EXPECT_TRUE(rec.result.success());
    // 3000000 zeros and the 3 letters of "end". The sizes taken inside finished() are compared, so
    // output that came late would be missing from them.
    EXPECT_EQ(rec.outAtFinish, 3000003);
    EXPECT_EQ(rec.errAtFinish, 1000000);
    EXPECT_TRUE(rec.out.endsWith("end"));
    EXPECT_FALSE(rec.outputAfterFinish);
}

TEST(ProcessWatcher, MergedOutputAndInputFedWhileWatching)
{
    const QByteArray input(2 * 1024 * 1024, 'x');
    ProcessRequest procRequest(QStringLiteral("/bin/cat"));
    procRequest.outputMode = ProcessRequest::OutputMode::Merged;
    procRequest.standardInput = input;
    auto p = Process::start(procRequest);
    ASSERT_TRUE(p);
    // Merged output has no pipe of its own for standard error, hence no descriptor.
    EXPECT_EQ(p->stderrFd(), -1);
    // The 2 MiB input is larger than the usual pipe buffers, so the watcher has to feed cat and
    // read from it in turn, or both sides would block.
    ProcessWatcher watcher(std::move(p));
    const Recording rec = watch(watcher, 60000);
    ASSERT_EQ(rec.finishedCount, 1);
    EXPECT_TRUE(rec.result.success());
    EXPECT_TRUE(rec.out == input);
}

TEST(ProcessWatcher, SeesAStopFromOutside)
{
    auto p = Process::start(shell(QStringLiteral("echo ready; sleep 100 & wait")));
    ASSERT_TRUE(p);
    ProcessWatcher watcher(p.get());
    // Waiting for "ready" makes sure the shell is already running the script when it is stopped.
    // The call comes from inside a slot of the watcher, which must still deliver that chunk to the
    // recorder and then report the end.
    QObject::connect(&watcher, &ProcessWatcher::readyReadStandardOutput, &watcher, [&](const QByteArray&) {
        p->terminate();
    });
    const Recording rec = watch(watcher);
    ASSERT_EQ(rec.finishedCount, 1);
    EXPECT_EQ(rec.out, "ready\n");
    EXPECT_TRUE(rec.result.killedBySignal());
    EXPECT_EQ(rec.result.signalNumber, SIGTERM);
}

TEST(ProcessWatcher, LeavesTheOutputToTheCallerWhenAsked)
{
    auto p = Process::start(shell(QStringLiteral("echo mine")));
    ASSERT_TRUE(p);
    ProcessWatcher watcher(p.get(), ProcessWatcher::Output::LeaveAlone);
    const Recording rec = watch(watcher);
    ASSERT_EQ(rec.finishedCount, 1);
    EXPECT_TRUE(rec.out.isEmpty());
    // The line is read only after finished(): the bytes stay in the pipe, and the descriptor has
    // to remain open although the child is gone.
    EXPECT_EQ(proctest::readLines(p->stdoutFd(), 1), QList<QByteArray>{"mine"});
}

TEST(ProcessWatcher, ChildAlreadyReapedStillReportsOnce)
{
    auto p = Process::start(shell(QStringLiteral("exit 4")));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->wait(10000), ProcessResult::exited(4));
    // The end is already known here, but it has to be reported from the event loop. Sent from the
    // constructor, it would be missed, because watch() connects afterwards.
    ProcessWatcher watcher(p.get());
    const Recording rec = watch(watcher);
    EXPECT_EQ(rec.finishedCount, 1);
    EXPECT_EQ(rec.result, ProcessResult::exited(4));
}

// A receiver whose slot waits in an event pass while the tool goes on writing to both pipes: no
// chunk is handed on inside another one's slot, every byte comes once and in order, and the end
// comes after the last of them.
TEST(ProcessWatcher, ASlotThatRunsAnEventPassGetsOneChunkAtATime)
{
    // Numbers 1 to 30000 go to standard output and each 1000th also to standard error: 168894 and
    // 171 bytes. That is more than a usual pipe buffer, so the output arrives in several chunks.
    auto p = Process::start(shell(QStringLiteral(
        "i=1; while [ $i -le 30000 ]; do echo $i; [ $((i % 1000)) -eq 0 ] && echo $i >&2; i=$((i+1)); done")));
    ASSERT_TRUE(p);
    ProcessWatcher watcher(std::move(p));
    // The pass in the slot waits for an event; this one comes every few milliseconds at the latest.
    QTimer tick;
    // WaitForMoreEvents sleeps until something happens. Without this timer the slot could wait
    // forever once the child has nothing more to say.
    tick.start(2);
    int depth = 0;
    int deepest = 0;
    int chunks = 0;
    const auto slot = [&](const QByteArray&) {
        // depth counts the slot calls that are open at this moment. A chunk delivered during
        // processEvents() below would enter here again and raise deepest to 2.
        deepest = std::max(deepest, ++depth);
        ++chunks;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        --depth;
    };
    // Connected before watch() connects its own recorders, so the pass runs before they record.
    QObject::connect(&watcher, &ProcessWatcher::readyReadStandardOutput, &watcher, slot);
    QObject::connect(&watcher, &ProcessWatcher::readyReadStandardError, &watcher, slot);
    const Recording rec = watch(watcher, 60000);
    ASSERT_EQ(rec.finishedCount, 1);
    EXPECT_TRUE(rec.result.success());
    EXPECT_EQ(deepest, 1) << "chunks handed on inside a chunk's slot (of " << chunks << ")";
    QByteArray out;
    QByteArray err;
    for (int i = 1; i <= 30000; ++i) {
        out += QByteArray::number(i) + '\n';
        if (i % 1000 == 0)
            err += QByteArray::number(i) + '\n';
    }
    // Slots run in the order of their connection, so a nested chunk would be recorded before the
    // one it interrupted. The exact comparison catches such a swap as well as lost or doubled
    // bytes.
    EXPECT_TRUE(rec.out == out) << rec.out.size() << " bytes of " << out.size();
    EXPECT_TRUE(rec.err == err) << rec.err.size() << " bytes of " << err.size();
    EXPECT_EQ(rec.outAtFinish, out.size());
    EXPECT_EQ(rec.errAtFinish, err.size());
    EXPECT_FALSE(rec.outputAfterFinish);
}
