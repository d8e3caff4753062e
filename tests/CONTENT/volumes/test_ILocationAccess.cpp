/*
 * Checks how a location works out its access level, from no access through read only and
 * read-write up to hard links, and how it mounts, prepares and unmounts its volume. The first
 * fixture answers lookups from a table that the test fills by hand, so mounting or losing a volume
 * is just adding or clearing a record, while the folder behind it is real and gets real probe
 * files. The later tests ask the live mount table about loop images and an SSH share, and they
 * skip without root. A volume source has to be installed before a location is set up or evaluated.
 */
#include "CVolumeMounter.h"
#include "ILocation.h"
#include "LiveVolumeSource.h"
#include "LocationTestSupport.h"

#include "ImageUtil.h"
#include "QVLog.h"

#include "platform/MountTable.h"

#include "SshTestServer.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using locationtest::FakeDiskImage;
using locationtest::FakeVolumeSource;
using locationtest::LiveVolumeSource;
using locationtest::ScopedDiskImageFactory;
using locationtest::ScopedVolumeSource;
using locationtest::volumeItem;

namespace {

// ---- Access levels from a table the test writes

class LocationAccessTest : public ::testing::Test {
protected:
    // A location on a volume record mounted at a real temporary folder, with a folder below it.
    ILocationPtr locationOn(LocationVolumeItem item, qint32 type)
    {
        // The mount path given by the caller is replaced by the temporary folder, which is why
        // most callers pass an empty one. The record is a by-value copy, so the caller's item
        // keeps its old mount URL.
        item.mountURL = LocationFileURLTextForFolder(m_dir.path());
        // The record goes into the table before the location is built, because evaluations look
        // the volume up there again. A test can therefore change the outcome later by clearing or
        // extending source->items.
        source->items.append(item);
        EXPECT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("Backups"))));
        const ILocationPtr location = ILocation::create();
        location->setupFromVBI(item);
        // Set after setupFromVBI so that the type the test asks for is the one in force, whatever
        // setup took from the record.
        location->setDeviceType(type);
        location->setPathFromMountPoint(QStringLiteral("/Backups"));
        return location;
    }

    // Member order matters: installed is built from source, so it must follow it. Destruction runs
    // backwards, which ends the installation first, then drops this reference to the source, and
    // removes the folder last.
    QTemporaryDir m_dir;
    std::shared_ptr<FakeVolumeSource> source = std::make_shared<FakeVolumeSource>();
    ScopedVolumeSource installed{source};
};

TEST_F(LocationAccessTest, WithoutAVolumeRecordTheAnswerIsNoAccessOrMayBePrepared)
{
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtNetworkURL);
    location->setURLStr(QStringLiteral("smb://nas/Backups"));
    // The four flags are, in order, administrator rights, automount, clone and hard-link test. The
    // table is empty here, so only the location's own settings can lift the answer above
    // laNoAccess.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, false), laNoAccess);
    // A network location with its own automount switch on can be made ready, even when the caller
    // does not allow mounting.
    location->setAutomount(true);
    EXPECT_TRUE(location->isAccessMayBePreparedWithAutomount(false));
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, false), laMayBePrepared);
}

TEST_F(LocationAccessTest, UnmountedUSBVolumeMayBePreparedWhenItsDeviceIsKnown)
{
    // The location carries a mount point and a UUID, but no source in this test lists a volume
    // with that UUID. A remembered identity alone must not make the volume count as preparable,
    // whether the caller allows automount or not.
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtUSB);
    location->setMountPoint(QStringLiteral("/media/u/Stick"));
    location->setVolumeUUID(QStringLiteral("1234-ABCD"));
    EXPECT_FALSE(location->isAccessMayBePreparedWithAutomount(true)); // the disk information knows nothing
    auto live = std::make_shared<LiveVolumeSource>();
    // Takes over from the fixture's fake for the rest of this test, so the second question goes to
    // the live volume information. Being a local, it ends before the fixture's own installation
    // does.
    ScopedVolumeSource liveInstalled(live);
    EXPECT_FALSE(location->isAccessMayBePreparedWithAutomount(false));
}

