// ISynchronizeController: the clone pane's source and destination disk menus, built from the table of
// mounted volumes, what choosing in them does to the current clone, and the analysis status of the
// current clone (its text, help link and picture).
#include "ISynchronizeController.h"

#include "CBFileNameCodec.h"
#include "ICommon.h"
#include "IDiskImageCreater.h"
#include "ILocationDiskImage.h"
#include "ILocationVolumeSource.h"
#include "IProcessCard.h"
#include "QVFormat.h"
#include "VolumeBaseLocationSource.h"

#include "platform/Bundle.h"


namespace {

// The volume table's filter of the clone menus: no system places, network devices, temporary
// mounts, helper volumes of a container or network volumes without a device.
constexpr qint32 kCloneFilter = 563;
// Location flags of a system volume of a volume group (macOS 11) and of a volume of macOS 12 or later.
constexpr quint64 kFlagGroupSystem11 = 64;
constexpr quint64 kFlagSystem12 = 128;
constexpr qint32 kRoleData = 7;
constexpr qint64 kVersionCodeForNewSystems = 101600;

bool isMounted(const ILocationPtr& location)
{
    const auto volumes = ILocationVolumeSource::shared();
    return location && !location->isEmpty() && volumes && volumes->itemWithLocation(*location).has_value();
}

// Recent-folder slots of the disk-image creator for a clone's source and destination.
constexpr qint32 kRecentFolderCloneSource = 2;
constexpr qint32 kRecentFolderCloneDestination = 3;

ISynchronCloneStatus::Picture pictureOf(const QIcon& image)
{
    using Picture = ISynchronCloneStatus::Picture;
    if (image.isNull())
        return Picture::None;
    const qint64 key = image.cacheKey();
    if (key == ICommon::cloneParamStatusIcon_ok().cacheKey())
        return Picture::Ok;
    if (key == ICommon::cloneParamStatusIcon_warn().cacheKey())
        return Picture::Warning;
    return key == ICommon::cloneParamStatusIcon_error().cacheKey() ? Picture::Error : Picture::None;
}

} // namespace

bool ISynchronizeController::isDiskMenuItemEnabled(const ILocation& location, bool source, qint64 systemVersion)
{
    if (!source)
        return location.isEnabledAsDestination();
    // Volumes of newer system groups are read only by a system that knows them.
    if (location.isFlag(kFlagGroupSystem11) || location.isFlag(kFlagSystem12))
        return systemVersion >= kVersionCodeForNewSystems;
    return true;
}

void ISynchronizeController::fillActiveDiskArray()
{
    _diskArray = _deviceListSource ? _deviceListSource() : VolumeBaseLocationSource::locationsWithFilter(kCloneFilter);
}

ILocationPtr ISynchronizeController::getLocationFromDiskArrayByIndex(qint64 index) const
{
    if (index < 0 || index >= _diskArray.size())
        return nullptr;
    return _diskArray.at(index);
}

