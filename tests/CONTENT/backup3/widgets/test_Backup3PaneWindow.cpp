// The backup pane's window over its core: new projects through the add button, row drops, the check
// boxes of the source tree over a real folder, the buttons and questions, and the file manager.
#include "../../shell/widgets/LoopingTree.h"
#include "../Backup3TestSupport.h"
#include "../FakeBackup3RunEngine.h"
#include "DialogAnswer.h"

#include "Backup3ExternalRestoreWindow.h"
#include "Backup3FilesView.h"
#include "Backup3KitController.h"
#include "Backup3PaneDialogs.h"
#include "Backup3PaneWindow.h"
#include "Backup3ProjectListModel.h"
#include "IBackup3Controller.h"
#include "IBackup3FileTreeModel.h"
#include "ICommon.h"
#include "IImageTextCell.h"
#include "IInputDialog.h"
#include "IOpenPanel.h"
#include "CBFileNameCodec.h"
#include "ILocation.h"
#include "IQV3ProjectListView.h"
#include "IQVProcessIndicatorView.h"
#include "MainWndController.h"
#include "QVApplication.h"
#include "PXBigButton.h"
#include "QVLog.h"

#include "../../shell/widgets/WidgetTestSupport.h"
#include "ByteNamedPaths.h"

#include <QApplication>
#include <algorithm>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QFileIconProvider>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace backup3test;

namespace {

class PaneWindowTest : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        widgettest::useBuildBundle();
        g_appClosing = false;
        list = std::make_unique<IBackup3Container>();
        list->setRunEngine(&engine);
        pane = std::make_unique<IBackup3Controller>(list.get());
        window = std::make_unique<Backup3PaneWindow>(pane.get());
        host = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(host.get());
        layout->addWidget(window->listView());
        layout->addWidget(window->contentView(), 1);
        host->resize(820, 420);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override
    {
        if (hub) {
            hub->setKitController(fkBackup3, nullptr);
            ICommon::setCurrentFunctionKit(fkNone);
        }
        kit.reset();
        hub.reset();
        host.reset();
        window.reset();
        pane.reset();
        list.reset();
        Backup3PaneDialogs::shared() = Backup3PaneDialogs();
        Backup3Fixture::TearDown();
    }

    QStringList projectNames() const
    {
        QStringList names;
        for (qint64 i = 0; i < list->countOfBackups3(); ++i)
            names << list->backup3ByIndex(i)->name();
        return names;
    }

    // The row of the source tree whose node has the path; invalid when it is not shown.
    QModelIndex rowOf(const QString& path, int column = 0)
    {
        IBackup3FileTreeModel* model = window->fileTreeModel();
        for (IQV3FileSystemItem* item : pane->visibleRows())
            if (item->path() == path)
                return model->indexForItem(item, column);
        return QModelIndex();
    }

    void clickCheckBox(const QString& path)
    {
        const QModelIndex index = rowOf(path, IBackup3FileTreeModel::ColumnIncluded);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        Backup3FilesView* view = window->filesView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

    QStringList excluded() const
    {
        QStringList paths = list->currentBackup3()->excludePathList();
        paths.sort();
        return paths;
    }

    // The hub with kit 1 on display over this window, as main wires them.
    MainWndController& hubShowingThisKit()
    {
        hub = std::make_unique<MainWndController>();
        kit = std::make_unique<Backup3KitController>(hub.get(), pane.get(), window.get());
        hub->setKitController(fkBackup3, kit.get());
        ICommon::setCurrentFunctionKit(fkBackup3);
        return *hub;
    }

    FakeBackup3RunEngine engine;
    std::unique_ptr<MainWndController> hub;
    std::unique_ptr<Backup3KitController> kit;
    std::unique_ptr<IBackup3Container> list;
    std::unique_ptr<IBackup3Controller> pane;
    std::unique_ptr<Backup3PaneWindow> window;
    std::unique_ptr<QWidget> host;
};

} // namespace

