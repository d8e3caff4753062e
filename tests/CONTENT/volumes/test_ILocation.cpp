/*
 * Checks how a location object stores, copies, compares and resolves the place of a volume plus a
 * path below it. Each test builds locations through ILocation::create, fills them with setters or
 * from a volume record, and reads the result back through the getters. Volume data comes from a
 * fake source that the fixture holds for the length of a test, so no test depends on the drives of
 * the machine. Tests that need real folders create temporary directories and enter their paths in
 * the fake source. Most rules are written as tables of rows, with a fresh location for nearly
 * every row so that no state carries over.
 */
#include "ILocation.h"
#include "LocationTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using locationtest::FakeDiskImage;
using locationtest::FakeVolumeSource;
using locationtest::ScopedVolumeSource;
using locationtest::volumeItem;

namespace {

// Gives each test its own fake volume source. Tests change its items, versions and disk answers
// through the shared pointer while it is in use, and later queries see the change.
class LocationTest : public ::testing::Test {
protected:
    // Must stay declared before installed: members are initialized in declaration order, and
    // installed is built from this pointer.
    std::shared_ptr<FakeVolumeSource> source = std::make_shared<FakeVolumeSource>();
    ScopedVolumeSource installed{source};
};

} // namespace

TEST_F(LocationTest, NewLocationHasTheInitialValues)
{
    const ILocationPtr location = ILocation::create();
    EXPECT_EQ(location->getDeviceType(), ldtNone);
    EXPECT_TRUE(location->isActive());
    EXPECT_TRUE(location->isWritable());
    EXPECT_TRUE(location->isVisible());
    EXPECT_EQ(location->getTag(), -1);
    // The group size starts at -1, which stands for not computed, while the plain used size starts
    // at 0. Code that reads the group size has to expect the negative value.
    EXPECT_EQ(location->getGroupUsedSizeMB(), -1);
    EXPECT_EQ(location->getUsedSizeMB(), 0);
    EXPECT_FALSE(location->isEmpty());
    EXPECT_FALSE(location->isAutomount());
    EXPECT_FALSE(location->isRemovable());
    EXPECT_FALSE(location->isGrouped());
    EXPECT_FALSE(location->isBDI());
    EXPECT_EQ(location->getFlags(), 0u);
    EXPECT_EQ(location->getRole(), 0);
    EXPECT_EQ(location->getFreeMB(), 0u);
    EXPECT_EQ(location->systemVersion(), 0);
    EXPECT_TRUE(location->getDisplayName().isEmpty());
    // The display name starts as an empty but non-null text, unlike the four texts below it, which
    // are null. After clear() it is null too, so isNull() on the name tells the two states apart.
    EXPECT_FALSE(location->getDisplayName().isNull());
    EXPECT_TRUE(location->getMountPoint().isNull());
    EXPECT_TRUE(location->getURLStr().isNull());
    EXPECT_TRUE(location->getPathFromMountPoint().isNull());
    EXPECT_TRUE(location->getVolumeUUID().isNull());
    // A new location is broken but not empty. A cleared one is the reverse, empty but not broken,
    // so neither mark can be derived from the other.
    EXPECT_TRUE(location->isBroken());
}

// Fills the location with values that differ from the cleared ones before clearing it, so that a
// field clear() forgets would show up. The second half pins what survives, which callers may rely
// on when they reuse an object.
TEST_F(LocationTest, ClearResetsSomeFieldsAndKeepsOthers)
{
    LocationVolumeItem item = volumeItem(QStringLiteral("Data"), QStringLiteral("/media/u/Data"), QStringLiteral("sdb1"),
                                         LocationVolumeItem::kKindUSB, LocationVolumeItem::kRoleData);
    item.volumeUUID = QStringLiteral("0A1B-2C3D");
    item.fsType = LocationVolumeItem::kFSAPFS;
    item.groupPartner = QStringLiteral("sdb2");
    item.groupUUID = QStringLiteral("G-1");
    item.flags = LocationVolumeItem::kFlagMontereyGroup;
    item.osVersion = {120301, 0, 0};
    const ILocationPtr location = ILocation::create();
    location->setupFromVBI(item);
    location->setPathFromMountPoint(QStringLiteral("/Images/A.sparsebundle"));
    location->setAutomount(true);
    location->setTag(4);
    location->addFlag(lfUnmountAfterRun);
    location->setDataVersion(9);
    // Without a disk image at this point the later checks that the image is gone would pass for
    // nothing, so the test stops here if the path did not produce one.
    ASSERT_TRUE(location->isBDI());

    location->clear();

    EXPECT_TRUE(location->isEmpty());
    // The cleared type is ldtFixed, not the ldtNone of a new location. This is also why a cleared
    // location does not count as broken.
    EXPECT_EQ(location->getDeviceType(), ldtFixed); // not -1
    EXPECT_TRUE(location->getDisplayName().isNull());
    EXPECT_TRUE(location->getMountPoint().isNull());
    EXPECT_TRUE(location->getURLStr().isNull());
    EXPECT_TRUE(location->getPathFromMountPoint().isNull());
    EXPECT_TRUE(location->getBSDName().isNull());
    EXPECT_TRUE(location->getGroupVolumeUUID().isNull());
    EXPECT_EQ(location->getFreeMB(), 0u);
    EXPECT_FALSE(location->isWritable());
    EXPECT_FALSE(location->isRemovable());
    EXPECT_FALSE(location->isLocal());
    EXPECT_FALSE(location->isDirectAccess());
    EXPECT_FALSE(location->isAutomount());
    EXPECT_FALSE(location->isGrouped());
    EXPECT_FALSE(location->isBDI());
    EXPECT_EQ(location->getBDI(), nullptr);
    EXPECT_EQ(location->getFlags(), 0u);
    EXPECT_EQ(location->getTag(), -1);
    EXPECT_EQ(location->getUsedSizeMB(), 0);
    // The group size goes back to -1, not to 0, so a cleared location reads as not computed again.
    EXPECT_EQ(location->getGroupUsedSizeMB(), -1);
    EXPECT_EQ(location->systemVersion(), 0);
    // Kept.
    EXPECT_EQ(location->getVolumeUUID(), QStringLiteral("0A1B-2C3D"));
    EXPECT_EQ(location->getRole(), LocationVolumeItem::kRoleData);
    EXPECT_TRUE(location->isActive());
    // No line of this test sets a size. The 1000 arrives with the record built by volumeItem, as
    // do the 400 MB free in the copy test, so changing that helper's defaults breaks both.
    EXPECT_EQ(location->getFullMB(), 1000u);
    EXPECT_EQ(location->volumeFS(), LocationVolumeItem::kFSAPFS);
    EXPECT_EQ(location->getDataVersion(), 9);
    EXPECT_TRUE(location->isBootable());
}

