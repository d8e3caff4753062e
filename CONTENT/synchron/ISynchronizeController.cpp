/*
 * Turns the container's current project into what the two project panes show, and carries out the
 * user's commands on projects. A command changes the project or the selection and then calls
 * eventProjectChanged or eventProjectPropertyChanged, which analyse the project again, recompute
 * buttons, menus and titles and push the result to the view. The number given to those two tells
 * how much has to follow, and the property refresh hands it on to the analysis controller. The
 * view may be absent, so it is tested before use. A command that waited in a modal window passes
 * mayGoOnAfterModal before it touches its project.
 */
#include "ISynchronizeController.h"

#include "IAnalyzeProcController.h"
#include "IBackup3Controller.h"
#include "CBFileNameCodec.h"
#include "ICommon.h"
#include "IProcessCard.h"
#include "MessageOptions.h"
#include "ModalRecheck.h"
#include "ProcessCardFlag.h"
#include "QVFormat.h"
#include "QVLog.h"

#include <QFileInfo>
#include <QPointer>
#include <utility>

namespace {

// A QPointer turns null by itself when the controller is destroyed, so shared() returns none
// instead of a dangling pointer.
QPointer<ISynchronizeController> s_shared;

// The value is put in as plain text and not scanned again, so a project name that itself holds
// "%@" or "%1" appears as typed. "Project: %@" with "Docs" gives "Project: Docs".
QString filled(const QString& format, const QString& value)
{
    QString text = format;
    return text.replace(QLatin1String("%@"), value);
}

} // namespace

ISynchronizeController::ISynchronizeController(ISynchronContainer* container, QObject* parent)
    : QObject(parent)
    , _synchronProperties(this)
    , _cloneProperties(this)
{
    // A container made here is owned and has its stored selection loaded. One that is passed in
    // stays the caller's, is used with the selection it has, and must outlive this controller,
    // because the destructor still calls it.
    if (!container) {
        _ownContainer = std::make_unique<ISynchronContainer>();
        container = _ownContainer.get();
        container->initFirstSynchron();
    }
    _synchronContainer = container;
    _synchronContainer->setInterfaceController(this);
    // Until the first analysis of a clone the status shows the warning picture alone.
    _cloneStatus.image = ICommon::cloneParamStatusIcon_warn();
    _cloneStatus.picture = ISynchronCloneStatus::Picture::Warning;
    s_shared = this;
}

// The analysis controller is detached while the container still exists, since an own container
// goes after this body with the other members. The container's pane is cleared when it is still
// this object, so a controller registered later on the same container stays registered.
ISynchronizeController::~ISynchronizeController()
{
    setAnalyzeController(nullptr);
    if (_synchronContainer && _synchronContainer->interfaceController() == this)
        _synchronContainer->setInterfaceController(nullptr);
}

ISynchronizeController* ISynchronizeController::shared()
{
    return s_shared.data();
}

