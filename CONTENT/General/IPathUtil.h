#pragma once
// Where things live: the real user's home, the workspace folder with its project lists, logs and
// preferences, the workspaces of earlier versions, temporary folders, the logs folder, places inside
// the application bundle, the mount point that holds a path, firm links, and whether a folder takes
// hard links. Also removal of files, the owner fix after administrator runs, the recent-folder slots
// of the open dialogs and the system exclude list of clone and synchronisation runs.
//
// MV_HOME, when set, stands in for the home folder of every folder below (tests).
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

// Names inside the workspace folder.
inline constexpr const char* cnsBackupProjectsFolder = "Backups";
inline constexpr const char* cnsSyncProjectsFolder = "Syncs";
inline constexpr const char* cnsCloneProjectsFolder = "Clones";
inline constexpr const char* cnsLogsFolder = "Logs";
inline constexpr const char* cnsQVPrefsFileName = "MainPrefs.plist";
inline constexpr const char* cnsQV2PrefsFileName = "QV2Prefs.plist"; // preferences of versions 1 to 3

// Marker of a recent-folder slot that holds no folder.
inline constexpr const char* recentFolderEnpty = "empty";

// The firm-link roots of the system volume, as data.
extern const char* const firmLinkList[];
inline constexpr int firmLinkCount = 18;

class IPathUtil {
    Q_DECLARE_TR_FUNCTIONS(IPathUtil)
public:
    static constexpr int kRecentFolderCount = 6;

    // The shared instance (recent folders and the user's workspace choice).
    static IPathUtil& shared();

    // ---- Folders and files
    // Home folder of the real user of the process (MV_HOME when set).
    static QString realHomeDirectory();
    // Login name of the real user.
    static QString realLoginName();
    // $XDG_DATA_HOME, else $HOME/.local/share, else the user database's home (UserAccount);
    // MV_HOME/.local/share when MV_HOME is set.
    static QString dataHomeDirectory();
    // The same for $XDG_CONFIG_HOME and .config.
    static QString configHomeDirectory();

    static QString QV2SupportPathFromAppSupport(); // "Tindral Software/Quorvin 2"
    static QString QV3SupportPathFromAppSupport(); // "Mellorin Vessora"
    // The support folder of a product version (1 to 6); empty for any other version. Versions 1 to 5
    // are the places of earlier macOS products, kept only to find and copy their workspaces.
    static QString QVSupportPathForVersion(int version);

    // The workspace folder (support folder of version 6). Every caller asks currentWorkspacePath().
    QString workspacePath() const;
    static QString currentWorkspacePath();
    // Keeps the user's workspace choice; the workspace answers above do not depend on it.
    void setWorkspacePath(const QString& path);
    QString storedWorkspacePath() const;

    // Makes what is missing of the workspace folder with "Backups", "Logs", "Syncs" and "Clones",
    // and the user's configuration folder. False, with the reason, when one cannot be made.
    static bool createWorkspaceFolders(QString* error = nullptr);

    static QString defaultsPath();         // the user-defaults file
    static QString getBackupsPath();       // "<workspace>/Backups"
    static QString getPellwickBackupsPath(); // Backups folder of the older product (data only)
    static QString getPreferencesPath();   // the user's configuration folder
    static QString getLogFolderPath();     // "LogFilesFolder" preference when it exists, else "<workspace>/Logs"
    static QString logFileName();          // the full log file now open, empty when none
    static void setLogFileName(const QString& path);

    // The temporary folder: a private folder (0700) of this process, inside the custom temporary
    // folder while its use is switched on ("UseCustomTmpFolder"/"CustomTmpFolder"), else in the
    // system's. Empty when none can be made.
    static QString getTmpFolderPath();
    static QByteArray getTmpFolderPath_utf8();

    // YES when the version's support folder with "Backups", "Syncs" and "Logs" exists, and its
    // preferences file exists as a file ("QV2Prefs.plist" for versions 1 to 3, else "MainPrefs.plist").
    static bool isWorkspaceExistsForVersion(int version);
    // Copies an earlier workspace to the workspace folder (target version 6 only). The copy is made
    // beside the target and replaces it only once complete; a target that is the source, lies inside it
    // or holds it is refused. For sources 1 to 3 "QV2Prefs.plist" becomes "MainPrefs.plist".
    static bool copyWorkspaceFromVersionForVersion(int sourceVersion, int targetVersion);