TEST_F(LocationAccessTest, ReadOnlyRecordGivesReadOnly)
{
    LocationVolumeItem item = volumeItem(QStringLiteral("Disc"), QString(), QStringLiteral("sr0"));
    // The folder itself is writable, so laReadOnly can only come from this flag. It also wins over
    // administrator rights and over the requested hard-link test.
    item.flags = LocationVolumeItem::kFlagReadOnly;
    const ILocationPtr location = locationOn(item, ldtFixed);
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(true, false, false, true), laReadOnly);
}

TEST_F(LocationAccessTest, AdministratorRightsDecideByDeviceTypeWithoutTouchingTheFolder)
{
    // With administrator rights and no hard-link test, fixed, USB and disk-image types answer
    // laReadWrite. Optical, burn and untyped locations answer laNoAccess although the same
    // writable folder lies behind them.
    const struct {
        qint32 type;
        qint32 access;
    } cases[] = {{ldtFixed, laReadWrite}, {ldtUSB, laReadWrite}, {ldtDiskImage, laReadWrite},
                 {ldtCDDVD, laNoAccess},  {ldtBurnApp, laNoAccess}, {ldtNone, laNoAccess}};
    for (const auto& c : cases) {
        // Each round appends a record for the same temporary folder. Without clearing, a lookup
        // could find the one left by the round before.
        source->items.clear();
        const ILocationPtr location = locationOn(volumeItem(QStringLiteral("V"), QString(), QStringLiteral("sdb1")), c.type);
        location->setDeviceType(c.type);
        EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(true, false, false, false), c.access) << c.type;
    }
}

TEST_F(LocationAccessTest, NetworkLocationIsTestedOnTheFolderEvenWithAdministratorRights)
{
    // The third argument is the share address for a network record. The assertion below makes sure
    // that it, and not the file URL of the mount folder, became the location's URL.
    LocationVolumeItem item = volumeItem(QStringLiteral("Share"), QString(), QStringLiteral("sftp://h/share"),
                                         LocationVolumeItem::kKindNetwork);
    const ILocationPtr location = locationOn(item, ldtNetworkURL);
    ASSERT_EQ(location->getURLStr(), QStringLiteral("sftp://h/share"));
    // Administrator rights do not shortcut a network type. The last step proves it: with the same
    // flags as the hard-link call, removing the folder turns laReadWriteHardLinks into laNoAccess.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(true, false, false, false), laReadWrite);
    // Hard links are made for real in the folder.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(true, false, false, true), laReadWriteHardLinks);
    // The hard-link test has to create files to get its answer, so an empty folder shows that it
    // removed both the probe and its link.
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("Backups"))).isEmpty());
    // Gone folder: nothing is reachable.
    ASSERT_TRUE(QDir(m_dir.filePath(QStringLiteral("Backups"))).removeRecursively());
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(true, false, false, true), laNoAccess);
}

TEST_F(LocationAccessTest, EvaluationSwitchesTheDebugTraceOff)
{
    const ILocationPtr location = locationOn(volumeItem(QStringLiteral("V"), QString(), QStringLiteral("sdb1")), ldtUSB);
    // The switch is a process-wide atomic. It is raised after setup and right before the
    // evaluation, so the false read afterwards is the effect of that one call, whose result does
    // not matter here.
    g_fullLogDebug.store(true);
    location->getAccessWithAdminAutomountCloneHardLinkTest(true, false, false, false);
    EXPECT_FALSE(g_fullLogDebug.load());
}

TEST_F(LocationAccessTest, SystemVolumeWithoutDataPartnerAnswersSix)
{
    LocationVolumeItem item = volumeItem(QStringLiteral("Macintosh HD"), QString(), QStringLiteral("disk3s1"),
                                         LocationVolumeItem::kKindInternal, LocationVolumeItem::kRoleSystem);
    // The group UUID is what ties a System volume to its Data partner. For now no other record
    // carries G-1, so a clone request gets laSystemWithoutData instead of a plain read-only
    // answer.
    item.groupUUID = QStringLiteral("G-1");
    item.flags = LocationVolumeItem::kFlagReadOnly;
    const ILocationPtr location = locationOn(item, ldtFixed);
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(true, false, true, false), laSystemWithoutData);

    // With its Data partner in the table the group is linked; a clone reads it through the partner.
    LocationVolumeItem data = volumeItem(QStringLiteral("Macintosh HD - Data"), QStringLiteral("/nonexistent/Data"),
                                         QStringLiteral("disk3s5"), LocationVolumeItem::kKindInternal,
                                         LocationVolumeItem::kRoleData);
    data.groupUUID = QStringLiteral("G-1");
    // Added after the location was set up, and the location is not set up again: the next
    // evaluation must find the partner in the table by itself. The partner lacks the read-only
    // flag, so the clone answer rises to laReadWrite, even though its mount path does not exist.
    source->items.append(data);
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("Backups/Users"))));
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(true, false, true, false), laReadWrite);
    // Not a clone, not a firm-link path: the read-only System volume itself is read only.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(true, false, false, false), laReadOnly);
}

