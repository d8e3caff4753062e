#pragma once
// One entry of the mount table as the volume code sees it: what /proc/self/mountinfo says, the sizes
// statvfs gives, and what sysfs and libblkid know about the block device behind it.
#include <QString>
#include <QtGlobal>

namespace platform {

// Where the data of a mount lives, as far as the machine tells.
enum class DeviceKind {
    Other,     // no block device behind it (tmpfs, FUSE without an image, a RAM disk, ...)
    Fixed,     // a disk inside the machine
    Usb,       // a disk on a USB bus
    Optical,   // a CD/DVD/BD drive
    DiskImage, // a loop device or a FUSE mount of an image file (imagePath names the file)
    Network,   // a network file system (NFS, SMB/CIFS, SSHFS, ...)
};

struct MountInfo {
    // From the mount table (escapes such as \040 decoded).
    int mountId = -1;
    int parentId = -1;
    quint32 major = 0;
    quint32 minor = 0;
    QString source;       // "/dev/sda1", "//server/share", "host:/export", "user@host:/path", "tmpfs", ...
    QString mountPoint;
    QString root;         // the folder of the file system that is mounted here ("/" unless a bind or subvolume)
    QString fsType;       // "ext4", "vfat", "nfs4", "cifs", "fuse.sshfs", ...
    QString options;      // options of this mount ("rw,nosuid,relatime")
    QString superOptions; // options of the file system ("rw,errors=remount-ro")
    bool readOnly = false;    // mounted read-only (either option set says "ro", or statvfs says so)
    bool overmounted = false; // another mount sits on the same mount point: this one cannot be reached

    // From statvfs of the mount point; the sizes are zero unless sizesKnown.
    bool sizesKnown = false;
    bool sizesTimedOut = false; // statvfs did not answer in time (a hung network volume)
    quint64 blockSize = 0;      // fragment size
    quint64 totalBytes = 0;
    quint64 freeBytes = 0;      // free blocks, including those kept for root
    quint64 availableBytes = 0; // free blocks an ordinary user may use
    bool writable = false;      // this process may write to the mount point (access W_OK); only with sizesKnown

    // From sysfs and libblkid, when a block device is behind the mount.
    QString deviceName;   // kernel name: "sda1", "nvme0n1p2", "loop3", "dm-0"
    QString devicePath;   // "/dev/sda1"
    QString wholeDisk;    // "sda" for "sda1"; the device itself when it is not a partition
    QString physicalDisk; // the disk at the bottom of a device-mapper or RAID stack
    QString label;        // file-system label
    QString uuid;         // file-system UUID
    QString partUuid;     // partition-entry UUID
    QString vendor;
    QString model;
    bool removable = false; // the kernel marks the medium removable
    bool usb = false;       // the disk sits on a USB bus
    bool hotplug = false;   // the disk can be plugged in and out while the machine runs
    QString sysfsPath;      // sysfs folder of the physical disk
    QString loopBackingFile;
    DeviceKind kind = DeviceKind::Other;
    QString imagePath;      // for DiskImage: the image file (loop backing file or the FUSE source)

    // The name to show: the label, else the last component of the mount point ("/" for the root).
    QString displayName() const;
    quint64 usedBytes() const { return totalBytes >= freeBytes ? totalBytes - freeBytes : 0; }
    bool isNetwork() const { return kind == DeviceKind::Network; }

    // "other", "fixed", "usb", "optical", "image", "network".
    static QString kindName(DeviceKind kind);
};

} // namespace platform
