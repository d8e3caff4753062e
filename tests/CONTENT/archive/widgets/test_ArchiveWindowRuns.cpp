// The archive window as the application installs it, over the application's archive container: the
// main menu's content commands reach its pane, and an archive is made and restored from the window
// between two loop-mounted ext4 volumes. The user's answers to the name and file questions are
// scripted; everything else runs for real.
#include "ArchiveMainLink.h"
#include "ArchivePaneTestSupport.h"
#include "ArchivePaneWindow.h"
#include "ArchiveProjectListModel.h"
#include "ArchiveProjectList.h"
#include "ArchivePropertiesDialog.h"
#include "Backup3DestinationMenu.h"
#include "CBArchiveFileName.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "DetailedContentWindow.h"
#include "IBContentViewController.h"
#include "IBSettingsViewController.h"
#include "IBViewController.h"
#include "IBackup.h"
#include "IBackupView.h"
#include "ICoordinator.h"
#include "RestoreDetailsDialog.h"

#include "ApplicationMenuState.h"
#include "ApplicationViews.h"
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
#include "../../backup3/widgets/DialogAnswer.h"
#include "../../shell/widgets/WidgetTestSupport.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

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
        if (pane)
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

    // A source and a target volume, each a loop-mounted ext4 image, over the live volume table.
    void mountVolumes(const QString& source, const QString& sourceSize, const QString& target,
                      const QString& targetSize)
    {
        m_volumeSource.emplace(std::make_shared<locationtest::LiveVolumeSource>());
        m_source.emplace(source, source, sourceSize);
        m_target.emplace(target, target, targetSize);
        ASSERT_TRUE(m_source->isMounted()) << m_source->error().toStdString();
        ASSERT_TRUE(m_target->isMounted()) << m_target->error().toStdString();
    }

    // Each properties sheet offers the target volume.
    void offerTargetVolume()
    {
        const QString targetMount = m_target->mountPoint();
        pane->setPropertiesCoreSetup([targetMount](IBSettingsViewController& core) {
            core.setVolumeListSource([targetMount] {
                const ILocationPtr volume = ILocation::create();
                volume->setupWithPath(targetMount);
                return QList<ILocationPtr>{volume};
            });
            core.setRecorderListSource([] { return QList<ILocationPtr>(); });
        });
    }

    // A new project as the user makes it: named, its properties sheet opened at once, the target
    // volume picked in it (the sheet asks at once for the folder on it: archives) and OK pressed.
    // Null, with the failure noted, when a step did not come.
    CBackup* makeProjectFromWindow(const QString& name, const QString& archives,
                                   const std::function<void(ArchivePropertiesDialog&)>& editSheet = {})
    {
        pane->names << name;
        pane->actAddProject(nullptr);
        CBackup* project = container().findFirstSelected();
        auto* sheet = window->findChild<ArchivePropertiesDialog*>();
        auto* volumes = sheet ? sheet->findChild<Backup3DestinationMenu*>() : nullptr;
        QAction* volume = volumes ? volumes->actionForTag(0) : nullptr;
        if (!project || !sheet || !sheet->isVisible() || !volume) {
            ADD_FAILURE() << "no project, sheet or target volume in the sheet";
            return nullptr;
        }
        EXPECT_EQ(project->getName(), name);
        pane->choices << QStringList{archives};
        volume->trigger();
        if (editSheet)
            editSheet(*sheet);
        QPointer<ArchivePropertiesDialog> closing(sheet);
        sheet->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(closing.isNull());
        EXPECT_EQ(project->location().getMountPoint(), m_target->mountPoint());
        EXPECT_TRUE(project->location().getPathFromMountPoint().contains(QFileInfo(archives).fileName()));
        return project;
    }

    // A project made from the window as above into the folder "Archives" of the target volume, with
    // the folder added by File+. Null, with the failure noted, when a step did not come.
    CBackup* makeProjectOf(const QString& name, const QString& folder,
                           const std::function<void(ArchivePropertiesDialog&)>& editSheet = {})
    {
        const QString archives = m_target->mountPoint() + QStringLiteral("/Archives");
        if (!QDir().mkpath(archives)) {
            ADD_FAILURE() << "no folder " << archives.toStdString();
            return nullptr;
        }
        offerTargetVolume();
        CBackup* project = makeProjectFromWindow(name, archives, editSheet);
        if (!project)
            return nullptr;
        pane->choices << QStringList{folder};
        pane->actAddContentFile();
        EXPECT_EQ(project->count(), 1);
        return project;
    }

    // The restore sheet as the menu's "Restore..." opens it, the one source's row of its items open.
    struct RestoreSheetItems {
        RestoreDetailsDialog* sheet = nullptr;
        QTreeView* items = nullptr;
        QAbstractItemModel* model = nullptr;
        QModelIndex top;
    };
    void openRestoreSheet(RestoreSheetItems* opened)
    {
        pane->actRestoreProject(nullptr);
        opened->sheet = pane->restoreSheet();
        ASSERT_NE(opened->sheet, nullptr);
        ASSERT_TRUE(opened->sheet->isVisible());
        opened->items = opened->sheet->findChild<QTreeView*>(QStringLiteral("restoreItems"));
        ASSERT_NE(opened->items, nullptr);
        opened->model = opened->items->model();
        ASSERT_EQ(opened->model->rowCount(), 1);
        opened->top = opened->model->index(0, 0);
        opened->items->expand(opened->top);
    }

    // The process button, showing a build, pressed: the project runs, and when the window hears its
    // end it holds that many archives.
    void buildFromProcessButton(CBackup* project, size_t archivesAfter)
    {
        auto* button = pane->statusView()->findChild<IQVProcessIndicatorView*>(QStringLiteral("processIndicator"));
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(coordinator.buttonState(), 1);
        emit button->mainButtonClickedOn(button);
        ASSERT_TRUE(project->isInProcess()) << lines().toStdString();
        ASSERT_TRUE(waitForRunEnd(project)) << lines().toStdString();
        ASSERT_EQ(project->archives().size(), archivesAfter) << lines().toStdString();
    }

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
    EXPECT_EQ(archivetest::currentListRow(*pane), 1);
    menus.performAction(QStringLiteral("selectPrevBackup:"), nullptr);
    EXPECT_EQ(container().findFirstSelected(), project);
    EXPECT_EQ(archivetest::currentListRow(*pane), 0);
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
    ASSERT_EQ(pane->statusLine(), importing);

    auto* close = sheet->findChild<QPushButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(pane->isDetailedContentSheetAttached());
    EXPECT_TRUE(project->progressText().isEmpty());
    EXPECT_TRUE(coordinator.currentRunner()->lastStatusString().isEmpty());
    EXPECT_NE(pane->statusLine(), importing);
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
    mountVolumes(QStringLiteral("MVWinSource"), QStringLiteral("16M"), QStringLiteral("MVWinTarget"), QStringLiteral("32M"));
    if (HasFatalFailure())
        return;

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

    // A new project: the user names it, its properties sheet opens, and File+ adds the folder on the
    // source volume.
    const QString targetMount = m_target->mountPoint();
    CBackup* project = makeProjectOf(QStringLiteral("Window Run"), data);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->count(), 1);

    // The process button builds the project; the window hears the run end.
    ASSERT_NO_FATAL_FAILURE(buildFromProcessButton(project, 1));
    QDirIterator built(targetMount, {QStringLiteral("*_Window_Run_*")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(built.hasNext()) << lines().toStdString();

    // The restore sheet: the whole archive into a folder the user chooses.
    const QString restored = m_source->mountPoint() + QStringLiteral("/Restored Here");
    ASSERT_TRUE(QDir().mkpath(restored));
    pane->actRestoreProject(nullptr);
    RestoreDetailsDialog* restoreSheet = pane->restoreSheet();
    ASSERT_NE(restoreSheet, nullptr);
    ASSERT_TRUE(restoreSheet->isVisible());
    auto* archiveList = restoreSheet->findChild<QComboBox*>(QStringLiteral("archives"));
    ASSERT_NE(archiveList, nullptr);
    // The archive is there: nothing calls it not available.
    ASSERT_EQ(archiveList->count(), 1);
    EXPECT_FALSE(archiveList->itemText(0).startsWith(QLatin1String("(N/A)"))) << archiveList->itemText(0).toStdString();
    const QString firstTitle = archiveList->itemText(0);

    // A build the schedule starts while the sheet is open: its archive joins the sheet's list, and
    // the archive chosen stays chosen.
    CBackupContainer::m_globalBackupContainer.buildSelectedBackups(nullptr);
    ASSERT_TRUE(project->isInProcess()) << lines().toStdString();
    ASSERT_TRUE(waitForRunEnd(project)) << lines().toStdString();
    ASSERT_EQ(project->archives().size(), 2u) << lines().toStdString();
    ASSERT_TRUE(restoreSheet->isVisible());
    ASSERT_EQ(archiveList->count(), 2);
    EXPECT_EQ(archiveList->currentText(), firstTitle);
    EXPECT_EQ(project->selectedArchiveIndex(), 0);

    // Files gone: that archive alone is not available.
    const QString firstArchive = project->getAbsolutePathName() + QLatin1Char('/') + project->archives()[0].name;
    const QString aside = firstArchive + QStringLiteral(".aside");
    ASSERT_TRUE(QFile::rename(firstArchive, aside));
    restoreSheet->reject();
    pane->actRestoreProject(nullptr);
    ASSERT_TRUE(restoreSheet->isVisible());
    ASSERT_EQ(archiveList->count(), 2);
    EXPECT_FALSE(archiveList->itemText(0).startsWith(QLatin1String("(N/A)"))) << archiveList->itemText(0).toStdString();
    EXPECT_TRUE(archiveList->itemText(1).startsWith(QLatin1String("(N/A)"))) << archiveList->itemText(1).toStdString();
    widgettest::grab(restoreSheet, QStringLiteral("archive-restore-sheet-missing-archive"));
    ASSERT_TRUE(QFile::rename(aside, firstArchive));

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

// An incremental project built twice from the window (between the builds a file changed, one was
// removed and one added) and restored whole from the restore sheet, its incremental archive chosen:
// the chain's full archive gives back what the catalogue's history puts into it, then the
// incremental archive what the history puts into that. A file whose record the catalogue lost stays
// out, until "Do not use history data" asks every archive for every item of the catalogue; what an
// archive lacks is logged, and no warning while the chain brings everything back. Each opening of the
// sheet clears the box and trusts the history again.
TEST_F(ArchiveWindowRuns, TheRestoreSheetsHistoryBoxDecidesWhatAWholeChainRestoreTakes)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    mountVolumes(QStringLiteral("MVHistSource"), QStringLiteral("16M"), QStringLiteral("MVHistTarget"),
                 QStringLiteral("32M"));
    if (HasFatalFailure())
        return;

    const QString data = m_source->mountPoint() + QStringLiteral("/Work Files");
    QByteArray noise(30000, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QMap<QString, QByteArray> first{{QStringLiteral("keep.txt"), "kept as it was"},
                                          {QStringLiteral("change.txt"), "first content"},
                                          {QStringLiteral("sub/remove.txt"), "removed after the full archive"},
                                          {QStringLiteral("sub/lost record.txt"), "its record is lost"},
                                          {QStringLiteral("sub/stay.bin"), noise}};
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        ASSERT_TRUE(testsupport::writeFile(data + QLatin1Char('/') + it.key(), it.value()));
    CBackup* project = makeProjectOf(QStringLiteral("History Run"), data, [](ArchivePropertiesDialog& sheet) {
        auto* incremental = sheet.findChild<QRadioButton*>(QStringLiteral("backupMethodIncremental"));
        ASSERT_NE(incremental, nullptr);
        incremental->click();
    });
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->backupMethod(), quint32(bmIncremental));
    ASSERT_EQ(project->count(), 1);
    const auto build = [this, project](size_t archivesAfter) { buildFromProcessButton(project, archivesAfter); };
    build(1);
    if (HasFatalFailure())
        return;

    // Between the builds.
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/change.txt"), "second content"));
    ASSERT_TRUE(QFile::remove(data + QStringLiteral("/sub/remove.txt")));
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/new.txt"), "added before the incremental archive"));
    build(2);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(project->archives()[1].name.startsWith(QLatin1String("incr_"))) << project->archives()[1].name.toStdString();
    // The catalogue lost the record of one file (as one written before records were kept).
    CBackupItem* lost = project->itemAtAbsolutePath(data + QStringLiteral("/sub/lost record.txt"));
    ASSERT_NE(lost, nullptr);
    ASSERT_TRUE(lost->isInsertedInArchive(0));
    lost->setHistory({});

    auto* runner = dynamic_cast<IBackup*>(&project->runner());
    ASSERT_NE(runner, nullptr);
    // The sheet opened, its newest archive (the incremental one) chosen; the box as the user leaves
    // it; the whole chain restored into a new folder. The restored copy of the source.
    const auto restoreWhole = [&](bool notUseHistory, const QString& folderName) -> QString {
        const QString folder = m_source->mountPoint() + QLatin1Char('/') + folderName;
        EXPECT_TRUE(QDir().mkpath(folder));
        pane->actRestoreProject(nullptr);
        RestoreDetailsDialog* sheet = pane->restoreSheet();
        if (!sheet || !sheet->isVisible()) {
            ADD_FAILURE() << "no restore sheet";
            return QString();
        }
        auto* box = sheet->findChild<QCheckBox*>(QStringLiteral("notUseHistoryData"));
        auto* toFolder = sheet->findChild<QRadioButton*>(QStringLiteral("targetFolder"));
        if (!box || !toFolder) {
            ADD_FAILURE() << "no history box or folder target";
            return QString();
        }
        // Every opening: the box off, the history trusted.
        EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(project->useHistoryData());
        EXPECT_EQ(project->selectedArchiveIndex(), 1);
        if (notUseHistory)
            box->click();
        EXPECT_EQ(project->useHistoryData(), !notUseHistory);
        toFolder->click();
        pane->choices << QStringList{folder};
        const int endsBefore = runner->stepEndCount();
        m_lines.clear();
        sheet->restoreAllButton()->click();
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_TRUE(waitForRunEnd(project)) << lines().toStdString();
        // One step for each archive of the chain, the full archive first.
        EXPECT_EQ(runner->stepEndCount(), endsBefore + 2) << lines().toStdString();
        const QString copy = folder + data;
        EXPECT_TRUE(QFileInfo(copy).isDir()) << lines().toStdString();
        return copy;
    };

    // With the history: the removed file comes back from the full archive, the changed one from the
    // incremental archive, the new one from there too; the lost record keeps its file out.
    QMap<QString, QByteArray> expected = first;
    expected.insert(QStringLiteral("change.txt"), "second content");
    expected.insert(QStringLiteral("new.txt"), "added before the incremental archive");
    expected.remove(QStringLiteral("sub/lost record.txt"));
    QString copy = restoreWhole(false, QStringLiteral("With History"));
    EXPECT_EQ(filesBelow(copy), expected);
    EXPECT_EQ(lines().count(QStringLiteral("has succeeded")), 2) << lines().toStdString();
    EXPECT_FALSE(lines().contains(QStringLiteral("Not found in archive"))) << lines().toStdString();

    // The box ticked and the sheet cancelled: the next opening clears it and trusts the history.
    pane->actRestoreProject(nullptr);
    RestoreDetailsDialog* sheet = pane->restoreSheet();
    ASSERT_NE(sheet, nullptr);
    auto* box = sheet->findChild<QCheckBox*>(QStringLiteral("notUseHistoryData"));
    ASSERT_NE(box, nullptr);
    box->click();
    EXPECT_FALSE(project->useHistoryData());
    auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_FALSE(sheet->isVisible());

    // Without the history: every archive is asked for every item; the lost record's file comes back
    // from the full archive. The log names the items each archive lacks, but everything asked for came
    // back from the chain: each step succeeded.
    expected.insert(QStringLiteral("sub/lost record.txt"), "its record is lost");
    copy = restoreWhole(true, QStringLiteral("Without History"));
    EXPECT_EQ(filesBelow(copy), expected);
    EXPECT_EQ(lines().count(QStringLiteral("has succeeded")), 2) << lines().toStdString();
    EXPECT_FALSE(lines().contains(QStringLiteral("with warnings"))) << lines().toStdString();
    EXPECT_FALSE(lines().contains(QStringLiteral("has failed"))) << lines().toStdString();
    EXPECT_TRUE(lines().contains(QStringLiteral("/Work Files/new.txt: Not found in archive"))) << lines().toStdString();
    EXPECT_TRUE(lines().contains(QStringLiteral("/Work Files/keep.txt: Not found in archive"))) << lines().toStdString();
    // The sources were never touched.
    QMap<QString, QByteArray> now = expected;
    now.remove(QStringLiteral("sub/remove.txt"));
    EXPECT_EQ(filesBelow(data), now);
}

// What a user did: a project made and built from the window, the program quit (the projects saved,
// the window and the list gone) and started again (the list read from the Backups folder, top level
// only), the project chosen in the list and built with the process button. The build's walk of a
// few thousand files lets interface events through many times while the outline paints: no row may
// lead to an item that the build's full load or refresh has replaced.
TEST_F(ArchiveWindowRuns, AProjectLoadedAgainAtAStartIsBuiltFromTheProcessButton)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    mountVolumes(QStringLiteral("MVRestartSrc"), QStringLiteral("64M"), QStringLiteral("MVRestartDst"), QStringLiteral("64M"));
    if (HasFatalFailure())
        return;

    // A few thousand files in nested folders.
    const QString data = m_source->mountPoint() + QStringLiteral("/Many Files");
    int fileCount = 0;
    for (int folder = 0; folder < 30; ++folder)
        for (int file = 0; file < 100; ++file, ++fileCount)
            ASSERT_TRUE(testsupport::writeFile(
                QStringLiteral("%1/d%2/e%3/f%4.txt").arg(data).arg(folder).arg(folder % 3).arg(file),
                QByteArray::number(folder * 1000 + file)));
    // Made from the window: named, its destination chosen in its sheet, a folder added, built.
    CBackup* project = makeProjectOf(QStringLiteral("Restart Run"), data);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->count(), 1);
    ASSERT_NO_FATAL_FAILURE(buildFromProcessButton(project, 1));

    // Quit: the projects are saved; the window and the list go.
    const QString fileName = project->getFileName();
    container().saveAllBackups();
    container().setDefaultProcessController(nullptr);
    IBackupView::setShared(nullptr);
    IArchiveWindowHost::setShared(nullptr);
    archivetest::takePaneOutOfWindow(*pane);
    pane.reset();
    delete window;
    window = nullptr;
    content.setIBackup(nullptr);
    content.clearTopBackupContent();
    restore.setIBackup(nullptr);
    restore.clearTopBackupContent();
    while (container().backupCount() > 0)
        container().removeBackupAt(0);
    // The program's list is made anew at a start: it names none of the projects that went.
    list.setupProjectListWithContainerOrder();
    ASSERT_TRUE(list.projectList().isEmpty());

    // Start: the window again, the list from the Backups folder as the start-up reads it.
    pane = std::make_unique<ScriptedPane>(nullptr, &coordinator, &list, &content, &restore);
    IArchiveWindowHost::setShared(pane.get());
    IBackupView::setShared(pane.get());
    container().setDefaultProcessController(pane.get());
    window = archivetest::windowWithPane(*pane);
    ArchiveMainLink link(&coordinator, &list);
    link.loadRecentBackups();
    pane->refresh();
    window->show();
    ASSERT_EQ(container().backupCount(), 1);
    project = container().backupAt(0);
    ASSERT_EQ(project->getFileName(), fileName);
    ASSERT_EQ(project->loadLevel(), quint32(cbllTopLevel));

    // The user picks the project in the list; the outline shows its source.
    archivetest::chooseListRow(*pane, 0);
    ASSERT_EQ(container().findFirstSelected(), project);
    QTreeView* outline = pane->contentOutline();
    ASSERT_EQ(outline->model()->rowCount(), 1);
    outline->selectionModel()->select(outline->model()->index(0, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The outline paints at every event pass, as it does while the user moves over it.
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, outline, [outline] { outline->viewport()->repaint(); });
    painter.start(0);
    int passesBefore = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, &counter, [&passesBefore] { ++passesBefore; });
    counter.start(0);

    buildFromProcessButton(project, 2);
    painter.stop();
    counter.stop();
    if (HasFatalFailure())
        return;
    EXPECT_GT(passesBefore, 20) << "the walk let few events through";
    EXPECT_EQ(outline->model()->rowCount(), 1);

    // The archive reads back whole, and the catalogue on disk records it.
    const QString archive = project->getAbsolutePathName() + QLatin1Char('/') + project->archives()[1].name;
    const QByteArray listing = archivetest::runTool(CBackupContainer::systemTarPath(),
                                                    {QStringLiteral("-tzf"), archive}, {});
    int listedFiles = 0;
    for (const QByteArray& line : listing.split('\n'))
        if (line.endsWith(".txt"))
            ++listedFiles;
    EXPECT_EQ(listedFiles, fileCount);
    CBackup stored(QStringLiteral("Stored"));
    ASSERT_TRUE(stored.load(project->backupsCataloguePath(), false));
    ASSERT_EQ(stored.archives().size(), 2u);
    EXPECT_EQ(stored.archives()[1].name, project->archives()[1].name);
    const CBackupItem* sample = stored.itemAtAbsolutePath(data + QStringLiteral("/d7/e1/f42.txt"));
    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(sample->isInsertedInArchive(1));
}

