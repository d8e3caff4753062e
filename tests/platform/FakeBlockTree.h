#pragma once
// A made-up /sys and /dev in a temporary folder, shaped as the kernel lays them out, so that
// device lookups can be tested for hardware this machine does not have (USB sticks, NVMe, CD drives).
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <unistd.h>

namespace testsupport {

class FakeBlockTree {
public:
    FakeBlockTree()
    {
        QDir().mkpath(sys() + QStringLiteral("/class/block"));
        QDir().mkpath(sys() + QStringLiteral("/dev/block"));
        QDir().mkpath(dev() + QStringLiteral("/disk"));
    }

    bool isValid() const { return m_dir.isValid(); }
    QString sys() const { return m_dir.path() + QStringLiteral("/sys"); }
    QString dev() const { return m_dir.path() + QStringLiteral("/dev"); }

    // A whole disk below /sys/devices/<parent>/block/<name>. Attributes are files relative to the
    // device folder ("removable", "device/vendor", "loop/backing_file", ...).
    void addDisk(const QString& name, int major, int minor, const QString& parent,
                 const QMap<QString, QString>& attributes = {})
    {
        const QString relative = QStringLiteral("devices/") + parent + QStringLiteral("/block/") + name;
        addDevice(name, major, minor, relative, attributes);
        m_folders.insert(name, relative);
    }

    void addPartition(const QString& disk, const QString& name, int major, int minor, int number)
    {
        const QString relative = m_folders.value(disk) + QLatin1Char('/') + name;
        addDevice(name, major, minor, relative, {{QStringLiteral("partition"), QString::number(number)}});
        m_folders.insert(name, relative);
    }

    // A device-mapper or RAID device built on lower.
    void addStacked(const QString& name, int major, int minor, const QString& lower)
    {
        addDisk(name, major, minor, QStringLiteral("virtual"));
        const QString slaves = sys() + QLatin1Char('/') + m_folders.value(name) + QStringLiteral("/slaves");
        QDir().mkpath(slaves);
        link(relativeTo(slaves, m_folders.value(lower)), slaves + QLatin1Char('/') + lower);
    }

    // A device folder above the disks (below /sys/devices): an attribute file of it ("removable"),
    // or the bus it hangs on (its "subsystem" link to /sys/bus/<bus>).
    void addDeviceAttribute(const QString& deviceFolder, const QString& file, const QString& value)
    {
        writeFile(sys() + QStringLiteral("/devices/") + deviceFolder + QLatin1Char('/') + file, value.toUtf8() + '\n');
    }
    void addDeviceBus(const QString& deviceFolder, const QString& bus)
    {
        const QString folder = sys() + QStringLiteral("/devices/") + deviceFolder;
        QDir().mkpath(folder);
        QDir().mkpath(sys() + QStringLiteral("/bus/") + bus);
        link(QDir(folder).relativeFilePath(sys() + QStringLiteral("/bus/") + bus), folder + QStringLiteral("/subsystem"));
    }

    // /dev/disk/<kind>/<entry> pointing at the device node.
    void addDiskLink(const QString& kind, const QString& entry, const QString& name)
    {
        const QString folder = dev() + QStringLiteral("/disk/") + kind;
        QDir().mkpath(folder);
        link(QStringLiteral("../../") + name, folder + QLatin1Char('/') + entry);
    }

private:
    void addDevice(const QString& name, int major, int minor, const QString& relative,
                   QMap<QString, QString> attributes)
    {
        const QString folder = sys() + QLatin1Char('/') + relative;
        QDir().mkpath(folder);
        attributes.insert(QStringLiteral("dev"), QStringLiteral("%1:%2").arg(major).arg(minor));
        if (!attributes.contains(QStringLiteral("size")))
            attributes.insert(QStringLiteral("size"), QStringLiteral("2048"));
        if (!attributes.contains(QStringLiteral("ro")))
            attributes.insert(QStringLiteral("ro"), QStringLiteral("0"));
        if (!attributes.contains(QStringLiteral("partition")) && !attributes.contains(QStringLiteral("removable")))
            attributes.insert(QStringLiteral("removable"), QStringLiteral("0"));
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            writeFile(folder + QLatin1Char('/') + it.key(), it.value().toUtf8() + '\n');
        link(QStringLiteral("../../") + relative, sys() + QStringLiteral("/class/block/") + name);
        // The node is there but holds nothing a probe would find, as for a user without read access.
        writeFile(dev() + QLatin1Char('/') + name, QByteArray());
        link(QStringLiteral("../../") + relative,
             sys() + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor));
    }

