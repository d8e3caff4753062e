#pragma once
// The windows an archive run asks through: the wait for a destination volume that is not mounted
// (the shared location window), a destination folder (the coordinator's open panel), a missing
// archive file (the restore open panel with its skip button) and the folder that holds the next
// volume of a split archive (the open panel). main installs them once the main window exists;
// uninstall() takes them away, after which the runs give the safe answers.
//
// Main thread only.
#include "IBackupPrompter.h"

#include <functional>

class CBackup;
class QWidget;

class ArchiveRunDialogs : public IBackupPrompter {
public:
    OpenAnswer chooseArchiveFile(const OpenRequest& request) override;
    OpenAnswer chooseVolumeFolder(const OpenRequest& request) override;

    // The wait for the project's destination volume: 1 mounted or OK, 0 cancelled, -1 timed out.
    static int waitForDestination(CBackup* project);
    // The folder choice of the current coordinator; true when the destination was set up from it.
    static bool chooseDestination(CBackup* project);

    // The windows hang on the window that mainWindow answers when they open (none: free windows).
    static void install(std::function<QWidget*()> mainWindow);
    static void uninstall();
};
