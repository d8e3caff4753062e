// ISynchron: what a run mounts before it starts and unmounts after it ends. Network shares given by
// URL, disks that can be mounted by their device name and the disk images of image locations are
// mounted when the project may; whatever a run mounted carries a mark, and only what carries it is
// unmounted afterwards, so a volume that was mounted before the run stays mounted.
#include "ISynchron.h"

#include "CVolumeMounter.h"
#include "IBackup3VolumeTable.h"
#include "IDiskUtil.h"

#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"

namespace {

// Where the volume mounter leaves the reason of a failed mount.
const QString kMountLocationStatus = QStringLiteral("CVolumeMounter::mountLocation");
// Where it leaves the reason of an unmount that did not take effect.
const QString kUnmountVolumeStatus = QStringLiteral("CVolumeMounter::unmountVolume");

QString withoutTrailingLineFeed(QString text)
{
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace

QString ISynchron::sideLabel(bool second) const
{
    if (m_syncType == kSyncTypeClone)
        return second ? QStringLiteral("target") : QStringLiteral("source");
    return second ? QStringLiteral("right target") : QStringLiteral("left target");
}

bool ISynchron::doAutomount()
{
    const bool mounted = doMountForRun(true);
    // What was mounted is read from the system at once, not waited for with event passes.
    if (mounted)
        volumeTable().refresh();
    return mounted;
}

bool ISynchron::doMountForRun(bool forRun)
{
    return mountSide(false, forRun) && mountSide(true, forRun);
}

bool ISynchron::mountSide(bool second, bool forRun)
{
    ILocation* location = (second ? m_secondLocation : m_firstLocation).get();
    if (!location)
        return true;
    const quint64 mark = forRun ? quint64(lfUnmountAfterRun) : 0;
    const QString label = sideLabel(second);
    const bool automount = isAutomountSwitchOn();
    bool failed = false;

    // Network volume given by URL. A failed share of the first side ends the call after its disk
    // step; one of the second side is reported and the call goes on.
    if (location->getDeviceType() == ldtNetworkURL && !location->isActiveForce()
        && (!forRun || location->isAutomount() || automount)) {
        processMessageOptionsSender(QVFormat(QStringLiteral("Mounting %@ network volume..."), label),
                                    kOptRunStatusLogNow, this);
        if (sharedVolumeMounter().mountLocation(location, long(mark))) {
            location->isActiveForce();
        } else {
            processMessageOptionsSender(second ? QVLocalized("Right Target automount error")
                                               : QVLocalized("Left Target automount error"),
                                        kOptRunLogWindowNow, this);
            processMessageOptionsSender(QVFuncStatus(kMountLocationStatus), kOptRunFullLogNow, this);
            failed = !second;
        }
    }

    // Disk mounted by its device name.
    if (automount && location->isUnmountable() && !location->isActiveForce()) {
        if (forRun)
            processMessageOptionsSender(QVFormat(QStringLiteral("Mounting %@ volume..."), label), kOptRunStatusLogNow,
                                        this);
        bool mountedAlready = false;
        const QString bsdName =
            IDiskUtil::shared().reloadedVolumeBSDNameByUUID(location->getVolumeUUID(), &mountedAlready, second);
        if (second) {
            if (bsdName.isEmpty()) {
                QVFullLog(QStringLiteral("***     Target bsdName not found"));
                return false;
            }
            QVFullLog(QStringLiteral("***     Target bsdName: %@"), bsdName);
            if (mountedAlready)
                QVFullLog(QStringLiteral("***     Target mounted already"));
            QVFullLog(QStringLiteral("***     Target need to mount"));
        }
        // A volume that is mounted already (the volume table had not seen it yet) is not this run's
        // to mount or to unmount.
        if (!bsdName.isEmpty() && !mountedAlready) {
            const DiskToolResult result = location->isAPFS() ? IDiskUtil::mountDiskForVolumeBSDName(bsdName)
                                                             : IDiskUtil::mountVolumeBSDName(bsdName);
            const QString answer = withoutTrailingLineFeed(result.message);
            if (!answer.isEmpty()) {
                if (forRun)
                    processMessageOptionsSender(answer, kOptRunStatusLogNow, this);
                QVFullLog(QStringLiteral("%@"), answer);
            }
            // The tool's own verdict counts, not the wording of its answer.
            if (result.success) {
                location->addFlag(mark);
                location->setBSDName(bsdName);
            } else if (second) {
                QVFullLog(QStringLiteral("***     Target not mounted"));
                return false;
            }
            // The volume may come back on another folder.
            location->isActiveForce();
        }
    }
    if (failed)
        return false;

    // The disk image of an image location.
    if (location->isBDI() && !location->isBDIActive()) {
        if (forRun)
            processMessageOptionsSender(
                QVFormat(QStringLiteral("Mounting %@ disk image \"%@\"..."), label, location->getBDIFileName()),
                kOptRunStatusLogNow, this);
        if (!location->mountBDI()) {
            processMessageOptionsSender(second ? QVLocalized("Right Target (Disk Image) automount error")
                                               : QVLocalized("Left Target (Disk Image) automount error"),
                                        kOptRunLogWindowNow, this);
            return false;
        }
        if (forRun)
            _BDIMountedForRun[second ? 1 : 0] = true;
    }
    return true;
}

bool ISynchron::doAutoUnmount()
{
    // No settling wait: each step below is judged by the system's answer after it.
    unmountSide(false);
    unmountSide(true);
    return true;
}

void ISynchron::unmountSide(bool second)
{
    ILocation* location = (second ? m_secondLocation : m_firstLocation).get();
    if (!location)
        return;
    const QString label = sideLabel(second);
    bool& imageMark = _BDIMountedForRun[second ? 1 : 0];

    // The run's own attach goes by the mount point the attach gave: the volume table may not have
    // seen that mount yet, as when a quit came during the attach.
    if (location->isBDI() && imageMark) {
        processMessageOptionsSender(
            QVFormat(QStringLiteral("Unmounting %@ disk image \"%@\"..."), label, location->getBDIFileName()),
            kOptRunStatusLogNow, this);
        if (location->unmountBDI())
            imageMark = false;
        else
            processMessageOptionsSender(second ? QVLocalized("Right Target (Disk Image) autoUnmount error")
                                               : QVLocalized("Left Target (Disk Image) autoUnmount error"),
                                        kOptRunLogWindowNow, this);
    }

    if (location->getDeviceType() == ldtNetworkURL && location->isActive() && location->isFlag(lfUnmountAfterRun)) {
        processMessageOptionsSender(QVFormat(QStringLiteral("Unmounting %@ volume..."), label), kOptRunStatusLogNow,
                                    this);
        sharedVolumeMounter().unmountLocation(location, 0);
    }

    if (isAutomountSwitchOn() && location->isUnmountable() && location->isFlag(lfUnmountAfterRun)) {
        processMessageOptionsSender(QVFormat(QStringLiteral("Unmounting %@ volume..."), label), kOptRunStatusLogNow,
                                    this);
        // The volume goes the way the backup kit's go: through the desktop's disk service, which
        // mounted it for the user, else as root, but only for a project that runs with those rights.
        if (sharedVolumeMounter().unmountDiskOfLocation(location, location->isAPFS(),
                                                        isUseAdminPrivilegesForPass(-1))) {
            location->removeFlag(lfUnmountAfterRun);
        } else {
            // The status line must not go on saying that it is being unmounted.
            const QString why = QVFuncStatus(kUnmountVolumeStatus);
            processMessageOptionsSender(
                QVFormat(QStringLiteral("The %@ volume could not be unmounted: %@"), label,
                         why.isEmpty() ? QStringLiteral("it is still mounted") : why),
                kOptRunStatusLogNow, this);
        }
        location->isActiveForce();
    }
}
