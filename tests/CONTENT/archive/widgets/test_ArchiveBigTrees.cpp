// The archive content outline over a tree of 20,000 rows: the main outline shows the top-level item
// alone, the detail sheet's and the restore sheet's outlines opened whole below it (as the "*" key
// opens them) show every entry once.
#include "ArchiveContentModel.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "CBackupItem.h"
#include "IBContentViewController.h"
#include "IBackup.h"

#include "QVTreeView.h"

#include "../../General/WorkspaceFixture.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class ArchiveBigTrees : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(m_files.isValid());
        m_root = m_files.filePath(QStringLiteral("top"));
        // 150 folders of 60 files, and one folder of 10,900 files beside them.
        for (int folder = 0; folder < 150; ++folder)
            for (int file = 0; file < 60; ++file)
                ASSERT_TRUE(testsupport::writeFile(m_root + QStringLiteral("/wide/d%1/f%2").arg(folder).arg(file), "w"));
        for (int file = 0; file < 10900; ++file)
            ASSERT_TRUE(testsupport::writeFile(m_root + QStringLiteral("/flat/f%1").arg(file), "f"));
        project = container.addNewBackup(QStringLiteral("P"));
        container.makeSingleSelection(project);
        content = std::make_unique<IBContentViewController>(false, &container);
        content->addingFiles({m_root});
    }

    QStringList entries() const
    {
        QStringList paths{m_root};
        QDirIterator it(m_root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        paths.sort();
        return paths;
    }

    // The paths of the rows the view shows, from the top.
    static void collectRows(QTreeView* view, ArchiveContentModel* model, const QModelIndex& parent, QStringList* paths)
    {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            paths->append(model->nodeAt(index)->getBackupItem()->getAbsolutePath());
            EXPECT_EQ(model->parent(index), parent);
            if (view->isExpanded(index))
                collectRows(view, model, index, paths);
        }
    }

    // Opens everything below the top row of an outline over the controller with "*", as the
    // windows' views do; its rows, sorted. Its files never have rows.
    static QStringList openedWhole(IBContentViewController* controller)
    {
        ArchiveContentModel model(controller, false);
        QVTreeView view;
        view.setModel(&model);
        EXPECT_EQ(model.rowCount(), 1);
        widgettest::pressStarOnEveryTopRow(&view);
        QStringList shown;
        collectRows(&view, &model, QModelIndex(), &shown);
        shown.sort();
        const qsizetype files = widgettest::expectFilesNeverHaveRows(&view, [&model](const QModelIndex& index) {
            return model.nodeAt(index)->getBackupItem()->isFolder();
        });
        EXPECT_GT(files, shown.size() / 2);
        return shown;
    }

    QTemporaryDir m_files;
    QString m_root;
    CBackupContainer container;
    CBackup* project = nullptr;
    std::unique_ptr<IBContentViewController> content;
};

TEST_F(ArchiveBigTrees, TheDetailOutlineOpenedWholeShowsEveryEntryOnce)
{
    const QStringList expected = entries();
    ASSERT_GE(expected.size(), 20000);
    EXPECT_EQ(openedWhole(content.get()), expected);

    // The main outline: the top-level item alone, never opened.
    ArchiveContentModel outline(content.get(), true);
    ASSERT_EQ(outline.rowCount(), 1);
    EXPECT_FALSE(outline.hasChildren(outline.index(0, 0)));
    EXPECT_TRUE(outline.flags(outline.index(0, 0)) & Qt::ItemNeverHasChildren);
    EXPECT_EQ(outline.rowCount(outline.index(0, 0)), 0);
}

TEST_F(ArchiveBigTrees, TheRestoreOutlineOpenedWholeShowsEveryEntryOnce)
{
    project->addArchName(QStringLiteral("full_P_2024-03-04_18-30-00.tgz"));
    // The restore sheet shows the catalogue, not the disk: the tree as a build's walk records it.
    project->refreshFromDisk(project, true, false, false);
    IBContentViewController restore(true, &container);
    ASSERT_TRUE(restore.showRestoreDetailsScheetForBackup(project));
    const QStringList expected = entries();
    ASSERT_GE(expected.size(), 20000);
    EXPECT_EQ(openedWhole(&restore), expected);
}

} // namespace