// With neither pane showing the kind is -1, which counts as clone here, so the answer is then the
// current clone project.
ISynchron* ISynchronizeController::currentSynchron() const
{
    return _synchronContainer ? _synchronContainer->currentSynchronByType(kindIsClone() ? kSyncTypeClone
                                                                                       : kSyncTypeSynchron)
                              : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Project lists

qint64 ISynchronizeController::numberOfRows(qint32 kind) const
{
    return _synchronContainer ? _synchronContainer->countOfSynchronsByType(kind) : 0;
}

ISynchron* ISynchronizeController::projectForRow(qint64 row, qint32 kind) const
{
    return _synchronContainer ? _synchronContainer->synchronByIndexType(row, kind) : nullptr;
}

QString ISynchronizeController::toolTipForRow(qint64 row, qint32 kind) const
{
    const ISynchron* project = projectForRow(row, kind);
    return project ? filled(QVLocalized("Project: %@"), project->name()) : QString();
}

// A row without a project gives the default row data. A queued project is marked both as in
// process and as in queue, unless it is in the analysis state, which clears the first mark.
ISynchronProjectRow ISynchronizeController::rowData(qint64 row, qint32 kind) const
{
    ISynchronProjectRow data;
    const ISynchron* project = projectForRow(row, kind);
    if (!project)
        return data;
    data.name = project->name();
    data.status = lastRunText(row, kind);
    data.color = project->getColor();
    data.scheduled = project->isScheduled() || project->isProcessOnMount();
    // An analysis shows no wheel.
    data.inProcess = project->isInProcess() && !project->isInState(kSyncOperationAnalyze);
    data.inQueue = project->isInProcess() && project->isInState(kSyncOperationQueued);
    // Progress is filled in for a project that really runs; a queued one keeps the default. The
    // position is held within 0 to 100, so 104.2 would show as 100.
    if (data.inProcess && !data.inQueue)
        data.progress = qBound(0.0, project->indicatorPosition(), 100.0);
    return data;
}

QString ISynchronizeController::lastRunText(qint64 row, qint32 kind) const
{
    const ISynchron* project = projectForRow(row, kind);
    if (!project)
        return QString();
    return project->lastSyncDate().isValid() ? ICommon::generalStringFromDateTime(project->lastSyncDate())
                                             : QVLocalized("Never done");
}

// A negative row, as a table reports for an empty selection, leaves the current project as it is.
// The panes are refreshed when the container reports that it took the new selection.
void ISynchronizeController::tableViewSelectionDidChange(qint64 row, qint32 kind)
{
    if (_synchronContainer && row >= 0 && _synchronContainer->setCurrentSynchronByIndexType(row, kind))
        eventProjectChanged(4);
}

bool ISynchronizeController::acceptDrop(qint64 fromRow, qint64 toRow, bool ontoRow, qint32 kind)
{
    // Rows are placed between others, never onto one.
    if (ontoRow || !_synchronContainer)
        return false;
    // A negative source row moves nothing, yet the list is still redrawn and saved and the drop
    // counts as taken.
    if (fromRow >= 0)
        _synchronContainer->moveSynchronFromToByType(fromRow, toRow, kind);
    reloadProjectListByType(currentSyncType());
    savePreferences();
    return true;
}

// A kind other than synchronisation is sent on as clone, so the view gets one of two values even
// while the current kind is -1.
void ISynchronizeController::reloadProjectListByType(qint32 kind)
{
    if (_view)
        _view->reloadProjectList(kind == kSyncTypeSynchron ? kSyncTypeSynchron : kSyncTypeClone);
}

void ISynchronizeController::savePreferences()
{
    if (_synchronContainer)
        _synchronContainer->save();
}

// ---------------------------------------------------------------------------------------------
// Project commands

QString ISynchronizeController::uniqueProjectName(const QString& base, qint32 kind) const
{
    // Names are compared exactly, with case, and within one kind, so a synchronisation and a clone
    // may share a name. Without a container each name passes, which also lets the loop below end.
    const auto unique = [this, kind](const QString& name) {
        if (!_synchronContainer)
            return true;
        for (const auto& project : _synchronContainer->listByType(kind))
            if (project->name() == name)
                return false;
        return true;
    };
    if (unique(base))
        return base;
    // The number is joined on without a space and counts from 1: with "Untitled" and "Untitled1"
    // taken, the result is "Untitled2".
    for (qint64 number = 1;; ++number) {
        const QString name = base + QString::number(number);
        if (unique(name))
            return name;
    }
}

void ISynchronizeController::actAddProject()
{
    if (!_synchronContainer)
        return;
    const qint32 kind = kindIsClone() ? kSyncTypeClone : kSyncTypeSynchron;
    const QString proposal = uniqueProjectName(QVLocalized("Untitled"), kind);
    // Without a view the answer is empty, which is handled like a cancelled dialog.
    const QString answer = _view ? _view->inputText(QVLocalized("Create project"),
                                                    QVLocalized("Input name for new project"), proposal)
                                 : QString();
    ISynchron* project = nullptr;
    QString name;
    if (!answer.isEmpty()) {
        // The proposal was unique but the typed answer need not be, so it goes through the same
        // search: "Docs" becomes "Docs1" when "Docs" is taken.
        name = uniqueProjectName(answer, kind);
        project = _synchronContainer->createNewSynchronType(name, kind);
    }
    // A cancelled dialog still refreshes and saves the lists.
    eventProjectChanged(4);
    savePreferences();
    if (!project)
        return;
    // The sheet opens for the container's current project, which is looked up again there, not for
    // the pointer held here.
    actShowProjectProperties();
    QVRouteMessage(filled(kind == kSyncTypeSynchron ? QVLocalized("Sync project \"%@\" was created")
                                                    : QVLocalized("Clone project \"%@\" was created"),
                          name),
                   kOptLogWindowTimed, this);
}

void ISynchronizeController::actDuplicateProject()
{
    ISynchron* project = currentSynchron();
    if (!project)
        return;
    ISynchron* copy = project->duplicateProject();
    if (!copy)
        return;
    const QString format = copy->synchronType() == kSyncTypeSynchron
        ? QVLocalized("Sync project \"%1\" (a duplicate of project \"%2\") was created")
        : QVLocalized("Clone project \"%1\" (a duplicate of project \"%2\") was created");
    // The two-argument arg() fills both markers in one pass. Two chained calls would also replace
    // a "%2" that stands inside the copy's own name.
    QVRouteMessage(format.arg(copy->name(), project->name()), kOptLogWindowTimed, this);
    eventProjectChanged(4);
    savePreferences();
    actShowProjectProperties();
}

void ISynchronizeController::actDeleteProject()
{
    ISynchron* project = currentSynchron();
    if (!project || !_view)
        return;
    const int answer = _view->runAlert(
        QVLocalized("Do you want to remove this project from the list?"),
        QVLocalized("Removing a project from the list will completely delete this project and its settings, however "
                    "this will have no effect on files/folders that were already backed up."),
        {QVLocalized("Cancel"), QVLocalized("Remove")});
    // The answer is the button's place in the list counted from 0, so 1 is "Remove". The project
    // is checked again afterwards, because it may have started or stopped being the current one
    // while the question was open.
    if (answer != 1 || !mayGoOnAfterModal(project, paneKind(), ModalRecheck::removalRefusal()))
        return;
    const qint32 kind = kindIsClone() ? kSyncTypeClone : kSyncTypeSynchron;
    // Both are taken before the deletion: the message needs the name, and the project pointer must
    // not be used after the next call.
    const QString name = project->name();
    // The container deletes whatever is current for the kind. That this is the project the user
    // was asked about rests on the check above.
    _synchronContainer->deleteCurrentSynchronByType(kind);
    QVRouteMessage(filled(kind == kSyncTypeSynchron ? QVLocalized("Sync project \"%@\" was removed")
                                                    : QVLocalized("Clone project \"%@\" was removed"),
                          name),
                   kOptLogWindowTimed, this);
    reloadProjectListByType(kind);
    savePreferences();
    eventProjectChanged(4);
}

void ISynchronizeController::actShowProjectProperties()
{
    ISynchron* project = currentSynchron();
    if (!project || project->isInProcess())
        return;
    // Kept for the sheet's end, which compares it with the project's state then to decide whether
    // the launcher is engaged.
    _oldUseSchedule = project->isScheduled();
    const qint32 kind = kindIsClone() ? kSyncTypeClone : kSyncTypeSynchron;
    if (kind == kSyncTypeSynchron)
        _synchronProperties.showWindowFor(project);
    else
        _cloneProperties.showWindowFor(project);
    if (_view)
        _view->openProperties(kind, project);
}

void ISynchronizeController::endSynchronPropertiesSynchron(bool ok, ISynchron* project)
{
    if (!project)
        return;
    if (ok) {
        // With the schedule off no next run may stay planned, so an invalid date clears it before
        // the refresh and the save.
        if (!project->isScheduled())
            project->setNextProcessDate(QDateTime());
        // The refresh comes before the trigger test below on purpose: for the current
        // synchronisation it can switch the mount trigger off, and then that trigger does not
        // engage the launcher.
        eventProjectPropertyChanged(7);
        savePreferences();
    }
    // The first trigger a project gets engages the launcher.
    if (_oldUseSchedule || !ok || (!project->isScheduled() && !project->isProcessOnMount()))
        return;
    if (_agentEngager)
        _agentEngager();
}

void ISynchronizeController::actSetProjectColorLabel(int tag)
{
    ISynchron* project = currentSynchron();
    // A tag without a colour gives an invalid one, and the project then keeps the colour it has.
    const QColor color = IBackup3Controller::colorForLabel(tag);
    if (!project || !color.isValid())
        return;
    project->setColor(color);
    reloadProjectListByType(currentSyncType());
}

void ISynchronizeController::changeColor(const QColor& color)
{
    if (ISynchron* project = currentSynchron()) {
        project->setColor(color);
        eventProjectPropertyChanged(6);
    }
}

void ISynchronizeController::directionMenuOpened()
{
    _directionMenuProject = currentSynchron();
}

void ISynchronizeController::directionChosen(qint64 direction)
{
    // The menu stays open while events run (the schedule's tick, a mount, the launcher): the choice
    // counts for the project it was opened for while that one is current and neither queued nor
    // running; a running project keeps the direction its run was checked for.
    ISynchron* project = std::exchange(_directionMenuProject, nullptr);
    // A choice that came without a noted menu opening goes to the current project. The note was
    // emptied when it was taken, so a later choice cannot reuse an old pointer.
    if (!project)
        project = currentSynchron();
    if (!project)
        return;
    if (!mayGoOnAfterModal(project, paneKind(), ModalRecheck::directionRefusal())) {
        // The panel showed the choice already: it shows the current project again.
        if (_view)
            _view->setTopPanel(topPanelState());
        return;
    }
    if (direction < 3)
        project->setDirection(qint32(direction));
    eventProjectPropertyChanged(7);
}

void ISynchronizeController::chooseFolder(bool second)
{
    ISynchron* project = currentSynchron();
    // A running project keeps its folders: a later pass must write where the run's checks looked.
    if (!project || !_view || project->isInProcess())
        return;
    const ILocationPtr location = second ? project->secondLocation() : project->firstLocation();
    // The dialog opens at the present folder, or at the root when none is set or the path no
    // longer exists, for instance because its disk is not mounted.
    QString start = location ? location->getFullPath() : QString();
    if (start.isEmpty() || !QFileInfo::exists(start))
        start = QStringLiteral("/");
    const QString chosen = _view->chooseFolder(QVLocalized("Choose folder or disk image to synchronize"), start);
    // The view is tested a second time because it may have been taken away while the dialog was
    // open.
    if (chosen.isEmpty() || !_view)
        return;
    if (!mayGoOnAfterModal(project, paneKind(), ModalRecheck::folderRefusal()))
        return;
    if (second)
        project->setSecondFolder(chosen);
    else
        project->setFirstFolder(chosen);
    savePreferences();
    eventProjectPropertyChanged(7);
}

// The project is compared with the one that is current now, not the one at the time the window
// opened. The alert looks at the view when it is called, so without a view a refusal is silent.
bool ISynchronizeController::mayGoOnAfterModal(ISynchron* project, qint32 kind, const ModalRecheck::Refusal& refusal)
{
    // The modal window waited for the user while the schedule tick, a mount or the launcher went on.
    return _synchronContainer
        && ModalRecheck::mayGoOn<ISynchron>(
               project, _synchronContainer->currentSynchronByType(kind), refusal, [](const ISynchron& asked) { return asked.name(); },
               [this](const QString& title, const QString& text) {
                   if (_view)
                       _view->runAlert(title, text, {QVLocalized("OK")});
               });
}

void ISynchronizeController::actChooseFirstFolder()
{
    chooseFolder(false);
}

void ISynchronizeController::actChooseSecondFolder()
{
    chooseFolder(true);
}

bool ISynchronizeController::actRevealInFinderItem(int mousePlace)
{
    // The folders come from the current synchronisation project, whichever pane shows. A place
    // other than 1 or 2 gives an empty path and returns NO without an alert.
    const ISynchronizeTopPanelState panel = topPanelState();
    const QString path = mousePlace == 1 ? panel.firstFolder : mousePlace == 2 ? panel.secondFolder : QString();
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path)) {
        if (_view)
            _view->runAlert(QVLocalized("File or folder not found"), QString(), {QVLocalized("OK")});
        return false;
    }
    if (_view)
        _view->revealInFileManager(path);
    return true;
}

