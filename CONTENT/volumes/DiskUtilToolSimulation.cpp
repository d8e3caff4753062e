// DiskUtilTool: the APFS simulation kept for tests. Its property list describes containers, their
// volumes and volume groups; the verbs that change APFS volumes change it, and a simulated volume
// is mounted by binding its content folder onto the folder asked for.
#include "DiskUtilTool.h"

#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace {

// These keys name the entries of the simulation's property list that the code below reads and
// writes.
const QString kContainers = QStringLiteral("Containers");
const QString kVolumes = QStringLiteral("Volumes");
const QString kGroups = QStringLiteral("VolumeGroups");
const QString kDevice = QStringLiteral("DeviceIdentifier");
const QString kMountPoint = QStringLiteral("MountPoint");
// Written by a simulated mount and removed by the unmount. It is kept apart from MountPoint, which
// is only read here, so an unmount brings back the mount point the property list started with.
const QString kMountedAt = QStringLiteral("MountedAt");
const QString kContent = QStringLiteral("ContentFolder");

// Lets "/dev/disk5s1" and "disk5s1" name the same volume, since the property list holds bare
// device names.
QString deviceName(QString argument)
{
    if (argument.startsWith(QLatin1String("/dev/")))
        argument.remove(0, 5);
    return argument;
}

// Where a simulated volume is: container and volume index; -1 when none matches the device or the
// mount point.
struct Place {
    int container = -1;
    int volume = -1;
    bool found() const { return container >= 0; }
};

// Searches the containers in order and answers the first volume whose device name, MountPoint or
// MountedAt fits the argument. Mount points are compared only for an argument that begins with a
// slash, after cleaning, so "/mnt/x/" finds a volume mounted at "/mnt/x".
Place findVolume(const QVariantMap& simulation, const QString& argument)
{
    const QString device = deviceName(argument);
    const QString path = argument.startsWith(QLatin1Char('/')) ? QDir::cleanPath(argument) : QString();
    const QVariantList containers = simulation.value(kContainers).toList();
    for (int c = 0; c < containers.size(); ++c) {
        const QVariantList volumes = containers[c].toMap().value(kVolumes).toList();
        for (int v = 0; v < volumes.size(); ++v) {
            const QVariantMap volume = volumes[v].toMap();
            if (volume.value(kDevice).toString() == device)
                return {c, v};
            // The test for an empty path matters: a volume without a mount point reads as an empty
            // string and would otherwise match an argument that is no path.
            if (!path.isEmpty()
                && (volume.value(kMountPoint).toString() == path || volume.value(kMountedAt).toString() == path))
                return {c, v};
        }
    }
    return {};
}

// Answers a copy, so changes to it reach the simulation only through setVolumeAt. QList::value
// answers a default for an index out of range, so a Place that was not found gives an empty map.
QVariantMap volumeAt(const QVariantMap& simulation, const Place& place)
{
    return simulation.value(kContainers).toList().value(place.container).toMap().value(kVolumes).toList().value(place.volume).toMap();
}

// Values taken out of a QVariant are copies, so the changed volume is put back level by level:
// into the volume list, the container, the container list and then the simulation. The place must
// have been found, because the lists are indexed directly. Nothing is written to disk here.
void setVolumeAt(QVariantMap& simulation, const Place& place, const QVariantMap& volume)
{
    QVariantList containers = simulation.value(kContainers).toList();
    QVariantMap container = containers[place.container].toMap();
    QVariantList volumes = container.value(kVolumes).toList();
    volumes[place.volume] = volume;
    container.insert(kVolumes, volumes);
    containers[place.container] = container;
    simulation.insert(kContainers, containers);
}

// Turns the letter after "-role" into the name stored in a volume's Roles; "d" and "D" both give
// "Data". An unknown or missing letter gives an empty string, which addVolume stores as no role.
QString roleName(const QString& letter)
{
    static const QMap<QString, QString> roles = {
        {QStringLiteral("B"), QStringLiteral("Preboot")}, {QStringLiteral("R"), QStringLiteral("Recovery")},
        {QStringLiteral("D"), QStringLiteral("Data")},    {QStringLiteral("S"), QStringLiteral("System")},
        {QStringLiteral("V"), QStringLiteral("VM")},
    };
    return roles.value(letter.toUpper());
}

