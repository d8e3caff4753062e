// IBackup3Processor: the end of a run (its result, the version folder, the info file).
#include "IBackup3Processor.h"
#include "IBackup3ProcessorParts.h"

#include "Paths.h"

#include "CVolumeMounter.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "QV3InfoFile.h"
#include "IDiskUtil.h"
#include "ILocation.h"
#include "IPathUtil.h"
#include "IProcController.h"
#include "QVSharedCodes.h"

#include "Clock.h"
#include "ProcessRunner.h"
#include "PropertyList.h"
#include "RootSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

using namespace backup3run;

// ---------------------------------------------------------------------------------------------
// End of a run

void IBackup3Processor::printErrorAccumulatorToLog()
{
    const qint32 s = _parser.processStatus();
    const quint64 a = _parser.processErrorAccumulator();
    const bool inImage = _backup3->useBDI();
    const auto image = _backup3->getBDI();
    if ((s & wesErrors) && inImage && (!image || image->imagePathVerified(true).isEmpty())) {
        _backup3->setBDILastWorkingState({kBDIStateImageMissing, 0.0});
        message(QStringLiteral("Backup Disk Image is unavailable."), kOptRunLogWindowNow);
        _parser.addProcessStatus(wesErrors);
    } else if (!(s & wesErrors) && (a & peaSomeFilesVanished)) {
        message(QStringLiteral("Some files vanished before they could be transferred"), kOptRunLogWindowNow);
    } else if (a & peaNoSpaceLeft) {
        message(QStringLiteral("Not enough space on Destination"), kOptRunLogWindowNow);
        if (inImage)
            _backup3->setBDILastWorkingState({kBDIStateRunOutOfSpace, 0.0});
    } else if (inImage && (a & (peaMKDIR | peaMKSTEMP | peaInputOutputError | peaErrorFileIO | peaWriteFailedOnPath
                                | peaSomeFilesNotTransferred | peaFSReadOnly))
               && _backup3->destLocation()
               && IDiskUtil::availableSpaceOnVolume(_backup3->destLocation()->getMountPoint()) < 1000000) {
        message(QStringLiteral("Not enough space in Disk Image"), kOptRunLogWindowNow);
        _backup3->setBDILastWorkingState({kBDIStateRunOutOfSpace, 0.0});
    } else if (a & (peaMKDIR | peaMKSTEMP | peaInputOutputError | peaErrorFileIO | peaWriteFailedOnPath
                    | peaSomeFilesNotTransferred | peaFSReadOnly | peaNoTargetAvailable)) {
        const QString source = _restore ? _backup3->restoreSrcFolderPathForPass(_currentPass)
                                        : _backup3->srcFolderPathForPass(_currentPass);
        const QString dest = _restore ? (_args.isEmpty() ? QString() : _args.last()) : _currentWorkFolderPath;
        if (_currentPass < _passCount && !source.isEmpty() && !fileNameExists(source)) {
            message(QStringLiteral("Source is unavailable"), kOptRunLogWindowNow);
            _parser.addProcessStatus(wesErrors);
        } else if (a & peaFSReadOnly) {
            message(QStringLiteral("Destination is Read-only file system."), kOptRunLogWindowNow);
            _parser.addProcessStatus(wesErrors);
        } else if ((a & peaNoTargetAvailable) || _destinationLost || dest.isEmpty() || !isFolder(dest)) {
            message(QStringLiteral("Destination is unavailable. Input/Output error."), kOptRunLogWindowNow);
            _parser.addProcessStatus(wesErrors);
        } else {
            if ((a == peaSomeFilesNotTransferred || a == (peaSomeFilesNotTransferred | peaSomeFilesVanished))
                && !(s & wesFatalErrors))
                _parser.setProcessStatus(wesWarnings | (s & ~qint32(wesWarnings | wesErrors)));
            message(QStringLiteral("Some files could not be transferred."), kOptRunFullLogNow);
        }
    } else if (a & peaPermissionDenied) {
        message(_backup3->isUseAdminPrivilegesForPass(-1)
                    ? QStringLiteral("Problem with coping extended attributes for some files")
                    : QStringLiteral("Problem with coping extended attributes for some files. This may be solved "
                                     "using admin access."),
                kOptRunFullLogNow);
        message(QStringLiteral("See full log for details."), kOptRunFullLogNow);
    }
    if (a & peaLinkHeldBack)
        message(QStringLiteral("Some links could not be read, and are missing: an sftp share mounted by sshfs without "
                               "the option \"no_contain_symlinks\" holds back every link whose target is absolute or "
                               "holds \"..\". Mount the share with \"-o no_contain_symlinks\", or let the program "
                               "mount it."),
                kOptRunLogWindowNow);
}

