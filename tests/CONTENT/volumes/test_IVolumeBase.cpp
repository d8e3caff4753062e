// The table of mounted volumes fed by a made-up source: the rules of the table itself, including the
// System/Data pairs, volume groups and snapshot roots of the other system.
#include "FakeMountSource.h"
#include "ILocation.h"
#include "IVolumeBase.h"
#include "MessageOptions.h"
#include "QVLog.h"
#include "TestSupport.h"
#include "VolumeBaseLocationSource.h"

#include "platform/ProcessWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct Table {
    FakeMountSource* source = new FakeMountSource;
    IVolumeBase base{std::unique_ptr<IVolumeSource>(source)};
    int reloads = 0;

    Table() { base.setDiskListReloader([this] { ++reloads; }); }

    void fill(const QList<VolumeSourceEntry>& entries, const QString& root = QStringLiteral("/dev/sda1"))
    {
        source->setEntries(entries, root);
        ASSERT_TRUE(base.fill());
    }
};

QStringList devicesOf(const QList<VolumeBaseItemRef>& items)
{
    QStringList names;
    for (const VolumeBaseItemRef& item : items)
        names << QString::fromUtf8(item->device);
    return names;
}

QStringList walk(IVolumeBase& base, qint32 filter)
{
    QStringList names;
    for (VolumeBaseItemRef item = base.firstItemWithFilter(filter); item; item = base.nextItem())
        names << QString::fromUtf8(item->device);
    return names;
}

// A volume of the other system with a role and a group.
VolumeSourceEntry grouped(int id, const QString& mountPoint, const QString& source, const QStringList& roles,
                          const QString& group, qint64 version, quint64 used)
{
    VolumeSourceEntry e = volumeEntry(id, mountPoint, source, QStringLiteral("apfs"));
    e.hasMedium = true;
    e.roles = roles;
    e.volumeGroupUUID = group;
    e.systemVersion = version;
    e.volumeName = QFileInfo(mountPoint).fileName().isEmpty() ? QStringLiteral("Macintosh HD")
                                                              : QFileInfo(mountPoint).fileName();
    e.volumeUUID = QStringLiteral("UUID-") + source.mid(5);
    e.totalBytes = 500000000000;
    e.freeBytes = e.totalBytes - used;
    e.availableBytes = e.freeBytes;
    return e;
}

const QString kGroup = QStringLiteral("5B0C2BD6-6D1D-4E86-A2B6-7D2C1B5C9E11");

QList<VolumeSourceEntry> macSystem()
{
    return {
        grouped(1, "/", "/dev/disk1s1s1", {"System"}, kGroup, 110400, 15000000000),
        grouped(2, "/System/Volumes/Data", "/dev/disk1s2", {"Data"}, kGroup, 0, 200000000000),
        grouped(3, "/System/Volumes/Preboot", "/dev/disk1s3", {"Preboot"}, QString(), 0, 300000000),
        grouped(4, "/System/Volumes/VM", "/dev/disk1s4", {"VM"}, QString(), 0, 1000000000),
        // The System volume itself, mounted beside its snapshot: left out.
        grouped(5, "/System/Volumes/Update/mnt1", "/dev/disk1s1", {"System"}, kGroup, 110400, 15000000000),
        grouped(6, "/Volumes/Old System", "/dev/disk2s1", {}, "00000000-0000-0000-0000-000000000000", 101507, 1),
    };
}

} // namespace

TEST(IVolumeBase, TextsOfTheCodes)
{
    const QList<QPair<const char*, qint32>> names = {
        {"msdos", 1},   {"exfat", 2},    {"ntfs", 3},    {"nfs", 4},      {"afpfs", 5},     {"smbfs", 6},
        {"hfs", 7},     {"apfs", 8},     {"cd9660", 10}, {"osxfuse", 12}, {"macfuse", 13},  {"pcloudfs", 14},
        {"lifs", 0},    {"HFS", 0},      {"", 0},        {"vfat", 1},     {"cifs", 6},      {"nfs4", 4},
        {"ext4", 17},   {"xfs", 18},     {"btrfs", 19},  {"iso9660", 10}, {"fuse.fuse2fs", vfsFUSE},
        {"fuse.sshfs", vfsFUSE},         {"fuseblk", vfsFUSE},           {"squashfs", 0},
    };
    for (const auto& [name, code] : names)
        EXPECT_EQ(IVolumeBase::FSTypeFromName(name), code) << name;
    EXPECT_EQ(IVolumeBase::FSTypeFromName(nullptr), 0);

    const QList<QPair<qint32, QPair<QByteArray, QByteArray>>> texts = {
        {0, {"unknown", "Unknown"}},   {1, {"msdos", "MSDOS"}},       {2, {"exfat", "ExFAT"}},
        {3, {"ntfs", "NTFS"}},         {4, {"nfs", "NFS"}},           {5, {"afpfs", "AFPFS"}},
        {6, {"smbfs", "SMBFS"}},       {7, {"hfs", "HFS"}},           {8, {"apfs", "APFS"}},
        {9, {"unknown", "Unknown"}},   {10, {"cd9660", "CD9660"}},    {11, {"unknown", "Unknown"}},
        {12, {"osxfuse", "OSXFUSE"}},  {13, {"macfuse", "MACFUSE"}},  {14, {"pcloudfs", "PCloudFS"}},
        {17, {"ext4", "EXT4"}},        {-1, {"unknown", "Unknown"}},  {99, {"unknown", "Unknown"}},
    };
    for (const auto& [code, text] : texts) {
        EXPECT_EQ(QByteArray(IVolumeBase::fileSystemString(code)), text.first) << code;
        EXPECT_EQ(QByteArray(IVolumeBase::fileSystemReadableString(code)), text.second) << code;
    }

    const QList<QByteArray> kinds = {"unknown", "internal", "USB", "net", "virtual", "unknown"};
    for (int kind = 0; kind < kinds.size(); ++kind)
        EXPECT_EQ(QByteArray(IVolumeBase::mountString(kind)), kinds[kind]);
    const QList<QByteArray> roles = {"Unknown", "No role", "Preboot", "VM", "Recovery", "Update", "System", "Data"};
    for (int role = 0; role < roles.size(); ++role)
        EXPECT_EQ(QByteArray(IVolumeBase::roleString(role)), roles[role]);
    EXPECT_EQ(IVolumeBase::roleString(8), nullptr);
    EXPECT_EQ(IVolumeBase::roleString(-1), nullptr);
}