void ISynchronizeController::fillActiveDisksToDiskList(ISynchron* project, bool source)
{
    QList<ISynchronDiskMenuItem>& menu = _diskMenu[source ? 0 : 1];
    menu.clear();
    menu.append({source ? QVLocalized("Select a Source") : QVLocalized("Select a Destination"), QString(), kTagSelect,
                 true, false, QIcon()});
    // The volume chosen on the other side is no choice on this one.
    const ILocationPtr otherSide = project ? (source ? project->secondLocation() : project->firstLocation()) : nullptr;
    const bool otherSideChosen = otherSide && !otherSide->isEmpty();
    const auto volumeItem = [source, &otherSide, otherSideChosen](ILocation& location, qint64 tag) {
        ISynchronDiskMenuItem item;
        item.title = source ? location.getMenuTitleUsedSpace() : location.getMenuTitleSpaceForClone();
        item.toolTip = location.getMenuItemTooltip();
        item.tag = tag;
        item.enabled = isDiskMenuItemEnabled(location, source, ICommon::systemVersion())
                       && !(otherSideChosen && location.isEqualToLocationVolume(otherSide.get()));
        // The volume's own picture, else the one of its kind of device, as the backup menu shows them.
        item.image = location.getImage();
        if (item.image.isNull())
            item.image = location.findDeviceImage();
        return item;
    };
    QString group;
    for (qsizetype index = 0; index < _diskArray.size(); ++index) {
        ILocation& location = *_diskArray.at(index);
        const qint32 type = location.getDeviceType();
        if (type == ldtNetworkURL || type == ldtDiskImage || location.role() == kRoleData)
            continue;
        // The running system is never a clone's destination.
        if (!source && location.getMountPoint() == QLatin1String("/"))
            continue;
        if (!location.userDevice().isEmpty() && location.userDevice() != group) {
            group = location.userDevice();
            menu.append({location.menuSectionTitle(), QString(), kTagSeparator, false, true, QIcon()});
        }
        menu.append(volumeItem(location, index));
    }
    menu.append({QVLocalized("Disk Image(s)"), QString(), kTagSeparator, false, true, QIcon()});
    const ILocationPtr side = project ? (source ? project->firstLocation() : project->secondLocation()) : nullptr;
    // The project's own attached image shows once, as its own item below.
    const QString ownContent = side && side->isBDI() && side->isBDIActive() ? side->getBDIContentPath() : QString();
    for (qsizetype index = 0; index < _diskArray.size(); ++index) {
        ILocation& location = *_diskArray.at(index);
        if (location.getDeviceType() != ldtDiskImage || location.role() == kRoleData)
            continue;
        if (!ownContent.isEmpty() && location.getMountPoint() == ownContent)
            continue;
        menu.append(volumeItem(location, index));
    }
    if (side && side->isBDI() && !side->getFullPath().isEmpty()) {
        ISynchronDiskMenuItem own = volumeItem(*side, kTagProjectDiskImage);
        own.enabled = true;
        menu.append(own);
    }
    if (!source)
        menu.append({QVLocalized("Create Disk Image..."), QString(), kTagCreateDiskImage, true, false, QIcon()});
    menu.append({QVLocalized("Choose Disk Image..."), QString(), kTagChooseDiskImage, true, false, QIcon()});
}

qint64 ISynchronizeController::getMenuItemFromDiskList(bool source, const ILocationPtr& location) const
{
    if (!location)
        return -1;
    const QList<ISynchronDiskMenuItem>& menu = _diskMenu[source ? 0 : 1];
    if (location->isBDI()) {
        for (const ISynchronDiskMenuItem& item : menu)
            if (item.tag == kTagProjectDiskImage)
                return item.tag;
    }
    for (const ISynchronDiskMenuItem& item : menu) {
        if (item.separator)
            continue;
        const ILocationPtr candidate = getLocationFromDiskArrayByIndex(item.tag);
        if (candidate && candidate->isEqualToLocationVolume(location.get()))
            return item.tag;
    }
    return -1;
}

void ISynchronizeController::addNoActiveLocationToDiskList(ISynchron* project, const ILocationPtr& location, bool source)
{
    if (!location || location->isEmpty())
        return;
    QList<ISynchronDiskMenuItem>& menu = _diskMenu[source ? 0 : 1];
    menu.append({QVLocalized("Missing Volume"), QString(), kTagSeparator, false, true, QIcon()});
    ILocationPtr copy = ILocation::createCopy(*location);
    const QString title = copy->isBDI() ? copy->getBDI()->name() : copy->getDisplayName();
    const qint64 tag = source ? kTagMissingSource : kTagMissingDestination;
    menu.append({title, location->getMenuItemTooltip(), tag, true, false, location->findDeviceImage()});
    _diskMenuSelected[source ? 0 : 1] = tag;
    if (source)
        project->setFirstNoActiveLocation(copy);
    else
        project->setSecondNoActiveLocation(copy);
}

