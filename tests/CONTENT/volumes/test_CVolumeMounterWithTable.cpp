// The volume mounter and the location checks with the real table of mounted volumes on top of this
// system's mount table (root only, in a mount namespace of the test's own).
#include "CVolumeMounter.h"
#include "ILocation.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "VolumeBaseLocationSource.h"

#include "QVLog.h"

#include "platform/MountTable.h"

#include "SshTestServer.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Joins the mounter to a real volume table instead of the live test source. The tests refill the
// table with m_base.fill() after they change a mount and before they check what the table says
// about it.
class MounterWithTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop, FUSE and sshd)";
        QString error;
        ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("mounts"));
        qputenv("MV_MOUNT_ROOT", QFile::encodeName(m_root));
        // The table is filled before it is installed as the shared source, so locations and the
        // shared mounter never see an empty one.
        ASSERT_TRUE(m_base.fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(m_base));
    }
    void TearDown() override
    {
        // The shared source is built on m_base, so it is taken out here, before the fixture's
        // members are destroyed. This also runs after a skipped SetUp, where it has nothing to
        // remove.
        ILocationVolumeSource::setShared(nullptr);
        qunsetenv("MV_MOUNT_ROOT");
    }

    QTemporaryDir m_dir;
    QString m_root;
    IVolumeBase m_base{std::make_unique<LinuxVolumeSource>()};
};

TEST_F(MounterWithTable, AccessLevelsOfALoopVolume)
{
    testsupport::ScopedLoopImage image(QStringLiteral("Table Disc"), QStringLiteral("Data"));
    ASSERT_TRUE(image.isMounted());
    const QString folder = image.mountPoint() + QStringLiteral("/Backups");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(image.mountPoint()).path() + QStringLiteral("/Data2")));
    // The first fill was in SetUp, before the image was mounted. Without this one the table would
    // not know the volume, and the location could not be set up on it.
    ASSERT_TRUE(m_base.fill());

    const ILocationPtr location = ILocation::create();
    ASSERT_TRUE(location->setupWithPath(folder));
    // The same folder gives two answers: the hard-link level is reported only when the last
    // argument asks for that test.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, false), laReadWrite);
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, true), laReadWriteHardLinks);

    ASSERT_TRUE(testsupport::runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), image.mountPoint()}));
    ASSERT_TRUE(m_base.fill());
    // Read-only outranks the hard-link test, although the test is requested again.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, true), laReadOnly);
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,rw"), image.mountPoint()}));
    ASSERT_TRUE(m_base.fill());

    VMSeparatedPath split;
    ASSERT_TRUE(sharedVolumeMounter().separateLocalPath(QFileInfo(image.mountPoint()).path() + QStringLiteral("/Data2"), split));
    EXPECT_NE(split.mountPoint, image.mountPoint());

    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The volume is still mounted and writable, but the location's own folder is gone. The path
    // becomes null and access drops to none, so a mounted volume alone is not enough.
    EXPECT_TRUE(location->getFullPath().isNull());
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, true), laNoAccess);
}

TEST_F(MounterWithTable, ShareMountedForARunIsFoundInTheTable)
{
    testsupport::SshTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QString share = m_dir.filePath(QStringLiteral("Share"));
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/Backups")));
    const QString url = server.urlForFolder(share);

    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtNetworkURL);
    location->setURLStr(url);
    location->setPathFromMountPoint(QStringLiteral("/Backups"));
    location->setAutomount(true);
    location->setActive(false);
    // The share is not mounted yet. With automounting set on the location and allowed by the
    // second argument, the answer is that it may be prepared, not that there is no access.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, true, false, false), laMayBePrepared);

    ASSERT_TRUE(sharedVolumeMounter().mountLocation(location.get(), lfUnmountAfterRun))
        << QVFuncStatus(QStringLiteral("CVolumeMounter::mountLocation")).toStdString();
    EXPECT_TRUE(location->isFlag(lfMountedByProgram));
    EXPECT_TRUE(location->isFlag(lfUnmountAfterRun));
    ASSERT_TRUE(m_base.fill());

    // Found through the disk information's mount-point list and the mounter's volume information.
    VMVolumeInfoRec info;
    info.URL = url;
    ASSERT_TRUE(sharedVolumeMounter().isVolumeMounted(info));
    EXPECT_EQ(info.mountPoint, m_root + QStringLiteral("/Share"));
    EXPECT_TRUE(QFileInfo::exists(info.mountPoint + QStringLiteral("/Backups")));

    // A second request for the run mounts nothing more.
    ASSERT_TRUE(sharedVolumeMounter().mountLocation(location.get(), lfUnmountAfterRun));
    // Counts the entries below the mount root in the system's own table, so a second mount stacked
    // on the same folder would be counted too.
    int mounts = 0;
    platform::MountTable table;
    ASSERT_TRUE(table.load());
    for (const platform::MountInfo& mount : table.entries())
        mounts += platform::MountTable::isPathUnder(mount.mountPoint, m_root) ? 1 : 0;
    EXPECT_EQ(mounts, 1);

    EXPECT_TRUE(sharedVolumeMounter().unmountLocation(location.get(), 0));
    EXPECT_FALSE(location->isFlag(lfMountedByProgram));
    // The flags change during the unmount itself and are checked before the table is refilled. The
    // lookup by URL further down needs the refill.
    EXPECT_TRUE(location->isFlag(lfUnmountedByProgram));
    ASSERT_TRUE(m_base.fill());
    EXPECT_FALSE(sharedVolumeMounter().isVolumeMounted(info));
    // The mounter made this folder for the share, so it removes it again after the unmount.
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/Share")));
}

} // namespace
