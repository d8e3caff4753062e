// What a backup project does to its volumes around a run: mounting the destination and the network
// sources it may mount, testing which sources can be backed up, unmounting afterwards what the run
// mounted, and switching file ownership on for the destination volume when running as root.
#include "IBackup3.h"
#include "IBackup3VolumeTable.h"

#include "CVolumeMounter.h"
#include "IDiskUtil.h"
#include "ILocation.h"

#include "IPathUtil.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "platform/MountPoints.h"
#include "platform/UserAccount.h"

#include <QFileInfo>
#include <QVariantMap>

namespace {

// Where the volume mounter leaves the reason of a failed mount.
const QString kMountLocationStatus = QStringLiteral("CVolumeMounter::mountLocation");
// Where it leaves the reason of an unmount that did not take effect.
const QString kUnmountVolumeStatus = QStringLiteral("CVolumeMounter::unmountVolume");

// The name a missing source is reported by: the last component of its path below the mount point,
// or the volume's name for a whole volume.
QString missingSourceName(const ILocation& source)
{
    const QString name = QFileInfo(source.getPathFromMountPoint()).fileName();
    return name.isEmpty() ? source.getDisplayName() : name;
}

} // namespace

bool IBackup3::mountDestinationShare(long extraFlags)
{
    ILocation* destination = _destLocation.get();
    if (!destination)
        return false;
    processMessageOptionsSender(QVFormat(QStringLiteral("Mounting target volume \"%@\"..."), destination->getDisplayName()),
                                kOptRunStatusLogNow, this);
    if (!sharedVolumeMounter().mountLocation(destination, extraFlags)) {
        processMessageOptionsSender(QVLocalized("Target automount error"), kOptRunLogWindowNow, this);
        // Why, where the user reads it: the tool's own words.
        const QString why = QVFuncStatus(kMountLocationStatus).trimmed();
        if (!why.isEmpty())
            processMessageOptionsSender(why, kOptRunLogWindowNow, this);
        return false;
    }
    // The mounter leaves the location's own fields to the caller: the unmount after the run needs to
    // know it mounted. The table hears of the new mount only once events run, which no step of a
    // run's start lets through: it is read again now. A share mounted now is mounted, whether the
    // table lists it yet or not.
    if (!destination->isActiveForce()) {
        IBackup3VolumeTable::shared().refresh();
        if (!destination->isActiveForce() && destination->isFlag(lfMountedByProgram)
            && platform::MountPoints::isMountPoint(destination->getMountPoint()))
            destination->setActive(true);
    }
    return true;
}

bool IBackup3::mountDestinationShareForRestore()
{
    ILocation* destination = _destLocation.get();
    if (!destination || useBDI() || !isFullAutomount() || destination->getDeviceType() != ldtNetworkURL)
        return true;
    if (destination->isActiveForce() && platform::MountPoints::isMountPoint(destination->getMountPoint()))
        return true;
    // The table may not have heard yet that the share went (a run's end lets it go).
    IBackup3VolumeTable::shared().refresh();
    if (destination->isActiveForce())
        return true;
    return mountDestinationShare(long(kLocationFlagMountedForRun));
}

