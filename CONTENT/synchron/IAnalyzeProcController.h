#pragma once
// The analysis run of a synchronisation project: a dry run of rsync with the project's own options,
// exclude rules and folders, whose every entry line becomes marks on the analysis tree. The first
// pass runs through the outside run tool (zi_duvi), which relays rsync's lines; the second pass of
// a two-way project runs rsync directly. Both passes get the exclude rules that the project's real
// runs get. A pass that cannot start, a tool error or an rsync error makes the analysis fail; a stop
// by the user ends it without a result.
//
// Everything runs on the main thread: the run tool's lines and the direct run's output arrive there
// from their watchers, and the end of each pass comes from our own handle on its process.
#include "IAnalyzeController.h"
#include "IAnalyzeOutputParser.h"
#include "IProcController.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class IQVProc;
namespace platform {
class ProcessWatcher;
struct ProcessResult;
} // namespace platform

class IAnalyzeProcController : public IProcController, public IAnalyzeRunControl {
    Q_OBJECT
public:
    explicit IAnalyzeProcController(IAnalyzeController* controller, QObject* parent = nullptr);
    ~IAnalyzeProcController() override;

    // The tools; the bundle's "zi_duvi" and "rsync3" unless set (tests).
    void setQVProcToolPath(const QString& path) { _qvProcToolPath = path; }
    void setToolPath(const QString& path) { _toolPath = path; }
    QString toolPath() const;

    // IAnalyzeRunControl
    bool isRunning() const override;
    bool hasChildProcess() const override;
    ISynchron* runProject() const override { return _synchron; }
    void terminateProcess() override;
    void processProject(ISynchron* project) override;

    // "-n" and the project's rsync options of the pass, without statistics.
    void prepareTaskOptionsSYNCNeedStats(QStringList* args, bool needStats) const;
    // The direct run's argument vector of the pass: the tool, the options, the exclude rules and the
    // two folders.
    QStringList prepareTaskArgs(qint32 pass) const;
    void utilOutputProcessPrepare();
    // One work-information line of the run tool (an rsync line).
    void QVProcWorkInfoProcess(const QString& text);
    // A chunk of the direct run's output; lines cut at its end are completed by the next one.
    void utilOutputProcess2(const QByteArray& chunk);
    void ITProcessFinished(QObject* sender) override;

    qint32 pass() const { return _pass; }
    quint64 processStatus() const { return _status; }
    bool isProcessFinishedByUser() const { return _byUser; }
    const IAnalyzeOutputParser& parser() const { return _parser; }

signals:
    // The end of the whole analysis, after the controller was told.
    void analyzeFinished(quint64 status);

private:
    bool startPass();
    // The tree the pass marks is still there; otherwise the pass's lines go nowhere and the
    // analysis has no result.
    bool treeStillMarked();
    bool startRunTool();
    bool startDirect();
    void directFinished(const platform::ProcessResult& result);
    void passEnded();
    void releaseTools();

    IAnalyzeController* _analyze;
    QPointer<ISynchron> _synchron;
    qint32 _pass = -1;
    qint32 _passCount = 1;
    quint64 _status = 0;
    bool _byUser = false;
    bool _passRunning = false;
    QString _qvProcToolPath;
    QString _toolPath;
    IAnalyzeOutputParser _parser;
    QByteArray _pendingLine;
    quint64 _treeGeneration = 0;
    std::unique_ptr<IQVProc> _qvProc;
    platform::ProcessWatcher* _watcher = nullptr;
};
