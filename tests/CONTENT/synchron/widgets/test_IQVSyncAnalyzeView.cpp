// The analysis window over real folders: the merged tree shows, folders open, a click on a check box
// leaves the entry out of the project's runs, the header click toggles every row, the marks of a dry
// run show as pictures, and the empty state draws its text. Under an X server (Xvfb) with
// MV_SHOT_DIR set, a screenshot of the finished window is saved there.
#include "../AnalyzeTestSupport.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "IAnalyzeOutputParser.h"
#include "IAnalyzeTreeModel.h"
#include "IQVSyncAnalyzeView.h"

#include "platform/Bundle.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

using analyzetest::AnalyzeFixture;

namespace {

class AnalyzeViewTest : public AnalyzeFixture {
protected:
    void SetUp() override
    {
        AnalyzeFixture::SetUp();
        leftHas({"Documents/report.txt", "Documents/old/notes.txt", "Photos/2019/beach.jpg", "music.mp3",
                 "readme.txt", "todo.txt"});
        rightHas({"Documents/report.txt", "archive.zip", "Photos/", "todo.txt"});
        // The pictures of the direction column from the build's bundle.
        const QString resources = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/");
        for (const char* name : {"nothing_do", "copy_left", "copy_white_left", "copy_right", "copy_white_right",
                                 "copy_prop_left", "copy_prop_white_left", "copy_prop_right", "copy_prop_white_right",
                                 "delete", "delete_white", "edit_folder", "edit_folder_white", "target"}) {
            const QString file = QString::fromLatin1(name) + QStringLiteral(".svg");
            ASSERT_TRUE(QFile::copy(resources + file, platform::Bundle::main().resourcePath() + QLatin1Char('/') + file))
                << name;
        }
        view = std::make_unique<IQVSyncAnalyzeView>();
        tester = std::make_unique<QAbstractItemModelTester>(view->treeModel(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        view->setWindowTitle(QStringLiteral("Synchronisation analysis"));
        view->resize(760, 380);
        view->show();
        view->controller()->setSynchron(project.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override
    {
        tester.reset();
        view.reset();
        AnalyzeFixture::TearDown();
    }

    IAnalyzeTreeModel* model() const { return view->treeModel(); }
    // Rows hold their children in their first column.
    QModelIndex row(const QString& localPath, int column = IAnalyzeTreeModel::ColumnIncluded) const
    {
        IAnalyzeFileSystemItem* item = analyzetest::node(view->controller()->treeRoot(), localPath);
        return item ? model()->indexForItem(item, column) : QModelIndex();
    }
    QStringList topNames() const
    {
        QStringList names;
        for (int r = 0; r < model()->rowCount(); ++r)
            names << model()->index(r, IAnalyzeTreeModel::ColumnSource).data().toString();
        return names;
    }
    void clickCheckBox(const QString& localPath)
    {
        const QModelIndex index = row(localPath, IAnalyzeTreeModel::ColumnIncluded);
        ASSERT_TRUE(index.isValid()) << localPath.toStdString();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

    std::unique_ptr<IQVSyncAnalyzeView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// The model unhooks itself from the controller when it goes, so it must go while the controller lives.
TEST(AnalyzeViewLifetime, TheModelGoesBeforeTheControllerItUnhooksFrom)
{
    auto view = std::make_unique<IQVSyncAnalyzeView>();
    QStringList gone;
    QObject::connect(view->treeModel(), &QObject::destroyed, [&gone] { gone << QStringLiteral("model"); });
    QObject::connect(view->controller(), &QObject::destroyed, [&gone] { gone << QStringLiteral("controller"); });
    view.reset();
    EXPECT_EQ(gone, (QStringList{QStringLiteral("model"), QStringLiteral("controller")}));
}

TEST_F(AnalyzeViewTest, TheTreeShowsAndUncheckingLeavesEntriesOut)
{
    EXPECT_EQ(topNames(), (QStringList{"Documents", "music.mp3", "Photos", "readme.txt", "todo.txt", "archive.zip"}));
    EXPECT_EQ(model()->headerData(IAnalyzeTreeModel::ColumnSource, Qt::Horizontal).toString(), QStringLiteral("Source"));
    // Missing on one side: grey there, named in both columns.
    const QModelIndex zip = row(QStringLiteral("archive.zip"), IAnalyzeTreeModel::ColumnSource);
    EXPECT_EQ(zip.data(Qt::ForegroundRole).value<QColor>(), IAnalyzeTreeModel::greyTextColor());
    EXPECT_EQ(row(QStringLiteral("archive.zip"), IAnalyzeTreeModel::ColumnDestination).data().toString(),
              QStringLiteral("archive.zip"));
    EXPECT_FALSE(row(QStringLiteral("archive.zip"), IAnalyzeTreeModel::ColumnDestination).data(Qt::ForegroundRole).isValid());

    view->expand(row(QStringLiteral("Documents")));
    EXPECT_EQ(view->controller()->expandedFoldersList(), QStringList{"Documents"});
    EXPECT_EQ(model()->rowCount(row(QStringLiteral("Documents"))), 2);

    // A click on the check box of an unselected row: out of the runs, the selection unchanged.
    clickCheckBox(QStringLiteral("music.mp3"));
    EXPECT_EQ(project->excludePathList(), QStringList{"music.mp3"});
    EXPECT_EQ(row(QStringLiteral("music.mp3"), IAnalyzeTreeModel::ColumnIncluded).data(Qt::CheckStateRole).toInt(),
              int(Qt::Unchecked));
    EXPECT_TRUE(view->selectedItems().isEmpty());
    EXPECT_TRUE(project->lastSelectedPath().isEmpty());

    // One child of an opened folder: the folder shows mixed.
    clickCheckBox(QStringLiteral("Documents/old"));
    EXPECT_EQ(project->excludePathList(), (QStringList{"music.mp3", "Documents/old"}));
    EXPECT_EQ(row(QStringLiteral("Documents"), IAnalyzeTreeModel::ColumnIncluded).data(Qt::CheckStateRole).toInt(),
              int(Qt::PartiallyChecked));
    clickCheckBox(QStringLiteral("Documents/old"));
    EXPECT_EQ(project->excludePathList(), QStringList{"music.mp3"});

    // A click on a name selects the row and remembers it for the project.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(row(QStringLiteral("readme.txt"), IAnalyzeTreeModel::ColumnSource)).center());
    ASSERT_EQ(view->selectedItems().size(), 1);
    EXPECT_EQ(project->lastSelectedPath(), QStringLiteral("readme.txt"));
    // On a selected row the check box takes the click, and the row stays selected.
    clickCheckBox(QStringLiteral("readme.txt"));
    EXPECT_EQ(project->excludePathList(), (QStringList{"music.mp3", "readme.txt"}));
    EXPECT_EQ(view->selectedItems().size(), 1);

    // The check column's header: everything shown out, then everything in.
    emit view->header()->sectionClicked(IAnalyzeTreeModel::ColumnIncluded);
    EXPECT_EQ(project->excludePathList().size(), 6);
    emit view->header()->sectionClicked(IAnalyzeTreeModel::ColumnIncluded);
    EXPECT_TRUE(project->excludePathList().isEmpty());

    // A file that appears while the folder is open comes in with its next opening.
    analyzetest::make(left, QStringLiteral("Documents/new.txt"));
    view->collapse(row(QStringLiteral("Documents")));
    view->expand(row(QStringLiteral("Documents")));
    EXPECT_EQ(model()->rowCount(row(QStringLiteral("Documents"))), 3);
}

TEST_F(AnalyzeViewTest, MarksShowAsPictures)
{
    clickCheckBox(QStringLiteral("todo.txt"));
    view->expand(row(QStringLiteral("Documents")));
    view->expand(row(QStringLiteral("Photos")));
    IAnalyzeOutputParser parser;
    parser.setTarget(view->controller()->treeRoot(), 0, 0, left, right);
    for (const char* line : {"building file list ... ", "9 files to consider", "deleting archive.zip", "Documents/old/",
                             "Documents/old/notes.txt", "Photos/2019/", "Photos/2019/beach.jpg", "music.mp3",
                             "readme.txt", "sent 1 bytes  received 2 bytes  6.00 bytes/sec"})
        parser.parseLine(line);
    view->controller()->finalAnalyze();
    view->controller()->reloadData();
    view->expand(row(QStringLiteral("Photos/2019")));

    const struct {
        const char* path;
        const char* image;
    } pictures[] = {{"readme.txt", "copy_right"}, {"archive.zip", "delete"}, {"Documents", "edit_folder"},
                    {"Documents/report.txt", "nothing_do"}, {"Photos/2019", "edit_folder"}};
    for (const auto& p : pictures) {
        IAnalyzeFileSystemItem* item = analyzetest::node(view->controller()->treeRoot(), QString::fromUtf8(p.path));
        ASSERT_NE(item, nullptr) << p.path;
        EXPECT_EQ(view->controller()->imageForSyncTypeSelected(view->controller()->syncTypeForItem(item), false),
                  QString::fromUtf8(p.image))
            << p.path;
        EXPECT_FALSE(row(QString::fromUtf8(p.path), IAnalyzeTreeModel::ColumnDirection).data(Qt::DecorationRole).isNull())
            << p.path;
    }
    EXPECT_EQ(project->excludePathList(), QStringList{"todo.txt"});
    EXPECT_EQ(view->controller()->expandedFoldersList(), (QStringList{"Documents", "Photos", "Photos/2019"}));
    EXPECT_TRUE(view->isExpanded(row(QStringLiteral("Photos/2019"))));

    const QByteArray shots = qgetenv("MV_SHOT_DIR");
    if (shots.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    view->setFocus();
    view->selectItemAlone(analyzetest::node(view->controller()->treeRoot(), QStringLiteral("readme.txt")));
    view->move(0, 0);
    widgettest::screenShot(QStringLiteral("analysis-window.png"), view.get());
}

TEST_F(AnalyzeViewTest, AnEmptyStateDrawsItsText)
{
    ISynchronContainer& c = makeContainer();
    ISynchron* p = c.createNewSynchronType(QString(), kSyncTypeSynchron);
    p->setFirstLocation(synchrontest::folderLocation(left));
    p->setSecondLocation(synchrontest::folderLocation(right));
    // A folder that is gone: nothing to list.
    ASSERT_TRUE(QDir(right).removeRecursively());
    view->controller()->setSynchron(p);
    EXPECT_EQ(model()->rowCount(), 0);
    QString text;
    EXPECT_TRUE(view->controller()->isEmptyContentAndString(&text));
    // Both are chosen: the text says which one is missing.
    EXPECT_EQ(text, QStringLiteral("The folder \"%1\" is not found.").arg(right));
    widgettest::grab(view.get(), QStringLiteral("sync-analysis-missing-folder"));
    const QImage picture = view->viewport()->grab().toImage();
    // Something besides the background was drawn: the text.
    const QRgb background = picture.pixel(2, 2);
    bool drawn = false;
    for (int y = 0; y < picture.height() && !drawn; ++y)
        for (int x = 0; x < picture.width() && !drawn; ++x)
            drawn = picture.pixel(x, y) != background;
    EXPECT_TRUE(drawn);
}

} // namespace

TEST_F(AnalyzeViewTest, PaintingKeepsTheVolumeIdentitiesThroughASave)
{
    // Each folder on a volume of its own, which the project knows by its UUID.
    const QString firstUuid = QStringLiteral("5F1C0A2E-0000-4000-8000-0000000000A1");
    const QString secondUuid = QStringLiteral("5F1C0A2E-0000-4000-8000-0000000000B2");
    addVolume(QStringLiteral("Left"), left, firstUuid);
    addVolume(QStringLiteral("Right"), right, secondUuid);
    ISynchronContainer& c = makeContainer();
    ISynchron* p = c.createNewSynchronType(QStringLiteral("Kept"), kSyncTypeSynchron);
    p->setFirstLocation(synchrontest::folderLocation(left));
    p->setSecondLocation(synchrontest::folderLocation(right));
    ASSERT_EQ(p->firstLocation()->getVolumeUUID(), firstUuid);
    ASSERT_EQ(p->secondLocation()->getVolumeUUID(), secondUuid);
    p->card()->add(readyLoadContent);
    view->controller()->setSynchron(p);
    // The window paints (and asks its empty-state question) as often as it likes.
    for (int i = 0; i < 3; ++i)
        view->viewport()->grab();
    EXPECT_EQ(p->firstLocation()->getVolumeUUID(), firstUuid);
    EXPECT_EQ(p->secondLocation()->getVolumeUUID(), secondUuid);

    // Saved and loaded again, the project still names both volumes.
    ASSERT_TRUE(c.save());
    ISynchronContainer& again = makeContainer();
    ISynchron* loaded = nullptr;
    for (const auto& project : again.listByType(kSyncTypeSynchron))
        if (project->name() == QLatin1String("Kept"))
            loaded = project.get();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->name(), QStringLiteral("Kept"));
    EXPECT_EQ(loaded->firstLocation()->getVolumeUUID(), firstUuid);
    EXPECT_EQ(loaded->secondLocation()->getVolumeUUID(), secondUuid);
}
