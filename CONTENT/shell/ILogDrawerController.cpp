/*
 * Feeds each log line to two places: the window's text, changed only by calls queued to the
 * controller's own thread, and the session log file, written on the calling thread. Loading from
 * the file and clearing go through the same queue, so changes posted from one thread take effect
 * in the order they were posted. The window methods drive an optional view and store its
 * visibility in the preferences.
 */
#include "ILogDrawerController.h"

#include "ICommon.h"
#include "IPathUtil.h"
#include "QVLog.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

ILogDrawerController* ILogDrawerController::shared()
{
    // Initialised once even when several threads ask together. The object has no parent, which
    // moveToThread requires, and the move is made from the thread that created it.
    static ILogDrawerController* controller = [] {
        auto* made = new ILogDrawerController;
        // The window's text changes on the main thread, whichever thread asked first.
        if (QCoreApplication* app = QCoreApplication::instance(); app && made->thread() != app->thread())
            made->moveToThread(app->thread());
        return made;
    }();
    return controller;
}

ILogDrawerController::ILogDrawerController(QObject* parent)
    : QObject(parent)
{
}

ILogDrawerController::~ILogDrawerController()
{
    closeLogFile();
    truncLogFile();
}

void ILogDrawerController::appendLog(const QString& text)
{
    // Only a null QString stops here; an empty but non-null one goes on to both the window and the
    // file.
    if (text.isNull())
        return;
    appendToTextView(text);
    traceToLogFile(text);
}

void ILogDrawerController::appendToTextView(const QString& text)
{
    if (text.isNull())
        return;
    // Queued even on the main thread, and never waited for: a reader thread that hands a line over
    // goes on at once, so a main thread that waits for that reader cannot block it.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // Runs later, so the text is captured by value: the caller's string may be gone by
            // then. With this as context, a pending call is dropped if the controller is
            // destroyed.
            m_viewText += text;
            emit textAppended(text);
        },
        Qt::QueuedConnection);
}

void ILogDrawerController::logFileToLogWindow()
{
    const QString path = m_sessionLog.logFileName();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Read on the calling thread; only the replacement is queued.
    const QString text = QString::fromUtf8(file.readAll());
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            m_viewText = text;
            emit viewTextReset(text);
        },
        Qt::QueuedConnection);
}

void ILogDrawerController::clearView()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_viewText.clear();
            emit viewTextReset(QString());
        },
        Qt::QueuedConnection);
}

QString ILogDrawerController::logsPath() const { return IPathUtil::getLogFolderPath(); }

// ---------------------------------------------------------------------------------------------
// The window

void ILogDrawerController::showWindow()
{
    if (m_view)
        m_view->showFront();
    ICommon::saveMainPrefBoolValueForKey(true, QLatin1String(cnsShowLog));
}

void ILogDrawerController::toggleLogWindow()
{
    // True only with a view set, so orderOut needs no null check.
    if (isWindowVisible())
        m_view->orderOut();
    else
        showWindow();
    // Stores the actual state: without a view, showWindow has just stored true and this sets
    // false.
    ICommon::saveMainPrefBoolValueForKey(isWindowVisible(), QLatin1String(cnsShowLog));
}

void ILogDrawerController::windowWillClose()
{
    // A window open at quit opens again at the next start.
    if (!g_appClosing.load())
        ICommon::saveMainPrefBoolValueForKey(false, QLatin1String(cnsShowLog));
    closeLogFile();
}

void ILogDrawerController::setWindowMiniaturized(bool miniaturized)
{
    if (m_view)
        m_view->setMiniaturized(miniaturized);
}

void ILogDrawerController::setTextColor()
{
    if (m_view)
        m_view->applyTextColor();
}

void ILogDrawerController::showHistory()
{
    const QString fullLog = IPathUtil::logFileName();
    if (fullLog.isEmpty() || !m_view)
        return;
    m_view->revealFolder(QFileInfo(fullLog).absolutePath());
}
