// The container's processing of archive projects: settings of the selected projects, the queue
// (taken from its end), the schedule and mount checks, and the burn list.
// Main thread only; the runners' reader threads never reach the container.
#include "CBackupContainer.h"

#include "CBackup.h"
#include "CBackupItem.h"
#include "IBackup.h"
#include "IBackupView.h"
#include "CKilnarTool.h"
#include "IPathUtil.h"
#include "MessageOptions.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVMessageTables.h"
#include "ScheduleDate.h"

#include "platform/Clock.h"

#include <QDir>
#include <QScopedValueRollback>
#include <QFileInfo>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Selection

template <typename F>
void CBackupContainer::forEachSelected(F f)
{
    // The callback runs inside the loop over m_backups, so it must not add or remove projects:
    // that would invalidate the iterators.
    for (const auto& project : m_backups)
        if (project->isSelected())
            f(project.get());
}

// ---------------------------------------------------------------------------------------------
// Settings of the selected projects

void CBackupContainer::setSizeLimit4Selected(quint64 limit)
{
    forEachSelected([limit](CBackup* p) { p->setArchiveSizeLimit(limit); });
}

void CBackupContainer::setFilterBit4Selected(quint32 bit, bool on)
{
    // Only the given bit changes: filter bits 5 with bit 4 switched off become 1, and switched on
    // again 5.
    forEachSelected([bit, on](CBackup* p) { p->setFilterBits(on ? (p->filterBits() | bit) : (p->filterBits() & ~bit)); });
}

void CBackupContainer::setExcludePattern4Selected(const QString& pattern)
{
    forEachSelected([&pattern](CBackup* p) { p->setExcludePattern(pattern); });
}

namespace {

// Edits a copy and hands the whole schedule back through setSchedule(), so the fields that the
// change does not touch keep their values and the project's setter is not bypassed.
template <typename Change>
void changeSchedule(CBackup* project, Change change)
{
    CBackup::Schedule schedule = project->schedule();
    change(schedule);
    project->setSchedule(schedule);
}

} // namespace

void CBackupContainer::setScheduleUse4Selected(bool on)
{
    forEachSelected([on](CBackup* p) { changeSchedule(p, [on](CBackup::Schedule& s) { s.use = on; }); });
}

void CBackupContainer::setScheduleEveryMinutes4Selected(quint16 minutes)
{
    forEachSelected([minutes](CBackup* p) { changeSchedule(p, [minutes](CBackup::Schedule& s) { s.everyMinutes = minutes; }); });
}

void CBackupContainer::setScheduleIntervalType4Selected(quint32 type)
{
    forEachSelected([type](CBackup* p) { changeSchedule(p, [type](CBackup::Schedule& s) { s.intervalType = type; }); });
}

void CBackupContainer::setScheduleTimeHH4Selected(quint16 hour)
{
    forEachSelected([hour](CBackup* p) { changeSchedule(p, [hour](CBackup::Schedule& s) { s.hour = hour; }); });
}

void CBackupContainer::setScheduleTimeMM4Selected(quint16 minute)
{
    forEachSelected([minute](CBackup* p) { changeSchedule(p, [minute](CBackup::Schedule& s) { s.minute = minute; }); });
}

void CBackupContainer::setScheduleWeekDay4Selected(quint16 mask)
{
    // The mask replaces the former set of days as a whole; it is not merged with it.
    forEachSelected([mask](CBackup* p) { changeSchedule(p, [mask](CBackup::Schedule& s) { s.weekDays = mask; }); });
}

void CBackupContainer::setScheduleMonthDay4Selected(quint16 day)
{
    forEachSelected([day](CBackup* p) { changeSchedule(p, [day](CBackup::Schedule& s) { s.monthDay = day; }); });
}

void CBackupContainer::applyFilters4Selected()
{
    forEachSelected([](CBackup* p) { p->applyFilters(p, true, true); });
    // The view is told once, after all projects are filtered, and whether or not the project it
    // shows was among the selected ones.
    if (IBackupView* view = IBackupView::shared())
        if (IBackup* shown = view->currentBackup())
            shown->registerExternalChange(becItemsChanged);
}

// ---------------------------------------------------------------------------------------------
// Processing

void CBackupContainer::forgetProcessing(CBackup* project)
{
    // Both lists hold plain pointers to projects owned by m_backups. They have to be purged before
    // a project is destroyed, or processNext() and the burn functions would use a dangling
    // pointer.
    m_processingList.removeIf([project](const ProcessingRequest& r) { return r.project == project; });
    m_burnList.removeAll(project);
}

