#include "IBackup3Processor.h"
#include "IBackup3ProcessorParts.h"

#include "Paths.h"

#include "IBackupCutUtil.h"
#include "IDiskImage.h"
#include "ICommon.h"

#include "CVolumeMounter.h"
#include "IBackup3.h"
#include "IBackup3VolumeTable.h"
#include "IDiskImage.h"
#include "IAuthorizer.h"
#include "ICommon.h"
#include "QVFormat.h"
#include "ILocation.h"
#include "IPathUtil.h"
#include "IProcController.h"
#include "QVSharedCodes.h"

#include "Bundle.h"
#include "RootSession.h"
#include "ProcessWatcher.h"
#include "platform/MountPoints.h"
#include "platform/NetworkMounts/NetworkMounts.h"

#include "platform/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

#include <unistd.h>

using namespace backup3run;

IBackup3Processor::IBackup3Processor(QObject* parent)
    : QObject(parent)
    , _toolPath(testToolPath())
{
    _parser.setSink([this](const QString& text, qint64 options) { message(text, options); });
    // Old versions go by the project's rule once a run has made its version.
    // A removal that failed is told, and the run ends with warnings: its own version is whole.
    // The removal lets events in: a stop that comes meanwhile ends it after the folder it deletes.
    _versionRemover = [this](IBackup3* project) {
        if (!IBackupCutUtil::shared().cutBackup(project, _runStatus, [this] { return _stopAsked; }))
            _runStatus |= wesWarnings;
    };
    _controlTimer.setInterval(500);
    connect(&_controlTimer, &QTimer::timeout, this, &IBackup3Processor::controlTimerEvent);
    _controlTimer.start();
}

IBackup3Processor::~IBackup3Processor()
{
    if (_process) {
        delete _watcher;
        _watcher = nullptr;
        _process->stop(1000);
    }
}

QString IBackup3Processor::testToolPath()
{
    const QString path = platform::Bundle::main().pathForResource(QStringLiteral("rsync3"));
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return QString();
    return path;
}

void IBackup3Processor::setControlInterval(int milliseconds)
{
    _controlTimer.setInterval(milliseconds);
}

void IBackup3Processor::message(const QString& text, qint64 options)
{
    if (_backup3)
        _backup3->processMessageOptionsSender(text, options, _backup3);
}

bool IBackup3Processor::useAdmin() const
{
    return _backup3 && _backup3->isUseAdminPrivilegesForPass(-1) && geteuid() != 0;
}

// ---------------------------------------------------------------------------------------------
// Start of a run

bool IBackup3Processor::startProcessForBackup3(IBackup3* project, bool scheduled)
{
    if (!project || isProcessActive())
        return false;
    project->setProcessingBySchedule(scheduled);
    return processProject(project);
}

bool IBackup3Processor::processProject(IBackup3* project)
{
    if (!project || isProcessActive())
        return false;
    // Every step up to the first pass may wait with events running: a stop, a quit or a sleep that
    // comes meanwhile only marks the run (the step checks it once it returns).
    bool started = false;
    {
        StepGuard guard(*this);
        started = prepareAndStart(project);
    }
    endPendingStop();
    return started;
}

void IBackup3Processor::endPendingStop()
{
    // A stop asked while the first pass was being started ends the run now that nothing waits.
    if (_stopAsked && _backup3 && _stepDepth == 0)
        terminateProcess();
}

bool IBackup3Processor::endIfStopAsked()
{
    if (!_stopAsked || !_backup3)
        return false;
    failBeforePass(true);
    return true;
}