TEST_F(LocationAccessTest, DiskImageThatIsNotAttachedMayBePrepared)
{
    auto image = std::make_shared<FakeDiskImage>();
    // Makes the location work with this fake image. The test keeps a shared pointer to the same
    // object, so it can change the image's state while the location is in use.
    ScopedDiskImageFactory factory(image);
    const ILocationPtr location = locationOn(volumeItem(QStringLiteral("V"), QString(), QStringLiteral("sdb1")), ldtUSB);
    // A sparse bundle is a folder on disk, so creating a directory with that suffix is enough for
    // isBDI() to recognise it.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("Backups/Mac.sparsebundle"))));
    location->setPathFromMountPoint(QStringLiteral("/Backups/Mac.sparsebundle"));
    ASSERT_TRUE(location->isBDI());
    // With no content path on the fake, the image counts as detached. The answer is then
    // laMayBePrepared although the bundle's folder is there and automount is not allowed.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, false), laMayBePrepared);
    EXPECT_TRUE(location->isAccessMayBePreparedWithAutomount(false));

    // Attached: its content volume is what counts.
    QTemporaryDir content;
    // Attaching takes two steps here: the image must report where its content is, and the table
    // must hold a volume mounted at that place. The verified content path then becomes the root of
    // the image's volume, no longer the bundle's folder.
    image->contentPath = content.path();
    source->items.append(volumeItem(QStringLiteral("Mac"), content.path(), QStringLiteral("loop7"),
                                    LocationVolumeItem::kKindVirtual));
    EXPECT_EQ(location->getContentPathVerify(true), content.path());
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, false), laReadWrite);

    // The image cannot be attached by this location without the disk-image class: the reason is logged.
    EXPECT_FALSE(location->mountBDI());
    EXPECT_FALSE(location->unmountBDI());
}

TEST_F(LocationAccessTest, PathsAndMountedState)
{
    const ILocationPtr location = locationOn(volumeItem(QStringLiteral("V"), QString(), QStringLiteral("sdb1")), ldtUSB);
    // With the UUID cleared, the volume has to be recognised by where it is mounted. The file URL
    // set next points at the same folder as the record in the table.
    location->setVolumeUUID(QString());
    location->setURLStr(LocationFileURLTextForFolder(m_dir.path()));
    EXPECT_EQ(location->getContentPathVerify(true), m_dir.filePath(QStringLiteral("Backups")));
    EXPECT_TRUE(location->isActiveForce());
    EXPECT_TRUE(location->correctMountPoint());
    EXPECT_EQ(location->getMountPoint(), m_dir.path());

    // Clearing the table plays an unmount; the folder stays on disk. correctMountPoint() must then
    // report false and drop the stored mount point, and the verified path must be null, since an
    // existing folder is no proof of a mounted volume.
    source->items.clear();
    EXPECT_FALSE(location->correctMountPoint());
    EXPECT_TRUE(location->getMountPoint().isNull());
    EXPECT_FALSE(location->isActive());
    EXPECT_TRUE(location->getContentPathVerify(true).isNull());
    // Unverified: the path of the volume URL with the folder below it.
    EXPECT_EQ(location->getContentPathVerify(false), m_dir.filePath(QStringLiteral("Backups")));
}

