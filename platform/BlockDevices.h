#pragma once
// What the machine knows about its block devices, by kernel device name ("sda1", "nvme0n1p2",
// "loop3", "dm-0"): sysfs for the layout (whole disk, partitions, size, removable, read-only, USB,
// vendor, model, loop backing file) and libblkid for the file system on it (type, label, UUID).
//
// A name is used only after it passed isValidName(): one path component, no "." or "..", and present
// in /sys/class/block. A name that fails gives empty answers and an error text, never a path outside
// the device folders.
#include "MountInfo.h"

#include <QString>
#include <QStringList>

namespace platform {

// What libblkid finds on a device or an image file.
struct FileSystemProbe {
    QString type;      // "ext4", "vfat", "btrfs", "crypto_LUKS", ... (empty when none was found)
    QString label;
    QString uuid;      // UUID of the file system
    QString partUuid;  // UUID of the partition entry, when the device is a partition
    QString partLabel; // name of the partition entry (GPT)
};

class BlockDevices {
public:
    // The roots are "/sys" and "/dev" on a live system; tests point them at a made-up tree.
    explicit BlockDevices(const QString& sysRoot = QStringLiteral("/sys"),
                          const QString& devRoot = QStringLiteral("/dev"));

    QString sysRoot() const { return m_sys; }
    QString devRoot() const { return m_dev; }

    bool isValidName(const QString& name, QString* error = nullptr) const;

    // Every block device, and the whole disks among them, sorted by name.
    QStringList allDevices() const;
    QStringList disks() const;

    // The device with this number ("8:17"), or empty.
    QString nameForDeviceNumber(quint32 major, quint32 minor) const;
    // The device a path under the device folder stands for ("/dev/sda1", "/dev/mapper/root",
    // "/dev/disk/by-uuid/..."), or empty. Paths outside the device folder are not looked at.
    QString nameForDevicePath(const QString& path) const;
    // "/dev/<name>" for a valid name, else empty.
    QString devicePath(const QString& name) const;
    // The sysfs folder of the device (links resolved), else empty.
    QString sysfsPath(const QString& name) const;

    bool isPartition(const QString& name) const;
    // The disk that holds a partition; a disk answers itself. Empty for an invalid name.
    QString wholeDisk(const QString& name, QString* error = nullptr) const;
    // The partitions of a whole disk, in partition-number order.
    QStringList partitions(const QString& disk, QString* error = nullptr) const;
    // The devices a device-mapper or RAID device is built on.
    QStringList lowerDevices(const QString& name) const;
    // The whole disk at the bottom of such a stack (the first lower device at each level).
    QString physicalDisk(const QString& name) const;

    // Size in bytes; -1 when unknown.
    qint64 sizeBytes(const QString& name, QString* error = nullptr) const;
    // Attributes of the physical disk behind the device.
    bool isRemovable(const QString& name) const;
    bool isReadOnly(const QString& name) const; // of the device itself
    bool isUsb(const QString& name) const;
    // The disk can be plugged in and out while the machine runs: a device above it says so
    // ("removable" of a USB, Thunderbolt or PCIe port), or it hangs on a bus made for that (USB,
    // FireWire, PCMCIA, MMC/SD, channel-attached).
    bool isHotpluggable(const QString& name) const;
    bool isOptical(const QString& name) const;
    bool isLoop(const QString& name) const;
    QString vendor(const QString& name) const;
    QString model(const QString& name) const;
    // The image file behind a loop device, or behind a stack built on one; empty otherwise.
    QString loopBackingFile(const QString& name) const;
    // Fixed, Usb, Optical or DiskImage for real devices, Other for RAM disks and the like.
    DeviceKind kind(const QString& name) const;

    // Reads type, label and UUIDs with libblkid from the device node. Where the node cannot be read
    // (not root), the /dev/disk/by-* links fill in what they know. False when nothing was found.
    bool probe(const QString& name, FileSystemProbe* out, QString* error = nullptr) const;
    // libblkid on any file (an image file, say).
    static bool probeFile(const QString& path, FileSystemProbe* out, QString* error = nullptr);

    // Undoes the \xHH escapes of udev link names ("USB\x20STICK").
    static QString decodeUdevName(const QString& name);

private:
    QString classPath(const QString& name) const;
    QString readAttribute(const QString& name, const QString& relative) const;
    void fillFromLinks(const QString& name, FileSystemProbe* out) const;

    QString m_sys;
    QString m_dev;
};

} // namespace platform
