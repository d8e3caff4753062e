#include "MainWndController.h"

#include "CBackupContainer.h"
#include "ICommon.h"
#include "ILogDrawerController.h"
#include "IMessageUtil.h"
#include "IPathUtil.h"
#include "QVConnectMessage.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>

#include <algorithm>

namespace {

struct Services {
    QMutex lock;
    MainWndController::SenderDescriber describer;
    MainWndController::NotificationPoster poster;
};

Services& services()
{
    static Services s;
    return s;
}

// The longest start of the bytes that fits max bytes and ends between two UTF-8 characters.
QByteArray utf8Prefix(const QByteArray& bytes, qsizetype max)
{
    if (max <= 0)
        return {};
    if (bytes.size() <= max)
        return bytes;
    qsizetype cut = max;
    // The first byte left out continues a character: leave out that whole character.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

bool hasInvokable(const QObject* object, const char* signature)
{
    return object->metaObject()->indexOfMethod(signature) >= 0;
}

QString invokeTextGetter(QObject* object, const char* name, const char* signature)
{
    QString value;
    if (hasInvokable(object, signature))
        QMetaObject::invokeMethod(object, name, Qt::DirectConnection, Q_RETURN_ARG(QString, value));
    return value;
}

QByteArray invokeBytesGetter(QObject* object, const char* name, const char* signature)
{
    QByteArray value;
    if (hasInvokable(object, signature))
        QMetaObject::invokeMethod(object, name, Qt::DirectConnection, Q_RETURN_ARG(QByteArray, value));
    return value;
}

RouterSender defaultDescriber(QObject* sender)
{
    RouterSender project;
    if (!sender)
        return project;
    project.isArchiveRunner = sender->inherits("IBackup");
    project.isProject = project.isArchiveRunner || sender->inherits("IProject");
    if (!project.isProject)
        return project;
    project.name = invokeTextGetter(sender, "name", "name()");
    project.utf8Name = invokeBytesGetter(sender, "utf8Name", "utf8Name()");
    if (project.utf8Name.isEmpty())
        project.utf8Name = project.name.toUtf8();
    project.utf8StringCode = invokeBytesGetter(sender, "utf8StringCode", "utf8StringCode()");
    project.hasBackup = project.isArchiveRunner && !project.name.isEmpty();
    return project;
}

} // namespace

MainWndController* MainWndController::shared()
{
    static MainWndController* hub = [] {
        auto* made = new MainWndController;
        if (QCoreApplication* app = QCoreApplication::instance(); app && made->thread() != app->thread())
            made->moveToThread(app->thread());
        return made;
    }();
    return hub;
}

MainWndController::MainWndController(QObject* parent)
    : QObject(parent)
{
}

void MainWndController::installMessageHooks()
{
    MainWndController* hub = shared();
    ILogDrawerController::shared();
    QVConnectMessage::setSenderProgramType(cptMainApplication);
    QVSetMessageRouter([hub](const QString& text, qint64 options, QObject* sender) {
        hub->processMessage(text, options, sender);
    });
    QVSetFullLogWriter([](const QByteArray& bytes) { CBackupContainer::m_globalBackupContainer.traceToLog(bytes); });
    QVSetConnectMessageSender([](qint64 type, const QByteArray& json) {
        return QVConnectMessage::messageWithSenderAndTypeString(type, QString::fromUtf8(json)).send();
    });
}

// ---------------------------------------------------------------------------------------------
// Senders and notifications

void MainWndController::setSenderDescriber(SenderDescriber describer)
{
    QMutexLocker lock(&services().lock);
    services().describer = std::move(describer);
}

RouterSender MainWndController::describeSender(QObject* sender)
{
    if (!sender)
        return {};
    SenderDescriber describer;
    {
        QMutexLocker lock(&services().lock);
        describer = services().describer;
    }
    return describer ? describer(sender) : defaultDescriber(sender);
}

void MainWndController::setNotificationPoster(NotificationPoster poster)
{
    QMutexLocker lock(&services().lock);
    services().poster = std::move(poster);
}

void MainWndController::postNotification(const QString& title, const QString& text)
{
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

QByteArray MainWndController::routedLine(const QByteArray& text, qint64 options, const RouterSender& project,
                                         const QDateTime& now)
{
    QByteArray body = utf8Prefix(text, kTextBufferSize - 1);
    if (body.endsWith('.') && !body.endsWith(".."))
        body.chop(1);

    QByteArray head;
    if (options & moBanner) {
        head = ">>>>>>>>>>>   ";
    } else {
        if (options & moTab)
            head += '\t';
        if (options & moTime)
            head += utf8Prefix(ICommon::generalUTF8StringFromDateTime(now), kTimeBufferSize - 1);
        if (project.isProject && (options & (moLogWindow | moProjectName))) {
            // The quotes stay whole however long the name is.
            head += '"' + utf8Prefix(project.utf8Name, kNameBufferSize - 1 - 3) + "\" ";
        }
        if (project.isProject && (options & moProjectCode))
            head += utf8Prefix(project.utf8StringCode, kNameBufferSize - 1);
    }
    // The line ends with its line feed even when it had to be cut.
    return utf8Prefix(head + body, kLineBufferSize - 2) + '\n';
}

void MainWndController::processMessage(const QString& text, qint64 options, QObject* sender)
{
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

    if (options & moUserNotification) {
        QByteArray shown = utf8Prefix(text, kTextBufferSize - 1);
        if (shown.endsWith('.') && !shown.endsWith(".."))
            shown.chop(1);
        const QString title = project.isProject ? QVFormat(QVLocalized("Project \"%@\""), project.name)
                                                : QVLocalized("New message");
        postNotification(title, QString::fromUtf8(shown));
    }

    if (!(options & (moLogWindow | moFullLog)))
        return;

    // One line at a time, in the same order in both logs. Nothing in here waits for the main thread:
    // the window's part is queued, the files are written on this thread.
    QMutexLocker lock(&m_routerLock);
    const QByteArray line = routedLine(text, options, project, platform::Clock::current().now());
    if ((options & moLogWindow) && !line.isEmpty())
        appendToWinLog(QString::fromUtf8(line));
    if ((options & moFullLog) && !line.isEmpty()) {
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
            if (!project.isArchiveRunner || (sender && sender == m_currentBackup.data())) {
                setStatus = true;
                statusText = body;
            }
        }
        if (!body.isEmpty() && !body.endsWith(QLatin1Char('\n')))
            body += QLatin1Char('\n');
        // A missing text makes no window line (it would only show the parts around it).
        if ((target & tpLog) && !body.isEmpty()) {
            QString line;
            if (target & tpSpace)
                line = body;
            else if (target & tpTime)
                line = QVFormat("%@ %@ %@ -- %@", time, QString(QLatin1String("")), name, body);
            else
                line = QVFormat("%@ -- %@", name, body);
            appendToWinLog(line);
        }
        if (type != 0 && type != 5 && !body.isEmpty())
            container.traceToLog(body.toUtf8());
    }
    // Outside the lock: whoever follows the status line may route lines of its own.
    if (setStatus)
        setStringToStatus(statusText);
}

void MainWndController::setStringToStatus(const QString& text)
{
    if (!QVMainThread())
        return;
    QString shown = text.isNull() ? QString(QLatin1String("")) : text;
    if (shown.endsWith(QLatin1Char('.')) && !shown.endsWith(QLatin1String("...")))
        shown.chop(1);
    m_statusString = shown;
    emit statusStringChanged(shown);
}

// ---------------------------------------------------------------------------------------------
// Logs at start and at quit

int MainWndController::removeExcessLoggingIn(const QString& folder, qint64 keep, const QString& currentLogFileName)
{
    if (keep == 0)
        return 0;
    if (!QFileInfo(folder).isDir())
        return 0;
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Date-stamped names: the newest first.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return b < a; });
    const QString current = QFileInfo(currentLogFileName).fileName();
    qint64 counter = keep;
    int deleted = 0;
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("log_"))
            || !(name.endsWith(QLatin1String(".txt")) || name.endsWith(QLatin1String(".tgz"))))
            continue;
        if (!current.isEmpty() && name == current)
            continue;
        if (counter < 2 && QFile::remove(folder + QLatin1Char('/') + name))
            ++deleted;
        --counter;
    }
    return deleted;
}

int MainWndController::removeExcessLogging()
{
    return removeExcessLoggingIn(CBackupContainer::getLogsPath(), CBackupContainer::getKeepLogFilesCount(),
                                 IPathUtil::logFileName());
}

void MainWndController::closeAndTrimLogs()
{
    CBackupContainer::m_globalBackupContainer.closeLog();
    logDrawer()->closeLogFile();
    logDrawer()->truncLogFile();
}
