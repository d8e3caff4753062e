#pragma once
// Option bits of the message router: where one line goes and what it carries.
#include <QtGlobal>

enum MessageOptions : qint64 {
    moTextObject = 1,          // the text is a string object
    moUTF8Text = 2,            // the text is a NUL-terminated UTF-8 byte string (wins over 1)
    moBanner = 4,              // ">>>>>>>>>>>   text"; no time, name, code or tab
    moStatus = 32,             // the sender's status line (the project sinks act on it)
    moLogWindow = 64,          // log window and "SessionLog.txt"
    moFullLog = 128,           // full log
    moTime = 256,              // time stamp
    moProjectName = 512,       // quoted project name (also implied by 64)
    moProjectCode = 1024,      // the project's run number
    moTab = 2048,              // leading tab
    moRedrawNow = 16384,       // redraw the status at once (the project sinks act on it)
    moUserNotification = 32768,
    moBlankLineFirst = 65536,  // a blank line in the full log before this line
};

// ---- The option sets the system sends, each built from the bits and checked against its number, so
// a changed bit cannot slip through. "Run" lines carry the time stamp, the quoted project name and
// the run number; "Now" redraws the sender's status at once.
inline constexpr qint64 kOptRunLineParts = moTime | moProjectName | moProjectCode;

// Text objects.
inline constexpr qint64 kOptLogWindow = moTextObject | moLogWindow;
static_assert(kOptLogWindow == 65);
inline constexpr qint64 kOptFullLog = moTextObject | moFullLog;
static_assert(kOptFullLog == 129);
// Project commands (created, duplicated, removed).
inline constexpr qint64 kOptLogWindowTimed = moTextObject | moLogWindow | moTime;
static_assert(kOptLogWindowTimed == 321);
inline constexpr qint64 kOptRunLogWindow = moTextObject | moLogWindow | kOptRunLineParts;
static_assert(kOptRunLogWindow == 1857);
inline constexpr qint64 kOptRunFullLog = moTextObject | moFullLog | kOptRunLineParts;
static_assert(kOptRunFullLog == 1921);
inline constexpr qint64 kOptRunBothLogs = moTextObject | moLogWindow | moFullLog | kOptRunLineParts;
static_assert(kOptRunBothLogs == 1985);
inline constexpr qint64 kOptStatusNow = moTextObject | moStatus | moRedrawNow;
static_assert(kOptStatusNow == 16417);
inline constexpr qint64 kOptRunLogWindowNow = kOptRunLogWindow | moRedrawNow;
static_assert(kOptRunLogWindowNow == 18241);
inline constexpr qint64 kOptRunStatusLogNow = kOptRunLogWindowNow | moStatus;
static_assert(kOptRunStatusLogNow == 18273);
inline constexpr qint64 kOptRunFullLogNow = kOptRunFullLog | moRedrawNow;
static_assert(kOptRunFullLogNow == 18305);
inline constexpr qint64 kOptRunLogWindowNotify = kOptRunLogWindowNow | moUserNotification;
static_assert(kOptRunLogWindowNotify == 51009);
inline constexpr qint64 kOptRunStatusLogNotify = kOptRunStatusLogNow | moUserNotification;
static_assert(kOptRunStatusLogNotify == 51041);

// NUL-terminated UTF-8 byte strings (tool output, volume lists).
inline constexpr qint64 kOptBytesStatus = moUTF8Text | moStatus;
static_assert(kOptBytesStatus == 34);
inline constexpr qint64 kOptBytesFullLog = moUTF8Text | moFullLog;
static_assert(kOptBytesFullLog == 130);
inline constexpr qint64 kOptBytesRunFullLog = moUTF8Text | moFullLog | kOptRunLineParts;
static_assert(kOptBytesRunFullLog == 1922);
inline constexpr qint64 kOptBytesStatusNow = moUTF8Text | moStatus | moRedrawNow;
static_assert(kOptBytesStatusNow == 16418);
inline constexpr qint64 kOptBytesRunLogWindowNow = moUTF8Text | moLogWindow | kOptRunLineParts | moRedrawNow;
static_assert(kOptBytesRunLogWindowNow == 18242);
inline constexpr qint64 kOptBytesRunStatusLogNow = kOptBytesRunLogWindowNow | moStatus;
static_assert(kOptBytesRunStatusLogNow == 18274);
inline constexpr qint64 kOptBytesRunFullLogNow = kOptBytesRunFullLog | moRedrawNow;
static_assert(kOptBytesRunFullLogNow == 18306);
