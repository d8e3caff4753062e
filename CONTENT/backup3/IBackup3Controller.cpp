/*
 * Turns project and run events into what the backup pane shows, and user actions into calls on the
 * project container. Events arrive from the container and its projects; the handlers re-read the
 * current project and pass the result to small setters, which store the value in a member first
 * and then hand it to the view if one is set, so the getters answer without a window too. Run text
 * takes its own path: it is split into a sender description and a target byte, then routed to the
 * logs and the status line. The external-restore window has its own state block, and while it is
 * visible the window title is left alone.
 */
#include "IBackup3Controller.h"

#include "IB3RestoreController.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3PropertiesController.h"
#include "IBackup3RunEngine.h"
#include "IDiskImageToolRunner.h"
#include "ICommon.h"
#include "IMessageUtil.h"
#include "IPathUtil.h"
#include "QVFormat.h"
#include "QVFullLogFile.h"
#include "QVLog.h"
#include "QVMessageTables.h"
#include "QVSharedCodes.h"


#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace {

// A QPointer goes null by itself when its controller is destroyed, so shared() returns null rather
// than a dangling pointer. A newer controller replaces an older one here, and the older one does
// not come back when the newer one goes.
QPointer<IBackup3Controller> g_sharedPane;

} // namespace

// The restore and properties controllers receive this while members declared after them, such as
// _fileTree, are not yet built. Their constructors may keep the pointer but must not call back
// into those members.
IBackup3Controller::IBackup3Controller(IBackup3Container* container, QObject* parent)
    : QObject(parent)
    , _backup3Container(container)
    , _restoreController(std::make_unique<IB3RestoreController>(this))
    , _propertiesController(std::make_unique<IBackup3PropertiesController>(this))
    , _fileTree([this](const QString& fullPath, const QString& storedPath, IQV3FileSystemItem* parent) {
        return newTreeItem(fullPath, storedPath, parent);
    })
{
    setFullLogSink([](const QByteArray& line) { QVFullLogFile::shared().traceToLog(line); });
    setNotificationSink([](const QString& title, const QString& text) {
        IMessageUtil::shared()->showLocalNotificationTitleText(title, text);
    });
    // A null container is allowed: the controller then has no projects, which is why the methods
    // below test the pointer before each use.
    if (_backup3Container) {
        _backup3Container->setInterfaceController(this);
        // _view is read when the question is asked, not now, so a view set after construction is
        // used. Without one the run comment is empty.
        _backup3Container->setCommentPrompter([this](IBackup3* project) {
            return _view ? _view->askRunComment(project) : QString();
        });
        // Runs after both hooks are set, so whatever the first project reports already finds this
        // controller. The view is still null at this point, and shared() does not return this
        // object until the line after the block.
        _backup3Container->initFirstBackup3();
    }
    g_sharedPane = this;
}

IBackup3Controller::~IBackup3Controller()
{
    // The disk refresh has to end first, while the members it works with still exist.
    endDiskRefresh();
    // Unhooks only its own registration. If a later controller has taken over the same container,
    // its hooks must survive the end of this one.
    if (_backup3Container && _backup3Container->interfaceController() == this) {
        _backup3Container->setInterfaceController(nullptr);
        _backup3Container->setCommentPrompter({});
    }
}

IBackup3Controller* IBackup3Controller::shared()
{
    return g_sharedPane.data();
}

// ---------------------------------------------------------------------------------------------
// Message hub

QString IBackup3Controller::logWindowLine(const QString& dateText, const QString& namePiece, const QString& text,
                                          bool withTime)
{
    // The second place is filled with an empty string, so two spaces stand between date and name:
    // "12:00", "\"Docs\"" and "Done\n" give 12:00  "Docs" -- Done. One arg call fills all places
    // in a single pass, so a "%1" inside a project name or text is not replaced again.
    if (withTime)
        return QStringLiteral("%1 %2 %3 -- %4").arg(dateText, QString(), namePiece, text);
    return QStringLiteral("%1 -- %2").arg(namePiece, text);
}

