#pragma once
// One archive project of the tar engine: its settings (destination, method, compression, size
// limit, encryption, filters, schedule, mount trigger), its catalogue of sources (it is the
// container of the top-level items), the list of archives it has built, and the state of a run.
// Every project has a runner, made with it, that drives its tool pipelines.
#include "CBArchivePath.h"
#include "CBackupItemsContainer.h"
#include "CBackupRunnerLink.h"

#include "ILocation.h"

#include "platform/FileLock.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Backup methods.
enum CBBackupMethod : quint32 {
    bmFull = 0,
    bmIncremental = 1,
    bmVersions = 2,
};

// Filter bits of a project.
enum CBFilterBits : quint32 {
    cbfExcludeInvisible = 1,
    cbfExcludeFinderData = 2,
    cbfExcludeApplications = 4,
    cbfExcludeAliases = 8,
    cbfExcludeByPattern = 16,
};

// Load levels of a project.
enum CBLoadLevel : quint32 {
    cbllNew = 0,
    cbllTopLevel = 1,
    cbllFull = 2,
};

inline constexpr quint32 cnsCatalogueFormatVersion = 22;

// A new UUID text (upper case, with hyphens).
QString generateUUID();

class CBackupProcessController;

class CBackup : public CBackupItemsContainer {
public:
    explicit CBackup(const QString& name);
    ~CBackup() override;

    // Makes every new project's runner; null goes back to the plain link (tests, no pipeline).
    using RunnerFactory = std::function<std::shared_ptr<CBackupRunnerLink>(CBackup*)>;
    static void setRunnerFactory(RunnerFactory factory);
    CBackupRunnerLink& runner() const { return *m_runner; }

    // The time zone of archive names and of the schedule; an invalid zone (the default) is the
    // system's.
    static void setTimeZone(const QTimeZone& zone);
    static QTimeZone timeZone();

    // ---- Identity
    QString getUUID() const { return m_uuid; }
    void setUUID(const QString& uuid);
    QColor getColor() const { return m_color; }
    void setColor(const QColor& color);
    QString getName() const { return m_name; }
    // Marks changed when the name differs (case-insensitive); a project without a file name gets
    // "<name>_<UUID>", made safe as a file name.
    void setName(const QString& name);
    void setDisplayName(const QString& name);
    QString getFileName() const { return m_fileName; }
    void setFileName(const QString& fileName);
    QString getDeviceName() const { return m_deviceName; }
    bool operator==(const CBackup& other) const;
    bool operator!=(const CBackup& other) const { return !(*this == other); }

    // ---- Destination
    ILocation& location() const { return *m_location; }
    // The destination itself, for the windows that wait for or set it up.
    ILocationPtr sharedLocation() const { return m_location; }
    void setLocation(const ILocation* location, bool copyPath);
    QString destPath() const { return m_destPath; }
    void setDestPath(const QString& path) { m_destPath = path; }
    QString getDestPath(bool verify = false) const;
    // The project's archive folder: the destination path joined with the file name (empty without a
    // destination); with create a missing one is made.
    QString getAbsolutePathName(bool verify = false, bool create = false) const;
    qint32 getLocationDeviceType() const { return m_location->getDeviceType(); }
    bool isLocationDeviceCDRWType() const;
    bool isLocationDeviceCDRW_KILNAR_Type() const { return getLocationDeviceType() == 5; }
    bool isNeedToProcessOnMount(const QString& mountPoint);

    // ---- Settings
    quint32 backupMethod() const { return m_backupMethod; }
    // A different method resets the items' archive marks.
    void setBackupMethod(quint32 method);
    bool useCompression() const { return m_useCompression; }
    void setUseCompression(bool on) { markChangedIf(on != m_useCompression), m_useCompression = on; }
    quint64 archiveSizeLimit() const { return m_archiveSizeLimit; }
    void setArchiveSizeLimit(quint64 limit) { markChangedIf(limit != m_archiveSizeLimit), m_archiveSizeLimit = limit; }
    quint32 encryptionMethod() const { return m_encryptionMethod; }
    void setEncryptionMethod(quint32 method) { markChangedIf(method != m_encryptionMethod), m_encryptionMethod = method; }
    quint32 filterBits() const { return m_filterBits; }
    void setFilterBits(quint32 bits) { markChangedIf(bits != m_filterBits), m_filterBits = bits; }
    QString excludePattern() const { return m_excludePattern; }
    void setExcludePattern(const QString& pattern);
    QByteArray passwordDigest() const { return m_passwordDigest; }
    void setPasswordDigest(const QByteArray& digest);
    bool isPasswordInKeychain() const { return m_passwordInKeychain; }
    void setPasswordInKeychain(bool on) { markChangedIf(on != m_passwordInKeychain), m_passwordInKeychain = on; }
    bool useAdminRights() const { return m_useAdminRights; }
    void setUseAdminRights(bool on) { markChangedIf(on != m_useAdminRights), m_useAdminRights = on; }
    bool isAutomountDestination() const { return m_automountDestination; }
    void setAutomountDestination(bool on) { markChangedIf(on != m_automountDestination), m_automountDestination = on; }