bool IBackup3Processor::prepareAndStart(IBackup3* project)
{
    _backup3 = project;
    _stopAsked = false;
    _imageLeftAttached = false;
    _restore = project->needRestore() || !project->restoreData().isEmpty();
    _scheduled = project->isProcessingBySchedule();
    _processFinishedByUser = false;
    _destinationLost = false;
    _usersImageAsRoot.clear();
    _preProcessStatus = wesClear;
    _runStatus = wesClear;
    _srcIndexes.clear();
    _currentWorkFolderPath.clear();
    _destVolume = {};
    _loopCount = 0;
    _parser.setRestore(_restore);
    project->setInState(1);
    project->setLastProcessFailed(false);

    if (!canWork()) {
        message(QStringLiteral("Tool RSYNC not found"), kOptRunLogWindowNow);
        failBeforePass(false);
        return false;
    }
    // A run with administrator rights by a user who is not root does its file operations in one rooted
    // helper: one authentication for the run, not one per operation.
    if (useAdmin()) {
        _rootSession = IProcController::openRootSession();
        platform::RootSession::setCurrent(_rootSession);
    }
    // Locations answer from the table of mounted volumes: it must show what is mounted now.
    refreshVolumeTable();

    if (!_restore) {
        // A password window cancelled in an earlier run tells nothing of this one.
        if (project->BDIlastWorkingState().code == kBDIStateNoPassword)
            project->setBDILastWorkingState(BDIWorkingState());
        const bool sources = prepareSrcLocations();
        if (endIfStopAsked())
            return false;
        if (!sources) {
            project->doOwnersEnablePepare();
            failPreparation();
            return false;
        }
        const bool prepared = prepareDestBackupFolders(project);
        project->doOwnersEnablePepare();
        if (endIfStopAsked())
            return false;
        if (!prepared) {
            failPreparation();
            return false;
        }
        project->printStartStatisticToLog();
        _passCount = project->srcLocations().size();
        _currentPass = 0;
        while (_currentPass < _passCount && !_srcIndexes.contains(_currentPass))
            ++_currentPass;
        if (_currentPass >= _passCount) {
            failBeforePass(false);
            return false;
        }
        if (!clearExcessTopLevelItemFolderIfOldTemporaryWorkFolder()) {
            failBeforePass(false);
            return false;
        }
    } else {
        project->printStartStatisticToLog();
        _passCount = project->restoreData().size();
        _currentPass = 0;
        const bool prepared = _passCount != 0 && prepareRestoreItems();
        if (endIfStopAsked())
            return false;
        if (!prepared) {
            failBeforePass(false);
            return false;
        }
    }
    if (endIfStopAsked())
        return false;

    project->setInState(12);
    message(QStringLiteral("Processing \"%1\"...").arg(passName(_currentPass)), kOptRunStatusLogNow);
    if (!_restore && !createTopLevelItemFolder(_currentPass)) {
        _parser.addProcessErrorAccumulator(peaMKDIR);
        failBeforePass(false);
        return false;
    }
    _loopCount = 1;
    if (!startTask()) {
        failBeforePass(_processFinishedByUser);
        return false;
    }
    return true;
}

void IBackup3Processor::failBeforePass(bool stopped)
{
    IBackup3* project = _backup3;
    if (!project)
        return;
    if (stopped) {
        message(QStringLiteral("Terminated by user"), kOptRunStatusLogNotify);
    } else {
        message(_restore ? QStringLiteral("Restoration failed.") : QStringLiteral("Backup failed."),
                kOptRunStatusLogNotify);
        if (!_restore)
            project->setLastProcessFailed(true);
    }
    project->setIndicatorPositionInZero();
    project->setMainButtonState(kB3ButtonReady);
    _runStatus = wesTerminateByUser;
    releaseDestination(project);
    tellImageLeftAttached(project);
    finishRun(stopped ? ResultStopped : ResultFailed);
}

void IBackup3Processor::failPreparation()
{
    IBackup3* project = _backup3;
    // The image is detached first: the volume that holds it cannot be unmounted while it is attached.
    releaseDestination(project);
    // No password for the image: the user chose not to go on, which is no failure to be notified of.
    const qint32 imageState = project->useBDI() ? project->BDIlastWorkingState().code : 0;
    const bool cancelled = imageState == kBDIStateNoPassword;
    if (cancelled)
        message(QStringLiteral("Terminated by user"), kOptRunStatusLogNow);
    else if (imageState == kBDIStateImageFull || imageState == kBDIStateMayEnlarge)
        message(imageFullText(project), kOptRunStatusLogNotify);
    else if (g_startedByLauncher.load() && IProcController::lastProcessResult() == kLastProcessResultNoRights)
        // Nobody was there to give the password: the status line and the notification say which
        // preference lets the next unattended run have it.
        message(QStringLiteral("Backup failed: it needs administrator rights, and no password is kept for runs "
                               "without the main window. Turn on \"%1\" in the Preferences.")
                    .arg(QVLocalized(cnsAdminInfoSaveToKeychainTitle)),
                kOptRunStatusLogNotify);
    else
        message(QStringLiteral("Backup failed."), kOptRunStatusLogNotify);
    tellImageLeftAttached(project);
    // A question the user cancelled is no failure: the project's row keeps its last run.
    if (cancelled) {
        finishRun(ResultStopped);
        return;
    }
    project->setLastProcessFailed(true);
    finishRun(ResultFailed);
}

