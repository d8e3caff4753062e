#pragma once
// The application's interface as built from its "MainMenu" description: the menu bar with every
// command of the main window controller, the main window with the function selector over the
// project lists, the splitter, the content and status tab areas of the four kits ("backup3",
// "backup", "clone", "synchron") and the status line, and the log window.
//
// It is the hub's view (IMainWindowView) and the widgets of the hub's window part
// (IMainWindowWidgets); the selector's questions go to the hub, menu commands to the hub's menu part,
// which hands kit commands to the kits' controllers. A kit whose pane is not built shows its empty
// pages. Main thread.
#include "IMainWindowView.h"
#include "IMainWindowWidgets.h"
#include "IQV3MainWindow.h"
#include "IQVFuncSelector.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ApplicationMenuState;
class IQVFuncSelectorView;
class KitTabView;
class LogWindow;
class MainWndControllerMenus;
class MainWndControllerWindow;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class QWidget;

class IFunctionKitController;
class MainWndController;

class MainMenu : public QObject,
                 public IMainWindowView,
                 public IMainWindowWidgets,
                 public IQVFuncSelectorController {
    Q_OBJECT
public:
    // The property of an action that holds its tag, and of a menu that holds the title menu
    // validation knows it by.
    static constexpr const char* kTagProperty = "tag";
    static constexpr const char* kValidationTitleProperty = "validationTitle";

    // Becomes the view of the window part and the log controller; the hub takes it as its view
    // through MainWndController::setMainWindowView. Null parts are the shared ones.
    explicit MainMenu(MainWndControllerWindow* windowController = nullptr, MainWndControllerMenus* menus = nullptr,
                      MainWndController* hub = nullptr, QObject* parent = nullptr);
    ~MainMenu() override;

    // ---- IMainWindowView (the hub's)
    void showMainWindow3() override;
    void mainWindowShow() override;
    bool isApplicationActive() const override;
    bool isMainWindowVisible() const override;
    QRect mainWindowFrame() const override { return windowFrame(); }
    void showFunctionKitTabs(int kit, const QString& tabIdentifier) override;
    void focusActiveProjectList() override;
    void setSelectorCurrentButton(int kit) override;
    int selectorCurrentButton() const override;
    void redrawSelector() override { funcSelectorRedraw(); }
    void setMainTitle(const QString& title) override;
    void loadSplitterPosition() override;
    void showLogWindow(bool placeBeside) override;

    // ---- IMainWindowWidgets
    bool hasMainWindow() const override { return m_mainWindow != nullptr; }
    void createMainWindow() override;
    void showMainWindow() override;
    void setDividerPosition(double position) override;
    std::optional<double> listPaneWidth() const override;
    void setWindowFrame(const QRect& frame) override;
    QRect windowFrame() const override;
    void funcSelectorRedraw() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- The kits' places
    // Places a kit's views: the content view becomes the tab's page in the content area, the list
    // view goes into the tab's page in the list area, a status view into the status area. Views given
    // before the main window exists take their places when it is built.
    void setKitViews(const QString& identifier, QWidget* contentView, QWidget* listView, QWidget* statusView = nullptr);
    // Shows one kit's tab in all three areas.
    void selectTabViewItemWithIdentifier(const QString& identifier);

    // ---- The selector's questions, answered by the hub
    bool funcSelectorNeedChangeFromIndexToIndex(int fromKit, int toKit) override;
    bool funcSelectorNeedShowIndicator(int kit) override;
    void changeCurrentFuncInterface3(int kit) override;
    void eventFunctionKitChanged() override;

    // ---- Menus
    // Enables, retitles, shows and hides the items of one menu from the application's state.
    void validateMenu(QMenu* menu);
    void validateAllMenus();
    // The action of a selector ("menuAddProject:"); null when the menus have none.
    QAction* actionForSelector(const QString& selector) const;
    QMenu* menuNamed(const QString& objectName) const;
    // What the quit command does; the hub's terminate unless replaced.
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }

    // ---- Parts
    IQV3MainWindow* mainWindow3() const { return m_mainWindow; }
    QMenuBar* mainMenu() const;
    QWidget* mainView3() const { return m_mainView; }
    QSplitter* mainSplitView3() const { return m_splitView; }
    IQVFuncSelectorView* funcSelector3() const { return m_funcSelector; }
    KitTabView* tvProjects() const { return m_tvProjects; }
    KitTabView* tvProjectContents() const { return m_tvProjectContents; }
    KitTabView* tvProjectStatuses() const { return m_tvProjectStatuses; }
    QLabel* tfStatus() const { return m_tfStatus; }
    LogWindow* logWindow() const { return m_logWindow.get(); }
    ApplicationMenuState* menuState() const { return m_menuState.get(); }

private:
    void buildMenus();
    QMenu* addMenu(const QString& title, const char* name, const char* validationTitle = nullptr);
    QAction* addItem(QMenu* menu, const QString& title, const char* selector, const QKeySequence& shortcut = {},
                     int tag = 0);
    void keepWindowWidthForListPane();
    void applyDividerPosition(double position);
    void setMenuTitles();

    // Delivers a kit command to the kit's controller: the protocol's commands through it, others to
    // an invokable method of that name when the controller is a QObject.
    bool performKitCommand(int kit, const QString& method, QObject* sender, bool dryRun) const;
    // The kit's controller when it takes commands (a stand-in that only passes events does not).
    IFunctionKitController* commandController(int kit) const;

    MainWndControllerWindow* m_windowController;
    MainWndControllerMenus* m_menus;
    MainWndController* m_hub;
    std::unique_ptr<ApplicationMenuState> m_menuState;
    std::unique_ptr<LogWindow> m_logWindow;
    QPointer<IQV3MainWindow> m_mainWindow;
    QWidget* m_mainView = nullptr;
    QSplitter* m_splitView = nullptr;
    IQVFuncSelectorView* m_funcSelector = nullptr;
    KitTabView* m_tvProjects = nullptr;
    KitTabView* m_tvProjectContents = nullptr;
    KitTabView* m_tvProjectStatuses = nullptr;
    QLabel* m_tfStatus = nullptr;
    // A divider position set before the splitter has its width; applied at its first layout.
    std::optional<double> m_pendingDivider;
    QList<QMenu*> m_allMenus;
    struct PendingKitViews {
        QString identifier;
        QPointer<QWidget> contentView;
        QPointer<QWidget> listView;
        QPointer<QWidget> statusView;
    };
    QList<PendingKitViews> m_pendingKitViews;
    std::function<void()> m_quitHandler;
};
