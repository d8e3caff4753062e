/*
 * Checks the texts shown for a location: file system marks, versions, tool tips, menu titles with
 * free, used, clone or full space, and the line for the log. The tests are mostly tables of rows,
 * where with() changes a default set of fields, titled() builds a location from it and the exact
 * string is compared, spaces included. Disk images come from a fake factory, except in the last
 * test, which uses the program's own image object on a real folder. Volume data comes from a fake
 * source that tests fill as needed.
 */
#include "ILocation.h"
#include "LocationTestSupport.h"
#include "TestSupport.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using locationtest::FakeDiskImage;
using locationtest::FakeVolumeSource;
using locationtest::ScopedDiskImageFactory;
using locationtest::ScopedVolumeSource;
using locationtest::volumeItem;

namespace {

// Installs an empty volume table for each test. Locations built by titled() take their data from
// the item given to them, so only the tests about image contents and the log have to fill it.
class LocationTitleTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeVolumeSource> source = std::make_shared<FakeVolumeSource>();
    ScopedVolumeSource installed{source};
};

// What a title row sets on a location.
struct Fields {
    qint32 type = ldtUSB;
    qint32 fs = 0;
    qint32 role = LocationVolumeItem::kRoleNoRole;
    // Chooses between the two setters for the used size in titled().
    bool grouped = false;
    bool bigSurFlag = false;
    // A plain volume; a second slice part, as in disk3s1s1, stands for a snapshot in the rows
    // below.
    QString bsdName = QStringLiteral("disk3s1");
    bool writable = true;
    bool active = true;
    // The four sizes are chosen so that a title shows which one it used: 1000 - 400 = 600 from
    // total and free space, 250 for the volume's own use and 900 for the group. Changing one of
    // them changes the expected strings of many rows.
    qint64 totalMB = 1000;
    qint64 freeMB = 400;
    qint64 usedMB = 250;
    qint64 groupUsedMB = 900;
    LocationSysVersion version;
    // Null unless a row sets it. A path ending in .sparsebundle turns the location into that of a
    // disk image.
    QString path;
};

// Puts role, file system and version into a volume item, because setupFromVBI() is how they reach
// the location, and sets the rest directly. The setters have to follow setupFromVBI(), so that the
// values of the row stand and not those taken from the item.
ILocationPtr titled(const Fields& f)
{
    LocationVolumeItem item = volumeItem(QStringLiteral("Vol"), QStringLiteral("/media/u/Vol"), f.bsdName);
    item.role = f.role;
    item.fsType = f.fs;
    item.osVersion = f.version;
    const ILocationPtr location = ILocation::create();
    location->setupFromVBI(item);
    location->setDeviceType(f.type);
    location->setWritable(f.writable);
    location->setActive(f.active);
    location->setFullMB(f.totalMB);
    location->setFreeMB(f.freeMB);
    // The two-value setter also makes the location count as part of a volume group, so it must not
    // be called for a row that is not grouped, not even with equal numbers.
    if (f.grouped)
        location->setUsedSizeMBGroupUsedSizeMB(f.usedMB, f.groupUsedMB);
    else
        location->setUsedSizeMB(f.usedMB);
    if (f.bigSurFlag)
        location->addFlag(lfBigSurSystemGroup);
    location->setPathFromMountPoint(f.path);
    return location;
}

// Starts from the defaults, lets the function change them and returns the result, so a table row
// names only what differs. The function runs at once, so lambdas may capture the current row by
// reference.
Fields with(std::function<void(Fields&)> change)
{
    Fields f;
    change(f);
    return f;
}

} // namespace

