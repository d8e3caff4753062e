// Disk information: descriptions, system versions, the disk list and its UUID search, device-name
// checks, and (as root) a real loop volume asked, listed, unmounted and mounted by device name.
#include "../../platform/FakeBlockTree.h"
#include "../General/FullLogTestSupport.h"
#include "../General/WorkspaceFixture.h"
#include "IDiskUtil.h"
#include "QVLog.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include "platform/BlockDevices.h"
#include "platform/Bundle.h"
#include "platform/MountTable.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <sys/statvfs.h>

namespace {

// Serializes a value as property list data, so the tests can feed the parsers in memory or through
// a file with the same helper.
QByteArray plistText(const QVariant& value)
{
    QByteArray data;
    platform::PropertyList::toData(value, &data);
    return data;
}

// Makes a folder look like a volume with an installed system; the product version is the only key
// the file gets.
bool writeSystemVersion(const QString& volume, const QString& productVersion)
{
    return testsupport::writeFile(volume + QStringLiteral("/System/Library/CoreServices/SystemVersion.plist"),
                                  plistText(QVariantMap{{"ProductVersion", productVersion}}));
}

// One record in the shape of the install history, with the package as the only element of its
// identifier list.
QVariantMap installEntry(const QString& displayName, const QString& displayVersion, const QString& package)
{
    return {{"displayName", displayName},
            {"displayVersion", displayVersion},
            {"packageIdentifiers", QVariantList{package}}};
}

// A list built to test search order. "SAME" and "TWICE" each occur twice, once without a mount
// point and once with one, so the device found and its mounted state tell which entry won. loop0
// carries the volume's keys on the disk itself.
QVariantMap diskList()
{
    const auto volume = [](const char* device, const char* uuid, const char* mountPoint) {
        QVariantMap map{{"DeviceIdentifier", device}, {"VolumeUUID", uuid}};
        // A volume that is not mounted has no MountPoint key at all, not an empty one.
        if (*mountPoint)
            map.insert("MountPoint", mountPoint);
        return map;
    };
    return {{"AllDisksAndPartitions",
             QVariantList{
                 QVariantMap{{"DeviceIdentifier", "disk0"},
                             {"Partitions", QVariantList{volume("disk0s1", "EFI-UUID", "/boot/efi"),
                                                         volume("disk0s2", "SAME", "")}}},
                 QVariantMap{{"DeviceIdentifier", "disk1"},
                             {"APFSVolumes", QVariantList{volume("disk1s1", "SAME", "/"),
                                                          volume("disk1s2", "DATA", "/System/Volumes/Data")}}},
                 QVariantMap{{"DeviceIdentifier", "disk2"},
                             {"Partitions", QVariantList{volume("disk2s1", "TWICE", "")}},
                             {"APFSVolumes", QVariantList{volume("disk2s2", "TWICE", "/Volumes/X")}}},
                 QVariantMap{{"DeviceIdentifier", "loop0"}, {"VolumeUUID", "LOOP"}, {"MountPoint", "/media/img"}},
             }}};
}

} // namespace

