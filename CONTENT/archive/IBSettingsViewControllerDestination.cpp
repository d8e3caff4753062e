// The "Destination" tab of the archive properties dialog: the menu of writable volumes and disc
// recorders, the folder below the chosen volume's mount point, the mount and automount controls and
// the status line that tells whether the chosen destination can take archives.
#include "IBSettingsViewController.h"

#include "CBackup.h"
#include "IArchiveWindowHost.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVMessageTables.h"

#include "platform/DiscDevice.h"

namespace {

// Indexes of the destination status table.
constexpr int kStatusEmpty = 0;
constexpr int kStatusUnavailable = 1;
constexpr int kStatusReadOnly = 2;
constexpr int kStatusSelect = 8;
constexpr int kStatusAvailable = 9;

// The mounter's answer goes to the project's lines: text, full log, time, name, run number, at once.
constexpr qint64 kMountMessageOptions =
    moTextObject | moFullLog | moTime | moProjectName | moProjectCode | moRedrawNow;
// Pins the combined value of the flags: if one of them gets another number, the build stops here
// instead of messages quietly going out with other options.
static_assert(kMountMessageOptions == 18305);

// The optical recorders of the machine as destinations: written as discs, never mounted.
QList<ILocationPtr> recorderLocations()
{
    QList<ILocationPtr> recorders;
    for (const platform::DiscDevice& device : platform::DiscDevice::recorders()) {
        ILocationPtr location = ILocation::create();
        location->setWritable(true);
        // A recorder that reports no display name is shown by its device path, so its menu entry
        // is not blank.
        location->setDisplayName(device.displayName().isEmpty() ? device.path() : device.displayName());
        location->setBSDName(device.path());
        location->setDeviceType(ldtCDDVD);
        location->setActive(true);
        location->setUserDevice(QVLocalized("Optical drives"));
        location->setImage(location->findDeviceImage());
        recorders.append(location);
    }
    return recorders;
}

// A location is empty only when all four are missing: type, mount point, URL and volume UUID. One
// of them is enough to keep it, so a share known just by its URL can still be offered as a missing
// volume.
bool isEmptyLocation(const ILocationPtr& location)
{
    return location->getDeviceType() == ldtNone && location->getMountPoint().isEmpty()
           && location->getURLStr().isEmpty() && location->getVolumeUUID().isEmpty();
}

} // namespace

ILocationPtr IBSettingsViewController::findBLDeviceByIndex(qint64 index) const { return _devices.at(index); }

// Resolves the selected tag against the menu's device list at the moment of the call. Fetch it
// again after anything that changes the selection, and expect null, which the callers here test
// for.
ILocationPtr IBSettingsViewController::getBLDeviceByInterface() const
{
    return _devices.chosen(_archive.selectedDeviceTag);
}

void IBSettingsViewController::fillActiveBLDeviceArray()
{
    // A source set from outside replaces the volume walk completely, and the recorder source below
    // works the same way. Volumes go in before recorders.
    QList<ILocationPtr> devices =
        _volumeListSource ? _volumeListSource() : IBackup3PropertiesController::writableVolumeLocations();
    devices.append(_recorderListSource ? _recorderListSource() : recorderLocations());
    _devices.fill(devices);
    // A disk image that the program attached as root (a backup run could not give it back) cannot be
    // ejected by the user: the menu offers its eject.
    _devices.readEjectEntries();
}

void IBSettingsViewController::fillBackupDevice() { fillActiveBLDeviceArray(); }

// The candidate's type, not the wanted location's, picks the comparison. With a fixed disk in the
// menu the mount points must be equal; with a USB disk or a share the volume identity decides. A
// location of type ldtNone is flagged separately, and a negative result means that no item
// matches.
qint64 IBSettingsViewController::getMenuItemBLDeviceByVolume(const ILocationPtr& location) const
{
    // A fixed disk is known by its mount point, any other volume by the volume itself.
    return _devices.tagOfVolume(location, location && location->getDeviceType() == ldtNone,
                                [](const ILocation& candidate, const ILocation& wanted) {
                                    return candidate.getDeviceType() == ldtFixed
                                               ? candidate.getMountPoint() == wanted.getMountPoint()
                                               : candidate.isEqualToLocationVolume(&wanted);
                                });
}

qint64 IBSettingsViewController::addMenuItemBLDeviceByVolume(const ILocationPtr& location, bool addSeparator)
{
    // On this early return the selected tag stays untouched, so the caller has to choose a
    // fallback itself, as updateLocationControls does.
    if (!location || isEmptyLocation(location))
        return -1;
    _archive.selectedDeviceTag = _devices.appendMissingVolume(*location, addSeparator);
    return _archive.selectedDeviceTag;
}