    // ---- Schedule
    struct Schedule {
        bool use = false;
        quint32 intervalType = 2; // CBSchedIntervalType, weekly
        quint16 hour = 18;
        quint16 minute = 30;
        quint16 weekDays = 31; // Monday to Friday
        quint16 monthDay = 1;
        quint16 everyMinutes = 0;
        bool operator==(const Schedule&) const = default;
    };
    const Schedule& schedule() const { return m_schedule; }
    void setSchedule(const Schedule& schedule);
    bool isProcessOnMount() const { return m_processOnMount; }
    void setProcessOnMount(bool on) { markChangedIf(on != m_processOnMount), m_processOnMount = on; }
    bool isStartLate() const { return m_startLate; }
    void setStartLate(bool on) { markChangedIf(on != m_startLate), m_startLate = on; }
    bool lastBuildFailed() const { return m_lastBuildFailed; }
    void setLastBuildFailed(bool failed) { m_lastBuildFailed = failed; }
    QDateTime getNextProcessDate() const { return m_nextProcessDate; }
    void setNextProcessDate(const QDateTime& date) { m_nextProcessDate = date; }
    QDateTime lastBuiltDate() const { return m_lastBuiltDate; }
    void setLastBuiltDate(const QDateTime& date);
    // Due now? A project without a next date gets one. Without the start-late flag a date more than
    // ten minutes past is moved on instead.
    bool isTimeToBackup(const QDateTime& now);

    // ---- Sources
    // A top-level item for the path, refreshed from disk (not recursive); null when refused.
    CBackupItem* addItemFromDisk(const QString& path);

    // ---- Run state
    void setInProcess(bool on, int operation) { m_runner->setInProcess(on, operation); }
    bool isInProcess() const { return m_runner->isInProcess(); }
    bool isSelected() const { return m_selected; }
    void setSelection(bool on) { m_selected = on; }
    bool isProcessingBySchedule() const { return m_processingBySchedule; }
    void setProcessingBySchedule(bool on) { m_processingBySchedule = on; }
    QString filesFrom() const { return m_filesFrom; }
    void setFilesFrom(const QString& path);
    QString excludeFrom() const { return m_excludeFrom; }
    QString rsrcForkFolder() const { return m_rsrcForkFolder; }
    void setRsrcForkFolder(const QString& path);
    QString folderForRestore() const { return m_folderForRestore; }
    void setFolderForRestore(const QString& path) { m_folderForRestore = path; }
    void addTmpFile(const QString& path);
    QStringList tmpFiles() const { return m_tmpFiles; }
    // Removes the listed temporary files from disk and forgets them.
    void deleteTmpFiles();
    bool m_restoreRunFlag = false;
    // End-of-run bits (ProcessStatus) and warnings of the current build.
    quint8 runStatus() const { return m_runStatus; }
    void setRunStatus(quint8 status) { m_runStatus = status; }
    quint64 warningCount() const { return m_warningCount; }
    // A source of the build is missing: a warning of the run.
    void noteSourceMissing();

    // ---- Changes of the item tree
    // Brackets a change of the item tree (items added, replaced or dropped): the runner hears
    // treeWillChange before it and treeDidChange after it, so that views let go of the rows that
    // could go while an event pass runs in between. Nested brackets count as one; an inner one
    // that replaces top-level items is told even inside one that keeps them.
    class TreeChange {
    public:
        TreeChange(CBackup& project, bool topLevelStays);
        ~TreeChange();
        TreeChange(const TreeChange&) = delete;
        TreeChange& operator=(const TreeChange&) = delete;

    private:
        CBackup& m_project;
        bool m_keptTopLevel;
    };
    bool isTreeChanging() const { return m_treeChangeDepth > 0; }
    // Top-level items may be replaced or dropped now.
    bool isTopLevelChanging() const { return m_treeChangeDepth > 0 && !m_treeChangeKeepsTop; }

