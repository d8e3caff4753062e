#pragma once
// Every synchronisation project and every clone project of the workspace: one list per kind, the
// current project of each kind, the two list files ("Projects.plist" in the workspace's "Syncs" and
// "Clones" folders) and the default exclude and hidden lists of clone trees. One instance lives for
// the whole run of the application; the pane controller creates it and everybody else reaches it
// through shared().
//
// Both list files are written atomically and a failed write is reported. A list file that exists but
// cannot be read is never overwritten: it is reported, and moved aside under a new name before the
// first save; so is one whose layout (its scheme) cannot be read, whose projects are read as their
// entries show. Every project with a name loads, whatever its name; an entry that cannot be read as
// a project is reported and written back unchanged with its list.
//
// Main thread only; no locks.
#include "ISynchron.h"
#include "ISynchronPaneEvents.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <limits>
#include <memory>

// The list files and their keys.
inline constexpr const char* cnsSynProjectsFileName = "Projects.plist";
inline constexpr const char* cnsSynPreferences = "Preferences";
inline constexpr const char* cnsSynSelectedSynchronIndex = "SelectedSynchronIndex";
inline constexpr const char* cnsSynSelectedClonIndex = "SelectedClonIndex";
inline constexpr const char* cnsSynSynchronizePropertyScheme = "SynchronizePropertyScheme";
inline constexpr const char* cnsSynSynchrons = "Synchrons";
inline constexpr const char* cnsSynClones = "Clones";

// Change kinds the container itself announces.
inline constexpr int kSyncListChanged = 3;
inline constexpr int kSyncEverythingChanged = 4;

class ISynchronProcController;

class ISynchronContainer : public QObject {
    Q_OBJECT
public:
    // How the last load of one list file went.
    enum class LoadState {
        NotLoaded,      // no preferences identifier, or not loaded yet
        NoFile,         // no list file
        Loaded,
        UnreadableKept, // the file is there but is no property-list dictionary, or its projects are no
                        // list; kept as it is
        LoadedDamaged,  // read, but its scheme could not be: kept as it is until the first save moves
                        // it aside
    };

    // Both lists empty, becomes the shared instance and loads the list files.
    explicit ISynchronContainer(QObject* parent = nullptr);
    ~ISynchronContainer() override;
    // The instance made most recently; none when it is gone.
    static ISynchronContainer* shared();

    // ---- Files
    // The "Syncs" and "Clones" folders of the workspace, each only when it exists.
    static QString syncProjectsPath();
    static QString cloneProjectsPath();
    // The list file of a kind (whether it exists or not).
    static QString projectsFilePathByType(qint32 type);
    void load();
    LoadState loadStateByType(qint32 type) const { return _loadState[slot(type)]; }
    // Writes both list files; NO when either could not be written (each failure is reported).
    bool save();
    // Empty lists, loaded again, then a new project of each kind.
    void reInit();

    // ---- Lists and the current project
    qint64 countOfSynchronsByType(qint32 type) const { return listOf(type).size(); }
    QList<std::shared_ptr<ISynchron>> listByType(qint32 type) const { return listOf(type); }
    ISynchron* synchronByIndexType(qint64 index, qint32 type) const;
    ISynchron* currentSynchronByType(qint32 type) const;
    qint64 currentSynchronIndexByType(qint32 type) const;
    bool setCurrentSynchronByIndexType(qint64 index, qint32 type);
    // The list index of the project in its kind; the largest signed number when it is in none.
    qint64 indexByTypeOfSynchron(const ISynchron* project) const;
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    // Selects the stored project of each kind (the last one when none was stored).
    void initFirstSynchron();
    qint64 initSynchronIndexByType(qint32 type) const { return m_initSynchronIndex[slot(type)]; }
    // Appends the project to the list of its own kind; its new index, -1 for none.
    qint64 addSynchron(const std::shared_ptr<ISynchron>& project);
    // A new project at the end of its list, made current; an empty name gives the kind's new name.
    ISynchron* createNewSynchronType(const QString& name, qint32 type);
    bool deleteCurrentSynchronByType(qint32 type);
    bool moveSynchronFromToByType(qint64 from, qint64 to, qint32 type);
    // NO when a project of the kind (the project's, else the current kind) other than the excluded
    // one has exactly this name.
    bool isUniqueNameExcludeProject(const QString& name, const ISynchron* excluded) const;
    bool isCurrentNewSynchron(qint32 type) const;
    // Whether a project is new to the list: never, every project counts as made.
    bool isNewSynchron(const ISynchron*) const { return false; }
    // 0 while the synchronisation kit is shown, 1 for the clone kit, -1 otherwise.
    static qint32 currentSyncType();
    QStringList defaultExcludesList() const { return m_defaultExcludesList; }
    QStringList defaultHiddensList() const { return m_defaultHiddensList; }
    void setUseAdminPrivilegesForAllProjects();
    // A new unique path in the application's private temporary folder; empty when none.
    QString generateTempFileName() const;
    // The localised names of a new project of each kind.
    static QString newSynchronizeProjectName();
    static QString newCloningProjectName();