// The restore sheet shows what the archive holds: a file's size as it was archived, also after it
// grew on disk, and a folder that has gone from the disk opens to show its archived files.
TEST_F(ArchiveWindowRuns, TheRestoreSheetShowsTheArchivedSizesAndFoldersGoneFromDisk)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    mountVolumes(QStringLiteral("MVSizeSource"), QStringLiteral("16M"), QStringLiteral("MVSizeTarget"), QStringLiteral("16M"));
    if (HasFatalFailure())
        return;
    const QString data = m_source->mountPoint() + QStringLiteral("/Data");
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/grows.txt"), QByteArray(700, 'g')));
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/Gone/inner.txt"), QByteArray(300, 'i')));
    CBackup* project = makeProjectOf(QStringLiteral("Sizes"), data);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->count(), 1);
    ASSERT_NO_FATAL_FAILURE(buildFromProcessButton(project, 1));

    // On disk since: the file grew, the folder went.
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/grows.txt"), QByteArray(90000, 'G')));
    ASSERT_TRUE(QDir(data + QStringLiteral("/Gone")).removeRecursively());
    // The user opens the folder in the detail sheet first, which looks at the disk.
    pane->actShowDatailedContent();
    DetailedContentWindow* details = pane->detailsSheet();
    ASSERT_NE(details, nullptr);
    QAbstractItemModel* detailRows = details->outline()->model();
    ASSERT_EQ(detailRows->rowCount(), 1);
    details->outline()->expand(detailRows->index(0, 0));
    EXPECT_EQ(detailRows->rowCount(detailRows->index(0, 0)), 2);
    details->reject();

    RestoreSheetItems opened;
    ASSERT_NO_FATAL_FAILURE(openRestoreSheet(&opened));
    const auto& [sheet, items, model, top] = opened;
    ASSERT_EQ(model->rowCount(top), 2);
    QModelIndex grows, gone;
    for (int row = 0; row < 2; ++row) {
        const QString name = model->index(row, 1, top).data().toString();
        (name == QLatin1String("grows.txt") ? grows : gone) = model->index(row, 0, top);
    }
    ASSERT_TRUE(grows.isValid() && gone.isValid());
    EXPECT_EQ(model->index(grows.row(), 4, top).data().toString(), ICommon::fileKindOrSizeString(false, false, 700));
    EXPECT_NE(model->index(grows.row(), 4, top).data().toString(), ICommon::fileKindOrSizeString(false, false, 90000));
    EXPECT_TRUE(model->hasChildren(gone));
    items->expand(gone);
    ASSERT_EQ(model->rowCount(gone), 1);
    EXPECT_EQ(model->index(0, 1, gone).data().toString(), "inner.txt");
    EXPECT_EQ(model->index(0, 4, gone).data().toString(), ICommon::fileKindOrSizeString(false, false, 300));
    widgettest::grab(sheet, QStringLiteral("archive-restore-sheet-archived-sizes"));
    sheet->reject();
    // The catalogue keeps the sizes the build recorded.
    const CBackupItem* stored = project->itemAtAbsolutePath(data + QStringLiteral("/grows.txt"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->size(), 700u);
}

