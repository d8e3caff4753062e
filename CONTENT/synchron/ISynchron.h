#pragma once
// One synchronisation project (two folders kept alike, first to second, second to first, or both
// ways) or one clone project (a source volume copied to a destination volume): its two locations,
// kind, direction, copy options, filters, exclude path list, schedule, triggers and the state of its
// current run. The container owns every project and stores each as one dictionary of its kind's list
// file.
//
// The class lives in several files by duty: ISynchron.cpp (the model: construction, accessors,
// defaults, duplication), ISynchronDict.cpp (the stored form), ISynchronPasses.cpp (passes,
// readiness, schedule and mount triggers), ISynchronRunState.cpp (run state, progress, status text
// and the message filter), ISynchronExcludes.cpp (the exclude path list and its rsync rule file) and
// ISynchronMounting.cpp (what a run mounts and unmounts), ISynchronAnalysis.cpp (the analysis of
// source and destination) and ISynchronAnalysisTables.cpp (its decision tables).
//
// Main thread, except the message filter and the status text, which reader threads of a run use too.
#include "AnalyzeFacts.h"
#include "IProject.h"
#include "SynchronNewerEntries.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <mutex>

class IBackup3VolumeTable;
class ISynchronContainer;

// Keys of the project dictionary that the backup projects do not share.
inline constexpr const char* cnsSynFirstLocation = "FirstLocation";
inline constexpr const char* cnsSynSecondLocation = "SecondLocation";
inline constexpr const char* cnsSynFirstFolder = "FirstFolder";
inline constexpr const char* cnsSynSecondFolder = "SecondFolder";
inline constexpr const char* cnsSynDirection = "Direction";
inline constexpr const char* cnsSynUSBAutomountForProcess = "USBAutomountForProcess";
inline constexpr const char* cnsSynCloneWarnDialog = "CloneWarnDialog";
inline constexpr const char* cnsSynSynchronizeType = "SynchronizeType";
inline constexpr const char* cnsSynSnapshots = "Snapshots";
// Key of the location dictionary that the backup projects do not store.
inline constexpr const char* cnsSynGroupVolumeUUID = "GroupVolumeUUID";

// Kinds of project.
inline constexpr qint32 kSyncTypeSynchron = 0;
inline constexpr qint32 kSyncTypeClone = 1;

// Directions.
inline constexpr qint32 kSyncDirectionFirstToSecond = 0;
inline constexpr qint32 kSyncDirectionSecondToFirst = 1;
inline constexpr qint32 kSyncDirectionBoth = 2;

// Bits of the copy options.
inline constexpr quint64 kSyncOptionDelete = 4;
inline constexpr quint64 kSyncOptionConsiderModDate = 8;
// Bits of the exclude filters.
inline constexpr quint64 kSyncExcludeInvisible = 1;
inline constexpr quint64 kSyncExcludeFinderData = 2;
inline constexpr quint64 kSyncExcludeApplications = 4;
inline constexpr quint64 kSyncExcludeAliases = 8;
inline constexpr quint64 kSyncExcludeByPattern = 16;

// In-state codes.
inline constexpr qint32 kSyncOperationIdle = 0;
inline constexpr qint32 kSyncOperationQueued = 6;
inline constexpr qint32 kSyncOperationSynchron = 7;
inline constexpr qint32 kSyncOperationClone = 10;
inline constexpr qint32 kSyncOperationAnalyze = 11;

// Main button states.
inline constexpr qint32 kSyncButtonNotReady = 0;
inline constexpr qint32 kSyncButtonReady = 1;
inline constexpr qint32 kSyncButtonRunning = 2;

// Kinds of the last change told to the pane.
inline constexpr qint32 kSyncChangeRunState = 1;
inline constexpr qint32 kSyncChangeButton = 2;
inline constexpr qint32 kSyncChangeSelection = 3;
inline constexpr qint32 kSyncChangeProgress = 4;
inline constexpr qint32 kSyncChangeParameters = 5;

// The status text keeps at most this many bytes of UTF-8.
inline constexpr qsizetype kSyncStatusTextMaxBytes = 2046;

