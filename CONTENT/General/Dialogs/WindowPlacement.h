#pragma once
// Where windows open: every top-level window and dialog opens wholly inside the available geometry of
// its screen (a saved frame that no longer fits is moved inside), and a dialog made without a parent
// opens over the application's main window, as its transient child. Installed once on the
// application, it watches every window that shows. Main thread only.
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

class WindowPlacement : public QObject {
    Q_OBJECT
public:
    // Watches the application's windows for as long as the object lives.
    explicit WindowPlacement(QObject* parent = nullptr);
    ~WindowPlacement() override;

    // The frame moved, never resized, so that it lies inside the area; a frame wider or taller than
    // the area keeps its left or top edge on the area's.
    static QRect frameInsideArea(const QRect& frame, const QRect& area);
    // The available geometry of the screen that holds most of the frame (the primary screen when none).
    static QRect availableGeometryFor(const QRect& frame);
    // Moves a top-level window so that its frame lies inside its screen's available geometry. While the
    // window manager has not told the frame yet, the frame of another decorated window stands in.
    static void keepInsideScreen(QWidget* window);
    // Places a dialog centred over a window, its title bar inside the screen.
    static void centreOver(QWidget* dialog, const QWidget* over);
    // The application's main window: the first visible top-level main window, else the first one.
    static QWidget* mainWindow();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool isPlacedWindow(const QWidget* widget);
};