    // Recent-folder slots 0 to 5 (memory only): empty when unset.
    QString recentFolder(int slot) const;
    void setRecentFolderPath(int slot, const QString& path);

    static QString getLauncherPath();   // the launcher bundle inside the main bundle
    static QString snaphotToolPath();   // the snapshot tool in the bundle, empty when missing
    static QString generateUUID();      // upper case, with hyphens

    // ---- Paths and volumes
    // The mount point of the volume that holds the path (longest mounted root that contains it as
    // whole path components); empty when none.
    static QString mountPointForPath(const QString& path);
    // The same among given mount points.
    static QString mountPointForPathAmong(const QString& path, const QStringList& mountPoints);
    // YES when the path lies at or under one of the firm-link roots (whole components); a path
    // without leading "/" is taken relative to the root.
    static bool isFirmLinkPath(const QString& path);
    // YES when something exists at the path (symbolic links followed); *isDirectory tells a folder.
    static bool isPathExistsDir(const QString& path, bool* isDirectory = nullptr);
    // YES when a hard link can be made in the folder: both names are one file (one inode, or, on a
    // file system that numbers names on its own, the same data). *comment: "no writable" when the folder may not
    // be written, the system's error text when the link fails, else empty. Leaves nothing behind.
    static bool isFolderSupportHardLinksWithComment(const QString& folder, QString* comment = nullptr);
    // YES when a file made in the folder takes a user extended attribute: what a copy without rights
    // records of owners, modes and links can be kept there (an sftp share through sshfs cannot keep
    // it). Leaves nothing behind.
    static bool isFolderSupportUserAttributes(const QString& folder);
    // A new name in the folder for a test file of the destination tests above: its own prefix, so
    // that what a test cut short by a kill left behind is known as such.
    static QString destinationTestFilePath(const QString& folder);
    // The test files that earlier tests left in the folder (as the user sees its entries).
    static QStringList destinationTestLeftovers(const QString& folder);

    // The system exclude list ("clone_system_excludes" of the bundle's "ParamProc.plist"); types 1 and
    // 4 add "/System/Volumes/Data/". The list is kept until the next call or a clear.
    static QStringList systemExcludeListWithType(int type);
    static QStringList systemExcludeList();
    static void systemExcludeListClear();
    // The same from a given text (one pattern a line).
    static QStringList systemExcludeListFromText(const QString& text, int type);

    // ---- File operations
    // NO for an empty path; YES when nothing is there or it was removed (folders with their content).
    // On failure *comment: "(<path>) This may be solved using admin access." for a permission error,
    // else the system's error text.
    static bool removeFileAtPathComment(const QString& path, QString* comment = nullptr);
    // The same, moving the item to the Trash.
    static bool removeToTrashFileAtPathComment(const QString& path, QString* comment = nullptr);

    // After a run that used administrator rights (usedAdminPrivileges): hands the file back to the real
    // user and group at once. Nothing is changed when the file already belongs to them, nor without
    // administrator rights. The caller's writing is done; the file's writer has ended.
    static void fixOwnerForFile(const QString& path, bool usedAdminPrivileges);
    // Hands a folder and all its content back to the real user, as administrator, without waiting for
    // the change. Call it once the tool that wrote the folder has ended.
    static void fixOwnerForDirectory(const QString& path);

    // The privileged runner behind fixOwnerForDirectory: gets the argument array of the tool
    // (program first) and whether to wait; answers whether it started (and, waiting, succeeded).
    // QVExecutor's administrator run unless replaced (tests); nullptr goes back to it.
    using AdminCommandRunner = std::function<bool(const QStringList& arguments, bool wait)>;
    static void setAdminCommandRunner(AdminCommandRunner runner);

private:
    IPathUtil();
    QStringList m_recentFolders;
    QString m_currentWorkspacePath;
};

// A new unique path name in the temporary folder; nothing is left at that path. Empty when none
// could be made.
QString QVGenerateTempFileName();
// A new unique path name in the given folder (which should be private to us); empty when none can
// be made.
QString QVGenerateTempFileNameInFolder(const QString& folder);
// A new unique folder in the temporary folder; the temporary folder itself is made when missing.
QString QVGenerateTempFolder();
// The mount point of the volume that holds the path.
QString QVMountPointForPath(const QString& path);
