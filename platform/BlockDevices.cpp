/*
 * Answers questions about block devices by joining checked kernel names to paths under the sysfs
 * and device roots, then reading the links and small attribute files there. Layout rests on
 * resolved links: a device's canonical sysfs folder shows its disk as the parent folder and its
 * bus further up. Questions about the hardware first go down through stacked devices with
 * physicalDisk() and then read the attributes of the disk it finds. File-system data comes from
 * libblkid, with the udev links under the device root filling fields it left empty. The object
 * holds just the two roots and caches nothing, so a device may vanish between two calls.
 */
#include "BlockDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <blkid/blkid.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// Device stacks deeper than this are not followed (a loop in sysfs would otherwise never end).
constexpr int kMaxStackDepth = 16;

// Callers may pass null when they do not want the text. It is called on failures only, so after a
// success the caller's string keeps its old content.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString probeValue(blkid_probe probe, const char* key)
{
    const char* value = nullptr;
    size_t size = 0;
    if (blkid_probe_lookup_value(probe, key, &value, &size) != 0 || !value)
        return {};
    // The size counts the terminating NUL.
    return QString::fromUtf8(value, size > 0 ? qsizetype(size - 1) : qsizetype(std::strlen(value)));
}

// Matches a root hub folder such as "usb1". The anchors keep out names that merely begin with
// "usb", such as "usbmisc".
bool isUsbBusComponent(const QString& component)
{
    static const QRegularExpression usbBus(QStringLiteral("^usb[0-9]+$"));
    return usbBus.match(component).hasMatch();
}

} // namespace

// cleanPath() drops a trailing slash, which the prefix tests on these roots rely on. It does not
// resolve links, while sysfsPath() does, so a root must itself be free of symbolic links for those
// tests to match.
BlockDevices::BlockDevices(const QString& sysRoot, const QString& devRoot)
    : m_sys(QDir::cleanPath(sysRoot))
    , m_dev(QDir::cleanPath(devRoot))
{
}

bool BlockDevices::isValidName(const QString& name, QString* error) const
{
    // This comes before classPath() is called, because a "/" or ".." in the name would lead the
    // joined path out of the class folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name.size() > 255) {
        setError(error, QStringLiteral("Not a device name: \"%1\"").arg(name));
        return false;
    }
    // exists() follows the link in the class folder, so an entry whose device folder is gone
    // counts as no device.
    if (!QFileInfo::exists(classPath(name))) {
        setError(error, QStringLiteral("No block device \"%1\"").arg(name));
        return false;
    }
    return true;
}

// Joins without checking, so the name must have passed isValidName() first.
QString BlockDevices::classPath(const QString& name) const
{
    return m_sys + QStringLiteral("/class/block/") + name;
}