void IBackup3Processor::processFinished()
{
    // The end of a run detaches its image and may ask (a full image): a stop meanwhile only marks
    // the run, which ends once, here.
    {
        StepGuard guard(*this);
        processFinishedSteps();
    }
    // A run started again (a new or larger image) that was stopped meanwhile ends now.
    endPendingStop();
}

void IBackup3Processor::processFinishedSteps()
{
    IBackup3* project = _backup3;
    if (!project)
        return;
    project->removeExcludesTmpFileNameCustomSystem(true, true);

    if (_processFinishedByUser) {
        releaseDestination(project);
        project->setInState(0);
        project->setIndicatorPositionInZero();
        _runStatus = wesTerminateByUser;
        message(QStringLiteral("Terminated by user"), kOptRunStatusLogNow);
        tellImageLeftAttached(project);
        finishRun(ResultStopped);
        return;
    }

    const QDateTime now = platform::Clock::current().now();
    project->setIndicatorPosition(100.0);
    // A restore is no backup: the project keeps the date of its last backup run.
    if (!_restore)
        project->setLastProcessDate(now);
    bool failed = false;
    if (!_restore && !(_runStatus & (wesErrors | wesFatalErrors))) {
        const QString folder = projectFolderPath();
        const QString name = IBackup3::generateFreeArchiveFolderInFolder(now, folder);
        const QString version = platform::Paths::join(folder, name);
        // The destination may have gone since the last pass ended: its empty mount-point folder must
        // never receive a version, and a version made now must be recorded.
        if (!isDestinationVolumeStillThere() || !isFolder(_currentWorkFolderPath)) {
            message(QStringLiteral("Destination is unavailable. Input/Output error."), kOptRunLogWindowNow);
            _runStatus |= wesErrors;
            failed = true;
        } else if (QString why; !IProcController::renameItemWithAdminComment(_currentWorkFolderPath, version,
                                                                          project->isUseAdminPrivilegesForPass(-1), &why)) {
            // A project folder that only root may write is written by the run's rooted helper.
            message(QStringLiteral("Temporary folder (%1) can not be renamed to \"%2\"").arg(_currentWorkFolderPath, name),
                    kOptRunLogWindow);
            if (!why.isEmpty())
                message(why, kOptRunFullLogNow);
            _runStatus |= wesErrors;
            failed = true;
        } else {
            IPathUtil::fixOwnerForFile(version, project->isUseAdminPrivilegesForPass(-1));
            project->setLastProcessDate(now);
            project->setLastProcessFolder(name);
            QString error;
            if (!saveLastProcessData(project, false, &error)) {
                // The version is on disk but nothing lists it: the run failed (the next run, or the
                // restore sheet, lists it once the folder can be written again).
                message(QStringLiteral("The info file of the project backup folder could not be written: %1").arg(error),
                        kOptRunLogWindowNow);
                _runStatus |= wesErrors;
            }
        }
        if (!failed) {
            IBackup3Container* container = _container ? _container : IBackup3Container::shared();
            if (container)
                container->save();
        }
    }
    project->setIndicatorPositionInZero();
    // The project stays in process (its button a stop) until the run has ended: the removal of old
    // versions and the detach of its image below may wait with events running.
    // Old versions go while the image that holds them is still attached.
    if (!_restore && !(_runStatus & (wesErrors | wesFatalErrors)) && _versionRemover)
        _versionRemover(project);
    if (_runStatus & (wesErrors | wesFatalErrors))
        failed = true;

    // Nothing more is written into the project folder; its lock file must not keep the volume busy.
    // From here on the run lets go of its destination, and what it waits for may take the volume
    // away: that is no loss of a destination in use.
    const QScopedValueRollback itself(_mountingDestinationItself, true);
    _projectFolderLock.release();
    putUsersImageBack();
    if (project->useBDI()) {
        if (const auto image = project->getBDI())
            _imageLeftAttached = !image->deactivate();
    }
    // The image ran out of space: a run started by hand may go on with a new or larger image. A
    // scheduled run never waits for the question.
    if (failed && !_restore && !_scheduled && !_stopAsked && project->useBDI()
        && project->BDIlastWorkingState().code == kBDIStateRunOutOfSpace
        && project->changeTargetForBDIbyUserCreationOnly(false) && !_stopAsked) {
        // The run starts again and writes: its destination counts again.
        _mountingDestinationItself = false;
        releaseProcess();
        _backup3 = nullptr;
        processProject(project);
        return;
    }
    project->doOwnersEnableEnding();
    {
        // The unmount may wait seconds for a busy volume: the window and the run's stop go on meanwhile.
        const CVolumeMounter::LetEventsIn letEventsIn;
        project->doAutoUnmount();
    }

    const bool onlyErrorsNotified = _onlyErrorsNotified && _onlyErrorsNotified();
    const qint64 successOptions = onlyErrorsNotified ? kOptRunStatusLogNow : kOptRunStatusLogNotify;
    qint64 result = ResultSuccess;
    if (_runStatus == wesClear) {
        message(_restore ? QStringLiteral("Restore was successful") : QStringLiteral("Backup was successful"),
                successOptions);
    } else if (_runStatus & wesErrors) {
        const bool imageFull = !_restore && project->useBDI()
                               && project->BDIlastWorkingState().code == kBDIStateRunOutOfSpace;
        message(_restore ? QStringLiteral("Restoring failed.")
                         : (imageFull ? imageFullText(project) : QStringLiteral("Backup failed")),
                kOptRunStatusLogNotify);
        project->setLastProcessFailed(true);
        result = ResultFailed;
    } else if (_runStatus & wesWarnings) {
        if (_restore)
            message(QStringLiteral("Restore was successful with some warnings."), successOptions);
        else
            message(QStringLiteral("Backup was successful with some warnings"), kOptRunStatusLogNotify);
        result = ResultWarnings;
    } else {
        result = failed ? ResultFailed : ResultSuccess;
    }
    tellImageLeftAttached(project);
    finishRun(result);
}

