/*
 * Answers a diskutil-style command line from the mount table, block device probes and external
 * mount programs. run() strips the options, offers the verb to simulated() first, then hands it to
 * one method and writes the Result it gets back as text, a property list or an error line. The
 * device verbs load a fresh mount table per call and turn a device name or a path into a device
 * and its mount points. The mounting itself goes through mountDevice() and unmountPoint(), where
 * the asRoot option decides between udisksctl and the plain mount programs. The apfs verb works on
 * a property list file named in the options and touches no device.
 */
#include "DiskUtilTool.h"

#include "platform/BlockDevices.h"
#include "platform/MountTable.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"
#include "platform/UserAccount.h"
#include "platform/VolumeStat.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <utility>
#include <unistd.h>

using platform::BlockDevices;
using platform::FileSystemProbe;
using platform::MountInfo;
using platform::MountTable;

namespace {

// Limit for one external program started through runProgram(): 120000 ms is two minutes. A forced
// unmount can use it twice, since it may run umount a second time.
constexpr int kRunTimeoutMs = 120000;
constexpr const char* kNoAPFS = "APFS is not available on this system";

// Units are powers of 1000, tested from the largest down, and a negative size means that it is not
// known. The limits compare the unrounded value: 1500000 gives "1.5 MB", 999 gives "999 B", and
// 999999 is still below 1e6 and so gives "1000.0 KB".
QString sizeText(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("unknown");
    const double value = double(bytes);
    if (value >= 1e12)
        return QString::number(value / 1e12, 'f', 1) + QStringLiteral(" TB");
    if (value >= 1e9)
        return QString::number(value / 1e9, 'f', 1) + QStringLiteral(" GB");
    if (value >= 1e6)
        return QString::number(value / 1e6, 'f', 1) + QStringLiteral(" MB");
    if (value >= 1e3)
        return QString::number(value / 1e3, 'f', 1) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

// The colon joins the key before the padding, so key and colon together fill 27 columns: "Volume
// Name:" has 12 characters and gets 15 spaces. With the three leading spaces the values line up
// after column 30. A longer key is not cut but pushes its value to the right.
QString infoLine(const QString& key, const QString& value)
{
    return QStringLiteral("   %1%2").arg(key + QLatin1Char(':'), -27).arg(value);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// The text ends with a line break. run() trims it when it serves as the error for an unknown verb,
// because error output gets a line break of its own.
const char* usageText()
{
    return "Usage:  diskutil <verb> ...\n"
           "  list [-plist]\n"
           "  info [-plist] <device | path>\n"
           "  mount [-plist] <device>\n"
           "  mountDisk [-plist] <device>\n"
           "  unmount [-plist] [force] <device | mount point>\n"
           "  unmountDisk [-plist] [force] <device>\n"
           "  enableOwnership <path>\n"
           "  disableOwnership <path>\n"
           "  apfs list|listVolumeGroups [-plist] [container]\n"
           "Devices are kernel names (sdb1) or their nodes (/dev/sdb1); a path must exist.\n";
}

// Tells the two kinds of target apart: "/media/disk" is a path, while "sdb1" and "/dev/sdb1" are
// devices. Callers that get false pass the argument to deviceFromArgument() or refuse it, so
// device nodes must stay excluded here.
bool isPathArgument(const QString& argument)
{
    return argument.startsWith(QLatin1Char('/')) && !argument.startsWith(QLatin1String("/dev/"));
}

// Why a path given to a verb cannot be used; empty when it exists.
QString missingPath(const QString& path)
{
    return QFileInfo::exists(path) ? QString() : QStringLiteral("%1: no such file or folder").arg(path);
}

// Blocks until the program ends or the time-out strikes. The two output streams are kept apart so
// that failureText() can prefer what the program wrote as an error.
platform::RunResult runProgram(const QString& program, const QStringList& arguments)
{
    platform::ProcessRequest procRequest(program, arguments);
    procRequest.outputMode = platform::ProcessRequest::OutputMode::Separate;
    return platform::ProcessRunner::run(procRequest, kRunTimeoutMs);
}

// Picks the most telling reason in order: why the program did not start, then its error output,
// then its normal output if there was no error output, and last a description of how it ended. The
// last case also covers output that is nothing but white space.
QString failureText(const platform::RunResult& run)
{
    if (!run.started())
        return run.startError;
    const QString text = QString::fromUtf8(run.err.isEmpty() ? run.out : run.err).trimmed();
    return text.isEmpty() ? run.result.describe() : text;
}

// Both parts must hold: the type is vfat, and either the label is exactly EFI or ESP in any letter
// case, or the partition label contains "EFI System". A vfat partition labelled "efi" counts, one
// labelled "EFI data" does not unless its partition label says so. mountDisk() leaves such
// partitions unmounted.
bool isEfiPartition(const FileSystemProbe& probe)
{
    const QString label = probe.label.toUpper();
    return probe.type == QLatin1String("vfat")
        && (label == QLatin1String("EFI") || label == QLatin1String("ESP")
            || probe.partLabel.contains(QLatin1String("EFI System"), Qt::CaseInsensitive));
}

// The order matters: a network mount is settled before the device is looked at, and USB is tested
// before the device kind, so a USB disk is not reported as SATA. An empty result means unknown,
// and info() then leaves the field out. info() also compares the SATA and PCI-Express texts to set
// "Internal", so a change of wording here must be made there too.
QString protocolText(const BlockDevices& devices, const QString& device, const MountInfo* mount)
{
    if (mount && mount->isNetwork())
        return QStringLiteral("Network");
    if (device.isEmpty())
        return {};
    if (devices.isUsb(device))
        return QStringLiteral("USB");
    switch (devices.kind(device)) {
    case platform::DeviceKind::DiskImage:
        return QStringLiteral("Disk Image");
    case platform::DeviceKind::Fixed:
    case platform::DeviceKind::Optical:
        return devices.physicalDisk(device).startsWith(QLatin1String("nvme")) ? QStringLiteral("PCI-Express")
                                                                             : QStringLiteral("SATA");
    default:
        return {};
    }
}

} // namespace

// Result for a device name that was not accepted. The same message goes into the property list and
// into the error text, so a caller that reads either one learns the reason; the status is 1.
DiskUtilTool::Result DiskUtilTool::refused(const QString& argument, const QString& error)
{
    const QString message = QStringLiteral("Unable to find disk for %1: %2").arg(argument, error);
    return {1, {{QStringLiteral("Success"), false}, {QStringLiteral("Message"), message}}, {}, message};
}

// Adds the two common keys to the verb's own entries, replacing any "Success" or "Message" already
// there. The message lands in text on success and in error on failure, which makes run() write it
// to the matching output.
DiskUtilTool::Result DiskUtilTool::outcome(bool success, QVariantMap plist, const QString& message)
{
    plist.insert(QStringLiteral("Success"), success);
    plist.insert(QStringLiteral("Message"), message);
    Result result;
    result.status = success ? 0 : 1;
    result.plist = std::move(plist);
    if (success)
        result.text = message;
    else
        result.error = message;
    return result;
}

// An unset variable gives an empty string: mountRoot() then falls back to a folder under /media,
// and apfs() reports that APFS is not available. The effective user id is asked, since that is the
// one that decides whether mount may be called directly. Options not set here keep their defaults.
DiskUtilTool::Options DiskUtilTool::optionsFromEnvironment()
{
    Options options;
    options.mountRoot = qEnvironmentVariable("MV_MOUNT_ROOT");
    options.asRoot = ::geteuid() == 0;
    options.apfsSimulationFile = qEnvironmentVariable("MV_DISKUTIL_APFS_PLIST");
    return options;
}

DiskUtilTool::DiskUtilTool(Options options)
    : m_options(std::move(options))
{
}

// Works by exclusion: a type not in the set counts as having owners, so "ext4" and "nfs" give true
// and "vfat" gives false. An empty type, as for a device without a known file system, gives false.
// The names are compared in lower case as written, so callers must not pass an upper-cased type.
bool DiskUtilTool::hasOwners(const QString& fsType)
{
    static const QSet<QString> without = {
        QStringLiteral("vfat"),  QStringLiteral("msdos"),      QStringLiteral("fat"),           QStringLiteral("exfat"),
        QStringLiteral("ntfs"),  QStringLiteral("ntfs3"),      QStringLiteral("fuseblk"),       QStringLiteral("fuse.exfat"),
        QStringLiteral("cifs"),  QStringLiteral("smb3"),       QStringLiteral("smbfs"),         QStringLiteral("fuse.ntfs-3g"),
    };
    return !fsType.isEmpty() && !without.contains(fsType);
}

// Works by inclusion, the other way round from hasOwners(): a type not listed, such as swap or an
// empty one, is turned down before any mount program runs. A new file system must be added here
// before root can mount it through mountDevice().
bool DiskUtilTool::isMountableType(const QString& type)
{
    static const QSet<QString> types = {
        QStringLiteral("ext2"),    QStringLiteral("ext3"), QStringLiteral("ext4"),    QStringLiteral("xfs"),
        QStringLiteral("btrfs"),   QStringLiteral("vfat"), QStringLiteral("exfat"),   QStringLiteral("ntfs"),
        QStringLiteral("ntfs3"),   QStringLiteral("hfs"),  QStringLiteral("hfsplus"), QStringLiteral("f2fs"),
        QStringLiteral("udf"),     QStringLiteral("iso9660"), QStringLiteral("jfs"),  QStringLiteral("nilfs2"),
        QStringLiteral("reiserfs"), QStringLiteral("msdos"),
    };
    return types.contains(type);
}

// The first argument is the verb, not the program name. Both buffers may be null and are appended
// to, not cleared. The return value is the exit status, 0 for success.
int DiskUtilTool::run(const QStringList& arguments, QByteArray* out, QByteArray* err)
{
    // "-plist" is taken out wherever it stands after the verb, so the verbs see only their real
    // arguments. With no arguments at all, value(0) gives an empty verb, which matches no branch
    // below and ends in the usage text with status 1.
    QStringList rest = arguments.mid(1);
    const bool plist = rest.removeAll(QStringLiteral("-plist")) > 0;
    const QString verb = arguments.value(0).toLower();
    Result result;
    // Leaves a finished usage error in result when there is not exactly one argument left, so a
    // branch whose check fails has nothing more to do.
    const auto needOne = [&](const QString& usage) {
        if (rest.size() == 1)
            return true;
        result = {1, {}, {}, QStringLiteral("Usage:  diskutil ") + usage};
        return false;
    };
    // Asked before the real verbs so that a simulated volume can answer to a name the system's
    // devices do not have. When it returns true, result is used as it stands.
    if (simulated(verb, rest, &result)) {
        // A volume of the APFS simulation answered.
    } else if (verb == QLatin1String("help") || verb == QLatin1String("-help") || verb == QLatin1String("--help")
        || verb == QLatin1String("-h")) {
        result.text = QString::fromLatin1(usageText());
    } else if (verb == QLatin1String("list")) {
        result = list();
    } else if (verb == QLatin1String("info") || verb == QLatin1String("information")) {
        if (needOne(QStringLiteral("info [-plist] <device | mount point>")))
            result = info(rest.first());
    } else if (verb == QLatin1String("mount")) {
        if (needOne(QStringLiteral("mount [-plist] <device>")))
            result = mount(rest.first());
    } else if (verb == QLatin1String("mountdisk")) {
        if (needOne(QStringLiteral("mountDisk [-plist] <device>")))
            result = mountDisk(rest.first());
    } else if (verb == QLatin1String("unmount") || verb == QLatin1String("umount")) {
        // "force" has to go before the count in needOne(): "unmount force sdb1" leaves just
        // "sdb1", while the two words together would be refused.
        const bool force = rest.removeAll(QStringLiteral("force")) > 0;
        if (needOne(QStringLiteral("unmount [-plist] [force] <device | mount point>")))
            result = unmount(rest.first(), force);
    } else if (verb == QLatin1String("unmountdisk") || verb == QLatin1String("umountdisk")) {
        const bool force = rest.removeAll(QStringLiteral("force")) > 0;
        if (needOne(QStringLiteral("unmountDisk [-plist] [force] <device>")))
            result = unmountDisk(rest.first(), force);
    } else if (verb == QLatin1String("enableownership") || verb == QLatin1String("disableownership")) {
        // The usage line repeats the verb as the user typed it, since this branch serves two verbs
        // and the local verb is already in lower case.
        if (needOne(arguments.value(0) + QStringLiteral(" <path>")))
            result = ownership(rest.first(), verb == QLatin1String("enableownership"));
    } else if (verb == QLatin1String("apfs")) {
        result = apfs(rest, plist);
    } else {
        result = {1, {}, {}, QString::fromLatin1(usageText()).trimmed()};
    }

    if (out) {
        // A property list is written only if the verb made one. Results without one, such as those
        // of ownership(), fall back to plain text even when "-plist" was given.
        if (plist && !result.plist.isEmpty()) {
            QByteArray data;
            if (platform::PropertyList::toData(result.plist, &data))
                out->append(data);
        } else if (!result.text.isEmpty()) {
            out->append(result.text.toUtf8());
            if (!result.text.endsWith(QLatin1Char('\n')))
                out->append('\n');
        }
    }
    // Errors go out in both modes, so a failed mount with "-plist" gives a property list on one
    // output and the message on the other.
    if (err && !result.error.isEmpty()) {
        err->append(result.error.toUtf8());
        err->append('\n');
    }
    return result.status;
}

// Volume sizes are not asked for, as no verb takes them from the table; info() gets them itself
// with a time-out. The two roots are the same ones given to BlockDevices, so device names from
// both sources belong to the same tree.
bool DiskUtilTool::loadTable(MountTable* table) const
{
    MountTable::ReadOptions options;
    options.sizes = false;
    options.sysRoot = m_options.sysRoot;
    options.devRoot = m_options.devRoot;
    return table->load(options);
}

// One device can be mounted in several places. Overmounted entries are passed over, the first
// mount with root "/" wins at once, and otherwise the first remaining one is taken: with root
// "/@home" on /home and root "/" on /mnt the answer is /mnt. Empty means not mounted in a visible
// place.
QString DiskUtilTool::mountPointOf(const MountTable& table, const QString& device) const
{
    QString fallback;
    for (const MountInfo& mount : table.findByDeviceName(device)) {
        if (mount.overmounted)
            continue;
        if (mount.root == QLatin1String("/"))
            return mount.mountPoint;
        if (fallback.isEmpty())
            fallback = mount.mountPoint;
    }
    return fallback;
}

// Both "sdb1" and "/dev/sdb1" end as "sdb1", the prefix being five characters long. An empty
// return means the name was refused; callers must test for it before using the device. The error
// pointer may be null, as info() passes it.
QString DiskUtilTool::deviceFromArgument(const QString& argument, QString* error) const
{
    QString name = argument;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    const BlockDevices devices(m_options.sysRoot, m_options.devRoot);
    if (!devices.isValidName(name, error))
        return {};
    return name;
}

// The cleaned path has no trailing slash, so "/mnt/vol/" becomes "/mnt/vol". unmountPoint() relies
// on this when it compares a mount point's parent folder with this value. Without a login name the
// numeric user id names the folder.
QString DiskUtilTool::mountRoot() const
{
    if (!m_options.mountRoot.isEmpty())
        return QDir::cleanPath(m_options.mountRoot);
    QString login = platform::UserAccount::realLoginName();
    if (login.isEmpty())
        login = QString::number(platform::UserAccount::realUserId());
    return QStringLiteral("/media/") + login;
}

// Slashes become underscores so that a label stays one folder below the root: "a/b" gives "a_b".
// Taken names get a number, "DATA", then "DATA 1" up to "DATA 999", and an empty string is
// returned when all are taken. The link test is needed because exists() follows links and gives
// false for a dangling one. Nothing is created here; the caller's mkdir() does that.
QString DiskUtilTool::freeMountFolder(const QString& name) const
{
    QString folder = name;
    folder.replace(QLatin1Char('/'), QLatin1Char('_'));
    folder.remove(QChar(0));
    folder = folder.trimmed();
    const QString root = mountRoot();
    for (int number = 0; number < 1000; ++number) {
        const QString candidate = number == 0 ? folder : folder + QLatin1Char(' ') + QString::number(number);
        const QString path = root + QLatin1Char('/') + candidate;
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return path;
    }
    return {};
}

// Sets *mountPoint on success and *message on failure. Callers check beforehand that the device is
// not mounted yet, as no such test is made here.
bool DiskUtilTool::mountDevice(const QString& device, QString* mountPoint, QString* message)
{
    const BlockDevices devices(m_options.sysRoot, m_options.devRoot);
    const QString node = devices.devicePath(device);
    // Without root rights udisks does the work and chooses the folder itself. The file system type
    // is not checked on this route, because an ordinary user may be unable to read it from the
    // device.
    if (!m_options.asRoot) {
        const platform::RunResult run = runProgram(
            m_options.udisksctlProgram, {QStringLiteral("mount"), QStringLiteral("-b"), node, QStringLiteral("--no-user-interaction")});
        if (!run.success()) {
            *message = failureText(run);
            return false;
        }
        // The caller's table dates from before the mount, so a new one is loaded to learn where
        // udisks put the volume. If it cannot be loaded, the mount still counts as done and
        // *mountPoint keeps its former value.
        MountTable table;
        if (loadTable(&table))
            *mountPoint = mountPointOf(table, device);
        return true;
    }
    FileSystemProbe probe;
    devices.probe(device, &probe);
    if (!isMountableType(probe.type)) {
        *message = probe.type.isEmpty() ? QStringLiteral("no file system found")
                                        : QStringLiteral("file system \"%1\" cannot be mounted").arg(probe.type);
        return false;
    }
    // A blank label, "." or ".." would point at the mount root itself or its parent instead of a
    // new folder, so the device name stands in, for example "sdb1".
    QString name = probe.label;
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = device;
    if (!QDir().mkpath(mountRoot())) {
        *message = QStringLiteral("cannot make the folder \"%1\"").arg(mountRoot());
        return false;
    }
    const QString folder = freeMountFolder(name);
    // mkdir() fails if the folder has appeared since freeMountFolder() looked, so the volume is
    // not mounted over a folder someone else has just made.
    if (folder.isEmpty() || !QDir().mkdir(folder)) {
        *message = QStringLiteral("cannot make a mount folder for \"%1\"").arg(name);
        return false;
    }
    const platform::RunResult run = runProgram(m_options.mountProgram, {node, folder});
    if (!run.success()) {
        // Takes back the folder made above, so that a failed attempt does not leave it behind and
        // push the next one to "DATA 1".
        QDir().rmdir(folder);
        *message = failureText(run);
        return false;
    }
    *mountPoint = folder;
    return true;
}

// Undoes one mount. The device may be empty, as for a network volume; udisks addresses volumes by
// device, so such a mount goes straight to umount with its mount point.
bool DiskUtilTool::unmountPoint(const QString& mountPoint, const QString& device, bool force, QString* message)
{
    platform::RunResult run;
    bool viaUdisks = !m_options.asRoot && !device.isEmpty();
    if (viaUdisks) {
        const BlockDevices devices(m_options.sysRoot, m_options.devRoot);
        QStringList arguments = {QStringLiteral("unmount"), QStringLiteral("-b"), devices.devicePath(device),
                                 QStringLiteral("--no-user-interaction")};
        if (force)
            arguments << QStringLiteral("--force");
        run = runProgram(m_options.udisksctlProgram, arguments);
        // Without udisks a mount the user may undo himself (fstab "user") still goes.
        viaUdisks = run.started();
    }
    // Reached as root, for a mount without a device, or when udisksctl could not be started. If
    // udisksctl did start and refused, its answer is final and umount is not tried.
    if (!viaUdisks) {
        run = runProgram(m_options.umountProgram, {mountPoint});
        // Forcing helps a network volume whose server is gone; a busy local volume stays mounted
        // rather than being hidden while files are still open on it.
        if (!run.success() && force)
            run = runProgram(m_options.umountProgram, {QStringLiteral("-f"), mountPoint});
    }
    if (!run.success()) {
        *message = failureText(run);
        return false;
    }
    // Only a folder directly below the mount root is removed: with the root /media/user this is
    // true of /media/user/DATA but not of /mnt/data. Without root rights udisks looks after its
    // own folders.
    if (m_options.asRoot && QFileInfo(mountPoint).absolutePath() == mountRoot())
        QDir().rmdir(mountPoint); // the folder made for the mount; only when empty
    return true;
}

// ---------------------------------------------------------------------------------------------
// Verbs

DiskUtilTool::Result DiskUtilTool::list()
{
    // The text table and the property list are filled in the same pass over the disks, so both
    // show the same devices in the same order.
    const BlockDevices devices(m_options.sysRoot, m_options.devRoot);
    MountTable table;
    loadTable(&table);
    QVariantList allDisks, wholeDisks, volumeNames, entries;
    QStringList text;
    // Fills the property list entry of one device and returns the probe so the text row can use
    // the same values. Keys without a value are left out rather than stored empty. It also adds
    // the label to volumeNames, so it must be called just once for each device.
    const auto describe = [&](const QString& device, QVariantMap* entry) {
        FileSystemProbe probe;
        devices.probe(device, &probe);
        if (!probe.type.isEmpty())
            entry->insert(QStringLiteral("Content"), probe.type);
        if (!probe.label.isEmpty()) {
            entry->insert(QStringLiteral("VolumeName"), probe.label);
            volumeNames << probe.label;
        }
        if (!probe.uuid.isEmpty())
            entry->insert(QStringLiteral("VolumeUUID"), probe.uuid);
        if (!probe.partUuid.isEmpty())
            entry->insert(QStringLiteral("DiskUUID"), probe.partUuid);
        const QString mountPoint = mountPointOf(table, device);
        if (!mountPoint.isEmpty())
            entry->insert(QStringLiteral("MountPoint"), mountPoint);
        return probe;
    };
    for (const QString& disk : devices.disks()) {
        const qint64 size = devices.sizeBytes(disk);
        // Leaves out devices that report no size, such as a card reader without a card, and memory
        // disks.
        if (size <= 0 || disk.startsWith(QLatin1String("ram")) || disk.startsWith(QLatin1String("zram")))
            continue;
        QVariantMap entry;
        entry.insert(QStringLiteral("DeviceIdentifier"), disk);
        entry.insert(QStringLiteral("Size"), size);
        entry.insert(QStringLiteral("OSInternal"), false);
        allDisks << disk;
        wholeDisks << disk;
        text << QStringLiteral("/dev/%1 (%2):").arg(disk, devices.isUsb(disk) ? QStringLiteral("external")
                                                                            : QStringLiteral("internal"));
        // In these rows a positive width aligns to the right and a negative one to the left: the
        // type takes 26 columns, the name 23 and the size 10. The header and the three kinds of
        // row share these widths and must change together.
        text << QStringLiteral("   #:%1 %2 %3 %4")
                    .arg(QStringLiteral("TYPE"), 26)
                    .arg(QStringLiteral("NAME"), -23)
                    .arg(QStringLiteral("SIZE"), -10)
                    .arg(QStringLiteral("IDENTIFIER"));
        const QStringList partitions = devices.partitions(disk);
        // Without partitions the file system lies on the disk itself, so its details go into the
        // disk's own entry and there is no "Partitions" key.
        if (partitions.isEmpty()) {
            const FileSystemProbe probe = describe(disk, &entry);
            text << QStringLiteral("   0:%1 %2 %3 %4")
                        .arg(probe.type, 26)
                        .arg(probe.label, -23)
                        .arg(sizeText(size), -10)
                        .arg(disk);
        } else {
            // The disk's own row has no type or name, as those belong to the partitions, and an
            // asterisk marks its size as that of the whole disk.
            text << QStringLiteral("   0:%1 %2 %3 %4")
                        .arg(QString(), 26)
                        .arg(QString(), -23)
                        .arg(QLatin1Char('*') + sizeText(size), -10)
                        .arg(disk);
            QVariantList partitionEntries;
            int number = 0;
            for (const QString& partition : partitions) {
                QVariantMap partitionEntry;
                partitionEntry.insert(QStringLiteral("DeviceIdentifier"), partition);
                const qint64 partitionSize = devices.sizeBytes(partition);
                partitionEntry.insert(QStringLiteral("Size"), partitionSize);
                const FileSystemProbe probe = describe(partition, &partitionEntry);
                // Stored only after describe() has filled it, because the list takes a copy; later
                // changes to the map would not show.
                partitionEntries << partitionEntry;
                allDisks << partition;
                // The number is the place in the list, starting from 1, not the number in the
                // device name: if a disk has just sdb1 and sdb5, sdb5 is row 2.
                text << QStringLiteral("%1:%2 %3 %4 %5")
                            .arg(++number, 4)
                            .arg(probe.type, 26)
                            .arg(probe.label, -23)
                            .arg(sizeText(partitionSize), -10)
                            .arg(partition);
            }
            entry.insert(QStringLiteral("Partitions"), partitionEntries);
        }
        text << QString();
        entries << entry;
    }
    Result result;
    result.plist.insert(QStringLiteral("AllDisks"), allDisks);
    result.plist.insert(QStringLiteral("AllDisksAndPartitions"), entries);
    result.plist.insert(QStringLiteral("VolumesFromDisks"), volumeNames);
    result.plist.insert(QStringLiteral("WholeDisks"), wholeDisks);
    result.text = text.join(QLatin1Char('\n'));
    return result;
}

DiskUtilTool::Result DiskUtilTool::info(const QString& target)
{
    // A path gives the volume that holds it, which may have no device; a device name gives a
    // device that may not be mounted. Everything after the first check must therefore cope with
    // either of the two missing, though not both.
    const BlockDevices devices(m_options.sysRoot, m_options.devRoot);
    MountTable table;
    loadTable(&table);
    QString device;
    std::optional<MountInfo> mount;
    if (isPathArgument(target)) {
        // Every path lies on some volume: one that does not exist must not answer the system disk's.
        if (const QString missing = missingPath(target); !missing.isEmpty())
            return {1, {}, {}, QStringLiteral("Could not find disk: ") + missing};
        // Looks for the volume around the path, so a file deep inside works too: /media/disk/a/b
        // finds the mount on /media/disk if no other mount lies between.
        mount = table.findContaining(QDir::cleanPath(target));
        if (mount)
            device = mount->deviceName;
    } else {
        device = deviceFromArgument(target, nullptr);
        // Going through mountPointOf() picks the same mount of a device that list() and mount()
        // report.
        if (!device.isEmpty())
            mount = table.findByMountPoint(mountPointOf(table, device));
    }
    if (!mount && device.isEmpty())
        return {1, {}, {}, QStringLiteral("Could not find disk: ") + target};

    FileSystemProbe probe;
    if (!device.isEmpty())
        devices.probe(device, &probe);
    // For a mounted volume the type in the mount table comes first, as it tells how the volume is
    // in use; the probe only serves for unmounted devices. The name follows the same order.
    const QString fsType = mount ? mount->fsType : probe.type;
    const QString whole = device.isEmpty() ? QString() : devices.wholeDisk(device);
    const QString name = mount ? mount->displayName() : probe.label;
    const QString mediaName = device.isEmpty()
        ? QString()
        : (devices.vendor(device) + QLatin1Char(' ') + devices.model(device)).trimmed();
    const bool removable = !device.isEmpty() && devices.isRemovable(device);
    const QString protocol = protocolText(devices, device, mount ? &*mount : nullptr);
    const qint64 size = device.isEmpty() ? -1 : devices.sizeBytes(device);
    platform::VolumeSpace space;
    // A network volume whose server is gone could block for a long time, so the query is given up
    // after 3000 ms and the space fields are then left out.
    if (mount)
        space = platform::VolumeStat::statWithTimeout(mount->mountPoint, 3000);
    // Either source is enough to call the volume read-only. For an unmounted device this is false,
    // which is why "WritableVolume" below asks for a mount as well.
    const bool readOnly = mount ? (mount->readOnly || (space.ok && space.readOnly)) : false;

    Result result;
    // The property list is completed before the text lines, since the "Volume UUID" line reads its
    // value back from it.
    QVariantMap& p = result.plist;
    p.insert(QStringLiteral("DeviceIdentifier"), device);
    if (!device.isEmpty()) {
        p.insert(QStringLiteral("DeviceNode"), devices.devicePath(device));
        p.insert(QStringLiteral("WholeDisk"), device == whole);
        p.insert(QStringLiteral("ParentWholeDisk"), whole);
        p.insert(QStringLiteral("Size"), size);
        p.insert(QStringLiteral("Removable"), removable);
        p.insert(QStringLiteral("RemovableMedia"), removable);
        p.insert(QStringLiteral("Ejectable"), removable || devices.isUsb(device));
        // Derived from the protocol text: an nvme disk gives "PCI-Express" and counts as internal,
        // while USB disks, disk images and devices of unknown protocol do not.
        p.insert(QStringLiteral("Internal"), protocol == QLatin1String("SATA") || protocol == QLatin1String("PCI-Express"));
    }
    if (!mediaName.isEmpty())
        p.insert(QStringLiteral("MediaName"), mediaName);
    if (!protocol.isEmpty())
        p.insert(QStringLiteral("BusProtocol"), protocol);
    p.insert(QStringLiteral("VolumeName"), name);
    // The probe's UUID is preferred. The condition also protects the value: if the probe has none,
    // it is true only when there is a mount with a UUID, so mount is not read while empty.
    if (!probe.uuid.isEmpty() || (mount && !mount->uuid.isEmpty()))
        p.insert(QStringLiteral("VolumeUUID"), probe.uuid.isEmpty() ? mount->uuid : probe.uuid);
    if (!probe.partUuid.isEmpty())
        p.insert(QStringLiteral("DiskUUID"), probe.partUuid);
    p.insert(QStringLiteral("MountPoint"), mount ? mount->mountPoint : QString());
    if (!fsType.isEmpty()) {
        p.insert(QStringLiteral("FilesystemType"), fsType);
        p.insert(QStringLiteral("FilesystemName"), fsType.toUpper());
        p.insert(QStringLiteral("FilesystemUserVisibleName"), fsType.toUpper());
    }
    p.insert(QStringLiteral("GlobalPermissionsEnabled"), hasOwners(fsType));
    p.insert(QStringLiteral("OSCanBeInstalled"), false);
    p.insert(QStringLiteral("WritableVolume"), mount && !readOnly);
    // These two describe the mounted file system, unlike "Size" above, which is that of the device
    // and is also there when nothing is mounted.
    if (space.ok) {
        p.insert(QStringLiteral("TotalSize"), qint64(space.totalBytes));
        p.insert(QStringLiteral("FreeSpace"), qint64(space.availableBytes));
    }

    QStringList lines;
    lines << infoLine(QStringLiteral("Device Identifier"), device);
    if (!device.isEmpty()) {
        lines << infoLine(QStringLiteral("Device Node"), devices.devicePath(device));
        lines << infoLine(QStringLiteral("Whole"), yesNo(device == whole));
        lines << infoLine(QStringLiteral("Part of Whole"), whole);
    }
    if (!mediaName.isEmpty())
        lines << infoLine(QStringLiteral("Device / Media Name"), mediaName);
    lines << QString();
    lines << infoLine(QStringLiteral("Volume Name"), name);
    lines << infoLine(QStringLiteral("Mounted"), yesNo(mount.has_value()));
    if (mount)
        lines << infoLine(QStringLiteral("Mount Point"), mount->mountPoint);
    lines << QString();
    if (!fsType.isEmpty()) {
        lines << infoLine(QStringLiteral("File System Personality"), fsType.toUpper());
        lines << infoLine(QStringLiteral("Type (Bundle)"), fsType);
        lines << infoLine(QStringLiteral("Name (User Visible)"), fsType.toUpper());
    }
    lines << infoLine(QStringLiteral("Owners"), hasOwners(fsType) ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    lines << QString();
    lines << infoLine(QStringLiteral("OS Can Be Installed"), QStringLiteral("No"));
    if (!protocol.isEmpty())
        lines << infoLine(QStringLiteral("Protocol"), protocol);
    if (p.contains(QStringLiteral("VolumeUUID")))
        lines << infoLine(QStringLiteral("Volume UUID"), p.value(QStringLiteral("VolumeUUID")).toString());
    if (!probe.partUuid.isEmpty())
        lines << infoLine(QStringLiteral("Disk / Partition UUID"), probe.partUuid);
    if (!device.isEmpty()) {
        lines << infoLine(QStringLiteral("Removable Media"), removable ? QStringLiteral("Removable") : QStringLiteral("Fixed"));
        // Gives the rounded and the exact size, for example "16.0 GB (16000000000 Bytes)".
        lines << infoLine(QStringLiteral("Disk Size"), QStringLiteral("%1 (%2 Bytes)").arg(sizeText(size)).arg(size));
    }
    if (space.ok) {
        lines << infoLine(QStringLiteral("Container Total Space"), sizeText(qint64(space.totalBytes)));
        lines << infoLine(QStringLiteral("Volume Free Space"), sizeText(qint64(space.availableBytes)));
    }
    if (mount)
        lines << infoLine(QStringLiteral("Read-Only Volume"), yesNo(readOnly));
    result.text = lines.join(QLatin1Char('\n'));
    return result;
}

// A volume that is already mounted counts as success and gets its present mount point back, so the
// command can be repeated without harm to scripts that check the status.
DiskUtilTool::Result DiskUtilTool::mount(const QString& name)
{
    QString error;
    const QString device = deviceFromArgument(name, &error);
    if (device.isEmpty())
        return refused(name, error);
    MountTable table;
    loadTable(&table);
    const BlockDevices devices(m_options.sysRoot, m_options.devRoot);
    FileSystemProbe probe;
    devices.probe(device, &probe);
    // The space belongs to the label, so the messages read well with and without one: "Volume DATA
    // on sdb1 mounted" or "Volume on sdb1 mounted".
    const QString label = probe.label.isEmpty() ? QString() : probe.label + QLatin1Char(' ');

    QString mountPoint = mountPointOf(table, device);
    bool done = true;
    QString message;
    if (!mountPoint.isEmpty()) {
        message = QStringLiteral("Volume %1on %2 is already mounted").arg(label, device);
    } else {
        QString reason;
        done = mountDevice(device, &mountPoint, &reason);
        message = done ? QStringLiteral("Volume %1on %2 mounted").arg(label, device)
                       : QStringLiteral("Volume on %1 failed to mount: %2").arg(device, reason);
    }
    return outcome(done, {{QStringLiteral("DeviceIdentifier"), device},
                          {QStringLiteral("MountPoint"), mountPoint}}, message);
}

// A partition may be named too and stands for its whole disk, so sdb1 mounts the volumes of sdb.
// One volume's failure does not stop the others, but it makes the whole result a failure.
DiskUtilTool::Result DiskUtilTool::mountDisk(const QString& name)
{
    QString error;
    const QString device = deviceFromArgument(name, &error);
    if (device.isEmpty())
        return refused(name, error);
    const BlockDevices devices(m_options.sysRoot, m_options.devRoot);
    const QString whole = devices.wholeDisk(device);
    QStringList candidates = devices.partitions(whole);
    // An unpartitioned disk may carry a file system itself, so the disk becomes its own single
    // candidate.
    if (candidates.isEmpty())
        candidates << whole;
    MountTable table;
    loadTable(&table);

    QVariantList volumes;
    bool allDone = true;
    for (const QString& volume : candidates) {
        FileSystemProbe probe;
        devices.probe(volume, &probe);
        // Without read access to the device only the by-uuid links tell that a file system is there.
        const bool mountable = probe.type.isEmpty() ? (!m_options.asRoot && !probe.uuid.isEmpty())
                                                    : isMountableType(probe.type);
        // Volumes passed over here are neither listed nor counted as failures, so a swap partition
        // next to a good volume does not spoil the result.
        if (!mountable || isEfiPartition(probe))
            continue;
        QString mountPoint = mountPointOf(table, volume);
        QString reason;
        // The short circuit keeps a mounted volume from being mounted a second time; it counts as
        // done with the mount point it has.
        const bool done = !mountPoint.isEmpty() || mountDevice(volume, &mountPoint, &reason);
        allDone = allDone && done;
        QVariantMap entry = {{QStringLiteral("DeviceIdentifier"), volume},
                             {QStringLiteral("MountPoint"), mountPoint},
                             {QStringLiteral("Success"), done}};
        if (!done)
            entry.insert(QStringLiteral("Message"), reason);
        volumes << entry;
    }
    // A disk on which nothing could be considered is a failure: with only an EFI and a swap
    // partition, volumes stays empty and the status is 1.
    const bool success = allDone && !volumes.isEmpty();
    const QString message = success ? QStringLiteral("Volume(s) mounted successfully")
                                    : QStringLiteral("Volume(s) on %1 failed to mount").arg(whole);
    return outcome(success, {{QStringLiteral("DeviceIdentifier"), whole},
                             {QStringLiteral("Volumes"), volumes}}, message);
}

// A path must be the mount point itself, not just lie on the volume, so naming a folder inside a
// volume does not unmount it. A device name covers each visible place where the device is mounted.
DiskUtilTool::Result DiskUtilTool::unmount(const QString& target, bool force)
{
    MountTable table;
    loadTable(&table);
    QString device;
    QStringList mountPoints;
    if (isPathArgument(target)) {
        const std::optional<MountInfo> mount = table.findByMountPoint(QDir::cleanPath(target));
        if (!mount) {
            const QString missing = missingPath(target);
            const QString message = missing.isEmpty()
                ? QStringLiteral("Unmount failed for %1: not a mount point").arg(target)
                : QStringLiteral("Unmount failed for ") + missing;
            return {1, {{QStringLiteral("Success"), false}, {QStringLiteral("Message"), message}}, {}, message};
        }
        // May be empty, for instance for a network share; unmountPoint() then works by mount point
        // alone.
        device = mount->deviceName;
        mountPoints << mount->mountPoint;
    } else {
        QString error;
        device = deviceFromArgument(target, &error);
        if (device.isEmpty())
            return refused(target, error);
        for (const MountInfo& mount : table.findByDeviceName(device))
            if (!mount.overmounted)
                mountPoints << mount.mountPoint;
    }
    // Inner mounts first.
    std::sort(mountPoints.begin(), mountPoints.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // Messages name the device where there is one and otherwise repeat what the user typed.
    const QString shown = device.isEmpty() ? target : device;
    QString message;
    bool done = true;
    // Nothing to undo counts as success, as with a second call of mount().
    if (mountPoints.isEmpty()) {
        message = QStringLiteral("Volume on %1 was already unmounted").arg(shown);
    } else {
        QString reason;
        // unmountPoint() stands before "&& done" so that it runs for each mount even after a
        // failure; the other way round the first failure would skip the rest. If several fail,
        // reason holds the last one.
        for (const QString& mountPoint : mountPoints)
            done = unmountPoint(mountPoint, device, force, &reason) && done;
        message = done ? QStringLiteral("Volume on %1 unmounted").arg(shown)
                       : QStringLiteral("Volume on %1 failed to unmount: %2").arg(shown, reason);
    }
    // After the sort this is the longest of the mount points, or an empty string if there was
    // none.
    return outcome(done, {{QStringLiteral("DeviceIdentifier"), device},
                          {QStringLiteral("MountPoint"), mountPoints.value(0)}}, message);
}

DiskUtilTool::Result DiskUtilTool::unmountDisk(const QString& name, bool force)
{
    QString error;
    const QString device = deviceFromArgument(name, &error);
    if (device.isEmpty())
        return refused(name, error);
    const BlockDevices devices(m_options.sysRoot, m_options.devRoot);
    const QString whole = devices.wholeDisk(device);
    MountTable table;
    loadTable(&table);
    // The device stays paired with its mount point through the sort, because unmountPoint() needs
    // both and the mounts of different partitions get mixed.
    QList<QPair<QString, QString>> mounts; // mount point, device
    // The disk itself is searched along with its partitions, since an unpartitioned disk is
    // mounted under its own name.
    for (const QString& volume : QStringList{whole} + devices.partitions(whole))
        for (const MountInfo& mount : table.findByDeviceName(volume))
            if (!mount.overmounted)
                mounts.append({mount.mountPoint, volume});
    // A mount inside another has the longer path, so the longest go first: /mnt/a/b with 8
    // characters comes before /mnt/a with 6. In the other order the outer volume would still be
    // busy with the inner one. Between unrelated mounts the order does not matter.
    std::sort(mounts.begin(), mounts.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    bool done = true;
    QString reason;
    // Each volume is tried even after a failure, as in unmount(). With no mounts the loop does
    // nothing and the result is success.
    for (const auto& [mountPoint, volume] : mounts)
        done = unmountPoint(mountPoint, volume, force, &reason) && done;
    const QString message = done ? QStringLiteral("Unmount of all volumes on %1 was successful").arg(whole)
                                 : QStringLiteral("Unmount of %1 failed: at least one volume could not be unmounted (%2)")
                                       .arg(whole, reason);
    return outcome(done, {{QStringLiteral("DeviceIdentifier"), whole}}, message);
}

// Changes nothing on the volume and only reports. Enabling gives status 0 on a type with owners
// such as ext4 and status 1 on vfat; disabling gives status 1 for any volume.
DiskUtilTool::Result DiskUtilTool::ownership(const QString& path, bool enable)
{
    if (isPathArgument(path)) {
        // Every path lies on some volume: one that does not exist must not answer for the system disk.
        if (const QString missing = missingPath(path); !missing.isEmpty())
            return {1, {}, {}, QStringLiteral("Could not find disk: ") + missing};
    }
    MountTable table;
    loadTable(&table);
    const std::optional<MountInfo> mount = isPathArgument(path) ? table.findContaining(QDir::cleanPath(path))
                                                                : std::optional<MountInfo>();
    // A device name also ends here, because only a path is looked up in the table.
    if (!mount)
        return {1, {}, {}, QStringLiteral("Could not find disk: ") + path};
    // Owners are part of the file system here: they cannot be switched, only be there or not.
    if (enable && hasOwners(mount->fsType))
        return {0, {}, QStringLiteral("File system user/group ownership enabled"), {}};
    if (enable)
        return {1, {}, {},
                QStringLiteral("Ownership cannot be enabled on %1: a %2 file system has no owners").arg(path, mount->fsType)};
    return {1, {}, {}, QStringLiteral("Ownership cannot be disabled on %1: owners are part of its file system here").arg(path)};
}

DiskUtilTool::Result DiskUtilTool::apfs(const QStringList& arguments, bool plist)
{
    // The file is read anew on each call. Without a file name, or if it cannot be read as a
    // dictionary, each apfs verb gives the same "not available" error.
    QVariantMap simulated;
    if (m_options.apfsSimulationFile.isEmpty()
        || !platform::PropertyList::readDictionary(m_options.apfsSimulationFile, &simulated))
        return {1, {}, {}, QLatin1String("Error: ") + QLatin1String(kNoAPFS)};
    // The arguments begin after "apfs": for "apfs list disk3" the verb is "list" and the container
    // "disk3".
    const QString verb = arguments.value(0).toLower();
    const QString container = arguments.value(1);
    const bool groups = verb == QLatin1String("groups") || verb == QLatin1String("listvolumegroups");
    // Verbs that change the simulation get the dictionary just read and the full arguments, with
    // their own verb still in front. They must be sorted out before the check for unknown verbs
    // below.
    if (verb == QLatin1String("addvolume") || verb == QLatin1String("deletevolume")
        || verb == QLatin1String("updatepreboot"))
        return changeSimulation(simulated, arguments);
    if (verb != QLatin1String("list") && !groups)
        return {1, {}, {}, QStringLiteral("Error: unknown APFS verb \"%1\"").arg(arguments.value(0))};

    // Without a container name all are taken. A name that matches none leaves the list empty,
    // which is still a success with status 0.
    QVariantList containers;
    for (const QVariant& value : simulated.value(QStringLiteral("Containers")).toList())
        if (container.isEmpty() || value.toMap().value(QStringLiteral("ContainerReference")).toString() == container)
            containers << value;
    Result result;
    result.plist.insert(QStringLiteral("Containers"), containers);
    // The "Containers" key is there even when the list is empty, so run() has a property list to
    // write and the text is not needed.
    if (plist)
        return result;

    QStringList lines;
    // The role comes in as a parameter because the two callers find it in different places: a
    // volume in a group has a single "Role", a volume in a container a list of "Roles".
    const auto volumeLines = [&](const QVariantMap& volume, const QString& role, const QString& indent) {
        const QString device = volume.value(QStringLiteral("DeviceIdentifier")).toString();
        lines << indent + QStringLiteral("APFS Volume Disk (Role):   %1 (%2)").arg(device, role);
        lines << indent + QStringLiteral("Name:                      %1").arg(volume.value(QStringLiteral("Name")).toString());
        const qint64 used = volume.value(QStringLiteral("CapacityInUse")).toLongLong();
        lines << indent + QStringLiteral("Capacity Consumed:         %1 B (%2)").arg(used).arg(sizeText(used));
    };
    for (const QVariant& value : containers) {
        const QVariantMap map = value.toMap();
        const QString reference = map.value(QStringLiteral("ContainerReference")).toString();
        // The group listing shows only the groups and their volumes; the container line and its
        // own volume list belong to the plain "list" verb.
        if (groups) {
            for (const QVariant& group : map.value(QStringLiteral("VolumeGroups")).toList()) {
                const QVariantMap groupMap = group.toMap();
                lines << QStringLiteral("+-> Volume Group %1").arg(groupMap.value(QStringLiteral("APFSVolumeGroupUUID")).toString());
                for (const QVariant& volume : groupMap.value(QStringLiteral("Volumes")).toList())
                    volumeLines(volume.toMap(), volume.toMap().value(QStringLiteral("Role")).toString(),
                                QStringLiteral("    "));
            }
            continue;
        }
        lines << QStringLiteral("+-- Container %1 %2").arg(reference, map.value(QStringLiteral("APFSContainerUUID")).toString());
        for (const QVariant& volume : map.value(QStringLiteral("Volumes")).toList()) {
            const QVariantMap volumeMap = volume.toMap();
            // Only the first role is shown. A missing or empty list gives an empty string here,
            // which is printed as "No specific role".
            const QString role = volumeMap.value(QStringLiteral("Roles")).toList().value(0).toString();
            lines << QStringLiteral("    +-> Volume %1 %2")
                         .arg(volumeMap.value(QStringLiteral("DeviceIdentifier")).toString(),
                              volumeMap.value(QStringLiteral("APFSVolumeUUID")).toString());
            volumeLines(volumeMap, role.isEmpty() ? QStringLiteral("No specific role") : role, QStringLiteral("    |   "));
        }
    }
    result.text = lines.join(QLatin1Char('\n'));
    return result;
}
