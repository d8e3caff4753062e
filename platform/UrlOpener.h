#pragma once
// Opens an address (a web page, a mail address) with the desktop's opener, xdg-open, and tells
// whether something took it. The opener's exit status counts: on a desktop without a browser or
// mail program it starts, finds no method and exits with an error. The call only starts it: its
// end is taken on the event loop when it comes, so a menu command that opens a page never holds
// the window, even where the opener keeps the browser in the foreground. An opener still at work
// after the wait (one that stays with the program it started) has taken the address. Main thread.
#include <QString>

#include <functional>

class QObject;

namespace platform {

class UrlOpener {
public:
    static constexpr int kWaitMs = 10000;
    // Whether the address was taken.
    using Done = std::function<void(bool opened)>;

    // Starts xdg-open (found on PATH) with the address and returns at once. done is called once,
    // on a later turn of the event loop: true when the opener exited with 0 or still runs after
    // waitMs, false when there is no opener, it cannot start, or it failed. Not at all once the
    // context (when given) is gone.
    static void open(const QString& url, QObject* context, Done done, int waitMs = kWaitMs);
    // How many openings have not told their answer yet.
    static int pendingCount();
};

} // namespace platform
