/*
 * Runs the volume mounter against real mounts: it reads volume records, splits paths into volume
 * and remainder, mounts and unmounts shares, and stores records in settings. The base fixture
 * points MV_MOUNT_ROOT at a temporary folder and installs a volume source that both mounter and
 * locations consult. Tests that mount something first enter a private mount namespace, which needs
 * root, and skip otherwise. The sftp fixture builds on this with a local ssh server and a folder
 * to share. Results are judged by the returned record, the location's flags, the status text kept
 * per function name and the mount table itself.
 */
#include "CVolumeMounter.h"
#include "ILocation.h"
#include "LiveVolumeSource.h"
#include "LocationTestSupport.h"

#include "QVLog.h"

#include "platform/MountTable.h"
#include "platform/MountPoints.h"

#include "SshTestServer.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using locationtest::FakeVolumeSource;
using locationtest::LiveVolumeSource;
using locationtest::ScopedVolumeSource;

namespace {

// Every test gets a mount root of its own and a volume table read from the live mount table.
class VolumeMounterTest : public ::testing::Test {
protected:
    // The mounter member already exists when this runs, so the mount root set here takes effect
    // only because it is read later than construction. The folder itself is not created, and one
    // test relies on its absence to show that nothing was mounted.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("mounts"));
        qputenv("MV_MOUNT_ROOT", QFile::encodeName(m_root));
        // Status texts outlive a single test, so both are set to a marker first. A text left by an
        // earlier failure can then not satisfy a comparison here.
        QVSetFuncStatusText(QStringLiteral("CVolumeMounter::mountVolume"), QStringLiteral("-"));
        QVSetFuncStatusText(QStringLiteral("CVolumeMounter::mountLocation"), QStringLiteral("-"));
    }
    void TearDown() override { qunsetenv("MV_MOUNT_ROOT"); }

    // Root tests run in a mount namespace of their own, so nothing they mount outlives them.
    bool enterNamespace()
    {
        QString error;
        const bool ok = testsupport::enterPrivateMountNamespace(&error);
        // A gtest ASSERT cannot be used in a function that returns a value. The failure is
        // recorded with its reason here, and callers wrap the call in ASSERT_TRUE to stop before
        // they mount anything.
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }

    QTemporaryDir m_dir;
    QString m_root;
    // Order matters: m_installed is initialised from this pointer, so the source must be declared
    // before it. Destruction runs backwards, so the mounter goes first and the source is
    // uninstalled before the fixture lets go of it.
    std::shared_ptr<LiveVolumeSource> m_source = std::make_shared<LiveVolumeSource>();
    ScopedVolumeSource m_installed{m_source};
    CVolumeMounter mounter;
};

TEST_F(VolumeMounterTest, SharedMounterIsOneInstance)
{
    EXPECT_EQ(&sharedVolumeMounter(), &sharedVolumeMounter());
    EXPECT_FALSE(mounter.currentHost().isEmpty());
}

TEST_F(VolumeMounterTest, VolumeInfoOfTheRootVolume)
{
    VMVolumeInfoRec info;
    ASSERT_TRUE(mounter.getVolumeInfo(QStringLiteral("/"), info));
    EXPECT_EQ(info.mountPoint, QStringLiteral("/"));
    EXPECT_EQ(info.URL, QStringLiteral("file:///"));
    EXPECT_FALSE(info.Unmountable);
    EXPECT_TRUE(info.DirectAccess);
    EXPECT_TRUE(info.Local);
    EXPECT_GT(info.TotalMB, 0);
}

TEST_F(VolumeMounterTest, VolumeInfoOfAFolderInsideAVolumeIsRefused)
{
    // Only a mount point itself counts as a volume. The refused path is still written to
    // info.mountPoint, so a caller must go by the return value and not by whether the field is
    // filled.
    VMVolumeInfoRec info;
    EXPECT_FALSE(mounter.getVolumeInfo(m_dir.path(), info));
    EXPECT_EQ(info.mountPoint, m_dir.path());
    EXPECT_FALSE(mounter.getVolumeInfo(QString(), info));
}