void ISynchronizeController::topPanelFolderDropped()
{
    savePreferences();
    // Kind 7 also has the mount trigger checked against the new folder.
    eventProjectPropertyChanged(7);
}

// ---------------------------------------------------------------------------------------------
// What the panes show

QString ISynchronizeController::validateWindowHeader()
{
    // With another kit showing, the window title is not this controller's: nothing is set and the
    // result is empty.
    const int kit = ICommon::currentFunctionKit();
    if (kit != 3 && kit != 4)
        return QString();
    const ISynchron* project = currentSynchron();
    // A project with an empty name is shown like a missing one, so the title does not end after
    // the colon.
    const QString name = project && !project->name().isEmpty() ? project->name() : QVLocalized("No Projects");
    const QString title = filled(currentSyncType() == kSyncTypeSynchron ? QVLocalized("Synchronize: %@")
                                                                        : QVLocalized("Clone: %@"),
                                 name);
    if (_view)
        _view->setWindowTitle(title);
    return title;
}

ISynchronizePaneButtons ISynchronizeController::validateButtons()
{
    ISynchronizePaneButtons buttons;
    ISynchron* project = currentSynchron();
    // The analysis decides what the project's state allows.
    if (project)
        project->analyzeGeneralCondition();
    // The card is read after the analysis above, because its flags are what the buttons follow.
    // Without a project there is no card, and just adding a project stays possible.
    const IProcessCard* card = project ? project->card() : nullptr;
    const bool paramsReady = card && card->isFlag(readyParamChange);
    buttons.addProject = true;
    buttons.deleteProject = paramsReady;
    buttons.projectProperty = paramsReady;
    buttons.chooseFolders = paramsReady;
    // The same button starts and stops an analysis, so either flag enables it.
    buttons.analyze = card && (card->isFlag(readyAnalyze) || card->isFlag(readyStopAnalyze));
    buttons.mountDiskImages = card && card->isFlag(readyMountDiskImages);
    // The analysis controls belong to the synchronisation pane. While the clone pane shows, the
    // stored value stays as it was last computed.
    if (!kindIsClone()) {
        _syncAnalyzeEnabled = buttons.analyze;
        if (_view)
            _view->setAnalyzeControls(syncAnalyzeButtonTitle(), _syncAnalyzeEnabled, _syncAnalyzeLabel,
                                      _syncAnalyzeProcess);
    }
    if (_view) {
        _view->setButtons(currentSyncType() == kSyncTypeSynchron ? kSyncTypeSynchron : kSyncTypeClone, buttons);
        if (currentSyncType() == kSyncTypeSynchron)
            _view->setTopPanel(topPanelState());
    }
    return buttons;
}

