// The synchronisation and clone panes over their core: the lists show the projects, a selection makes
// a project current, the properties button opens the kind's sheet, the top strip and the clone tree
// follow the current project, the clone status shows its picture, the mode cells show the kind, a
// running row its progress; pictures of both panes.
#include "../SynchronTestSupport.h"
#include "../../shell/widgets/WidgetTestSupport.h"
#include "../../backup3/widgets/DialogAnswer.h"
#include "../../shell/widgets/LoopingTree.h"

#include "AttachedImageEjects.h"
#include "ClonePropertiesDialog.h"
#include "IAnalyzeTreeModel.h"
#include "ICommon.h"
#include "IImageTextCell.h"
#include "IInputDialog.h"
#include "IProcessCard.h"
#include "IQV3ProjectCell.h"
#include "IQV3ProjectListView.h"
#include "IQVSyncAnalyzeView.h"
#include "IQVSynchronizerTopPanel.h"
#include "ISynchronizeController.h"
#include "ProcessCardFlag.h"
#include "SynchronPanes.h"
#include "SynchronProjectListModel.h"
#include "SynchronPropertiesDialog.h"
#include "platform/FileManager.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PanesTest : public synchrontest::SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        widgettest::useBuildBundle();
        ASSERT_TRUE(m_dir.isValid());
        makeContainer();
        root = m_dir.path() + QStringLiteral("/data");
        for (const char* file : {"Documents/letter.odt", "Music/song.ogg", "Photos/2024/beach.jpg", "notes.txt"})
            ASSERT_TRUE(testsupport::writeFile(root + QLatin1Char('/') + QLatin1String(file), "some bytes"));
        QDir().mkpath(root + QStringLiteral("/Backup"));
        addVolume(QStringLiteral("Data"), root, QStringLiteral("DATA-UUID"));
        controller = std::make_unique<ISynchronizeController>(container.get());
        mainWindow = std::make_unique<QWidget>();
        panes = std::make_unique<SynchronPanes>(controller.get(), mainWindow.get());
    }
    void TearDown() override
    {
        panes.reset();
        mainWindow.reset();
        controller.reset();
        SynchronFixture::TearDown();
    }
    IQV3ProjectListView* list(QWidget* pane) const { return pane->findChild<IQV3ProjectListView*>(QStringLiteral("projectList")); }
    // What a row shows: the name over its status line.
    static QString rowText(IQV3ProjectListView* rows, int row)
    {
        const QModelIndex index = rows->model()->index(row, IQV3ProjectCell::ColumnName);
        return index.data().toString() + QLatin1Char('\n') + index.data(SynchronProjectListModel::StatusRole).toString();
    }
    static QRect rowRect(IQV3ProjectListView* rows, int row)
    {
        return rows->visualRect(rows->model()->index(row, IQV3ProjectCell::ColumnName));
    }
    // The context menu asked for over a row.
    static void menuOver(IQV3ProjectListView* rows, int row)
    {
        const QPoint at = rows->viewport()->mapTo(rows, rowRect(rows, row).center());
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, rows->mapToGlobal(at));
        QApplication::sendEvent(rows, &event);
    }

    QTemporaryDir m_dir;
    QString root;
    std::unique_ptr<ISynchronizeController> controller;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<SynchronPanes> panes;
};