TEST_F(VolumeMounterTest, VolumeInfoOfALoopVolume)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    ASSERT_TRUE(enterNamespace());
    // The first argument is the volume's label, which comes back as displayName. The second names
    // the folder it is mounted on.
    testsupport::ScopedLoopImage image(QStringLiteral("Backup Disc"), QStringLiteral("Backup Disc"), QStringLiteral("64M"));
    ASSERT_TRUE(image.isMounted());
    VMVolumeInfoRec info;
    ASSERT_TRUE(mounter.getVolumeInfo(image.mountPoint(), info));
    EXPECT_EQ(info.displayName, QStringLiteral("Backup Disc"));
    EXPECT_EQ(info.URL, LocationFileURLTextForFolder(image.mountPoint()));
    EXPECT_TRUE(info.Writable);
    EXPECT_TRUE(info.Unmountable);
    // The window leaves room for file system overhead below and for either unit above: 64 MiB is
    // 67,108,864 bytes, so it counts as 64 or as about 67.
    EXPECT_GE(info.TotalMB, 40);
    EXPECT_LE(info.TotalMB, 68);
    EXPECT_GT(info.FreeMB, 0);
    EXPECT_LE(info.FreeMB, info.TotalMB);

    // Mounted read-only it is no longer writable, whatever its root folder's mode says.
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), image.mountPoint()}));
    // The same record is used again, so Writable must be actively turned from true to false. A
    // call that only ever set the field would leave the old value standing.
    ASSERT_TRUE(mounter.getVolumeInfo(image.mountPoint(), info));
    EXPECT_FALSE(info.Writable);
}

TEST_F(VolumeMounterTest, PathSplittingComparesWholeComponents)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    ASSERT_TRUE(enterNamespace());
    testsupport::ScopedLoopImage image(QStringLiteral("DataVol"), QStringLiteral("Data"));
    ASSERT_TRUE(image.isMounted());
    const QString parent = QFileInfo(image.mountPoint()).path();
    // A plain prefix comparison would place this folder inside the volume, because the text of its
    // path begins with the whole mount point ending in "Data".
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/Data2/projects")));
    ASSERT_TRUE(QDir().mkpath(image.mountPoint() + QStringLiteral("/a/b")));
    // The volume that holds the parent folder depends on where temporary files live, so it is
    // looked up and not written down as "/".
    const QString outerRoot = mountPointForPath(parent);

    // A null below means that the remainder is not compared in the loop. The "Data2" row uses this
    // because its remainder depends on which volume holds the temporary folder.
    struct Case {
        QString path, mountPoint, displayName, below;
    } cases[] = {
        {image.mountPoint() + QStringLiteral("/a/b"), image.mountPoint(), QStringLiteral("b"), QStringLiteral("a/b")},
        {image.mountPoint() + QStringLiteral("//a/./b/"), image.mountPoint(), QStringLiteral("b"), QStringLiteral("a/b")},
        {image.mountPoint(), image.mountPoint(), QStringLiteral("DataVol"), QString(QLatin1String(""))},
        // "Data2" is a folder beside the volume mounted on "Data", not inside it.
        {parent + QStringLiteral("/Data2/projects"), outerRoot, QStringLiteral("projects"), QString()},
    };
    for (const Case& c : cases) {
        VMSeparatedPath split;
        // The second row shows the normalising: "//a/./b/" below the mount point must give the
        // remainder "a/b" and the name "b", just as the tidy spelling does.
        ASSERT_TRUE(mounter.separateLocalPath(c.path, split)) << c.path.toStdString();
        EXPECT_EQ(split.mountPoint, c.mountPoint) << c.path.toStdString();
        EXPECT_EQ(split.displayName, c.displayName) << c.path.toStdString();
        if (!c.below.isNull()) {
            EXPECT_EQ(split.pathFromMountPoint, c.below) << c.path.toStdString();
        }
    }
    VMSeparatedPath split;
    ASSERT_TRUE(mounter.separateLocalPath(parent + QStringLiteral("/Data2/projects"), split));
    // Only the ending is fixed. With the outer volume at "/" the remainder holds the whole
    // temporary path, with one mounted at "/tmp" it is shorter.
    EXPECT_TRUE(split.pathFromMountPoint.endsWith(QLatin1String("/Data2/projects")));
    EXPECT_NE(mountPointForPath(parent + QStringLiteral("/Data2")), image.mountPoint());
    EXPECT_EQ(mountPointForPath(image.mountPoint() + QStringLiteral("/a")), image.mountPoint());
    // A relative path has no mount point to be measured against, so it is refused and not resolved
    // against the working directory. An empty path is refused too.
    EXPECT_FALSE(mounter.separateLocalPath(QStringLiteral("relative/path"), split));
    EXPECT_FALSE(mounter.separateLocalPath(QString(), split));
}

