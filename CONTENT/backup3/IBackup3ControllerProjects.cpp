// The backup pane's project list and project actions.
#include "IBackup3Controller.h"

#include "IB3RestoreController.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3PropertiesController.h"
#include "ICommon.h"
#include "MessageOptions.h"
#include "ModalRecheck.h"
#include "QVFormat.h"
#include "QVLog.h"

#include <QFileInfo>

namespace {

// Works on a copy of the format. Every "%@" in it gets the same value, so this serves formats with
// one placeholder; the inserted text is not searched again, and a project name that itself
// contains "%@" stays as typed.
QString filled(const QString& format, const QString& value)
{
    QString text = format;
    return text.replace(QLatin1String("%@"), value);
}

} // namespace

qint64 IBackup3Controller::numberOfRows() const
{
    // Once g_appClosing is set the list counts as empty, whatever the container still holds.
    if (g_appClosing.load())
        return 0;
    return countOfBackups3();
}

IBackup3Controller::ProjectRow IBackup3Controller::rowData(qint64 row) const
{
    // A row is a set of copied values, not a link to the project. Without a container, or for an
    // index that has no project, the caller gets the default row and needs no check of its own
    // beforehand.
    ProjectRow data;
    IBackup3* project = _backup3Container ? _backup3Container->backup3ByIndex(row) : nullptr;
    if (!project)
        return data;
    data.name = project->name();
    const QDateTime last = project->lastProcessDate();
    data.status = last.isValid() ? ICommon::generalStringFromDateTime(last) : QVLocalized("Never done");
    // A failed last run shows in its row, whatever the date of the last good one.
    if (project->isLastProcessFailed() && !project->isInProcess())
        data.status = QVLocalized("Last backup failed");
    data.color = project->color();
    data.scheduled = project->isScheduled() || project->isProcessOnMount();
    data.inProcess = project->isInProcess();
    // A queued project already counts as in process, so inQueue narrows inProcess and the two can
    // be true together.
    data.inQueue = project->isInProcess() && project->currentOperation() == kB3OperationQueued;
    // Idle and queued projects show 0, even if an indicator position is left from earlier. For a
    // running one the position is held to the range: 104.2 becomes 100 and -3 becomes 0.
    data.progress = project->isInProcess() && !data.inQueue ? qBound(0.0, project->indicatorPosition(), 100.0) : 0;
    return data;
}

QString IBackup3Controller::toolTipForRow(qint64 row) const
{
    IBackup3* project = _backup3Container ? _backup3Container->backup3ByIndex(row) : nullptr;
    return project ? filled(QVLocalized("Project: %@"), project->name()) : QString();
}

// A null name means no change, while an empty but non-null one is passed on to setName. The
// property event is raised in every case, also when the row has no project.
void IBackup3Controller::setNameForRow(qint64 row, const QString& name)
{
    IBackup3* project = _backup3Container ? _backup3Container->backup3ByIndex(row) : nullptr;
    if (project && !name.isNull())
        project->setName(name);
    eventProjectPropertyChanged();
}

void IBackup3Controller::tableViewSelectionDidChange(qint64 row)
{
    // The flag swallows one selection report, the one that reloadProjectList provokes. Without it
    // a mere redraw would set the current project again and raise eventProjectChanged.
    if (_selectionByCode) {
        _selectionByCode = false;
        return;
    }
    if (_backup3Container)
        _backup3Container->setCurrentBackup3ByIndex(row);
    eventProjectChanged();
}

void IBackup3Controller::reloadProjectList()
{
    // The window selects the current row again; the report of that selection is ours.
    _selectionByCode = true;
    if (_view)
        _view->reloadProjectList();
    // The view may have reported no selection, or there may be no view. A flag left up would then
    // swallow the user's next real click.
    _selectionByCode = false;
}

bool IBackup3Controller::acceptDrop(const QList<qint64>& draggedRows, qint64 row)
{
    if (draggedRows.isEmpty() || !_backup3Container)
        return false;
    // Only the first dragged row moves; further ones are ignored. The new order is saved at once,
    // after the view has been redrawn.
    _backup3Container->moveBackup3FromTo(draggedRows.first(), row);
    reloadProjectList();
    savePreferences();
    return true;
}

