#include "IQV3StatusView.h"
#include "MainMenu.h"

#include "ColorMenuItems.h"
#include "IAuthorizer.h"
#include "ICommon.h"
#include "IFunctionKitController.h"
#include "ILogDrawerController.h"
#include "IQV3MainWindow.h"
#include "IQVFuncSelectorView.h"
#include "KitTabView.h"
#include "LogWindow.h"
#include "MainWndController.h"
#include "MainWndControllerMenus.h"
#include "MainWndControllerWindow.h"
#include "QVLog.h"

#include "../General/WorkspaceFixture.h"
#include "QuitWhileAskingSupport.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QLayout>
#include <QMainWindow>
#include <QStatusBar>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MainMenuTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(workspace()));
        m_kit = ICommon::currentFunctionKit();
        ICommon::setCurrentFunctionKit(1);
        g_startedByLauncher.store(false);
        g_appClosing.store(false);
    }
    void TearDown() override
    {
        ICommon::setCurrentFunctionKit(m_kit);
        g_startedByLauncher.store(false);
        WorkspaceFixture::TearDown();
    }

    MainWndControllerWindow window;
    MainWndControllerMenus menus;
    int m_kit = 1;
};

// A kit controller as a pane's would be: the protocol, and further commands as invokable methods.
class BackupKitController : public QObject, public IFunctionKitController {
    Q_OBJECT
public:
    void actAddProject(QObject*) override { commands << QStringLiteral("add"); }
    Q_INVOKABLE void actRestoreExternal(QObject*) { commands << QStringLiteral("restore external"); }
    void actSetProjectColorLabel(QObject* sender) override
    {
        commands << QStringLiteral("colour %1").arg(sender ? sender->property("tag").toInt() : -1);
    }

    QStringList commands;
};

QStringList visibleSelectors(QMenu* menu)
{
    QStringList shown;
    for (QAction* action : menu->actions())
        if (action->isVisible() && !action->isSeparator())
            shown << action->objectName();
    return shown;
}

} // namespace

TEST_F(MainMenuTest, TheWindowHoldsTheSelectorTheSplitterAndTheKitsTabAreas)
{
    MainMenu ui(&window, &menus);
    window.showMainWindow3();
    IQV3MainWindow* main = ui.mainWindow3();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->centralWidget(), ui.mainView3());

    // The selector sits over the project lists in the splitter's first pane.
    QWidget* listPane = ui.mainSplitView3()->widget(0);
    EXPECT_TRUE(listPane->isAncestorOf(ui.funcSelector3()));
    EXPECT_TRUE(listPane->isAncestorOf(ui.tvProjects()));
    EXPECT_TRUE(ui.mainSplitView3()->widget(1)->isAncestorOf(ui.tvProjectContents()));

    // Four tabs in each area; no kit has a pane yet, so each shows its empty page.
    for (KitTabView* area : {ui.tvProjects(), ui.tvProjectContents(), ui.tvProjectStatuses()}) {
        SCOPED_TRACE(area->objectName().toStdString());
        for (const QString& identifier : KitTabView::kitIdentifiers()) {
            ASSERT_NE(area->tabView(identifier), nullptr);
            EXPECT_TRUE(area->isEmptyTab(identifier));
        }
        EXPECT_EQ(area->selectedIdentifier(), QStringLiteral("backup3"));
    }
    EXPECT_EQ(ui.funcSelector3()->currentButton(), 0);

    // A kit's views take its places.
    auto* content = new QLabel(QStringLiteral("content"));
    auto* list = new QLabel(QStringLiteral("list"));
    ui.setKitViews(QStringLiteral("backup3"), content, list);
    EXPECT_EQ(ui.tvProjectContents()->tabView(QStringLiteral("backup3")), content);
    EXPECT_EQ(ui.tvProjects()->tabView(QStringLiteral("backup3")), list);
    EXPECT_EQ(ui.tvProjectContents()->currentWidget(), content);
}

