/*
 * Drives the restore sheet: finds the versions of a project or of an external backup folder, shows
 * the chosen version as a tree and starts the restore. Opening searches for the project folder and
 * fills the version rows; choosing a row sets the archive fields, from which reloadContentData()
 * rebuilds the tree; restoreButton() collects the items, asks for consent and hands the project
 * over for processing. A null _backup means an external restore, whose temporary project is made
 * only when the restore is confirmed. Mounting and unmounting let events in, so _backup is read
 * again afterwards.
 */
#include "IB3RestoreController.h"

#include "CBFileNameCodec.h"
#include "CVolumeMounter.h"

#include "IBackup3Container.h"
#include "IBackup3Controller.h"
#include "IBackup3Processor.h"
#include "ICommon.h"
#include "IDiskImageToolRunner.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVMessageTables.h"
#include "QVOpenQuestions.h"
#include "QVSharedCodes.h"

#include "platform/FileLock.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Puts the value in place of each "%@" in a copy of the format; a format without the mark comes
// back unchanged. "Device: %@" with "Disk" gives "Device: Disk".
QString filled(const QString& format, const QString& value)
{
    QString text = format;
    return text.replace(QLatin1String("%@"), value);
}

QString lastComponent(const QString& path)
{
    // Trailing slashes would give an empty file name: "/Volumes/Data/" is cut to "/Volumes/Data"
    // and gives "Data". The root "/" is kept by the length test and comes back as itself.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString name = QFileInfo(trimmed).fileName();
    return name.isEmpty() ? trimmed : name;
}

// A text of a stored location: "-" stands for none.
QString storedText(const QVariant& value)
{
    // A name that is not UTF-8 is kept as the data of its bytes.
    const QString text = value.typeId() == QMetaType::QByteArray ? pathFromPropertyList(value) : value.toString();
    // Both a missing key and the stored mark for none come out empty, so the callers need just
    // isEmpty().
    return text == QLatin1String(cnsB3EmptyValue) ? QString() : text;
}

// How many newer files a restore would replace: "at least" when some folders could not be read.
QString newerCount(const IBackup3::RestoreOverwrites& found)
{
    // With 3 newer files found and a folder that could not be read, the text is "at least 3".
    const QString count = QString::number(found.newerFiles);
    return found.complete ? count : filled(QVLocalized("at least %@"), count);
}

} // namespace

// The tree calls back into newItem() for the nodes it makes, through a captured this, so the tree
// must not be used beyond the controller's life.
IB3RestoreController::IB3RestoreController(IBackup3Controller* pane)
    : _pane(pane)
    , _contentTree([this](const QString& fullPath, const QString& storedPath, IQV3FileSystemItem* parent) {
        return newItem(fullPath, storedPath, parent);
    })
{
}

IB3RestoreController::~IB3RestoreController() = default;

QString IB3RestoreController::externalRestoreProjectName() const
{
    return _externalRestoreProjectName.isEmpty() ? QVLocalized("Temporary project") : _externalRestoreProjectName;
}

// ---------------------------------------------------------------------------------------------
// Opening

bool IB3RestoreController::showRestoreDetailsScheetForBackup(IBackup3* project)
{
    IBackup3PaneView* view = _pane ? _pane->view() : nullptr;
    // Drops the location kept by an earlier opening; otherwise a failure or cancel of this one
    // would put that old location back as the destination.
    if (project)
        project->setOriginalBDILocation(nullptr);
    _backup = project;
    if (!project) {
        // The project of an earlier external restore is done with once its run has ended.
        if (_externalProject && !_externalProject->isInProcess())
            _externalProject.reset();
    }
    _selectedItems.clear();
    _shareMountedForSheet = false;
    // A project restores to where its items came from unless told otherwise. An external backup
    // starts with a chosen folder, since its stored places may belong to another computer.
    _restoreTarget = project ? kTargetOriginal : kTargetFolder;
    _externalAsAdmin = false;

    if (project) {
        if (project->processingCodeString().isEmpty())
            project->setProcessingCodeString(QVProcessingCodeString());
        // The project counts as busy from here on, so the failure paths below have to set it back
        // to idle before they return false.
        project->setInProcessOperation(true, kB3OperationRestore);
        project->processMessageOptionsSender(QStringLiteral("Restoring has started"), kOptRunStatusLogNow, project);
        if (!findAndPrepareRestoreData()) {
            unmountShareMountedForSheet();
            // Its mount and unmount let events in: the project may have gone meanwhile.
            if (_backup != project)
                return false;
            // The last image state tells why the search failed: stopped means that the user gave
            // up, which is just logged; retrieved means that the image was opened but gave no
            // usable version, which is reported as a failure and closes the image.
            const qint32 state = project->BDIlastWorkingState().code;
            if (state == kBDIStateStopped) {
                project->processMessageOptionsSender(QStringLiteral("Terminated"), kOptRunStatusLogNow, project);
            } else if (state == kBDIStateRetrieved) {
                project->processMessageOptionsSender(QStringLiteral("Retrieval of information from disk image has failed"),
                                                     kOptRunLogWindowNow, project);
                project->processMessageOptionsSender(QStringLiteral("Restoring failed"), kOptRunStatusLogNow, project);
                project->closeBDI();
            }
            // The search may have replaced the destination by a folder the user chose; the project
            // gets its own one back.
            if (project->originalBDILocation())
                project->setDestLocation(project->originalBDILocation());
            project->setInProcessOperation(false, kB3OperationIdle);
            return false;
        }
    }
    // For a project this reads again the folder that the search ended in. For an external restore
    // nothing in this call sets the path, so it has to be set beforehand; with an empty one the
    // fill fails, as there is no project to ask for its info file.
    if (!fillBackupArchives(_projectFolderPath)) {
        if (view)
            view->runAlert(QVLocalized("Restore"), QVLocalized("Files for restore not found"), {QVLocalized("Close")});
        // May let events in, hence the comparison of _backup with the project before the project
        // is used again.
        unmountShareMountedForSheet();
        // The project must not stay waiting for a restore that never comes.
        if (project && _backup == project)
            project->setInProcessOperation(false, kB3OperationIdle);
        return false;
    }
    changeBackupArchive(_selectedVersion);
    _windowTitle = project ? filled(QVLocalized("Project Restore: %@"), project->name())
                           : filled(QVLocalized("Restore from External Backup: %@"), externalRestoreProjectName());
    reloadContentData();
    // Set before the view is called, so that whatever opening the sheet triggers already finds it
    // marked visible.
    _sheetVisible = true;
    if (view)
        view->openRestoreSheet();
    return true;
}