TEST_F(PanesTest, ListsSelectionAndSheets)
{
    ICommon::setCurrentFunctionKit(4);
    ISynchron* docs = container->createNewSynchronType(QStringLiteral("Documents"), kSyncTypeSynchron);
    ISynchron* music = container->createNewSynchronType(QStringLiteral("Music"), kSyncTypeSynchron);
    docs->setFirstFolder(root + QStringLiteral("/Documents"));
    docs->setSecondFolder(root + QStringLiteral("/Backup"));
    panes->refresh();
    IQV3ProjectListView* syncList = list(panes->syncPane());
    ASSERT_EQ(syncList->model()->rowCount(), 2);
    EXPECT_TRUE(rowText(syncList, 0).startsWith(QStringLiteral("Documents\n")));
    EXPECT_TRUE(rowText(syncList, 1).endsWith(QStringLiteral("Never done")));
    syncList->selectRow(0);
    EXPECT_EQ(controller->currentSynchron(), docs);
    EXPECT_EQ(panes->topPanel()->firstFolder(), root + QStringLiteral("/Documents"));
    EXPECT_TRUE(panes->topPanel()->isFirstFolderActive());
    EXPECT_EQ(mainWindow->windowTitle(), QStringLiteral("Synchronize: Documents"));
    syncList->selectRow(1);
    EXPECT_EQ(controller->currentSynchron(), music);

    panes->syncPane()->findChild<QAbstractButton*>(QStringLiteral("projectProperties"))->click();
    ASSERT_TRUE(panes->synchronSheet());
    EXPECT_TRUE(panes->synchronSheet()->isVisible());
    EXPECT_EQ(panes->synchronSheet()->findChild<QLineEdit*>(QStringLiteral("projectName"))->text(),
              QStringLiteral("Music"));
    panes->synchronSheet()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();

    ICommon::setCurrentFunctionKit(3);
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Data copy"), kSyncTypeClone);
    clone->setFirstLocation(synchrontest::folderLocation(root));
    clone->card()->add(readyLoadContent);
    controller->eventProjectChanged(4);
    EXPECT_EQ(list(panes->clonePane())->model()->rowCount(), 1);
    EXPECT_EQ(panes->cloneFiles()->model()->rowCount(), 5) << "Backup, Documents, Music, notes.txt, Photos";
    // The names are drawn by the outlines' image-and-text cell, the volume's top items in bold.
    auto* names = qobject_cast<IImageTextCell*>(panes->cloneFiles()->itemDelegateForColumn(1));
    ASSERT_NE(names, nullptr);
    names->sizeHint(QStyleOptionViewItem(), panes->cloneFiles()->model()->index(0, 1));
    EXPECT_EQ(names->flags(), quint64(IImageTextCell::kMain));
    // So are both sides of the synchronisation's analysis.
    for (const int side : {int(IAnalyzeTreeModel::ColumnSource), int(IAnalyzeTreeModel::ColumnDestination)})
        EXPECT_NE(qobject_cast<IImageTextCell*>(panes->syncFiles()->itemDelegateForColumn(side)), nullptr);
    panes->clonePane()->findChild<QAbstractButton*>(QStringLiteral("projectProperties"))->click();
    ASSERT_TRUE(panes->cloneSheet());
    EXPECT_TRUE(panes->cloneSheet()->isVisible());
    panes->cloneSheet()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
}

// "*" in the clone tree (which follows links) and in the synchronisation's tree, as the panes show
// them, over a tree with links back to the folders above and a view of the kernel: it ends, each
// folder open once on its path, the kernel's view closed.
TEST_F(PanesTest, StarInTheCloneAndSynchronisationTreesOpensEachFolderOnce)
{
    const QString source = m_dir.path() + QStringLiteral("/looping");
    const QString other = m_dir.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    widgettest::LoopingTree tree(source + QStringLiteral("/loops"));
    if (HasFatalFailure())
        return;
    for (const int kind : {int(kSyncTypeClone), int(kSyncTypeSynchron)}) {
        SCOPED_TRACE(kind == kSyncTypeClone ? "clone tree" : "synchronisation tree");
        ICommon::setCurrentFunctionKit(kind == kSyncTypeClone ? 3 : 4);
        ISynchron* project = container->createNewSynchronType(QStringLiteral("Loops"), kind);
        if (kind == kSyncTypeClone) {
            project->setFirstLocation(synchrontest::folderLocation(source));
        } else {
            project->setFirstFolder(source);
            project->setSecondFolder(other);
        }
        project->card()->add(readyLoadContent);
        controller->eventProjectChanged(4);
        panes->refresh();
        QTreeView* files = kind == kSyncTypeClone ? panes->cloneFiles() : panes->syncFiles();
        auto* view = qobject_cast<QVTreeView*>(files);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->model()->rowCount(), 1);
        tree.pressStarAndExpectEachFolderOnce(view);
    }
}