// Layout version of the project dictionaries in the synchronisation list file last read; 0 until
// one is read (the oldest layout).
qint32 syncPropertyScheme();
void setSyncPropertyScheme(qint32 scheme);

class ISynchron : public IProject {
    Q_OBJECT
public:
    explicit ISynchron(QObject* parent = nullptr);
    ~ISynchron() override;

    // ---- Construction and copies
    // Back to the defaults; name, kind, bootable flag and exclude path list stay.
    void setToDefault();
    // A copy of the container's current kind under a unique "-copy" name; none without a name or
    // when the container made no project.
    ISynchron* duplicateProject();
    // The shared container; none once the application has begun to quit.
    ISynchronContainer* synchronContainer() const;

    // ---- Identity
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    QByteArray utf8Name() const override { return m_name.toUtf8(); }
    QByteArray utf8StringCode() const override { return processingCodeString().toUtf8(); }
    QColor getColor() const { return m_color; }
    void setColor(const QColor& color);
    bool modified() const { return m_bModified; }
    void setModified(bool modified);

    // ---- Locations and folders
    ILocationPtr firstLocation() const { return m_firstLocation; }
    ILocationPtr secondLocation() const { return m_secondLocation; }
    // Both tell the container of a parameter change. A clone's new destination on another volume
    // switches the start warning on again.
    void setFirstLocation(const ILocationPtr& location);
    void setSecondLocation(const ILocationPtr& location);
    ILocationPtr firstNoActiveLocation() const { return m_firstNoActiveLocation; }
    void setFirstNoActiveLocation(const ILocationPtr& location) { m_firstNoActiveLocation = location; }
    ILocationPtr secondNoActiveLocation() const { return m_secondNoActiveLocation; }
    void setSecondNoActiveLocation(const ILocationPtr& location) { m_secondNoActiveLocation = location; }
    // The location's content path without verification; none without a location.
    QString firstFolder() const;
    QString secondFolder() const;
    // Sets the side up from the path (the image's own path for the mount point of one of our images).
    void setFirstFolder(const QString& path);
    void setSecondFolder(const QString& path);
    ILocationPtr BDIFirstLocation() const { return _BDIFirstLocation; }
    void setBDIFirstLocation(const ILocationPtr& location) { _BDIFirstLocation = location; }
    ILocationPtr BDISecondLocation() const { return _BDISecondLocation; }
    void setBDISecondLocation(const ILocationPtr& location) { _BDISecondLocation = location; }

    // ---- Kind, direction, options
    qint32 synchronType() const override { return m_syncType; }
    // The copy is a tree the user uses: what a run without rights would record in user attributes
    // (a symbolic link kept as a small file, on Linux) is nothing the user can read back.
    bool isFakeSuperKeptForPass(qint64) const override { return false; }
    // Sets the card type to the opposite value as well.
    void setSynchronType(qint32 type);
    qint32 direction() const { return m_direction; }
    // Both ways switches the delete option off and the modification-date option on.
    void setDirection(qint32 direction);
    quint64 options() const { return m_options; }
    bool isOptionDelete() const override { return (m_options & kSyncOptionDelete) != 0; }
    void setOptionDelete(bool on) { setOptionBit(kSyncOptionDelete, on); }
    bool isOptionConsiderModDate() const override { return (m_options & kSyncOptionConsiderModDate) != 0; }
    void setOptionConsiderModDate(bool on) { setOptionBit(kSyncOptionConsiderModDate, on); }

