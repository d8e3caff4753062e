// The mount trigger from end to end: the application's volume table follows the real mount table,
// the hub hears of each mount and asks the archive kit, and a project set to run when its volume is
// mounted builds into it once that loop volume is mounted, and not when another volume is.
#include "../ArchiveRunFixture.h"

#include "ArchiveMainLink.h"
#include "ArchiveProjectList.h"
#include "IBContentViewController.h"
#include "ICoordinator.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "MainWndController.h"

#include "ScopedImages.h"

#include <QSignalSpy>
#include <QTest>

using namespace archivetest;

namespace {

// Each change makes the table read every mount's device anew; with other tests making and removing
// loop devices on a busy machine one reading can take seconds.
constexpr int kAnnouncementLimitMs = 60000;

class ArchiveMountTrigger : public ArchiveRunFixture {
protected:
    void TearDown() override
    {
        hub.setArchiveLink(nullptr);
        if (m_volumes) {
            m_volumes->stopWatching();
            IVolumeBase::setShared(nullptr);
            m_volumes.reset();
        }
        ArchiveRunFixture::TearDown();
    }

    // The application's table of volumes, watching the system's mounts, followed by the hub.
    IVolumeBase* watchVolumes()
    {
        m_volumes = std::make_unique<IVolumeBase>(std::make_unique<LinuxVolumeSource>());
        IVolumeBase::setShared(m_volumes.get());
        EXPECT_TRUE(m_volumes->fill());
        QString error;
        EXPECT_TRUE(m_volumes->startWatching(&error)) << error.toStdString();
        hub.followVolumeBase(m_volumes.get());
        return m_volumes.get();
    }

    // Mounts the volume and waits until the table has announced it.
    static bool mountAndWaitForAnnouncement(testsupport::ScopedLoopImage& volume, QSignalSpy& mounts)
    {
        if (!volume.mount())
            return false;
        return QTest::qWaitFor(
            [&] {
                for (const QList<QVariant>& arguments : std::as_const(mounts))
                    if (arguments.value(0).toString() == volume.mountPoint())
                        return true;
                return false;
            },
            kAnnouncementLimitMs);
    }

    MainWndController hub;
    std::unique_ptr<IVolumeBase> m_volumes;
};

} // namespace

TEST_F(ArchiveMountTrigger, MountingTheProjectsVolumeRunsItAndAnotherVolumeDoesNot)
{
    testsupport::ScopedLoopImage own(QStringLiteral("MVTrig"), QStringLiteral("MVTrig"), QStringLiteral("16M"));
    testsupport::ScopedLoopImage other(QStringLiteral("MVOther"), QStringLiteral("MVOther"), QStringLiteral("16M"));
    ASSERT_TRUE(own.isMounted()) << own.error().toStdString();
    ASSERT_TRUE(other.isMounted()) << other.error().toStdString();
    // The project's disk is taken for a USB disk, as a real stick would be.
    auto live = std::make_shared<LiveUsbVolumeSource>();
    live->usbDevice = own.deviceName();
    ILocationVolumeSource::setShared(live);
    CBackup* project = addProject(QStringLiteral("On mount"), own.mountPoint() + QStringLiteral("/Archives"),
                                  Settings{bmVersions, true, false, 0});
    ASSERT_EQ(project->getLocationDeviceType(), ldtUSB);
    project->setProcessOnMount(true);
    ASSERT_FALSE(project->schedule().use);
    ASSERT_EQ(container().getVolumeUUIDListForStartOnMountEvent().size(), 1);

    ICoordinator coordinator;
    ArchiveProjectList list(&coordinator);
    ArchiveMainLink link(&coordinator, &list);
    hub.setArchiveLink(&link);
    IVolumeBase* volumes = watchVolumes();
    QSignalSpy mounts(volumes, &IVolumeBase::deviceMounted);
    QSignalSpy unmounts(volumes, &IVolumeBase::deviceUnmounted);
    ASSERT_TRUE(own.unmount());
    ASSERT_TRUE(other.unmount());
    // Mounted again before the table has seen it go, a volume can come back under its old mount id
    // in one reading: to the table nothing happened, and no mount is announced.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QStringList gone;
            for (const QList<QVariant>& arguments : std::as_const(unmounts))
                gone << arguments.value(0).toString();
            return gone.contains(own.mountPoint()) && gone.contains(other.mountPoint());
        },
        kAnnouncementLimitMs))
        << "the table never announced the unmounts";

    // Another volume comes: nothing runs.
    ASSERT_TRUE(mountAndWaitForAnnouncement(other, mounts)) << "the table never announced the mount";
    QCoreApplication::processEvents();
    EXPECT_FALSE(container().isQueueNotEmpty());
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_TRUE(startedOrder().isEmpty());

    // The project's volume comes: the project builds into it, as a run nobody watches.
    ASSERT_TRUE(mountAndWaitForAnnouncement(own, mounts)) << "the table never announced the mount";
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(startedOrder(), QStringList{QStringLiteral("On mount")});
    EXPECT_TRUE(project->isProcessingBySchedule());
    EXPECT_FALSE(project->lastBuildFailed());
    ASSERT_EQ(project->archives().size(), 1u);
    EXPECT_TRUE(project->getAbsolutePathName().startsWith(own.mountPoint() + QLatin1Char('/')));
    EXPECT_EQ(extracted(*project, project->archives()[0].name), filesBelow(m_source));

    // In the restore sheet the archive on the USB volume, which is there, is available.
    container().makeSingleSelection(project);
    IBContentViewController sheet(true);
    ASSERT_TRUE(sheet.showRestoreDetailsScheetForBackup(project));
    ASSERT_EQ(sheet.backupArchives().size(), 1);
    EXPECT_FALSE(sheet.backupArchives().at(0).title.startsWith(QLatin1String("(N/A)")))
        << sheet.backupArchives().at(0).title.toStdString();
}