TEST_F(PanesTest, TheCloneStatusPictureAndTheModeCells)
{
    // The panes as the application makes them: after the pictures are loaded.
    panes.reset();
    controller.reset();
    ICommon::loadGraphics();
    controller = std::make_unique<ISynchronizeController>(container.get());
    panes = std::make_unique<SynchronPanes>(controller.get(), mainWindow.get());
    auto* picture = panes->clonePane()->findChild<QLabel*>(QStringLiteral("cloneStatusIcon"));
    ASSERT_TRUE(picture);
    const auto shows = [picture](const QIcon& icon) {
        return !picture->pixmap().isNull() && picture->pixmap().toImage() == icon.pixmap(QSize(18, 18)).toImage();
    };
    // Before a clone is analysed: the warning picture.
    EXPECT_TRUE(shows(ICommon::cloneParamStatusIcon_warn()));

    ICommon::setCurrentFunctionKit(3);
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Data copy"), kSyncTypeClone);
    clone->setFirstLocation(synchrontest::folderLocation(root));
    controller->eventProjectChanged(4);
    EXPECT_TRUE(shows(ICommon::cloneParamStatusIcon_warn())) << "no destination yet";
    clone->setSecondLocation(synchrontest::folderLocation(root));
    EXPECT_TRUE(shows(ICommon::cloneParamStatusIcon_error())) << "the source itself as destination";
    auto* text = panes->clonePane()->findChild<QLabel*>(QStringLiteral("cloneStatus"));
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Source and destination must differ")));
    // No clone project: no picture.
    container->deleteCurrentSynchronByType(kSyncTypeClone);
    controller->eventProjectChanged(4);
    EXPECT_TRUE(picture->pixmap().isNull());

    // The mode cells show the kind of the project; the other cell cannot be chosen.
    container->createNewSynchronType(QStringLiteral("Disk"), kSyncTypeClone);
    controller->eventProjectChanged(4);
    const auto cell = [this](qint32 kind, const char* name) {
        QWidget* pane = kind == kSyncTypeSynchron ? panes->syncPane() : panes->clonePane();
        return pane->findChild<QRadioButton*>(QLatin1String(name));
    };
    ASSERT_TRUE(cell(kSyncTypeClone, "modeClone"));
    EXPECT_TRUE(cell(kSyncTypeClone, "modeClone")->isChecked());
    EXPECT_TRUE(cell(kSyncTypeClone, "modeClone")->isEnabled());
    EXPECT_FALSE(cell(kSyncTypeClone, "modeSynchronize")->isEnabled());
    cell(kSyncTypeClone, "modeClone")->click();
    EXPECT_TRUE(cell(kSyncTypeClone, "modeClone")->isChecked());
    ICommon::setCurrentFunctionKit(4);
    container->createNewSynchronType(QStringLiteral("Docs"), kSyncTypeSynchron);
    controller->eventProjectChanged(4);
    EXPECT_TRUE(cell(kSyncTypeSynchron, "modeSynchronize")->isChecked());
    EXPECT_FALSE(cell(kSyncTypeSynchron, "modeClone")->isEnabled());
    EXPECT_TRUE(cell(kSyncTypeClone, "modeClone")->isChecked()) << "the clone pane keeps its own kind";
}

