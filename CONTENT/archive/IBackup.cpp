/*
 * Runs a project's archive work as a queue of steps, each a pipeline of up to three tools, one
 * step at a time. prepareForTar fills cmdVector and run() starts its front step through an
 * ITaskWrapperARCH. When the tools end, processFinished calls endStep, which rates the outcome,
 * takes the step off, tells the CBackup and calls run() again until the queue is empty. Alongside,
 * the runner keeps the run state, progress, button state and status text it reports to the shared
 * IBackupView, and edits the list of excluded paths.
 */
#include "IBackup.h"

#include "CBArchiveFileName.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IAuthorizer.h"
#include "IBackupView.h"
#include "ICommon.h"
#include "IProcessCard.h"
#include "MessageOptions.h"
#include "ProcessCardFlag.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVOpenQuestions.h"
#include "QVSharedCodes.h"

#include "platform/DiscDevice.h"
#include "platform/ProcessWatcher.h"
#include "platform/SecretWipe.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace {

bool onMainThread()
{
    // False as well while no application object exists, so early or late callers are treated as
    // being on another thread.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

int generalTaskCodeFor(int operation)
{
    switch (operation) {
    case toBuild:
        return GTC_BACKUP;
    case toRestore:
        return GTC_RESTORE;
    default:
        return GTC_UNKNOWN;
    }
}

// Whether the step's tar stops reading once it has every member asked for.
bool endsAtLastMember(const CBackupTaskDesc& step)
{
    const QStringList* tar = step.stage(int(step.mainTaskIndex));
    if (!tar)
        return false;
    // The option counts only in front of the first -C; a later match is not taken for it. In {tar,
    // -xf, a.tar, --occurrence, -C, /out, x} the flag is at 3 and -C at 5, so the answer is true.
    // An absent flag gives -1 and the answer is false.
    const qsizetype firstFolder = tar->indexOf(QStringLiteral("-C"));
    const qsizetype flag = tar->indexOf(QStringLiteral("--occurrence"));
    return flag > 0 && (firstFolder < 0 || flag < firstFolder);
}

} // namespace

IBackup::IBackup(CBackup* backup, QObject* parent) : IProject(parent), m_backup(backup) {}

IBackup::~IBackup()
{
    // The task is silenced before it is deleted, so that its end cannot call back into a runner
    // that is being destroyed.
    if (m_tarTask) {
        m_tarTask->clearNotifications();
        delete m_tarTask.data();
    }
    platform::wipeSecret(m_currentPassword);
}

// ---------------------------------------------------------------------------------------------
// Steps

void IBackup::prepareForTar(const std::optional<QStringList>& args1, const std::optional<QStringList>& args2,
                            const std::optional<QStringList>& args3, long mainTaskIndex, int operation,
                            quint8 processAttr, long index, long restoreArchNameParamIndex,
                            const CBArchivePath& restoreArchiveParams)
{
    CBackupTaskDesc step(args1, args2, args3, mainTaskIndex, operation, processAttr, index, restoreArchNameParamIndex,
                         restoreArchiveParams);
    // The step starts with the status bits gathered before it was queued. Later code only adds
    // bits, so these last until endStep reports them.
    step.status = m_warnErrorsBeforeStartUtils;
    // The expected count and the request are meant for one step only. Both are cleared once handed
    // over, or the next step queued would be measured against this one's numbers; -1 stands for no
    // expectation.
    step.expectedMembers = m_nextStepExpectedMembers;
    m_nextStepExpectedMembers = -1;
    step.request = std::move(m_nextStepRequest);
    m_nextStepRequest.reset();
    // Resource fork steps go in front of those already queued and so run before them; the other
    // steps keep the order in which they were added.
    if (operation == toBuildRsrcFork || operation == toRestoreRsrcFork)
        cmdVector.push_front(std::move(step));
    else
        cmdVector.push_back(std::move(step));
}

void IBackup::startTar(const std::optional<QStringList>& args1, const std::optional<QStringList>& args2,
                       const std::optional<QStringList>& args3, long mainTaskIndex, int operation, quint8 processAttr,
                       long index, long restoreArchNameParamIndex, const CBArchivePath& restoreArchiveParams)
{
    prepareForTar(args1, args2, args3, mainTaskIndex, operation, processAttr, index, restoreArchNameParamIndex,
                  restoreArchiveParams);
    run();
}

