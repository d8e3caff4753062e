#pragma once
// Opens an address (a web page, a mail address) with the desktop's opener, xdg-open, and answers
// whether something took it. The opener's exit status counts: on a desktop without a browser or
// mail program it starts, finds no method and exits with an error. Its end is waited for here
// without letting events run, so no timer, click or quit comes in under the command that asked.
// An opener still at work after the wait (one that stays with the program it started) has taken
// the address. Main thread.
#include <QString>

namespace platform {

class UrlOpener {
public:
    static constexpr int kWaitMs = 10000;

    // True when xdg-open (found on PATH) took the address: it exited with 0, or still runs after
    // waitMs. False when there is no opener, it cannot start, or it failed.
    static bool open(const QString& url, int waitMs = kWaitMs);
};

} // namespace platform
