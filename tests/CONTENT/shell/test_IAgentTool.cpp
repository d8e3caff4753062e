// The launcher link inside the application: the launch data follows the next date, and the build
// check waits a bounded time. This test owns the launcher's bus name and plays its part.
#include "IAgentTool.h"
#include "MainWndController.h"

#include "CBackupContainer.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "ILocation.h"
#include "LauncherConnect.h"
#include "LauncherTestBundle.h"
#include "QVConnectMessage.h"

#include "platform/MountTable.h"

#include "../General/WorkspaceFixture.h"
#include "ScopedImages.h"
#include "ShellFakes.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace shelltest;

namespace {

const QString kLauncherName = QLatin1String(kQVLauncherBusName);

class AgentToolTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus (scripts/test runs the tests inside one)";
        bundle = makeBundle({{QStringLiteral("CFBundleVersion"), QStringLiteral("100")}});
        // A launcher that another test's program started may still hold the name.
        ASSERT_TRUE(launchertest::stopLeftoverLauncher()) << "the launcher's name stays taken";
        ASSERT_TRUE(LauncherConnect::registerProgramName(kLauncherName));
        savedState = CBackupContainer::m_globalBackupContainer.agentState();
        QVAgentState used;
        used.setOn(asSchedulerOn);
        CBackupContainer::m_globalBackupContainer.setAgentState(used);
        MainWndController::shared()->setArchiveLink(&archive);
        QObject::connect(&link, &LauncherConnect::messageReceivedFrom, [this](const QString& text, const QString& sender) {
            if (sender == LauncherConnect::uniqueName())
                heard.append(QVConnectMessage(text));
        });
        ASSERT_TRUE(link.observe());
    }
    void TearDown() override
    {
        link.stopObserving();
        MainWndController::shared()->setArchiveLink(nullptr);
        CBackupContainer::m_globalBackupContainer.setAgentState(savedState);
        LauncherConnect::releaseProgramName(kLauncherName);
        WorkspaceFixture::TearDown();
    }

    QList<QVConnectMessage> launchData() const
    {
        QList<QVConnectMessage> list;
        for (const QVConnectMessage& m : heard) {
            if (m.type() == cmtLaunchData)
                list.append(m);
        }
        return list;
    }
    bool awaitLaunchData(qsizetype count)
    {
        return QTest::qWaitFor([&] { return launchData().size() >= count; }, 20000);
    }

    QString bundle;
    QVAgentState savedState;
    FakeArchiveLink archive;
    LauncherConnect link;
    QList<QVConnectMessage> heard;
};

} // namespace

TEST_F(AgentToolTest, TheLaunchDataGoesOutWheneverTheNextDateChanges)
{
    IAgentTool tool;
    tool.setMainAppPath(bundle);
    const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(3600);
    archive.nextDate = first;

    ASSERT_TRUE(tool.sendLaunchDataIfChanged());
    ASSERT_TRUE(awaitLaunchData(1));
    EXPECT_EQ(launchData().last().dateForKeyDefault(QLatin1String(cnsConnectFirstProcessDate), {}).toSecsSinceEpoch(),
              first.toSecsSinceEpoch());
    EXPECT_EQ(launchData().last().stringForKeyDefault(QLatin1String(cnsConnectMainAppWorkingPath), {}), bundle);
    // Nothing changed: nothing sent.
    EXPECT_FALSE(tool.sendLaunchDataIfChanged());

    // The watch notices a new date by itself.
    tool.setLaunchDataCheckInterval(20);
    tool.setConnectMessageReceiver();
    const QDateTime second = first.addSecs(600);
    archive.nextDate = second;
    ASSERT_TRUE(awaitLaunchData(2));
    EXPECT_EQ(launchData().last().dateForKeyDefault(QLatin1String(cnsConnectFirstProcessDate), {}).toSecsSinceEpoch(),
              second.toSecsSinceEpoch());

    // No date any more: the launcher is told so (no "FirstProcessDate").
    archive.nextDate = QDateTime();
    ASSERT_TRUE(awaitLaunchData(3));
    EXPECT_FALSE(launchData().last().dateForKeyDefault(QLatin1String(cnsConnectFirstProcessDate), {}).isValid());

    // A launcher that is not in use hears nothing.
    tool.setLaunchDataCheckInterval(0);
    CBackupContainer::m_globalBackupContainer.agentState().setOff(asSchedulerOn | asStatusMenuOn);
    archive.nextDate = first;
    EXPECT_FALSE(tool.sendLaunchDataIfChanged());
}

