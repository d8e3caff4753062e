#pragma once
// One clone run of the clone pipeline, for clones whose card names no clone method: it readies the
// target, starts the copy command (rsync3 with the clone options, the source and the target folder
// last) as administrator, hands every chunk of the tools' output unchanged to the run controller's
// parser, and after the copy unmounts what the project mounted and reports the end.
//
// On this system Spotlight indexing needs nothing, and bless, vsdbutil and the dyld cache step are
// not available: a bootable clone is told it will not be bootable and the copy goes on. The APFS
// preparer runs only for an APFS source and target. Before anything is written the target must be
// the project's expected volume, mounted (mount point and volume UUID). Tool ends come from our own
// handles once their output is read to the end; nothing waits a fixed time.
//
// Main thread only.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ISynchron;

namespace platform {
class Process;
class ProcessWatcher;
} // namespace platform

// What the clone pipeline needs of the run controller that starts it.
class ICloneRunController {
public:
    virtual ~ICloneRunController() = default;
    virtual void processStarted() = 0;
    virtual void processFinished() = 0;
    virtual quint64 processStatus() const = 0;
    virtual void setProcessStatus(quint64 status) = 0;
    // Each raw chunk of the preparer's, the copy's or another step's output.
    virtual void utilOutputProcessFromTaskToolStdErrorInputPipeGeneralTaskCode(const QByteArray& chunk,
                                                                               qint64 toolCode, bool stdError,
                                                                               qint64 generalTaskCode) = 0;
};

class ITaskWrapper : public QObject {
    Q_OBJECT
public:
    // arguments: the copy command, launch path first, source folder and target folder last.
    ITaskWrapper(ICloneRunController* controller, const QStringList& arguments, qint64 taskToolCode,
                 qint64 taskToolCodeAll, qint64 generalTaskCode, QObject* parent = nullptr);
    ~ITaskWrapper() override;

    void setProject(ISynchron* project) { _project = project; }
    ISynchron* project() const { return _project; }

    // Starts the run; NO for every clone run: isStarted() tells whether the copy began.
    bool startProcess();
    bool isStarted() const { return !m_taskStoped; }
    bool isRunning() const { return m_copying; }
    bool isTerminatedByUser() const { return m_terminateByUser; }
    bool isTerminatedByClonePreparer() const { return m_terminateByBootClodePreparing; }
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
    // The run has ended and the controller was told.
    void finished();

private:
    enum class Step { None, Preparer, Copy };

    void startCloning();
    bool startTool(const QStringList& command, Step step);
    void toolEnded();
    void afterPreparer();
    void startCopy();
    void stopProcess();
    void send(const QString& text, qint64 options);

    ICloneRunController* controller = nullptr;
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
    Step m_step = Step::None;

    bool m_taskStoped = true;
    bool m_copying = false;
    bool m_stopProcessFlag = false;
    bool m_terminateByUser = false;
    bool m_terminateByBootClodePreparing = false;
};
