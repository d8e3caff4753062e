/*
 * Prepares the Preboot and Recovery volumes of a destination APFS container from those of the
 * source, running diskutil, rsync and mount commands through a host object. run checks both
 * volumes, may first find or recreate a System and Data pair, and then calls stage once for
 * Preboot and once for Recovery; its cleaning mode deletes volumes instead and ends there. Each
 * stage mounts the volumes by role, creates a missing destination volume, copies one UUID-named
 * folder and unmounts. The stages leave their results as bits in m_dstState, from which run
 * derives the exit value, and progress goes to standard output as tagged lines.
 */
#include "ApfsPreparer.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

namespace {

// The highest slice number probed: volumes are looked for from s1 to s127, and one with a higher
// number isn't seen.
constexpr int kMaxVolumes = 127;
// Mounting a volume made a moment ago may need a few tries.
constexpr int kMountTries = 3;

const char* const kUsage1 = "   Usage: <Src_APFS_volume> <Dest_APFS_volume> [SourceDoubleVolume/CleanVolume]\n"
                            "   Src_APFS_volume - source mount point\n"
                            "   Dest_APFS_volume - destination mount point\n";
const char* const kUsage2 = "   SourceDoubleVolume (optional) - key for Catalina (or higher) system source disk\n   OR\n";
const char* const kUsage3 = "   CleanVolume (optional) - key for target container CLEANING (<Src_APFS_volume> must be '-')\n";

QString roleText(int role)
{
    return role == 0 ? QStringLiteral("Preboot") : QStringLiteral("Recovery");
}

QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

ApfsPreparer::ApfsPreparer(ApfsPreparerHost& host)
    : m_host(host)
{
}

// Writes one line such as "d3or_o: Mount again" straight to the descriptor, past any stdio buffer.
// The letter is the kind of line: command uses o for success and e for failure, and the phases use
// p.
void ApfsPreparer::report(char level, const QString& message)
{
    if (message.isEmpty())
        return;
    const QByteArray line = "d3or_" + QByteArray(1, level) + ": " + message.toUtf8() + "\n";
    qsizetype done = 0;
    while (done < line.size()) {
        // A short write goes on from where it stopped; an error ends the loop and the rest of the
        // line is dropped.
        const ssize_t n = ::write(STDOUT_FILENO, line.constData() + done, size_t(line.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
}

// "disk3s1" gives "disk3", and "disk3" gives itself. The pattern is anchored at the start, so
// "/dev/disk3s1" gives an empty text.
QString ApfsPreparer::containerForVolume(const QString& device)
{
    static const QRegularExpression pattern(QStringLiteral("^disk(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(device);
    return match.hasMatch() ? QStringLiteral("disk") + match.captured(1) : QString();
}

bool ApfsPreparer::lineNamesDevice(const QString& line, const QString& device)
{
    if (device.isEmpty())
        return false;
    static const QRegularExpression separators(QStringLiteral("[\\s()]+"));
    // Whole words are compared, so a line that names disk3s10 isn't taken for disk3s1. Splitting
    // at parentheses as well as spaces frees a device name from a role written next to it.
    return line.split(separators, Qt::SkipEmptyParts).contains(device);
}

bool ApfsPreparer::command(const QStringList& arguments, const QString& title, QString* error)
{
    const ApfsPreparerHost::Run run = m_host.run(arguments);
    // A command that started and printed nothing counts as successful whatever its status; a
    // nonzero status is a failure only together with some output.
    if (run.started && (run.status == 0 || (run.out.isEmpty() && run.err.isEmpty()))) {
        report('o', title);
        return true;
    }
    // The two picks differ on purpose of use: the property-list test looks at standard output
    // first, the error text at standard error first. A property list is left out of the report,
    // which then shows the title alone, but the caller still gets the text through error.
    const QByteArray judged = run.out.isEmpty() ? run.err : run.out;
    QVariant plist;
    const QString errorText = text(run.err.isEmpty() ? run.out : run.err).trimmed();
    if (!judged.isEmpty() && platform::PropertyList::fromData(judged, &plist))
        report('e', title);
    else
        report('e', title + QStringLiteral(": ") + errorText);
    if (error)
        *error = errorText;
    return false;
}

bool ApfsPreparer::copyContent(const QString& sourceFolder, const QString& destFolder, const QString& title)
{
    // The slash after the source folder makes rsync copy its content rather than the folder
    // itself. With --delete-before, whatever the destination has and the source lacks is removed
    // before the transfer, so destFolder must be a folder that belongs to this copy alone.
    const ApfsPreparerHost::Run run = m_host.run(
        {QStringLiteral("rsync"), QStringLiteral("-E"), QStringLiteral("-tlH"), QStringLiteral("-x"), QStringLiteral("-S"),
         QStringLiteral("-v"), QStringLiteral("-pgo"), QStringLiteral("-r"), QStringLiteral("--delete-before"),
         sourceFolder + QLatin1Char('/'), destFolder});
    const bool full = text(run.out + run.err).contains(QLatin1String("No space left on device"), Qt::CaseInsensitive);
    if (full)
        report('e', QStringLiteral("No space left on device"));
    report('d', QStringLiteral("terminationStatus %1").arg(run.status < 0 ? 255 : run.status));
    // A message about a full disk fails the copy even when rsync ends with status 0.
    const bool success = run.started && run.status == 0 && !full;
    report(success ? 'o' : 'e', title);
    return success;
}

// Keeps just the lines of the listing that contain "Role". A failed command gives an empty list,
// which callers can't tell from a container without volumes.
QStringList ApfsPreparer::roleLines(const QString& container)
{
    const ApfsPreparerHost::Run run = m_host.run(
        {QStringLiteral("diskutil"), QStringLiteral("apfs"), QStringLiteral("list"), container});
    QStringList lines;
    if (run.status != 0)
        return lines;
    for (const QString& line : text(run.out).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("Role")))
            lines << line;
    return lines;
}

QString ApfsPreparer::roleOf(const QStringList& lines, const QString& device) const
{
    for (const QString& line : lines)
        if (lineNamesDevice(line, device))
            return line;
    return {};
}

// Slices are probed in rising order, so the lowest-numbered volume with the role wins. The listing
// is fetched once and searched for each candidate.
QString ApfsPreparer::findRole(const QString& container, const QString& roleName)
{
    const QStringList lines = roleLines(container);
    for (int s = 1; s <= kMaxVolumes; ++s) {
        const QString device = container + QLatin1Char('s') + QString::number(s);
        if (roleOf(lines, device).contains(roleName, Qt::CaseInsensitive))
            return device;
    }
    return {};
}

bool ApfsPreparer::mountVolume(const QString& device, const QString& folder, const QString& title)
{
    QString error;
    if (command(m_host.mountCommand(device, folder), title, &error))
        return true;
    // Only a busy device gets a second try, after an unmount; another kind of failure returns at
    // once. The test relies on the error text that command passes back.
    if (!error.contains(QLatin1String("RESOURCE BUSY"), Qt::CaseInsensitive))
        return false;
    if (!command({QStringLiteral("diskutil"), QStringLiteral("unmount"), device}, QStringLiteral("UnMount busy resource")))
        return false;
    return command(m_host.mountCommand(device, folder), QStringLiteral("Mount again"));
}

bool ApfsPreparer::findAndMount(Role role, const QString& device, const QString& folder, quint32* state,
                                const QString& title)
{
    // The not-found bit is set before the search and cleared once a volume turns up. Afterwards it
    // tells a missing volume (bit set) from one that exists but couldn't be mounted (bit clear),
    // although both return false.
    const quint32 bit = role == Preboot ? 0x1 : 0x100;
    *state |= bit;
    const QString volume = findRole(containerForVolume(device), roleText(role));
    if (volume.isEmpty())
        return false;
    *state &= ~bit;
    return mountVolume(volume, folder, title);
}

bool ApfsPreparer::createAndMount(Role role, const QString& device, const QString& folder, quint32*,
                                  const QString& title)
{
    const QString container = containerForVolume(device);
    // The result of addVolume isn't used; the search by role that follows decides whether there is
    // a volume to mount.
    command({QStringLiteral("diskutil"), QStringLiteral("apfs"), QStringLiteral("addVolume"), container,
             QStringLiteral("APFS"), roleText(role), QStringLiteral("-role"),
             role == Preboot ? QStringLiteral("B") : QStringLiteral("R")},
            title);
    const QString volume = findRole(container, roleText(role));
    if (volume.isEmpty())
        return false;
    report('d', volume);
    // The new volume may already be mounted somewhere else, so it is detached before being mounted
    // on the wanted folder.
    if (!command(m_host.unmountDeviceCommand(volume), QStringLiteral("Unmount after creation")))
        return false;
    for (int attempt = 0; attempt < kMountTries; ++attempt)
        if (mountVolume(volume, folder, title))
            return true;
    return false;
}

// mkdir makes only the last part of the path, so the parent must exist. A folder made here is
// recorded for run to remove; one that was already there isn't, so the second stage adds no
// duplicates.
bool ApfsPreparer::ensureFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkdir(path)) {
        report('d', QStringLiteral("Folder creation failed: %1").arg(path));
        return false;
    }
    m_madeFolders << path;
    return true;
}

// Handles one role from mounting to unmounting. A failure doesn't return early but clears go,
// which skips the remaining work and still reaches the unmounting at the end.
void ApfsPreparer::stage(const Stage& st)
{
    const bool preboot = st.role == Preboot;
    const QString kind = roleText(st.role);
    report('p', QStringLiteral("%1 APFS volume preparing...").arg(kind));
    report('d', QStringLiteral("Source and destination: %1 (%2), %3 (%4)")
                    .arg(m_srcMount, m_srcDevice, m_dstMount, m_dstDevice));
    report('d', QStringLiteral("Preboot volume mount points: %1 %2").arg(m_srcMp, m_dstMp));
    ensureFolder(m_dstMp);
    ensureFolder(m_srcMp);

    // Content on these volumes lies in a folder named by the UUID of the volume it serves. The
    // copy therefore goes from the source's UUID folder into one named by the destination's UUID.
    const QString dstUUID = m_host.volumeInfo(m_dstDevice).uuid;
    const QString srcUUID = m_host.volumeInfo(m_srcDevice).uuid;
    // disk3s1 and disk3s5 both give disk3 and so share one Preboot and one Recovery volume.
    const bool shared = containerForVolume(m_srcDevice) == containerForVolume(m_dstDevice);

    report(preboot ? 'i' : 'd', QStringLiteral("Source %1:").arg(kind));
    const bool srcFound = findAndMount(st.role, m_srcDevice, m_srcMp, &m_srcState,
                                       preboot ? QStringLiteral("Source Preboot mount") : QStringLiteral("Source Recovery Mount"));
    QString dstFolder = m_dstMp;
    bool dstFound = false;
    if (shared) {
        // One mount of the container's volume serves both sides.
        dstFolder = m_srcMp;
        // Preboot runs first and may overwrite the state, but Recovery must merge. If Preboot left
        // 0x10 and the source state is 0, the merge keeps 0x10, while an assignment would lose it
        // and run would report failure.
        if (preboot)
            m_dstState = m_srcState;
        else
            m_dstState |= m_srcState;
        dstFound = srcFound;
    } else {
        report(preboot ? 'i' : 'd', QStringLiteral("Destination %1:").arg(kind));
        dstFound = findAndMount(st.role, m_dstDevice, m_dstMp, &m_dstState,
                                preboot ? QStringLiteral("Mount Destination Preboot")
                                        : QStringLiteral("Destination Recovery Mount"));
    }

    bool go = true;
    if (!dstFound) {
        // Only a missing volume is created. One that exists but didn't mount ends the copying for
        // this role, so no second volume with the same role is added.
        if (m_dstState & st.notFoundBit)
            createAndMount(st.role, m_dstDevice, dstFolder, &m_dstState, QStringLiteral("Create Destination %1").arg(kind));
        else
            go = false;
    }
    if (go) {
        const QString destUIDFolder = dstFolder + QLatin1Char('/') + dstUUID;
        report('d', QStringLiteral("-- Destination %1 volume -------").arg(kind));
        report('d', QStringLiteral("(%1)").arg(destUIDFolder));
        if (QFileInfo(destUIDFolder).isDir()) {
            report('d', QStringLiteral("%1 volume UID folder was found").arg(kind));
        } else {
            report('d', QStringLiteral("%1 volume UID folder was not found").arg(kind));
            if (!dstUUID.isEmpty() && QDir().mkdir(destUIDFolder)) {
                report('d', QStringLiteral("%1 volume UID folder was created: %2").arg(kind, dstUUID));
            } else {
                report('d', QStringLiteral("%1 volume UID folder was not created: %2").arg(kind, dstUUID));
                go = false;
            }
        }
    }
    if (go) {
        const QString srcUIDFolder = m_srcMp + QLatin1Char('/') + srcUUID;
        report('d', QStringLiteral("-- Source %1 volume -------").arg(kind));
        report('d', QStringLiteral("(%1)").arg(srcUIDFolder));
        if (!preboot)
            m_recoverySourceChecked = true;
        // An empty UUID would make srcUIDFolder the root of the mounted volume, which is a folder
        // too, so it is ruled out before the folder test.
        if (!srcUUID.isEmpty() && QFileInfo(srcUIDFolder).isDir()) {
            report('d', QStringLiteral("%1 volume UID folder was found").arg(kind));
            if (copyContent(srcUIDFolder, dstFolder + QLatin1Char('/') + dstUUID,
                            QStringLiteral("Copy %1 volume content").arg(kind)))
                m_dstState |= st.copiedBit;
            else
                m_dstState &= ~st.copiedBit;
        } else if (preboot) {
            // No copied bit is set here, unlike in the Recovery case below, and run needs that bit
            // for success.
            report('d', QStringLiteral("Preboot volume UID folder was not found"));
        } else {
            // Nothing to copy counts as copied.
            report('i', QStringLiteral("Recovery volume UID folder was not found"));
            m_dstState |= st.copiedBit;
        }
        // Reached whether or not the copy succeeded, as long as the destination's UUID folder is
        // there. The result is reported but has no effect on the state bits.
        if (preboot && m_host.runningSystemVersion() >= 101300)
            command({QStringLiteral("diskutil"), QStringLiteral("apfs"), QStringLiteral("updatePreboot"), m_dstDevice},
                    QStringLiteral("Update Preboot content"));
    }

    // Both mount points must be free again because the next stage uses the same folders. With a
    // shared container dstFolder is m_srcMp, so after a successful unmount here the second test
    // finds nothing mounted and just reports that.
    if (m_host.isMounted(m_srcMp))
        command({QStringLiteral("umount"), m_srcMp},
                preboot ? QStringLiteral("Unmount Source Preboot") : QStringLiteral("Source Recovery Unmount"));
    else
        report('i', QStringLiteral("Source %1 not currently mounted").arg(kind));
    if (m_host.isMounted(dstFolder))
        command({QStringLiteral("umount"), dstFolder},
                preboot ? QStringLiteral("Unmount Destination Preboot") : QStringLiteral("Destination Recovery Unmount"));
    else
        report('i', QStringLiteral("Destination %1 not currently mounted").arg(kind));
}

// Finds the volume group that has the destination as its System or Data member and returns both
// devices. The answer has weight: on false, run goes on to createDestinationGroup, which deletes
// the destination volume.
bool ApfsPreparer::findDestinationGroup(QString* system, QString* data)
{
    const ApfsPreparerHost::Run run =
        m_host.run({QStringLiteral("diskutil"), QStringLiteral("apfs"), QStringLiteral("groups"),
                      containerForVolume(m_dstDevice), QStringLiteral("-plist")});
    QVariant plist;
    // A failed command, output that isn't a property list and an empty container list all end as
    // an empty map, so the one test below covers them.
    const QVariantMap container = run.status == 0 && platform::PropertyList::fromData(run.out, &plist)
        ? plist.toMap().value(QStringLiteral("Containers")).toList().value(0).toMap()
        : QVariantMap();
    if (!container.contains(QStringLiteral("VolumeGroups"))) {
        report('e', QStringLiteral("Key \"VolumeGroups\" was not found in diskutil output"));
        return false;
    }
    for (const QVariant& value : container.value(QStringLiteral("VolumeGroups")).toList()) {
        QString groupSystem, groupData;
        for (const QVariant& member : value.toMap().value(QStringLiteral("Volumes")).toList()) {
            const QVariantMap volume = member.toMap();
            const QString role = volume.value(QStringLiteral("Role")).toString();
            if (role == QLatin1String("System"))
                groupSystem = volume.value(QStringLiteral("DeviceIdentifier")).toString();
            else if (role == QLatin1String("Data"))
                groupData = volume.value(QStringLiteral("DeviceIdentifier")).toString();
        }
        if (groupSystem != m_dstDevice && groupData != m_dstDevice)
            continue;
        // The destination's group was found but lacks one of the two roles, so the search stops
        // without looking at further groups.
        if (groupSystem.isEmpty() || groupData.isEmpty())
            return false;
        report('d', QStringLiteral("Dest group found: System %1 and Data %2").arg(groupSystem, groupData));
        *system = groupSystem;
        *data = groupData;
        return true;
    }
    return false;
}

bool ApfsPreparer::createDestinationGroup(QString* system, QString* data)
{
    // The name must be read before the volume is deleted, since the new pair takes its names from
    // it.
    const QString name = m_host.volumeInfo(m_dstDevice).name;
    QString systemName = name;
    QString dataName = name + QStringLiteral(" - Data");
    if (name.endsWith(QLatin1String("- Data"))) {
        dataName = name;
        // Removes the 7 characters of " - Data": "Disk - Data" gives the System name "Disk" and is
        // itself kept as the Data name.
        systemName = name.left(name.size() - 7);
    }
    const QString container = containerForVolume(m_dstDevice);
    const ApfsPreparerHost::Run deleted = m_host.run(
        {QStringLiteral("diskutil"), QStringLiteral("apfs"), QStringLiteral("deleteVolume"), m_dstDevice});
    // The deletion is judged by the text diskutil prints, not by its exit status.
    if (!text(deleted.out + deleted.err).contains(QLatin1String("Deleting Volume"))) {
        report('e', QStringLiteral("Dest group prepare: can't delete %1").arg(m_dstDevice));
        return false;
    }
    // Runs an addVolume command and returns the new device, or an empty text when the expected
    // line is absent. In "Disk from APFS operation: disk3s6" the device is the fifth word, hence
    // index 4.
    const auto newDevice = [&](const QStringList& arguments) {
        const ApfsPreparerHost::Run run = m_host.run(arguments);
        static const QRegularExpression words(QStringLiteral("[ \r\n]+"));
        for (const QString& line : text(run.out).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("Disk from APFS operation:")))
                return line.split(words, Qt::SkipEmptyParts).value(4);
        return QString();
    };
    // The Data volume has to be made first, because the System volume joins its group by naming
    // the Data device after -group.
    const QStringList add = {QStringLiteral("diskutil"), QStringLiteral("apfs"), QStringLiteral("addVolume"), container,
                             QStringLiteral("APFS")};
    *data = newDevice(add + QStringList{dataName, QStringLiteral("-role"), QStringLiteral("D")});
    if (data->isEmpty()) {
        report('e', QStringLiteral("Dest group prepare: can't create volume (Data) \"%1\"").arg(dataName));
        return false;
    }
    *system = newDevice(add + QStringList{systemName, QStringLiteral("-role"), QStringLiteral("S"),
                                          QStringLiteral("-group"), *data});
    if (system->isEmpty()) {
        report('e', QStringLiteral("Dest group prepare: can't create volume (System) \"%1\"").arg(systemName));
        return false;
    }
    report('d', QStringLiteral("Dest group created: System %1 and Data %2").arg(*system, *data));
    return true;
}

// Returns 0 when the listing has no role lines and 1 after going through the volumes, whether or
// not each deletion worked. run passes this value on unchanged.
int ApfsPreparer::cleanContainer()
{
    const QString container = containerForVolume(m_dstDevice);
    report('d', QStringLiteral("Container for clearning: %1  %2\n").arg(container, m_host.volumeInfo(container).name));
    // The listing is taken once, before anything is deleted, so the loop works from the volumes as
    // they were at the start.
    const QStringList lines = roleLines(container);
    if (lines.isEmpty()) {
        report('d', QStringLiteral("Container is enpty\n"));
        return 0;
    }
    const auto remove = [&](const QString& device) {
        const ApfsPreparerHost::Run run =
            m_host.run({QStringLiteral("diskutil"), QStringLiteral("apfs"), QStringLiteral("deleteVolume"), device});
        if (!text(run.out + run.err).contains(QLatin1String("Deleting Volume")))
            report('i', QStringLiteral("Can't delete %1").arg(device));
    };
    // Takes the last parentheses of the line: "(Role): disk3s2 (Preboot)" gives "Preboot", because
    // the match must reach the end of the line.
    static const QRegularExpression roleName(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    for (int s = 1; s <= kMaxVolumes; ++s) {
        const QString device = container + QLatin1Char('s') + QString::number(s);
        const QString line = roleOf(lines, device);
        if (line.isEmpty())
            continue;
        const QString role = roleName.match(line).captured(1);
        report('d', QStringLiteral("Found: %1 (%2)").arg(device, role));
        // Roles are compared exactly. A volume with another role, such as System, matches neither
        // case and stays in place.
        if (role == QLatin1String("Preboot") || role == QLatin1String("Recovery") || role == QLatin1String("VM")) {
            report('p', QStringLiteral("Deleting %1(%2)...").arg(device, role));
            remove(device);
        } else if (role == QLatin1String("Data")) {
            report('p', QStringLiteral("Unmount %1(%2)...").arg(device, role));
            // A Data volume is forced off its mount point before deletion. If that fails, an error
            // is reported and the deletion is still tried.
            const ApfsPreparerHost::Run run = m_host.run(
                {QStringLiteral("diskutil"), QStringLiteral("unmount"), QStringLiteral("force"), device});
            if (!text(run.out + run.err).contains(QLatin1String("success")))
                report('e', QStringLiteral("Can't unmount %1").arg(device));
            remove(device);
        }
    }
    return 1;
}

// Returns 0 on success, 1 for an unsuitable volume or an incomplete preparation, 2 when no volume
// group could be had, and 255 with the usage text for fewer than two arguments; cleaning has
// values of its own.
int ApfsPreparer::run(const QStringList& arguments)
{
    if (arguments.size() < 2) {
        report('i', QStringLiteral("qv3_apfs_preparer, ver. %1\n%2%3%4")
                        .arg(QStringLiteral("4.3.5"), QLatin1String(kUsage1), QLatin1String(kUsage2),
                             QLatin1String(kUsage3)));
        return 255;
    }
    m_srcMount = arguments.at(0);
    m_dstMount = arguments.at(1);
    const QString mode = arguments.value(2);

    const ApfsPreparerHost::VolumeInfo dst = m_host.volumeInfo(m_dstMount);
    if (dst.fsType != QLatin1String("apfs")) {
        report('e', QStringLiteral("device: %1, fs: %2").arg(dst.device, dst.fsType));
        report('e', QStringLiteral("Destination is not APFS!"));
        return 1;
    }
    ApfsPreparerHost::VolumeInfo src = m_host.volumeInfo(m_srcMount);
    // A source that can't be found, such as the "-" given for cleaning, borrows the destination's
    // device and file system so that it gets past the checks below. Cleaning then works on the
    // destination alone.
    if (!src.found) {
        src.device = dst.device;
        src.fsType = dst.fsType;
    }
    if (src.fsType != QLatin1String("apfs")) {
        report('e', QStringLiteral("device: %1, fs: %2").arg(src.device, src.fsType));
        report('e', QStringLiteral("Source is not APFS!"));
    }
    m_srcDevice = src.device;
    m_dstDevice = dst.device;
    if (m_srcDevice.isEmpty() || m_dstDevice.isEmpty())
        report('e', QStringLiteral("Source or Destination was not found!"));
    if (src.fsType != QLatin1String("apfs")) {
        report('p', QStringLiteral("APFS Accessory volumes preparing: Not completed"));
        return 1;
    }

    if (mode == QLatin1String("SourceDoubleVolume")) {
        report('d', QStringLiteral("Source double-volume"));
        report('p', QStringLiteral("APFS Volume Group preparing..."));
        QString system, data;
        if (!findDestinationGroup(&system, &data) && !createDestinationGroup(&system, &data)) {
            report('p', QStringLiteral("APFS Volume Group preparing: Not completed"));
            return 2;
        }
        // From here on the System volume stands for the destination: its UUID names the target
        // folders, and updatePreboot is run for it.
        m_dstDevice = system;
        // The pair is reported with its mount points because the devices can differ from the one
        // passed in, above all after the old volume was replaced.
        report('i', QStringLiteral("::{\"DestSystemVolume\" : {\"name\" : \"%1\", \"mountPoint\" : \"%2\"}}")
                        .arg(system, m_host.volumeInfo(system).mountPoint));
        report('i', QStringLiteral("::{\"DestDataVolume\" : {\"name\" : \"%1\", \"mountPoint\" : \"%2\"}}")
                        .arg(data, m_host.volumeInfo(data).mountPoint));
        report('p', QStringLiteral("APFS Volume Group preparing: Succeeded."));
    } else if (mode == QLatin1String("CleanVolume")) {
        report('p', QStringLiteral("APFS container cleaning..."));
        report('d', QStringLiteral("Destination: %1 (%2)").arg(m_dstMount, m_dstDevice));
        return cleanContainer();
    }

    m_workFolder = m_host.makeWorkFolder();
    if (m_workFolder.isEmpty()) {
        report('d', QStringLiteral("Folder creation failed: %1").arg(QDir::tempPath()));
        report('p', QStringLiteral("APFS Accessory volumes preparing: Not completed"));
        return 1;
    }
    m_srcMp = m_workFolder + QStringLiteral("/src_mp");
    m_dstMp = m_workFolder + QStringLiteral("/dst_mp");
    // The numbers are the not-found bit and the copied bit of the role. The not-found bits must
    // match those chosen in findAndMount, and Preboot must come first because its stage may
    // overwrite the whole destination state.
    stage({Preboot, 0x1, 0x10});
    stage({Recovery, 0x100, 0x1000});
    // Both copied bits are needed: a state of 0x1010 succeeds, while 0x10 alone, with Recovery not
    // copied, ends with 1.
    const bool succeeded = (m_dstState & 0x10) && (m_dstState & 0x1000);
    report('p', succeeded ? QStringLiteral("APFS Accessory volumes preparing: Succeeded.")
                          : QStringLiteral("APFS Accessory volumes preparing: Not completed"));

    // Only what was made here goes, and only when nothing is mounted on it.
    for (auto it = m_madeFolders.crbegin(); it != m_madeFolders.crend(); ++it)
        if (!m_host.isMounted(*it))
            QDir().rmdir(*it);
    // rmdir removes only an empty folder, so the work folder stays if a mount point inside it is
    // still in use.
    QDir().rmdir(m_workFolder);
    return succeeded ? 0 : 1;
}