void IBackup::setFullSize(double units)
{
    m_fullNumberOfUnits = units;
    m_processedUnits = 0;
    m_indicatorPosition = 0;
}

// The password belongs to the whole queue: endStep wipes it once no step is left, so it has to be
// set again before a later batch that relies on it.
void IBackup::setCurrentPassword(const QString& password)
{
    platform::wipeSecret(m_currentPassword);
    m_currentPassword = password;
}

bool IBackup::stepHasPassword(const CBackupTaskDesc& step) const
{
    // Two things are needed: a password, either the runner's or the step's own, and an openssl
    // stage to use it. Without such a stage the task is given no password even if one is set.
    if (m_currentPassword.isEmpty() && step.archivePassword().isEmpty())
        return false;
    for (int i = 0; i < 3; ++i) {
        if (const QStringList* stage = step.stage(i); stage && CBArchiveTools::isOpensslStage(*stage))
            return true;
    }
    return false;
}

// Starts the front step but leaves it in the queue, where stopTar and endStep find it. Must not be
// called while a step runs: the current task would be dropped and the same front step started a
// second time.
void IBackup::run()
{
    if (cmdVector.empty())
        return;
    if (m_tarTask) {
        m_tarTask->clearNotifications();
        // Deleted later, not at once: endStep calls run() again at the end of a step, when the old
        // task may still be on the call stack.
        m_tarTask->deleteLater();
        m_tarTask = nullptr;
    }
    CBackupTaskDesc& step = cmdVector.front();
    qint64 toolCodes[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QStringList* stage = step.stage(i);
        toolCodes[i] = stage && !stage->isEmpty() ? qint64(CBackupContainer::getTaskToolFromPath(stage->first())) : 0;
    }
    // These counters and lists describe one step only. endStep and statusFromStages judge the step
    // by them, so figures left from the step before would spoil its result.
    m_splitedArcIndex = 0;
    m_tarFatalLines = 0;
    m_extractedMembers = 0;
    m_membersNotFound = 0;
    m_listedLinks.clear();
    m_heldLinkMessages.clear();
    // A new step is a new stream: no cut line of the last one is joined.
    _outUtf8Tool.reset();
    _errUtf8Tool.reset();

    switch (step.operation) {
    case toRestore: {
        setInProcess(true, cboRestoring);
        QStringList* first = step.stage(0);
        const qint64 tool = toolCodes[0];
        // The place of the archive name depends on the tool: 2 for tar, so {tar, -xf, -C, /out}
        // becomes {tar, -xf, name, -C, /out}, a fixed index for openssl and 1 for others.
        // archiveNameOfFirstStep reads the name back from the same places, so both must change
        // together.
        qsizetype at = 1;
        QString name;
        if (first && tool == ttcTar) {
            at = 2;
            name = getRestoreArchiveName(true, step.archiveLocation);
        } else if (first && CBArchiveTools::isOpensslStage(*first)) {
            at = CBArchiveTools::kOpensslArchiveIndex;
            name = getRestoreArchiveName(true, step.archiveLocation);
        } else {
            name = getRestoreArchiveName(false, step.archiveLocation);
            if (!name.isNull())
                m_splitedArcCount = long(extToSplittedArcCount(QFileInfo(name).suffix()));
        }
        // The name goes in as one argument of its own: no quoting is needed or done.
        auto insertName = [&](const QString& value) {
            if (!first) {
                step.arguments1 = QStringList();
                first = step.stage(0);
            }
            // The index is capped by the length of the list: a step without a first stage gets an
            // empty list, and the name lands at 0 instead of beyond its end.
            first->insert(std::min(at, first->size()), value);
        };
        // No archive was found for the step. The wanted name is put in all the same, so that
        // endStep can report which archive it was. endStep removes the step that the reference
        // points to, so nothing here may use it afterwards.
        if (name.isNull()) {
            insertName(step.archiveLocation.name);
            endStep(0, {}, false);
            return;
        }
        // Copied before the name goes in, or the copy would already hold this archive's name.
        if (step.request && !step.mendsHardLinks)
            step.firstStageWithoutArchive = step.arguments1;
        insertName(name);
        const QString shown = m_splitedArcCount != 0 ? withoutLastExtension(name) + QStringLiteral(".*") : name;
        processMessage(step.mendsHardLinks
                           ? tr("Restoring the hard-linked files asked for from archive \"%1\"...").arg(shown)
                           : tr("Restoring from archive \"%1\"...").arg(shown),
                       kOptRunStatusLogNow);
        break;
    }
    case toReadListing:
        setInProcess(true, cboReadingListing);
        break;
    case toBuild:
        setInProcess(true, cboBuilding);
        m_unreadablePaths.clear();
        processMessage(tr("Building backup"), kOptRunStatusLogNow);
        break;
    default:
        break;
    }

    printStartStatisticToLog();
    QStringList lines;
    for (int i = 0; i < 3; ++i) {
        if (const QStringList* stage = step.stage(i))
            lines << ICommon::commandLineFromArgsArray(*stage);
    }
    processMessage(QStringLiteral("command line: %1").arg(lines.join(QStringLiteral(" | "))), kOptRunFullLog);

    auto* wrapper = new ITaskWrapperARCH(this, step.arguments1.value_or(QStringList()), toolCodes[0],
                                   step.arguments2.value_or(QStringList()), toolCodes[1],
                                   step.arguments3.value_or(QStringList()), toolCodes[2], 6, step.mainTaskIndex,
                                   generalTaskCodeFor(step.operation), this);
    m_tarTask = wrapper;
    wrapper->setProject(this);
    // The same test is made again in endStep for statusFromStages. The two must agree, since it
    // decides whether a feeding tool that was cut off early counts as failed.
    wrapper->setTarEndsFirst(step.operation == toRestore && endsAtLastMember(step));
    connect(wrapper, &ITaskWrapperARCH::catToolMessage, this, &IBackup::catToolMessage);
    if (stepHasPassword(step)) {
        // The step's own password first: a queued step keeps the one it was made with.
        QByteArray password = step.archivePassword().isEmpty() ? m_currentPassword.toUtf8() : step.archivePassword();
        wrapper->setArchivePassword(password);
        platform::wipeSecret(password);
    }
    const bool admin = isUseAdminPrivilegesForPass(-1);
    const bool restore = step.operation == toRestore;
    // The rights may be asked for now: until they are given the status line says what it waits for.
    if (admin && step.operation == toBuild && m_backup)
        processMessage(QVFormat(QVLocalized("Waiting for administrator rights to build \"%@\"..."), m_backup->getName()),
                       kOptStatusNow);
    const bool started = admin ? (restore ? wrapper->startAdminMultiRestore(this) : wrapper->startAdminMultiArchive(this))
                               : (restore ? wrapper->startMultiRestore(this) : wrapper->startMultiArchive(this));
    if (!started) {
        // A step that never ran never counts as done: refused rights end it as the user's choice.
        if (!wrapper->startError().isEmpty())
            processMessage(QStringLiteral("ERROR: %1").arg(wrapper->startError()), kOptRunLogWindowNow);
        // Stopped while the start waited (a quit): the user's choice too.
        const bool stopped = wrapper->isStopped();
        const bool refused = !stopped && card() && card()->isFlag(errorAuthorization);
        // A run the launcher started has nobody to give the rights: it failed, and says why and
        // which preference keeps the password, whether or not root had its folder to make first.
        const bool unanswerable = refused && g_startedByLauncher.load() && !QVOpenQuestions::isClosing();
        if (unanswerable) {
            // With nobody there to refuse, the card must not show the end as the user's choice;
            // the step ends with wesErrors below.
            if (IProcessCard* c = card())
                c->remove(reasonTerminatedByUser);
            if (step.operation == toBuild && m_backup)
                processMessage(QVFormat(QVLocalized("Failed to start building of backup \"%@\": %@"),
                                        m_backup->getName(), CBackup::noAdminRightsReason()),
                               kOptRunStatusLogNow);
        }
        // No stage has run, so the list is empty and statusFromStages adds nothing: the outcome
        // travels in the extra status alone. A stop or a refusal by the user gives
        // wesTerminateByUser, any other failed start wesErrors.
        endStep(stopped || (refused && !unanswerable) ? wesTerminateByUser : wesErrors, {}, false);
        return;
    }
    // Should the program be killed now, its tools may write on: the next start keeps looking for
    // what they write while any of them runs.
    if (step.operation == toBuild && m_backup)
        m_backup->noteBuildToolsGroup(wrapper->processGroup());
    processMessage(QStringLiteral("processes: %1").arg(wrapper->commandLineForLog()), kOptRunFullLog);
}

