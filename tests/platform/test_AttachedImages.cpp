/*
 * Checks the record of attached disk images: how it is saved to and loaded from a state folder,
 * how single entries are validated, and how entries are compared with a mount table to tell live
 * from stale. The tests start from one complete loop entry and change a few fields, so a refusal
 * can be traced to the field that was changed. Mount tables are built by hand, so nothing is
 * mounted and no root is needed. The last test covers the lock on the state folder.
 */
#include "platform/AttachedImages.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::AttachedImage;
using platform::AttachedImages;
using platform::ImageMountRecord;
using platform::MountInfo;
using platform::MountTable;

namespace {

// A fully filled entry for a loop mount, used as the baseline. Liveness cases depend on three of
// its values: device /dev/loop3, the mount point and mount id 42. Changing one of them here means
// changing the tables below as well.
AttachedImage loopImage()
{
    AttachedImage image;
    image.imagePath = QStringLiteral("/data/Backup.sparsebundle");
    image.canonicalPath = image.imagePath;
    image.volumeName = QStringLiteral("Backup");
    image.contentHint = QStringLiteral("Apple_HFS");
    image.mount.kind = ImageMountRecord::Kind::Loop;
    image.mount.device = QStringLiteral("/dev/loop3");
    image.mount.mountPoint = QStringLiteral("/run/x/volumes/AbC123/Backup");
    image.imageFile = QStringLiteral("/data/Backup.sparsebundle/image.ext4");
    image.createdFolders = {image.mount.mountPoint, QStringLiteral("/run/x/volumes/AbC123")};
    image.mountId = 42;
    image.attachedAt = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    return image;
}

// Sets just the four fields the liveness cases vary; the others keep the defaults of MountInfo.
MountInfo mountOf(int id, const QString& source, const QString& mountPoint, const QString& fsType)
{
    MountInfo mount;
    mount.mountId = id;
    mount.source = source;
    mount.mountPoint = mountPoint;
    mount.fsType = fsType;
    return mount;
}

} // namespace

TEST(AttachedImages, RecordRoundTripsThroughThePrivateStateFolder)
{
    QTemporaryDir dir;
    // Neither "state" nor "hdiutil" exists yet, so prepare() has to create the parent too.
    AttachedImages state(dir.filePath(QStringLiteral("state/hdiutil")));
    QString error;
    ASSERT_TRUE(state.prepare(&error)) << error.toStdString();
    for (const QString& folder : {state.stateFolder(), state.cryptFolder(), state.volumesFolder()}) {
        struct stat st {};
        // lstat does not follow links, so a link standing in for one of the folders would be
        // judged by its own mode and not by that of its target.
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
    }
    AttachedImage fuse = loopImage();
    fuse.mount.kind = ImageMountRecord::Kind::Fuse;
    // A FUSE mount has no block device; the process id and its start time are recorded instead.
    // Together they identify the process even if the id is reused later.
    fuse.mount.device.clear();
    fuse.mount.fusePid = 4321;
    fuse.mount.fuseStartTime = 987654321;
    fuse.encrypted = true;
    fuse.plainFolder = QStringLiteral("/run/x/crypt/unlock.Zz9");
    ASSERT_TRUE(state.save({loopImage(), fuse}, &error)) << error.toStdString();
    QList<AttachedImage> read;
    ASSERT_TRUE(state.load(&read, &error)) << error.toStdString();
    ASSERT_EQ(read.size(), 2);
    // Entries are compared in their variant form, so a field that toVariant() leaves out would not
    // be noticed here.
    EXPECT_EQ(read.at(0).toVariant(), loopImage().toVariant());
    EXPECT_EQ(read.at(1).toVariant(), fuse.toVariant());
}

TEST(AttachedImages, AnUnreadableRecordIsReportedAndKept)
{
    QTemporaryDir dir;
    AttachedImages state(dir.path());
    ASSERT_TRUE(testsupport::writeFile(state.stateFile(), "not a property list"));
    QList<AttachedImage> read;
    QString error;
    EXPECT_FALSE(state.load(&read, &error));
    EXPECT_TRUE(error.contains(state.stateFile()));
    // A failed load must not reset the file: the bytes are the same afterwards.
    EXPECT_EQ(testsupport::readFile(state.stateFile()), "not a property list");
    // A missing record is an empty one.
    AttachedImages fresh(dir.filePath(QStringLiteral("fresh")));
    EXPECT_TRUE(fresh.load(&read, &error));
    EXPECT_TRUE(read.isEmpty());
}