TEST(IDiskUtil, VersionTexts)
{
    // The code is major * 10000 + minor * 100 + patch, with absent parts as 0: "10.15.7" gives
    // 100000 + 1500 + 7 = 101507 and "11" gives 110000. Text without a number gives 0, and so does
    // a null pointer.
    const QList<QPair<const char*, qint64>> cases = {
        {"10.15.7", 101507}, {"10.16.1", 101601}, {"11", 110000}, {"12.6", 120600},
        {"13.0.1", 130001},  {"10.9.5", 100905},  {"", 0},        {"x", 0},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(IDiskUtil::systemVersionToInt(text), code) << text;
    EXPECT_EQ(IDiskUtil::systemVersionToInt(nullptr), 0);
}

TEST(IDiskUtil, SystemInstalledOnAVolume)
{
    // Unlike the plain conversion, which keeps "10.16.1" as 101601, reading it from a volume turns
    // the leading 10.16 into 11.0 and keeps the patch: 110001.
    const QList<QPair<QString, qint64>> cases = {
        {"10.16.1", 110001}, // 10.16 counts as 11.0 here
        {"11.4", 110400},
        {"10.15.7", 101507},
        {"12", 120000},
    };
    for (const auto& [product, code] : cases) {
        // A fresh folder for each case, so no version file of an earlier case can answer.
        QTemporaryDir volume;
        ASSERT_TRUE(writeSystemVersion(volume.path(), product));
        EXPECT_EQ(IDiskUtil::systemVersionForMountPoint(volume.path()), code) << product.toStdString();
    }
    // A folder without the version file, an empty path and a file that does not parse all mean the
    // same to the caller: version 0, no system.
    QTemporaryDir empty;
    EXPECT_EQ(IDiskUtil::systemVersionForMountPoint(empty.path()), 0);
    EXPECT_EQ(IDiskUtil::systemVersionForMountPoint(QString()), 0);
    QTemporaryDir broken;
    ASSERT_TRUE(testsupport::writeFile(broken.filePath("System/Library/CoreServices/SystemVersion.plist"), "not a plist"));
    EXPECT_EQ(IDiskUtil::systemVersionForMountPoint(broken.path()), 0);
}

TEST(IDiskUtil, FullVersionFromTheInstallHistory)
{
    // The number after the "U" at the end of the package identifier is what counts as the software
    // update: 4095 here and 100 for the next entry. The display version "2149" is not used.
    const QVariantMap xprotect = installEntry("XProtectPlistConfigData", "2149",
                                              "com.apple.pkg.XProtectPlistConfigData_10_15.16U4095");
    const QVariantMap mrt = installEntry("MRTConfigData", "1.93", "com.apple.pkg.MRTConfigData_10_15.16U100");
    const QVariantMap browser = installEntry("Browser 15", "15.0", "com.example.pkg.Browser15");
    // A history and the record expected from it: system version, system update and software
    // update.
    struct Case {
        const char* what;
        QVariantList history; // oldest first
        SysVersionRecord record;
    };
    // The walk goes from the newest entry, the last, back to the older ones. The version comes
    // from the name or, failing that, from the display version or the release name. A display
    // version of "20F71" or "5" gives the system update 20 or 5, while a dotted one such as "12.6"
    // gives 0. An unknown macOS name stops the walk, so the older 11.1 is not used, but a browser
    // or a security update is passed over.
    const Case cases[] = {
        {"version in the name", {installEntry("macOS 11.4", "20F71", "com.apple.pkg.update.os.11.4")}, {110400, 20, 0}},
        {"security data after it", {installEntry("macOS 12.6", "12.6", "x"), xprotect}, {120600, 0, 4095}},
        {"the newest security data counts", {installEntry("macOS 12.6", "12.6", "x"), xprotect, mrt}, {120600, 0, 100}},
        {"Catalina by name", {installEntry("macOS Catalina", "5", "x")}, {101500, 5, 0}},
        {"Big Sur with a version", {installEntry("macOS Big Sur", "11.2.3", "x")}, {110203, 0, 0}},
        {"Big Sur without", {installEntry("macOS Big Sur", "", "x")}, {110000, 0, 0}},
        {"other name ends the walk", {installEntry("macOS 11.1", "", "x"), installEntry("macOS Next", "", "x")}, {0, 0, 0}},
        {"not a system entry", {installEntry("macOS 11.1", "3", "x"), browser,
                                installEntry("Security Update 2021-002 Catalina", "", "y")}, {110100, 3, 0}},
        {"no system entry", {browser, xprotect}, {0, 0, 4095}},
        {"empty", {}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SysVersionRecord record = IDiskUtil::fullSystemVersionFromInstallHistory(c.history);
        EXPECT_EQ(record.version, c.record.version);
        EXPECT_EQ(record.sysUpdate, c.record.sysUpdate);
        EXPECT_EQ(record.softUpdate, c.record.softUpdate);
    }

    // The same folder is asked twice, first with the history alone and then with a system version
    // beside it.
    QTemporaryDir volume;
    ASSERT_TRUE(testsupport::writeFile(volume.filePath("Library/Receipts/InstallHistory.plist"),
                                       plistText(QVariantList{installEntry("macOS 11.4", "20F71", "x"), xprotect})));
    // Without an installed system the history is not read.
    EXPECT_EQ(IDiskUtil::fullSystemVersionForMountPoint(volume.path()), SysVersionRecord());
    ASSERT_TRUE(writeSystemVersion(volume.path(), "11.4"));
    // All three parts come together: 110400 for 11.4, 20 from "20F71" and 4095 from the security
    // data entry after it.
    EXPECT_EQ(IDiskUtil::fullSystemVersionForMountPoint(volume.path()), (SysVersionRecord{110400, 20, 4095}));
}

TEST(IDiskUtil, KeyValueLinesOfTheInfoText)
{
    // Each line tests one rule. The key ends at the first colon, so "Backup: Disc" keeps its own;
    // blanks, tabs and carriage returns around key and value are cut; a line with an empty key, an
    // empty value or no colon is dropped.
    const QByteArray text = "   Device Identifier:        disk2s1\r\n"
                            "   Volume Name:              Backup: Disc\r\n"
                            "\n"
                            "   Empty:   \n"
                            ":no key\n"
                            "no colon here\n"
                            "\tOwners:   Enabled\n";
    const QVariantMap expected = {{"Device Identifier", "disk2s1"}, {"Volume Name", "Backup: Disc"}, {"Owners", "Enabled"}};
    EXPECT_EQ(IDiskUtil::dictionaryFromInfoText(text), expected);

    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("info.txt"), text));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("empty.txt"), ""));
    // Has a colon but no usable pair, so it must give the same empty result as an empty or a
    // missing file.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("nothing.txt"), "no pairs\n:\n"));
    EXPECT_EQ(IDiskUtil::loadFile(dir.filePath("info.txt")), expected);
    EXPECT_TRUE(IDiskUtil::loadFile(dir.filePath("empty.txt")).isEmpty());
    EXPECT_TRUE(IDiskUtil::loadFile(dir.filePath("nothing.txt")).isEmpty());
    EXPECT_TRUE(IDiskUtil::loadFile(dir.filePath("missing.txt")).isEmpty());
}