QStringList IBackup::prepareSystemExcludeListForPath(const QString& path)
{
    QStringList list;
    prepareSystemExcludeListForPathResultList(path, &list);
    return list;
}

// The pass number plays no part: the project's own setting decides for all its steps, and the
// runner's flag counts only when there is no project.
bool IBackup::isUseAdminPrivilegesForPass(qint64) const { return m_backup ? m_backup->useAdminRights() : _useAdminPrivileges; }

// Takes the stage results and the stop mark from the task and ends the step with them, either at
// once or on the next turn of the event loop.
void IBackup::processFinished()
{
    ITaskWrapperARCH* wrapper = m_tarTask.data();
    const QList<ITaskWrapperARCH::StageEnd> stages = wrapper ? wrapper->stageEnds() : QList<ITaskWrapperARCH::StageEnd>();
    const bool stopped = wrapper && wrapper->isStopped();
    // Told inside the tool's output or end: the step ends on the next turn, outside it, because what
    // follows a step (a disc burnt with its dialogs, the next step's start) may wait for the user.
    if (platform::ProcessWatcher::isHandingOn()) {
        // The results are copied into the call, since the task may be gone by the time it runs.
        // The stop mark is read once more, so a stop made in between still counts. With this
        // object as the context, Qt drops the call if the runner is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, stages, stopped] { endStep(0, stages, stopped || (m_tarTask && m_tarTask->isStopped())); },
            Qt::QueuedConnection);
        return;
    }
    endStep(0, stages, stopped);
}