// A missing, unreadable or empty attribute gives the same empty string. Callers that must tell a
// number from nothing check the conversion, as sizeBytes() does.
QString BlockDevices::readAttribute(const QString& name, const QString& relative) const
{
    QFile file(classPath(name) + QLatin1Char('/') + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // sysfs attributes are one short line; a page is the most the kernel gives.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

QStringList BlockDevices::allDevices() const
{
    // The entries are links, and the System flag keeps those that lead nowhere in the raw list;
    // the isValidName() pass below then drops them.
    QStringList names = QDir(m_sys + QStringLiteral("/class/block"))
                            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.erase(std::remove_if(names.begin(), names.end(), [this](const QString& n) { return !isValidName(n); }),
                names.end());
    return names;
}

// Whatever is not a partition counts as a disk here, so loop and device-mapper devices are listed
// as well.
QStringList BlockDevices::disks() const
{
    QStringList result;
    for (const QString& name : allDevices())
        if (!isPartition(name))
            result << name;
    return result;
}

QString BlockDevices::nameForDeviceNumber(quint32 major, quint32 minor) const
{
    if (major == 0) // anonymous devices (tmpfs, btrfs, FUSE, network) have no node
        return {};
    // The kernel keeps one link for each number: for 8:17 the link "8:17" may resolve to
    // ".../block/sda/sda1", whose last component, "sda1", is the device name.
    const QString link = m_sys + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor);
    const QString target = QFileInfo(link).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QString name = QFileInfo(target).fileName();
    return isValidName(name) ? name : QString();
}

QString BlockDevices::nameForDevicePath(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(QLatin1String("/dev/")) || clean.contains(QLatin1String("/../")))
        return {};
    // Swaps the fixed "/dev" for the configured root: mid(4) of "/dev/sda1" is "/sda1", which is
    // appended to m_dev. Callers therefore write "/dev/..." even when the root is another folder.
    const QString mapped = m_dev + clean.mid(4);
    const QString target = QFileInfo(mapped).canonicalFilePath();
    if (!target.isEmpty()) {
        // The device number is tried before the file name, since a node may carry any name while
        // its number leads to the kernel's own. When the target is no block node, or sysfs does
        // not know the number, the last component of the resolved path is used instead.
        struct stat st = {};
        if (::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
            const QString byNumber = nameForDeviceNumber(::major(st.st_rdev), ::minor(st.st_rdev));
            if (!byNumber.isEmpty())
                return byNumber;
        }
        // The name of a file outside the device root says nothing about a device, even if it
        // happens to equal one.
        if (!target.startsWith(m_dev + QLatin1Char('/')))
            return {};
        const QString name = QFileInfo(target).fileName();
        return isValidName(name) ? name : QString();
    }
    // A node that is not there (a recorded table): the kernel names its nodes after the device.
    const QString name = QFileInfo(clean).fileName();
    return isValidName(name) ? name : QString();
}

QString BlockDevices::devicePath(const QString& name) const
{
    return isValidName(name) ? m_dev + QLatin1Char('/') + name : QString();
}

QString BlockDevices::sysfsPath(const QString& name) const
{
    return isValidName(name) ? QFileInfo(classPath(name)).canonicalFilePath() : QString();
}

// The kernel puts a "partition" file, holding the partition number, in the folder of a partition
// and not in that of a whole disk.
bool BlockDevices::isPartition(const QString& name) const
{
    return isValidName(name) && QFileInfo::exists(classPath(name) + QStringLiteral("/partition"));
}

QString BlockDevices::wholeDisk(const QString& name, QString* error) const
{
    if (!isValidName(name, error))
        return {};
    if (!isPartition(name))
        return name;
    // The class entry is a link, so it has to be resolved before going up. From
    // ".../block/sda/sda1" the parent is ".../block/sda", which gives "sda"; the unresolved path
    // would give "block".
    const QString parent = QFileInfo(QFileInfo(classPath(name)).canonicalFilePath()).path();
    const QString disk = QFileInfo(parent).fileName();
    if (!isValidName(disk)) {
        setError(error, QStringLiteral("No whole disk found for \"%1\"").arg(name));
        return {};
    }
    return disk;
}

QStringList BlockDevices::partitions(const QString& disk, QString* error) const
{
    if (!isValidName(disk, error))
        return {};
    if (isPartition(disk)) {
        setError(error, QStringLiteral("\"%1\" is a partition, not a disk").arg(disk));
        return {};
    }
    const QDir folder(QFileInfo(classPath(disk)).canonicalFilePath());
    QList<QPair<int, QString>> numbered;
    for (const QString& entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The disk's folder also holds subfolders such as "queue" and "holders", which have no
        // "partition" file. The name check is needed because readAttribute() goes through the
        // class folder with it.
        if (!QFileInfo::exists(folder.filePath(entry) + QStringLiteral("/partition")) || !isValidName(entry))
            continue;
        numbered.append({readAttribute(entry, QStringLiteral("partition")).toInt(), entry});
    }
    // Pairs sort by number first, so sda2 comes before sda10, which sorting by name would reverse.
    // A number that cannot be read counts as 0 and goes to the front.
    std::sort(numbered.begin(), numbered.end());
    QStringList result;
    for (const auto& [number, name] : numbered)
        result << name;
    return result;
}

