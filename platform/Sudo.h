#pragma once
// Running a tool as root for a user who is not root: sudo with the password on standard input.
//
// sudo authenticates the logged-in user only, so there is no name to pass: the password line is
// all it reads. "-k" makes it ignore (and not update) its own credential cache, so every run is
// checked against the password we hold, and "-p ''" keeps its prompt out of the tool's error
// output. The password never appears in arguments or the environment.
//
// The sudo program is a fixed absolute path, never looked up in PATH: whatever answers there reads
// the password.
#include "ProcessSpec.h"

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

    // Whether the user may use sudo without any password ("sudo -n -k -v").
    static Answer checkWithoutPassword(QString* message = nullptr);
    // Checks the password of the logged-in user ("sudo -S -k -p '' -v", the password line on
    // standard input). A password holding a line break or a NUL byte is refused without asking.
    static Answer checkPassword(const QByteArray& password, QString* message = nullptr);

    // Makes the ProcessSpec run its program as root through sudo. With a password: "-S -k -p '' --" and
    // the password line in front of the ProcessSpec's own standard input; without: "-n -k --" (nothing
    // is read). The program becomes an absolute path first (sudo would search its own PATH).
    // False, with the reason, when the ProcessSpec cannot go through sudo: a program that is not found,
    // descriptors handed to the child (sudo closes them), or, with a password, an input the caller
    // writes or a descriptor as input (the password line must come first).
    static bool wrap(ProcessSpec& procSpec, const QByteArray* password, QString* error = nullptr);

    // The arguments that wrap gives sudo for a program (absolute) and its arguments.
    static QStringList argumentsFor(const QString& program, const QStringList& arguments, bool withPassword);

    // A program name as the ProcessSpec's child would find it: an absolute path, empty when not found or
    // not executable.
    static QString resolveProgram(const ProcessSpec& procSpec);

    // The process that does the work for a process we started through sudo: sudo stays the
    // parent of the tool it runs. Waits up to waitMs for sudo to start it; the started pid itself
    // when it is not (or no longer) sudo, or when no child appeared.
    static pid_t toolProcess(pid_t started, int waitMs = 2000);

    // A password line must stay one line.
    static bool isUsablePassword(const QByteArray& password);
};

} // namespace platform