void ISynchronizeController::setupDiskList(ISynchron* project, bool source)
{
    fillActiveDiskArray();
    fillActiveDisksToDiskList(project, source);
    qint64& selected = _diskMenuSelected[source ? 0 : 1];
    selected = kTagSelect;
    if (project) {
        const ILocationPtr location = source ? project->firstLocation() : project->secondLocation();
        ILocationPtr missing = source ? project->firstNoActiveLocation() : project->secondNoActiveLocation();
        const bool mounted = isMounted(location);
        if (!mounted) {
            missing = location;
        } else if (isMounted(missing)) {
            missing.reset();
            if (source)
                project->setFirstNoActiveLocation(nullptr);
            else
                project->setSecondNoActiveLocation(nullptr);
        }
        const qint64 tag = mounted ? getMenuItemFromDiskList(source, location) : -1;
        if (tag >= 0) {
            if (missing)
                addNoActiveLocationToDiskList(project, missing, source);
            selected = tag;
            if (tag < kTagMissingSource)
                if (ILocationPtr item = getLocationFromDiskArrayByIndex(tag))
                    item->setPathFromMountPoint(location->getPathFromMountPoint());
        } else if (location && !location->isEmpty()) {
            // The volume is not mounted: it stays offered, and chosen, as a missing volume.
            location->setActive(false);
            location->setImage(location->findDeviceImage());
            addNoActiveLocationToDiskList(project, location, source);
        }
    }
    // A disk image that the program attached as root (a backup run could not give it back) cannot
    // be ejected by the user: the menu offers its eject.
    AttachedImageEjects& ejects = _diskEjects[source ? 0 : 1];
    ejects.read();
    ejects.appendTo(_diskMenu[source ? 0 : 1], kTagSeparator);
    if (_view)
        _view->setDiskMenu(source, _diskMenu[source ? 0 : 1], selected);
}

void ISynchronizeController::actChooseSourceDisk(qint64 tag)
{
    chooseDisk(tag, true);
}

void ISynchronizeController::actChooseDestinationDisk(qint64 tag)
{
    chooseDisk(tag, false);
}

bool ISynchronizeController::ejectAttachedImage(qint64 tag, bool source)
{
    QString failure;
    const bool ejected = _diskEjects[source ? 0 : 1].eject(tag, &failure);
    if (!ejected && _view)
        _view->runAlert(QVLocalized("Eject"), failure, {QVLocalized("OK")});
    // The menus show the project's disks again, without the entry of an image that went; the wait
    // for the password may have made another clone current.
    ISynchron* project = _synchronContainer ? _synchronContainer->currentSynchronByType(kSyncTypeClone) : nullptr;
    setupDiskList(project, true);
    setupDiskList(project, false);
    return ejected;
}

void ISynchronizeController::chooseDisk(qint64 tag, bool source)
{
    if (_diskEjects[source ? 0 : 1].isEjectTag(tag)) {
        ejectAttachedImage(tag, source);
        return;
    }
    ISynchron* project = _synchronContainer ? _synchronContainer->currentSynchronByType(kSyncTypeClone) : nullptr;
    if (!project)
        return;
    const auto setSide = [project, source](const ILocationPtr& location) {
        if (source)
            project->setFirstLocation(location);
        else
            project->setSecondLocation(location);
    };
    const ILocationPtr current = source ? project->firstLocation() : project->secondLocation();
    const QString startFolder = [&current] {
        if (!current)
            return QString();
        return current->getFullPath().isEmpty() ? current->getMountPoint() : current->getFullPath();
    }();
    if (tag >= 0 && tag < kTagMissingSource) {
        const ILocationPtr chosen = getLocationFromDiskArrayByIndex(tag);
        // The list changed since the menu was built.
        if (!chosen)
            return;
        setSide(chosen);
        if (!source && !(chosen->getDeviceType() == ldtUSB && chosen->isRemovable())) {
            // Only a removable disk comes and goes: a fixed destination is no mount trigger.
            project->setProcessOnMount(false);
            project->setUSBAutomountForProcess(false);
            savePreferences();
        }
    } else if (tag == kTagMissingSource || tag == kTagMissingDestination) {
        const ILocationPtr missing = source ? project->firstNoActiveLocation() : project->secondNoActiveLocation();
        if (missing)
            setSide(missing);
    } else if (tag == kTagSelect) {
        setSide(nullptr);
        if (!source)
            project->setProcessOnMount(false);
    } else if (tag == kTagChooseDiskImage) {
        const QString path = _view ? _view->chooseDiskImage(QVLocalized("Choose Disk Image"), startFolder) : QString();
        // A sparse bundle is a folder (looked at by its bytes: its name may not be UTF-8).
        if (fileNameIsFolder(path)) {
            // The chooser's wait let the project start or another one become current.
            if (!mayGoOnAfterModal(project, kSyncTypeClone, ModalRecheck::diskImageChosenRefusal()))
                return;
            ILocationPtr location = ILocation::create();
            if (location->setupWithPath(path) && !location->isEmpty())
                setSide(location);
        }
    } else if (tag == kTagCreateDiskImage) {
        ILocationPtr location = ILocation::create();
        if (createDIPathByUser(location, source)) {
            // So did the creator's dialogs.
            if (!mayGoOnAfterModal(project, kSyncTypeClone, ModalRecheck::diskImageCreatedRefusal()))
                return;
            setSide(location);
        }
    } else {
        return;
    }
    savePreferences();
    eventProjectPropertyChanged(7);
}

