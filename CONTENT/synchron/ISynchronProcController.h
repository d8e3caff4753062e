#pragma once
// The run controller of synchronisation and clone projects: one run at a time, handed over by the
// container's run queue. A synchronisation runs "rsync3" once, or twice for a two-way project (first
// to second, then second to first); a clone with a clone method, and an analysis of either kind, run
// the outside run tool (IQVProcStarter); a clone without one runs the clone pipeline (a task runner
// installed for clones).
//
// Everything runs on the main thread's event loop: the tool's output arrives there through its
// process watcher, its end comes from our own handle once its output is read to the end, and the
// pass closes in the next turn of the event loop. A stop ends only the run's own process group.
// Dialogs sit behind ISynchronRunPrompter; a run started by the schedule or a mount never asks.
//
// Files by duty: ISynchronProcController.cpp (settings, the start of a run and of its passes),
// ISynchronProcControllerArgs.cpp (the argument vector, parameter texts, run-tool hooks),
// ISynchronProcControllerEnding.cpp (the end of a tool, stops, results), ISynchronProcControllerSides.cpp
// (the checks of both sides before a run, and what each pass of a two-way run leaves alone).
#include "ILocation.h"
#include "IProcController.h"
#include "IQVProcStarter.h"
#include "ISynchronOutputParser.h"
#include "ITaskWrapperController.h"
#include "ToolGroupEnd.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class ISynchron;
class ISynchronRunPrompter;
namespace platform {
class Process;
class ProcessWatcher;
struct ProcessResult;
} // namespace platform

class ISynchronProcController : public IProcController, public ITaskWrapperController {
    Q_OBJECT
public:
    // Result codes handed to the pane at the end of a run.
    enum Result : qint64 { ResultSuccess = 0, ResultFailed = 1, ResultWarnings = 3, ResultStopped = 4 };
    // Why a run ends early (processFinishedByReason).
    static constexpr qint32 kReasonNone = 0;
    static constexpr qint32 kReasonUser = 1;
    static constexpr qint32 kReasonVolumeLost = 2;

    // Makes a task runner for a clone without a clone method: the controller, the argument vector
    // and the general task code. The clone pipeline (ITaskWrapper) unless another is set.
    using CloneTaskFactory
        = std::function<std::unique_ptr<ITaskWrapperRunner>(ISynchronProcController*, const QStringList&, qint64)>;

    explicit ISynchronProcController(QObject* parent = nullptr);
    ~ISynchronProcController() override;

    // ---- Life and project
    void setSynchron(ISynchron* project);
    ISynchron* synchron() const { return m_synchron; }
    // "rsync3" in the bundle's resources when it is an executable file; empty otherwise.
    static QString testToolPath();
    QString toolPath() const { return m_toolPath; }
    void setToolPath(const QString& path) { m_toolPath = path; }
    bool canWork() const { return !m_toolPath.isEmpty(); }
    bool findTool() const { return true; }

    // ---- Settings (main installs them; tests replace them)
    void setPrompter(ISynchronRunPrompter* prompter) { _prompter = prompter; }
    void setQVProcStarter(IQVProcStarter* starter) { _qvProcStarter = starter; }
    void setCloneTaskFactory(CloneTaskFactory factory) { _cloneTaskFactory = std::move(factory); }
    // Whether success texts stay without a user notification (the preference "only errors").
    void setOnlyErrorsNotified(std::function<bool()> onlyErrors) { _onlyErrorsNotified = std::move(onlyErrors); }
    // Arguments put in front of the folders of every pass (tests: a bandwidth limit).
    void setExtraToolArguments(const QStringList& arguments) { _extraArguments = arguments; }

    // ---- Starting (main thread)
    virtual void processProject(ISynchron* project);
    bool startSynchronTask();
    void startTask();
    // The second pass of an analysis, whose start with administrator rights failed, through the
    // task runner with the user's rights; NO when it does not start either.
    bool startAnalyzePassWithUserRights();

