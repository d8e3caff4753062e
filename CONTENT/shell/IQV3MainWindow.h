#pragma once
// The main window. It holds the function selector, the kits' project lists and panes and the status
// line; MainMenu fills it. Three decisions are its own: the close button only hides it (the
// application keeps running with its schedule), a launcher start keeps it from coming to the front,
// and the first time it shows it comes to the front anyway. Its events go to the window part of the
// main window controller (MainWndControllerWindow).
#include <QMainWindow>
#include <QRect>

class MainWndControllerWindow;

class IQV3MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 740;
    static constexpr int kMinimumHeight = 500;
    static constexpr int kInitialX = 50;

    explicit IQV3MainWindow(QWidget* parent = nullptr);

    // Builds the window, hidden, at its first place on the main screen, with the shared window
    // controller as its delegate.
    static IQV3MainWindow* create();
    // The first place's origin y, counted upwards from the bottom of a visible screen area of that
    // height: 50 below its top when the area is 501 high or more, else 50.
    static int initialOriginY(int visibleHeight);
    // The first frame on a screen's available area (y downwards), kept on the screen.
    static QRect initialFrame(const QRect& availableGeometry);

    void setDelegate(MainWndControllerWindow* delegate) { m_delegate = delegate; }
    MainWndControllerWindow* delegate() const { return m_delegate; }

    // Visible, then key and front.
    void showWindow();
    // Key and front; nothing while the launcher started the application and nobody asked for it.
    void makeKeyAndOrderFront();
    // Back from the Dock; nothing while the launcher started the application.
    void deminiaturize();
    // The close command: hides the window when the controller lets it go.
    void performClose();

    // The frame as the main preferences store it: top-left corner and size.
    QRect frameRect() const { return QRect(pos(), size()); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    MainWndControllerWindow* m_delegate = nullptr;
    bool m_shownOnce = false;
    bool m_wasMinimized = false;
};
