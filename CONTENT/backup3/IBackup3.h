#pragma once
// One backup project: what is copied (source locations, filters, the exclude-path list), where to
// (the destination location, the project backup folder on it, optionally a disk image that holds
// it), when (schedule, run on mount), how old versions are removed, and the state of its run. The
// project list owns every project; the run queue, the run engine, the backup pane, the properties
// dialog and the restore sheet read and change them.
//
// Destination layout, from the top:
//   <destination>/<project backup folder>/            (or the attached image's content folder)
//       qv3info.plist
//       QV3ProcessTemporaryFolder/<name>.wrp<tag>/     while a run copies
//       b3_<yyyy-MM-dd_HH-mm-ss>/<name>.wrp<tag>/      one per completed run
// Each source gets its own wrapper folder; rsync is given the source folder without a final "/", so
// the source itself lies inside its wrapper folder.
//
// The class lives in several files by duty: IBackup3.cpp (the model: identity, state, schedule,
// messages), IBackup3Passes.cpp (exclude rules and the folders of each pass and restore),
// IBackup3Dict.cpp (the stored form), IBackup3Mounting.cpp and IBackup3DiskImageWork.cpp.
//
// Main thread only; no locks.
#include "IBackup3DiskImage.h"
#include "IDiskImageBackup.h"
#include "IProject.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class IBackup3Container;
class IPasswordInputDialog;

// Keys of the project dictionary.
inline constexpr const char* cnsB3Name = "Name";
inline constexpr const char* cnsB3FileName = "FileName";
inline constexpr const char* cnsB3TagForSrcLocations = "TagForSrcLocations";
inline constexpr const char* cnsB3LastDate = "LastDate";
inline constexpr const char* cnsB3NextDate = "NextDate";
inline constexpr const char* cnsB3LastFolder = "LastFolder";
inline constexpr const char* cnsB3Destination = "Destination";
inline constexpr const char* cnsB3ProjectBackupFolder = "ProjectBackupFolder";
inline constexpr const char* cnsB3NewForDestLocation = "NewForDestLocation";
inline constexpr const char* cnsB3Sources = "Sources";
inline constexpr const char* cnsB3ProjectUUID = "ProjectUUID";
inline constexpr const char* cnsB3Options = "Options";
inline constexpr const char* cnsB3Color = "Color";
inline constexpr const char* cnsB3Filters = "Filters";
inline constexpr const char* cnsB3ExcludePathList = "ExcludePathList";
inline constexpr const char* cnsB3Schedule = "Schedule";
inline constexpr const char* cnsB3LastProcessFailed = "LastProcessFailed";
inline constexpr const char* cnsB3UseAdminPrivileges = "UseAdminPrivileges";
inline constexpr const char* cnsB3Backup3Type = "Backup3Type";
inline constexpr const char* cnsB3BackupCuttingNumber = "BackupCuttingNumber";
inline constexpr const char* cnsB3BackupCuttingCountItem = "BackupCuttingCountItem";
inline constexpr const char* cnsB3BackupCuttingType = "BackupCuttingType";
inline constexpr const char* cnsB3BackupDiskImage = "BackupDiskImage";
inline constexpr const char* cnsB3UseDiskImage = "UseDiskImage";
inline constexpr const char* cnsB3DiskImagePasswordInKeychain = "DiskImagePasswordInKeychain";
inline constexpr const char* cnsB3DiskImageMaxSizeType = "DiskImageMaxSizeType";
inline constexpr const char* cnsB3DiskImageMaxSizeCustomValue = "DiskImageMaxSizeCustomValue";
// Keys of "Filters".
inline constexpr const char* cnsB3ExcludeInvisible = "ExcludeInvisible";
inline constexpr const char* cnsB3ExcludeFinderData = "ExcludeFinderData";
inline constexpr const char* cnsB3ExcludeApplications = "ExcludeApplications";
inline constexpr const char* cnsB3ExcludeAliases = "ExcludeAliases";
inline constexpr const char* cnsB3ExcludeByPattern = "ExcludeByPattern";
inline constexpr const char* cnsB3IncludeByPattern = "IncludeByPattern";
inline constexpr const char* cnsB3ExcludeExtAttrs = "ExcludeExtAttrs";
inline constexpr const char* cnsB3ExcludePattern = "ExcludePattern";
inline constexpr const char* cnsB3IncludePattern = "IncludePattern";
// Keys of "Schedule".
inline constexpr const char* cnsB3UseScheduled = "UseScheduled";
inline constexpr const char* cnsB3ScheduleIntervalType = "ScheduleIntervalType";
inline constexpr const char* cnsB3TimeHH = "TimeHH";
inline constexpr const char* cnsB3TimeMM = "TimeMM";
inline constexpr const char* cnsB3WeekDay = "WeekDay";
inline constexpr const char* cnsB3MonthDay = "MonthDay";
inline constexpr const char* cnsB3TimeInterval = "TimeInterval";
inline constexpr const char* cnsB3ProcessOnMount = "ProcessOnMount";