// Adds up the results of the stages into status bits. When tar may end first and succeeded,
// failures of the stages before it are passed over: in openssl | tar, openssl fails on the closed
// pipe once tar has all it wants, yet the result is 0. Without tarEndsFirst the same end gives
// wesErrors. A failure of a stage behind tar counts in both cases.
quint8 IBackup::statusFromStages(const QList<ITaskWrapperARCH::StageEnd>& stages, bool tarEndsFirst) const
{
    const auto tarStage = std::find_if(stages.cbegin(), stages.cend(),
                                       [](const ITaskWrapperARCH::StageEnd& stage) { return stage.isTar; });
    const bool tarHadAll = tarEndsFirst && tarStage != stages.cend() && tarStage->result.success();
    quint8 status = 0;
    for (auto it = stages.cbegin(); it != stages.cend(); ++it) {
        const ITaskWrapperARCH::StageEnd& stage = *it;
        const platform::ProcessResult& r = stage.result;
        if (r.success() || (tarHadAll && it < tarStage))
            continue;
        if (stage.isTar && r.exitedNormally() && r.exitCode == 1) {
            // Files changed while they were read.
            status |= wesWarnings;
            continue;
        }
        // tar's 2 when every diagnostic was one the parser counted as a warning (a member that is
        // not in the archive, a file it could not open).
        if (stage.isTar && r.exitedNormally() && r.exitCode == 2 && m_tarFatalLines == 0)
            continue;
        status |= wesErrors;
    }
    return status;
}