    // ---- Filters
    quint64 excludeSwitches() const { return m_exclude; }
    bool isExcludeInvisible() const { return (m_exclude & kSyncExcludeInvisible) != 0; }
    void setExcludeInvisible(bool on) { setExcludeBit(kSyncExcludeInvisible, on); }
    bool isExcludeFinderData() const { return (m_exclude & kSyncExcludeFinderData) != 0; }
    void setExcludeFinderData(bool on) { setExcludeBit(kSyncExcludeFinderData, on); }
    bool isExcludeApplications() const { return (m_exclude & kSyncExcludeApplications) != 0; }
    void setExcludeApplications(bool on) { setExcludeBit(kSyncExcludeApplications, on); }
    bool isExcludeAliases() const override { return (m_exclude & kSyncExcludeAliases) != 0; }
    void setExcludeAliases(bool on) { setExcludeBit(kSyncExcludeAliases, on); }
    bool isExcludeByPattern() const { return (m_exclude & kSyncExcludeByPattern) != 0; }
    void setExcludeByPattern(bool on) { setExcludeBit(kSyncExcludeByPattern, on); }
    QString getExcludePattern() const { return m_nsExcludePattern; }
    void setExcludePattern(const QString& pattern);

    // ---- Dates, schedule and triggers
    QDateTime lastSyncDate() const { return m_lastSyncDate; }
    void setLastSyncDate(const QDateTime& date);
    QDateTime getNextProcessDate() const { return m_nextProcessDate; }
    void setNextProcessDate(const QDateTime& date);
    bool isScheduled() const { return m_bScheduled; }
    void setScheduled(bool scheduled);
    qint32 getScheduleIntervalType() const { return m_ScheduleIntervalType; }
    void setScheduleIntervalType(qint32 type);
    qint32 getScheduleTimeHH() const { return m_nScheduleTimeHH; }
    void setScheduleTimeHH(qint16 hour);
    qint32 getScheduleTimeMM() const { return m_nScheduleTimeMM; }
    void setScheduleTimeMM(qint16 minute);
    void setScheduleTimeHHMM(qint16 hour, qint16 minute);
    qint32 getScheduleTimeInterval() const { return m_nScheduleTimeInterval; }
    void setScheduleTimeInterval(qint16 minutes);
    qint32 getScheduleWeekDay() const { return m_nScheduleWeekDay; }
    void setScheduleWeekDay(qint16 mask);
    qint32 getScheduleMonthDay() const { return m_nScheduleMonthDay; }
    void setScheduleMonthDay(qint16 day);
    bool isProcessOnMount() const { return _processOnMount; }
    void setProcessOnMount(bool onMount);
    bool isUSBAutomountForProcess() const { return _USBAutomountForProcess; }
    void setUSBAutomountForProcess(bool on);
    bool isLastProcessFailed() const { return _lastProcessFailed; }
    void setLastProcessFailed(bool failed);
    // YES only for a clone project whose flag is on.
    bool isStartCloningWarnDialog() const { return m_syncType == kSyncTypeClone && _startCloningWarnDialog; }
    void setStartCloningWarnDialog(bool on);
    bool isBootable() const { return m_bootable; }
    void setBootable(bool bootable) { m_bootable = bootable; }
    bool isPostProcess() const { return _needPostProcess; }
    void setPostProcess(bool on) { _needPostProcess = on; }
    bool isInProcessList() const { return m_inProcessList; }
    QString lastSelectedPath() const { return _lastSelectedPath; }
    void setLastSelectedPath(const QString& path) { _lastSelectedPath = path; }
    // Also sets the automount switch of both locations.
    void setFullAutomount(bool fullAutomount) override;

    // ---- Passes, readiness, triggers (ISynchronPasses.cpp)
    ILocationPtr sourceLocationForPass(qint64 pass) const override;
    ILocationPtr destLocationForPass(qint64 pass) const override;
    QString sourcePathForPass(qint64 pass) const override;
    QString destPathForPass(qint64 pass) const override;
    bool isReadyForInterface() const;
    bool isFirstFolderEnabled() const;
    bool isSecondFolderEnabled() const;
    // The schedule test at the date (the four numbers are not used).
    bool isTimeToSynchronizeDateMonthDayWeekDayHHMM(const QDateTime& date, qint64 = 0, qint64 = 0, qint64 = 0,
                                                     qint64 = 0);
    bool isTimeToSynchronizeDate(const QDateTime& date) { return isTimeToSynchronizeDateMonthDayWeekDayHHMM(date); }
    bool isNeedToProcessOnMount(const QString& mountPath);
    bool isSynchronProcessOnMountEnabled();
    bool isSourceDoubleVolumeSystemForPass(qint64 pass) const override;
    bool isDoubleVolumeClone() const;
    void validateProcessFlags();
    // YES for every clone project; a synchronisation project's stored flag.
    bool isUseAdminPrivilegesForPass(qint64 pass) const override;
    bool storedUseAdminPrivileges() const { return _useAdminPrivileges; }
    // The second location becomes the volume of that device (not for a disk-image location).
    void ITCorrectDestinationDevice(const QString& bsdName);
    // The volume table refreshed when a device is not found; the shared one unless another is set
    // (tests); nullptr goes back to it.
    static void setVolumeTable(IBackup3VolumeTable* table);
    static IBackup3VolumeTable& volumeTable();

