#pragma once
// The application hub. This part is its message router: every user-visible line of the system comes
// here with MessageOptions and goes, as one formatted line, to the log window (and "SessionLog.txt"),
// the full log and, when asked, a user notification. It is called from the main thread and from the
// threads that read tool output; lines are formatted and written one at a time, and no caller ever
// waits for the main thread. The line format and the log files are the core services' (QVLogLine,
// QVFullLogFile, QVSessionLogFile); the router decides where a line goes and what the window shows.
//
// Also here: the older status-and-log entry point (sendTextInfo), the status line text, and the log
// housekeeping of start and quit (pruning old full logs, closing and trimming the logs).
#include "MessageOptions.h"
#include "QVFullLogFile.h"
#include "QVLogLine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ILogDrawerController;

class MainWndController : public QObject {
    Q_OBJECT
public:
    // Sizes of the router's parts, in bytes with their terminating NUL: a longer text is cut to
    // 4999 bytes and a longer line to 2047 (still ending with "\n"), always between whole characters.
    static constexpr int kTextBufferSize = QVLogLine::kTextBufferSize;
    static constexpr int kTimeBufferSize = QVLogLine::kTimeBufferSize;
    static constexpr int kNameBufferSize = QVLogLine::kNameBufferSize;
    static constexpr int kLineBufferSize = QVLogLine::kLineBufferSize;

    // The one hub; made on first use (on the main thread).
    static MainWndController* shared();
    explicit MainWndController(QObject* parent = nullptr);

    // Plugs this program's router and the launcher link into the log functions of the core services
    // (they write the full log themselves).
    static void installMessageHooks();

    // ---- Router
    // Nothing unless options hold 1 or 2 (the text's form); a null text does nothing.
    void processMessage(const QString& text, qint64 options, QObject* sender);
    void processMessage(const char* utf8Text, qint64 options, QObject* sender);
    // The line that options make of a text (steps of one routed line, no output): the text cut to
    // 4999 bytes, one trailing "." dropped (not ".."), then the banner form, or tab, time stamp,
    // quoted name, run number and text; ends with "\n" and never exceeds 2047 bytes.
    static QByteArray routedLine(const QByteArray& text, qint64 options, const RouterSender& project,
                                 const QDateTime& now)
    {
        return QVLogLine::routedLine(text, options, project, now);
    }

    // ---- Older entry point (TextInfoOptions targets of QVSharedCodes.h)
    void sendTextInfo(const QString& text, qint32 type, quint8 target, QObject* sender);

    void appendToWinLog(const QString& line);
    // Main thread only: the status line under the project list; one trailing "." is dropped unless
    // the text ends with "...".
    void setStringToStatus(const QString& text);
    QString statusString() const { return m_statusString; }

    // The archive project the main window shows; the older entry point sets the status line for an
    // archive runner only when it is this one.
    void setCurrentBackup(QObject* runner) { m_currentBackup = runner; }
    QObject* currentBackup() const { return m_currentBackup.data(); }

    // ---- How senders and notifications are served (set at start; tests replace them)
    // The default takes a sender as a project when its class is or derives from "IProject" (an
    // archive runner: "IBackup"), and reads its invokable name(), utf8Name() and utf8StringCode().
    using SenderDescriber = QVLogLine::SenderDescriber;
    static void setSenderDescriber(SenderDescriber describer)
    {
        QVLogLine::setSenderDescriber(std::move(describer));
    }
    static RouterSender describeSender(QObject* sender) { return QVLogLine::describeSender(sender); }
    // The default shows a desktop notification (IMessageUtil).
    using NotificationPoster = std::function<void(const QString& title, const QString& text)>;
    static void setNotificationPoster(NotificationPoster poster);

    // ---- Logs at start and at quit
    // Deletes all but the newest "KeepLogFilesCount" full logs ("log_*.txt", "log_*.tgz"), the open
    // one not counted; nothing for a count of 0. Answers how many were deleted.
    int removeExcessLogging();
    static int removeExcessLoggingIn(const QString& folder, qint64 keep, const QString& currentLogFileName)
    {
        return QVFullLogFile::removeExcessLogFiles(folder, keep, currentLogFileName);
    }
    // The end of a session: the full log closed, the session log closed and trimmed.
    void closeAndTrimLogs();

signals:
    // Main thread: the status line changed.
    void statusStringChanged(const QString& text);

private:
    void route(const QByteArray& text, qint64 options, QObject* sender);
    static void postNotification(const QString& title, const QString& text);
    ILogDrawerController* logDrawer() const;

    // Serialises the formatting and the writing of one line.
    QMutex m_routerLock;
    QString m_statusString;
    QPointer<QObject> m_currentBackup;
};
