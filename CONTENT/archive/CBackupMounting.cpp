// What an archive build mounts before it starts and unmounts after it ends: the destination's
// share given by URL, its partition (found by the volume UUID) and its disk image. Whatever a run
// mounted carries flag 2, and only what carries it is unmounted afterwards: a volume mounted
// before the run, or by the user's mount button, stays mounted. The steps read the system's mounts
// themselves (isActiveForce, the reloaded device names). Their tools are waited for with the event
// loop turning (the window goes on drawing, only a quit acts); the unmount runs at the end of a
// build, inside the handling of its tool's end, so it counts as a running pipeline meanwhile and no
// tick starts the next project before this one has ended.
#include "CBackup.h"

#include "IBackup.h"

#include "CVolumeMounter.h"
#include "IDiskUtil.h"
#include "ILocation.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"

#include <QScopeGuard>

bool CBackup::_doMount(signed char automount)
{
    const CVolumeMounter::LetEventsIn letEventsIn;
    ILocation& destination = *m_location;
    if (destination.isAutomount())
        m_automountDestination = true;
    const quint64 mark = automount != 0 ? quint64(lfUnmountAfterRun) : 0;
    if (automount != 0 && !m_automountDestination)
        return false;

    bool mounted = false;
    if (destination.getDeviceType() == ldtNetworkURL && !destination.isActiveForce()) {
        if (automount != 0)
            m_runner->processMessage(QStringLiteral("Mounting target volume..."), kOptRunStatusLogNow);
        if (!sharedVolumeMounter().mountLocation(&destination, long(mark))) {
            m_runner->processMessage(QVLocalized("Target automount error"), kOptRunLogWindowNow);
            // The mounter leaves the reason under its own name.
            m_runner->processMessage(QVFuncStatus(QStringLiteral("CVolumeMounter::mountLocation")), kOptRunFullLogNow);
            return false;
        }
        destination.isActiveForce();
        mounted = true;
    }

    if (destination.isUnmountable() && !destination.isActiveForce()) {
        if (automount != 0)
            m_runner->processMessage(QStringLiteral("Mounting target volume..."), kOptRunStatusLogNow);
        bool mountedAlready = false;
        const QString device =
            IDiskUtil::shared().reloadedVolumeBSDNameByUUID(destination.getVolumeUUID(), &mountedAlready, true);
        if (device.isEmpty())
            return false;
        // Mounted already, only not yet seen by the volume table: not this run's to unmount.
        if (!mountedAlready) {
            const DiskToolResult result = IDiskUtil::mountVolumeBSDName(device);
            QString answer = result.message;
            if (answer.endsWith(QLatin1Char('\n')))
                answer.chop(1);
            if (!answer.isEmpty() && automount != 0)
                m_runner->processMessage(answer, kOptRunStatusLogNow);
            // The tool's exit status decides, not the wording of its answer.
            mounted = result.success;
            if (mounted) {
                destination.setBSDName(device);
                if (automount != 0)
                    destination.addFlag(mark);
            }
        }
        destination.isActiveForce();
    }
    if (!mounted)
        return false;

    if (destination.isBDI() && !destination.isBDIActive()) {
        m_runner->processMessage(QVFormat(QStringLiteral("Mounting disk image \"%@\"..."), destination.getBDIFileName()),
                                 kOptRunStatusLogNow);
        const bool attached = destination.mountBDI();
        if (attached)
            m_bdiAttachedForRun = automount != 0;
        else
            m_runner->processMessage(QVLocalized("Target Disk Image automount error"), kOptRunLogWindowNow);
        return attached;
    }
    return true;
}

bool CBackup::doAutoUnmount()
{
    const CVolumeMounter::LetEventsIn letEventsIn;
    ++m_nTarRunning;
    const auto ended = qScopeGuard([] {
        if (m_nTarRunning > 0)
            --m_nTarRunning;
    });
    ILocation& destination = *m_location;
    if (destination.isBDI() && destination.isBDIActive() && m_bdiAttachedForRun) {
        m_runner->processMessage(
            QVFormat(QStringLiteral("Unmounting disk image \"%@\"..."), destination.getBDIFileName()),
            kOptRunStatusLogNow);
        if (destination.unmountBDI())
            m_bdiAttachedForRun = false;
        else
            m_runner->processMessage(QVLocalized("Target Disk Image autoUnmount error"), kOptRunLogWindowNow);
    }
    if (!destination.isFlag(lfUnmountAfterRun))
        return false;
    m_runner->processMessage(QStringLiteral("Unmounting Target volume..."), kOptRunStatusLogNow);
    const qint32 type = destination.getDeviceType();
    if (type == ldtNetworkURL || type == ldtUSB)
        return sharedVolumeMounter().unmountLocation(&destination, 0);
    // A fixed partition goes by its device name, the way the backup kit's volumes go: through the
    // desktop's disk service, which mounted it for the user, else as root, but only for a project
    // that runs with those rights.
    const bool unmounted = sharedVolumeMounter().unmountDiskOfLocation(&destination, false, m_useAdminRights);
    if (unmounted) {
        destination.removeFlag(lfUnmountAfterRun);
    } else {
        // The status line must not go on saying that it is being unmounted.
        const QString why = QVFuncStatus(QStringLiteral("CVolumeMounter::unmountVolume"));
        m_runner->processMessage(QVFormat(QStringLiteral("Target volume could not be unmounted: %@"),
                                          why.isEmpty() ? QStringLiteral("it is still mounted") : why),
                                 kOptRunStatusLogNow);
    }
    destination.isActiveForce();
    return unmounted;
}
