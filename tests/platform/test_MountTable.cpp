/*
 * Checks how MountTable turns mountinfo lines into entries with device details, and what its
 * searches and its volume filter make of them. The RecordedTable tests load recorded mountinfo
 * files beside a FakeBlockTree that takes the place of the sys and dev folders, so the devices
 * they describe are not those of the machine running them. Other tests call the static rules
 * directly or read the live table, two of them as root with an image mounted through a loop device
 * or FUSE.
 */
#include "MountTable.h"
#include "FakeBlockTree.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sys/statvfs.h>

using platform::DeviceKind;
using platform::MountInfo;
using platform::MountTable;
using testsupport::FakeBlockTree;

namespace {

QStringList mountPoints(const QList<MountInfo>& list)
{
    QStringList result;
    for (const MountInfo& m : list)
        result << m.mountPoint;
    return result;
}

// Gives each test a fake tree of block devices and read options that point at it. Sizes are turned
// off because the recorded mount points are not mounts of this machine: asking for their space
// would fail or describe something else.
class RecordedTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.isValid());
        // The tree has to be filled before a test loads a recording, as device details are looked
        // up there during the load.
        testsupport::addRecordedMachine(tree);
        options.sizes = false;
        options.sysRoot = tree.sys();
        options.devRoot = tree.dev();
    }

    // Loads a recording with the options as they stand at the call, so a test can change them
    // between two loads. Recordings read this way must parse in full; the one with a bad line is
    // loaded directly.
    MountTable load(const QString& fixture)
    {
        MountTable table;
        QString error;
        EXPECT_TRUE(table.loadFile(testsupport::fixturePath(QStringLiteral("mountinfo/") + fixture), options, &error))
            << error.toStdString();
        EXPECT_EQ(table.skippedLines(), 0);
        return table;
    }

    FakeBlockTree tree;
    MountTable::ReadOptions options;
};

// What the mount found at one mount point must look like. An empty deviceName stands for a mount
// without a block device to name, such as a tmpfs, a share or an overlay. volume is not a field of
// the entry but the answer of isVolume with its default argument.
struct Expected {
    QString mountPoint;
    QString fsType;
    QString deviceName;
    DeviceKind kind;
    QString label;
    QString displayName;
    bool volume;
    bool readOnly;
};

// Compares one row with the entry found at its mount point. A missing entry ends this function
// alone, so the caller's loop goes on to the other rows, and the trace tells which mount point a
// failure belongs to.
void check(const MountTable& table, const Expected& e)
{
    SCOPED_TRACE(e.mountPoint.toStdString());
    const auto found = table.findByMountPoint(e.mountPoint);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->fsType, e.fsType);
    EXPECT_EQ(found->deviceName, e.deviceName);
    EXPECT_EQ(found->kind, e.kind) << MountInfo::kindName(found->kind).toStdString();
    EXPECT_EQ(found->label, e.label);
    EXPECT_EQ(found->displayName(), e.displayName);
    EXPECT_EQ(MountTable::isVolume(*found), e.volume);
    EXPECT_EQ(found->readOnly, e.readOnly);
    // Holds for the recordings because the fixture turned sizes off.
    EXPECT_FALSE(found->sizesKnown);
}

} // namespace

TEST_F(RecordedTable, DesktopEntries)
{
    const MountTable table = load(QStringLiteral("desktop.mountinfo"));
    ASSERT_EQ(table.size(), 32);
    // Among these rows, the stick under /run/media is a volume although /run itself belongs to the
    // system. The two btrfs mounts share the device sda2 and get their names from their folders.
    // For /mnt/covered the entry expected is the tmpfs on top, not the disk below it.
    const Expected cases[] = {
        {"/", "ext4", "nvme0n1p2", DeviceKind::Fixed, "", "/", true, false},
        {"/boot/efi", "vfat", "nvme0n1p1", DeviceKind::Fixed, "", "efi", true, false},
        {"/home", "btrfs", "sda2", DeviceKind::Fixed, "", "home", true, false},
        {"/srv/data", "btrfs", "sda2", DeviceKind::Fixed, "", "data", true, false},
        {"/run/media/user/USB STICK", "vfat", "sdb1", DeviceKind::Usb, "USB STICK", "USB STICK", true, false},
        {"/run/media/user/Photos\\Old", "ext4", "sdb2", DeviceKind::Usb, "", "Photos\\Old", true, true},
        {"/media/cdrom0", "iso9660", "sr0", DeviceKind::Optical, "", "cdrom0", true, true},
        {"/tmp", "tmpfs", "", DeviceKind::Other, "", "tmp", false, false},
        {"/run/user/1000", "tmpfs", "", DeviceKind::Other, "", "1000", false, false},
        {"/run/user/1000/gvfs", "fuse.gvfsd-fuse", "", DeviceKind::Other, "", "gvfs", false, false},
        {"/proc", "proc", "", DeviceKind::Other, "", "proc", false, false},
        {"/proc/sys/fs/binfmt_misc", "autofs", "", DeviceKind::Other, "", "binfmt_misc", false, false},
        {"/sys/fs/cgroup", "cgroup2", "", DeviceKind::Other, "", "cgroup", false, false},
        {"/dev/shm", "tmpfs", "", DeviceKind::Other, "", "shm", false, false},
        {"/mnt/covered", "tmpfs", "", DeviceKind::Other, "", "covered", false, false},
    };
    for (const Expected& e : cases)
        check(table, e);
}

