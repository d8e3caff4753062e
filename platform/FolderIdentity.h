#pragma once
// Which folder a path names, as a walk over a tree that follows links needs to know it: its device
// and inode (of a link's target), so that a folder met again below itself is known for the same
// one; and whether a device holds one of the kernel's own file systems (proc, sysfs, devtmpfs,
// cgroup, ...), whose folders are views of the running system, endless or nearly so, and hold no
// one's files.
//
// Main thread only (a KernelFileSystems keeps what it read).
#include "MountTable.h"

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

#include <optional>

namespace platform {

struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// The folder at path (links followed); nothing when it cannot be read or is no folder.
std::optional<FolderIdentity> folderIdentity(const QByteArray& path);

// Whether the device of a folder holds a kernel file system: by the file system's kind (statfs),
// and for a RAM file system, which devtmpfs is too, by the mount table, read once when first needed
// (a device it does not name holds none). Each device is asked once.
class KernelFileSystems {
public:
    bool holds(const FolderIdentity& folder, const QByteArray& path);

private:
    std::optional<MountTable> m_table;
    QHash<quint64, bool> m_known;
};

} // namespace platform