// Lets the user point to the folder that holds the backup. The answer is false without a view or
// on cancel, and chosen is then left untouched.
bool IB3RestoreController::askForBackupFolder(const ILocationPtr& tested, QString* chosen)
{
    IBackup3PaneView* view = _pane ? _pane->view() : nullptr;
    if (!view)
        return false;
    IBackup3OpenPanelRequest request;
    const auto bdi = _backup ? _backup->getBDI() : nullptr;
    const QString imageName = bdi ? bdi->fileName() : QString();
    if (_backup && _backup->useBDI()) {
        request.prompt = QVLocalized("Choose folder with backup disk image \"%@\"").replace(QLatin1String("%@"), imageName);
        request.fileTypes = QStringList{QStringLiteral("sparsebundle")};
        // Wants the folder around the image, not the image itself: for an image "a.sparsebundle",
        // choosing "/Volumes/B" passes if "/Volumes/B/a.sparsebundle" is a folder. An empty text
        // means accepted. The name is captured by value, so the check does not depend on this
        // function's variables.
        request.validator = [imageName](const QStringList& paths) {
            if (paths.size() == 1 && QFileInfo(paths.first() + QLatin1Char('/') + imageName).isDir())
                return QString();
            return QVLocalized("The selected folder does not contain the desired disk image.");
        };
    } else {
        request.prompt = QVLocalized("Choose backup location");
    }
    request.buttonTitle = QVLocalized("Choose");
    request.startPath = tested ? tested->getUnverifiedFullPath() : QString();
    request.directories = true;
    request.files = false;
    const QStringList paths = view->choosePaths(request);
    if (paths.isEmpty()) {
        // Makes a cancel here look like a stop to the opening code, which then logs a termination
        // and not a failed retrieval.
        _backup->setBDILastWorkingState(BDIWorkingState{kBDIStateStopped, 0});
        return false;
    }
    *chosen = paths.first();
    return !chosen->isEmpty();
}

bool IB3RestoreController::mountDestinationShare()
{
    // A share that does not answer keeps its mount long: the window goes on meanwhile, and a quit
    // closes the wait as the user's Cancel.
    {
        // Both objects act for the length of this block, so the mount runs under them and the
        // checks below do not.
        const CVolumeMounter::LetEventsIn letEventsIn;
        const IDiskImageToolRunner::QuitEndsWait quitEndsWait;
        if (IBackup3* project = _backup.data()) {
            const ILocationPtr destination = project->destLocation();
            // The flag is compared before and after the mount: a share that already carried it was
            // mounted by someone else for a run, and closing the sheet must not unmount it. Only a
            // change from unset to set makes the sheet responsible.
            const bool flaggedBefore = destination && destination->isFlag(IBackup3::kLocationFlagMountedForRun);
            project->mountDestinationShareForRestore();
            if (destination && !flaggedBefore && destination->isFlag(IBackup3::kLocationFlagMountedForRun))
                _shareMountedForSheet = true;
        }
    }
    // Looked up afresh, because the project may have been removed while events ran during the
    // mount.
    IBackup3* project = _backup.data();
    if (!project)
        return false;
    if (QVOpenQuestions::isClosing()) {
        project->processMessageOptionsSender(QStringLiteral("Terminated by user"), kOptRunStatusLogNow, project);
        return false;
    }
    return true;
}

void IB3RestoreController::unmountShareMountedForSheet()
{
    if (!_shareMountedForSheet)
        return;
    // Cleared before the wait: an event let in below that comes here again finds nothing left to
    // unmount.
    _shareMountedForSheet = false;
    // The unmount may wait seconds for a busy share: the window goes on meanwhile.
    const CVolumeMounter::LetEventsIn letEventsIn;
    if (IBackup3* project = _backup.data())
        project->unmountDestinationMountedForRun();
}

