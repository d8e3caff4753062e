#pragma once
// The one global container of the archive engine. Besides the archive projects (which join it with
// the archive engine) it owns the application preferences of "MainPrefs.plist", the agent state, the
// full log file of this run (written by QVFullLogFile of the core services), temporary names and the
// custom temporary folder, the support folders and the paths of the archive tools.
#include "QVAgentState.h"
#include "QVFullLogFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/DiscItem.h"

class CBackup;
class CKilnarTool;

// Successful runs send no user notification while this is on ("OnlyErrorSendToSysNotification").
extern std::atomic<bool> g_onlyErrorToSysNotification;

// Keys of "MainPrefs.plist" that the container reads and writes.
inline constexpr const char* cnsLastWorkingVersionID = "LastWorkingVersionID";
inline constexpr const char* cnsGeneralPreferencesScheme = "GeneralPreferencesScheme";
inline constexpr const char* cnsAppFullPath = "AppFullPath";
inline constexpr const char* cnsAppVersion = "AppVersion";
inline constexpr const char* cnsAgentState = "AgentState";
inline constexpr const char* cnsScheduleEnabled = "ScheduleEnabled";
inline constexpr const char* cnsScheduleResumeDate = "ScheduleResumeDate";
inline constexpr const char* cnsCollectLogs = "CollectLogs";
inline constexpr const char* cnsLogDetailsLevel = "LogDetailsLevel";
inline constexpr const char* cnsKeepLogFilesCount = "KeepLogFilesCount";
inline constexpr const char* cnsHideCloneWarning = "HideCloneWarning";
inline constexpr const char* cnsOnlyErrorSendToSysNotification = "OnlyErrorSendToSysNotification";
inline constexpr const char* cnsUseCustomTmpFolder = "UseCustomTmpFolder";
inline constexpr const char* cnsCustomTmpFolder = "CustomTmpFolder";
inline constexpr const char* cnsCaptureExcludePatternRule = "CaptureExcludePatternRule";
inline constexpr const char* cnsCombineExcludePattern = "CombineExcludePattern";
inline constexpr const char* cnsResolveBundlesAsDir = "ResolveBundlesAsDir";
inline constexpr const char* cnsLogFilesFolder = "LogFilesFolder";
// The version identifier written by this program.
inline constexpr const char* cnsQV3NormalPro = "QV3_NORMAL_PRO";

// Which tool a pipeline stage runs.
enum TaskToolCode : qint64 {
    ttcOther = 0,
    ttcTar = 1,
    ttcOpenssl = 2,
    ttcSplit = 3,
    ttcCatTool = 4,
};

// Processing modes of the container.
enum CBProcessingMode : int {
    cbpmIdle = 0,
    cbpmBuilding = 1,
    cbpmRestoring = 2,
    cbpmBurning = 5,
};

// What the container asks of the controller that started its processing (the main window's).
// Without one nothing is burnt and a restore to the original places is not confirmed.
class CBackupProcessController {
public:
    virtual ~CBackupProcessController() = default;
    // Burns the archives of the burn list through the burning layer, or through the outside
    // application; false when refused or failed.
    virtual bool burnDisc(int volumeNumber) = 0;
    virtual bool kilnarDisc(int volumeNumber) = 0;
    virtual void registerStartRestore() {}
    virtual void registerStopRestore() {}
    // The critical alert before a restore to the places the items came from: true for "Continue".
    virtual bool confirmRestoreToOriginalPlaces() { return false; }
};

class CBackupContainer {
    Q_DECLARE_TR_FUNCTIONS(CBackupContainer)
public:
    // The container of the application, made before the application starts and kept to the end.
    static CBackupContainer m_globalBackupContainer;

    CBackupContainer();
    ~CBackupContainer();
    CBackupContainer(const CBackupContainer&) = delete;
    CBackupContainer& operator=(const CBackupContainer&) = delete;

