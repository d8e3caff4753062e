// The source tree and the version browser over a tree of 20,000 rows: opening everything below the
// top row, as the "*" key does, shows every entry once, the folders alone are remembered as open, and
// the window opened again shows the same rows.
#include "../PaneRunFixture.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "Backup3FilesView.h"
#include "Backup3PaneWindow.h"
#include "Backup3RestoreSheet.h"
#include "IB3RestoreContentModel.h"
#include "IBackup3FileTreeModel.h"

#include <QDirIterator>
#include <QSet>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace backup3test;

namespace {

// The full paths of the rows the view shows, from the top, through the item model's nodes.
template <typename Model>
void collectRows(QTreeView* view, Model* model, const QModelIndex& parent, QStringList* paths)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        paths->append(model->itemForIndex(index)->path());
        EXPECT_EQ(model->parent(index), parent);
        if (view->isExpanded(index))
            collectRows(view, model, index, paths);
    }
}

class BigTrees : public PaneRunFixture {
protected:
    void SetUp() override
    {
        PaneRunFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The pane window loads the application's pictures once for the process: from the build's
        // bundle, as every window test does, so that no later test meets a table loaded empty.
        widgettest::useBuildBundle();
        // 150 folders of 60 files, and one folder of 10,900 files beside them.
        for (int folder = 0; folder < 150; ++folder)
            for (int file = 0; file < 60; ++file)
                ASSERT_TRUE(writeTestFile(src + QStringLiteral("/wide/d%1/f%2").arg(folder).arg(file), "w"));
        for (int file = 0; file < 10900; ++file)
            ASSERT_TRUE(writeTestFile(src + QStringLiteral("/flat/f%1").arg(file), "f"));
    }

    // Every entry below the source, as full paths below the given top path, and its folders.
    QStringList entriesBelow(const QString& top, const QStringList& leftOut, qsizetype* folders) const
    {
        QStringList paths{top};
        *folders = 1;
        QDirIterator it(src, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = path.mid(src.size());
            if (leftOut.contains(relative))
                continue;
            paths << top + relative;
            if (it.fileInfo().isDir())
                ++*folders;
        }
        paths.sort();
        return paths;
    }
};

TEST_F(BigTrees, TheSourceTreeOpenedWholeShowsEveryEntryOnce)
{
    pane->actAddProject();
    ASSERT_TRUE(list->currentBackup3());
    pane->addFilesToContent({src});
    Backup3PaneWindow window(pane.get());
    pane->reloadFileList();
    Backup3FilesView* view = window.filesView();
    IBackup3FileTreeModel* model = view->treeModel();
    ASSERT_EQ(model->rowCount(), 1);
    widgettest::pressStarOnEveryTopRow(view);

    qsizetype folders = 0;
    const QStringList expected = entriesBelow(src, {}, &folders);
    ASSERT_GE(expected.size(), 20000);
    QStringList shown;
    collectRows(view, model, QModelIndex(), &shown);
    EXPECT_EQ(shown.size(), expected.size());
    shown.sort();
    EXPECT_EQ(shown, expected);
    // Only folders are remembered as open, each once; files never have rows.
    EXPECT_EQ(pane->expandedFoldersListArray().size(), folders);
    EXPECT_EQ(widgettest::expectFilesNeverHaveRows(view,
                                                   [model](const QModelIndex& index) {
                                                       return model->itemForIndex(index)->hasAttr(IQV3FileSystemItem::kFolder);
                                                   }),
              expected.size() - folders);

    // Shown again (a reload makes the nodes anew): the same rows, opened as they were.
    pane->reloadFileList();
    shown.clear();
    collectRows(view, model, QModelIndex(), &shown);
    shown.sort();
    EXPECT_EQ(shown, expected);
}

TEST_F(BigTrees, TheVersionBrowserOpenedWholeShowsEveryEntryOnce)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    IB3RestoreController* core = pane->restoreController();
    Backup3RestoreSheet sheet(core);
    view.alertAnswers << 1;
    view.pathAnswers << QStringList{destFolder.path()};
    pane->actRestoreProject();
    ASSERT_TRUE(core->isSheetVisible());
    sheet.openForCore();
    QTreeView* browser = sheet.contentView();
    IB3RestoreContentModel* model = sheet.contentModel();
    ASSERT_EQ(model->rowCount(), 1);
    const QString top = model->itemForIndex(model->index(0, 0))->path();
    widgettest::pressStarOnEveryTopRow(browser);

    // What was unchecked in the source tree is not in the version.
    qsizetype folders = 0;
    const QStringList expected = entriesBelow(top, {QStringLiteral("/skip.txt")}, &folders);
    ASSERT_GE(expected.size(), 20000);
    QStringList shown;
    collectRows(browser, model, QModelIndex(), &shown);
    EXPECT_EQ(shown.size(), expected.size());
    shown.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(core->expandedFoldersListArray().size(), folders);
    EXPECT_EQ(widgettest::expectFilesNeverHaveRows(browser,
                                                   [model](const QModelIndex& index) {
                                                       return model->itemForIndex(index)->hasAttr(IQV3FileSystemItem::kFolder);
                                                   }),
              expected.size() - folders);

    // Opened again: the remembered folders open again, with every row.
    sheet.hide();
    core->restoreButton(IB3RestoreController::kButtonCancel);
    view.alertAnswers << 1;
    view.pathAnswers << QStringList{destFolder.path()};
    pane->actRestoreProject();
    ASSERT_TRUE(core->isSheetVisible());
    sheet.openForCore();
    shown.clear();
    collectRows(browser, model, QModelIndex(), &shown);
    shown.sort();
    EXPECT_EQ(shown, expected);
    core->restoreButton(IB3RestoreController::kButtonCancel);
}

} // namespace
