#pragma once
// The program's end of the askpass channel of one sudo run ("sudo -A", see Sudo): a Unix socket in a
// folder of our own below the private temporary folder (the folder 0700, the socket 0600), served by
// a thread of its own.
//
// Only our askpass helper, started by the sudo process of this run, gets the password: the peer's
// credentials (SO_PEERCRED) must name our user, a process whose executable file is the helper, and
// whose parent is that sudo process. Anyone else is closed on without a byte. The password is given
// once and wiped then: sudo asking again did not accept it, and is told so, so a wrong password
// fails at once and never loops.
//
// The channel closes when that sudo process has ended; one whose sudo never started closes with its
// last handle. The password never leaves through anything but the checked connection.
#include <QByteArray>
#include <QString>

#include <memory>
#include <sys/types.h>

namespace platform {

class SudoAskpass {
public:
    // Opens the channel for one run with the password and the helper program (an absolute path to an
    // executable file). Null, with the reason, when it cannot.
    static std::shared_ptr<SudoAskpass> open(const QByteArray& password, const QString& helper,
                                             QString* error = nullptr);
    ~SudoAskpass();
    SudoAskpass(const SudoAskpass&) = delete;
    SudoAskpass& operator=(const SudoAskpass&) = delete;

    // The socket the helper connects to.
    QString socketPath() const;
    // The sudo process started with this channel: from now on its askpass child is served, and the
    // channel closes once it has ended. Only the first call counts.
    void serve(pid_t sudoPid);

    // What the channel did so far: passwords given, later asks refused, peers turned away.
    struct Counts {
        int given = 0;
        int refused = 0;
        int denied = 0;
    };
    Counts counts() const;
    // Waits up to timeoutMs for the channel to close (socket and folder gone); true once it has.
    bool waitUntilClosed(int timeoutMs) const;

private:
    struct State;
    explicit SudoAskpass(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace platform