TEST_F(RecordedTable, DesktopDeviceDetails)
{
    const MountTable table = load(QStringLiteral("desktop.mountinfo"));
    // 80 is the id that the recording gives the USB stick.
    const auto stick = table.findById(80);
    ASSERT_TRUE(stick.has_value());
    EXPECT_EQ(stick->parentId, 26);
    EXPECT_EQ(stick->major, 8u);
    EXPECT_EQ(stick->minor, 17u);
    EXPECT_EQ(stick->source, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(stick->root, QStringLiteral("/"));
    // sdb1 is a partition, so the whole disk is sdb; for this stick the physical disk is the same
    // one.
    EXPECT_EQ(stick->wholeDisk, QStringLiteral("sdb"));
    EXPECT_EQ(stick->physicalDisk, QStringLiteral("sdb"));
    // The path lies under devRoot, here inside the fake tree, while source above keeps the text of
    // the recording.
    EXPECT_EQ(stick->devicePath, tree.dev() + QStringLiteral("/sdb1"));
    EXPECT_EQ(stick->uuid, QStringLiteral("1234-ABCD"));
    EXPECT_EQ(stick->partUuid, QStringLiteral("5c1e7d1a-01"));
    EXPECT_EQ(stick->vendor, QStringLiteral("SanDisk"));
    EXPECT_EQ(stick->model, QStringLiteral("Cruzer Blade"));
    EXPECT_TRUE(stick->removable);
    EXPECT_TRUE(stick->usb);
    EXPECT_TRUE(stick->sysfsPath.contains(QStringLiteral("/usb2/")));
    EXPECT_TRUE(stick->options.startsWith(QStringLiteral("rw,nosuid")));
    EXPECT_TRUE(stick->superOptions.contains(QStringLiteral("utf8")));

    // Both btrfs subvolumes are on one device and carry their own folder of it.
    const QList<MountInfo> sda2 = table.findByDeviceName(QStringLiteral("sda2"));
    ASSERT_EQ(sda2.size(), 2);
    EXPECT_EQ(sda2[0].root, QStringLiteral("/@home"));
    EXPECT_EQ(sda2[1].root, QStringLiteral("/@data"));
    EXPECT_EQ(sda2[0].uuid, QStringLiteral("b7e1a0f2-3c4d-4e5f-8a9b-0c1d2e3f4a5b"));
    // btrfs gives its mounts a device number with major 0 that belongs to no disk, so the number
    // cannot lead to sda2 and the device has to be found in another way.
    EXPECT_EQ(sda2[0].major, 0u);

    // The disk mounted on /mnt/covered is hidden by the tmpfs on top of it.
    const auto covered = table.findById(89);
    ASSERT_TRUE(covered.has_value());
    EXPECT_TRUE(covered->overmounted);
    // The second argument lets more mounts through, as volumes(true) shows, but a mount hidden by
    // another stays out even then: its path leads to the one on top.
    EXPECT_FALSE(MountTable::isVolume(*covered, true));
    // Two entries have this mount point, 89 below and 90 above. The search must give the one that
    // the path really reaches.
    EXPECT_EQ(table.findByMountPoint(QStringLiteral("/mnt/covered"))->mountId, 90);
}

// The argument true adds the tmpfs mounts on /tmp and /mnt/covered. Those inside system folders,
// /dev/shm and /run/user/1000, stay out in both lists. The comparison includes the order of the
// entries.
TEST_F(RecordedTable, VolumesLeaveOutSystemMounts)
{
    const MountTable table = load(QStringLiteral("desktop.mountinfo"));
    EXPECT_EQ(mountPoints(table.volumes()),
              (QStringList{"/", "/boot/efi", "/home", "/srv/data", "/run/media/user/USB STICK",
                           "/run/media/user/Photos\\Old", "/media/cdrom0"}));
    EXPECT_EQ(mountPoints(table.volumes(true)),
              (QStringList{"/", "/boot/efi", "/home", "/srv/data", "/tmp", "/run/media/user/USB STICK",
                           "/run/media/user/Photos\\Old", "/media/cdrom0", "/mnt/covered"}));
}

TEST_F(RecordedTable, ImagesAndContainers)
{
    const MountTable table = load(QStringLiteral("images.mountinfo"));
    // A file system on a loop device is a disk image, and so is the fuse.ext4 mount, although it
    // has no device name. The snap is a disk image too but no volume, as /snap is a system folder.
    // The gocryptfs folder is the reverse: a volume, but no disk image.
    const Expected cases[] = {
        {"/", "ext4", "vda", DeviceKind::Fixed, "", "/", true, false},
        {"/mnt/image", "ext4", "loop3", DeviceKind::DiskImage, "Backup Disc", "Backup Disc", true, true},
        {"/media/user/Fuse Disc", "fuse.ext4", "", DeviceKind::DiskImage, "", "Fuse Disc", true, false},
        {"/snap/core22/1234", "squashfs", "loop5", DeviceKind::DiskImage, "", "1234", false, true},
        {"/var/lib/docker/overlay2/3f1a/merged", "overlay", "", DeviceKind::Other, "", "merged", false, false},
        {"/home/user/Secret", "fuse.gocryptfs", "", DeviceKind::Other, "", "Secret", true, false},
    };
    for (const Expected& e : cases)
        check(table, e);
    EXPECT_EQ(table.findByMountPoint(QStringLiteral("/mnt/image"))->imagePath,
              QStringLiteral("/home/user/Images/backup.img"));
    // For a loop device the two fields name the same file. The FUSE mount has no loop device, so
    // its image is looked for in imagePath.
    EXPECT_EQ(table.findByMountPoint(QStringLiteral("/mnt/image"))->loopBackingFile,
              QStringLiteral("/home/user/Images/backup.img"));
    EXPECT_EQ(table.findByMountPoint(QStringLiteral("/media/user/Fuse Disc"))->imagePath,
              QStringLiteral("/home/user/Images/disc.img"));
    EXPECT_TRUE(table.findByMountPoint(QStringLiteral("/"))->vendor.isEmpty());
}

TEST_F(RecordedTable, NetworkShares)
{
    const MountTable table = load(QStringLiteral("network.mountinfo"));
    // Shares have no block device, so deviceName is empty and source keeps the server and path.
    // fuse.sshfs counts as a network share and not as a disk image, though it is a FUSE mount like
    // fuse.ext4.
    const Expected cases[] = {
        {"/mnt/nfs", "nfs4", "", DeviceKind::Network, "", "nfs", true, false},
        {"/mnt/Team Share", "cifs", "", DeviceKind::Network, "", "Team Share", true, false},
        {"/home/user/remote", "fuse.sshfs", "", DeviceKind::Network, "", "remote", true, false},
        {"/mnt/oldnfs", "nfs", "", DeviceKind::Network, "", "oldnfs", true, true},
    };
    for (const Expected& e : cases)
        check(table, e);
    EXPECT_EQ(table.findByMountPoint(QStringLiteral("/mnt/nfs"))->source, QStringLiteral("nas.local:/export/backup"));
    EXPECT_EQ(table.findByMountPoint(QStringLiteral("/mnt/Team Share"))->source,
              QStringLiteral("//nas.local/Team Share"));
    EXPECT_EQ(table.findByMountPoint(QStringLiteral("/home/user/remote"))->source,
              QStringLiteral("user@host.example:/srv"));
}

TEST_F(RecordedTable, FindsTheMountHoldingAPath)
{
    const MountTable table = load(QStringLiteral("desktop.mountinfo"));
    // The deepest mount whose folder holds the path wins, and folder names must match in full:
    // /home/user/Documents lies in /home (62), but /homework does not and falls to / (28). In the
    // same way /srv/database is not in /srv/data. A path in /mnt/covered belongs to 90, the mount
    // on top.
    const QPair<QString, int> cases[] = {
        {"/home/user/Documents", 62},
        {"/home", 62},
        {"/homework", 28},
        {"/srv/database", 28},
        {"/srv/data/x/../y", 63},
        {"/run/media/user/USB STICK/Backups", 80},
        {"/mnt/covered/file", 90},
        {"/", 28},
    };
    for (const auto& [path, id] : cases) {
        const auto found = table.findContaining(path);
        ASSERT_TRUE(found.has_value()) << path.toStdString();
        EXPECT_EQ(found->mountId, id) << path.toStdString();
    }
    // A relative path gives no mount at all, where falling back to / would name a mount that may
    // not hold it.
    EXPECT_FALSE(table.findContaining(QStringLiteral("relative/path")).has_value());
    EXPECT_FALSE(table.findById(4242).has_value());
    EXPECT_FALSE(table.findByMountPoint(QStringLiteral("/nowhere")).has_value());
}

// A read about one path describes the device of the mount that holds it, exactly as a full read
// does, and probes no other device.
TEST_F(RecordedTable, DescribesOnlyTheMountHoldingAPath)
{
    const MountTable full = load(QStringLiteral("desktop.mountinfo"));
    // Set after the first load, so that full is read without the limit and serves as the measure
    // for the second table.
    options.onlyHolding = QStringLiteral("/run/media/user/USB STICK/Backups");
    const MountTable one = load(QStringLiteral("desktop.mountinfo"));
    ASSERT_EQ(one.size(), full.size());
    for (const MountInfo& mount : one.entries()) {
        SCOPED_TRACE(mount.mountPoint.toStdString());
        const auto same = full.findById(mount.mountId);
        ASSERT_TRUE(same.has_value());
        EXPECT_EQ(mount.mountPoint, same->mountPoint);
        EXPECT_EQ(mount.fsType, same->fsType);
        // Both tables have the same rows with the same mount points and types; what the limit
        // leaves out is the device part. Entry 80 holds the path and must match the full read,
        // while the other entries have neither a device name nor a UUID.
        if (mount.mountId == 80) {
            EXPECT_EQ(mount.deviceName, QStringLiteral("sdb1"));
            EXPECT_EQ(mount.uuid, same->uuid);
            EXPECT_EQ(mount.label, QStringLiteral("USB STICK"));
            EXPECT_EQ(mount.kind, DeviceKind::Usb);
            EXPECT_EQ(mount.vendor, same->vendor);
        } else {
            EXPECT_TRUE(mount.deviceName.isEmpty());
            EXPECT_TRUE(mount.uuid.isEmpty());
        }
    }
    // No mount holds a relative path, so no entry gets a device name, but the load itself still
    // succeeds.
    options.onlyHolding = QStringLiteral("relative/path");
    const MountTable none = load(QStringLiteral("desktop.mountinfo"));
    for (const MountInfo& mount : none.entries())
        EXPECT_TRUE(mount.deviceName.isEmpty()) << mount.mountPoint.toStdString();
}

TEST_F(RecordedTable, SkipsLinesThatDoNotParse)
{
    MountTable table;
    QString error;
    // Calls loadFile itself, since the fixture's load expects no skipped line. A line that does
    // not parse costs no more than itself: the load succeeds, the two good rows are kept and the
    // count is 1.
    ASSERT_TRUE(table.loadFile(testsupport::fixturePath(QStringLiteral("mountinfo/malformed.mountinfo")), options,
                               &error));
    EXPECT_EQ(table.skippedLines(), 1);
    EXPECT_EQ(mountPoints(table.entries()), (QStringList{"/", "/tmp"}));

    // The table still holds two rows when it is asked to read a file that is not there. The failed
    // load must empty it, so that a caller cannot go on with the rows of an earlier read.
    EXPECT_FALSE(table.loadFile(testsupport::fixturePath(QStringLiteral("mountinfo/missing.mountinfo")), options,
                                &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(table.isEmpty());
}

TEST(MountTable, DisplayNames)
{
    struct Case {
        QString label;
        QString mountPoint;
        QString name;
    };
    // A label goes before the folder name. Without one the last part of the path is used, and a
    // slash at the end does not matter: /mnt/data/ gives data. The root has no last part and stays
    // /, and an empty mount point gives an empty name.
    const Case cases[] = {
        {"", "/run/media/user/USB STICK", "USB STICK"},
        {"Backup Disc", "/media/user/disk", "Backup Disc"},
        {"", "/", "/"},
        {"", "/mnt/data/", "data"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        MountInfo m;
        m.label = c.label;
        m.mountPoint = c.mountPoint;
        EXPECT_EQ(m.displayName(), c.name) << c.mountPoint.toStdString();
    }
}

TEST(MountTable, SystemMountPoints)
{
    // Folder names count in full: /proc/sys/fs/binfmt_misc is inside /proc, /procedures is not.
    // /run belongs to the system except for /run/media and what lies below it, where desktops
    // mount removable drives. /run/mediax does not share that exception, although its name begins
    // the same way.
    const QPair<QString, bool> cases[] = {
        {"/proc", true},           {"/proc/sys/fs/binfmt_misc", true}, {"/procedures", false},
        {"/sys/fs/cgroup", true},  {"/dev/shm", true},                 {"/devices", false},
        {"/run", true},            {"/run/user/1000", true},           {"/run/media/user/STICK", false},
        {"/run/media", false},     {"/run/mediax", true},              {"/snap/core22/1", true},
        {"/media/user/x", false},  {"/", false},                       {"/mnt", false},
    };
    for (const auto& [path, system] : cases)
        EXPECT_EQ(MountTable::isSystemMountPoint(path), system) << path.toStdString();
}

TEST(MountTable, TheDiskImageToolsDecryptionMountsAreNoVolumes)
{
    // A folder crypt with an unlock. folder in it is what marks these mounts, under the cache
    // folder as well as under /tmp/state. Neither part is enough alone: unlock.notes outside crypt
    // and Photos inside crypt are volumes. The type alone does not decide either, as the gocryptfs
    // folder in the images recording is a volume.
    const struct {
        const char* mountPoint;
        const char* fsType;
        bool volume;
    } cases[] = {
        {"/home/ann/.cache/mellorin-vessora/hdiutil/crypt/unlock.Xy12Ab", "fuse.gocryptfs", false},
        {"/tmp/state/crypt/unlock.Q9", "fuse.gocryptfs", false},
        {"/home/ann/.cache/mellorin-vessora/hdiutil/volumes/Backup", "fuse.fuse2fs", true},
        {"/media/ann/unlock.notes", "ext4", true},
        {"/media/ann/crypt/Photos", "ext4", true},
    };
    for (const auto& c : cases) {
        MountInfo mount;
        mount.mountPoint = QString::fromLatin1(c.mountPoint);
        mount.fsType = QString::fromLatin1(c.fsType);
        EXPECT_EQ(MountTable::isVolume(mount), c.volume) << c.mountPoint;
    }
}

TEST(MountTable, ReadsTheLiveTable)
{
    MountTable table;
    QString error;
    // The default options, unlike the fixture's, ask for sizes, so the root entry must have them.
    ASSERT_TRUE(table.load(MountTable::ReadOptions(), &error)) << error.toStdString();
    const auto root = table.findByMountPoint(QStringLiteral("/"));
    ASSERT_TRUE(root.has_value());
    EXPECT_GE(root->mountId, 0);
    EXPECT_TRUE(root->sizesKnown);
    EXPECT_GT(root->totalBytes, 0u);
    // The search by mount point and the search by path must settle on the same entry for the root.
    EXPECT_EQ(table.findContaining(QStringLiteral("/"))->mountId, root->mountId);
}

// Mounts a labelled image through a loop device, and a tmpfs beside it, and checks one live read
// against other sources: the helper that made the image for its paths, blkid for the UUID and
// statvfs for the sizes.
TEST(MountTable, ShowsALoopMountedImage)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root";
    testsupport::ScopedLoopImage image(QStringLiteral("Backup Disc"), QStringLiteral("Backup Disc"));
    ASSERT_TRUE(image.isMounted());
    testsupport::ScopedTmpfs scratch;
    ASSERT_TRUE(scratch.isMounted());

    // Read after both mounts are made, as a table shows the mounts of the moment it was loaded.
    MountTable table;
    QString error;
    ASSERT_TRUE(table.load(MountTable::ReadOptions(), &error)) << error.toStdString();
    const auto found = table.findByMountPoint(image.mountPoint());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->fsType, QStringLiteral("ext4"));
    EXPECT_EQ(found->source, image.device());
    EXPECT_EQ(found->deviceName, image.deviceName());
    EXPECT_EQ(found->kind, DeviceKind::DiskImage);
    // The kernel gives the real path of a loop device's file, so the expected path has its
    // symbolic links resolved before the comparison.
    const QString imageFile = QFileInfo(image.imagePath()).canonicalFilePath();
    EXPECT_EQ(found->imagePath, imageFile);
    EXPECT_EQ(found->loopBackingFile, imageFile);
    EXPECT_EQ(found->label, QStringLiteral("Backup Disc"));
    EXPECT_EQ(found->displayName(), QStringLiteral("Backup Disc"));
    EXPECT_FALSE(found->readOnly);
    EXPECT_TRUE(found->writable);
    EXPECT_TRUE(MountTable::isVolume(*found));

    QByteArray uuid;
    // -p makes blkid read the device itself and not its cache, which may know nothing of a device
    // set up a moment ago. -o value prints the bare UUID with a line break, hence the trimming
    // below.
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("blkid"),
                                     {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("UUID"),
                                      QStringLiteral("-o"), QStringLiteral("value"), image.device()},
                                     &uuid));
    EXPECT_EQ(found->uuid, QString::fromLatin1(uuid.trimmed()));

    struct statvfs st = {};
    ASSERT_EQ(::statvfs(QFile::encodeName(image.mountPoint()).constData(), &st), 0);
    ASSERT_TRUE(found->sizesKnown);
    // statvfs counts blocks in units of f_frsize, so each size is a count times that, widened to
    // 64 bits before multiplying. f_bfree includes the blocks reserved for root and f_bavail does
    // not, which is why free and available bytes are checked apart.
    EXPECT_EQ(found->blockSize, st.f_frsize);
    EXPECT_EQ(found->totalBytes, quint64(st.f_blocks) * st.f_frsize);
    EXPECT_EQ(found->freeBytes, quint64(st.f_bfree) * st.f_frsize);
    EXPECT_EQ(found->availableBytes, quint64(st.f_bavail) * st.f_frsize);

    // The tmpfs is in the raw table, and among the volumes only when asked for.
    const auto tmp = table.findByMountPoint(scratch.path());
    ASSERT_TRUE(tmp.has_value());
    EXPECT_FALSE(mountPoints(table.volumes()).contains(scratch.path()));
    EXPECT_TRUE(mountPoints(table.volumes(true)).contains(scratch.path()));
    EXPECT_TRUE(mountPoints(table.volumes()).contains(image.mountPoint()));
}