    // ---- Archive projects, in display order, and their selection (main thread)
    // A new project of that name at the end of the list (names are not checked here).
    CBackup* addNewBackup(const QString& name);
    // Takes a project made elsewhere (a duplicate) into the list, at its end.
    CBackup* appendBackup(std::unique_ptr<CBackup> project);
    // Closes the project (its catalogue files in the Backups folder go) and drops it from the list;
    // a project that is not in the list is only closed.
    void removeBackup(CBackup* project);
    // Empties the item tree of the project at the index and drops it; nothing outside the list.
    void removeBackupAt(int index);
    void closeBackup(CBackup* project) { removeBackup(project); }
    int backupCount() const { return int(m_backups.size()); }
    // Null outside the list.
    CBackup* backupAt(int index) const;
    // The first project whose name is exactly this; null when none.
    CBackup* findBackup(const QString& name) const;
    int indexOfBackupByUUID(const QString& uuid) const;
    int getIndexBackup(const CBackup* project) const;
    // False, and nothing changes, when another project has exactly that name; a null project: true.
    bool renameBackup(CBackup* project, const QString& name);
    // Selects only the project at the index; false for an index outside the list.
    bool makeSingleSelection(int index);
    // Selects only this project (also one outside the list); false for null.
    bool makeSingleSelection(CBackup* project);
    // The first selected project in list order; null when none is selected.
    CBackup* findFirstSelected();
    void revertSelectedBackups();
    void saveSelectedBackups();
    // Writes each project whose catalogue or properties changed.
    void saveAllBackups();
    CBackup* getBackupInProcess() const;
    void setUseAdminPrivilegesForAllProjects(bool on);
    // Every project file of the Backups folder, top level only. A catalogue that cannot be read whole
    // stays in the list as damaged (its files as they are) and the user is told; a file that went
    // away meanwhile is dropped from the list.
    void loadRecentBackups();

    // ---- Settings of the selected projects
    void setSizeLimit4Selected(quint64 limit);
    void setExcludeInvisible4Selected(bool on) { setFilterBit4Selected(1, on); }
    void setExcludeFinderData4Selected(bool on) { setFilterBit4Selected(2, on); }
    void setExcludeApplications4Selected(bool on) { setFilterBit4Selected(4, on); }
    void setExcludeAliases4Selected(bool on) { setFilterBit4Selected(8, on); }
    void setExcludeByPattern4Selected(bool on) { setFilterBit4Selected(16, on); }
    void setExcludePattern4Selected(const QString& pattern);
    void setScheduleUse4Selected(bool on);
    void setScheduleIntervalType4Selected(quint32 type);
    // The interval of a schedule by minutes.
    void setScheduleEveryMinutes4Selected(quint16 minutes);
    void setScheduleTimeHH4Selected(quint16 hour);
    void setScheduleTimeMM4Selected(quint16 minute);
    void setScheduleWeekDay4Selected(quint16 mask);
    void setScheduleMonthDay4Selected(quint16 day);
    // Each selected project's filters applied to its own item tree; the runner the main window shows
    // hears that the items changed.
    void applyFilters4Selected();

    // ---- Processing. The queue is taken from its end.
    // Queues the selected projects (last to first, so they run in list order) and starts.
    void buildSelectedBackups(CBackupProcessController* controller);
    // The file list holds tar member arguments; none restores whole archives. An empty folder
    // restores to the places the items came from, once the controller confirms it.
    void restoreSelectedBackups(CBackupProcessController* controller, const QString& targetFolder,
                                const std::optional<QStringList>& fileList, bool fromSelectedArchive);
    // Starts the next queued project, or the burning that follows a build.
    void processNext();
    // Empties the queue and ends the tool step of every project.
    void stopTar();
    bool removeFromProcessing(CBackup* project);
    bool isQueueNotEmpty() const { return !m_processingList.isEmpty(); }
    // What a queued project waits for: a build, or a restore with its own target and choices.
    struct ProcessingRequest {
        CBackup* project = nullptr;
        int operation = cbpmBuilding;
        QString targetFolder;
        std::optional<QStringList> fileList;
        bool fromSelectedArchive = false;
    };
    const QList<ProcessingRequest>& processingRequests() const { return m_processingList; }
    static void addWaitBackupsToVector(QList<CBackup*>& list, CBackup* project);
    // Queue the due projects in list order (so the last of them runs first); the number queued.
    int checkNeedBackupingOnSchedule(CBackupProcessController* controller = nullptr);
    int checkNeedBackupingOnMount(const QString& mountPath);
    QStringList getVolumeUUIDListForStartOnMountEvent() const;
    QDateTime getFirstNextDate();
    int processingMode() const { return m_processingMode; }
    QList<CBackup*> processingList() const;
    // The controller of processing started by the schedule or a mount (the main window's).
    // A controller that goes away takes the container's last-used pointer with it, so that no later run
    // reaches a window that no longer exists.
    void setDefaultProcessController(CBackupProcessController* controller)
    {
        if (m_controller == m_defaultController)
            m_controller = controller;
        m_defaultController = controller;
    }
    CBackupProcessController* processController() const { return m_controller ? m_controller : m_defaultController; }
    // A controller that goes away: neither a later run nor a later start that names no controller
    // reaches it.
    void forgetProcessController(const CBackupProcessController* controller)
    {
        if (m_controller == controller)
            m_controller = nullptr;
        if (m_defaultController == controller)
            m_defaultController = nullptr;
    }

