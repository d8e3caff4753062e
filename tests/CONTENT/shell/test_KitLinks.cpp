// What joins the kits to the hub beyond their panes: a first trigger of any kit engages the
// launcher, a scheduler-state change refreshes every scheduler control once, a change of the volume
// table reaches every kit's pane once, and the application's activation cleans the exclude lists of
// the current synchronisation and clone projects.
#include "Backup3KitController.h"
#include "CBackupContainer.h"
#include "FunctionKit.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3Controller.h"
#include "ICommon.h"
#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "ISynchronMainLink.h"
#include "ISynchronizeController.h"
#include "ILocationVolumeSource.h"
#include "IVolumeBase.h"
#include "MainWndController.h"
#include "QVAgentState.h"
#include "SynchronKitController.h"
#include "VolumeBaseLocationSource.h"

#include "../General/WorkspaceFixture.h"
#include "ScopedImages.h"
#include "ShellFakes.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// Gives each test a fresh hub, a launcher that writes its calls to a journal, and a default agent
// state. The agent state lives in the global container, so the earlier one is kept by value and
// put back at the end.
class KitLinksTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        CBackupContainer::checkCreateAppSupportPath();
        saved = CBackupContainer::m_globalBackupContainer.agentState();
        // Starting from a default state keeps switches set elsewhere in the process from deciding
        // whether the launcher is engaged.
        CBackupContainer::m_globalBackupContainer.setAgentState(QVAgentState());
        hub = std::make_unique<MainWndController>();
        hub->setLauncherLink(&launcher);
    }
    void TearDown() override
    {
        // The hook is static and may hold a plain pointer to the hub, so it is removed before the
        // hub is destroyed. Otherwise restoring the agent state below could call into a dead
        // object.
        QVAgentState::setStateChangedHook(nullptr);
        hub.reset();
        CBackupContainer::m_globalBackupContainer.setAgentState(saved);
        ICommon::setCurrentFunctionKit(fkNone);
        WorkspaceFixture::TearDown();
    }
    QVAgentState& state() { return CBackupContainer::m_globalBackupContainer.agentState(); }

    QVAgentState saved;
    // Declared ahead of the launcher, which takes its address, and the launcher ahead of the hub
    // that is linked to it. Destruction runs in reverse, so neither pointer outlives its target.
    Journal journal;
    FakeLauncherLink launcher{&journal};
    std::unique_ptr<MainWndController> hub;
};

} // namespace

TEST_F(KitLinksTest, AFirstTriggerOfABackupOrASynchronisationEngagesTheLauncher)
{
    // Each container is declared before the pane that uses it, and each pane before its kit
    // controller, so that they are destroyed in the opposite order.
    IBackup3Container backups;
    IBackup3Controller backupPane(&backups);
    // The pane knows nothing of the hub by itself. The kit controller receives both, and through
    // it a confirmed properties sheet reaches the launcher.
    Backup3KitController backupKit(hub.get(), &backupPane, nullptr);
    ISynchronContainer synchrons;
    ISynchronizeController synchronPane(&synchrons);
    SynchronKitController synchronKit(hub.get(), &synchronPane, nullptr);

    // Each entry creates a project, gives it one kind of trigger and ends the properties sheet as
    // confirmed. Between them they cover schedule and mount triggers on both panes.
    const struct {
        const char* trigger;
        std::function<void()> okOfTheSheet;
    } cases[] = {
        {"a scheduled backup",
         [&] {
             IBackup3* project = backups.createNewBackup3(QStringLiteral("Scheduled"));
             project->setScheduled(true);
             backupPane.endBackup3Properties(true, project);
         }},
        {"a backup on mount",
         [&] {
             IBackup3* project = backups.createNewBackup3(QStringLiteral("On mount"));
             project->setProcessOnMount(true);
             backupPane.endBackup3Properties(true, project);
         }},
        {"a scheduled synchronisation",
         [&] {
             ISynchron* project = synchrons.createNewSynchronType(QStringLiteral("Scheduled"), kSyncTypeSynchron);
             project->setScheduled(true);
             synchronPane.endSynchronPropertiesSynchron(true, project);
         }},
        {"a clone on mount",
         [&] {
             // Clones share the container and the pane of synchronisations and differ just in the
             // type passed here, so this case runs through the same closing method as the one
             // above.
             ISynchron* project = synchrons.createNewSynchronType(QStringLiteral("On mount"), kSyncTypeClone);
             project->setProcessOnMount(true);
             synchronPane.endSynchronPropertiesSynchron(true, project);
         }},
    };
    // Projects of earlier cases stay in their containers. The launcher is nevertheless expected to
    // be engaged each time, so what counts is the trigger of the project just confirmed, not that
    // it is the first in the container.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        // A launcher not yet in use: the scheduler goes on and the login item is registered.
        state().setOff(asSchedulerOn | asStatusMenuOn);
        // Emptied after the switches are set, so the journal holds just what the sheet causes. The
        // comparison is with the whole list, which also rules out a second registration.
        journal.calls.clear();
        c.okOfTheSheet();
        EXPECT_TRUE(state().isOn(asSchedulerOn));
        EXPECT_EQ(journal.calls, QStringList{QStringLiteral("launcher setAgentAutostart 1")});
        // In use with the scheduler suspended by the user: the user's switch stays, the login item
        // is registered again.
        state().setOn(asStatusMenuOn);
        state().setOff(asSchedulerOn);
        journal.calls.clear();
        // Creates another project of the same kind. The one difference from the first run is the
        // status menu bit, and that alone decides whether the scheduler is turned on.
        c.okOfTheSheet();
        EXPECT_FALSE(state().isOn(asSchedulerOn));
        EXPECT_EQ(journal.calls, QStringList{QStringLiteral("launcher setAgentAutostart 1")});
    }
}