// Names on the destination.
inline constexpr const char* cnsQV3InfoFileName = "qv3info.plist";
inline constexpr const char* cnsQV3ProcessTemporaryFolder = "QV3ProcessTemporaryFolder";
inline constexpr const char* cnsB3VersionFolderPrefix = "b3";

// Bits of the run options.
inline constexpr quint64 kB3OptionDelete = 4;
inline constexpr quint64 kB3OptionConsiderModDate = 8;
// Bits of the filter switches.
inline constexpr quint64 kB3ExcludeInvisible = 1;
inline constexpr quint64 kB3ExcludeFinderData = 2;
inline constexpr quint64 kB3ExcludeApplications = 4;
inline constexpr quint64 kB3ExcludeAliases = 8;
inline constexpr quint64 kB3ExcludeByPattern = 16;
inline constexpr quint64 kB3IncludeByPattern = 64;

// Destination kinds.
inline constexpr qint32 kB3TargetFolder = 0;
inline constexpr qint32 kB3TargetDiskImage = 1;
inline constexpr qint32 kB3TargetEncryptedDiskImage = 2;

// Status-change codes of a project.
inline constexpr qint32 kB3StateChangeRunState = 1;
inline constexpr qint32 kB3StateChangeButton = 2;
inline constexpr qint32 kB3StateChangeSelection = 3;
inline constexpr qint32 kB3StateChangeProgress = 4;
inline constexpr qint32 kB3StateChangeOutside = 5;

// Run states.
inline constexpr qint32 kB3OperationIdle = 0;
inline constexpr qint32 kB3OperationPreparing = 1;
inline constexpr qint32 kB3OperationRestore = 2;
inline constexpr qint32 kB3OperationQueued = 6;
inline constexpr qint32 kB3OperationRunning = 12;

// Main button states.
inline constexpr qint32 kB3ButtonNotReady = 0;
inline constexpr qint32 kB3ButtonReady = 1;
inline constexpr qint32 kB3ButtonRunning = 2;

// The status text keeps at most this many bytes of UTF-8.
inline constexpr qsizetype kB3StatusTextMaxBytes = 2046;

// Last outcome of disk-image work (kBDIState... codes); kBDIWorkingStateNewCustomSize carries a new
// custom maximum size instead.
struct BDIWorkingState {
    qint32 code = 0;
    double data = 0;
    bool operator==(const BDIWorkingState&) const = default;
};

// One item of a restore request (one pass).
struct IBackup3RestoreItem {
    QString archivePath;                    // full path of the item inside a version folder; empty when missing
    ILocationPtr srcLocation;               // the source it was backed up from; null when missing
    bool isFolder = false;
    std::optional<qint64> itemLevelNumber;  // folder steps up to its top-level item; only for chosen items
};

// Where a run writes its project backup folder (see chooseProjectBackupFolderInRoot).
struct ProjectFolderChoice {
    QString folderName;   // one path component
    QString path;         // root joined with folderName
    bool exists = false;  // a folder stands there already
    bool blocked = false; // something that is not a folder stands where the project folder belongs
    QString report;       // what to tell the user when blocked
};

class IBackup3 : public IProject, public IDiskImageBackup {
    Q_OBJECT
public:
    explicit IBackup3(QObject* parent = nullptr);
    ~IBackup3() override;

    // ---- Identity and appearance
    QString name() const { return _name; }
    void setName(const QString& name);
    QString fileName() const { return _fileName; }
    void setFileName(const QString& fileName);
    QString UUID() const { return _UUID; }
    void setUUID(const QString& uuid);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    // The label colour of a new project: grey 154/255, opaque.
    static QColor defaultColor();
    // The shared project list; none once the application has begun to close.
    IBackup3Container* backup3Container() const;
    bool isCurrent() const { return _selected; }
    // Whether the list's current project is this one.
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    QByteArray utf8Name() const override { return _name.toUtf8(); }
    QByteArray utf8StringCode() const override { return _processingCodeString.toUtf8(); }

