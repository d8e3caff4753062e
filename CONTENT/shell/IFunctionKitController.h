#pragma once
// The kit-controller protocol: what the hub sends to the controller of a function kit. Each kit's
// pane controller implements it; the hub answers it itself for the archive kit. Every operation does
// nothing by default, so a kit whose pane is not built yet answers as an empty pane. Main thread.
#include <QtGlobal>

class QObject;

class IFunctionKitController {
public:
    virtual ~IFunctionKitController() = default;

    // Enable the kit's buttons.
    virtual void validateButtons() {}
    // Show the current project's status on the status line.
    virtual void validateStatusString() {}
    // Set the main window's title.
    virtual void validateWindowHeader() {}
    // Redraw the big process button.
    virtual void validateProcessIndicator() {}
    // Redraw the scheduler button.
    virtual void validateScheduleSuspenderControls() {}
    // The kit was just shown.
    virtual void eventFunctionKitChanged() {}
    // The current project changed.
    virtual void eventProjectChanged() {}
    virtual void reloadProjectList() {}
    // The kit's content tree reads its folders from disk again.
    virtual void reloadFileList() {}
    // What changed on disk shows in the kit's content tree (the program became active), keeping what
    // the user has open; by default a reload.
    virtual void refreshFileListFromDisk() { reloadFileList(); }
    virtual void projectListRedraw() {}
    // Redraw status and indicator of the running current project.
    virtual void globalControllerRedraw() {}
    // Images and tool tips of the kit's buttons.
    virtual void prepareButtons() {}
    // The table of mounted volumes changed: the kit's pane and its open dialogs follow it.
    virtual void volumeBaseUpdated() {}
    // Start or stop the current project.
    virtual void mainButtonClickedOn(QObject* sender) { Q_UNUSED(sender); }

    // Project commands.
    virtual void actAddProject(QObject* sender) { Q_UNUSED(sender); }
    virtual void actDuplicateProject(QObject* sender) { Q_UNUSED(sender); }
    virtual void actDeleteProject(QObject* sender) { Q_UNUSED(sender); }
    virtual void actShowProjectProperties(QObject* sender) { Q_UNUSED(sender); }
    virtual void actSetProjectColorLabel(QObject* sender) { Q_UNUSED(sender); }
    virtual void actRestoreProject(QObject* sender) { Q_UNUSED(sender); }

    // Whether the kit's current project is selected and running (globalActiveProjectRedraw).
    virtual bool isCurrentProjectInProcess() const { return false; }
};