TEST_F(VolumeMounterTest, RootPathSplitsIntoRootAndEverythingBelow)
{
    VMSeparatedPath split;
    ASSERT_TRUE(mounter.separateLocalPath(QStringLiteral("/"), split));
    EXPECT_EQ(split.mountPoint, QStringLiteral("/"));
    // The path and its mount point are the same here, so nothing remains below it.
    EXPECT_TRUE(split.pathFromMountPoint.isEmpty());
}

TEST_F(VolumeMounterTest, MountedURLMatchesHostAndPathWithoutCaseAndLocalhostAsNoHost)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (tmpfs mounts)";
    ASSERT_TRUE(enterNamespace());
    testsupport::ScopedTmpfs tmpfs;
    ASSERT_TRUE(tmpfs.isMounted());
    // The tmpfs volume's URL is the file URL of its mount point: no host, path = the mount point.
    VMVolumeInfoRec info;
    // Three things differ from the volume's own file URL: the scheme, the host "localhost" and the
    // case of the path. None of them may prevent the match.
    info.URL = QStringLiteral("smb://localhost") + tmpfs.path().toLower();
    // Only a path whose case differs from the real one tells case apart; temporary paths are mixed case.
    ASSERT_TRUE(mounter.isVolumeMounted(info)) << info.URL.toStdString();
    // A match overwrites the request: the mount point and the URL now hold the volume's real
    // spelling, not the lower-case one that was asked for.
    EXPECT_EQ(info.mountPoint, tmpfs.path());
    EXPECT_TRUE(info.URL.startsWith(QLatin1String("file://")));

    VMVolumeInfoRec other;
    // The path is exact this time, so the host alone decides. A named server is not the same as no
    // host.
    other.URL = QStringLiteral("smb://server") + tmpfs.path();
    EXPECT_FALSE(mounter.isVolumeMounted(other));
}

TEST_F(VolumeMounterTest, MountVolumeRefusesFileURLsAndReportsFailedShares)
{
    VMVolumeInfoRec file;
    // A file URL names something local, so there is no share to mount and the call fails.
    file.URL = QStringLiteral("file:///nowhere/at/all");
    EXPECT_FALSE(mounter.mountVolume(file));

    VMVolumeInfoRec afp;
    afp.URL = QStringLiteral("afp://mac.local/Time%20Machine");
    EXPECT_FALSE(mounter.mountVolume(afp));
    // The path appears percent-decoded, "%20" as a space, and the line ends with a newline. The
    // comparison is exact, so any change to the message format shows up here.
    EXPECT_EQ(QVFuncStatus(QStringLiteral("CVolumeMounter::mountVolume")),
              QStringLiteral("Host \"mac.local\" path \"/Time Machine\" mount error: 95\n"));
    // The folder that would have carried the mount must not stay behind after a failure.
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/Time Machine")));
}

