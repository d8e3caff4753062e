#pragma once
// What the hub asks of the main window and the log window. The windows implement it and main
// installs it (MainWndController::setMainWindowView); without one nothing is shown and the hub runs
// headless, as it does in tests and while the launcher keeps it hidden. Main thread.
#include <QRect>
#include <QString>

class IMainWindowView {
public:
    virtual ~IMainWindowView() = default;

    // Builds the main window once (later calls only show it), fills it with the kits' panes, applies
    // the saved frame ("MainWindowFrame", at least the minimum size) and shows it unless the launcher
    // started the application (g_startedByLauncher).
    virtual void showMainWindow3() = 0;
    // Activates the application and makes the main window visible, key, front and deminiaturised.
    virtual void mainWindowShow() = 0;
    virtual bool isApplicationActive() const = 0;
    virtual bool isMainWindowVisible() const = 0;
    // The frame to store at quit; a null rectangle when there is no window.
    virtual QRect mainWindowFrame() const = 0;

    // Shows the kit: its tab ("backup3", "backup", "clone", "synchron") in the project list, content
    // and status areas, and its project table as the focus (g_activeProjectListTable).
    virtual void showFunctionKitTabs(int kit, const QString& tabIdentifier) = 0;
    // Gives the focus to the shown kit's project table again.
    virtual void focusActiveProjectList() = 0;
    // The function selector: its current button and a redraw (its wheels ask
    // MainWndController::funcSelectorNeedShowIndicator).
    virtual void setSelectorCurrentButton(int kit) = 0;
    virtual int selectorCurrentButton() const = 0;
    virtual void redrawSelector() = 0;

    virtual void setMainTitle(const QString& title) = 0;
    // The splitter position from the user defaults ("MainSplitterPosition").
    virtual void loadSplitterPosition() = 0;

    // Opens the log window; placeBeside puts its left edge 10 points right of the main window's right
    // edge (the first time, when "qvShowLog" was never stored).
    virtual void showLogWindow(bool placeBeside) = 0;
};