    // ---- Run state and progress (ISynchronRunState.cpp)
    bool isInState(qint32 operation) const { return m_currentOperation == operation; }
    qint32 currentOperation() const { return m_currentOperation; }
    void setInState(qint32 operation);
    void setInProcessOperation(bool inProcess, qint32 operation);
    bool isInProcess() const;
    qint32 mainButtonState();
    qint32 storedButtonState() const { return m_buttonState; }
    void setMainButtonState(qint32 state);
    // The container's current project of its current kind is this one.
    bool isSelected() const;
    // The container shows this project's kind and it is marked selected.
    bool isCurrent() const;
    bool selectedMark() const { return m_selected; }
    void setSelected(bool selected);
    qint32 lastStateChange() const { return m_lastStateChange; }
    void registerExternalChange(qint32 kind);
    bool isProcessingBySchedule() const { return _processingBySchedule; }
    void setProcessingBySchedule(bool bySchedule) { _processingBySchedule = bySchedule; }
    // The empty text when none is set.
    QString processingCodeString() const;
    void setProcessingCodeString(const QString& code);
    void setFullSize(double units);
    double fullNumberOfUnits() const { return m_fullNumberOfUnits; }
    double processedUnits() const { return m_processedUnits; }
    double indicatorPosition() const { return m_indicatorPosition; }
    // The position when it lies between 0 and 100, otherwise -1.
    double indicatorPositionForGlobal() const;
    // Clamped to 0..100.
    void setIndicatorPosition(double position);
    // Never moves backwards (except to or from 0); not clamped.
    void setIndicatorPositionShowNow(double position, bool showNow);
    // From a reader thread: handed to the main thread.
    void ITSetIndicatorPosition(double position);
    void setIndicatorPositionInZero();