TEST_F(PanesTest, ARunningRowShowsHowFarTheRunHasCome)
{
    ICommon::setCurrentFunctionKit(3);
    container->createNewSynchronType(QStringLiteral("Shown"), kSyncTypeClone);
    ISynchron* running = container->createNewSynchronType(QStringLiteral("Running"), kSyncTypeClone);
    container->setCurrentSynchronByIndexType(0, kSyncTypeClone);
    controller->eventProjectChanged(4);
    IQV3ProjectListView* rows = list(panes->clonePane());
    panes->clonePane()->resize(700, 400);
    panes->clonePane()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panes->clonePane()));
    // The share of the bar's middle line in the highlight colour.
    const auto filled = [rows]() {
        const QRect row = rowRect(rows, 1);
        const QImage image = rows->viewport()->grab().toImage();
        const QColor highlight = rows->palette().color(QPalette::Highlight);
        const int y = IQV3ProjectCell::progressFrame(row).center().y();
        int inColour = 0;
        for (int x = row.left(); x <= row.right(); ++x)
            inColour += image.pixelColor(x, y) == highlight ? 1 : 0;
        return double(inColour) / row.width();
    };
    EXPECT_EQ(filled(), 0) << "an idle row has no bar";
    running->setInProcessOperation(true, kSyncOperationClone);
    running->setIndicatorPosition(50);
    panes->reloadProjectList(kSyncTypeClone);
    const double half = filled();
    running->setIndicatorPosition(100);
    panes->reloadProjectList(kSyncTypeClone);
    const double whole = filled();
    EXPECT_GT(half, 0.2);
    EXPECT_GT(whole, half * 1.6);
    running->setInProcessOperation(false, kSyncOperationIdle);
}

TEST_F(PanesTest, TheProjectListsAndTheFolderBoxesHaveTheirContextMenus)
{
    ICommon::setCurrentFunctionKit(4);
    ISynchron* docs = container->createNewSynchronType(QStringLiteral("Documents"), kSyncTypeSynchron);
    docs->setFirstFolder(root + QStringLiteral("/Documents"));
    docs->setSecondFolder(root + QStringLiteral("/Backup"));
    container->createNewSynchronType(QStringLiteral("Music"), kSyncTypeSynchron);
    panes->refresh();
    panes->syncPane()->resize(820, 420);
    panes->syncPane()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panes->syncPane()));
    IQV3ProjectListView* syncList = list(panes->syncPane());
    ASSERT_EQ(syncList->model()->rowCount(), 2);
    syncList->selectRow(1);

    // Over the first row: it becomes the current project and the menu offers its commands.
    auto* menu = syncList->findChild<QMenu*>(QStringLiteral("projectMenu"));
    ASSERT_NE(menu, nullptr);
    menuOver(syncList, 0);
    EXPECT_EQ(controller->currentSynchron(), docs);
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles << action->text();
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Color label"), QStringLiteral("Duplicate Project"),
                                   QStringLiteral("Delete Project"), QStringLiteral("Project Properties...")}));
    widgettest::grabWithOpenMenu(panes->syncPane(), menu, QStringLiteral("sync-project-menu"));
    // Duplicate: a third project, whose sheet opens.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(syncList->model()->rowCount(), 3);
    ASSERT_TRUE(panes->synchronSheet());
    EXPECT_TRUE(panes->synchronSheet()->isVisible());
    panes->synchronSheet()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    // Properties of the project under the pointer.
    menuOver(syncList, 0);
    menu->hide();
    menu->actions().at(3)->trigger();
    EXPECT_EQ(panes->synchronSheet()->findChild<QLineEdit*>(QStringLiteral("projectName"))->text(),
              QStringLiteral("Documents"));
    panes->synchronSheet()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();

    // The clone list has the same menu.
    EXPECT_NE(list(panes->clonePane())->findChild<QMenu*>(QStringLiteral("projectMenu")), nullptr);

    // A folder box: reveal its folder in the file manager, or choose another.
    syncList->selectRow(0);
    IQVSynchronizerTopPanel* top = panes->topPanel();
    auto* folderMenu = top->findChild<QMenu*>(QStringLiteral("folderMenu"));
    ASSERT_NE(folderMenu, nullptr);
    QStringList revealed;
    platform::FileManager::setShowItemsHook([&revealed](const QStringList& paths) {
        revealed << paths;
        return true;
    });
    QContextMenuEvent overLeft(QContextMenuEvent::Mouse, top->leftHitArea().center(), top->mapToGlobal(top->leftHitArea().center()));
    QApplication::sendEvent(top, &overLeft);
    ASSERT_TRUE(QTest::qWaitFor([folderMenu] { return folderMenu->isVisible(); }));
    auto* reveal = folderMenu->findChild<QAction*>(QStringLiteral("revealInFinderItem"));
    auto* choose = folderMenu->findChild<QAction*>(QStringLiteral("chooseFolderItem"));
    ASSERT_TRUE(reveal && choose);
    EXPECT_EQ(reveal->text(), QStringLiteral("Reveal in File Manager"));
    EXPECT_TRUE(reveal->isEnabled());
    EXPECT_TRUE(choose->isEnabled());
    widgettest::grabWithOpenMenu(panes->syncPane(), folderMenu, QStringLiteral("sync-folder-menu"));
    reveal->trigger();
    EXPECT_EQ(revealed, QStringList{root + QStringLiteral("/Documents")});
    // The right box of a project without a second folder has nothing to reveal.
    const QModelIndexList music = syncList->model()->match(syncList->model()->index(0, IQV3ProjectCell::ColumnName),
                                                           Qt::DisplayRole, QStringLiteral("Music"), -1, Qt::MatchExactly);
    ASSERT_EQ(music.size(), 1);
    syncList->selectRow(music.first().row());
    QContextMenuEvent overRight(QContextMenuEvent::Mouse, top->rightHitArea().center(),
                                top->mapToGlobal(top->rightHitArea().center()));
    QApplication::sendEvent(top, &overRight);
    EXPECT_FALSE(reveal->isEnabled());
    EXPECT_TRUE(choose->isEnabled());
    folderMenu->hide();
    platform::FileManager::setShowItemsHook(nullptr);
}

