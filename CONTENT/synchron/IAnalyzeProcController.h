#pragma once
// The analysis run of a synchronisation project: a dry run of rsync with the project's own options,
// exclude rules and folders, whose every entry line becomes marks on the analysis tree. It is the
// synchronisation run controller with "-n" and its own reading of the output: the first pass runs
// through the outside run tool (zi_duvi), which relays rsync's lines; the second pass of a two-way
// project is the run controller's own rsync pass. So both passes get the argument vector and the
// exclude rules that the project's real runs get. A pass that cannot start, a tool error or an rsync
// error makes the analysis fail; a stop by the user ends it without a result.
//
// Everything runs on the main thread: the run tool's lines and the direct pass's output arrive there
// from their watchers, and the end of each pass comes from our own handle on its process.
#include "IAnalyzeController.h"
#include "IAnalyzeOutputParser.h"
#include "ISynchronProcController.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "IQVProc.h"

class IAnalyzeProcController : public ISynchronProcController, public IAnalyzeRunControl {
    Q_OBJECT
public:
    explicit IAnalyzeProcController(IAnalyzeController* controller, QObject* parent = nullptr);
    ~IAnalyzeProcController() override;

    // The run tool; the bundle's "zi_duvi" unless set (tests). rsync is the run controller's tool.
    void setQVProcToolPath(const QString& path) { _qvProcToolPath = path; }

    // IAnalyzeRunControl
    bool isRunning() const override;
    bool hasChildProcess() const override;
    ISynchron* runProject() const override { return _synchron; }
    void terminateProcess() override;
    void processProject(ISynchron* project) override;

    // "-n" put first, and the project's rsync options without statistics.
    void prepareTaskOptionsSYNCNeedStats(QStringList* args, bool needStats) const override;
    void utilOutputProcessPrepare();
    // One work-information line of the run tool (an rsync line).
    void QVProcWorkInfoProcess(const QString& text);
    // The end of a pass: the next pass starts, or the analysis ends and the controller is told.
    using ISynchronProcController::processFinished;
    void processFinished() override;
    // The end of the run tool's pass (its card tells how it went).
    void ITProcessFinished(QObject* sender) override;
    // An analysis is no run of the project: its log gets no start lines.
    void QVProcStartInfoToLog(QObject*) override {}

    const IAnalyzeOutputParser& analyzeParser() const { return _parser; }
    QString failureReason() const override;

signals:
    // The end of the whole analysis, after the controller was told.
    void analyzeFinished(quint64 status);

protected:
    // The direct pass's output: its entry lines mark the tree; the list of files alone decides no
    // result (the tool's exit status does).
    void utilOutputProcess2(const QByteArray& chunk, bool stdError) override;

private:
    // Starts the run tool for the analysis's first pass, with its lines relayed here.
    class RunToolStarter : public IQVProcStarter {
    public:
        explicit RunToolStarter(IAnalyzeProcController* owner)
            : _owner(owner)
        {
        }
        std::unique_ptr<IQVProcRun> startProjectWithController(ISynchron* project,
                                                               ISynchronProcController* controller) override;

    private:
        IAnalyzeProcController* _owner;
    };

    // The parser marks the current tree for the pass; NO without a tree.
    bool markTree(qint32 pass);
    // The tree the pass marks is still there; otherwise the pass's lines go nowhere and the
    // analysis has no result.
    bool treeStillMarked();
    void addStatus(quint64 bits) { setProcessStatus(processStatus() | bits); }
    // Keeps the first diagnostic of the analysis's tools that names a cause; rsync's closing
    // summary ("rsync error: ...") only when nothing else was said.
    void noteDiagnostic(const QByteArray& line);
    void finishAnalysis();

    IAnalyzeController* _analyze;
    QPointer<ISynchron> _synchron;
    bool _analyzing = false;
    // processProject is under way: an end now is told once it returns.
    bool _starting = false;
    bool _endedInStart = false;
    QString _qvProcToolPath;
    IAnalyzeOutputParser _parser;
    QByteArray _pendingLine;
    QByteArray _pendingErrorLine;
    QString _diagnostic;
    bool _diagnosticIsSummary = false;
    quint64 _treeGeneration = 0;
    RunToolStarter _runToolStarter{this};
    QPointer<IQVProc> _runTool;
};
