// The archive window as the application installs it, over the application's archive container: the
// main menu's content commands reach its pane, and an archive is made and restored from the window
// between two loop-mounted ext4 volumes. The user's answers to the name and file questions are
// scripted; everything else runs for real.
#include "ArchivePaneTestSupport.h"
#include "ArchivePaneWindow.h"
#include "ArchiveProjectList.h"
#include "ArchivePropertiesDialog.h"
#include "Backup3DestinationMenu.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "DetailedContentWindow.h"
#include "IBContentViewController.h"
#include "IBSettingsViewController.h"
#include "IBViewController.h"
#include "IBackup.h"
#include "IBackupView.h"
#include "ICoordinator.h"
#include "RestoreDetailsDialog.h"

#include "ApplicationMenuState.h"
#include "ICommon.h"
#include "IQVProcessIndicatorView.h"
#include "MainMenu.h"
#include "MainWndController.h"
#include "MainWndControllerMenus.h"
#include "MainWndControllerWindow.h"
#include "MessageOptions.h"
#include "QVLog.h"
#include "platform/FileManager.h"

#include "../../General/WorkspaceFixture.h"
#include "../../backup3/LiveUsbVolumeSource.h"

#include "../ArchiveTestTools.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// The window with a user who answers its questions from a script.
class ScriptedPane : public ArchivePaneWindow {
public:
    using ArchivePaneWindow::ArchivePaneWindow;
    QString inputText(const QString&, const QString&, const QString&) override
    {
        return names.isEmpty() ? QString() : names.takeFirst();
    }
    QStringList chooseOpenPaths(const ArchiveOpenRequest& request) override
    {
        prompts << request.prompt;
        return choices.isEmpty() ? QStringList() : choices.takeFirst();
    }
    int runAlert(const QString& title, const QString&, const QStringList&) override
    {
        alerts << title;
        return alertAnswer;
    }

    QStringList names;
    QList<QStringList> choices; // one answer per open panel; none left: the user cancels
    QStringList prompts;
    QStringList alerts;
    int alertAnswer = 0;
};

using archivetest::filesBelow;

// The main menu as the program wires it to the archive pane, with the main window shown; unwired
// again at the end.
struct MainMenus {
    explicit MainMenus(ArchivePaneWindow& pane) : ui(&windowPart, &menus)
    {
        MainWndController* hub = MainWndController::shared();
        hub->setMainWindowView(&ui);
        hub->setArchiveKitCommands(&pane);
        ui.menuState()->setSelectedRowCounter(
            [&pane](int kit, bool sheet) -> qint64 { return kit == 2 ? pane.selectedRowCount(sheet) : 0; });
        ui.menuState()->setDetailedContentSheetTest([&pane] { return pane.isDetailedContentSheetAttached(); });
        windowPart.showMainWindow3();
    }
    ~MainMenus()
    {
        MainWndController::shared()->setArchiveKitCommands(nullptr);
        MainWndController::shared()->setMainWindowView(nullptr);
    }
    MainWndControllerWindow windowPart;
    MainWndControllerMenus menus;
    MainMenu ui;
};

