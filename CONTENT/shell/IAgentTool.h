#pragma once
// The main application's side of the link with the launcher: finding, registering, testing and
// stopping the launcher, and every message that passes between the two.
//
// - The launcher is the program "MVRLauncher.app" in this bundle's LoginItems; its login item is the
//   XDG autostart file. Enabling the login item also starts the launcher, disabling it stops the
//   running one, so that a re-registration restarts the launcher from this bundle.
// - A message is taken only from the connection that owns the launcher's bus name, and only in its
//   own direction (2, 3, 4 and 7); texts of anyone else are dropped, whatever they claim.
// - Stopping the launcher signals the process that owns its bus name, after checking that it runs
//   as our user; no process is ever looked up by its name.
// - The build check waits for the answer a bounded time; no answer means "unknown", not "different",
//   so a slow launcher is not restarted at every start.
// - The launch data (next date and watched volumes) goes to the launcher at quit and whenever it
//   changes, so a crash cannot silence the schedule.
//
// Main thread.
#include "IMainLauncherLink.h"

#include "QVAgentState.h"
#include "QVConnectMessage.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class LauncherConnect;
class MainWndController;

// The last build number the launcher reported (0 before an answer; -1 when none runs).
extern double g_launcherBuildNumber;

class IAgentTool : public QObject, public IMainLauncherLink {
    Q_OBJECT
public:
    explicit IAgentTool(QObject* parent = nullptr);
    ~IAgentTool() override;
    // The link main installed; made on first use otherwise.
    static IAgentTool* shared();

    static QString launcherName() { return QStringLiteral("MVRLauncher.app"); }
    static QString launcherIdentifier() { return QStringLiteral("com.mellorin.MVRLauncher"); }

    // ---- Where things are
    // The main application bundle (cached).
    QString mainAppPath() const;
    void setMainAppPath(const QString& path) { m_mainAppPath = path; }
    QString launcherPath() const;
    QString workingAgentPath() const { return launcherPath(); }
    QString launcherExecutable() const;

    // ---- The launcher as a process
    // Registering the login item starts the launcher.
    void startAgent() {}
    bool isAgentWorking() const;
    // The login item is in force.
    bool getAutostart() const;
    // Writes or removes the login item; enabling starts the launcher of this bundle when none runs,
    // disabling stops the running one. Answers success.
    bool setStartAtLoginEnabled(const QString& bundlePath, bool enabled);
    void setAgentAutostart(bool enabled);
    // Stops the launcher: SIGTERM to the process that owns its bus name, when it runs as our user;
    // waits (bounded) until the name is free. False when none ran or it could not be stopped.
    bool killAgent();
    // The launcher's build: -1 when none runs; empty when it did not answer within the wait.
    std::optional<double> getLauncherBuild();
    void setBuildReplyWaitMs(int milliseconds) { m_buildReplyWaitMs = milliseconds; }
    // This bundle's build ("CFBundleVersion" as a number).
    double ownBuild() const;

    // ---- IMainLauncherLink
    void setConnectMessageReceiver() override;
    void validateLauncher() override;
    void sendStartParamsRequest() override;
    void invalidateLauncher() override;
    void sendCMWithActiveDatas() override;
    void prepareDataForNextScheduleProcess() override;

    // ---- Messages
    // A text heard on the bus from the connection with that unique name.
    void connectMessageProcess(const QString& text, const QString& sender);
    // A message known to come from the launcher.
    void hubConnectMessageProcess(const QVConnectMessage& message);
    // The launch data (type 5) as it stands now, and whether it differs from the last one sent.
    QVConnectMessage launchDataMessage() const;
    // Sends the launch data when the launcher runs and it changed since the last send.
    bool sendLaunchDataIfChanged();
    // How often the launch data is compared (default 30 s); 0 stops the watch.
    void setLaunchDataCheckInterval(int milliseconds);

    // The launcher was in use and registered at start (start check).
    bool agentInAutostartOnPoshatoc() const { return m_agentInAutostartOnPoshatoc; }
    bool useAgentOnPoshatoc() const { return m_useAgentOnPoshatoc; }

    // What the hub does on the launcher's requests (main sets them; tests replace them).
    std::function<void()> showPreferences;

signals:
    void buildReplyReceived(double build);

private:
    // The launcher's "Preferences...": at once, or after a start-up that is still under way.
    void showPreferencesAfterStartUp(MainWndController* hub);

    struct LaunchData {
        QDateTime firstDate;
        QStringList volumes;
        bool operator==(const LaunchData&) const = default;
    };
    LaunchData currentLaunchData() const;
    QVConnectMessage launchDataMessage(const LaunchData& data) const;
    bool waitForNameReleased(const QString& busName, int limitMs) const;

    mutable QString m_mainAppPath;
    std::unique_ptr<LauncherConnect> m_link;
    bool m_buildReplied = false;
    int m_buildReplyWaitMs = 2000;
    bool m_agentInAutostartOnPoshatoc = false;
    bool m_useAgentOnPoshatoc = false;
    std::optional<LaunchData> m_lastLaunchDataSent;
    QString m_lastLauncherOwner;
    QTimer m_launchDataCheck;
};
