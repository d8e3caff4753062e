/*
 * Checks MountMonitor in three steps: diff on tables built by hand, the timing of the changed
 * signal with noteChange called directly, and a running monitor while real mounts come, move and
 * go. The live tests run once with the Library watcher and once with Poll, and are skipped without
 * root. They count the signals for each event and compare tables read before and after it, since
 * the signal is checked for its number and diff for what happened.
 */
#include "MountMonitor.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using platform::MountDiff;
using platform::MountInfo;
using platform::MountMonitor;
using platform::MountTable;

namespace {

// Builds a row whose defaults agree with each other, so that a case below changes just what it is
// about. readOnly is taken from the options: "ro,relatime" sets it, "rw,relatime" does not.
MountInfo entry(int id, const QString& mountPoint, const QString& options = QStringLiteral("rw,relatime"),
                quint32 minor = 17, const QString& fsType = QStringLiteral("ext4"))
{
    MountInfo m;
    m.mountId = id;
    m.parentId = 1;
    m.major = 8;
    m.minor = minor;
    m.source = QStringLiteral("/dev/sdb1");
    m.mountPoint = mountPoint;
    m.root = QStringLiteral("/");
    m.fsType = fsType;
    m.options = options;
    m.readOnly = options.startsWith(QStringLiteral("ro"));
    return m;
}

QStringList mountPoints(const QList<MountInfo>& list)
{
    QStringList result;
    for (const MountInfo& m : list)
        result << m.mountPoint;
    return result;
}

// Reads the current mounts without sizes and device details, as the diffs here are judged by ids
// and mount points.
MountTable liveTable()
{
    MountTable table;
    MountTable::ReadOptions options;
    options.sizes = false;
    options.devices = false;
    table.load(options);
    return table;
}

} // namespace

namespace platform {
// Lets GoogleTest show a watcher by name in a failure message. It is looked up through the type's
// own namespace, which is why it stands in platform and not in the unnamed namespace above.
void PrintTo(MountMonitor::Watcher watcher, std::ostream* os)
{
    *os << (watcher == MountMonitor::Watcher::Library ? "Library" : "Poll");
}
} // namespace platform

