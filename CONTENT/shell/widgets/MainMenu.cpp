/*
 * Builds the main window with its panes, status line and menus, and connects them to the window
 * controller, the hub and the kits. The constructor registers this object and its callbacks;
 * createMainWindow does the building later, and kit views handed over before then wait in a list.
 * A chosen menu item goes by its selector name to MainWndControllerMenus, which can reach a kit's
 * controller through the callback to performKitCommand. Validation sets which items are shown and
 * enabled, both when a menu opens and after events that may change the answer. The destructor
 * takes the callbacks back before the window is deleted.
 */
#include "MainMenu.h"

#include "AboutBox.h"
#include "ApplicationMenuState.h"
#include "ColorMenuItems.h"
#include "FunctionKit.h"
#include "IFunctionKitController.h"
#include "IBackup3Container.h"
#include "ICommon.h"
#include "IColorUtil.h"
#include "IDiskImageToolRunner.h"
#include "ILogDrawerController.h"
#include "IQV3MainWindow.h"
#include "IQV3StatusView.h"
#include "IQVFuncSelectorView.h"
#include "KitTabView.h"
#include "LogWindow.h"
#include "MainMenuValidator.h"
#include "MainWndController.h"
#include "MainWndControllerMenus.h"
#include "MainWndControllerWindow.h"
#include "QVFormat.h"
#include "QVLog.h"
#include "QVOpenQuestions.h"
#include "WindowPlacement.h"

#include "platform/Bundle.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Holds the selector name of a command item. Validation and actionForSelector go by it, so items
// made without it, such as Hide, Quit and About, keep the state they were given.
constexpr const char* kSelectorProperty = "selector";

QString appName()
{
    const QString name =
        platform::Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    return name.isEmpty() ? QStringLiteral("Mellorin Vessora") : name;
}

// The kit whose controller serves a target of the menus (the shown kit for the kit controllers).
int kitForTarget(MainWndControllerMenus::Target target)
{
    using Target = MainWndControllerMenus::Target;
    switch (target) {
    case Target::BackupController:
        return fkBackup3;
    case Target::SynchronizeController:
    case Target::SynchronContainer: {
        // Both targets serve two kits. With the clone kit on display the command goes to the clone
        // kit; with any other kit shown, the archive kit included, it goes to the synchronisation
        // kit.
        const int kit = ICommon::currentFunctionKit();
        return kit == fkClone ? fkClone : fkSynchron;
    }
    case Target::Hub:
    case Target::Coordinator:
    case Target::ContentController:
    case Target::ArchiveTableController:
        return fkArchive;
    default:
        return fkNone;
    }
}

// A pane of the splitter, at least that wide, whose parts stack without margins.
QWidget* makePane(QWidget* parent, const QString& name, double minimumWidth)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(name);
    pane->setMinimumWidth(static_cast<int>(minimumWidth));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return pane;
}

// An empty kit page framed as the pane it stands for.
void frameEmptyPages(KitTabView* area)
{
    for (const QString& identifier : KitTabView::kitIdentifiers()) {
        QWidget* page = area->tabView(identifier);
        auto* frame = new QFrame(page);
        frame->setObjectName(area->objectName() + QStringLiteral(".empty.") + identifier);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setAutoFillBackground(true);
        frame->setBackgroundRole(QPalette::Base);
        // Added straight to the page's layout, because addSubviewToTab would clear the mark by
        // which isEmptyTab knows an unfilled tab. The layout is the one KitTabView gave its blank
        // page, so the frames must go in before setTabView puts in views that may have none.
        page->layout()->addWidget(frame);
    }
}

} // namespace

