#pragma once
// The hub's link with the launcher agent: what start-up, the schedule and quit ask of it. The
// launcher link implements it and main installs it (MainWndController::setLauncherLink); without one
// the application runs as if no launcher were in use. Main thread.
#include <QtGlobal>

class IMainLauncherLink {
public:
    virtual ~IMainLauncherLink() = default;

    // Start receiving the launcher's messages.
    virtual void setConnectMessageReceiver() = 0;
    // The launcher check of a start by the user (build, login item, start of a newer launcher).
    virtual void validateLauncher() = 0;
    // Started by the launcher: ask it for the start parameters (message type 6).
    virtual void sendStartParamsRequest() = 0;
    // The first run-loop turn: the launcher forgets what it keeps for a closed main application.
    virtual void invalidateLauncher() = 0;
    // The scheduler state and the next dates to the launcher.
    virtual void sendCMWithActiveDatas() = 0;
    // Quit: the next schedule dates and the launch data go to the launcher (while it is in use and
    // running).
    virtual void prepareDataForNextScheduleProcess() = 0;
    // The launcher's login item: registered or not (a resumed scheduler turns it on again).
    virtual void setAgentAutostart(bool on) { Q_UNUSED(on); }
    virtual bool getAutostart() const { return false; }
};