QString IBackup3Controller::fullLogLine(const QString& dateText, const QString& namePiece, const QString& codePiece,
                                        const QString& text, quint8 target)
{
    // Two bits pick one of four layouts. The original bit replaces the date with a leading tab;
    // the code bit drops the project name and keeps the processing code. With neither set, the
    // line carries date, name, code and text.
    const bool original = (target & tpUtilOriginal) != 0;
    const bool code = (target & tpProcCodeString) != 0;
    if (original && code)
        return QStringLiteral("\t%1 %2 %3").arg(QString(), codePiece, text);
    if (original)
        return QStringLiteral("\t%1 %2 %3 %4").arg(QString(), codePiece, namePiece, text);
    if (code)
        return QStringLiteral("%1 %2 %3 %4").arg(dateText, QString(), codePiece, text);
    return QStringLiteral("%1 %2 %3 %4 %5").arg(dateText, QString(), namePiece, codePiece, text);
}

void IBackup3Controller::sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 wideTarget,
                                                      QObject* sender)
{
    // Muting drops the line altogether, before the external-restore status or any log sees it.
    if (_noSendTextInfo)
        return;
    // Only the low byte takes part in routing; for example 0x1A2 is handled as 0xA2.
    const quint8 target = quint8(wideTarget & 0xFF);
    // The cast gives null for a missing sender and for one that is not a project. Such lines are
    // still routed, but with a default LineSender that carries no project name or code.
    IBackup3* project = qobject_cast<IBackup3*>(sender);
    // The external-restore window shows the restore's own status.
    if (project && (type == 5 || (target & tpStatus)) && project->isExternalRestoreFlag())
        setERWStatus(text);
    LineSender from;
    if (project) {
        from = {true, project->name(), QStringLiteral("\"%1\"").arg(project->name()), project->processingCodeString(),
                project->isSelected()};
    }
    routeLine(text, type, target, from, {&IBackup3Controller::logWindowLine, &IBackup3Controller::fullLogLine},
              [this](const QString& line) { setStringToStatus(line); });
}

