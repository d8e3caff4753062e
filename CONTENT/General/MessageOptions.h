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