    QString relativeTo(const QString& fromFolder, const QString& relative) const
    {
        return QDir(fromFolder).relativeFilePath(sys() + QLatin1Char('/') + relative);
    }

    static void link(const QString& target, const QString& path)
    {
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData());
    }

    QTemporaryDir m_dir;
    QMap<QString, QString> m_folders;
};

// The machine behind the recorded tables in tests/fixtures/mountinfo.
inline void addRecordedMachine(FakeBlockTree& tree)
{
    tree.addDisk(QStringLiteral("nvme0n1"), 259, 0, QStringLiteral("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0"),
                 {{QStringLiteral("device/model"), QStringLiteral("Samsung SSD 970 EVO Plus 1TB")}});
    tree.addPartition(QStringLiteral("nvme0n1"), QStringLiteral("nvme0n1p1"), 259, 1, 1);
    tree.addPartition(QStringLiteral("nvme0n1"), QStringLiteral("nvme0n1p2"), 259, 2, 2);
    tree.addDisk(QStringLiteral("sda"), 8, 0,
                 QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"),
                 {{QStringLiteral("device/vendor"), QStringLiteral("ATA     ")},
                  {QStringLiteral("device/model"), QStringLiteral("WDC WD40EFRX-68N")}});
    tree.addPartition(QStringLiteral("sda"), QStringLiteral("sda3"), 8, 3, 3);
    tree.addPartition(QStringLiteral("sda"), QStringLiteral("sda2"), 8, 2, 2);
    tree.addDisk(QStringLiteral("sdb"), 8, 16,
                 QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0"),
                 {{QStringLiteral("device/vendor"), QStringLiteral("SanDisk ")},
                  {QStringLiteral("device/model"), QStringLiteral("Cruzer Blade    ")},
                  {QStringLiteral("removable"), QStringLiteral("1")}});
    tree.addPartition(QStringLiteral("sdb"), QStringLiteral("sdb1"), 8, 17, 1);
    tree.addPartition(QStringLiteral("sdb"), QStringLiteral("sdb2"), 8, 18, 2);
    tree.addDisk(QStringLiteral("sr0"), 11, 0,
                 QStringLiteral("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0"),
                 {{QStringLiteral("device/vendor"), QStringLiteral("HL-DT-ST")},
                  {QStringLiteral("device/model"), QStringLiteral("DVDRAM GH24NSD1")},
                  {QStringLiteral("device/type"), QStringLiteral("5")},
                  {QStringLiteral("removable"), QStringLiteral("1")}});
    tree.addDisk(QStringLiteral("vda"), 254, 0, QStringLiteral("pci0000:00/0000:00:02.0/virtio1"),
                 {{QStringLiteral("device/vendor"), QStringLiteral("0x1af4")}});
    tree.addDisk(QStringLiteral("loop3"), 7, 3, QStringLiteral("virtual"),
                 {{QStringLiteral("loop/backing_file"), QStringLiteral("/home/user/Images/backup.img")}});
    tree.addDisk(QStringLiteral("loop5"), 7, 5, QStringLiteral("virtual"),
                 {{QStringLiteral("loop/backing_file"), QStringLiteral("/var/lib/snapd/snaps/core22_1234.snap")}});
    tree.addDisk(QStringLiteral("zram0"), 252, 0, QStringLiteral("virtual"));
    tree.addStacked(QStringLiteral("dm-0"), 253, 0, QStringLiteral("sdb2"));

    tree.addDiskLink(QStringLiteral("by-label"), QStringLiteral("USB\\x20STICK"), QStringLiteral("sdb1"));
    tree.addDiskLink(QStringLiteral("by-uuid"), QStringLiteral("1234-ABCD"), QStringLiteral("sdb1"));
    tree.addDiskLink(QStringLiteral("by-partuuid"), QStringLiteral("5c1e7d1a-01"), QStringLiteral("sdb1"));
    tree.addDiskLink(QStringLiteral("by-uuid"), QStringLiteral("b7e1a0f2-3c4d-4e5f-8a9b-0c1d2e3f4a5b"),
                     QStringLiteral("sda2"));
    tree.addDiskLink(QStringLiteral("by-label"), QStringLiteral("Backup\\x20Disc"), QStringLiteral("loop3"));
    tree.addDiskLink(QStringLiteral("by-uuid"), QStringLiteral("0d3c9b4e-1111-2222-3333-444455556666"),
                     QStringLiteral("nvme0n1p2"));
}

} // namespace testsupport