// Searches until a version that can be restored is found or the user gives up. A pass tries the
// present place, then asks; "Try again" and a newly chosen place lead to the next pass. True means
// that the version rows are filled and at least one of them is enabled.
bool IB3RestoreController::findAndPrepareRestoreData()
{
    IBackup3* project = _backup.data();
    IBackup3PaneView* view = _pane ? _pane->view() : nullptr;
    if (!project)
        return false;
    // Set once the user has picked a folder. Later passes then skip the mount, the device check
    // and the project's own info file, which all concern the old place, and go straight to the
    // question if the new place fails too.
    bool locationChanged = false;
    QString lastTried;
    for (;;) {
        if (project->useBDI()) {
            // An image that is already open is used as it is; openBDI() is called only for one
            // that is not.
            if (project->isBDICurrentlyActivated() || project->openBDI()) {
                const auto bdi = project->getBDI();
                const bool filled = bdi && fillBackupArchives(bdi->mountedContentPath());
                // Recorded whether or not versions were found, and returned without another
                // question: the image could be read, so a false answer here means that its content
                // is no use for a restore.
                project->setBDILastWorkingState(BDIWorkingState{kBDIStateRetrieved, 0});
                return filled;
            }
            if (project->BDIlastWorkingState().code == kBDIStateStopped)
                return false;
        }
        ILocationPtr tested = project->destLocation();
        const auto bdi = project->getBDI();
        // With an image that has a mounted path, the place to test is that path and not the
        // destination. As tested then is no longer the project's destination, the share is not
        // mounted for it below.
        if (project->useBDI() && bdi && !bdi->mountedContentPath().isEmpty()) {
            tested = ILocation::create();
            tested->setupWithPath(bdi->mountedContentPath());
        }
        bool changeLocation = false;
        if (!locationChanged && tested && tested == project->destLocation() && !mountDestinationShare())
            return false;
        // The volume table as it is now, not what the location remembered when the list was read
        // (at start-up the table may not have been filled yet; "Try again" follows a mount).
        if (!locationChanged && tested && !tested->isActiveForce()) {
            const QString text = QStringList{QVLocalized("External device with your backup is not found."),
                                             filled(QVLocalized("Device: %@"), tested->getDisplayName()), QString(),
                                             QVLocalized("Please mount the device and try again, or choose new location "
                                                         "with your backup.")}
                                     .join(QLatin1Char('\n'));
            // The answer is the position of the button: 0 cancels, 1 changes the location, 2 tries
            // again. Without a view it is -1, which takes the same way out as Cancel.
            const int answer = view ? view->runAlert(QVLocalized("Restore warning"), text,
                                                     {QVLocalized("Cancel"), QVLocalized("Change location"),
                                                      QVLocalized("Try again")})
                                    : -1;
            QVLog(QStringLiteral("alertRes %ld"), qint64(answer));
            if (answer == 2)
                continue;
            if (answer != 1) {
                project->processMessageOptionsSender(QStringLiteral("Terminated by user"), kOptRunStatusLogNow, project);
                return false;
            }
            // The user has already asked for another place, so the second question below is
            // skipped and the folder panel comes next.
            changeLocation = true;
        }
        if (!changeLocation && !locationChanged) {
            // An empty folder makes the fill use the info file that the project itself remembers.
            if (fillBackupArchives(QString()))
                return true;
            // Needed only for the message below. If the project knows no info file, the path is
            // put together from the tested place and the project's folder name, as in "/Volumes/B"
            // and "P" giving "/Volumes/B/P"; otherwise it is the folder of the info file.
            lastTried = project->QV3InfoPath().isEmpty() && tested
                            ? tested->getUnverifiedFullPath() + QLatin1Char('/') + project->projectBackupFolder()
                            : QFileInfo(project->QV3InfoPath()).path();
        }
        if (!changeLocation) {
            const QString imageName = bdi ? bdi->fileName() : QString();
            const QString text = project->useBDI()
                                     ? QStringLiteral("%1\n\n%2").arg(QVLocalized("This project backup is not found, backup "
                                                                                  "disk image name:"),
                                                                      imageName)
                                     : QStringLiteral("%1\n\n%2").arg(QVLocalized("This project backup is not found (see "
                                                                                  "path to backup location below)."),
                                                                      lastTried);
            const int answer = view ? view->runAlert(QVLocalized("Restore warning"), text,
                                                     {QVLocalized("Cancel"), QVLocalized("Change location")})
                                    : -1;
            if (answer != 1) {
                // Read by the opening code as the user's stop, so it is logged as terminated.
                project->setBDILastWorkingState(BDIWorkingState{kBDIStateStopped, 0});
                return false;
            }
        }
        QString chosen;
        if (!askForBackupFolder(tested, &chosen))
            return false;
        if (project->useBDI()) {
            // Kept at the first change only. If the user picks two wrong folders in turn, the
            // original destination is still the one that comes back, and not the first wrong
            // folder.
            if (project->destLocation() && !project->originalBDILocation())
                project->setOriginalBDILocation(ILocation::createCopy(*project->destLocation()));
            ILocationPtr place = ILocation::create();
            place->setupWithPath(chosen);
            project->setDestLocation(place);
            locationChanged = true;
            // Back to the top, where openBDI() tries the image with the new destination.
            continue;
        }
        // The user may pick the project's folder or the one around it: for "/Volumes/B" and a
        // project folder "P", first "/Volumes/B" is tried and then "/Volumes/B/P".
        if (fillBackupArchives(chosen)
            || fillBackupArchives(chosen + QLatin1Char('/') + project->projectBackupFolder()))
            return true;
        lastTried = chosen + QLatin1Char('/') + project->projectBackupFolder();
        locationChanged = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Versions

bool IB3RestoreController::fillBackupArchives(const QString& folder)
{
    // The two hooks enclose the whole refill, and the second runs on failure too, so a listener
    // that started a reset can finish it.
    call(_versionHooks.willChange);
    const bool found = fillVersionItems(folder);
    call(_versionHooks.changed);
    return found;
}

// Adds versions that lie in the project folder but are missing from its info file. True means that
// at least one was added, so the caller has to read the file again.
bool IB3RestoreController::listUnlistedVersions(const QString& projectFolder)
{
    // Only while no backup run writes into the folder (it lists its own version at its end).
    platform::FileLock lock;
    // When the lock is not obtained the info file stays as it is, and the versions it already
    // lists are shown.
    if (lock.lock(IBackup3Processor::projectFolderLockPath(projectFolder), platform::FileLock::Mode::Exclusive)
        != platform::FileLock::Result::Locked)
        return false;
    // An external restore has no project, so it passes an empty identifier and no source
    // locations.
    const QV3InfoFile::Listing listing = QV3InfoFile::addUnlistedVersions(
        projectFolder, _backup ? _backup->UUID() : QString(), _backup ? _backup->srcLocations() : QList<ILocationPtr>());
    if (!listing.error.isEmpty())
        QVLogWindowOutText(QStringLiteral("The info file in \"%1\" does not list every version and cannot be completed: %2")
                  .arg(projectFolder, listing.error));
    return listing.added > 0;
}

// Rebuilds the version rows from the given folder or, if that is empty, from the project's info
// file. It also remembers the project folder, on which all later paths are built. The answer is
// true only if some row can be restored.
bool IB3RestoreController::fillVersionItems(const QString& folder)
{
    _versionItems.clear();
    _versions.clear();
    _selectedVersion = -1;
    QV3InfoFile::RestoreVersions found;
    if (!folder.isEmpty()) {
        _projectFolderPath = folder;
        found = QV3InfoFile::restoreVersionsInProjectFolder(folder);
    } else {
        if (!_backup || _backup->QV3InfoPath().isEmpty())
            return false;
        _projectFolderPath = QFileInfo(_backup->QV3InfoPath()).path();
        found = QV3InfoFile::restoreVersionsForProject(*_backup);
    }
    // Done after a successful first read only, so a folder without a readable info file is not
    // written to. The second read picks up what was added.
    if (found.readable && listUnlistedVersions(_projectFolderPath))
        found = QV3InfoFile::restoreVersionsInProjectFolder(_projectFolderPath);
    if (!found.readable)
        return false;
    if (found.versions.isEmpty()) {
        // The placeholder row is enabled but carries the tag -1, which no restore accepts:
        // hasSelectedArchive() rejects it, and changing to it empties the archive fields and the
        // tree.
        _versionItems.append({QVLocalized("Not found"), -1, true});
        _selectedVersion = 0;
        _restoreButtonEnabled = false;
        changeBackupArchive(0);
        return false;
    }
    _versions = found.versions;
    bool anyEnabled = false;
    // Goes backwards, so versions listed as A, B, C become the rows C, B, A.
    for (qsizetype i = _versions.size() - 1; i >= 0; --i) {
        const QV3InfoVersion& version = _versions.at(i);
        VersionItem item;
        item.title = ICommon::generalStringFromDateTime(version.date);
        if (!version.processComment.isEmpty())
            item.title += QLatin1Char(' ') + version.processComment;
        // Rows and versions run in opposite orders, so the row keeps the version's own index for
        // finding it again.
        item.tag = version.index;
        // A version whose name fails the check or whose folder is missing still gets a row, but
        // one that cannot be chosen.
        item.enabled = version.nameIsSafe && version.existsOnDisk;
        _versionItems.append(item);
        // The first enabled row becomes the choice. If C is missing on disk and B is there, the
        // selection is row 1.
        if (item.enabled && !anyEnabled) {
            anyEnabled = true;
            _selectedVersion = _versionItems.size() - 1;
            setCurrentArchiveData(item.tag);
        }
    }
    _restoreButtonEnabled = true;
    // With no enabled row the position is still -1, which clears the archive fields and leaves an
    // empty tree.
    changeBackupArchive(_selectedVersion);
    return anyEnabled;
}

// Finds the version by its tag and takes over its folder, date and source locations. The fields
// are emptied first, so an unknown tag, such as the -1 passed on purpose, means that no version is
// chosen.
void IB3RestoreController::setCurrentArchiveData(qint64 tag)
{
    _archiveFolder.clear();
    _archiveDate = QDateTime();
    _archiveLocations.clear();
    for (const QV3InfoVersion& version : std::as_const(_versions)) {
        if (version.index != tag)
            continue;
        // Only a checked version folder becomes a path.
        if (!version.nameIsSafe || !version.existsOnDisk)
            return;
        _archiveFolder = version.folder;
        _archiveDate = version.date;
        _archiveLocations = version.locations;
        return;
    }
}

// Takes a row of the version list, not a version's tag. A position outside the list or on a
// disabled row clears the archive fields, and the reload then shows no content.
void IB3RestoreController::changeBackupArchive(qsizetype position)
{
    if (position >= 0 && position < _versionItems.size() && _versionItems.at(position).enabled) {
        _selectedVersion = position;
        setCurrentArchiveData(_versionItems.at(position).tag);
    } else {
        setCurrentArchiveData(-1);
    }
    reloadContentData();
}

// ---------------------------------------------------------------------------------------------
// Content

std::unique_ptr<IQV3FileSystemItem> IB3RestoreController::newItem(const QString& fullPath, const QString& storedPath,
                                                                   IQV3FileSystemItem* parent) const
{
    // The item is made even if nothing is at the path; the mark set from this value is what later
    // lets a selected row count as restorable.
    bool exists = false;
    auto item = IQV3FileSystemItem::itemForPath(fullPath, storedPath, parent, &exists);
    if (exists)
        item->addAttr(IQV3FileSystemItem::kExists);
    // Below a folder included whole nothing is excluded: the list need not be asked.
    if (parent && parent->hasAttr(IQV3FileSystemItem::kIncluded) && !parent->hasAttr(IQV3FileSystemItem::kPartly)) {
        item->addAttr(IQV3FileSystemItem::kIncluded);
    } else if (!_backup || !_backup->isPathInExcludePathList(fullPath)) {
        item->addAttr(IQV3FileSystemItem::kIncluded);
        // Included itself but with something excluded below it: its children then fail the
        // shortcut above and are checked against the list one by one.
        if (_backup && _backup->isPathChildInExcludePathList(fullPath))
            item->addAttr(IQV3FileSystemItem::kPartly);
    }
    // No location by default. The top-level rows get theirs afterwards, and rows below are traced
    // to their top-level row when the restore items are made.
    item->setBackup3LocationTag(-1);
    return item;
}

// Makes one top-level row per source location of the chosen version. Without a chosen version the
// tree stays empty; locations without a usable name are passed over.
void IB3RestoreController::fillSrcVolumesLayerFolderContent()
{
    _contentTree.clear();
    if (_archiveFolder.isEmpty())
        return;
    for (qsizetype index = 0; index < _archiveLocations.size(); ++index) {
        const QVariantMap location = _archiveLocations.at(index).toMap();
        const QString archiveName = pathFromPropertyList(location.value(QLatin1String(QV3InfoFile::kArchiveName)));
        if (archiveName.isEmpty())
            continue;
        // Every name read from the destination is checked before it becomes a path.
        const QString wrapper = QV3InfoFile::wrapperFolderPath(_projectFolderPath, _archiveFolder, archiveName);
        // An empty path is the answer for a name that did not pass the check, so that source is
        // left out of the tree.
        if (wrapper.isEmpty())
            continue;
        const QString mountPoint = storedText(location.value(QLatin1String(cnsB3MountPoint)));
        const QString below = storedText(location.value(QLatin1String(cnsB3PathFromMountPoint)));
        // A whole startup volume lies directly in its wrapper folder. Other sources lie one level
        // deeper, in an entry named like the wrapper without its last suffix: "Docs.abc" leads to
        // "Docs.abc/Docs", and "a.b.c" to "a.b.c/a.b".
        const QString path = mountPoint == QLatin1String("/") && below.isEmpty()
                                 ? wrapper
                                 : wrapper + QLatin1Char('/') + QFileInfo(wrapper).completeBaseName();
        auto item = newItem(path, path, nullptr);
        // Named as the source list of the main window names it: the last component of its place; a
        // whole volume by its mount point, the startup volume by the volume's name.
        QString displayName;
        // "Users/Shared/Docs" gives "Docs"; a whole volume at "/Volumes/Data" gives "Data".
        if (!below.isEmpty())
            displayName = lastComponent(below);
        else if (!mountPoint.isEmpty() && mountPoint != QLatin1String("/"))
            displayName = lastComponent(mountPoint);
        else
            displayName = lastComponent(storedText(location.value(QLatin1String(cnsB3DisplayName))));
        item->setDisplayName(displayName);
        // This is the position in the stored list, which can be higher than the row number when
        // earlier entries were passed over.
        item->setBackup3Index(index);
        // The link back to the stored dictionary: restoreItems() looks up the original place of a
        // row by this tag.
        item->setBackup3LocationTag(location.value(QLatin1String(cnsB3Tag)).toLongLong());
        _contentTree.appendTopLevel(std::move(item));
    }
}

QList<IQV3FileSystemItem*> IB3RestoreController::topLevelItems() const
{
    return _contentTree.topLevelItems();
}

qsizetype IB3RestoreController::numberOfChildrenOfItem(IQV3FileSystemItem* item)
{
    // While the application closes, folders appear empty, so a view that still asks does not set
    // off more reading.
    if (g_appClosing.load())
        return 0;
    return _contentTree.numberOfChildrenOfItem(item);
}

IQV3FileSystemItem* IB3RestoreController::childOfItem(qsizetype index, IQV3FileSystemItem* item)
{
    return _contentTree.childOfItem(index, item);
}

// Rebuilds the tree for the present archive fields, between the two hooks that tell the model to
// reset.
void IB3RestoreController::reloadContentData()
{
    call(_contentHooks.willChange);
    // The selection holds plain pointers to nodes of the tree, so it has to be empty before the
    // tree is cleared.
    _selectedItems.clear();
    IBackup3Container* list = _pane ? _pane->backup3Container() : nullptr;
    // Set before the rows are made, so that the new content is filtered with the present list;
    // without a container nothing is hidden by pattern.
    _contentTree.setHiddenPatterns(list ? list->defaultHiddensList() : QStringList());
    fillSrcVolumesLayerFolderContent();
    // Comes after the fill, because restoring everything is allowed only for a tree that is not
    // empty.
    validateControls();
    call(_contentHooks.changed);
}

void IB3RestoreController::setSelectedItems(const QList<IQV3FileSystemItem*>& items)
{
    // The nodes stay the tree's property, and these pointers hold until the next reload, which
    // clears them.
    _selectedItems = items;
    validateControls();
}

// The tag test rules out the "Not found" row, which is enabled like a real version.
bool IB3RestoreController::hasSelectedArchive() const
{
    return _selectedVersion >= 0 && _selectedVersion < _versionItems.size() && _versionItems.at(_selectedVersion).enabled
           && _versionItems.at(_selectedVersion).tag != -1;
}

bool IB3RestoreController::hasSelectedArchiveItems() const
{
    // One existing item is enough to allow the restore of a selection; the others need not exist.
    for (IQV3FileSystemItem* item : _selectedItems)
        if (!item->pathValue().isEmpty() && item->hasAttr(IQV3FileSystemItem::kExists))
            return true;
    return false;
}

void IB3RestoreController::validateControls()
{
    const bool archive = hasSelectedArchive();
    _restoreSelectedEnabled = archive && hasSelectedArchiveItems();
    _restoreAllEnabled = archive && !_contentTree.isEmpty();
}

// The first location with the tag wins; an empty map means that none has it.
QVariantMap IB3RestoreController::srcLocationDictByTag(qint64 tag) const
{
    for (const QVariant& value : _archiveLocations) {
        const QVariantMap dict = value.toMap();
        if (dict.value(QLatin1String(cnsB3Tag)).toLongLong() == tag)
            return dict;
    }
    return QVariantMap();
}

// ---------------------------------------------------------------------------------------------
// Starting

QList<IBackup3RestoreItem> IB3RestoreController::restoreItems(bool selection) const
{
    QList<IBackup3RestoreItem> items;
    // Without a selection the top-level rows stand for the whole version, as each of them covers
    // everything below it.
    const QList<IQV3FileSystemItem*> rows = selection ? _selectedItems : topLevelItems();
    for (IQV3FileSystemItem* row : rows) {
        qint64 level = 0;
        // Only top-level rows carry a location tag, so a deeper row gets its source through its
        // topmost parent, and its depth comes along.
        IQV3FileSystemItem* top = row->topLevelParentItemAndLevelNumber(&level);
        const QVariantMap dict = srcLocationDictByTag(top->backup3LocationTag());
        IBackup3RestoreItem item;
        item.archivePath = row->path();
        // Without a stored dictionary the item has no original place; the question for external
        // backups then says that no place is known.
        if (!dict.isEmpty())
            item.srcLocation = IBackup3::locationFromDict(dict);
        // The stored flag describes the source that the row belongs to and has precedence, for
        // rows below it as well. The row's own attribute is used when the version did not store
        // the flag.
        item.isFolder = dict.contains(QLatin1String(QV3InfoFile::kIsFolder))
                            ? dict.value(QLatin1String(QV3InfoFile::kIsFolder)).toBool()
                            : row->hasAttr(IQV3FileSystemItem::kFolder);
        if (selection)
            item.itemLevelNumber = level;
        items.append(item);
    }
    return items;
}

// Lists where the items of an external backup would go and asks for consent. Without a view nobody
// can agree, so the answer is no, unlike in confirmReplacingNewerFiles().
bool IB3RestoreController::confirmExternalTargets(const QList<IBackup3RestoreItem>& items, const QString& targetFolder)
{
    IBackup3PaneView* view = _pane ? _pane->view() : nullptr;
    if (!view)
        return false;
    QStringList lines{QVLocalized("This backup may come from another project or another computer. The items will be "
                                  "restored to:")};
    // A chosen folder takes everything and needs one line; otherwise the original place of each
    // item is listed.
    if (!targetFolder.isEmpty()) {
        lines.append(targetFolder);
    } else {
        for (const IBackup3RestoreItem& item : items) {
            const QString target = item.srcLocation ? item.srcLocation->getUnverifiedFullPath() : QString();
            lines.append(target.isEmpty() ? QVLocalized("(no place known: choose a folder)") : target);
        }
    }
    // What it would put over files changed there since the version.
    IBackup3 probe;
    // A throwaway project carries the target and the items for the count, as the temporary project
    // is made only after the consent.
    probe.setRestorePath(targetFolder);
    probe.setRestoreData(items);
    const IBackup3::RestoreOverwrites found = probe.restoreNewerTargetFiles();
    if (found.newerFiles > 0) {
        lines.append(QString());
        lines.append((found.newerFiles == 1 ? QVLocalized("%1 file there is newer than in the version and will be replaced.")
                                            : QVLocalized("%1 files there are newer than in the version and will be replaced."))
                         .arg(newerCount(found)));
    }
    lines.append(QString());
    lines.append(_externalAsAdmin ? QVLocalized("The restore runs with administrator rights.")
                                  : QVLocalized("The restore runs without administrator rights."));
    // Position 1 is the restore button, so any other answer counts as a refusal.
    return view->runAlert(QVLocalized("Restore from External Backup"), lines.join(QLatin1Char('\n')),
                          {QVLocalized("Cancel"), QVLocalized("Restore")})
           == 1;
}

// Asks before newer files are replaced. True means go ahead, also when there is no project or
// nobody to ask.
bool IB3RestoreController::confirmReplacingNewerFiles(bool selection, const QString& targetFolder)
{
    IBackup3* project = _backup.data();
    IBackup3PaneView* view = _pane ? _pane->view() : nullptr;
    if (!project || !view)
        return true;
    // The project is borrowed for the count: path and items are set, read and cleared again, so
    // that a cancel leaves no trace of them. startRestore() sets them anew.
    project->setRestorePath(targetFolder);
    project->setRestoreData(restoreItems(selection));
    const IBackup3::RestoreOverwrites found = project->restoreNewerTargetFiles();
    project->setRestoreData({});
    project->setRestorePath(QString());
    // A count of 0 is final only if every folder could be read; otherwise the user is asked
    // although no newer file was found.
    if (found.newerFiles == 0 && found.complete)
        return true;
    const QString date = ICommon::generalStringFromDateTime(_archiveDate);
    // An empty target stands for the places the items came from.
    const bool original = targetFolder.isEmpty();
    // Folders that only the administrator may read are not looked into: what is there is unknown.
    QString newer;
    // The text depends on two things: whether newer files were found or merely cannot be ruled
    // out, and whether the target is the original place or a chosen folder. Where several values
    // are filled in, one arg() call takes them all, so a folder name that contains "%1" is not
    // mistaken for a mark.
    if (found.newerFiles == 0 && original)
        newer = QVLocalized("Some folders of the version could not be read: files there where the items came from may "
                            "be newer than in the version of %1 and would be replaced by the older files of the version.")
                    .arg(date);
    else if (found.newerFiles == 0)
        newer = QVLocalized("Some folders of the version could not be read: files in \"%2\" may be newer than in the "
                            "version of %1 and would be replaced by the older files of the version.")
                    .arg(date, targetFolder);
    else if (original)
        newer = (found.newerFiles == 1 ? QVLocalized("%1 file where the items came from is newer than in the version of "
                                                     "%2 and will be replaced by the older file of the version.")
                                       : QVLocalized("%1 files where the items came from are newer than in the version "
                                                     "of %2 and will be replaced by the older files of the version."))
                    .arg(newerCount(found), date);
    else
        newer = (found.newerFiles == 1 ? QVLocalized("%1 file in \"%3\" is newer than in the version of %2 and will be "
                                                     "replaced by the older file of the version.")
                                       : QVLocalized("%1 files in \"%3\" are newer than in the version of %2 and will "
                                                     "be replaced by the older files of the version."))
                    .arg(newerCount(found), date, targetFolder);
    // The singular needs an exact count: one file found in an incomplete search reads "at least
    // 1", and the closing sentence then speaks of "them".
    const bool one = found.newerFiles == 1 && found.complete;
    const QString keep = original ? (one ? QVLocalized("To keep it, cancel and restore into a folder you choose.")
                                         : QVLocalized("To keep them, cancel and restore into a folder you choose."))
                                  : (one ? QVLocalized("To keep it, cancel and choose another folder.")
                                         : QVLocalized("To keep them, cancel and choose another folder."));
    const QString text = QStringList{newer, QString(), keep}.join(QLatin1Char('\n'));
    return view->runAlert(QVLocalized("Newer files will be replaced"), text,
                          {QVLocalized("Cancel"), QVLocalized("Replace")})
           == 1;
}

void IB3RestoreController::endSheet()
{
    _sheetVisible = false;
}

// Takes the project out of the restore: not in process, idle, image closed, destination put back.
// Does nothing for an external restore that has no project yet.
void IB3RestoreController::leaveRestoreState(const QString& message)
{
    IBackup3* project = _backup.data();
    if (!project)
        return;
    project->setInProcessOperation(false, kB3OperationRestore);
    project->setInState(kB3OperationIdle);
    if (!message.isEmpty())
        project->processMessageOptionsSender(message, kOptRunStatusLogNow, project);
    // Closed before the destination is put back, while the project still names the place where the
    // image was opened.
    project->closeBDI();
    if (project->originalBDILocation())
        project->setDestLocation(project->originalBDILocation());
}

// Hands the items to the project and queues it. _backup has to be set by now; for an external
// restore restoreButton() has put the temporary project there.
void IB3RestoreController::startRestore(bool selection, const QString& targetFolder)
{
    IBackup3* project = _backup.data();
    if (!project)
        return;
    const QList<IBackup3RestoreItem> items = restoreItems(selection);
    if (items.isEmpty() || (selection && _selectedItems.isEmpty())) {
        project->sendTextInfoTypeTargetSender(QStringLiteral("Files for restore not found"), 3, tpLog, project);
        return;
    }
    // The restore's end unmounts the share now.
    _shareMountedForSheet = false;
    // Target, items and project folder have to be in place before processBackup3() below, which
    // gets nothing but the project.
    project->setRestorePath(targetFolder);
    project->setRestoreData(items);
    // The engine takes nothing from outside the versions of the folder shown here.
    project->setRestoreProjectFolder(_projectFolderPath);
    if (_pane) {
        // The place offered afterwards as the result is the chosen folder or, without one, where
        // the first item came from; it is empty if that is unknown.
        const ILocationPtr first = items.first().srcLocation;
        _pane->setERWResultPath(!targetFolder.isEmpty() ? targetFolder
                                                        : (first ? first->getUnverifiedFullPath() : QString()));
    }
    if (IBackup3Container* list = _pane ? _pane->backup3Container() : IBackup3Container::shared())
        list->processBackup3(project);
}

// Handles the sheet's buttons. Until all questions are answered a return leaves the sheet open and
// starts nothing; after that the sheet ends and the restore begins.
void IB3RestoreController::restoreButton(int tag)
{
    IBackup3PaneView* view = _pane ? _pane->view() : nullptr;
    // The share is given back here because no restore follows that would do it at its end.
    if (tag == kButtonCancel) {
        endSheet();
        unmountShareMountedForSheet();
        leaveRestoreState(QStringLiteral("Terminated by user"));
        return;
    }
    if (tag != kButtonEverything && tag != kButtonSelection)
        return;
    const bool selection = tag == kButtonSelection;
    // Worked out once at the start: _backup is set to the temporary project further down, after
    // which the two cases could no longer be told apart.
    const bool external = !_backup;

    QString targetFolder;
    if (_restoreTarget == kTargetFolder) {
        IBackup3OpenPanelRequest request;
        request.prompt = QVLocalized("Choose folder to restore the backup to");
        request.buttonTitle = QVLocalized("Choose");
        request.canCreateFolder = true;
        request.recentFolderSlot = 1;
        request.directories = true;
        request.files = false;
        const QStringList paths = view ? view->choosePaths(request) : QStringList();
        // Cancelled: the sheet stays open.
        if (paths.isEmpty() || paths.first().isEmpty())
            return;
        targetFolder = paths.first();
        m_LastRestoreTargetFolder = targetFolder;
    }
    if (external) {
        // The temporary project of an earlier restore lives until its run has ended.
        if (_externalProject && _externalProject->isInProcess()) {
            if (view)
                view->runAlert(QVLocalized("Restore"), QVLocalized("Another restore from an external backup is running."),
                               {QVLocalized("OK")});
            return;
        }
        // Ask before anything is made: where the items of a foreign backup would go.
        if (!confirmExternalTargets(restoreItems(selection), targetFolder))
            return;
        _externalProject = std::make_unique<IBackup3>();
        _externalProject->setName(externalRestoreProjectName());
        _externalProject->setUUID(_pane ? _pane->generateUUID() : QString());
        _externalProject->setExternalRestoreFlag();
        // A new project asks for administrator rights; a foreign backup gets them only when asked for.
        _externalProject->setUseAdminPrivileges(_externalAsAdmin);
        // From here on an external restore goes the same way as that of a project, since
        // startRestore() knows only _backup.
        _backup = _externalProject.get();
        if (_pane) {
            // The result window is made ready before it is shown below, with "Stop" on its button
            // while the restore runs.
            _pane->setERWPrompt(QVLocalized("Restoring") + QStringLiteral("..."));
            _pane->setERWStatus(QString());
            _pane->setERWOkButtonLabel(QVLocalized("Stop"));
            _pane->hideERWButtons();
        }
    } else {
        // Files changed after the version are not rolled back without a word, where the items came
        // from or in the chosen folder: a person is asked first (Cancel keeps the sheet open); a
        // restore without anyone at the window goes ahead.
        if (view && !confirmReplacingNewerFiles(selection, targetFolder))
            return;
        if (_pane)
            _pane->validateWindowHeader();
    }
    // Ended only now, so that a cancel in one of the panels or questions above returns the user to
    // the sheet with the selection intact.
    endSheet();
    if (external && _pane) {
        if (view)
            view->showLogWindow();
        _pane->externalRestoreWindowShow();
    }
    startRestore(selection, targetFolder);
}
