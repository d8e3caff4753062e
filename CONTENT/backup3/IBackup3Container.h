#pragma once
// The backup project list: every backup project of the workspace in one ordered list, which of them
// is selected, the list file "Projects.plist" in the workspace's "Backups" folder, and the
// application's default exclude and hidden path lists. One instance lives for the whole run of the
// application; the backup pane creates it and everybody else reaches it through shared().
//
// The list file is written atomically. A list file that exists but cannot be read is never
// overwritten: it is reported, and moved aside under a new name before the first save.
//
// Main thread only; no locks.
#include "IBackup3.h"
#include "IBackup3PaneEvents.h"
#include "IBackup3RunEngine.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

// Layout version of the project dictionaries in the list file last read; 0 until one is read.
extern std::atomic<qint32> g_backup3PropertyScheme;
qint32 currentPropScheme();
// Keeps the archive engine's temporary files (information property list "g_TmpNotClear").
extern std::atomic<bool> g_tmpNotClear;

// The list file and its keys.
inline constexpr const char* cnsB3ProjectsFileName = "Projects.plist";
inline constexpr const char* cnsB3Preferences = "Preferences";
inline constexpr const char* cnsB3SelectedBackup3Index = "SelectedBackup3Index";
inline constexpr const char* cnsB3Backup3PropertyScheme = "Backup3PropertyScheme";
inline constexpr const char* cnsB3Backups3 = "Backups3";
inline constexpr const char* cnsB3ArchiveOrderList = "ArchiveOrderList";
// Keys of the application's information property list read at load.
inline constexpr const char* cnsInfoFullLogDebug = "g_FullLogDebug";
inline constexpr const char* cnsInfoTmpNotClear = "g_TmpNotClear";
inline constexpr const char* cnsInfoSysVersionCompareLevel = "g_SysVersionCompareLevel";
inline constexpr const char* cnsInfoClonerDefaultExcludes = "ClonerDefaultExcludes";
inline constexpr const char* cnsInfoClonerDefaultHiddens = "ClonerDefaultHiddens";

class IVolumeBase;

class IBackup3Container : public QObject {
    Q_OBJECT
public:
    // How the last load went.
    enum class LoadState {
        NotLoaded,        // no preferences identifier, or not loaded yet
        NoFile,           // no list file: an empty list
        Loaded,
        UnreadableKept,   // the file is there but is no property-list dictionary; kept as it is
    };

    // Makes the list empty, becomes the shared instance and loads the list file.
    explicit IBackup3Container(QObject* parent = nullptr);
    ~IBackup3Container() override;
    // The instance made most recently; none when it is gone.
    static IBackup3Container* shared();

    // ---- File
    // "Projects.plist" in the workspace's "Backups" folder.
    static QString projectsFilePath();
    void load();
    LoadState loadState() const { return _loadState; }
    QString lastLoadError() const { return _lastLoadError; }
    // Writes the whole list file; NO when it could not be written.
    bool save();
    // A new empty list, loaded again; the current index stays.
    void reInit();
    // Makes the "Backups" folder when missing (not its parents) and writes the dictionary atomically.
    bool dictToFile(const QVariantMap& dict);
    void savePreferencesToDict(QVariantMap& preferences) const;
    void saveBackups3ToArray(QVariantList& projects) const;
    void loadPreferencesFromDict(const QVariantMap& preferences);
    void loadBackups3FromArray(const QVariantList& projects);