// Null arguments stand for the shared objects. Nothing of the main window is built here, so
// methods that need it test their pointers first.
MainMenu::MainMenu(MainWndControllerWindow* windowController, MainWndControllerMenus* menus, MainWndController* hub,
                   QObject* parent)
    : QObject(parent)
    , m_windowController(windowController ? windowController : MainWndControllerWindow::shared())
    , m_menus(menus ? menus : MainWndControllerMenus::shared())
    , m_hub(hub ? hub : MainWndController::shared())
    , m_menuState(std::make_unique<ApplicationMenuState>())
{
    // The main window hides when closed: the program lives on with its schedule, whatever windows show.
    QApplication::setQuitOnLastWindowClosed(false);
    // Colours and images follow the desktop's light or dark appearance.
    IColorUtil::themeInit();

    m_windowController->setView(this);
    m_menus->setValidationSource(m_menuState.get());
    m_menus->setKitSwitcher([this](int kit) { m_hub->toggleFunctionKit(kit); });
    // The last argument is the dry-run flag: false means that the command is carried out, and the
    // result tells whether a controller and a matching method were found.
    m_menus->setKitCommandPerformer([this](MainWndControllerMenus::Target target, const QString& method, QObject* sender) {
        return performKitCommand(kitForTarget(target), method, sender, false);
    });
    // This asks just whether the target's kit has a controller at the moment. It does not look for
    // a particular method, and the answer can change as kits come and go.
    m_menus->setTargetTest([this](MainWndControllerMenus::Target target) {
        return commandController(kitForTarget(target)) != nullptr;
    });
    // A command may change what the others can do, so all menus are judged again after it.
    connect(m_menus, &MainWndControllerMenus::actionPerformed, this, [this] { validateAllMenus(); });
    // Made here and not with the main window, because its constructor registers it as the log's
    // view and opens the session log. It stays hidden until asked for.
    m_logWindow = std::make_unique<LogWindow>(ILogDrawerController::shared());
    // The quit command asks, and quits in order when it may.
    m_quitHandler = [this] { m_hub->terminate(); };
}

// The callbacks capture this object, and the controllers they sit in may live longer, so each is
// taken back. The two view registrations are cleared only where they still name this object, which
// leaves a successor's registration alone.
MainMenu::~MainMenu()
{
    if (m_hub->mainWindowView() == this)
        m_hub->setMainWindowView(nullptr);
    m_menus->setKitCommandPerformer(nullptr);
    m_menus->setTargetTest(nullptr);
    if (m_windowController->view() == this)
        m_windowController->setView(nullptr);
    if (m_funcSelector)
        m_funcSelector->setController(nullptr);
    m_menus->setValidationSource(nullptr);
    m_menus->setKitSwitcher(nullptr);
    // The window goes last, because the selector is among its children and must let go of this
    // object while it still exists. If the window was never built, the pointer is null and the
    // delete does nothing.
    delete m_mainWindow.data();
}

// ---------------------------------------------------------------------------------------------
// The main window

