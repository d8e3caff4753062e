/*
 * Takes text messages from the whole program and turns each into lines for the log window and the
 * full log, a desktop notification or the status line. Both processMessage forms check the options
 * and meet in route, while sendTextInfo is a second entry with its own line format and targets.
 * The two share m_routerLock, so their lines never interleave. Notifications and the status line
 * are handled outside that lock. installMessageHooks connects the core services' log functions to
 * this hub, and closeAndTrimLogs ends the logs of a session.
 */
#include "MainWndController.h"

#include "CBackupContainer.h"
#include "ICommon.h"
#include "ILogDrawerController.h"
#include "IMessageUtil.h"
#include "IPathUtil.h"
#include "QVConnectMessage.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVOpenQuestions.h"
#include "QVSharedCodes.h"

#include "platform/Clock.h"

namespace {

// The poster has its own lock because it is static state, used without a hub and outside
// m_routerLock.
struct Services {
    QMutex lock;
    MainWndController::NotificationPoster poster;
};

Services& services()
{
    static Services s;
    return s;
}

} // namespace

MainWndController* MainWndController::shared()
{
    static MainWndController* hub = [] {
        // Never deleted, so the raw pointer captured by the message hooks stays valid until the
        // process ends.
        auto* made = new MainWndController;
        // The first caller may be a worker thread. The hub is then handed to the application's
        // thread, so that queued calls to it run there.
        if (QCoreApplication* app = QCoreApplication::instance(); app && made->thread() != app->thread())
            made->moveToThread(app->thread());
        return made;
    }();
    return hub;
}

MainWndController::MainWndController(QObject* parent)
    : QObject(parent)
{
    // These flags are process-wide: constructing another hub resets them too.
    g_appClosing = false;
    QVOpenQuestions::setQuitPending(false);
}

void MainWndController::installMessageHooks()
{
    // Both singletons are created before the router is set, so no routed message has to create
    // them.
    MainWndController* hub = shared();
    ILogDrawerController::shared();
    QVConnectMessage::setSenderProgramType(cptMainApplication);
    QVSetMessageRouter([hub](const QString& text, qint64 options, QObject* sender) {
        hub->processMessage(text, options, sender);
    });
    QVSetConnectMessageSender([](qint64 type, const QByteArray& json) {
        return QVConnectMessage::messageWithSenderAndTypeString(type, QString::fromUtf8(json)).send();
    });
}

// ---------------------------------------------------------------------------------------------
// Senders and notifications

void MainWndController::setNotificationPoster(NotificationPoster poster)
{
    QMutexLocker lock(&services().lock);
    services().poster = std::move(poster);
}

void MainWndController::postNotification(const QString& title, const QString& text)
{
    // The poster is copied under the lock and called after its release. A poster that calls
    // setNotificationPoster would otherwise deadlock, as QMutex is not recursive.
    NotificationPoster poster;
    {
        QMutexLocker lock(&services().lock);
        poster = services().poster;
    }
    if (poster)
        poster(title, text);
    else
        IMessageUtil::shared()->showLocalNotificationTitleText(title, text);
}

ILogDrawerController* MainWndController::logDrawer() const { return ILogDrawerController::shared(); }

// ---------------------------------------------------------------------------------------------
// Router

void MainWndController::processMessage(const QString& text, qint64 options, QObject* sender)
{
    // Only a null text stops here; an empty but non-null one goes on to route.
    if (!(options & (moTextObject | moUTF8Text)) || text.isNull())
        return;
    route(text.toUtf8(), options, sender);
}

void MainWndController::processMessage(const char* utf8Text, qint64 options, QObject* sender)
{
    if (!(options & (moTextObject | moUTF8Text)) || !utf8Text)
        return;
    route(QByteArray(utf8Text), options, sender);
}

void MainWndController::route(const QByteArray& text, qint64 options, QObject* sender)
{
    const RouterSender project = describeSender(sender);

    // Independent of the log flags: a message with this flag alone is posted, then leaves at the
    // next check without taking the lock.
    if (options & moUserNotification) {
        const QByteArray shown = QVLogLine::shownText(text);
        const QString title = project.isProject ? QVFormat(QVLocalized("Project \"%@\""), project.name)
                                                : QVLocalized("New message");
        postNotification(title, QString::fromUtf8(shown));
    }

    if (!(options & (moLogWindow | moFullLog)))
        return;

    // One line at a time, in the same order in both logs. Nothing in here waits for the main thread:
    // the window's part is queued, the files are written on this thread.
    QMutexLocker lock(&m_routerLock);
    // The clock is read under the lock, so time stamps are taken in the order in which the lines
    // are written.
    const QByteArray line = routedLine(text, options, project, platform::Clock::current().now());
    if ((options & moLogWindow) && !line.isEmpty())
        appendToWinLog(QString::fromUtf8(line));
    if ((options & moFullLog) && !line.isEmpty()) {
        // The blank line goes to the full log only, and only when a line follows it.
        if (options & moBlankLineFirst)
            setTextToFullLog(QByteArray("\n"));
        setTextToFullLog(line);
    }
}

