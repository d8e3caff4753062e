#pragma once
// What the main window controller asks of the main window's widgets: build the window, place the
// kits' views, move the divider, set the frame, show it, redraw the function selector. The widgets
// behind it are built from the "MainMenu" interface (MainMenu); tests put a recorder behind it.
#include <QRect>

#include <optional>

class IMainWindowWidgets {
public:
    virtual ~IMainWindowWidgets() = default;

    virtual bool hasMainWindow() const = 0;
    // Builds the window, hidden, with its content view and splitter, and fills the kits' tab areas.
    virtual void createMainWindow() = 0;
    // Brings the window up: visible, then key and front.
    virtual void showMainWindow() = 0;
    // Moves the divider between the list pane and the content pane.
    virtual void setDividerPosition(double position) = 0;
    // The list pane's width; none while there is no pane.
    virtual std::optional<double> listPaneWidth() const = 0;
    // Sets the window's frame (x, y of its top-left corner, width, height), without redisplay.
    virtual void setWindowFrame(const QRect& frame) = 0;
    virtual QRect windowFrame() const = 0;
    virtual void funcSelectorRedraw() = 0;
};