void CBackupContainer::markWaiting(CBackup* project)
{
    // A project that runs now keeps its run state: it waits once its run has ended.
    if (!project->isInProcess())
        project->setInProcess(true, cboWaitingInQueue);
}

// Sees only requests still waiting. processNext() takes a request off the list before starting it,
// so a project that is running counts as not queued and can be queued once more.
bool CBackupContainer::isQueued(const CBackup* project) const
{
    return std::any_of(m_processingList.cbegin(), m_processingList.cend(),
                       [project](const ProcessingRequest& r) { return r.project == project; });
}

// Gives the projects in stored order, which is the reverse of the order they run in: the last one
// is next.
QList<CBackup*> CBackupContainer::processingList() const
{
    QList<CBackup*> projects;
    for (const ProcessingRequest& request : m_processingList)
        projects << request.project;
    return projects;
}

void CBackupContainer::addWaitBackupsToVector(QList<CBackup*>& list, CBackup* project)
{
    if (project && !list.contains(project))
        list.append(project);
}

// Queues a build for each selected project that is not yet waiting, then tries to start. If a tool
// is already running, the requests simply wait.
void CBackupContainer::buildSelectedBackups(CBackupProcessController* controller)
{
    if (controller)
        m_controller = controller;
    // Walked backwards because the queue is taken from its end: selected A, B, C are appended as
    // C, B, A, so A is built first. Requests already waiting lie before these and run after them.
    for (auto it = m_backups.rbegin(); it != m_backups.rend(); ++it) {
        CBackup* project = it->get();
        if (!project->isSelected() || isQueued(project))
            continue;
        m_processingList.append({project, cbpmBuilding, QString(), std::nullopt, false});
        markWaiting(project);
        project->setProcessingBySchedule(false);
    }
    processNext();
}

// Requests are gathered in a separate list first and join the queue only once the restore is
// confirmed. The controller hears of the start before the confirmation, so a cancelled restore has
// to be reported as stopped at the end.
void CBackupContainer::restoreSelectedBackups(CBackupProcessController* controller, const QString& targetFolder,
                                              const std::optional<QStringList>& fileList, bool fromSelectedArchive)
{
    if (controller)
        m_controller = controller;
    if (m_controller)
        m_controller->registerStartRestore();
    // A project already queued or running keeps what it was asked for first.
    QList<ProcessingRequest> added;
    for (auto it = m_backups.rbegin(); it != m_backups.rend(); ++it) {
        CBackup* project = it->get();
        if (project->isSelected() && !isQueued(project))
            added.append({project, cbpmRestoring, targetFolder, fileList, fromSelectedArchive});
    }
    // Confirmation is needed only for an empty target folder, where files go back to their
    // original places. With neither a target nor a controller to ask, nothing is queued.
    if (!added.isEmpty() && (!targetFolder.isEmpty() || (m_controller && m_controller->confirmRestoreToOriginalPlaces()))) {
        for (const ProcessingRequest& request : std::as_const(added)) {
            m_processingList.append(request);
            markWaiting(request.project);
        }
        processNext();
    }
    // A restore that was cancelled leaves every other waiting request as it was.
    if (m_processingMode == cbpmIdle && m_controller)
        m_controller->registerStopRestore();
}

// Closes a project whose operation returned with no tool running. When nothing else waits, the
// mode is already idle by the time stopTar() is called on the project.
void CBackupContainer::finishProject(CBackup* project)
{
    if (m_processingList.isEmpty())
        m_processingMode = cbpmIdle;
    project->stopTar(true, true, QString(), 0, 0, false);
    // Nothing runs for it: the project is not left in process.
    if (project->isInProcess())
        project->setInProcess(false, cboNone);
}