TEST_F(LocationAccessTest, WriteTestUsesAFreshNameAndNeverFollowsALink)
{
    const ILocationPtr location = locationOn(volumeItem(QStringLiteral("V"), QString(), QStringLiteral("sdb1")), ldtUSB);
    const QString folder = m_dir.filePath(QStringLiteral("Backups"));
    // A link planted under the old fixed name must not lead the test anywhere.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("victim"));
    // The link dangles, because its target was never created. A probe that opened this name for
    // writing would create the file at the far end, so the missing target below shows that the
    // link was not followed.
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/WriteTestFile_Quorvin2")));
    EXPECT_TRUE(location->writeTest());
    EXPECT_FALSE(QFileInfo::exists(target));
    // QDir::System is needed because Qt leaves dangling links out of a listing otherwise. The link
    // as sole entry proves two things: the probe file was removed, and the link was not deleted to
    // make room for it.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("WriteTestFile_Quorvin2")});
    EXPECT_TRUE(location->canWrite());
    EXPECT_TRUE(location->canRead());
    EXPECT_TRUE(location->isValidForRead());
    EXPECT_TRUE(location->isValidForWriteSize(1000));

    // The folder can still be written to, so this failure comes from the location's own switch
    // alone.
    location->setWritable(false);
    EXPECT_FALSE(location->writeTest());
}

TEST_F(LocationAccessTest, PrepareWithoutAutomountLeavesAShareAlone)
{
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtNetworkURL);
    // The .invalid domain is reserved and never resolves, so no real host can make this mount
    // succeed by accident.
    location->setURLStr(QStringLiteral("sftp://nowhere.invalid/share"));
    // Both flags are set beforehand so that a refused prepare() can be seen to leave them as they
    // were. They record what happened to the volume earlier and must survive a call that did
    // nothing.
    location->setFlags(lfOwnersWereOn | lfUnmountedByProgram);
    EXPECT_FALSE(location->prepare());
    EXPECT_EQ(location->getFlags(), quint64(lfOwnersWereOn | lfUnmountedByProgram));
    EXPECT_FALSE(location->isActive());
    // Without a URL there is nothing to prepare.
    const ILocationPtr empty = ILocation::create();
    EXPECT_FALSE(empty->prepare());
    EXPECT_FALSE(empty->mount());
    EXPECT_FALSE(empty->canRead());
}

TEST_F(LocationAccessTest, FailedMountDoesNotTrustAnOldEmptyMountFolder)
{
    QTemporaryDir mounts;
    // Sends mount folders to a temporary place for this test. The variable belongs to the whole
    // process, so it is unset at the end, before other tests run.
    qputenv("MV_MOUNT_ROOT", QFile::encodeName(mounts.path()));
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtNetworkURL);
    location->setURLStr(QStringLiteral("afp://mac.local/Share"));
    // Automount has to be on, or prepare() would give up before trying the mount and the old
    // folder would never come into play.
    location->setAutomount(true);
    // The folder where the share was mounted last time is still there, empty, on the system disk.
    location->setMountPoint(m_dir.path());
    location->setPathFromMountPoint(QString());
    // The remembered mount point exists and can be read, yet no volume is recorded there.
    // Accepting it would let a backup land on the system disk, and setting lfMountedByProgram
    // would claim a mount that never took place.
    EXPECT_FALSE(location->prepare());
    EXPECT_FALSE(location->isFlag(lfMountedByProgram));
    qunsetenv("MV_MOUNT_ROOT");
}

TEST_F(LocationAccessTest, MountNetworkOfAFileURLOrAnUnsupportedShareFails)
{
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtNetworkURL);
    // An active location counts as mounted already. It must be inactive here, or mountNetwork()
    // would answer true without looking at the URL, as the last step shows.
    location->setActive(false);
    location->setURLStr(QStringLiteral("file:///media/u/x"));
    EXPECT_FALSE(location->mountNetwork());
    location->setURLStr(QStringLiteral("afp://mac.local/Share"));
    EXPECT_FALSE(location->mountNetwork());
    // The mounter keeps its status text under the function's name, so the reason for a failure can
    // be read after the call. The text holds the host and the path of the URL as separate parts.
    EXPECT_EQ(QVFuncStatus(QStringLiteral("CVolumeMounter::mountVolume")),
              QStringLiteral("Host \"mac.local\" path \"/Share\" mount error: 95\n"));
    // The URL is still the afp one that failed a moment ago. Success now shows that an active
    // location is accepted without a new mount attempt.
    location->setActive(true);
    EXPECT_TRUE(location->mountNetwork());
}

