#pragma once
// A run engine that starts nothing: it records the projects handed to it, puts them into the running
// state as the real engine does, and ends a run when the test says so.
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IBackup3RunEngine.h"

#include <QList>
#include <QPointer>

namespace backup3test {

struct FakeBackup3RunEngine : IBackup3RunEngine {
    struct Start {
        IBackup3* project;
        bool scheduled;
    };
    QList<Start> starts;
    QPointer<IBackup3> current;
    bool refuse = false;       // answer NO to the next starts
    bool leaveBusy = false;    // on a refusal, leave the project as it is (a faulty engine)
    int stops = 0;
    int destinationStops = 0;

    bool isProcessActive() const override { return current != nullptr; }
    bool startProcessForBackup3(IBackup3* project, bool scheduled) override
    {
        starts << Start{project, scheduled};
        if (refuse) {
            if (!leaveBusy)
                project->setInState(kB3OperationIdle);
            return false;
        }
        project->setInState(kB3OperationPreparing);
        project->setInState(kB3OperationRunning);
        current = project;
        return true;
    }
    void stopProcess() override { ++stops; }
    void stopProcessDestinationLost() override { ++destinationStops; }

    // The end of the active run, reported as the engine reports it.
    void finish(IBackup3Container& list, int result)
    {
        IBackup3* project = current;
        current = nullptr;
        if (project)
            project->setInState(kB3OperationIdle);
        list.eventProcessFinished(project, result);
    }
};

} // namespace backup3test
