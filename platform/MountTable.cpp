/*
 * Reads a mount table through libmount into a list of MountInfo and answers questions about it.
 * read() serves both loaders in a fixed order: parse the lines, mark covered mounts, then let
 * describe() add device facts and sizes, for the whole list or just the mount that holds a given
 * path. The later steps lean on the marks, as covered mounts get no sizes and are passed over when
 * the holding mount is looked for. Lookups return copies of the stored entries, and the static
 * functions judge file systems and paths by their text alone.
 */
#include "MountTable.h"

#include "BlockDevices.h"
#include "VolumeStat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <libmount/libmount.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// libmount answers 0 for found, 1 for not found and a negative number on error, so an error counts
// as absent. Whole names are compared: "rw,errors=remount-ro" does not contain "ro".
bool hasOption(const char* options, const char* name)
{
    char* value = nullptr;
    size_t size = 0;
    return options && mnt_optstr_get_option(options, name, &value, &size) == 0;
}

// libmount calls this for a line it cannot parse. The counter arrives as the table's user data,
// which read() sets before parsing.
int countBadLine(struct libmnt_table* table, const char*, int)
{
    if (auto* count = static_cast<int*>(mnt_table_get_userdata(table)))
        ++*count;
    return 1; // skip the line, go on
}

// The dot matters: "fuse.sshfs" matches, while "fuseblk" and "fusectl" do not.
bool isFuse(const QString& fsType)
{
    return fsType == QLatin1String("fuse") || fsType.startsWith(QLatin1String("fuse."));
}

// FUSE file systems whose source is always an image file.
bool isImageFuse(const QString& fsType)
{
    static const QSet<QString> types = {
        QStringLiteral("fuse.fuse2fs"), QStringLiteral("fuse.ext2"), QStringLiteral("fuse.ext3"),
        QStringLiteral("fuse.ext4"), QStringLiteral("fuse.fuseiso"), QStringLiteral("fuse.squashfuse"),
        QStringLiteral("fuse.archivemount"), QStringLiteral("fuse.fuse-zip"), QStringLiteral("fuse.vdfuse"),
        QStringLiteral("fuse.exfat"), QStringLiteral("fuse.ntfs-3g"), QStringLiteral("fuse.hfsfuse"),
    };
    return types.contains(fsType);
}

// A mount whose file system may keep a caller waiting forever.
bool mayHang(const QString& fsType)
{
    // FUSE requests are answered by a user process, which can get stuck just as a remote server
    // can.
    return MountTable::isNetworkFileSystem(fsType) || isFuse(fsType);
}

// True when reaching the path walks through a mount that may hang.
bool pathCrossesSlowMount(const QList<MountInfo>& entries, const QString& path)
{
    // The whole list is tested, not just the deepest mount, because a path lookup passes through
    // the outer ones too. With NFS on "/srv" and ext4 on "/srv/disk", the path "/srv/disk/a"
    // counts as slow. A slow mount's own mount point counts as well, which fillSizes() relies on.
    for (const MountInfo& other : entries)
        if (mayHang(other.fsType) && MountTable::isPathUnder(path, other.mountPoint))
            return true;
    return false;
}

// What sysfs and libblkid tell about one device, gathered once per device name and then copied
// into the mounts that use it.
struct DeviceFacts {
    QString devicePath, wholeDisk, physicalDisk, vendor, model, sysfsPath, loopBackingFile;
    bool removable = false;
    bool usb = false;
    bool hotplug = false;
    DeviceKind kind = DeviceKind::Other;
    FileSystemProbe probe;
};

DeviceFacts deviceFacts(const BlockDevices& devices, const QString& name)
{
    DeviceFacts facts;
    facts.devicePath = devices.devicePath(name);
    facts.wholeDisk = devices.wholeDisk(name);
    facts.physicalDisk = devices.physicalDisk(name);
    facts.vendor = devices.vendor(name);
    facts.model = devices.model(name);
    // Looked up for the physical disk rather than for the name itself, so physicalDisk has to be
    // filled first.
    facts.sysfsPath = devices.sysfsPath(facts.physicalDisk);
    facts.loopBackingFile = devices.loopBackingFile(name);
    facts.removable = devices.isRemovable(name);
    facts.usb = devices.isUsb(name);
    facts.hotplug = devices.isHotpluggable(name);
    facts.kind = devices.kind(name);
    devices.probe(name, &facts.probe);
    return facts;
}