class ArchiveWindowRuns : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        m_kitBefore = ICommon::currentFunctionKit();
        ICommon::setCurrentFunctionKit(2);
        g_appClosing.store(false);
        CBackupContainer::checkCreateAppSupportPath();
        QVSetMessageRouter([this](const QString& text, qint64, QObject*) { m_lines << text; });
        coordinator.setContentViewController(&content);
        coordinator.setViewController(&table);
        pane = std::make_unique<ScriptedPane>(nullptr, &coordinator, &list, &content, &restore);
        // As the application installs it: the window hosts the kit, hears the runners and answers
        // the container's questions.
        IArchiveWindowHost::setShared(pane.get());
        IBackupView::setShared(pane.get());
        container().setDefaultProcessController(pane.get());
        window = archivetest::windowWithPane(*pane);
        window->show();
    }
    void TearDown() override
    {
        container().stopTar();
        container().setDefaultProcessController(nullptr);
        IBackupView::setShared(nullptr);
        IArchiveWindowHost::setShared(nullptr);
        // The window goes before the projects its outline shows.
        archivetest::takePaneOutOfWindow(*pane);
        pane.reset();
        delete window;
        content.setIBackup(nullptr);
        restore.setIBackup(nullptr);
        while (container().backupCount() > 0)
            container().removeBackupAt(0);
        CBackup::m_nTarRunning = 0;
        // The volumes go once nothing runs on them any more.
        m_target.reset();
        m_source.reset();
        m_volumeSource.reset();
        QVSetMessageRouter(nullptr);
        ICommon::setCurrentFunctionKit(m_kitBefore);
        WorkspaceFixture::TearDown();
    }

    static CBackupContainer& container() { return CBackupContainer::m_globalBackupContainer; }

    // Waits for the window to hear that the project's run ended and nothing is queued; false when
    // that did not come within the time-out.
    bool waitForRunEnd(CBackup* project, int timeoutMs = 240000)
    {
        const auto ended = [project] {
            return !project->isInProcess() && !container().isQueueNotEmpty() && CBackup::m_nTarRunning == 0;
        };
        QEventLoop loop;
        // Each notice is looked at once the runner's own work for it is done.
        const QMetaObject::Connection notices = QObject::connect(
            pane.get(), &ArchivePaneWindow::projectStatusChanged, &loop,
            [&loop, ended] {
                if (ended())
                    loop.exit(0);
            },
            Qt::QueuedConnection);
        QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(1); });
        const bool done = ended() || loop.exec() == 0;
        QObject::disconnect(notices);
        return done;
    }

    QString lines() const { return m_lines.join(QLatin1Char('\n')); }

    IBContentViewController content{false};
    IBContentViewController restore{true};
    IBViewController table;
    ICoordinator coordinator;
    ArchiveProjectList list{&coordinator};
    std::unique_ptr<ScriptedPane> pane;
    QWidget* window = nullptr;
    std::optional<locationtest::ScopedVolumeSource> m_volumeSource;
    std::optional<testsupport::ScopedLoopImage> m_source;
    std::optional<testsupport::ScopedLoopImage> m_target;
    QStringList m_lines;
    int m_kitBefore = 1;
};

} // namespace