namespace {

// The names of the rows below parent, as the sheet shows them.
QStringList rowNames(QAbstractItemModel* model, const QModelIndex& parent)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 1, parent).data().toString();
    return names;
}

} // namespace

// Files and folders whose names differ in letter case only are separate on the volume: the build
// archives each, the catalogue, the detail sheet and the restore sheet show each, and a whole
// restore and one of a single twin bring back each as it was.
TEST_F(ArchiveWindowRuns, NamesThatDifferInCaseOnlyAreEachArchivedShownAndRestored)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    mountVolumes(QStringLiteral("MVCaseSource"), QStringLiteral("16M"), QStringLiteral("MVCaseTarget"), QStringLiteral("16M"));
    if (HasFatalFailure())
        return;
    const QString data = m_source->mountPoint() + QStringLiteral("/Data");
    for (const auto& [name, bytes] : std::initializer_list<std::pair<const char*, QByteArray>>{
             {"Report.txt", "upper"},
             {"report.txt", "lower"},
             {"REPORT.txt", "all capitals"},
             {"Photos/Same.jpg", "in Photos"},
             {"photos/Same.jpg", "in photos"},
             {"photos/same.jpg", "small in photos"}})
        ASSERT_TRUE(testsupport::writeFile(data + QLatin1Char('/') + QString::fromUtf8(name), bytes));
    CBackup* project = makeProjectOf(QStringLiteral("Case Twins"), data);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->count(), 1);
    ASSERT_NO_FATAL_FAILURE(buildFromProcessButton(project, 1));
    EXPECT_TRUE(lines().contains(QLatin1String("has succeeded"))) << lines().toStdString();
    const QMap<QString, QByteArray> original = filesBelow(data);
    ASSERT_EQ(original.size(), 6);
    // The catalogue the build saved, read again from its file, holds each twin.
    ASSERT_TRUE(project->reload()) << lines().toStdString();
    for (const QString& name : original.keys())
        EXPECT_NE(project->itemAtAbsolutePath(data + QLatin1Char('/') + name), nullptr) << name.toStdString();

    // The detail sheet and the restore sheet: each name a row, in one order.
    const QStringList topNames{"Photos", "photos", "REPORT.txt", "Report.txt", "report.txt"};
    pane->actShowDatailedContent();
    DetailedContentWindow* details = pane->detailsSheet();
    ASSERT_NE(details, nullptr);
    QAbstractItemModel* detailRows = details->outline()->model();
    ASSERT_EQ(detailRows->rowCount(), 1);
    details->outline()->expand(detailRows->index(0, 0));
    EXPECT_EQ(rowNames(detailRows, detailRows->index(0, 0)), topNames);
    details->reject();

    const QString restored = m_source->mountPoint() + QStringLiteral("/Restored");
    ASSERT_TRUE(QDir().mkpath(restored));
    RestoreSheetItems opened;
    ASSERT_NO_FATAL_FAILURE(openRestoreSheet(&opened));
    const auto& [sheet, items, model, top] = opened;
    ASSERT_EQ(rowNames(model, top), topNames);
    const QModelIndex smallPhotos = model->index(1, 0, top);
    items->expand(smallPhotos);
    EXPECT_EQ(rowNames(model, smallPhotos), (QStringList{"Same.jpg", "same.jpg"}));

    // One twin alone: the folder "photos" and nothing of "Photos".
    sheet->findChild<QRadioButton*>(QStringLiteral("targetFolder"))->click();
    items->selectionModel()->select(smallPhotos, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(sheet->restoreSelectedButton()->isEnabled());
    const QString alone = restored + QStringLiteral("/alone");
    ASSERT_TRUE(QDir().mkpath(alone));
    pane->choices << QStringList{alone};
    sheet->restoreSelectedButton()->click();
    ASSERT_TRUE(waitForRunEnd(project)) << lines().toStdString();
    QMap<QString, QByteArray> expected;
    for (auto it = original.cbegin(); it != original.cend(); ++it)
        if (it.key().startsWith(QLatin1String("photos/")))
            expected.insert(it.key(), it.value());
    const QMap<QString, QByteArray> gotAlone = filesBelow(alone);
    bool matched = false;
    for (auto it = gotAlone.cbegin(); it != gotAlone.cend() && !matched; ++it) {
        const qsizetype at = it.key().indexOf(QLatin1String("photos/"));
        if (at < 0)
            continue;
        QMap<QString, QByteArray> relative;
        for (auto file = gotAlone.cbegin(); file != gotAlone.cend(); ++file)
            relative.insert(file.key().mid(at), file.value());
        matched = relative == expected && gotAlone.size() == expected.size();
    }
    EXPECT_TRUE(matched) << QStringList(gotAlone.keys()).join(QLatin1Char(' ')).toStdString() << "\n"
                         << lines().toStdString();

    // The whole archive.
    pane->actRestoreProject(nullptr);
    ASSERT_TRUE(sheet->isVisible());
    sheet->findChild<QRadioButton*>(QStringLiteral("targetFolder"))->click();
    const QString whole = restored + QStringLiteral("/whole");
    ASSERT_TRUE(QDir().mkpath(whole));
    pane->choices << QStringList{whole};
    sheet->restoreAllButton()->click();
    ASSERT_TRUE(waitForRunEnd(project)) << lines().toStdString();
    QString copy = whole + QStringLiteral("/Data");
    if (!QFileInfo(copy).isDir())
        copy = whole + data;
    EXPECT_EQ(filesBelow(copy), original) << lines().toStdString();
}

