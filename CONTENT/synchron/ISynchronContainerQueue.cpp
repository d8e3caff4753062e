// ISynchronContainer: the one run queue of synchronisation and clone projects, the triggers that
// fill it (schedule, mount, the user's start), the stops and the questions about runs. A due
// schedule or a mount only queues; the next tick of the schedule timer hands the first queued
// project to the run controller. At most one run is under way at a time.
#include "ISynchronContainer.h"

#include "ISynchronProcController.h"
#include "ISynchronRunPrompter.h"

#include "IBackup3VolumeTable.h"
#include "ICommon.h"
#include "MessageOptions.h"
#include "ProcessCardFlag.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVMessageTables.h"
#include "QVOpenQuestions.h"
#include "ScheduleDate.h"

#include "Clock.h"

namespace {

// The clone methods in the order the analysis flags are tried.
const std::pair<const ProcessCardFlag*, const ProcessCardFlag*>* methodTable(size_t* count)
{
    // The order decides when a card carries several analysis flags, because mapMethod stops at the
    // first match. A card with both DC_SYS2_FULL_ASR and DC_SYS2_DATA_RSYNC gets TC_SYS2_FULL_ASR,
    // the second row, and the third row is not reached.
    static const std::pair<const ProcessCardFlag*, const ProcessCardFlag*> table[] = {
        {DC_NOSYS_RSYNC, TC_NOSYS_RSYNC},           {DC_SYS2_FULL_ASR, TC_SYS2_FULL_ASR},
        {DC_SYS2_DATA_RSYNC, TC_SYS2_DATA_RSYNC},   {DC_SYS_APFSPREP_RSYNC, TC_SYS_APFSPREP_RSYNC},
        {DC_SYS_RSYNC, TC_SYS_RSYNC},
    };
    *count = std::size(table);
    return table;
}

// Sets the task flag of the first analysis flag the card carries; YES when one was set.
bool mapMethod(IProcessCard* card)
{
    size_t count = 0;
    const auto* table = methodTable(&count);
    for (size_t i = 0; i < count; ++i) {
        if (card->isFlag(table[i].first)) {
            card->set(table[i].second);
            return true;
        }
    }
    // No row matched and the card is unchanged, so the caller may analyse again and retry.
    return false;
}

} // namespace

// Turns a bare pointer into the shared one held by the project lists, by comparing addresses. A
// project in neither list gives null, which addSynchronToProcessingList uses to refuse it.
std::shared_ptr<ISynchron> ISynchronContainer::sharedOf(const ISynchron* project) const
{
    for (const auto* list : {&m_synchronList, &m_cloneList})
        for (const auto& item : *list)
            if (item.get() == project)
                return item;
    return nullptr;
}

QList<ISynchron*> ISynchronContainer::processingList() const
{
    // The pointers are borrowed; ownership stays with the queue and the project lists.
    QList<ISynchron*> projects;
    for (const auto& item : m_processingList)
        projects.append(item.get());
    return projects;
}

// ---------------------------------------------------------------------------------------------
// Queue

void ISynchronContainer::addSynchronToProcessingList(ISynchron* project)
{
    // A queued project counts as in process too, so this test also keeps a project from standing
    // in the queue twice.
    if (!project || project->isInProcess())
        return;
    const std::shared_ptr<ISynchron> item = sharedOf(project);
    if (!item)
        return;
    // The queue shares ownership, so a project taken out of its list while it waits stays alive
    // until it leaves the queue.
    m_processingList.append(item);
    project->setLastStatusString(QVLocalized("Project is in queue"));
    project->setInState(kSyncOperationQueued);
}

void ISynchronContainer::removeProjectFromProcessingList(ISynchron* project)
{
    bool removed = false;
    // Counting down keeps the indices still to be visited valid after removeAt.
    for (qsizetype i = m_processingList.size() - 1; i >= 0; --i) {
        if (m_processingList.at(i).get() == project) {
            m_processingList.removeAt(i);
            removed = true;
        }
    }
    // A project that was not in the queue keeps its state and status text, so calling this for a
    // running project does not mark it idle.
    if (removed && project) {
        project->setInState(kSyncOperationIdle);
        project->setLastStatusString(project->isReadyForInterface() ? QVLocalized("Ready") : QString());
    }
}

void ISynchronContainer::storeNextDate(ISynchron* project)
{
    project->setNextProcessDate(nextProcessDate(project->getScheduleIntervalType(), project->getScheduleMonthDay(),
                                                project->getScheduleWeekDay(), project->getScheduleTimeHH(),
                                                project->getScheduleTimeMM(), project->getScheduleTimeInterval()));
}