TEST_F(ArchiveWindowRuns, TheMainMenusContentCommandsReachTheArchivePane)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    for (const char* path : {"a/1.txt", "b/2.txt", "c.txt", "d.txt"})
        ASSERT_TRUE(testsupport::writeFile(files.filePath(QLatin1String(path)), "bytes"));
    CBackup* project = container().addNewBackup(QStringLiteral("Docs"));
    container().makeSingleSelection(project);
    content.addingFiles({files.filePath("a"), files.filePath("b"), files.filePath("c.txt")});
    list.setupProjectListWithContainerOrder();
    pane->refresh();

    MainMenus wired(*pane);
    MainWndControllerMenus& menus = wired.menus;
    MainMenu& ui = wired.ui;
    QMenu* process = ui.menuNamed(QStringLiteral("Process"));
    ASSERT_NE(process, nullptr);
    const auto item = [&ui](const char* selector) { return ui.actionForSelector(QString::fromLatin1(selector)); };
    const auto offered = [&](const char* selector) {
        QAction* action = item(selector);
        return action && action->isVisible() && action->isEnabled();
    };

    QTreeView* outline = pane->contentOutline();
    QAbstractItemModel* model = outline->model();
    ASSERT_EQ(model->rowCount(), 3);
    const auto selectOnly = [&](int row) {
        outline->selectionModel()->clearSelection();
        if (row >= 0)
            outline->selectionModel()->select(model->index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ui.validateMenu(process);
    };
    const auto ticks = [&] {
        QList<bool> ticked;
        for (int row = 0; row < model->rowCount(); ++row)
            ticked << (model->data(model->index(row, 0), Qt::CheckStateRole).toInt() == int(Qt::Checked));
        return ticked;
    };

    // The menu's decisions: row commands need a selected row, the others a project with content.
    struct Case {
        const char* selector;
        bool withoutRows;
        bool withARow;
    };
    const Case cases[] = {
        {"menuSetCheckToAll:", true, true},          {"menuSetUncheckToAll:", true, true},
        {"menuSetCheckToAllSelected:", false, true}, {"menuSetUncheckToAllSelected:", false, true},
        {"menuShowInFinder:", false, true},          {"menuAddProjectContentFile:", true, true},
        {"menuDeleleProjectContentFile:", false, true}, {"menuShowDetailedContent:", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        selectOnly(-1);
        EXPECT_EQ(offered(c.selector), c.withoutRows);
        selectOnly(1);
        EXPECT_EQ(offered(c.selector), c.withARow);
    }

    // The boxes: all cleared, the selected row ticked, all ticked, the selected row cleared.
    selectOnly(-1);
    item("menuSetUncheckToAll:")->trigger();
    EXPECT_EQ(ticks(), QList<bool>({false, false, false}));
    selectOnly(1);
    item("menuSetCheckToAllSelected:")->trigger();
    EXPECT_EQ(ticks(), QList<bool>({false, true, false}));
    selectOnly(-1);
    item("menuSetCheckToAll:")->trigger();
    EXPECT_EQ(ticks(), QList<bool>({true, true, true}));
    selectOnly(2);
    item("menuSetUncheckToAllSelected:")->trigger();
    EXPECT_EQ(ticks(), QList<bool>({true, true, false}));

    // Reveal: the selected row's item in the file manager.
    QStringList shown;
    platform::FileManager::setShowItemsHook([&shown](const QStringList& paths) {
        shown = paths;
        return true;
    });
    selectOnly(2);
    ASSERT_TRUE(offered("menuShowInFinder:"));
    item("menuShowInFinder:")->trigger();
    platform::FileManager::setShowItemsHook(nullptr);
    EXPECT_EQ(shown, QStringList{files.filePath(model->data(model->index(2, 1)).toString())});

    // File+: the open panel's choice joins the project.
    pane->choices << QStringList{files.filePath("d.txt")};
    ASSERT_TRUE(offered("menuAddProjectContentFile:"));
    item("menuAddProjectContentFile:")->trigger();
    EXPECT_EQ(pane->prompts.last(), QStringLiteral("Choose files and folders to add to the backup"));
    EXPECT_EQ(project->count(), 4);
    ASSERT_EQ(model->rowCount(), 4);

    // File-: asked first; Cancel keeps the row, OK removes it.
    selectOnly(0);
    pane->alertAnswer = 1;
    item("menuDeleleProjectContentFile:")->trigger();
    EXPECT_EQ(pane->alerts.last(), QStringLiteral("Do you want to stop backing up the selected file/folder?"));
    EXPECT_EQ(model->rowCount(), 4);
    selectOnly(0);
    pane->alertAnswer = 0;
    item("menuDeleleProjectContentFile:")->trigger();
    EXPECT_EQ(model->rowCount(), 3);

    // The commands that go to the archive window whatever the kit: the next and previous project.
    CBackup* other = container().addNewBackup(QStringLiteral("Mail"));
    list.setupProjectListWithContainerOrder();
    pane->refresh();
    menus.performAction(QStringLiteral("selectNextackup:"), nullptr);
    EXPECT_EQ(container().findFirstSelected(), other);
    EXPECT_EQ(pane->projectListView()->currentRow(), 1);
    menus.performAction(QStringLiteral("selectPrevBackup:"), nullptr);
    EXPECT_EQ(container().findFirstSelected(), project);
    EXPECT_EQ(pane->projectListView()->currentRow(), 0);
}

TEST_F(ArchiveWindowRuns, TheMenusDetailSheetShowsTheWholeCatalogueAndLeavesAClearStatusLine)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    for (const char* path : {"a/1.txt", "a/2.txt", "c.txt"})
        ASSERT_TRUE(testsupport::writeFile(files.filePath(QLatin1String(path)), "bytes"));
    CBackup* project = container().addNewBackup(QStringLiteral("Docs"));
    container().makeSingleSelection(project);
    content.addingFiles({files.filePath("a"), files.filePath("c.txt")});
    list.setupProjectListWithContainerOrder();
    pane->refresh();

    MainMenus wired(*pane);
    MainMenu& ui = wired.ui;
    QMenu* process = ui.menuNamed(QStringLiteral("Process"));
    ASSERT_NE(process, nullptr);
    QAction* show = ui.actionForSelector(QStringLiteral("menuShowDetailedContent:"));
    ASSERT_NE(show, nullptr);
    ui.validateMenu(process);
    ASSERT_TRUE(show->isVisible() && show->isEnabled());

    show->trigger();
    DetailedContentWindow* sheet = pane->detailsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("DetailedContentWindow"));
    EXPECT_TRUE(pane->isDetailedContentSheetAttached());
    // Walks of the catalogue while the sheet shows report as an import.
    EXPECT_EQ(project->progressText(), QStringLiteral("Importing file list: %lu items processed"));
    // The sheet's outline holds the whole tree, not only the top-level rows.
    QAbstractItemModel* model = sheet->outline()->model();
    ASSERT_EQ(model->rowCount(), 2);
    int folderRow = model->data(model->index(0, 1)).toString() == QLatin1String("a") ? 0 : 1;
    EXPECT_EQ(model->rowCount(model->index(folderRow, 0)), 2);
    // Open once: the menu does not offer a second sheet.
    ui.validateMenu(process);
    EXPECT_FALSE(show->isEnabled());

    const QString importing = QStringLiteral("Importing file list: 3 items processed");
    coordinator.currentRunner()->processMessage(importing, kOptStatusNow);
    pane->validateStatusString();
    auto* status = qobject_cast<QLabel*>(pane->statusView());
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->text(), importing);

    auto* close = sheet->findChild<QPushButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(pane->isDetailedContentSheetAttached());
    EXPECT_TRUE(project->progressText().isEmpty());
    EXPECT_TRUE(coordinator.currentRunner()->lastStatusString().isEmpty());
    EXPECT_NE(status->text(), importing);
    ui.validateMenu(process);
    EXPECT_TRUE(show->isEnabled());
}