TEST(IDiskUtil, AccessorsOfTheVolumeLastAsked)
{
    // With an empty tool path nothing can be run. The accessors work purely on the dictionary set
    // below, and before that they answer with null strings.
    IDiskUtil util{QString()};
    EXPECT_TRUE(util.volumeUUID().isNull());
    EXPECT_TRUE(util.fileSystem().isNull());

    // Mixes value types on purpose: a real boolean, a number, and the text "Yes" in two spellings,
    // to pin down which accessor accepts what.
    util.setResultDict({{"DAVolumeUUID", "AB-CD"},
                        {"DAVolumeKind", "apfs"},
                        {"DAVolumeType", "apfs"},
                        {"DADeviceProtocol", "Usb"},
                        {"DAMediaBSDName", "disk4s1"},
                        {"Owners", true},
                        {"Count", 7},
                        {"Yes", "Yes"},
                        {"yes", "yes"}},
                       ditDescription);
    EXPECT_EQ(util.volumeUUID(), "AB-CD");
    // Kind and type are joined with a blank and put in upper case, so "apfs" twice gives "APFS
    // APFS".
    EXPECT_EQ(util.fileSystem(), "APFS APFS");
    EXPECT_TRUE(util.isAPFS());
    EXPECT_FALSE(util.isHFS());
    EXPECT_EQ(util.protocol(), "USB");
    EXPECT_EQ(util.BSDName(), "disk4s1");
    EXPECT_TRUE(util.isOwnersEnabled());
    EXPECT_EQ(util.strForKey("DAVolumeKind"), "apfs");
    // No conversion between types: a number is not given out as text, and text or a missing key
    // gives -1 as a number.
    EXPECT_TRUE(util.strForKey("Count").isNull());
    EXPECT_EQ(util.intForKey("Count"), 7);
    EXPECT_EQ(util.intForKey("DAVolumeKind"), -1);
    EXPECT_EQ(util.intForKey("missing"), -1);
    // Only the exact text "Yes" counts as true. The boolean under "Owners" is false here, though
    // isOwnersEnabled above reads that same value as true.
    EXPECT_TRUE(util.boolForKey("Yes"));
    EXPECT_FALSE(util.boolForKey("yes"));
    EXPECT_FALSE(util.boolForKey("Owners"));

    // The info type decides which keys the accessors read, so the dictionary and its type are
    // always set together. In the text form the personality wins over the plain "File System".
    util.setResultDict({{"Volume UUID", "EF-01"}, {"File System Personality", "Journaled HFS+"}, {"File System", "x"}},
                       ditInfoText);
    EXPECT_EQ(util.volumeUUID(), "EF-01");
    EXPECT_EQ(util.fileSystem(), "JOURNALED HFS+");
    EXPECT_TRUE(util.isHFS());
    // Without a personality the plain file system entry is the fallback.
    util.setResultDict({{"File System", "msdos"}}, ditInfoText);
    EXPECT_EQ(util.fileSystem(), "MSDOS");
    // A kind without a type stands alone, with no trailing blank.
    util.setResultDict({{"DAVolumeKind", "ext4"}}, ditDescription);
    EXPECT_EQ(util.fileSystem(), "EXT4");
    // The key is the one that worked above, but under the owners type it is not consulted.
    util.setResultDict({{"DAVolumeUUID", "AB-CD"}}, ditOwners);
    EXPECT_TRUE(util.volumeUUID().isNull());
    // Only the first text is put in upper case before the search, so callers have to pass the
    // second one in upper case already.
    EXPECT_TRUE(IDiskUtil::containsStringSubstring("Mac OS Extended", "EXTENDED"));
    EXPECT_FALSE(IDiskUtil::containsStringSubstring("Mac OS Extended", "Extended"));
}