// Finds the archive's path in the arguments of the front step, so it must be called before that
// step is taken off. Which places are looked at depends on m_currentOperation, and outside a build
// or a restore the result is null.
QString IBackup::archiveNameOfFirstStep() const
{
    if (cmdVector.empty())
        return {};
    const CBackupTaskDesc& step = cmdVector.front();
    const QStringList* a1 = step.stage(0);
    if (m_currentOperation == cboRestoring) {
        if (!a1 || a1->isEmpty())
            return {};
        if (CBArchiveTools::isOpensslStage(*a1))
            return a1->value(CBArchiveTools::kOpensslArchiveIndex);
        if (CBackupContainer::getTaskToolFromPath(a1->first()) == ttcTar)
            return a1->value(2);
        if (CBackupContainer::getTaskToolFromPath(a1->first()) == ttcCatTool)
            return a1->size() < 2 ? QString() : a1->at(1);
        return a1->first();
    }
    if (m_currentOperation == cboBuilding) {
        // A lone stage writes the archive itself, with the path at index 2 as in {tar, -cf,
        // /b/a.tar, src}. In a pipeline the last stage is the one that writes it, so the name is
        // looked for there.
        if (a1 && !step.stage(1))
            return a1->size() >= 3 ? a1->at(2) : QString();
        const QStringList* last = step.stage(2) ? step.stage(2) : step.stage(1);
        if (!last || last->isEmpty())
            return {};
        if (last->first() == CBackupContainer::splitPath())
            return last->value(6);
        if (last->first() == CBackupContainer::opensslPath()) {
            const qsizetype out = last->indexOf(QStringLiteral("-out"));
            return out >= 0 ? last->value(out + 1) : last->value(4);
        }
        return last->first();
    }
    return {};
}

void IBackup::removePartialOutput(const CBackupTaskDesc& step)
{
    // What a failed build wrote: the archive file, or every volume that split made of it.
    const QStringList* last = nullptr;
    // Searched from the back, because the last stage present is the one that writes to disk.
    for (int i = 2; i >= 0 && !last; --i)
        last = step.stage(i);
    if (!last || last->isEmpty())
        return;
    if (last->first() == CBackupContainer::splitPath() || QFileInfo(last->first()).fileName() == QLatin1String("split")) {
        const QString prefix = last->last();
        if (prefix.isEmpty() || prefix == QLatin1String("-"))
            return;
        // Volumes are numbered without gaps from 0, so the first number that is missing ends the
        // search. One that cannot be removed ends it too, and those after it stay.
        for (qint64 n = 0;; ++n) {
            const QString volume = prefix + CBackupContainer::getMultivolumeArchiveExtensionByNumber(n, 3);
            if (!QFileInfo::exists(volume) || !QFile::remove(volume))
                break;
        }
        return;
    }
    QString name;
    if (CBArchiveTools::isOpensslStage(*last)) {
        const qsizetype out = last->indexOf(QStringLiteral("-out"));
        name = out >= 0 ? last->value(out + 1) : QString();
    } else if (CBArchiveTools::isTarStage(*last)) {
        // Index 2 is only the default; an explicit -f wins, and the argument after it is the
        // archive.
        name = last->value(2);
        const qsizetype file = last->indexOf(QStringLiteral("-f"));
        if (file >= 0)
            name = last->value(file + 1);
    }
    // A lone "-" means a standard stream, not a file, and the isFile test keeps a folder with that
    // name from being touched.
    if (!name.isEmpty() && name != QLatin1String("-") && QFileInfo(name).isFile())
        QFile::remove(name);
}

