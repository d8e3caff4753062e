#pragma once
// The dialogs that hang on the backup pane: the project properties dialog and the restore sheet. The
// pane's window opens them through these hooks when its core asks (IBackup3PaneView::openProperties,
// openRestoreSheet); the dialogs' windows install themselves here. A hook that is not installed does
// nothing, so the pane runs before and without them. Main thread.
#include <functional>

class IBackup3;
class IBackup3Controller;
class QWidget;

struct Backup3PaneDialogs {
    // The properties dialog of the project, over the window (the pane's main window; may be null).
    std::function<void(IBackup3Controller& pane, IBackup3* project, QWidget* window)> openProperties;
    // The restore sheet as the pane's restore controller has set it up, over the window.
    std::function<void(IBackup3Controller& pane, QWidget* window)> openRestoreSheet;

    // The hooks of the application.
    static Backup3PaneDialogs& shared();
};
