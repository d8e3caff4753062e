/*
 * Checks how an ILocation gets its fields from a volume table item, a path, a mount point or a
 * volume information record, and how it finds its volume again later. The fixture tests put a
 * FakeVolumeSource in place, fill its items or volumeInfo, then call one set-up method on a fresh
 * location and compare the getters. The lookups read that shared source, so the table has to be
 * filled before the call. Most cases are rows of a local table run through one loop, with a trace
 * that names the failing row. The last two tests take their volumes from the machine's real mount
 * table, and the final one also sends a location through a property-list file and an unmount.
 */
#include "ILocation.h"
#include "LocationTestSupport.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include "ICommon.h"
#include "platform/MountTable.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using locationtest::FakeVolumeSource;
using locationtest::ScopedVolumeSource;
using locationtest::volumeItem;

namespace {

// Gives each test its own volume source, so items set in one test can't show up in another.
class LocationSetupTest : public ::testing::Test {
protected:
    // Has to stay above installed, which is initialized from it; members are built in the order
    // they are declared and destroyed in reverse.
    std::shared_ptr<FakeVolumeSource> source = std::make_shared<FakeVolumeSource>();
    ScopedVolumeSource installed{source};
};

} // namespace

// Runs each device kind through setupFromVBI with the same vendor model, so differences between
// rows come from the kind and, in the network row, from the URL used as device.
TEST_F(LocationSetupTest, DeviceKindDecidesTypeAndAccessFlags)
{
    // With urlIsDevice the item's device is a share URL, which is then expected from getURLStr;
    // otherwise the item's own mountURL is. hasBSDName tells whether the device string is also
    // expected as the BSD name.
    struct Row {
        qint32 kind;
        qint32 type;
        bool removable;
        bool local;
        bool direct;
        QString userDevice;
        bool urlIsDevice;
        bool hasBSDName;
    };
    // The internal row expects an empty userDevice even though the item has a vendor model, and
    // the two network kinds expect a fixed text in its place. Kind 9 stands for a value without a
    // case of its own and must come out just like kKindOther: fixed, with all three access flags
    // off.
    const Row rows[] = {
        {LocationVolumeItem::kKindOther, ldtFixed, false, false, false, QStringLiteral("Acme Disk"), false, true},
        {LocationVolumeItem::kKindInternal, ldtFixed, false, true, true, QStringLiteral(""), false, true},
        {LocationVolumeItem::kKindUSB, ldtUSB, true, true, false, QStringLiteral("Acme Disk"), false, true},
        {LocationVolumeItem::kKindNetwork, ldtNetworkURL, false, false, false, QStringLiteral("Network"), true, false},
        {LocationVolumeItem::kKindVirtual, ldtDiskImage, true, true, false, QStringLiteral("Acme Disk"), false, true},
        {LocationVolumeItem::kKindNetworkNoId, ldtCloud, false, false, false, QStringLiteral("Cloud disks"), false, false},
        {9, ldtFixed, false, false, false, QStringLiteral("Acme Disk"), false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        LocationVolumeItem item = volumeItem(QStringLiteral("Vol"), QStringLiteral("/media/u/Vol"),
                                             row.urlIsDevice ? QStringLiteral("smb://nas/Vol") : QStringLiteral("sdb1"), row.kind);
        item.vendorModel = QStringLiteral("Acme Disk");
        const ILocationPtr location = ILocation::create();
        // Starts from an inactive, cleared location, so the checks for active and not empty at the
        // end of the loop depend on what setupFromVBI does.
        location->setActive(false);
        location->clear();
        location->setupFromVBI(item);
        EXPECT_EQ(location->getDeviceType(), row.type);
        EXPECT_EQ(location->isRemovable(), row.removable);
        EXPECT_EQ(location->isLocal(), row.local);
        EXPECT_EQ(location->isDirectAccess(), row.direct);
        EXPECT_EQ(location->userDevice(), row.userDevice);
        EXPECT_EQ(location->getURLStr(), row.urlIsDevice ? QStringLiteral("smb://nas/Vol") : item.mountURL);
        // QString's == treats null and empty as equal, so for the rows without a BSD name this
        // accepts either one.
        EXPECT_EQ(location->getBSDName(), row.hasBSDName ? item.device : QString());
        EXPECT_EQ(location->getMountPoint(), QStringLiteral("/media/u/Vol"));
        EXPECT_EQ(location->getDisplayName(), QStringLiteral("Vol"));
        EXPECT_TRUE(location->isActive());
        EXPECT_FALSE(location->isEmpty());
    }
}

// Covers the item's flag bits one at a time, then both group bits together. Only a group flag lets
// the item's group UUID replace the one the location already had.
TEST_F(LocationSetupTest, ItemFlagsGiveWritableRemovableAndGroupFlags)
{
    struct Row {
        quint64 itemFlags;
        bool writable;
        bool removable;
        quint64 locationFlags;
        bool takesGroupUUID;
    };
    // Writable is the default and only the read-only bit takes it away. When both group bits are
    // set the Big Sur one wins: the location gets lfBigSurSystemGroup alone, not the two location
    // flags combined.
    const Row rows[] = {
        {0, true, false, 0, false},
        {LocationVolumeItem::kFlagReadOnly, false, false, 0, false},
        {LocationVolumeItem::kFlagNotWritableByUser, true, false, 0, false}, // not considered
        {LocationVolumeItem::kFlagRemovable, true, true, 0, false},
        {LocationVolumeItem::kFlagBigSurGroup, true, false, lfBigSurSystemGroup, true},
        {LocationVolumeItem::kFlagMontereyGroup, true, false, lfMontereyOrLater, true},
        {LocationVolumeItem::kFlagBigSurGroup | LocationVolumeItem::kFlagMontereyGroup, true, false, lfBigSurSystemGroup, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.itemFlags);
        LocationVolumeItem item = volumeItem(QStringLiteral("Vol"), QStringLiteral("/media/u/Vol"), QStringLiteral("sdb1"));
        item.flags = row.itemFlags;
        // Set for every row, including those that must ignore it, so a group UUID copied without a
        // group flag would be noticed.
        item.groupUUID = QStringLiteral("GROUP");
        const ILocationPtr location = ILocation::create();
        // A known earlier value tells "left alone" apart from "overwritten with nothing": rows
        // without a group flag must still answer BEFORE.
        location->setGroupVolumeUUID(QStringLiteral("BEFORE"));
        location->setupFromVBI(item);
        EXPECT_EQ(location->isWritable(), row.writable);
        EXPECT_EQ(location->isRemovable(), row.removable);
        EXPECT_EQ(location->getFlags(), row.locationFlags);
        EXPECT_EQ(location->getGroupVolumeUUID(), row.takesGroupUUID ? QStringLiteral("GROUP") : QStringLiteral("BEFORE"));
    }
}

// Checks the values copied from the item and the two derived from it: whether the file system
// counts as bootable, and sizes cut to whole megabytes.
TEST_F(LocationSetupTest, SizesFileSystemRoleAndVersionComeFromTheItem)
{
    struct Row {
        qint32 fs;
        bool bootable;
    };
    // Only 7, 8 and 9 are bootable; 6 and 10 sit right outside that range and catch a bound that
    // is off by one.
    const Row rows[] = {{0, false}, {2, false}, {6, false}, {7, true}, {8, true}, {9, true}, {10, false}, {12, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fs);
        LocationVolumeItem item = volumeItem(QStringLiteral("Vol"), QStringLiteral("/media/u/Vol"), QStringLiteral("sdb1"));
        item.fsType = row.fs;
        // The fractions are chosen so that rounding would fail: 2000.9 must give 2000, 100.99 must
        // give 100 and 1899.5 must give 1899, where rounding would give 2001, 101 and 1900.
        item.totalMB = 2000.9;
        item.freeMB = 100.99;
        item.usedMB = 1899.5;
        item.role = LocationVolumeItem::kRoleData;
        item.volumeUUID = QStringLiteral("U");
        item.osVersion = {101507, 3, 2};
        const ILocationPtr location = ILocation::create();
        location->setupFromVBI(item);
        EXPECT_EQ(location->volumeFS(), row.fs);
        EXPECT_EQ(location->isBootable(), row.bootable);
        EXPECT_EQ(location->getFullMB(), 2000u);
        EXPECT_EQ(location->getFreeMB(), 100u);
        EXPECT_EQ(location->getUsedSizeMB(), 1899);
        EXPECT_EQ(location->getRole(), LocationVolumeItem::kRoleData);
        EXPECT_EQ(location->getVolumeUUID(), QStringLiteral("U"));
        EXPECT_EQ(location->getSysVersion(), (LocationSysVersion{101507, 3, 2}));
        // The item names no group partner, so the location is not grouped and its group size keeps
        // the value -1, meaning not known.
        EXPECT_FALSE(location->isGrouped());
        EXPECT_EQ(location->getGroupUsedSizeMB(), -1);
    }
}

// The item passed to setupFromVBI only names its partner by device; the partner's used size has to
// be looked up in the installed table. The same system item is therefore set up twice, first
// without and then with the data volume in the table.
TEST_F(LocationSetupTest, GroupUsedSizeNeedsThePartnerInTheTable)
{
    LocationVolumeItem system = volumeItem(QStringLiteral("Macintosh HD"), QStringLiteral("/"), QStringLiteral("disk1s5"),
                                           LocationVolumeItem::kKindInternal, LocationVolumeItem::kRoleSystem);
    system.groupPartner = QStringLiteral("disk1s1");
    system.usedMB = 15000;
    LocationVolumeItem data = volumeItem(QStringLiteral("Data"), QStringLiteral("/System/Volumes/Data"), QStringLiteral("disk1s1"),
                                         LocationVolumeItem::kKindInternal, LocationVolumeItem::kRoleData);
    data.usedMB = 85000;

    // The partner's name alone makes the location grouped, but with disk1s1 absent from the table
    // there is nothing to add up.
    source->items = {system};
    const ILocationPtr alone = ILocation::create();
    alone->setupFromVBI(system);
    EXPECT_TRUE(alone->isGrouped());
    EXPECT_EQ(alone->getGroupUsedSizeMB(), -1); // partner missing: left as it was

    source->items = {system, data};
    const ILocationPtr paired = ILocation::create();
    paired->setupFromVBI(system);
    // The expected size depends on the system the test runs on: with Catalina or Big Sur current
    // it is 15000 + 85000 = 100000, otherwise the system volume's own 15000.
    const bool sums = ICommon::isCatalinaCurrent() || ICommon::isBigSurCurrent();
    EXPECT_EQ(paired->getGroupUsedSizeMB(), sums ? 100000 : 15000);
    EXPECT_TRUE(paired->isDoubleVolume());
}

namespace {

// One path and the split expected from it. When found is false the last three fields are not read,
// so such rows fill them with placeholders.
struct PathRow {
    const char* path;
    bool found;
    const char* mountPoint;
    const char* below; // nullptr: none
    const char* name;
};

// Sets up a new location for every row, so nothing carries over from the row before. The source's
// items must already be in place when this is called.
void checkPathRows(const PathRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const PathRow& row = rows[i];
        SCOPED_TRACE(row.path);
        const ILocationPtr location = ILocation::create();
        EXPECT_EQ(location->setupWithPath(QString::fromUtf8(row.path)), row.found);
        if (!row.found) {
            EXPECT_EQ(location->getDeviceType(), ldtNone); // nothing set
            EXPECT_TRUE(location->getMountPoint().isNull());
            continue;
        }
        EXPECT_EQ(location->getMountPoint(), QString::fromUtf8(row.mountPoint));
        // The null case is checked with isNull because comparing with == would also let an empty
        // string pass. A path that is the mount point itself must leave no path below at all.
        if (row.below)
            EXPECT_EQ(location->getPathFromMountPoint(), QString::fromUtf8(row.below));
        else
            EXPECT_TRUE(location->getPathFromMountPoint().isNull()) << location->getPathFromMountPoint().toStdString();
        EXPECT_EQ(location->getDisplayName(), QString::fromUtf8(row.name));
    }
}

} // namespace