// Drives the queue: takes requests from the end and starts them until one leaves a tool running,
// the burning of discs begins or nothing is left. It does not wait for a running tool, so it has
// to be called again when that run has ended.
void CBackupContainer::processNext()
{
    if (m_defaultController)
        m_controller = m_defaultController;
    // Starting or finishing a project may lead back here. The inner call returns at once and the
    // loop already running takes the next request; the flag is reset on every way out by the
    // rollback object.
    if (m_startingNext)
        return;
    const QScopedValueRollback starting(m_startingNext, true);
    // A project that starts no tool step is finished at once, and the next one is taken.
    while (CBackup::m_nTarRunning <= 0 && m_processingMode != cbpmBurning) {
        if (m_processingList.isEmpty()) {
            // The discs of the builds just made are burnt once nothing waits any more.
            if (m_processingMode != cbpmIdle && !m_burnList.isEmpty() && m_controller) {
                // Set before the burn starts, as this mode keeps the loop from taking further
                // requests. clearBurnBackups() sets it back to idle.
                m_processingMode = cbpmBurning;
                // The last project on the burn list alone decides which of the two burn calls
                // serves the whole list.
                CBackup* project = m_burnList.last();
                const bool burnt = project->isLocationDeviceCDRW_KILNAR_Type() ? m_controller->kilnarDisc(0)
                                                                                 : m_controller->burnDisc(0);
                // The burn call may have emptied the list or dropped the project, so the pointer
                // is only compared until it is known to be listed still; then the archive that did
                // not reach a disc is removed.
                if (!burnt && m_burnList.contains(project))
                    project->removeLastBackupArchive();
                return;
            }
            m_processingMode = cbpmIdle;
            return;
        }
        // Taken by value and off the list before it starts, so changes to the queue during the
        // build or restore cannot touch the request in use.
        const ProcessingRequest request = m_processingList.takeLast();
        CBackup* project = request.project;
        m_processingMode = request.operation;
        if (auto* runner = dynamic_cast<IBackup*>(&project->runner()))
            runner->setProcessingCodeString(QVProcessingCodeString());
        if (request.operation == cbpmBuilding)
            project->build(true);
        else
            project->restoreBegining(request.targetFolder, request.fileList, request.fromSelectedArchive);
        // A tool is now at work for this project; the remaining requests stay queued.
        if (CBackup::m_nTarRunning > 0)
            return;
        // The mode can change during the call, for instance when stopTar() sets it to idle. The
        // project is then not finished a second time here, and no further request is taken.
        if (m_processingMode != cbpmBuilding && m_processingMode != cbpmRestoring)
            return;
        finishProject(project);
    }
}

// The queue and the mode are reset before the projects are stopped: should a stop lead to
// processNext(), it finds no request to start, and in idle mode it does not begin burning either.
// The burn list itself is kept.
void CBackupContainer::stopTar()
{
    m_processingList.clear();
    m_processingMode = cbpmIdle;
    for (const auto& project : m_backups)
        project->stopTar(true, true, QString(), 0, 0, false);
}

// An empty queue counts as success. False means that others are waiting but this project is not
// among them. A run already started is not stopped here.
bool CBackupContainer::removeFromProcessing(CBackup* project)
{
    if (m_processingList.isEmpty())
        return true;
    if (!m_processingList.removeIf([project](const ProcessingRequest& r) { return r.project == project; }))
        return false;
    project->setInProcess(false, cboWaitingInQueue);
    return true;
}

// Queues a build for each project that isDue accepts and returns how many were added; isDue is not
// asked about projects already waiting. Requests are appended in list order and taken from the
// end, so if A and B are both due, B is built first.
int CBackupContainer::queueDueProjects(const std::function<bool(CBackup*)>& isDue)
{
    int queued = 0;
    for (const auto& project : m_backups) {
        if (isQueued(project.get()) || !isDue(project.get()))
            continue;
        m_processingList.append({project.get(), cbpmBuilding, QString(), std::nullopt, false});
        markWaiting(project.get());
        // Marks the build as not started by hand; buildSelectedBackups() clears the same mark.
        project->setProcessingBySchedule(true);
        ++queued;
    }
    if (queued > 0)
        processNext();
    return queued;
}

// Adds nothing while anything waits, runs or is to be burnt; projects that fall due in that time
// are looked at again by a later call. Zero is also the answer when the scheduler is off or the
// clock gives no valid time.
int CBackupContainer::checkNeedBackupingOnSchedule(CBackupProcessController* controller)
{
    if (!m_agentState.isOn(asSchedulerOn) || !m_processingList.isEmpty() || !m_burnList.isEmpty()
        || CBackup::m_nTarRunning > 0)
        return 0;
    // Read once, so that all projects are measured against the same moment.
    const QDateTime now = platform::Clock::current().now();
    if (!now.isValid())
        return 0;
    if (controller)
        m_controller = controller;
    else if (m_defaultController)
        m_controller = m_defaultController;
    return queueDueProjects([&now](CBackup* project) { return project->isTimeToBackup(now); });
}

// Unlike the schedule check, this one works with the scheduler off and while other projects are
// waiting or running: the new requests join the queue. Only a project that is itself in process is
// passed over.
int CBackupContainer::checkNeedBackupingOnMount(const QString& mountPath)
{
    if (m_defaultController)
        m_controller = m_defaultController;
    return queueDueProjects([&mountPath](CBackup* project) {
        return !project->isInProcess() && project->isNeedToProcessOnMount(mountPath);
    });
}