TEST_F(PaneWindowTest, TheAddButtonOffersUntitledThenNumberedNamesAndTheNewRowIsSelected)
{
    QStringList offered;
    QList<IBackup3*> propertiesOpened;
    Backup3PaneDialogs::shared().openProperties = [&](IBackup3Controller&, IBackup3* project, QWidget*) {
        propertiesOpened << project;
    };
    for (int i = 0; i < 3; ++i) {
        panetest::DialogAnswer answer([&offered](QDialog* shown) {
            auto* dialog = qobject_cast<IInputDialog*>(shown);
            ASSERT_NE(dialog, nullptr);
            offered << dialog->inputField()->text();
            dialog->clickOk();
        });
        QTest::mouseClick(window->button(Backup3PaneWindow::Button::AddProject), Qt::LeftButton);
        EXPECT_TRUE(answer.answered());
    }
    EXPECT_EQ(offered, (QStringList{"Untitled", "Untitled1", "Untitled2"}));
    EXPECT_EQ(projectNames(), (QStringList{"Untitled", "Untitled1", "Untitled2"}));
    // Each new project opens its properties and is the list's selected row.
    EXPECT_EQ(propertiesOpened.size(), 3);
    ASSERT_EQ(window->projectListModel()->rowCount(), 3);
    const QModelIndexList selected = window->projectListView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 2);
    EXPECT_EQ(list->currentBackup3()->name(), QStringLiteral("Untitled2"));

    // Cancelling the name dialog makes nothing.
    {
        panetest::DialogAnswer cancel([](QDialog* shown) { shown->reject(); });
        QTest::mouseClick(window->button(Backup3PaneWindow::Button::AddProject), Qt::LeftButton);
        EXPECT_TRUE(cancel.answered());
    }
    EXPECT_EQ(list->countOfBackups3(), 3);

    // Clicking a row makes its project the current one.
    IQV3ProjectListView* table = window->projectListView();
    const QRect first = table->visualRect(window->projectListModel()->index(0, Backup3ProjectListModel::ColumnName));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(list->currentBackup3()->name(), QStringLiteral("Untitled"));
}

