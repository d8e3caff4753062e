/*
 * Checks the size query for a volume, with and without a time limit, against the real statvfs and
 * against injected stat functions that block until a promise is set. A call that outlives its
 * limit stays in a pending count shared by the whole process. The tests compare that count with
 * exact numbers, so one that leaves calls hanging has to release them and wait for zero before it
 * ends.
 */
#include "VolumeStat.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <sys/statvfs.h>

using platform::VolumeSpace;
using platform::VolumeStat;

namespace {

bool waitUntilNonePending(int timeoutMs = 10000)
{
    // The count is read afresh at the end, so calls that finish just at the limit still count as
    // done.
    QElapsedTimer timer;
    timer.start();
    while (VolumeStat::pendingCount() > 0 && timer.elapsed() < timeoutMs)
        QThread::msleep(10);
    return VolumeStat::pendingCount() == 0;
}

} // namespace

TEST(VolumeStat, GivesSizesOfAFolder)
{
    QTemporaryDir dir;
    struct statvfs expected = {};
    ASSERT_EQ(::statvfs(QFile::encodeName(dir.path()).constData(), &expected), 0);
    for (const VolumeSpace& space : {VolumeStat::statNow(dir.path()), VolumeStat::statWithTimeout(dir.path(), 5000)}) {
        ASSERT_TRUE(space.ok) << space.error.toStdString();
        EXPECT_FALSE(space.timedOut);
        // f_blocks counts units of f_frsize, so 1000 blocks of 4096 bytes give 4096000. Free space
        // is not compared with the first statvfs, as other programs may change it in between.
        EXPECT_EQ(space.blockSize, expected.f_frsize);
        EXPECT_EQ(space.totalBytes, quint64(expected.f_blocks) * expected.f_frsize);
        EXPECT_GT(space.totalBytes, 0u);
        EXPECT_LE(space.availableBytes, space.freeBytes);
        EXPECT_TRUE(space.writable);
        EXPECT_FALSE(space.readOnly);
    }
}

TEST(VolumeStat, ReportsAMissingPath)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("nothing/here"));
    for (const VolumeSpace& space : {VolumeStat::statNow(missing), VolumeStat::statWithTimeout(missing, 5000)}) {
        EXPECT_FALSE(space.ok);
        EXPECT_FALSE(space.timedOut);
        EXPECT_FALSE(space.error.isEmpty());
    }
}

TEST(VolumeStat, GivesUpOnAVolumeThatDoesNotAnswer)
{
    // A stat function that blocks until the test lets it go, as statvfs on a dead server does.
    auto release = std::make_shared<std::promise<void>>();
    // The stat function holds the future, not the promise: if an assertion ends the test early,
    // the promise is destroyed, which also makes the future ready and lets the blocked call
    // return.
    std::shared_future<void> released = release->get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    const VolumeStat::StatFunction hanging = [released, calls](const char* path, struct statvfs* out) {
        ++*calls;
        released.wait();
        return ::statvfs(path, out);
    };
    QTemporaryDir dir;
    const VolumeSpace first = VolumeStat::statWithTimeout(dir.path(), 100, hanging);
    EXPECT_FALSE(first.ok);
    EXPECT_TRUE(first.timedOut);
    EXPECT_EQ(VolumeStat::pendingCount(), 1);

    // While the first call hangs, the same volume is not asked again.
    const VolumeSpace second = VolumeStat::statWithTimeout(dir.path(), 100, hanging);
    EXPECT_TRUE(second.timedOut);
    // Still 1, so the second query timed out without entering the function.
    EXPECT_EQ(*calls, 1);

    // Another volume is not held up by it.
    QTemporaryDir other;
    EXPECT_TRUE(VolumeStat::statWithTimeout(other.path(), 5000).ok);

    release->set_value();
    ASSERT_TRUE(waitUntilNonePending());
    const VolumeSpace third = VolumeStat::statWithTimeout(dir.path(), 5000);
    EXPECT_TRUE(third.ok) << third.error.toStdString();
}

TEST(VolumeStat, SeveralVolumesShareOneTimeOut)
{
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Volumes in folders named "dead" hang; the others answer.
    const VolumeStat::StatFunction stat = [released](const char* path, struct statvfs* out) {
        if (QByteArray(path).contains("dead"))
            released.wait();
        return ::statvfs(path, out);
    };
    QTemporaryDir dir;
    // All three lie in one temporary folder, so the path tells volumes apart here, not the file
    // system. The one that answers stands between two that hang, and results keep the order of the
    // paths.
    const QStringList paths = {dir.filePath(QStringLiteral("dead1")), dir.path(), dir.filePath(QStringLiteral("dead2"))};
    for (const QString& path : paths)
        ASSERT_TRUE(QDir().mkpath(path));
    const QList<VolumeSpace> spaces = VolumeStat::statAllWithTimeout(paths, 200, stat);
    ASSERT_EQ(spaces.size(), 3);
    EXPECT_TRUE(spaces[0].timedOut);
    EXPECT_TRUE(spaces[1].ok) << spaces[1].error.toStdString();
    EXPECT_TRUE(spaces[2].timedOut);
    EXPECT_EQ(VolumeStat::pendingCount(), 2);
    release->set_value();
    EXPECT_TRUE(waitUntilNonePending());
}