// Rows of the two tables are paired by mount id. The same id at another mount point is a move, and
// with other options a change that is no move. Id 80 with minor 33 where it had 17 is another
// device under a used-again id, so /media/a counts as both removed and added.
TEST(MountMonitor, DiffByMountId)
{
    const QList<MountInfo> base = {entry(1, "/"), entry(80, "/media/a"), entry(81, "/media/b")};
    struct Case {
        const char* what;
        QList<MountInfo> after;
        QStringList added;
        QStringList removed;
        QStringList changedTo;
        bool moved;
    };
    const Case cases[] = {
        {"same", base, {}, {}, {}, false},
        {"mount", base + QList<MountInfo>{entry(82, "/media/c")}, {"/media/c"}, {}, {}, false},
        {"unmount", {entry(1, "/"), entry(81, "/media/b")}, {}, {"/media/a"}, {}, false},
        {"move", {entry(1, "/"), entry(80, "/media/renamed"), entry(81, "/media/b")}, {}, {}, {"/media/renamed"}, true},
        {"remount", {entry(1, "/"), entry(80, "/media/a", "ro,relatime"), entry(81, "/media/b")}, {}, {}, {"/media/a"},
         false},
        {"id reused", {entry(1, "/"), entry(80, "/media/a", "rw,relatime", 33), entry(81, "/media/b")}, {"/media/a"},
         {"/media/a"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MountDiff diff = MountMonitor::diff(base, c.after);
        EXPECT_EQ(mountPoints(diff.added), c.added);
        EXPECT_EQ(mountPoints(diff.removed), c.removed);
        QStringList changedTo;
        for (const auto& change : diff.changed) {
            changedTo << change.after.mountPoint;
            EXPECT_EQ(change.moved(), c.moved);
        }
        EXPECT_EQ(changedTo, c.changedTo);
        // isEmpty has to agree with the three lists, so in this table it may be true just for the
        // case "same".
        EXPECT_EQ(diff.isEmpty(), c.added.isEmpty() && c.removed.isEmpty() && c.changedTo.isEmpty());
    }
}

// Five changes noted back to back fall into one quiet time of 50 ms, so they share a signal. The
// further 200 ms give a wrong second one time to arrive.
TEST(MountMonitor, ABurstGivesOneSignal)
{
    MountMonitor monitor;
    monitor.setDebounceInterval(50);
    QSignalSpy spy(&monitor, &MountMonitor::changed);
    for (int i = 0; i < 5; ++i)
        monitor.noteChange();
    ASSERT_TRUE(spy.wait(5000));
    QTest::qWait(200);
    EXPECT_EQ(spy.count(), 1);
}

TEST(MountMonitor, ChangesThatKeepComingAreNotHeldBackForEver)
{
    MountMonitor monitor;
    // The quiet time is never reached here: every signal is the longest delay's.
    monitor.setDebounceInterval(600000);
    monitor.setMaxDelay(300);
    QSignalSpy spy(&monitor, &MountMonitor::changed);
    // Changes keep coming until two signals have been given; the limit only ends a hung test.
    QDeadlineTimer deadline(60000);
    // A change about every 50 ms puts several into each delay of 300 ms. Asking for two signals
    // shows that the limit starts over after the first.
    while (spy.count() < 2 && !deadline.hasExpired()) {
        monitor.noteChange();
        QTest::qWait(50);
    }
    EXPECT_GE(spy.count(), 2);
}

TEST(MountMonitor, StartsAndStops)
{
    MountMonitor monitor;
    EXPECT_FALSE(monitor.isActive());
    QString error;
    ASSERT_TRUE(monitor.start(&error)) << error.toStdString();
    EXPECT_TRUE(monitor.isActive());
    // Starting a monitor that already runs counts as success, and one stop is enough after both
    // starts.
    EXPECT_TRUE(monitor.start(&error));
    monitor.stop();
    EXPECT_FALSE(monitor.isActive());
}

class LiveMountMonitor : public ::testing::TestWithParam<MountMonitor::Watcher> {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root";
        // Mounts made by other processes must not count here.
        QString error;
        // Must come before start, so that the monitor watches the mount table of the namespace in
        // which the test mounts.
        ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
        monitor.setDebounceInterval(100);
        // Short, so that a descriptor that kept firing would show as a second signal.
        monitor.setMaxDelay(300);
        ASSERT_TRUE(monitor.start(&error, GetParam())) << error.toStdString();
        // Without this check, a quiet switch to the other watcher would test one of them twice and
        // the other not at all.
        ASSERT_EQ(monitor.watcher(), GetParam());
    }

    // Waits for the signal, then a while longer to see that no second one follows.
    int signalsAfter(QSignalSpy& spy)
    {
        // If no signal comes, the count is 0 and the caller's comparison fails. The extra 700 ms
        // exceed the quiet time of 100 and the longest delay of 300 together. Clearing the spy
        // lets the next event count from 0.
        spy.wait(5000);
        QTest::qWait(700);
        const int count = spy.count();
        spy.clear();
        return count;
    }

    MountMonitor monitor;
};

TEST_P(LiveMountMonitor, OneSignalForAMountAndOneForTheUnmount)
{
    QSignalSpy spy(&monitor, &MountMonitor::changed);
    const MountTable before = liveTable();
    testsupport::ScopedLoopImage image(QStringLiteral("Watched"), QStringLiteral("Watched Disc"));
    ASSERT_TRUE(image.isMounted());
    EXPECT_EQ(signalsAfter(spy), 1);
    const MountTable mounted = liveTable();
    const MountDiff added = MountMonitor::diff(before, mounted);
    EXPECT_EQ(mountPoints(added.added), QStringList{image.mountPoint()});
    EXPECT_TRUE(added.removed.isEmpty());

    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(signalsAfter(spy), 1);
    const MountDiff removed = MountMonitor::diff(mounted, liveTable());
    EXPECT_EQ(mountPoints(removed.removed), QStringList{image.mountPoint()});
    EXPECT_TRUE(removed.added.isEmpty());
}

// The signal for the new tmpfs is counted and cleared first, so the next one belongs to the move
// alone. A moved mount keeps its id, so diff must give one change that holds both paths, with
// nothing added or removed.
TEST_P(LiveMountMonitor, AMoveIsAChangeOfMountPoint)
{
    QSignalSpy spy(&monitor, &MountMonitor::changed);
    testsupport::ScopedTmpfs scratch;
    ASSERT_TRUE(scratch.isMounted());
    EXPECT_EQ(signalsAfter(spy), 1);
    const MountTable before = liveTable();

    QTemporaryDir target;
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("mount"), {QStringLiteral("--move"), scratch.path(), target.path()}));
    // Unmounts the moved tmpfs on every way out of the test. As it is declared after target it is
    // destroyed first, so the mount is gone before QTemporaryDir removes the folder.
    struct Unmount {
        QString path;
        ~Unmount() { testsupport::runTool(QStringLiteral("umount"), {path}); }
    } unmount{target.path()};
    EXPECT_EQ(signalsAfter(spy), 1);

    const MountDiff diff = MountMonitor::diff(before, liveTable());
    EXPECT_TRUE(diff.added.isEmpty());
    EXPECT_TRUE(diff.removed.isEmpty());
    ASSERT_EQ(diff.changed.size(), 1);
    EXPECT_TRUE(diff.changed[0].moved());
    EXPECT_EQ(diff.changed[0].before.mountPoint, scratch.path());
    EXPECT_EQ(diff.changed[0].after.mountPoint, target.path());
}

INSTANTIATE_TEST_SUITE_P(Watchers, LiveMountMonitor,
                         ::testing::Values(MountMonitor::Watcher::Library, MountMonitor::Watcher::Poll),
                         [](const ::testing::TestParamInfo<MountMonitor::Watcher>& info) {
                             return info.param == MountMonitor::Watcher::Library ? "Library" : "Poll";
                         });
