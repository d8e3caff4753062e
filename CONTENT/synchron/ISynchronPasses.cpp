// ISynchron: which location each pass copies from and to, whether the project is ready, whether its
// schedule is due, whether a volume just mounted starts it, and what it copies between.
#include "ISynchron.h"

#include "ISynchronContainer.h"

#include "IDiskUtil.h"
#include "ILocationVolumeSource.h"
#include "IBackup3VolumeTable.h"

#include "ICommon.h"
#include "IProcController.h"
#include "QVLog.h"
#include "ScheduleDate.h"

namespace {
// Replaces the shared table while set. It is not deleted here, so its owner must clear it with
// null before the table goes away.
IBackup3VolumeTable* g_volumeTable = nullptr;
} // namespace

void ISynchron::setVolumeTable(IBackup3VolumeTable* table)
{
    g_volumeTable = table;
}

IBackup3VolumeTable& ISynchron::volumeTable()
{
    // With no table set, callers get the shared one, so the reference is usable either way.
    return g_volumeTable ? *g_volumeTable : IBackup3VolumeTable::shared();
}

// ---------------------------------------------------------------------------------------------
// Passes

ILocationPtr ISynchron::sourceLocationForPass(qint64 pass) const
{
    // Any pass other than 0 is the way back, from second to first, whatever the direction says.
    // Only pass 0 looks at m_direction: in a run of both directions pass 0 reads the first
    // location and pass 1 the second.
    if (pass != 0)
        return m_secondLocation;
    switch (m_direction) {
    case kSyncDirectionFirstToSecond:
    case kSyncDirectionBoth:
        return m_firstLocation;
    case kSyncDirectionSecondToFirst:
        return m_secondLocation;
    default:
        // An unknown direction has no source; sourcePathForPass turns this null into an empty
        // path.
        return nullptr;
    }
}

// Mirror of sourceLocationForPass. Change the two together, or a pass could get the same location
// as source and destination.
ILocationPtr ISynchron::destLocationForPass(qint64 pass) const
{
    if (pass != 0)
        return m_firstLocation;
    switch (m_direction) {
    case kSyncDirectionFirstToSecond:
    case kSyncDirectionBoth:
        return m_secondLocation;
    case kSyncDirectionSecondToFirst:
        return m_firstLocation;
    default:
        return nullptr;
    }
}

QString ISynchron::sourcePathForPass(qint64 pass) const
{
    const ILocationPtr location = sourceLocationForPass(pass);
    return location ? location->getContentPathVerify(true) : QString();
}

QString ISynchron::destPathForPass(qint64 pass) const
{
    const ILocationPtr location = destLocationForPass(pass);
    return location ? location->getContentPathVerify(true) : QString();
}

// ---------------------------------------------------------------------------------------------
// Readiness

bool ISynchron::isReadyForInterface() const
{
    const ILocationPtr first = m_firstLocation;
    const ILocationPtr second = m_secondLocation;
    // A clone needs two active locations with different mount points; the access and folder tests
    // further down do not apply to it.
    if (m_syncType == kSyncTypeClone) {
        return first && second && first->isActive() && second->isActive()
            && first->getMountPoint() != second->getMountPoint();
    }

    // A side passes when it can be read (3) or read and written (4); network sides are never tested.
    const auto passes = [this](const ILocationPtr& side) {
        // A missing side fails. isNetwork below is false for it as well, so a null location cannot
        // slip through as a network one.
        if (!side)
            return false;
        const qint32 access = side->getAccessWithAdminAutomountCloneHardLinkTest(_useAdminPrivileges, false, false, false);
        return access == laReadWrite || access == laReadOnly;
    };
    const auto isNetwork = [](const ILocationPtr& side) { return side && side->isNetwork(); };
    bool access = false;
    // A one-way run tests its destination if that is local, and otherwise its source. With a local
    // first and a network second location, passes(first) decides; with two network sides access is
    // granted untested.
    switch (m_direction) {
    case kSyncDirectionFirstToSecond:
        if (!isNetwork(second))
            access = passes(second);
        else
            access = isNetwork(first) || passes(first);
        break;
    case kSyncDirectionSecondToFirst:
        if (!isNetwork(first))
            access = passes(first);
        else
            access = isNetwork(second) || passes(second);
        break;
    default:
        // Both sides are written to in turn, so each must be a network side or pass the test. An
        // unknown direction is judged in the same way.
        access = (isNetwork(first) || passes(first)) && (isNetwork(second) || passes(second));
        break;
    }
    const QString firstPath = first ? first->getUnverifiedFullPath() : QString();
    const QString secondPath = second ? second->getUnverifiedFullPath() : QString();
    // Access alone is not enough: both paths must be filled in, and the two folders must differ.
    return access && !firstPath.isEmpty() && !secondPath.isEmpty() && firstFolder() != secondFolder();
}

