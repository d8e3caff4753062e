#pragma once
// Runs of the outside run tool ("zi_duvi") with a program made for the project: clone runs that
// carry a clone method, and analyses of both kinds. IQVProc is the runner; the run controller starts
// it through the installed starter, keeps the run until its next one, and stops it through it. The
// run reports its end to the controller (ITProcessFinished, main thread) with the project's process
// card marked as the run went.
//
// Main thread only.
#include <memory>

class ISynchron;
class ISynchronProcController;

// One started run of the tool.
class IQVProcRun {
public:
    virtual ~IQVProcRun() = default;
    // The user's stop: the card is marked so, and the tool's work ends.
    virtual bool terminateByUser() = 0;
    // Ends the tool's work (what is left of it at the end of a run).
    virtual bool terminate() = 0;
};

class IQVProcStarter {
public:
    virtual ~IQVProcStarter() = default;
    // Starts the tool for the project's run; none when it did not start (the card says why).
    virtual std::unique_ptr<IQVProcRun> startProjectWithController(ISynchron* project,
                                                                   ISynchronProcController* controller) = 0;

    // The installed starter; none until one is installed (not owned). Without one no such run starts.
    static IQVProcStarter* shared();
    static void setShared(IQVProcStarter* starter);
};