    // ---- Status text and messages (ISynchronRunState.cpp); any thread
    QString lastStatusString() const;
    void setLastStatusString(const QString& text);
    void setUTF8StatusString(const QByteArray& text);
    // The message filter of the project's runs: drops the noise, keeps the status line, passes log
    // lines on to the message router.
    void processMessageOptionsSender(const QString& message, qint64 options, QObject* sender) override;
    // The same for a UTF-8 byte string (options with moUTF8Text).
    void processMessageBytesOptionsSender(const QByteArray& message, qint64 options, QObject* sender);
    void sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender);
    void printStartStatisticToLog();

    // ---- Exclude path list (ISynchronExcludes.cpp)
    QStringList excludePathList() const { return m_excludePathList; }
    QStringList excludePathListArray() const { return m_excludePathList; }
    void setExcludePathList(const QStringList& list) { m_excludePathList = list; }
    void addPathToExcludePathList(const QString& path);
    void removePathFromExcludePathList(const QString& path);
    // Removes every entry that is the path itself or lies below it.
    void removePathesFromExcludePathListWithPrefix(const QString& prefix);
    bool isPathInExcludePathList(const QString& path) const;
    bool isPathChildInExcludePathList(const QString& path) const;
    qint64 excludePathCount() const { return m_excludePathList.size(); }
    QString excludePathAtIndex(qint64 index) const { return m_excludePathList.value(index); }
    // Drops the entries that exist on neither side (nothing while a side is not available).
    void validateExcludePathList();
    // The entries stay at the end of a run.
    void cleanEaxcludePathList() {}
    // The rules of the list: each "- " and a path anchored at the top of the transfer (the
    // synchronised folder's content, or the clone source's), wildcard characters escaped only in
    // names that hold one.
    RsyncExcludeRules::Rules customExcludeRules() const;
    // The rules of a synchronisation's filter switches, matched by name at any depth: the file
    // managers' auxiliary files, and applications (bundles, launchers and AppImages). None for a clone.
    QStringList filterExcludeRules() const;
    // The exclude arguments of a synchronisation's runs that no rule file holds: hidden entries
    // ("--exclude=.*") and each piece of the user's pattern ("|" or a line break between pieces,
    // white space in front of a piece dropped). Every run and every analysis pass gets them.
    QStringList switchExcludeArguments() const;
    // Writes the rule file into a new private temporary file, which becomes the custom exclude file;
    // YES when at least one rule was written. Rules that cannot be a line of a file come in
    // customExcludesArguments() instead, for the command line.
    // A pass of a two-way run also leaves out the entries kept for it (pass -1: the first pass).
    bool saveCustomExcludesIntoTmpFileForPass(qint64 pass) override;
    // What each pass of the two-way run under way leaves alone, because the side it writes holds the
    // newer entry there (the run controller sets it before the first pass; not stored).
    void setPassKeptEntries(const synchronnewer::Kept& kept) { _passKept = kept; }
    const synchronnewer::Kept& passKeptEntries() const { return _passKept; }
    qint32 systemExcludeListType() const override { return m_syncType == kSyncTypeClone ? 2 : 1; }

    // ---- Mounting (ISynchronMounting.cpp)
    bool doAutomount();
    bool doMount() { return doMountForRun(false); }
    bool doMountForRun(bool forRun);
    bool doAutoUnmount();
    // Mount switch of a run: full automount or the USB-automount flag.
    bool isAutomountSwitchOn() const { return isFullAutomount() || _USBAutomountForProcess; }
    // Disk images attached for the run (the mark of the first and second side).
    bool isBDIMountedForRun(bool second) const { return _BDIMountedForRun[second ? 1 : 0]; }

    // ---- Analysis of source and destination (ISynchronAnalysis.cpp, ISynchronAnalysisTables.cpp)
    // Examines both sides and this machine and sets the card's ready and analytic flags (and, for a
    // clone, its analyse info). NO while the application is closing.
    bool analyzeGeneralCondition() override;
    // Gathers the facts into the working card's analysis and runs the tables; answers the facts.
    AnalyzeFacts RZC_analyze(AnalyzeResult& result);
    void RZC_dataPrint();
    // The tables: the working card's preparation and the dispatch to the steps below.
    static void RZC_decide(const AnalyzeFacts& facts, IProcessCard& wCard, AnalyzeResult& result);
    // YES when the shared clone checks decided the outcome.
    static bool RZC_analyzeCLONE_COMMON_FLSLAutoMountSystem(const AnalyzeFacts& facts, IProcessCard& wCard,
                                                            AnalyzeResult& result);
    static void RZC_analyzeSYNC_FLSLAutoMountSystem(const AnalyzeFacts& facts, IProcessCard& wCard);
    static void RZC_analyzeCLONE_INTEL_FLSLAutoMountSystem(const AnalyzeFacts& facts, IProcessCard& wCard,
                                                           AnalyzeResult& result);
    static void RZC_analyzeCLONE_ARM_FLSLAutoMountSystem(const AnalyzeFacts& facts, IProcessCard& wCard,
                                                         AnalyzeResult& result);
    static bool RZC_analyzeCLONE_INTEL_CatalinaFLSL(const AnalyzeFacts& facts, IProcessCard& wCard, AnalyzeResult& result);
    static bool RZC_analyzeCLONE_INTEL_BigSurFLSL(const AnalyzeFacts& facts, IProcessCard& wCard, AnalyzeResult& result);
    static bool RZC_analyzeCLONE_INTEL_MontereyFLSL(const AnalyzeFacts& facts, IProcessCard& wCard, AnalyzeResult& result);
    static bool RZC_analyzeCLONE_ARM_universal_FLSL(const AnalyzeFacts& facts, IProcessCard& wCard, AnalyzeResult& result);
    // Writes the result into the card's analyse info, with the defaults for what no step set;
    // spaceShort: the source's used space reaches the destination's space for the clone.
    static void storeCloneAnalyzeResult(IProcessCard& card, const AnalyzeResult& result, bool spaceShort);
    // The machine's processor (uname): YES for aarch64.
    static bool isProcessorARM();

    // ---- Stored form (ISynchronDict.cpp)
    void saveToDict(QVariantMap& dict) const override;
    // YES when "Name" held a string. The kind changes only to a kind the dictionary names (scheme 1
    // and later); the container gives a project the kind of its list first.
    bool loadFromDict(const QVariantMap& dict) override;
    static QVariantMap dictFromLocation(const ILocation* location);
    // A label colour as the older system archived it (RGB or grey); invalid when it does not decode.
    static QColor colorFromArchivedData(const QByteArray& data);
    static ILocationPtr locationFromDict(const QVariantMap& dict);
    // The fields an entry of that layout is read from, and the kinds they are read as.
    static QList<ProjectDictValues::Field> storedFields(qint32 scheme);