TEST(IVolumeBase, RecordsTakeWhatTheSourceTells)
{
    Table t;
    VolumeSourceEntry usb = volumeEntry(80, "/run/media/user/USB STICK", "/dev/sdb1", "vfat", vdkUSB);
    usb.volumeName = "USB STICK";
    usb.vendor = "  SanDisk ";
    usb.model = "Cruzer Blade  ";
    usb.volumeUUID = "1234-ABCD";
    usb.removable = true;
    VolumeSourceEntry readOnly = volumeEntry(81, "/media/cdrom0", "/dev/sr0", "iso9660");
    readOnly.readOnly = true;
    readOnly.writable = false;
    VolumeSourceEntry folder = volumeEntry(90, "/srv/fuse", "gocryptfs", "fuse.gocryptfs", vdkOther);
    folder.hasDescription = false; // nothing describes it: the table's own values stay
    t.fill({usb, readOnly, folder});
    ASSERT_EQ(t.base.itemCount(), 3);

    const VolumeBaseItemRef stick = t.base.itemWithDevice("sdb1");
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->name, "USB STICK");
    EXPECT_EQ(stick->vendorModel, "SanDisk Cruzer Blade");
    EXPECT_EQ(stick->volumeUUID, "1234-ABCD");
    EXPECT_EQ(stick->fsType, vfsMSDOS);
    EXPECT_EQ(stick->deviceKind, vdkUSB);
    EXPECT_EQ(stick->role, vrNoRole);
    EXPECT_EQ(stick->mountURL, "file:///run/media/user/USB%20STICK/");
    EXPECT_EQ(stick->strMountPoint(), "/run/media/user/USB STICK");
    EXPECT_DOUBLE_EQ(stick->totalMB, 1000.0);
    EXPECT_DOUBLE_EQ(stick->freeMB, 350.0);
    EXPECT_DOUBLE_EQ(stick->usedMB, 600.0);
    EXPECT_DOUBLE_EQ(stick->groupUsedMB, -1.0);
    EXPECT_EQ(stick->flags, quint64(vifRemovable));
    EXPECT_EQ(stick->mountId, 80);

    const VolumeBaseItemRef disc = t.base.itemWithDevice("sr0");
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->flags, quint64(vifReadOnly | vifNotWritable));
    EXPECT_EQ(disc->name, "cdrom0"); // no label: the folder name
    EXPECT_EQ(disc->fsType, vfsCD9660);

    const VolumeBaseItemRef fuse = t.base.itemWithDevice("gocryptfs");
    ASSERT_TRUE(fuse);
    EXPECT_EQ(fuse->mountURL, "/srv/fuse");
    EXPECT_EQ(fuse->name, "fuse");
    EXPECT_EQ(fuse->deviceKind, vdkOther);
    EXPECT_EQ(fuse->role, vrNoRole);
    EXPECT_EQ(fuse->fsType, vfsFUSE);
}

TEST(IVolumeBase, NetworkVolumesAreKnownByTheirURL)
{
    Table t;
    VolumeSourceEntry smb = volumeEntry(70, "/media/share", "//server/share", "cifs", vdkNetwork);
    smb.mediaName.clear();
    VolumeSourceEntry afp = volumeEntry(71, "/media/afp", "user@host/vol", "afpfs", vdkNetwork);
    afp.mediaName.clear();
    VolumeSourceEntry nfs = volumeEntry(72, "/media/nfs", "host:/export", "nfs4", vdkNetwork);
    nfs.mediaName.clear();
    VolumeSourceEntry sshfs = volumeEntry(73, "/media/ssh", "user@host:/home", "fuse.sshfs", vdkNetwork);
    sshfs.mediaName.clear();
    VolumeSourceEntry nfsWithId = nfs;
    nfsWithId.mountId = 74;
    nfsWithId.mountPoint = nfsWithId.volumePath = "/media/nfs2";
    nfsWithId.volumeUUID = "NFS-UUID";
    t.fill({smb, afp, nfs, sshfs, nfsWithId});

    const VolumeBaseItemRef share = t.base.itemWithNetworkURL("smb://server/share");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->deviceKind, vdkNetwork);
    EXPECT_EQ(share->fsType, vfsSMBFS);
    EXPECT_TRUE(t.base.itemWithNetworkURL("afp:user@host/vol"));
    EXPECT_FALSE(t.base.itemWithNetworkURL("//server/share"));

    // Without vendor, model and UUID an NFS or FUSE volume has no identity, and filter 512 hides it.
    const QList<VolumeBaseItemRef> all = t.base.sortedItems();
    int anonymous = 0;
    for (const VolumeBaseItemRef& item : all) {
        if (item->mountId == 72 || item->mountId == 73) {
            EXPECT_EQ(item->deviceKind, vdkNetworkNoID);
            EXPECT_FALSE(IVolumeBase::isItemFiltering(*item, vflNetworkNoID));
            ++anonymous;
        }
        if (item->mountId == 74) {
            EXPECT_EQ(item->deviceKind, vdkNetwork);
        }
    }
    EXPECT_EQ(anonymous, 2);
    EXPECT_EQ(walk(t.base, 563).size(), 0); // 2 hides the rest
}

TEST(IVolumeBase, SortedByKindThenVendorThenName)
{
    Table t;
    auto e = [](int id, const char* device, qint32 kind, const char* vendor, const char* name) {
        VolumeSourceEntry v = volumeEntry(id, QStringLiteral("/media/") + device, QStringLiteral("/dev/") + device,
                                          "ext4", kind);
        v.vendor = vendor;
        v.volumeName = name;
        return v;
    };
    t.fill({e(1, "sdc1", vdkUSB, "Acme", "Zeta"), e(2, "sda1", vdkInternal, "Samsung", "Beta"),
            e(3, "sdd1", vdkUSB, "Acme", "Alpha"), e(4, "loop0", vdkVirtual, "", "Image"),
            e(5, "sdb1", vdkInternal, "Samsung", "Alpha"), e(6, "nvme0n1p1", vdkInternal, "", "Zulu")});
    EXPECT_EQ(devicesOf(t.base.sortedItems()),
              (QStringList{"nvme0n1p1", "sdb1", "sda1", "sdd1", "sdc1", "loop0"}));
}