void MainWndController::appendToWinLog(const QString& line) { logDrawer()->appendLog(line); }

// ---------------------------------------------------------------------------------------------
// Older entry point and the status line

void MainWndController::sendTextInfo(const QString& text, qint32 type, quint8 target, QObject* sender)
{
    RouterSender project = describeSender(sender);
    // Any sender but an archive runner counts as no project from here on, so its name reaches
    // neither title nor line.
    if (!project.isArchiveRunner)
        project = RouterSender();

    if (target & tpMessage) {
        const QString title = project.isArchiveRunner ? QVFormat(QVLocalized("Project \"%@\""), project.name)
                                                      : QVLocalized("New message");
        postNotification(title, text);
    }

    CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
    bool setStatus = false;
    QString statusText;
    {
        QMutexLocker lock(&m_routerLock);
        // Type 0 without a status target means a blank line in both logs, whatever the text and
        // the other targets. A notification asked for has already been posted.
        if (type == 0 && !(target & tpStatus)) {
            appendToWinLog(QStringLiteral("\n"));
            container.traceToLog(QByteArray("\n"));
            return;
        }
        QString body = text.isEmpty() ? QString() : text;
        const QString date = ICommon::generalStringFromDateTime(platform::Clock::current().now());
        const QString time = date.isEmpty() ? QString() : QStringLiteral(" ") + date;
        const QString name = project.hasBackup ? QVFormat("\"%@\" ", project.name) : QString(QLatin1String(""));

        if (target & tpStatus) {
            // An archive run's line shows in the status line of its own kit only.
            if (!project.isArchiveRunner
                || (sender && sender == m_currentBackup.data() && currentFunctionKit() == fkArchive)) {
                // Taken before the newline is added below, which belongs to the log lines only.
                setStatus = true;
                statusText = body;
            }
        }
        if (!body.isEmpty() && !body.endsWith(QLatin1Char('\n')))
            body += QLatin1Char('\n');
        // A missing text makes no window line (it would only show the parts around it).
        if ((target & tpLog) && !body.isEmpty()) {
            QString line;
            // tpSpace wins over tpTime and writes the bare text. With tpTime, date D, project Docs
            // and text Done, the line is ` D  "Docs"  -- Done`; without either flag it is `"Docs"
            // -- Done`.
            if (target & tpSpace)
                line = body;
            else if (target & tpTime)
                line = QVFormat("%@ %@ %@ -- %@", time, QString(QLatin1String("")), name, body);
            else
                line = QVFormat("%@ -- %@", name, body);
            appendToWinLog(line);
        }
        // Does not depend on tpLog: types other than 0 and 5 reach the full log even when the
        // window gets nothing. The text goes there without time or name.
        if (type != 0 && type != 5 && !body.isEmpty())
            container.traceToLog(body.toUtf8());
    }
    // Outside the lock: whoever follows the status line may route lines of its own.
    if (setStatus)
        setStringToStatus(statusText);
}

void MainWndController::setStringToStatus(const QString& text)
{
    // A call from another thread is dropped, not queued, so a worker's sendTextInfo leaves the
    // status line as it was.
    if (!QVMainThread())
        return;
    QString shown = text.isNull() ? QString(QLatin1String("")) : text;
    // "Done." becomes "Done", "Wait..." stays whole, and "Done.." loses one dot.
    if (shown.endsWith(QLatin1Char('.')) && !shown.endsWith(QLatin1String("...")))
        shown.chop(1);
    // Stored before the signal, so a slot that reads statusString() gets the new text.
    m_statusString = shown;
    emit statusStringChanged(shown);
}

// ---------------------------------------------------------------------------------------------
// Logs at start and at quit

int MainWndController::removeExcessLogging()
{
    return removeExcessLoggingIn(CBackupContainer::getLogsPath(), CBackupContainer::getKeepLogFilesCount(),
                                 IPathUtil::logFileName());
}

void MainWndController::closeAndTrimLogs()
{
    CBackupContainer::m_globalBackupContainer.closeLog();
    // The session log is ended before it is trimmed.
    logDrawer()->endSessionLog();
    logDrawer()->truncLogFile();
}
