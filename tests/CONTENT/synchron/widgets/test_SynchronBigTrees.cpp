// The synchronisation analysis window and the clone file tree over a tree of 20,000 rows (one folder
// holding folders of 100 files): "*" on its row opens everything below it, every row shows exactly
// once and the rows equal the entries on disk. MV_BIG_TREE_FILES and MV_BIG_TREE_PER_FOLDER set other numbers of
// files (a measurement on demand: the times of opening and of reading every row are printed).
#include "../AnalyzeTestSupport.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "CloneFileTreeModel.h"
#include "IAnalyzeTreeModel.h"
#include "ICloneFileTree.h"
#include "IQVSyncAnalyzeView.h"
#include "ISynchronizeController.h"
#include "QVTreeView.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

int filesPerFolder()
{
    const int asked = qEnvironmentVariableIntValue("MV_BIG_TREE_PER_FOLDER");
    return asked > 0 ? asked : 100;
}
const int kFilesPerFolder = filesPerFolder();

int filesWanted()
{
    const int asked = qEnvironmentVariableIntValue("MV_BIG_TREE_FILES");
    // 198 folders of 100 files and 1 of 1: 20,000 rows with the folders.
    return asked > 0 ? asked : 19801;
}

// The folder "all" holding folders "d0000"… of 100 empty files each, below root; the relative paths
// of every entry.
QSet<QString> makeTree(const QString& root, int files)
{
    QSet<QString> entries{QStringLiteral("all")};
    for (int made = 0, folder = 0; made < files; ++folder) {
        const QString name = QStringLiteral("all/d%1").arg(folder, 4, 10, QLatin1Char('0'));
        EXPECT_TRUE(QDir().mkpath(root + QLatin1Char('/') + name));
        entries.insert(name);
        for (int i = 0; i < kFilesPerFolder && made < files; ++i, ++made) {
            const QString file = name + QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0'));
            QFile out(root + QLatin1Char('/') + file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            entries.insert(file);
        }
    }
    return entries;
}

// Every row the view shows, read as the view reads it (each of its cells), by the path the row
// names; a row met twice is counted twice.
template <typename PathOf>
QStringList readEveryRow(QTreeView* view, PathOf pathOf, const QModelIndex& parent = QModelIndex())
{
    QStringList rows;
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        for (int column = 0; column < model->columnCount(parent); ++column)
            for (int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::CheckStateRole, Qt::ForegroundRole})
                model->index(row, column, parent).data(role);
        rows << pathOf(index);
        if (view->isExpanded(index))
            rows << readEveryRow(view, pathOf, index);
    }
    return rows;
}

void expectEveryRowOnce(const QStringList& rows, const QSet<QString>& entries)
{
    const QSet<QString> shown(rows.begin(), rows.end());
    EXPECT_EQ(rows.size(), shown.size()) << "a row shows twice";
    EXPECT_EQ(rows.size(), entries.size());
    EXPECT_TRUE(shown == entries);
}

void report(const char* window, int files, qint64 openMs, qint64 readMs, qsizetype rows)
{
    std::printf("%s, %d files (%lld rows): open every folder %lld ms, read every row %lld ms\n", window, files,
                static_cast<long long>(rows), static_cast<long long>(openMs), static_cast<long long>(readMs));
}

class SyncBigTreeTest : public analyzetest::AnalyzeFixture {};

TEST_F(SyncBigTreeTest, TheAnalysisWindowShowsEveryRowOfAnOpenedTreeOnce)
{
    const int files = filesWanted();
    const QSet<QString> entries = makeTree(left, files);
    IQVSyncAnalyzeView view;
    view.resize(760, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.controller()->setSynchron(project.get());
    ASSERT_EQ(view.model()->rowCount(), 1);

    QElapsedTimer clock;
    clock.start();
    widgettest::pressStarOnEveryTopRow(&view);
    const qint64 openMs = clock.restart();
    IAnalyzeTreeModel* model = view.treeModel();
    const QStringList rows = readEveryRow(&view, [model](const QModelIndex& index) {
        return model->analyzeItem(index)->localPath();
    });
    report("analysis window", files, openMs, clock.elapsed(), rows.size());
    expectEveryRowOnce(rows, entries);
    EXPECT_EQ(widgettest::expectFilesNeverHaveRows(
                  &view, [model](const QModelIndex& index) { return model->analyzeItem(index)->isFolder(); }),
              files);
    // Every opened folder is remembered once.
    EXPECT_EQ(view.controller()->expandedFoldersList().size(), (files + kFilesPerFolder - 1) / kFilesPerFolder + 1);
}

class CloneBigTreeTest : public synchrontest::SynchronFixture {};

TEST_F(CloneBigTreeTest, TheCloneFileTreeShowsEveryRowOfAnOpenedTreeOnce)
{
    widgettest::useBuildBundle();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/source");
    const int files = filesWanted();
    const QSet<QString> entries = makeTree(root, files);
    makeContainer();
    addVolume(QStringLiteral("Source"), root, QStringLiteral("SRC-UUID"));
    ISynchron* project = container->createNewSynchronType(QStringLiteral("Clone"), kSyncTypeClone);
    project->setFirstLocation(synchrontest::folderLocation(root));
    project->card()->add(readyLoadContent);
    ICloneFileTree tree;
    tree.setHiddensList({});
    tree.setProject(project);
    CloneFileTreeModel model(&tree);
    QVTreeView view;
    model.attachView(&view);
    view.resize(760, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(model.rowCount(), 1);

    QElapsedTimer clock;
    clock.start();
    widgettest::pressStarOnEveryTopRow(&view);
    const qint64 openMs = clock.restart();
    const QStringList rows = readEveryRow(&view, [&model, &root](const QModelIndex& index) {
        return model.itemForIndex(index)->path().mid(root.size() + 1);
    });
    report("clone file tree", files, openMs, clock.elapsed(), rows.size());
    expectEveryRowOnce(rows, entries);
    EXPECT_EQ(widgettest::expectFilesNeverHaveRows(
                  &view, [&model](const QModelIndex& index) { return model.itemForIndex(index)->hasAttr(ciaFolder); }),
              files);
    EXPECT_EQ(tree.expandedFoldersListArray().size(), (files + kFilesPerFolder - 1) / kFilesPerFolder + 1);
}

} // namespace