// The restore sheet with an older archive chosen shows each row as that archive holds it: its size,
// kind and the time of the build that wrote it, read from the sheet's own outline.
TEST_F(ArchiveWindowRuns, TheRestoreSheetsOutlineShowsAnOlderArchiveAsItHoldsIt)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    mountVolumes(QStringLiteral("MVOldSource"), QStringLiteral("16M"), QStringLiteral("MVOldTarget"), QStringLiteral("16M"));
    if (HasFatalFailure())
        return;
    const QString data = m_source->mountPoint() + QStringLiteral("/Data");
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/held.txt"), QByteArray(55, 'x')));
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/folder then file/inner.txt"), "in the old folder"));
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/file then folder"), QByteArray(15, 'f')));
    CBackup* project = makeProjectOf(QStringLiteral("Older"), data);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->backupMethod(), quint32(bmVersions));
    ASSERT_NO_FATAL_FAILURE(buildFromProcessButton(project, 1));
    // The next build's name differs by its second.
    const qint64 first = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentSecsSinceEpoch() > first; }, 5000));
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/held.txt"), QByteArray(10, 'y')));
    ASSERT_TRUE(QDir(data + QStringLiteral("/folder then file")).removeRecursively());
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/folder then file"), QByteArray(12, 'n')));
    ASSERT_TRUE(QFile::remove(data + QStringLiteral("/file then folder")));
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/file then folder/new.txt"), "in the new folder"));
    ASSERT_NO_FATAL_FAILURE(buildFromProcessButton(project, 2));

    RestoreSheetItems opened;
    ASSERT_NO_FATAL_FAILURE(openRestoreSheet(&opened));
    const auto& [sheet, items, model, top] = opened;
    auto* archives = sheet->findChild<QComboBox*>(QStringLiteral("archives"));
    ASSERT_NE(archives, nullptr);
    const int older = archives->findData(0);
    ASSERT_GE(older, 0);
    archives->setCurrentIndex(older);
    ASSERT_EQ(project->selectedArchiveIndex(), 0);
    const QModelIndex folderTop = model->index(0, 0);
    items->expand(folderTop);
    const auto rowOf = [&](const QString& name) {
        for (int row = 0; row < model->rowCount(folderTop); ++row)
            if (model->index(row, 1, folderTop).data().toString() == name)
                return row;
        return -1;
    };
    const int held = rowOf(QStringLiteral("held.txt"));
    const int folderThen = rowOf(QStringLiteral("folder then file"));
    const int fileThen = rowOf(QStringLiteral("file then folder"));
    ASSERT_TRUE(held >= 0 && folderThen >= 0 && fileThen >= 0) << rowNames(model, folderTop).join(u' ').toStdString();
    const auto cell = [&](int row, int column) { return model->index(row, column, folderTop).data().toString(); };
    const QString size55 = ICommon::fileKindOrSizeString(false, false, 55);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(held, 4) == size55; }, 20000)) << cell(held, 4).toStdString();
    const auto built = archiveFileNameInfo(project->archives()[0].name);
    ASSERT_TRUE(built);
    const QString builtAt = ICommon::generalStringFromDateTime(built->wallClock());
    EXPECT_EQ(cell(held, 3), builtAt);
    EXPECT_EQ(cell(folderThen, 4), ICommon::fileKindOrSizeString(false, true, 0));
    EXPECT_FALSE(model->flags(model->index(folderThen, 0, folderTop)) & Qt::ItemNeverHasChildren);
    EXPECT_EQ(cell(fileThen, 4), ICommon::fileKindOrSizeString(false, false, 15));
    EXPECT_FALSE(model->hasChildren(model->index(fileThen, 0, folderTop)));
    EXPECT_EQ(cell(fileThen, 3), builtAt);
    widgettest::grab(sheet, QStringLiteral("archive-restore-sheet-older-archive"));

    // The newer archive: today's file and kinds.
    archives->setCurrentIndex(archives->findData(1));
    ASSERT_EQ(project->selectedArchiveIndex(), 1);
    const QString size10 = ICommon::fileKindOrSizeString(false, false, 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(held, 4) == size10; }, 20000)) << cell(held, 4).toStdString();
    EXPECT_EQ(cell(folderThen, 4), ICommon::fileKindOrSizeString(false, false, 12));
    EXPECT_EQ(cell(fileThen, 4), ICommon::fileKindOrSizeString(false, true, 0));
    sheet->reject();
}

