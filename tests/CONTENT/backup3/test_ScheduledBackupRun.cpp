// The road of a scheduled backup run, end to end and without a window: the schedule tick, the run
// queue, the run engine with the real rsync, a disk image that the run attaches inside a
// loop-mounted ext4 volume, the info file, the saved project list and the routed result line.
// Root only (loop mounts).
#include "Backup3TestSupport.h"
#include "FakeBackup3Volumes.h"
#include "LiveUsbVolumeSource.h"

#include "Backup3DiskImage.h"
#include "IBackup3Processor.h"
#include "IBackup3ScheduleTimer.h"
#include "IDiskImage.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "MessageOptions.h"
#include "VolumeBaseLocationSource.h"
#include "QVLog.h"
#include "ScheduleDate.h"

#include "platform/Clock.h"
#include "platform/MountTable.h"
#include "platform/PropertyList.h"

#include "ScopedImages.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace backup3test;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

ino_t inodeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Whether the text is a string anywhere in the property-list value.
bool holdsText(const QVariant& value, const QString& text)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString() == text;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        return std::any_of(map.begin(), map.end(), [&](const QVariant& v) { return holdsText(v, text); });
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        return std::any_of(list.begin(), list.end(), [&](const QVariant& v) { return holdsText(v, text); });
    }
    return false;
}

const QDate kDay(2026, 3, 4);

class ScheduledBackupRun : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root (loop mounts)";
        const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
        const QString hdiutil = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/hdiutil");
        if (rsync.isEmpty() || !QFileInfo(hdiutil).isExecutable())
            GTEST_SKIP() << "no rsync or no disk-image tool";
        // The test's own bundle gets the real disk-image tool.
        ASSERT_TRUE(QFile::link(hdiutil, platform::Bundle::main().resourcePath() + QStringLiteral("/hdiutil")));

        holder = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("MVHOLD"), QStringLiteral("mnt"),
                                                                 QStringLiteral("160M"));
        ASSERT_TRUE(holder->isMounted());
        // Locations answer from the system's own table of mounts, as in the application.
        volumes = std::make_unique<IVolumeBase>(std::make_unique<LinuxVolumeSource>());
        ASSERT_TRUE(volumes->fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(*volumes));
        platform::MountTable table;
        ASSERT_TRUE(table.load());
        const auto mount = table.findByMountPoint(holder->mountPoint());
        ASSERT_TRUE(mount);

        ASSERT_TRUE(sourceRoot.isValid());
        src = sourceRoot.filePath(QStringLiteral("data"));
        ASSERT_TRUE(writeFile(src + QStringLiteral("/same.txt"), "unchanged"));
        ASSERT_TRUE(writeFile(src + QStringLiteral("/changes.txt"), "first"));
        ASSERT_TRUE(writeFile(src + QStringLiteral("/links/h1"), "linked"));
        ASSERT_EQ(::link(QFile::encodeName(src + QStringLiteral("/links/h1")).constData(),
                         QFile::encodeName(src + QStringLiteral("/links/h2")).constData()),
                  0);

        platform::Clock::setCurrent(&clock);
        clock.set(QDateTime(kDay, QTime(10, 0, 30)));
        QVSetMessageRouter([this](const QString& text, qint64 options, QObject* sender) {
            routed.append({text, options, sender});
        });
        IBackup3ScheduleTimer::setAgentStateSource([] { return IBackup3ScheduleTimer::kSchedulerOn; });
        Backup3DiskImage::installFactory();

        list = std::make_unique<IBackup3Container>();
        engine = std::make_unique<IBackup3Processor>();
        engine->setToolPath(rsync);
        engine->setControlInterval(100);
        engine->setContainer(list.get());
        // The test's own table answers for the locations; the shared one stays unread.
        engine->setVolumeTable(&unusedTable);
        list->setRunEngine(engine.get());

        project = list->createNewBackup3(QStringLiteral("Docs"));
        project->addSrcLocation(locationAt(src));
        ILocationPtr dest = ILocation::create();
        dest->setMountPoint(holder->mountPoint());
        dest->setDisplayName(QStringLiteral("MVHOLD"));
        dest->setVolumeUUID(mount->uuid);
        project->setDestLocation(dest);
        project->setUseAdminPrivileges(false);
        project->setBackupTargetType(kB3TargetDiskImage);
        project->setDIMaxSizeType(1);
        project->setDIMaxSizeCustomValue(0.06);
        project->setScheduled(true);
        project->setScheduleIntervalType(CBSchedDaily);
        project->setScheduleTimeHHMM(10, 0);
        project->setNextProcessDate(QDateTime(kDay, QTime(10, 0)));
    }
    void TearDown() override
    {
        if (project && project->getBDI())
            project->closeBDI();
        engine.reset();
        list.reset();
        holder.reset();
        ILocationVolumeSource::setShared(nullptr);
        volumes.reset();
        IBackup3ScheduleTimer::setAgentStateSource(nullptr);
        QVSetMessageRouter(nullptr);
        platform::Clock::setCurrent(nullptr);
        Backup3Fixture::TearDown();
    }

    // One tick of the schedule; the result of the run it started, or -1.
    qint64 tickAndWait()
    {
        QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
        IBackup3ScheduleTimer timer(list.get());
        timer.scheduleEvent();
        if (finished.isEmpty() && !finished.wait(90000))
            return -1;
        return finished.first().first().toLongLong();
    }

    // Every routed line, for failure output.
    std::string routedText() const
    {
        QStringList lines;
        for (const RoutedLine& line : routed)
            lines << line.text;
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    QList<RoutedLine> routedWithText(const QString& text) const
    {
        QList<RoutedLine> lines;
        for (const RoutedLine& line : routed)
            if (line.text == text)
                lines << line;
        return lines;
    }

    platform::ManualClock clock;
    std::unique_ptr<IVolumeBase> volumes;
    std::unique_ptr<testsupport::ScopedLoopImage> holder;
    QTemporaryDir sourceRoot;
    QString src;
    QList<RoutedLine> routed;
    std::unique_ptr<IBackup3Container> list;
    FakeBackup3Volumes unusedTable;
    std::unique_ptr<IBackup3Processor> engine;
    IBackup3* project = nullptr;
};

} // namespace

