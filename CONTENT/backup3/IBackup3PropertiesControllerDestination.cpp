// The destination half of the properties dialog: the menu of writable volumes, the folder chosen on
// the selected volume, the mount controls and the status line that tells whether the destination can
// take a backup and whether hard links (incremental versions) work there.
#include "IBackup3PropertiesController.h"

#include "IBackup3.h"
#include "IBackup3Controller.h"
#include "QVFormat.h"
#include "QVMessageTables.h"
#include "VolumeBaseLocationSource.h"

namespace {

// The volume table's filter of the destination menu (writable volumes that can hold a backup).
constexpr qint32 kDestinationFilter = 113;

// Indexes of the destination status table.
constexpr int kStatusEmpty = 0;
// These values are positions in the table that backupDestStatus reads, so they must change
// together with its order.
constexpr int kStatusUnavailable = 1;
constexpr int kStatusReadOnly = 2;
constexpr int kStatusFullOnly = 3;
constexpr int kStatusIncremental = 7;
constexpr int kStatusSelect = 8;

} // namespace

// Supplies the menu's list when no _deviceListSource is set.
QList<ILocationPtr> IBackup3PropertiesController::writableVolumeLocations()
{
    return VolumeBaseLocationSource::locationsWithFilter(kDestinationFilter);
}