void MainMenu::createMainWindow()
{
    // A second call keeps the window that exists. Building again would also repeat the connections
    // to the hub and the window controller.
    if (m_mainWindow)
        return;
    m_mainWindow = IQV3MainWindow::create();
    m_mainWindow->setDelegate(m_windowController);

    m_mainView = new QWidget(m_mainWindow);
    m_mainView->setObjectName(QStringLiteral("mainView3"));
    auto* mainLayout = new QVBoxLayout(m_mainView);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    m_splitView = new QSplitter(Qt::Horizontal, m_mainView);
    m_splitView->setObjectName(QStringLiteral("mainSplitView3"));
    // Otherwise a drag past a pane's minimum width would fold the pane away to nothing.
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(1);

    // The list pane: the selector over the project lists.
    QWidget* listPane = makePane(m_splitView, QStringLiteral("listPane"), MainWndControllerWindow::kMinimumListPaneWidth);
    m_funcSelector = new IQVFuncSelectorView(listPane);
    m_tvProjects = new KitTabView(QStringLiteral("tvProjects"), listPane);
    frameEmptyPages(m_tvProjects);
    listPane->layout()->addWidget(m_funcSelector);
    // The cast is needed because QLayout's own addWidget takes no stretch factor; it holds because
    // makePane always installs a QVBoxLayout. The stretch of 1 gives the spare height to the
    // project lists, and the selector above keeps its own height.
    static_cast<QVBoxLayout*>(listPane->layout())->addWidget(m_tvProjects, 1);

    // The content pane.
    QWidget* contentPane =
        makePane(m_splitView, QStringLiteral("contentPane"), MainWndControllerWindow::kMinimumContentPaneWidth);
    m_tvProjectContents = new KitTabView(QStringLiteral("tvProjectContents"), contentPane);
    frameEmptyPages(m_tvProjectContents);
    static_cast<QVBoxLayout*>(contentPane->layout())->addWidget(m_tvProjectContents, 1);

    m_splitView->addWidget(listPane);
    m_splitView->addWidget(contentPane);
    // The list pane keeps its width when the window resizes; the content pane takes the rest.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    // A drag changes the list pane's width, on which the window's smallest width depends. The
    // signal comes from moving the handle and not from setSizes, so the code that sets the divider
    // calls keepWindowWidthForListPane itself.
    connect(m_splitView, &QSplitter::splitterMoved, this, [this] { keepWindowWidthForListPane(); });
    // The filter waits for the resize at which a divider position held back by setDividerPosition
    // can be applied.
    m_splitView->installEventFilter(this);

    // The status area: empty until a kit puts its process bar there.
    m_tvProjectStatuses = new KitTabView(QStringLiteral("tvProjectStatuses"), m_mainView);
    m_tvProjectStatuses->setVisible(false);

    mainLayout->addWidget(m_splitView, 1);
    mainLayout->addWidget(m_tvProjectStatuses);
    m_mainWindow->setCentralWidget(m_mainView);

    // The status line under everything, on its faintly darkened strip that keeps clicks to itself.
    auto* strip = new IQV3StatusView(m_mainWindow);
    strip->setObjectName(QStringLiteral("statusStrip"));
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(6, 2, 6, 2);
    m_tfStatus = new IQV3StatusLine(strip);
    m_tfStatus->setObjectName(QStringLiteral("tfStatus"));
    m_tfStatus->setTextFormat(Qt::PlainText);
    // The present text is fetched once, since the signal connected below reports only later
    // changes.
    m_tfStatus->setText(m_hub->statusString());
    stripLayout->addWidget(m_tfStatus);
    m_mainWindow->statusBar()->addWidget(strip, 1);
    m_mainWindow->statusBar()->setSizeGripEnabled(true);
    connect(m_hub, &MainWndController::statusStringChanged, m_tfStatus, &QLabel::setText);

    // m_mainWindow is set by now, so setKitViews puts the views into their tabs instead of
    // queueing them again. The exchange empties the waiting list before the first view is placed.
    for (const PendingKitViews& views : std::exchange(m_pendingKitViews, {}))
        setKitViews(views.identifier, views.contentView, views.listView, views.statusView);

    buildMenus();
    m_funcSelector->setController(this);
    connect(m_windowController, &MainWndControllerWindow::mainWindowBecameKey, this, [this] {
        // The archive kit's buttons and the synchronisation kit's current project are brought up to date.
        if (IFunctionKitController* archive = m_hub->kitController(fkArchive))
            archive->prepareButtons();
        if (IFunctionKitController* synchron = m_hub->kitController(fkSynchron))
            synchron->eventProjectChanged();
        validateAllMenus();
    });
    connect(m_windowController, &MainWndControllerWindow::appearanceChanged, this, [this] {
        // Every kit takes its images anew; the shown one redraws its list and its process button.
        for (FunctionKit kit : {fkArchive, fkSynchron, fkBackup3})
            if (IFunctionKitController* controller = m_hub->kitController(kit))
                controller->prepareButtons();
        if (IFunctionKitController* shown = m_hub->currentKitController()) {
            shown->projectListRedraw();
            shown->validateProcessIndicator();
        }
    });
    connect(qApp, &QCoreApplication::aboutToQuit, m_windowController, &MainWndControllerWindow::saveSplitterPosition);

    // This comes after the waiting views are in place: setKitViews shows the status area for any
    // kit that brings a status view, and choosing the tab sets its visibility right for the kit on
    // display. The validation after it needs the menus that buildMenus has made.
    selectTabViewItemWithIdentifier(tabIdentifierForFunctionKit(MainWndController::currentFunctionKit()));
    validateAllMenus();
}

// Shows a window that is already built and does nothing without one; mainWindowShow is the call
// that also has it built.
void MainMenu::showMainWindow()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->showWindow();
    if (m_mainWindow->isMinimized())
        m_mainWindow->deminiaturize();
}

void MainMenu::setDividerPosition(double position)
{
    if (!m_splitView)
        return;
    // The position can be turned into pane sizes only when the splitter has its real width. Until
    // then it waits in m_pendingDivider, where a later call replaces it, and eventFilter applies
    // it at a resize.
    if (m_splitView->isVisible() && m_splitView->width() > 0)
        applyDividerPosition(position);
    else
        m_pendingDivider = position;
    // Needed in both cases, because listPaneWidth answers with a waiting position as well as with
    // an applied one.
    keepWindowWidthForListPane();
}

void MainMenu::applyDividerPosition(double position)
{
    const int total = m_splitView->width();
    const double kept = MainWndControllerWindow::splitViewConstrainSplitPosition(position, total);
    // The list pane's minimum is applied after the constraint, so it has the last word when the
    // window is too narrow for both panes.
    const int list = static_cast<int>(std::max(kept, MainWndControllerWindow::kMinimumListPaneWidth));
    // The handle's width is taken off the second pane. With a total of 900, a handle of 1 and a
    // list pane of 300, the sizes are 300 and 599. The lower bound of 1 keeps the second size
    // positive when the list pane uses up the whole width.
    m_splitView->setSizes({list, std::max(total - list - m_splitView->handleWidth(), 1)});
}