    // ---- Argument vector and parameter texts (ISynchronProcControllerArgs.cpp)
    // The project's rsync options for a synchronisation or its analysis: a two-way project never
    // deletes, whatever its stored options say.
    static QStringList syncOptionsForProject(const ISynchron* project, bool needStats, qint32 pass = 0);
    // Where rsync keeps the temporary files of a two-way pass: a folder of ours inside the
    // destination, left out of both passes, so that a pass cut short leaves nothing the other pass
    // could carry back.
    static QString passTempFolder(const QString& destination);
    // The pass whose vector prepareTaskArgs makes (0, 1, -1 after the last); a run sets it itself.
    void setPass(qint32 pass) { m_pass = _lastPass = pass; }
    QStringList prepareTaskArgs();
    virtual void prepareTaskOptionsSYNCNeedStats(QStringList* args, bool needStats) const;
    void prepareTaskExcludesSYNC(QStringList* args) const;
    void prepareTaskTempFolderSYNC(QStringList* args);
    void prepareTaskSystemExcludesSYNC(QStringList* args) const;
    void prepareTaskFoldersSYNC(QStringList* args) const;
    void prepareTaskOptionsCLONE(QStringList* args) const;
    void prepareTaskExcludesCLONE(QStringList* args) const;
    void prepareTaskFoldersCLONE(QStringList* args) const;
    // The text of the key in the bundle's "ParamProc.plist", read afresh; empty when none.
    static QString paramForKey(const QString& key);
    // The key's text written to a new private temporary file (with the suffix); empty when the text
    // is missing or empty, or the file could not be written.
    static QString tempFileWithParamsForKeySuffix(const QString& key, const QString& suffix);
    // Hooks the run-tool runner asks of its controller.
    bool QVProcPrepareForProject(ISynchron* project);
    QString QVProcGetParamsTemplateNameForProject(ISynchron* project);
    void QVProcStartInfoToLog(QObject* sender) override;
    QString programName() const { return _programName; }

    // ---- Run status
    quint64 processStatus() const override { return quint64(_parser.processStatus()); }
    void setProcessStatus(quint64 status) override { _parser.setProcessStatus(qint32(status)); }
    quint64 processErrorAccumulator() const { return _parser.processErrorAccumulator(); }
    qint32 processFinishedByReason() const { return _processFinishedByReason; }
    void setProcessFinishedByReason(qint32 reason) { _processFinishedByReason = reason; }
    bool isProcessFinishedByUser() const { return _processFinishedByReason == kReasonUser; }
    // What refused the run under way before its tool started (its first line); empty when none.
    QString refusalText() const { return _refusalText; }
    qint32 pass() const { return m_pass; }
    qint32 passCount() const { return m_passCount; }
    qint64 generalTaskCode() const { return _generalTaskCode; }
    QStringList lastArguments() const { return _args; }
    // The tool of the pass, or a task runner or run-tool run, is at work.
    bool isRunning() const;
    // A run is under way from processProject until its ending is over: its unmounts wait with the
    // event loop turning, and nothing may start another run meanwhile.
    bool isRunUnderWay() const { return _runUnderWay; }
    // The process id of the pass's tool; 0 between passes.
    qint64 childProcess() const;
    ISynchronOutputParser& parser() { return _parser; }

    // ---- End of a tool, stops, results (ISynchronProcControllerEnding.cpp)
    // The user's stop (or, after setProcessFinishedByReason(2), a lost volume's). YES when the stop
    // went out; the end of the run follows from the tool's end.
    bool terminateProcess();
    void processStarted() override;
    void processFinished() override;
    void processFinished(QObject*) override { processFinished(); }
    // End of a run-tool run (the run's card tells how it went).
    void ITProcessFinished(QObject* sender) override;
    void processFinishedCard(IProcessCard* card);
    void printErrorAccumulatorToLog();
    bool isSourceUnavailable() const;
    bool isDestinationUnavailable() const;