TEST_F(MainMenuTest, AStoredSmallFrameOpensAtTheLeastSize)
{
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey(QVariantList{60, 70, 600, 420}, QStringLiteral("MainWindowFrame")));
    MainMenu ui(&window, &menus);
    window.showMainWindow3();
    EXPECT_EQ(ui.mainWindow3()->size(), QSize(740, 500));
    EXPECT_EQ(ui.mainWindow3()->pos(), QPoint(60, 70));
    EXPECT_EQ(ui.windowFrame(), QRect(60, 70, 740, 500));
}

TEST_F(MainMenuTest, TheDividerKeepsBothPanesAndTheWindowWideEnough)
{
    ASSERT_TRUE(ICommon::saveMainPrefValueForKey(QVariantList{0, 0, 1400, 600}, QStringLiteral("MainWindowFrame")));
    MainWndControllerWindow::storeSplitterPosition(700.0);
    MainMenu ui(&window, &menus);
    window.showMainWindow3();
    QApplication::processEvents();
    EXPECT_EQ(ui.listPaneWidth(), 700.0);
    // The window cannot be made narrower than the list pane and the least content pane.
    EXPECT_EQ(ui.mainWindow3()->minimumWidth(), 1240);

    ui.setDividerPosition(150);
    QApplication::processEvents();
    EXPECT_EQ(ui.listPaneWidth(), 200.0);
    EXPECT_EQ(ui.mainWindow3()->minimumWidth(), 740);
}

TEST_F(MainMenuTest, TheSelectorSwitchesTheKitsTabs)
{
    MainMenu ui(&window, &menus);
    MainWndController::shared()->setMainWindowView(&ui);
    window.showMainWindow3();
    IQVFuncSelectorView* selector = ui.funcSelector3();
    selector->setCurrentButton(1);
    selector->resize(400, IQVFuncSelectorView::kPreferredHeight);

    QTest::mouseClick(selector, Qt::LeftButton, {}, QPoint(250, 10));
    EXPECT_EQ(selector->currentButton(), 3);
    EXPECT_EQ(ICommon::currentFunctionKit(), 3);
    EXPECT_EQ(ui.tvProjects()->selectedIdentifier(), QStringLiteral("clone"));
    EXPECT_EQ(ui.tvProjectContents()->selectedIdentifier(), QStringLiteral("clone"));

    // The View menu switches too.
    ui.actionForSelector(QStringLiteral("toggleSynchronizeView:"))->trigger();
    EXPECT_EQ(ICommon::currentFunctionKit(), 4);
    EXPECT_EQ(ui.tvProjectContents()->selectedIdentifier(), QStringLiteral("synchron"));
    // The band names the kit on display.
    EXPECT_EQ(selector->selector().bandTitle(), QStringLiteral("Synchronize"));
}