TEST(IVolumeBase, FiltersHideWhatTheirBitsName)
{
    Table t;
    VolumeSourceEntry hfs = volumeEntry(1, "/media/hfs", "/dev/sdb1", "hfsplus");
    VolumeSourceEntry fat = volumeEntry(2, "/media/fat", "/dev/sdb2", "vfat");
    VolumeSourceEntry net = volumeEntry(3, "/media/net", "//srv/x", "cifs", vdkNetwork);
    VolumeSourceEntry plain = volumeEntry(4, "/home", "/dev/sda3", "ext4");
    plain.hasDescription = false; // its URL stays the plain path, which bit 1 compares
    QList<VolumeSourceEntry> entries = macSystem();
    entries << hfs << fat << net << plain;
    t.fill(entries, "/dev/disk1s1s1");

    struct Case {
        qint32 filter;
        QStringList shown;
    };
    const Case cases[] = {
        {0, {"disk1s1s1", "disk1s2", "disk1s3", "disk1s4", "disk2s1", "sdb1", "sdb2", "sda3", "smb://srv/x"}},
        {vflSystemPaths, {"disk1s1s1", "disk1s2", "disk1s3", "disk1s4", "disk2s1", "sdb1", "sdb2", "smb://srv/x"}},
        {vflNetwork, {"disk1s1s1", "disk1s2", "disk1s3", "disk1s4", "disk2s1", "sdb1", "sdb2", "sda3"}},
        {vflHFS, {"disk1s1s1", "disk1s2", "disk1s3", "disk1s4", "disk2s1", "sdb2", "sda3", "smb://srv/x"}},
        {vflHelperRoles, {"disk1s1s1", "disk1s2", "disk2s1", "sdb1", "sdb2", "sda3", "smb://srv/x"}},
        {vflData, {"disk1s1s1", "disk1s3", "disk1s4", "disk2s1", "sdb1", "sdb2", "sda3", "smb://srv/x"}},
        {vflMSDOS, {"disk1s1s1", "disk1s2", "disk1s3", "disk1s4", "disk2s1", "sdb1", "sda3", "smb://srv/x"}},
        {vflAPFS, {"sdb1", "sdb2", "sda3", "smb://srv/x"}},
        {113, {"disk1s1s1", "disk2s1", "sdb1", "sdb2", "smb://srv/x"}},
        {563, {"disk1s1s1", "disk1s2", "disk2s1", "sdb1", "sdb2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        QStringList shown = walk(t.base, c.filter);
        QStringList expected = c.shown;
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected);
    }
}

TEST(IVolumeBase, AWalkThatFindsNothing)
{
    Table t;
    t.fill({volumeEntry(1, "/media/a", "/dev/sdb1", "vfat"), volumeEntry(2, "/media/b", "/dev/sdc1", "msdos")});
    EXPECT_FALSE(t.base.firstItemWithFilter(vflMSDOS));
    EXPECT_FALSE(t.base.nextItem());
    EXPECT_EQ(walk(t.base, 0), (QStringList{"sdb1", "sdc1"}));
    EXPECT_FALSE(t.base.nextItem());
}

TEST(IVolumeBase, LookupsAnswerTheFirstMatchOrNone)
{
    Table t;
    VolumeSourceEntry root = volumeEntry(1, "/", "/dev/sda1", "ext4");
    root.volumeUUID = "ROOT-UUID";
    VolumeSourceEntry data = volumeEntry(2, "/srv/data", "/dev/sda2", "ext4");
    data.volumeUUID = "DATA-UUID";
    VolumeSourceEntry deeper = volumeEntry(3, "/srv/data/deeper", "/dev/sdb1", "xfs");
    t.fill({root, data, deeper});

    EXPECT_EQ(t.base.itemWithUUID("DATA-UUID")->device, "sda2");
    EXPECT_EQ(t.base.itemWithUUID(QStringLiteral("ROOT-UUID"))->device, "sda1");
    EXPECT_EQ(t.base.itemWithMountPointURL("file:///srv/data/")->device, "sda2");
    EXPECT_FALSE(t.base.itemWithMountPointURL("file:///srv/data"));
    EXPECT_EQ(t.base.itemWithMountPointURLNoRole("file:///srv/data/", vrData)->device, "sda2");
    EXPECT_FALSE(t.base.itemWithMountPointURLNoRole("file:///srv/data/", vrNoRole));

    struct Case {
        const char* url;
        const char* device; // nullptr: none
    };
    const Case local[] = {
        {"file:///srv/data/deeper/x/y", "sdb1"},
        {"file:///srv/data/deeperx", "sda2"},
        {"file:///srv/data/", "sda2"},
        {"file:///etc/passwd", "sda1"},
        {"file:///srv/da", "sda1"},
        {"/srv/data/x", nullptr},
    };
    for (const Case& c : local) {
        SCOPED_TRACE(c.url);
        const VolumeBaseItemRef item = t.base.itemWithLocalURLNoRole(c.url, vrData);
        if (!c.device) {
            EXPECT_FALSE(item);
            continue;
        }
        ASSERT_TRUE(item);
        EXPECT_EQ(item->device, c.device);
    }
    // Leaving out role 1 leaves out every volume of this system.
    EXPECT_FALSE(t.base.itemWithLocalURLNoRole("file:///srv/data/x", vrNoRole));

    // A missing or empty text finds nothing, even where records have empty fields.
    EXPECT_FALSE(t.base.itemWithUUID(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(t.base.itemWithUUID(""));
    EXPECT_FALSE(t.base.itemWithDevice(""));
    EXPECT_FALSE(t.base.itemWithMountPointURL(""));
    EXPECT_FALSE(t.base.itemWithNetworkURL(""));
    EXPECT_FALSE(t.base.itemWithRoleGroupUUID(vrSystem, ""));
}

TEST(IVolumeBase, SystemAndDataVolumesOfAGroup)
{
    Table t;
    t.fill(macSystem(), "/dev/disk1s1s1");
    IVolumeBase& base = t.base;

    EXPECT_EQ(base.rootDevice(), "disk1s1");
    EXPECT_EQ(base.rootSnapshotDevice(), "disk1s1s1");
    EXPECT_TRUE(base.isRootSnapshot());
    EXPECT_FALSE(base.itemWithDevice("disk1s1")); // the snapshot's own volume is left out
    EXPECT_EQ(base.itemCount(), 5);

    const VolumeBaseItemRef system = base.itemWithDevice("disk1s1s1");
    const VolumeBaseItemRef data = base.itemWithDevice("disk1s2");
    ASSERT_TRUE(system && data);
    EXPECT_EQ(system->role, vrSystem);
    EXPECT_EQ(data->role, vrData);
    EXPECT_TRUE(system->hasFlag(vifBigSur));
    EXPECT_TRUE(data->hasFlag(vifBigSur)); // copied from its partner
    EXPECT_EQ(system->groupPartner, "disk1s2");
    EXPECT_EQ(data->groupPartner, "disk1s1s1");
    // This system is neither 10.15 nor 11: each keeps its own used size.
    EXPECT_DOUBLE_EQ(system->groupUsedMB, system->usedMB);
    EXPECT_DOUBLE_EQ(data->groupUsedMB, data->usedMB);
    EXPECT_EQ(system->osVersion.version, 110400);
    EXPECT_EQ(base.itemWithRoleGroupUUID(vrData, kGroup.toUtf8().constData()), data);
    EXPECT_EQ(base.itemWithDevice("disk1s3")->role, vrPreboot);
    EXPECT_EQ(base.itemWithDevice("disk1s4")->role, vrVM);
    // A group of zeros is no group.
    EXPECT_EQ(base.itemWithDevice("disk2s1")->role, vrNoRole);
    EXPECT_TRUE(base.itemWithDevice("disk2s1")->groupUUID.isEmpty());

    VolumeBaseItemRef foundSystem, foundData;
    VolumeLocationKey byData;
    byData.volumeUUID = "UUID-disk1s2";
    ASSERT_TRUE(base.findGroupWithLocationSystemItemDataItem(byData, &foundSystem, &foundData));
    EXPECT_EQ(foundSystem, system);
    EXPECT_EQ(foundData, data);

    // A fixed-disk location that is not found but names the group finds the System volume.
    VolumeLocationKey lost;
    lost.deviceType = 0;
    lost.groupVolumeUUID = kGroup.toUtf8();
    EXPECT_EQ(base.itemWithLocation(lost), system);
    lost.deviceType = 4;
    EXPECT_FALSE(base.itemWithLocation(lost));

    QStringList lines = IVolumeBase::itemDebugLines(*system);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("\tdata/group ") + kGroup);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("UUID-disk1s1s1 SUR")));

    // The Data volume goes: its partner keeps no partner and no group size.
    QSignalSpy updated(&base, &IVolumeBase::volumeBaseUpdated);
    ASSERT_TRUE(base.startWatching());
    VolumeSourceChanges gone;
    gone.unmounted << macSystem()[1];
    t.source->report(gone);
    EXPECT_FALSE(base.testItem(data));
    EXPECT_TRUE(system->groupPartner.isEmpty());
    EXPECT_DOUBLE_EQ(system->groupUsedMB, -1.0);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_FALSE(base.findGroupWithLocationSystemItemDataItem(byData, nullptr, nullptr));
}