bool MainMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_splitView && event->type() == QEvent::Resize && m_pendingDivider && m_splitView->width() > 0) {
        const double position = *m_pendingDivider;
        // Cleared before it is applied, so that listPaneWidth reads the real sizes again and a
        // further resize caused by the change does not apply the same position twice.
        m_pendingDivider.reset();
        applyDividerPosition(position);
        keepWindowWidthForListPane();
    }
    // The event is passed on in each case, so the splitter still does its own layout for the
    // resize.
    return QObject::eventFilter(watched, event);
}

std::optional<double> MainMenu::listPaneWidth() const
{
    if (!m_splitView || m_splitView->count() < 1)
        return std::nullopt;
    // A waiting position counts as the pane's width already, because the splitter's sizes do not
    // know of it yet. It is raised to the same minimum that applyDividerPosition will enforce.
    if (m_pendingDivider)
        return std::max(*m_pendingDivider, MainWndControllerWindow::kMinimumListPaneWidth);
    const QList<int> sizes = m_splitView->sizes();
    // A missing or zero first size says nothing useful about the pane, so the width of its widget
    // is used instead.
    if (sizes.isEmpty() || sizes.first() <= 0)
        return m_splitView->widget(0)->width();
    return sizes.first();
}

void MainMenu::setWindowFrame(const QRect& frame)
{
    if (!m_mainWindow)
        return;
    // A frame narrower than the list pane allows is widened.
    const QSize size = MainWndControllerWindow::windowWillResizeToSize(frame.size(), listPaneWidth());
    // The corrected size is used with the frame's original top left corner, so a frame that had to
    // be widened grows to the right.
    m_mainWindow->resize(size);
    m_mainWindow->move(frame.topLeft());
}

QRect MainMenu::windowFrame() const { return m_mainWindow ? m_mainWindow->frameRect() : QRect(); }

void MainMenu::funcSelectorRedraw()
{
    if (m_funcSelector)
        m_funcSelector->update();
}

void MainMenu::keepWindowWidthForListPane()
{
    if (!m_mainWindow)
        return;
    // The larger of the fixed minimum and the width the controller works out wins. Qt enlarges a
    // window that is narrower than a new minimum, so the call can also resize the window at once.
    m_mainWindow->setMinimumWidth(std::max(IQV3MainWindow::kMinimumWidth, m_windowController->minimumWindowWidth()));
}

// ---------------------------------------------------------------------------------------------
// The kits' places

void MainMenu::setKitViews(const QString& identifier, QWidget* contentView, QWidget* listView, QWidget* statusView)
{
    // Before the window is built they wait: the window is made where and when start-up decides.
    if (!m_mainWindow) {
        m_pendingKitViews.append({identifier, contentView, listView, statusView});
        return;
    }
    // A null view leaves the tab of that area as it is, so a kit can bring its views in several
    // calls or have no status view.
    if (contentView)
        m_tvProjectContents->setTabView(identifier, contentView);
    if (listView)
        m_tvProjects->setTabView(identifier, listView);
    if (statusView) {
        m_tvProjectStatuses->setTabView(identifier, statusView);
        m_tvProjectStatuses->setVisible(true);
    }
}

void MainMenu::selectTabViewItemWithIdentifier(const QString& identifier)
{
    // Before createMainWindow has run these are null and the call does nothing; the window chooses
    // the current kit's tab itself at the end of its building.
    for (KitTabView* area : {m_tvProjects, m_tvProjectContents, m_tvProjectStatuses})
        if (area)
            area->selectTabViewItemWithIdentifier(identifier);
    // The status area is hidden for a kit whose tab still holds its blank page, and the panes
    // above get the height.
    if (m_tvProjectStatuses)
        m_tvProjectStatuses->setVisible(!m_tvProjectStatuses->isEmptyTab(identifier));
}

bool MainMenu::funcSelectorNeedChangeFromIndexToIndex(int fromKit, int toKit)
{
    return m_hub->funcSelectorNeedChangeFromIndexToIndex(fromKit, toKit);
}

bool MainMenu::funcSelectorNeedShowIndicator(int kit) { return m_hub->funcSelectorNeedShowIndicator(kit); }

void MainMenu::changeCurrentFuncInterface3(int kit) { m_hub->changeCurrentFuncInterface3(kit); }

void MainMenu::eventFunctionKitChanged()
{
    // The hub deals with the change first, so the menus are validated against the new kit and not
    // the one being left.
    m_hub->eventFunctionKitChanged();
    validateAllMenus();
}

// ---------------------------------------------------------------------------------------------
// The hub's view

void MainMenu::showMainWindow3() { m_windowController->showMainWindow3(); }