TEST_F(PaneWindowTest, ADropOntoARowIsRefusedAndADropBetweenRowsMovesTheProject)
{
    for (const char* name : {"A", "B", "C"})
        list->createNewBackup3(QString::fromLatin1(name));
    pane->reloadProjectList();
    Backup3ProjectListModel* model = window->projectListModel();
    IQV3ProjectListView* table = window->projectListView();
    ASSERT_EQ(model->rowCount(), 3);
    std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(0, Backup3ProjectListModel::ColumnName)}));
    EXPECT_EQ(Backup3ProjectListModel::draggedRows(dragged.get()), QList<qint64>{0});

    // The model: onto a row no, between rows yes.
    EXPECT_FALSE(model->canDropMimeData(dragged.get(), Qt::MoveAction, -1, -1, model->index(1, 1)));
    EXPECT_TRUE(model->canDropMimeData(dragged.get(), Qt::MoveAction, 2, 0, QModelIndex()));

    // The list: a drop in the middle of row B is onto it, and nothing moves.
    // A drag comes in, moves to the point (the list tells whether it would take it there), drops.
    struct Drop {
        bool moveAccepted;
        bool dropAccepted;
    };
    const auto drop = [&](const QPoint& at) {
        QDragEnterEvent enter(at, Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        move.setAccepted(false);
        QApplication::sendEvent(table->viewport(), &move);
        QDropEvent event(QPointF(at), Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QApplication::sendEvent(table->viewport(), &event);
        return Drop{move.isAccepted(), event.isAccepted()};
    };
    const QRect rowB = table->visualRect(model->index(1, Backup3ProjectListModel::ColumnName));
    const Drop onto = drop(rowB.center());
    EXPECT_FALSE(onto.moveAccepted);
    EXPECT_FALSE(onto.dropAccepted);
    EXPECT_EQ(projectNames(), (QStringList{"A", "B", "C"}));

    // At the lower edge of row C, below it: A goes to the end.
    const QRect rowC = table->visualRect(model->index(2, Backup3ProjectListModel::ColumnName));
    const Drop below = drop(QPoint(rowC.center().x(), rowC.bottom() - 1));
    EXPECT_TRUE(below.moveAccepted);
    EXPECT_TRUE(below.dropAccepted);
    EXPECT_EQ(projectNames(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(list->currentBackup3()->name(), QStringLiteral("A"));
}

TEST_F(PaneWindowTest, CheckBoxesOfTheSourceTreeKeepTheExcludeListAndLeaveTheSelectionAlone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path() + QStringLiteral("/docs");
    for (const char* file : {"a/x.txt", "a/y.txt", "b.txt"})
        ASSERT_TRUE(writeTestFile(root + QLatin1Char('/') + QLatin1String(file)));
    IBackup3* project = list->createNewBackup3(QStringLiteral("Docs"));
    pane->reloadProjectList();
    pane->addFilesToContent({root});
    pane->eventProjectChanged();
    ASSERT_EQ(window->fileTreeModel()->rowCount(), 1);

    // Open the source and its folder "a" as the user does.
    Backup3FilesView* view = window->filesView();
    view->expand(rowOf(root));
    view->expand(rowOf(root + QStringLiteral("/a")));
    ASSERT_TRUE(rowOf(root + QStringLiteral("/a/x.txt")).isValid());
    const QString a = root + QStringLiteral("/a");
    const QString x = a + QStringLiteral("/x.txt");
    const QString y = a + QStringLiteral("/y.txt");

    struct Step {
        const char* what;
        QString click;
        QStringList expected;
        Qt::CheckState folderState;
    };
    const Step steps[] = {
        {"unchecking x leaves a mixed", x, {x}, Qt::PartiallyChecked},
        {"unchecking y too: the folder stands for both", y, {a}, Qt::Unchecked},
        {"checking y inside the unchecked folder", y, {x}, Qt::PartiallyChecked},
        {"checking x: nothing is left out", x, {}, Qt::Checked},
        {"unchecking the folder", a, {a}, Qt::Unchecked},
        {"checking it again", a, {}, Qt::Checked},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clickCheckBox(step.click);
        EXPECT_EQ(excluded(), step.expected);
        EXPECT_EQ(rowOf(a).data(Qt::CheckStateRole).toInt(), step.folderState);
        // A click on a box never selects its row.
        EXPECT_FALSE(view->selectionModel()->hasSelection());
    }

    // The list kept what was left out.
    clickCheckBox(x);
    IBackup3Container reread;
    ASSERT_EQ(reread.countOfBackups3(), 1);
    EXPECT_EQ(reread.backup3ByIndex(0)->excludePathList(), QStringList{x});

    // The header of the box column: first everything off, then everything on.
    QHeaderView* header = view->header();
    const int headerX = header->sectionViewportPosition(IBackup3FileTreeModel::ColumnIncluded) + 5;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(headerX, header->height() / 2));
    EXPECT_EQ(excluded(), QStringList{root});
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(headerX, header->height() / 2));
    EXPECT_EQ(excluded(), QStringList{});
    EXPECT_EQ(project->srcLocations().size(), 1);
}

// "*" in the source tree, which follows links, over a tree with links back to the folders above and
// a view of the kernel: it ends, each folder open once on its path, the kernel's view closed.
TEST_F(PaneWindowTest, StarInTheSourceTreeOpensEachFolderOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path() + QStringLiteral("/loops");
    widgettest::LoopingTree tree(root);
    if (HasFatalFailure())
        return;
    list->createNewBackup3(QStringLiteral("Loops"));
    pane->reloadProjectList();
    pane->addFilesToContent({root});
    pane->eventProjectChanged();
    ASSERT_EQ(window->fileTreeModel()->rowCount(), 1);
    tree.pressStarAndExpectEachFolderOnce(window->filesView());
}

// A file and a folder whose names are not UTF-8 become sources on their own: dropped on the
// source tree, and chosen with File+, whose panel lists them below Qt's own list.
TEST_F(PaneWindowTest, NamesThatAreNotUtf8BecomeSourcesByADropAndByFilePlus)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray root = QFile::encodeName(folder.path());
    const QByteArray file = root + "/bad\xff file";
    const QByteArray odd = root + "/odd\xfe folder";
    const QByteArray chosen = root + "/chosen\xfd";
    // Qt cannot remove them.
    testsupport::ByteNamedPaths made;
    ASSERT_TRUE(made.folder(odd));
    for (const QByteArray& path : {file, chosen, odd + "/inner.txt"})
        ASSERT_TRUE(made.file(path));
    IBackup3* project = list->createNewBackup3(QStringLiteral("Odd"));
    pane->reloadProjectList();
    pane->eventProjectChanged();
    const auto sources = [&] {
        QList<QByteArray> paths;
        for (const ILocationPtr& location : project->srcLocations())
            paths << fileNameToBytes(location->getUnverifiedFullPath());
        return paths;
    };

    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + file.toPercentEncoding("/")),
                  QUrl::fromEncoded("file://" + odd.toPercentEncoding("/"))});
    Backup3FilesView* view = window->filesView();
    const QPointF at = view->viewport()->rect().center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    EXPECT_EQ(sources(), (QList<QByteArray>{file, odd}));

    QStringList listed;
    panetest::DialogAnswer choose([&](QDialog* shown) {
        auto* panel = qobject_cast<IOpenPanel*>(shown);
        ASSERT_NE(panel, nullptr);
        panel->setDirectory(folder.path());
        panel->refreshOtherNames();
        QListWidget* others = panel->otherNamesList();
        for (int row = 0; row < others->count(); ++row)
            listed << others->item(row)->text();
        const QList<QListWidgetItem*> found = others->findItems(QStringLiteral("chosen\\xFD"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        found.first()->setSelected(true);
        QMetaObject::invokeMethod(panel, "accept");
    });
    QTest::mouseClick(window->button(Backup3PaneWindow::Button::AddFile), Qt::LeftButton);
    ASSERT_TRUE(choose.answered());
    EXPECT_EQ(listed, (QStringList{QStringLiteral("bad\\xFF file"), QStringLiteral("chosen\\xFD"),
                                   QStringLiteral("odd\\xFE folder")}));
    EXPECT_EQ(sources(), (QList<QByteArray>{file, odd, chosen}));

    // The project list keeps them by their bytes.
    ASSERT_TRUE(list->save());
    IBackup3Container again;
    again.reInit();
    IBackup3* stored = nullptr;
    for (qint64 i = 0; i < again.countOfBackups3(); ++i)
        if (again.backup3ByIndex(i)->name() == QStringLiteral("Odd"))
            stored = again.backup3ByIndex(i);
    ASSERT_NE(stored, nullptr);
    QList<QByteArray> kept;
    for (const ILocationPtr& location : stored->srcLocations())
        kept << fileNameToBytes(location->getUnverifiedFullPath());
    EXPECT_EQ(kept, (QList<QByteArray>{file, odd, chosen}));
}

TEST_F(PaneWindowTest, ButtonsFollowTheCurrentProjectAndTheFileSelection)
{
    QTemporaryDir folder;
    ASSERT_TRUE(writeTestFile(folder.filePath(QStringLiteral("src/a.txt"))));
    const auto enabled = [this](Backup3PaneWindow::Button which) { return window->button(which)->isEnabled(); };
    using B = Backup3PaneWindow::Button;
    // No project: only a new project can be made.
    EXPECT_TRUE(enabled(B::AddProject));
    for (B which : {B::DeleteProject, B::ProjectProperty, B::AddFile, B::DeleteFile, B::AddTemplate, B::ProjectRestore})
        EXPECT_FALSE(enabled(which));
    EXPECT_EQ(window->processIndicator()->buttonState(), 0);

    list->createNewBackup3(QStringLiteral("Docs"));
    pane->eventProjectListChanged();
    EXPECT_TRUE(enabled(B::AddFile));
    EXPECT_FALSE(enabled(B::DeleteFile));
    // Without sources the tree shows how to add some; the start button is not ready.
    QString hint;
    EXPECT_TRUE(pane->isEmptyContentAndString(&hint));
    EXPECT_FALSE(hint.isEmpty());

    pane->addFilesToContent({folder.filePath(QStringLiteral("src"))});
    pane->eventProjectChanged();
    EXPECT_EQ(window->processIndicator()->buttonState(), 1);
    // Selecting the source enables removing it.
    Backup3FilesView* view = window->filesView();
    const QModelIndex source = window->fileTreeModel()->index(0, IBackup3FileTreeModel::ColumnFoldersAndFiles);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(source).center());
    EXPECT_EQ(window->selectedFileRowCount(), 1);
    EXPECT_TRUE(enabled(B::DeleteFile));

    // Removing it asks first; "OK" removes it.
    QString asked;
    QString title;
    panetest::DialogAnswer ok([&asked, &title](QDialog* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        ASSERT_NE(box, nullptr);
        asked = box->informativeText();
        title = box->windowTitle();
        widgettest::screenShot(QStringLiteral("file-minus-question.png"), box);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("OK"))
                button->click();
    });
    QTest::mouseClick(window->button(B::DeleteFile), Qt::LeftButton);
    // The whole question is in the window's text; its title bar, which cuts what is long, holds a
    // short title.
    EXPECT_EQ(asked, QStringLiteral("Do you want to stop backing up the selected file/folder?"));
    EXPECT_LE(title.size(), 20) << title.toStdString();
    EXPECT_TRUE(list->currentBackup3()->srcLocations().isEmpty());
    EXPECT_EQ(window->processIndicator()->buttonState(), 0);
}