TEST_F(KitLinksTest, AStateChangeRefreshesTheSchedulerControlsOnceItIsDone)
{
    FakeKitController kit;
    hub->setKitController(fkBackup3, &kit);
    // The fake stands in for the backup kit, and that kit is made current before anything changes.
    ICommon::setCurrentFunctionKit(fkBackup3);
    QSignalSpy menuTitle(hub.get(), &MainWndController::scheduleStateChanged);
    // The hook main installs.
    MainWndController* target = hub.get();
    // The lambda captures a plain pointer, and the hook stays installed after the test body ends.
    // TearDown relies on this when it clears the hook first.
    QVAgentState::setStateChangedHook([target] { target->agentStateChanged(); });

    // Preferences OK changes several bits in a row: one refresh after it.
    state().setOn(asSchedulerOn);
    state().setOn(asStatusMenuOn);
    state().setScheduleResumeDate(QDateTime::currentDateTimeUtc().addSecs(3600));
    // Nothing has been refreshed yet, although three changes have called the hook. The hub only
    // notes that a refresh is due and leaves the work to the event loop.
    EXPECT_EQ(kit.suspenders, 0);
    // Waiting runs the event loop, which is where the delayed refresh happens. A direct check
    // without it would still see 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kit.suspenders > 0; }));
    EXPECT_EQ(kit.suspenders, 1);
    EXPECT_EQ(menuTitle.size(), 1);
    // A later change refreshes again.
    state().setOff(asSchedulerSuspended);
    // A second refresh shows that the first one did not leave the hub believing that a request was
    // still pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kit.suspenders > 1; }));
    EXPECT_EQ(menuTitle.size(), 2);
}

TEST_F(KitLinksTest, AVolumeTableChangeReachesEveryKitOnce)
{
    FakeKitController backup, synchron, archive;
    hub->setKitController(fkBackup3, &backup);
    hub->setKitController(fkSynchron, &synchron);
    // The same controller serves both synchronisation and clone, so it is registered twice. Its
    // expected count of 1 means the hub must notify each distinct controller once, not each kit
    // number.
    hub->setKitController(fkClone, &synchron);
    // The archive kit is registered through its own setter and not by kit number, so the hub has
    // to include it separately when it passes on a change.
    hub->setArchiveKitCommands(&archive);
    IVolumeBase& table = IVolumeBase::shared();
    hub->followVolumeBase(&table);
    // Emits the signal by hand, so no volume has to be mounted. The counts are read straight
    // afterwards, which means the hub passes the change on directly and not through the event
    // loop.
    emit table.volumeBaseUpdated();
    EXPECT_EQ(backup.volumeUpdates, 1);
    EXPECT_EQ(synchron.volumeUpdates, 1);
    EXPECT_EQ(archive.volumeUpdates, 1);
    // The fake is local to this test, so the hub is told to forget it before it goes out of scope.
    hub->setArchiveKitCommands(nullptr);
}

