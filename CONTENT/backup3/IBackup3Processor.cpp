#include "IBackup3Processor.h"

#include "Paths.h"

#include "IBackupCutUtil.h"

#include "IBackup3.h"
#include "IBackup3Container.h"
#include "QV3InfoFile.h"
#include "IAuthorizer.h"
#include "IDiskUtil.h"
#include "IVolumeBase.h"
#include "ILocation.h"
#include "IPathUtil.h"
#include "IProcController.h"
#include "QVSharedCodes.h"

#include "AtomicFile.h"
#include "Bundle.h"
#include "Clock.h"
#include "MountTable.h"
#include "ProcessRunner.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace {

constexpr qint64 kOptTextLogNow = 18241;
constexpr qint64 kOptTextStatusLogNow = 18273;
constexpr qint64 kOptTextNotify = 51041;
constexpr qint64 kOptTextFullLog = 1921;
constexpr qint64 kOptTextFullLogNow = 18305;
constexpr qint64 kOptWorkMessage = 1857;
constexpr qint64 kNotificationBit = 32768;

const char* const kWorkFolderName = "QV3ProcessTemporaryFolder";
const char* const kInfoFileName = "qv3info.plist";

bool isFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// A wrapper folder name ("<name>.wrp<tag>").
bool isWrapperName(const QString& name)
{
    static const QRegularExpression wrapper(QStringLiteral("\\.wrp-?\\d+$"));
    return wrapper.match(name).hasMatch();
}

} // namespace

IBackup3Processor::IBackup3Processor(QObject* parent)
    : QObject(parent)
    , _toolPath(testToolPath())
{
    _parser.setSink([this](const QString& text, qint64 options) { message(text, options); });
    // Old versions go by the project's rule once a run has made its version.
    _versionRemover = [this](IBackup3* project) { IBackupCutUtil::shared().cutBackup(project, _runStatus); };
    _volumeTableRefresher = [] { IVolumeBase::shared().fill(); };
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
    _backup3 = project;
    _restore = project->needRestore() || !project->restoreData().isEmpty();
    _scheduled = project->isProcessingBySchedule();
    _processFinishedByUser = false;
    _destinationLost = false;
    _preProcessStatus = wesClear;
    _runStatus = wesClear;
    _srcIndexes.clear();
    _currentWorkFolderPath.clear();
    _destMountPoint.clear();
    _destMountId = -1;
    _loopCount = 0;
    _parser.setRestore(_restore);
    project->setInState(1);
    project->setLastProcessFailed(false);

    if (!canWork()) {
        message(QStringLiteral("Tool RSYNC not found"), kOptTextLogNow);
        failBeforePass(false);
        return false;
    }
    // Locations answer from the table of mounted volumes: it must show what is mounted now.
    if (_volumeTableRefresher)
        _volumeTableRefresher();

    if (!_restore) {
        if (!prepareSrcLocations()) {
            project->doOwnersEnablePepare();
            failPreparation();
            return false;
        }
        const bool prepared = prepareDestBackupFolders(project);
        project->doOwnersEnablePepare();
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
        clearExcessTopLevelItemFolderIfOldTemporaryWorkFolder();
    } else {
        project->printStartStatisticToLog();
        _passCount = project->restoreData().size();
        _currentPass = 0;
        if (_passCount == 0) {
            failBeforePass(false);
            return false;
        }
    }

    project->setInState(12);
    message(QStringLiteral("Processing \"%1\"...").arg(passName(_currentPass)), kOptTextStatusLogNow);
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
        message(QStringLiteral("Terminated by user"), kOptTextNotify);
    } else {
        message(_restore ? QStringLiteral("Restoration failed.") : QStringLiteral("Backup failed."), kOptTextNotify);
        if (!_restore)
            project->setLastProcessFailed(true);
    }
    project->setIndicatorPositionInZero();
    project->setMainButtonState(kB3ButtonReady);
    _runStatus = wesTerminateByUser;
    releaseDestination(project);
    finishRun(stopped ? ResultStopped : ResultFailed);
}