void IBackup3Processor::releaseProcess()
{
    _groupEnd.cancel();
    if (_watcher) {
        delete _watcher;
        _watcher = nullptr;
    }
    if (_process) {
        if (!_process->isReaped())
            _process->stop(1000);
        _process.reset();
    }
}

void IBackup3Processor::finishRun(qint64 result)
{
    IBackup3* project = _backup3;
    _stopAsked = false;
    releaseProcess();
    _projectFolderLock.release();
    if (_rootSession) {
        platform::RootSession::setCurrent(nullptr);
        _rootSession.reset();
    }
    if (project) {
        // Whatever the end, a restore request is used up: a request left behind would turn the
        // project's next run into a restore.
        if (_restore) {
            project->setRestoreData({});
            project->setRestorePath(QString());
            project->setRestoreProjectFolder(QString());
        }
        project->setWorkingProcess({});
        project->setInState(0);
        project->setProcessingCodeString(QString());
    }
    _backup3 = nullptr;
    IBackup3Container* container = _container ? _container : IBackup3Container::shared();
    if (container) {
        container->setNoSendTextInfo(false);
        container->eventProcessFinished(project, int(result));
    }
    emit runFinished(result);
}

// ---------------------------------------------------------------------------------------------
// Info file

bool IBackup3Processor::saveLastProcessData(IBackup3* project, bool uuidOnly, QString* error)
{
    if (!project || project->storedProjectBackupFolder().isEmpty())
        return true;
    QString folder;
    const auto bdi = project->getBDI();
    if (project->useBDI() && bdi && bdi->isBDICurrentlyActivated())
        folder = bdi->mountedContentPath();
    else if (project->destLocation() && !project->destLocation()->getUnverifiedFullPath().isEmpty())
        folder = platform::Paths::join(project->destLocation()->getUnverifiedFullPath(), project->storedProjectBackupFolder());
    if (folder.isEmpty() || !isFolder(folder)) {
        if (uuidOnly)
            return true;
        // A version to record and no folder to record it in: the destination went away.
        if (error)
            *error = QStringLiteral("the project backup folder \"%1\" is not there").arg(folder);
        return false;
    }
    QV3InfoFile info(QV3InfoFile::infoPathInFolder(folder));
    if (info.load() == QV3InfoFile::LoadResult::Unreadable) {
        // An unreadable info file is never overwritten with a new one.
        if (error)
            *error = info.errorString();
        return false;
    }
    const QString uuid = project->UUID();
    if (!uuid.isEmpty()) {
        const QString owner = info.projectUUID();
        if (owner.isEmpty())
            info.setProjectUUID(uuid);
        else if (owner != uuid) {
            if (error)
                *error = QStringLiteral("\"%1\" belongs to another project").arg(info.path());
            return false;
        }
    }
    if (!uuidOnly) {
        if (project->lastProcessDate().isValid())
            info.setLastDate(project->lastProcessDate());
        if (!project->lastProcessFolder().isEmpty())
            info.setLastFolder(project->lastProcessFolder());
        QVariantList locations;
        for (const ILocationPtr& location : project->srcLocations()) {
            if (!location)
                continue;
            QVariantMap item = IBackup3::dictFromLocation(*location);
            const QString archive = IBackup3::topLevelItemWrapperLocation(*location);
            if (!archive.isEmpty())
                item.insert(QLatin1String(QV3InfoFile::kArchiveName), pathForPropertyList(archive));
            item.insert(QLatin1String(QV3InfoFile::kIsFolder), isFolder(location->getUnverifiedFullPath()));
            locations.append(item);
        }
        info.appendVersion(project->lastProcessDate(), project->lastProcessFolder(),
                           project->needProcessComment() ? project->processComment() : QString(), locations);
    }
    // Written as root (and handed to the user) where only root may write the project folder.
    const bool admin = project->isUseAdminPrivilegesForPass(-1);
    if (!info.save([admin](const QString& path, const QByteArray& bytes, QString* why) {
            return IProcController::writeFileAtomicallyWithAdminComment(path, bytes, admin, why);
        })) {
        if (error)
            *error = info.errorString();
        return false;
    }
    const QString path = info.path();
    IPathUtil::fixOwnerForFile(path, admin);
    return true;
}

bool IBackup3Processor::isFullProjectFolderCorrectForBackup(const QString& folder, IBackup3* project)
{
    const QString path = platform::Paths::join(folder, QLatin1String(cnsQV3InfoFileName));
    QVariantMap dict;
    if (!QFileInfo::exists(path) || !platform::PropertyList::readDictionary(path, &dict) || dict.isEmpty())
        return true;
    if (dict.value(QStringLiteral("ProjectUUID")).toString() == project->UUID() && !project->UUID().isEmpty())
        return true;
    QString target = platform::Paths::join(folder, QStringLiteral("~qv3info.plist"));
    for (qint64 n = 1; QFileInfo::exists(target); ++n)
        target = platform::Paths::join(folder, QStringLiteral("~qv3info%1.plist").arg(n));
    if (IProcController::renameItemWithAdminComment(path, target, project->isUseAdminPrivilegesForPass(-1))) {
        IPathUtil::fixOwnerForFile(target, project->isUseAdminPrivilegesForPass(-1));
        return true;
    }
    message(QStringLiteral("Unable to create project file \"qv3Info.plist\". The folder already contains a file with "
                           "the same name, which is being used by another program or in Read-only mode."),
            kOptRunLogWindow);
    return false;
}