TEST(IVolumeBase, RolesFromTheVersionWhenTheMediumNamesNone)
{
    struct Case {
        qint64 version;
        QString group;
        qint32 role;
        quint64 flags;
    };
    const Case cases[] = {
        {120300, kGroup, vrSystem, vifMonterey},
        {110000, kGroup, vrSystem, vifBigSur},
        {101507, kGroup, vrNoRole, 0},
        {120300, QString(), vrNoRole, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        VolumeBaseItem item;
        VolumeSourceEntry e = grouped(1, "/Volumes/X", "/dev/disk3s1", {}, c.group, c.version, 1);
        IVolumeBase::fillAdditionalItemWithDADisk(item, e);
        EXPECT_EQ(item.role, c.role);
        EXPECT_EQ(item.flags, c.flags);
        EXPECT_EQ(item.groupUUID, c.group.toUtf8());
    }
    VolumeBaseItem item;
    VolumeSourceEntry withoutMedium = volumeEntry(1, "/x", "/dev/sda1", "ext4");
    IVolumeBase::fillAdditionalItemWithDADisk(item, withoutMedium);
    EXPECT_EQ(item.role, vrNoRole);
}

TEST(IVolumeBase, EntriesThatAreLeftOut)
{
    struct Case {
        const char* mountPoint;
        const char* source;
        const char* fsType;
        bool kept;
    };
    const Case cases[] = {
        {"/Volumes/Data", "/dev/disk3s1", "apfs", true},
        {"/net", "map -hosts", "autofs", false},
        {"/home", "map auto_home", "autofs", false},
        {"/home", "/dev/sda3", "ext4", true}, // a home partition of this system
        {"/private/var/vm", "/dev/disk1s4", "apfs", false},
        {"/System/Volumes/Hardware", "/dev/disk1s7", "apfs", false},
        {"/Volumes/.timemachine/host/x", "/dev/disk5s1", "apfs", false},
        {"/private/var/folders/ab/T/AppTranslocation/1234", "/Applications/x", "nullfs", false},
        {"/private/var/folders/ab/T/apptranslocation/1234", "/Applications/x", "nullfs", false},
        {"/private/var/folders/ab/T/other", "/Applications/x", "nullfs", true},
        {"/Volumes/com.apple.timemachine.localsnapshots/x", "/dev/disk1s2", "apfs", false},
        {"/Volumes/App", "/Applications/X.app/Wrapper", "nullfs", false},
        {"", "/dev/sdb1", "ext4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mountPoint);
        Table t;
        t.fill({volumeEntry(1, c.mountPoint, c.source, c.fsType)});
        EXPECT_EQ(t.base.itemCount(), c.kept ? 1 : 0);
    }
}

TEST(IVolumeBase, RootDevices)
{
    struct Case {
        const char* source;
        const char* root;
        const char* snapshot;
    };
    const Case cases[] = {
        {"/dev/disk1s1s1", "disk1s1", "disk1s1s1"},
        {"/dev/disk1s1", "disk1s1", ""},
        {"disk3s5s1", "disk3s5", "disk3s5s1"},
        {"/dev/nvme0n1p2", "nvme0n1p2", ""},
        {"/dev/sdss1", "sdss1", ""}, // kernel names never mark snapshots
        {"overlay", "overlay", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Table t;
        t.base.defineRootDevices(c.source);
        EXPECT_EQ(t.base.rootDevice(), c.root);
        EXPECT_EQ(t.base.rootSnapshotDevice(), c.snapshot);
        EXPECT_EQ(t.base.isRootSnapshot(), *c.snapshot != 0);
    }
}

TEST(IVolumeBase, AFullTableRecordsNoMore)
{
    Table t;
    QList<VolumeSourceEntry> entries;
    for (int i = 0; i <= IVolumeBase::kMaxItems; ++i)
        entries << volumeEntry(100 + i, QStringLiteral("/media/v%1").arg(i), QStringLiteral("/dev/loop%1").arg(i), "ext4");
    t.fill(entries);
    EXPECT_EQ(t.base.itemCount(), IVolumeBase::kMaxItems);
    EXPECT_EQ(t.base.state(), vbsNotCreated);
    EXPECT_FALSE(t.base.itemWithDevice("loop500"));

    // One goes, the next mount is recorded.
    ASSERT_TRUE(t.base.startWatching());
    VolumeSourceChanges changes;
    changes.unmounted << entries[3];
    t.source->report(changes);
    EXPECT_EQ(t.base.itemCount(), IVolumeBase::kMaxItems - 1);
    changes = {};
    changes.mounted << entries[IVolumeBase::kMaxItems];
    t.source->report(changes);
    EXPECT_TRUE(t.base.itemWithDevice("loop500"));
    EXPECT_EQ(t.base.state(), vbsDone);
}

TEST(IVolumeBase, RemovingSlotsAndHeldRecords)
{
    Table t;
    t.fill({volumeEntry(1, "/media/a", "/dev/sdb1", "ext4"), volumeEntry(2, "/media/b", "/dev/sdc1", "ext4")});
    const VolumeBaseItemRef held = t.base.itemWithDevice("sdb1");
    ASSERT_TRUE(t.base.testItem(held));
    EXPECT_TRUE(t.base.testItem(held.get()));
    EXPECT_FALSE(t.base.testItem(reinterpret_cast<const VolumeBaseItem*>(quintptr(64))));
    EXPECT_FALSE(t.base.testItem(VolumeBaseItemRef()));

    EXPECT_FALSE(t.base.removeItemAtIndex(IVolumeBase::kMaxItems));
    EXPECT_EQ(t.base.state(), vbsIndexOutOfRange);
    EXPECT_FALSE(t.base.removeItemAtIndex(-1));
    EXPECT_EQ(t.base.state(), vbsIndexOutOfRange);
    EXPECT_FALSE(t.base.removeItemAtIndex(7));
    EXPECT_EQ(t.base.state(), vbsSlotEmpty);

    EXPECT_TRUE(t.base.removeItem(held));
    EXPECT_EQ(t.base.state(), vbsDone);
    EXPECT_FALSE(t.base.testItem(held));
    EXPECT_FALSE(t.base.removeItem(held));
    // What the caller holds stays readable.
    EXPECT_EQ(held->device, "sdb1");
    // The walk passes over it until the next sort.
    EXPECT_EQ(walk(t.base, 0), QStringList{"sdc1"});

    // A new fill makes new records; the old ones are no longer the table's.
    const VolumeBaseItemRef before = t.base.itemWithDevice("sdc1");
    ASSERT_TRUE(t.base.fill());
    EXPECT_FALSE(t.base.testItem(before));
    EXPECT_TRUE(t.base.testItem(t.base.itemWithDevice("sdc1")));
}

TEST(IVolumeBase, EventsUpdateTheTableAndTellTheWindow)
{
    Table t;
    t.fill({volumeEntry(1, "/", "/dev/sda1", "ext4")});
    t.base.setMountAnnounceDelay(50);
    ASSERT_TRUE(t.base.startWatching());
    QSignalSpy updated(&t.base, &IVolumeBase::volumeBaseUpdated);
    QSignalSpy mounted(&t.base, &IVolumeBase::deviceMounted);
    QSignalSpy unmounted(&t.base, &IVolumeBase::deviceUnmounted);
    QSignalSpy renamed(&t.base, &IVolumeBase::deviceRenamed);

    // Two mounts in a row are announced once, after they settled.
    VolumeSourceEntry a = volumeEntry(80, "/media/a", "/dev/sdb1", "ext4", vdkUSB);
    a.volumeName = "A";
    VolumeSourceChanges changes;
    changes.mounted << a;
    t.source->report(changes);
    changes.mounted = {volumeEntry(81, "/media/b", "/dev/sdb2", "ext4", vdkUSB)};
    t.source->report(changes);
    EXPECT_EQ(mounted.count(), 2);
    EXPECT_EQ(mounted[0][0].toString(), "/media/a");
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(t.reloads, 2);
    ASSERT_TRUE(updated.wait(30000));
    QTest::qWait(150);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(devicesOf(t.base.sortedItems()), (QStringList{"sda1", "sdb1", "sdb2"}));

    // A move renames the record in place: whoever holds it sees the new place.
    const VolumeBaseItemRef held = t.base.itemWithDevice("sdb1");
    VolumeSourceEntry moved = a;
    moved.mountPoint = moved.volumePath = "/media/moved";
    moved.volumeName = "moved";
    changes = {};
    changes.changed << moved;
    updated.clear();
    t.source->report(changes);
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0][0].toString(), "/media/a");
    EXPECT_EQ(renamed[0][1].toString(), "/media/moved");
    EXPECT_EQ(updated.count(), 1);
    EXPECT_TRUE(t.base.testItem(held));
    EXPECT_EQ(held->strMountPoint(), "/media/moved");
    EXPECT_EQ(held->name, "moved");

    // An unmount is announced at once; an unknown one changes nothing but is announced too.
    changes = {};
    changes.unmounted << moved;
    updated.clear();
    t.source->report(changes);
    EXPECT_EQ(updated.count(), 1);
    ASSERT_EQ(unmounted.count(), 1);
    EXPECT_EQ(unmounted[0][0].toString(), "/media/moved");
    EXPECT_FALSE(t.base.testItem(held));
    EXPECT_EQ(t.base.itemCount(), 2);

    // A mount reported again (the fill saw it already) refreshes the record instead of doubling it.
    changes = {};
    VolumeSourceEntry b = volumeEntry(81, "/media/b", "/dev/sdb2", "ext4", vdkUSB);
    b.readOnly = true;
    changes.mounted << b;
    t.source->report(changes);
    EXPECT_EQ(t.base.itemCount(), 2);
    EXPECT_TRUE(t.base.itemWithDevice("sdb2")->hasFlag(vifReadOnly));
}

TEST(IVolumeBase, ThePartsOwnEventHandlers)
{
    Table t;
    VolumeSourceEntry a = volumeEntry(1, "/media/a", "/dev/sdb1", "ext4");
    t.fill({a});
    QSignalSpy updated(&t.base, &IVolumeBase::volumeBaseUpdated);
    QSignalSpy renamed(&t.base, &IVolumeBase::deviceRenamed);

    t.base.deviceNotifyRename("file:///media/nothing/", "file:///media/x/", "X");
    EXPECT_EQ(updated.count(), 0);
    t.base.deviceNotifyRename("file:///media/a/", "file:///media/Renamed%20A/", "Renamed A");
    EXPECT_EQ(updated.count(), 1);
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0][1].toString(), "/media/Renamed A");
    EXPECT_EQ(t.base.itemWithDevice("sdb1")->name, "Renamed A");

    // A mount of a path the source does not know changes nothing.
    QSignalSpy mounted(&t.base, &IVolumeBase::deviceMounted);
    t.base.deviceNotifyMount("/media/unknown");
    EXPECT_EQ(mounted.count(), 0);
    VolumeSourceEntry b = volumeEntry(2, "/media/b", "/dev/sdc1", "ext4");
    t.source->setEntries({a, b});
    t.base.deviceNotifyMount("/media/b/");
    EXPECT_EQ(mounted.count(), 1);
    EXPECT_TRUE(t.base.itemWithDevice("sdc1"));
    EXPECT_EQ(t.reloads, 1);

    updated.clear();
    t.base.deviceNotifyUnmount("file:///media/Renamed%20A/");
    EXPECT_FALSE(t.base.itemWithDevice("sdb1"));
    EXPECT_EQ(updated.count(), 1);
    t.base.deviceNotifyUnmount("file:///media/none/");
    EXPECT_EQ(updated.count(), 2);
    EXPECT_EQ(t.reloads, 3);
}

