#pragma once
// The detail sheet of the archive window (window "DetailedContentWindow"): the whole catalogue of
// the current project in an outline of its own, over the main content controller. This is its
// headless part; the widget only shows the outline and forwards the sheet's opening and closing.
// Main thread.
#include <QStringList>

class ICoordinator;
class IBContentViewController;

class IDetailedContentDrawerController {
public:
    IDetailedContentDrawerController(ICoordinator* coordinator, IBContentViewController* content);

    // The sheet opens: the outline's walks of the catalogue report "Importing file list: ..." on
    // the status line.
    void showWindowForParentWindow();
    // The sheet closed: the outlines reload, the progress text goes and the status line is cleared.
    void closeButton();

    IBContentViewController* contentController() const { return m_content; }

    // Files dropped on the sheet's outline: taken while a runner with a project is shown.
    bool acceptsFileDrop() const;
    // The dropped files join the project (as "File+" adds them); false when none was taken.
    bool dropFiles(const QStringList& paths);

private:
    ICoordinator* m_coordinator;
    IBContentViewController* m_content;
};
