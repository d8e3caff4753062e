// Real rsync runs through the run controller and the queue: trees kept equal on a loop-mounted ext4
// volume in every direction, a stop in the middle, a scheduled run that mounts its destination, and
// a run started by a mount.
#include "SynchronRunSupport.h"

#include "../backup3/LiveUsbVolumeSource.h"

#include "ISynchronScheduleTimer.h"

#include "IDiskUtil.h"
#include "ProcessCardFlag.h"
#include "QVSharedCodes.h"

#include "platform/Clock.h"
#include "platform/ProcessTable.h"

#include "ProcessTestSupport.h"
#include "ScopedImages.h"
#include "SlowTools.h"
#include "TestSupport.h"
#include "TwoWayChanges.h"
#include "ByteNamedPaths.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <signal.h>

using synchrontest::SynchronRunFixture;
using synchrontest::treeOf;

namespace {

const QString kTool = QStringLiteral("/usr/bin/rsync");

bool writeAt(const QString& path, const QByteArray& bytes, const QDateTime& modified)
{
    QDir().mkpath(QFileInfo(path).path());
    if (!testsupport::writeFile(path, bytes))
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Waits in an event loop of its own, as the program's steps run inside the application's loop
// (a step's wait turns the loop only when one runs); NO when the condition did not come in time.
bool waitInEventLoop(const std::function<bool()>& condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(timeoutMs);
    if (!condition())
        loop.exec();
    return condition();
}

class SynchronRunsTest : public SynchronRunFixture {
protected:
    void SetUp() override
    {
        SynchronRunFixture::SetUp();
        controller->setToolPath(kTool);
    }
};

// ---------------------------------------------------------------------------------------------
// Trees kept equal

TEST_F(SynchronRunsTest, OneWayAndTwoWayRunsLeaveBothTreesEqual)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    testsupport::ScopedLoopImage volume(QStringLiteral("MVSync"), QStringLiteral("MVSync"), QStringLiteral("32M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    addVolume(QStringLiteral("MVSync"), volume.mountPoint(), synchrontest::liveUuidOf(volume.mountPoint()));
    const QString a = volume.mountPoint() + QStringLiteral("/A");
    const QString b = volume.mountPoint() + QStringLiteral("/B");
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    const QDateTime newer = QDateTime::currentDateTimeUtc().addDays(-1);

    // First to second, with names that look like the tool's own lines.
    ASSERT_TRUE(writeAt(a + QStringLiteral("/docs/report.txt"), "report", old));
    ASSERT_TRUE(writeAt(a + QStringLiteral("/rsync: mkstemp failed: No space left on device (28)"), "odd", old));
    ASSERT_TRUE(writeAt(a + QStringLiteral("/-dash and caf\u00E9"), "x", old));
    ASSERT_TRUE(writeAt(b + QStringLiteral("/stale.txt"), "stale", old));
    useFolders(a, b);
    project->setDirection(kSyncDirectionFirstToSecond);
    project->setOptionDelete(true);
    EXPECT_EQ(runProject(), ISynchronProcController::ResultSuccess) << routedTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(treeOf(b), treeOf(a));
    EXPECT_FALSE(QFileInfo::exists(b + QStringLiteral("/stale.txt")));

    // Second to first.
    ASSERT_TRUE(writeAt(b + QStringLiteral("/docs/new.txt"), "new", old));
    project->setDirection(kSyncDirectionSecondToFirst);
    project->setOptionDelete(true);
    EXPECT_EQ(runProject(), ISynchronProcController::ResultSuccess);
    EXPECT_EQ(treeOf(a), treeOf(b));
    EXPECT_TRUE(QFileInfo::exists(a + QStringLiteral("/docs/new.txt")));

    // Both ways: a change on each side arrives on the other; a file deleted on one side comes back
    // from the other, since a two-way run never deletes.
    ASSERT_TRUE(writeAt(a + QStringLiteral("/docs/report.txt"), "changed on the first side", newer));
    ASSERT_TRUE(writeAt(b + QStringLiteral("/docs/new.txt"), "changed on the second side", newer));
    ASSERT_TRUE(QFile::remove(a + QStringLiteral("/-dash and caf\u00E9")));
    project->setDirection(kSyncDirectionBoth);
    EXPECT_EQ(runProject(), ISynchronProcController::ResultSuccess);
    EXPECT_EQ(treeOf(a), treeOf(b));
    EXPECT_EQ(testsupport::readFile(b + QStringLiteral("/docs/report.txt")), QByteArray("changed on the first side"));
    EXPECT_EQ(testsupport::readFile(a + QStringLiteral("/docs/new.txt")), QByteArray("changed on the second side"));
    EXPECT_TRUE(QFileInfo::exists(a + QStringLiteral("/-dash and caf\u00E9")));
    EXPECT_TRUE(routedTexts().contains(QStringLiteral("Synchronization was successful.")));
    EXPECT_TRUE(project->lastSyncDate().isValid());
}

// A two-way project from a list that stored it without the modification-date option (an older
// list, another workspace): neither pass puts the older copy over the newer one.
TEST_F(SynchronRunsTest, ATwoWayRunKeepsTheNewerFileWhateverTheStoredOptions)
{
    const QString a = dir(QStringLiteral("A"));
    const QString b = dir(QStringLiteral("B"));
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    const QDateTime newer = QDateTime::currentDateTimeUtc().addDays(-1);
    ASSERT_TRUE(writeAt(a + QStringLiteral("/notes.txt"), "older, on the first side", old));
    ASSERT_TRUE(writeAt(b + QStringLiteral("/notes.txt"), "newer, on the second side", newer));
    ASSERT_TRUE(writeAt(a + QStringLiteral("/only-first.txt"), "first", old));
    useFolders(a, b);
    QVariantMap stored;
    project->saveToDict(stored);
    stored.insert(QStringLiteral("Direction"), qint64(kSyncDirectionBoth));
    stored.insert(QStringLiteral("Options"), qint64(0));
    const QVariantMap list{
        {QStringLiteral("Preferences"), QVariantMap{{QStringLiteral("SynchronizePropertyScheme"), qint64(2)}}},
        {QStringLiteral("Synchrons"), QVariantList{stored}}};
    ASSERT_TRUE(QDir().mkpath(QFileInfo(syncsFile()).path()));
    ASSERT_TRUE(platform::PropertyList::writeFile(syncsFile(), list));

    ISynchronContainer& loaded = makeContainer();
    loaded.setInterfaceController(&runPane);
    controller = loaded.syncProc();
    controller->setToolPath(kTool);
    ASSERT_EQ(loaded.countOfSynchronsByType(kSyncTypeSynchron), 1);
    project = loaded.synchronByIndexType(0, kSyncTypeSynchron);
    ASSERT_EQ(project->direction(), kSyncDirectionBoth);
    ASSERT_FALSE(project->isOptionConsiderModDate());

    EXPECT_EQ(runProject(), ISynchronProcController::ResultSuccess) << routedTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::readFile(b + QStringLiteral("/notes.txt")), QByteArray("newer, on the second side"));
    EXPECT_EQ(testsupport::readFile(a + QStringLiteral("/notes.txt")), QByteArray("newer, on the second side"));
    EXPECT_EQ(testsupport::readFile(b + QStringLiteral("/only-first.txt")), QByteArray("first"));
}

// After a first run each side changes links and kinds (and both sides some of the same entries):
// the next two-way run leaves the newer entry of each on both sides, and nothing of the rest.
TEST_F(SynchronRunsTest, ATwoWayRunKeepsTheNewerLinkOrKindOnBothSides)
{
    const QString a = dir(QStringLiteral("A"));
    const QString b = dir(QStringLiteral("B"));
    ASSERT_TRUE(QDir().mkpath(b));
    ASSERT_TRUE(twoway::makeStart(a, QDateTime::currentDateTimeUtc().addDays(-2)));
    // A link whose name is not UTF-8, by its bytes.
    const QByteArray odd = "/odd \xff link";
    const auto makeOddLink = [&odd](const QString& root, const QByteArray& target, qint64 secondsAgo) {
        const QByteArray path = QFile::encodeName(root) + odd;
        ::unlink(path.constData());
        const timespec at{time_t(QDateTime::currentSecsSinceEpoch() - secondsAgo), 0};
        const timespec times[2] = {at, at};
        return ::symlink(target.constData(), path.constData()) == 0
            && ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const auto oddTarget = [&odd](const QString& root) {
        char target[256];
        const ssize_t size = ::readlink((QFile::encodeName(root) + odd).constData(), target, sizeof target);
        return QByteArray(target, size < 0 ? 0 : int(size));
    };
    testsupport::ByteNamedPaths oddNames;
    oddNames.removeLater(QFile::encodeName(a) + odd);
    oddNames.removeLater(QFile::encodeName(b) + odd);
    ASSERT_TRUE(makeOddLink(a, "the start", 2 * 86400));
    useFolders(a, b);
    project->setDirection(kSyncDirectionFirstToSecond);
    ASSERT_EQ(runProject(), ISynchronProcController::ResultSuccess) << routedTexts().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(twoway::entriesOf(b), twoway::entriesOf(a));

    ASSERT_TRUE(twoway::makeChanges(a, 0));
    ASSERT_TRUE(twoway::makeChanges(b, 1));
    ASSERT_EQ(oddTarget(b), QByteArray("the start"));
    ASSERT_TRUE(makeOddLink(b, "the second side's", 3600));
    const QMap<QString, QString> expected = twoway::expectedAfterRun(a, b);
    project->setDirection(kSyncDirectionBoth);
    EXPECT_EQ(runProject(), ISynchronProcController::ResultSuccess) << routedTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(twoway::entriesOf(a), expected) << twoway::describe(twoway::entriesOf(a)) << "--- expected\n"
                                              << twoway::describe(expected);
    EXPECT_EQ(twoway::entriesOf(b), expected) << twoway::describe(twoway::entriesOf(b)) << "--- expected\n"
                                              << twoway::describe(expected);
    EXPECT_EQ(oddTarget(a), QByteArray("the second side's"));
    EXPECT_EQ(oddTarget(b), QByteArray("the second side's"));
}

// A newer file never takes the place of an older folder that holds what the run leaves out (rsync
// would empty it only in part), and of two entries of other kinds with the same date neither wins:
// each side keeps its own, and the run ends with warnings that name them.
TEST_F(SynchronRunsTest, ATwoWayRunReplacesNoFolderThatHoldsWhatItLeavesOutNorEntriesOfTheSameDate)
{
    const QString a = dir(QStringLiteral("A"));
    const QString b = dir(QStringLiteral("B"));
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    const QDateTime newer = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QDateTime same = QDateTime::currentDateTimeUtc().addDays(-1);
    // The second side's older folders, one holding a path the user left out, one a hidden file.
    for (const char* name : {"unchecked/left out.txt", "unchecked/other.txt", "hidden/.secret", "hidden/other.txt"})
        ASSERT_TRUE(twoway::makeFile(b + QLatin1Char('/') + QLatin1String(name), "the second side's", old));
    ASSERT_TRUE(twoway::setTime(b + QStringLiteral("/unchecked"), old));
    ASSERT_TRUE(twoway::setTime(b + QStringLiteral("/hidden"), old));
    ASSERT_TRUE(twoway::makeFile(a + QStringLiteral("/unchecked"), "the first side's newer file", newer));
    ASSERT_TRUE(twoway::makeFile(a + QStringLiteral("/hidden"), "the first side's newer file", newer));
    ASSERT_TRUE(twoway::makeLink(a + QStringLiteral("/same"), QStringLiteral("the first side's"), same));
    ASSERT_TRUE(twoway::makeFile(b + QStringLiteral("/same"), "the second side's", same));
    ASSERT_TRUE(twoway::makeFile(a + QStringLiteral("/plain.txt"), "copied as ever", old));
    useFolders(a, b);
    project->setExcludePathList({QStringLiteral("unchecked/left out.txt")});
    project->setExcludeInvisible(true);
    project->setDirection(kSyncDirectionBoth);
    const QMap<QString, QString> before[2] = {twoway::entriesOf(a), twoway::entriesOf(b)};

    EXPECT_EQ(runProject(), ISynchronProcController::ResultWarnings) << routedTexts().join(QLatin1Char('\n')).toStdString();
    QMap<QString, QString> expected[2] = {before[0], before[1]};
    expected[1].insert(QStringLiteral("plain.txt"), QStringLiteral("file copied as ever"));
    EXPECT_EQ(twoway::entriesOf(a), expected[0]) << twoway::describe(twoway::entriesOf(a));
    EXPECT_EQ(twoway::entriesOf(b), expected[1]) << twoway::describe(twoway::entriesOf(b));
    for (const char* name : {"unchecked", "hidden", "same"})
        EXPECT_TRUE(routedTexts().contains(
            QStringLiteral("\"%1\" differs on both sides, and neither can take the other's place: it stays as it is on each.")
                .arg(QLatin1String(name))))
            << name << "\n" << routedTexts().join(QLatin1Char('\n')).toStdString();
}

// ---------------------------------------------------------------------------------------------
// Stop

TEST_F(SynchronRunsTest, AStopInTheMiddleEndsTheRunAndLeavesNoToolRunning)
{
    const QString a = dir(QStringLiteral("A"));
    QByteArray big(4 * 1024 * 1024, 'x');
    ASSERT_TRUE(testsupport::writeFile(a + QStringLiteral("/big.bin"), big));
    useFolders(a, dir(QStringLiteral("B")));
    // Slow enough to be stopped on its way.
    controller->setExtraToolArguments({QStringLiteral("--bwlimit=100")});
    qint64 pid = 0;
    QObject::connect(controller, &ISynchronProcController::passStarted, controller,
                     [&] { pid = controller->childProcess(); });
    QSignalSpy finished(controller, &ISynchronProcController::runFinished);
    container->addSynchronToProcessingList(project);
    container->processNext();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(container->isProcessing());
    EXPECT_TRUE(container->isProcessingProject(project));
    // Wait until the copy is under way.
    QTRY_VERIFY_WITH_TIMEOUT(routedTexts().contains(QStringLiteral("Copying files to Destination...")), 20000);

    container->stopProcessProject(project);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.first().first().toLongLong(), ISynchronProcController::ResultStopped);
    EXPECT_EQ(runPane.results, QList<qint64>{ISynchronProcController::ResultStopped});
    EXPECT_TRUE(routedTexts().contains(QStringLiteral("Terminated by user")));
    EXPECT_FALSE(routedTexts().contains(QStringLiteral("Synchronize failed.")));
    EXPECT_TRUE(project->isInState(kSyncOperationIdle));
    EXPECT_FALSE(container->isProcessing());
    // Nothing of the tool's process group is left once its last members have gone.
    const auto groupGone = [pid] { return ::kill(-pid_t(pid), 0) == -1 && errno == ESRCH; };
    QTRY_VERIFY_WITH_TIMEOUT(groupGone(), 10000);
}

// A pass whose tool dies while children of its own go on (as rsync's receiver and generator may,
// killed as it was): the run ends only once they are gone, so nothing of it writes into a side after
// the run was reported.
TEST_F(SynchronRunsTest, ARunEndsOnlyOnceItsToolsWholeProcessGroupHasGone)
{
    const QString pids = dir(QStringLiteral("pids"));
    const QString tool = dir(QStringLiteral("forking-rsync"));
    ASSERT_TRUE(proctest::writeToolThatLeavesChildren(tool, pids));
    controller->setToolPath(tool);
    const QString a = dir(QStringLiteral("A"));
    ASSERT_TRUE(testsupport::writeFile(a + QStringLiteral("/file.txt"), "content"));
    useFolders(a, dir(QStringLiteral("B")));
    pid_t group = 0;
    bool groupGoneAtTheEnd = false;
    QObject::connect(controller, &ISynchronProcController::runFinished, controller, [&] {
        groupGoneAtTheEnd = group > 0 && !platform::ProcessTable::isProcessGroupAlive(group);
    });
    QSignalSpy finished(controller, &ISynchronProcController::runFinished);
    container->addSynchronToProcessingList(project);
    container->processNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(pids) || !finished.isEmpty(); }, 20000));
    ASSERT_TRUE(finished.isEmpty()) << routedTexts().join(QLatin1Char('\n')).toStdString();
    group = pid_t(testsupport::readFile(pids).trimmed().toLongLong());
    ASSERT_EQ(qint64(group), controller->childProcess());
    // The leader alone goes; its two children live on.
    ASSERT_EQ(::kill(group, SIGKILL), 0);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(groupGoneAtTheEnd) << "the run ended while processes of its tool were left";
    EXPECT_EQ(finished.first().first().toLongLong(), ISynchronProcController::ResultFailed);
    EXPECT_FALSE(container->isProcessing());
}