TEST_F(VolumeMounterTest, MountLocationOfALocalVolumeMountsNothing)
{
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtUSB);
    location->setActive(false);
    location->setFlags(lfUnmountedByProgram | lfOwnersWereOn);
    EXPECT_TRUE(mounter.mountLocation(location.get(), lfUnmountAfterRun));
    // The call succeeds without mounting, so lfUnmountAfterRun is not taken over from the
    // argument. The old lfUnmountedByProgram is dropped, and the unrelated lfOwnersWereOn
    // survives.
    EXPECT_EQ(location->getFlags(), quint64(lfOwnersWereOn));
    EXPECT_FALSE(QFileInfo::exists(m_root));
}

TEST_F(VolumeMounterTest, FailedShareMountOfALocationLeavesItsReason)
{
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtNetworkURL);
    location->setURLStr(QStringLiteral("afp://mac.local/Share"));
    location->setActive(false);
    EXPECT_FALSE(mounter.mountLocation(location.get(), lfUnmountAfterRun));
    // The reason is kept under the name of the function that was called, mountLocation, so the
    // caller need not know that a share mount lies beneath it.
    EXPECT_EQ(QVFuncStatus(QStringLiteral("CVolumeMounter::mountLocation")),
              QStringLiteral("Host \"mac.local\" path \"/Share\" mount error: 95\n"));
    // Either flag on a failed mount would make the location look like one that the program has to
    // unmount later.
    EXPECT_FALSE(location->isFlag(lfMountedByProgram));
    EXPECT_FALSE(location->isFlag(lfUnmountAfterRun));
}

TEST_F(VolumeMounterTest, UnmountLocationOfAShareThatIsNotMountedOnlyClearsFlags)
{
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtNetworkURL);
    location->setURLStr(QStringLiteral("smb://server/NotMountedAnywhere"));
    // Remembered as mounted: the system says otherwise, and the system counts.
    location->setActive(true);
    location->setFlags(lfUnmountAfterRun | lfMountedByProgram | lfOwnersWereOn);
    EXPECT_TRUE(mounter.unmountLocation(location.get(), 0));
    // Both run flags go, but lfUnmountedByProgram is not set, because the program unmounted
    // nothing. Flags that have nothing to do with mounting stay.
    EXPECT_EQ(location->getFlags(), quint64(lfOwnersWereOn));
    EXPECT_FALSE(location->isActive());
}

TEST_F(VolumeMounterTest, UnmountLocationRefusesOtherTypesAndEmptyLocations)
{
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtFixed);
    location->setURLStr(QStringLiteral("file:///"));
    EXPECT_FALSE(mounter.unmountLocation(location.get(), 0));
    location->setDeviceType(ldtNetworkURL);
    // Without a URL the network location counts as empty, and there is nothing to look up in the
    // mount table. This is a refusal, unlike a share that is known but not mounted, which
    // succeeds.
    location->setURLStr(QString());
    EXPECT_TRUE(location->isEmpty());
    EXPECT_FALSE(mounter.unmountLocation(location.get(), 0));
    EXPECT_FALSE(mounter.unmountLocation(nullptr, 0));
}