    // ---- Burn list
    void addArchivesToKilnar(CKilnarTool* tool);
    void addArchivesToDRFolder(const platform::DiscItem::Ptr& rootFolder);
    void clearBurnBackups();
    const QList<CBackup*>& burnList() const { return m_burnList; }
    void addToBurnList(CBackup* project) { addWaitBackupsToVector(m_burnList, project); }

    // ---- Preferences ("MainPrefs.plist" of the workspace)
    // Reads every key of the container. Only while the bundle names a "Pref identifier". A missing
    // file leaves every value as it is. A file that cannot be read is moved aside (its name with the
    // time appended), the user is told, and a new file with the current values is written. True when
    // the file was read.
    bool loadPreferences();
    // Merges the container's keys into the file (other writers' keys stay) and writes it atomically.
    // False for a missing file (the single-key helpers create it). A file that cannot be read is moved
    // aside and told, as above, and a new one written.
    bool savePreferences();
    // Where an unreadable file was moved by the last load or save; empty when none was.
    QString lastSetAsidePrefsPath() const { return m_lastSetAsidePrefsPath; }

    QString lastPrefVersionID() const { return m_lastPrefVersionID; }
    void setLastPrefVersionID(const QString& id) { m_lastPrefVersionID = id; }
    qint64 generalPreferencesScheme() const { return m_generalPreferencesScheme; }
    QByteArray appVersion() const { return m_appVersion; }
    // Ignores an empty text.
    void setAppVersion(const QString& version);
    // "CFBundleShortVersionString" of the main bundle.
    void updateAppVersion();

    QVAgentState& agentState() { return m_agentState; }
    const QVAgentState& agentState() const { return m_agentState; }
    void setAgentState(const QVAgentState& state) { m_agentState = state; }

    bool isCollectLogs() const { return fullLog().isCollectLogs(); }
    void setCollectLogs(bool on) { fullLog().setCollectLogs(on); }
    qint64 logDetailsLevel() const { return m_logDetailsLevel; }
    void setLogDetailsLevel(qint64 level) { m_logDetailsLevel = level; }
    static qint64 getKeepLogFilesCount() { return m_keepLogFilesCount.load(); }
    static void setKeepLogFilesCount(qint64 count) { m_keepLogFilesCount.store(count); }
    bool isResolveBundlesAsDir() const { return m_resolveBundlesAsDir; }
    void setResolveBundlesAsDir(bool on) { m_resolveBundlesAsDir = on; }
    qint64 captureExcludePatternRule() const { return m_captureExcludePatternRule; }
    void setCaptureExcludePatternRule(qint64 rule) { m_captureExcludePatternRule = rule; }
    bool isCombineExcludePattern() const { return m_combineExcludePattern; }
    void setCombineExcludePattern(bool on) { m_combineExcludePattern = on; }
    bool isViewFilesAsAdmin() const { return m_viewFilesAsAdmin; }
    // For this run only: saving the preferences leaves the key out.
    void setViewFilesAsAdmin(bool on) { m_viewFilesAsAdmin = on; }
    bool isAdminInfoSaveToKeychain() const { return m_adminInfoSaveToKeychain.load(); }
    void setAdminInfoSaveToKeychain(bool on) { m_adminInfoSaveToKeychain.store(on); }
    bool isHideCloneWarning() const { return m_hideCloneWarning; }
    void setHideCloneWarning(bool on) { m_hideCloneWarning = on; }
    bool isOnlyErrorSendToSysNotification() const { return m_onlyErrorSendToSysNotification; }
    void setOnlyErrorSendToSysNotification(bool on);