void fillDevice(QList<MountInfo>& entries, const MountTable::ReadOptions& options)
{
    const BlockDevices devices(options.sysRoot, options.devRoot);
    QHash<QString, DeviceFacts> known; // btrfs subvolumes and bind mounts share a device
    for (MountInfo& mount : entries) {
        // Decided by the file-system name before any device lookup, so a network mount keeps its
        // device fields empty.
        if (MountTable::isNetworkFileSystem(mount.fsType)) {
            mount.kind = DeviceKind::Network;
            continue;
        }
        // The device number is tried first because it does not depend on how the source is
        // spelled. Btrfs reports anonymous numbers that belong to no block device; there the
        // "/dev/" source leads to the name.
        QString name = devices.nameForDeviceNumber(mount.major, mount.minor);
        if (name.isEmpty() && mount.source.startsWith(QLatin1String("/dev/")))
            name = devices.nameForDevicePath(mount.source);
        if (!name.isEmpty()) {
            auto found = known.find(name);
            if (found == known.end())
                found = known.insert(name, deviceFacts(devices, name));
            const DeviceFacts& facts = *found;
            mount.deviceName = name;
            mount.devicePath = facts.devicePath;
            mount.wholeDisk = facts.wholeDisk;
            mount.physicalDisk = facts.physicalDisk;
            mount.vendor = facts.vendor;
            mount.model = facts.model;
            mount.sysfsPath = facts.sysfsPath;
            mount.loopBackingFile = facts.loopBackingFile;
            mount.removable = facts.removable;
            mount.usb = facts.usb;
            mount.hotplug = facts.hotplug;
            mount.kind = facts.kind;
            if (mount.kind == DeviceKind::DiskImage)
                mount.imagePath = facts.loopBackingFile;
            mount.label = facts.probe.label;
            mount.uuid = facts.probe.uuid;
            mount.partUuid = facts.probe.partUuid;
            // A user cannot read root's loop device: its file system is named from the image file
            // behind it, as the user's own attach of that file names it.
            if (mount.uuid.isEmpty() && !mount.loopBackingFile.isEmpty()
                && !pathCrossesSlowMount(entries, mount.loopBackingFile)) {
                FileSystemProbe probe;
                if (BlockDevices::probeFile(mount.loopBackingFile, &probe)) {
                    mount.uuid = probe.uuid;
                    if (mount.label.isEmpty())
                        mount.label = probe.label;
                }
            }
            continue;
        }
        // A FUSE mount of an image file names the file as its source. Other FUSE file systems with a
        // path for source (bindfs, gocryptfs) name a folder, so the file is looked at, unless it lies
        // where looking might hang.
        if (!isFuse(mount.fsType) || !mount.source.startsWith(QLatin1Char('/')))
            continue;
        const bool safeToLook = !pathCrossesSlowMount(entries, mount.source);
        bool image = isImageFuse(mount.fsType);
        // Types known to isImageFuse() are taken as images without a look. Such a mount still gets
        // its kind and image path when the source lies behind a slow mount, but then no label or
        // UUID, since probing would read the file.
        if (!image && safeToLook) {
            struct stat st = {};
            image = ::stat(QFile::encodeName(mount.source).constData(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (!image)
            continue;
        mount.kind = DeviceKind::DiskImage;
        mount.imagePath = mount.source;
        if (safeToLook) {
            FileSystemProbe probe;
            if (BlockDevices::probeFile(mount.source, &probe)) {
                mount.label = probe.label;
                mount.uuid = probe.uuid;
            }
        }
    }
}

// Local mounts are asked one after another on the calling thread, while those that may hang go out
// as one batch with a time limit. slow and slowPaths grow together, so position k in the answers
// belongs to entry slow[k]: if entries 2 and 5 are slow, answer 0 goes to spaces[2] and answer 1
// to spaces[5].
void fillSizes(QList<MountInfo>& entries, const MountTable::ReadOptions& options)
{
    // Touching an autofs point mounts what is behind it; a covered mount would report the cover.
    const auto wanted = [](const MountInfo& mount) {
        return mount.fsType != QLatin1String("autofs") && !mount.overmounted;
    };
    QList<qsizetype> slow;
    QStringList slowPaths;
    QList<VolumeSpace> spaces(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!wanted(entries[i]))
            continue;
        if (pathCrossesSlowMount(entries, entries[i].mountPoint)) {
            slow.append(i);
            slowPaths.append(entries[i].mountPoint);
        } else {
            spaces[i] = VolumeStat::statNow(entries[i].mountPoint);
        }
    }
    const QList<VolumeSpace> slowSpaces = VolumeStat::statAllWithTimeout(slowPaths, options.statTimeoutMs);
    for (qsizetype k = 0; k < slow.size(); ++k)
        spaces[slow[k]] = slowSpaces.value(k);

    for (qsizetype i = 0; i < entries.size(); ++i) {
        MountInfo& mount = entries[i];
        const VolumeSpace& space = spaces[i];
        // Copied before the test of ok, because an entry without an answer leaves the loop there
        // and would lose the flag.
        mount.sizesTimedOut = space.timedOut;
        if (!space.ok)
            continue;
        mount.sizesKnown = true;
        mount.blockSize = space.blockSize;
        mount.totalBytes = space.totalBytes;
        mount.freeBytes = space.freeBytes;
        mount.availableBytes = space.availableBytes;
        mount.writable = space.writable;
        // statvfs can add read-only here but not take back what the mount options said.
        mount.readOnly = mount.readOnly || space.readOnly;
    }
}

QString cleanAbsolute(const QString& path)
{
    // "/mnt//usb/" becomes "/mnt/usb". A relative path comes back empty, as it cannot be matched
    // against absolute mount points.
    QString clean = QDir::cleanPath(path);
    return clean.startsWith(QLatin1Char('/')) ? clean : QString();
}

void describe(QList<MountInfo>& entries, const MountTable::ReadOptions& options)
{
    if (options.devices)
        fillDevice(entries, options);
    if (options.sizes)
        fillSizes(entries, options);
}

} // namespace

// Takes the entries as they are. The overmounted flags are not worked out here, yet the lookups go
// by them, so the caller has to supply them.
MountTable::MountTable(QList<MountInfo> entries)
    : m_entries(std::move(entries))
{
}

bool MountTable::load(const ReadOptions& options, QString* error)
{
    return read(liveTablePath(), options, error);
}

bool MountTable::loadFile(const QString& path, const ReadOptions& options, QString* error)
{
    return read(path, options, error);
}

bool MountTable::read(const QString& path, const ReadOptions& options, QString* error)
{
    // Emptied before anything can fail, so a failed load leaves an empty table and not the former
    // one.
    m_entries.clear();
    m_skippedLines = 0;

    std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)> table(mnt_new_table(), mnt_unref_table);
    if (!table) {
        if (error)
            *error = QStringLiteral("Cannot allocate a mount table");
        return false;
    }
    int badLines = 0;
    // The counter lives on the stack and is written during the parse, so it and the callback must
    // be in place before that call.
    mnt_table_set_userdata(table.get(), &badLines);
    mnt_table_set_parser_errcb(table.get(), countBadLine);
    const int rc = mnt_table_parse_file(table.get(), QFile::encodeName(path).constData());
    if (rc != 0) {
        // libmount returns a negated errno. A positive code has no errno meaning and is reported
        // as EINVAL.
        if (error)
            *error = QStringLiteral("Cannot read the mount table \"%1\": %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(rc < 0 ? -rc : EINVAL)));
        return false;
    }
    m_skippedLines = badLines;

    std::unique_ptr<libmnt_iter, decltype(&mnt_free_iter)> iter(mnt_new_iter(MNT_ITER_FORWARD), mnt_free_iter);
    struct libmnt_fs* fs = nullptr;
    while (iter && mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
        MountInfo mount;
        mount.mountId = mnt_fs_get_id(fs);
        mount.parentId = mnt_fs_get_parent_id(fs);
        const dev_t devno = mnt_fs_get_devno(fs);
        mount.major = ::major(devno);
        mount.minor = ::minor(devno);
        mount.source = text(mnt_fs_get_source(fs));
        mount.mountPoint = text(mnt_fs_get_target(fs));
        mount.root = text(mnt_fs_get_root(fs));
        mount.fsType = text(mnt_fs_get_fstype(fs));
        const char* vfsOptions = mnt_fs_get_vfs_options(fs);
        const char* fsOptions = mnt_fs_get_fs_options(fs);
        mount.options = text(vfsOptions);
        mount.superOptions = text(fsOptions);
        // A read-only bind mount says "ro" in the first set while its file system still says "rw",
        // so both are asked.
        mount.readOnly = hasOption(vfsOptions, "ro") || hasOption(fsOptions, "ro");
        m_entries.append(mount);
    }

    // A mount whose own mount point carries a child on the same path is covered by that child.
    QSet<QPair<int, QString>> covers;
    // Say mount 30 sits on "/mnt" and mount 41, whose parent is 30, also sits on "/mnt". The pair
    // (30, "/mnt") is stored, so 30 is marked as covered and 41 is not. A mount that names itself
    // as parent is left out, or it would cover itself.
    for (const MountInfo& mount : m_entries)
        if (mount.parentId != mount.mountId)
            covers.insert({mount.parentId, mount.mountPoint});
    for (MountInfo& mount : m_entries)
        mount.overmounted = covers.contains({mount.mountId, mount.mountPoint});

    // With both off, the result comes from the table text alone and no device or mount point is
    // touched.
    if (!options.devices && !options.sizes)
        return true;
    if (options.onlyHolding.isEmpty()) {
        describe(m_entries, options);
        return true;
    }
    // Must follow the marking above, since findContaining() passes over covered mounts. When no
    // mount holds the path, the load still succeeds, with the table text only; the same goes for
    // the mounts that do not hold it.
    const auto holding = findContaining(options.onlyHolding);
    if (!holding)
        return true;
    for (MountInfo& mount : m_entries) {
        if (mount.mountId != holding->mountId)
            continue;
        QList<MountInfo> one{mount};
        describe(one, options);
        mount = one.first();
    }
    return true;
}

QList<MountInfo> MountTable::volumes(bool includeTmpfs) const
{
    QList<MountInfo> result;
    for (const MountInfo& mount : m_entries)
        if (isVolume(mount, includeTmpfs))
            result.append(mount);
    return result;
}

std::optional<MountInfo> MountTable::findById(int mountId) const
{
    for (const MountInfo& mount : m_entries)
        if (mount.mountId == mountId)
            return mount;
    return std::nullopt;
}

std::optional<MountInfo> MountTable::findByMountPoint(const QString& mountPoint) const
{
    const QString clean = cleanAbsolute(mountPoint);
    // More than one entry can match: mounts on the same path are marked as covered only when one
    // is the parent of the other.
    std::optional<MountInfo> found;
    for (const MountInfo& mount : m_entries)
        if (!mount.overmounted && mount.mountPoint == clean)
            found = mount; // the later one is on top
    return found;
}

std::optional<MountInfo> MountTable::findContaining(const QString& path) const
{
    const QString clean = cleanAbsolute(path);
    if (clean.isEmpty())
        return std::nullopt;
    std::optional<MountInfo> found;
    for (const MountInfo& mount : m_entries) {
        if (mount.overmounted || !isPathUnder(clean, mount.mountPoint))
            continue;
        // The longest mount point is the deepest one. For "/home/u/x", both "/" (size 1) and
        // "/home" (size 5) contain the path, and "/home" wins whatever the order. Equal sizes mean
        // the same mount point, and there the later entry replaces the earlier one.
        if (!found || mount.mountPoint.size() >= found->mountPoint.size())
            found = mount;
    }
    return found;
}

QList<MountInfo> MountTable::findByDeviceName(const QString& name) const
{
    QList<MountInfo> result;
    // An empty name would match the mounts that have no device. Names are filled in by
    // fillDevice(), so a table read without devices finds nothing either.
    if (name.isEmpty())
        return result;
    for (const MountInfo& mount : m_entries)
        if (mount.deviceName == name)
            result.append(mount);
    return result;
}

bool MountTable::isVolume(const MountInfo& mount, bool includeTmpfs)
{
    if (mount.overmounted || isPseudoFileSystem(mount.fsType) || isSystemMountPoint(mount.mountPoint))
        return false;
    const QFileInfo place(mount.mountPoint);
    // The last two components decide, wherever they lie: "/tmp/crypt/unlock.1" is no volume, while
    // "/tmp/unlock.1" passes this test.
    if (place.fileName().startsWith(QLatin1String("unlock.")) && QFileInfo(place.path()).fileName() == QLatin1String("crypt"))
        return false;
    if (mount.fsType == QLatin1String("tmpfs") || mount.fsType == QLatin1String("ramfs"))
        return includeTmpfs;
    // Containers mount their layers as overlays all over the tree, so an overlay counts only as
    // the root, as on a live system.
    if (mount.fsType == QLatin1String("overlay") || mount.fsType == QLatin1String("aufs"))
        return mount.mountPoint == QLatin1String("/");
    return true;
}

bool MountTable::isPseudoFileSystem(const QString& fsType)
{
    // Names must match exactly. tmpfs is not in the set because isVolume() leaves it to
    // includeTmpfs; adding it here would make that switch useless.
    static const QSet<QString> types = {
        QStringLiteral("proc"),          QStringLiteral("sysfs"),       QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),        QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
        QStringLiteral("cpuset"),        QStringLiteral("securityfs"),  QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),       QStringLiteral("configfs"),    QStringLiteral("pstore"),
        QStringLiteral("bpf"),           QStringLiteral("efivarfs"),    QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),     QStringLiteral("autofs"),      QStringLiteral("binfmt_misc"),
        QStringLiteral("fusectl"),       QStringLiteral("rpc_pipefs"),  QStringLiteral("nsfs"),
        QStringLiteral("selinuxfs"),     QStringLiteral("nfsd"),        QStringLiteral("devfs"),
        QStringLiteral("usbfs"),         QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal"),
        QStringLiteral("fuse.lxcfs"),
    };
    return types.contains(fsType);
}