// Ends the front step: settles its status, reports it and starts the next one. extraStatus carries
// outcomes that no tool reports, such as a refused start. If stopped is true the stage results are
// ignored, since tools that were ended on purpose would all look like failures.
void IBackup::endStep(quint8 extraStatus, const QList<ITaskWrapperARCH::StageEnd>& stages, bool stopped)
{
    setIndicatorPosition(100, true);
    // Read now, because the step is moved out of the queue a few lines on.
    const QString name = archiveNameOfFirstStep();
    int operation = 0;
    quint8 status = 0;
    if (!cmdVector.empty()) {
        CBackupTaskDesc step = std::move(cmdVector.front());
        cmdVector.pop_front();
        std::optional<CBackupTaskDesc> linkPass;
        if (step.operation == toRestore)
            linkPass = hardLinkPass(step, stopped);
        if (!stopped)
            step.status |= statusFromStages(stages, step.operation == toRestore && endsAtLastMember(step));
        step.status |= extraStatus;
        // A restore that brought back less than it was asked for did not succeed, whatever tar's
        // exit status says.
        if (step.operation == toRestore && !stopped && !(step.status & (wesTerminateByUser | wesErrors))
            && step.expectedMembers > m_extractedMembers) {
            step.status |= wesErrors;
            processMessage(tr("ERROR: The archive gave back %1 of the %2 items asked for")
                               .arg(m_extractedMembers)
                               .arg(step.expectedMembers),
                           kOptRunLogWindowNow);
        }
        // A step of a chain is asked for every item, also those that other archives of the chain hold:
        // a member its archive lacks is no warning once all the catalogue puts there came back.
        if (step.operation == toRestore && m_membersNotFound > 0
            && (step.expectedMembers < 0 || m_extractedMembers < step.expectedMembers))
            step.status |= wesWarnings;
        // The pass over the same archive that brings back the hard links asked for ends this step:
        // it reports for both.
        if (linkPass && !(step.status & wesTerminateByUser)) {
            // The second pass inherits the bits gathered so far and goes to the front, ahead of
            // the other steps. Returning here means that neither m_stepEndCount nor the CBackup
            // hears of the first pass by itself.
            linkPass->status |= step.status;
            step.dropArchivePassword();
            cmdVector.push_front(std::move(*linkPass));
            run();
            return;
        }
        operation = step.operation;
        status = step.status;
        // A build that failed or was stopped leaves no partial archive behind.
        if (operation == toBuild && (status & (wesErrors | wesTerminateByUser)))
            removePartialOutput(step);
        step.dropArchivePassword();
    }
    m_lastStepEnd = StepEnd{operation, status, name, stages, stopped};
    ++m_stepEndCount;
    if (m_backup) {
        // A build bound for a disc is not reported as the last step even with an empty queue, as
        // the disc is still to be written.
        const bool lastStep = cmdVector.empty() && !(operation == toBuild && m_backup->isLocationDeviceCDRWType());
        m_backup->stopTar(lastStep, false, name, operation, status, false);
    }
    setIndicatorPosition(0, true);
    setInProcess(false, m_currentOperation);
    if (IBackupView* view = IBackupView::shared())
        view->funcSelectorRedraw();
    if (cmdVector.empty())
        platform::wipeSecret(m_currentPassword);
    run();
}

void IBackup::stopTar()
{
    if (!m_inProcess)
        return;
    if ((m_currentOperation == cboBuilding || m_currentOperation == cboRestoring) && m_tarTask) {
        // The mark goes on the step before its task is stopped. endStep only adds to the status,
        // so the step ends as stopped by the user, and a build then has its partial output
        // removed.
        firstStepStatus() |= wesTerminateByUser;
        if (IProcessCard* c = card()) {
            c->set(phaseFinishing);
            c->set(reasonTerminatedByUser);
        }
        processMessage(tr("Terminating..."), kOptStatusNow);
        m_tarTask->stopProcess();
        return;
    }
    // A project that only waits leaves the queue: it is not built until it is started again.
    if (m_currentOperation == cboWaitingInQueue
        && (!m_backup || CBackupContainer::m_globalBackupContainer.removeFromProcessing(m_backup)))
        setInProcess(false, cboNone);
}

quint8& IBackup::firstStepStatus()
{
    // With an empty queue the caller gets a spare field to write to, so the reference is valid but
    // bits set there reach no step. The reference to a real step must not be kept, as endStep
    // takes that step off.
    if (cmdVector.empty())
        return m_noStepStatus;
    return cmdVector.front().status;
}

void IBackup::stopStepOnMainThread()
{
    if (m_tarTask)
        m_tarTask->stopProcess();
}

// ---------------------------------------------------------------------------------------------
// Run state and display

void IBackup::setInProcess(bool on, int operation)
{
    // Repeated calls with the same state end here, so the view is told only of real changes.
    if (on == m_inProcess && operation == m_currentOperation)
        return;
    m_inProcess = on;
    m_currentOperation = operation;
    CBackupRunnerLink::setInProcess(on, operation);
    if (on) {
        // Button state 2 means a run is on; saving leaves the button as it was. When the run ends,
        // it becomes 1 if the project has items and 0 if not.
        if (operation != cboSaving)
            m_buttonState = 2;
    } else {
        m_indicatorPosition = 0;
        m_buttonState = (m_backup && m_backup->count() > 0) ? 1 : 0;
    }
    m_lastStateChange = 1;
    if (IBackupView* view = IBackupView::shared())
        view->eventChangedProjectStatus(this);
    tellSelectedChangeAndProgress();
}