// ---------------------------------------------------------------------------------------------
// Triggers with real volumes

class SynchronTriggerRunsTest : public SynchronRunsTest {
protected:
    void SetUp() override
    {
        SynchronRunsTest::SetUp();
        m_mountRoot = m_dir.filePath(QStringLiteral("mounts"));
        m_env.emplace("MV_MOUNT_ROOT", QFile::encodeName(m_mountRoot));
        const QString tool = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/diskutil");
        QFile::link(tool, home() + QStringLiteral("/T.app/Contents/Resources/diskutil"));
        QVSetFuncStatusText(QStringLiteral("CVolumeMounter::mountLocation"), QStringLiteral("-"));
        QVScheduleTimer::setAgentStateSource([] { return QVScheduleTimer::kSchedulerOn; });
    }
    void TearDown() override
    {
        QVScheduleTimer::setAgentStateSource(nullptr);
        if (m_namespace)
            testsupport::undoMountsAndLoopsUnder(m_mountRoot);
        m_env.reset();
        SynchronRunsTest::TearDown();
    }
    bool enterLiveMounts()
    {
        QString error;
        m_namespace = testsupport::enterPrivateMountNamespace(&error);
        EXPECT_TRUE(m_namespace) << error.toStdString();
        live = std::make_shared<LiveUsbVolumeSource>();
        ILocationVolumeSource::setShared(live);
        return m_namespace;
    }

