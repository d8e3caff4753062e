#pragma once
// The product's log functions and where each one writes, the function-status store, the identity of
// the application and the main-thread helpers.
//
// The full log is written here, to the program's full log file (QVFullLogFile), whichever engine
// calls. The message router (main window) and the launcher link live in later layers; they plug in
// through the QVSet...() calls below. Until one is installed its lines go nowhere, as a message to no
// object would.
//
// Formats are the product's printf-style formats with "%@" for any text (see QVFormat.h).
#include "MessageOptions.h"
#include "QVFormat.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

// Debug switch of the full log and of the launcher debug channel (from the information property list).
extern std::atomic<bool> g_fullLogDebug;
// Set when the application starts closing; never cleared.
extern std::atomic<bool> g_appClosing;

// ---- Plug-ins of later layers
// The main window's router: text, MessageOptions bits, sender (a project or none).
using QVMessageRouter = std::function<void(const QString& text, qint64 options, QObject* sender)>;
void QVSetMessageRouter(QVMessageRouter router);
// Posts a message to the launcher: message type and the JSON text of its content object.
using QVConnectMessageSender = std::function<bool(qint64 type, const QByteArray& json)>;
void QVSetConnectMessageSender(QVConnectMessageSender sender);
// The windows' redraw of a view (called on the main thread only): draws it at once when the object
// is one of their views.
using QVControlRedrawer = std::function<void(QObject* view)>;
void QVSetControlRedrawer(QVControlRedrawer redrawer);

// Launcher message type of debug lines.
inline constexpr qint64 kQVDebugMessageType = 8;

// ---- Log functions (text forms; the templates below format first)
// One line to the installed router as it is, with its options and sender (none: nothing happens).
void QVRouteMessage(const QString& text, qint64 options, QObject* sender);
void QVFullLogText(const QString& text);
void QVDebugMessageText(const QString& text);
void QVUtilLogText(const QString& text);
void QVLogWindowOutText(const QString& text);
// Appends a line the caller formatted (line feed included) to the full log, unless it equals the
// last line this function wrote.
void setTextToFullLog(const QByteArray& line);
void setTextToFullLog(const char* line);

// Developer trace: no output anywhere.
template <typename... Args>
inline void QVLog(const QString&, const Args&...)
{
}

// Formats and discards: no output.
template <typename... Args>
inline void QVMessage(const QString&, const Args&...)
{
}

// While g_fullLogDebug is on: the text and a line feed to the full log. Off: nothing is formatted.
template <typename... Args>
void QVFullLog(const QString& format, const Args&... arguments)
{
    if (!g_fullLogDebug.load())
        return;
    QVFullLogText(QVFormat(format, arguments...));
}

// While g_fullLogDebug is on: each line of the text (split at line feeds, empty parts included) goes to
// the launcher as a debug message {"Text": line}. A null format sends nothing.
template <typename... Args>
void QVDebugMessage(const QString& format, const Args&... arguments)
{
    if (!g_fullLogDebug.load() || format.isNull())
        return;
    QVDebugMessageText(QVFormat(format, arguments...));
}

// To the router with the full log (kOptFullLog), no sender.
template <typename... Args>
void QVUtilLog(const QString& format, const Args&... arguments)
{
    QVUtilLogText(QVFormat(format, arguments...));
}

// To the router with the log window (kOptLogWindow), no sender.
template <typename... Args>
void QVLogWindowOut(const QString& format, const Args&... arguments)
{
    QVLogWindowOutText(QVFormat(format, arguments...));
}

// ---- Function status
// Stores the text under the function name (both must be given); a later call replaces it.
void QVSetFuncStatusText(const QString& functionName, const QString& text);
template <typename... Args>
void QVSetFuncStatus(const QString& functionName, const QString& format, const Args&... arguments)
{
    if (functionName.isNull() || format.isNull())
        return;
    QVSetFuncStatusText(functionName, QVFormat(format, arguments...));
}
// The text stored under the name; empty when none.
QString QVFuncStatus(const QString& functionName);

// ---- Identity
QString mainAppId();   // the main bundle's identifier
QString mainPrefId();  // "Pref identifier" of the Info.plist; empty when absent
QString QVAppName();   // "CFBundleName", else "Quorvin"
// The same from an information dictionary.
QString QVAppNameFromInfo(const QVariantMap& info);

// ---- Main thread
bool QVMainThread();
// Lets queued events, timers and redraws run during a long main-thread step; nothing elsewhere and
// nothing once the application is closing.
void QVProcessEvents();
// The same, but only when the last pass made here is more than a few milliseconds old: for loops
// that would otherwise run an event pass for each of thousands of items.
void QVProcessEventsNowAndThen();
// Redraws a view at once through the installed redrawer (main thread only; nothing without one).
void QVControlRedraw(QObject* view);
