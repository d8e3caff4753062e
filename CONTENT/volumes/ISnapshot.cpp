/*
 * Manages the program's snapshots by name on top of the btrfs layer. Names are made here and
 * recognised again by their prefix, and this test guards every deletion. The project methods look
 * at the first and second location in turn, through the same listing as other callers.
 */
#include "ISnapshot.h"

#include "ISnapshotProject.h"
#include "platform/BtrfsSnapshots.h"
#include "platform/Clock.h"


#include <cstdio>

namespace {

const QString kNamePrefix = QStringLiteral("com.tindralsoft.qv::");

void writeSystemError(const QString& function, const QString& error)
{
    std::fprintf(stderr, "%s: %s\n", function.toLocal8Bit().constData(), error.toLocal8Bit().constData());
}

bool listHolds(const QString& mountPoint, const QString& name)
{
    // A failed listing comes back empty, so it reads as "not held" here; the project checks then
    // answer false.
    return ISnapshot::getSnapshotListForMountPoint(mountPoint).contains(name);
}

} // namespace

QString ISnapshot::generateSnapshotName(qint32 kind)
{
    const QString kindText = kind == kindASRIncrementalClone ? QStringLiteral("ASRIncrementalClone")
                                                             : QStringLiteral("Unknown");
    // The time goes down to seconds, so two calls for the same kind within one second give the
    // same name.
    const QString date = platform::Clock::current().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    return kNamePrefix + kindText + QStringLiteral("::") + date;
}

bool ISnapshot::isProgramSnapshotName(const QString& name)
{
    // The prefix alone is not enough: something must follow it, and the snapshot layer must accept
    // the whole name.
    return name.startsWith(kNamePrefix) && name.size() > kNamePrefix.size() && platform::BtrfsSnapshots::isValidName(name);
}

QStringList ISnapshot::getSnapshotListForMountPoint(const QString& mountPoint)
{
    const platform::SnapshotListing listing = platform::BtrfsSnapshots::list(mountPoint);
    if (!listing.ok) {
        writeSystemError(listing.errorFunction, listing.error);
        return {};
    }
    return listing.names;
}

bool ISnapshot::isActualSnapshotByNameForProject(const QString& name, const ISnapshotProject* project)
{
    if (!project || name.isEmpty())
        return false;
    if (!listHolds(project->firstLocationMountPoint(), name))
        return false;
    return listHolds(project->secondLocationMountPoint(), name);
}

bool ISnapshot::deleteSnapshotByNameForProject(const QString& name, const ISnapshotProject* project)
{
    if (!project || name.isEmpty())
        return false;
    const QString first = project->firstLocationMountPoint();
    // The result for the first location is not passed on; a failure there goes to the error stream
    // and the second location is still handled.
    if (listHolds(first, name))
        deleteSnapshotForMountPoint(name, first);
    const QString second = project->secondLocationMountPoint();
    if (!listHolds(second, name))
        return false;
    return deleteSnapshotForMountPoint(name, second);
}

bool ISnapshot::deleteSnapshotForMountPoint(const QString& name, const QString& mountPoint)
{
    // Only what this program made is ever deleted; snapshots of the user or the system stay.
    if (!isProgramSnapshotName(name))
        return false;
    // A snapshot already absent counts as deleted, so repeating a deletion succeeds. The name test
    // runs before this, so a foreign name gives false even when no such snapshot exists.
    if (!platform::BtrfsSnapshots::exists(mountPoint, name))
        return true;
    QString error;
    if (!platform::BtrfsSnapshots::remove(mountPoint, name, &error)) {
        writeSystemError(QStringLiteral("fs_snapshot_delete"), error);
        return false;
    }
    return true;
}

void ISnapshot::deleteAllOldSnapshotsForMountPoint(const QString&)
{
}

void ISnapshot::deleteAllOldSnapshots()
{
}