    // ---- Sources and destination
    QList<ILocationPtr> srcLocations() const { return _srcLocations; }
    void setSrcLocations(const QList<ILocationPtr>& locations) { _srcLocations = locations; }
    // NO for none and for a source equal to one already there; else it gets the next tag.
    bool addSrcLocation(const ILocationPtr& location);
    bool deleteSrcLocationByIndex(qint64 index);
    bool isReady() const { return !_srcLocations.isEmpty(); }
    bool isReadyForInterface() const { return isReady(); }
    ILocationPtr destLocation() const { return _destLocation; }
    // Replaces the destination and reports an outside change (code 5) to the list in every case.
    void setDestLocation(const ILocationPtr& location);
    ILocationPtr destNoActiveLocation() const { return _destNoActiveLocation; }
    void setDestNoActiveLocation(const ILocationPtr& location) { _destNoActiveLocation = location; }
    // The stored folder name, or the project name when none is stored.
    QString projectBackupFolder() const;
    QString storedProjectBackupFolder() const { return _projectBackupFolder; }
    void setProjectBackupFolder(const QString& folder);
    bool isTargetChanged() const { return _targetChanged; }
    void setTargetChanged(bool changed) { _targetChanged = changed; }
    ILocationPtr sourceLocationForPass(qint64 pass) const override;
    ILocationPtr destLocationForPass(qint64 pass) const override;
    // The destination is a native volume of the system (ext4, xfs, btrfs) or a macOS one.
    bool isMacDest() const;
    bool isSourceDoubleVolumeSystemForPass(qint64 pass) const override;
    // Removable USB locations: the given one (none: the destination) and every such source.
    qint64 removableLocationCountWithExtDest(const ILocationPtr& location);
    QList<ILocationPtr> removableLocationList();

    // ---- Options and run flags
    quint64 options() const { return _options; }
    bool isOptionDelete() const override { return (_options & kB3OptionDelete) != 0; }
    void setOptionDelete(bool on) { setOptionBit(kB3OptionDelete, on); }
    bool isOptionConsiderModDate() const override { return (_options & kB3OptionConsiderModDate) != 0; }
    void setOptionConsiderModDate(bool on) { setOptionBit(kB3OptionConsiderModDate, on); }
    bool isLastProcessFailed() const { return _lastProcessFailed; }
    void setLastProcessFailed(bool failed);
    bool isProcessingBySchedule() const { return _processingBySchedule; }
    void setProcessingBySchedule(bool bySchedule) { _processingBySchedule = bySchedule; }
    bool isProcessOnMount() const { return _processOnMount; }
    void setProcessOnMount(bool onMount);
    bool isBootable() const { return _bootable; }
    void setBootable(bool bootable) { _bootable = bootable; }
    qint32 backup3Type() const { return _backup3Type; }
    void setBackup3Type(qint32 type) { _backup3Type = type; }
    bool modified() const { return _bModified; }
    void setModified(bool modified);
    // The full number of progress units; clears the processed units and the progress position.
    void setFullSize(double units);
    double fullNumberOfUnits() const { return _fullNumberOfUnits; }
    double processedUnits() const { return _processedUnits; }
    double indicatorPosition() const { return _indicatorPosition; }
    bool isInProcessList() const { return _inProcessList; }

    // ---- Run state: 0 idle, 1 the engine prepares a run, 2 a restore is chosen or starting, 6 waiting in
    // the queue, 12 a pass is running. Every change is told to the project list.
    qint32 currentOperation() const { return _currentOperation; }
    bool isInState(qint32 operation) const { return _currentOperation == operation; }
    void setInState(qint32 operation);
    void setInProcessOperation(bool inProcess, qint32 operation);
    bool isInProcess() const { return _inProcess; }
    qint32 lastStateChange() const { return _lastStateChange; }
    // Code 5 recomputes the main button unless it shows a run; the list is told.
    void registerExternalChange(qint32 code);

    // ---- Main button: 0 not ready (no sources), 1 ready, 2 running
    qint32 mainButtonState();
    void setMainButtonState(qint32 state);

