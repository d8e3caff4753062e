#pragma once
// What an archive runner tells the main window: its state changed, its progress for the dock tile,
// redraws of the status line and the process indicator, and which runner the window shows. The
// shell installs it with setShared(); without one the runner keeps its state and tells nobody.
// Main thread.
class IBackup;

class IBackupView {
public:
    virtual ~IBackupView();

    virtual void eventChangedProjectStatus(IBackup* runner) = 0;
    virtual void processIndicatorPositionCollect(IBackup* runner) = 0;
    virtual void validateStatusString() = 0;
    virtual void validateProcessIndicator() = 0;
    virtual void funcSelectorRedraw() = 0;
    // The archive project the main window shows (its runner); none when it shows none.
    virtual IBackup* currentBackup() const = 0;
    // The runner's project is about to change its item tree, and has changed it: views of the tree
    // let go of its rows in between (topLevelStays: the top-level items stay).
    virtual void treeWillChange(IBackup* runner, bool topLevelStays) { (void)runner, (void)topLevelStays; }
    virtual void treeDidChange(IBackup* runner) { (void)runner; }

    static void setShared(IBackupView* view);
    static IBackupView* shared();
};
