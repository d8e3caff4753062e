#include "platform/ProcessRunner.h"

#include "ProcessTestSupport.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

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
    qsizetype outAtFinish = -1;
    qsizetype errAtFinish = -1;
    bool outputAfterFinish = false;
};

Recording watch(ProcessWatcher& watcher, int timeoutMs = 30000)
{
    Recording rec;
    QEventLoop loop;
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
    EXPECT_EQ(p->stderrFd(), -1);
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
    EXPECT_EQ(proctest::readLines(p->stdoutFd(), 1), QList<QByteArray>{"mine"});
}

TEST(ProcessWatcher, ChildAlreadyReapedStillReportsOnce)
{
    auto p = Process::start(shell(QStringLiteral("exit 4")));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->wait(10000), ProcessResult::exited(4));
    ProcessWatcher watcher(p.get());
    const Recording rec = watch(watcher);
    EXPECT_EQ(rec.finishedCount, 1);
    EXPECT_EQ(rec.result, ProcessResult::exited(4));
}