void MainMenu::mainWindowShow()
{
    // The window controller is asked to bring up the window, and the pointer is tested again
    // afterwards because it may still be null.
    if (!m_mainWindow)
        m_windowController->showMainWindow3();
    if (!m_mainWindow)
        return;
    // Someone asked for the window: it comes up whatever started the application.
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    else
        m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

bool MainMenu::isApplicationActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

bool MainMenu::isMainWindowVisible() const { return m_mainWindow && m_mainWindow->isVisible(); }

void MainMenu::showFunctionKitTabs(int, const QString& tabIdentifier)
{
    selectTabViewItemWithIdentifier(tabIdentifier);
    validateAllMenus();
}

void MainMenu::focusActiveProjectList()
{
    if (m_tvProjects && m_tvProjects->currentWidget())
        m_tvProjects->currentWidget()->setFocus(Qt::OtherFocusReason);
}

void MainMenu::setSelectorCurrentButton(int kit)
{
    if (!m_funcSelector)
        return;
    m_funcSelector->selector().showButton(kit);
    m_funcSelector->update();
}

int MainMenu::selectorCurrentButton() const { return m_funcSelector ? m_funcSelector->currentButton() : 0; }

void MainMenu::setMainTitle(const QString& title)
{
    // An empty title gives the application's name. A title set before the window is built is
    // dropped and not kept for later.
    if (m_mainWindow)
        m_mainWindow->setWindowTitle(title.isEmpty() ? appName() : title);
}

void MainMenu::loadSplitterPosition() { m_windowController->loadSplitterPosition(); }

void MainMenu::showLogWindow(bool placeBeside)
{
    ILogDrawerController::shared()->showWindow();
    if (placeBeside && m_mainWindow && m_logWindow) {
        // Its left edge 10 points right of the main window's right edge.
        const QRect main = m_mainWindow->frameGeometry();
        // With the main window's frame at x 100 and 800 wide, the log window goes to x 910. The
        // sum is used because QRect's right() gives the last point inside, here 899, and would
        // leave the gap one point short.
        m_logWindow->move(main.x() + main.width() + 10, main.y());
        // Beside a wide main window it would leave the screen: it comes back wholly inside.
        WindowPlacement::keepInsideScreen(m_logWindow.get());
    }
}

// ---------------------------------------------------------------------------------------------
// Kit commands

IFunctionKitController* MainMenu::commandController(int kit) const
{
    // The archive kit's commands are carried out by its window, which the hub passes them to.
    if (kit == fkArchive)
        return m_hub->archiveKitCommands();
    return m_hub->kitController(kit);
}

bool MainMenu::performKitCommand(int kit, const QString& method, QObject* sender, bool dryRun) const
{
    // The controller is looked up at each call, since the hub can answer differently over time.
    // Without one the command counts as not found.
    IFunctionKitController* controller = commandController(kit);
    if (!controller)
        return false;
    using Command = void (IFunctionKitController::*)(QObject*);
    // Commands of the common interface are called through this table, which is built at the first
    // call and then kept. Two selectors lead to actDeleteProject. A name listed here is not looked
    // up among the invokable methods below.
    static const QHash<QString, Command> protocol = {
        {QStringLiteral("actAddProject:"), &IFunctionKitController::actAddProject},
        {QStringLiteral("actDuplicateProject:"), &IFunctionKitController::actDuplicateProject},
        {QStringLiteral("actDeleteProject:"), &IFunctionKitController::actDeleteProject},
        {QStringLiteral("actDeleteCurrentProject:"), &IFunctionKitController::actDeleteProject},
        {QStringLiteral("actShowProjectProperties:"), &IFunctionKitController::actShowProjectProperties},
        {QStringLiteral("actSetProjectColorLabel:"), &IFunctionKitController::actSetProjectColorLabel},
        {QStringLiteral("actRestoreProject:"), &IFunctionKitController::actRestoreProject},
        {QStringLiteral("mainButtonClickedOn:"), &IFunctionKitController::mainButtonClickedOn},
    };
    if (const auto command = protocol.constFind(method); command != protocol.constEnd()) {
        // A dry run answers whether the command exists without carrying it out. The true result
        // means that it was found and says nothing of its outcome.
        if (!dryRun)
            (controller->**command)(sender);
        return true;
    }
    // The kit's other commands: an invokable method named like the selector, with or without the sender.
    QObject* object = dynamic_cast<QObject*>(controller);
    // Invokable methods are found through Qt's meta-object, so a controller that is not a QObject
    // offers just the commands in the table.
    if (!object)
        return false;
    // The colons of a selector cannot be part of a C++ name. A method given as "actStop:" becomes
    // "actStop", looked up first as "actStop(QObject*)" and then as "actStop()".
    const QByteArray name = method.toLatin1().replace(':', "");
    const QMetaObject* meta = object->metaObject();
    // The signature is tested before the call because invokeMethod prints a warning for a method
    // that does not exist, and because a dry run needs the answer without calling.
    if (meta->indexOfMethod(name + "(QObject*)") >= 0) {
        return dryRun || QMetaObject::invokeMethod(object, name.constData(), Q_ARG(QObject*, sender));
    }
    if (meta->indexOfMethod(name + "()") >= 0)
        return dryRun || QMetaObject::invokeMethod(object, name.constData());
    return false;
}

// ---------------------------------------------------------------------------------------------
// Menus

QMenuBar* MainMenu::mainMenu() const { return m_mainWindow ? m_mainWindow->menuBar() : nullptr; }

QMenu* MainMenu::addMenu(const QString& title, const char* name, const char* validationTitle)
{
    QMenu* menu = m_mainWindow->menuBar()->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    // The validator gets this untranslated text as the menu's title, so its answers do not depend
    // on the language shown. The Project menu gives its own text here, as its object name
    // "Process" serves for menuNamed.
    menu->setProperty(kValidationTitleProperty,
                      validationTitle ? QString::fromLatin1(validationTitle) : QString::fromLatin1(name));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    m_allMenus.append(menu);
    return menu;
}

QAction* MainMenu::addItem(QMenu* menu, const QString& title, const char* selector, const QKeySequence& shortcut,
                           int tag)
{
    QAction* action = menu->addAction(title);
    const QString name = QString::fromLatin1(selector);
    action->setObjectName(name);
    action->setProperty(kSelectorProperty, name);
    action->setProperty(kTagProperty, tag);
    // A standard key can have no binding on a platform. Its sequence is then empty and the item
    // goes without a shortcut.
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    // The action goes along as the sender, so the receiving code can read the item's tag. The
    // colour items need this, since they share one selector.
    connect(action, &QAction::triggered, this, [this, action, name] { m_menus->performAction(name, action); });
    return action;
}

// Needs the main window, whose menu bar takes the menus. The order of the calls is the order on
// screen, and an item's place also reaches the validator as its index.
void MainMenu::buildMenus()
{
    const QString name = appName();

    QMenu* file = addMenu(QVLocalized("File"), "File");
    addItem(file, QVLocalized("Preferences..."), "showPreferences:", QKeySequence::Preferences);
    addItem(file, QVLocalized("Suspend Scheduler..."), "menuSuspendStartSchedule:");
    addItem(file, QVLocalized("Create Disk Image..."), "menuShowBDICreateDialog:");
    file->addSeparator();
    // Hide works on the window directly and carries no selector, so validation does not change it.
    QAction* hide = file->addAction(QVFormat(QVLocalized("Hide %@"), name));
    hide->setObjectName(QStringLiteral("hideMenuItem"));
    hide->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    connect(hide, &QAction::triggered, this, [this] {
        if (m_mainWindow)
            m_mainWindow->showMinimized();
    });
    QAction* quit = file->addAction(QVFormat(QVLocalized("Quit %@"), name));
    quit->setObjectName(QStringLiteral("actionQuit"));
    quit->setShortcut(QKeySequence::Quit);
    // On macOS the role moves the item into the application menu.
    quit->setMenuRole(QAction::QuitRole);
    // Quit asks at once, also while a wait for the disk-image tool runs.
    quit->setProperty(IDiskImageToolRunner::kActsDuringWaitsProperty, true);
    connect(quit, &QAction::triggered, this, [this] {
        if (m_quitHandler)
            m_quitHandler();
    });

    // The project commands: their items see the shown kit's state.
    QMenu* process = addMenu(QVLocalized("Project"), "Process", MainMenuValidator::kProcessMenuTitle);
    // This title is just the first one; validateMenu puts the validator's title in its place when
    // the decision has one.
    addItem(process, MainMenuValidator::startTitle(1), "menuProcessProject:", QKeySequence(QStringLiteral("Ctrl+R")));
    addItem(process, QVLocalized("Clone with ASR"), "menuProcessProject2:");
    addItem(process, QVLocalized("Clone with rsync"), "menuProcessProject3:");
    addItem(process, QVLocalized("Analyze"), "menuAnalyze:");
    addItem(process, QVLocalized("Restore..."), "menuRestoreProject:");
    addItem(process, QVLocalized("Restore from Another Backup..."), "menuRestoreExternal:");
    process->addSeparator();
    addItem(process, QVLocalized("New Project"), "menuAddProject:", QKeySequence::New);
    addItem(process, QVLocalized("Duplicate Project"), "menuDuplicateProject:", QKeySequence(QStringLiteral("Ctrl+D")));
    addItem(process, QVLocalized("Delete Project"), "menuDeleteProject:");
    addItem(process, QVLocalized("Project Properties..."), "menuProjectProperties:", QKeySequence(QStringLiteral("Ctrl+I")));
    // One item per colour label: the item's tag is the colour's row.
    QMenu* colours = process->addMenu(QVLocalized("Color label"));
    colours->setObjectName(QStringLiteral("ColorLabel"));
    // addMenu would hang the submenu on the menu bar, so its set-up is done by hand here. It takes
    // over the Project menu's validation title, and its items are thus judged as project commands.
    colours->setProperty(kValidationTitleProperty, process->property(kValidationTitleProperty));
    connect(colours, &QMenu::aboutToShow, this, [this, colours] { validateMenu(colours); });
    m_allMenus.append(colours);
    for (int tag = 0; tag < kColorMenuItemCount; ++tag) {
        const ColorRec& rec = colorMenuItems()[size_t(tag)];
        // The tag runs from 0 to kColorMenuItemCount - 1 and is also the index into the colour
        // table, so the table needs at least that many rows. The empty braces mean no shortcut.
        addItem(colours, rec.title, "menuColorLabelSelect:", {}, tag)->setIcon(colorSwatchImage(colorOfRec(rec)));
    }
    process->addSeparator();
    addItem(process, QVLocalized("Open Project..."), "menuLoadProject:", QKeySequence::Open);
    addItem(process, QVLocalized("Save Project As..."), "menuSaveProject:", QKeySequence::SaveAs);
    process->addSeparator();
    addItem(process, QVLocalized("Add Files..."), "menuAddProjectContentFile:");
    addItem(process, QVLocalized("Remove Files"), "menuDeleleProjectContentFile:");
    addItem(process, QVLocalized("Show in File Manager"), "menuShowInFinder:");
    addItem(process, QVLocalized("Show Detailed Content..."), "menuShowDetailedContent:");
    addItem(process, QVLocalized("Check Selected"), "menuSetCheckToAllSelected:");
    addItem(process, QVLocalized("Uncheck Selected"), "menuSetUncheckToAllSelected:");
    addItem(process, QVLocalized("Check All"), "menuSetCheckToAll:");
    addItem(process, QVLocalized("Uncheck All"), "menuSetUncheckToAll:");
    process->addSeparator();
    addItem(process, QVLocalized("Choose First Folder..."), "menuChooseFirstFolder:");
    addItem(process, QVLocalized("Choose Second Folder..."), "menuChooseSecondFolder:");

    QMenu* view = addMenu(QVLocalized("View"), "View");
    addItem(view, QVLocalized("Backup"), "toggleBackupView:", QKeySequence(QStringLiteral("Ctrl+1")));
    addItem(view, QVLocalized("Archive"), "toggleArchiveView:", QKeySequence(QStringLiteral("Ctrl+2")));
    addItem(view, QVLocalized("Clone"), "toggleCloneView:", QKeySequence(QStringLiteral("Ctrl+3")));
    addItem(view, QVLocalized("Synchronize"), "toggleSynchronizeView:", QKeySequence(QStringLiteral("Ctrl+4")));
    view->addSeparator();
    addItem(view, QVLocalized("Show Log"), "toggleLog:", QKeySequence(QStringLiteral("Ctrl+L")));
    addItem(view, QVLocalized("Clear Log"), "clearLogWindow:", QKeySequence(QStringLiteral("Ctrl+K")));

    QMenu* window = addMenu(QVLocalized("Window"), "Window");
    QAction* minimize = window->addAction(QVLocalized("Minimize"));
    minimize->setObjectName(QStringLiteral("minimizeMenuItem"));
    minimize->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    connect(minimize, &QAction::triggered, this, [this] {
        if (m_mainWindow)
            m_mainWindow->showMinimized();
    });
    QAction* mainWindowItem = window->addAction(name);
    mainWindowItem->setObjectName(QStringLiteral("mainWindowMenuItem"));
    connect(mainWindowItem, &QAction::triggered, this, [this] { m_windowController->showMainWindow3(); });
    addItem(window, QVLocalized("Log Window"), "showLog:");

    QMenu* help = addMenu(QVLocalized("Help"), "Help");
    addItem(help, QVFormat(QVLocalized("%@ Help"), name), "showHelp:", QKeySequence::HelpContents);
    addItem(help, QVFormat(QVLocalized("%@ Web Site..."), name), "goToProductSite:");
    addItem(help, QVLocalized("Send Feedback..."), "sendFeedback:");
    addItem(help, QVLocalized("Check for Updates..."), "onlineUpdate:");
    help->addSeparator();
    QAction* about = help->addAction(QVFormat(QVLocalized("About %@"), name));
    about->setObjectName(QStringLiteral("aboutMenuItem"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] {
        // Nothing to show once the program closes; a quit closes the open box.
        if (QVOpenQuestions::isClosing())
            return;
        AboutBox box(m_mainWindow);
        // exec() runs its own event loop, so a quit can arrive while the box is open, and this
        // entry gives it the way to close the box. It is declared after the box and so destroyed
        // before it, which keeps the callback from outliving what it refers to.
        const QVOpenQuestions::Open open([&box] { box.reject(); });
        box.exec();
    });
}

QAction* MainMenu::actionForSelector(const QString& selector) const
{
    // The first match in the order the menus were added is returned. For "menuColorLabelSelect:",
    // which all colour items share, that is the one with tag 0.
    for (QMenu* menu : m_allMenus)
        for (QAction* action : menu->actions())
            if (action->property(kSelectorProperty).toString() == selector)
                return action;
    return nullptr;
}

QMenu* MainMenu::menuNamed(const QString& objectName) const
{
    // Compares the fixed object name and not the translated title, so the Project menu is found as
    // "Process" in any language.
    for (QMenu* menu : m_allMenus)
        if (menu->objectName() == objectName)
            return menu;
    return nullptr;
}

void MainMenu::validateMenu(QMenu* menu)
{
    const QList<QAction*> actions = menu->actions();
    const QString parentTitle = menu->property(kValidationTitleProperty).toString();
    // The item with this tag is only noted in the loop and hidden after it, because the decision
    // that hides it may come from an item further down, and its own turn could make it visible
    // again.
    QAction* tag754 = nullptr;
    bool hideTag754 = false;
    for (int index = 0; index < actions.size(); ++index) {
        QAction* action = actions.at(index);
        if (action->property(kTagProperty).toInt() == MainMenuValidator::kProjectItemTag)
            tag754 = action;
        const QString selector = action->property(kSelectorProperty).toString();
        if (selector.isEmpty())
            continue;
        // The index counts separators too: New Project has index 7 in the Project menu, after six
        // commands and a separator. Adding or moving an item shifts the numbers behind it.
        const MenuItemInfo item{selector, action->property(kTagProperty).toInt(), true, parentTitle, index};
        const MenuItemDecision decision = m_menus->validateMenuItem(item);
        // A command that would reach nothing is neither enabled nor shown.
        const bool performable = m_menus->canPerform(selector);
        action->setEnabled(decision.enabled && performable);
        // A decision without a title leaves the present text standing, and one that says nothing
        // about hiding counts as not hidden.
        if (decision.title)
            action->setText(*decision.title);
        action->setVisible(performable && !decision.hidden.value_or(false));
        hideTag754 = hideTag754 || decision.hideTag754Item;
    }
    if (tag754 && hideTag754)
        tag754->setVisible(false);
    // Separators between hidden groups go too.
    bool lastWasSeparator = true;
    QAction* lastSeparator = nullptr;
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            // A separator shows only if a visible item has come since the last one. The flag
            // starts as true, so a separator at the top is hidden. With three groups of which the
            // middle one is hidden, the first separator shows and the second does not.
            action->setVisible(!lastWasSeparator);
            if (!lastWasSeparator)
                lastSeparator = action;
            lastWasSeparator = true;
        } else if (action->isVisible()) {
            lastWasSeparator = false;
        }
    }
    // No visible item followed the last separator shown, so it would stand at the end of the menu.
    if (lastWasSeparator && lastSeparator)
        lastSeparator->setVisible(false);
    // A menu with nothing to offer leaves the menu bar (the next validation brings it back).
    const bool anyShown = std::any_of(actions.cbegin(), actions.cend(),
                                      [](const QAction* action) { return action->isVisible() && !action->isSeparator(); });
    // For the colour submenu this is its entry in the Project menu. A hidden menu cannot be
    // opened, so aboutToShow will not bring it back; that takes a call of validateAllMenus.
    menu->menuAction()->setVisible(anyShown);
}

// Validating at opening alone would not be enough: a shortcut works without its menu being opened
// and follows the enabled state left by the last validation. Code that changes what a command may
// do should therefore end with this call.
void MainMenu::validateAllMenus()
{
    for (QMenu* menu : m_allMenus)
        validateMenu(menu);
}