// File+ of a folder that holds a source of the project is refused with a line that says so, as a
// place inside a source is: each file goes into an archive once.
TEST_F(ArchiveWindowRuns, AFolderThatHoldsASourceIsNotAdded)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    mountVolumes(QStringLiteral("MVHoldSource"), QStringLiteral("16M"), QStringLiteral("MVHoldTarget"), QStringLiteral("16M"));
    if (HasFatalFailure())
        return;
    const QString data = m_source->mountPoint() + QStringLiteral("/Data");
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/inner/a.txt"), "a"));
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/inner/b.txt"), "b"));
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/beside.txt"), "beside"));
    CBackup* project = makeProjectOf(QStringLiteral("Holding"), data + QStringLiteral("/inner"));
    ASSERT_NE(project, nullptr);
    pane->choices << QStringList{data};
    pane->actAddContentFile();
    EXPECT_EQ(project->count(), 1);
    EXPECT_TRUE(lines().contains(QStringLiteral("\"%1\" is not added: it holds \"%2\", which the backup holds already")
                                     .arg(data, data + QStringLiteral("/inner"))))
        << lines().toStdString();
    ASSERT_NO_FATAL_FAILURE(buildFromProcessButton(project, 1));
    const QString archive = project->getAbsolutePathName() + QLatin1Char('/') + project->archives()[0].name;
    const QByteArray listing = archivetest::runTool(CBackupContainer::systemTarPath(), {QStringLiteral("-tzf"), archive}, {});
    QStringList members = QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype all = members.size();
    members.removeDuplicates();
    EXPECT_EQ(members.size(), all) << listing.toStdString();
    EXPECT_EQ(all, 3) << listing.toStdString();
}