    // ---- Progress (0 to 100; it only moves forward, except from 0)
    void setIndicatorPosition(double position);
    // With showNow the pane redraws its indicator instead of being told of a change.
    void setIndicatorPositionShowNow(double position, bool showNow);
    void setIndicatorPositionInZero();
    // The position, or -1 outside 0 to 100.
    double indicatorPositionForGlobal() const;

    // ---- Status text (at most kB3StatusTextMaxBytes bytes of UTF-8)
    QString lastStatusString() const { return QString::fromUtf8(_textInfo); }
    // None or empty clears it.
    void setUTF8StatusString(const QByteArray& text);
    void setLastStatusString(const QString& text);
    QString processingCodeString() const { return _processingCodeString; }
    void setProcessingCodeString(const QString& text) { _processingCodeString = text; }

    // ---- Messages and log lines
    // The project's message sink: rsync's per-file progress lines are dropped; the status line takes
    // the text (option 32); the log window and full log (64, 128) go on to the message router.
    void processMessageOptionsSender(const QString& message, qint64 options, QObject* sender) override;
    // The older status-and-log call: tpStatus stores the status text; the pane gets the rest.
    void sendTextInfoTypeTargetSender(const QString& text, qint64 type, quint32 target, QObject* sender);
    // A work-error message of the table, filled with the texts when the first is given.
    void workMessageStrInfo(int index, const QString& info);
    void workMessage2StrInfoStrInfo2(int index, const QString& info, const QString& info2);
    // The start lines of a run in the full log: who started it, each source, the destination.
    void printStartStatisticToLog();

    // ---- Schedule
    bool isScheduled() const { return _bScheduled; }
    void setScheduled(bool scheduled);
    qint32 getScheduleIntervalType() const { return _ScheduleIntervalType; }
    void setScheduleIntervalType(qint32 type);
    qint16 getScheduleTimeHH() const { return _nScheduleTimeHH; }
    void setScheduleTimeHH(qint16 hour);
    qint16 getScheduleTimeMM() const { return _nScheduleTimeMM; }
    void setScheduleTimeMM(qint16 minute);
    void setScheduleTimeHHMM(qint16 hour, qint16 minute);
    qint16 getScheduleTimeInterval() const { return _nScheduleTimeInterval; }
    void setScheduleTimeInterval(qint16 minutes);
    qint16 getScheduleWeekDay() const { return _nScheduleWeekDay; }
    void setScheduleWeekDay(qint16 mask);
    qint16 getScheduleMonthDay() const { return _nScheduleMonthDay; }
    void setScheduleMonthDay(qint16 day);
    QDateTime getNextProcessDate() const { return _nextProcessDate; }
    void setNextProcessDate(const QDateTime& date);
    // The schedule test at the date (the current time of the caller's clock).
    bool isTimeToProcessDate(const QDateTime& date);
    // Whether the project runs because the volume at the path has just been mounted.
    bool isNeedToProcessOnMount(const QString& mountedPath);
    // The same for the volume UUID of a volume that has just been mounted.
    bool isNeedToProcessOnMountVolumeUUID(const QString& mountedUUID);

    // ---- Last run
    QDateTime lastProcessDate() const { return _lastProcessDate; }
    void setLastProcessDate(const QDateTime& date);
    QString lastProcessFolder() const { return _lastProcessFolder; }
    void setLastProcessFolder(const QString& folder);
    void clearLastProcessData();

    // ---- Removal of old versions: 0 none, 1 older than the count of units, 2 keep the newest count
    qint32 backupCuttingType() const { return _cuttingType; }
    void setBackupCuttingType(qint32 type) { _cuttingType = type; }
    qint64 backupCuttingCount() const { return _cuttingCount; }
    void setBackupCuttingCount(qint64 count) { _cuttingCount = count; }
    // 1 days, 2 weeks, 3 months.
    qint32 backupCuttingCountItem() const { return _cuttingCountItem; }
    void setBackupCuttingCountItem(qint32 unit) { _cuttingCountItem = unit; }