// Both lists are the list every kit has: the hint while empty, a double click on empty space asks
// for a new project, the context menu's "Color label" colours the project, and the rows are the
// kits' row cells. Under an X server with MV_SHOT_DIR set, screenshots of both lists, empty and
// with projects, are saved there.
TEST_F(PanesTest, TheSynchronisationAndCloneListsAreTheKitsProjectList)
{
    ICommon::loadGraphics();
    const struct {
        const char* name;
        qint32 kind;
        int functionKit;
    } kinds[] = {{"synchronisation", kSyncTypeSynchron, 4}, {"clone", kSyncTypeClone, 3}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        ICommon::setCurrentFunctionKit(k.functionKit);
        QWidget* pane = k.kind == kSyncTypeSynchron ? panes->syncPane() : panes->clonePane();
        pane->resize(820, 420);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
        IQV3ProjectListView* rows = list(pane);
        ASSERT_NE(rows, nullptr);
        EXPECT_NE(qobject_cast<IQV3ProjectCell*>(rows->itemDelegate()), nullptr);
        // The colour strip is as narrow as the other kits' and the name starts right after it.
        EXPECT_EQ(rows->columnWidth(IQV3ProjectCell::ColumnColor), 6);
        EXPECT_EQ(rows->columnViewportPosition(IQV3ProjectCell::ColumnName), 6);
        ASSERT_EQ(rows->model()->rowCount(), 0);
        // The empty list shows its hint: text drawn on the list's background.
        const QImage empty = rows->viewport()->grab().toImage();
        const QColor background = empty.pixelColor(2, 2);
        int drawn = 0;
        for (int y = 0; y < empty.height(); ++y)
            for (int x = 0; x < empty.width(); ++x)
                drawn += empty.pixelColor(x, y) != background ? 1 : 0;
        EXPECT_GT(drawn, 100) << "no hint in the empty list";
        const auto screenshot = [&](const QString& name) {
            pane->move(0, 0);
            widgettest::screenShot(name + QStringLiteral(".png"), pane);
        };
        screenshot(QString::fromLatin1(k.name) + QStringLiteral("-list-empty"));

        // A double click on the empty space asks for the new project's name.
        panetest::DialogAnswer answer([](QDialog* shown) {
            auto* dialog = qobject_cast<IInputDialog*>(shown);
            ASSERT_NE(dialog, nullptr);
            dialog->inputField()->setText(QStringLiteral("Holiday pictures"));
            dialog->clickOk();
        });
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, QPoint(40, 200));
        EXPECT_TRUE(answer.answered());
        ASSERT_EQ(rows->model()->rowCount(), 1);
        EXPECT_EQ(rows->model()->index(0, IQV3ProjectCell::ColumnName).data().toString(), QStringLiteral("Holiday pictures"));
        for (QDialog* sheet : {static_cast<QDialog*>(panes->synchronSheet()), static_cast<QDialog*>(panes->cloneSheet())})
            if (sheet && sheet->isVisible())
                sheet->findChild<QPushButton*>(QStringLiteral("cancel"))->click();

        // "Color label" colours the project under the pointer.
        container->createNewSynchronType(QStringLiteral("Second"), k.kind);
        controller->eventProjectChanged(4);
        ASSERT_EQ(rows->model()->rowCount(), 2);
        rows->selectRow(1);
        menuOver(rows, 0);
        auto* menu = rows->findChild<QMenu*>(QStringLiteral("projectMenu"));
        ASSERT_NE(menu, nullptr);
        QAction* colours = menu->actions().first();
        ASSERT_EQ(colours->text(), QStringLiteral("Color label"));
        ASSERT_NE(colours->menu(), nullptr);
        colours->menu()->actions().at(5)->trigger(); // "Blue"
        menu->hide();
        EXPECT_EQ(controller->projectForRow(0, k.kind)->getColor(), QColor(84, 168, 255));
        EXPECT_NE(controller->projectForRow(1, k.kind)->getColor(), QColor(84, 168, 255));
        screenshot(QString::fromLatin1(k.name) + QStringLiteral("-list"));
        pane->hide();
    }
}

