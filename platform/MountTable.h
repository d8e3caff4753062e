#pragma once
// The mount table of this process, read with libmount from /proc/self/mountinfo (or from a file in
// that form), each entry completed with statvfs sizes and, where a block device is behind it, what
// sysfs and libblkid know (label, UUIDs, kernel name, whole disk, vendor, model, USB, loop image).
//
// entries() is the raw table, in table order. volumes() leaves out what no user would back up to
// or from:
//  - pseudo file systems (proc, sysfs, devtmpfs, devpts, cgroup, cgroup2, securityfs, debugfs,
//    tracefs, configfs, pstore, bpf, efivarfs, mqueue, hugetlbfs, autofs, binfmt_misc, fusectl,
//    rpc_pipefs, nsfs, selinuxfs, nfsd, and the desktop's own FUSE helpers gvfsd-fuse, portal, lxcfs);
//  - tmpfs and ramfs, unless asked for: their contents vanish at reboot;
//  - overlay and aufs, except as the root file system of a live system: elsewhere they are the
//    layers of containers;
//  - mount points under /proc, /sys, /dev and /run (but /run/media, where desktops mount removable
//    disks, stays), and under /snap (read-only package images);
//  - a mount hidden under another mount on the same mount point;
//  - the disk-image tool's own decryption mounts ("crypt/unlock.XXXXXX" in its state folder):
//    they hold the image file, never anything to back up.
//
// A table is a plain value: it may be read on any thread (the first fill at start runs on a worker)
// and handed to the main thread afterwards.
#include "MountInfo.h"

#include <QList>
#include <QString>

#include <optional>

namespace platform {

// What a read of the table fills in besides the table itself.
struct MountReadOptions {
    bool sizes = true;   // statvfs of each mount point (autofs points are never touched)
    bool devices = true; // sysfs and libblkid
    // Volumes reached through a network or FUSE mount are asked on a worker thread and given up
    // after this long.
    int statTimeoutMs = 3000;
    // Set: only the mount that holds this path gets its devices and sizes (a run that asks about
    // one volume does not probe every disk of the system).
    QString onlyHolding;
    QString sysRoot = QStringLiteral("/sys");
    QString devRoot = QStringLiteral("/dev");
};

class MountTable {
public:
    using ReadOptions = MountReadOptions;

    MountTable() = default;
    explicit MountTable(QList<MountInfo> entries);

    static QString liveTablePath() { return QStringLiteral("/proc/self/mountinfo"); }

    // Reads the live table. False with an error text when it cannot be read; the table is then empty.
    bool load(const ReadOptions& options = ReadOptions(), QString* error = nullptr);
    // Reads a file in mountinfo form. Lines that do not parse are skipped and counted.
    bool loadFile(const QString& path, const ReadOptions& options, QString* error = nullptr);

    const QList<MountInfo>& entries() const { return m_entries; }
    int skippedLines() const { return m_skippedLines; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }

    QList<MountInfo> volumes(bool includeTmpfs = false) const;

    std::optional<MountInfo> findById(int mountId) const;
    // The reachable mount on exactly this mount point.
    std::optional<MountInfo> findByMountPoint(const QString& mountPoint) const;
    // The reachable mount that holds the path (longest mount-point prefix, compared by components
    // without touching the disk).
    std::optional<MountInfo> findContaining(const QString& path) const;
    // Every entry whose block device is this kernel name.
    QList<MountInfo> findByDeviceName(const QString& name) const;

    static bool isVolume(const MountInfo& mount, bool includeTmpfs = false);
    static bool isPseudoFileSystem(const QString& fsType);
    static bool isNetworkFileSystem(const QString& fsType);
    static bool isSystemMountPoint(const QString& mountPoint);
    // True when path is the folder prefix or lies below it ("/a/b" is under "/a", "/ab" is not).
    static bool isPathUnder(const QString& path, const QString& prefix);

private:
    bool read(const QString& path, const ReadOptions& options, QString* error);

    QList<MountInfo> m_entries;
    int m_skippedLines = 0;
};

} // namespace platform