TEST_F(ScheduledBackupRun, TwoTicksMakeTwoVersionsInsideTheImageThatShareUnchangedFiles)
{
    // First day: the tick queues the due project; the run makes and attaches the image, copies, and
    // detaches it again.
    ASSERT_EQ(tickAndWait(), IBackup3Processor::ResultSuccess) << routedText();
    const auto success = routedWithText(QStringLiteral("Backup was successful"));
    ASSERT_EQ(success.size(), 1);
    EXPECT_EQ(success.first().options, kOptRunStatusLogNotify);
    EXPECT_EQ(success.first().sender, project);
    EXPECT_EQ(project->getNextProcessDate(), QDateTime(kDay.addDays(1), QTime(10, 0)));
    EXPECT_FALSE(project->isInProcess());
    EXPECT_FALSE(project->isBDICurrentlyActivated()) << "the image stays attached after the run";
    const QString firstVersion = project->lastProcessFolder();
    EXPECT_EQ(firstVersion, IBackup3::generateNewArchiveFolder(clock.now()));

    // The list was saved with the new version.
    QVariant saved;
    ASSERT_TRUE(platform::PropertyList::readFile(projectsFile(), &saved));
    EXPECT_TRUE(holdsText(saved, firstVersion));

    // Second day, one file changed.
    clock.set(QDateTime(kDay.addDays(1), QTime(10, 0, 30)));
    ASSERT_TRUE(writeFile(src + QStringLiteral("/changes.txt"), "second"));
    ASSERT_EQ(tickAndWait(), IBackup3Processor::ResultSuccess) << routedText();
    const QString secondVersion = project->lastProcessFolder();
    ASSERT_NE(secondVersion, firstVersion);
    EXPECT_EQ(routedWithText(QStringLiteral("Backup was successful")).size(), 2);
    EXPECT_EQ(project->getNextProcessDate(), QDateTime(kDay.addDays(2), QTime(10, 0)));

    // Look inside the image: both versions, recorded in the info file, unchanged files shared.
    ASSERT_TRUE(project->getBDI());
    ASSERT_TRUE(project->getBDI()->activateForWrite(false));
    const QString content = project->getBDI()->mountedContentPath();
    ASSERT_FALSE(content.isEmpty());
    const QString wrap = IBackup3::topLevelItemWrapperLocation(*project->srcLocations().first());
    const QString first = content + QLatin1Char('/') + firstVersion + QLatin1Char('/') + wrap + QStringLiteral("/data");
    const QString second = content + QLatin1Char('/') + secondVersion + QLatin1Char('/') + wrap + QStringLiteral("/data");
    EXPECT_EQ(inodeOf(first + QStringLiteral("/same.txt")), inodeOf(second + QStringLiteral("/same.txt")));
    EXPECT_NE(inodeOf(first + QStringLiteral("/changes.txt")), inodeOf(second + QStringLiteral("/changes.txt")));
    EXPECT_NE(inodeOf(second + QStringLiteral("/links/h1")), 0u);
    EXPECT_EQ(inodeOf(second + QStringLiteral("/links/h1")), inodeOf(second + QStringLiteral("/links/h2")));
    EXPECT_FALSE(QFileInfo::exists(content + QStringLiteral("/QV3ProcessTemporaryFolder")));

    QVariantMap info;
    ASSERT_TRUE(platform::PropertyList::readDictionary(content + QStringLiteral("/qv3info.plist"), &info));
    EXPECT_EQ(info.value(QStringLiteral("ProjectUUID")).toString(), project->UUID());
    EXPECT_EQ(info.value(QStringLiteral("LastFolder")).toString(), secondVersion);
    const QVariantList entries = info.value(QStringLiteral("ProcessDataArray")).toList();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).toMap().value(QStringLiteral("Folder")).toString(), firstVersion);
    EXPECT_EQ(entries.at(1).toMap().value(QStringLiteral("Folder")).toString(), secondVersion);
    EXPECT_TRUE(project->closeBDI());
}