// Mounts an image with fuse2fs, so there is no loop device to lead from the mount to its file. The
// entry must still be a disk image that knows its file, its label and its size.
TEST(MountTable, ShowsAFuseMountedImage)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root";
    const QString fuse2fs = QStandardPaths::findExecutable(QStringLiteral("fuse2fs"));
    // Both the program and the kernel's FUSE device are needed; containers often lack the second.
    if (fuse2fs.isEmpty() || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
        GTEST_SKIP() << "no fuse2fs";
    const testsupport::ScopedFuseImage image(QStringLiteral("Fuse Label"));
    ASSERT_TRUE(image.isMounted());
    const QString imageFile = image.imagePath();
    const QString mountPoint = image.mountPoint();

    MountTable table;
    QString error;
    ASSERT_TRUE(table.load(MountTable::ReadOptions(), &error)) << error.toStdString();
    const auto found = table.findByMountPoint(mountPoint);
    ASSERT_TRUE(found.has_value());
    // The rest of the type is left open: fuse.ext4 and fuse.fuse2fs both appear in the tests
    // above.
    EXPECT_TRUE(found->fsType.startsWith(QStringLiteral("fuse"))) << found->fsType.toStdString();
    EXPECT_EQ(found->kind, DeviceKind::DiskImage);
    // Both sides are resolved, so a symbolic link on the way to the file does not count as a
    // difference.
    EXPECT_EQ(QFileInfo(found->imagePath).canonicalFilePath(), QFileInfo(imageFile).canonicalFilePath());
    EXPECT_EQ(found->label, QStringLiteral("Fuse Label"));
    EXPECT_TRUE(found->sizesKnown);
    EXPECT_GT(found->totalBytes, 0u);
}
