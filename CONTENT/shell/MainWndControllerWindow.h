#pragma once
// The window part of the main window controller: builds the main window around the kits' views,
// keeps its frame (main preference "MainWindowFrame") and the splitter position (user default
// "MainSplitterPosition") between runs, holds the window and panes to their least sizes, and passes
// the window's events on (miniaturising with the log window, becoming key, appearance changes).
//
// Headless: the widgets sit behind IMainWindowWidgets and report their events here; what the kits do on
// those events reaches their controllers through this object's signals.
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class IMainWindowWidgets;

class MainWndControllerWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinimumWindowWidth = 740;
    static constexpr int kMinimumWindowHeight = 500;
    static constexpr double kMinimumListPaneWidth = 200;
    static constexpr double kMinimumContentPaneWidth = 540;
    static constexpr double kInitialDividerPosition = 200;
    static constexpr const char* kMainWindowFrameKey = "MainWindowFrame";
    static constexpr const char* kMainSplitterPositionKey = "MainSplitterPosition";

    explicit MainWndControllerWindow(QObject* parent = nullptr);

    // The one instance the application uses.
    static MainWndControllerWindow* shared();

    void setView(IMainWindowWidgets* view) { m_view = view; }
    IMainWindowWidgets* view() const { return m_view; }

    // ---- Frame and splitter
    // Builds the window once (later calls only show it), places the kits' views, sets the divider to
    // 200 and then to the stored position, applies the stored frame and shows the window unless the
    // launcher started the application.
    void showMainWindow3();
    // The stored frame, at least 740 x 500; (0, 0, 740, 500) when none is stored.
    static QRect loadMainWindowFrame();
    static QRect mainWindowFrameFromValue(const QVariant& stored);
    // The values stored for a frame: x, y, width, height, each truncated to an integer.
    static QVariantList mainWindowFrameValue(const QRectF& frame);
    // Stores the list pane's width (0 without a pane).
    void saveSplitterPosition();
    static void storeSplitterPosition(std::optional<double> listPaneWidth);
    // Moves the divider to the stored position, when one other than 0 is stored.
    void loadSplitterPosition();
    static std::optional<double> storedSplitterPosition();

    // Where a dragged divider may go: at least 200 from the left, at least 540 from the right.
    static double splitViewConstrainSplitPosition(double proposed, double splitViewWidth);
    // The panes after the split view was resized: the list pane keeps its width, the content pane
    // takes the rest.
    struct PaneFrames {
        QRectF list;
        QRectF content;
    };
    static PaneFrames splitViewResizeSubviews(const QSizeF& splitViewSize, double listPaneWidth,
                                              double dividerThickness);
    // The size a resize may reach: never narrower than the list pane plus 540 (540 without a pane).
    static QSize windowWillResizeToSize(const QSize& proposed, std::optional<double> listPaneWidth);
    // The least width of the window with its list pane as it is now.
    int minimumWindowWidth() const;

    // ---- The window's events (from the widgets)
    void windowWillMiniaturize();
    void windowDidDeminiaturize();
    // The main window (or another window of the application) became key: unless the application is
    // closing, the kits prepare their buttons, and from now on the application does not quit by itself.
    void windowDidBecomeKey(bool isMainWindow);
    void windowWillClose(bool isMainWindow);
    // The light or dark appearance changed (a palette change).
    void themeChanged();
    // The close button: asks the hub whether the window may go (it hides; the application stays).
    bool mainWindowShouldHide();

    // What the close button asks: true lets the window hide. Without one the window hides.
    void setHideQuestion(std::function<bool()> question) { m_hideQuestion = std::move(question); }

signals:
    // The main window became key: the current kits prepare their buttons and refresh the project.
    void mainWindowBecameKey();
    // The appearance changed: every kit redraws its buttons, lists and indicators.
    void appearanceChanged();

private:
    IMainWindowWidgets* m_view = nullptr;
    std::function<bool()> m_hideQuestion;
};
