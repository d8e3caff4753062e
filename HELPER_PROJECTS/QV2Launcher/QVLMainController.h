#pragma once
// The launcher: a small program of the user's session that keeps the next scheduled start of the
// main application and starts it when that date has passed (a 30 s tick), starts it when a watched
// volume is mounted, keeps the scheduler state, shows the optional status-bar menu and answers the
// main application's messages.
//
// The controller has no windows: the status-bar menu is a view it drives (none without a system
// tray, and then the tick, the mount watch and the messages work all the same). Everything runs on
// the main thread.
//
// It starts only the main application of its own bundle, the one four folders above its own
// ("<app>/Contents/Library/LoginItems/MVRLauncher.app"), never a path a message names.
#include "QVAgentState.h"
#include "QVConnectMessage.h"

#include "platform/MountTable.h"

#include <QDateTime>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LauncherConnect;
class QVLStatusMenuView;

namespace platform {
class MountMonitor;
class Process;
class ProcessWatcher;
}

// Status-menu item last chosen.
enum QVLMenuItemTag : qint32 {
    smtNone = 0,
    smtSuspendDialog = 1,
    smtSchedulerResumed = 2,
    smtOpenMainApp = 3,
    smtPreferences = 4,
};

class QVLMainController : public QObject {
    Q_OBJECT
public:
    // Where the controller finds its world. Empty fields take the running program's defaults.
    struct Setup {
        QString dataFolder;         // store and session log; default "<XDG data>/MVRLauncher"
        QString launcherBundlePath; // default: the bundle whose Contents/MacOS holds this executable
        QString autostartFilePath;  // default: the login item's autostart file
        QString homeFolder;         // default: $HOME
        int tickIntervalMs = 30000;
        bool watchMounts = true;
    };
    // Starts a program; true when it started. A starter that starts a child of ours hands it back in
    // *process: the launcher watches it to see when it ends (and reaps it).
    using Starter = std::function<bool(const QString& program, const QStringList& arguments,
                                       const QProcessEnvironment& environment,
                                       std::unique_ptr<platform::Process>* process)>;

    explicit QVLMainController(QObject* parent = nullptr);
    explicit QVLMainController(const Setup& setup, QObject* parent = nullptr);
    ~QVLMainController() override;
    // The one controller of the process (the last made); none before.
    static QVLMainController* shared();

    static QString storeFileName() { return QStringLiteral("MVRLauncher.plist"); }
    static QString defaultDataFolder();
    QString dataFolder() const { return m_setup.dataFolder; }
    QString storePath() const;
    QString launcherBundlePath() const { return m_setup.launcherBundlePath; }

    // Replaces how the main application is started and how its running is seen (tests).
    void setStarter(Starter starter) { m_starter = std::move(starter); }
    void setMainAppWorkingProbe(std::function<bool()> probe) { m_mainAppWorkingProbe = std::move(probe); }
    // The status-bar menu (not owned); none: nothing is shown.
    void setStatusMenuView(QVLStatusMenuView* view) { m_statusMenuView = view; }

    // ---- Start and quit
    // Loads the store, starts the tick and the mount watch, listens to the main application's
    // messages and asks a running main application for its state.
    void applicationDidFinishLaunching();
    // At quit: drops the pending date when the login item is gone. Always answers true (quit now).
    bool applicationShouldTerminate();

    // The user's session is gone (its session bus closed, or its home folder removed): the launcher
    // has nobody left to serve and quits instead of acting.
    bool isSessionGone() const;

    // ---- Store
    bool loadData();
    bool saveData();

    // ---- Schedule and mounts
    void timeEvent();
    bool isTimeToProcess();
    // A volume was mounted at the path: starts the main application when its UUID is watched.
    void system_voluemMountNotification(const QString& mountPath);

    // ---- The main application
    bool isMainAppWorking() const;
    // The main application bundle that holds this launcher.
    QString mainAppPath() const;
    bool launchMainAppWithActivating(bool activate);
    // The login item is in force.
    bool isMyinAutostart() const;
    // The launcher's build ("CFBundleVersion" of its bundle) as a number; 0 when absent.
    double bundleBuild() const;
    QString bundleVersionText() const;