// The volume chosen is the one with the longest mount point that matches in whole path components.
// "/" contains every absolute path, so it takes whatever no other volume claims.
TEST_F(LocationSetupTest, PathIsSplitAtTheMountPointOfItsVolume)
{
    // "/" comes first and "/media/u/Backup" after "/media/u/Backup Disc", so neither taking the
    // first match nor comparing bare string prefixes would give the expected rows.
    source->items = {
        volumeItem(QStringLiteral("System"), QStringLiteral("/"), QStringLiteral("nvme0n1p2")),
        volumeItem(QStringLiteral("Backup Disc"), QStringLiteral("/media/u/Backup Disc"), QStringLiteral("sdb1"),
                   LocationVolumeItem::kKindUSB),
        volumeItem(QStringLiteral("Backup"), QStringLiteral("/media/u/Backup"), QStringLiteral("sdc1"), LocationVolumeItem::kKindUSB),
        volumeItem(QStringLiteral("Home"), QStringLiteral("/home"), QStringLiteral("nvme0n1p3")),
    };
    // The path below keeps its leading slash except under "/", where the mount point already
    // supplies it: "/home" + "/u/docs", but "/" + "etc/fstab". Doubled slashes, "." components and
    // a trailing slash are cleaned away first. Relative and empty paths are refused even though
    // "/" is in the table.
    const PathRow rows[] = {
        {"/home/u/docs", true, "/home", "/u/docs", "Home"},
        {"/etc/fstab", true, "/", "etc/fstab", "System"},
        {"/", true, "/", nullptr, "System"},
        {"/media/u/Backup Disc/Projects/2024", true, "/media/u/Backup Disc", "/Projects/2024", "Backup Disc"},
        {"/media/u/Backup Disc", true, "/media/u/Backup Disc", nullptr, "Backup Disc"},
        {"/media/u/Backup Disc/", true, "/media/u/Backup Disc", nullptr, "Backup Disc"},
        {"/media/u/Backup Disc//Projects/./x", true, "/media/u/Backup Disc", "/Projects/x", "Backup Disc"},
        {"/media/u/Backup/a", true, "/media/u/Backup", "/a", "Backup"},
        {"/media/u/BackupX/a", true, "/", "media/u/BackupX/a", "System"}, // whole components only
        {"/homework", true, "/", "homework", "System"},
        {"relative/path", false, "", nullptr, ""},
        {"", false, "", nullptr, ""},
    };
    checkPathRows(rows, std::size(rows));

    // With no volumes at all, even an absolute path has nothing to belong to and the set-up fails.
    source->items.clear();
    const PathRow none[] = {{"/home/u", false, "", nullptr, ""}};
    checkPathRows(none, std::size(none));
}

