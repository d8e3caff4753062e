/*
 * Tests the snapshots kept in a .qv-snapshots folder at the top of a btrfs volume: creating,
 * listing, finding and removing them. Name checks, folder paths and the answers on other file
 * systems need no root; the rest uses a fixture that mounts a fresh btrfs image. The common rule
 * is that only read-only snapshots directly in that folder count, and that neither a name nor a
 * link may lead out of it. Refusals are therefore checked twice, by the returned value and by what
 * is still on disk.
 */
#include "BtrfsSnapshots.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::BtrfsSnapshots;
using platform::SnapshotListing;

namespace {

// Gives each test a newly made, mounted volume with one file in it. Skipping inside SetUp() also
// keeps the test body from running, so tests can use the mount point without checking for root
// themselves.
class BtrfsVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root for a btrfs loop image";
        QString error;
        // Has to come before the image is mounted, so that the mount stays in the private
        // namespace and does not show up in the rest of the system.
        ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
        image = std::make_unique<testsupport::ScopedBtrfsImage>(QStringLiteral("SNAPS"));
        ASSERT_TRUE(image->isMounted());
        mount = image->mountPoint();
        ASSERT_TRUE(testsupport::writeFile(mount + QStringLiteral("/data/a.txt"), "alpha"));
    }

    // Joins without checking the name, so tests can also place things there that the class itself
    // would refuse to create.
    QString snapshotPath(const QString& name) const { return BtrfsSnapshots::snapshotFolder(mount) + '/' + name; }

    // Held by pointer because it can only be made once the namespace is entered; it is released
    // with the fixture after each test.
    std::unique_ptr<testsupport::ScopedBtrfsImage> image;
    QString mount;
};

} // namespace