// What a fill saw and the watch did not: a record left from a mount that went before the watch's own
// reading gives way when the kernel hands its ID to a new mount, and a mount that a fill took in
// before the watch reported it is announced all the same. Either way whoever waits for the mount
// (a project to run on it) hears of it.
TEST(IVolumeBase, AMountIsAnnouncedWhateverAFillTookInBeforeTheWatchSawIt)
{
    Table t;
    t.fill({volumeEntry(1, "/", "/dev/sda1", "ext4"), volumeEntry(80, "/media/gone", "/dev/sdb1", "ext4", vdkUSB)});
    t.base.setMountAnnounceDelay(50);
    ASSERT_TRUE(t.base.startWatching());
    QSignalSpy mounted(&t.base, &IVolumeBase::deviceMounted);
    QSignalSpy unmounted(&t.base, &IVolumeBase::deviceUnmounted);

    VolumeSourceChanges changes;
    changes.mounted << volumeEntry(80, "/media/new", "/dev/sdc1", "ext4", vdkUSB);
    t.source->report(changes);
    ASSERT_EQ(unmounted.count(), 1);
    EXPECT_EQ(unmounted[0][0].toString(), "/media/gone");
    ASSERT_EQ(mounted.count(), 1);
    EXPECT_EQ(mounted[0][0].toString(), "/media/new");
    EXPECT_EQ(devicesOf(t.base.sortedItems()), (QStringList{"sda1", "sdc1"}));

    // A refill (as the end of a run makes) finds a disk just plugged in; the watch reports it after.
    const VolumeSourceEntry late = volumeEntry(81, "/media/late", "/dev/sdd1", "ext4", vdkUSB);
    t.fill({volumeEntry(1, "/", "/dev/sda1", "ext4"), volumeEntry(80, "/media/new", "/dev/sdc1", "ext4", vdkUSB), late});
    mounted.clear();
    unmounted.clear();
    changes = {};
    changes.mounted << late;
    t.source->report(changes);
    ASSERT_EQ(mounted.count(), 1);
    EXPECT_EQ(mounted[0][0].toString(), "/media/late");
    EXPECT_TRUE(unmounted.isEmpty());
    EXPECT_EQ(devicesOf(t.base.sortedItems()), (QStringList{"sda1", "sdd1", "sdc1"}));
}