QStringList CBackupContainer::getVolumeUUIDListForStartOnMountEvent() const
{
    QStringList uuids;
    for (const auto& project : m_backups) {
        // A project that also has a schedule is listed only after a failed build; otherwise its
        // schedule takes care of it.
        if (!project->isProcessOnMount() || (project->schedule().use && !project->lastBuildFailed()))
            continue;
        const QString uuid = project->location().getVolumeUUID();
        // Projects without a volume UUID are left out. Two projects on one volume put its UUID in
        // the list twice.
        if (!uuid.isEmpty())
            uuids << uuid;
    }
    return uuids;
}

// Finds the earliest next date among the scheduled projects, or an invalid date if the scheduler
// is off or none has one. It also changes projects: a missing date is worked out and stored, while
// a valid one is kept as it is.
QDateTime CBackupContainer::getFirstNextDate()
{
    if (!m_agentState.isOn(asSchedulerOn) || m_backups.empty())
        return {};
    QDateTime first;
    for (const auto& project : m_backups) {
        if (!project->schedule().use)
            continue;
        if (!project->getNextProcessDate().isValid()) {
            const CBackup::Schedule& s = project->schedule();
            project->setNextProcessDate(nextProcessDate(qint32(s.intervalType), s.monthDay, s.weekDays, s.hour,
                                                        s.minute, s.everyMinutes, platform::Clock::current().now(),
                                                        CBackup::timeZone()));
        }
        const QDateTime date = project->getNextProcessDate();
        // The validity test on first lets the first usable date in; after that only an earlier one
        // replaces it.
        if (date.isValid() && (!first.isValid() || first > date))
            first = date;
    }
    return first;
}

// ---------------------------------------------------------------------------------------------
// Burn list

namespace {

QString archiveFolderOf(const CBackup* project) { return project->getAbsolutePathName(false, false); }

} // namespace

void CBackupContainer::addArchivesToKilnar(CKilnarTool* tool)
{
    if (!tool)
        return;
    // Projects already on the burn list take precedence; the selection is used only when the list
    // is empty. The projects added stay on the list until clearBurnBackups() or their removal.
    if (m_burnList.isEmpty())
        for (const auto& project : m_backups)
            if (project->isSelected() && project->isLocationDeviceCDRW_KILNAR_Type())
                addWaitBackupsToVector(m_burnList, project.get());
    for (CBackup* project : std::as_const(m_burnList)) {
        if (!project->isLocationDeviceCDRW_KILNAR_Type())
            continue;
        const QString path = archiveFolderOf(project);
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        // The canonical path has symbolic links resolved. The encoded bytes live only until the
        // end of this statement, so the pointer must not be kept beyond the call.
        tool->addBackupFile(QFile::encodeName(QFileInfo(path).canonicalFilePath()).constData());
    }
}

// Fills an empty burn list from every selected project, whatever its device type, and does so even
// when there is no root folder to add to.
void CBackupContainer::addArchivesToDRFolder(const platform::DiscItem::Ptr& rootFolder)
{
    if (m_burnList.isEmpty())
        for (const auto& project : m_backups)
            if (project->isSelected())
                addWaitBackupsToVector(m_burnList, project.get());
    if (!rootFolder)
        return;
    for (CBackup* project : std::as_const(m_burnList)) {
        const QString path = archiveFolderOf(project);
        // An archive folder that is not on disk is left out of the disc, but its project remains
        // on the burn list.
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        const platform::DiscItem::Ptr folder = platform::DiscItem::folderWithPath(path);
        if (!folder)
            continue;
        folder->setExplicitFilesystemMask(15);
        folder->makeVirtual();
        rootFolder->addChild(folder);
    }
}

// Ends a burn: removes the staging folders of disc projects, empties the list and leaves burning
// mode. It does not start waiting requests itself; that takes another call of processNext().
void CBackupContainer::clearBurnBackups()
{
    for (CBackup* project : std::as_const(m_burnList)) {
        if (!project->isLocationDeviceCDRWType())
            continue;
        // The staging folder is one the run made in our private temporary folder.
        const QString staging = project->getDestPath(false);
        // An empty path must not get through, as QDir would take it for the current directory. A
        // destination outside the temporary folder is left on disk.
        if (!staging.isEmpty() && QFileInfo::exists(staging) && staging.startsWith(IPathUtil::getTmpFolderPath()))
            QDir(staging).removeRecursively();
        // The destination and selected archive are forgotten only after a burn; when the list is
        // cleared in another mode, the project keeps both.
        if (m_processingMode == cbpmBurning) {
            project->setDestPath(QString());
            project->setSelectedArchive(QString());
        }
    }
    m_burnList.clear();
    if (m_processingMode == cbpmBurning)
        m_processingMode = cbpmIdle;
}