    // ---- Messages (the main application's side is the counterpart)
    // A text heard on the bus from the connection with that unique name: dropped unless the sender
    // owns the main application's bus name.
    void launcherConnectMessageProcess(const QString& text, const QString& sender);
    // A message known to come from the main application.
    void processConnectMessage(const QVConnectMessage& message);
    void sendCMWithActiveDatas();
    void sendCMWithStartParameters();
    // The start parameters that a type 7 carries now.
    QVConnectMessage startParametersMessage() const;
    // Older notifications, each with its string object; the sender check as above.
    void old_firstScheduledDateFromMain(const QString& object);
    void old_launchPathFromMain(const QString& object);
    void old_commandsWithVolumeIDFromMain(const QString& object);
    void old_queryMuntedVolumeFromMain(const QString& object);

    // ---- Status-bar menu actions
    void statusMenuStartMainApp();
    void statusMenuStartMainAppWithPrefs();
    void statusMenuScheduleEnabledToggle();
    // The suspend dialog's OK: a resume date, or none for "unlimited time".
    void SSD_OkButton(const QDateTime& scheduleResumeDate);
    void showStatusMenuChanged();
    void schedulerStatusMenuChanged() { showStatusMenuChanged(); }

    // ---- Fields
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime& date) { m_date = date; }
    QString launchPath() const { return m_launchPath; }
    void setLaunchPath(const QString& path) { m_launchPath = path; }
    // The watched volumes mounted since the main application last asked why it was started (mount
    // paths, oldest first): each is handed to it once. The last of them is the mount that started it.
    // They are held for the programs started since then; when all of those have ended without
    // asking, they are dropped (a later start is not theirs).
    QStringList mountedVolumePaths() const { return m_mountedVolumePaths; }
    QString lastMountedVolumePath() const { return m_mountedVolumePaths.isEmpty() ? QString() : m_mountedVolumePaths.last(); }
    // Replaces the list by the one path (none: empties it).
    void setLastMountedVolumePath(const QString& path);
    // A start of the main application that has not asked yet why it was started.
    bool isStartUnasked() const { return m_startUnasked; }
    qint32 selectedMenuItemTag() const { return m_selectedMenuItemTag; }
    void setSelectedMenuItemTag(qint32 tag) { m_selectedMenuItemTag = tag; }
    const QVAgentState& agentState() const { return m_agentState; }
    QVAgentState& agentState() { return m_agentState; }
    void setAgentState(const QVAgentState& state) { m_agentState = state; }
    std::optional<QStringList> volumeIDArray() const { return m_volumeIDArray; }
    void clearVolumeIDArray();
    void addVolumeID(const QString& volumeID);

signals:
    // The store was written (tests wait for it).
    void dataSaved();

private:
    void onMountTableChanged();
    void keepMountedVolume(const QString& mountPath);
    void watchStartedProgram(std::unique_ptr<platform::Process> process, bool holdsMounts);
    void startedProgramEnded(platform::ProcessWatcher* watcher);
    // Drops the held mounts when every program started for them has ended without asking.
    void forgetMountsOfEndedStarts();
    void observeLegacyNotifications();
    bool isFromMainApplication(const QString& sender) const;
    void stateExchange(const QVConnectMessage& message);
    void refreshStatusMenu(qint32 oldBits);
    void startMainAppFromMenu(qint32 tag);

    Setup m_setup;
    Starter m_starter;
    std::function<bool()> m_mainAppWorkingProbe;
    QVLStatusMenuView* m_statusMenuView = nullptr;

    QStringList m_mountedVolumePaths;
    bool m_startUnasked = false;
    // The programs this launcher started (its children), watched until they end; holdsMounts: started
    // while nobody had asked, so the held mounts are theirs.
    struct StartedProgram {
        std::unique_ptr<platform::ProcessWatcher> watcher;
        bool holdsMounts = false;
    };
    std::vector<StartedProgram> m_startedPrograms;
    QDateTime m_date;
    QString m_launchPath;
    std::optional<QStringList> m_volumeIDArray;
    QTimer m_timer;
    qint32 m_selectedMenuItemTag = smtNone;
    QVAgentState m_agentState;

    std::unique_ptr<LauncherConnect> m_link;
    std::unique_ptr<platform::MountMonitor> m_mountMonitor;
    platform::MountTable m_mounts;
};