TEST_F(VolumeMounterTest, UnmountLocationIsJudgedByTheMountTable)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    ASSERT_TRUE(enterNamespace());
    testsupport::ScopedLoopImage image(QStringLiteral("USBDisk"), QStringLiteral("USBDisk"));
    ASSERT_TRUE(image.isMounted());
    const ILocationPtr location = ILocation::create();
    ASSERT_TRUE(location->setupWithMountPoint(image.mountPoint()));
    // The type is set by hand after the setup, since unmountLocation refuses a location of type
    // ldtFixed.
    location->setDeviceType(ldtUSB);
    location->setFlags(lfUnmountAfterRun | lfMountedByProgram);

    // Busy: the unmount does not take effect, and the flags come back.
    const int fd = ::open(QFile::encodeName(image.mountPoint() + QStringLiteral("/open")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // While this descriptor is open the kernel refuses a normal unmount as busy. It has to be
    // closed before the second attempt, which is expected to succeed.
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(mounter.unmountLocation(location.get(), 0));
    EXPECT_EQ(location->getFlags(), quint64(lfUnmountAfterRun | lfMountedByProgram));
    ::close(fd);

    EXPECT_TRUE(mounter.unmountLocation(location.get(), 0));
    EXPECT_FALSE(platform::MountPoints::isMountPoint(image.mountPoint()));
    // Success exchanges the flags: both run flags are gone and lfUnmountedByProgram alone remains,
    // as a record that the program took the volume away.
    EXPECT_EQ(location->getFlags(), quint64(lfUnmountedByProgram));
    EXPECT_FALSE(location->isActive());
    // The folder of a volume that the program did not mount below its mount root stays.
    EXPECT_TRUE(QFileInfo(image.mountPoint()).isDir());
    image.unmount();
}

TEST_F(VolumeMounterTest, StoredRecordsRoundTrip)
{
    QTemporaryDir settingsDir;
    // The path applies only to QSettings objects created afterwards, so it must be set before the
    // save. It keeps the records out of the system's real settings folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settingsDir.path());
    VMVolumeInfoRec info;
    info.displayName = QStringLiteral("Backup Disc");
    info.mountPoint = QStringLiteral("/media/u/Backup Disc");
    info.URL = QStringLiteral("smb://nas/Backup");
    info.TotalMB = 2000000;
    info.FreeMB = 1234;
    info.Writable = true;
    info.Unmountable = true;
    info.Local = true;
    ASSERT_TRUE(mounter.saveVolumeInfo(QStringLiteral("com.mellorin.test"), QStringLiteral("LastTarget"), info));

    VMVolumeInfoRec loaded;
    loaded.Removable = true; // no stored value changes it back: "Removable" was stored as NO
    ASSERT_TRUE(mounter.loadVolumeInfo(QStringLiteral("com.mellorin.test"), QStringLiteral("LastTarget"), loaded));
    EXPECT_EQ(loaded.displayName, info.displayName);
    EXPECT_EQ(loaded.mountPoint, info.mountPoint);
    EXPECT_EQ(loaded.URL, info.URL);
    EXPECT_EQ(loaded.TotalMB, info.TotalMB);
    EXPECT_EQ(loaded.FreeMB, info.FreeMB);
    EXPECT_TRUE(loaded.Writable);
    EXPECT_FALSE(loaded.Removable);
    EXPECT_TRUE(loaded.Unmountable);
    EXPECT_FALSE(loaded.DirectAccess);
    EXPECT_TRUE(loaded.Local);

    // A load that fails must leave the caller's record as it was, whether the key is missing or
    // the application name is empty. Defaults set beforehand therefore survive.
    VMVolumeInfoRec untouched;
    untouched.displayName = QStringLiteral("kept");
    EXPECT_FALSE(mounter.loadVolumeInfo(QStringLiteral("com.mellorin.test"), QStringLiteral("Missing"), untouched));
    EXPECT_FALSE(mounter.loadVolumeInfo(QString(), QStringLiteral("LastTarget"), untouched));
    EXPECT_EQ(untouched.displayName, QStringLiteral("kept"));
}

// ---- A real sftp share from a private sshd on 127.0.0.1

class SftpShareTest : public VolumeMounterTest {
protected:
    void SetUp() override
    {
        // The base part comes first because the share lies inside m_dir. A skip further down
        // leaves out the test body, but TearDown still runs, so it has to cope with a server that
        // was never created.
        VolumeMounterTest::SetUp();
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (sshd and FUSE mounts)";
        ASSERT_TRUE(enterNamespace());
        m_server = std::make_unique<testsupport::SshTestServer>();
        ASSERT_TRUE(m_server->isRunning()) << m_server->error().toStdString();
        m_share = m_dir.filePath(QStringLiteral("Share"));
        ASSERT_TRUE(testsupport::writeFile(m_share + QStringLiteral("/Backups/readme.txt"), "data"));
        m_url = m_server->urlForFolder(m_share);
    }
    void TearDown() override
    {
        // Nothing of ours may stay mounted.
        platform::MountTable table;
        // Mounts are detached while the server still answers, since a FUSE mount whose server has
        // gone can block whoever touches it. The lazy option detaches even a mount that is in use,
        // as after a test that failed halfway.
        if (table.load()) {
            for (const platform::MountInfo& mount : table.entries())
                if (platform::MountTable::isPathUnder(mount.mountPoint, m_root))
                    testsupport::runTool(QStringLiteral("umount"), {QStringLiteral("-l"), mount.mountPoint});
        }
        m_server.reset();
        VolumeMounterTest::TearDown();
    }

    // Reads the mount table afresh on each call, so the result reflects the system and not what
    // the mounter believes.
    QStringList mountsBelowRoot() const
    {
        QStringList list;
        platform::MountTable table;
        if (table.load())
            for (const platform::MountInfo& mount : table.entries())
                if (platform::MountTable::isPathUnder(mount.mountPoint, m_root))
                    list.append(mount.mountPoint);
        return list;
    }

    std::unique_ptr<testsupport::SshTestServer> m_server;
    QString m_share;
    QString m_url;
};

TEST_F(SftpShareTest, URLMountsAsANetworkVolumeAndIsFoundMounted)
{
    VMVolumeInfoRec info;
    info.URL = m_url;
    EXPECT_FALSE(mounter.isVolumeMounted(info));
    ASSERT_TRUE(mounter.mountVolume(info)) << QVFuncStatus(QStringLiteral("CVolumeMounter::mountVolume")).toStdString();
    // The mount folder takes its name from the last part of the shared path, here "Share", and
    // lies directly below the mount root.
    EXPECT_EQ(info.mountPoint, m_root + QStringLiteral("/Share"));
    EXPECT_EQ(info.URL, m_url);
    EXPECT_EQ(info.displayName, QStringLiteral("Share"));
    EXPECT_GT(info.TotalMB, 0);
    EXPECT_TRUE(QFileInfo::exists(info.mountPoint + QStringLiteral("/Backups/readme.txt")));

    // The table now holds a network record for it.
    const auto item = m_source->itemWithNetworkURL(m_url);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->strMountPoint(), info.mountPoint);

    // Found mounted by its URL, even with the host and path in other case.
    VMVolumeInfoRec found;
    found.URL = m_url;
    ASSERT_TRUE(mounter.isVolumeMounted(found));
    EXPECT_EQ(found.mountPoint, info.mountPoint);

    // Mounting again finds it and mounts nothing more.
    VMVolumeInfoRec again;
    again.URL = m_url;
    ASSERT_TRUE(mounter.mountVolume(again));
    EXPECT_EQ(again.mountPoint, info.mountPoint);
    // Two successful calls but one entry: a second mount would have appeared as another line in
    // the table.
    EXPECT_EQ(mountsBelowRoot().size(), 1);

    EXPECT_TRUE(mounter.unmountVolume(info.mountPoint));
    EXPECT_TRUE(mountsBelowRoot().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(info.mountPoint)); // the folder made for it is gone too
    // The record still carries the mount point from the earlier match. That must not count, only
    // what is mounted now.
    EXPECT_FALSE(mounter.isVolumeMounted(found));
}