// A row dragged below the last one moves its project there; a drop onto a row moves nothing.
TEST_F(PanesTest, ARowDraggedBetweenRowsMovesItsProject)
{
    ICommon::setCurrentFunctionKit(4);
    container->createNewSynchronType(QStringLiteral("First"), kSyncTypeSynchron);
    container->createNewSynchronType(QStringLiteral("Second"), kSyncTypeSynchron);
    controller->eventProjectChanged(4);
    QAbstractItemModel* rows = list(panes->syncPane())->model();
    ASSERT_EQ(rows->rowCount(), 2);
    const auto name = [rows](int row) { return rows->index(row, IQV3ProjectCell::ColumnName).data().toString(); };
    const QString top = name(0);
    const QString bottom = name(1);
    ASSERT_NE(top, bottom);
    std::unique_ptr<QMimeData> dragged(rows->mimeData({rows->index(0, IQV3ProjectCell::ColumnName)}));
    ASSERT_NE(dragged, nullptr);
    EXPECT_FALSE(rows->canDropMimeData(dragged.get(), Qt::MoveAction, -1, -1, rows->index(1, 1)));
    EXPECT_FALSE(rows->dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, rows->index(1, 1)));
    EXPECT_EQ(name(0), top);
    ASSERT_TRUE(rows->dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, QModelIndex()));
    EXPECT_EQ(name(0), bottom);
    EXPECT_EQ(name(1), top);
}

// In the main window's content place, which runs to the window's right edge, the synchronisation
// content keeps a margin there: the right folder box's button, the Analyze row and the tree lie
// whole inside it, clear of the edge.
TEST_F(PanesTest, TheSynchronisationContentKeepsARightMargin)
{
    ICommon::setCurrentFunctionKit(4);
    panes->refresh();
    QWidget place;
    auto* flush = new QVBoxLayout(&place);
    flush->setContentsMargins(0, 0, 0, 0);
    QWidget* content = panes->contentView(kSyncTypeSynchron);
    flush->addWidget(content);
    place.show();
    constexpr int kLeastMargin = 4;
    // From the main window's narrowest content place on.
    for (const int width : {540, 740, 900}) {
        place.resize(width, 420);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        for (const char* name : {"btnRightFolderButton", "btnLeftFolderButton", "topPanel", "analyze", "syncFiles"}) {
            auto* part = content->findChild<QWidget*>(QLatin1String(name));
            ASSERT_NE(part, nullptr) << name;
            const QRect at(part->mapTo(&place, QPoint(0, 0)), part->size());
            EXPECT_GE(at.left(), 0) << name << " at width " << width;
            EXPECT_LE(at.right(), place.width() - 1 - kLeastMargin) << name << " at width " << width;
        }
    }
}