TEST_F(AgentToolTest, TheLaunchDataListsTheOnMountVolumesOfEveryKitAndTheirEarliestDate)
{
    // One on-mount project of each kit: a backup of a USB stick, a synchronisation and a clone (their
    // list), an archive (its list); each kit has its own next date.
    IBackup3Container backups;
    IBackup3* backup = backups.createNewBackup3(QStringLiteral("Stick"));
    ILocationPtr stick = ILocation::create();
    stick->setMountPoint(QStringLiteral("/media/stick"));
    stick->setVolumeUUID(QStringLiteral("BACKUP-UUID"));
    stick->setDeviceType(ldtUSB);
    stick->setRemovable(true);
    backup->addSrcLocation(stick);
    backup->setProcessOnMount(true);
    FakeSynchronLink synchron;
    synchron.onMountVolumes = {QStringLiteral("SYNC-UUID"), QStringLiteral("CLONE-UUID")};
    MainWndController::shared()->setSynchronLink(&synchron);
    archive.onMountVolumes = {QStringLiteral("ARCHIVE-UUID")};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* earliest;
        QDateTime sync, clone, archiveDate, expected;
    } cases[] = {
        {"synchronisation", now.addSecs(600), now.addSecs(1200), now.addSecs(1800), now.addSecs(600)},
        {"clone", now.addSecs(1200), now.addSecs(660), now.addSecs(1800), now.addSecs(660)},
        {"archive", now.addSecs(1800), now.addSecs(1200), now.addSecs(720), now.addSecs(720)},
    };

    IAgentTool tool;
    tool.setMainAppPath(bundle);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.earliest);
        synchron.syncDate = c.sync;
        synchron.cloneDate = c.clone;
        archive.nextDate = c.archiveDate;
        const qsizetype before = launchData().size();
        ASSERT_TRUE(tool.sendLaunchDataIfChanged());
        ASSERT_TRUE(awaitLaunchData(before + 1));
        const QVConnectMessage sent = launchData().last();
        EXPECT_EQ(sent.dateForKeyDefault(QLatin1String(cnsConnectFirstProcessDate), {}).toSecsSinceEpoch(),
                  c.expected.toSecsSinceEpoch());
        // The backup list, then the synchronisation and clone list, then the archive list.
        EXPECT_EQ(sent.arrayForKey(QLatin1String(cnsConnectStartOnMountVolumeIdArray)).toList(),
                  (QVariantList{QStringLiteral("BACKUP-UUID"), QStringLiteral("SYNC-UUID"), QStringLiteral("CLONE-UUID"),
                                QStringLiteral("ARCHIVE-UUID")}));
    }
    MainWndController::shared()->setSynchronLink(nullptr);
}

TEST_F(AgentToolTest, TheBuildCheckWaitsABoundedTimeAndNoAnswerIsUnknown)
{
    IAgentTool tool;
    tool.setMainAppPath(bundle);
    tool.setBuildReplyWaitMs(300);
    tool.setConnectMessageReceiver();

    // No answer: unknown, after the wait.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(tool.getLauncherBuild().has_value());
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 5000);

    // The owner of the launcher's name answers (we are it): its build counts.
    QObject::connect(&link, &LauncherConnect::messageReceived, [](const QString& text) {
        if (QVConnectMessage(text).type() == cmtBuildRequest)
            LauncherConnect::post(QStringLiteral(R"({"Type":2,"Build":104,"SenderData":{"ProgramType":2,"PromotionType":4,"ProtocolVersion":1}})"));
    });
    tool.setBuildReplyWaitMs(10000);
    const std::optional<double> build = tool.getLauncherBuild();
    ASSERT_TRUE(build.has_value());
    EXPECT_EQ(*build, 104.0);
    EXPECT_EQ(tool.ownBuild(), 100.0);
}