TEST(IVolumeBase, FirstFillRunsOnAWorkerAndIsHandedOverHere)
{
    Table t;
    t.source->setEntries({volumeEntry(1, "/", "/dev/sda1", "ext4"), volumeEntry(2, "/media/a", "/dev/sdb1", "ext4")});
    ASSERT_TRUE(t.base.startWatching());
    t.source->holdNextRead();
    t.base.fillInBackground();
    EXPECT_FALSE(t.base.isBaseFilled());
    EXPECT_EQ(t.base.itemCount(), 0);

    // Reported while the worker reads: applied to the new table once it is here.
    VolumeSourceChanges changes;
    changes.mounted << volumeEntry(3, "/media/c", "/dev/sdc1", "ext4");
    changes.unmounted << volumeEntry(2, "/media/a", "/dev/sdb1", "ext4");
    t.source->report(changes);
    EXPECT_EQ(t.base.itemCount(), 0);

    t.source->open();
    ASSERT_TRUE(t.base.waitForBaseFilled(10000));
    EXPECT_NE(t.source->lastReadThread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(devicesOf(t.base.sortedItems()), (QStringList{"sda1", "sdc1"}));
}

// A mount step at a run's end may wait for the first fill: the worker is waited for and its table
// taken without an event pass, and with no fill under way a tool's output waits for nothing.
TEST(IVolumeBase, WaitingForTheFirstFillServesNoOtherEvent)
{
    Table t;
    t.source->setEntries({volumeEntry(1, "/", "/dev/sda1", "ext4")});
    ASSERT_TRUE(t.base.startWatching());
    t.base.fillInBackground();
    bool served = false;
    QTimer::singleShot(0, [&served] { served = true; });
    ASSERT_TRUE(t.base.waitForBaseFilled(10000));
    EXPECT_FALSE(served);
    EXPECT_EQ(devicesOf(t.base.sortedItems()), (QStringList{"sda1"}));

    Table idle;
    {
        const platform::ProcessWatcher::HandingOn handingOn;
        EXPECT_FALSE(idle.base.waitForBaseFilled(10000));
    }
    EXPECT_FALSE(served);
    QTest::qWait(0);
    EXPECT_TRUE(served);
}

// A worker thread that waits for the first fill gets it when the table's own thread has taken it:
// it never takes the table, nor ends the fill, itself.
TEST(IVolumeBase, AnotherThreadWaitingForTheFirstFillLeavesItToTheTablesThread)
{
    Table t;
    t.source->setEntries({volumeEntry(1, "/", "/dev/sda1", "ext4")});
    t.source->holdNextRead();
    t.base.fillInBackground();
    QThread* takenOn = nullptr;
    QObject::connect(&t.base, &IVolumeBase::filled, [&takenOn] { takenOn = QThread::currentThread(); });
    std::atomic<bool> waited{false};
    std::atomic<bool> filled{false};
    std::thread waiter([&] {
        filled = t.base.waitForBaseFilled(10000);
        waited = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.source->isHeld(); }, 10000));
    t.source->open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return waited.load(); }, 15000));
    waiter.join();
    EXPECT_TRUE(filled.load());
    EXPECT_EQ(takenOn, QThread::currentThread());
    EXPECT_EQ(devicesOf(t.base.sortedItems()), (QStringList{"sda1"}));
}