QString IBackup3Processor::imageFullText(IBackup3* project) const
{
    const auto image = project ? project->getBDI() : nullptr;
    const double gb = image ? image->sizeLimitInGB() : 0;
    const QString name = image ? image->fileName() : QString();
    if (gb <= 0)
        return QStringLiteral("Backup failed: the disk image \"%1\" is full").arg(name);
    return QStringLiteral("Backup failed: the disk image \"%1\" is full (its size is %2)")
        .arg(name, ICommon::spaceToString(gb * 1e9));
}

void IBackup3Processor::tellImageLeftAttached(IBackup3* project)
{
    // Only what the detach itself answered counts: the volume table learns of a detach a moment later.
    // The detach has logged and notified it; the status line shows it again over the run's result.
    const auto image = project && project->useBDI() ? project->getBDI() : nullptr;
    if (image && _imageLeftAttached)
        message(IDiskImage::stillAttachedText(image->fileName(), image->mountedContentPath()), kOptStatusNow);
}

bool IBackup3Processor::attachUsersImageAgainAsRoot(const QVariantMap& image)
{
    const QString name = QFileInfo(image.value(QStringLiteral("image-path")).toString()).fileName();
    message(QStringLiteral("Attaching disk image \"%1\" with administrator rights...").arg(name), kOptRunStatusLogNow);
    QString failure;
    const bool reattached = IDiskImage::reattachUsersImageAsRoot(image, &failure);
    // The mount changed under the locations (the user's went, root's or the user's again came):
    // they answer from the table, which the mount monitor updates only a moment later.
    refreshVolumeTable();
    if (reattached) {
        _usersImageAsRoot = image;
        return true;
    }
    message(QStringLiteral("The disk image \"%1\" was attached without administrator rights, so %2 with "
                           "administrator rights cannot %3, and it could not be attached again with them: %4.")
                .arg(name, _restore ? QStringLiteral("a restore") : QStringLiteral("a backup"),
                     _restore ? QStringLiteral("read it") : QStringLiteral("write into it"), failure),
            kOptRunLogWindowNow);
    message(image.value(QStringLiteral("image-encrypted")).toBool()
                ? QStringLiteral("Eject the disk image and choose \"Encrypted disk image\" as the destination of the "
                                 "project in its properties: the project then makes an image of its own and attaches "
                                 "it with administrator rights.")
                : (_restore ? QStringLiteral("Eject the disk image, attach it again and start the restore again.")
                            : QStringLiteral("Eject the disk image, attach it again and start the backup again.")),
            kOptRunLogWindowNow);
    return false;
}

void IBackup3Processor::putUsersImageBack()
{
    if (_usersImageAsRoot.isEmpty())
        return;
    const QVariantMap image = _usersImageAsRoot;
    _usersImageAsRoot.clear();
    const QString name = QFileInfo(image.value(QStringLiteral("image-path")).toString()).fileName();
    QString why;
    const bool givenBack = IDiskImage::putUsersImageBack(image, &why);
    // Whatever the give-back did to the mount, the locations answer from the table at once: a restore
    // asked right after the run's end finds the user's mount again.
    refreshVolumeTable();
    if (!givenBack)
        message(QStringLiteral("The disk image \"%1\" could not be given back as it was attached before the run: %2.")
                    .arg(name, why),
                kOptRunStatusLogNow);
}

void IBackup3Processor::refreshVolumeTable()
{
    (_volumeTable ? *_volumeTable : IBackup3VolumeTable::shared()).refresh();
}

void IBackup3Processor::releaseDestination(IBackup3* project)
{
    // An open lock file keeps its volume busy: it goes before the image or the volume is released.
    const QScopedValueRollback itself(_mountingDestinationItself, true);
    _projectFolderLock.release();
    putUsersImageBack();
    if (!project)
        return;
    if (project->useBDI()) {
        if (const auto image = project->getBDI())
            _imageLeftAttached = !image->deactivate();
    }
    project->doOwnersEnableEnding();
    // The unmount may wait seconds for a busy volume: the window and the run's stop go on meanwhile.
    const CVolumeMounter::LetEventsIn letEventsIn;
    project->doAutoUnmount();
}