    // ---- Logs folder and full log ("log_<start time>.txt", written by QVFullLogFile)
    // The global container's full log is the program's (QVFullLogFile::shared()), where every engine
    // writes; another container keeps one of its own.
    // "LogFilesFolder" when it names an existing folder, else "Logs" in the workspace.
    static QString getLogsPath();
    // Opens the full log while collection is on. A name already taken is never emptied: the new file
    // then gets "_2", "_3"... before ".txt".
    void openLog() { fullLog().openLog(); }
    void closeLog() { fullLog().closeLog(); }
    // Writes the bytes unchanged (the caller ends its lines) and flushes; opens the log first. Nothing
    // while collection is off or when no file can be opened. From any thread.
    void traceToLog(const QByteArray& text) { fullLog().traceToLog(text); }
    void traceToLog(const char* text);
    // The path of the open full log; empty when none is open.
    QString logFilePath() const { return fullLog().logFilePath(); }

    // ---- Support folders
    // Makes what is missing of the workspace with "Backups", "Logs", "Syncs" and "Clones" and the
    // preferences folder; on making "Backups" it moves in the content of the older product's Backups
    // folder. *dirsCreated tells whether any folder was made during this run.
    static void checkCreateAppSupportPath(bool* dirsCreated = nullptr);

    // ---- Temporary folder and names
    static QString tmpFolder() { return QStringLiteral("/tmp"); }
    static bool useCustomTmpFolder() { return m_bUseCustomTmpFolder.load(); }
    static void setUseCustomTmpFolder(bool on) { m_bUseCustomTmpFolder.store(on); }
    static QString customTmpFolder();
    // An existing folder becomes the custom folder; a missing one gives "/tmp" and switches it off.
    static void setCustomTmpFolderPath(const QString& path);
    // A new name in the folder that no file uses (made by mkstemp and removed at once, so only we could
    // have known it); also kept as the last name. Empty for an empty folder or when none can be made.
    // The folder should be private to us (IPathUtil::getTmpFolderPath()).
    static QByteArray tempName(const QByteArray& folder);
    static QByteArray lastTempName();

    // ---- Tool paths
    QString appFullPath() const;
    void setAppFullPath(const QString& path);
    void setTarTool(const QString& path);
    QString tarTool() const;
    // The tar to run: the configured one (or the system's) when it exists, else the bundle's copy.
    QString getTarTool() const;
    // The bundle's cat tool when it exists, else empty.
    QString getCatTool() const;
    // The bundle path and the tar tool ("PWTarTool" of the Info.plist, else what exists).
    void updateAppFullPath();
    // Which tool a path names (exact comparison).
    static TaskToolCode getTaskToolFromPath(const QString& path);

    // ---- Path tests
    // An absolute path equal to one of the hidden system folders, or to the custom temporary folder
    // while that is on.
    static bool isHiddenByPath(const QString& path);
    // A bundle by its extension alone (app, bundle, framework, plugin, kext, pkg, palette, band; any
    // letter case).
    static bool isPathBundle(const QString& path);

    // ---- Project file names
    static QString QVProjectTreeFileName(const QString& path);   // extension "bif"
    static QString QVProjectHeaderFileName(const QString& path); // extension "bih"
    static QString QVProjectSBPermFileName(const QString& path); // extension "bip"
    static bool matchFileAsBIF(const QString& path);             // "bif" or "bifx", any case
    // The file name without extension of a catalogue file; empty for any other file.
    static QString getBackupNameFromPath(const QString& path);