TEST(IVolumeBase, AFillHereOvertakesTheWorker)
{
    Table t;
    t.source->setEntries({volumeEntry(1, "/", "/dev/sda1", "ext4")});
    t.source->holdNextRead();
    t.base.fillInBackground();
    for (int i = 0; i < 1000 && !t.source->isHeld(); ++i)
        QTest::qWait(10);
    ASSERT_TRUE(t.source->isHeld()); // the worker waits at the gate, with the old list
    t.source->setEntries({volumeEntry(1, "/", "/dev/sda1", "ext4"), volumeEntry(2, "/media/new", "/dev/sdb1", "ext4")});
    // The fill here must not wait for the worker's gate: let the worker go after it.
    QTimer::singleShot(0, [&] { t.source->open(); });
    ASSERT_TRUE(t.base.fill());
    EXPECT_TRUE(t.base.isBaseFilled());
    QSignalSpy filled(&t.base, &IVolumeBase::filled);
    ASSERT_TRUE(filled.wait(10000));
    // The worker's older table was not taken.
    EXPECT_EQ(devicesOf(t.base.sortedItems()), (QStringList{"sda1", "sdb1"}));
}

// At the end of the program no worker may still read: finishing waits for it.
TEST(IVolumeBase, FinishingWaitsForTheWorkersRead)
{
    Table t;
    t.source->setEntries({volumeEntry(1, "/", "/dev/sda1", "ext4")});
    ASSERT_TRUE(t.base.startWatching());
    t.source->holdNextRead();
    t.base.fillInBackground();
    std::thread opener([&] {
        while (!t.source->isHeld())
            std::this_thread::yield();
        t.source->open();
    });
    t.base.finishBackgroundWork();
    opener.join();
    EXPECT_EQ(t.source->reads(), 1);
    EXPECT_FALSE(t.base.isWatching());
}

TEST(IVolumeBase, AnUnreadableSourceKeepsTheTable)
{
    Table t;
    t.fill({volumeEntry(1, "/", "/dev/sda1", "ext4")});
    t.source->setFailing(true);
    EXPECT_FALSE(t.base.fill());
    EXPECT_EQ(t.base.itemCount(), 1);

    // Readers never wait for ever, even when the first fill fails.
    Table fresh;
    fresh.source->setFailing(true);
    fresh.base.fillInBackground();
    EXPECT_TRUE(fresh.base.waitForBaseFilled(10000));
    EXPECT_EQ(fresh.base.itemCount(), 0);
}

TEST(IVolumeBase, DiskImagesAndTheirImageFiles)
{
    Table t;
    VolumeSourceEntry loop = volumeEntry(1, "/media/img", "/dev/loop3", "ext4", vdkVirtual);
    loop.diskImagePath = "/data/plain.img";
    VolumeSourceEntry bundle = volumeEntry(2, "/tmp/priv/mnt", "/dev/loop4", "ext4", vdkVirtual);
    bundle.diskImagePath = "/tmp/priv/plain/image";
    t.fill({loop, bundle});
    int asked = 0;
    QVariant answer = QVariantMap{
        {"images", QVariantList{QVariantMap{
                       {"image-path", "/backups/Project.sparsebundle"},
                       {"system-entities", QVariantList{QVariantMap{{"dev-entry", "/dev/loop4"}},
                                                        QVariantMap{{"mount-point", "/tmp/priv/mnt"}}}}}}}};
    t.base.setDiskImageInfoProvider([&] {
        ++asked;
        return answer;
    });

    EXPECT_EQ(t.base.diskImageMountPount("/data/plain.img"), "/media/img");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(t.base.diskImageMountPount("/backups/Project.sparsebundle"), "/tmp/priv/mnt");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(t.base.itemWithDevice("loop4")->diskImagePath, "/backups/Project.sparsebundle");

    VolumeLocationKey location;
    location.fullPath = "/backups/Project.sparsebundle";
    EXPECT_FALSE(t.base.itemWithDILocation(location)); // not active
    location.active = true;
    EXPECT_EQ(t.base.itemWithDILocation(location)->device, "loop4");

    answer = QVariant();
    EXPECT_TRUE(t.base.diskImageMountPount("/backups/Other.sparsebundle").isNull());
    EXPECT_TRUE(t.base.diskImageMountPount(QString()).isNull());

    const QStringList lines = IVolumeBase::itemDebugLines(*t.base.itemWithDevice("loop3"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], "\tSrc Disk Image /data/plain.img");
}

TEST(IVolumeBase, DebugLineOfARecord)
{
    VolumeBaseItem item;
    item.device = "sdb1";
    item.name = "USB STICK";
    item.mountURL = "file:///media/USB%20STICK/";
    item.fsType = vfsMSDOS;
    item.flags = vifRemovable | vifNotWritable;
    item.vendorModel = "SanDisk Cruzer";
    item.deviceKind = vdkUSB;
    item.role = vrNoRole;
    item.volumeUUID = "1234-ABCD";
    const QStringList lines = IVolumeBase::itemDebugLines(item);
    ASSERT_EQ(lines.size(), 1);
    const auto pad = [](const QString& text, int width) { return text.leftJustified(width, QLatin1Char(' ')); };
    EXPECT_EQ(lines[0], QStringLiteral("volume  ") + pad("sdb1", 10) + " :: " + pad("USB STICK", 20) + " "
                            + pad("/media/USB STICK", 70) + " " + pad("msdos", 6) + " " + pad("removable", 10) + " "
                            + pad("SanDisk Cruzer", 30) + " " + pad("USB", 8) + " " + pad("No role", 7)
                            + " RR 1234-ABCD ");

    item.deviceKind = vdkNetwork;
    item.device = "smb://srv/share";
    const QStringList network = IVolumeBase::itemDebugLines(item);
    ASSERT_EQ(network.size(), 2);
    EXPECT_TRUE(network[0].startsWith("volume  Network    :: "));
    EXPECT_EQ(network[1], "\tsmb://srv/share");

    // The printed list goes to the main window only while the debug switch is on.
    Table t;
    t.fill({volumeEntry(1, "/", "/dev/sda1", "ext4")});
    QSignalSpy messages(&t.base, &IVolumeBase::processMessage);
    g_fullLogDebug = false;
    t.base.printList();
    EXPECT_EQ(messages.count(), 0);
    g_fullLogDebug = true;
    t.base.printList();
    g_fullLogDebug = false;
    ASSERT_EQ(messages.count(), 3);
    EXPECT_EQ(messages[0][0].toString(), QString(60, QLatin1Char('=')));
    EXPECT_EQ(messages[1][1].toLongLong(), kOptBytesFullLog);
}