    // ---- Access
    QList<std::shared_ptr<IBackup3>> backupList() const { return _backup3List; }
    qint64 countOfBackups3() const { return _backup3List.size(); }
    // None for a negative index or one past the end.
    IBackup3* backup3ByIndex(qint64 index) const;
    IBackup3* currentBackup3() const { return backup3ByIndex(_currentBackup3Index); }
    qint64 currentBackup3Index() const { return _currentBackup3Index; }
    // Its place, found by identity; 0 when it is not in the list.
    qint64 indexOfBackup3(const IBackup3* project) const;
    bool setCurrentBackup3ByIndex(qint64 index);
    // Selects the index read from the list file (the first project when it was negative).
    void initFirstBackup3();
    qint64 initBackup3Index() const { return _initBackup3Index; }
    // NO when a project other than the excluded one has exactly this name.
    bool isUniqueNameExcludeProject(const QString& name, const IBackup3* excluded) const;
    // Before the project's disk image is used: when another project of the list names the same image
    // at the same place (two file names that share their first part, in a list edited or copied by
    // hand), the project that came to that place later, or else the one further down the list, gets
    // an image name of its own (its whole file name), kept in the list. YES when it got one.
    bool giveOwnImageName(IBackup3* project);
    QStringList defaultExcludesList() const { return _defaultExcludesList; }
    QStringList defaultHiddensList() const { return _defaultHiddensList; }
    // A new unique path in the application's private temporary folder; empty when none.
    QString generateTempFileName() const;
    // The archive projects' order as the list file holds it.
    QStringList archiveOrderList() const { return _archiveOrderList; }
    // Where save() takes the archive order from (the main window); without one the order read stays.
    void setArchiveOrderListProvider(std::function<QStringList()> provider) { _archiveOrderProvider = std::move(provider); }

    // ---- Changes
    // A new project at the end of the list, made current; an empty name gives "New backup3 project".
    IBackup3* createNewBackup3(const QString& name);
    bool moveBackup3FromTo(qint64 from, qint64 to);
    // Removes the selected project (its password item first when its image is encrypted); its backups
    // on the destination stay.
    bool deleteCurrentBackup3();
    void setUseAdminPrivilegesForAllProjects();
    void setBackup3ToDefault(qint64 index);