TEST(BtrfsSnapshotsNames, OnlySinglePathComponentsAreNames)
{
    struct Case {
        QString name;
        bool valid;
    };
    // A name has to be one folder entry: blanks and colons are fine, a slash, a NUL and the two
    // dot names are not. 256 characters are one more than the 255 bytes Linux allows for an entry.
    const QList<Case> cases = {
        {QStringLiteral("com.tindralsoft.qv::ASRIncrementalClone::2024-03-03_14-05-09"), true},
        {QStringLiteral("with blank"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("../escape"), false},
        {QStringLiteral("nul") + QChar(0), false},
        {QString(256, QLatin1Char('x')), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BtrfsSnapshots::isValidName(c.name), c.valid) << c.name.toStdString();
}

TEST(BtrfsSnapshotsFolder, LiesInTheVolume)
{
    // A trailing slash on the mount point must not double the separator, and the root folder is
    // the case where the slash is all there is.
    EXPECT_EQ(BtrfsSnapshots::snapshotFolder(QStringLiteral("/media/u/Disk")), QStringLiteral("/media/u/Disk/.qv-snapshots"));
    EXPECT_EQ(BtrfsSnapshots::snapshotFolder(QStringLiteral("/media/u/Disk/")), QStringLiteral("/media/u/Disk/.qv-snapshots"));
    EXPECT_EQ(BtrfsSnapshots::snapshotFolder(QStringLiteral("/")), QStringLiteral("/.qv-snapshots"));
}

TEST(BtrfsSnapshotsListing, OtherFileSystemsListNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (BtrfsSnapshots::isBtrfs(dir.path()))
        GTEST_SKIP() << "the temporary folder is on btrfs";
    // Even a folder that looks like a snapshot folder is not read on another file system.
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/.qv-snapshots/fake")));
    const SnapshotListing listing = BtrfsSnapshots::list(dir.path());
    // Having no snapshots on another file system is a normal answer, not a failure. Only create()
    // reports an error there.
    EXPECT_TRUE(listing.ok);
    EXPECT_TRUE(listing.names.isEmpty());
    EXPECT_FALSE(BtrfsSnapshots::exists(dir.path(), QStringLiteral("fake")));
    QString error;
    EXPECT_FALSE(BtrfsSnapshots::create(dir.path(), QStringLiteral("x"), QString(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(BtrfsSnapshotsListing, AMissingMountPointFailsAtOpen)
{
    const SnapshotListing listing = BtrfsSnapshots::list(QStringLiteral("/nonexistent/mellorin/volume"));
    EXPECT_FALSE(listing.ok);
    // The listing names the call that failed, so callers can tell a volume that cannot be opened
    // from one whose snapshots cannot be listed.
    EXPECT_EQ(listing.errorFunction, QStringLiteral("open"));
    EXPECT_FALSE(listing.error.isEmpty());
}

TEST_F(BtrfsVolume, ListsTheReadOnlySnapshotsOfTheFolderOnly)
{
    EXPECT_TRUE(BtrfsSnapshots::list(mount).ok);
    EXPECT_TRUE(BtrfsSnapshots::list(mount).names.isEmpty()) << "no snapshot folder yet";

    const QString name = QStringLiteral("com.tindralsoft.qv::ASRIncrementalClone::2024-03-03_14-05-09");
    QString error;
    ASSERT_TRUE(BtrfsSnapshots::create(mount, name, QString(), &error)) << error.toStdString();
    // A writable snapshot, a plain folder and a file beside it are not snapshots of ours.
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("btrfs"), {QStringLiteral("subvolume"), QStringLiteral("snapshot"),
                                                               mount, snapshotPath(QStringLiteral("writable"))}));
    ASSERT_TRUE(QDir().mkpath(snapshotPath(QStringLiteral("plain folder"))));
    ASSERT_TRUE(testsupport::writeFile(snapshotPath(QStringLiteral("file")), "x"));

    const SnapshotListing listing = BtrfsSnapshots::list(mount);
    ASSERT_TRUE(listing.ok) << listing.error.toStdString();
    EXPECT_EQ(listing.names, QStringList{name});
    EXPECT_TRUE(BtrfsSnapshots::exists(mount, name));
    EXPECT_FALSE(BtrfsSnapshots::exists(mount, QStringLiteral("writable")));
    EXPECT_FALSE(BtrfsSnapshots::exists(mount, QStringLiteral("plain folder")));

    // The snapshot holds the volume as it was, and cannot be written.
    EXPECT_EQ(testsupport::readFile(snapshotPath(name) + QStringLiteral("/data/a.txt")), QByteArray("alpha"));
    QFile inside(snapshotPath(name) + QStringLiteral("/data/new.txt"));
    // The test runs as root, whom permission bits would not stop; the refusal comes from the
    // read-only flag of the snapshot.
    EXPECT_FALSE(inside.open(QIODevice::WriteOnly));
    // Made by us, the folder is ours alone.
    EXPECT_EQ(QFile::permissions(BtrfsSnapshots::snapshotFolder(mount)) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

TEST_F(BtrfsVolume, ListsEveryEntryHoweverManyThereAre)
{
    // Far more names than one 2048-byte answer of the original listing call could carry.
    QStringList made;
    // Each name is 60 characters long, so 40 of them need 2400 bytes even without any entry
    // headers.
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("com.tindralsoft.qv::ASRIncrementalClone::2024-03-03_14-%1-00")
                                 .arg(i, 2, 10, QLatin1Char('0'));
        QString error;
        ASSERT_TRUE(BtrfsSnapshots::create(mount, name, QString(), &error)) << error.toStdString();
        made << name;
    }
    const SnapshotListing listing = BtrfsSnapshots::list(mount);
    ASSERT_TRUE(listing.ok);
    // The order is compared as well. The number is padded to two digits, so sorting by name gives
    // the order of creation: 02 comes before 10, where a bare 2 would come after it.
    EXPECT_EQ(listing.names, made);
}

TEST_F(BtrfsVolume, CreateRefusesBadNamesAndNamesInUse)
{
    QString error;
    EXPECT_FALSE(BtrfsSnapshots::create(mount, QStringLiteral("../outside"), QString(), &error));
    EXPECT_FALSE(BtrfsSnapshots::create(mount, QStringLiteral(".."), QString(), &error));
    // From the snapshot folder, "../outside" would land right here at the top of the volume.
    EXPECT_FALSE(QFileInfo::exists(mount + QStringLiteral("/outside")));
    ASSERT_TRUE(BtrfsSnapshots::create(mount, QStringLiteral("one"), QString(), &error)) << error.toStdString();
    // The first "one" is a valid snapshot by now, so the name being taken is the only reason to
    // refuse.
    EXPECT_FALSE(BtrfsSnapshots::create(mount, QStringLiteral("one"), QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(BtrfsSnapshots::create(QStringLiteral("relative/path"), QStringLiteral("two"), QString(), &error));
}

TEST_F(BtrfsVolume, RemoveDeletesReadOnlySnapshotsAndNothingElse)
{
    QString error;
    ASSERT_TRUE(BtrfsSnapshots::create(mount, QStringLiteral("old"), QString(), &error)) << error.toStdString();
    ASSERT_TRUE(QDir().mkpath(snapshotPath(QStringLiteral("plain"))));
    ASSERT_TRUE(testsupport::writeFile(snapshotPath(QStringLiteral("plain")) + QStringLiteral("/keep.txt"), "k"));

    // The name is valid and the entry exists, so it is refused for what it is: an ordinary folder,
    // whose content must survive.
    EXPECT_FALSE(BtrfsSnapshots::remove(mount, QStringLiteral("plain"), &error));
    EXPECT_TRUE(QFileInfo::exists(snapshotPath(QStringLiteral("plain")) + QStringLiteral("/keep.txt")));
    // From the snapshot folder this would reach the volume's own data folder, which does exist, so
    // only the name check stands between the call and a.txt.
    EXPECT_FALSE(BtrfsSnapshots::remove(mount, QStringLiteral("../data"), &error));
    EXPECT_TRUE(QFileInfo::exists(mount + QStringLiteral("/data/a.txt")));

    EXPECT_TRUE(BtrfsSnapshots::remove(mount, QStringLiteral("old"), &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(snapshotPath(QStringLiteral("old"))));
    EXPECT_TRUE(BtrfsSnapshots::list(mount).names.isEmpty());
}

TEST_F(BtrfsVolume, ASymbolicLinkInPlaceOfTheFolderIsNeverFollowed)
{
    QString error;
    ASSERT_TRUE(QDir().mkpath(mount + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(BtrfsSnapshots::create(mount, QStringLiteral("real"), QString(), &error)) << error.toStdString();
    // Move the real snapshot folder aside and plant a link to it.
    ASSERT_TRUE(QDir().rename(BtrfsSnapshots::snapshotFolder(mount), mount + QStringLiteral("/elsewhere/snaps")));
    ASSERT_TRUE(QFile::link(mount + QStringLiteral("/elsewhere/snaps"), BtrfsSnapshots::snapshotFolder(mount)));

    const SnapshotListing listing = BtrfsSnapshots::list(mount);
    EXPECT_FALSE(listing.ok);
    // The volume itself opens, so the failure is reported for the listing step and not as "open".
    EXPECT_EQ(listing.errorFunction, QStringLiteral("fs_snapshot_list"));
    EXPECT_FALSE(BtrfsSnapshots::exists(mount, QStringLiteral("real")));
    EXPECT_FALSE(BtrfsSnapshots::remove(mount, QStringLiteral("real"), &error));
    // Looked up by its true location and not through the link, which proves that the refused
    // removal left the content untouched.
    EXPECT_TRUE(QFileInfo::exists(mount + QStringLiteral("/elsewhere/snaps/real/data/a.txt")));
    EXPECT_FALSE(BtrfsSnapshots::create(mount, QStringLiteral("new"), QString(), &error));
}