// The launcher's "Preferences..." reaches the program while its start-up is still under way (its
// event passes deliver bus messages): the dialog waits for the end of the start-up and then opens in
// a turn of its own, so a termination asked for meanwhile is never held up by it; once the program
// is quitting it does not open at all.
TEST_F(AgentToolTest, PreferencesAskedForDuringTheStartUpOpenOnlyAfterIt)
{
    MainWndController* hub = MainWndController::shared();
    IAgentTool tool;
    tool.setConnectMessageReceiver();
    int opened = 0;
    bool openedInsideStartUp = false;
    tool.showPreferences = [&] {
        ++opened;
        openedInsideStartUp = openedInsideStartUp || hub->isStartingUp();
    };
    const auto askForPreferences = [] {
        // The launcher's start parameters after its menu's "Preferences..." (item 4).
        return LauncherConnect::post(QString::fromLatin1(
            R"({"Type":%1,"LaunchingReason":%2,"StatusMenuSelectedItemTag":4,"SenderData":{"ProgramType":2,"PromotionType":4,"ProtocolVersion":1}})")
                                         .arg(cmtStartParams)
                                         .arg(lrStatusMenu));
    };
    hub->beginStartUp();
    ASSERT_TRUE(hub->isStartingUp());
    ASSERT_TRUE(askForPreferences());
    // Delivered and taken, but held while the start-up runs.
    QSignalSpy finished(hub, &MainWndController::startUpFinished);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::any_of(heard.cbegin(), heard.cend(), [](const QVConnectMessage& m) { return m.type() == cmtStartParams; }); },
        20000));
    // The tool's receiver heard it in the same delivery.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, 0);

    hub->pochatokEvent();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(opened, 0) << "opened inside the start-up's own turn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 20000));
    EXPECT_FALSE(openedInsideStartUp);
    hub->stopSchedule();
    hub->stopReady();
}