    // ---- Events to the pane controller (nothing while none is set)
    void setInterfaceController(IBackup3PaneEvents* controller) { _backup3Controller = controller; }
    IBackup3PaneEvents* interfaceController() const { return _backup3Controller; }
    void eventProjectChanged();
    void eventProjectPropertyChanged();
    void eventPprojectListChanged();
    void setStatusIsLogIsStatus(const QString& text, bool isLog, bool isStatus);
    void setProcessState(double position);
    void eventProcessFinished(qint64 result);
    // The run engine's report of the end of a run it started: 0 success (also after a run that did
    // not start), 1 failed, 3 warnings, 4 stopped by the user.
    void eventProcessFinished(IBackup3* project, int result);
    void eventChangedProjectStatus(IBackup3* project);
    void sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender);
    void validateStatusString();
    void setNoSendTextInfo(bool mute);
    void processIndicatorPositionCollect(IBackup3* project);
    void funcSelectorRedraw();

    // ---- Run queue (first in first out; one backup or restore run at a time)
    // Appends the project in state 6 with the status "Project is in queue"; nothing for a project in
    // process unless it waits for a restore (state 2), so no project is queued twice.
    void addBackup3ToProcessingList(IBackup3* project);
    // Only for a queued project in state 6: takes it out, state 0, YES.
    bool removeBackup3FromProcessingList(IBackup3* project);
    // The user's or the restore sheet's start: queue it, then process the next.
    void processBackup3(IBackup3* project);
    // The run command of the selected project: its run comment first, when it asks for one.
    void processCurrentProject();
    // The stop command of the selected project: out of the queue, or the run stopped.
    void abortProcessCurrentProject();
    void stopProcessBackup3(IBackup3* project);
    // Starts the first waiting project, unless a run is active, the starts are held or the program
    // quits.
    void processNext();
    // While held (the program's start-up, whose event passes come before its event loop turns, so a
    // run's waits could take no stop and no quit) no run starts: the queue waits, and is started when
    // the hold is released.
    void setStartsHeld(bool held);
    void setProcessNext(bool on) { _processNext = on; }
    bool isProcessNext() const { return _processNext; }
    bool isProcessing() const;
    bool isQueueNotEmpty() const;
    QList<IBackup3*> processingList() const;
    // The project of the active run; none between runs.
    IBackup3* processingBackup3() const { return _runningProject.data(); }
    // YES when nothing runs; else stops the run.
    bool terminateProcess();
    // Once a quit has begun: every restore waiting in the queue (its start was told when its sheet
    // opened) ends as the user's stop, once, and leaves the queue as its sheet's Cancel leaves it.
    // Backups waiting there simply stay unstarted.
    void endQueuedRestores();
    // The run engine; the shared one unless another is set (tests).
    IBackup3RunEngine* runEngine() const;
    void setRunEngine(IBackup3RunEngine* engine) { _runEngine = engine; }
    // Asks the user for a run comment (the shell installs a dialog); without one no comment is set.
    void setCommentPrompter(std::function<QString(IBackup3*)> prompter) { _commentPrompter = std::move(prompter); }
    // Offers the user a new disk-image target after a start by hand that found the image too small
    // (the flag: only a newly created image will do); YES when the run should be tried again. Without
    // one nothing is offered.
    void setBDITargetChanger(std::function<bool(IBackup3*, bool creationOnly)> changer)
    {
        _BDITargetChanger = std::move(changer);
    }

    // ---- Triggers and schedule answers
    // The schedule check: queue the due projects, then process the next.
    void scheduleProcess();
    // Queues every due project in list order; YES when any was queued.
    bool checkNeedBackupingOnSchedule();
    // Queues every project that runs when the volume at the path is mounted; the queue is not started.
    bool checkNeedBackupingOnMount(const QString& mountPath);
    // The same from the facts of a volume the volume table has just seen mounted.
    bool volumeDidMount(const QString& mountPoint, const QString& volumeUUID);
    // Follows the volume table: a mount queues the projects that wait for it (the next tick starts
    // them); an unmount stops a run whose destination went away.
    void followVolumeBase(IVolumeBase* table);
    // The earliest next date of the scheduled projects (the first project on a tie); none without one.
    QDateTime getFirstNextDate() const;
    // Volume UUIDs whose mount should start a project (a UUID may repeat).
    QStringList getVolumeUUIDListForStartOnMountEvent() const;
    bool isScheduleEnabled() const;
    // The volume list changed: stops the active run when its destination is no longer active.
    void diskWasUnmount();

    // ---- Small answers
    bool isCurrentNewBackup3() const { return false; }
    bool cutBackups() { return true; }
    // The project stands at one of the last two places.
    bool isNewBackup3(const IBackup3* project) const;
    static QString preferencesPath();
    static QString appSupportPath();
    static QString mainApplicationID();

signals:
    // A run of the engine has ended (told after the pane heard of it).
    void runEnded();

private:
    // Moves an unreadable list file aside before it would be replaced; NO when that fails.
    bool moveUnreadableFileAside(const QString& path);

    qint64 _initBackup3Index = 0;
    QList<std::shared_ptr<IBackup3>> _backup3List;
    qint64 _currentBackup3Index = -1;
    IBackup3PaneEvents* _backup3Controller = nullptr;
    QStringList _defaultExcludesList;
    QStringList _defaultHiddensList;
    QStringList _archiveOrderList;
    std::function<QStringList()> _archiveOrderProvider;
    bool queueScheduled(IBackup3* project);

    LoadState _loadState = LoadState::NotLoaded;
    QList<QPointer<IBackup3>> _processingList;
    bool _processNext = false;
    bool _startsHeld = false;
    QPointer<IBackup3> _runningProject;
    IBackup3RunEngine* _runEngine = nullptr;
    std::function<QString(IBackup3*)> _commentPrompter;
    std::function<bool(IBackup3*, bool)> _BDITargetChanger;
    QString _lastLoadError;
    // Entries of the list file that no project could be read from, written back after the projects.
    QVariantList _keptEntries;
};