bool IBackup3::doMountForRun(bool forRun)
{
    const long extraFlags = forRun ? long(kLocationFlagMountedForRun) : 0;
    // A run mounts only with full automount; the user's mount button always may.
    const bool mayMount = !forRun || isFullAutomount();
    CVolumeMounter& mounter = sharedVolumeMounter();

    if (ILocation* destination = _destLocation.get()) {
        if (!destination->isActiveForce() && destination->getDeviceType() == ldtNetworkURL && mayMount
            && !mountDestinationShare(extraFlags))
            return false;

        const qint32 type = destination->getDeviceType();
        if ((type == ldtUSB || type == ldtFixed) && !destination->isActive() && destination->isUnmountable()
            && mayMount) {
            if (forRun)
                processMessageOptionsSender(QStringLiteral("Mounting target volume..."), kOptRunStatusLogNow, this);

            bool mountedAlready = false;
            const QString bsdName =
                IDiskUtil::shared().reloadedVolumeBSDNameByUUID(destination->getVolumeUUID(), &mountedAlready, true);
            if (bsdName.isEmpty()) {
                QVFullLog(QStringLiteral("***     Target bsdName not found"));
                return false;
            }
            QVFullLog(QStringLiteral("***     Target bsdName: %@"), bsdName);
            if (mountedAlready)
                QVFullLog(QStringLiteral("***     Target mounted already"));
            QVFullLog(QStringLiteral("***     Target need to mount"));

            const DiskToolResult result = IDiskUtil::mountDiskForVolumeBSDName(bsdName);
            QString answer = result.message;
            if (!answer.isEmpty()) {
                if (answer.endsWith(QLatin1Char('\n')))
                    answer.chop(1);
                if (forRun)
                    processMessageOptionsSender(answer, kOptRunStatusLogNow, this);
                // The tool's own verdict counts, not the wording of its message.
                if (!result.success) {
                    QVFullLog(QStringLiteral("***     Target not mounted"));
                    return false;
                }
                // A volume that was mounted before (the volume table had not seen it yet) is not
                // this run's to unmount.
                if (forRun && !mountedAlready)
                    destination->addFlag(quint64(extraFlags));
                // The volume may come back on another folder: the unmount after the run needs it.
                destination->isActiveForce();
            }
        }
    }

    qint64 mountedSources = 0;
    for (const ILocationPtr& source : _srcLocations) {
        if (!source || source->isActiveForce() || source->getDeviceType() != ldtNetworkURL || !mayMount)
            continue;
        if (mounter.mountLocation(source.get(), extraFlags)) {
            if (!source->isActiveForce()) {
                IBackup3VolumeTable::shared().refresh();
                source->isActiveForce();
            }
            ++mountedSources;
            continue;
        }
        // One source that cannot be reached does not stop the others.
        processMessageOptionsSender(QVFormat(QVLocalized("Source \"%@\" automount error"), source->getDisplayName()),
                                    kOptRunLogWindowNow, this);
        const QString why = QVFuncStatus(kMountLocationStatus).trimmed();
        if (!why.isEmpty())
            processMessageOptionsSender(why, kOptRunLogWindowNow, this);
    }
    return mountedSources > 0;
}

bool IBackup3::doAutoUnmount()
{
    CVolumeMounter& mounter = sharedVolumeMounter();
    if (ILocation* destination = _destLocation.get()) {
        if (destination->isActive() && destination->isFlag(kLocationFlagMountedForRun)) {
            processMessageOptionsSender(QVFormat(QStringLiteral("Unmounting target volume \"%@\"..."),
                                                 destination->getDisplayName()),
                                        kOptRunStatusLogNow, this);
            // A share or a USB disk goes through the mounter's own rules; any other volume that the
            // run mounted (a fixed disk) by its mount point.
            const qint32 type = destination->getDeviceType();
            const bool byLocation = type == ldtUSB || type == ldtNetworkURL;
            const QString mountPoint = destination->getMountPoint();
            const bool unmounted = byLocation ? mounter.unmountLocation(destination, 0)
                                              : !mountPoint.isEmpty() && mounter.unmountVolume(mountPoint);
            if (unmounted && !byLocation)
                destination->setActive(false);
            // The status line must not go on saying that it is being unmounted.
            if (!unmounted) {
                const QString why = QVFuncStatus(kUnmountVolumeStatus);
                processMessageOptionsSender(
                    QVFormat(QStringLiteral("Target volume \"%@\" could not be unmounted: %@"),
                             destination->getDisplayName(), why.isEmpty() ? QStringLiteral("it is still mounted") : why),
                    kOptRunStatusLogNow, this);
            }
            destination->removeFlag(kLocationFlagMountedForRun);
        }
    }
    if (_srcLocations.isEmpty())
        return false;
    for (const ILocationPtr& source : _srcLocations) {
        if (!source || !source->isFlag(kLocationFlagMountedForRun))
            continue;
        // A flag left from an earlier run on a share that someone else has mounted since is no reason
        // to unmount it: only what the program itself mounted goes.
        if (!source->isFlag(lfMountedByProgram))
            continue;
        mounter.unmountLocation(source.get(), 0);
        source->addFlag(kLocationFlagMountedForRun);
    }
    return true;
}

