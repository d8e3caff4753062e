/*
 * Names a folder by device and inode, and tells whether its device holds a kernel file system.
 * holds() looks in its cache first, then at the statfs kind, and consults the mount table only for
 * tmpfs, whose kind alone does not settle the matter.
 */
#include "FolderIdentity.h"

#include <algorithm>
#include <iterator>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace platform {

std::optional<FolderIdentity> folderIdentity(const QByteArray& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return FolderIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

namespace {

// The kinds of the kernel's own file systems that statfs tells apart.
bool isKernelKind(unsigned long kind)
{
    static const unsigned long kinds[] = {
        PROC_SUPER_MAGIC, SYSFS_MAGIC,    DEVPTS_SUPER_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
        DEBUGFS_MAGIC,    SECURITYFS_MAGIC, TRACEFS_MAGIC,    PSTOREFS_MAGIC,     BPF_FS_MAGIC,
        BINFMTFS_MAGIC,   EFIVARFS_MAGIC, SELINUX_MAGIC,
        0x19800202UL, // mqueue
        0x62656570UL, // configfs
        0x6e736673UL, // nsfs
        0x65735543UL, // fuse control (FUSE mounts themselves hold real files)
    };
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

} // namespace

bool KernelFileSystems::holds(const FolderIdentity& folder, const QByteArray& path)
{
    // The answer is kept per device, so path matters only at the first question and must lie on
    // folder.device.
    const auto known = m_known.constFind(folder.device);
    if (known != m_known.constEnd())
        return known.value();
    bool kernel = false;
    struct statfs info {};
    if (::statfs(path.constData(), &info) == 0) {
        const unsigned long kind = static_cast<unsigned long>(info.f_type);
        kernel = isKernelKind(kind);
        if (!kernel && kind == TMPFS_MAGIC) {
            // Loaded once and kept: mounts made later are not seen. Sizes and devices are left out
            // because only the type and the device numbers are used.
            if (!m_table) {
                MountReadOptions options;
                options.sizes = false;
                options.devices = false;
                m_table.emplace();
                m_table->load(options);
            }
            const dev_t dev = dev_t(folder.device);
            // The table lists major and minor apart, so st_dev is split: 5 becomes 0 and 5. The
            // first mount of the device decides, as all its mounts show the same file system.
            for (const MountInfo& mount : m_table->entries())
                if (mount.major == ::major(dev) && mount.minor == ::minor(dev)) {
                    kernel = MountTable::isPseudoFileSystem(mount.fsType);
                    break;
                }
        }
    }
    // A failed statfs is remembered too, as false.
    m_known.insert(folder.device, kernel);
    return kernel;
}

} // namespace platform
