/*
 * Keeps a display order of project runners beside the container that holds the projects, and
 * carries out the project commands on both. Selection is not stored here: the current project is
 * whatever the container reports as first selected, so commands select in the container and then
 * read it back through currentBackup(). A command that adds a project puts it in the container
 * before its runner joins the list, and a failed one takes it out of the container again.
 * setupProjectList() has to run before orderListForSave() reports the list's own order. Questions
 * and redraws go through the window host, while wider reloads and the closing of a project go
 * through the coordinator, which may be null.
 */
#include "ArchiveProjectList.h"

#include "CBackup.h"
#include "CBackupContainer.h"
#include "IArchiveWindowHost.h"
#include "IBackup.h"
#include "ICoordinator.h"

#include "IPathUtil.h"
#include "MessageOptions.h"
#include "ModalRecheck.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace {

// Gives null both for a null project and for a runner that is not an IBackup, so the list setup
// can skip such projects with one test.
IBackup* runnerOf(CBackup* project) { return project ? dynamic_cast<IBackup*>(&project->runner()) : nullptr; }

// Copies a file over any older copy: the new copy replaces it only once completely written and
// synced.
bool copyInto(const QString& from, const QString& to)
{
    // If either file cannot be opened, the uncommitted QSaveFile is dropped on return and an older
    // copy at the target stays as it was.
    QFile source(from);
    QSaveFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
        return false;
    // Copies in blocks of 1 MiB (1 << 20 bytes), so a large catalogue is not held in memory whole.
    // An empty block before the end means a read error, and a short write counts as a failure too.
    // Both cancel the target.
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            return false;
        }
    }
    return target.commit();
}

} // namespace

// Both pointers are kept but not deleted here, so what they point to must outlive this object. A
// null container selects the global one.
ArchiveProjectList::ArchiveProjectList(ICoordinator* coordinator, CBackupContainer* container)
    : m_coordinator(coordinator), m_container(container)
{
}

CBackupContainer& ArchiveProjectList::container() const
{
    // Resolved on each call, so every method works on the same container whether or not one was
    // passed in.
    return m_container ? *m_container : CBackupContainer::m_globalBackupContainer;
}

// With several projects selected, the commands that take one project act on the first in the
// container's order, not the first in the displayed list.
CBackup* ArchiveProjectList::currentBackup() const { return container().findFirstSelected(); }

// ---------------------------------------------------------------------------------------------
// The list

QString ArchiveProjectList::projectsPath()
{
    // An empty result tells setupProjectList() that there is no saved order to look for.
    const QString path = IPathUtil::getBackupsPath();
    return QFileInfo(path).isDir() ? path : QString();
}

void ArchiveProjectList::setupProjectList()
{
    // Each missing piece (no preference identifier, no folder, an unreadable file, no order in it)
    // falls through to the container's order at the end.
    const QString folder = projectsPath();
    QVariantMap projects;
    if (!mainPrefId().isEmpty() && !folder.isEmpty()
        && platform::PropertyList::readDictionary(folder + QStringLiteral("/Projects.plist"), &projects)) {
        QStringList uuids;
        for (const QVariant& uuid : projects.value(QStringLiteral("ArchiveOrderList")).toList())
            uuids << uuid.toString();
        if (!uuids.isEmpty()) {
            setupProjectListWithSavedOrder(uuids);
            return;
        }
    }
    setupProjectListWithContainerOrder();
}

void ArchiveProjectList::setupProjectListWithSavedOrder(const QStringList& uuids)
{
    // Set even when no project is found, because from now on an empty list is a real answer for
    // orderListForSave().
    _setUp = true;
    _projectList.clear();
    // Holds container indexes rather than UUIDs, so the second pass can tell by position what is
    // already listed. With A, B, C in the container and the saved order C, X, C, the unknown X and
    // the second C are skipped, and the result is C, A, B.
    QSet<int> placed;
    for (const QString& uuid : uuids) {
        const int index = container().indexOfBackupByUUID(uuid);
        if (index < 0 || placed.contains(index))
            continue;
        if (IBackup* runner = runnerOf(container().backupAt(index))) {
            _projectList << runner;
            placed.insert(index);
        }
    }
    // Projects missing from the saved order go to the end, so a project added since the order was
    // written still shows up.
    for (int i = 0; i < container().backupCount(); ++i)
        if (!placed.contains(i))
            if (IBackup* runner = runnerOf(container().backupAt(i)))
                _projectList << runner;
}