bool ISynchron::isFirstFolderEnabled() const
{
    const QString folder = firstFolder();
    bool isDir = false;
    // The order of the tests matters: an empty path never reaches the file check, and isDir is
    // read only after that call has had the chance to set it. The -1 stands for no particular
    // pass; isUseAdminPrivilegesForPass ignores its argument.
    return !folder.isEmpty()
        && IProcController::fileExistsAtPathIsDirWithAdminComment(folder, &isDir, isUseAdminPrivilegesForPass(-1))
        && isDir;
}

bool ISynchron::isSecondFolderEnabled() const
{
    const QString folder = secondFolder();
    bool isDir = false;
    return !folder.isEmpty()
        && IProcController::fileExistsAtPathIsDirWithAdminComment(folder, &isDir, isUseAdminPrivilegesForPass(-1))
        && isDir;
}

// ---------------------------------------------------------------------------------------------
// Schedule and mount triggers

bool ISynchron::isTimeToSynchronizeDateMonthDayWeekDayHHMM(const QDateTime& date, qint64, qint64, qint64, qint64)
{
    // Only the date counts; the four numbers after it are ignored. Without a schedule the project
    // is never due.
    if (!date.isValid() || !m_bScheduled)
        return false;
    const auto scheduledDate = [this] {
        return nextProcessDate(m_ScheduleIntervalType, m_nScheduleMonthDay, m_nScheduleWeekDay, m_nScheduleTimeHH,
                               m_nScheduleTimeMM, m_nScheduleTimeInterval);
    };
    // The first call works out the slot and keeps it, so later calls compare against a fixed date.
    // If none can be found, the project is not due.
    if (!m_nextProcessDate.isValid())
        setNextProcessDate(scheduledDate());
    if (!m_nextProcessDate.isValid())
        return false;
    // A late start has no upper limit. The stored date is not moved here, so the answer stays true
    // until it is set anew.
    if (_scheduleProcessStartIfLate)
        return date > m_nextProcessDate;
    // Minutes since the slot: 3 starts the run, 12 is too late and moves on to the next slot.
    // Exactly 0 is not due yet, and a negative value means the slot lies ahead.
    const double minutes = double(m_nextProcessDate.msecsTo(date)) / 60000.0;
    if (minutes > 0 && minutes < 10)
        return true;
    // Missed: the slot after it is the next one.
    if (minutes >= 10)
        setNextProcessDate(scheduledDate());
    return false;
}

bool ISynchron::isNeedToProcessOnMount(const QString& mountPath)
{
    if (!m_firstLocation || !m_secondLocation)
        return false;
    m_firstLocation->reset();
    m_secondLocation->reset();
    // Both sides must be mounted now (the table keeps the mount point of a volume that went).
    if (!m_firstLocation->isActive() || !m_secondLocation->isActive() || m_firstLocation->getMountPoint().isEmpty()
        || m_secondLocation->getMountPoint().isEmpty())
        return false;
    // A scheduled project leaves its runs to the schedule; a mount starts it only to make up for a
    // failed run.
    const bool wants = _processOnMount && (!m_bScheduled || _lastProcessFailed);

    const ILocationPtr mounted = ILocation::create();
    mounted->setupWithPath(mountPath);
    const QString uuid = mounted->getVolumeUUIDForced();
    // An unknown UUID must end here, or it would equal the empty UUID of a project location and
    // start the run for an unrelated volume.
    if (uuid.isEmpty())
        return false;
    if (uuid == m_firstLocation->getVolumeUUID() || uuid == m_secondLocation->getVolumeUUID())
        return wants;
    return false;
}