TEST_F(PaneWindowTest, TheTemplatesMenuAddsTheTemplatesPlaces)
{
    list->createNewBackup3(QStringLiteral("Docs"));
    pane->eventProjectListChanged();
    QMenu* menu = window->templateMenu();
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* documents = nullptr;
    for (QAction* item : menu->actions())
        if (item->data().toString() == QStringLiteral("Documents"))
            documents = item;
    ASSERT_NE(documents, nullptr);
    EXPECT_FALSE(documents->icon().isNull());
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Documents")));
    documents->trigger();
    ASSERT_EQ(list->currentBackup3()->srcLocations().size(), 1);
    EXPECT_EQ(window->fileTreeModel()->rowCount(), 1);
}

TEST_F(PaneWindowTest, TheDialogsOfThePaneGoThroughTheirHooks)
{
    IBackup3* project = list->createNewBackup3(QStringLiteral("Docs"));
    pane->eventProjectListChanged();
    // Without hooks nothing opens and nothing breaks.
    QTest::mouseClick(window->button(Backup3PaneWindow::Button::ProjectProperty), Qt::LeftButton);
    IBackup3* opened = nullptr;
    Backup3PaneDialogs::shared().openProperties = [&](IBackup3Controller& core, IBackup3* which, QWidget*) {
        EXPECT_EQ(&core, pane.get());
        opened = which;
    };
    QTest::mouseClick(window->button(Backup3PaneWindow::Button::ProjectProperty), Qt::LeftButton);
    EXPECT_EQ(opened, project);
}

// A question whose first button is Cancel (the restore over newer files) has Cancel as its default
// and its escape: Return and Escape both cancel.
TEST_F(PaneWindowTest, AQuestionWithCancelFirstCancelsOnReturnAndEscape)
{
    const QString title = QStringLiteral("Newer files will be replaced");
    const QString text = QStringLiteral("3 files where the items came from are newer than in the version of 4 Mar 2026, "
                                        "10:20:30 and will be replaced by the older files of the version.\n\n"
                                        "To keep them, cancel and restore into a folder you choose.");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        auto answer = std::make_unique<panetest::DialogAnswer>([key](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(box->defaultButton());
            EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
            if (key == Qt::Key_Return)
                widgettest::grab(box, QStringLiteral("restore-newer-files-question"));
            QTest::keyClick(box, key);
        });
        EXPECT_EQ(window->runAlert(title, text, {QStringLiteral("Cancel"), QStringLiteral("Replace")}), 0) << key;
        EXPECT_TRUE(answer->answered());
    }
}