// With no saved UUIDs the first pass places nothing, and the second one lists the whole container
// in its own order.
void ArchiveProjectList::setupProjectListWithContainerOrder() { setupProjectListWithSavedOrder({}); }

void ArchiveProjectList::saveProjectOrderListToDict(QVariantList* list) const
{
    if (!list)
        return;
    // Appends to what the caller's list already holds. A runner without a project, or a project
    // without a UUID, is left out, since the saved order could not find it again.
    for (IBackup* runner : _projectList)
        if (runner->getBackup() && !runner->getBackup()->getUUID().isEmpty())
            list->append(runner->getBackup()->getUUID());
}

QStringList ArchiveProjectList::orderListForSave(const QStringList& readOrder) const
{
    // Before setup the list is empty. Writing that out would wipe the order stored in the file, so
    // the order that was read is handed back unchanged.
    if (!_setUp)
        return readOrder;
    QVariantList uuids;
    saveProjectOrderListToDict(&uuids);
    QStringList order;
    for (const QVariant& uuid : std::as_const(uuids))
        order << uuid.toString();
    return order;
}

IBackup* ArchiveProjectList::deleteBackupAndGetCurrent(IBackup* runner)
{
    // The neighbour is picked before the removal, while the row numbers still hold. From A, B, C,
    // removing B answers C and removing C answers B. Removing the only row makes next -1, which
    // answers null. The container and the runner itself are not touched.
    const qsizetype at = _projectList.indexOf(runner);
    if (at < 0)
        return nullptr;
    qsizetype next = at + 1;
    if (at == _projectList.size() - 1)
        next = at - 1;
    IBackup* answer = next >= 0 && next < _projectList.size() ? _projectList.at(next) : nullptr;
    _projectList.removeAt(at);
    return answer;
}

bool ArchiveProjectList::moveBackupFrom(int from, int to)
{
    // The target is a gap, not a row, so it may equal count, which means after the last row.
    const int count = int(_projectList.size());
    if (from < 0 || from >= count || to < 0 || to > count)
        return false;
    IBackup* moved = _projectList.at(from);
    // Inserting first shifts the old entry by one when the gap lies above it, hence the two
    // removal indexes. In A, B, C, D, moving 0 to 2 gives A, B, A, C, D, and removing row 0 leaves
    // B, A, C, D. Moving 3 to 1 gives A, D, B, C, D, and removing row 4 leaves A, D, B, C. A gap
    // equal to the row changes nothing.
    _projectList.insert(to, moved);
    _projectList.removeAt(to >= from ? from : from + 1);
    container().makeSingleSelection(moved->getBackup());
    return true;
}

int ArchiveProjectList::currentRow() const
{
    // Also -1 when the current project exists in the container but its runner is not in the list.
    CBackup* project = currentBackup();
    for (qsizetype i = 0; project && i < _projectList.size(); ++i)
        if (_projectList.at(i)->getBackup() == project)
            return int(i);
    return -1;
}

void ArchiveProjectList::selectRow(int row)
{
    // A row out of range, such as the -1 of an empty click, leaves the selection as it is.
    if (row < 0 || row >= _projectList.size() || !_projectList.at(row)->getBackup())
        return;
    container().makeSingleSelection(_projectList.at(row)->getBackup());
}

void ArchiveProjectList::selectRows(const QList<int>& rows)
{
    // Looks for at least one usable row before changing anything, because the loop below would
    // otherwise deselect every listed project and leave no current one.
    bool any = false;
    for (int row : rows)
        any = any || (row >= 0 && row < _projectList.size() && _projectList.at(row)->getBackup());
    if (!any)
        return;
    // Sets the flag on every listed project, so rows not named in the request are deselected in
    // the same pass.
    for (qsizetype i = 0; i < _projectList.size(); ++i)
        if (CBackup* project = _projectList.at(i)->getBackup())
            project->setSelection(rows.contains(int(i)));
}

bool ArchiveProjectList::isRowSelected(int row) const
{
    const CBackup* project = row >= 0 && row < _projectList.size() ? _projectList.at(row)->getBackup() : nullptr;
    return project && project->isSelected();
}

// ---------------------------------------------------------------------------------------------
// Project commands

QString ArchiveProjectList::getLegalNameForBackup(const QString& name) const
{
    if (name.isEmpty())
        return {};
    // Numbers are added to the original name, not to the last candidate: with "Docs" and "Docs1"
    // taken, the result is "Docs2" and not "Docs11".
    QString candidate = name;
    for (qint64 n = 1; container().findBackup(candidate); ++n)
        candidate = QVFormat(QStringLiteral("%@%d"), name, n);
    return candidate;
}