TEST_F(MainMenuTest, MenusShowOnlyWhatReachesSomething)
{
    MainMenu ui(&window, &menus);
    MainWndController* hub = MainWndController::shared();
    hub->setMainWindowView(&ui);
    window.showMainWindow3();
    QMenu* process = ui.menuNamed(QStringLiteral("Process"));
    ASSERT_NE(process, nullptr);
    ui.validateMenu(process);
    // No kit controller: the project commands would reach nothing, and their menu leaves the bar.
    EXPECT_TRUE(visibleSelectors(process).isEmpty());
    EXPECT_FALSE(process->menuAction()->isVisible());

    // With the backup kit's controller installed, its commands show as the state allows.
    BackupKitController backupKit;
    hub->setKitController(1, &backupKit);
    ui.validateMenu(process);
    EXPECT_TRUE(process->menuAction()->isVisible());
    const QStringList shown = visibleSelectors(process);
    EXPECT_TRUE(shown.contains(QStringLiteral("menuAddProject:")));
    EXPECT_TRUE(shown.contains(QStringLiteral("menuRestoreExternal:")));
    // No project: nothing to delete; the controller has no content commands.
    EXPECT_FALSE(shown.contains(QStringLiteral("menuDeleteProject:")));
    EXPECT_FALSE(shown.contains(QStringLiteral("menuSetCheckToAll:")));
    ui.actionForSelector(QStringLiteral("menuAddProject:"))->trigger();
    ui.actionForSelector(QStringLiteral("menuRestoreExternal:"))->trigger();
    EXPECT_EQ(backupKit.commands, QStringList({"add", "restore external"}));
    hub->setKitController(1, nullptr);

    // Kit-independent commands show in every kit.
    QMenu* view = ui.menuNamed(QStringLiteral("View"));
    ui.validateMenu(view);
    EXPECT_TRUE(visibleSelectors(view).contains(QStringLiteral("toggleLog:")));
    // Commands without a server stay out of sight.
    QMenu* file = ui.menuNamed(QStringLiteral("File"));
    ui.validateMenu(file);
    EXPECT_FALSE(visibleSelectors(file).contains(QStringLiteral("showPreferences:")));
}

// The project menu offers every colour label by name; each item gives the kit its own row.
TEST_F(MainMenuTest, ColourLabelItemsGiveTheirRowToTheKit)
{
    MainMenu ui(&window, &menus);
    MainWndController* hub = MainWndController::shared();
    hub->setMainWindowView(&ui);
    window.showMainWindow3();
    BackupKitController backupKit;
    hub->setKitController(1, &backupKit);
    QMenu* colours = ui.menuNamed(QStringLiteral("ColorLabel"));
    ASSERT_NE(colours, nullptr);
    ui.validateMenu(colours);
    const QList<QAction*> items = colours->actions();
    ASSERT_EQ(items.size(), kColorMenuItemCount);
    QStringList expected;
    for (int tag = 0; tag < kColorMenuItemCount; ++tag) {
        EXPECT_EQ(items.at(tag)->text(), colorMenuItems()[size_t(tag)].title);
        EXPECT_FALSE(items.at(tag)->icon().isNull());
        // Without a current project there is nothing to colour; the validator's table covers when.
        EXPECT_FALSE(items.at(tag)->isVisible() && items.at(tag)->isEnabled());
        expected << QStringLiteral("colour %1").arg(tag);
    }
    // Each command validates the menus again: enable the item just before choosing it.
    for (int tag : {0, 4, 8}) {
        items.at(tag)->setEnabled(true);
        items.at(tag)->trigger();
    }
    EXPECT_EQ(backupKit.commands, QStringList({expected.at(0), expected.at(4), expected.at(8)}));
    hub->setKitController(1, nullptr);
}

TEST_F(MainMenuTest, ShowLogBecomesHideLogOnceTheLogShows)
{
    MainMenu ui(&window, &menus);
    window.showMainWindow3();
    QAction* toggle = ui.actionForSelector(QStringLiteral("toggleLog:"));
    ASSERT_NE(toggle, nullptr);
    ui.validateAllMenus();
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Log"));
    toggle->trigger();
    EXPECT_TRUE(ui.logWindow()->isVisible());
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Log"));
    toggle->trigger();
    EXPECT_FALSE(ui.logWindow()->isVisible());
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Log"));
}

TEST_F(MainMenuTest, ClosingTheWindowHidesItAndTheApplicationStays)
{
    MainMenu ui(&window, &menus);
    window.showMainWindow3();
    bool mayHide = false;
    window.setHideQuestion([&] { return mayHide; });
    IQV3MainWindow* main = ui.mainWindow3();

    main->performClose();
    EXPECT_TRUE(main->isVisible());
    mayHide = true;
    main->performClose();
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(g_appClosing.load());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    // It comes back when asked for.
    window.showMainWindow3();
    EXPECT_TRUE(main->isVisible());
}