    // ---- Change marks and loading
    bool isChanged() const { return m_changed; }
    void setChanged(bool on) { m_changed = on; }
    bool isContentChanged() const { return m_contentChanged; }
    void setContentChanged(bool on) { m_contentChanged = on; }
    quint32 loadLevel() const { return m_loadLevel; }
    // A catalogue that could not be read in full: the project builds, restores and saves nothing until
    // it loads whole again; its files stay as they are. The text names the file and the damage.
    bool isCatalogueDamaged() const { return !m_catalogueDamage.isEmpty(); }
    const QString& catalogueDamage() const { return m_catalogueDamage; }
    // Tells the project's run lines why a damaged project does not run; YES when it is damaged.
    bool refuseDamagedCatalogue();
    // The list's entry for the catalogue at the path, which cannot be read whole: nothing read of its
    // files is used (so nothing of them is run or written), the name and UUID come from a file name
    // of ours ("<name>_<UUID>", else the whole name), and nothing is marked changed.
    static std::unique_ptr<CBackup> damagedCatalogueEntry(const QString& path, const QString& damage);
    void setLoadLevel(quint32 level) { m_loadLevel = level; }
    quint32 catalogueVersion() const { return m_catalogueVersion; }
    void setCatalogueVersion(quint32 version) { m_catalogueVersion = version; }
    bool isOldFormat() const { return m_oldFormat; }
    void setOldFormat(bool on) { m_oldFormat = on; }
    QString cataloguePath() const { return m_cataloguePath; }
    void setCataloguePath(const QString& path) { m_cataloguePath = path; }

    // ---- Archive list (oldest first; the position is the archive index)
    const std::vector<CBArchivePath>& archives() const { return m_archives; }
    int getNextArchiveIndex() const { return int(m_archives.size()); }
    int getArchCount() const { return getNextArchiveIndex(); }
    int addArchPath(const CBArchivePath& entry);
    void addArchName(const QString& name);
    // Full archives are added and then the older full archive goes (retention); incremental and
    // version archives are added; anything else is ignored.
    void addArchNameWithPattern(const QString& name);
    // Adds the archives found in the archive folder, oldest first, deleting nothing. Split volumes
    // ("<name>.aaa", ...) are listed once, as "<name>.cnt<n>". Only regular files whose names parse
    // as archives of a known method are taken.
    void fillArchivesArrayFromTargetFolder();
    void removeArchNameByIndex(int index);
    void removeAllArchNames();
    void deleteOldFullArchives();
    static void deleteFilesWithPrefix(const QString& folder, const QString& prefix);
    void removeLastBackupArchive();
    int getArchIndexByDate(const QDateTime& date) const;
    QString selectedArchive() const { return m_selectedArchiveName; }
    void setSelectedArchive(const QString& name);
    int selectedArchiveIndex() const { return m_selectedArchiveIndex; }
    void setSelectedArchiveIndex(int index);
    int firstArchiveOfSelectedRun() const { return m_firstArchOfSelectedRun; }
    int findIndexOfFirstSomeTypeArch();
    // Whether a whole restore trusts the catalogue's history: on, an archive restores the items the
    // history puts into it; off, it is asked for every item of the catalogue. Set again each time
    // the restore sheet opens; never saved.
    bool useHistoryData() const { return m_useHistoryData; }
    void setUseHistoryData(bool on) { m_useHistoryData = on; }

    // ---- Archive files a build left behind
    // Removes the files of the project's archive folder that are named as this project's archives
    // (split volumes too) and that its archive list does not name: what a build of a program that
    // was killed left, which its tools may even have finished. Each removal is told in the log.
    // Only plain files go, never a link or a folder, and nothing while the catalogue is damaged,
    // while a build of the project runs here, or while a build in another program holds the
    // project's build lock. The number of files removed.
    int removeUnlistedArchives();
    // The running build's tools run in this process group: its record names it.
    void noteBuildToolsGroup(pid_t group);
    // The lock a build holds from before its tools start until its archive is listed (a file beside
    // the catalogue in the Backups folder; never handed to the tools, so it goes with the program).
    QString buildLockPath() const { return backupsCataloguePath("lock"); }
    // The names of the archives that builds of this project began to write and whose end has not
    // listed them yet, one a line: what a killed program's build left is found by it, and only that.
    QString buildRecordPath() const { return backupsCataloguePath("building"); }

    // ---- Archive names
    // The name for a new archive built now (the clock), in the project's time zone; never one whose
    // stem the archive list or the archive folder already has. Empty for an unknown method.
    QString getNewArchiveName() const;