    // ---- Notices to the pane controller (nothing while none is set)
    void setInterfaceController(ISynchronPaneEvents* controller) { m_synchronizeController = controller; }
    ISynchronPaneEvents* interfaceController() const { return m_synchronizeController; }
    void eventProjectChanged(int kind);
    void eventProjectPropertyChanged(int kind);
    void eventPprojectListChanged(int kind);
    void eventChangedProjectStatus(ISynchron* project);
    void sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender);
    void validateStatusString();
    void setNoSendTextInfo(bool mute);
    void stopAnalyze();
    void setProcessIndicatorStateButtonIndicator(qint32 state, double position);
    void processIndicatorPositionCollect(ISynchron* project);
    void eventProcessFinished(qint64 result);
    void setSyncAnalyzeEnabled(bool enabled);
    void setSyncAnalyzeProcess(bool running);
    void sendAnalyzeInfo(const QString& text);
    void refreshButtons();
    void funcSelectorRedraw();

    // ---- Run queue, triggers and starts (ISynchronContainerQueue.cpp)
    // The run controller of every synchronisation and clone run, made with the container.
    ISynchronProcController* syncProc() const { return m_syncProc.get(); }
    // Not again while the project is in process; otherwise at the end, in-state 6.
    void addSynchronToProcessingList(ISynchron* project);
    void removeProjectFromProcessingList(ISynchron* project);
    bool isQueueNotEmpty() const { return !m_processingList.isEmpty(); }
    QList<ISynchron*> processingList() const;
    // Hands the first queued project to the run controller, unless a run is active, the starts are
    // held or a quit has begun.
    void processNext();
    // While held (the program's start-up, before its event loop turns) a run is only queued; the
    // release starts what was queued.
    void setStartsHeld(bool held);
    // The user's start of the current project of the current kind.
    void processCurrentProject();
    void processCurrentProjectCloneRSYNC();
    void processCurrentProjectCloneASR();
    // One tick of the scheduler: the due projects are queued, then the queue runs.
    void scheduleProcess();
    bool checkNeedSynchronizeOnSchedule();
    bool checkNeedSynchronizeOnMount(const QString& mountPath);
    void stopProcessProject(ISynchron* project);
    void stopProcessCurrentProject();
    void stopProcessAnyProjects();
    bool isProcessing() const;
    bool isProcessingSync() const;
    bool isProcessingClone() const;
    bool isProcessingProject(const ISynchron* project) const;
    bool isProcessingCurrentProject() const;
    // A volume went away: a run that lost one of its locations ends with an error.
    void diskWasUnmount();
    bool isCloneWillBeBootable(const ISynchron* project) const;
    // The earliest next date of the kind's scheduled projects; none without one.
    QDateTime getFirstNextDateByType(qint32 type);
    QStringList getVolumeUUIDListForStartOnMountEvent() const;

private:
    static int slot(qint32 type) { return type == kSyncTypeClone ? 1 : 0; }
    QList<std::shared_ptr<ISynchron>>& listOf(qint32 type) { return type == kSyncTypeClone ? m_cloneList : m_synchronList; }
    const QList<std::shared_ptr<ISynchron>>& listOf(qint32 type) const
    {
        return type == kSyncTypeClone ? m_cloneList : m_synchronList;
    }
    // Reads one list file: NO when it is missing or unreadable (the state tells which).
    bool readListFile(qint32 type, QVariantMap* dict);
    void loadSyncPreferencesFromDict(const QVariantMap& preferences);
    void loadClonePreferencesFromDict(const QVariantMap& preferences);
    // The scheme -1 reads each entry in the layout it shows. Projects keep the list's kind unless
    // they name one; entries that are no project go to m_keptEntries.
    void loadProjectsFromArray(const QVariantList& projects, qint32 scheme, qint32 listType);
    void keepDamagedFile(qint32 type);
    void logKeptFields(const ISynchron& project, qsizetype index, qint32 listType) const;
    bool writeListFile(qint32 type, const QVariantMap& dict);

    qint64 m_initSynchronIndex[2] = {0, 0};
    QList<std::shared_ptr<ISynchron>> m_synchronList;
    QList<std::shared_ptr<ISynchron>> m_cloneList;
    qint64 m_currentSynchronIndex[2] = {-1, -1};
    ISynchronPaneEvents* m_synchronizeController = nullptr;
    QStringList m_defaultExcludesList;
    QStringList m_defaultHiddensList;
    LoadState _loadState[2] = {LoadState::NotLoaded, LoadState::NotLoaded};
    // The entries of each list file that could not be read as projects, in their order: saved after
    // the projects, as they came.
    QVariantList m_keptEntries[2];
    // The queue: the first element runs next.
    QList<std::shared_ptr<ISynchron>> m_processingList;
    bool m_runningPprocessNext = false;
    bool m_startsHeld = false;
    std::unique_ptr<ISynchronProcController> m_syncProc;

    std::shared_ptr<ISynchron> sharedOf(const ISynchron* project) const;
    bool queueProjectsDueOn(qint32 type, const QDateTime& now);
    static void storeNextDate(ISynchron* project);
    // A clone started by hand that cannot run: the texts of a scheduled start's failure.
    static void reportCloneNotReady(ISynchron* project, const QString& analyzeText);
};