// The launcher's start parameters as the program takes them: a start for a mount runs every kit's
// on-mount projects of that disk; a start the scheduler switch or the suspend dialog would name
// runs none.
TEST_F(AgentToolTest, AStartForAMountRunsTheDisksOnMountProjects)
{
    MainWndController* hub = MainWndController::shared();
    Journal journal;
    FakeArchiveLink archives(&journal);
    FakeSynchronLink synchron(&journal);
    hub->setArchiveLink(&archives);
    hub->setSynchronLink(&synchron);
    IAgentTool tool;
    tool.setConnectMessageReceiver();
    const QString sender = QStringLiteral(R"("SenderData":{"ProgramType":2,"PromotionType":4,"ProtocolVersion":1})");
    const struct {
        const char* name;
        QString message;
        QStringList expected;
    } cases[] = {
        {"mount",
         QStringLiteral(R"({"Type":%1,"LaunchingReason":%2,"LastMountedVolume":"/media/Backup Disk",%3})")
             .arg(cmtStartParams)
             .arg(lrVolumeMount)
             .arg(sender),
         {QStringLiteral("synchron checkNeedSynchronizeOnMount /media/Backup Disk"),
          QStringLiteral("archive checkNeedBackupingOnMount /media/Backup Disk")}},
        {"scheduler resumed",
         QStringLiteral(R"({"Type":%1,"LaunchingReason":%2,"StatusMenuSelectedItemTag":2,%3})")
             .arg(cmtStartParams)
             .arg(lrStatusMenu)
             .arg(sender),
         {}},
        // Two disks mounted close together: both run, each once.
        {"two mounts",
         QStringLiteral(R"({"Type":%1,"LaunchingReason":%2,"LastMountedVolume":"/media/Two","MountedVolumes":["/media/One","/media/Two"],%3})")
             .arg(cmtStartParams)
             .arg(lrVolumeMount)
             .arg(sender),
         {QStringLiteral("synchron checkNeedSynchronizeOnMount /media/One"),
          QStringLiteral("archive checkNeedBackupingOnMount /media/One"),
          QStringLiteral("synchron checkNeedSynchronizeOnMount /media/Two"),
          QStringLiteral("archive checkNeedBackupingOnMount /media/Two")}},
        // A menu item chosen before the program asked: the disk mounted for that start runs too.
        {"menu item with a mount",
         QStringLiteral(R"({"Type":%1,"LaunchingReason":%2,"StatusMenuSelectedItemTag":2,"MountedVolumes":["/media/One"],%3})")
             .arg(cmtStartParams)
             .arg(lrStatusMenu)
             .arg(sender),
         {QStringLiteral("synchron checkNeedSynchronizeOnMount /media/One"),
          QStringLiteral("archive checkNeedBackupingOnMount /media/One")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.calls.clear();
        const qsizetype before = heard.size();
        ASSERT_TRUE(LauncherConnect::post(c.message));
        // Heard by this test's link, so delivered to the tool's receiver in the same turn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() > before; }, 20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(journal.calls, c.expected);
    }
    hub->setSynchronLink(nullptr);
    hub->setArchiveLink(&archive);
}

// A disk that the volume table reported mounted and that the launcher names too runs its projects
// once for that mount.
TEST_F(AgentToolTest, AMountReportedTwiceRunsItsProjectsOnce)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    testsupport::ScopedLoopImage disk(QStringLiteral("MVTwice"), QStringLiteral("Twice"));
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    MainWndController* hub = MainWndController::shared();
    Journal journal;
    FakeArchiveLink archives(&journal);
    FakeSynchronLink synchron(&journal);
    hub->setArchiveLink(&archives);
    hub->setSynchronLink(&synchron);
    IAgentTool tool;
    tool.setConnectMessageReceiver();
    hub->validateDeviceMount(disk.mountPoint());
    const QString text =
        QStringLiteral(R"({"Type":%1,"LaunchingReason":%2,"LastMountedVolume":"%3","MountedVolumes":["%3"],)"
                       R"("SenderData":{"ProgramType":2,"PromotionType":4,"ProtocolVersion":1}})")
            .arg(cmtStartParams)
            .arg(lrVolumeMount)
            .arg(disk.mountPoint());
    const qsizetype before = heard.size();
    ASSERT_TRUE(LauncherConnect::post(text));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() > before; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.calls, (QStringList{QStringLiteral("synchron checkNeedSynchronizeOnMount ") + disk.mountPoint(),
                                          QStringLiteral("archive checkNeedBackupingOnMount ") + disk.mountPoint()}));
    hub->setSynchronLink(nullptr);
    hub->setArchiveLink(&archive);
}

// Started for a mount, the program runs that disk's projects only: a watched disk that merely stayed
// plugged in (its mount answered when it came, the launcher names it not) does not run again.
TEST_F(AgentToolTest, AStartForAMountLeavesAWatchedDiskThatStayedMounted)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    testsupport::ScopedLoopImage disk(QStringLiteral("MVAlready"), QStringLiteral("Already"));
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    platform::MountTable table;
    ASSERT_TRUE(table.load());
    const auto mount = table.findByMountPoint(disk.mountPoint());
    ASSERT_TRUE(mount && !mount->uuid.isEmpty());
    MainWndController* hub = MainWndController::shared();
    Journal journal;
    FakeArchiveLink archives(&journal);
    FakeSynchronLink synchron(&journal);
    synchron.onMountVolumes = {mount->uuid};
    hub->setArchiveLink(&archives);
    hub->setSynchronLink(&synchron);
    IAgentTool tool;
    tool.setConnectMessageReceiver();
    const QString text =
        QStringLiteral(R"({"Type":%1,"LaunchingReason":%2,"LastMountedVolume":"/media/Other","MountedVolumes":["/media/Other"],)"
                       R"("SenderData":{"ProgramType":2,"PromotionType":4,"ProtocolVersion":1}})")
            .arg(cmtStartParams)
            .arg(lrVolumeMount);
    const qsizetype before = heard.size();
    ASSERT_TRUE(LauncherConnect::post(text));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() > before; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.calls, (QStringList{QStringLiteral("synchron checkNeedSynchronizeOnMount /media/Other"),
                                          QStringLiteral("archive checkNeedBackupingOnMount /media/Other")}));
    hub->setSynchronLink(nullptr);
    hub->setArchiveLink(&archive);
}