ISynchronizeTopPanelState ISynchronizeController::topPanelState() const
{
    ISynchronizeTopPanelState state;
    // The kind is fixed rather than taken from the shown pane, so the panel's contents stay those
    // of a synchronisation even while clones are showing.
    const ISynchron* project = _synchronContainer ? _synchronContainer->currentSynchronByType(kSyncTypeSynchron)
                                                  : nullptr;
    if (!project)
        return state;
    state.firstFolder = project->firstFolder();
    state.secondFolder = project->secondFolder();
    state.direction = project->direction();
    // By their bytes: a folder whose name is not UTF-8 is there too.
    state.firstActive = fileNameIsFolder(state.firstFolder);
    state.secondActive = fileNameIsFolder(state.secondFolder);
    state.enabled = !project->isInProcess();
    return state;
}

void ISynchronizeController::validateControls()
{
    // This redraws the panes without saving and without handing a project to the analysis tree;
    // eventProjectChanged adds those steps.
    reloadProjectListByType(currentSyncType());
    validateWindowHeader();
    validateStatusString();
    validateButtons();
    validateProcessIndicator();
    validateScheduleSuspenderControls();
}

// ---------------------------------------------------------------------------------------------
// Menu validation

ISynchronizeController::MenuState ISynchronizeController::menuState(qint64 selectedRows, qint64 treeRows,
                                                                    int mousePlace) const
{
    MenuState state;
    state.mousePlace = mousePlace;
    const ISynchronizeTopPanelState panel = topPanelState();
    // The folder is filled in before the early returns below, so revealing it does not depend on
    // the kit or the number of projects.
    state.folderUnderPointer = mousePlace == 1 ? panel.firstFolder : mousePlace == 2 ? panel.secondFolder : QString();
    const int kit = ICommon::currentFunctionKit();
    // The defaults returned here say "no projects" and "empty", which turns the check commands
    // off.
    if (kit != 3 && kit != 4)
        return state;
    const qint32 kind = kit == 4 ? kSyncTypeSynchron : kSyncTypeClone;
    state.noProjects = numberOfRows(kind) == 0;
    if (state.noProjects)
        return state;
    // A row count other than 0 proves that the container exists, so it is used without a test.
    ISynchron* project = _synchronContainer->currentSynchronByType(kind);
    // Emptiness has two sources: a synchronisation asks the project whether it is ready for the
    // interface, a clone goes by the rows of its tree.
    state.empty = kind == kSyncTypeSynchron ? !(project && project->isReadyForInterface()) : treeRows == 0;
    state.running = project && project->isInProcess();
    state.selected = selectedRows;
    return state;
}