// The session ends (SIGTERM, taken in by the program's own signal watch) while the restore's question
// over newer files waits: the question answers as its Cancel, the quit goes ahead, and a question asked
// after it answers Cancel without showing.
TEST_F(PaneWindowTest, ASigtermWhileTheNewerFilesQuestionShowsAnswersItCancel)
{
    MainWndController hub;
    QVApplication::watchTermination(&hub);
    QSignalSpy quit(&hub, &MainWndController::quitRequested);
    const QString title = QStringLiteral("Newer files will be replaced");
    const QStringList buttons{QStringLiteral("Cancel"), QStringLiteral("Replace")};
    QElapsedTimer sinceSignal;
    auto answer = std::make_unique<panetest::DialogAnswer>([&](QDialog* dialog) {
        sinceSignal.start();
        ::kill(::getpid(), SIGTERM);
        // Only a window that stayed goes by the test's hand (and the test fails below).
        QTimer::singleShot(10000, dialog, [dialog] {
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
                if (button->text() == QLatin1String("Replace"))
                    button->click();
        });
    });
    EXPECT_EQ(window->runAlert(title, QStringLiteral("1 file is newer."), buttons), 0);
    EXPECT_TRUE(answer->answered());
    EXPECT_LT(sinceSignal.elapsed(), 5000);
    EXPECT_TRUE(quit.size() == 1 || quit.wait(5000));
    EXPECT_TRUE(g_appClosing.load());

    auto later = std::make_unique<panetest::DialogAnswer>([](QDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(window->runAlert(title, QStringLiteral("1 file is newer."), buttons), 0);
    EXPECT_FALSE(later->answered()) << "a question showed while the program closed";
    g_appClosing = false;
}

TEST_F(PaneWindowTest, TheNewSizeDialogTakesOnlyASizeInItsRange)
{
    double chosen = 0;
    auto answer = std::make_unique<panetest::DialogAnswer>([](QDialog* dialog) {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("DINewSizeDlgNumcerField"));
        ASSERT_NE(field, nullptr);
        field->setText(QStringLiteral("2.5"));
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text().remove(QLatin1Char('&')) == QStringLiteral("OK"))
                button->click();
    });
    EXPECT_TRUE(pane->getNewDICustomMaxSizeInGBByUserToWithOld(&chosen, 1.0));
    EXPECT_DOUBLE_EQ(chosen, 2.5);
    answer = std::make_unique<panetest::DialogAnswer>([](QDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(pane->getNewDICustomMaxSizeInGBByUserToWithOld(&chosen, 1.0));
}

namespace {

// A file manager on the session bus that records what it is asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

// Stands in for the desktop's opener of folders.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

// The window of a restore from another backup shows what the controller says, and its buttons and
// its close box go back to it.
TEST_F(PaneWindowTest, TheExternalRestoreWindowFollowsTheControllerAndClosingIsOk)
{
    EXPECT_EQ(window->externalRestoreWindow(), nullptr);
    pane->hideERWButtons();
    EXPECT_EQ(window->externalRestoreWindow(), nullptr); // nothing shown, nothing made
    pane->externalRestoreWindowShow();
    Backup3ExternalRestoreWindow* erw = window->externalRestoreWindow();
    ASSERT_NE(erw, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return erw->isVisible(); }, 5000));
    EXPECT_EQ(erw->prompt()->text(), QStringLiteral("Restoring..."));
    EXPECT_EQ(erw->okButton()->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(erw->logButton()->isVisible());
    EXPECT_FALSE(erw->showButton()->isVisible());

    pane->setERWStatus(QStringLiteral("data/keep.txt"));
    EXPECT_EQ(erw->status()->text(), QStringLiteral("data/keep.txt"));
    pane->setERWOkButtonLabel(QStringLiteral("Close"));
    pane->validateERWButtons(nullptr);
    EXPECT_EQ(erw->okButton()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(erw->logButton()->isVisible());
    EXPECT_TRUE(erw->showButton()->isVisible());

    QTest::mouseClick(erw->okButton(), Qt::LeftButton);
    EXPECT_FALSE(pane->externalRestoreWindow().visible);
    EXPECT_FALSE(erw->isVisible());

    // Shown again, Escape is the OK button too.
    pane->externalRestoreWindowShow();
    EXPECT_EQ(window->externalRestoreWindow(), erw);
    EXPECT_TRUE(QTest::qWaitFor([&] { return erw->isVisible(); }, 5000));
    QTest::keyClick(erw, Qt::Key_Escape);
    EXPECT_FALSE(pane->externalRestoreWindow().visible);
    EXPECT_FALSE(erw->isVisible());
}

TEST_F(PaneWindowTest, RevealingAskTheFileManagerAndOpensTheFolderWithoutOne)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a b.txt"));
    ASSERT_TRUE(writeTestFile(file));
    FolderOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");

    // No file manager: the folder opens.
    ASSERT_FALSE(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")));
    Backup3PaneWindow::showItemInFileManager(file);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opener.opened.isEmpty(); }, 10000));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});

    // A file manager shows the file itself.
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    opener.opened.clear();
    Backup3PaneWindow::showItemInFileManager(file);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, 10000));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(opener.opened.isEmpty());
}

