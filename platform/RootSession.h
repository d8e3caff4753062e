#pragma once
// One rooted helper ("rootrun session") that runs the file operations of a run as root, so that a user
// who is not root authenticates once per run instead of once per operation. The helper is started
// through sudo like any rooted tool (the password only through the askpass helper) and runs each tool
// that run() sends it, without a shell; its standard input and output carry nothing but the requests
// and answers (RootSessionProtocol.h). It ends when we close its input (the session is dropped) or
// when we end.
//
// Requests block their caller until the tool has ended, as a waited-for rooted run does. One thread at
// a time (the calls are serialised).
#include "ProcessRunner.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

class RootSession {
public:
    // Starts the prepared ProcessRequest (the helper with "session", already made to run as root) and
    // waits up to timeoutMs for the helper to say it runs. Null, with the reason, when it did not.
    static std::shared_ptr<RootSession> start(ProcessRequest procRequest, QString* error = nullptr,
                                              int timeoutMs = 60000);
    ~RootSession();
    RootSession(const RootSession&) = delete;
    RootSession& operator=(const RootSession&) = delete;

    // Runs the tool (first the program's absolute path) as root with the input; its exit, output and
    // error output. Not started (startError) once the helper is gone.
    RunResult run(const QStringList& arguments, const QByteArray& input = QByteArray());
    // The helper still serves.
    bool isAlive() const;
    // How many requests it has served.
    int served() const;

    // The session that rooted file operations of this program use now; null: each starts its own.
    static std::shared_ptr<RootSession> current();
    static void setCurrent(std::shared_ptr<RootSession> session);

private:
    explicit RootSession(std::unique_ptr<Process> process);
    void close();

    mutable QMutex m_lock;
    std::unique_ptr<Process> m_process;
    bool m_alive = false;
    int m_served = 0;
};

} // namespace platform