// Cancel in the program's window for a new archive password, as the application installs it, ends
// the build pressed from the process button as the user's choice: the project's row never reads
// that the last backup failed.
TEST_F(ArchiveWindowRuns, CancelInThePasswordWindowOfABuildLeavesNoFailureInTheProjectsRow)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (loop mounts)";
    mountVolumes(QStringLiteral("MVPassSource"), QStringLiteral("16M"), QStringLiteral("MVPassTarget"), QStringLiteral("16M"));
    if (HasFatalFailure())
        return;
    const ApplicationViews views;
    const QString data = m_source->mountPoint() + QStringLiteral("/Data");
    ASSERT_TRUE(testsupport::writeFile(data + QStringLiteral("/a.txt"), "sealed"));
    CBackup* project = makeProjectOf(QStringLiteral("Sealed"), data);
    ASSERT_NE(project, nullptr);
    project->setEncryptionMethod(cmAES256);
    auto* rows = qobject_cast<ArchiveProjectListModel*>(pane->projectListView()->model());
    ASSERT_NE(rows, nullptr);

    panetest::DialogAnswer cancel([](QDialog* shown) {
        auto* button = shown->findChild<QPushButton*>(QStringLiteral("cancel"));
        ASSERT_NE(button, nullptr);
        button->click();
    });
    auto* button = pane->statusView()->findChild<IQVProcessIndicatorView*>(QStringLiteral("processIndicator"));
    ASSERT_NE(button, nullptr);
    emit button->mainButtonClickedOn(button);
    ASSERT_TRUE(waitForRunEnd(project)) << lines().toStdString();
    EXPECT_TRUE(cancel.answered());
    EXPECT_TRUE(project->archives().empty());
    EXPECT_FALSE(project->lastBuildFailed());
    EXPECT_FALSE(lines().contains(QStringLiteral("Failed to start building"))) << lines().toStdString();
    EXPECT_TRUE(lines().contains(QStringLiteral("Terminated by user"))) << lines().toStdString();
    EXPECT_NE(rows->rowData(0).status, QStringLiteral("Last backup failed"));
    EXPECT_EQ(rows->rowData(0).status, QStringLiteral("Never done"));
}
