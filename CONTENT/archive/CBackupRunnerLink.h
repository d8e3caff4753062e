#pragma once
// What an archive project tells its runner and asks of it. The runner that drives the tool pipelines
// (IBackup, every project's by default) answers these; this base keeps only the in-process state and
// the exclude path list, so that tests can put a recording runner of their own behind a project.
#include <QString>
#include <QStringList>

// Changes the runner hears of (registerExternalChange).
enum CBackupExternalChange : int {
    becItemsChanged = 5,
    becArchiveListChanged = 6,
    becCatalogueLoaded = 7,
};

// Operations of a project's run state (setInProcess).
enum CBackuptorOperation : int {
    cboNone = 0,
    cboBuilding = 1,
    cboRestoring = 2,
    cboReadingListing = 3,
    cboWaitingInQueue = 6,
    cboSaving = 8,
};

class CBackupRunnerLink {
public:
    virtual ~CBackupRunnerLink() = default;

    virtual void registerExternalChange(int code) { (void)code; }
    virtual void setInProcess(bool on, int operation)
    {
        m_inProcess = on;
        m_operation = on ? operation : cboNone;
    }
    virtual bool isInProcess() const { return m_inProcess; }
    int operation() const { return m_operation; }
    // Steps still queued for the running pipeline.
    virtual qsizetype cmdVectorSize() const { return 0; }
    // Stops the running tools.
    virtual void stopTar() {}
    // A line for the router (options: MessageOptions bits).
    virtual void processMessage(const QString& text, qint64 options) { (void)text, (void)options; }
    virtual void setIndicatorPosition(double position, bool showNow) { (void)position, (void)showNow; }
    virtual bool isReadyForInterface() const { return !m_inProcess; }
    // The project's item tree is about to change, and has changed: whatever shows the tree lets go
    // of its rows in between, for an event pass may come while items are added or dropped.
    // topLevelStays: only items below the top-level ones change.
    virtual void treeWillChange(bool topLevelStays) { (void)topLevelStays; }
    virtual void treeDidChange() {}
    virtual QString lastStatusString() const { return {}; }

    // The system's exclude patterns for a top-level source of a build (none here).
    virtual QStringList prepareSystemExcludeListForPath(const QString& path)
    {
        (void)path;
        return {};
    }

    QStringList excludePathList() const { return m_excludePathList; }
    void setExcludePathList(const QStringList& list) { m_excludePathList = list; }

private:
    bool m_inProcess = false;
    int m_operation = cboNone;
    QStringList m_excludePathList;
};
