#pragma once
// Runs one synchronisation pass's tool for the run controller when the controller goes through a
// task runner: the tool's standard output and error on pipes of their own, each chunk handed to the
// controller as bytes in its stream and order, and processFinished once the tool has ended and all
// its output is read. Its end comes from our own handle on it; a stop ends its own process group.
//
// Main thread only.
#include "ITaskWrapperController.h"

#include <QObject>
#include <QStringList>

#include <memory>

#include "ProcessResult.h"

class IProject;
namespace platform {
class Process;
class ProcessWatcher;
struct ProcessResult;
} // namespace platform

class ITaskWrapperSYNC : public QObject, public ITaskWrapperRunner {
    Q_OBJECT
public:
    // The command: element 0 is the tool's path, the rest its arguments.
    ITaskWrapperSYNC(ITaskWrapperController* controller, const QStringList& arguments, qint64 taskToolCode,
                     qint64 generalTaskCode, QObject* parent = nullptr);
    ~ITaskWrapperSYNC() override;

    void setProject(IProject* project) { _project = project; }
    IProject* project() const { return _project; }

    // Tells the controller processStarted and sets the tool going; NO when it cannot start.
    bool startProcess() override;
    bool isStarted() const override { return m_taskStoped; }
    bool isRunning() const override;
    // The exit status of task 1 once it has ended; 0 while it runs, for a signal, or for 2 and 3.
    int terminationStatus(int task) const;
    bool isTerminatedByUser() const override { return m_terminateByUser; }
    bool isTerminatedByClonePreparer() const override { return false; }
    // Ends the reading and tells the controller processFinished (once per run).
    void stopProcess();
    // Ends the tool's process group when it still runs, then stopProcess; YES.
    bool terminateProcess() override;
    qint64 processId() const override;
    // The tool has ended (its result is known).
    bool hasEnded() const;
    // How the tool ended; empty before.
    platform::ProcessResult result() const;

private:
    void onFinished(const platform::ProcessResult& result);

    ITaskWrapperController* controller;
    QStringList arguments;
    qint64 m_taskToolCode;
    qint64 m_generalTaskCode;
    IProject* _project = nullptr;
    std::shared_ptr<platform::Process> task;
    platform::ProcessWatcher* _watcher = nullptr;
    bool m_taskStoped = false;
    bool m_stopProcessFlag = false;
    bool m_terminateByUser = false;
    bool _finishedTold = false;
};