bool ISynchron::isSynchronProcessOnMountEnabled()
{
    bool enabled = false;
    for (const ILocationPtr& side : {m_firstLocation, m_secondLocation}) {
        if (!side)
            continue;
        // Called before isRemovable is read. One removable USB side is enough, and a missing side
        // is skipped.
        side->correctRemovable();
        if (side->getDeviceType() == ldtUSB && side->isRemovable())
            enabled = true;
    }
    return enabled;
}

// ---------------------------------------------------------------------------------------------
// File systems and volumes

bool ISynchron::isSourceDoubleVolumeSystemForPass(qint64) const
{
    if (!m_firstLocation)
        return false;
    // The first location is reset even where the system version then settles the answer. The pass
    // number has no influence.
    m_firstLocation->reset();
    if (QVSystemVersion() < 101500)
        return false;
    return m_firstLocation->isGrouped();
}

bool ISynchron::isDoubleVolumeClone() const
{
    if (!m_firstLocation)
        return false;
    m_firstLocation->reset();
    bool grouped = m_firstLocation->isDoubleVolume();
    if (m_firstLocation->isBDI() && m_firstLocation->isBDIActive()) {
        const ILocationPtr content = ILocation::create();
        // For an active BDI the volume found at its content path decides, not the location itself.
        // If that path cannot be set up, the answer is false.
        grouped = content->setupWithPath(m_firstLocation->getBDIContentPath()) && content->isDoubleVolume();
    }
    // The source alone does not make it a double volume clone; the second location must exist and
    // be APFS.
    return grouped && m_secondLocation && m_secondLocation->isAPFS();
}

void ISynchron::validateProcessFlags()
{
    // A mount point's system version is 0 on this system: no after-run step is ever needed.
    bool needed = false;
    if (QVSystemVersion() >= 101200 && m_firstLocation) {
        const QString content = m_firstLocation->getContentPathVerify(true);
        needed = !content.isEmpty() && IDiskUtil::systemVersionForMountPoint(content) >= 101300;
    }
    // Written on every call, so a true from an earlier source does not outlive a change to one
    // without a location or content path.
    _needPostProcess = needed;
}

bool ISynchron::isUseAdminPrivilegesForPass(qint64) const
{
    // A clone uses admin rights whatever the project's setting is. The pass is ignored, so callers
    // may give any number.
    return m_syncType == kSyncTypeClone || _useAdminPrivileges;
}

void ISynchron::ITCorrectDestinationDevice(const QString& bsdName)
{
    if (m_secondLocation && m_secondLocation->isBDI())
        return;
    // This runs inside the handling of the tool's last line: the volume table is asked directly
    // below rather than waited for with event passes.
    if (bsdName.isEmpty())
        return;
    const auto source = ILocationVolumeSource::shared();
    if (!source)
        return;
    std::optional<LocationVolumeItem> item = source->itemWithDevice(bsdName);
    // The table is refreshed only if the device is unknown, and asked just once more. A second
    // miss leaves the destination as it was.
    if (!item) {
        volumeTable().refresh();
        item = source->itemWithDevice(bsdName);
    }
    if (!item)
        return;
    if (!m_secondLocation)
        m_secondLocation = ILocation::create();
    m_secondLocation->setupFromVBI(*item);
    // The new location is in place before the change is told and saved, so listeners and the
    // stored project both get the corrected destination.
    m_bModified = true;
    tellContainerStatus(kSyncChangeParameters);
    if (ISynchronContainer* container = synchronContainer())
        container->save();
}