#include "test_Backup3PaneWindow.moc"

// Kit 1 as the hub shows it: when the program becomes active the source tree reads the disk again,
// and a tree without a remembered row stays where the user scrolled it.
TEST_F(PaneWindowTest, TheSourceTreeReadsTheDiskWhenTheProgramBecomesActiveAndKeepsItsScrollPlace)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path() + QStringLiteral("/many");
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(writeTestFile(root + QStringLiteral("/file-%1.txt").arg(i, 3, 10, QLatin1Char('0'))));
    IBackup3* project = list->createNewBackup3(QStringLiteral("Many"));
    pane->reloadProjectList();
    pane->addFilesToContent({root});
    pane->eventProjectChanged();
    MainWndController& hub = hubShowingThisKit();

    Backup3FilesView* view = window->filesView();
    view->expand(rowOf(root));
    ASSERT_TRUE(rowOf(root + QStringLiteral("/file-119.txt")).isValid());
    QCoreApplication::processEvents();
    ASSERT_GT(view->verticalScrollBar()->maximum(), 40);
    // The user scrolls down; the project keeps the place.
    view->verticalScrollBar()->setValue(40);
    EXPECT_EQ(project->lastSelectedRectangle().y(), 40);

    // A file appears while the program is in the background.
    const QString added = root + QStringLiteral("/file-050-new.txt");
    ASSERT_TRUE(writeTestFile(added));
    EXPECT_FALSE(rowOf(added).isValid());
    QSignalSpy refreshed(pane.get(), &IBackup3Controller::fileListRefreshedFromDisk);
    hub.applicationDidBecomeActive();
    // The folders are read again off the main thread.
    ASSERT_TRUE(!refreshed.isEmpty() || refreshed.wait(20000));
    EXPECT_TRUE(rowOf(added).isValid());
    EXPECT_EQ(view->verticalScrollBar()->value(), 40);
    EXPECT_EQ(project->lastSelectedRectangle().y(), 40);

    // Another kit on display: its tree is not read.
    ICommon::setCurrentFunctionKit(fkSynchron);
    const QString later = root + QStringLiteral("/file-051-later.txt");
    ASSERT_TRUE(writeTestFile(later));
    hub.applicationDidBecomeActive();
    EXPECT_FALSE(pane->isRefreshingFileListFromDisk());
    EXPECT_FALSE(rowOf(later).isValid());
}