    // ---- Catalogue files
    // The project block and, where the mode and version call for it, the top-level items.
    void serialize(CUDArch& arch, bool topLevelOnly) override;
    // Reads both catalogue files in full (load level 2), or only the settings and top-level sources
    // (level 1). A file that is not ours, of a version above ours, or damaged anywhere is refused:
    // false, and the reason goes to the runner.
    bool load(const QString& path, bool openedFromFile);
    bool loadTopContentLevel(const QString& path, bool openedFromFile);
    // Writes both files into the Backups folder; the content mark (save) or the changed mark
    // (saveProperties) is cleared only when the file that holds it was written.
    bool save();
    bool saveProperties();
    // Writes the item catalogue at path and the project header beside it ("bih"). Each file
    // replaces the old one only once completely written and synced: a failure (a full disk too)
    // leaves the old file as it was. A project read to its top level only writes the header alone:
    // its catalogue on disk keeps every item. True when the header file was written.
    bool saveTo(const QString& path, bool quiet);
    // Whether the last saveTo wrote the item catalogue.
    bool lastSaveWroteCatalogue() const { return m_lastSaveWroteCatalogue; }
    // Empties the tree and reads the catalogue of the Backups folder again.
    bool reload();
    // Removes the "bifx" twin of the project's catalogue in the Backups folder.
    void delSameAltFormatBif();
    // Deletes the project's catalogue files in the Backups folder (never a catalogue elsewhere that
    // it was opened from) and its keychain item.
    void close();
    // Removes the keychain item of the project's password (account: the project's UUID).
    void deleteKeychain();
    // Item catalogue path in the Backups folder; empty without a file name.
    QString backupsCataloguePath(const char* extension = "bif") const;

    // Where the project's password item is looked up and removed (tests install a fake).
    class PasswordStore {
    public:
        virtual ~PasswordStore() = default;
        virtual bool exists(const QString& name, const QString& kind, const QString& account) = 0;
        virtual bool remove(const QString& name, const QString& kind, const QString& account) = 0;
    };
    // Not owned; null goes back to the keychain.
    static void setPasswordStore(PasswordStore* store);

    // Progress of long walks: the format ("%lu" for the count) and the count.
    void setRefreshProcessText(const QString& text)
    {
        m_progressText = text;
        m_progressCount = 0;
    }
    void countProgress();
    void resetProgressCount() { m_progressCount = 0; }
    const QString& progressText() const { return m_progressText; }
    quint64 progressCount() const { return m_progressCount; }

    // ---- Duplicate
    // A copy named "<name>-copy" (then "-copy1", "-copy2", ... while isNameTaken says so), with a new
    // UUID and file name, the settings, the schedule (switched off), the runner's exclude path list
    // and the top-level sources that still exist. Not copied: password digest, mount trigger,
    // automount, start-late flag, archive list and history. Sources that are gone are reported
    // through the runner. The caller adds the copy to its container and saves it.
    std::unique_ptr<CBackup> duplicateProject(const std::function<bool(const QString& name)>& isNameTaken) const;

    // The end of a tool step (from the runner) or of the project's processing (from the container):
    // with stopTool the runner stops its tools first; the count of running steps goes down (never
    // below 0); the temporary files go when deleteTmp. What a finished build or restore records is
    // decided from the archive path, the operation and the status bits (value) of the step.
    void stopTar(bool deleteTmp, bool stopTool, const QString& archivePath, int operation, quint8 value, bool flag);

    // Shared by every project: tar pipelines now running.
    static int m_nTarRunning;
    // How many builds and restores are being started now (inside build() or restoreBegining(), a
    // question or rights window of theirs included): at a quit the shutdown waits for them.
    static int startsUnderWay();