void ISynchronContainer::setStartsHeld(bool held)
{
    // The flag must change before processNext is called, since that method returns at once while
    // starts are held.
    m_startsHeld = held;
    if (!held && isQueueNotEmpty())
        processNext();
}

void ISynchronContainer::processNext()
{
    // Once a quit has begun no run starts: the lists are about to be saved and the log to close.
    if (isProcessing() || m_startsHeld || QVOpenQuestions::isClosing())
        return;
    // From here isProcessing() answers yes, so a nested processNext from inside processProject
    // returns without starting a second run. One call therefore hands over one project, and the
    // rest of the queue waits for another call.
    m_runningPprocessNext = true;
    if (!m_processingList.isEmpty()) {
        // The project stays first in the queue while it is handed over.
        const std::shared_ptr<ISynchron> project = m_processingList.first();
        // Cleared before the hand-over, so that a failure recorded during processProject is not
        // wiped afterwards.
        project->setLastProcessFailed(false);
        const bool clone = project->synchronType() == kSyncTypeClone;
        project->processMessageOptionsSender(clone ? QVLocalized("Cloning has started")
                                                   : QVLocalized("Synchronize has started"),
                                             kOptRunStatusLogNow, project.get());
        project->setInState(clone ? kSyncOperationClone : kSyncOperationSynchron);
        m_syncProc->processProject(project.get());
        // The test is whether the project has a schedule, not what started it: a run started by
        // hand or by a mount renews the next date as well.
        if (project->isScheduled())
            storeNextDate(project.get());
        // Removed by value and not as the first element, because the queue may have changed during
        // the hand-over; if the project has already gone, nothing else is dropped. The local
        // shared pointer keeps it alive up to this point.
        m_processingList.removeOne(project);
    }
    m_runningPprocessNext = false;
}

// ---------------------------------------------------------------------------------------------
// Schedule and mount triggers

void ISynchronContainer::scheduleProcess()
{
    // The result is ignored on purpose of the test below: the queue itself is asked, so projects
    // queued by a mount or left from an earlier tick also get their turn.
    checkNeedSynchronizeOnSchedule();
    if (isQueueNotEmpty())
        processNext();
}

bool ISynchronContainer::queueProjectsDueOn(qint32 type, const QDateTime& now)
{
    // All projects of the kind are compared with the same moment, and every due one is queued in
    // list order. An empty entry ends the pass.
    bool queued = false;
    for (const auto& project : listOf(type)) {
        if (!project)
            break;
        if (project->isInProcess() || !project->isTimeToSynchronizeDate(now))
            continue;
        addSynchronToProcessingList(project.get());
        project->setProcessingBySchedule(true);
        project->setProcessingCodeString(QVProcessingCodeString());
        queued = true;
    }
    return queued;
}

bool ISynchronContainer::checkNeedSynchronizeOnSchedule()
{
    // Synchronisation projects first; clone projects wait for a tick that queues none of them.
    if (!m_synchronList.isEmpty() && queueProjectsDueOn(kSyncTypeSynchron, platform::Clock::current().now()))
        return true;
    // Reached when no synchronisation project was queued. If one of each kind falls due at the
    // same tick, the first tick queues the synchronisation project; at the next it is in process
    // and skipped, so the clone can be queued then.
    if (m_cloneList.isEmpty())
        return false;
    return queueProjectsDueOn(kSyncTypeClone, platform::Clock::current().now());
}

bool ISynchronContainer::checkNeedSynchronizeOnMount(const QString& mountPath)
{
    // All matching projects of one kind are queued, since the break between the kinds comes after
    // the inner loop. Nothing is started here; the result tells whether something now waits.
    bool queued = false;
    for (const qint32 type : {kSyncTypeSynchron, kSyncTypeClone}) {
        for (const auto& project : listOf(type)) {
            if (!project)
                break;
            if (project->isInProcess() || !project->isNeedToProcessOnMount(mountPath))
                continue;
            // A mount sets the same mark as the schedule, which tells these runs from the user's
            // own start.
            project->setProcessingBySchedule(true);
            project->setProcessingCodeString(QVProcessingCodeString());
            addSynchronToProcessingList(project.get());
            queued = true;
        }
        // A mount that queues a synchronisation project starts no clone project.
        if (queued)
            break;
    }
    return queued;
}

// ---------------------------------------------------------------------------------------------
// The user's start