// Setting the URL also decides the empty mark: no URL, null or "", means empty, but a disc
// location stays non-empty because it can be valid without one.
TEST_F(LocationTest, EmptyURLMarksTheLocationEmptyExceptForDiscs)
{
    struct Row {
        qint32 type;
        QString url;
        bool empty;
    };
    const Row rows[] = {
        {ldtNone, QString(), true},
        {ldtFixed, QStringLiteral(""), true},
        {ldtNetworkURL, QString(), true},
        {ldtCDDVD, QString(), false},
        {ldtCDDVD, QStringLiteral(""), false},
        {ldtFixed, QStringLiteral("file:///media/u/A/"), false},
        {ldtCDDVD, QStringLiteral("file:///media/cdrom/"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const ILocationPtr location = ILocation::create();
        // The type has to be set before the URL, since setURLStr looks at the type when it decides
        // the empty mark.
        location->setDeviceType(row.type);
        // Starts from the opposite of the expected answer, so setURLStr must really write the mark
        // in both directions. For a disc without URL the mark goes from true to false.
        location->setEmpty(!row.empty);
        location->setURLStr(row.url);
        EXPECT_EQ(location->isEmpty(), row.empty);
    }
}

// The getters turn a stored "" into a null text, so callers can test for a missing value with
// isNull() alone, whichever kind of empty text was set.
TEST_F(LocationTest, StringGettersAnswerNoneForEmptyTexts)
{
    const ILocationPtr location = ILocation::create();
    location->setMountPoint(QStringLiteral(""));
    location->setURLStr(QStringLiteral(""));
    location->setPathFromMountPoint(QStringLiteral(""));
    location->setVolumeUUID(QStringLiteral(""));
    EXPECT_TRUE(location->getMountPoint().isNull());
    EXPECT_TRUE(location->getURLStr().isNull());
    EXPECT_TRUE(location->getPathFromMountPoint().isNull());
    EXPECT_TRUE(location->getVolumeUUID().isNull());
}

// The setter takes a signed number and the getter returns an unsigned one. Without the clamp, -1
// would come back as 2^64 - 1 and look like a huge amount of free space.
TEST_F(LocationTest, NegativeFreeSpaceIsStoredAsZero)
{
    const ILocationPtr location = ILocation::create();
    const std::pair<qint64, quint64> rows[] = {{-1, 0}, {-500000, 0}, {0, 0}, {42, 42}};
    for (const auto& [given, stored] : rows) {
        location->setFreeMB(given);
        EXPECT_EQ(location->getFreeMB(), stored) << given;
    }
}

// The last component of the path decides whether the location is a disk image, and setting the
// path creates or drops the image object at once.
TEST_F(LocationTest, SparseBundlePathGivesTheLocationItsOwnDiskImage)
{
    struct Row {
        QString path;
        bool bdi;
        QString fileName;
        QString name;
    };
    // A trailing slash is ignored, and only the last suffix is cut: "My.Disk.sparsebundle" gives
    // the name "My.Disk". A component named just "sparsebundle" has no such suffix, and a bundle
    // further up the path, as in "/Images/Backup.sparsebundle/inner", does not count.
    const Row rows[] = {
        {QStringLiteral("/Images/Backup.sparsebundle"), true, QStringLiteral("Backup.sparsebundle"), QStringLiteral("Backup")},
        {QStringLiteral("Backup.sparsebundle/"), true, QStringLiteral("Backup.sparsebundle"), QStringLiteral("Backup")},
        {QStringLiteral("/a/My.Disk.sparsebundle"), true, QStringLiteral("My.Disk.sparsebundle"), QStringLiteral("My.Disk")},
        {QStringLiteral("/Images/Backup.dmg"), false, QString(), QString()},
        {QStringLiteral("/Images/sparsebundle"), false, QString(), QString()},
        {QStringLiteral("/Images/Backup.sparsebundle/inner"), false, QString(), QString()},
        {QString(), false, QString(), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const ILocationPtr location = ILocation::create();
        location->setPathFromMountPoint(row.path);
        EXPECT_EQ(location->isBDI(), row.bdi);
        // The flag and the pointer must agree, because callers may check isBDI() and then use
        // getBDI() without a null test.
        EXPECT_EQ(location->getBDI() != nullptr, row.bdi);
        if (row.bdi) {
            EXPECT_EQ(location->getBDIFileName(), row.fileName);
            EXPECT_EQ(location->getBDI()->name(), row.name);
            EXPECT_FALSE(location->getBDI()->isEncrypted());
        }
        // Another path drops the image.
        location->setPathFromMountPoint(QStringLiteral("/Folder"));
        EXPECT_FALSE(location->isBDI());
        EXPECT_EQ(location->getBDI(), nullptr);
    }
}

// A copy carries over identity, paths, state and flags, but not the details that come from the
// volume record, such as the full size, device name, grouping and system version. Code that needs
// those on a copy has to fill them again.
TEST_F(LocationTest, CopyTakesTheVolumeAndStateButNotTheTableDetails)
{
    LocationVolumeItem item = volumeItem(QStringLiteral("Backup"), QStringLiteral("/media/u/Backup"), QStringLiteral("sdc1"),
                                         LocationVolumeItem::kKindUSB, LocationVolumeItem::kRoleSystem);
    item.volumeUUID = QStringLiteral("UUID-1");
    item.fsType = LocationVolumeItem::kFSAPFS;
    item.groupPartner = QStringLiteral("sdc2");
    item.groupUUID = QStringLiteral("GROUP");
    item.flags = LocationVolumeItem::kFlagBigSurGroup;
    item.vendorModel = QStringLiteral("Acme Drive");
    item.osVersion = {110401, 0, 0};
    // The second record has the device name sdc2 that groupPartner refers to, so both halves of
    // the volume group are present in the source.
    source->items = {item, volumeItem(QStringLiteral("Data"), QStringLiteral("/media/u/Data"), QStringLiteral("sdc2"))};
    const ILocationPtr original = ILocation::create();
    original->setupFromVBI(item);
    original->setPathFromMountPoint(QStringLiteral("/Images/X.sparsebundle"));
    original->setAutomount(true);
    original->setTag(3);
    original->addFlag(lfUnmountAfterRun);

    const ILocationPtr copy = ILocation::createCopy(*original);
    EXPECT_EQ(copy->getDisplayName(), QStringLiteral("Backup"));
    EXPECT_EQ(copy->getMountPoint(), QStringLiteral("/media/u/Backup"));
    EXPECT_EQ(copy->getURLStr(), original->getURLStr());
    EXPECT_EQ(copy->getPathFromMountPoint(), QStringLiteral("/Images/X.sparsebundle"));
    EXPECT_TRUE(copy->isBDI());
    // The copy builds a separate image object. With a shared one, a change to the image of either
    // location would reach the other.
    EXPECT_NE(copy->getBDI(), original->getBDI()); // its own image object
    EXPECT_EQ(copy->getFreeMB(), 400u);
    EXPECT_TRUE(copy->isWritable());
    EXPECT_TRUE(copy->isRemovable());
    EXPECT_TRUE(copy->isLocal());
    EXPECT_FALSE(copy->isDirectAccess());
    EXPECT_TRUE(copy->isAutomount());
    EXPECT_TRUE(copy->isActive());
    EXPECT_EQ(copy->getVolumeUUID(), QStringLiteral("UUID-1"));
    // Compared with the original and not with lfUnmountAfterRun alone, so any flag that came in
    // through setupFromVBI is covered as well.
    EXPECT_EQ(copy->getFlags(), original->getFlags());
    EXPECT_EQ(copy->getDeviceType(), ldtUSB);
    EXPECT_EQ(copy->isEmpty(), original->isEmpty());
    EXPECT_EQ(copy->getTag(), 3);
    EXPECT_EQ(copy->volumeFS(), LocationVolumeItem::kFSAPFS);
    EXPECT_EQ(copy->getRole(), LocationVolumeItem::kRoleSystem);
    // Not copied.
    EXPECT_EQ(copy->getFullMB(), 0u);
    EXPECT_TRUE(copy->getBSDName().isEmpty());
    // The grouping is lost even though the original was set up from a record with a group partner.
    // As system versions from 10.15 on need a grouped volume, a bare copy may answer isSystem()
    // differently from its original.
    EXPECT_FALSE(copy->isGrouped());
    EXPECT_TRUE(copy->getGroupVolumeUUID().isEmpty());
    EXPECT_EQ(copy->getUsedSizeMB(), 0);
    EXPECT_EQ(copy->getGroupUsedSizeMB(), -1);
    EXPECT_TRUE(copy->userDevice().isEmpty());
    EXPECT_EQ(copy->systemVersion(), 0);
}

// Filling an existing location overwrites its volume data but leaves its flags alone, unlike
// createCopy, which takes the flags too. Path and automount are each governed by their own switch.
TEST_F(LocationTest, FillFromLocationCopiesPathAndAutomountOnlyWhenAsked)
{
    const ILocationPtr from = ILocation::create();
    from->setDisplayName(QStringLiteral("Share"));
    from->setMountPoint(QStringLiteral("/media/u/Share"));
    from->setURLStr(QStringLiteral("smb://server/Share"));
    from->setPathFromMountPoint(QStringLiteral("/Projects"));
    from->setDeviceType(ldtNetworkURL);
    from->setAutomount(true);
    from->setVolumeUUID(QStringLiteral("U"));
    from->setTag(7);
    from->setFlags(lfMountedByProgram);
    // New locations are active, so only an inactive origin can show that this state is taken over.
    from->setActive(false);

    struct Row {
        bool copyPath;
        bool copyAutomount;
    };
    // Runs all four combinations of the switches, which shows that neither one affects the other.
    // With {true, false} the path becomes "/Projects" while automount stays false.
    for (const Row row : {Row{false, false}, Row{true, false}, Row{false, true}, Row{true, true}}) {
        SCOPED_TRACE(testing::Message() << row.copyPath << row.copyAutomount);
        const ILocationPtr into = ILocation::create();
        // The target gets a path and a flag of its own, so a value that was kept can be told from
        // one that was never set.
        into->setPathFromMountPoint(QStringLiteral("/Mine"));
        into->setFlags(lfOwnersWereOn);
        into->fillFromLocationCopyPathCopyAutomount(from.get(), row.copyPath, row.copyAutomount);
        EXPECT_EQ(into->getDisplayName(), QStringLiteral("Share"));
        EXPECT_EQ(into->getMountPoint(), QStringLiteral("/media/u/Share"));
        EXPECT_EQ(into->getURLStr(), QStringLiteral("smb://server/Share"));
        EXPECT_EQ(into->getDeviceType(), ldtNetworkURL);
        EXPECT_EQ(into->getVolumeUUID(), QStringLiteral("U"));
        EXPECT_EQ(into->getTag(), 7);
        EXPECT_FALSE(into->isActive());
        EXPECT_EQ(into->getFlags(), quint64(lfOwnersWereOn)); // flags are not copied
        EXPECT_EQ(into->getPathFromMountPoint(), row.copyPath ? QStringLiteral("/Projects") : QStringLiteral("/Mine"));
        EXPECT_EQ(into->isAutomount(), row.copyAutomount);
    }

    const ILocationPtr untouched = ILocation::create();
    untouched->setDisplayName(QStringLiteral("Keep"));
    // A null origin is ignored as a whole, even with both switches on, and the target keeps its
    // values.
    untouched->fillFromLocationCopyPathCopyAutomount(nullptr, true, true);
    EXPECT_EQ(untouched->getDisplayName(), QStringLiteral("Keep"));
}

namespace {

// One side of a comparison, in the order the table rows list their values. A row may give "" or a
// null text for a missing value, and both must compare alike.
struct Side {
    qint32 type;
    QString uuid;
    QString mountPoint;
    QString name;
    QString path;
    QString url;
};

// Builds a location through the public setters. The type goes in before the URL because setURLStr
// depends on it for the empty mark.
ILocationPtr makeLocation(const Side& side)
{
    const ILocationPtr location = ILocation::create();
    location->setDeviceType(side.type);
    location->setVolumeUUID(side.uuid);
    location->setMountPoint(side.mountPoint);
    location->setDisplayName(side.name);
    location->setPathFromMountPoint(side.path);
    location->setURLStr(side.url);
    return location;
}

} // namespace

// Covers two comparisons: isEqualToLocation asks for the same volume and the same path,
// isEqualToLocationVolume for the volume only. How the volume is recognized depends on the device
// type.
TEST_F(LocationTest, EqualLocationsNameTheSameVolumeAndPath)
{
    const QString a = QStringLiteral("/media/u/A");
    const QString b = QStringLiteral("/media/u/B");
    struct Row {
        const char* what;
        Side left;
        Side right;
        bool place;  // isEqualToLocation
        bool volume; // isEqualToLocationVolume
    };
    // For fixed and USB volumes two UUIDs decide, ignoring case, and the mount point counts only
    // if a UUID is missing: "U1" against "" at the same mount point is equal in spite of the names
    // A and X. Cloud, disc and untyped locations go by display name, even where disc UUIDs differ.
    const Row rows[] = {
        {"same UUID, same path", {ldtFixed, "U1", a, "A", "/p", ""}, {ldtFixed, "U1", b, "B", "/p", ""}, true, true},
        {"UUIDs differ in case only", {ldtUSB, "ab-cd", a, "A", "/p", ""}, {ldtUSB, "AB-CD", a, "A", "/p", ""}, true, true},
        {"same UUID, other path", {ldtFixed, "U1", a, "A", "/p", ""}, {ldtFixed, "U1", a, "A", "/q", ""}, false, true},
        {"other UUID, same mount point", {ldtUSB, "U1", a, "A", "/p", ""}, {ldtUSB, "U2", a, "A", "/p", ""}, false, false},
        {"one UUID missing: mount points", {ldtFixed, "U1", a, "A", "/p", ""}, {ldtFixed, "", a, "X", "/p", ""}, true, true},
        {"no UUIDs, other mount points", {ldtFixed, "", a, "A", "/p", ""}, {ldtFixed, "", b, "A", "/p", ""}, false, false},
        {"missing path counts as empty", {ldtFixed, "U1", a, "A", "", ""}, {ldtFixed, "U1", a, "A", QString(), ""}, true, true},
        {"disk image by UUID", {ldtDiskImage, "U1", a, "A", "/p", ""}, {ldtDiskImage, "U1", b, "B", "/p", ""}, true, false},
        {"disk image volume by name", {ldtDiskImage, "U1", a, "A", "/p", ""}, {ldtDiskImage, "U2", b, "A", "/p", ""}, false, true},
        {"cloud by display name", {ldtCloud, "", a, "Drive", "/p", ""}, {ldtCloud, "", b, "Drive", "/p", ""}, true, true},
        {"cloud, other name", {ldtCloud, "", a, "Drive", "/p", ""}, {ldtCloud, "", a, "Box", "/p", ""}, false, false},
        {"new location by display name", {ldtNone, "", a, "A", "/p", ""}, {ldtNone, "", b, "A", "/p", ""}, true, true},
        {"CD by display name", {ldtCDDVD, "U1", a, "Disc", "", ""}, {ldtCDDVD, "U2", b, "Disc", "", ""}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ILocationPtr left = makeLocation(row.left);
        const ILocationPtr right = makeLocation(row.right);
        // The answers can be opposite for disk images, since the full comparison uses the UUID and
        // the volume comparison the name. Same UUID with names A and B gives true and false; other
        // UUID with the same name gives false and true.
        EXPECT_EQ(left->isEqualToLocation(right.get()), row.place);
        EXPECT_EQ(left->isEqualToLocationVolume(right.get()), row.volume);
    }
    const ILocationPtr any = makeLocation(rows[0].left);
    // Comparing with null is allowed and answers not equal, so callers need no check of their own.
    EXPECT_FALSE(any->isEqualToLocation(nullptr));
    EXPECT_FALSE(any->isEqualToLocationVolume(nullptr));
}

// Network locations are identified by their URL, not by the shown name, because shares on
// different servers often have the same name.
TEST_F(LocationTest, NetworkLocationsAreEqualOnlyForTheSameServerAndShare)
{
    struct Row {
        const char* what;
        Side left;
        Side right;
        bool equal;
    };
    const Row rows[] = {
        {"same share", {ldtNetworkURL, "", "", "Team", "/p", "smb://nas/Team"}, {ldtNetworkURL, "", "", "Team", "/p", "smb://nas/Team"}, true},
        {"same name on other servers", {ldtNetworkURL, "", "", "Team", "/p", "smb://nas1/Team"},
         {ldtNetworkURL, "", "", "Team", "/p", "smb://nas2/Team"}, false},
        {"same name, other scheme", {ldtNetworkURL, "", "", "Team", "/p", "smb://nas/Team"},
         {ldtNetworkURL, "", "", "Team", "/p", "nfs://nas/Team"}, false},
        {"same server, other share", {ldtNetwork, "", "", "Team", "/p", "afp://nas/Team"},
         {ldtNetwork, "", "", "Team", "/p", "afp://nas/Other"}, false},
        {"host and SMB share ignore case", {ldtNetworkURL, "", "", "Team", "/p", "SMB://NAS.local/team/"},
         {ldtNetworkURL, "", "", "Shown other", "/p", "smb://nas.local/Team"}, true},
        {"cifs is smb", {ldtNetworkURL, "", "", "Team", "/p", "cifs://nas/Team"}, {ldtNetworkURL, "", "", "Team", "/p", "smb://nas/Team"}, true},
        {"NFS export paths keep case", {ldtNetworkURL, "", "", "x", "/p", "nfs://srv/export/Data"},
         {ldtNetworkURL, "", "", "x", "/p", "nfs://srv/export/data"}, false},
        {"user name does not matter", {ldtNetworkURL, "", "", "x", "/p", "smb://ann@nas/Team"}, {ldtNetworkURL, "", "", "x", "/p", "smb://bob@nas/Team"}, true},
        {"other port", {ldtNetworkURL, "", "", "x", "/p", "sftp://srv:22/home"}, {ldtNetworkURL, "", "", "x", "/p", "sftp://srv:2222/home"}, false},
        {"same share, other path below", {ldtNetworkURL, "", "", "Team", "/p", "smb://nas/Team"},
         {ldtNetworkURL, "", "", "Team", "/q", "smb://nas/Team"}, false},
        {"one without URL", {ldtNetworkURL, "", "", "Team", "/p", "smb://nas/Team"}, {ldtNetworkURL, "", "", "Team", "/p", ""}, false},
        {"neither has a URL: display names", {ldtNetworkURL, "", "", "Team", "/p", ""}, {ldtNetworkURL, "", "", "Team", "/p", ""}, true},
        {"against a local folder", {ldtNetworkURL, "", "", "Team", "/p", "smb://nas/Team"},
         {ldtFixed, "", "/media/Team", "Team", "/p", "file:///media/Team/"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ILocationPtr left = makeLocation(row.left);
        const ILocationPtr right = makeLocation(row.right);
        EXPECT_EQ(left->isEqualToLocation(right.get()), row.equal);
        // Both directions are checked, because rows with different kinds or a URL on one side only
        // could take another branch when swapped.
        EXPECT_EQ(right->isEqualToLocation(left.get()), row.equal);
    }
}

TEST_F(LocationTest, KindQueries)
{
    struct Row {
        qint32 type;
        QString mountPoint;
        bool network;
        bool unmountable;
    };
    // Of these types only fixed and USB volumes can be unmounted, and a fixed volume at "/" is
    // excluded, as that is the running system's root. A USB volume without a mount point still
    // answers true, so the query does not prove that the volume is mounted.
    const Row rows[] = {
        {ldtNone, "/media/a", false, false},      {ldtFixed, "/media/a", false, true},
        {ldtFixed, "/", false, false},            {ldtUSB, "/media/a", false, true},
        {ldtUSB, QString(), false, true},         {ldtCDDVD, "/media/a", false, false},
        {ldtDiskImage, "/media/a", false, false}, {ldtNetwork, "/media/a", true, false},
        {ldtBurnApp, "/media/a", false, false},   {ldtNetworkURL, "/media/a", true, false},
        {ldtCloud, "/media/a", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const ILocationPtr location = ILocation::create();
        location->setDeviceType(row.type);
        location->setMountPoint(row.mountPoint);
        EXPECT_EQ(location->isNetwork(), row.network);
        EXPECT_EQ(location->isUnmountable(), row.unmountable);
    }
}

TEST_F(LocationTest, FileSystemQueries)
{
    struct Row {
        qint32 fs;
        bool hfs;
        bool apfs;
        bool fuse;
    };
    // Uses plain numbers instead of the named constants, so that renumbering them shows up here.
    // The rows include the neighbours of each accepted range: 6 and 10 around 7 to 9, and 14 after
    // 12 and 13.
    const Row rows[] = {{0, false, false, false},  {1, false, false, false},  {2, false, false, false},
                        {6, false, false, false},  {7, true, false, false},   {8, false, true, false},
                        {9, false, true, false},   {10, false, false, false}, {12, false, false, true},
                        {13, false, false, true},  {14, false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fs);
        const ILocationPtr location = ILocation::create();
        location->setVolumeFS(row.fs);
        EXPECT_EQ(location->isHFS(), row.hfs);
        EXPECT_EQ(location->isAPFS(), row.apfs);
        EXPECT_EQ(location->isFUSE(), row.fuse);
    }
}

TEST_F(LocationTest, SnapshotDevicesAndBrokenLocations)
{
    // The expected answers follow the number of letters s in the device name: "disk3s1s1" has
    // three and is a snapshot, "disk3s1" has two and is not. "sss" shows that the rest of the name
    // is not examined.
    const std::pair<const char*, bool> snapshots[] = {
        {"disk3s1s1", true}, {"disk3s1", false}, {"", false}, {"sda1", false}, {"sss", true}};
    for (const auto& [name, expected] : snapshots) {
        const ILocationPtr location = ILocation::create();
        location->setBSDName(QString::fromLatin1(name));
        EXPECT_EQ(location->isPresentBySnapshot(), expected) << name;
    }

    // A location is broken only as long as nothing identifies it. Each row changes a single thing
    // on a new location, which shows that any one of them is enough.
    struct Row {
        const char* what;
        std::function<void(ILocation&)> change;
        bool broken;
    };
    const Row rows[] = {
        {"new", [](ILocation&) {}, true},
        {"display name", [](ILocation& l) { l.setDisplayName(QStringLiteral("A")); }, false},
        {"mount point", [](ILocation& l) { l.setMountPoint(QStringLiteral("/a")); }, false},
        {"UUID", [](ILocation& l) { l.setVolumeUUID(QStringLiteral("U")); }, false},
        {"URL", [](ILocation& l) { l.setURLStr(QStringLiteral("smb://a/b")); }, false},
        {"path", [](ILocation& l) { l.setPathFromMountPoint(QStringLiteral("/p")); }, false},
        {"device", [](ILocation& l) { l.setBSDName(QStringLiteral("sda1")); }, false},
        {"type", [](ILocation& l) { l.setDeviceType(ldtFixed); }, false},
        {"cleared", [](ILocation& l) { l.clear(); }, false}, // clear sets the type 0
    };
    for (const Row& row : rows) {
        const ILocationPtr location = ILocation::create();
        row.change(*location);
        EXPECT_EQ(location->isBroken(), row.broken) << row.what;
    }
}

// Flags are stored in full, but isFlag() looks only at the low eight bits. A flag of 256 or more
// can be added and read through getFlags(), yet testing it with isFlag() answers false.
TEST_F(LocationTest, FlagsTestOnlyTheLowEightBits)
{
    const ILocationPtr location = ILocation::create();
    location->addFlag(lfUnmountAfterRun);
    location->addFlag(lfMountedByProgram);
    location->addFlag(256);
    EXPECT_TRUE(location->isFlag(lfUnmountAfterRun));
    EXPECT_TRUE(location->isFlag(lfMountedByProgram));
    EXPECT_FALSE(location->isFlag(lfUnmountedByProgram));
    EXPECT_FALSE(location->isFlag(256));
    // The stored value is 2 + 16 + 256 = 274. Removing lfUnmountAfterRun takes away the 2 and
    // leaves 272, so removal does not disturb the high bit.
    EXPECT_EQ(location->getFlags(), quint64(2 | 16 | 256));
    location->removeFlag(lfUnmountAfterRun);
    EXPECT_FALSE(location->isFlag(lfUnmountAfterRun));
    EXPECT_EQ(location->getFlags(), quint64(16 | 256));
}

TEST_F(LocationTest, UsedSizesAndVolumeGroups)
{
    const ILocationPtr location = ILocation::create();
    EXPECT_FALSE(location->isDoubleVolume()); // group size not computed
    // Setting both sizes together is what marks the location as grouped; there is no separate call
    // for it in this test.
    location->setUsedSizeMBGroupUsedSizeMB(100, 250);
    EXPECT_TRUE(location->isGrouped());
    EXPECT_EQ(location->getUsedSizeMB(), 100);
    EXPECT_EQ(location->getGroupUsedSizeMB(), 250);
    EXPECT_TRUE(location->isDoubleVolume());
    // Setting the plain size alone ends the grouping and puts the group size to 0, not back to -1.
    // So 0 here does not mean the same as the starting value.
    location->setUsedSizeMB(70);
    EXPECT_FALSE(location->isGrouped());
    EXPECT_EQ(location->getUsedSizeMB(), 70);
    EXPECT_EQ(location->getGroupUsedSizeMB(), 0);
}

// A system volume must meet several conditions at once, and every failing row breaks just one of
// them. Versions are written as major * 10000 + minor * 100 + patch, so 101406 is 10.14.6.
TEST_F(LocationTest, SystemVolumeNeedsItsFoldersAVersionAndAMacFileSystem)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Creates every folder of the list the code itself uses, so the test follows when that list
    // changes. The second directory stays without them.
    for (int i = 0; i < systemFolderCount; ++i)
        ASSERT_TRUE(QDir(root.path()).mkdir(QLatin1String(systemFolderList[i])));
    QTemporaryDir bare;
    ASSERT_TRUE(bare.isValid());

    struct Row {
        const char* what;
        bool full;
        qint64 version;
        qint32 fs;
        bool grouped;
        bool active;
        bool folders;
        bool system;
    };
    // The group condition starts between 10.14 and 10.15: 101406 passes ungrouped, 101507
    // ungrouped fails, and 110401 passes because it is grouped. In the row that is not mounted the
    // folders exist on disk but are still reported as missing, since an inactive location is not
    // searched.
    const Row rows[] = {
        {"APFS system of 10.14", true, 101406, LocationVolumeItem::kFSAPFS, false, true, true, true},
        {"HFS+ system of 10.13", true, 101306, LocationVolumeItem::kFSHFS, false, true, true, true},
        {"no system installed", true, 0, LocationVolumeItem::kFSAPFS, false, true, true, false},
        {"10.15 outside a group", true, 101507, LocationVolumeItem::kFSAPFS, false, true, true, false},
        {"11 inside a group", true, 110401, LocationVolumeItem::kFSAPFS, true, true, true, true},
        {"folders missing", false, 101406, LocationVolumeItem::kFSAPFS, false, true, false, false},
        {"not mounted", true, 101406, LocationVolumeItem::kFSAPFS, false, false, false, false},
        {"other file system", true, 101406, 0, false, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString mountPoint = row.full ? root.path() : bare.path();
        // The version is looked up by mount point, so it has to be entered under the same
        // directory the location uses. A version of 0 means no system was found there.
        source->systemVersions = {{mountPoint, row.version}};
        const ILocationPtr location = ILocation::create();
        location->setMountPoint(mountPoint);
        location->setVolumeFS(row.fs);
        location->setActive(row.active);
        // The sizes 1 and 2 have no meaning of their own; the call is made only for its effect of
        // marking the location as grouped.
        if (row.grouped)
            location->setUsedSizeMBGroupUsedSizeMB(1, 2);
        EXPECT_EQ(location->hasSytemFolders(), row.folders);
        EXPECT_EQ(location->isSystem(), row.system);
    }
}

TEST_F(LocationTest, SystemVersionOfASystemVolumeComesFromTheTable)
{
    LocationVolumeItem system = volumeItem(QStringLiteral("Macintosh HD"), QStringLiteral("/"), QStringLiteral("disk1s1"),
                                           LocationVolumeItem::kKindInternal, LocationVolumeItem::kRoleSystem);
    system.volumeUUID = QStringLiteral("SYS");
    source->items = {system};
    source->systemVersions = {{QStringLiteral("/"), 110401}};

    const ILocationPtr location = ILocation::create();
    location->setupFromVBI(system); // version 0 in the record
    EXPECT_EQ(location->systemVersion(), 0);
    // The order matters: getSysVersion() fetches the version from the source and also stores it,
    // which is why systemVersion() answers 0 before this call and 110401 after it.
    EXPECT_EQ(location->getSysVersion().version, 110401);
    EXPECT_EQ(location->systemVersion(), 110401);

    // Not a System volume: the version stays as it is.
    LocationVolumeItem plain = system;
    // The source still holds a version for "/", so the 0 below is due to the role alone and not to
    // a failed lookup.
    plain.role = LocationVolumeItem::kRoleNoRole;
    const ILocationPtr other = ILocation::create();
    other->setupFromVBI(plain);
    EXPECT_EQ(other->getSysVersion().version, 0);
}

TEST_F(LocationTest, ForcedQueriesAskTheDiskInformation)
{
    source->volumeUUIDs = {{QStringLiteral("/media/u/A"), QStringLiteral("DISK-UUID")}};
    source->removable = {{QStringLiteral("/media/u/A"), true}, {QStringLiteral("/media/u/B"), false}};

    const ILocationPtr known = ILocation::create();
    known->setMountPoint(QStringLiteral("/media/u/A"));
    known->setVolumeUUID(QStringLiteral("KEPT"));
    // A UUID that is already known is returned as it is, although the source has another one for
    // this mount point. Only a missing UUID is fetched, and the result is then stored.
    EXPECT_EQ(known->getVolumeUUIDForced(), QStringLiteral("KEPT"));

    const ILocationPtr unknown = ILocation::create();
    unknown->setMountPoint(QStringLiteral("/media/u/A"));
    EXPECT_EQ(unknown->getVolumeUUIDForced(), QStringLiteral("DISK-UUID"));
    EXPECT_EQ(unknown->getVolumeUUID(), QStringLiteral("DISK-UUID"));
    EXPECT_TRUE(unknown->isRemovableForced());
    EXPECT_TRUE(unknown->isRemovable());

    const ILocationPtr fixed = ILocation::create();
    fixed->setMountPoint(QStringLiteral("/media/u/B"));
    fixed->setRemovable(true);
    // Unlike the UUID, the removable state is asked for again even when one is remembered, and a
    // successful answer replaces it: true becomes false here.
    EXPECT_FALSE(fixed->isRemovableForced());
    EXPECT_FALSE(fixed->isRemovable());
    EXPECT_TRUE(fixed->getVolumeUUIDForced().isNull());

    // A query that fails keeps the remembered answer.
    const ILocationPtr gone = ILocation::create();
    gone->setMountPoint(QStringLiteral("/media/u/Gone"));
    gone->setRemovable(true);
    // The source has no entry for this mount point. The call returns false but leaves the stored
    // true, so false from the forced query can mean either fixed or unknown.
    EXPECT_FALSE(gone->isRemovableForced());
    EXPECT_TRUE(gone->isRemovable());
    EXPECT_TRUE(gone->convertToSystemFromDataPath(QStringLiteral("/System/Volumes/Data/x")).isNull());
}

TEST_F(LocationTest, UnverifiedFullPath)
{
    struct Row {
        QString mountPoint;
        QString url;
        QString path;
        QString expected; // null: none
    };
    const Row rows[] = {
        {"/media/u/A", "", "/Projects", "/media/u/A/Projects"},
        {"/media/u/A", "", "Projects", "/media/u/A/Projects"},
        {"/media/u/A", "", "", "/media/u/A"},
        {"/", "", "home/u", "/home/u"},
        {"/", "", "", "/"},
        {"", "file:///media/u/Backup%20Disc/", "/Projects", "/media/u/Backup Disc/Projects"},
        {"", "smb://nas/Team", "", "/Team"},
        {"", "", "/only/path", "/only/path"},
        {"", "", "", QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mountPoint.toStdString() + " " + row.url.toStdString() + " " + row.path.toStdString());
        const ILocationPtr location = ILocation::create();
        location->setMountPoint(row.mountPoint);
        location->setURLStr(row.url);
        location->setPathFromMountPoint(row.path);
        const QString got = location->getUnverifiedFullPath();
        // Qt treats a null text and "" as equal, so the comparison below could not tell none from
        // an empty result without this check.
        EXPECT_EQ(got.isNull(), row.expected.isNull());
        EXPECT_EQ(got, row.expected);
    }
}

// Takes one location through three states: folder present, folder deleted, volume gone. Only the
// last one makes the location inactive.
TEST_F(LocationTest, FullPathNeedsAMountedVolumeAndAFolderThatOpens)
{
    QTemporaryDir volume;
    ASSERT_TRUE(volume.isValid());
    ASSERT_TRUE(QDir(volume.path()).mkdir(QStringLiteral("Projects")));
    LocationVolumeItem item = volumeItem(QStringLiteral("Vol"), volume.path(), QStringLiteral("sdz1"));
    item.volumeUUID = QStringLiteral("VOL-UUID");
    source->items = {item};

    const ILocationPtr location = ILocation::create();
    location->setupFromVBI(item);
    location->setPathFromMountPoint(QStringLiteral("/Projects"));
    EXPECT_EQ(location->getFullPath(), volume.path() + QStringLiteral("/Projects"));
    EXPECT_TRUE(location->isActive());

    // The folder was deleted.
    ASSERT_TRUE(QDir(volume.path()).rmdir(QStringLiteral("Projects")));
    EXPECT_TRUE(location->getFullPath().isNull());
    // A folder that cannot be opened yields no path but says nothing about the volume, which is
    // still in the source, so the location stays active.
    EXPECT_TRUE(location->isActive());

    // The volume left the table.
    source->items.clear();
    // Removes the path so that the deleted folder can no longer be the cause of the failure. The
    // volume directory itself still exists on disk; its missing record alone makes the lookup fail
    // and the location inactive.
    location->setPathFromMountPoint(QString());
    EXPECT_TRUE(location->getFullPath().isNull());
    EXPECT_FALSE(location->isActive());
    EXPECT_FALSE(location->correctActive());
}

TEST_F(LocationTest, NoVolumeSourceMeansNothingIsFound)
{
    // Takes away the source the fixture installed, so each lookup below has to cope with a null
    // shared source.
    ILocationVolumeSource::setShared(nullptr);
    const ILocationPtr location = ILocation::create();
    // The root and its URL are real places on the machine, which shows that the calls fail for
    // want of a source and do not fall back to the file system.
    location->setMountPoint(QStringLiteral("/"));
    location->setURLStr(QStringLiteral("file:///"));
    EXPECT_FALSE(location->setupWithPath(QStringLiteral("/home")));
    EXPECT_FALSE(location->setupWithMountPoint(QStringLiteral("/")));
    EXPECT_FALSE(location->reset());
    // A new location is active, so the failed calls above must have changed this state. Moving the
    // check in front of them would make it fail.
    EXPECT_FALSE(location->isActive());
    EXPECT_TRUE(location->getFullPath().isNull());
    EXPECT_FALSE(location->initByFullPath(QStringLiteral("/")));
}