// A path on a Data volume is first matched to that volume, then handed to its partner: the
// location describes the system volume, and the part below is what followed the Data mount point.
TEST_F(LocationSetupTest, PathOnTheDataVolumeOfAGroupLivesOnItsSystemVolume)
{
    LocationVolumeItem system = volumeItem(QStringLiteral("Macintosh HD"), QStringLiteral("/"), QStringLiteral("disk1s5"),
                                           LocationVolumeItem::kKindInternal, LocationVolumeItem::kRoleSystem);
    system.groupPartner = QStringLiteral("disk1s1");
    system.fsType = LocationVolumeItem::kFSAPFS;
    LocationVolumeItem data = volumeItem(QStringLiteral("Macintosh HD - Data"), QStringLiteral("/System/Volumes/Data"),
                                         QStringLiteral("disk1s1"), LocationVolumeItem::kKindInternal, LocationVolumeItem::kRoleData);
    data.groupPartner = QStringLiteral("disk1s5");
    LocationVolumeItem usb = volumeItem(QStringLiteral("Stick"), QStringLiteral("/Volumes/Stick"), QStringLiteral("disk4s1"),
                                        LocationVolumeItem::kKindUSB);
    source->items = {system, data, usb};

    // The first and third rows both end at "/" but differ in the slash. Cutting
    // "/System/Volumes/Data" off the first path leaves "/Users/ann", while cutting "/" off the
    // third leaves "Applications/Tool".
    const PathRow rows[] = {
        {"/System/Volumes/Data/Users/ann", true, "/", "/Users/ann", "Macintosh HD"},
        {"/System/Volumes/Data", true, "/", nullptr, "Macintosh HD"},
        {"/Applications/Tool", true, "/", "Applications/Tool", "Macintosh HD"},
        {"/Volumes/Stick/x", true, "/Volumes/Stick", "/x", "Stick"},
    };
    checkPathRows(rows, std::size(rows));

    const ILocationPtr location = ILocation::create();
    ASSERT_TRUE(location->setupWithPath(QStringLiteral("/System/Volumes/Data/Users/ann")));
    // Both volumes of the pair could explain the path, so role and BSD name are checked to show
    // that the other fields come from the system item too, not just the mount point.
    EXPECT_EQ(location->getRole(), LocationVolumeItem::kRoleSystem);
    EXPECT_EQ(location->getBSDName(), QStringLiteral("disk1s5"));

    // The partner has left the table: the path stays on the volume that holds it, as a path of "/".
    source->items = {system, data};
    // Changes the copy held in the list; the local data item keeps its partner. No item has the
    // device disk9s9, so the step from Data to system can't be made.
    source->items[1].groupPartner = QStringLiteral("disk9s9");
    const PathRow orphan[] = {{"/System/Volumes/Data/Users/ann", true, "/", "System/Volumes/Data/Users/ann", "Macintosh HD"}};
    checkPathRows(orphan, std::size(orphan));
}