// Turns the location's path into the text of the folder field by cutting all leading slashes:
// "/Backups/Home" becomes "Backups/Home". The volume's root "/" and a null location both give an
// empty text.
QString IBackup3PropertiesController::pathBelowMountPoint(const ILocationPtr& location)
{
    if (!location)
        return QString();
    QString path = location->getPathFromMountPoint();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

ILocationPtr IBackup3PropertiesController::findBLDeviceByIndex(qint64 index) const { return _devices.at(index); }

ILocationPtr IBackup3PropertiesController::getBLDeviceByInterface() const
{
    return _devices.chosen(_form.selectedDeviceTag);
}

// Rebuilds the menu's list, from _deviceListSource when one is set, otherwise from the volume
// table. Tags are looked up in this list, so a caller finds its tag after the fill, as
// updateLocationControls does.
void IBackup3PropertiesController::fillBackupDevice()
{
    _devices.fill(_deviceListSource ? _deviceListSource() : writableVolumeLocations());
    // A disk image that the program attached as root (a run could not give it back) cannot be
    // ejected by the user: the menu offers its eject.
    _devices.readEjectEntries();
}

// The alert needs the pane's view. Without one, a failed eject is told only by the false result.
bool IBackup3PropertiesController::ejectAttachedImage(qint64 tag)
{
    QString failure;
    if (_devices.eject(tag, &failure))
        return true;
    if (IBackup3PaneView* view = _pane ? _pane->view() : nullptr)
        view->runAlert(QVLocalized("Eject"), failure, {QVLocalized("OK")});
    return false;
}

// Matches by volume and not by folder, so a destination in any folder of a mounted volume finds
// that volume's entry. A location with no type, UUID or mount point is passed on as no
// destination. A negative result means that the volume is not in the menu.
qint64 IBackup3PropertiesController::findMenuItemByLocation(const ILocationPtr& location) const
{
    const bool noDestination = location && location->getDeviceType() == ldtNone
                               && location->getVolumeUUID().isEmpty() && location->getMountPoint().isEmpty();
    return _devices.tagOfVolume(location, noDestination, [](const ILocation& candidate, const ILocation& wanted) {
        return candidate.isEqualToLocationVolume(&wanted);
    });
}

// Brings the form in line with the project's destination. The tag has to be set before
// getBLDeviceByInterface is asked, because that call answers from _form.selectedDeviceTag.
void IBackup3PropertiesController::updateLocationControls(IBackup3* project)
{
    fillBackupDevice();
    // With no project or no destination, an empty location stands in, so the steps below need no
    // null check.
    ILocationPtr dest = project && project->destLocation() ? project->destLocation() : ILocation::create();
    qint64 tag = findMenuItemByLocation(dest);
    if (tag >= 0) {
        _form.selectedDeviceTag = tag;
        // The menu's entry comes from the volume list, so it is given the project's folder here;
        // the access check then looks at that folder.
        if (tag != kTagSelectDestination)
            if (ILocationPtr item = findBLDeviceByIndex(tag))
                item->setPathFromMountPoint(dest->getPathFromMountPoint());
    } else {
        // The destination's volume is not mounted: it is offered as a missing volume.
        dest = ILocation::createCopy(*dest);
        // Changed on a copy, so the project's own destination stays as it is. Being inactive, the
        // entry gets the unavailable status, unless it has no device type.
        dest->setActive(false);
        dest->setImage(dest->findDeviceImage());
        _form.selectedDeviceTag = _devices.appendMissingVolume(*dest, true);
    }
    saveLastSelectedLocation();
    _form.checkAutomount = dest->isAutomount();
    setBLControlAccessing(getBLDeviceByInterface());
    _form.backupLocation = pathBelowMountPoint(dest);
}

// Handles a choice in the menu. The controls show the new volume first; the folder panel may then
// open and either confirm the choice or bring back the last one.
void IBackup3PropertiesController::changeBackupdrive(qint64 tag)
{
    // An eject entry ejects its image; the destination chosen stays chosen.
    if (_devices.isEjectTag(tag)) {
        ejectAttachedImage(tag);
        return;
    }
    _destinationEdited = true;
    _form.selectedDeviceTag = tag;
    const ILocationPtr location = getBLDeviceByInterface();
    setBLControlAccessing(location);
    _form.backupLocation = pathBelowMountPoint(location);
    // The folder panel opens only for an active volume that has no folder yet. The other choices
    // are taken as they are, since there is nothing to browse or a folder is already known.
    if (tag == kTagSelectDestination || !location || !location->getPathFromMountPoint().isEmpty()
        || !location->isActive())
        saveLastSelectedLocation();
    else
        selectBackupLocationOrReturnToTag(_lastSelectedDeviceTag);
    // The location is asked for again because the folder panel may have changed the selected tag.
    if (IBackup3* project = _backup3.data())
        _form.processOnMountEnabled = project->removableLocationCountWithExtDest(getBLDeviceByInterface()) != 0;
}

// The tag -1 means there is nothing to return to: a cancelled panel leaves the selection as it is.
void IBackup3PropertiesController::chooseBackupLocation()
{
    selectBackupLocationOrReturnToTag(-1);
    if (IBackup3* project = _backup3.data())
        _form.processOnMountEnabled = project->removableLocationCountWithExtDest(getBLDeviceByInterface()) != 0;
}

bool IBackup3PropertiesController::mountVolume()
{
    IBackup3* project = _backup3.data();
    return project && project->doMount();
}

// The controls are updated whether or not the mount succeeded, unlike in mountVolume, which only
// mounts.
bool IBackup3PropertiesController::doMountSources()
{
    IBackup3* project = _backup3.data();
    const bool mounted = project && project->doMount();
    updateAutoMountControls();
    return mounted;
}

// Lets the user pick a folder and brings the form in line with the outcome. After a cancel, a tag
// of 0 or more is selected again, while a negative one keeps the current selection.
void IBackup3PropertiesController::selectBackupLocationOrReturnToTag(qint64 tag)
{
    const ILocationPtr selected = getBLDeviceByInterface();
    // The panel works on a copy, so a cancel leaves the menu's entry untouched.
    ILocationPtr copy = selected ? ILocation::createCopy(*selected) : ILocation::create();
    const bool chose = _pane && _pane->chooseDestPathByUser(copy);
    if (chose)
        _destinationEdited = true;
    ILocationPtr result = selected;
    if (!chose) {
        if (tag >= 0)
            _form.selectedDeviceTag = tag;
        result = getBLDeviceByInterface();
    } else {
        // The chosen folder may lie on another volume of the menu.
        const qint64 chosenTag = findMenuItemByLocation(copy);
        if (chosenTag >= 0 && chosenTag != kTagSelectDestination) {
            _form.selectedDeviceTag = chosenTag;
            result = getBLDeviceByInterface();
            // The menu keeps its own entry for the volume and takes over only the chosen folder.
            result->setPathFromMountPoint(copy->getPathFromMountPoint());
        } else {
            // The chosen volume is not in the menu, so the copy itself becomes a new entry and is
            // selected.
            _form.selectedDeviceTag = _devices.append(copy);
            result = copy;
        }
    }
    // Needed after a cancel too: changeBackupdrive has already shown the refused volume's folder
    // and controls.
    _form.backupLocation = pathBelowMountPoint(result);
    setBLControlAccessing(result);
    saveLastSelectedLocation();
}

void IBackup3PropertiesController::setBLControlAccessing(const ILocationPtr& location)
{
    IBackup3PropertiesForm& f = _form;
    if (!location) {
        f.folderControlsEnabled = false;
        f.automountEnabled = false;
    } else {
        switch (location->getDeviceType()) {
        case ldtFixed:
        case ldtUSB:
            if (location->isUnmountable()) {
                f.folderControlsEnabled = true;
                f.mountButtonEnabled = !location->isActive();
                f.automountEnabled = true;
            }
            break;
        case ldtCDDVD:
        case ldtBurnApp:
            f.folderControlsEnabled = false;
            f.mountButtonEnabled = false;
            f.automountEnabled = false;
            break;
        case ldtNetwork:
        case ldtNetworkURL:
            f.folderControlsEnabled = true;
            // Mounting needs an address, so a network location without a URL offers neither the
            // button nor automount. With a URL, the button is offered only while the location is
            // inactive.
            f.mountButtonEnabled = !location->getURLStr().isEmpty() && !location->isActive();
            f.automountEnabled = !location->getURLStr().isEmpty();
            break;
        default:
            f.folderControlsEnabled = true;
            f.mountButtonEnabled = false;
            f.automountEnabled = false;
            break;
        }
    }
    // The status follows each change of the controls, also for a null location.
    defineTargetParamsStatus(location);
}

// The order of the tests decides. With an active volume and laReadWrite, target type 0 gives a
// warning with index 3, another type gives Ok with index 7. With laReadWriteHardLinks, type 0
// gives Ok as well. All of these are usable.
IBackup3DestinationStatus IBackup3PropertiesController::statusForAccess(qint32 deviceType, bool active, qint32 access,
                                                                       qint32 targetType)
{
    IBackup3DestinationStatus status;
    auto set = [&](IBackup3DestinationStatus::Icon icon, int index, bool usable) {
        status.icon = icon;
        status.textIndex = index;
        status.text = QVLocalized(backupDestStatus(index));
        status.usable = usable;
    };
    if (deviceType == ldtNone)
        set(IBackup3DestinationStatus::Warning, kStatusSelect, false);
    else if (!active || access == laNoAccess)
        set(IBackup3DestinationStatus::Error, kStatusUnavailable, false);
    else if (access == laMayBePrepared)
        set(IBackup3DestinationStatus::None, kStatusEmpty, true);
    else if (access == laReadOnly)
        set(IBackup3DestinationStatus::Error, kStatusReadOnly, false);
    else if (access == laReadWrite && targetType == 0)
        set(IBackup3DestinationStatus::Warning, kStatusFullOnly, true);
    else if (access == laReadWrite || access == laReadWriteHardLinks)
        set(IBackup3DestinationStatus::Ok, kStatusIncremental, true);
    else
        set(IBackup3DestinationStatus::None, kStatusEmpty, true);
    return status;
}

bool IBackup3PropertiesController::defineTargetParamsStatus(const ILocationPtr& location)
{
    if (!location) {
        // A null location is shown as no destination chosen, with the select text and not as an
        // error.
        _status = statusForAccess(ldtNone, false, laNoAccess, _form.targetType);
        return _status.usable;
    }
    const qint32 type = location->getDeviceType();
    // Stays laNoAccess for an inactive location, which is therefore not tested at all.
    qint32 access = laNoAccess;
    // An empty location of the "Select a Destination" item is no destination at all.
    const bool noDestination = type == ldtNone && location->getMountPoint().isEmpty() && location->getURLStr().isEmpty();
    if (!noDestination && location->isActive())
        access = location->getAccessWithAdminAutomountCloneHardLinkTest(_form.useAdminPrivileges, false, false, true);
    _status = statusForAccess(noDestination ? ldtNone : type, location->isActive(), access, _form.targetType);
    return _status.usable;
}

void IBackup3PropertiesController::updateAutoMountControls()
{
    IBackup3* project = _backup3.data();
    const ILocationPtr dest = getBLDeviceByInterface();
    _form.mountButtonEnabled = dest && dest->getDeviceType() == ldtNetworkURL && !dest->isActive();
    // Filled by the call below, so the source button has to be worked out after it. Without a
    // project the call is skipped and both source controls are off.
    bool notAllActive = false;
    _form.sourceAutomountShown = project && project->isAnySourcesNetworkMounted(&notAllActive);
    _form.sourceMountButtonEnabled = _form.sourceAutomountShown && notAllActive;
    // Without a project the automount box keeps its value.
    if (project)
        _form.checkAutomount = project->isFullAutomount();
}