void IBackup3Controller::setStatusIsLogIsStatus(const QString& text, bool isLog, bool isStatus)
{
    // This path does not look at the mute flag. With both flags set, the status line gets the text
    // as it came, while the log window gets it with a line feed added if it lacked one.
    if (isStatus)
        setStringToStatus(text);
    if (isLog)
        appendLogWindow(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------------
// Events of the list

void IBackup3Controller::eventProjectChanged()
{
    reloadFileList();
    validateButtons();
    validateWindowHeader();
    validateProcessIndicator();
    validateStatusString();
}

void IBackup3Controller::eventProjectPropertyChanged()
{
    reloadProjectList();
    validateWindowHeader();
    validateStatusString();
    validateProcessIndicator();
    reloadFileList();
}

void IBackup3Controller::eventProjectListChanged()
{
    reloadProjectList();
    eventProjectChanged();
}

void IBackup3Controller::eventFunctionKitChanged()
{
    reloadProjectList();
    eventProjectChanged();
    interfaceRedraw();
}

void IBackup3Controller::eventDeviceListChanged()
{
    // A hidden properties window is skipped here, whereas volumeBaseUpdated below passes the
    // change on whether or not the window is visible.
    if (_propertiesController && _propertiesController->isWindowVisible())
        _propertiesController->volumeBaseUpdated();
    if (_backup3Container)
        _backup3Container->diskWasUnmount();
}

void IBackup3Controller::processIndicatorPositionCollect(IBackup3* project)
{
    if (_dockProgressSink && project)
        _dockProgressSink(project->processingCodeString(), project->indicatorPositionForGlobal());
}

void IBackup3Controller::funcSelectorRedraw()
{
    if (_selectorRedrawSink)
        _selectorRedrawSink();
}

void IBackup3Controller::volumeBaseUpdated()
{
    if (_propertiesController)
        _propertiesController->volumeBaseUpdated();
}

void IBackup3Controller::interfaceRedraw()
{
    processIndicatorDisplay();
    reloadFileList();
}

void IBackup3Controller::setProcessState(double position)
{
    // Keeps the last known state and changes only the position, so the limits in setIndicator
    // still apply: while running, a lower non-zero position does not move the indicator back.
    setIndicator(_indicatorState, position, true);
}

void IBackup3Controller::eventProcessFinished(qint64)
{
    validateButtons();
}

void IBackup3Controller::eventChangedProjectStatus(IBackup3* project)
{
    if (!project)
        return;
    // The event carries no reason of its own; the project keeps the code of its last change, and
    // everything below depends on it.
    const qint32 code = project->lastStateChange();
    // Handled before the mute test, so the restore window keeps following its project even while
    // run text is muted.
    if (project->isExternalRestoreFlag()) {
        // Only the current project reports its button; the temporary project's run ends with its
        // run state.
        if ((code == kB3StateChangeButton || code == kB3StateChangeRunState) && !project->isInProcess()
            && project->mainButtonState() == kB3ButtonNotReady) {
            // Either of the two codes can bring a finished restore here, so this may run more than
            // once for one run. That does no harm to the result path, because validateERWButtons
            // keeps it once the request has been cleared.
            setERWOkButtonLabel(QVLocalized("Close"));
            validateERWButtons(project);
            setERWPrompt(QStringLiteral("%1 %2").arg(QVLocalized("Process"), QVLocalized("ended")));
        }
        // The number is padded to three characters without decimals, so 41.8 is shown as " 42".
        if (code == kB3StateChangeProgress)
            setERWPrompt(QStringLiteral("%1... %2 %").arg(QVLocalized("Restoring"),
                                                           QString::asprintf("%3.f", project->indicatorPosition())));
    }
    if (_noSendTextInfo) {
        // While muted, a selection change is the one event that still refreshes the pane; the
        // others wait for a later refresh.
        if (code == kB3StateChangeSelection)
            eventProjectChanged();
        return;
    }
    switch (code) {
    case kB3StateChangeRunState:
        // The changed project need not be the current one. Its row is refreshed through the list,
        // while the validate calls read the current project, so a run in the background does not
        // put its own state on the pane's controls.
        reloadProjectList();
        validateProcessIndicator();
        validateButtons();
        validateStatusString();
        break;
    case kB3StateChangeButton:
        reloadProjectList();
        break;
    case kB3StateChangeSelection:
    case kB3StateChangeOutside:
        if (project->isSelected())
            eventProjectChanged();
        break;
    case kB3StateChangeProgress:
        validateProcessIndicator();
        break;
    default:
        break;
    }
}

QString IBackup3Controller::generateUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// ---------------------------------------------------------------------------------------------
// Controls

void IBackup3Controller::setStringToStatus(const QString& text)
{
    QString shown = text;
    // "Done." becomes "Done", while "Waiting..." stays whole. The shortened text is also what
    // statusLine() returns.
    if (shown.endsWith(QLatin1Char('.')) && !shown.endsWith(QLatin1String("...")))
        shown.chop(1);
    _statusLine = shown;
    if (_view)
        _view->setStatusLine(shown);
}

void IBackup3Controller::showWaitNotice(const QString& text)
{
    // A stop asked during the wait keeps saying so until the run has ended.
    const IBackup3RunEngine* engine = IBackup3RunEngine::shared();
    // Only a non-empty notice is held back. The empty text that ends a wait must pass even with a
    // stop pending, or the old notice would remain in the line.
    if (!text.isEmpty() && engine && engine->isStopPending())
        return;
    if (text.isEmpty())
        validateStatusString();
    else
        setStringToStatus(text);
}

void IBackup3Controller::validateStatusString()
{
    IBackup3* project = currentBackup3();
    if (!project || project->name().isEmpty()) {
        setStringToStatus(QString());
        return;
    }
    const QString last = project->lastStatusString();
    // "Ready" stands in only when the project has no last status, is ready and is not running. A
    // running project without a status gets an empty line.
    if (last.isEmpty() && project->isReady() && !project->isInProcess())
        setStringToStatus(QVLocalized("Ready"));
    else
        setStringToStatus(last);
}

void IBackup3Controller::setButtons(const IBackup3PaneButtons& buttons)
{
    _buttons = buttons;
    if (_view)
        _view->setButtons(buttons);
}

void IBackup3Controller::validateButtons()
{
    // Once the program is closing, the buttons keep their last state and the project is not read
    // any more.
    if (g_appClosing.load())
        return;
    IBackup3* project = currentBackup3();
    // Common condition for every button: there is a current project and it is not running. The
    // null test comes first, so the later uses of project behind free are protected by
    // short-circuiting.
    const bool free = countOfBackups3() > 0 && project && !project->isInProcess();
    IBackup3PaneButtons buttons;
    buttons.deleteProject = free;
    buttons.projectProperty = free;
    buttons.addFile = free;
    buttons.addTemplate = free;
    buttons.deleteFile = free && !project->srcLocations().isEmpty() && !_selectedFileItems.isEmpty()
                         && isAnySelectedFilesCheckedOrTopLevel();
    // Restoring needs the folder of an earlier run, and for a project that uses a BDI also the BDI
    // itself.
    buttons.projectRestore = free && !project->lastProcessFolder().isEmpty() && (!project->useBDI() || project->getBDI());
    // The buttons draw on the event loop's next turn: this runs inside the handling of a run's
    // output and end too, where an event pass would serve that run again under itself.
    setButtons(buttons);
}

void IBackup3Controller::setIndicator(qint32 state, double progress, bool drawNow)
{
    _indicatorState = state;
    // While running the indicator never goes back; state 1 shows no progress.
    double shown = qMin(progress, 100.0);
    if (state == kB3ButtonRunning && shown < _indicatorProgress && shown != 0)
        shown = _indicatorProgress;
    // Worked through while running at 40: 35 stays at 40, 130 is cut to 100, and 0 is let through
    // so that a new run can start from the beginning. The ready state stores 0 whatever was
    // passed.
    _indicatorProgress = state == kB3ButtonReady ? 0 : shown;
    if (_view)
        _view->setProcessIndicator(_indicatorState, _indicatorProgress, drawNow);
}

void IBackup3Controller::validateProcessIndicator()
{
    IBackup3* project = currentBackup3();
    if (project)
        setIndicator(project->mainButtonState(), project->indicatorPosition(), true);
    else
        setIndicator(kB3ButtonNotReady, 0, true);
}

void IBackup3Controller::processIndicatorDisplay()
{
    // Draws the stored values again without asking the project, and leaves the moment of drawing
    // to the view.
    if (_view)
        _view->setProcessIndicator(_indicatorState, _indicatorProgress, false);
}

void IBackup3Controller::globalControllerRedraw()
{
    IBackup3* project = currentBackup3();
    if (!project)
        return;
    const QString last = project->lastStatusString();
    // An empty last status leaves the line as it is, unlike validateStatusString, which would
    // clear it or write "Ready".
    if (!last.isEmpty())
        setStringToStatus(last);
    setIndicator(project->mainButtonState(), project->indicatorPosition(), true);
}

void IBackup3Controller::setWindowTitleText(const QString& title)
{
    _windowTitle = title;
    if (_view)
        _view->setWindowTitle(title);
}

void IBackup3Controller::validateWindowHeader()
{
    // With no source set, the kit counts as shown and the title is written.
    if (_kitShownSource && !_kitShownSource())
        return;
    if (_erw.visible)
        return;
    IBackup3* project = currentBackup3();
    const QString name = project && !project->name().isEmpty() ? project->name() : QVLocalized("No Projects");
    // The translated text uses "%@" as its placeholder, which QString::arg does not know, hence
    // the replace. A project named Docs gives "Backup: Docs" in the untranslated text.
    setWindowTitleText(QVLocalized("Backup: %@").replace(QLatin1String("%@"), name));
}

void IBackup3Controller::validateScheduleSuspenderControls()
{
    _schedulerToolTip = scheduleSuspenderToolTipForState();
    if (_view)
        _view->setScheduleSuspender(isScheduleRunning(), _schedulerToolTip);
}

void IBackup3Controller::validateControls()
{
    validateButtons();
    validateProcessIndicator();
}

// ---------------------------------------------------------------------------------------------
// Answers

qint64 IBackup3Controller::countOfBackups3() const
{
    return _backup3Container ? _backup3Container->countOfBackups3() : 0;
}

qint64 IBackup3Controller::currentBackup3Index() const
{
    return _backup3Container ? _backup3Container->currentBackup3Index() : -1;
}

IBackup3* IBackup3Controller::currentBackup3() const
{
    return _backup3Container ? _backup3Container->currentBackup3() : nullptr;
}

bool IBackup3Controller::isCurrentBackup3Running() const
{
    IBackup3* project = currentBackup3();
    return project && project->isInProcess();
}

bool IBackup3Controller::isReadyCurrentBackup3() const
{
    IBackup3* project = currentBackup3();
    return project && project->isReady();
}

bool IBackup3Controller::isProcessRunning() const
{
    return _backup3Container && _backup3Container->isProcessing();
}

bool IBackup3Controller::isEmptyContentAndString(QString* hint) const
{
    // Cleared before any return, so the caller never reads an old hint. It stays empty when the
    // list has no projects, since files cannot be added then.
    if (hint)
        hint->clear();
    if (countOfBackups3() == 0)
        return true;
    IBackup3* project = currentBackup3();
    if (project && !project->srcLocations().isEmpty())
        return false;
    if (hint)
        *hint = QVLocalized("Add files and folders to the backup using \"File+\" button below or drag and drop them.");
    return true;
}

QString IBackup3Controller::projectsPath()
{
    const QString path = IPathUtil::getBackupsPath();
    // An empty result means that the folder is missing or the path is not a folder; nothing is
    // created here.
    return QFileInfo(path).isDir() ? path : QString();
}

void IBackup3Controller::savePreferences()
{
    if (_backup3Container)
        _backup3Container->save();
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void IBackup3Controller::mainButtonClickedOn()
{
    if (!_backup3Container)
        return;
    // A start clicked while a wait for the disk-image tool runs is dropped: the run it would queue
    // behind the one that waits was never shown. A stop acts at once.
    if (_indicatorState == kB3ButtonReady && !IDiskImageToolRunner::isWaiting())
        _backup3Container->processCurrentProject();
    else if (_indicatorState == kB3ButtonRunning)
        _backup3Container->abortProcessCurrentProject();
}

void IBackup3Controller::actProcessButton()
{
    IBackup3* project = currentBackup3();
    if (project && _backup3Container) {
        const qint32 state = project->mainButtonState();
        if (state == kB3ButtonReady && !IDiskImageToolRunner::isWaiting())
            _backup3Container->processCurrentProject();
        else if (state == kB3ButtonRunning)
            _backup3Container->abortProcessCurrentProject();
    }
    // Runs even when there was no project or no action was taken, so the pane matches the
    // project's state after each click.
    eventProjectPropertyChanged();
}

void IBackup3Controller::startProcess()
{
    // Unlike the button handlers, this checks neither the button state nor a wait for the
    // disk-image tool; the caller decides whether a start fits.
    if (_backup3Container)
        _backup3Container->processCurrentProject();
}

void IBackup3Controller::stopProcess()
{
    terminateProcess();
}

bool IBackup3Controller::terminateProcess()
{
    // Without a container there is nothing to stop, which counts as success.
    return !_backup3Container || _backup3Container->terminateProcess();
}

void IBackup3Controller::eventAppClosing()
{
    // The run is asked to stop before the list is saved, so the save comes after any change the
    // stop makes. The answer is ignored: preferences are saved even if the run could not be
    // stopped.
    terminateProcess();
    savePreferences();
}

// ---------------------------------------------------------------------------------------------
// External-restore window

void IBackup3Controller::externalRestoreWindowShow()
{
    // From here until one of the closing buttons clears the flag, validateWindowHeader leaves the
    // title alone. Button label, buttons and result path keep their values; they have their own
    // setters.
    _erw.visible = true;
    setERWPrompt(QVLocalized("Restoring") + QStringLiteral("..."));
}

void IBackup3Controller::setERWPrompt(const QString& text)
{
    _erw.prompt = text;
    if (_view)
        _view->externalRestoreWindowChanged();
}

void IBackup3Controller::setERWStatus(const QString& text)
{
    _erw.status = text;
    if (_view)
        _view->externalRestoreWindowChanged();
}

void IBackup3Controller::setERWOkButtonLabel(const QString& text)
{
    // Only a null string is ignored; an empty but non-null string sets a blank label.
    if (text.isNull())
        return;
    _erw.okLabel = text;
    if (_view)
        _view->externalRestoreWindowChanged();
}

void IBackup3Controller::hideERWButtons()
{
    _erw.buttonsShown = false;
    if (_view)
        _view->externalRestoreWindowChanged();
}

void IBackup3Controller::validateERWButtons(IBackup3* project)
{
    _erw.buttonsShown = true;
    // The run engine uses up the restore request as the run ends; the target the restore sheet set
    // when it started the run stays the result path then.
    if (project) {
        // The path has to be read before the request is cleared below. An explicit restore path
        // wins; otherwise the source location of the first restore item is taken, and further
        // items do not count. If both are empty, resultPath keeps its earlier value.
        if (!project->restorePath().isEmpty()) {
            _erw.resultPath = project->restorePath();
        } else if (!project->restoreData().isEmpty()) {
            const ILocationPtr location = project->restoreData().first().srcLocation;
            _erw.resultPath = location ? location->getFullPath() : QString();
        }
        project->setRestoreData({});
        project->setRestorePath(QString());
    }
    if (_view)
        _view->externalRestoreWindowChanged();
}

void IBackup3Controller::actERWOkButton()
{
    // This is the restore controller's project, which need not be the current project of the list.
    IBackup3* project = _restoreController ? _restoreController->backup() : nullptr;
    if (project && _backup3Container && !project->isInState(kB3OperationIdle)) {
        // A project that only waits in the queue is finished with by this removal. Only if it is
        // also the one being processed is the run itself stopped, so another project's run goes
        // on.
        _backup3Container->removeBackup3FromProcessingList(project);
        if (_backup3Container->processingBackup3() == project)
            _backup3Container->terminateProcess();
    }
    // Must be cleared before validateWindowHeader, which returns early while the window is visible
    // and would leave the title unrefreshed.
    _erw.visible = false;
    if (_view)
        _view->externalRestoreWindowChanged();
    validateWindowHeader();
}

void IBackup3Controller::actERWLogButton()
{
    if (_view)
        _view->showLogWindow();
}

void IBackup3Controller::actERWShowInFinderButton()
{
    // Checked at the click, because the restored item may have been moved or deleted since the run
    // ended. The window closes in both cases, after the alert if there is one.
    if (!_erw.resultPath.isEmpty() && QFileInfo::exists(_erw.resultPath)) {
        if (_view)
            _view->revealInFileManager(_erw.resultPath);
    } else if (_view) {
        _view->runAlert(QVLocalized("File or folder not found"), QString(), {QVLocalized("OK")});
    }
    _erw.visible = false;
    if (_view)
        _view->externalRestoreWindowChanged();
    validateWindowHeader();
}

// ---------------------------------------------------------------------------------------------
// Questions

bool IBackup3Controller::getNewDICustomMaxSizeInGBByUserToWithOld(double* size, double oldSize)
{
    double chosen = 0;
    // The output is written only after a confirmed and acceptable answer; on false the caller's
    // size is untouched. For example 0.1 passes, while 0.05 is refused.
    if (!_view || !_view->askNewSizeInGB(oldSize, &chosen) || !isDICustomSizeAcceptable(chosen))
        return false;
    if (size)
        *size = chosen;
    return true;
}

bool IBackup3Controller::chooseDestPathByUser(const ILocationPtr& location)
{
    if (!location || !_view)
        return false;
    IBackup3OpenPanelRequest request;
    request.prompt = QVLocalized("Choose backup destination: a folder to save your backup to");
    request.buttonTitle = QVLocalized("Choose");
    // The stored path is used for the starting folder without checking it; if there is none, the
    // chooser starts at the location's mount point.
    request.startPath = location->getUnverifiedFullPath();
    if (request.startPath.isEmpty())
        request.startPath = location->getMountPoint();
    request.directories = true;
    request.files = false;
    const QStringList paths = _view->choosePaths(request);
    // An empty list or an empty first path counts as no choice, and the location stays as it was.
    // Only the first path is used.
    if (paths.isEmpty() || paths.first().isEmpty())
        return false;
    const QFileInfo info(paths.first());
    if (!info.isDir())
        return false;
    // Changes the caller's location object in place, and only once the choice is known to be an
    // existing folder. The result then says whether the location could make something of that
    // path.
    location->setupWithPath(info.absoluteFilePath());
    return !location->isEmpty();
}

bool IBackup3Controller::chooseDestPathByUser(IBackup3*, const ILocationPtr& location)
{
    // The run engine's form of the question; the project plays no part in the choice.
    return chooseDestPathByUser(location);
}

bool IBackup3Controller::waitForDestination(IBackup3* project)
{
    // Without a view the answer is an immediate no, so a run does not hang on a question nobody
    // can see.
    return _view && _view->waitForLocation(project);
}