bool ISynchronizeController::createDIPathByUser(const ILocationPtr& location, bool source)
{
    IDiskImageCreater* creater = _diskImageCreater ? _diskImageCreater : IDiskImageCreater::shared();
    if (!creater || !location)
        return false;
    const QString startFolder = location->getFullPath().isEmpty() ? location->getMountPoint() : location->getFullPath();
    creater->setRecentFolder(source ? kRecentFolderCloneSource : kRecentFolderCloneDestination);
    creater->setup();
    creater->setStartFolder(startFolder);
    // The new image is taken at once, not shown in the file manager.
    creater->setWaitReturn(true);
    if (!creater->runModal())
        return false;
    return location->setupWithPath(creater->bundlePath()) && !location->isEmpty();
}

// ---------------------------------------------------------------------------------------------
// Analysis status

void ISynchronizeController::setCloneParamStatusForSync(ISynchron* project)
{
    ISynchronCloneStatus status;
    if (project) {
        const IProcessCard* card = project->card();
        const QString text = card->aiObjectForKey(QString::fromLatin1(ccnstAnalyzeString)).toString();
        const qint64 code = card->aiObjectForKey(QString::fromLatin1(ccnstAnalyzeCode)).toLongLong();
        const bool debug
            = platform::Bundle::main().objectForInfoDictionaryKey(QStringLiteral("g_StatusCodeDebug")).toBool();
        const QString codePart = debug && code >= 1 ? QStringLiteral("[%1]").arg(code) : QString();
        status.linkWord = QVLocalized("help");
        status.text = QStringLiteral("%1%2 (%3)").arg(text, codePart, status.linkWord);
        status.image = card->aiObjectForKey(QString::fromLatin1(ccnstAnalyzeIcon)).value<QIcon>();
        status.picture = pictureOf(status.image);
        status.anchor = card->aiObjectForKey(QString::fromLatin1(ccnstAnalyzeHelpAnchor)).toString();
    }
    _cloneStatus = status;
    if (_view)
        _view->setCloneStatus(status);
}

void ISynchronizeController::validateCloneStatusString()
{
    ISynchron* project = _synchronContainer ? _synchronContainer->currentSynchronByType(kSyncTypeClone) : nullptr;
    if (project)
        project->analyzeGeneralCondition();
    setCloneParamStatusForSync(project);
}

void ISynchronizeController::volumeBaseUpdated()
{
    if (currentSyncType() != kSyncTypeSynchron) {
        ISynchron* project = _synchronContainer ? _synchronContainer->currentSynchronByType(kSyncTypeClone) : nullptr;
        setupDiskList(project, true);
        setupDiskList(project, false);
    }
    eventProjectPropertyChanged(11);
}

void ISynchronizeController::eventDeviceListChanged(int code)
{
    fillActiveDiskArray();
    eventProjectChanged(code);
    _synchronProperties.eventDeviceListChanged();
    if (code == 12 && _synchronContainer)
        _synchronContainer->diskWasUnmount();
}