void IBackup::tellSelectedChangeAndProgress()
{
    IBackupView* view = IBackupView::shared();
    if (m_selected) {
        m_lastStateChange = 2;
        if (view)
            view->eventChangedProjectStatus(this);
    }
    if (view)
        view->processIndicatorPositionCollect(this);
}

bool IBackup::isSelected() const
{
    // Tested first, so that the view is no longer asked for once the program is closing.
    if (g_appClosing.load())
        return false;
    IBackupView* view = IBackupView::shared();
    return view && view->currentBackup() == this;
}

void IBackup::setSelected(bool selected)
{
    const bool changed = selected != m_selected;
    m_selected = selected;
    if (changed && selected) {
        m_lastStateChange = 3;
        if (IBackupView* view = IBackupView::shared())
            view->eventChangedProjectStatus(this);
    }
}

double IBackup::indicatorPositionForGlobal() const
{
    // Values outside 0 to 100 are passed on as -1: 100 stays 100, while 120 gives -1.
    return (m_indicatorPosition < 0 || m_indicatorPosition > 100) ? -1.0 : m_indicatorPosition;
}

void IBackup::setIndicatorPosition(double position) { storeIndicatorPosition(position, false); }

void IBackup::setIndicatorPosition(double position, bool) { storeIndicatorPosition(position, true); }

// At 40, a new position of 30 is dropped, and so is 0. A fresh start is made by writing the field
// directly, as setFullSize, setInProcess and setIndicatorPositionInZero do. The view's overall
// progress is updated on every accepted call, the selected project's display only when the value
// changed.
void IBackup::storeIndicatorPosition(double position, bool showNow)
{
    // The position never goes back, except through 0.
    if (m_indicatorPosition != 0 && m_indicatorPosition > position)
        return;
    const bool changed = position != m_indicatorPosition;
    m_indicatorPosition = position;
    IBackupView* view = IBackupView::shared();
    if (view)
        view->processIndicatorPositionCollect(this);
    if (changed && isSelected()) {
        m_lastStateChange = 4;
        if (!view)
            return;
        if (showNow)
            view->validateProcessIndicator();
        else
            view->eventChangedProjectStatus(this);
    }
}

void IBackup::setIndicatorPositionInZero()
{
    m_indicatorPosition = 0;
    m_lastStateChange = 4;
    if (IBackupView* view = IBackupView::shared())
        view->processIndicatorPositionCollect(this);
}

int IBackup::mainButtonState()
{
    // State 2 is kept as it is until the run ends. Otherwise the state is worked out afresh on
    // each call, because a disc recorder may have come or gone since.
    if (m_buttonState == 2)
        return 2;
    m_buttonState = isReadyForInterface() ? 1 : 0;
    return m_buttonState;
}

void IBackup::setMainButtonState(int state)
{
    const bool changed = state != m_buttonState;
    m_buttonState = state;
    if (!changed)
        return;
    if (state == 0)
        m_indicatorPosition = 0;
    tellSelectedChangeAndProgress();
}

QString IBackup::lastStatusString() const { return QString::fromUtf8(_textInfo); }

void IBackup::setLastStatusString(const QString& text)
{
    setUTF8StatusString(text.toUtf8());
    if (m_selected)
        m_lastStateChange = 4;
}

void IBackup::setUTF8StatusString(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        _textInfo.clear();
        return;
    }
    // The text is capped at 2046 bytes, which can split a character. If a two-byte character
    // starts on the last byte kept, decoding and encoding gives other bytes than before, so one
    // byte is chopped and 2045 remain.
    QByteArray text = bytes.left(2046);
    // Never a cut character at the end.
    while (!text.isEmpty() && QString::fromUtf8(text).toUtf8() != text)
        text.chop(1);
    _textInfo = text;
}

