/*
 * Tests how block devices are described from sysfs and /dev: names, parent disks, kind,
 * hot-plugging, sizes, and file system labels. Most tests run against a fake tree filled with a
 * recorded machine, so their answers do not depend on the host and need no root. Separate tests
 * decode udev names, probe an image file directly, and compare the answers for a real loop device
 * with those of blkid. A recurring rule is that a name which is not one known device yields an
 * empty or negative answer.
 */
#include "BlockDevices.h"
#include "FakeBlockTree.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using platform::BlockDevices;
using platform::DeviceKind;
using platform::FileSystemProbe;
using testsupport::FakeBlockTree;

namespace {

// Each test gets its own tree, so disks added by one are not seen by another.
class BlockDevicesFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.isValid());
        testsupport::addRecordedMachine(tree);
    }
    FakeBlockTree tree;
    // Must stay declared after the tree, since members are initialised in order and this one takes
    // the tree's paths. It is also built before SetUp() fills the tree, so lookups have to read
    // the tree when asked and cannot rely on a list taken at construction.
    BlockDevices devices{tree.sys(), tree.dev()};
};

} // namespace

TEST_F(BlockDevicesFake, RefusesNamesThatAreNotOneKnownDevice)
{
    struct Case {
        QString name;
        bool valid;
    };
    // "sdz" is well formed but absent from the tree, so validity includes existence. The name with
    // a trailing NUL would shrink to "sda" once passed as a C string, which is why it has to be
    // refused beforehand.
    const Case cases[] = {
        {QStringLiteral("sda"), true},
        {QStringLiteral("sdb1"), true},
        {QStringLiteral("nvme0n1p2"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../block/sda"), false},
        {QStringLiteral("sda/../sdb"), false},
        {QStringLiteral("sdb1/"), false},
        {QStringLiteral("/dev/sda"), false},
        {QStringLiteral("sdz"), false},
        {QStringLiteral("sda") + QChar(0), false},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(devices.isValidName(c.name, &error), c.valid) << c.name.toStdString();
        // The error is set exactly when the name is refused; accepting a name leaves it empty.
        EXPECT_EQ(error.isEmpty(), c.valid) << c.name.toStdString();
    }
    // Refused names give empty answers everywhere.
    QString error;
    EXPECT_TRUE(devices.wholeDisk(QStringLiteral("../sda"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(devices.devicePath(QStringLiteral("..")).isEmpty());
    // Size answers -1 for an unknown name, which keeps it apart from a device whose size is 0.
    EXPECT_EQ(devices.sizeBytes(QStringLiteral("sdz")), -1);
    FileSystemProbe probe;
    EXPECT_FALSE(devices.probe(QStringLiteral("../../etc"), &probe, &error));
}

TEST_F(BlockDevicesFake, DescribesEachDevice)
{
    struct Case {
        QString name;
        QString whole;
        QString physical;
        DeviceKind kind;
        bool usb;
        bool removable;
        bool optical;
        QString vendor;
        QString model;
        QString backing;
    };
    // A partition takes bus, vendor and model from its disk. dm-0 shows how whole and physical
    // disk differ: it is not a partition, so it is its own whole disk, but it lies on sdb2, so its
    // physical disk is sdb and it counts as USB and removable like that stick.
    const Case cases[] = {
        {"nvme0n1p2", "nvme0n1", "nvme0n1", DeviceKind::Fixed, false, false, false, "", "Samsung SSD 970 EVO Plus 1TB", ""},
        {"sda2", "sda", "sda", DeviceKind::Fixed, false, false, false, "ATA", "WDC WD40EFRX-68N", ""},
        {"sdb1", "sdb", "sdb", DeviceKind::Usb, true, true, false, "SanDisk", "Cruzer Blade", ""},
        {"dm-0", "dm-0", "sdb", DeviceKind::Usb, true, true, false, "SanDisk", "Cruzer Blade", ""},
        {"sr0", "sr0", "sr0", DeviceKind::Optical, false, true, true, "HL-DT-ST", "DVDRAM GH24NSD1", ""},
        {"vda", "vda", "vda", DeviceKind::Fixed, false, false, false, "", "", ""},
        {"loop3", "loop3", "loop3", DeviceKind::DiskImage, false, false, false, "", "", "/home/user/Images/backup.img"},
        {"zram0", "zram0", "zram0", DeviceKind::Other, false, false, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(devices.wholeDisk(c.name), c.whole);
        EXPECT_EQ(devices.physicalDisk(c.name), c.physical);
        EXPECT_EQ(devices.kind(c.name), c.kind);
        EXPECT_EQ(devices.isUsb(c.name), c.usb);
        EXPECT_EQ(devices.isRemovable(c.name), c.removable);
        EXPECT_EQ(devices.isOptical(c.name), c.optical);
        EXPECT_EQ(devices.vendor(c.name), c.vendor);
        EXPECT_EQ(devices.model(c.name), c.model);
        EXPECT_EQ(devices.loopBackingFile(c.name), c.backing);
        // Being a partition follows from the table: sdb1 has the whole disk sdb and is one, while
        // dm-0 names itself and is not.
        EXPECT_EQ(devices.isPartition(c.name), c.name != c.whole);
        EXPECT_EQ(devices.devicePath(c.name), tree.dev() + QLatin1Char('/') + c.name);
    }
}

TEST_F(BlockDevicesFake, ToldHotPluggableWhateverTheirBus)
{
    // A disk behind a port that the kernel marks removable (eSATA, Thunderbolt, a PCIe slot), one
    // behind a port marked fixed, and an SD card on the MMC bus.
    tree.addDisk(QStringLiteral("sdc"), 8, 32, QStringLiteral("pci0000:00/0000:00:1f.2/ata5/host4/target4:0:0/4:0:0:0"));
    // The attribute sits on the port ata5, several levels above the disk itself, so the lookup has
    // to climb the device path to find it.
    tree.addDeviceAttribute(QStringLiteral("pci0000:00/0000:00:1f.2/ata5"), QStringLiteral("removable"),
                            QStringLiteral("removable"));
    tree.addDisk(QStringLiteral("nvme1n1"), 259, 8, QStringLiteral("pci0000:00/0000:00:1c.0/0000:05:00.0/nvme/nvme1"));
    tree.addDeviceAttribute(QStringLiteral("pci0000:00/0000:00:1c.0/0000:05:00.0"), QStringLiteral("removable"),
                            QStringLiteral("removable"));
    tree.addDisk(QStringLiteral("sdd"), 8, 48, QStringLiteral("pci0000:00/0000:00:1f.3/ata6/host5/target5:0:0/5:0:0:0"));
    tree.addDeviceAttribute(QStringLiteral("pci0000:00/0000:00:1f.3/ata6"), QStringLiteral("removable"),
                            QStringLiteral("fixed"));
    // The controller above the port says removable while the port ata6 says fixed. sdd is expected
    // not to be hot-pluggable, so the nearest answer on the way up wins and the climb must stop
    // there.
    tree.addDeviceAttribute(QStringLiteral("pci0000:00/0000:00:1f.3"), QStringLiteral("removable"),
                            QStringLiteral("removable"));
    tree.addDisk(QStringLiteral("mmcblk0"), 179, 0, QStringLiteral("platform/sdhci/mmc_host/mmc0/mmc0:0001"));
    // No removable attribute is added for the card; the bus name "mmc" is what makes it
    // hot-pluggable, and its partition inherits that.
    tree.addDeviceBus(QStringLiteral("platform/sdhci/mmc_host/mmc0/mmc0:0001"), QStringLiteral("mmc"));
    tree.addPartition(QStringLiteral("mmcblk0"), QStringLiteral("mmcblk0p1"), 179, 1, 1);
    const struct {
        const char* name;
        bool hotplug;
    } cases[] = {{"sdc", true}, {"nvme1n1", true}, {"mmcblk0p1", true}, {"sdd", false},
                 {"sda2", false}, {"nvme0n1p2", false}, {"loop3", false}, {"zram0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(devices.isHotpluggable(QLatin1String(c.name)), c.hotplug);
        // They are disks of the machine all the same; the volume code decides what counts as external.
        if (c.hotplug) {
            EXPECT_EQ(devices.kind(QLatin1String(c.name)), DeviceKind::Fixed);
        }
    }
}

TEST_F(BlockDevicesFake, ListsDisksAndPartitionsInOrder)
{
    EXPECT_EQ(devices.partitions(QStringLiteral("sda")), (QStringList{"sda2", "sda3"}));
    EXPECT_EQ(devices.partitions(QStringLiteral("nvme0n1")), (QStringList{"nvme0n1p1", "nvme0n1p2"}));
    EXPECT_TRUE(devices.partitions(QStringLiteral("loop3")).isEmpty());
    QString error;
    // loop3 is a disk that has no partitions, whereas sdb1 is no whole disk. Both lists are empty,
    // so callers need the error to recognise the wrong argument.
    EXPECT_TRUE(devices.partitions(QStringLiteral("sdb1"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(devices.disks(),
              (QStringList{"dm-0", "loop3", "loop5", "nvme0n1", "sda", "sdb", "sr0", "vda", "zram0"}));
    EXPECT_EQ(devices.lowerDevices(QStringLiteral("dm-0")), QStringList{"sdb2"});
    // sysfs counts sizes in 512-byte units whatever the sector size of the disk: 2048 units make
    // 1048576 bytes.
    EXPECT_EQ(devices.sizeBytes(QStringLiteral("sdb1")), 2048 * 512);
}

TEST_F(BlockDevicesFake, FindsDevicesByNumberAndNode)
{
    // SCSI disks take 16 minors each under major 8, so sdb starts at 16 and 8:17 is its first
    // partition. Major 0 belongs to file systems without a block device of their own, so 0:35 has
    // no name.
    EXPECT_EQ(devices.nameForDeviceNumber(8, 17), QStringLiteral("sdb1"));
    EXPECT_EQ(devices.nameForDeviceNumber(259, 2), QStringLiteral("nvme0n1p2"));
    EXPECT_TRUE(devices.nameForDeviceNumber(8, 99).isEmpty());
    EXPECT_TRUE(devices.nameForDeviceNumber(0, 35).isEmpty());
    // Callers pass ordinary /dev paths even though the nodes of this test lie in the fake tree.
    EXPECT_EQ(devices.nameForDevicePath(QStringLiteral("/dev/sda2")), QStringLiteral("sda2"));
    EXPECT_EQ(devices.nameForDevicePath(QStringLiteral("/dev/disk/by-uuid/1234-ABCD")), QStringLiteral("sdb1"));
    // Both this path and the next end in the known name sda2, so matching the last component alone
    // would wrongly accept them.
    EXPECT_TRUE(devices.nameForDevicePath(QStringLiteral("/dev/../etc/sda2")).isEmpty());
    EXPECT_TRUE(devices.nameForDevicePath(QStringLiteral("/home/user/sda2")).isEmpty());
    EXPECT_TRUE(devices.nameForDevicePath(QStringLiteral("/dev/mapper/nosuch")).isEmpty());
}

TEST_F(BlockDevicesFake, LabelsAndUuidsFromUdevLinksWhenTheNodeCannotBeRead)
{
    FileSystemProbe probe;
    QString error;
    // The label, UUID and partition UUID come from the names of the links pointing to sdb1,
    // because the fake node has no file system to read.
    ASSERT_TRUE(devices.probe(QStringLiteral("sdb1"), &probe, &error)) << error.toStdString();
    EXPECT_EQ(probe.label, QStringLiteral("USB STICK"));
    EXPECT_EQ(probe.uuid, QStringLiteral("1234-ABCD"));
    EXPECT_EQ(probe.partUuid, QStringLiteral("5c1e7d1a-01"));
    EXPECT_FALSE(devices.probe(QStringLiteral("sdb2"), &probe, &error));
    // The same probe object still held the values of sdb1; a failed probe must clear them, or the
    // caller would show a label of another device.
    EXPECT_TRUE(probe.label.isEmpty());
}

TEST(BlockDevices, DecodesUdevNames)
{
    // Escapes turn into bytes first and the bytes are then read as UTF-8: c3 and a9 together give
    // one character. An escape that is cut short or not hexadecimal stays as it was written.
    const QPair<QString, QString> cases[] = {
        {"USB\\x20STICK", "USB STICK"},
        {"plain", "plain"},
        {"a\\x2fb", "a/b"},
        {"Caf\\xc3\\xa9", QStringLiteral("Caf\u00e9")},
        {"broken\\x2", "broken\\x2"},
        {"not\\xzzhex", "not\\xzzhex"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(BlockDevices::decodeUdevName(in), out) << in.toStdString();
}

TEST(BlockDevices, ProbesAnImageFile)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fs.img"));
    ASSERT_TRUE(testsupport::makeImageFile(
        image, {testsupport::ImageFileSystem::Ext4, QStringLiteral("Image Label"), QStringLiteral("8M"), {}}));
    FileSystemProbe probe;
    QString error;
    ASSERT_TRUE(BlockDevices::probeFile(image, &probe, &error)) << error.toStdString();
    EXPECT_EQ(probe.type, QStringLiteral("ext4"));
    EXPECT_EQ(probe.label, QStringLiteral("Image Label"));
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(probe.uuid.size(), 36);

    const QString empty = dir.filePath(QStringLiteral("empty.img"));
    // 64 KiB of zeros carry no file system signature, so a readable file can still fail the probe.
    ASSERT_TRUE(testsupport::writeFile(empty, QByteArray(64 * 1024, '\0')));
    EXPECT_FALSE(BlockDevices::probeFile(empty, &probe, &error));
    EXPECT_FALSE(BlockDevices::probeFile(dir.filePath(QStringLiteral("missing")), &probe, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(BlockDevices, DescribesALiveLoopDevice)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root";
    testsupport::ScopedLoopImage image(QStringLiteral("Live Disc"));
    ASSERT_TRUE(image.isAttached());
    // Without arguments the object looks at the running system and not at a fake tree.
    const BlockDevices devices;
    const QString name = image.deviceName();
    ASSERT_TRUE(devices.isValidName(name));
    EXPECT_EQ(devices.nameForDevicePath(image.device()), name);
    EXPECT_EQ(devices.wholeDisk(name), name);
    EXPECT_FALSE(devices.isPartition(name));
    EXPECT_EQ(devices.kind(name), DeviceKind::DiskImage);
    // The kernel reports the resolved path of the backing file, so the expected path has to be
    // resolved too in case the temporary folder lies behind a link.
    EXPECT_EQ(devices.loopBackingFile(name), QFileInfo(image.imagePath()).canonicalFilePath());
    EXPECT_EQ(devices.sizeBytes(name), 16 * 1024 * 1024);
    EXPECT_FALSE(devices.isReadOnly(name));
    EXPECT_FALSE(devices.isUsb(name));
    FileSystemProbe probe;
    QString error;
    ASSERT_TRUE(devices.probe(name, &probe, &error)) << error.toStdString();
    EXPECT_EQ(probe.type, QStringLiteral("ext4"));
    EXPECT_EQ(probe.label, QStringLiteral("Live Disc"));
    QByteArray uuid;
    // With -p blkid reads the device itself and bypasses its cache, which could still hold the
    // UUID of an earlier image on the same loop device. The output ends in a newline, hence the
    // trimming below.
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("blkid"),
                                     {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("UUID"),
                                      QStringLiteral("-o"), QStringLiteral("value"), image.device()},
                                     &uuid));
    EXPECT_EQ(probe.uuid, QString::fromLatin1(uuid.trimmed()));
}