TEST_F(ScheduledBackupRun, MountingTheDestinationStartsTheProjectThatWaitsForIt)
{
    // A plain folder destination on a removable volume, run whenever that volume is mounted.
    platform::MountTable table;
    ASSERT_TRUE(table.load());
    const QString uuid = table.findByMountPoint(holder->mountPoint())->uuid;
    project->setScheduled(false);
    project->setBackupTargetType(kB3TargetFolder);
    // The loop device stands in for a USB disk.
    auto usbTable = std::make_shared<LiveUsbVolumeSource>();
    usbTable->usbDevice = holder->deviceName();
    ILocationVolumeSource::setShared(usbTable);
    project->setDestLocation(locationAt(holder->mountPoint()));
    project->setProcessOnMount(true);
    ASSERT_EQ(list->getVolumeUUIDListForStartOnMountEvent(), QStringList{uuid});

    // The application's volume table, reading and watching the system's mounts.
    ASSERT_TRUE(volumes->startWatching());
    list->followVolumeBase(volumes.get());
    QSignalSpy unmounts(volumes.get(), &IVolumeBase::deviceUnmounted);
    ASSERT_TRUE(holder->unmount());
    // Mounted again before the table has seen it go, the volume can come back under its old mount id
    // in one reading: to the table nothing happened. A reading of every mount's device can take
    // seconds on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(unmounts.cbegin(), unmounts.cend(),
                               [&](const QList<QVariant>& arguments) { return arguments.value(0).toString() == holder->mountPoint(); });
        },
        60000))
        << "the table never announced the unmount";
    ASSERT_FALSE(list->isQueueNotEmpty());

    ASSERT_TRUE(holder->mount());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isQueueNotEmpty(); }, 60000)) << "the mount did not queue the project";
    EXPECT_TRUE(project->isProcessingBySchedule());
    ASSERT_EQ(tickAndWait(), IBackup3Processor::ResultSuccess) << routedText();
    EXPECT_TRUE(routedWithText(QStringLiteral("Backup was successful")).size() == 1);
    const QString version = holder->mountPoint() + QLatin1Char('/') + project->fileName() + QLatin1Char('/')
                            + project->lastProcessFolder();
    EXPECT_TRUE(QFileInfo(version + QLatin1Char('/') + IBackup3::topLevelItemWrapperLocation(*project->srcLocations().first())
                          + QStringLiteral("/data/same.txt"))
                    .isFile())
        << version.toStdString();
}