    QString m_mountRoot;
    std::optional<ScopedEnv> m_env;
    bool m_namespace = false;
    std::shared_ptr<LiveUsbVolumeSource> live;
};

TEST_F(SynchronTriggerRunsTest, AScheduledRunMountsItsDestinationAndUnmountsOnlyThat)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    ASSERT_TRUE(enterLiveMounts());
    testsupport::ScopedLoopImage sourceImage(QStringLiteral("MVSrc"), QStringLiteral("MVSrc"));
    testsupport::ScopedLoopImage destImage(QStringLiteral("MVDest"), QStringLiteral("MVDest"));
    ASSERT_TRUE(sourceImage.isMounted()) << sourceImage.error().toStdString();
    ASSERT_TRUE(destImage.isMounted()) << destImage.error().toStdString();
    live->usbDevice = destImage.deviceName();
    const QString left = sourceImage.mountPoint() + QStringLiteral("/left");
    ASSERT_TRUE(testsupport::writeFile(left + QStringLiteral("/file"), "scheduled"));
    ASSERT_TRUE(QDir().mkpath(destImage.mountPoint() + QStringLiteral("/right")));
    ILocationPtr first = ILocation::create();
    ASSERT_TRUE(first->setupWithPath(left));
    ILocationPtr second = ILocation::create();
    ASSERT_TRUE(second->setupWithPath(destImage.mountPoint() + QStringLiteral("/right")));
    ASSERT_EQ(second->getDeviceType(), ldtUSB);
    ASSERT_TRUE(destImage.unmount());
    project->setFirstLocation(first);
    project->setSecondLocation(second);
    project->setUSBAutomountForProcess(true);
    project->setScheduled(true);
    project->setScheduleIntervalType(1);
    const QDateTime due = platform::Clock::current().now().addSecs(-60);
    project->setNextProcessDate(due);

    // The tick queues it and starts it.
    ISynchronScheduleTimer tick(container.get());
    tick.setIntervalMSecs(20);
    QSignalSpy finished(controller, &ISynchronProcController::runFinished);
    tick.startSchedule();
    ASSERT_TRUE(finished.wait(60000)) << routedTexts().join(QLatin1Char('\n')).toStdString();
    tick.stopSchedule();
    EXPECT_EQ(finished.first().first().toLongLong(), ISynchronProcController::ResultSuccess)
        << routedTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(routedTexts().contains(QStringLiteral("Synchronization was successful.")));
    // Mounted for the run, written, and unmounted after it; the source, mounted before, stays.
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(destImage.deviceName()).isEmpty());
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(sourceImage.deviceName()), sourceImage.mountPoint());
    EXPECT_TRUE(destImage.mount());
    EXPECT_EQ(testsupport::readFile(destImage.mountPoint() + QStringLiteral("/right/file")), QByteArray("scheduled"));
    // The next date is saved.
    EXPECT_GT(project->getNextProcessDate(), due);
    EXPECT_FALSE(project->isLastProcessFailed());
}