bool IBackup3::isAnySourcesNetworkMounted(bool* notActive) const
{
    bool any = false;
    for (const ILocationPtr& source : _srcLocations) {
        if (!source || source->getDeviceType() != ldtNetworkURL)
            continue;
        any = true;
        if (notActive && !source->isActive())
            *notActive = true;
    }
    return any;
}

bool IBackup3::testSrcLocationsPreProcessStatus(QSet<qint64>* indexes, qint32* status)
{
    if (indexes)
        indexes->clear();
    if (_srcLocations.isEmpty())
        return false;
    bool anyPass = false;
    for (qint64 i = 0; i < _srcLocations.size(); ++i) {
        ILocation* source = _srcLocations.at(i).get();
        if (!source || isPathInExcludePathList(source->getUnverifiedFullPath()))
            continue;
        // The project decides whether a run may mount the source; the location's own stored
        // switch comes back afterwards.
        const bool automount = source->isAutomount();
        source->setAutomount(isFullAutomount());
        if (!source->prepare()) {
            processMessageOptionsSender(QVFormat(QStringLiteral("Warning: Source file/folder \"%@\" was not found!"),
                                                 missingSourceName(*source)),
                                        kOptRunFullLogNow, this);
            if (status)
                *status |= qint32(wesWarnings);
        } else if (!isPathInExcludePathList(source->getFullPath())) {
            if (indexes)
                indexes->insert(i);
            anyPass = true;
        }
        source->setAutomount(automount);
    }
    if (anyPass)
        return true;
    processMessageOptionsSender(QVLocalized("Files to back up are not found"), kOptRunLogWindowNow, this);
    return false;
}

bool IBackup3::doOwnersEnablePepare()
{
    if (platform::UserAccount::effectiveUserId() != 0 || !_destLocation)
        return true;
    ILocation& destination = *_destLocation;
    QString path = destination.getFullPath();
    if (path.isEmpty())
        return true;
    if (useBDI())
        path = isBDICurrentlyActivated() ? _BDI->mountedContentPath() : QString();
    const QString volume = IPathUtil::mountPointForPath(path);
    if (volume.isEmpty())
        return true;

    // Every run asks this: the answer comes from the mount table, without a tool start, when the
    // volume is mounted where the path says.
    bool wereOn = false;
    if (const std::optional<bool> owners = IDiskUtil::ownersOfMountedVolume(volume)) {
        wereOn = *owners;
    } else {
        QVariantMap info;
        IDiskUtil::shared().loadAdvancedDiskInfoToDictionaryFor(&info, volume);
        wereOn = info.value(QStringLiteral("Owners")).toBool();
    }
    if (wereOn)
        destination.addFlag(kLocationFlagOwnersWereOn);
    else
        destination.removeFlag(kLocationFlagOwnersWereOn);
    // A volume that keeps owners has nothing to switch on.
    const bool switchedOn = !wereOn && IDiskUtil::setToVolumeOwnersEnabled(volume, true);
    // Only what this project switched on is switched off after the run: a volume that had its owners
    // on before keeps them.
    if (!useBDI() && switchedOn && !wereOn)
        destination.addFlag(kLocationFlagOwnersSwitchedOn);
    return true;
}

bool IBackup3::doOwnersEnableEnding()
{
    if (platform::UserAccount::effectiveUserId() != 0 || !_destLocation || useBDI())
        return true;
    ILocation& destination = *_destLocation;
    if (!destination.isFlag(kLocationFlagOwnersSwitchedOn))
        return true;
    const QString path = destination.getFullPath();
    const QString volume = path.isEmpty() ? QString() : IPathUtil::mountPointForPath(path);
    if (!volume.isEmpty())
        IDiskUtil::setToVolumeOwnersEnabled(volume, false);
    destination.removeFlag(kLocationFlagOwnersSwitchedOn);
    return true;
}