void IBackup3Processor::failPreparation()
{
    IBackup3* project = _backup3;
    // The image is detached first: the volume that holds it cannot be unmounted while it is attached.
    releaseDestination(project);
    if (g_startedByLauncher.load() && IProcController::lastProcessResult() == 6)
        message(QStringLiteral("The process requires admin access (use the program Preference to set the "
                               "corresponding option)"),
                kOptTextLogNow);
    // No password for the image: the user chose not to go on, which is no failure to be notified of.
    if (project->useBDI() && project->BDIlastWorkingState().code == kBDIStateNoPassword)
        message(QStringLiteral("Terminated by user"), kOptTextStatusLogNow);
    else
        message(QStringLiteral("Backup failed."), kOptTextNotify);
    project->setLastProcessFailed(true);
    finishRun(ResultFailed);
}

void IBackup3Processor::releaseDestination(IBackup3* project)
{
    // An open lock file keeps its volume busy: it goes before the image or the volume is released.
    _projectFolderLock.release();
    if (!project)
        return;
    if (project->useBDI()) {
        if (const auto image = project->getBDI())
            image->deactivate();
    }
    project->doOwnersEnableEnding();
    project->doAutoUnmount();
}

bool IBackup3Processor::prepareSrcLocations()
{
    if (!_backup3 || _backup3->srcLocations().isEmpty())
        return false;
    if (_backup3->isFullAutomount())
        _backup3->doAutomount();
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

bool IBackup3Processor::isExpectedDestinationVolume(IBackup3* project, const QString& root, QString* mountPoint,
                                                   int* mountId, QString* why)
{
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    if (!table.load(options)) {
        *why = QStringLiteral("the table of mounted volumes cannot be read");
        return false;
    }
    const auto mount = table.findContaining(root);
    if (!mount) {
        *why = QStringLiteral("no mounted volume holds \"%1\"").arg(root);
        return false;
    }
    const ILocationPtr location = project->destLocation();
    const QString expectedPoint = location ? location->getMountPoint() : QString();
    if (!expectedPoint.isEmpty() && QDir::cleanPath(expectedPoint) != QDir::cleanPath(mount->mountPoint)) {
        *why = QStringLiteral("\"%1\" is not mounted (the folder belongs to \"%2\")").arg(expectedPoint, mount->mountPoint);
        return false;
    }
    const QString expectedUuid = location ? location->getVolumeUUID() : QString();
    if (!expectedUuid.isEmpty() && !mount->uuid.isEmpty()
        && expectedUuid.compare(mount->uuid, Qt::CaseInsensitive) != 0) {
        *why = QStringLiteral("the volume at \"%1\" is not the expected one").arg(mount->mountPoint);
        return false;
    }
    *mountPoint = mount->mountPoint;
    *mountId = mount->mountId;
    return true;
}

bool IBackup3Processor::isDestinationVolumeStillThere() const
{
    if (_destMountPoint.isEmpty())
        return true;
    platform::MountTable table;
    platform::MountReadOptions options;
    options.sizes = false;
    options.devices = false;
    if (!table.load(options))
        return true; // an unreadable table is no proof that the volume went
    const auto mount = table.findById(_destMountId);
    return mount && mount->mountPoint == _destMountPoint;
}

QString IBackup3Processor::projectFolderPath() const
{
    if (!_currentWorkFolderPath.isEmpty())
        return QFileInfo(_currentWorkFolderPath).path();
    return QString();
}

bool IBackup3Processor::prepareDestBackupFolders(IBackup3* project)
{
    const bool admin = project->isUseAdminPrivilegesForPass(-1);
    const ILocationPtr location = project->destLocation();
    QString root = location ? location->getUnverifiedFullPath() : QString();
    const QString displayName = location ? location->getDisplayName() : QString();

    // The destination must be the expected mounted volume: an empty mount-point folder must never
    // fill the system disk. A run started by the user may wait for it; a scheduled one never does.
    QString why;
    while (root.isEmpty() || !isFolder(root)
           || !isExpectedDestinationVolume(project, root, &_destMountPoint, &_destMountId, &why)) {
        if (_scheduled || !_prompter || !_prompter->waitForDestination(project)) {
            message(QStringLiteral("Destination volume \"%1\" is not active").arg(displayName), kOptWorkMessage);
            if (!why.isEmpty())
                message(why, kOptTextLogNow);
            return false;
        }
        why.clear();
        if (location)
            root = location->getUnverifiedFullPath();
    }

    // A project that writes into a disk image attaches it now (made on its first run); its content
    // folder is the project folder. The image code reports why when it cannot.
    if (project->useBDI()) {
        if (!project->isBDICurrentlyActivated() && !project->openBDI())
            return false;
        const auto bdi = project->getBDI();
        root = bdi ? bdi->mountedContentPath() : QString();
        if (root.isEmpty() || !isFolder(root)) {
            message(QStringLiteral("Backup Disk Image is unavailable."), kOptTextLogNow);
            return false;
        }
    }
    const bool inImage = project->useBDI();
    QString comment;
    _hardLinkTest = IProcController::isFolderSupportHardLinksWithAdminComment(root, admin, &comment);
    if (!_hardLinkTest && admin && IProcController::lastProcessResult() == 6)
        return false;

    QString projectFolder;
    if (inImage) {
        // The image is the project's own: its content root is the project folder, claimed (or taken
        // over from another project) through the info file like any project folder.
        project->setProjectBackupFolder(project->fileName());
        projectFolder = root;
        if (!claimProjectFolder(project, projectFolder) || !isFullProjectFolderCorrectForBackup(projectFolder, project))
            return false;
        if (!QFileInfo::exists(platform::Paths::join(projectFolder, QLatin1String(kInfoFileName)))) {
            project->clearLastProcessData();
            if (!saveLastProcessData(project, true))
                return false;
        }
    } else {
        const ProjectFolderChoice choice = project->chooseProjectBackupFolderInRoot(root);
        project->setProjectBackupFolder(choice.folderName);
        projectFolder = choice.path;
        if (choice.blocked && !choice.report.isEmpty())
            message(choice.report, kOptTextLogNow);
        // The run holds the folder before it reads or changes anything in it.
        if (!choice.exists && !IProcController::makeDirWithAdminComment(projectFolder, admin, &comment)) {
            message(QStringLiteral("Backup project folder \"%1\" creation error").arg(projectFolder), kOptWorkMessage);
            if (!comment.isEmpty())
                message(comment, kOptTextLogNow);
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

    const QString work = platform::Paths::join(projectFolder, QLatin1String(kWorkFolderName));
    if (!isFolder(work) && !IProcController::makeDirWithAdminComment(work, admin, &comment)) {
        message(QStringLiteral("Backup Work Folder \"%1\" creation error").arg(work), kOptWorkMessage);
        if (!comment.isEmpty())
            message(comment, kOptTextLogNow);
        return false;
    }
    _currentWorkFolderPath = work;
    return true;
}

void IBackup3Processor::clearExcessTopLevelItemFolderIfOldTemporaryWorkFolder()
{
    if (_currentWorkFolderPath.isEmpty() || !_backup3)
        return;
    QDir work(_currentWorkFolderPath);
    const QStringList entries = work.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList wanted;
    for (qint64 pass = 0; pass < _passCount; ++pass)
        if (_srcIndexes.contains(pass))
            wanted.append(QFileInfo(_backup3->destFolderPathForPassWorkFolderPath(pass, _currentWorkFolderPath)).fileName());
    for (const QString& name : entries) {
        if (wanted.removeOne(name))
            continue;
        const QString path = work.filePath(name);
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

bool IBackup3Processor::createTopLevelItemFolder(qint64 pass)
{
    const QString path = _backup3->destFolderPathForPassWorkFolderPath(pass, _currentWorkFolderPath);
    if (path.isEmpty())
        return false;
    if (isFolder(path))
        return true;
    if (QDir().mkdir(path)) {
        IPathUtil::setUsedAdminPrivileges(_backup3->isUseAdminPrivilegesForPass(-1));
        IPathUtil::fixOwnerForFile(path);
        return true;
    }
    message(QStringLiteral("Backup Top Level Item folder \"%1\" creation error").arg(path), kOptWorkMessage);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Passes

QStringList IBackup3Processor::prepareTaskArgs() const
{
    QStringList args{_toolPath};
    IProcController::rsyncOptionsForProjectPassNeedStatictics(&args, _backup3, _currentPass, true);
    // The wrapper folder is ours: what is gone from the source goes from it too, so a reused work
    // folder never carries stale files into a version.
    bool deletes = false;
    for (const QString& option : args)
        deletes = deletes || option.startsWith(QLatin1String("--delete"));
    if (!deletes)
        args.append(QStringLiteral("--delete"));
    if (_backup3->isExcludeInvisible())
        args.append(QStringLiteral("--exclude=.*"));
    if (_backup3->saveCustomExcludesIntoTmpFileForPass(_currentPass))
        args.append(QStringLiteral("--exclude-from=%1").arg(_backup3->customExcludesTmpFileName()));
    args.append(_backup3->customExcludesArguments());
    if (_backup3->saveSystemExcludesIntoTmpFileForPass(_currentPass))
        args.append(QStringLiteral("--exclude-from=%1").arg(_backup3->systemExcludesTmpFileName()));
    if (_backup3->isExcludeByPattern()) {
        QString text = _backup3->getExcludePattern();
        text.replace(QLatin1Char('|'), QLatin1Char('\n'));
        for (QString piece : text.split(QLatin1Char('\n'))) {
            while (piece.startsWith(QLatin1Char(' ')) || piece.startsWith(QLatin1Char('\t')))
                piece.remove(0, 1);
            if (!piece.isEmpty())
                args.append(QStringLiteral("--exclude=%1").arg(piece));
        }
    }
    if (_extraArgumentsPass < 0 || _extraArgumentsPass == _currentPass)
        args.append(_extraArguments);
    QString link = _backup3->linkFolderPathForPass(_currentPass);
    if (!link.isEmpty() && _hardLinkTest && isFolder(link)) {
        if (!link.endsWith(QLatin1Char('/')))
            link += QLatin1Char('/');
        args.append(QStringLiteral("--link-dest=%1").arg(link));
    }
    args.append(_backup3->srcFolderPathForPass(_currentPass));
    args.append(_backup3->destFolderPathForPassWorkFolderPath(_currentPass, _currentWorkFolderPath));
    return args;
}

QStringList IBackup3Processor::prepareRestoreTaskArgs() const
{
    QStringList options{_toolPath};
    IProcController::rsyncOptionsForProjectPassNeedStatictics(&options, _backup3, _currentPass, true);
    // A restore never deletes anything at its target, whatever the project's options say.
    QStringList args;
    for (const QString& option : options)
        if (!option.startsWith(QLatin1String("--delete")) && !option.startsWith(QLatin1String("--link-dest"))
            && option != QLatin1String("--remove-source-files"))
            args.append(option);
    if (_extraArgumentsPass < 0 || _extraArgumentsPass == _currentPass)
        args.append(_extraArguments);
    QString source = _backup3->restoreSrcFolderPathForPass(_currentPass);
    // A wrapper folder is restored by its contents (a whole volume), never as a folder of its own.
    if (isWrapperName(QFileInfo(source).fileName()) && !source.endsWith(QLatin1Char('/')))
        source += QLatin1Char('/');
    args.append(source);
    args.append(_backup3->restoreDestFolderPathForPass(_currentPass));
    return args;
}

bool IBackup3Processor::startTask()
{
    _processFinishedByUser = false;
    _parser.setPassCountLoopCount(_restore ? _passCount : _srcIndexes.size(), qMax<qint64>(_loopCount, 1));
    _parser.utilOutputProcessPrepare(_preProcessStatus);
    _args = _restore ? prepareRestoreTaskArgs() : prepareTaskArgs();
    if (_args.size() < 3 || _args.last().isEmpty() || _args.at(_args.size() - 2).isEmpty()) {
        _parser.addProcessStatus(wesErrors);
        _parser.addProcessErrorAccumulator(_restore ? peaNoTargetAvailable : peaMKDIR);
        return false;
    }

    std::unique_ptr<platform::Process> process;
    if (useAdmin()) {
        // Both streams apart, as for a pass run as the user: the error rules read only the error output.
        // A pass start is no file operation: the last file operation's result stays as it was.
        const qint32 lastResult = IProcController::lastProcessResult();
        const qint32 status
            = IProcController::executeRootedToolArguments(_args, IProcController::RootedStreams::Separate, &process);
        IProcController::setLastProcessResult(lastResult);
        if (status != kRootedToolStarted || !process) {
            process.reset();
            message(IProcController::runRootedToolTerminationReason() == kRootedToolReasonNotAuthorized
                        ? QStringLiteral("Authorization Error!")
                        : QStringLiteral("RSYNC starting Error!"),
                    kOptTextLogNow);
            _processFinishedByUser = true;
            return false;
        }
    } else {
        platform::ProcessSpec procSpec(_args.first(), _args.mid(1));
        procSpec.outputMode = platform::ProcessSpec::OutputMode::Separate;
        // The tool holds the run's lock as well: a tool that outlives us still keeps other runs out.
        if (_projectFolderLock.isLocked())
            procSpec.inheritedFds = {_projectFolderLock.fd()};
        platform::Process::StartError error;
        process = platform::ProcessRunner::start(procSpec, &error);
        if (!process) {
            message(QStringLiteral("RSYNC starting Error!"), kOptTextLogNow);
            _parser.addProcessStatus(wesErrors);
            return false;
        }
    }
    _process = std::shared_ptr<platform::Process>(std::move(process));
    _backup3->setWorkingProcess(_process);
    _watcher = new platform::ProcessWatcher(_process.get(), platform::ProcessWatcher::Output::Read, this);
    connect(_watcher, &platform::ProcessWatcher::readyReadStandardOutput, this,
            [this](const QByteArray& chunk) { onChunk(chunk, false); });
    connect(_watcher, &platform::ProcessWatcher::readyReadStandardError, this,
            [this](const QByteArray& chunk) { onChunk(chunk, true); });
    connect(_watcher, &platform::ProcessWatcher::finished, this, &IBackup3Processor::onFinished);
    const QString line = platform::ProcessRunner::commandLineForLog(_args.first(), _args.mid(1));
    message(useAdmin() ? QStringLiteral("command line: sudo %1").arg(line) : QStringLiteral("command line: %1").arg(line),
            kOptTextFullLog);
    emit passStarted(_currentPass);
    return true;
}

void IBackup3Processor::onChunk(const QByteArray& chunk, bool stdError)
{
    _parser.appendOutput(chunk, stdError);
    if (_parser.needsStop())
        killTool();
}

void IBackup3Processor::killTool()
{
    if (!_process || _process->isReaped())
        return;
    if (useAdmin() && _backup3)
        _backup3->killProcInSystem();
    else
        _process->kill();
}

void IBackup3Processor::controlTimerEvent()
{
    if (!_process || _restore || _destinationLost)
        return;
    if (!isDestinationVolumeStillThere())
        terminateProcessWithReason(1);
}

void IBackup3Processor::onFinished(const platform::ProcessResult& result)
{
    _parser.finishStreams();
    if (!_processFinishedByUser)
        _parser.exitStatus(result);
    if (_watcher) {
        _watcher->deleteLater();
        _watcher = nullptr;
    }
    _process.reset();
    if (_backup3)
        _backup3->setWorkingProcess({});
    if (_processFinishedByUser)
        return; // the stop has ended the run already
    if (!_endingTimer) {
        _endingTimer = new QTimer(this);
        _endingTimer->setSingleShot(true);
        connect(_endingTimer, &QTimer::timeout, this, [this]() {
            _endingTimer->deleteLater();
            _endingTimer = nullptr;
            passEnded();
        });
        _endingTimer->start(_endingIntervalMs);
    }
}

void IBackup3Processor::passEnded()
{
    if (!_backup3)
        return;
    if (_destinationLost) {
        _parser.addProcessStatus(wesErrors);
        _parser.addProcessErrorAccumulator(peaNoTargetAvailable);
    }
    printErrorAccumulatorToLog();
    // The run's status is the union of its passes: an error in any pass makes no version.
    _runStatus |= _parser.processStatus();
    if (_currentPass < _passCount - 1 && !(_runStatus & wesFatalErrors) && !_destinationLost)
        processContinue();
    else
        processFinished();
}

void IBackup3Processor::processContinue()
{
    ++_currentPass;
    if (!_restore)
        while (_currentPass < _passCount && !_srcIndexes.contains(_currentPass))
            ++_currentPass;
    if (_currentPass >= _passCount) {
        processFinished();
        return;
    }
    _backup3->setInState(12);
    message(QStringLiteral("Processing \"%1\"...").arg(passName(_currentPass)), kOptTextStatusLogNow);
    if (!_restore && !createTopLevelItemFolder(_currentPass)) {
        _runStatus |= wesErrors;
        _parser.addProcessErrorAccumulator(peaMKDIR);
        processFinished();
        return;
    }
    ++_loopCount;
    if (!startTask()) {
        _runStatus |= _parser.processStatus() | wesErrors;
        processFinished();
    }
}

// ---------------------------------------------------------------------------------------------
// Stops

bool IBackup3Processor::terminateProcess()
{
    if (!_backup3)
        return false;
    _processFinishedByUser = true;
    killTool();
    if (_endingTimer) {
        _endingTimer->stop();
        _endingTimer->deleteLater();
        _endingTimer = nullptr;
    }
    processFinished();
    return true;
}

bool IBackup3Processor::terminateProcessWithReason(qint64)
{
    _destinationLost = true;
    _runStatus |= wesErrors;
    _parser.addProcessStatus(wesErrors);
    _parser.addProcessErrorAccumulator(peaMKDIR);
    message(QStringLiteral("Destination is unavailable. Input/Output error."), kOptTextLogNow);
    // Stops a root pass too: our own handle leads to it.
    killTool();
    return true;
}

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
        message(QStringLiteral("Backup Disk Image is unavailable."), kOptTextLogNow);
        _parser.addProcessStatus(wesErrors);
    } else if (!(s & wesErrors) && (a & peaSomeFilesVanished)) {
        message(QStringLiteral("Some files vanished before they could be transferred"), kOptTextLogNow);
    } else if (a & peaNoSpaceLeft) {
        message(QStringLiteral("Not enough space on Destination"), kOptTextLogNow);
        if (inImage)
            _backup3->setBDILastWorkingState({kBDIStateNoSpaceInImage, 0.0});
    } else if (inImage && (a & (peaMKDIR | peaMKSTEMP | peaInputOutputError | peaErrorFileIO | peaWriteFailedOnPath
                                | peaSomeFilesNotTransferred | peaFSReadOnly))
               && _backup3->destLocation()
               && IDiskUtil::availableSpaceOnVolume(_backup3->destLocation()->getMountPoint()) < 1000000) {
        message(QStringLiteral("Not enough space in Disk Image"), kOptTextLogNow);
        _backup3->setBDILastWorkingState({kBDIStateNoSpaceInImage, 0.0});
    } else if (a & (peaMKDIR | peaMKSTEMP | peaInputOutputError | peaErrorFileIO | peaWriteFailedOnPath
                    | peaSomeFilesNotTransferred | peaFSReadOnly | peaNoTargetAvailable)) {
        const QString source = _restore ? _backup3->restoreSrcFolderPathForPass(_currentPass)
                                        : _backup3->srcFolderPathForPass(_currentPass);
        const QString dest = _restore ? (_args.isEmpty() ? QString() : _args.last()) : _currentWorkFolderPath;
        if (_currentPass < _passCount && !source.isEmpty() && !QFileInfo::exists(source)) {
            message(QStringLiteral("Source is unavailable"), kOptTextLogNow);
            _parser.addProcessStatus(wesErrors);
        } else if (a & peaFSReadOnly) {
            message(QStringLiteral("Destination is Read-only file system."), kOptTextLogNow);
            _parser.addProcessStatus(wesErrors);
        } else if ((a & peaNoTargetAvailable) || _destinationLost || dest.isEmpty() || !isFolder(dest)) {
            message(QStringLiteral("Destination is unavailable. Input/Output error."), kOptTextLogNow);
            _parser.addProcessStatus(wesErrors);
        } else {
            if ((a == peaSomeFilesNotTransferred || a == (peaSomeFilesNotTransferred | peaSomeFilesVanished))
                && !(s & wesFatalErrors))
                _parser.setProcessStatus(wesWarnings | (s & ~qint32(wesWarnings | wesErrors)));
            message(QStringLiteral("Some files could not be transferred."), kOptTextFullLogNow);
        }
    } else if (a & peaPermissionDenied) {
        message(_backup3->isUseAdminPrivilegesForPass(-1)
                    ? QStringLiteral("Problem with coping extended attributes for some files")
                    : QStringLiteral("Problem with coping extended attributes for some files. This may be solved "
                                     "using admin access."),
                kOptTextFullLogNow);
        message(QStringLiteral("See full log for details."), kOptTextFullLogNow);
    }
}

void IBackup3Processor::processFinished()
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
        message(QStringLiteral("Terminated by user"), kOptTextStatusLogNow);
        finishRun(ResultStopped);
        return;
    }

    const QDateTime now = platform::Clock::current().now();
    project->setIndicatorPosition(100.0);
    project->setLastProcessDate(now);
    bool failed = false;
    if (!_restore && !(_runStatus & (wesErrors | wesFatalErrors))) {
        const QString folder = projectFolderPath();
        const QString name = IBackup3::generateFreeArchiveFolderInFolder(now, folder);
        const QString version = platform::Paths::join(folder, name);
        if (!QDir().rename(_currentWorkFolderPath, version)) {
            message(QStringLiteral("Temporary folder (%1) can not be renamed to \"%2\"").arg(_currentWorkFolderPath, name),
                    kOptWorkMessage);
            _runStatus |= wesErrors;
            failed = true;
        } else {
            IPathUtil::setUsedAdminPrivileges(project->isUseAdminPrivilegesForPass(-1));
            IPathUtil::fixOwnerForFile(version);
            project->setLastProcessDate(now);
            project->setLastProcessFolder(name);
            QString error;
            if (!saveLastProcessData(project, false, &error)) {
                // The version exists but nothing lists it: say so, so the user is not misled.
                message(QStringLiteral("The info file of the project backup folder could not be written: %1").arg(error),
                        kOptTextLogNow);
                _runStatus |= wesWarnings;
            }
        }
        if (!failed) {
            IBackup3Container* container = _container ? _container : IBackup3Container::shared();
            if (container)
                container->save();
        }
    }
    if (!project->isExternalRestoreFlag() || failed) {
        project->setRestoreData({});
        project->setRestorePath(QString());
    }
    project->setIndicatorPositionInZero();
    project->setInState(0);
    // Old versions go while the image that holds them is still attached.
    if (!_restore && !(_runStatus & (wesErrors | wesFatalErrors)) && _versionRemover)
        _versionRemover(project);
    if (_runStatus & (wesErrors | wesFatalErrors))
        failed = true;

    // Nothing more is written into the project folder; its lock file must not keep the volume busy.
    _projectFolderLock.release();
    if (project->useBDI()) {
        if (const auto image = project->getBDI())
            image->deactivate();
    }
    // The image ran out of space: a run started by hand may go on with a new or larger image. A
    // scheduled run never waits for the question.
    if (failed && !_restore && !_scheduled && project->useBDI()
        && project->BDIlastWorkingState().code == kBDIStateNoSpaceInImage
        && project->changeTargetForBDIbyUserCreationOnly(false)) {
        releaseProcess();
        _backup3 = nullptr;
        processProject(project);
        return;
    }
    project->doOwnersEnableEnding();
    project->doAutoUnmount();

    const bool onlyErrorsNotified = _onlyErrorsNotified && _onlyErrorsNotified();
    const qint64 successOptions = onlyErrorsNotified ? kOptTextStatusLogNow : (kOptTextStatusLogNow | kNotificationBit);
    qint64 result = ResultSuccess;
    if (_runStatus == wesClear) {
        message(_restore ? QStringLiteral("Restore was successful") : QStringLiteral("Backup was successful"),
                successOptions);
    } else if (_runStatus & wesErrors) {
        message(_restore ? QStringLiteral("Restoring failed.") : QStringLiteral("Backup failed"), kOptTextNotify);
        project->setLastProcessFailed(true);
        result = ResultFailed;
    } else if (_runStatus & wesWarnings) {
        if (_restore)
            message(QStringLiteral("Restore was successful with some warnings."), successOptions);
        else
            message(QStringLiteral("Backup was successful with some warnings"), kOptTextNotify);
        result = ResultWarnings;
    } else {
        result = failed ? ResultFailed : ResultSuccess;
    }
    finishRun(result);
}

void IBackup3Processor::releaseProcess()
{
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
    releaseProcess();
    _projectFolderLock.release();
    if (project) {
        project->setWorkingProcess({});
        project->setInState(0);
        project->setProcessingCodeString(QString());
    }
    _backup3 = nullptr;
    IBackup3Container* container = _container ? _container : IBackup3Container::shared();
    if (container)
        container->eventProcessFinished(project, int(result));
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
    if (folder.isEmpty() || !isFolder(folder))
        return true;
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
                item.insert(QLatin1String(QV3InfoFile::kArchiveName), archive);
            item.insert(QLatin1String(QV3InfoFile::kIsFolder), isFolder(location->getUnverifiedFullPath()));
            locations.append(item);
        }
        info.appendVersion(project->lastProcessDate(), project->lastProcessFolder(),
                           project->needProcessComment() ? project->processComment() : QString(), locations);
    }
    if (!info.save()) {
        if (error)
            *error = info.errorString();
        return false;
    }
    const QString path = info.path();
    IPathUtil::setUsedAdminPrivileges(project->isUseAdminPrivilegesForPass(-1));
    IPathUtil::fixOwnerForFile(path);
    return true;
}

bool IBackup3Processor::isFullProjectFolderCorrectForBackup(const QString& folder, IBackup3* project)
{
    const QString path = platform::Paths::join(folder, QLatin1String(kInfoFileName));
    QVariantMap dict;
    if (!QFileInfo::exists(path) || !platform::PropertyList::readDictionary(path, &dict) || dict.isEmpty())
        return true;
    if (dict.value(QStringLiteral("ProjectUUID")).toString() == project->UUID() && !project->UUID().isEmpty())
        return true;
    QString target = platform::Paths::join(folder, QStringLiteral("~qv3info.plist"));
    for (qint64 n = 1; QFileInfo::exists(target); ++n)
        target = platform::Paths::join(folder, QStringLiteral("~qv3info%1.plist").arg(n));
    if (QFile::rename(path, target)) {
        IPathUtil::setUsedAdminPrivileges(project->isUseAdminPrivilegesForPass(-1));
        IPathUtil::fixOwnerForFile(target);
        return true;
    }
    message(QStringLiteral("Unable to create project file \"qv3Info.plist\". The folder already contains a file with "
                           "the same name, which is being used by another program or in Read-only mode."),
            kOptWorkMessage);
    return false;
}