TEST_F(LocationTitleTest, FileSystemMark)
{
    struct Row {
        qint32 fs;
        bool grouped;
        bool flag64;
        const char* bsd;
        const char* mark;
    };
    // The mark starts with a space, ready to be added to a title. Group and flag count only for
    // APFS, here file systems 8 and 9: a grouped 8 gives "vg", the flag adds "s", and a snapshot
    // device such as disk3s1s1 makes that "S". HFS+ and ExFAT keep their plain mark with both set.
    const Row rows[] = {
        {0, false, false, "sda1", ""},           {1, false, false, "sda1", ""},
        {2, false, false, "sda1", " ExFAT"},     {2, true, true, "sda1", " ExFAT"},
        {6, false, false, "sda1", ""},           {7, false, false, "disk2s2", " HFS+"},
        {7, true, true, "disk2s2", " HFS+"},     {8, false, false, "disk3s1", " APFS"},
        {9, false, false, "disk3s1", " APFS"},   {8, true, false, "disk3s1", " APFS vg"},
        {8, true, true, "disk3s1", " APFS vgs"}, {8, true, true, "disk3s1s1", " APFS vgS"},
        {12, false, false, "", " FUSE"},         {13, false, false, "", " FUSE"},
        {14, false, false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fs << row.grouped << row.flag64 << row.bsd);
        const ILocationPtr location = titled(with([&](Fields& f) {
            f.fs = row.fs;
            f.grouped = row.grouped;
            f.bigSurFlag = row.flag64;
            f.bsdName = QString::fromLatin1(row.bsd);
        }));
        EXPECT_EQ(location->macFS(), QString::fromLatin1(row.mark));
    }
}