TEST_F(SynchronTriggerRunsTest, AMountStartsTheProjectThatWaitsForThatVolume)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    ASSERT_TRUE(enterLiveMounts());
    testsupport::ScopedLoopImage sourceImage(QStringLiteral("MVSrc"), QStringLiteral("MVSrc"));
    testsupport::ScopedLoopImage destImage(QStringLiteral("MVDest"), QStringLiteral("MVDest"));
    ASSERT_TRUE(sourceImage.isMounted()) << sourceImage.error().toStdString();
    ASSERT_TRUE(destImage.isMounted()) << destImage.error().toStdString();
    live->usbDevice = destImage.deviceName();
    const QString left = sourceImage.mountPoint() + QStringLiteral("/left");
    ASSERT_TRUE(testsupport::writeFile(left + QStringLiteral("/file"), "on mount"));
    ASSERT_TRUE(QDir().mkpath(destImage.mountPoint() + QStringLiteral("/right")));
    project->setFirstLocation(synchrontest::folderLocation(left));
    project->setSecondLocation(synchrontest::folderLocation(destImage.mountPoint() + QStringLiteral("/right")));
    project->setProcessOnMount(true);

    // Another volume's mount starts nothing; this one's queues the project for the next tick.
    EXPECT_FALSE(container->checkNeedSynchronizeOnMount(QStringLiteral("/")));
    EXPECT_TRUE(container->checkNeedSynchronizeOnMount(destImage.mountPoint()));
    EXPECT_TRUE(project->isInState(kSyncOperationQueued));
    ISynchronScheduleTimer tick(container.get());
    tick.setIntervalMSecs(20);
    QSignalSpy finished(controller, &ISynchronProcController::runFinished);
    tick.startSchedule();
    ASSERT_TRUE(finished.wait(60000));
    tick.stopSchedule();
    EXPECT_EQ(finished.first().first().toLongLong(), ISynchronProcController::ResultSuccess);
    EXPECT_EQ(testsupport::readFile(destImage.mountPoint() + QStringLiteral("/right/file")), QByteArray("on mount"));
}