private:
    void markModifiedIf(bool changed)
    {
        if (changed)
            m_bModified = true;
    }
    void setOptionBit(quint64 bit, bool on);
    void setExcludeBit(quint64 bit, bool on);
    void tellContainerStatus(qint32 kind);
    void setFolder(bool second, const QString& path);
    QString sideLabel(bool second) const;
    bool mountSide(bool second, bool forRun);
    void unmountSide(bool second);
    void collectDockProgress();
    void storeStatusText(const QByteArray& text);
    QByteArray statusTextBytes() const;
    // message: the text as a string, or null when only text holds it (decoded when a log needs it).
    void filterMessage(const QByteArray& text, bool hasText, const QString* message, qint64 options, QObject* sender);

    QString m_name;
    QString m_fileName;
    ILocationPtr m_firstLocation;
    ILocationPtr m_secondLocation;
    ILocationPtr m_firstNoActiveLocation;
    ILocationPtr m_secondNoActiveLocation;
    qint32 m_syncType = kSyncTypeSynchron;
    qint32 m_direction = kSyncDirectionFirstToSecond;
    quint64 m_options = 0;
    bool _startCloningWarnDialog = true;
    QDateTime m_lastSyncDate;
    quint64 m_exclude = 0;
    QString m_nsExcludePattern;
    bool m_bScheduled = false;
    qint32 m_ScheduleIntervalType = 2;
    qint16 m_nScheduleTimeHH = 18;
    qint16 m_nScheduleTimeMM = 30;
    qint16 m_nScheduleTimeInterval = 0;
    qint16 m_nScheduleWeekDay = 31;
    qint16 m_nScheduleMonthDay = 1;
    bool _processOnMount = false;
    bool _lastProcessFailed = false;
    QColor m_color;
    bool m_bModified = true;
    bool m_inProcessList = false;
    QDateTime m_nextProcessDate;
    bool m_bootable = true;
    bool _needPostProcess = false;
    double m_processedUnits = 0;
    double m_fullNumberOfUnits = 0;
    bool m_selected = false;
    bool m_inProcess = false;
    double m_indicatorPosition = 0;
    // Reader threads set it through the message filter while the pane reads it.
    mutable std::mutex _textInfoLock;
    QByteArray _textInfo;
    qint32 m_buttonState = kSyncButtonNotReady;
    qint32 m_lastStateChange = 0;
    qint32 m_currentOperation = kSyncOperationIdle;
    QStringList m_excludePathList;
    synchronnewer::Kept _passKept;
    bool _processingBySchedule = false;
    QString _processingCodeString;
    bool _USBAutomountForProcess = false;
    QString _lastSelectedPath;
    ILocationPtr _BDIFirstLocation;
    ILocationPtr _BDISecondLocation;
    bool _BDIMountedForRun[2] = {false, false};
};