    // ---- Archive files and their volumes
    // The suffix of volume n (from 0) in base 26 with the given number of letters (aaa, aab, ...);
    // empty past the split tool's range.
    static QString getMultivolumeArchiveExtensionByNumber(qint64 number, int letters);
    // How many volumes of an archive exist one after the other from "aaa" (name without the "cnt"
    // extension), or 0/1 for a single file; -1 for an empty name or folder.
    static qint64 getExistentArchiveFilesNumber(const QString& name, const QString& folder, bool split);
    // Deletes an archive, or every volume of a split one (path with its "cnt" extension); failures
    // are ignored.
    static void deleteArcFiles(const QString& path);
    // Size in bytes of an archive or of all its volumes (links followed; a missing volume counts 0).
    static quint64 getSizeOfFiles(const QString& path);
    // Answers of checkFileExisting.
    enum FileExistingAnswer : int { feFound = 0, feSkip = 1, feAbort = 2 };
    // Asks the user for a missing file: the alert's title and text, and its buttons "Retry", "Abort",
    // "Skip"; the index of the button chosen, -1 when nothing could be shown.
    using MissingFilePrompter = std::function<int(const QString& title, const QString& message)>;
    static void setMissingFilePrompter(MissingFilePrompter prompter);
    // 0 when the file exists (perhaps after the user retried), 1 to skip it, 2 to abort. Without a
    // prompter nothing is shown and a missing file aborts.
    static int checkFileExisting(const QString& path, bool ask);
    // Makes the missing folders along path from component level firstLevel on ("/" is level 0),
    // handing each back to the user after an administrator run; stops at the first that cannot be
    // made.
    static void createPathFolders(const QString& path, bool ownerFix, int firstLevel);
    // After an administrator run: gives the file, or every volume of a split archive, back to the
    // real user.
    static void setNormalOwnerToFiles(const QString& path, bool admin);
    // The volume files of an archive path ("<path without cnt extension>.aaa", ...).
    static QStringList archiveVolumePaths(const QString& path);

    static QString systemTarPath() { return QStringLiteral("/usr/bin/tar"); }
    static QString splitPath() { return QStringLiteral("/usr/bin/split"); }
    static QString opensslPath() { return QStringLiteral("/usr/bin/openssl"); }
    static QString stdbufPath() { return QStringLiteral("/usr/bin/stdbuf"); }

private:
    void setFilterBit4Selected(quint32 bit, bool on);
    template <typename F>
    void forEachSelected(F f);
    void finishProject(CBackup* project);
    bool isQueued(const CBackup* project) const;
    void markWaiting(CBackup* project);
    // Queues, in list order, the projects that are due and not queued yet (building mode), and
    // starts processing; the number queued. With none the mode stays as it was.
    int queueDueProjects(const std::function<bool(CBackup*)>& isDue);
    // A project that leaves the list leaves the queue and the burn list too.
    void forgetProcessing(CBackup* project);

    int m_processingMode = cbpmIdle;
    // Each request keeps its own operation: neither a later start nor a mount or schedule check
    // changes what a waiting project is to do. The mode is the operation of the request that runs.
    QList<ProcessingRequest> m_processingList;
    // A start lets events run (a catalogue is read, a question asked) before its step counts as
    // running: a tick meanwhile starts nothing else.
    bool m_startingNext = false;
    QList<CBackup*> m_burnList;
    CBackupProcessController* m_controller = nullptr;
    CBackupProcessController* m_defaultController = nullptr;

    void readPreferences(const QVariantMap& prefs);
    void mergePreferencesInto(QVariantMap* prefs) const;
    // Moves an unreadable preferences file aside and tells the user; the new path, or empty.
    QString setAsideUnreadablePrefs(const QString& path, const QString& reason);
    QVFullLogFile& fullLog() const { return m_ownFullLog ? *m_ownFullLog : QVFullLogFile::shared(); }

    QString m_lastPrefVersionID;
    qint64 m_generalPreferencesScheme = 0;
    QString m_appFullPath;
    QString m_tarTool;
    QByteArray m_appVersion;
    QVAgentState m_agentState;
    // Null for the global container.
    std::unique_ptr<QVFullLogFile> m_ownFullLog;
    qint64 m_logDetailsLevel = 1;
    bool m_resolveBundlesAsDir = true;
    qint64 m_captureExcludePatternRule = 0;
    bool m_combineExcludePattern = true;
    bool m_viewFilesAsAdmin = false;
    std::atomic<bool> m_adminInfoSaveToKeychain{false};
    bool m_hideCloneWarning = false;
    bool m_onlyErrorSendToSysNotification = false;
    QString m_lastSetAsidePrefsPath;
    std::vector<std::unique_ptr<CBackup>> m_backups;
    CBackup* m_firstSelected = nullptr;

    mutable QMutex m_pathLock;

    static std::atomic<qint64> m_keepLogFilesCount;
    static std::atomic<bool> m_bUseCustomTmpFolder;
};

// The global container's "AdminInfoSaveToKeychain", and switching it off.
bool isAdminInfoSaveToKeychain();
void clearAdminInfoSaveToKeychain();