// With every tool slowed (rsync, and mount and umount under the disk tool), the main thread turns its
// event loop all through a scheduled run: from the tick that starts it, through the mount of its
// destination, both passes of a two-way run and the unmount after it.
TEST_F(SynchronTriggerRunsTest, NoStepOfAScheduledRunHoldsTheMainThread)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    ASSERT_TRUE(enterLiveMounts());
    testsupport::ScopedLoopImage sourceImage(QStringLiteral("MVSrc"), QStringLiteral("MVSrc"));
    testsupport::ScopedLoopImage destImage(QStringLiteral("MVDest"), QStringLiteral("MVDest"));
    ASSERT_TRUE(sourceImage.isMounted()) << sourceImage.error().toStdString();
    ASSERT_TRUE(destImage.isMounted()) << destImage.error().toStdString();
    live->usbDevice = destImage.deviceName();
    const QString left = sourceImage.mountPoint() + QStringLiteral("/left");
    const QString right = destImage.mountPoint() + QStringLiteral("/right");
    ASSERT_TRUE(testsupport::writeFile(left + QStringLiteral("/from left"), "left"));
    ASSERT_TRUE(testsupport::writeFile(right + QStringLiteral("/from right"), "right"));
    project->setFirstLocation(synchrontest::folderLocation(left));
    project->setSecondLocation(synchrontest::folderLocation(right));
    project->setDirection(kSyncDirectionBoth);
    project->setUSBAutomountForProcess(true);
    project->setScheduled(true);
    project->setScheduleIntervalType(1);
    ASSERT_TRUE(destImage.unmount());
    project->setNextProcessDate(platform::Clock::current().now().addSecs(-60));

    const testsupport::SlowTools slow({kTool, QStringLiteral("/usr/bin/mount"), QStringLiteral("/usr/bin/umount")},
                                      QStringLiteral("0.4"));
    ASSERT_TRUE(slow.isValid()) << slow.error().toStdString();
    ISynchronScheduleTimer tick(container.get());
    tick.setIntervalMSecs(20);
    QSignalSpy finished(controller, &ISynchronProcController::runFinished);
    const testsupport::EventLoopGaps gaps;
    tick.startSchedule();
    ASSERT_TRUE(finished.wait(120000)) << routedTexts().join(QLatin1Char('\n')).toStdString();
    tick.stopSchedule();
    EXPECT_LE(gaps.longest(), 250) << routedTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(gaps.ticks(), 0);

    // The run did its work: mounted, both files on both sides, unmounted again.
    EXPECT_EQ(finished.first().first().toLongLong(), ISynchronProcController::ResultSuccess)
        << routedTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(destImage.deviceName()).isEmpty());
    EXPECT_EQ(testsupport::readFile(left + QStringLiteral("/from right")), QByteArray("right"));
    ASSERT_TRUE(destImage.mount());
    EXPECT_EQ(testsupport::readFile(right + QStringLiteral("/from left")), QByteArray("left"));
}