    // ---- Build
    // The build run: destination made ready (mounted when it may be), item tree refreshed, file
    // list written and the pipeline tar | openssl | split handed to the runner. The number of
    // names listed when a pipeline started, else 0.
    int build(bool unused = true);
    // The archive folder joined with a new archive name; empty without an archive folder.
    QString getAbsoluteNewArchiveName(bool createFolder);
    // The tree refresh of a build, with the run state "file-list work" around it.
    void refreshFromDisk(CBackup* project, bool recursive, bool onlyIncluded, bool forgetArchiveMark) override;
    // One of the work-error texts as status text, the argument filled in.
    void workMessage(int index, const QString& text = QString());
    void sendTextInfo(const QString& text);
    // The volume size (thousands of bytes) for split: the size limit less the catalogue's share.
    static quint64 splitVolumeSize(quint64 sizeLimit, quint64 overhead);
    // Why a build with administrator rights got none: for a run nobody could answer (the launcher
    // started the program) it names the preference that keeps the password for such runs.
    static QString noAdminRightsReason();
    // The end of a build's pipeline: finds the archive, burns it for disc destinations, records
    // it with its item history and saves the catalogue, or records nothing at all when the build
    // failed; unmounts what the build mounted and reports. Always true.
    bool postBuildProcessing(CBackupProcessController* controller, const QString& archivePath, quint8 status,
                             bool discard);
    // Records a finished archive (one file, or a split set named "<...>.cnt<n>"); its index, or -1.
    int addArchNameWithCompletedBackup(const QString& path);
    // When the list of the running build was taken: the items' new last-backup date.
    QDateTime listTakenDate() const { return m_listTakenDate; }

    // ---- Destination mounting
    // Mounts the destination's share or partition (and attaches its disk image) for a run when
    // automount is not 0 and the project may; true when this call mounted it.
    bool _doMount(signed char automount);
    bool doMount() { return _doMount(0); }
    // Unmounts what a run mounted (marked with flag 2); the volume unmount's answer, else false.
    bool doAutoUnmount();

    // Questions of an attended build about its destination. Without them the safe answer is given:
    // the build ends as terminated.
    // The wait dialog: 1 mounted or OK, 0 cancelled, -1 timed out.
    using DestinationWaiter = std::function<int(CBackup* project)>;
    // The folder choice: true when a folder was chosen (and set on the destination).
    using DestinationChooser = std::function<bool(CBackup* project)>;
    static void setDestinationPrompts(DestinationWaiter waiter, DestinationChooser chooser);

    // ---- Restore (CBackupRestore.cpp)
    // Restores the selected archive, or for an incremental one the chain from its full archive on
    // (unless fromSelectedArchive), into targetFolder (empty: the places the items came from). The
    // arguments are tar member arguments ("-C" and a folder switch the folder for the members that
    // follow); none restores the whole archive. The number of archives started; 0 when none was.
    int restoreBegining(const QString& targetFolder, const std::optional<QStringList>& arguments,
                        bool fromSelectedArchive);
    // One restore step for the archive at archiveIndex: its member lists are written and its
    // pipeline handed to the runner (started now, or queued). chainFlags: 0 a single archive, 1 an
    // archive of a chain, 3 its last. The number of members listed; -1 when the step could not be
    // started; 0 without a runner or with a negative index. Without arguments the members are the
    // catalogue's items: with history data those the history puts into this archive, else all.
    int restore(int archiveIndex, const QString& targetFolder, const std::optional<QStringList>& arguments,
                quint8 chainFlags, unsigned int stepIndex, bool startNow);
    // The end of one restore step: its result line; false when it failed (or the application is
    // closing).
    bool postRestoreProcessing(const QString& archivePath, quint8 status);
    bool onflyTarLogProcessing() const { return true; }
    static bool isArchiveFileLongPath(const QString& name);
    static bool isArchiveFileIncremental(const QString& name);
    // The tar stage of a restore step: extraction with every name read verbatim (a NUL-ended list,
    // no unquoting, no wildcards), each group's folder as a "-C" argument and its list after it.
    // archiveFile: the archive's path for a tar that reads it itself, "-" for one fed by a pipe.
    struct RestoreGroup {
        QString folder;
        QString itemList; // names extracted alone (a folder without what is below it)
        QString treeList; // names extracted with everything below them
    };
    // After a restore that ran with administrator rights: the restore folder, when it is the real
    // user's own, goes back to them with everything in it; no link is followed.
    void handRestoreFolderToUser();
    // The catalogue's item for a member name of one of this project's archives (a long-path
    // archive's members are absolute paths, others are relative to their source's folder); null
    // when none.
    const CBackupItem* catalogueItemOfMember(const QString& member, bool longPath) const;
    bool catalogueHoldsMember(const QString& member, bool longPath) const;
    // Whether the archive holds the item as a folder: by the history's mark, or by what it holds
    // below the item.
    static bool isHeldAsFolder(const CBackupItem& item, quint16 archiveIndex);
    // The first archive, up to bound, whose history marks an item as put in as a folder, or -1:
    // from it on every archive records its items' kinds, also one that holds no folder.
    int firstArchiveRecordingKinds(int bound) const;
    // Whether the catalogue's item of member is a file that archive archiveIndex holds once, under a
    // name not asked for before (asked gathers the names).
    bool isFileHeldOnce(const CBackupItem* item, const QString& member, bool longPath, quint16 archiveIndex,
                        QSet<QString>& asked) const;
    // tar's extraction of the groups' lists from the archive (standard input for "-"). endsAtLastMember:
    // every name of the lists is one member of the archive, so tar stops reading once it has them all.
    static QStringList restoreTarArguments(const QString& tarTool, bool compressed, const QString& archiveFile,
                                           const QList<RestoreGroup>& groups, bool endsAtLastMember = false);
    // Writes the members as one NUL-ended name after another into a new file of our private
    // temporary folder; the file's path, or empty when it could not be written in full.
    static QString writeRestoreMemberList(const QList<QByteArray>& members);

protected:
    CBackup* itemsProject() override { return this; }

private:
    // Counts a start under way for as long as it lives.
    struct StartUnderWay {
        StartUnderWay();
        ~StartUnderWay();
        StartUnderWay(const StartUnderWay&) = delete;
        StartUnderWay& operator=(const StartUnderWay&) = delete;
    };
    // The end of a build that held the project's lock: its archive is listed or gone, so the record
    // of it goes (what an earlier build's tools may still write stays named), then the lock.
    void releaseBuildLock();
    // The record of a running build: its archive's name, beside what an earlier build's tools may
    // still write.
    bool writeBuildRecord(const QString& archiveName, QString* error);
    bool loadFrom(const QString& path, bool openedFromFile, bool topLevelOnly);
    void serializeRecord(CUDArch& arch);
    void markChangedIf(bool differs)
    {
        if (differs)
            m_changed = true;
    }
    void computeNextProcessDate(const QDateTime& now);
    // Archive names in the list and in the archive folder whose stem is taken.
    bool isArchiveStemTaken(const QString& stem) const;