// Returns the base itself when it is free, otherwise the base with the first free number from 1
// on: with "Untitled" and "Untitled1" taken the result is "Untitled2". The excluded project is
// handed to each test. Without a list the base comes back untested.
QString IBackup3Controller::uniqueNameInList(const IBackup3Container* list, const QString& base,
                                             const IBackup3* excluded)
{
    if (!list || list->isUniqueNameExcludeProject(base, excluded))
        return base;
    for (qint64 number = 1;; ++number) {
        const QString name = base + QString::number(number);
        if (list->isUniqueNameExcludeProject(name, excluded))
            return name;
    }
}

void IBackup3Controller::actAddProject()
{
    if (!_backup3Container)
        return;
    const QString proposal = uniqueProjectName(QVLocalized("Untitled"));
    const QString answer = _view ? _view->inputText(QVLocalized("Create project"),
                                                    QVLocalized("Input name for new project"), proposal)
                                 : QString();
    // Cancelling and confirming an empty name end alike, with no project created.
    if (answer.isEmpty()) {
        reloadProjectList();
        return;
    }
    // The proposal was unique, but the user may have typed a name that is in use, so the answer is
    // made unique as well. The message below reports this final name, not the typed one.
    const QString name = uniqueProjectName(answer);
    IBackup3* project = _backup3Container->createNewBackup3(name);
    reloadProjectList();
    if (!project)
        return;
    // The properties open for currentBackup3(), not for the pointer held here, so the new project
    // has to be the current one by now.
    actShowProjectProperties();
    QVRouteMessage(filled(QStringLiteral("Backup project \"%@\" was created"), name), kOptLogWindowTimed, this);
}

void IBackup3Controller::actDuplicateProject()
{
    IBackup3* project = currentBackup3();
    if (!project)
        return;
    IBackup3* duplicate = project->duplicateProject();
    if (!duplicate)
        return;
    reloadProjectList();
    reloadFileList();
    actShowProjectProperties();
    // The two-argument arg() fills both places in one pass, so a project name that contains "%2"
    // is not mistaken for a placeholder.
    QVRouteMessage(QStringLiteral("Backup project \"%1\" (a duplicate of project \"%2\") was created")
                       .arg(duplicate->name(), project->name()),
                   kOptLogWindowTimed, this);
}

void IBackup3Controller::actDeleteCurrentProject()
{
    IBackup3* project = currentBackup3();
    if (!project || !_view)
        return;
    const int answer = _view->runAlert(
        QVLocalized("Do you want to remove this project from the list?"),
        QVLocalized("Removing a project from the list will completely delete this project and its settings, although "
                    "already created backup archives will remain at destination."),
        {QVLocalized("Cancel"), QVLocalized("Remove")});
    // The answer is the position in the button list: 0 is Cancel, 1 is Remove. Any other value
    // counts as a refusal.
    if (answer != 1)
        return;
    // The alert waited for the user while the schedule tick, a mount or the launcher went on.
    const auto alert = [this](const QString& title, const QString& text) {
        if (_view)
            _view->runAlert(title, text, {QVLocalized("OK")});
    };
    // The pointer from before the alert goes in beside the project that is current now. This
    // method does not use the old pointer again until the check has passed, since the project may
    // have gone or another may have become current.
    if (!ModalRecheck::mayGoOn<IBackup3>(project, currentBackup3(), ModalRecheck::removalRefusal(),
                                         [](const IBackup3& asked) { return asked.name(); }, alert))
        return;
    // The name is copied before the deletion, because the message needs it when the project
    // pointer may no longer be used.
    const QString name = project->name();
    _backup3Container->deleteCurrentBackup3();
    QVRouteMessage(filled(QStringLiteral("Backup project \"%@\" was removed"), name), kOptLogWindowTimed, this);
    savePreferences();
    eventProjectListChanged();
}

void IBackup3Controller::actShowProjectProperties()
{
    IBackup3* project = currentBackup3();
    if (!project || project->isInProcess())
        return;
    // Remembered for endBackup3Properties, which compares it with the schedule state after the
    // dialog. It must be read before the user can edit anything.
    _oldUseSchedule = project->isScheduled();
    _propertiesController->showWindowFor(project);
    if (_view)
        _view->openProperties(project);
}

