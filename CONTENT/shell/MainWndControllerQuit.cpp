// The quit path: the decision, the ordered shutdown, and the logs folder packed at the end.
//
// Only a quit that goes ahead marks the application as closing; closing the main window merely hides
// it (the windows call nothing here), so a hidden program keeps its schedule, its mount starts and
// its sleep control.
#include "MainWndController.h"

#include "CBackupContainer.h"
#include "IBackup3Container.h"
#include "IBackup3ScheduleTimer.h"
#include "IDiskImageToolRunner.h"
#include "QVScheduleTimer.h"
#include "ICommon.h"
#include "ILogDrawerController.h"
#include "IMainArchiveLink.h"
#include "IMainLauncherLink.h"
#include "IMainSynchronLink.h"
#include "IMainWindowView.h"
#include "IMainWndQuestions.h"
#include "ISnapshot.h"
#include "QVDockIconView.h"
#include "QVLog.h"
#include "QVOpenQuestions.h"
#include "QVSharedCodes.h"

#include "platform/Bundle.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cmath>
#include <utility>

bool MainWndController::isWindowClosing() const { return g_appClosing.load(); }

bool MainWndController::mayMainWindowClose()
{
    if (m_quitDialogUsed)
        return true;
    bool answer = true;
    if (isBackupNow() || isSynchronizationNow()) {
        if (quitDialog() == IMainWndQuestions::qaCancel)
            answer = false;
        else if (isSynchronizationNow() && m_synchronLink && !m_synchronLink->terminateProcess())
            answer = false;
    }
    m_quitDialogUsed = answer;
    if (answer)
        g_appClosing = true;
    return answer;
}

int MainWndController::quitDialog()
{
    // Nobody to ask: the runs go on.
    if (!m_questions)
        return IMainWndQuestions::qaCancel;
    if (m_mainWindowView && !m_mainWindowView->isApplicationActive())
        mainWindowShow();
    return m_questions->quitDialog() == IMainWndQuestions::qaTerminateAndQuit ? IMainWndQuestions::qaTerminateAndQuit
                                                                              : IMainWndQuestions::qaCancel;
}

MainWndController::TerminateReply MainWndController::applicationShouldTerminate()
{
    // After the shutdown the decision stands; a run it stopped is still waited for.
    if (!m_shutdownDone) {
        m_terminating = true;
        bool goAhead = mayMainWindowClose();
        if (!goAhead && m_terminationRequested) {
            // The session ended while we asked: it ends whatever the runs answer.
            forceQuitDecision();
            goAhead = true;
        }
        m_terminating = false;
        if (!goAhead)
            return terminateCancel;
        closeOpenQuestions();
    }
    // A backup run stopped while one of its steps waited (a question, a password window, the
    // disk-image tool) ends once that wait is over: the shutdown comes after it, so that no image stays
    // attached, the run's last lines reach the logs before they close, and the list is saved as the
    // run left it. No tick may start another run meanwhile.
    // The same for an archive build or restore whose question or rights window the quit closed, and
    // for a window's wait for the disk-image tool (the restore sheet's attach): what they end with
    // is logged before the logs close.
    IBackup3Container* backups = IBackup3Container::shared();
    const bool backupRuns = backups && backups->isProcessing();
    const bool archiveRuns = m_archiveLink && m_archiveLink->isRunning();
    if (backupRuns || archiveRuns || IDiskImageToolRunner::isWaiting()) {
        stopSchedule();
        if (m_backupScheduleTimer)
            m_backupScheduleTimer->stopSchedule();
        if (m_synchronScheduleTimer)
            m_synchronScheduleTimer->stopSchedule();
        if (backupRuns)
            backups->terminateProcess();
        if (archiveRuns)
            m_archiveLink->stopTar();
        if ((backups && backups->isProcessing()) || isRunOrWaitEnding())
            return terminateLater;
    }
    runShutdown();
    return terminateNow;
}

void MainWndController::terminate()
{
    if (m_terminating || m_quitAfterRun)
        return;
    switch (applicationShouldTerminate()) {
    case terminateCancel:
        return;
    case terminateLater:
        m_quitAfterRun = true;
        shutdownOnceRunsEnded(false);
        return;
    case terminateNow:
        break;
    }
    emit quitRequested();
}

bool MainWndController::isRunOrWaitEnding() const
{
    return (m_archiveLink && m_archiveLink->isRunning()) || IDiskImageToolRunner::isWaiting();
}

