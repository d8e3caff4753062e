#pragma once
// The session log of the main application: every line the router sends to the log window is shown
// in the window's text and, while log collection is on, appended to "SessionLog.txt" in the logs
// folder (the file is QVSessionLogFile's). Each session that opens the file writes a header; at quit
// the file is cut to its last 1000 lines.
//
// This is the window's headless core: it keeps the text the window shows (viewText) and tells the
// window of every change through its signals; the window only shows and forwards. Its visibility is
// remembered in the main preference "qvShowLog".
#include "QVSessionLogFile.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

// The log window's widgets, as the controller drives them. Without a view the controller works
// without a window: lines still reach the file.
class ILogWindowView {
public:
    virtual ~ILogWindowView() = default;
    // Visible, in front, key.
    virtual void showFront() = 0;
    // Ordered out, not closed: the file stays open.
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    virtual void setMiniaturized(bool miniaturized) = 0;
    // Sets the text's colour for the current appearance.
    virtual void applyTextColor() = 0;
    // Shows a folder in the file manager.
    virtual void revealFolder(const QString& path) = 0;
};

class ILogDrawerController : public QObject {
    Q_OBJECT
public:
    // The states the drawer reports; the window has none, so it is always closed.
    enum DrawerState { DrawerClosed = 0, DrawerOpening = 1, DrawerOpen = 2, DrawerClosing = 3 };

    static constexpr int kKeptSessionLogLines = QVSessionLogFile::kKeptSessionLogLines;

    // The one controller; made on first use (on the main thread).
    static ILogDrawerController* shared();
    explicit ILogDrawerController(QObject* parent = nullptr);
    // Closes the file and trims it.
    ~ILogDrawerController() override;

    // The entry point of the router and of the project kinds: the window text (queued to the main
    // thread, never waited for) and the file (written on the calling thread). A null text does nothing.
    void appendLog(const QString& text);
    // Queues the text for the window's text; returns at once on any thread.
    void appendToTextView(const QString& text);
    // Writes the text to the session log, opening it first when it is closed; flushed at once.
    void traceToLogFile(const QString& text) { m_sessionLog.traceToLogFile(text); }

    // Opens "SessionLog.txt" for appending (never truncated) under the file lock and writes the
    // session header; nothing while log collection is off.
    void openLogFile() { m_sessionLog.openLogFile(); }
    void closeLogFile() { m_sessionLog.closeLogFile(); }
    // At quit: closed for good; a late line writes nothing to it and opens no new session.
    void endSessionLog() { m_sessionLog.endSession(); }
    // Replaces the window's text with the file's (when a file is open).
    void logFileToLogWindow();
    // Cuts the file to its last 1000 non-empty lines, each without its leading blanks and tabs, and
    // writes it back atomically; an unreadable or empty file is left as it is. Closes an open file
    // first (the next line opens it again). Does not depend on log collection. True when rewritten.
    bool truncLogFile() { return m_sessionLog.truncLogFile(); }
    // Empties the window's text; the file is not touched.
    void clearView();

    QString logsPath() const;
    // "<logs folder>/SessionLog.txt".
    static QString sessionLogPath() { return QVSessionLogFile::sessionLogPath(); }
    // The path of the open file; empty while none is open.
    QString logFileName() const { return m_sessionLog.logFileName(); }
    bool isLogFileOpen() const { return m_sessionLog.isLogFileOpen(); }

    // What the window shows (main thread).
    QString viewText() const { return m_viewText; }

    // ---- The window (main thread)
    void setView(ILogWindowView* view) { m_view = view; }
    ILogWindowView* view() const { return m_view; }
    // Brings the window to the front as key window and stores "qvShowLog" = YES.
    void showWindow();
    // Hides a visible window (it is not closed), else showWindow; then stores the visibility.
    void toggleLogWindow();
    bool isWindowVisible() const { return m_view && m_view->isVisible(); }
    // The user closed the window: "qvShowLog" = NO unless the application is closing, and the file
    // is closed (the next line opens it again, with a new header).
    void windowWillClose();
    // The window goes down or comes back with the main window.
    void setWindowMiniaturized(bool miniaturized);
    // The appearance changed: the text takes the log colour anew.
    void setTextColor();
    // Shows the folder of the full log in the file manager, when the full log is open.
    void showHistory();
    DrawerState drawerState() const { return DrawerClosed; }

    // The trim of a session log's text: the last `keep` non-empty lines, each without leading white
    // space, each ended by "\n".
    static QString trimmedLogText(const QString& text, int keep = kKeptSessionLogLines)
    {
        return QVSessionLogFile::trimmedLogText(text, keep);
    }

signals:
    // Main thread: a text was appended to the window's text.
    void textAppended(const QString& text);
    // Main thread: the window's text was replaced (cleared or loaded from the file).
    void viewTextReset(const QString& text);

private:
    QVSessionLogFile m_sessionLog;
    QString m_viewText;
    ILogWindowView* m_view = nullptr;
};