// The program becomes active after files changed in folders the user has open: the tree shows what
// changed, and the rows that did not change stay as they were (the same rows, not made anew), with
// what was open, selected and unchecked.
TEST_F(PaneWindowTest, AnActivationShowsWhatChangedOnDiskAndKeepsWhatWasOpenSelectedAndUnchecked)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path() + QStringLiteral("/src");
    for (const char* name : {"/a/sub/s1.txt", "/a/a1.txt", "/a/a2.txt", "/b/b1.txt", "/b/b2.txt", "/c.txt"})
        ASSERT_TRUE(writeTestFile(root + QLatin1String(name)));
    list->createNewBackup3(QStringLiteral("Changes"));
    pane->reloadProjectList();
    pane->addFilesToContent({root});
    pane->eventProjectChanged();
    MainWndController& hub = hubShowingThisKit();

    Backup3FilesView* view = window->filesView();
    IBackup3FileTreeModel* model = window->fileTreeModel();
    const QStringList open{root, root + QStringLiteral("/a"), root + QStringLiteral("/a/sub"), root + QStringLiteral("/b")};
    for (const QString& path : open)
        view->expand(rowOf(path));
    clickCheckBox(root + QStringLiteral("/b/b2.txt"));
    const QPersistentModelIndex selected(rowOf(root + QStringLiteral("/a/a1.txt")));
    ASSERT_TRUE(selected.isValid());
    IQV3FileSystemItem* selectedNode = model->itemForIndex(selected);
    view->selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(pane->selectedFileItems(), QList<IQV3FileSystemItem*>{selectedNode});

    // Nothing changed on disk: no row of the tree changes.
    QSignalSpy refreshed(pane.get(), &IBackup3Controller::fileListRefreshedFromDisk);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    hub.applicationDidBecomeActive();
    ASSERT_TRUE(!refreshed.isEmpty() || refreshed.wait(20000));
    EXPECT_EQ(reset.size() + inserted.size() + removed.size() + changed.size(), 0);

    // Meanwhile on disk: a file is added below, one goes, one grows, a folder appears.
    ASSERT_TRUE(writeTestFile(root + QStringLiteral("/a/sub/s2.txt")));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/a/a2.txt")));
    ASSERT_TRUE(writeTestFile(root + QStringLiteral("/b/b1.txt"), QByteArray(5000, 'x')));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/d")));
    refreshed.clear();
    hub.applicationDidBecomeActive();
    ASSERT_TRUE(!refreshed.isEmpty() || refreshed.wait(20000));

    EXPECT_TRUE(rowOf(root + QStringLiteral("/a/sub/s2.txt")).isValid());
    EXPECT_FALSE(rowOf(root + QStringLiteral("/a/a2.txt")).isValid());
    EXPECT_TRUE(rowOf(root + QStringLiteral("/d")).isValid());
    EXPECT_EQ(rowOf(root + QStringLiteral("/b/b1.txt"), IBackup3FileTreeModel::ColumnKind).data().toString(),
              ICommon::fileKindOrSizeString(false, false, 5000));
    for (const QString& path : open)
        EXPECT_TRUE(view->isExpanded(rowOf(path))) << path.toStdString();
    EXPECT_TRUE(selected.isValid());
    EXPECT_EQ(model->itemForIndex(selected), selectedNode);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(selected.row(), selected.parent()));
    EXPECT_EQ(pane->selectedFileItems(), QList<IQV3FileSystemItem*>{selectedNode});
    EXPECT_EQ(rowOf(root + QStringLiteral("/b/b2.txt"), IBackup3FileTreeModel::ColumnIncluded).data(Qt::CheckStateRole),
              QVariant(Qt::Unchecked));
    EXPECT_EQ(rowOf(root + QStringLiteral("/b"), IBackup3FileTreeModel::ColumnIncluded).data(Qt::CheckStateRole),
              QVariant(Qt::PartiallyChecked));

    // The selected file goes: its row goes with it, and nothing keeps its node.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/a/a1.txt")));
    refreshed.clear();
    hub.applicationDidBecomeActive();
    ASSERT_TRUE(!refreshed.isEmpty() || refreshed.wait(20000));
    EXPECT_FALSE(rowOf(root + QStringLiteral("/a/a1.txt")).isValid());
    EXPECT_TRUE(pane->selectedFileItems().isEmpty());
    EXPECT_TRUE(view->isExpanded(rowOf(root + QStringLiteral("/a"))));
}

// The names of the source tree are drawn by the outlines' image-and-text cell: a source in bold, a
// hidden item with its red mark, long names shortened in the middle.
TEST_F(PaneWindowTest, TheSourceTreeNamesAreImageAndTextCells)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path() + QStringLiteral("/marks");
    for (const char* file : {".profile", "letter.txt"})
        ASSERT_TRUE(writeTestFile(root + QLatin1Char('/') + QLatin1String(file)));
    list->createNewBackup3(QStringLiteral("Marks"));
    pane->reloadProjectList();
    pane->addFilesToContent({root});
    pane->eventProjectChanged();
    Backup3FilesView* view = window->filesView();
    view->expand(rowOf(root));
    auto* cell = qobject_cast<IImageTextCell*>(view->itemDelegateForColumn(IBackup3FileTreeModel::ColumnFoldersAndFiles));
    ASSERT_NE(cell, nullptr);
    const auto flagsOf = [&](const QString& path) {
        const QModelIndex index = rowOf(path, IBackup3FileTreeModel::ColumnFoldersAndFiles);
        EXPECT_TRUE(index.isValid()) << path.toStdString();
        cell->sizeHint(QStyleOptionViewItem(), index);
        return cell->flags();
    };
    EXPECT_EQ(flagsOf(root), quint64(IImageTextCell::kMain));
    EXPECT_EQ(flagsOf(root + QStringLiteral("/.profile")), quint64(IImageTextCell::kHidden));
    EXPECT_EQ(flagsOf(root + QStringLiteral("/letter.txt")), 0u);
    EXPECT_EQ(cell->imageIndent(), 16 + 3) << "each name has its file's picture";
}

