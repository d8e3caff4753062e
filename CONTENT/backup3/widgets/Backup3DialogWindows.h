#pragma once
// The windows of the backup pane's dialogs, installed into the pane's hooks (Backup3PaneDialogs):
// the properties dialog and the restore sheet, one of each per pane, made on first use as sheets over
// the pane's window and gone with the pane.
class Backup3PropertiesDialog;
class Backup3RestoreSheet;
class IBackup3Controller;
class QWidget;

class Backup3DialogWindows {
public:
    static void install();
    static void uninstall();

    // The pane's dialogs, made when missing.
    static Backup3PropertiesDialog* propertiesDialog(IBackup3Controller& pane, QWidget* window);
    static Backup3RestoreSheet* restoreSheet(IBackup3Controller& pane, QWidget* window);
};