TEST(IVolumeBase, LocationsFindTheirVolume)
{
    // Real folders as mount points: a location set up from a record has a full path only when its
    // folder opens.
    QTemporaryDir dataFolder;
    QTemporaryDir shareFolder;
    Table t;
    VolumeSourceEntry data = volumeEntry(1, dataFolder.path(), "/dev/sda2", "ext4");
    data.volumeUUID = "DATA-UUID";
    VolumeSourceEntry share = volumeEntry(2, shareFolder.path(), "//srv/share", "cifs", vdkNetwork);
    share.mediaName.clear();
    t.fill({data, share});
    // A location checks that it is mounted through its source: this table.
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(t.base));
    struct Uninstall {
        ~Uninstall() { ILocationVolumeSource::setShared(nullptr); }
    } uninstall;

    struct Case {
        const char* what;
        QString uuid;
        QString url;
        qint32 type;
        QString mountPoint;
        const char* device; // nullptr: none
    };
    const Case cases[] = {
        {"by UUID", "DATA-UUID", {}, ldtFixed, "/elsewhere", "sda2"},
        {"UUID first, no fall-back", "OTHER", {}, ldtFixed, dataFolder.path(), nullptr},
        {"network by URL", {}, "smb://srv/share", ldtNetworkURL, {}, "smb://srv/share"},
        {"URL of a local location is not looked at", {}, "smb://srv/share", ldtFixed, {}, nullptr},
        {"by mount point", {}, {}, ldtUSB, dataFolder.path(), "sda2"},
        {"nothing to go by", {}, {}, ldtFixed, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ILocationPtr location = ILocation::create();
        location->setVolumeUUID(c.uuid);
        location->setURLStr(c.url);
        location->setDeviceType(c.type);
        location->setMountPoint(c.mountPoint);
        const VolumeBaseItemRef item = t.base.itemWithLocation(*location);
        const bool synced = t.base.syncLocation(*location);
        if (!c.device) {
            EXPECT_FALSE(item);
            EXPECT_FALSE(synced);
            EXPECT_FALSE(location->isActive());
            continue;
        }
        ASSERT_TRUE(item);
        EXPECT_EQ(item->device, c.device);
        EXPECT_TRUE(synced);
        EXPECT_TRUE(location->isActive());
        EXPECT_EQ(location->getMountPoint(), item->strMountPoint());
    }
}

TEST(IVolumeBase, LocationsAskTheTableThroughTheirSource)
{
    QTemporaryDir volume;
    ASSERT_TRUE(QDir().mkpath(volume.filePath("Backups/Project")));
    Table t;
    VolumeSourceEntry usb = volumeEntry(1, volume.path(), "/dev/sdb1", "ext4", vdkUSB);
    usb.volumeUUID = "USB-UUID";
    usb.volumeName = "Backup Disc";
    t.fill({volumeEntry(2, "/", "/dev/sda1", "ext4"), usb});
    ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(t.base));
    struct Uninstall {
        ~Uninstall() { ILocationVolumeSource::setShared(nullptr); }
    } uninstall;

    const ILocationPtr location = ILocation::create();
    ASSERT_TRUE(location->setupWithPath(volume.filePath("Backups/Project")));
    EXPECT_EQ(location->getMountPoint(), volume.path());
    EXPECT_EQ(location->getPathFromMountPoint(), "/Backups/Project");
    EXPECT_EQ(location->getVolumeUUID(), "USB-UUID");
    EXPECT_EQ(location->getDisplayName(), "Backup Disc");
    EXPECT_EQ(location->getDeviceType(), ldtUSB);
    EXPECT_EQ(location->getFullPath(), volume.filePath("Backups/Project"));

    // A copy of the record, field by field.
    const LocationVolumeItem copy = VolumeBaseLocationSource::locationItemFrom(*t.base.itemWithDevice("sdb1"));
    EXPECT_EQ(copy.device, "sdb1");
    EXPECT_EQ(copy.strMountPoint(), volume.path());
    EXPECT_EQ(copy.deviceKind, LocationVolumeItem::kKindUSB);
    EXPECT_EQ(copy.fsType, vfsExt4);
    EXPECT_DOUBLE_EQ(copy.freeMB, 350.0);
    EXPECT_EQ(copy.mountURL, LocationFileURLTextForFolder(volume.path()));

    // The table answers by path in whole components.
    VolumeBaseLocationSource source(t.base);
    EXPECT_EQ(source.itemWithLocalPath(volume.path() + "/x", ILocationVolumeSource::kAnyRole)->device, "sdb1");
    EXPECT_EQ(source.itemWithLocalPath(volume.path() + "x", ILocationVolumeSource::kAnyRole)->device, "sda1");
    EXPECT_EQ(source.itemWithMountPoint(volume.path())->device, "sdb1");
    EXPECT_FALSE(source.itemWithMountPoint(volume.path() + "/Backups"));
    EXPECT_EQ(source.fileSystemReadableString(vfsExt4), "EXT4");
}

TEST(IVolumeBase, EjectableMedia)
{
    Table t;
    VolumeSourceEntry stick = volumeEntry(1, "/media/stick", "/dev/sdb1", "vfat", vdkUSB);
    VolumeSourceEntry card = volumeEntry(2, "/media/card", "/dev/mmcblk0p1", "vfat", vdkInternal);
    card.removable = true;
    t.fill({volumeEntry(3, "/", "/dev/sda1", "ext4"), stick, card});
    QStringList media = t.base.getListOfEjectableMedia();
    media.sort();
    EXPECT_EQ(media, (QStringList{"file:///media/card/", "file:///media/stick/"}));
}