// Only a symbolic link carries the link's picture in the source tree: a file with a second name and
// one the user cannot read look like every file, whichever row was drawn first.
TEST_F(PaneWindowTest, OnlySymbolicLinksShowAsLinksInTheSourceTree)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path() + QStringLiteral("/entries");
    ASSERT_TRUE(writeTestFile(root + QStringLiteral("/plain")));
    ASSERT_TRUE(writeTestFile(root + QStringLiteral("/pair-one")));
    ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("/pair-one")).constData(),
                     QFile::encodeName(root + QStringLiteral("/pair-two")).constData()), 0);
    ASSERT_TRUE(writeTestFile(root + QStringLiteral("/unreadable")));
    ASSERT_TRUE(QFile::setPermissions(root + QStringLiteral("/unreadable"), QFileDevice::WriteOwner));
    ASSERT_EQ(::symlink("plain", QFile::encodeName(root + QStringLiteral("/a-link")).constData()), 0);
    list->createNewBackup3(QStringLiteral("Entries"));
    pane->reloadProjectList();
    pane->addFilesToContent({root});
    pane->eventProjectChanged();
    Backup3FilesView* view = window->filesView();
    view->expand(rowOf(root));
    auto* cell = qobject_cast<IImageTextCell*>(view->itemDelegateForColumn(IBackup3FileTreeModel::ColumnFoldersAndFiles));
    ASSERT_NE(cell, nullptr);
    // The picture the row shows, as pixels; the link's row comes first (its name sorts first).
    const auto pictureOf = [&](const char* name) {
        const QModelIndex index = rowOf(root + QLatin1Char('/') + QLatin1String(name), IBackup3FileTreeModel::ColumnFoldersAndFiles);
        EXPECT_TRUE(index.isValid()) << name;
        cell->sizeHint(QStyleOptionViewItem(), index);
        return cell->image().pixmap(16, 16).toImage();
    };
    const QImage link = pictureOf("a-link");
    const QImage file = QFileIconProvider().icon(QFileInfo(root + QStringLiteral("/plain"))).pixmap(16, 16).toImage();
    ASSERT_NE(link, file) << "this desktop draws links as files";
    for (const char* name : {"plain", "pair-one", "pair-two", "unreadable"})
        EXPECT_EQ(pictureOf(name), file) << name;
    EXPECT_EQ(pictureOf("a-link"), link);
    widgettest::screenShot(QStringLiteral("source-tree-links.png"), host.get());
}

// A place inside a source is no second source: File+ says why and leaves the sources as they were.
// A list that holds one anyway (older versions made such) loses that source alone to File-: the
// same place inside the other source keeps its box.
TEST_F(PaneWindowTest, FilePlusSaysAPlaceLiesInsideASourceAndFileMinusRemovesOnlyItsRow)
{
    QTemporaryDir folder;
    ASSERT_TRUE(writeTestFile(folder.filePath(QStringLiteral("src/inner/a.txt"))));
    ASSERT_TRUE(writeTestFile(folder.filePath(QStringLiteral("src/b.txt"))));
    const QString source = folder.filePath(QStringLiteral("src"));
    const QString inner = folder.filePath(QStringLiteral("src/inner"));
    IBackup3* project = list->createNewBackup3(QStringLiteral("Docs"));
    pane->eventProjectListChanged();
    pane->addFilesToContent({source});
    // The inner folder's box is clear inside the source.
    project->addPathToExcludePathList(inner);
    pane->eventProjectChanged();
    const auto sources = [&] {
        QStringList paths;
        for (const ILocationPtr& location : project->srcLocations())
            paths << location->getUnverifiedFullPath();
        return paths;
    };
    QStringList lines;
    pane->setLogWindowSink([&](const QString& text) { lines << text; });
    const auto unsink = qScopeGuard([this] { pane->setLogWindowSink(nullptr); });

    panetest::DialogAnswer choose([&](QDialog* shown) {
        auto* panel = qobject_cast<IOpenPanel*>(shown);
        ASSERT_NE(panel, nullptr);
        panel->setDirectory(inner);
        panel->accept();
    });
    QTest::mouseClick(window->button(Backup3PaneWindow::Button::AddFile), Qt::LeftButton);
    ASSERT_TRUE(choose.answered());
    EXPECT_EQ(sources(), QStringList{source});
    const QString said = QStringLiteral("\"%1\" is not added: it lies inside \"%2\", which the backup holds already").arg(inner, source);
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.contains(said); }))
        << lines.join(u'\n').toStdString();

    // The list of an older version: the inner folder as a source of its own, its box ticked.
    ILocationPtr nested = ILocation::create();
    ASSERT_TRUE(nested->setupWithPath(inner));
    ASSERT_TRUE(project->addSrcLocation(nested));
    pane->eventProjectChanged();
    ASSERT_EQ(sources(), (QStringList{source, inner}));
    Backup3FilesView* view = window->filesView();
    const QModelIndex row = window->fileTreeModel()->index(1, IBackup3FileTreeModel::ColumnFoldersAndFiles);
    ASSERT_TRUE(row.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
    ASSERT_EQ(window->selectedFileRowCount(), 1);
    panetest::DialogAnswer ok([](QDialog* shown) {
        for (QAbstractButton* button : shown->findChildren<QAbstractButton*>())
            if (button->text() == QStringLiteral("OK"))
                button->click();
    });
    QTest::mouseClick(window->button(Backup3PaneWindow::Button::DeleteFile), Qt::LeftButton);
    ASSERT_TRUE(ok.answered());
    EXPECT_EQ(sources(), QStringList{source});
    EXPECT_EQ(excluded(), QStringList{inner});
}