    // ---- Disk image
    qint32 backupTargetType() const { return _backupTargetType; }
    void setBackupTargetType(qint32 type);
    bool useBDI() const override { return _backupTargetType != kB3TargetFolder; }
    bool useEncryptedBDI() const { return _backupTargetType == kB3TargetEncryptedDiskImage; }
    std::shared_ptr<IBackup3DiskImage> getBDI() const { return _BDI; }
    void setBDI(std::shared_ptr<IBackup3DiskImage> image);
    // The project writes into its image and that image is attached now.
    bool isBDICurrentlyActivated() const;
    bool isBDIPasswordInKeychain() const { return _BDIPasswordInKeychain; }
    void setBDIPasswordInKeychain(bool inKeychain) { _BDIPasswordInKeychain = inKeychain; }
    BDIWorkingState BDIlastWorkingState() const { return _BDILastWorkingState; }
    // Code 8 stores its data as the custom maximum size and keeps the working state.
    void setBDILastWorkingState(const BDIWorkingState& state);
    qint32 DIMaxSizeType() const { return _DIMaxSizeType; }
    void setDIMaxSizeType(qint32 type) { _DIMaxSizeType = type; }
    double DIMaxSizeCustomValue() const { return _DIMaxSizeCustomValue; }
    void setDIMaxSizeCustomValue(double gigabytes) { _DIMaxSizeCustomValue = gigabytes; }
    ILocationPtr originalBDILocation() const { return _originalBDILocation; }
    void setOriginalBDILocation(const ILocationPtr& location) { _originalBDILocation = location; }
    // Deletes the project's password item from the keychain when it holds one.
    bool removeKeychain();
    // Attaches the image for the run (a new image object first when the project has none and no
    // restore is asked): activateForWrite with YES for a backup, NO for a restore; NO without image.
    bool openBDI();
    // YES when there is no image or it is not attached; else the image's deactivate.
    bool closeBDI();
    // Replaces the keychain removal (tests); nullptr goes back to the keychain.
    static void setKeychainRemover(std::function<bool(const IBackup3&)> remover);

    // ---- Disk-image work (IBackup3DiskImageWork.cpp): what the image asks of its project, and the
    // project's dialogs for a full image or volume. Dialogs go through IBackup3DiskImagePrompter;
    // without one installed they answer NO.
    bool isUseAdminPrivilegesForPass(qint64 pass) const override { return IProject::isUseAdminPrivilegesForPass(pass); }
    void setBDILastWorkingState(qint32 code, double data) override;
    // The password dialog's creation window: the password (none when empty), the keychain choice and,
    // when asked, the size limit; YES when the user confirmed.
    bool getBackupDIMaxSizeByUserPasswordPasswordInKeychain(double* sizeInGB, QString* password,
                                                           bool* passwordInKeychain) override;
    QString resizeBDIWithPasswordNewSizeInGB(const QString& password, double sizeInGB) override;
    double getBDIMinSizeLimitInGBWithPassword(const QString& password) override;
    double getBDIMaxSizeLimitInGBWithPassword(const QString& password);
    void saveProjectList() override;
    // Lets the user choose a folder for the image; YES when the location was set up with it.
    bool chooseBDICopyingDestPathByUser(const ILocationPtr& location);
    // Null to accept the chosen paths, else the warning why not (too little free space).
    QString validatorBDICopySelect(const QStringList& paths) const;
    // Copies the image into the location's folder; a failed copy leaves nothing there.
    bool copyBDIToLocation(const ILocationPtr& location);
    // The new-target dialog: YES when the project has a new destination or a larger image.
    bool changeTargetForBDIbyUserCreationOnly(bool creationOnly);
    // Where the creation window's password dialog comes from (the shared one when none is given;
    // a source that answers nullptr stands for a dialog that cannot be had).
    static void setPasswordDialogSource(std::function<IPasswordInputDialog*()> source);

    // ---- Mounting and sources of a run
    // Location flags set for a run: ownership was on before the run; mounted for this run;
    // ownership switched on by this project.
    static constexpr quint64 kLocationFlagOwnersWereOn = 1;
    static constexpr quint64 kLocationFlagMountedForRun = 2;
    static constexpr quint64 kLocationFlagOwnersSwitchedOn = 4;
    // Mounts what the run may mount (the full-automount flag decides); YES when a source was mounted.
    bool doAutomount() { return doMountForRun(true); }
    // The properties dialog's mount button.
    bool doMount() { return doMountForRun(false); }
    bool doMountForRun(bool forRun);
    // Before a restore reads the destination: a share that is not mounted is mounted as a run mounts
    // it (only with full automount, marked so that the restore's end unmounts it). NO when a mount
    // was tried and failed.
    bool mountDestinationShareForRestore();
    // Unmounts what the run mounted; NO when the project has no sources.
    bool doAutoUnmount();
    // A source is a network volume given by URL; *notActive becomes YES when such a source is not active.
    bool isAnySourcesNetworkMounted(bool* notActive = nullptr) const;
    // Fills indexes with the passes to run (sources found and not excluded); a missing source adds
    // wesWarnings to *status. YES when at least one pass is to run.
    bool testSrcLocationsPreProcessStatus(QSet<qint64>* indexes, qint32* status);
    // File ownership on the destination volume, only when running as root; both answer YES.
    bool doOwnersEnablePepare();
    bool doOwnersEnableEnding();