// A disk image that the program attached as root: both disk menus end with its eject, under its own
// heading; picking the entry leaves each menu showing the clone's disk. This one is attached as root
// for no user (the tests run as root), so it stays and the user is told why.
TEST_F(PanesTest, TheDiskMenusOfferTheEjectOfAnImageAttachedAsRootAndKeepTheirDisks)
{
    ICommon::setCurrentFunctionKit(3);
    AttachedImageEjects::setImagesSource([this] {
        return QList<QVariantMap>{{{QStringLiteral("mount-point"), m_dir.path() + QStringLiteral("/volumes/DlgVol")},
                                   {QStringLiteral("name"), QStringLiteral("DlgVol")}}};
    });
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Data copy"), kSyncTypeClone);
    clone->setFirstLocation(synchrontest::folderLocation(root));
    container->setCurrentSynchronByIndexType(0, kSyncTypeClone);
    controller->eventProjectChanged(4);
    panes->clonePane()->show();
    for (bool source : {true, false}) {
        SCOPED_TRACE(source ? "source" : "destination");
        QComboBox* menu = panes->diskMenu(source);
        ASSERT_GE(menu->count(), 2);
        EXPECT_EQ(menu->itemText(menu->count() - 2), QStringLiteral("Attached with administrator rights"));
        EXPECT_EQ(menu->itemText(menu->count() - 1), QStringLiteral("Eject \"DlgVol\""));
        ASSERT_EQ(menu->itemData(menu->count() - 1).toLongLong(), AttachedImageEjects::kTagFirst);
        const QString shown = menu->currentText();
        panetest::DialogAnswer answer([](QDialog* alert) {
            auto* box = qobject_cast<QMessageBox*>(alert);
            EXPECT_TRUE(box && box->informativeText().contains(QStringLiteral("could not be ejected")))
                << (box ? box->informativeText().toStdString() : std::string("no alert"));
            alert->reject();
        });
        menu->setCurrentIndex(menu->count() - 1);
        emit menu->activated(menu->count() - 1);
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(menu->currentText(), shown);
        EXPECT_EQ(menu->currentData().toLongLong(), controller->selectedDiskTag(source));
    }
    EXPECT_EQ(clone->firstLocation()->getMountPoint(), synchrontest::folderLocation(root)->getMountPoint());
    EXPECT_FALSE(clone->secondLocation() && !clone->secondLocation()->isEmpty());
    AttachedImageEjects::setImagesSource(nullptr);
}

TEST_F(PanesTest, Screenshots)
{
    ICommon::loadGraphics();
    ICommon::setCurrentFunctionKit(4);
    ISynchron* docs = container->createNewSynchronType(QStringLiteral("Documents"), kSyncTypeSynchron);
    docs->setFirstFolder(root + QStringLiteral("/Documents"));
    docs->setSecondFolder(root + QStringLiteral("/Backup"));
    docs->setColor(QColor(84, 168, 255));
    container->createNewSynchronType(QStringLiteral("Photos both ways"), kSyncTypeSynchron)->setDirection(2);
    container->setCurrentSynchronByIndexType(0, kSyncTypeSynchron);
    panes->refresh();
    panes->syncPane()->resize(820, 420);
    panes->syncPane()->show();
    EXPECT_FALSE(widgettest::grab(panes->syncPane(), QStringLiteral("sync-pane")).isNull());

    ICommon::setCurrentFunctionKit(3);
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Data copy"), kSyncTypeClone);
    clone->setFirstLocation(synchrontest::folderLocation(root));
    clone->card()->add(readyLoadContent);
    clone->addPathToExcludePathList(root + QStringLiteral("/Music"));
    controller->eventProjectChanged(4);
    panes->clonePane()->resize(820, 420);
    panes->clonePane()->show();
    panes->cloneFiles()->expandAll();
    EXPECT_FALSE(widgettest::grab(panes->clonePane(), QStringLiteral("clone-pane")).isNull());
}

} // namespace