bool ArchiveProjectList::actAddProject()
{
    // Uniqueness and naming are both asked of the coordinator, so without one no project can be
    // added.
    if (!m_coordinator)
        return false;
    const QString untitled = QVLocalized("Untitled");
    QString name = untitled;
    for (qint64 n = 1; !m_coordinator->isUniqueName(name, nullptr); ++n)
        name = QVFormat(QStringLiteral("%@%d"), untitled, n);
    // The project has to exist before the user can name it, since the rename works on its runner.
    // It joins the displayed list only after the rename succeeds, so a cancel has just the
    // container to undo.
    CBackup* project = container().addNewBackup(name);
    IBackup* runner = runnerOf(project);
    if (!m_coordinator->renameBackupByUser(runner)) {
        container().removeBackup(project);
        return false;
    }
    container().makeSingleSelection(project);
    _projectList << runner;
    IArchiveWindowHost& host = IArchiveWindowHost::shared();
    host.reloadContentViewData(runner);
    host.reloadProjectList();
    host.validateControls();
    container().saveSelectedBackups();
    host.showProperties(project);
    QVRouteMessage(QVFormat(QVLocalized("Backup archive project \"%@\" was created"), project->getName()),
                   kOptLogWindowTimed, nullptr);
    runner->processMessage(QString(), kOptStatusNow);
    return true;
}

bool ArchiveProjectList::actDuplicateProject()
{
    CBackup* original = currentBackup();
    if (!original)
        return false;
    // The callback lets the copy look for a name that no project in this container has yet.
    std::unique_ptr<CBackup> made =
        original->duplicateProject([this](const QString& name) { return container().findBackup(name) != nullptr; });
    if (!made)
        return false;
    // Ownership passes to the container here, and made is empty afterwards, so the rest works
    // through the returned pointer. A copy that cannot be saved is removed before the list has
    // seen its runner.
    CBackup* copy = container().appendBackup(std::move(made));
    if (!copy->save()) {
        container().removeBackup(copy);
        return false;
    }
    _projectList << runnerOf(copy);
    container().makeSingleSelection(copy);
    IArchiveWindowHost& host = IArchiveWindowHost::shared();
    host.reloadProjectList();
    if (m_coordinator)
        m_coordinator->reloadViewData();
    host.showProperties(copy);
    QVRouteMessage(QVFormat(QVLocalized("Archive project \"%@\" (a duplicate of project \"%@\") was created"),
                            copy->getName(), original->getName()),
                   kOptLogWindowTimed, nullptr);
    return true;
}

void ArchiveProjectList::actDeleteProject()
{
    // Remembered for the comparison after the alert. It is handed on beside a fresh
    // currentBackup(), because the selection may have changed while the question was open.
    const CBackup* asked = currentBackup();
    const int answer = IArchiveWindowHost::shared().runAlert(
        QVLocalized("Do you want to remove this project from the list?"),
        QVFormat(QStringLiteral("%@\n\n%@"),
                 QVLocalized("Removing a project from the list will completely delete this project and its settings, "
                             "although already created backup archives will remain at destination."),
                 QVLocalized("It is strongly recommended that you save a copy of this project. This will allow you "
                             "to later open the project using the Process > Open menu command.")),
        {QVLocalized("Save & Remove"), QVLocalized("Cancel"), QVLocalized("Remove")});
    // Buttons in order: default (1), alternate (0), other (-1).
    static constexpr int kCodes[] = {1, 0, -1};
    // An answer outside the three buttons counts as Cancel, so an unexpected value cannot remove a
    // project. Cancel also skips the recheck, and the call at the end then only refreshes the
    // window.
    const int code = answer >= 0 && answer < 3 ? kCodes[answer] : 0;
    // The alert waited for the user while the schedule tick, a mount or the launcher went on.
    const auto alert = [](const QString& title, const QString& text) {
        IArchiveWindowHost::shared().runAlert(title, text, {QVLocalized("OK")});
    };
    if (code != 0
        && !ModalRecheck::mayGoOn<CBackup>(asked, currentBackup(), ModalRecheck::removalRefusal(),
                                           [](const CBackup& project) { return project.getName(); }, alert))
        return;
    removeSelectedDialogEnd(code);
}