    // ---- Restore request
    QList<IBackup3RestoreItem> restoreData() const { return _restoreData; }
    void setRestoreData(const QList<IBackup3RestoreItem>& data) { _restoreData = data; }
    QString restorePath() const { return _restorePath; }
    void setRestorePath(const QString& path) { _restorePath = path; }
    // The project backup folder the restore items were chosen from (the folder whose versions the
    // restore sheet showed). Unset, it is the project's own: the attached image's content, else the
    // destination's folder of the project. A restore copies nothing from outside its versions.
    QString restoreProjectFolder() const;
    void setRestoreProjectFolder(const QString& folder) { _restoreProjectFolder = folder; }
    bool needRestore() const override;
    // The run found whether its destination takes user extended attributes (a run without rights
    // records owners, modes and links there); until it looked, it does.
    bool isFakeSuperKeptForPass(qint64) const override { return _destKeepsUserAttributes; }
    void setDestKeepsUserAttributes(bool keeps) { _destKeepsUserAttributes = keeps; }
    // What a backup's destination keeps is what trying it showed (the hard-link test, an extended
    // attribute written and read back), whatever its file system is called; until a run tried it,
    // and for a restore's ends, the file systems answer.
    bool isHardLinksKeptForPass(qint64 pass) const override;
    bool isExtendedAttributesKeptForPass(qint64 pass) const override;
    void setDestKeepsHardLinksAndAttributes(bool hardLinks, bool attributes)
    {
        _destKeepsHardLinks = hardLinks;
        _destKeepsAttributes = attributes;
    }
    bool isRestoreSourceHoldingOwnersForPass(qint64 pass) const override;
    void setExternalRestoreFlag() { _externalRestore = true; }
    bool isExternalRestoreFlag() const { return _externalRestore; }

    // ---- Content-view memory
    QString lastSelectedPath() const { return _lastSelectedPath; }
    void setLastSelectedPath(const QString& path) { _lastSelectedPath = path; }
    qint64 lastSelectedBackup3Index() const { return _lastSelectedBackup3Index; }
    void setLastSelectedBackup3Index(qint64 index) { _lastSelectedBackup3Index = index; }
    QRectF lastSelectedRectangle() const { return _lastSelectedRectangle; }
    void setLastSelectedRectangle(const QRectF& rectangle) { _lastSelectedRectangle = rectangle; }

    // ---- Filters
    quint64 excludeSwitches() const { return _exclude; }
    bool isExcludeInvisible() const { return (_exclude & kB3ExcludeInvisible) != 0; }
    void setExcludeInvisible(bool on) { setExcludeBit(kB3ExcludeInvisible, on); }
    bool isExcludeFinderData() const { return (_exclude & kB3ExcludeFinderData) != 0; }
    void setExcludeFinderData(bool on) { setExcludeBit(kB3ExcludeFinderData, on); }
    bool isExcludeApplications() const { return (_exclude & kB3ExcludeApplications) != 0; }
    void setExcludeApplications(bool on) { setExcludeBit(kB3ExcludeApplications, on); }
    bool isExcludeAliases() const override { return (_exclude & kB3ExcludeAliases) != 0; }
    void setExcludeAliases(bool on) { setExcludeBit(kB3ExcludeAliases, on); }
    bool isExcludeByPattern() const { return (_exclude & kB3ExcludeByPattern) != 0; }
    void setExcludeByPattern(bool on) { setExcludeBit(kB3ExcludeByPattern, on); }
    bool isIncludeByPattern() const { return (_exclude & kB3IncludeByPattern) != 0; }
    void setIncludeByPattern(bool on) { setExcludeBit(kB3IncludeByPattern, on); }
    QString getExcludePattern() const { return _nsExcludePattern; }
    void setExcludePattern(const QString& pattern) { _nsExcludePattern = pattern; }
    QString getIncludePattern() const { return _nsIncludePattern; }
    void setIncludePattern(const QString& pattern) { _nsIncludePattern = pattern; }

