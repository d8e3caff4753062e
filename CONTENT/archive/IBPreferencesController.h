#pragma once
// The application preferences dialog's headless core: the mapping between the dialog's controls (a
// plain form) and the preferences the global archive container owns (scheduler and status-bar menu
// of the launcher, log collection, logs folder and count, administrator options, clone warning,
// notifications, temporary folder) plus the update-check switch of the user defaults. OK writes
// everything and saves "MainPrefs.plist"; nothing else reaches the preferences before OK, except the
// administrator keychain deletions and the clearing of the logs folder, which act at once.
//
// Clearing the logs folder deletes only this program's log files, after the user confirmed, and
// never the logs this run is still writing.
//
// Main thread only; the dialog runs a modal loop of its own.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class CBackupContainer;

// What the preferences dialog's controls hold.
struct IBPreferencesForm {
    bool enableSchedule = false;
    bool useAgent = false;
    bool showStatusMenu = false;
    bool collectLogs = false;
    qint64 logsDetailLevel = 1;
    QString logsFolder;
    bool viewFilesAsAdmin = false;
    bool adminInfoSaveToKeychain = false;
    bool hideCloneWarning = false;
    bool useCustomTmpFolder = false;
    QString customTmpFolder;
    bool customTmpControlsEnabled = false;
    qint64 keepLogFilesCount = 0;
    bool checkUpdateAtStart = false;
    qint32 checkIntervalTag = 0; // 0 daily, 1 weekly, 2 monthly; -1 none chosen
    bool checkIntervalEnabled = false;
    bool onlyErrorsToSystemNotification = false;
    // Shown beside the keychain switch when the keyring could not be asked.
    QString keyringProblem;
};

// What the dialog asks of the rest of the application.
class IBPreferencesHost {
public:
    virtual ~IBPreferencesHost() = default;
    // ---- The administrator's keychain items
    // Both the name and the password item exist and can be read.
    virtual bool isAdminKeychainPairReadable() = 0;
    // Why the last look-up could not ask the keyring at all (none running, or not answering); empty
    // when it answered.
    virtual QString keyringProblem() { return QString(); }
    // Asks for the administrator's password to keep it in the keychain; YES when it was kept.
    virtual bool userAuthorize() = 0;
    virtual void clearKeychain() = 0;
    // ---- The launcher
    virtual void removeAgentIfNeed() {}
    virtual bool isAgentWorking() { return false; }
    virtual void startAgent() {}
    virtual void sendCMWithActiveDatas() {}
    // ---- Update checks (the user defaults): the switch and the interval in seconds.
    virtual bool automaticallyChecksForUpdates() = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual qint64 updateCheckInterval() = 0;
    virtual void setUpdateCheckInterval(qint64 seconds) = 0;
    // ---- The window's questions
    // A folder chosen by the user (folders only, creation allowed); empty when cancelled.
    virtual QString chooseFolder(const QString& prompt, const QString& start) = 0;
    // Whether the listed log files of the folder may be deleted.
    virtual bool confirmClearLogs(const QString& folder, const QStringList& names) = 0;
    virtual void revealInFileManager(const QString& folder) = 0;
    // Whether the dialog's window shows.
    virtual bool isDialogVisible() { return true; }
};

class IBPreferencesController {
public:
    // Seconds of the interval pop-up's tags 0, 1, 2.
    static constexpr qint64 kIntervalDaily = 86400;
    static constexpr qint64 kIntervalWeekly = 604800;
    static constexpr qint64 kIntervalMonthly = 2592000;

    IBPreferencesController(CBackupContainer* container, IBPreferencesHost* host);

    IBPreferencesForm& form() { return _form; }
    const IBPreferencesForm& form() const { return _form; }
    // Tests replace the files this run writes (the open full log and session log).
    void setOpenLogFilesSource(std::function<QStringList()> source) { _openLogFiles = std::move(source); }

    // ---- The dialog's run
    void setupDialog();
    // Writes the form into the container and the user defaults and saves "MainPrefs.plist".
    void okPressed();
    void cancelPressed();

    // ---- Actions
    void changeAdminInfoSaveToKeychain();
    void useCustomTmpFolderChanged();
    void chooseTmpFolderPressed();
    void chooseLogFolderPressed();
    void resetPathLogFiles();
    void revealInFinder();
    void changeCheckUpdateAtStart();
    // Deletes this program's log files of the logs folder after the user confirmed; answers how many
    // were deleted (0 when the user declined or there were none).
    int clearLogsFolder();

    // This program's log files in a folder: full logs "log_<date>[_n].txt" and their packed
    // "log_<date>[_n].tgz", and "SessionLog.txt"; regular files only, never links or folders.
    static QStringList programLogFiles(const QString& folder);
    static bool isProgramLogFileName(const QString& name);
    static qint64 intervalForTag(qint32 tag);
    static qint32 tagForInterval(qint64 seconds);
    // The pop-up items: keep-log-files counts and detail levels (title, tag).
    static QList<QPair<QString, int>> logFileCountItems();
    static QList<QPair<QString, int>> logDetailItems();

private:
    static bool isFolderWritable(const QString& path);

    CBackupContainer* _container;
    IBPreferencesHost* _host;
    IBPreferencesForm _form;
    bool m_usedAgent = false;
    std::function<QStringList()> _openLogFiles;
};