bool MountTable::isNetworkFileSystem(const QString& fsType)
{
    // Being listed does more than set the kind: through mayHang() it also puts the mount's statvfs
    // under the time limit. A network type missing here would, unless it is a FUSE one, be asked
    // on the calling thread and could block the load.
    static const QSet<QString> types = {
        QStringLiteral("nfs"),           QStringLiteral("nfs4"),          QStringLiteral("cifs"),
        QStringLiteral("smb3"),          QStringLiteral("smbfs"),         QStringLiteral("ncpfs"),
        QStringLiteral("afs"),           QStringLiteral("ceph"),          QStringLiteral("glusterfs"),
        QStringLiteral("lustre"),        QStringLiteral("9p"),            QStringLiteral("davfs"),
        QStringLiteral("sshfs"),         QStringLiteral("fuse.sshfs"),    QStringLiteral("fuse.davfs"),
        QStringLiteral("fuse.glusterfs"), QStringLiteral("fuse.s3fs"),    QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.curlftpfs"), QStringLiteral("fuse.ceph-fuse"), QStringLiteral("fuse.afpfs"),
    };
    return types.contains(fsType);
}

bool MountTable::isSystemMountPoint(const QString& mountPoint)
{
    for (const char* folder : {"/proc", "/sys", "/dev", "/snap"})
        if (isPathUnder(mountPoint, QLatin1String(folder)))
            return true;
    // Desktops mount removable disks below "/run/media", so that branch is let through while the
    // rest of "/run" counts as system.
    return isPathUnder(mountPoint, QStringLiteral("/run")) && !isPathUnder(mountPoint, QStringLiteral("/run/media"));
}

bool MountTable::isPathUnder(const QString& path, const QString& prefix)
{
    if (prefix.isEmpty() || path.isEmpty())
        return false;
    // Root is handled apart, because the slash added at the end would make it "//", which no
    // cleaned path starts with.
    if (prefix == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    QString folder = prefix;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // The added slash keeps the match to whole components: "/mnt/ab" is not under "/mnt/a", but
    // "/mnt/a/b" and "/mnt/a" itself are.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace platform