bool IBackup3Processor::prepareSrcLocations()
{
    if (!_backup3 || _backup3->srcLocations().isEmpty())
        return false;
    if (_backup3->isFullAutomount()) {
        // A share that does not answer keeps its mount long: the window and the run's stop go on.
        const CVolumeMounter::LetEventsIn letEventsIn;
        _backup3->doAutomount();
    }
    return _backup3->testSrcLocationsPreProcessStatus(&_srcIndexes, &_preProcessStatus);
}

QString IBackup3Processor::passName(qint64 pass) const
{
    ILocationPtr location;
    if (_restore) {
        const auto data = _backup3->restoreData();
        if (pass >= 0 && pass < data.size())
            location = data.at(pass).srcLocation;
    } else {
        location = _backup3->sourceLocationForPass(pass);
    }
    if (!location)
        return QString();
    const QString below = location->getPathFromMountPoint();
    if (!below.isEmpty())
        return QFileInfo(below).fileName();
    return location->getDisplayName();
}

// ---------------------------------------------------------------------------------------------
// Destination

IBackup3DestinationCheck& IBackup3Processor::destinationCheck() const
{
    return _destinationCheck ? *_destinationCheck : IBackup3DestinationCheck::shared();
}

bool IBackup3Processor::isExpectedDestinationVolume(IBackup3* project, const QString& root,
                                                   IBackup3DestinationCheck::Volume* volume, QString* why) const
{
    const ILocationPtr location = project->destLocation();
    IBackup3DestinationCheck::Volume mount;
    if (destinationCheck().expectedVolume(location.get(), root, true, &mount, why)
        != IBackup3DestinationCheck::Match::Expected)
        return false;
    *volume = mount;
    return true;
}

bool IBackup3Processor::isDestinationVolumeStillThere() const
{
    if (_destVolume.mountPoint.isEmpty())
        return true;
    return destinationCheck().isStillMounted(_destVolume);
}

QString IBackup3Processor::projectFolderPath() const
{
    if (!_currentWorkFolderPath.isEmpty())
        return QFileInfo(_currentWorkFolderPath).path();
    return QString();
}

