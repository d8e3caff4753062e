#pragma once
// What the run queue needs of the backup run engine: whether a run is going, starting one project's
// run, and stopping it. The engine reports the end of every run it started through
// IBackup3Container::eventProcessFinished(project, result).
//
// Main thread only.
class IBackup3;

class IBackup3RunEngine {
public:
    virtual ~IBackup3RunEngine() = default;

    // A backup or restore run is going.
    virtual bool isProcessActive() const = 0;
    // Starts the project's run (backup, or restore when the project holds a restore request); answers
    // when the first pass has started or the run failed before one could. NO: nothing started, and the
    // engine left the project idle.
    virtual bool startProcessForBackup3(IBackup3* project, bool scheduled) = 0;
    // The user's stop of the active run.
    virtual void stopProcess() = 0;
    // A stop was asked while a step of the run waits; the run ends once that step returns.
    virtual bool isStopPending() const { return false; }
    // Stops the active run because its destination went away (a failed run, not a user stop).
    // Engines that cannot tell the two apart stop it the plain way.
    virtual void stopProcessDestinationLost() { stopProcess(); }

    // The engine in use; none until one is installed (not owned).
    static IBackup3RunEngine* shared();
    static void setShared(IBackup3RunEngine* engine);
};