// Runs a mount or umount program and answers whether it succeeded. On failure *error holds the
// trimmed error output, or the start error when the program never ran; on success it is left
// alone.
bool runTool(const QString& program, const QStringList& arguments, QString* error)
{
    platform::ProcessRequest procRequest(program, arguments);
    procRequest.outputMode = platform::ProcessRequest::OutputMode::Separate;
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 60000);
    if (run.success())
        return true;
    *error = run.started() ? QString::fromUtf8(run.err).trimmed() : run.startError;
    return false;
}

} // namespace

// Writes the whole dictionary back to the file it was read from. The object keeps no copy, so a
// change that is not saved is lost to the next command.
bool DiskUtilTool::saveSimulation(const QVariantMap& simulation) const
{
    return platform::PropertyList::writeFile(m_options.apfsSimulationFile, simulation);
}

// Reads the property list afresh, finds the one volume the arguments name and answers info, mount
// or unmount for it. NO means the verb was not handled here and *result is untouched; a mount or
// unmount that failed still answers YES, with the failure in *result.
bool DiskUtilTool::simulated(const QString& verb, const QStringList& arguments, Result* result)
{
    QVariantMap simulation;
    if (m_options.apfsSimulationFile.isEmpty()
        || !platform::PropertyList::readDictionary(m_options.apfsSimulationFile, &simulation))
        return false;
    QStringList rest = arguments;
    // Options are taken out first so that just the device or path is left: "force disk5s2" becomes
    // "disk5s2" with force set.
    const bool force = rest.removeAll(QStringLiteral("force")) > 0;
    QString folder;
    // Takes out the option together with its value. A "-mountPoint" at the very end has no value
    // and stays in the list, so the size test below then finds no volume.
    if (const qsizetype at = rest.indexOf(QStringLiteral("-mountPoint")); at >= 0 && at + 1 < rest.size()) {
        folder = rest.at(at + 1);
        rest.remove(at, 2);
    }
    // Exactly one argument must remain; with none or several the verb is not answered from the
    // simulation.
    const Place place = rest.size() == 1 ? findVolume(simulation, rest.first()) : Place();
    if (!place.found())
        return false;
    QVariantMap volume = volumeAt(simulation, place);
    const QString device = volume.value(kDevice).toString();
    const QString name = volume.value(QStringLiteral("Name")).toString();
    const QString container = simulation.value(kContainers).toList().value(place.container).toMap()
                                  .value(QStringLiteral("ContainerReference")).toString();

    if (verb == QLatin1String("info") || verb == QLatin1String("information")) {
        // A mount made by the simulation comes first; without one, the MountPoint of the property
        // list is reported, which may be empty.
        const QString mountPoint = volume.value(kMountedAt, volume.value(kMountPoint)).toString();
        QVariantMap plist = {
            {kDevice, device},
            {QStringLiteral("FilesystemType"), QStringLiteral("apfs")},
            {QStringLiteral("FilesystemName"), QStringLiteral("APFS")},
            {QStringLiteral("VolumeName"), name},
            {QStringLiteral("IORegistryEntryName"), name},
            {QStringLiteral("VolumeUUID"), volume.value(QStringLiteral("APFSVolumeUUID")).toString()},
            {QStringLiteral("APFSContainerReference"), container},
            {kMountPoint, mountPoint},
        };
        *result = {0, plist,
                   QStringLiteral("   Device Identifier:         %1\n   Volume Name:               %2\n"
                                  "   Mount Point:               %3\n   File System Personality:   APFS")
                       .arg(device, name, mountPoint),
                   {}};
        return true;
    }
    if (verb == QLatin1String("mount")) {
        const QString content = volume.value(kContent).toString();
        QString error;
        // The folder must exist already, as it is not made here. When this test fails the mount
        // program is not run and the text set below becomes the reason in the answer.
        if (folder.isEmpty() || content.isEmpty() || !QFileInfo(folder).isDir()) {
            error = QStringLiteral("no content folder or mount point");
        } else if (runTool(m_options.mountProgram, {QStringLiteral("--bind"), content, folder}, &error)) {
            // Stored in cleaned form because findVolume compares cleaned paths; a later unmount by
            // path would miss "/mnt/x/". The entry is set only after the bind worked, so a failed
            // mount leaves the property list unchanged.
            volume.insert(kMountedAt, QDir::cleanPath(folder));
            setVolumeAt(simulation, place, volume);
            saveSimulation(simulation);
            *result = outcome(true, {{kDevice, device}, {kMountPoint, folder}},
                              QStringLiteral("Volume %1 on %2 mounted").arg(name, device));
            return true;
        }
        *result = outcome(false, {{kDevice, device}},
                          QStringLiteral("Volume on %1 failed to mount: %2").arg(device, error));
        return true;
    }
    if (verb == QLatin1String("unmount") || verb == QLatin1String("umount")) {
        const QString mountedAt = volume.value(kMountedAt).toString();
        QString error;
        // A volume the simulation has not mounted needs no umount run and is reported as
        // unmounted, even when the property list gives it a MountPoint.
        if (!mountedAt.isEmpty()) {
            QStringList umountArguments;
            // With "-l" umount detaches the folder at once, even while it is busy, and finishes
            // the clean-up when it is no longer used.
            if (force)
                umountArguments << QStringLiteral("-l");
            // The recorded folder is passed rather than the argument, which may have been a device
            // name.
            umountArguments << mountedAt;
            if (!runTool(m_options.umountProgram, umountArguments, &error)) {
                *result = outcome(false, {{kDevice, device}},
                                  QStringLiteral("Unmount of %1 failed: %2").arg(device, error));
                return true;
            }
            // Done only after umount succeeded, so after a failure the volume still counts as
            // mounted and the unmount can be tried again.
            volume.remove(kMountedAt);
            setVolumeAt(simulation, place, volume);
            saveSimulation(simulation);
        }
        *result = outcome(true, {{kDevice, device}},
                          QStringLiteral("Volume %1 on %2 unmounted (success)").arg(name, device));
        return true;
    }
    return false;
}