void ISynchronContainer::processCurrentProject()
{
    // The user's start goes through these steps: stop the analysis, mount and prepare a clone's
    // volumes, choose a clone method, ask for confirmation, then queue and run. The ways out all
    // enable the analysis again.
    ISynchron* project = currentSynchronByType(currentSyncType());
    if (!project) {
        setSyncAnalyzeEnabled(true);
        return;
    }
    project->setProcessingCodeString(QVProcessingCodeString());
    // This must come before the project is set to idle below, or a running analysis would no
    // longer be recognised and stopped.
    if (project->isInState(kSyncOperationAnalyze) && m_synchronizeController)
        m_synchronizeController->stopAnalyze();
    if (m_synchronizeController)
        m_synchronizeController->clearAnalyze();
    project->setInProcessOperation(false, kSyncOperationIdle);
    IProcessCard* card = project->card();
    card->set(stateEmpty);
    const bool clone = project->synchronType() == kSyncTypeClone;
    if (clone) {
        project->analyzeGeneralCondition();
        // The second location is prepared first; if it is absent or its preparation fails, the
        // first one is left alone.
        if (card->isFlag(readyMountVolumes)) {
            project->doAutomount();
            const ILocationPtr second = project->secondLocation();
            if (second && second->prepare()) {
                if (const ILocationPtr first = project->firstLocation())
                    first->prepare();
            }
        }
    }
    // Analysed again, because mounting and preparing may have changed what the first pass saw.
    project->analyzeGeneralCondition();
    // Kept now, since the analyses below may replace the text on the card. Both failure reports
    // use this copy.
    const QString analyzeText = card->aiObjectForKey(QStringLiteral("AnalyzeString")).toString();
    QVDebugMessage(QStringLiteral("%@"), card->description());

    project->analyzeGeneralCondition();
    // A card that already carries a task, such as the one processCurrentProjectCloneRSYNC adds,
    // needs no mapping and counts as found.
    bool found = true;
    if (card->isOnlyFlag(taskClear)) {
        found = mapMethod(card);
        // Up to three more attempts, so mapMethod is tried four times at most. An attempt also
        // succeeds when the new analysis itself has put a task on the card.
        for (int repeat = 0; !found && repeat < 3; ++repeat) {
            // A volume the run mounted a moment ago is read from the system again, not waited for
            // with event passes (this may run at the end of the run before, inside its tool's end).
            ISynchron::volumeTable().refresh();
            project->analyzeGeneralCondition();
            found = !card->isOnlyFlag(taskClear) || mapMethod(card);
        }
    }
    QVDebugMessage(QStringLiteral("%@"), card->description());

    if (!project->isProcessingBySchedule() && project->isStartCloningWarnDialog()) {
        if (!found) {
            if (!analyzeText.isEmpty())
                project->processMessageOptionsSender(QVLocalized(analyzeText), kOptRunStatusLogNow, project);
            project->processMessageOptionsSender(QVLocalized("Cloning failed."), kOptRunStatusLogNotify, project);
            // Volumes mounted for this start are released on the ways out that start no clone:
            // here, on a refusal and in reportCloneNotReady.
            project->doAutoUnmount();
            setSyncAnalyzeEnabled(true);
            return;
        }
        ISynchronRunPrompter* prompter = ISynchronRunPrompter::shared();
        // A missing prompter counts as a refusal, so a clone that needs confirmation does not
        // start without it.
        if (!prompter || !prompter->showForClone(project)) {
            project->doAutoUnmount();
            setSyncAnalyzeEnabled(true);
            return;
        }
    }
    // Time may have passed in the dialog, so the readiness flags tested below come from a fresh
    // analysis.
    project->analyzeGeneralCondition();
    // A synchronisation project has no analysis of its own here: the run controller checks its sides
    // and says why it cannot run, as it does for a scheduled start.
    const bool ready = card->isFlag(readyProcess) || card->isFlag(readyProcessUserRSYNC) || !clone;
    if (ready) {
        if (clone && card->isFlag(DC_SYS2_DATA_RSYNC))
            card->add(TC_SYS2_DATA_RSYNC);
        // If another run is under way, processNext returns at once and the project stays queued; a
        // later scheduler tick picks it up. The schedule mark is cleared before processNext so
        // that the run begins as the user's own.
        addSynchronToProcessingList(project);
        project->setProcessingBySchedule(false);
        processNext();
    } else {
        reportCloneNotReady(project, analyzeText);
    }
    setSyncAnalyzeEnabled(true);
}