void IBSettingsViewController::updateLocationControls(CBackup* project)
{
    // The menu is rebuilt before the tag lookup because tags refer to the current device list.
    // Without a project the refresh of the menu is all that happens.
    fillBackupDevice();
    _archive.deviceMenuEnabled = true;
    if (!project)
        return;
    // Works on a copy, since the branch for a missing volume marks it inactive and gives it an
    // image; the project's own location must not change before OK.
    const ILocationPtr dest = ILocation::createCopy(project->location());
    const qint64 tag = getMenuItemBLDeviceByVolume(dest);
    if (tag >= 0) {
        _archive.selectedDeviceTag = tag;
        if (tag != kTagSelectDestination)
            if (const ILocationPtr item = findBLDeviceByIndex(tag))
                item->setPathFromMountPoint(dest->getPathFromMountPoint());
    } else {
        // The destination's volume is not connected: offered as a missing volume, and chosen.
        dest->setActive(false);
        dest->setImage(dest->findDeviceImage());
        if (addMenuItemBLDeviceByVolume(dest, true) < 0)
            _archive.selectedDeviceTag = kTagSelectDestination;
    }
    _form.checkAutomount = dest->isAutomount();
    setBLControlAccessing(getBLDeviceByInterface());
    _archive.backupLocation =
        dest->getDeviceType() == ldtNone ? QString() : IBackup3PropertiesController::pathBelowMountPoint(dest);
}

void IBSettingsViewController::setBLControlAccessing(const ILocationPtr& location)
{
    IBSettingsForm& a = _archive;
    ISynchronPropertiesForm& f = _form;
    if (!location) {
        a.folderControlsEnabled = false;
        f.automountEnabled = false;
    } else {
        switch (location->getDeviceType()) {
        case ldtFixed:
        case ldtUSB:
            // A folder can be chosen on every disk; only a removable one is mounted from here.
            a.folderControlsEnabled = true;
            if (location->isRemovable()) {
                f.mountButtonEnabled = !location->isActive();
                f.automountEnabled = true;
            } else {
                f.mountButtonEnabled = false;
                f.automountEnabled = false;
            }
            break;
        case ldtCDDVD:
        case ldtBurnApp:
            a.folderControlsEnabled = false;
            f.mountButtonEnabled = false;
            f.automountEnabled = false;
            break;
        case ldtNetwork:
        case ldtNetworkURL: {
            // A share can be mounted only through its URL. With a URL and not mounted, both the
            // mount button and automount are on; once mounted, only automount stays on; without a
            // URL both are off.
            const bool hasURL = !location->getURLStr().isEmpty();
            a.folderControlsEnabled = true;
            f.mountButtonEnabled = hasURL && !location->isActive();
            f.automountEnabled = hasURL;
            break;
        }
        // Other types, ldtNone included, keep the folder button, because choosing a folder can
        // itself select the volume it lies on.
        default:
            a.folderControlsEnabled = true;
            f.mountButtonEnabled = false;
            f.automountEnabled = false;
            break;
        }
    }
    defineTargetParamsStatus(location);
}

// The order of the tests matters. Discs come first, so a recorder is usable whether or not it is
// active. An inactive volume is unavailable whatever its access: an active USB disk with
// laReadOnly gives index 2, the same disk inactive gives index 1. An access answer that none of
// the tests names shows the empty text and counts as usable.
IBackup3DestinationStatus IBSettingsViewController::statusForDestination(qint32 deviceType, bool active, qint32 access)
{
    IBackup3DestinationStatus status;
    auto set = [&](IBackup3DestinationStatus::Icon icon, int index, bool usable) {
        status.icon = icon;
        status.textIndex = index;
        status.text = QVLocalized(backupDestStatus(index));
        status.usable = usable;
    };
    if (deviceType == ldtCDDVD)
        set(IBackup3DestinationStatus::None, kStatusEmpty, true);
    else if (deviceType == ldtNone)
        set(IBackup3DestinationStatus::Warning, kStatusSelect, false);
    else if (!active || access == laNoAccess)
        set(IBackup3DestinationStatus::Error, kStatusUnavailable, false);
    else if (access == laReadWrite)
        set(IBackup3DestinationStatus::Ok, kStatusAvailable, true);
    else if (access == laReadOnly)
        set(IBackup3DestinationStatus::Error, kStatusReadOnly, false);
    else
        set(IBackup3DestinationStatus::None, kStatusEmpty, true);
    return status;
}

bool IBSettingsViewController::defineTargetParamsStatus(const ILocationPtr& location)
{
    if (!location) {
        // No location is treated like a destination not chosen yet: a warning with the select
        // text, not usable.
        _status = statusForDestination(ldtNone, false, laNoAccess);
        return _status.usable;
    }
    const qint32 type = location->getDeviceType();
    qint32 access = laNoAccess;
    // Access is asked only of an active volume that is not a disc; otherwise laNoAccess stands,
    // and statusForDestination decides by type or by the inactive state. The answer depends on the
    // administrator rights box as it is at this moment.
    if (type != ldtNone && type != ldtCDDVD && location->isActive())
        access = location->getAccessWithAdminAutomountCloneHardLinkTest(_form.useAdminPrivileges, false, false, false);
    _status = statusForDestination(type, location->isActive(), access);
    return _status.usable;
}