    // ---- Task runners' reports (a clone's chunks go to the clone parser)
    void appendOutputFromTaskToolStdErrorGeneralTaskCode(const QByteArray& chunk, qint64 toolCode, bool stdError,
                                                         qint64 generalTaskCode) override;

signals:
    void passStarted(qint32 pass);
    // The end of every run that processProject took on, with its result code.
    void runFinished(qint64 result);

protected:
    // A chunk of one stream of a pass's rsync, as it arrives.
    virtual void utilOutputProcess2(const QByteArray& chunk, bool stdError);
    // The pass's tool has ended: the pass closes (processFinished) once, in the next turn of the
    // event loop, when whoever reported the end is done with it.
    void processFinishedSoon();
    // The pass's tool and all of its group have gone: its leftovers go, then the pass ends.
    void passToolGone();

private:
    void message(const QString& text, qint64 options);
    bool isAdminRun() const;
    bool readinessLoop();
    // ---- Both sides before a run (ISynchronProcControllerSides.cpp)
    struct RunSide {
        ILocationPtr location;
        QString folder;
        bool isSource = false; // the source of the first pass
    };
    ISynchronRunPrompter* prompter() const;
    QList<RunSide> runSides() const;
    // Each side lies on the volume its location names, the sides lie apart, and an empty source is
    // refused (asked about when someone started the run). NO after the reason went to the project.
    bool checkSidesBeforeRun();
    bool isSideOnItsVolume(const RunSide& side);
    bool areSidesApart(const RunSide& source, const RunSide& destination);
    bool isEmptySourceAccepted(const RunSide& source, const RunSide& destination, bool deletes, bool bothWays);
    bool refuseRun(const QString& text, const QString& detail);
    // Before a two-way run: lists both sides and keeps out of each pass the entries rsync's update
    // rule would not spare where the side it writes holds the newer one. NO after a stop meanwhile.
    bool keepNewerEntriesOfBothSides();
    // The pass's temporary folder, made empty before the pass and removed after it.
    bool preparePassTempFolder();
    void removePassTempFolder();
    static void removeOwnFolder(const QString& folder);
    bool startClone();
    void failureEnding();
    bool startPassProcess();
    void onToolFinished(const platform::ProcessResult& result);
    void killTool();
    void releaseTool();
    void dropTaskRunner();
    void endRun(qint64 result);
    void stopEnding();
    // The run's ending is over: the controller lets go of the project, and the queue may start the next.
    void runOver();
    // The run-tool run of the last run goes once the event loop turns: its end handler may be the caller.
    void dropQVProc();
    qint64 successOptions() const;
    QString sideFolder(bool source) const;

    QString m_toolPath;
    ISynchron* m_synchron = nullptr;
    qint32 m_pass = -1;
    qint32 m_passCount = 1;
    bool m_passForCount = false;
    qint32 _lastPass = 0;
    qint32 _processFinishedByReason = kReasonUser;
    qint64 _generalTaskCode = 0;
    QStringList _args;
    QString _programName;
    QStringList _extraArguments;
    ISynchronOutputParser _parser;

    ISynchronRunPrompter* _prompter = nullptr;
    IQVProcStarter* _qvProcStarter = nullptr;
    CloneTaskFactory _cloneTaskFactory;
    std::function<bool()> _onlyErrorsNotified;

    std::shared_ptr<platform::Process> _task;
    platform::ProcessWatcher* _watcher = nullptr;
    // What is left of a pass's rsync group after its leader ended; whether the pass ran rooted.
    ToolGroupEnd _groupEnd;
    bool _passRooted = false;
    bool _passEndPending = false;
    // A mount or an unmount of the run, or a look at its sides (as root for a run with administrator
    // rights), waits with the event loop turning: a stop meanwhile is noted and taken once the step is
    // over, never ends the run from inside it.
    bool _mountStepWaits = false;
    // Runs a mount or an unmount of the run's sides, or a look at them, that way.
    bool runMountStep(const std::function<bool()>& step);
    // Both sides' folders are there (looked at as runMountStep does).
    bool areBothFoldersThere();
    QString _passTempFolder; // the temporary folder of the pass under way; empty when none
    QString _refusalText;
    std::unique_ptr<ITaskWrapperRunner> syncTask;
    std::vector<std::unique_ptr<ITaskWrapperRunner>> _retiredTasks; // ended runners not yet freed
    std::unique_ptr<IQVProcRun> _qvProc;
    std::vector<std::unique_ptr<IQVProcRun>> _retiredQVProcs; // ended run-tool runs not yet freed
    bool _runUnderWay = false;
};