void ISynchronContainer::reportCloneNotReady(ISynchron* project, const QString& analyzeText)
{
    // What a scheduled start of the same clone reports.
    if (!analyzeText.isEmpty())
        project->processMessageOptionsSender(QVLocalized(analyzeText), kOptRunStatusLogNow, project);
    const ILocationPtr first = project->firstLocation();
    const ILocationPtr second = project->secondLocation();
    // This extra text appears when a side is missing or inactive; otherwise the general failure
    // message stands without it.
    if (!first || !second || !first->isActive() || !second->isActive())
        project->processMessageOptionsSender(QVLocalized("Source or destination is not accessible"),
                                             kOptRunLogWindowNotify, project);
    project->processMessageOptionsSender(QVLocalized("Cloning failed"), kOptRunStatusLogNotify, project);
    // The failure mark matters later: getVolumeUUIDListForStartOnMountEvent lists a scheduled
    // project's volumes when its last run failed.
    project->setLastProcessFailed(true);
    project->doAutoUnmount();
}

void ISynchronContainer::processCurrentProjectCloneRSYNC()
{
    ISynchron* project = currentSynchronByType(currentSyncType());
    // A project that is queued, running or being analysed is refused, so its card is not changed
    // under it.
    if (!project || !project->isInState(kSyncOperationIdle))
        return;
    IProcessCard* card = project->card();
    // The method is put on the card beforehand, and then the ordinary start does the mounting, the
    // checks and the confirmation.
    card->set(taskClear);
    card->add(TC_SYS2_DATA_RSYNC);
    card->add(analyticRSYNCOnlyClone);
    QVDebugMessage(QStringLiteral("%@"), card->description());
    processCurrentProject();
}

void ISynchronContainer::processCurrentProjectCloneASR()
{
    // Unlike the RSYNC start, this one does not pass through processCurrentProject: it fills the
    // card, asks for confirmation and queues the project itself.
    ISynchron* project = currentSynchronByType(currentSyncType());
    if (!project || !project->isInState(kSyncOperationIdle))
        return;
    IProcessCard* card = project->card();
    card->set(taskClear);
    card->add(TC_SYS2_FULL_ASR);
    card->set(analyticClear);
    card->add(analyticDoubleVolumeBootableClone);
    // diskWasUnmount reads this flag and then does not end the run when one of its volumes goes
    // away.
    card->add(analyticUnmountNotReasonForTermination);
    QVDebugMessage(QStringLiteral("%@"), card->description());
    if (QVSystemVersion() < 101600)
        card->add(taskSnapshots);
    if (!project->isProcessingBySchedule() && project->synchronType() == kSyncTypeClone
        && project->isStartCloningWarnDialog()) {
        ISynchronRunPrompter* prompter = ISynchronRunPrompter::shared();
        if (!prompter || !prompter->showForClone(project)) {
            // Takes the chosen method off again, so that a later ordinary start does not find it
            // on the card and skip its own choice.
            card->set(taskClear);
            return;
        }
    }
    if (project->isReadyForInterface()) {
        project->setProcessingCodeString(QVProcessingCodeString());
        card->add(analyticUnmountNotReasonForTermination);
        addSynchronToProcessingList(project);
        project->setProcessingBySchedule(false);
        processNext();
    } else {
        card->set(taskClear);
        reportCloneNotReady(project, QString());
    }
}

// ---------------------------------------------------------------------------------------------
// Stops and questions

void ISynchronContainer::stopProcessProject(ISynchron* project)
{
    // A waiting project is simply taken out of the queue, while a running one is stopped through
    // the run controller. The check guarantees that terminateProcess hits this project's run and
    // not another's. A run that is already ending has an idle project, so it is not terminated
    // again.
    if (!isProcessingProject(project))
        return;
    if (project->isInProcess()) {
        if (project->isInState(kSyncOperationQueued))
            removeProjectFromProcessingList(project);
        else if (project->isInState(kSyncOperationSynchron) || project->isInState(kSyncOperationClone))
            m_syncProc->terminateProcess();
    }
    setSyncAnalyzeEnabled(true);
}

void ISynchronContainer::stopProcessCurrentProject()
{
    if (ISynchron* project = currentSynchronByType(currentSyncType()))
        stopProcessProject(project);
}

void ISynchronContainer::stopProcessAnyProjects()
{
    // The queue is left as it is: projects still waiting can start at a later tick.
    if (isProcessing())
        m_syncProc->terminateProcess();
}

bool ISynchronContainer::isProcessing() const
{
    // A run whose ending waits (an unmount) has marked its project idle already: it is still in
    // process until the ending is over, and the queue starts nothing inside it.
    const ISynchron* running = m_syncProc->synchron();
    // The first condition covers the hand-over in processNext, the second the run with its ending,
    // and the third a project still marked as in process.
    return m_runningPprocessNext || m_syncProc->isRunUnderWay() || (running && running->isInProcess());
}