TEST(AttachedImages, EntriesWithRelativePathsAreDropped)
{
    AttachedImage image = loopImage();
    QVariantMap map = image.toVariant();
    map.insert(QStringLiteral("mount-point"), QStringLiteral("relative/mount"));
    EXPECT_FALSE(AttachedImage::fromVariant(map, &image));
    // The map is rebuilt from the baseline, so the unknown kind "nbd" is the only reason left for
    // the second refusal.
    map = loopImage().toVariant();
    map.insert(QStringLiteral("mount-kind"), QStringLiteral("nbd"));
    EXPECT_FALSE(AttachedImage::fromVariant(map, &image));
}

TEST(AttachedImages, AnEntryIsLiveOnlyWhileMountedAsRecorded)
{
    const AttachedImage loop = loopImage();
    AttachedImage fuse = loopImage();
    fuse.mount.kind = ImageMountRecord::Kind::Fuse;
    // No mount id is recorded for this entry, and the FUSE case with id 9 still counts as live:
    // without an id, the source file and a fuse type decide.
    fuse.mountId = -1;
    const QString mp = loop.mount.mountPoint;
    struct Case {
        const char* name;
        AttachedImage image;
        QList<MountInfo> table;
        bool live;
    };
    // Each dead case with a mount differs from its live one in a single value. "mounted anew"
    // keeps device and mount point but has id 77 where 42 was recorded, so a later mount at the
    // same place is not mistaken for the recorded one.
    const Case cases[] = {
        {"loop mounted", loop, {mountOf(42, QStringLiteral("/dev/loop3"), mp, QStringLiteral("ext4"))}, true},
        {"nothing mounted", loop, {}, false},
        {"another device there", loop, {mountOf(42, QStringLiteral("/dev/loop4"), mp, QStringLiteral("ext4"))}, false},
        {"mounted anew", loop, {mountOf(77, QStringLiteral("/dev/loop3"), mp, QStringLiteral("ext4"))}, false},
        {"fuse mounted", fuse, {mountOf(9, fuse.imageFile, mp, QStringLiteral("fuse.ext4"))}, true},
        {"fuse of another file", fuse, {mountOf(9, QStringLiteral("/x/image.ext4"), mp, QStringLiteral("fuse.ext4"))}, false},
        {"not fuse", fuse, {mountOf(9, fuse.imageFile, mp, QStringLiteral("ext4"))}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttachedImages::isLive(c.image, MountTable(c.table)), c.live) << c.name;

    QList<AttachedImage> live;
    QList<AttachedImage> stale;
    // Both entries share the mount point, but the table's single row has a loop device and type
    // ext4. It therefore matches the loop entry and leaves the FUSE one stale.
    AttachedImages::split({loop, fuse}, MountTable({mountOf(42, QStringLiteral("/dev/loop3"), mp, QStringLiteral("ext4"))}),
                          &live, &stale);
    ASSERT_EQ(live.size(), 1);
    ASSERT_EQ(stale.size(), 1);
    EXPECT_EQ(stale.first().mount.kind, ImageMountRecord::Kind::Fuse);
}

TEST(AttachedImages, TheLockIsExclusive)
{
    QTemporaryDir dir;
    AttachedImages state(dir.path());
    {
        AttachedImages::Lock first;
        ASSERT_TRUE(state.lock(&first, false));
        AttachedImages::Lock second;
        // POSIX record locks belong to the process and would let this second holder in, so the
        // lock must be of a kind that conflicts between two holders in one process.
        EXPECT_FALSE(state.lock(&second, false)) << "a second holder, even in the same process";
    }
    // The inner scope has ended, and the destructor of the first holder is what gave the lock
    // back.
    AttachedImages::Lock afterwards;
    EXPECT_TRUE(state.lock(&afterwards, false)) << "released with its holder";
}