void ArchiveProjectList::removeSelectedDialogEnd(int returnCode)
{
    IArchiveWindowHost& host = IArchiveWindowHost::shared();
    CBackup* project = currentBackup();
    // Copied now because closing may destroy the project. After that the old pointer is only
    // tested for null, and the final message uses this copy.
    const QString name = project ? project->getName() : QString();
    if (returnCode == 1) {
        // Removal follows only a save that returned 0. A failed save (-1) shows an alert and keeps
        // the project, while a cancelled save panel (-2) keeps it without a further message.
        const int saved = saveCurrentBackupToFile();
        if (saved == 0) {
            if (m_coordinator)
                m_coordinator->closeCurrentBackup();
        } else if (saved == -1) {
            host.runAlert(QVLocalized("An error occurred during the attempt to save the project."),
                          QVLocalized("The project was not deleted from the list."), {QVLocalized("OK")});
        }
    } else if (returnCode == -1 && m_coordinator) {
        m_coordinator->closeCurrentBackup();
    }
    host.reloadProjectList();
    host.reloadContentViewData(runnerOf(currentBackup()));
    host.validateControls();
    // The removal is recognised by its effect: either no project is current any more, or the
    // current one has another name. After Cancel the name is unchanged and nothing is logged.
    CBackup* now = currentBackup();
    if (project && (!now || now->getName() != name))
        QVRouteMessage(QVFormat(QVLocalized("Backup archive project \"%@\" was removed"), name), kOptLogWindowTimed, nullptr);
}

std::optional<QColor> ArchiveProjectList::projectColorLabel(int tag)
{
    // The tag is the row number, so the order of the rows is part of the meaning of a tag, and the
    // range check below has to match their number.
    static constexpr int kRGB[][3] = {{242, 72, 74},   {252, 211, 0},   {178, 101, 160},
                                      {247, 132, 62},  {143, 193, 37},  {84, 168, 255},
                                      {134, 57, 47},   {17, 102, 175},  {154, 154, 154}};
    if (tag < 0 || tag > 8)
        return std::nullopt;
    // Scales 0..255 to 0..1, so the 242 of tag 0 becomes about 0.949. The colour is fully opaque.
    return QColor::fromRgbF(float(kRGB[tag][0]) / 255.0f, float(kRGB[tag][1]) / 255.0f, float(kRGB[tag][2]) / 255.0f,
                            1.0f);
}

bool ArchiveProjectList::actSetProjectColorLabel(int tag)
{
    const std::optional<QColor> color = projectColorLabel(tag);
    CBackup* project = currentBackup();
    if (!color || !project)
        return false;
    project->setColor(*color);
    IArchiveWindowHost::shared().projectListRedraw();
    return true;
}

int ArchiveProjectList::saveCurrentBackupToFile()
{
    CBackup* project = currentBackup();
    if (!project)
        return -1;
    // A project that is only partly loaded is read again first, so that the file is not written
    // from incomplete data.
    if (project->loadLevel() != cbllFull)
        project->reload();
    const QString path = IArchiveWindowHost::shared().chooseSavePath(project->getName(), QStringLiteral("bif"));
    // An empty path means the panel was cancelled. It has a code of its own so that
    // removeSelectedDialogEnd() does not report it as an error.
    if (path.isEmpty())
        return -2;
    if (project->saveTo(path, false))
        return 0;
    QVRouteMessage(QVFormat(QVLocalized("Project %@ has not been saved to file %@."), project->getName(), path),
                   kOptLogWindowTimed, nullptr);
    return -1;
}