TEST_F(LocationTitleTest, VersionText)
{
    struct Row {
        LocationSysVersion version;
        const char* text; // nullptr: none
    };
    // The first number holds two digits each for major, minor and patch: 101507 gives 10, 15 and
    // 07. The second is shown in brackets and the third after a U, each only when not 0. The major
    // number has no leading zero, so 90000 gives 9.00.00. A first number of 0 means no version,
    // whatever the others hold.
    const Row rows[] = {
        {{0, 0, 0}, nullptr},
        {{0, 4, 2}, nullptr},
        {{101507, 0, 2}, "10.15.07 U2"},
        {{101507, 0, 0}, "10.15.07"},
        {{110401, 0, 0}, "11.04.01"},
        {{101507, 3, 0}, "10.15.07(3)"},
        {{120000, 1, 5}, "12.00.00(1) U5"},
        {{1130305, 0, 0}, "13.03.05"}, // the major number is taken modulo 100
        {{90000, 0, 0}, "9.00.00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version.version);
        const ILocationPtr location = titled(with([&](Fields& f) { f.version = row.version; }));
        const QString text = location->getVersionString();
        // No version has to be a null string, not just an empty one.
        if (!row.text)
            EXPECT_TRUE(text.isNull());
        else
            EXPECT_EQ(text, QString::fromLatin1(row.text));
    }
}

TEST_F(LocationTitleTest, ToolTip)
{
    struct Row {
        const char* what;
        Fields fields;
        const char* tip;
    };
    // The tip explains the letters of the mark line by line and then gives the version. The
    // version brings its own line break, so alone it starts with an empty line. For a mounted
    // image the type wins and the version, though set, is not shown.
    const Row rows[] = {
        {"group of macOS 11", with([](Fields& f) {
             f.fs = 8;
             f.grouped = true;
             f.bigSurFlag = true;
             f.version = {110401, 0, 0};
         }),
         "vg - volume group\ns - BIG SUR\nver. 11.04.01"},
        {"snapshot", with([](Fields& f) {
             f.fs = 8;
             f.grouped = true;
             f.bigSurFlag = true;
             f.bsdName = QStringLiteral("disk3s1s1");
         }),
         "vg - volume group\nS - BIG SUR (with snapshot)"},
        {"group", with([](Fields& f) {
             f.fs = 8;
             f.grouped = true;
         }),
         "vg - volume group"},
        {"plain APFS", with([](Fields& f) { f.fs = 8; }), ""},
        {"version only", with([](Fields& f) { f.version = {101507, 0, 2}; }), "\nver. 10.15.07 U2"},
        {"mounted image", with([](Fields& f) {
             f.type = ldtDiskImage;
             f.version = {101507, 0, 2};
         }),
         "Disk Image (mounted)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(titled(row.fields)->getMenuItemTooltip(), QString::fromLatin1(row.tip));
    }

    // Kept by the test as well as by the factory, so its state can be changed after the location
    // was built.
    const auto image = std::make_shared<FakeDiskImage>();
    ScopedDiskImageFactory factory(image);
    // The device type is still the default ldtUSB; the path alone makes this an image location.
    const ILocationPtr bdi = titled(with([](Fields& f) { f.path = QStringLiteral("/Images/Image.sparsebundle"); }));
    EXPECT_EQ(bdi->getMenuItemTooltip(), QStringLiteral("Disk Image (location)"));
    // The same location must answer differently now, so the content path may not be remembered
    // from the first call.
    image->contentPath = QStringLiteral("/media/u/Image");
    EXPECT_EQ(bdi->getMenuItemTooltip(), QStringLiteral("Disk Image (mounted content)"));
}

TEST_F(LocationTitleTest, DeviceTypeNames)
{
    struct Row {
        qint32 type;
        bool removable;
        const char* name;
    };
    // The removable switch matters for type 1: without it a USB volume is named Fixed. Type 0
    // stays Fixed with or without it. Types 4 and 6 share a name, and 7, the cloud disk, has none
    // of its own.
    const Row rows[] = {
        {-1, false, "Unknown"},     {0, false, "Fixed"},       {0, true, "Fixed"},           {1, true, "USB"},
        {1, false, "Fixed"},        {2, false, "CD/DVD(RW)"},  {3, false, "Disk Image"},     {4, false, "Network Volume"},
        {5, false, "CDRW_KILNAR"},  {6, false, "Network Volume"}, {7, false, "Unknown"},      {8, false, "Unknown"},
    };
    for (const Row& row : rows) {
        const ILocationPtr location = ILocation::create();
        location->setDeviceType(row.type);
        location->setRemovable(row.removable);
        EXPECT_EQ(location->getDeviceTypeString(), QString::fromLatin1(row.name)) << row.type;
    }
}

TEST_F(LocationTitleTest, FreeSpaceTitle)
{
    struct Row {
        const char* what;
        Fields fields;
        const char* title;
    };
    // The size is left out when it would be of no use: for the burning application, without free
    // space, when not mounted, or on a read-only volume. A read-only System volume is the
    // exception and keeps it. Sizes step by 1000 and stay in GB, so 2500000 MB gives 2500.0 GB.
    // The network rows end in a file system name, although macFS() gives no mark for number 6 in
    // the FileSystemMark rows.
    const Row rows[] = {
        {"plain", Fields(), "Vol (Free: 400.0 MB)"},
        {"APFS", with([](Fields& f) { f.fs = 8; }), "Vol (Free: 400.0 MB) APFS"},
        {"ExFAT", with([](Fields& f) { f.fs = 2; }), "Vol (Free: 400.0 MB) ExFAT"},
        {"burning application", with([](Fields& f) { f.type = ldtBurnApp; }), "Vol"},
        {"read-only data volume", with([](Fields& f) {
             f.writable = false;
             f.role = LocationVolumeItem::kRoleData;
         }),
         "Vol"},
        {"read-only System volume", with([](Fields& f) {
             f.writable = false;
             f.role = LocationVolumeItem::kRoleSystem;
             f.fs = 8;
         }),
         "Vol (Free: 400.0 MB) APFS"},
        {"no free space", with([](Fields& f) { f.freeMB = 0; }), "Vol"},
        {"not mounted", with([](Fields& f) { f.active = false; }), "Vol"},
        {"SMB share", with([](Fields& f) {
             f.type = ldtNetworkURL;
             f.fs = 6;
         }),
         "Vol (Free: 400.0 MB) smbfs"},
        {"NFS of the older kind", with([](Fields& f) {
             f.type = ldtNetwork;
             f.fs = 4;
             f.freeMB = 2500000;
         }),
         "Vol (Free: 2500.0 GB) nfs"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(titled(row.fields)->getMenuTitleFreeSpace(), QString::fromUtf8(row.title));
    }
}

TEST_F(LocationTitleTest, UsedSpaceTitles)
{
    struct Row {
        const char* what;
        Fields fields;
        const char* title;
        const char* separated;
    };
    // For APFS the volume's own 250 MB count, or the 900 MB of the group; otherwise it is total
    // minus free, 1000 - 400 = 600. The space after the bracket is part of the title even without
    // a mark, so a mark, which brings its own space, follows after two.
    const Row rows[] = {
        {"plain", Fields(), "Vol (Used: 600.0 MB) ", "Vol :|:|:|:|Used: 600.0 MB:|:|:|:| "},
        {"APFS alone", with([](Fields& f) { f.fs = 8; }), "Vol (Used: 250.0 MB)  APFS", "Vol :|:|:|:|Used: 250.0 MB:|:|:|:|  APFS"},
        {"APFS group", with([](Fields& f) {
             f.fs = 8;
             f.grouped = true;
         }),
         "Vol (Used: 900.0 MB)  APFS vg", "Vol :|:|:|:|Used: 900.0 MB:|:|:|:|  APFS vg"},
        {"read only still shown", with([](Fields& f) { f.writable = false; }), "Vol (Used: 600.0 MB) ",
         "Vol :|:|:|:|Used: 600.0 MB:|:|:|:| "},
        {"no total", with([](Fields& f) { f.totalMB = 0; }), "Vol", "Vol"},
        {"not mounted", with([](Fields& f) { f.active = false; }), "Vol", "Vol"},
        {"burning application", with([](Fields& f) { f.type = ldtBurnApp; }), "Vol", "Vol"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ILocationPtr location = titled(row.fields);
        EXPECT_EQ(location->getMenuTitleUsedSpace(), QString::fromUtf8(row.title));
        // This form has separators in place of the brackets, so that the parts can be told apart.
        // Without a size it equals the plain title and holds no separator.
        EXPECT_EQ(location->_getMenuTitleUsedSpace(), QString::fromUtf8(row.separated));
    }
}

TEST_F(LocationTitleTest, UsedSpaceTitleOfADiskImage)
{
    struct Row {
        double limitGB;
        bool encrypted;
        const char* title;
        const char* separated;
    };
    // A limit of -1 means unknown and is shown as dashes, while 0 means there is none and drops
    // the size. An encrypted image hides its size even when the limit is known.
    const Row rows[] = {
        {100, false, "Image (Size: 100.0 GB)", "Image :|:|:|:|Size: 100.0 GB:|:|:|:|"},
        {-1, false, "Image (Size: --- GB)", "Image :|:|:|:|Size: --- GB:|:|:|:|"},
        {0, false, "Image", "Image"},
        {100, true, "Image", "Image"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limitGB);
        // A new image and factory for each row. The factory is declared before the location, so it
        // is still installed when the location is destroyed.
        const auto image = std::make_shared<FakeDiskImage>();
        image->limitGB = row.limitGB;
        image->encrypted = row.encrypted;
        ScopedDiskImageFactory factory(image);
        const ILocationPtr location = titled(with([](Fields& f) { f.path = QStringLiteral("/Image.sparsebundle"); }));
        EXPECT_EQ(location->getMenuTitleUsedSpace(), QString::fromUtf8(row.title));
        EXPECT_EQ(location->_getMenuTitleUsedSpace(), QString::fromUtf8(row.separated));
    }
}

TEST_F(LocationTitleTest, CloneTitles)
{
    struct Row {
        const char* what;
        Fields fields;
        const char* title;
        const char* separated;
    };
    // The size here is the full one, 1000 MB or 1.0 GB, not the free space. As with the free space
    // title, read-only hides it except on a System volume. Unlike the used space title, a plain
    // one ends without a space.
    const Row rows[] = {
        {"APFS", with([](Fields& f) { f.fs = 8; }), "Vol (Size: 1.0 GB) APFS", "Vol :|:|:|:|Size: 1.0 GB:|:|:|:| APFS"},
        {"plain", Fields(), "Vol (Size: 1.0 GB)", "Vol :|:|:|:|Size: 1.0 GB:|:|:|:|"},
        {"read-only data volume", with([](Fields& f) { f.writable = false; }), "Vol", "Vol"},
        {"read-only System volume", with([](Fields& f) {
             f.writable = false;
             f.role = LocationVolumeItem::kRoleSystem;
         }),
         "Vol (Size: 1.0 GB)", "Vol :|:|:|:|Size: 1.0 GB:|:|:|:|"},
        {"not mounted", with([](Fields& f) { f.active = false; }), "Vol", "Vol"},
        {"burning application", with([](Fields& f) { f.type = ldtBurnApp; }), "Vol", "Vol"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ILocationPtr location = titled(row.fields);
        EXPECT_EQ(location->getMenuTitleSpaceForClone(), QString::fromUtf8(row.title));
        EXPECT_EQ(location->_getMenuTitleSpaceForClone(), QString::fromUtf8(row.separated));
    }
}

TEST_F(LocationTitleTest, CloneTitlesOfDiskImages)
{
    QTemporaryDir volume;
    ASSERT_TRUE(volume.isValid());
    // The bundle exists as a folder below the mount point of the home volume.
    ASSERT_TRUE(QDir(volume.path()).mkpath(QStringLiteral("Images/Week.sparsebundle")));
    LocationVolumeItem home = volumeItem(QStringLiteral("Vol"), volume.path(), QStringLiteral("sdb1"));
    home.volumeUUID = QStringLiteral("HOME");
    // The volume name and the last part of the mount point differ on purpose: the titles below
    // show "Week Content", so they are made from the path.
    LocationVolumeItem content = volumeItem(QStringLiteral("Week"), QStringLiteral("/media/u/Week Content"),
                                            QStringLiteral("loop4"), LocationVolumeItem::kKindVirtual);
    content.fsType = LocationVolumeItem::kFSHFS;

    struct Row {
        const char* what;
        double limitGB;
        bool encrypted;
        bool attached;
        bool readOnly;
        const char* title;
        const char* separated;
    };
    // An attached image is named after its content path, any other one by the fake image's own
    // name, "Image", not by the bundle. Encryption or a limit of 0 removes the size, but the file
    // system of attached content is still shown. "read only" stands before that mark.
    const Row rows[] = {
        {"100 GB", 100, false, false, false, "Image (Size: 100.0 GB)", "Image :|:|:|:|Size: 100.0 GB:|:|:|:|"},
        {"100 GB attached", 100, false, true, false, "Week Content (Size: 100.0 GB) HFS+",
         "Week Content :|:|:|:|Size: 100.0 GB:|:|:|:| HFS+"},
        {"read-only content", 100, false, true, true, "Week Content (Size: 100.0 GB) read only HFS+",
         "Week Content :|:|:|:|Size: 100.0 GB:|:|:|:| read only HFS+"},
        {"unknown limit", -1, false, true, false, "Week Content (Size: --- GB) HFS+",
         "Week Content :|:|:|:|Size: --- GB:|:|:|:| HFS+"},
        {"no limit", 0, false, true, false, "Week Content HFS+", "Week Content HFS+"},
        {"encrypted", 100, true, false, false, "Image", "Image"},
        {"encrypted attached", 100, true, true, false, "Week Content HFS+", "Week Content HFS+"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A copy, so that the read-only flag of one row does not carry over to the next.
        LocationVolumeItem shown = content;
        if (row.readOnly)
            shown.flags |= LocationVolumeItem::kFlagReadOnly;
        // The table must hold the content volume too: its read-only flag is set nowhere else.
        source->items = {home, shown};
        const auto image = std::make_shared<FakeDiskImage>();
        image->limitGB = row.limitGB;
        image->encrypted = row.encrypted;
        image->contentPath = row.attached ? QStringLiteral("/media/u/Week Content") : QString();
        image->contentFS = row.attached ? LocationVolumeItem::kFSHFS : 0;
        ScopedDiskImageFactory factory(image);
        const ILocationPtr location = ILocation::create();
        location->setupFromVBI(home);
        location->setPathFromMountPoint(QStringLiteral("/Images/Week.sparsebundle"));
        EXPECT_EQ(location->getMenuTitleSpaceForClone(), QString::fromUtf8(row.title));
        EXPECT_EQ(image->FSType(), row.attached ? LocationVolumeItem::kFSHFS : 0);
        EXPECT_EQ(location->_getMenuTitleSpaceForClone(), QString::fromUtf8(row.separated));
        // The limit is in GB and the result in MB: 100 gives 100000. Unknown, missing and
        // encrypted all give 0, although the titles tell unknown apart by its dashes.
        EXPECT_EQ(location->getSpaceForCloneMB(), row.encrypted || row.limitGB <= 0 ? 0 : qint64(row.limitGB * 1000));
    }
}

TEST_F(LocationTitleTest, FullSpaceTitle)
{
    struct Row {
        const char* what;
        Fields fields;
        const char* title;
    };
    // Read-only hides the size even on a System volume, which the free space and clone titles let
    // through.
    const Row rows[] = {
        {"APFS", with([](Fields& f) { f.fs = 8; }), "Vol (1.0 GB) APFS"},
        {"plain", Fields(), "Vol (1.0 GB)"},
        {"read only", with([](Fields& f) {
             f.writable = false;
             f.role = LocationVolumeItem::kRoleSystem;
         }),
         "Vol"},
        {"no total", with([](Fields& f) { f.totalMB = 0; }), "Vol"},
        {"not mounted", with([](Fields& f) { f.active = false; }), "Vol"},
        {"burning application", with([](Fields& f) { f.type = ldtBurnApp; }), "Vol"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(titled(row.fields)->getMenuTitleFullSpace(), QString::fromUtf8(row.title));
    }
}

TEST_F(LocationTitleTest, SpaceFigures)
{
    struct Row {
        const char* what;
        Fields fields;
        qint64 used;
        qint64 clone;
    };
    // File system 9 is treated as APFS just like 8 and gives its own 250 MB. Being grouped changes
    // nothing on HFS+, which stays at 1000 - 400 = 600. The clone figure is the full size in all
    // four rows.
    const Row rows[] = {
        {"other file system", Fields(), 600, 1000},
        {"APFS alone", with([](Fields& f) { f.fs = 9; }), 250, 1000},
        {"APFS group", with([](Fields& f) {
             f.fs = 8;
             f.grouped = true;
         }),
         900, 1000},
        {"HFS+ grouped", with([](Fields& f) {
             f.fs = 7;
             f.grouped = true;
         }),
         600, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ILocationPtr location = titled(row.fields);
        EXPECT_EQ(location->getUsedSpace(), row.used);
        EXPECT_EQ(location->getSpaceForCloneMB(), row.clone);
    }
}

TEST_F(LocationTitleTest, LogDescription)
{
    // A null pointer is allowed and gives a null string.
    EXPECT_TRUE(infoTextForLocation(nullptr).isNull());

    struct Row {
        const char* what;
        std::function<void(ILocation&)> prepare;
        const char* text;
    };
    // The disc row has only path, type and name, with no file system or sizes. An inactive
    // location ends in NOT ACTIVE in place of the sizes. Used space is total minus free for HFS+:
    // 500000 - 123456 = 376544, shown as 376.5 GB. The grouped row does not show the volume's own
    // 10 MB. Without a mount point the share name from the URL starts the path, giving /Team/Docs,
    // and without any path the text is "empty".
    const Row rows[] = {
        {"disc",
         [](ILocation& l) {
             l.setDeviceType(ldtCDDVD);
             l.setDisplayName(QStringLiteral("Photos 2019"));
             l.setMountPoint(QStringLiteral("/media/cdrom"));
         },
         "\"/media/cdrom\"; CD/DVD(RW);  Photos 2019"},
        {"not mounted",
         [](ILocation& l) {
             l.setDeviceType(ldtUSB);
             l.setRemovable(true);
             l.setMountPoint(QStringLiteral("/media/u/Stick"));
             l.setPathFromMountPoint(QStringLiteral("/Backups"));
             l.setActive(false);
         },
         "\"/media/u/Stick/Backups\"; USB; file system: No MAC FS (Unknown); NOT ACTIVE"},
        {"no path at all", [](ILocation& l) { l.setActive(false); }, "\"empty\"; Unknown; file system: No MAC FS (Unknown); NOT ACTIVE"},
        {"cloud disk",
         [](ILocation& l) {
             l.setDeviceType(ldtCloud);
             l.setVolumeFS(LocationVolumeItem::kFSPCloud);
             l.setMountPoint(QStringLiteral("/media/u/Drive"));
             l.setFullMB(1000);
             l.setFreeMB(400);
         },
         "\"/media/u/Drive\"; Unknown; file system: No MAC FS (PCloudFS); full space:  1.0 GB; free space:  400.0 MB; "
         "used space: 600.0 MB "},
        {"HFS+",
         [](ILocation& l) {
             l.setDeviceType(ldtFixed);
             l.setVolumeFS(LocationVolumeItem::kFSHFS);
             l.setMountPoint(QStringLiteral("/"));
             l.setPathFromMountPoint(QStringLiteral("home/ann"));
             l.setFullMB(500000);
             l.setFreeMB(123456);
         },
         "\"/home/ann\"; Fixed; file system: HFS; full space:  500.0 GB; free space:  123.5 GB; used space: 376.5 GB "},
        {"APFS group",
         [](ILocation& l) {
             l.setDeviceType(ldtFixed);
             l.setVolumeFS(LocationVolumeItem::kFSAPFS);
             l.setMountPoint(QStringLiteral("/"));
             l.setFullMB(2000);
             l.setFreeMB(500);
             l.setUsedSizeMBGroupUsedSizeMB(10, 1500);
         },
         "\"/\"; Fixed; file system: APFS; In volume group; full space:  2.0 GB; free space:  500.0 MB; used space: 1.5 GB "},
        {"network share",
         [](ILocation& l) {
             l.setDeviceType(ldtNetworkURL);
             l.setVolumeFS(LocationVolumeItem::kFSSMB);
             l.setURLStr(QStringLiteral("smb://nas/Team"));
             l.setPathFromMountPoint(QStringLiteral("/Docs"));
             l.setActive(false);
         },
         "\"/Team/Docs\"; Network Volume; file system: No MAC FS (SMBFS); NOT ACTIVE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new location is active from the start, so the rows for mounted volumes do not set it.
        const ILocationPtr location = ILocation::create();
        row.prepare(*location);
        EXPECT_EQ(infoTextForLocation(location.get()), QString::fromUtf8(row.text));
    }
}

TEST_F(LocationTitleTest, LogDescriptionNeverChangesTheLocation)
{
    VMVolumeInfoRec info;
    // Name and URL differ from those of the location, so copying the whole record instead of
    // reading its sizes would show up below.
    info.displayName = QStringLiteral("Other Name");
    info.mountPoint = QStringLiteral("/media/u/Stick");
    info.URL = QStringLiteral("smb://elsewhere/share");
    info.TotalMB = 2000;
    info.FreeMB = 500;
    source->volumeInfo = {{QStringLiteral("/media/u/Stick"), info}};

    const ILocationPtr location = ILocation::create();
    location->setDeviceType(ldtUSB);
    location->setRemovable(true);
    location->setDisplayName(QStringLiteral("Stick"));
    location->setMountPoint(QStringLiteral("/media/u/Stick"));
    location->setURLStr(QStringLiteral("file:///media/u/Stick/"));
    location->setPathFromMountPoint(QStringLiteral("/Backups"));
    location->setTag(3);
    // Taken before the first call, to be compared after each description.
    const QVariantMap before = ILocation::dictFromLocation(*location);

    // The location has no sizes yet, so they are looked up by its mount point: 2000 and 500 MB,
    // which leaves 1500 used.
    EXPECT_EQ(infoTextForLocation(location.get()),
              QStringLiteral("\"/media/u/Stick/Backups\"; USB; file system: No MAC FS (Unknown); full space:  2.0 GB; "
                             "free space:  500.0 MB; used space: 1.5 GB "));
    EXPECT_EQ(source->volumeInfoCalls, 1);
    EXPECT_EQ(ILocation::dictFromLocation(*location), before);
    // The dictionary does not hold the sizes, so the comparison above cannot notice a change in
    // them.
    EXPECT_EQ(location->getFullMB(), 0u);
    EXPECT_EQ(location->getFreeMB(), 0u);
    EXPECT_EQ(location->getDeviceType(), ldtUSB);
    EXPECT_TRUE(location->isWritable());
    EXPECT_FALSE(location->isEmpty());
    EXPECT_TRUE(location->isActive());

    // Without volume information the sizes read 0, and still nothing changes.
    source->volumeInfo.clear();
    // A size of 0 is written as "0 B", not as a fraction of a larger unit.
    EXPECT_EQ(infoTextForLocation(location.get()),
              QStringLiteral("\"/media/u/Stick/Backups\"; USB; file system: No MAC FS (Unknown); full space:  0 B; "
                             "free space:  0 B; used space: 0 B "));
    EXPECT_EQ(ILocation::dictFromLocation(*location), before);

    // Known sizes are not read again.
    location->setFullMB(100);
    // The calls above were counted too, so the counter starts again. The full size alone is enough
    // to prevent another lookup; the free size is still 0.
    source->volumeInfoCalls = 0;
    infoTextForLocation(location.get());
    EXPECT_EQ(source->volumeInfoCalls, 0);
}

TEST_F(LocationTitleTest, OwnDiskImageAnswersFromTheLocationAndTheTable)
{
    // No factory is installed in this test, so getBDI() returns the program's own object. It needs
    // a real bundle folder, because it reads the limit from the info.plist inside.
    QTemporaryDir volume;
    ASSERT_TRUE(volume.isValid());
    const QString bundle = volume.path() + QStringLiteral("/Images/Week.sparsebundle");
    ASSERT_TRUE(QDir().mkpath(bundle));
    // The size is in bytes: 50000000000 gives 50.0 GB as the limit and 50000 MB as the space for a
    // clone.
    ASSERT_TRUE(platform::PropertyList::writeFile(bundle + QStringLiteral("/info.plist"),
                                                  QVariantMap{{QStringLiteral("size"), qint64(50000000000)}}));
    LocationVolumeItem home = volumeItem(QStringLiteral("Vol"), volume.path(), QStringLiteral("sdb1"));
    LocationVolumeItem content = volumeItem(QStringLiteral("Week"), QStringLiteral("/media/u/Week"), QStringLiteral("loop7"),
                                            LocationVolumeItem::kKindVirtual);
    content.fsType = LocationVolumeItem::kFSHFS;
    // The content volume is in the table from the start, yet the image does not count as attached
    // until imageMounts links the two.
    source->items = {home, content};

    const ILocationPtr location = ILocation::create();
    location->setupFromVBI(home);
    location->setPathFromMountPoint(QStringLiteral("/Images/Week.sparsebundle"));
    ASSERT_TRUE(location->isBDI());
    const auto image = location->getBDI();
    EXPECT_EQ(image->name(), QStringLiteral("Week"));
    EXPECT_EQ(image->fileName(), QStringLiteral("Week.sparsebundle"));
    EXPECT_DOUBLE_EQ(image->getDISizeLimitInGB(), 50.0);
    EXPECT_FALSE(image->isEncrypted());
    EXPECT_FALSE(location->isBDIActive());
    EXPECT_EQ(location->macFS(), QString());
    EXPECT_EQ(location->getMenuItemTooltip(), QStringLiteral("Disk Image (location)"));
    EXPECT_EQ(location->getSpaceForCloneMB(), 50000);
    EXPECT_EQ(location->getMenuTitleSpaceForClone(), QStringLiteral("Week (Size: 50.0 GB)"));

    // Links the bundle's full path to the mount point of its content. Location and image object
    // are the same as before, so both must look up the link on each call.
    source->imageMounts = {{bundle, QStringLiteral("/media/u/Week")}};
    EXPECT_TRUE(location->isBDIActive());
    EXPECT_EQ(location->getBDIContentPath(), QStringLiteral("/media/u/Week"));
    EXPECT_EQ(image->mountedContentFS(), LocationVolumeItem::kFSHFS);
    // The mark now comes from the content volume; before the link it was empty, whatever the file
    // system of the home volume.
    EXPECT_EQ(location->macFS(), QStringLiteral(" HFS+"));
    EXPECT_EQ(location->getMenuItemTooltip(), QStringLiteral("Disk Image (mounted content)"));
    EXPECT_EQ(location->getMenuTitleSpaceForClone(), QStringLiteral("Week (Size: 50.0 GB) HFS+"));
    EXPECT_EQ(image->FSType(), LocationVolumeItem::kFSHFS);

    // A bundle without its information file has no limit.
    const ILocationPtr bare = ILocation::create();
    // Other.sparsebundle does not exist on disk. The image object is still made, and the missing
    // file gives a limit of 0 instead of an error.
    bare->setupFromVBI(home);
    bare->setPathFromMountPoint(QStringLiteral("/Images/Other.sparsebundle"));
    EXPECT_EQ(bare->getBDI()->getDISizeLimitInGB(), 0.0);
    EXPECT_EQ(bare->getSpaceForCloneMB(), 0);
}