TEST(IDiskUtil, Bootability)
{
    struct Case {
        const char* scheme;
        QVariantMap description;
        bool bootable;
    };
    // Two conditions must hold together: the whole disk has a GUID scheme or is APFS media, and
    // the volume is APFS or HFS. An HFS volume that states its type must also be journaled; one
    // that states none passes. The "gpt" row fails with ext4 as its kind.
    const Case cases[] = {
        {"", {{"DAVolumeKind", "hfs"}}, false},
        {"FDisk_partition_scheme", {{"DAVolumeKind", "hfs"}}, false},
        {"gpt", {{"DAVolumeKind", "ext4"}}, false},
        {"GUID_partition_scheme", {{"DAVolumeKind", "hfs"}, {"DAVolumeType", "Mac OS Extended (Journaled)"}}, true},
        {"GUID_partition_scheme", {{"DAVolumeKind", "hfs"}, {"DAVolumeType", "Mac OS Extended"}}, false},
        {"GUID_partition_scheme", {{"DAVolumeKind", "apfs"}, {"DAVolumeType", "APFS"}}, true},
        {"GUID_partition_scheme", {{"DAVolumeKind", "hfs"}}, true},
        {"GUID_partition_scheme", {{"DAVolumeKind", "ext4"}}, false},
        {"GUID_partition_scheme", {}, false},
        {"APFS Media", {{"DAVolumeKind", "apfs"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " " + c.description.value("DAVolumeType").toString().toStdString());
        IDiskUtil util{QString()};
        util.setResultDict(c.description, ditDescription);
        // The scheme is set by hand and the description comes from the table, so no disk is asked.
        util.setWholePartitionType(c.scheme);
        EXPECT_EQ(util.wholePartititonType(), c.scheme);
        EXPECT_EQ(util.isBootable(), c.bootable);
    }
}

TEST(IDiskUtil, Visibility)
{
    struct Case {
        QVariantMap description;
        bool visible;
    };
    // Only an autofs volume without a media name is hidden. A media name makes it visible again,
    // and an empty description counts as visible.
    const Case cases[] = {
        {{}, true},
        {{{"DAVolumeType", "autofs"}}, false},
        {{{"DAVolumeType", "autofs"}, {"DAMediaName", "x"}}, true},
        {{{"DAVolumeType", "Mac OS Extended"}}, true},
        {{{"DAVolumeKind", "ext4"}}, true},
        // No volume groups here: an APFS volume is never hidden as a group's helper.
        {{{"DAVolumeType", "APFS"}, {"DAMediaBSDName", "disk2s4"}}, true},
    };
    for (const Case& c : cases) {
        IDiskUtil util{QString()};
        util.setResultDict(c.description, ditDescription);
        EXPECT_EQ(util.isVisible(), c.visible);
    }
}

TEST(IDiskUtil, VolumeFoundInTheDiskListByUUID)
{
    IDiskUtil util{QString()};
    ASSERT_TRUE(util.loadDiskUtilFullInfoFromData(plistText(diskList())));
    struct Case {
        const char* uuid;
        const char* device; // nullptr: none
        bool mounted;
    };
    // The first match in list order wins, even if a later volume with the same UUID is the mounted
    // one. "SAME" therefore gives the unmounted disk0s2 and not disk1s1, which is mounted at the
    // root.
    const Case cases[] = {
        {"SAME", "disk0s2", false}, // the partitions of an earlier disk come before later APFS volumes
        {"DATA", "disk1s2", true},
        {"TWICE", "disk2s1", false}, // within a disk the partitions come first
        {"LOOP", "loop0", true},     // a disk without partitions that is a volume itself
        {"NONE", nullptr, false},
        {"", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid);
        // Starts as the opposite of what is expected, so a search that finds the volume but
        // forgets to set the flag fails.
        bool mounted = !c.mounted; // must be set when found
        const QString device = util.getVolumeBSDNameByUUIDIsMounted(c.uuid, &mounted);
        // On a miss, an unknown or empty UUID, the result is null and the caller's flag keeps its
        // value.
        if (!c.device) {
            EXPECT_TRUE(device.isNull());
            EXPECT_EQ(mounted, !c.mounted); // untouched
            continue;
        }
        EXPECT_EQ(device, c.device);
        EXPECT_EQ(mounted, c.mounted);
    }

    // With the debug switch the find goes to the full log.
    QByteArray log;
    {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // Set before the log reader is made, so that the log goes to the temporary folder and not
        // to the user's own.
        ScopedEnv homeEnv("MV_HOME", QFile::encodeName(home.path()));
        FullLogReader fullLog;
        // Both switches are shared by the whole process, so they are turned off again right after
        // the one search they are meant for.
        g_fullLogDebug = true;
        IDiskUtil::setPrintDebug(true);
        util.getVolumeBSDNameByUUIDIsMounted("LOOP");
        IDiskUtil::setPrintDebug(false);
        g_fullLogDebug = false;
        // Copied out inside the block, because the temporary home and the log in it are gone at
        // its end.
        log = fullLog.bytes();
    }
    EXPECT_TRUE(log.contains("***     Mount Point:  /media/img")) << log.toStdString();
    EXPECT_TRUE(log.contains("***     Target info:\n  {")) << log.toStdString();
}

TEST(IDiskUtil, ADiskListThatCannotBeReadKeepsTheLastOne)
{
    // A path that leads to no tool makes both the check and the reload answer false without
    // further harm to the object.
    IDiskUtil missing(QStringLiteral("/nonexistent/diskutil"));
    EXPECT_FALSE(missing.isDiskUtilFound());
    EXPECT_FALSE(missing.reloadDiskUtilFullInfo());

    struct Case {
        const char* tool;
    };
    // A tool that says nothing, and one that fails: the list read before stays, and the program goes on.
    for (const char* tool : {"/usr/bin/true", "/usr/bin/false"}) {
        SCOPED_TRACE(tool);
        IDiskUtil util{QString::fromLatin1(tool)};
        // Both programs exist, so the tool counts as found and the failure below comes from its
        // output or exit status, not from a missing file.
        ASSERT_TRUE(util.isDiskUtilFound());
        ASSERT_TRUE(util.loadDiskUtilFullInfoFromData(plistText(diskList())));
        EXPECT_FALSE(util.reloadDiskUtilFullInfo());
        // The reload must replace the list only after a good read. "DATA" can still be found, so
        // the older list was kept.
        EXPECT_EQ(util.getVolumeBSDNameByUUIDIsMounted("DATA"), "disk1s2");
    }
    IDiskUtil util{QString()};
    // Well-formed property list data is not enough: the outermost value has to be a dictionary.
    EXPECT_FALSE(util.loadDiskUtilFullInfoFromData("<plist><array/></plist>")); // not a dictionary
    EXPECT_FALSE(util.loadDiskUtilFullInfoFromData("garbage"));
}

TEST(IDiskUtil, VolumeGroupsInAListing)
{
    // Two groups in one container: the first complete with System and Data, the second with a
    // System volume alone.
    const QVariantMap listing{
        {"Containers",
         QVariantList{QVariantMap{
             {"VolumeGroups",
              QVariantList{
                  QVariantMap{{"Volumes", QVariantList{QVariantMap{{"Role", "System"}, {"DeviceIdentifier", "disk3s1"}},
                                                       QVariantMap{{"Role", "Data"}, {"DeviceIdentifier", "disk3s2"}}}}},
                  QVariantMap{{"Volumes", QVariantList{QVariantMap{{"Role", "System"}, {"DeviceIdentifier", "disk3s5"}}}}},
              }}}}}};
    QString system, data;
    // Either member leads to its group: asked with the Data volume, the search still fills in both
    // names.
    EXPECT_TRUE(IDiskUtil::findGroupInList(listing, "disk3s2", &system, &data));
    EXPECT_EQ(system, "disk3s1");
    EXPECT_EQ(data, "disk3s2");
    // Both outputs may be null when only the yes or no matters.
    EXPECT_TRUE(IDiskUtil::findGroupInList(listing, "disk3s1", nullptr, nullptr));
    // The answer is false for an incomplete group, yet the System name is filled in all the same.
    // A caller must go by the return value and not by the outputs.
    EXPECT_FALSE(IDiskUtil::findGroupInList(listing, "disk3s5", &system, &data)); // no Data volume
    EXPECT_EQ(system, "disk3s5");
    EXPECT_FALSE(IDiskUtil::findGroupInList(listing, "disk9s1", nullptr, nullptr));
    EXPECT_FALSE(IDiskUtil::findGroupInList(QVariant(), "disk3s1", nullptr, nullptr));

    // This system has neither containers nor groups: nothing runs and nothing is found.
    EXPECT_FALSE(IDiskUtil::findGroup(QStringLiteral("/dev/sda1"), &system, &data));
    EXPECT_TRUE(IDiskUtil::getStringWithGroupForBSDName(QStringLiteral("disk3s1")).isNull());
    // The container is cut from the name itself, without the device existing: "/dev/disk3s5" loses
    // its folder and its slice and leaves "disk3". A name of another form gives null.
    EXPECT_EQ(IDiskUtil::containerForVolume(QStringLiteral("/dev/disk3s5")), "disk3");
    EXPECT_TRUE(IDiskUtil::containerForVolume(QStringLiteral("sda1")).isNull());
}

TEST(IDiskUtil, DeviceNamesTheMountOperationsAccept)
{
    // Names are checked against a made-up device tree, so the answers do not depend on the disks
    // of the machine running the test.
    testsupport::FakeBlockTree tree;
    testsupport::addRecordedMachine(tree);
    const platform::BlockDevices devices(tree.sys(), tree.dev());
    // The name asked and the name accepted, empty for a refusal. A leading "/dev/" is stripped,
    // but a path with ".." or extra text after the name is refused as a whole and not cut down to
    // a valid part.
    const QList<QPair<QString, QString>> cases = {
        {"sdb1", "sdb1"},
        {"/dev/sdb1", "sdb1"},
        {"nvme0n1p2", "nvme0n1p2"},
        {"loop3", "loop3"}, // a disk without partitions holds its volume itself
        {"sr0", "sr0"},
        {"sdb", ""},        // a disk with partitions is no volume
        {"disk3", ""},
        {"disk3s1", ""},
        {"../sdb1", ""},
        {"sdb1; rm -rf /", ""},
        {"/dev/../sdb1", ""},
        {"", ""},
    };
    for (const auto& [name, accepted] : cases) {
        SCOPED_TRACE(name.toStdString());
        QString error;
        EXPECT_EQ(IDiskUtil::volumeDeviceName(name, devices, &error), accepted);
        // The error text is filled exactly when the name is refused.
        EXPECT_EQ(error.isEmpty(), !accepted.isEmpty());
    }
    // Refused names run nothing.
    for (const char* name : {"disk3", "disk3s0", "../loop0", "sda; rm -rf /", ""}) {
        EXPECT_FALSE(IDiskUtil::mountVolumeBSDName(name).ran) << name;
        EXPECT_FALSE(IDiskUtil::mountDiskForVolumeBSDName(name).ran) << name;
        EXPECT_FALSE(IDiskUtil::unmountVolumeBSDName(name).ran) << name;
        EXPECT_FALSE(IDiskUtil::unmountDiskForVolumeBSDNameTryContainer(name, true).ran) << name;
        EXPECT_TRUE(IDiskUtil::getMountPointForDevice(name).isEmpty()) << name;
    }
}

TEST(IDiskUtil, MountPointLists)
{
    platform::MountTable table;
    platform::MountReadOptions options;
    // The lists depend on mount points and file system types only, so sizes and device details are
    // not read.
    options.sizes = false;
    options.devices = false;
    ASSERT_TRUE(table.loadFile(testsupport::fixturePath(QStringLiteral("mountinfo/desktop.mountinfo")), options));
    // With 0 nothing is filtered: as many mount points as entries, the kernel's own such as /proc
    // included.
    const QStringList all = IDiskUtil::mountPointListFromEntries(table.entries(), 0);
    EXPECT_EQ(all.size(), table.entries().size());
    EXPECT_TRUE(all.contains("/proc"));
    // With 19 only volumes holding files of the user or the system remain. Blanks and backslashes
    // in the names must come out decoded, as in "USB STICK" and "Photos\\Old".
    EXPECT_EQ(IDiskUtil::mountPointListFromEntries(table.entries(), 19),
              (QStringList{"/", "/boot/efi", "/home", "/srv/data", "/run/media/user/USB STICK",
                           "/run/media/user/Photos\\Old", "/media/cdrom0"}));

    // Mount points in the macOS layout, which the recorded table lacks, to test the rules that go
    // by path.
    QList<platform::MountInfo> mac;
    for (const char* point : {"/", "/System/Volumes/VM", "/System/Volumes/Data", "/System/Volumes/Data/home",
                              "/private/var/vm", "/net", "/Network/Servers", "/Volumes/Backup",
                              "/private/var/folders/x/T/AppTranslocation/1"}) {
        platform::MountInfo m;
        m.mountPoint = QString::fromLatin1(point);
        m.fsType = QStringLiteral("apfs");
        // The translocated application is mounted through nullfs, so it differs from the others in
        // type as well as in path.
        if (m.mountPoint.startsWith("/private/var/folders"))
            m.fsType = QStringLiteral("nullfs");
        mac << m;
    }
    // An automounter's folder, which has to be left out for its type.
    platform::MountInfo autoHome;
    autoHome.mountPoint = QStringLiteral("/home");
    autoHome.fsType = QStringLiteral("autofs");
    mac << autoHome;
    // Of the ten entries four stay. The swap volumes, the network folders, the translocated
    // application and the automounted /home go, while the home folder below the Data volume is
    // kept.
    EXPECT_EQ(IDiskUtil::mountPointListFromEntries(mac, 19),
              (QStringList{"/", "/System/Volumes/Data", "/System/Volumes/Data/home", "/Volumes/Backup"}));
    // With 2 alone just two of the ten are left out, so the bits of the option work separately.
    EXPECT_EQ(IDiskUtil::mountPointListFromEntries(mac, 2).size(), mac.size() - 2);
}

TEST(IDiskUtil, SpaceOfAVolume)
{
    QTemporaryDir dir;
    struct statvfs st = {};
    ASSERT_EQ(::statvfs(QFile::encodeName(dir.path()).constData(), &st), 0);
    // Blocks are counted in units of the fragment size. The product is formed in 64 bits so that
    // it cannot overflow where the block count's own type is narrower.
    EXPECT_EQ(IDiskUtil::maxSpaceOnVolume(dir.path()), qint64(quint64(st.f_blocks) * st.f_frsize));
    // Only checked to be positive, because other programs can change the free space between two
    // calls.
    EXPECT_GT(IDiskUtil::availableSpaceOnVolume(dir.path()), 0);
    // A path that does not exist gives 0, not a negative number or the space of the nearest
    // existing folder.
    EXPECT_EQ(IDiskUtil::availableSpaceOnVolume(dir.filePath("missing/folder")), 0);
    EXPECT_EQ(IDiskUtil::maxSpaceOnVolume(QString()), 0);
}

// ---------------------------------------------------------------------------------------------
// With the bundle's tool, on a real volume (root)

namespace {

// Runs the bundle's tool on loop volumes in a mount namespace of its own, so mounts made by a test
// stay out of the rest of the system.
class LiveDiskUtil : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root";
        QString error;
        // Has to come before any mount; the tools started later inherit the namespace and so see
        // the same mounts as the test.
        ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
        // The tool is looked up in the main bundle, so the path must be set before the check on
        // the next line.
        platform::Bundle::setMainBundlePath(testsupport::bundlePath());
        ASSERT_FALSE(IDiskUtil::diskutilToolPath().isEmpty());
    }
    // Runs after a skipped SetUp too, and puts back a setting that the whole process shares.
    void TearDown() override { platform::Bundle::setMainBundlePath(QString()); }

    // Asks blkid for the UUID, a source independent of the code under test. With -p it probes the
    // device itself and not a cache that may be out of date; the newline after the value is
    // trimmed.
    static QByteArray blkidUUID(const QString& device)
    {
        QByteArray uuid;
        testsupport::runTool(QStringLiteral("blkid"),
                             {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("UUID"), QStringLiteral("-o"),
                              QStringLiteral("value"), device},
                             &uuid);
        return uuid.trimmed();
    }
};

// Unmounts what a test mounted on a folder, even when it failed.
struct UnmountAtEnd {
    QString path;
    ~UnmountAtEnd()
    {
        // The condition does the work, so the body is empty. It stops after three calls at the
        // latest, so clean-up cannot hang on a volume that will not go.
        for (int i = 0; i < 3 && testsupport::runTool(QStringLiteral("umount"), {path}); ++i) {
        }
    }
};

} // namespace