void IBSettingsViewController::changeBackupdrive(qint64 tag)
{
    // An eject entry ejects its image; the destination chosen stays chosen.
    if (_devices.isEjectTag(tag)) {
        // The result can be dropped, since a failure has already been shown to the user by the
        // call itself.
        ejectAttachedImage(tag);
        return;
    }
    // Must be set before the lookup below, which reads the selected tag.
    _archive.selectedDeviceTag = tag;
    const ILocationPtr location = getBLDeviceByInterface();
    if (!location)
        return;
    setBLControlAccessing(location);
    _archive.backupLocation = IBackup3PropertiesController::pathBelowMountPoint(location);
    const qint32 type = location->getDeviceType();
    // A mounted volume without a folder yet: the folder is asked for at once.
    if (type != ldtNone && type != ldtCDDVD && type != ldtBurnApp && location->getPathFromMountPoint().isEmpty()
        && location->isActive())
        selectBackupLocationOrReturnToTag(_lastSelectedDeviceTag);
    else
        saveLastSelectedLocation();
    // Looked up again rather than reusing the location above, because the folder choice may have
    // moved the selection to another volume or back to the previous one.
    updateProcessOnMount(getBLDeviceByInterface());
}

bool IBSettingsViewController::ejectAttachedImage(qint64 tag)
{
    QString failure;
    if (_devices.eject(tag, &failure))
        return true;
    IArchiveWindowHost::shared().runAlert(QVLocalized("Eject"), failure, {QVLocalized("OK")});
    return false;
}

void IBSettingsViewController::chooseBackupLocation()
{
    // With -1 a cancelled choice keeps the current menu item instead of going back to an earlier
    // one.
    selectBackupLocationOrReturnToTag(-1);
    const ILocationPtr location = getBLDeviceByInterface();
    updateProcessOnMount(location);
    setBLControlAccessing(location);
}

// The tag is where a cancelled choice returns to. If item 2 was last settled on and the user picks
// item 3 but cancels the folder panel, the selection goes back to 2; a negative tag leaves it at
// 3.
void IBSettingsViewController::selectBackupLocationOrReturnToTag(qint64 tag)
{
    const ILocationPtr current = getBLDeviceByInterface();
    // The host edits a copy, so a cancelled panel leaves the menu's item with its old folder.
    const ILocationPtr candidate = current ? ILocation::createCopy(*current) : ILocation::create();
    const bool chose = _host && _host->chooseDestPathByUser(candidate);
    if (chose && candidate->isNetwork() && getMenuItemBLDeviceByVolume(candidate) < 0)
        // A share just mounted for the choice: its volume joins the menu with the table's update.
        waitToVolumeBaseUpdate();
    ILocationPtr updated = current;
    if (!chose) {
        if (tag >= 0)
            _archive.selectedDeviceTag = tag;
        updated = getBLDeviceByInterface();
        _archive.backupLocation = IBackup3PropertiesController::pathBelowMountPoint(updated);
    } else {
        _archive.backupLocation = IBackup3PropertiesController::pathBelowMountPoint(candidate);
        if (_archive.backupLocation.isEmpty() && current)
            current->setPathFromMountPoint(QString());
        // The folder may lie on another volume than the item picked in the menu; the selection
        // then follows the folder. The lookup comes after the wait, so a share that has just
        // joined the menu can be found.
        const qint64 chosenTag = getMenuItemBLDeviceByVolume(candidate);
        if (chosenTag >= 0 && chosenTag != kTagSelectDestination) {
            _archive.selectedDeviceTag = chosenTag;
            updated = getBLDeviceByInterface();
        }
        // The folder is stored on the menu's item, where later lookups of the selection find it.
        if (updated)
            updated->setPathFromMountPoint(candidate->getPathFromMountPoint());
    }
    setBLControlAccessing(updated);
    // Runs after a cancelled choice too, so the tag settled on here is the one the next cancelled
    // pick returns to.
    saveLastSelectedLocation();
}

bool IBSettingsViewController::mountVolume()
{
    CBackup* project = _backup;
    if (!project)
        return false;
    // Mounting works on the project itself, not on the destination picked in the menu, which does
    // not reach the project before OK.
    const bool mounted = _mounter ? _mounter(*project) : project->doMount();
    // The text is read after the mount attempt and logged whether it succeeded or failed; an empty
    // text adds no line to the project's messages.
    const QString text = QVFuncStatus(QStringLiteral("CVolumeMounter::mountLocation"));
    if (!text.isEmpty())
        project->runner().processMessage(text, kMountMessageOptions);
    return mounted;
}