    // ---- Exclude-path list (full paths the user unchecked)
    QStringList excludePathList() const { return _excludePathList; }
    QStringList excludePathListArray() const { return _excludePathList; }
    void setExcludePathList(const QStringList& paths) { _excludePathList = paths; }
    void addPathToExcludePathList(const QString& path);
    void removePathFromExcludePathList(const QString& path);
    // Removes the first entry that begins with the prefix, and every entry equal to it.
    void removePathesFromExcludePathListWithPrefix(const QString& prefix);
    bool isPathInExcludePathList(const QString& path) const;
    // Something below the path is excluded.
    bool isPathChildInExcludePathList(const QString& path) const;
    qint64 excludePathCount() const { return _excludePathList.size(); }
    QString excludePathAtIndex(qint64 index) const { return _excludePathList.value(index); }
    void validateExcludePathList() {}
    void printExcludePathList() const {}
    // Entries are kept at the end of a run even when their paths are missing: a source that is not
    // mounted at that moment must not lose its exclusions.
    void cleanEaxcludePathList() {}
    // Writes the rules of the pass into a new private temporary file, which becomes the custom exclude
    // file; YES when the pass has at least one rule. Rules that cannot be a line of a file (a name
    // with a line break) come in customExcludesArguments() instead, for the command line.
    bool saveCustomExcludesIntoTmpFileForPass(qint64 pass) override;
    qint32 systemExcludeListType() const override { return 4; }

    // ---- Project backup folder and passes
    // Full path of source p; none outside the sources.
    QString srcFolderPathForPass(qint64 pass) const;
    // The work folder; none without a stored project backup folder name.
    QString destFolderPath() const;
    // The work folder joined with the wrapper folder of source p.
    QString destFolderPathForPassWorkFolderPath(qint64 pass, const QString& workFolderPath) const;
    // "<name>.wrp<tag>" of a source: its last path component, its display name for "/", else "noName".
    static QString topLevelItemWrapperLocation(const ILocation& location);
    // The same with "/" named "ROOT".
    static QString topLevelItemWrapperNameTag(const QString& name, qint64 tag);
    // The wrapper folder of source p inside the last version; none without one.
    QString linkFolderPathForPass(qint64 pass) const;
    QString linkFolderPath() const;
    // "b3_<yyyy-MM-dd_HH-mm-ss>" of the date in local time.
    static QString generateNewArchiveFolder(const QDateTime& date);
    // The version folder name of the date that nothing in the project folder uses yet: the plain name,
    // else the name followed by "_2", "_3", ... (the hour that repeats when daylight saving ends).
    static QString generateFreeArchiveFolderInFolder(const QDateTime& date, const QString& projectFolder);
    // A version folder name of either form.
    static bool isArchiveFolderName(const QString& name);
    // The project's info file when its destination is there and the file belongs to this project.
    QString QV3InfoPath() const;
    // Whether the folder holds an info file of this project.
    bool isOwnProjectFolder(const QString& path) const;
    // The project backup folder of a run in the root: the file name's folder when it is a folder or
    // nothing is there. Where something else stands, the folder used last time is taken again when it
    // is still this project's, else a new numbered one; the choice is blocked and says so, and stays
    // the project's folder (setProjectBackupFolder) so the next run finds its versions again.
    ProjectFolderChoice chooseProjectBackupFolderInRoot(const QString& root) const;
    QString sourcePathForPass(qint64 pass) const override;
    QString destPathForPass(qint64 pass) const override;
    QString sourceFileSystemTypeForPass(qint64 pass) const override;
    QString destFileSystemTypeForPass(qint64 pass) const override;

    // ---- Restore passes
    QString restoreSrcFolderPathForPass(qint64 pass) const;
    // The folder the item is restored into; the sub-folders that the rule adds are created.
    QString restoreDestFolderPathForPass(qint64 pass) const;
    bool isNotUniqueRestoreFirstFolder(const QString& name) const;
    // What the restore request would put over files at its targets that changed after the version:
    // how many target files are newer than the version's, and whether every folder could be read.
    struct RestoreOverwrites {
        qint64 newerFiles = 0;
        bool complete = true;
    };
    RestoreOverwrites restoreNewerTargetFiles() const;

