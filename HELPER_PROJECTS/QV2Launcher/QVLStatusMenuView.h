#pragma once
// What the launcher's status-bar menu shows: the controller asks, a view answers. Without a view
// (no system tray) nothing is shown and the controller works all the same.
class QVLStatusMenuView {
public:
    virtual ~QVLStatusMenuView() = default;
    // Shows the status item with its menu, or refreshes it when it shows already.
    virtual void createStatusMenu() = 0;
    virtual void removeStatusMenu() = 0;
    // The icon and the two scheduler lines after a change of state.
    virtual void validateAgentStateControls() = 0;
    // Opens the suspend dialog, which answers through the controller's SSD_OkButton.
    virtual void showSuspendDialog() = 0;
};
