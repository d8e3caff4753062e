#include "QVLog.h"

#include "CBFileNameCodec.h"
#include "QVFullLogFile.h"

#include "platform/Bundle.h"
#include "platform/ProcessWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <cjson/cJSON.h>

#include <memory>

std::atomic<bool> g_fullLogDebug{false};
std::atomic<bool> g_appClosing{false};

namespace {

QMutex g_hookLock;
QVMessageRouter g_router;
QVConnectMessageSender g_connectSender;
QVControlRedrawer g_redrawer;

// Lines reach the full log whole, one at a time, from any thread.
QMutex g_fullLogLock;
QByteArray g_lastFullLogLine;
bool g_hasLastFullLogLine = false;

QMutex g_statusLock;
QHash<QString, QString> g_funcStatus;

template <typename T>
T hook(const T& slot)
{
    QMutexLocker lock(&g_hookLock);
    return slot;
}

void writeFullLog(const QByteArray& bytes) { QVFullLogFile::shared().traceToLog(bytes); }

// {"Text": line}, built by the JSON library so that any character is escaped correctly.
QByteArray debugMessageJson(const QString& line)
{
    std::unique_ptr<cJSON, void (*)(cJSON*)> object(cJSON_CreateObject(), cJSON_Delete);
    if (!object)
        return {};
    const QByteArray text = line.toUtf8();
    if (!cJSON_AddStringToObject(object.get(), "Text", text.constData()))
        return {};
    char* printed = cJSON_PrintUnformatted(object.get());
    if (!printed)
        return {};
    QByteArray json(printed);
    cJSON_free(printed);
    return json;
}

} // namespace

void QVSetMessageRouter(QVMessageRouter router)
{
    QMutexLocker lock(&g_hookLock);
    g_router = std::move(router);
}

void QVSetConnectMessageSender(QVConnectMessageSender sender)
{
    QMutexLocker lock(&g_hookLock);
    g_connectSender = std::move(sender);
}

void QVSetControlRedrawer(QVControlRedrawer redrawer)
{
    QMutexLocker lock(&g_hookLock);
    g_redrawer = std::move(redrawer);
}

void QVFullLogText(const QString& text)
{
    if (!g_fullLogDebug.load())
        return;
    // Debug lines skip the repeat test and leave the remembered last line alone.
    QMutexLocker lock(&g_fullLogLock);
    writeFullLog(text.toUtf8() + '\n');
}

void QVDebugMessageText(const QString& text)
{
    if (!g_fullLogDebug.load())
        return;
    const QVConnectMessageSender sender = hook(g_connectSender);
    if (!sender)
        return;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        const QByteArray json = debugMessageJson(part);
        if (!json.isEmpty())
            sender(kQVDebugMessageType, json);
    }
}

// A name that is not UTF-8 shows in every log and window as the program writes it everywhere
// ("\xHH" for each such byte), never as the question marks of an encoder.
void QVRouteMessage(const QString& text, qint64 options, QObject* sender)
{
    const QVMessageRouter router = hook(g_router);
    if (router)
        router(fileNameForDisplay(text), options, sender);
}

void QVUtilLogText(const QString& text)
{
    const QVMessageRouter router = hook(g_router);
    if (router)
        router(fileNameForDisplay(text), kOptFullLog, nullptr);
}

void QVLogWindowOutText(const QString& text)
{
    const QVMessageRouter router = hook(g_router);
    if (router)
        router(fileNameForDisplay(text), kOptLogWindow, nullptr);
}

void setTextToFullLog(const QByteArray& line)
{
    QMutexLocker lock(&g_fullLogLock);
    // The whole last line is remembered, so a repeat of a long line is caught as well.
    if (g_hasLastFullLogLine && line == g_lastFullLogLine)
        return;
    g_lastFullLogLine = line;
    g_hasLastFullLogLine = true;
    writeFullLog(line);
}

void setTextToFullLog(const char* line)
{
    if (!line)
        return;
    setTextToFullLog(QByteArray(line));
}

void QVSetFuncStatusText(const QString& functionName, const QString& text)
{
    if (functionName.isNull() || text.isNull())
        return;
    QMutexLocker lock(&g_statusLock);
    g_funcStatus.insert(functionName, text);
}

QString QVFuncStatus(const QString& functionName)
{
    if (functionName.isNull())
        return QLatin1String("");
    QMutexLocker lock(&g_statusLock);
    const auto it = g_funcStatus.constFind(functionName);
    return it == g_funcStatus.cend() ? QString(QLatin1String("")) : it.value();
}

QString mainAppId() { return platform::Bundle::main().bundleIdentifier(); }

QString mainPrefId()
{
    return platform::Bundle::main().objectForInfoDictionaryKey(QStringLiteral("Pref identifier")).toString();
}

QString QVAppNameFromInfo(const QVariantMap& info)
{
    const QString name = info.value(QStringLiteral("CFBundleName")).toString();
    return name.isEmpty() ? QStringLiteral("Quorvin") : name;
}

QString QVAppName()
{
    // The bundle reads its Info.plist once and keeps it.
    return QVAppNameFromInfo(platform::Bundle::main().infoDictionary());
}

bool QVMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// No pass is made inside the handling of a tool's output or end (a watcher's delivery): there it
// would serve the notifiers of that tool and of others, and the program's timers, under their own
// handlers. What must show "now" there is asked of the view (update(), a queued call). Nobody waits
// for a condition with this pump.
void QVProcessEvents()
{
    if (!QVMainThread() || g_appClosing.load() || !QCoreApplication::instance()
        || platform::ProcessWatcher::isHandingOn())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QVProcessEventsNowAndThen()
{
    // Main thread only (QVProcessEvents does nothing elsewhere), so one timer serves every caller.
    constexpr qint64 kPassIntervalMs = 15;
    static QElapsedTimer lastPass;
    if (!QVMainThread() || (lastPass.isValid() && lastPass.elapsed() < kPassIntervalMs))
        return;
    QVProcessEvents();
    lastPass.start();
}

void QVControlRedraw(QObject* view)
{
    if (!view || !QVMainThread())
        return;
    if (const QVControlRedrawer redrawer = hook(g_redrawer))
        redrawer(view);
}