bool IBackup3Processor::prepareDestBackupFolders(IBackup3* project)
{
    // Root has the rights already: the folder work runs in this process, not as a tool per step.
    const bool admin = project->isUseAdminPrivilegesForPass(-1) && geteuid() != 0;
    ILocationPtr location = project->destLocation();
    QString root = location ? location->getUnverifiedFullPath() : QString();

    // A project without a destination folder: the user who started it may choose one now; a run
    // started by the schedule or a mount has nobody to ask.
    const bool noLocation = !location
                            || (location->getDeviceType() == ldtNone && location->getVolumeUUID().isEmpty()
                                && root.isEmpty());
    if ((noLocation || root.isEmpty()) && !_scheduled && _prompter) {
        ILocationPtr chosen = noLocation ? ILocation::create() : ILocation::createCopy(*location);
        if (!_prompter->chooseDestPathByUser(project, chosen) || chosen->isEmpty()) {
            message(QStringLiteral("Destination folder has not been chosen"), kOptRunLogWindow);
            return false;
        }
        project->setDestLocation(chosen);
        location = chosen;
        root = location->getUnverifiedFullPath();
    }
    const QString displayName = location ? location->getDisplayName() : QString();

    // The destination must be the expected mounted volume: an empty mount-point folder must never
    // fill the system disk. A run started by the user may wait for it; a scheduled one never does.
    QString why;
    while (root.isEmpty() || !isFolder(root)
           || !isExpectedDestinationVolume(project, root, &_destVolume, &why)) {
        if (_scheduled || !_prompter || !_prompter->waitForDestination(project)) {
            message(QStringLiteral("Destination volume \"%1\" is not active").arg(displayName), kOptRunLogWindow);
            if (!why.isEmpty())
                message(why, kOptRunLogWindowNow);
            return false;
        }
        why.clear();
        if (location)
            root = location->getUnverifiedFullPath();
    }

    // The volume of a disk image that the user attached (one made with "Create Disk Image...") is
    // closed to root: a run with administrator rights attaches it again as root, at the same place.
    if (admin && !project->useBDI()) {
        const QVariantMap image = IDiskImage::usersAttachedImageAt(_destVolume.mountPoint);
        if (!image.isEmpty()) {
            bool reattached = false;
            bool expected = false;
            {
                const QScopedValueRollback itself(_mountingDestinationItself, true);
                reattached = attachUsersImageAgainAsRoot(image);
                // A new mount: the volume is checked again.
                expected = reattached && isFolder(root)
                           && isExpectedDestinationVolume(project, root, &_destVolume, &why);
            }
            if (!reattached)
                return false;
            if (!expected) {
                message(QStringLiteral("Destination volume \"%1\" is not active").arg(displayName), kOptRunLogWindow);
                if (!why.isEmpty())
                    message(why, kOptRunLogWindowNow);
                return false;
            }
        }
    }

    if (admin && !areMountsOpenToRoot(project, root))
        return false;

    // A project that writes into a disk image attaches it now (made on its first run); its content
    // folder is the project folder. The image code reports why when it cannot.
    if (project->useBDI()) {
        if (!project->isBDICurrentlyActivated() && !project->openBDI())
            return false;
        const auto bdi = project->getBDI();
        root = bdi ? bdi->mountedContentPath() : QString();
        if (root.isEmpty() || !isFolder(root)) {
            message(QStringLiteral("Backup Disk Image is unavailable."), kOptRunLogWindowNow);
            return false;
        }
    }
    const bool inImage = project->useBDI();
    QString comment;
    _hardLinkTest = IProcController::isFolderSupportHardLinksWithAdminComment(root, admin, &comment);
    if (!_hardLinkTest && admin && IProcController::lastProcessResult() == kLastProcessResultNoRights)
        return false;
    // Without rights a copy records what it cannot set in user attributes; where the destination
    // cannot keep them (an sftp share) rsync would keep a link as a plain file, marked by nothing.
    const bool userAttributes = IPathUtil::isFolderSupportUserAttributes(root);
    project->setDestKeepsUserAttributes(admin || userAttributes);
    // What the destination keeps is what it did just now, whatever its file system is called (an
    // ext4 image the user attached shows as a FUSE mount). Root's copy needs more than user
    // attributes: with the rights a native file system or the project's image counts as well.
    project->setDestKeepsHardLinksAndAttributes(
        _hardLinkTest, userAttributes
                           || (admin && (inImage || IRsyncOptionsProject::isNativeFileSystemType(IProject::fileSystemTypeForPath(root)))));

    QString projectFolder;
    if (inImage) {
        // The image is the project's own: its content root is the project folder, claimed (or taken
        // over from another project) through the info file like any project folder.
        project->setProjectBackupFolder(project->fileName());
        projectFolder = root;
        if (!claimProjectFolder(project, projectFolder) || !isFullProjectFolderCorrectForBackup(projectFolder, project))
            return false;
        if (!QFileInfo::exists(platform::Paths::join(projectFolder, QLatin1String(cnsQV3InfoFileName)))) {
            project->clearLastProcessData();
            if (!saveLastProcessData(project, true))
                return false;
        }
    } else {
        const ProjectFolderChoice choice = project->chooseProjectBackupFolderInRoot(root);
        project->setProjectBackupFolder(choice.folderName);
        projectFolder = choice.path;
        if (choice.blocked && !choice.report.isEmpty())
            message(choice.report, kOptRunLogWindowNow);
        // The run holds the folder before it reads or changes anything in it.
        if (!choice.exists && !IProcController::makeDirWithAdminComment(projectFolder, admin, &comment)) {
            message(QStringLiteral("Backup project folder \"%1\" creation error").arg(projectFolder), kOptRunLogWindow);
            if (!comment.isEmpty())
                message(comment, kOptRunLogWindowNow);
            return false;
        }
        if (!claimProjectFolder(project, projectFolder))
            return false;
        if (!choice.exists || !isFullProjectFolderCorrectForBackup(projectFolder, project)) {
            project->clearLastProcessData();
            if (!saveLastProcessData(project, true))
                return false;
        }
    }
    if (!project->lastProcessFolder().isEmpty() && !isFolder(platform::Paths::join(projectFolder, project->lastProcessFolder())))
        project->clearLastProcessData();

    const QString work = platform::Paths::join(projectFolder, QLatin1String(cnsQV3ProcessTemporaryFolder));
    if (!isFolder(work) && !IProcController::makeDirWithAdminComment(work, admin, &comment)) {
        message(QStringLiteral("Backup Work Folder \"%1\" creation error").arg(work), kOptRunLogWindow);
        if (!comment.isEmpty())
            message(comment, kOptRunLogWindowNow);
        return false;
    }
    _currentWorkFolderPath = work;
    return true;
}