TEST_F(SftpShareTest, LocationMountedForARunIsUnmountedAfterIt)
{
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtNetworkURL);
    location->setURLStr(m_url);
    location->setPathFromMountPoint(QStringLiteral("/Backups"));
    location->setActive(false);
    // A leftover from an earlier run. The exact comparison after mounting shows that it is cleared
    // when the two run flags are set.
    location->addFlag(lfUnmountedByProgram);

    ASSERT_TRUE(mounter.mountLocation(location.get(), lfUnmountAfterRun))
        << QVFuncStatus(QStringLiteral("CVolumeMounter::mountLocation")).toStdString();
    EXPECT_EQ(location->getFlags(), quint64(lfMountedByProgram | lfUnmountAfterRun));
    ASSERT_EQ(mountsBelowRoot().size(), 1);

    // The table refresh makes it mounted, with its full path.
    EXPECT_TRUE(location->reset());
    // The full path is the mount folder followed by the stored remainder: "Share" below the mount
    // root, then "/Backups".
    EXPECT_EQ(location->getFullPath(), m_root + QStringLiteral("/Share/Backups"));

    EXPECT_TRUE(mounter.unmountLocation(location.get(), 0));
    EXPECT_EQ(location->getFlags(), quint64(lfUnmountedByProgram));
    EXPECT_TRUE(mountsBelowRoot().isEmpty());
    EXPECT_FALSE(location->isActive());
}