TEST_F(ArchiveWindowRuns, TheColourItemsOfTheMenuColourTheCurrentProjectAndNothingElseDoes)
{
    CBackup* project = container().addNewBackup(QStringLiteral("Docs"));
    container().makeSingleSelection(project);
    list.setupProjectListWithContainerOrder();
    struct Case {
        const char* name;
        std::function<QObject*(QObject* owner)> sender;
        bool coloured;
    };
    const Case cases[] = {
        {"a menu item's tag", [](QObject* owner) {
             auto* action = new QAction(owner);
             action->setProperty("tag", 5);
             return action;
         }, true},
        {"a menu item's data", [](QObject* owner) {
             auto* action = new QAction(owner);
             action->setData(5);
             return action;
         }, true},
        {"a menu item without a tag", [](QObject* owner) { return new QAction(owner); }, false},
        {"a tag that is no number", [](QObject* owner) {
             auto* action = new QAction(owner);
             action->setProperty("tag", QStringLiteral("blue"));
             return action;
         }, false},
        {"a tag outside the rows", [](QObject* owner) {
             auto* action = new QAction(owner);
             action->setProperty("tag", 9);
             return action;
         }, false},
        {"no menu item", [](QObject* owner) { return new QObject(owner); }, false},
        {"no sender", [](QObject*) { return nullptr; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project->setColor(QColor());
        QObject owner;
        pane->actSetProjectColorLabel(c.sender(&owner));
        EXPECT_EQ(project->getColor().isValid(), c.coloured);
        if (c.coloured) {
            EXPECT_NEAR(project->getColor().greenF(), 168.0 / 255, 1e-6); // "Blue"
        }
    }
}

TEST_F(ArchiveWindowRuns, AnArchiveMadeAndRestoredFromTheWindowOnLoopVolumes)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    m_volumeSource.emplace(std::make_shared<locationtest::LiveVolumeSource>());
    m_source.emplace(QStringLiteral("MVWinSource"), QStringLiteral("MVWinSource"), QStringLiteral("16M"));
    m_target.emplace(QStringLiteral("MVWinTarget"), QStringLiteral("MVWinTarget"), QStringLiteral("32M"));
    ASSERT_TRUE(m_source->isMounted()) << m_source->error().toStdString();
    ASSERT_TRUE(m_target->isMounted()) << m_target->error().toStdString();

    // What the project keeps: names with blanks and a leading "-", in a folder with a blank.
    const QString data = m_source->mountPoint() + QStringLiteral("/Work Files");
    QByteArray noise(40000, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    for (const auto& [name, bytes] : std::initializer_list<std::pair<const char*, QByteArray>>{
             {"-lead.txt", "leading dash"},
             {"name with blanks.txt", "blanks"},
             {"sub dir/- both kinds .bin", noise},
             {"sub dir/plain", "plain"}})
        ASSERT_TRUE(testsupport::writeFile(data + QLatin1Char('/') + QString::fromUtf8(name), bytes));
    const QString archives = m_target->mountPoint() + QStringLiteral("/Archives");
    ASSERT_TRUE(QDir().mkpath(archives));

    // Each properties sheet offers the target volume.
    const QString targetMount = m_target->mountPoint();
    pane->setPropertiesCoreSetup([targetMount](IBSettingsViewController& core) {
        core.setVolumeListSource([targetMount] {
            const ILocationPtr volume = ILocation::create();
            volume->setupWithPath(targetMount);
            return QList<ILocationPtr>{volume};
        });
        core.setRecorderListSource([] { return QList<ILocationPtr>(); });
    });

    // A new project: the user names it, and its properties sheet opens.
    pane->names << QStringLiteral("Window Run");
    pane->actAddProject(nullptr);
    CBackup* project = container().findFirstSelected();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->getName(), QStringLiteral("Window Run"));
    auto* sheet = window->findChild<ArchivePropertiesDialog*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    // The user picks the target volume; the sheet asks at once for the folder on it.
    auto* volumes = sheet->findChild<Backup3DestinationMenu*>();
    ASSERT_NE(volumes, nullptr);
    QAction* volume = volumes->actionForTag(0);
    ASSERT_NE(volume, nullptr);
    pane->choices << QStringList{archives};
    volume->trigger();
    QPointer<ArchivePropertiesDialog> closing(sheet);
    sheet->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
    EXPECT_EQ(project->location().getMountPoint(), targetMount);
    EXPECT_TRUE(project->location().getPathFromMountPoint().contains(QStringLiteral("Archives")));

    // File+: the folder on the source volume.
    pane->choices << QStringList{data};
    pane->actAddContentFile();
    ASSERT_EQ(project->count(), 1);

    // The process button builds the project; the window hears the run end.
    ASSERT_EQ(coordinator.buttonState(), 1);
    auto* button = pane->contentView()->findChild<IQVProcessIndicatorView*>(QStringLiteral("processIndicator"));
    ASSERT_NE(button, nullptr);
    emit button->mainButtonClickedOn(button);
    ASSERT_TRUE(project->isInProcess()) << lines().toStdString();
    ASSERT_TRUE(waitForRunEnd(project)) << lines().toStdString();
    ASSERT_EQ(project->archives().size(), 1u) << lines().toStdString();
    QDirIterator built(targetMount, {QStringLiteral("*_Window_Run_*")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(built.hasNext()) << lines().toStdString();

    // The restore sheet: the whole archive into a folder the user chooses.
    const QString restored = m_source->mountPoint() + QStringLiteral("/Restored Here");
    ASSERT_TRUE(QDir().mkpath(restored));
    pane->actRestoreProject(nullptr);
    RestoreDetailsDialog* restoreSheet = pane->restoreSheet();
    ASSERT_NE(restoreSheet, nullptr);
    ASSERT_TRUE(restoreSheet->isVisible());
    auto* toFolder = restoreSheet->findChild<QRadioButton*>(QStringLiteral("targetFolder"));
    ASSERT_NE(toFolder, nullptr);
    toFolder->click();
    ASSERT_TRUE(restoreSheet->restoreAllButton()->isEnabled());
    pane->choices << QStringList{restored};
    restoreSheet->restoreAllButton()->click();
    EXPECT_FALSE(restoreSheet->isVisible());
    ASSERT_TRUE(project->isInProcess()) << lines().toStdString();
    ASSERT_TRUE(waitForRunEnd(project)) << lines().toStdString();

    // The folder comes back byte for byte, under its name or its whole path.
    QString copy = restored + QStringLiteral("/Work Files");
    if (!QFileInfo(copy).isDir())
        copy = restored + data;
    ASSERT_TRUE(QFileInfo(copy).isDir()) << lines().toStdString();
    EXPECT_EQ(filesBelow(copy), filesBelow(data));
    EXPECT_EQ(filesBelow(copy).size(), 4);
}