void IBackup::processMessage(const QString& text, qint64 options)
{
    // Only messages marked as text are handled; anything else is dropped before it can reach the
    // status line or the log.
    if (!(options & (moTextObject | moUTF8Text)))
        return;
    // Lines with these counters are progress output that can come in great numbers, so they go
    // neither to the status line nor to the log.
    if (text.contains(QLatin1String("to-chk=")) || text.contains(QLatin1String("to-check=")))
        return;
    if (options & moStatus) {
        setUTF8StatusString(text.toUtf8());
        m_lastStateChange = 4;
        // The text is stored from any thread, but the view is redrawn only on the main thread and
        // only for the project it shows.
        if ((options & moRedrawNow) && isSelected() && onMainThread()) {
            if (IBackupView* view = IBackupView::shared())
                view->validateStatusString();
        }
    }
    if (options & (moLogWindow | moFullLog))
        QVRouteMessage(text, options, this);
}

void IBackup::processMessageOptionsSender(const QString& message, qint64 options, QObject*)
{
    processMessage(message, options);
}

void IBackup::registerExternalChange(int code)
{
    // While a run is on the button keeps state 2, and setInProcess counts the items again at its
    // end.
    if (code == becItemsChanged && m_buttonState != 2)
        m_buttonState = (m_backup && m_backup->count() > 0) ? 1 : 0;
    m_lastStateChange = code;
    if (IBackupView* view = IBackupView::shared())
        view->eventChangedProjectStatus(this);
}

void IBackup::treeWillChange(bool topLevelStays)
{
    if (IBackupView* view = IBackupView::shared())
        view->treeWillChange(this, topLevelStays);
}

void IBackup::treeDidChange()
{
    if (IBackupView* view = IBackupView::shared())
        view->treeDidChange(this);
}

QString IBackup::name() const { return m_backup ? m_backup->getName() : QString(); }

QByteArray IBackup::utf8Name() const { return name().toUtf8(); }

namespace {

std::function<bool()>& discRecorderProbe()
{
    // Being local, the probe is built on first use, whatever the order in which other static
    // objects are set up. While it is empty the real devices are asked, so setting an empty
    // function brings that back.
    static std::function<bool()> probe;
    return probe;
}

} // namespace

bool IBackup::isCDRWInSystem()
{
    if (const auto& probe = discRecorderProbe())
        return probe();
    return !platform::DiscDevice::recorders().isEmpty();
}

void IBackup::setDiscRecorderProbe(std::function<bool()> probe) { discRecorderProbe() = std::move(probe); }

bool IBackup::isReadyForInterface() const
{
    if (!m_backup || m_backup->count() == 0)
        return false;
    // Only a project whose location is a CD or DVD needs a recorder; for other locations the
    // devices are not searched at all.
    return m_backup->getLocationDeviceType() != ldtCDDVD || isCDRWInSystem();
}

// ---------------------------------------------------------------------------------------------
// Exclude path list

void IBackup::addPathToExcludePathList(const QString& path)
{
    QStringList list = excludePathList();
    // A path already listed changes nothing, so the project is not marked as changed either.
    if (list.contains(path))
        return;
    list << path;
    setExcludePathList(list);
    if (m_backup)
        m_backup->setContentChanged(true);
}

bool IBackup::isPathInExcludePathList(const QString& path) const { return excludePathList().contains(path); }

bool IBackup::isPathChildInExcludePathList(const QString& path) const
{
    // The slash keeps siblings apart: for "/a/b" the entry "/a/b/c" matches, but "/a/bc" does not,
    // nor does "/a/b" itself.
    const QString prefix = path + QLatin1Char('/');
    for (const QString& entry : excludePathList()) {
        if (entry.startsWith(prefix))
            return true;
    }
    return false;
}

void IBackup::removePathFromExcludePathList(const QString& path)
{
    QStringList list = excludePathList();
    // One removal is enough for entries made by addPathToExcludePathList, which refuses
    // duplicates. An unknown path leaves the list and the changed mark alone.
    if (list.removeOne(path)) {
        setExcludePathList(list);
        if (m_backup)
            m_backup->setContentChanged(true);
    }
}

void IBackup::removePathesFromExcludePathListWithPrefix(const QString& prefix)
{
    QStringList list = excludePathList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).startsWith(prefix)) {
            list.removeAt(i);
            setExcludePathList(list);
            if (m_backup)
                m_backup->setContentChanged(true);
            return;
        }
    }
}