QStringList BlockDevices::lowerDevices(const QString& name) const
{
    if (!isValidName(name))
        return {};
    QStringList result;
    const QStringList entries = QDir(classPath(name) + QStringLiteral("/slaves"))
                                    .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (isValidName(entry))
            result << entry;
    return result;
}

// Alternates between two steps: from a partition to its disk, then from that disk to its first
// lower device. For dm-0 built on sda3, dm-0 is its own disk, its lower device sda3 leads to sda,
// and sda has none below it, so the answer is "sda". An invalid name ends the loop at once with an
// empty result.
QString BlockDevices::physicalDisk(const QString& name) const
{
    QString current = wholeDisk(name);
    for (int depth = 0; !current.isEmpty() && depth < kMaxStackDepth; ++depth) {
        const QStringList lower = lowerDevices(current);
        if (lower.isEmpty())
            return current;
        current = wholeDisk(lower.first());
    }
    return current;
}

qint64 BlockDevices::sizeBytes(const QString& name, QString* error) const
{
    if (!isValidName(name, error))
        return -1;
    bool ok = false;
    // sysfs counts 512-byte sectors whatever the device's own sector size.
    const qint64 sectors = readAttribute(name, QStringLiteral("size")).toLongLong(&ok);
    // A missing attribute fails the conversion and gives -1, while a readable "0" is a real size
    // of 0 bytes. For "2048" the result is 1048576.
    if (!ok || sectors < 0) {
        setError(error, QStringLiteral("No size for \"%1\"").arg(name));
        return -1;
    }
    return sectors * 512;
}

bool BlockDevices::isRemovable(const QString& name) const
{
    const QString disk = physicalDisk(name);
    return !disk.isEmpty() && readAttribute(disk, QStringLiteral("removable")) == QLatin1String("1");
}

// Asks the device itself and not the disk below, because a partition or a mapped device can be
// read-only on a writable disk.
bool BlockDevices::isReadOnly(const QString& name) const
{
    return isValidName(name) && readAttribute(name, QStringLiteral("ro")) == QLatin1String("1");
}