TEST_F(LiveDiskUtil, DescriptionListAndSpaceOfARealVolume)
{
    // The label holds a blank, which has to survive in the volume name, the mount point and the
    // tool's output.
    testsupport::ScopedLoopImage image(QStringLiteral("Backup Disc"), QStringLiteral("Backup Disc"));
    ASSERT_TRUE(image.isMounted());
    const QString uuid = QString::fromLatin1(blkidUUID(image.device()));
    ASSERT_FALSE(uuid.isEmpty());

    IDiskUtil util;
    ASSERT_TRUE(util.isDiskUtilFound());
    // Asked with a folder inside the volume, one that ext4 creates itself; the description must
    // still be that of the whole volume.
    ASSERT_TRUE(util.getDiskInfo(image.mountPoint() + QStringLiteral("/lost+found")));
    // Each of the three ways to ask leaves its own type behind, and the accessors choose their
    // keys by it. The checks after each call therefore test the loader and the key choice
    // together.
    EXPECT_EQ(util.currentInfoType(), ditDescription);
    EXPECT_EQ(util.volumeUUID(), uuid);
    EXPECT_EQ(util.fileSystem(), "EXT4");
    EXPECT_FALSE(util.isAPFS());
    EXPECT_FALSE(util.isHFS());
    EXPECT_EQ(util.BSDName(), image.deviceName());
    EXPECT_EQ(util.protocol(), "VIRTUAL INTERFACE");
    EXPECT_FALSE(util.isBootable());
    EXPECT_TRUE(util.isVisible());
    EXPECT_EQ(util.strForKey("DAVolumeName"), "Backup Disc");

    QVariantMap owners;
    // Fills the caller's dictionary and also replaces what the object last asked, so the type
    // changes to owners.
    ASSERT_TRUE(util.loadAdvancedDiskInfoToDictionaryFor(&owners, image.mountPoint()));
    EXPECT_EQ(util.currentInfoType(), ditOwners);
    EXPECT_TRUE(owners.value("Owners").toBool());
    // Without a dictionary to fill the call is refused.
    EXPECT_FALSE(util.loadAdvancedDiskInfoToDictionaryFor(nullptr, image.mountPoint()));

    ASSERT_TRUE(util.oldLoadDiskInfoToDictionaryFor(image.mountPoint()));
    EXPECT_EQ(util.currentInfoType(), ditInfoText);
    EXPECT_EQ(util.volumeUUID(), uuid);
    EXPECT_EQ(util.fileSystem(), "EXT4");
    EXPECT_EQ(util.strForKey("Mount Point"), image.mountPoint());

    // The UUID search works on the loaded disk list, so the list is read after the image was
    // mounted.
    ASSERT_TRUE(util.reloadDiskUtilFullInfo());
    bool mounted = false;
    EXPECT_EQ(util.getVolumeBSDNameByUUIDIsMounted(uuid, &mounted), image.deviceName());
    EXPECT_TRUE(mounted);
    EXPECT_EQ(util.getMountPointWithUUID(uuid), image.mountPoint());

    EXPECT_EQ(IDiskUtil::getMountPointForDevice(image.deviceName()), image.mountPoint());
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(image.device()), image.mountPoint());
    // The free function gives the mount point directly, also for a volume that is mounted already.
    EXPECT_EQ(mountVolumeBSDName(image.deviceName()), image.mountPoint());

    struct statvfs st = {};
    ASSERT_EQ(::statvfs(QFile::encodeName(image.mountPoint()).constData(), &st), 0);
    // Available space counts the blocks open to ordinary users (f_bavail), which on ext4 leaves
    // out the reserve for root; the maximum counts all blocks.
    EXPECT_EQ(IDiskUtil::availableSpaceOnVolume(image.mountPoint()), qint64(quint64(st.f_bavail) * st.f_frsize));
    EXPECT_EQ(IDiskUtil::maxSpaceOnVolume(image.mountPoint()), qint64(quint64(st.f_blocks) * st.f_frsize));

    const QStringList local = IDiskUtil::mountPointList(19);
    EXPECT_TRUE(local.contains(image.mountPoint()));
    EXPECT_FALSE(local.contains("/proc"));
    EXPECT_TRUE(IDiskUtil::mountPointList(0).contains("/proc"));

    // Owners are part of ext4: switching them on succeeds, off is not possible here.
    EXPECT_TRUE(IDiskUtil::setToVolumeOwnersEnabled(image.mountPoint(), true));
    EXPECT_FALSE(IDiskUtil::setToVolumeOwnersEnabled(image.mountPoint(), false));
}