    std::shared_ptr<CBackupRunnerLink> m_runner;
    quint8 m_runStatus = 0;
    quint64 m_warningCount = 0;
    QString m_name;
    QString m_fileName;
    QString m_deviceName;
    QString m_destPath;
    quint32 m_loadLevel = cbllNew;
    QString m_catalogueDamage;
    std::shared_ptr<ILocation> m_location;
    QByteArray m_passwordDigest = QByteArray(16, '\0');
    quint32 m_backupMethod = bmVersions;
    bool m_useCompression = true;
    quint64 m_archiveSizeLimit = 0;
    quint32 m_encryptionMethod = 0;
    quint32 m_filterBits = 0;
    QString m_excludePattern;
    Schedule m_schedule;
    bool m_processOnMount = false;
    bool m_lastBuildFailed = false;
    bool m_useAdminRights = true;
    bool m_automountDestination = false;
    QDateTime m_nextProcessDate;
    QDateTime m_lastBuiltDate;
    quint32 m_catalogueVersion = cnsCatalogueFormatVersion;
    bool m_processingBySchedule = false;
    std::vector<CBArchivePath> m_archives;
    QString m_selectedArchiveName;
    int m_selectedArchiveIndex = -1;
    int m_firstArchOfSelectedRun = 0;
    bool m_useHistoryData = true;
    bool m_selected = false;
    bool m_contentChanged = true;
    bool m_changed = true;
    QString m_cataloguePath;
    QString m_filesFrom;
    QString m_excludeFrom;
    QString m_rsrcForkFolder;
    QString m_folderForRestore;
    QStringList m_tmpFiles;
    bool m_passwordInKeychain = false;
    QString m_uuid;
    bool m_oldFormat = false;
    QColor m_color;
    bool m_startLate = true;
    QString m_progressText;
    quint64 m_progressCount = 0;
    bool m_lastSaveWroteCatalogue = false;
    QDateTime m_listTakenDate;
    bool m_bdiAttachedForRun = false;
    // A pipeline that build() started runs: its end is the build's end.
    bool m_buildPipelineRunning = false;
    // Held by a build from before its tools start until its end has listed the archive.
    platform::FileLock m_buildLock;
    // The lines of the build record that this build found still needed (an earlier build's
    // archives whose tools may still write): they stay in the record after it.
    QByteArray m_inheritedBuildRecord;
    QByteArray m_buildRecord;
    // Stems of the files left behind that this program removed: a tool of the killed program may
    // still write volumes under them, so no new archive takes one.
    QSet<QString> m_leftBehindStems;
    int m_treeChangeDepth = 0;
    bool m_treeChangeKeepsTop = true;
};