void IBackup3Controller::endBackup3Properties(bool ok, IBackup3* project)
{
    if (!project)
        return;
    if (ok) {
        // A project without a schedule must not keep an old next date. It is cleared before
        // savePreferences, and saveToDict leaves an invalid date out of the stored project.
        if (!project->isScheduled())
            project->setNextProcessDate(QDateTime());
        eventProjectPropertyChanged();
        savePreferences();
    }
    // The first trigger a project gets engages the launcher.
    if (_oldUseSchedule || (!project->isScheduled() && !project->isProcessOnMount()))
        return;
    if (_agentEngager)
        _agentEngager();
}

const QList<IBackup3Controller::ColorLabel>& IBackup3Controller::colorLabels()
{
    // The position in this list is the label's tag, so reordering or inserting entries changes
    // what an existing tag selects.
    static const QList<ColorLabel> labels{
        {"Red", 242, 72, 74},     {"Yellow", 252, 211, 0},     {"Purple", 178, 101, 160},
        {"Orange", 247, 132, 62}, {"Green", 143, 193, 37},     {"Blue", 84, 168, 255},
        {"Brown", 134, 57, 47},   {"Aquamarine", 17, 102, 175}, {"Gray", 154, 154, 154},
    };
    return labels;
}

// Tag 3 gives Orange, an opaque 247, 132, 62. With nine labels, tag 9 or a negative tag gives an
// invalid colour, which actSetProjectColorLabel takes as nothing to set.
QColor IBackup3Controller::colorForLabel(int tag)
{
    if (tag < 0 || tag >= colorLabels().size())
        return QColor();
    const ColorLabel& label = colorLabels().at(tag);
    return QColor(label.red, label.green, label.blue, 255);
}

void IBackup3Controller::actSetProjectColorLabel(int tag)
{
    IBackup3* project = currentBackup3();
    const QColor color = colorForLabel(tag);
    if (!project || !color.isValid())
        return;
    project->setColor(color);
    if (_view)
        _view->reloadProjectList();
}

void IBackup3Controller::changeColor(const QColor& color)
{
    if (IBackup3* project = currentBackup3())
        project->setColor(color);
    eventProjectPropertyChanged();
}

void IBackup3Controller::actRestoreProject()
{
    IBackup3* project = currentBackup3();
    // The text of the last date decides, not the failure flag: a project whose latest run failed
    // can still be restored from when it has an earlier date.
    if (!project || ICommon::generalStringFromDateTime(project->lastProcessDate()).isEmpty())
        return;
    _restoreController->showRestoreDetailsScheetForBackup(project);
}

// A null string means the choice is accepted; otherwise the result is the text to show. Exactly
// one path must be chosen, and the info entry in it must be a file, not a folder of that name.
QString IBackup3Controller::validatorRestoreExternalSelect(const QStringList& paths)
{
    if (paths.size() == 1) {
        const QFileInfo info(paths.first() + QLatin1Char('/') + QLatin1String(cnsQV3InfoFileName));
        if (info.isFile())
            return QString();
    }
    return filled(QVLocalized("Incorrect folder. Please select a folder that contains \"%@\" file and backup folders."),
                  QLatin1String(cnsQV3InfoFileName));
}

void IBackup3Controller::actRestoreExternal()
{
    if (!_view)
        return;
    IBackup3OpenPanelRequest request;
    request.prompt = QVLocalized("Choose a folder with backup project to restore");
    request.buttonTitle = QVLocalized("Choose");
    request.directories = true;
    request.files = false;
    request.recentFolderSlot = 0;
    request.validator = &IBackup3Controller::validatorRestoreExternalSelect;
    const QStringList paths = _view->choosePaths(request);
    // The validator is applied again to what the panel returned, so the rule holds even if the
    // panel did not enforce it.
    if (paths.isEmpty() || !validatorRestoreExternalSelect(paths).isNull())
        return;
    const QString folder = QFileInfo(paths.first()).absoluteFilePath();
    _restoreController->setProjectFolderPath(folder);
    // A project backup folder's name ends in "_" and the project's 36-character UUID.
    const QString name = QFileInfo(folder).fileName();
    // The 37 characters cut off are the "_" and the UUID: a 43-character folder name that starts
    // with "Photos_" leaves 43 - 37 = 6 characters, "Photos". A name of 37 characters or fewer has
    // no project part and gives a null string.
    _restoreController->setExternalRestoreProjectName(name.size() > 37 ? name.left(name.size() - 37) : QString());
    // No project of the list is involved, so null is passed. The folder and the name have to be
    // set before this call.
    _restoreController->showRestoreDetailsScheetForBackup(nullptr);
}