bool ISynchronizeController::validateMenuItem(MenuAction action, const MenuState& s)
{
    switch (action) {
    case MenuAction::RevealInFinderItem:
        return !s.folderUnderPointer.isEmpty();
    case MenuAction::ChooseFolderItem:
        // Choosing needs just a box under the pointer, which may still be empty, whereas revealing
        // needs a folder in it. With place 1, no folder and no run, choosing is enabled and
        // revealing is not.
        return s.mousePlace != 0 && !s.running;
    case MenuAction::ShowInFinder:
    case MenuAction::CheckAllSelected:
    case MenuAction::UncheckAllSelected:
        // Three selected rows enable these while the project is idle; the same three do not while
        // it runs.
        return s.selected > 0 && !s.noProjects && !s.running;
    case MenuAction::CheckAll:
    case MenuAction::UncheckAll:
        return !s.empty && !s.noProjects && !s.running;
    case MenuAction::Other:
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The container's notices

void ISynchronizeController::eventProjectChanged(int kind)
{
    // Kind 5 ends after this redraw: nothing is saved and the analysis tree keeps its project.
    validateControls();
    if (kind == 5)
        return;
    eventProjectPropertyChanged(kind);
    if (currentSyncType() == kSyncTypeSynchron && _analyzeController) {
        ISynchron* project = currentSynchron();
        // The property refresh above leaves early when there is no project or its analysis runs,
        // so the tree gets its project here for those cases too. No project is passed as null, and
        // the analysis text is emptied after it.
        _analyzeController->setSynchron(project && project->synchronType() == kSyncTypeSynchron ? project : nullptr);
        sendAnalyzeInfo(QString());
    }
}

void ISynchronizeController::eventProjectPropertyChanged(int kind)
{
    reloadProjectListByType(currentSyncType());
    ISynchron* project = currentSynchron();
    if (!project) {
        // With no project the indicator goes to "not ready" at 0, and on the clone pane both disk
        // menus and the status are rebuilt without one. The return then skips everything that
        // reads the project.
        if (_view)
            _view->setProcessIndicator(paneKind(), kSyncButtonNotReady, 0);
        if (kindIsClone()) {
            setupDiskList(nullptr, true);
            setupDiskList(nullptr, false);
            setCloneParamStatusForSync(nullptr);
        }
        return;
    }
    savePreferences();
    validateStatusString();
    setModeMatrixForSynchron(project);
    if (project->synchronType() == kSyncTypeClone) {
        // Both menus are filled before the empty sides are handled, because selectedDiskTag()
        // reads the selection that this step makes.
        setupDiskList(project, true);
        setupDiskList(project, false);
        // A side that holds an empty location takes what its menu shows: no location (and, for the
        // destination, no mount trigger). Once it holds none this does not come back.
        if (project->firstLocation() && project->firstLocation()->isEmpty())
            actChooseSourceDisk(selectedDiskTag(true));
        if (project->secondLocation() && project->secondLocation()->isEmpty())
            actChooseDestinationDisk(selectedDiskTag(false));
        // The analysis tells whether the source can be read and what the status shows.
        project->analyzeGeneralCondition();
        setCloneParamStatusForSync(project);
        _cloneTree.setProject(project);
        if (_cloneTree.needReloadFolderContent() && _view)
            _view->reloadCloneTree();
    } else {
        // Nothing changes under a running analysis.
        if (project->isInState(kSyncOperationAnalyze))
            return;
        project->analyzeGeneralCondition();
        // The main button is set to ready when the fresh analysis allows a start; otherwise its
        // state is left as it is.
        if (project->card()->isFlag(readyProcess))
            project->setMainButtonState(kSyncButtonReady);
        if (_analyzeController) {
            // The project is set when the tree holds a different one. For the same project the
            // notice below is enough.
            if (_analyzeController->synchron() != project)
                _analyzeController->setSynchron(project);
            _analyzeController->eventSyncParamsChanged(kind);
        }
        // A folder no longer on a removable disk: no mount can start the project any more.
        if (kind == 7 && project->isProcessOnMount() && !project->isSynchronProcessOnMountEnabled()) {
            project->setProcessOnMount(false);
            // Saved a second time, because the save further up still wrote the mount trigger as
            // on.
            savePreferences();
        }
    }
    validateButtons();
    validateProcessIndicator();
    validateWindowHeader();
}

void ISynchronizeController::setModeMatrixForSynchron(const ISynchron* project)
{
    // The cell of the project's kind is the one selected; the other takes only a new project.
    const bool isNew = _synchronContainer && _synchronContainer->isNewSynchron(project);
    const bool clone = project->synchronType() == kSyncTypeClone;
    // Column 0 is synchronisation and column 1 clone. An existing clone gives column 1 with the
    // synchronisation cell off and the clone cell on; a new project has both cells on.
    _modeMatrix.selectedColumn = clone ? 1 : 0;
    _modeMatrix.synchronEnabled = !clone || isNew;
    _modeMatrix.cloneEnabled = clone || isNew;
    if (_view)
        _view->setModeMatrix(_modeMatrix);
}

void ISynchronizeController::eventProjectListChanged(int kind)
{
    eventProjectChanged(kind);
}

void ISynchronizeController::eventProcessFinished(qint64)
{
    eventProjectPropertyChanged(9);
    // Repeated on purpose: the call above returns before these steps when there is no current
    // project or a synchronisation is being analysed, and the end of a run must still reach the
    // buttons and the indicator.
    validateProcessIndicator();
    validateButtons();
    reloadProjectListByType(currentSyncType());
}