bool ISynchronContainer::isProcessingSync() const
{
    // Narrower than isProcessing(): while a run's ending waits with its project already idle, this
    // answers no although nothing new may start yet.
    const ISynchron* running = m_syncProc->synchron();
    return running && running->isInProcess() && running->synchronType() == kSyncTypeSynchron;
}

bool ISynchronContainer::isProcessingClone() const
{
    const ISynchron* running = m_syncProc->synchron();
    return running && running->isInProcess() && running->synchronType() == kSyncTypeClone;
}

bool ISynchronContainer::isProcessingProject(const ISynchron* project) const
{
    if (!project)
        return false;
    // Waiting counts as processing, which lets stopProcessProject withdraw a queued project.
    if (project->isInState(kSyncOperationQueued))
        return true;
    return isProcessing() && m_syncProc->synchron() == project;
}

bool ISynchronContainer::isProcessingCurrentProject() const
{
    return isProcessingProject(currentSynchronByType(currentSyncType()));
}

void ISynchronContainer::diskWasUnmount()
{
    ISynchron* project = m_syncProc->synchron();
    if (!project || !project->isInProcess())
        return;
    // A side counts as lost when it is inactive after a forced check and the program did not
    // unmount it itself. An absent location is not a loss.
    const auto lost = [](const ILocationPtr& location) {
        if (!location)
            return false;
        location->isActiveForce();
        return !location->isActive() && !location->isFlag(lfUnmountedByProgram);
    };
    const IProcessCard* card = project->card();
    // Runs whose card allows unmounting, and full ASR clones, go on even when a side has
    // disappeared.
    if ((lost(project->firstLocation()) || lost(project->secondLocation()))
        && !card->isFlag(analyticUnmountNotReasonForTermination) && !card->isFlag(TC_SYS2_FULL_ASR)) {
        // The reason is set before the stop, so that it is already in place when the run ends.
        m_syncProc->setProcessFinishedByReason(ISynchronProcController::kReasonVolumeLost);
        m_syncProc->terminateProcess();
    }
    if (m_synchronizeController)
        m_synchronizeController->validateProcessIndicator();
}

bool ISynchronContainer::isCloneWillBeBootable(const ISynchron* project) const
{
    if (!project)
        return false;
    // The answer depends on the task flags, so it is no until a method has been chosen.
    // TC_NOSYS_RSYNC or TC_SYS2_DATA_RSYNC alone also give no.
    const IProcessCard* card = project->card();
    return card->isFlag(TC_SYS_RSYNC) || card->isFlag(TC_SYS_APFSPREP_RSYNC) || card->isFlag(TC_SYS2_FULL_ASR);
}

// ---------------------------------------------------------------------------------------------
// Data for the launcher

QDateTime ISynchronContainer::getFirstNextDateByType(qint32 type)
{
    QDateTime first;
    for (const auto& project : listOf(type)) {
        if (!project || !project->isScheduled())
            continue;
        // A missing date is computed and stored in the project, which is why this query is not
        // const. A valid date is used as it stands, even when it has passed.
        if (!project->getNextProcessDate().isValid())
            storeNextDate(project.get());
        const QDateTime next = project->getNextProcessDate();
        // Dates that are still invalid are skipped. With 10:00, an invalid date and 08:00 on the
        // same day, the result is 08:00.
        if (next.isValid() && (!first.isValid() || next < first))
            first = next;
    }
    return first;
}

QStringList ISynchronContainer::getVolumeUUIDListForStartOnMountEvent() const
{
    QStringList uuids;
    for (const qint32 type : {kSyncTypeSynchron, kSyncTypeClone}) {
        for (const auto& project : listOf(type)) {
            if (!project)
                break;
            // A project started by mounts alone is listed. One that also has a schedule is listed
            // when its last run failed, so a mount can give it another chance before the next
            // date.
            if (!project->isProcessOnMount() || (project->isScheduled() && !project->isLastProcessFailed()))
                continue;
            // Both sides are looked at, but just removable USB volumes with a known UUID are
            // taken. Two projects that share a volume put its UUID in the list twice.
            for (const ILocationPtr& location : {project->secondLocation(), project->firstLocation()}) {
                if (location && location->getDeviceType() == ldtUSB && location->isRemovable()
                    && !location->getVolumeUUID().isEmpty())
                    uuids.append(location->getVolumeUUID());
            }
        }
    }
    return uuids;
}