void MainWndController::shutdownOnceRunsEnded(bool backupRunEnded)
{
    IBackup3Container* backups = IBackup3Container::shared();
    if (!backupRunEnded && backups && backups->isProcessing()) {
        connect(
            backups, &IBackup3Container::runEnded, this, [this] { shutdownOnceRunsEnded(true); },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    QAbstractEventDispatcher* const loop = QAbstractEventDispatcher::instance(thread());
    if (loop && isRunOrWaitEnding()) {
        // An archive run or a window's tool wait ends once the wait it stood in has returned and its
        // code has run on: seen when the event loop has nothing more to do and would wait for the
        // next event.
        if (!m_quitWait) {
            m_quitWait = connect(loop, &QAbstractEventDispatcher::aboutToBlock,
                                 this, [this] {
                                     if (isRunOrWaitEnding())
                                         return;
                                     disconnect(std::exchange(m_quitWait, QMetaObject::Connection()));
                                     QMetaObject::invokeMethod(
                                         this, [this] { shutdownOnceRunsEnded(true); }, Qt::QueuedConnection);
                                 });
        }
        return;
    }
    m_quitAfterRun = false;
    runShutdown();
    emit quitRequested();
}

void MainWndController::terminateAndQuit()
{
    if (m_shutdownDone)
        return;
    if (m_terminating) {
        // A quit is deciding: its question, when it shows, is answered as the session needs, and
        // the quit that asked goes ahead in order.
        m_terminationRequested = true;
        if (m_questions)
            m_questions->answerQuitDialogTerminateAndQuit();
        return;
    }
    if (m_startUpRunning && !m_startUpDone) {
        // A run that a tick started during the start-up may wait on a question: it closes now, so
        // that the start-up can end and the quit follow it; no tick starts another run meanwhile.
        m_terminateAfterStartUp = true;
        QVOpenQuestions::setQuitPending(true);
        if (m_backupScheduleTimer)
            m_backupScheduleTimer->stopSchedule();
        if (m_synchronScheduleTimer)
            m_synchronScheduleTimer->stopSchedule();
        closeOpenQuestions();
        return;
    }
    forceQuitDecision();
    terminate();
}

void MainWndController::closeOpenQuestions()
{
    // Nobody answers a question once the program quits: every open one closes as its Cancel (its
    // window returns once the handler of the quit does), and none is asked from now on.
    if (QVOpenQuestions::closeAll() > 0)
        processMessage(QVLocalized("Quitting: the open question was answered Cancel"),
                       moTextObject | moLogWindow | moFullLog | moTime, nullptr);
}

void MainWndController::forceQuitDecision()
{
    // As if "Terminate and Quit" had been chosen: the system ends the session whatever we answer.
    if (m_quitDialogUsed)
        return;
    if (isSynchronizationNow() && m_synchronLink)
        m_synchronLink->terminateProcess();
    m_quitDialogUsed = true;
    g_appClosing = true;
}

void MainWndController::applicationWillTerminate()
{
    if (m_shutdownDone)
        return;
    m_quitDialogUsed = true;
    g_appClosing = true;
    runShutdown();
}

void MainWndController::runShutdown()
{
    if (m_shutdownDone)
        return;
    m_shutdownDone = true;
    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    // No tick may start a due run once the quit has begun: the lists are saved below.
    stopSchedule();
    if (m_synchronScheduleTimer)
        m_synchronScheduleTimer->stopSchedule();

    sendTextInfo(QStringLiteral("..."), 1, tpFullLog, nullptr);
    sendTextInfo(QStringLiteral("Closing...\n"), 1, tpFullLog, nullptr);
    if (m_launcherLink)
        m_launcherLink->prepareDataForNextScheduleProcess();

    // The archive window's closing event sets the closing flag and passes it on to the
    // synchronisation kit.
    g_appClosing = true;
    if (m_archiveLink)
        m_archiveLink->appClosing();
    if (m_synchronLink)
        m_synchronLink->eventAppClosing();
    eventAppClosingBackup3();

    saveMainWindowFrame(m_mainWindowView ? QRectF(m_mainWindowView->mainWindowFrame()) : QRectF());
    ICommon::saveMainPrefValueForKey(m_archiveLink ? m_archiveLink->currentBackupName() : QString(),
                                     QStringLiteral("QVCurrentBackupName"));
    if (m_archiveLink) {
        m_archiveLink->stopTar();
        m_archiveLink->saveAllBackups();
    }
    container.savePreferences();
    deleteOldSnapshots();

    processMessage(QVLocalized("Exit"), moTextObject | moFullLog | moTime, nullptr);
    closeAndTrimLogs();
    packLogs();
    // No bar is left on the desktop's launcher entry once the program is gone.
    QVDockIconView::setIndicatorVisible(false);
    QVDockIconView::teardown();
}

void MainWndController::eventAppClosingBackup3()
{
    if (m_backupScheduleTimer)
        m_backupScheduleTimer->stopSchedule();
    IBackup3Container* backups = IBackup3Container::shared();
    if (!backups)
        return;
    if (backups->isProcessing())
        backups->terminateProcess();
    backups->endQueuedRestores();
    backups->save();
}

void MainWndController::saveMainWindowFrame(const QRectF& frame)
{
    const QVariantList values{static_cast<qint64>(std::trunc(frame.x())), static_cast<qint64>(std::trunc(frame.y())),
                              static_cast<qint64>(std::trunc(frame.width())),
                              static_cast<qint64>(std::trunc(frame.height()))};
    ICommon::saveMainPrefValues({{QStringLiteral("MainWindowFrame"), values},
                                 {QLatin1String(cnsSelectedFunctionKit), static_cast<qint64>(ICommon::currentFunctionKit())}});
}

void MainWndController::deleteOldSnapshots() { ISnapshot::deleteAllOldSnapshots(); }

bool MainWndController::packLogs()
{
    const QString packer = platform::Bundle::main().resourcePath() + QStringLiteral("/qv3_logpacker");
    if (!QFileInfo(packer).isFile())
        return false;
    const QString tar = CBackupContainer::m_globalBackupContainer.getTarTool();
    return QProcess::startDetached(packer, {tar, CBackupContainer::getLogsPath()});
}

// ---------------------------------------------------------------------------------------------
// Windows

void MainWndController::mainWindowShow()
{
    if (m_mainWindowView)
        m_mainWindowView->mainWindowShow();
}

void MainWndController::showLogWindow(bool placeBeside)
{
    if (m_mainWindowView)
        m_mainWindowView->showLogWindow(placeBeside);
}