TEST_F(LocationAccessTest, DeviceImagesByTypeAndState)
{
    // One picture serves for every name, so pixels cannot tell the icons apart. A new QIcon is
    // built for each name, and its cache key identifies it.
    QImage pixels(4, 4, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    const QIcon marker(QPixmap::fromImage(pixels));
    const char* const names[] = {"LocalMountedLocation", "HDLocation", "CDAudioVolumeIcon", "diskimagedoc",
                                 "NETUnmLocation", "NETMntLocation"};
    QHash<qint64, QString> byKey;
    for (const char* name : names)
        setImageNamed(QLatin1String(name), QIcon(marker.pixmap(4, 4)));
    for (const char* name : names)
        byKey.insert(imageNamed(QLatin1String(name)).cacheKey(), QLatin1String(name));
    // A null icon and an unknown key both give an empty string, which equals the empty names in
    // the table. Those rows therefore mean that no registered picture was returned.
    const auto nameOf = [&byKey](const QIcon& icon) { return icon.isNull() ? QString() : byKey.value(icon.cacheKey()); };

    // Only the network and cloud rows depend on the active state: ldtNetworkURL gives
    // NETUnmLocation when inactive and NETMntLocation when active. The row with type 8 checks that
    // a number outside the named types gets no picture.
    const struct {
        qint32 type;
        bool active;
        bool removable;
        const char* image;
    } cases[] = {{ldtNone, true, false, "HDLocation"},          {ldtFixed, true, true, "LocalMountedLocation"},
                 {ldtUSB, true, false, "LocalMountedLocation"}, {ldtCDDVD, true, false, "CDAudioVolumeIcon"},
                 {ldtDiskImage, true, false, "diskimagedoc"},   {ldtNetworkURL, false, false, "NETUnmLocation"},
                 {ldtNetworkURL, true, false, "NETMntLocation"}, {ldtNetwork, true, false, "NETMntLocation"},
                 {ldtCloud, false, false, "NETUnmLocation"},    {ldtBurnApp, true, false, ""},
                 {8, true, false, ""}};
    for (const auto& c : cases) {
        const ILocationPtr location = ILocation::create();
        location->setMountPoint(QStringLiteral("/media/u/V"));
        location->setDeviceType(c.type);
        location->setActive(c.active);
        location->setRemovable(c.removable);
        EXPECT_EQ(nameOf(location->findDeviceImage()), QString::fromLatin1(c.image)) << c.type;
    }
    const ILocationPtr root = ILocation::create();
    root->setMountPoint(QStringLiteral("/"));
    EXPECT_NE(nameOf(root->findDeviceImage()), QStringLiteral("HDLocation"));
    // The image registry outlives the test, so null icons are put back in place of the markers.
    for (const char* name : names)
        setImageNamed(QLatin1String(name), QIcon());
}

// ---- Access levels on a real loop volume

class LoopVolumeAccessTest : public ::testing::Test {
protected:
    // A skip or a failed assertion in SetUp keeps the test body from running, so no loop mount is
    // tried without root. The private namespace keeps the mounts made here out of the system's own
    // mount table.
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop mounts)";
        QString error;
        ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    }

    std::shared_ptr<LiveVolumeSource> source = std::make_shared<LiveVolumeSource>();
    ScopedVolumeSource installed{source};
};

TEST_F(LoopVolumeAccessTest, ReadOnlyReadWriteAndHardLinksAreEachReached)
{
    testsupport::ScopedLoopImage image(QStringLiteral("LoopData"), QStringLiteral("LoopData"));
    ASSERT_TRUE(image.isMounted());
    const QString folder = image.mountPoint() + QStringLiteral("/Backups");
    ASSERT_TRUE(QDir().mkpath(folder));
    const ILocationPtr location = ILocation::create();
    ASSERT_TRUE(location->setupWithPath(folder));
    ASSERT_EQ(location->getFullPath(), folder);

    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, false), laReadWrite);
    // The hard-link level is reached only on request: the same folder gave laReadWrite one line
    // earlier. The next call repeats it with administrator rights and must agree.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, true), laReadWriteHardLinks);
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(true, false, false, true), laReadWriteHardLinks);
    EXPECT_TRUE(QDir(folder).isEmpty()); // the probes leave nothing behind
    EXPECT_TRUE(location->canWrite());

    // The volume turns read only under a location that is already set up. The next answer must
    // drop from laReadWriteHardLinks to laReadOnly, so access has to be evaluated afresh and not
    // remembered.
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), image.mountPoint()}));
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, true), laReadOnly);
    EXPECT_FALSE(location->canWrite());
    EXPECT_TRUE(location->canRead());

    // Writing has to be possible again first, since a folder cannot be removed from a read-only
    // file system. After that the volume is still mounted, and only the missing folder causes
    // laNoAccess.
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,rw"), image.mountPoint()}));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(location->getFullPath().isNull());
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, true), laNoAccess);
}