// Runs ask for owners before each copy: the answer made here without the tool must be the tool's.
TEST_F(LiveDiskUtil, OwnersOfAMountedVolumeAreTheToolsAnswer)
{
    testsupport::ScopedLoopImage ext4(QStringLiteral("Owners"), QStringLiteral("Owners"));
    ASSERT_TRUE(ext4.isMounted());
    // Each mount point with the owners answer expected of it. ext4 stores owners and is always
    // tested; FAT cannot and is added below where possible.
    std::vector<std::pair<QString, bool>> volumes{{ext4.mountPoint(), true}};
    // Optional because the kernel may lack vfat; declared outside the block so that the image
    // stays mounted until the comparison is done.
    std::optional<testsupport::ScopedLoopImage> fat;
    if (testsupport::readFile(QStringLiteral("/proc/filesystems")).contains("vfat")) {
        fat.emplace(testsupport::ScopedLoopImage::Options{
            {testsupport::ImageFileSystem::Vfat, QStringLiteral("NOOWNERS"), QStringLiteral("8M"), {}},
            QStringLiteral("NoOwners"), false});
        ASSERT_TRUE(fat->isMounted()) << fat->error().toStdString();
        volumes.emplace_back(fat->mountPoint(), false);
    }
    for (const auto& [mountPoint, expected] : volumes) {
        SCOPED_TRACE(mountPoint.toStdString());
        QVariantMap fromTool;
        ASSERT_TRUE(IDiskUtil().loadAdvancedDiskInfoToDictionaryFor(&fromTool, mountPoint));
        EXPECT_EQ(fromTool.value("Owners").toBool(), expected);
        // The tool's answer and the direct one are compared with the same expected value, so they
        // are also equal to each other.
        EXPECT_EQ(IDiskUtil::ownersOfMountedVolume(mountPoint), std::optional<bool>(expected));
    }
    // A folder on a volume is not the volume: the caller asks the tool then.
    EXPECT_EQ(IDiskUtil::ownersOfMountedVolume(ext4.mountPoint() + QStringLiteral("/lost+found")), std::nullopt);
    EXPECT_EQ(IDiskUtil::ownersOfMountedVolume(QString()), std::nullopt);
}