bool BlockDevices::isUsb(const QString& name) const
{
    const QString path = sysfsPath(physicalDisk(name));
    if (path.isEmpty())
        return false;
    const QString devices = m_sys + QStringLiteral("/devices/");
    if (!path.startsWith(devices))
        return false;
    // The root is cut off first, so a folder of that name inside the root path cannot count as a
    // bus. In "pci0000:00/0000:00:14.0/usb1/1-2/..." the third component decides.
    const QStringList components = path.mid(devices.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(components.begin(), components.end(), isUsbBusComponent);
}

bool BlockDevices::isHotpluggable(const QString& name) const
{
    static const QStringList hotplugBuses = {QStringLiteral("usb"), QStringLiteral("ieee1394"), QStringLiteral("pcmcia"),
                                             QStringLiteral("mmc"), QStringLiteral("ccw")};
    const QString devices = m_sys + QStringLiteral("/devices");
    QString folder = sysfsPath(physicalDisk(name));
    if (!folder.startsWith(devices + QLatin1Char('/')))
        return false;
    // From the disk's parent device up to the root of the device tree.
    for (folder = QFileInfo(folder).path(); folder.size() > devices.size(); folder = QFileInfo(folder).path()) {
        QFile removable(folder + QStringLiteral("/removable"));
        if (removable.open(QIODevice::ReadOnly)) {
            const QByteArray state = removable.read(64).trimmed();
            // The nearest device that gives a clear answer wins, and its word comes before the bus
            // test. A USB device marked "fixed" therefore ends the search with false; any other
            // text, such as "unknown", leaves the decision to the bus and the folders above.
            if (state == "removable")
                return true;
            if (state == "fixed")
                return false;
        }
        // The "subsystem" link points to the folder of the bus or class, so its last component is
        // the bus name.
        const QString subsystem = QFileInfo(folder + QStringLiteral("/subsystem")).symLinkTarget();
        if (!subsystem.isEmpty() && hotplugBuses.contains(QFileInfo(subsystem).fileName()))
            return true;
    }
    return false;
}

bool BlockDevices::isOptical(const QString& name) const
{
    static const QRegularExpression scsiRom(QStringLiteral("^sr[0-9]+$"));
    const QString disk = physicalDisk(name);
    if (disk.isEmpty())
        return false;
    // SCSI peripheral type 5 is a CD/DVD drive, whatever the kernel named it.
    return scsiRom.match(disk).hasMatch() || readAttribute(disk, QStringLiteral("device/type")) == QLatin1String("5");
}

// Uses wholeDisk() and not physicalDisk(): a partition such as loop3p1 counts as a loop device,
// but a mapped device built on loop3 does not. The "loop" attribute folder must exist too, so the
// name alone is not enough.
bool BlockDevices::isLoop(const QString& name) const
{
    const QString disk = wholeDisk(name);
    return disk.startsWith(QLatin1String("loop")) && QFileInfo::exists(classPath(disk) + QStringLiteral("/loop"));
}

QString BlockDevices::vendor(const QString& name) const
{
    const QString disk = physicalDisk(name);
    if (disk.isEmpty())
        return {};
    const QString text = readAttribute(disk, QStringLiteral("device/vendor"));
    // virtio and PCI give a numeric vendor id there, which names nobody.
    return text.startsWith(QLatin1String("0x")) ? QString() : text;
}

QString BlockDevices::model(const QString& name) const
{
    const QString disk = physicalDisk(name);
    if (disk.isEmpty())
        return {};
    const QString text = readAttribute(disk, QStringLiteral("device/model"));
    // SD and MMC cards give their product name as "name".
    return text.isEmpty() ? readAttribute(disk, QStringLiteral("device/name")) : text;
}

QString BlockDevices::loopBackingFile(const QString& name) const
{
    const QString disk = physicalDisk(name);
    return disk.isEmpty() ? QString() : readAttribute(disk, QStringLiteral("loop/backing_file"));
}

// The order of the tests matters. A loop device lives in the virtual tree, so its backing file
// must be looked for before that tree is ruled out as Other. The stack is resolved once, and the
// calls below get the bottom disk, which resolves to itself.
DeviceKind BlockDevices::kind(const QString& name) const
{
    const QString disk = physicalDisk(name);
    if (disk.isEmpty())
        return DeviceKind::Other;
    if (!loopBackingFile(disk).isEmpty())
        return DeviceKind::DiskImage;
    if (isOptical(disk))
        return DeviceKind::Optical;
    if (isUsb(disk))
        return DeviceKind::Usb;
    // What remains in the virtual tree (RAM disks, zram, an idle loop) holds no disk of its own.
    if (sysfsPath(disk).startsWith(m_sys + QStringLiteral("/devices/virtual/")))
        return DeviceKind::Other;
    return DeviceKind::Fixed;
}

bool BlockDevices::probeFile(const QString& path, FileSystemProbe* out, QString* error)
{
    if (!out)
        return false;
    *out = FileSystemProbe();
    const QByteArray encoded = QFile::encodeName(path);
    // At most two rounds, each with a fresh probe. The first also reads the partition entry; the
    // second runs only when libblkid answers -2 for conflicting signatures. It leaves partUuid and
    // partLabel empty, and probe() can still take those from the links.
    for (const bool withPartitions : {true, false}) {
        blkid_probe probe = blkid_new_probe_from_filename(encoded.constData());
        if (!probe) {
            // Saved first, since building the message may change errno. EIO stands in when
            // libblkid failed without setting it.
            const int err = errno;
            setError(error, QStringLiteral("Cannot read \"%1\": %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(err ? err : EIO))));
            return false;
        }
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
        blkid_probe_enable_partitions(probe, withPartitions ? 1 : 0);
        if (withPartitions)
            blkid_probe_set_partitions_flags(probe, BLKID_PARTS_ENTRY_DETAILS);
        const int rc = blkid_do_safeprobe(probe);
        if (rc == -2 && withPartitions) {
            // A file-system signature and a partition table at once: ask for the file system alone.
            blkid_free_probe(probe);
            continue;
        }
        if (rc == 0) {
            // The strings belong to the probe, so they must be copied into out before
            // blkid_free_probe().
            out->type = probeValue(probe, "TYPE");
            out->label = probeValue(probe, "LABEL");
            out->uuid = probeValue(probe, "UUID");
            out->partUuid = probeValue(probe, "PART_ENTRY_UUID");
            out->partLabel = probeValue(probe, "PART_ENTRY_NAME");
        }
        blkid_free_probe(probe);
        if (rc < 0) {
            setError(error, QStringLiteral("Cannot probe \"%1\"").arg(path));
            return false;
        }
        // A probe can succeed and still tell nothing useful: a disk with just a partition table
        // gives no type and neither UUID, and counts as nothing found.
        if (rc == 1 || (out->type.isEmpty() && out->uuid.isEmpty() && out->partUuid.isEmpty())) {
            setError(error, QStringLiteral("Nothing found on \"%1\"").arg(path));
            return false;
        }
        return true;
    }
    return false;
}

// Looks for the link that leads to this device and takes the link's own name as the value. Fields
// that already hold something are kept, so what libblkid read has priority. The type has no such
// link and stays as it was.
void BlockDevices::fillFromLinks(const QString& name, FileSystemProbe* out) const
{
    const struct {
        const char* folder;
        QString FileSystemProbe::*field;
    } links[] = {
        {"by-label", &FileSystemProbe::label},
        {"by-uuid", &FileSystemProbe::uuid},
        {"by-partuuid", &FileSystemProbe::partUuid},
        {"by-partlabel", &FileSystemProbe::partLabel},
    };
    for (const auto& link : links) {
        if (!(out->*link.field).isEmpty())
            continue;
        const QDir folder(m_dev + QStringLiteral("/disk/") + QLatin1String(link.folder));
        for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QFileInfo node(folder.filePath(entry));
            QString resolved = node.canonicalFilePath();
            // canonicalFilePath() is empty for a link whose node is missing. The target is then
            // worked out from the link text alone, so that it can still be compared with the name.
            if (resolved.isEmpty() && node.isSymLink())
                resolved = QDir::cleanPath(node.symLinkTarget());
            const QFileInfo target(resolved);
            // The folder is compared as well, because a file of the same name deeper in the tree
            // is another node.
            if (target.fileName() == name && target.path() == m_dev) {
                out->*link.field = decodeUdevName(entry);
                break;
            }
        }
    }
}

bool BlockDevices::probe(const QString& name, FileSystemProbe* out, QString* error) const
{
    if (!out)
        return false;
    *out = FileSystemProbe();
    if (!isValidName(name, error))
        return false;
    // Kept apart from the caller's error, because a failed probe is no failure if the links supply
    // a label or a UUID. The caller sees this text only when they do not.
    QString probeError;
    const bool probed = probeFile(devicePath(name), out, &probeError);
    if (!probed)
        *out = FileSystemProbe();
    fillFromLinks(name, out);
    if (!probed && out->label.isEmpty() && out->uuid.isEmpty() && out->partUuid.isEmpty()) {
        setError(error, probeError);
        return false;
    }
    return true;
}

// Works on bytes and decodes UTF-8 at the end, because one character may be spread over several
// escapes: "\xc3\xa9" becomes two bytes and then one letter. An incomplete or non-hex escape is
// copied as it stands.
QString BlockDevices::decodeUdevName(const QString& name)
{
    const QByteArray in = name.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int byte = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                // Skips three of the four escape characters and leaves the last to the loop's ++i.
                // In "USB\x20STICK" the escape starts at index 3, i becomes 6, and the next round
                // reads the "S" at 7.
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace platform