TEST_F(SftpShareTest, ShareMountedByTheUserIsNeitherFlaggedNorUnmountedForTheRun)
{
    VMVolumeInfoRec info;
    info.URL = m_url;
    // Mounting through mountVolume touches no location, so for the location below this stands for
    // a mount that somebody else made.
    ASSERT_TRUE(mounter.mountVolume(info));
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtNetworkURL);
    location->setURLStr(m_url);
    location->setActive(false); // the table has not told it yet
    ASSERT_TRUE(mounter.mountLocation(location.get(), lfUnmountAfterRun));
    // The call succeeds by finding the existing mount. Since it mounted nothing itself, it claims
    // neither flag, and the share is not marked for unmounting after the run.
    EXPECT_FALSE(location->isFlag(lfMountedByProgram));
    EXPECT_FALSE(location->isFlag(lfUnmountAfterRun));
    EXPECT_TRUE(location->isActive());
    EXPECT_EQ(mountsBelowRoot().size(), 1);
    EXPECT_TRUE(mounter.unmountVolume(info.mountPoint));
}

// A mount that sshfs refuses tells sshfs's own reason after the exit status, so the user learns why.
TEST_F(SftpShareTest, AFailedMountTellsWhatSshfsSaidAfterItsExitStatus)
{
    // The server is gone: nothing answers at its port.
    m_server.reset();
    VMVolumeInfoRec info;
    info.URL = m_url;
    EXPECT_FALSE(mounter.mountVolume(info));
    const QString status = QVFuncStatus(QStringLiteral("CVolumeMounter::mountVolume"));
    const QStringList lines = status.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first line gives host, path and exit status, and what sshfs printed follows, so a single
    // line would mean that its output was lost.
    ASSERT_GE(lines.size(), 2) << status.toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Host \"127.0.0.1\" path \""))) << status.toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("\" mount error: "))) << status.toStdString();
    // One word is enough to show that the reason came through, without depending on the exact
    // wording of the ssh tools.
    EXPECT_TRUE(status.contains(QStringLiteral("Connection"))) << status.toStdString();
    EXPECT_TRUE(status.endsWith(QLatin1Char('\n'))) << status.toStdString();
    EXPECT_TRUE(mountsBelowRoot().isEmpty());
}

} // namespace

// Shares of the kernel's are mounted as root for a user who is not root, and unmounted so too; FUSE
// mounts (sshfs) and disks are the user's own business.
TEST(VolumeMounterShares, KernelSharesUnmountAsRoot)
{
    // The whole type name decides: "fuse.sshfs" carries a network share too, yet it answers false
    // like the disk types.
    const struct {
        const char* fsType;
        bool asRoot;
    } cases[] = {{"cifs", true}, {"smb3", true}, {"nfs", true}, {"nfs4", true},
                 {"fuse.sshfs", false}, {"ext4", false}, {"vfat", false}, {"fuse.fuse2fs", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CVolumeMounter::unmountsAsRoot(QLatin1String(c.fsType)), c.asRoot) << c.fsType;
}