TEST_F(LiveDiskUtil, MountAndUnmountByDeviceName)
{
    QTemporaryDir mountRoot;
    // Set before the first mount by device name, so that the volume lands below the temporary
    // folder.
    qputenv("MV_MOUNT_ROOT", QFile::encodeName(mountRoot.path()));
    testsupport::ScopedLoopImage image(QStringLiteral("Backup Disc"), QStringLiteral("Backup Disc"));
    ASSERT_TRUE(image.isMounted());
    const QString name = image.deviceName();
    // The mount root plus the volume's label is the place the tool is expected to choose.
    const QString ours = mountRoot.filePath(QStringLiteral("Backup Disc"));
    // Declared after the folder and the image, so it is destroyed first: the volume is unmounted
    // before its loop device is released and the folder removed.
    UnmountAtEnd cleanUp{ours};

    DiskToolResult result = IDiskUtil::unmountVolumeBSDName(name);
    EXPECT_TRUE(result.ran);
    ASSERT_TRUE(result.success) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Volume on %1 unmounted").arg(name));
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(name).isEmpty());
    // The tool unmounted the volume behind the image object's back; this call brings the object's
    // own state in line.
    image.unmount(); // it knows now

    result = IDiskUtil::mountVolumeBSDName(name);
    ASSERT_TRUE(result.success) << result.message.toStdString();
    EXPECT_EQ(result.mountPoint, ours);
    EXPECT_EQ(IDiskUtil::getMountPointForDevice(name), ours);
    EXPECT_EQ(result.message, QStringLiteral("Volume Backup Disc on %1 mounted").arg(name));

    // Mounting again succeeds without moving the volume: the same mount point comes back, and only
    // the message tells the difference.
    result = IDiskUtil::mountVolumeBSDName(name);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.mountPoint, ours);
    EXPECT_TRUE(result.message.contains("already mounted"));

    // The calls for a whole disk must work here as well, where the loop device has no partitions
    // and the disk is the volume.
    result = IDiskUtil::unmountDiskForVolumeBSDNameTryContainer(name, true);
    ASSERT_TRUE(result.success) << result.message.toStdString();
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(name).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ours)); // the folder made for the mount went with it

    result = IDiskUtil::mountDiskForVolumeBSDName(name);
    ASSERT_TRUE(result.success) << result.message.toStdString();
    EXPECT_EQ(result.mountPoint, ours);

    // The same unmount without trying the container must give the same result, as this volume has
    // none.
    result = IDiskUtil::unmountDiskForVolumeBSDNameTryContainer(name, false);
    ASSERT_TRUE(result.success) << result.message.toStdString();
    EXPECT_TRUE(IDiskUtil::getMountPointForDevice(name).isEmpty());

    // Unmounting what is not mounted leaves it so, and says so.
    result = IDiskUtil::unmountVolumeBSDName(name);
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.message.contains("already unmounted"));
}
