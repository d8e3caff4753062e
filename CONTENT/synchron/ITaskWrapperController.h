#pragma once
// What a task runner tells the run controller that started it: each chunk of its tool's output (in
// its stream and order, as bytes: a chunk may end inside a line or a character), that the tool was
// set going, and that it has finished; a runner may also mark the run's status (a refused clone).
//
// Main thread only.
#include <QByteArray>
#include <QtGlobal>

class ITaskWrapperController {
public:
    virtual ~ITaskWrapperController() = default;
    virtual void appendOutputFromTaskToolStdErrorGeneralTaskCode(const QByteArray& chunk, qint64 toolCode,
                                                                 bool stdError, qint64 generalTaskCode) = 0;
    virtual void processStarted() = 0;
    virtual void processFinished() = 0;
    virtual quint64 processStatus() const = 0;
    // Controllers that keep no such status ignore it.
    virtual void setProcessStatus(quint64) {}
};

// A runner of one pass's tool, owned by the run controller for the pass.
class ITaskWrapperRunner {
public:
    virtual ~ITaskWrapperRunner() = default;
    virtual bool startProcess() = 0;
    virtual bool isStarted() const = 0;
    virtual bool isRunning() const = 0;
    virtual bool terminateProcess() = 0;
    virtual bool isTerminatedByUser() const = 0;
    virtual bool isTerminatedByClonePreparer() const = 0;
    // The started tool's process id; 0 before the start.
    virtual qint64 processId() const = 0;
};