    // ---- Stored form
    void saveToDict(QVariantMap& dict) const override;
    // YES when "Name" held a string.
    bool loadFromDict(const QVariantMap& dict) override;
    // The fields an entry is read from, and the kinds they are read as.
    static QList<ProjectDictValues::Field> storedFields();
    static QVariantMap dictFromLocation(const ILocation& location);
    // A location, or none when it is broken and the volume table does not know it.
    static ILocationPtr locationFromDict(const QVariantMap& dict);
    QVariantList arrayFromSrcLocations() const;
    static QList<ILocationPtr> loadSrcLocationsFromArray(const QVariantList& array);
    // The stored colour form: "RGBA" and four 16-bit channels; an invalid colour for any other data.
    static QByteArray colorData(const QColor& color);
    static QColor colorFromData(const QByteArray& data);

    // ---- Whole project
    // Back to the defaults; name, file name, UUID, sources, exclude paths, removal settings and the
    // administrator flag stay.
    void setToDefault();
    // A copy in the list under a unique "-copy" name; none when the project has no name or no list.
    IBackup3* duplicateProject();
    quint64 sizeOfSources() const { return 0; }

private:
    // Mounts the destination share with the flags given; NO (and says why) when it cannot.
    bool mountDestinationShare(long extraFlags);
    void markModifiedIf(bool changed)
    {
        if (changed)
            _bModified = true;
    }
    void setOptionBit(quint64 bit, bool on);
    void setExcludeBit(quint64 bit, bool on);
    QString baseFolderPath() const;
    QString restoreDestFolderPath(qint64 pass, bool create) const;
    bool isNeedToProcessOnMountVolumeUUIDChecked(const QString& mountedUUID);

    QString _name;
    QString _fileName;
    ILocationPtr _destLocation;
    QString _projectBackupFolder;
    ILocationPtr _destNoActiveLocation;
    QList<ILocationPtr> _srcLocations;
    QDateTime _lastProcessDate;
    QString _lastProcessFolder;
    qint32 _backup3Type = -1;
    quint64 _options = 0;
    quint64 _exclude = 0;
    QString _nsExcludePattern;
    QString _nsIncludePattern;
    bool _bScheduled = false;
    qint32 _ScheduleIntervalType = 2;
    qint16 _nScheduleTimeHH = 18;
    qint16 _nScheduleTimeMM = 30;
    qint16 _nScheduleTimeInterval = 0;
    qint16 _nScheduleWeekDay = 31;
    qint16 _nScheduleMonthDay = 1;
    bool _processOnMount = false;
    QColor _color;
    bool _bModified = true;
    bool _inProcessList = false;
    QDateTime _nextProcessDate;
    bool _lastProcessFailed = false;
    bool _bootable = true;
    double _processedUnits = 0;
    double _fullNumberOfUnits = 0;
    bool _selected = false;
    bool _inProcess = false;
    double _indicatorPosition = 0;
    qint32 _buttonState = 0;
    qint32 _lastStateChange = 0;
    qint32 _currentOperation = 0;
    QStringList _excludePathList;
    QString _UUID;
    bool _targetChanged = true;
    qint64 _tagForLocations = 0;
    bool _processingBySchedule = false;
    QString _processingCodeString;
    QByteArray _textInfo;
    QList<IBackup3RestoreItem> _restoreData;
    QString _restorePath;
    QString _restoreProjectFolder;
    bool _externalRestore = false;
    ILocationPtr _originalBDILocation;
    qint64 _cuttingCount = 0;
    qint32 _cuttingCountItem = 0;
    qint32 _cuttingType = 0;
    QString _lastSelectedPath;
    qint64 _lastSelectedBackup3Index = 0;
    QRectF _lastSelectedRectangle;
    std::shared_ptr<IBackup3DiskImage> _BDI;
    // The stored image dictionary that no image object took (none is installed): written back as read.
    QVariantMap _BDIStoredDict;
    qint32 _backupTargetType = kB3TargetFolder;
    bool _BDIPasswordInKeychain = false;
    bool _destKeepsUserAttributes = true;
    std::optional<bool> _destKeepsHardLinks;
    std::optional<bool> _destKeepsAttributes;
    BDIWorkingState _BDILastWorkingState;
    qint32 _DIMaxSizeType = 0;
    double _DIMaxSizeCustomValue = 1.0;
};