bool IBackup3Processor::areMountsOpenToRoot(IBackup3* project, const QString& root)
{
    struct Place {
        QString path;
        QString name;
        bool destination;
    };
    QList<Place> places{{root, project->destLocation() ? project->destLocation()->getDisplayName() : QString(), true}};
    const QList<ILocationPtr> sources = project->srcLocations();
    for (qint64 pass = 0; pass < sources.size(); ++pass) {
        const ILocationPtr& source = sources.at(pass);
        if (source && _srcIndexes.contains(pass))
            places.append({source->getUnverifiedFullPath(), source->getDisplayName(), false});
    }
    for (const Place& place : places) {
        if (place.path.isEmpty() || platform::MountPoints::rootCanEnter(place.path))
            continue;
        message(QStringLiteral("The volume \"%1\" was mounted without access for administrator rights, so a %2 "
                               "with administrator rights cannot %3 it.")
                    .arg(place.name, _restore ? QStringLiteral("restore") : QStringLiteral("backup"),
                         place.destination && !_restore ? QStringLiteral("write into") : QStringLiteral("read")),
                kOptRunLogWindowNow);
        message(platform::MountPoints::fuseAllowsOthers()
                    ? QStringLiteral("Unmount it, mount it again with the program (the mount button of the project's "
                                     "destination, or automatic mounting before the backup), which gives administrator "
                                     "rights access to it, and start again.")
                    : QStringLiteral("Add the line \"user_allow_other\" to /etc/fuse.conf (as root) so that it can be "
                                     "mounted with access for administrator rights, unmount it and start again, or "
                                     "turn off \"Run with administrator rights\" in the project's properties."),
                kOptRunLogWindowNow);
        return false;
    }
    return true;
}

bool IBackup3Processor::clearExcessTopLevelItemFolderIfOldTemporaryWorkFolder()
{
    if (_currentWorkFolderPath.isEmpty() || !_backup3)
        return true;
    QDir work(_currentWorkFolderPath);
    // By their bytes: a top-level item's name need not be UTF-8, and must still match its own.
    const QStringList entries = fileNamesInFolder(_currentWorkFolderPath);
    QStringList wanted;
    for (qint64 pass = 0; pass < _passCount; ++pass)
        if (_srcIndexes.contains(pass))
            wanted.append(QFileInfo(_backup3->destFolderPathForPassWorkFolderPath(pass, _currentWorkFolderPath)).fileName());
    // What an interrupted run of an administrator project left holds root's files: it goes as root.
    // Anything that stays would end up in the next version, so the run ends before it copies.
    const bool admin = useAdmin();
    for (const QString& name : entries) {
        if (wanted.removeOne(name))
            continue;
        const QString path = work.filePath(name);
        QString comment;
        if (!IProcController::removeTreeWithAdminComment(path, admin, &comment)) {
            message(QStringLiteral("Backup Work Folder item \"%1\" cannot be removed").arg(path), kOptRunLogWindow);
            if (!comment.isEmpty())
                message(comment, kOptRunLogWindowNow);
            return false;
        }
    }
    return true;
}

bool IBackup3Processor::createTopLevelItemFolder(qint64 pass)
{
    const QString path = _backup3->destFolderPathForPassWorkFolderPath(pass, _currentWorkFolderPath);
    if (path.isEmpty())
        return false;
    if (isFolder(path))
        return true;
    // By its bytes, as the name of the source's item is.
    if (platform::FileAccess::makeFolder(path, 0777)) {
        IPathUtil::fixOwnerForFile(path, _backup3->isUseAdminPrivilegesForPass(-1));
        return true;
    }
    message(QStringLiteral("Backup Top Level Item folder \"%1\" creation error").arg(path), kOptRunLogWindow);
    return false;
}
