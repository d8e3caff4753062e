#pragma once
// One clone run of the clone pipeline, for clones whose card names no clone method: it readies the
// target, starts the copy command (rsync3 with the clone options, the source and the target folder
// last) as administrator, hands every chunk of the tools' output and of their error output, as two
// streams, unchanged to the run controller's parser, and after the copy unmounts what the project
// mounted and reports the end.
//
// On this system Spotlight indexing needs nothing, and bless, vsdbutil and the dyld cache step are
// not available: a bootable clone is told it will not be bootable and the copy goes on. The APFS
// preparer runs only for an APFS source and target. Before anything is written the target must be
// the project's expected volume, mounted (mount point and volume UUID). Tool ends come from our own
// handles once their output is read to the end; nothing waits a fixed time.
//
// Main thread only.
#include "ITaskWrapperController.h"
#include "ToolGroupEnd.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ISynchron;
class ISynchronProcController;

namespace platform {
class Process;
class ProcessWatcher;
struct ProcessResult;
} // namespace platform

class ITaskWrapper : public QObject, public ITaskWrapperRunner {
    Q_OBJECT
public:
    // arguments: the copy command, launch path first, source folder and target folder last.
    ITaskWrapper(ITaskWrapperController* controller, const QStringList& arguments, qint64 taskToolCode,
                 qint64 taskToolCodeAll, qint64 generalTaskCode, QObject* parent = nullptr);
    ~ITaskWrapper() override;

    // The run controller's clone task: the pipeline for the controller's project.
    static std::unique_ptr<ITaskWrapperRunner> makeCloneTask(ISynchronProcController* controller,
                                                             const QStringList& arguments, qint64 generalTaskCode);

    void setProject(ISynchron* project) { _project = project; }
    ISynchron* project() const { return _project; }

    // Starts the run; NO for every clone run: isStarted() tells whether the copy began.
    bool startProcess() override;
    bool isStarted() const override { return !m_taskStoped; }
    bool isRunning() const override { return m_copying; }
    bool isTerminatedByUser() const override { return m_terminateByUser; }
    bool isTerminatedByClonePreparer() const override { return m_terminateByBootClodePreparing; }
    // The user's stop: the running step's process group ends, and the run ends once its output is
    // read; with no step running the run ends in the next turn of the event loop. YES.
    bool terminateProcess() override;
    qint64 processId() const override;
    void setTerminatedByUser() { m_terminateByUser = true; }
    int terminationStatus(int) const { return 0; }
    QStringList getArguments() const { return arguments; }
    qint64 generalTaskCode() const { return m_generalTaskCode; }

    // The APFS preparer of the bundle; empty when missing. Tests may set another.
    QString getAPFSPreparer() const;
    void setAPFSPreparerPath(const QString& path) { m_preparerPath = path; }

    // The target is the project's second location's volume, mounted where expected and with its
    // UUID; *why says what is wrong otherwise.
    bool isExpectedTarget(const QString& target, QString* why) const;

signals:
    // The run has ended; the controller is told right after (it may delete the runner then).
    void finished();

private:
    enum class Step { None, Preparer, Copy };

    void startCloning();
    bool startTool(const QStringList& command, Step step);
    void toolEnded(const platform::ProcessResult& result);
    void afterPreparer();
    void startCopy();
    void stopProcess();
    void tellFinished();
    void send(const QString& text, qint64 options);

    ITaskWrapperController* controller = nullptr;
    QStringList arguments;
    qint64 m_taskToolCode = 0;
    qint64 m_taskToolCodeAll = 0;
    qint64 m_taskOutputToolCode = 0;
    qint64 m_generalTaskCode = 0;
    ISynchron* _project = nullptr;
    QString m_preparerPath;

    std::shared_ptr<platform::Process> m_tool;
    std::shared_ptr<platform::Process> m_endedTool;
    platform::ProcessWatcher* m_watcher = nullptr;
    // What is left of the copy's group once its leader ended.
    ToolGroupEnd m_groupEnd;
    Step m_step = Step::None;

    bool m_taskStoped = true;
    bool m_copying = false;
    bool m_stopProcessFlag = false;
    bool m_finishedTold = false;
    bool m_terminateByUser = false;
    bool m_terminateByBootClodePreparing = false;
};