TEST_F(MainMenuTest, StatusLineFollowsTheRouter)
{
    MainMenu ui(&window, &menus);
    window.showMainWindow3();
    MainWndController::shared()->setStringToStatus(QStringLiteral("Backup finished."));
    EXPECT_EQ(ui.tfStatus()->text(), QStringLiteral("Backup finished"));
    // The line lies on the main window's status strip, which keeps its clicks.
    auto* strip = qobject_cast<IQV3StatusView*>(ui.tfStatus()->parentWidget());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->window(), ui.mainWindow3());
}

// A long or two-line status never makes the strip taller: the buttons above it keep their places.
TEST_F(MainMenuTest, StatusStripKeepsItsHeightForLongAndTwoLineStatuses)
{
    MainMenu ui(&window, &menus);
    window.showMainWindow3();
    QMainWindow* main = ui.mainWindow3();
    MainWndController::shared()->setStringToStatus(QStringLiteral("Ready"));
    auto* strip = qobject_cast<IQV3StatusView*>(ui.tfStatus()->parentWidget());
    ASSERT_NE(strip, nullptr);
    const auto settled = [main] {
        // The label, the strip, the status bar and the window each lay out on a posted request.
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        return main->statusBar()->geometry();
    };
    const QRect before = settled();
    const int stripHeight = strip->height();
    const QString statuses[] = {
        QStringLiteral("Arch1 backup summary:\nDuration: 0 min 0 sec"),
        QStringLiteral("Building of backup archive \"vers_Arch1_2026-12-19_16-02-27_lp.tgz\" has succeeded"),
        QString(400, QLatin1Char('x')),
        QStringLiteral("Ready"),
    };
    for (const QString& status : statuses) {
        SCOPED_TRACE(status.toStdString());
        MainWndController::shared()->setStringToStatus(status);
        EXPECT_EQ(settled(), before);
        EXPECT_EQ(strip->height(), stripHeight);
        EXPECT_EQ(ui.tfStatus()->text(), status);
        // The status shows on its one line, shortened at the end when it is wider than the strip.
        auto* line = dynamic_cast<IQV3StatusLine*>(ui.tfStatus());
        ASSERT_NE(line, nullptr);
        const QString shown = line->shownText();
        EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
        EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
        if (line->fontMetrics().horizontalAdvance(status.simplified()) <= line->contentsRect().width())
            EXPECT_EQ(shown, status.simplified());
        else
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    }
}

TEST(MainWindowPlacement, FirstPlaceOnTheScreen)
{
    // In the upward count of the screen, 50 below the top when the area is high enough, else 50.
    EXPECT_EQ(IQV3MainWindow::initialOriginY(900), 350);
    EXPECT_EQ(IQV3MainWindow::initialOriginY(501), -49);
    EXPECT_EQ(IQV3MainWindow::initialOriginY(500), 50);
    // On the downward screen: 50 below the area's top, never above it.
    EXPECT_EQ(IQV3MainWindow::initialFrame(QRect(0, 30, 1280, 900)), QRect(50, 80, 740, 500));
    EXPECT_EQ(IQV3MainWindow::initialFrame(QRect(0, 0, 800, 480)), QRect(50, 0, 740, 500));
}

#include "test_MainMenu.moc"

// The session ends (SIGTERM) while the About box shows: it closes within seconds, the quit goes
// ahead, and the menu item shows it no more while the program closes.
TEST_F(MainMenuTest, ASigtermWhileTheAboutBoxShowsClosesIt)
{
    MainMenu ui(&window, &menus);
    window.showMainWindow3();
    QAction* about = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!about)
            about = top->findChild<QAction*>(QStringLiteral("aboutMenuItem"));
    ASSERT_NE(about, nullptr);
    quittest::sigtermWhileItAsks([about] {
        about->trigger();
        return QApplication::activeModalWidget() == nullptr;
    });
}