// Runs queued behind runs whose endings wait (a stop's ending and a run-tool clone's ending unmount
// their destination with a slowed umount, the event loop turning): the short tick finds the queue
// busy until each ending is over. Every run ends once, in the order queued, and each project runs
// again afterwards.
TEST_F(SynchronTriggerRunsTest, RunsQueuedBehindAWaitingEndingStartOnlyOnceItIsOver)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts, clones)";
    ASSERT_TRUE(enterLiveMounts());
    const QString resources = synchrontest::installRunTools(home());
    ASSERT_FALSE(resources.isEmpty());
    testsupport::ScopedLoopImage sourceImage(QStringLiteral("MVSrc"), QStringLiteral("MVSrc"));
    testsupport::ScopedLoopImage cloneImage(QStringLiteral("MVClone"), QStringLiteral("MVClone"));
    testsupport::ScopedLoopImage destImage(QStringLiteral("MVDest"), QStringLiteral("MVDest"));
    ASSERT_TRUE(sourceImage.isMounted()) << sourceImage.error().toStdString();
    ASSERT_TRUE(cloneImage.isMounted()) << cloneImage.error().toStdString();
    ASSERT_TRUE(destImage.isMounted()) << destImage.error().toStdString();
    live->usbDevice = destImage.deviceName();
    const QString left = sourceImage.mountPoint() + QStringLiteral("/left");
    ASSERT_TRUE(testsupport::writeFile(left + QStringLiteral("/file"), "first"));
    ASSERT_TRUE(testsupport::writeFile(sourceImage.mountPoint() + QStringLiteral("/b1/file"), "second"));
    // The clone's copy keeps the first synchronisation's folder on the disk.
    ASSERT_TRUE(testsupport::writeFile(cloneImage.mountPoint() + QStringLiteral("/cloned"), "clone"));
    ASSERT_TRUE(QDir().mkpath(cloneImage.mountPoint() + QStringLiteral("/right")));
    ASSERT_TRUE(QDir().mkpath(destImage.mountPoint() + QStringLiteral("/right")));

    // The first synchronisation writes to the USB disk it mounts; the second between two folders;
    // the clone copies a volume onto the USB disk through the run tool. Both of those mounts go
    // again in the run's ending.
    project->setFirstLocation(synchrontest::folderLocation(left));
    ILocationPtr right = ILocation::create();
    ASSERT_TRUE(right->setupWithPath(destImage.mountPoint() + QStringLiteral("/right")));
    ASSERT_EQ(right->getDeviceType(), ldtUSB);
    project->setSecondLocation(right);
    project->setUSBAutomountForProcess(true);
    ISynchron* second = container->createNewSynchronType(QStringLiteral("Folders"), kSyncTypeSynchron);
    ASSERT_NE(second, nullptr);
    second->setUseAdminPrivileges(false);
    second->setExcludeAliases(false);
    second->setFirstLocation(synchrontest::folderLocation(sourceImage.mountPoint() + QStringLiteral("/b1")));
    second->setSecondLocation(synchrontest::folderLocation(sourceImage.mountPoint() + QStringLiteral("/b2")));
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Copy"), kSyncTypeClone);
    ASSERT_NE(clone, nullptr);
    ILocationPtr cloneSource = ILocation::create();
    ASSERT_TRUE(cloneSource->setupWithPath(cloneImage.mountPoint()));
    ILocationPtr cloneTarget = ILocation::create();
    ASSERT_TRUE(cloneTarget->setupWithPath(destImage.mountPoint()));
    ASSERT_EQ(cloneTarget->getDeviceType(), ldtUSB);
    clone->setFirstLocation(cloneSource);
    clone->setSecondLocation(cloneTarget);
    clone->setUSBAutomountForProcess(true);
    ASSERT_TRUE(destImage.unmount());
    // As the desktop does, the empty mount point goes with the volume.
    ASSERT_TRUE(QDir().rmdir(destImage.mountPoint()));

    // rsync waits a moment before it copies (a stop finds it at work), umount a second.
    const testsupport::SlowTools slow({kTool, QStringLiteral("/usr/bin/umount")}, QStringLiteral("1"));
    ASSERT_TRUE(slow.isValid()) << slow.error().toStdString();
    // The projects whose runs started, and the results of the runs' ends, in their order.
    QStringList starts;
    QList<qint64> ends;
    QVSetMessageRouter([&](const QString& text, qint64 options, QObject* sender) {
        routed.append({text, options});
        if (text == QLatin1String("Synchronize has started") || text == QLatin1String("Cloning has started"))
            if (auto* which = qobject_cast<ISynchron*>(sender))
                starts << which->name();
        // The clone runs through the run tool: its method is set as its run starts (the analysis of
        // the test's disks offers none of its own).
        if (text == QLatin1String("Cloning has started") && sender == clone)
            clone->card()->set(TC_NOSYS_RSYNC);
    });
    bool stopFirst = true;
    QObject::connect(controller, &ISynchronProcController::passStarted, controller, [&](qint32 pass) {
        // The user's Stop comes on a later turn of the event loop, with the pass's tool at work.
        if (pass == 0 && stopFirst && controller->synchron() == project) {
            stopFirst = false;
            QTimer::singleShot(0, controller, [&] { container->stopProcessProject(project); });
        }
    });
    QObject::connect(controller, &ISynchronProcController::runFinished, controller,
                     [&](qint64 result) { ends << result; });
    const auto queue = [&](ISynchron* which) {
        // As the tick queues a due project: nobody is there to answer a question.
        container->addSynchronToProcessingList(which);
        which->setProcessingBySchedule(true);
    };
    const auto log = [&] { return routedTexts().join(QLatin1Char('\n')).toStdString(); };

    ISynchronScheduleTimer tick(container.get());
    tick.setIntervalMSecs(20);
    queue(project);
    queue(clone);
    queue(second);
    tick.startSchedule();
    ASSERT_TRUE(waitInEventLoop([&] { return ends.size() >= 3 && !container->isProcessing(); }, 60000)) << log();
    EXPECT_EQ(starts, QStringList({QStringLiteral("Mirror"), QStringLiteral("Copy"), QStringLiteral("Folders")})) << log();
    EXPECT_EQ(ends, QList<qint64>({ISynchronProcController::ResultStopped, ISynchronProcController::ResultSuccess,
                                   ISynchronProcController::ResultSuccess}))
        << log();
    EXPECT_EQ(testsupport::readFile(sourceImage.mountPoint() + QStringLiteral("/b2/file")), QByteArray("second"));

    // Each project runs again, once.
    starts.clear();
    ends.clear();
    for (ISynchron* which : {project, second, clone})
        queue(which);
    ASSERT_TRUE(waitInEventLoop([&] { return ends.size() >= 3 && !container->isProcessing(); }, 60000)) << log();
    tick.stopSchedule();
    EXPECT_EQ(starts, QStringList({QStringLiteral("Mirror"), QStringLiteral("Folders"), QStringLiteral("Copy")})) << log();
    EXPECT_EQ(ends, QList<qint64>(3, ISynchronProcController::ResultSuccess)) << log();
    for (ISynchron* which : {project, second, clone})
        EXPECT_TRUE(which->isInState(kSyncOperationIdle)) << which->name().toStdString();
    // The USB disk went again after each run; the clone's copy is on it.
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(destImage.deviceName()).isEmpty());
    ASSERT_TRUE(QDir().mkpath(destImage.mountPoint()));
    ASSERT_TRUE(destImage.mount());
    EXPECT_EQ(testsupport::readFile(destImage.mountPoint() + QStringLiteral("/cloned")), QByteArray("clone"));
}

} // namespace
