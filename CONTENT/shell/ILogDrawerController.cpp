#include "ILogDrawerController.h"

#include "CBackupContainer.h"
#include "ICommon.h"
#include "IPathUtil.h"
#include "QVFormat.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QStringList>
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

void ILogDrawerController::traceToLogFile(const QString& text)
{
    if (text.isNull())
        return;
    QMutexLocker lock(&m_fileLock);
    if (!m_logStream && !openLogFileLocked())
        return;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return;
    if (m_logStream->write(bytes) <= 0)
        qWarning("%s", bytes.constData());
    m_logStream->flush();
}

bool ILogDrawerController::openLogFileLocked()
{
    if (!CBackupContainer::m_globalBackupContainer.isCollectLogs()) {
        m_logFileName.clear();
        return false;
    }
    if (m_logStream)
        return true;
    const QString path = sessionLogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto stream = std::make_unique<QFile>(path);
    if (!stream->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    m_logStream = std::move(stream);
    m_logFileName = path;
    const QString header = QVFormat("\n\n###  %@ %@\n\n", QVLocalized("Session has started"),
                                    ICommon::generalStringFromDateTime(platform::Clock::current().now()));
    m_logStream->write(header.toUtf8());
    m_logStream->flush();
    return true;
}

void ILogDrawerController::openLogFile()
{
    QMutexLocker lock(&m_fileLock);
    openLogFileLocked();
}

void ILogDrawerController::closeLogFile()
{
    QMutexLocker lock(&m_fileLock);
    m_logFileName.clear();
    if (m_logStream) {
        m_logStream->close();
        m_logStream.reset();
    }
}

void ILogDrawerController::logFileToLogWindow()
{
    QString path;
    {
        QMutexLocker lock(&m_fileLock);
        path = m_logFileName;
    }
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

QString ILogDrawerController::trimmedLogText(const QString& text, int keep)
{
    // A line begins after any white space and blank lines, and runs to the next line feed.
    QStringList lines;
    const qsizetype length = text.size();
    qsizetype pos = 0;
    while (pos < length) {
        while (pos < length && text.at(pos).isSpace())
            ++pos;
        if (pos >= length)
            break;
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = length;
        lines.append(text.mid(pos, end - pos));
        pos = end;
    }
    const qsizetype skip = lines.size() > keep ? lines.size() - keep : 0;
    QString result;
    for (qsizetype i = skip; i < lines.size(); ++i) {
        result += lines.at(i);
        result += QLatin1Char('\n');
    }
    return result;
}

bool ILogDrawerController::truncLogFile()
{
    QMutexLocker lock(&m_fileLock);
    // The trimmed file replaces the old one: a stream still open would write into the old file.
    if (m_logStream) {
        m_logStream->close();
        m_logStream.reset();
        m_logFileName.clear();
    }
    const QString path = sessionLogPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    if (text.isEmpty())
        return false;
    QString error;
    if (!platform::AtomicFile::write(path, trimmedLogText(text).toUtf8(), &error, 0600)) {
        qWarning("%s", qUtf8Printable(error));
        return false;
    }
    return true;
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

QString ILogDrawerController::sessionLogPath() { return IPathUtil::getLogFolderPath() + QStringLiteral("/SessionLog.txt"); }

QString ILogDrawerController::logFileName() const
{
    QMutexLocker lock(&m_fileLock);
    return m_logFileName;
}

bool ILogDrawerController::isLogFileOpen() const
{
    QMutexLocker lock(&m_fileLock);
    return m_logStream != nullptr;
}