CBackup* ArchiveProjectList::openBackupFile(const QString& chosen)
{
    QString name = CBackupContainer::getBackupNameFromPath(chosen);
    if (name.isEmpty())
        return nullptr;
    // Settled before the new project enters the container, otherwise the search for a free name
    // would find the project itself.
    name = getLegalNameForBackup(name);
    QString file = chosen;
    // A project folder holds its catalogue under the folder's own name: choosing "/x/Docs.bif" as
    // a folder opens "/x/Docs.bif/Docs.bif".
    if (QFileInfo(chosen).isDir()) {
        file = chosen + QLatin1Char('/') + QFileInfo(chosen).fileName();
        if (!QFileInfo::exists(file)) {
            QVRouteMessage(QVFormat(QVLocalized("File %@ has not been found in folder %@."),
                                    QFileInfo(chosen).fileName(), chosen),
                           kOptLogWindowTimed, nullptr);
            return nullptr;
        }
    }
    CBackup* project = container().addNewBackup(name);
    if (!project)
        return nullptr;
    IBackup* runner = runnerOf(project);
    // Selected and listed before loading, with the runner marked as busy, so the project is
    // already the current one while its data is read.
    container().makeSingleSelection(project);
    _projectList << runner;
    runner->setInProcess(true, cboReadingListing);
    runner->processMessage(QVLocalized("Reload content data..."), kOptRunStatusLogNow);
    if (!project->load(file, true)) {
        // The runner leaves the list first, because the list holds plain pointers and removing the
        // project may destroy the runner.
        _projectList.removeAll(runner);
        container().removeBackupAt(container().getIndexBackup(project));
        return nullptr;
    }
    // The stored name and UUID do not count: an opened project is a project of its own.
    project->setDisplayName(name);
    // The UUID has to be set before the file name, which is built from the name and the UUID
    // together.
    project->setUUID(generateUUID());
    project->setFileName(QStringLiteral("%1_%2").arg(name, project->getUUID()));
    if (project->archives().empty()) {
        project->fillArchivesArrayFromTargetFolder();
        project->setSelectedArchive(QString());
    }
    CBackupContainer::checkCreateAppSupportPath();
    copyInto(file, project->backupsCataloguePath("bif"));
    // The header file is optional: it is copied only when it lies beside the opened catalogue.
    const QString header = CBackupContainer::QVProjectHeaderFileName(file);
    if (QFileInfo::exists(header))
        copyInto(header, project->backupsCataloguePath("bih"));
    project->setCataloguePath(project->backupsCataloguePath("bif"));
    // The copies still carry the old name and UUID: the project's own files replace them.
    project->save();
    IArchiveWindowHost& host = IArchiveWindowHost::shared();
    host.reloadContentViewData(runner);
    host.reloadProjectList();
    host.validateControls();
    runner->setInProcess(false, cboReadingListing);
    runner->processMessage(QString(), kOptBytesStatusNow);
    return project;
}

bool ArchiveProjectList::openBackupFromFile()
{
    ArchiveOpenRequest request;
    request.fileTypes = {QStringLiteral("bif"), QStringLiteral("bifx")};
    request.prompt = QVLocalized("Choose backup project to open");
    request.buttonTitle = QVLocalized("Open");
    request.chooseFolders = false;
    const QStringList chosen = IArchiveWindowHost::shared().chooseOpenPaths(request);
    if (chosen.isEmpty())
        return false;
    for (const QString& path : chosen) {
        // A folder without its inner file ends the whole command. openBackupFile() is still
        // called, since it logs the message, but later choices are not opened and the full reload
        // is skipped. A file that merely fails to load does not stop the loop.
        if (QFileInfo(path).isDir() && !QFileInfo::exists(path + QLatin1Char('/') + QFileInfo(path).fileName())) {
            openBackupFile(path);
            return false;
        }
        openBackupFile(path);
    }
    if (m_coordinator)
        m_coordinator->fullReloadBackupData();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Content commands

void ArchiveProjectList::setLastPathForAddContentFiles(const QString& path)
{
    // Cleared first, so an empty or vanished path forgets the old folder and the next panel starts
    // at "/".
    m_lastPathForAddContentFiles.clear();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return;
    // A folder is kept as it is, because absolutePath() would give its parent. For a file the
    // containing folder is kept.
    m_lastPathForAddContentFiles = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

void ArchiveProjectList::addContentMenuItem()
{
    ArchiveOpenRequest request;
    request.prompt = QVLocalized("Choose files and folders to add to the backup");
    request.buttonTitle = QVLocalized("Choose");
    request.startPath = m_lastPathForAddContentFiles.isEmpty() ? QStringLiteral("/") : m_lastPathForAddContentFiles;
    request.multiple = true;
    const QStringList chosen = IArchiveWindowHost::shared().chooseOpenPaths(request);
    if (!chosen.isEmpty()) {
        // Remembers the folder that contains the first choice, even if that choice is itself a
        // folder: after "/a/b/c" the next panel starts in "/a/b". A cancelled panel leaves the
        // remembered folder alone.
        setLastPathForAddContentFiles(QFileInfo(chosen.first()).absolutePath());
        if (m_coordinator)
            m_coordinator->addFilesToContent(chosen);
    }
    IArchiveWindowHost::shared().validateControls();
}

bool ArchiveProjectList::actDeleteContentFile()
{
    const int answer = IArchiveWindowHost::shared().runAlert(
        QVLocalized("Do you want to stop backing up the selected file/folder?"), QString(),
        {QVLocalized("OK"), QVLocalized("Cancel")});
    // Only asks: button 0 is OK, and on true the caller has to remove the rows itself.
    return answer == 0;
}
