#pragma once
// Running a tool as root for a user who is not root: sudo, with the password fetched by our askpass
// helper.
//
// With a password, sudo runs as "sudo -A -k": when, and only when, it wants the password it starts
// the helper (SUDO_ASKPASS), which fetches it from us over a private channel (SudoAskpass) that
// gives it once, to that helper only. So the password reaches sudo only when sudo asks, a rule
// that needs no password never hands it to the tool, a wrong one fails at once, and the tool's
// standard input carries only the tool's own input. "-k" makes sudo ignore (and not update) its
// own credential cache, so every run and every check ("sudo -A -k -v") is decided by the password
// we hold, never by a ticket left by someone else. The password never appears in arguments, the
// environment or a file.
//
// sudo authenticates the logged-in user only, so there is no name to pass. The sudo program is a
// fixed absolute path, never looked up in PATH: whatever answers there gets the password.
#include "ProcessRequest.h"
#include "SudoAskpass.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace platform {

class Sudo {
public:
    enum class Answer {
        Accepted, // the check passed
        Refused,  // sudo said no (wrong password, not allowed, a password is required)
        Failed,   // sudo could not be run or did not answer
    };

    static QString defaultProgram(); // "/usr/bin/sudo"
    // The program in use; setProgram replaces it (tests), an empty path goes back to the default.
    static QString program();
    static void setProgram(const QString& path);
    // Whether the program exists and may be executed.
    static bool isAvailable();

    // The askpass helper: "askpass" in the main bundle's Resources; setAskpassProgram replaces it
    // (tests), an empty path goes back to the default.
    static QString defaultAskpassProgram();
    static QString askpassProgram();
    static void setAskpassProgram(const QString& path);

    // Whether the user may use sudo without any password ("sudo -n -k -v").
    static Answer checkWithoutPassword(QString* message = nullptr);
    // Checks the password of the logged-in user ("sudo -A -k -v", the password through the helper).
    // A password holding a line break or a NUL byte is refused without asking.
    static Answer checkPassword(const QByteArray& password, QString* message = nullptr);

    // Makes the ProcessRequest run its program as root through sudo. With a password: "-A -k --", the
    // helper and the channel's socket named in the environment, and the channel told the pid of the
    // sudo it serves once the ProcessRequest has started (one start per wrapped ProcessRequest); without:
    // "-n -k --" (nothing is asked). The tool's standard input stays as the ProcessRequest has it. The
    // program becomes an absolute path first (sudo would search its own PATH).
    // False, with the reason, when the ProcessRequest cannot go through sudo: a program that is not found,
    // descriptors handed to the child (sudo closes them), or, with a password, a password that does
    // not fit on one line or a channel that cannot be opened (the helper missing, say).
    static bool wrap(ProcessRequest& procRequest, const QByteArray* password, QString* error = nullptr);

    // The arguments that wrap gives sudo for a program (absolute) and its arguments.
    static QStringList argumentsFor(const QString& program, const QStringList& arguments, bool withPassword);

    // A program name as the ProcessRequest's child would find it: an absolute path, empty when not found or
    // not executable.
    static QString resolveProgram(const ProcessRequest& procRequest);

    // The process that does the work for a process we started through sudo: sudo stays the
    // parent (or, with a monitor, the grandparent) of the tool it runs; its askpass helper, a child
    // too, is never taken for the tool. Waits up to waitMs for sudo to start the tool; then the
    // first child, or the started pid itself when it is not (or no longer) sudo, or has no child.
    static pid_t toolProcess(pid_t started, int waitMs = 2000);

    // A password line must stay one line.
    static bool isUsablePassword(const QByteArray& password);

private:
    // Lets sudo fetch the password through the helper: the environment names the helper and the
    // channel, and the channel learns the pid of the sudo it serves when the ProcessRequest starts.
    static std::shared_ptr<SudoAskpass> attachAskpass(ProcessRequest& procRequest, const QByteArray& password,
                                                      QString* error);
};

} // namespace platform
