#include "ILogDrawerController.h"

#include "IPathUtil.h"

#include <QFile>
#include <QMetaObject>
#include <QThread>

ILogDrawerController* ILogDrawerController::shared()
{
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