// setupWithMountPoint wants the mount point itself, give or take a trailing slash. A folder inside
// a volume is refused here, although setupWithPath would accept it.
TEST_F(LocationSetupTest, MountPointSetUpLeavesThePathBelowEmpty)
{
    LocationVolumeItem system = volumeItem(QStringLiteral("Macintosh HD"), QStringLiteral("/"), QStringLiteral("disk1s5"),
                                           LocationVolumeItem::kKindInternal, LocationVolumeItem::kRoleSystem);
    LocationVolumeItem data = volumeItem(QStringLiteral("Data"), QStringLiteral("/System/Volumes/Data"), QStringLiteral("disk1s1"),
                                         LocationVolumeItem::kKindInternal, LocationVolumeItem::kRoleData);
    data.groupPartner = QStringLiteral("disk1s5");
    source->items = {system, data,
                     volumeItem(QStringLiteral("Backup Disc"), QStringLiteral("/media/u/Backup Disc"), QStringLiteral("sdb1"))};

    struct Row {
        const char* mountPoint;
        bool found;
        const char* expected;
        const char* name;
    };
    const Row rows[] = {
        {"/media/u/Backup Disc", true, "/media/u/Backup Disc", "Backup Disc"},
        {"/media/u/Backup Disc/", true, "/media/u/Backup Disc", "Backup Disc"},
        {"/media/u/Backup Disc/Projects", false, "", ""},
        {"/System/Volumes/Data", false, "", ""}, // a Data volume is never a location's own volume
        {"/", true, "/", "Macintosh HD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mountPoint);
        const ILocationPtr location = ILocation::create();
        // Gives the location an old path first, so the isNull check further down proves that a
        // successful set-up removes it.
        location->setPathFromMountPoint(QStringLiteral("/old"));
        EXPECT_EQ(location->setupWithMountPoint(QString::fromUtf8(row.mountPoint)), row.found);
        if (!row.found)
            continue;
        EXPECT_EQ(location->getMountPoint(), QString::fromUtf8(row.expected));
        EXPECT_TRUE(location->getPathFromMountPoint().isNull());
        EXPECT_EQ(location->getDisplayName(), QString::fromUtf8(row.name));
    }
}

// The type follows from the URL: the root gives a fixed disk, another local path a USB disk, with
// or without the file scheme, and smb or nfs a network volume. Without a URL the type stays as it
// was and the location counts as empty.
TEST_F(LocationSetupTest, VolumeInformationSetsTypeFromItsURL)
{
    struct Row {
        QString url;
        QString mountPoint;
        // Set on the location before the record is applied. Rows that start as cloud or fixed show
        // that a URL overrides the old type, and the last row shows that a missing one does not.
        qint32 typeBefore;
        qint32 type;
        bool empty;
    };
    const Row rows[] = {
        {QStringLiteral("file:///"), QStringLiteral("/"), ldtNone, ldtFixed, false},
        {QStringLiteral("file:///media/u/Stick/"), QStringLiteral("/media/u/Stick"), ldtNone, ldtUSB, false},
        {QStringLiteral("/media/u/Stick"), QStringLiteral("/media/u/Stick"), ldtCloud, ldtUSB, false},
        {QStringLiteral("smb://nas/Team"), QStringLiteral("/media/u/Team"), ldtFixed, ldtNetworkURL, false},
        {QStringLiteral("nfs://srv/export"), QStringLiteral("/mnt/export"), ldtNone, ldtNetworkURL, false},
        {QString(), QStringLiteral("/media/u/X"), ldtCloud, ldtCloud, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url.toStdString());
        VMVolumeInfoRec info;
        info.displayName = QStringLiteral("Vol");
        info.mountPoint = row.mountPoint;
        info.URL = row.url;
        // The four flags are true in every row, even for "/" and the shares, so the checks below
        // show that they are taken from the record and not worked out from the type.
        info.Writable = true;
        info.Removable = true;
        info.TotalMB = 900;
        // The getter is unsigned, so a negative size has to be raised to 0; converted directly, -3
        // would turn into a huge amount of free space.
        info.FreeMB = -3;
        info.DirectAccess = true;
        info.Local = true;
        const ILocationPtr location = ILocation::create();
        location->setDeviceType(row.typeBefore);
        location->setVolumeInfo(info);
        EXPECT_EQ(location->getDeviceType(), row.type);
        EXPECT_EQ(location->isEmpty(), row.empty);
        EXPECT_EQ(location->getDisplayName(), QStringLiteral("Vol"));
        EXPECT_EQ(location->getMountPoint(), row.mountPoint);
        EXPECT_EQ(location->getFullMB(), 900u);
        EXPECT_EQ(location->getFreeMB(), 0u);
        EXPECT_TRUE(location->isWritable() && location->isRemovable() && location->isLocal() && location->isDirectAccess());
    }
}

// This way in reads the source's volumeInfo map, keyed by path, and not its items, which this test
// leaves alone. The type again comes from the record's URL.
TEST_F(LocationSetupTest, InitByFullPathReadsTheVolumeInformation)
{
    VMVolumeInfoRec info;
    info.displayName = QStringLiteral("Stick");
    info.mountPoint = QStringLiteral("/media/u/Stick");
    info.URL = QStringLiteral("file:///media/u/Stick/");
    info.TotalMB = 32000;
    source->volumeInfo = {{QStringLiteral("/media/u/Stick"), info}};

    const ILocationPtr location = ILocation::create();
    // A path without a record must fail and leave the type unset; the same object is then used for
    // the call that succeeds.
    EXPECT_FALSE(location->initByFullPath(QStringLiteral("/media/u/Other")));
    EXPECT_EQ(location->getDeviceType(), ldtNone);
    EXPECT_TRUE(location->initByFullPath(QStringLiteral("/media/u/Stick")));
    EXPECT_EQ(location->getDisplayName(), QStringLiteral("Stick"));
    EXPECT_EQ(location->getDeviceType(), ldtUSB);
    EXPECT_EQ(location->getFullMB(), 32000u);
}

// Covers how reset finds a location's volume again: by volume UUID, share URL, mount point or, for
// a fixed disk, group UUID. Its answer is true only when the volume is found and the location's
// folder exists.
TEST_F(LocationSetupTest, ResetRefreshesFromTheTable)
{
    // A real folder serves as the mount point, since the answer depends on the folder being there.
    // All three items share it, so in the mixed tables a match by mount point alone couldn't tell
    // them apart.
    QTemporaryDir volume;
    ASSERT_TRUE(volume.isValid());
    LocationVolumeItem item = volumeItem(QStringLiteral("Vol"), volume.path(), QStringLiteral("sdb1"), LocationVolumeItem::kKindUSB);
    item.volumeUUID = QStringLiteral("U1");
    item.flags = LocationVolumeItem::kFlagRemovable;
    LocationVolumeItem share = volumeItem(QStringLiteral("Team"), volume.path(), QStringLiteral("smb://nas/Team"),
                                          LocationVolumeItem::kKindNetwork);
    LocationVolumeItem system = volumeItem(QStringLiteral("Macintosh HD"), volume.path(), QStringLiteral("disk1s5"),
                                           LocationVolumeItem::kKindInternal, LocationVolumeItem::kRoleSystem);
    system.groupUUID = QStringLiteral("GROUP-1");

    // A null name means no volume was found: the location must become inactive and keep its old
    // name. In the folder-missing row the answer is false but a name is given, as the volume
    // itself was found and its data taken over.
    struct Row {
        const char* what;
        std::function<void(ILocation&)> prepare;
        QList<LocationVolumeItem> table;
        bool answer;
        const char* name;
    };
    // The wanted item comes second in each table that has two, so taking the first entry would
    // fail. The last two rows differ in device type: GROUP-1 leads a fixed disk to the system
    // volume, but a share with the same group UUID stays unfound.
    const Row rows[] = {
        {"by UUID", [](ILocation& l) { l.setVolumeUUID(QStringLiteral("U1")); }, {share, item}, true, "Vol"},
        {"by UUID, folder missing",
         [](ILocation& l) {
             l.setVolumeUUID(QStringLiteral("U1"));
             l.setPathFromMountPoint(QStringLiteral("/missing"));
         },
         {item}, false, "Vol"},
        {"UUID not mounted", [](ILocation& l) { l.setVolumeUUID(QStringLiteral("U2")); }, {item}, false, nullptr},
        {"share by URL",
         [](ILocation& l) {
             l.setDeviceType(ldtNetworkURL);
             l.setURLStr(QStringLiteral("smb://nas/Team"));
         },
         {item, share}, true, "Team"},
        {"by mount point", [&](ILocation& l) { l.setMountPoint(volume.path()); }, {item}, true, "Vol"},
        {"nothing to look for", [](ILocation&) {}, {item}, false, nullptr},
        {"fixed disk by its group",
         [](ILocation& l) {
             l.setDeviceType(ldtFixed);
             l.setVolumeUUID(QStringLiteral("GONE"));
             l.setGroupVolumeUUID(QStringLiteral("GROUP-1"));
         },
         {item, system}, true, "Macintosh HD"},
        {"share not found by group",
         [](ILocation& l) {
             l.setDeviceType(ldtNetworkURL);
             l.setURLStr(QStringLiteral("smb://nas/Other"));
             l.setGroupVolumeUUID(QStringLiteral("GROUP-1"));
         },
         {system}, false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        source->items = row.table;
        const ILocationPtr location = ILocation::create();
        location->setDisplayName(QStringLiteral("Before"));
        row.prepare(*location);
        EXPECT_EQ(location->reset(), row.answer);
        if (row.name) {
            EXPECT_TRUE(location->isActive());
            EXPECT_EQ(location->getDisplayName(), QString::fromUtf8(row.name));
        } else {
            EXPECT_FALSE(location->isActive());
            EXPECT_EQ(location->getDisplayName(), QStringLiteral("Before"));
        }
        // correctRemovable has to give the same answer as reset, so prepare runs a second time on
        // a new location that reset hasn't touched.
        const ILocationPtr again = ILocation::create();
        row.prepare(*again);
        EXPECT_EQ(again->correctRemovable(), row.answer);
    }
}

// Uses the volume that really holds the temporary folder. The expected mount point is asked from
// the same mount table, because that folder may lie on "/" or on a separate mount, depending on
// the machine.
TEST(LocationOnRealMounts, PathOnTheRootVolume)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::MountTable table;
    QString error;
    ASSERT_TRUE(table.load(platform::MountTable::ReadOptions(), &error)) << error.toStdString();
    const auto holder = table.findContaining(dir.path());
    ASSERT_TRUE(holder.has_value());

    const auto source = std::make_shared<FakeVolumeSource>();
    source->addMountTable(table);
    ScopedVolumeSource installed(source);

    const ILocationPtr location = ILocation::create();
    ASSERT_TRUE(location->setupWithPath(dir.path()));
    EXPECT_EQ(location->getMountPoint(), holder->mountPoint);
    // Joining the mount point and the path below must give back the very path that was split.
    EXPECT_EQ(location->getFullPath(), dir.path());
    EXPECT_EQ(location->getUnverifiedFullPath(), dir.path());
}

// Takes a mounted image through a full cycle: set up from a path, written to a file, read back
// while mounted, and read back once more after the unmount.
TEST(LocationOnRealMounts, LoopImageLocationRoundTrips)
{
    // Mounting a loop image needs root rights, so without them the test is skipped and not failed.
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root";
    testsupport::ScopedLoopImage image(QStringLiteral("Backup Disc"), QStringLiteral("Backup Disc"));
    ASSERT_TRUE(image.isMounted());
    const QString folder = image.mountPoint() + QStringLiteral("/Projects/2024");
    ASSERT_TRUE(QDir().mkpath(folder));

    QByteArray blkid;
    // The expected UUID is read from the device by a separate tool, so it doesn't depend on the
    // mount table code under test. The output ends in a newline, hence the trimming below.
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("blkid"),
                                     {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("UUID"), QStringLiteral("-o"), QStringLiteral("value"),
                                      image.device()},
                                     &blkid));
    const QString uuid = QString::fromUtf8(blkid).trimmed();
    ASSERT_FALSE(uuid.isEmpty());

    // Each call loads the current mounts into a new source. A source filled earlier doesn't notice
    // an unmount, so this has to run again after one. The check inside is EXPECT because ASSERT
    // can't be used in a function that returns a value.
    const auto readTable = [] {
        platform::MountTable table;
        EXPECT_TRUE(table.load());
        const auto source = std::make_shared<FakeVolumeSource>();
        source->addMountTable(table);
        return source;
    };
    ILocationVolumeSource::setShared(readTable());

    const ILocationPtr location = ILocation::create();
    ASSERT_TRUE(location->setupWithPath(folder));
    EXPECT_EQ(location->getMountPoint(), image.mountPoint());
    EXPECT_EQ(location->getPathFromMountPoint(), QStringLiteral("/Projects/2024"));
    EXPECT_EQ(location->getDisplayName(), QStringLiteral("Backup Disc"));
    EXPECT_EQ(location->getVolumeUUID(), uuid);
    EXPECT_EQ(location->getDeviceType(), ldtDiskImage);
    EXPECT_EQ(location->getBSDName(), image.deviceName());
    EXPECT_GT(location->getFullMB(), 0u);
    EXPECT_TRUE(location->isWritable());
    EXPECT_EQ(location->getFullPath(), folder);
    // The URL is the percent-encoded mount point with a slash added: a space becomes %20, while
    // the slashes between folders are kept as they are.
    EXPECT_EQ(location->getURLStr(), QStringLiteral("file://") + QString::fromUtf8(QUrl::toPercentEncoding(image.mountPoint(), "/"))
                                         + QLatin1Char('/'));
    // The tag belongs to the location and not to the volume, so after the round trip only the
    // stored dictionary can supply the 5.
    location->setTag(5);

    // Through a binary property-list file and back, with the volume still mounted.
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    const QString file = store.filePath(QStringLiteral("location.plist"));
    ASSERT_TRUE(platform::PropertyList::writeFile(file, ILocation::dictFromLocation(*location),
                                                  platform::PropertyList::Format::Binary));
    QVariantMap stored;
    ASSERT_TRUE(platform::PropertyList::readDictionary(file, &stored));
    EXPECT_EQ(stored.value(QLatin1String(cnsB3VolumeUUID)).toString(), uuid);
    // The dictionary says which volume is meant, and the shared table says whether it is mounted
    // now. That is why the same stored data gives an active location here and an inactive one
    // after the unmount.
    const ILocationPtr back = ILocation::locationFromDict(stored);
    EXPECT_TRUE(back->isActive());
    EXPECT_TRUE(back->isEqualToLocation(location.get()));
    EXPECT_EQ(back->getFullPath(), folder);
    EXPECT_EQ(back->getTag(), 5);

    // Unmounted, the same dictionary gives a location that is not mounted, and the empty mount-point
    // folder left behind is never taken for the volume.
    ASSERT_TRUE(image.unmount());
    // The source in place still lists the image, so a new reading has to replace it before the
    // dictionary is used again.
    ILocationVolumeSource::setShared(readTable());
    const ILocationPtr gone = ILocation::locationFromDict(stored);
    EXPECT_FALSE(gone->isActive());
    EXPECT_TRUE(gone->getFullPath().isNull());
    // The stored mount point is kept even though the volume is gone; only the full path is
    // withheld.
    EXPECT_EQ(gone->getMountPoint(), image.mountPoint());
    // The source was set directly here, without the scoped helper, so it is taken out again by
    // hand.
    ILocationVolumeSource::setShared(nullptr);
}