TEST_F(KitLinksTest, ActivationDropsVanishedExcludesOfTheCurrentSynchronisationAndClone)
{
    // Folders answer from the system's table of mounts, as in the program.
    ASSERT_TRUE(IVolumeBase::shared().fill());
    // The shared source is process-wide and refers to the volume table. It is set back to null at
    // the end so that later tests do not inherit it.
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(IVolumeBase::shared()));
    QTemporaryDir first, second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    // Just this folder is created. The name "gone" in the lists below never exists on disk, which
    // is what makes it a vanished exclude.
    ASSERT_TRUE(QDir().mkpath(first.filePath(QStringLiteral("kept"))));
    ISynchronContainer synchrons;
    ISynchronMainLink link(&synchrons);
    hub->setSynchronLink(&link);
    ISynchron* sync = synchrons.createNewSynchronType(QStringLiteral("Folders"), kSyncTypeSynchron);
    sync->setFirstFolder(first.path());
    sync->setSecondFolder(second.path());
    // A synchronisation lists its excludes relative to the folders, while the clone below uses
    // full paths under its first folder. The cleaning has to look up both forms correctly.
    sync->setExcludePathList({QStringLiteral("kept"), QStringLiteral("gone")});
    // The index counts within one type, so 0 is used for the synchronisation and again for the
    // clone. Each type has its own current project, and one activation has to handle both.
    synchrons.setCurrentSynchronByIndexType(0, kSyncTypeSynchron);
    ISynchron* clone = synchrons.createNewSynchronType(QStringLiteral("Disk"), kSyncTypeClone);
    clone->setFirstFolder(first.path());
    clone->setSecondFolder(second.path());
    clone->setExcludePathList({first.filePath(QStringLiteral("kept")), first.filePath(QStringLiteral("gone"))});
    synchrons.setCurrentSynchronByIndexType(0, kSyncTypeClone);

    hub->applicationDidBecomeActive();
    EXPECT_EQ(sync->excludePathList(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(clone->excludePathList(), QStringList{first.filePath(QStringLiteral("kept"))});
    hub->setSynchronLink(nullptr);
    ILocationVolumeSource::setShared(nullptr);
}

// A clone whose source volume is not mounted: neither the activation nor the selection of the
// project takes any of its unchecked entries, and the saved list keeps them all.
TEST_F(KitLinksTest, ACloneKeepsItsExcludesWhileItsSourceIsUnmounted)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    testsupport::ScopedLoopImage source(QStringLiteral("MVExcludes"), QStringLiteral("src"));
    ASSERT_TRUE(source.isMounted()) << source.error().toStdString();
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    const QString root = source.mountPoint();
    // Full paths under the mount point, as a clone stores them. Once the volume is unmounted none
    // of them can be found, just as if they had been deleted.
    const QStringList entries{root + QStringLiteral("/cache"), root + QStringLiteral("/home/user/Downloads"),
                              root + QStringLiteral("/swapfile")};
    for (const QString& entry : entries)
        ASSERT_TRUE(QDir().mkpath(entry));
    makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}});
    // Filled after the image is mounted, so the table knows the volume when the clone's first
    // folder is set.
    ASSERT_TRUE(IVolumeBase::shared().fill());
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(IVolumeBase::shared()));
    {
        ISynchronContainer synchrons;
        ISynchronMainLink link(&synchrons);
        hub->setSynchronLink(&link);
        // Takes index 0 among the clones and leaves index 1 to the project under test. Selecting 0
        // and then 1 later therefore makes a real change of selection to that project.
        synchrons.createNewSynchronType(QStringLiteral("Other"), kSyncTypeClone);
        ISynchron* clone = synchrons.createNewSynchronType(QStringLiteral("Disk"), kSyncTypeClone);
        clone->setFirstFolder(root);
        clone->setSecondFolder(target.path());
        // The location must have recorded a volume identifier while the source was mounted. With
        // an empty one the test would no longer be about a known volume that is absent.
        ASSERT_FALSE(clone->firstLocation()->getVolumeUUID().isEmpty());
        clone->setExcludePathList(entries);

        ASSERT_TRUE(source.unmount());
        // The table is a snapshot, so it has to be filled again after the unmount. Otherwise it
        // would still list the volume as present.
        ASSERT_TRUE(IVolumeBase::shared().fill());
        hub->applicationDidBecomeActive();
        synchrons.setCurrentSynchronByIndexType(0, kSyncTypeClone);
        synchrons.setCurrentSynchronByIndexType(1, kSyncTypeClone);
        EXPECT_EQ(clone->excludePathList(), entries);
        ASSERT_TRUE(synchrons.save());
        // The link is a local of this block and the hub outlives it, so it is detached before the
        // block ends.
        hub->setSynchronLink(nullptr);
    }
    // A new container reads the saved projects by itself. Comparing its list proves that the
    // entries reached the disk and were not just kept in memory.
    ISynchronContainer reloaded;
    ASSERT_EQ(reloaded.countOfSynchronsByType(kSyncTypeClone), 2);
    EXPECT_EQ(reloaded.synchronByIndexType(1, kSyncTypeClone)->excludePathList(), entries);
    ILocationVolumeSource::setShared(nullptr);
}