// Works on its own copy of the simulation, so each error answer before the save leaves the file as
// it was. A verb other than updatePreboot and deleteVolume runs on into the addVolume part.
DiskUtilTool::Result DiskUtilTool::changeSimulation(QVariantMap simulation, const QStringList& arguments)
{
    const QString verb = arguments.value(0).toLower();
    QVariantList containers = simulation.value(kContainers).toList();

    // Only checks that the volume exists; the simulation is neither changed nor saved.
    if (verb == QLatin1String("updatepreboot")) {
        if (!findVolume(simulation, arguments.value(1)).found())
            return {1, {}, {}, QStringLiteral("Error: %1 is not an APFS volume").arg(arguments.value(1))};
        return {0, {}, QStringLiteral("Started APFS operation\nUpdating boot support\nFinished APFS operation"), {}};
    }

    if (verb == QLatin1String("deletevolume")) {
        const Place place = findVolume(simulation, arguments.value(1));
        if (!place.found())
            return {1, {}, {}, QStringLiteral("Error: %1 is not an APFS volume").arg(arguments.value(1))};
        // Read before the removal, because the index in place no longer points to this volume
        // afterwards, while the groups and the answer still need its device name.
        const QString device = volumeAt(simulation, place).value(kDevice).toString();
        QVariantMap container = containers[place.container].toMap();
        QVariantList volumes = container.value(kVolumes).toList();
        volumes.removeAt(place.volume);
        container.insert(kVolumes, volumes);
        // The groups are rebuilt without the deleted device, and a group left empty is dropped.
        // With members disk5s1 and disk5s2, deleting disk5s2 keeps the group with disk5s1;
        // deleting that one too removes the group.
        QVariantList groups;
        for (const QVariant& value : container.value(kGroups).toList()) {
            QVariantMap group = value.toMap();
            QVariantList members;
            for (const QVariant& member : group.value(kVolumes).toList())
                if (member.toMap().value(kDevice).toString() != device)
                    members << member;
            group.insert(kVolumes, members);
            if (!members.isEmpty())
                groups << group;
        }
        container.insert(kGroups, groups);
        containers[place.container] = container;
        simulation.insert(kContainers, containers);
        if (!saveSimulation(simulation))
            return {1, {}, {}, QStringLiteral("Error: the simulation could not be saved")};
        return {0, {},
                QStringLiteral("Started APFS operation\nDeleting APFS Volume from its APFS Container\n"
                               "Unmounting %1\nDeleting Volume\nFinished APFS operation")
                    .arg(device),
                {}};
    }

    // addVolume <container> APFS <name> -role <letter> [-group <data device>]
    const QString reference = deviceName(arguments.value(1));
    // QList::value answers an empty string for a missing argument, so a command line that is too
    // short ends in the error below.
    const QString name = arguments.value(3);
    // Index 0 is the verb, so an option can only stand after it; -1 means it is absent.
    const qsizetype roleAt = arguments.indexOf(QStringLiteral("-role"));
    const QString role = roleAt > 0 ? roleName(arguments.value(roleAt + 1)) : QString();
    const qsizetype groupAt = arguments.indexOf(QStringLiteral("-group"));
    const QString groupDevice = groupAt > 0 ? deviceName(arguments.value(groupAt + 1)) : QString();
    int index = -1;
    for (int c = 0; c < containers.size(); ++c)
        if (containers[c].toMap().value(QStringLiteral("ContainerReference")).toString() == reference)
            index = c;
    if (index < 0 || arguments.value(2).toUpper() != QLatin1String("APFS") || name.isEmpty())
        return {1, {}, {}, QStringLiteral("Error: cannot add a volume to %1").arg(reference)};
    QVariantMap container = containers[index].toMap();
    QVariantList volumes = container.value(kVolumes).toList();
    // The new number is one above the highest in use, and gaps are not filled: with disk5s1 and
    // disk5s3 in disk5, the new volume is disk5s4. The "s" in the prefix keeps disk50s7 from
    // counting for disk5, and a rest that is no number counts as 0.
    int number = 0;
    for (const QVariant& value : volumes) {
        const QString device = value.toMap().value(kDevice).toString();
        if (device.startsWith(reference + QLatin1Char('s')))
            number = qMax(number, device.mid(reference.size() + 1).toInt());
    }
    const QString device = reference + QLatin1Char('s') + QString::number(number + 1);
    // For a property list /tmp/sim/apfs.plist and device disk5s4 this is /tmp/sim/disk5s4, the
    // folder a later mount binds.
    const QString content = QFileInfo(m_options.apfsSimulationFile).absolutePath() + QLatin1Char('/') + device;
    QDir().mkpath(content);
    QVariantMap volume = {
        {kDevice, device},
        {QStringLiteral("Name"), name},
        {QStringLiteral("Roles"), role.isEmpty() ? QVariantList() : QVariantList{role}},
        {QStringLiteral("APFSVolumeUUID"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("CapacityInUse"), 0},
        {kContent, content},
    };
    volumes << volume;
    container.insert(kVolumes, volumes);
    // A volume enters a group when "-group" names a member or when its role is Data. A Data volume
    // added without "-group" starts a group, which a later volume joins by naming that device.
    if (!groupDevice.isEmpty() || role == QLatin1String("Data")) {
        QVariantList groups = container.value(kGroups).toList();
        bool joined = false;
        // Iterates by reference so that assigning the changed group to value updates the list
        // itself.
        for (QVariant& value : groups) {
            QVariantMap group = value.toMap();
            QVariantList members = group.value(kVolumes).toList();
            bool holds = false;
            for (const QVariant& member : members)
                holds = holds || member.toMap().value(kDevice).toString() == groupDevice;
            // Without "-group" the device is empty and would equal that of a member lacking an
            // identifier, hence the second test.
            if (holds && !groupDevice.isEmpty()) {
                members << QVariantMap{{kDevice, device}, {QStringLiteral("Role"), role}};
                group.insert(kVolumes, members);
                value = group;
                joined = true;
            }
        }
        // No group holds the named device, or none was named: the new group contains only the new
        // volume.
        if (!joined)
            groups << QVariantMap{
                {QStringLiteral("APFSVolumeGroupUUID"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                {kVolumes, QVariantList{QVariantMap{{kDevice, device}, {QStringLiteral("Role"), role}}}}};
        container.insert(kGroups, groups);
    }
    containers[index] = container;
    simulation.insert(kContainers, containers);
    if (!saveSimulation(simulation))
        return {1, {}, {}, QStringLiteral("Error: the simulation could not be saved")};
    return {0, {},
            QStringLiteral("Exporting new encrypted APFS Volume \"%1\" from APFS Container Reference %2\n"
                           "Started APFS operation on %2\nCreating APFS Volume\nCreated new APFS Volume %3\n"
                           "Disk from APFS operation: %3\nFinished APFS operation")
                .arg(name, reference, device),
            {}};
}
