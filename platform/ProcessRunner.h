#pragma once
// The way every tool is run: an argument array, never a shell. This header brings everything a
// caller needs to start, feed, read, wait for and stop child processes.
#include "ChildReaper.h"
#include "Process.h"
#include "ProcessResult.h"
#include "ProcessRequest.h"
#include "ProcessWatcher.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

struct RunResult {
    QString startError; // empty when the program started
    int startErrorCode = 0;
    ProcessResult result;
    QByteArray out; // standard output (with Merged: both)
    QByteArray err; // standard error (Separate only)
    bool timedOut = false;
    bool stopped = false; // ended by the caller's stop, as a timeout ends it

    bool started() const { return startError.isEmpty(); }
    bool success() const { return started() && !timedOut && !stopped && result.success(); }
};

class ProcessRunner {
public:
    static std::unique_ptr<Process> start(const ProcessRequest& procRequest, Process::StartError* error = nullptr);

    // Starts, feeds the input (a kept-open input is closed at once), reads standard output and
    // error together (neither can fill up and block the child), waits and reaps. After timeoutMs
    // (-1: no limit) the group is stopped (SIGTERM, graceMs, SIGKILL) and timedOut is set. Output still held in the pipes when the
    // child ends is collected; what its leftover children write after that is not waited for.
    static RunResult run(const ProcessRequest& procRequest, int timeoutMs = -1, int graceMs = 3000);
    // The same, and the group is stopped as at a timeout once stopAsked answers true (it is asked
    // every few tens of milliseconds, on this thread); stopped is set then.
    static RunResult run(const ProcessRequest& procRequest, int timeoutMs, int graceMs,
                         const std::function<bool()>& stopAsked);

    // Takes a started process and reads its standard output and error on this thread's event loop;
    // once it has been reaped, finished gets its end with all it wrote (run's start fields empty).
    static void collect(std::unique_ptr<Process> process, std::function<void(const RunResult& run)> finished);

    // Program and arguments joined by two blanks: a text for logs, never executed.
    static QString commandLineForLog(const QString& program, const QStringList& arguments);
};

} // namespace platform