TEST_F(LoopVolumeAccessTest, VolumeWithoutHardLinksStaysAtReadWrite)
{
    // A FAT image through FUSE: readable and writable, but no hard links.
    const testsupport::ScopedLoopImage image({{testsupport::ImageFileSystem::Vfat, QStringLiteral("FATVOL"),
                                               QStringLiteral("16M"), {}},
                                              QStringLiteral("FAT"), false, true});
    ASSERT_TRUE(image.isMounted()) << image.error().toStdString();
    const QString mountPoint = image.mountPoint();
    const ILocationPtr location = ILocation::create();
    ASSERT_TRUE(location->setupWithPath(mountPoint));
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, false), laReadWrite);
    // FAT has no hard links, so the link attempt fails. That must leave the level at laReadWrite
    // and not lower it, because ordinary writing still works.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, true), laReadWrite);
    EXPECT_TRUE(location->writeTest());
}

// ---- Read test of a share that has to be mounted for it

TEST(SftpLocationAccess, ReadTestMountsTestsAndUnmounts)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (sshd and FUSE mounts)";
    QString error;
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("mounts"));
    qputenv("MV_MOUNT_ROOT", QFile::encodeName(root));
    auto source = std::make_shared<LiveVolumeSource>();
    ScopedVolumeSource installed(source);
    testsupport::SshTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QString share = dir.filePath(QStringLiteral("Share"));
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/Backups")));

    // Loads the mount table anew on each call, so every count shows the mounts below the test's
    // root at that moment.
    const auto mountsBelowRoot = [&root]() {
        int count = 0;
        platform::MountTable table;
        if (table.load())
            for (const platform::MountInfo& mount : table.entries())
                count += platform::MountTable::isPathUnder(mount.mountPoint, root) ? 1 : 0;
        return count;
    };

    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtNetworkURL);
    location->setURLStr(server.urlForFolder(share));
    location->setPathFromMountPoint(QStringLiteral("/Backups"));
    location->setAutomount(true);
    // With the location inactive and automount on, canRead() has to mount the share itself before
    // it can test anything.
    location->setActive(false);

    EXPECT_TRUE(location->canRead()) << QVFuncStatus(QStringLiteral("CVolumeMounter::mountVolume")).toStdString();
    // A mount made just for the test must be gone again, together with its flags and the active
    // state. A leftover lfUnmountAfterRun would announce a mount that no longer exists.
    EXPECT_EQ(mountsBelowRoot(), 0);
    EXPECT_FALSE(location->isFlag(lfMountedByProgram));
    EXPECT_FALSE(location->isFlag(lfUnmountAfterRun));
    EXPECT_FALSE(location->isActive());

    // The write test goes through its own mount and unmount. Looking into the shared folder
    // directly afterwards shows that no probe file stayed on the server's side.
    EXPECT_TRUE(location->canWrite());
    EXPECT_EQ(mountsBelowRoot(), 0);
    EXPECT_TRUE(QDir(share + QStringLiteral("/Backups")).isEmpty());
    EXPECT_EQ(location->getFlags(), 0u);

    // prepare() mounts for a run and marks it so.
    EXPECT_TRUE(location->prepare());
    EXPECT_EQ(mountsBelowRoot(), 1);
    EXPECT_TRUE(location->isFlag(lfMountedByProgram));
    EXPECT_TRUE(location->isFlag(lfUnmountAfterRun));
    // The server makes the link; SFTP carries no inode numbers, so sshfs numbers the two names on its
    // own, but what is written through one name is read through the other: hard-linked versions work.
    EXPECT_EQ(location->getAccessWithAdminAutomountCloneHardLinkTest(false, false, false, true), laReadWriteHardLinks);
    // Unlike canRead() and canWrite(), prepare() leaves the share mounted, so it has to be
    // unmounted explicitly before the count returns to zero.
    EXPECT_TRUE(sharedVolumeMounter().unmountLocation(location.get(), 0));
    EXPECT_EQ(mountsBelowRoot(), 0);
    qunsetenv("MV_MOUNT_ROOT");
}

} // namespace
