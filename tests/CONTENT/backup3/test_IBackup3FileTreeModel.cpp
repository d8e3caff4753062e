// The source tree's item model over the pane's core: a well-formed model, and check boxes that go to
// the project's exclude list and come back for parents and children.
#include "FakeBackup3PaneView.h"

#include "IBackup3FileTreeModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace backup3test;

namespace {

// The window's part: the model is reset around every reload of the core.
struct ModelView : FakeBackup3PaneView {
    // Not owned. Null until SetUp has made the model; a reload before that reaches only the fake
    // view.
    IBackup3FileTreeModel* model = nullptr;
    void fileListWillReload() override
    {
        if (model)
            model->willReload();
    }
    void reloadFileList() override
    {
        // The fake's own reload comes first; reloaded() then ends the reset that willReload()
        // began.
        FakeBackup3PaneView::reloadFileList();
        if (model)
            model->reloaded();
    }
};

class FileTreeModel : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        ASSERT_TRUE(root.isValid());
        for (const char* path : {"a/x.txt", "a/y.txt", "b.txt"})
            ASSERT_TRUE(writeTestFile(root.filePath(QStringLiteral("src/")) + QLatin1String(path)));
        pane->setView(&modelView);
        model = std::make_unique<IBackup3FileTreeModel>(pane.get());
        modelView.model = model.get();
        // Watches the model's signals from before the first project exists, and reports a broken
        // model as a warning in the log.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        project = list->createNewBackup3(QStringLiteral("Docs"));
        pane->addFilesToContent({root.filePath(QStringLiteral("src"))});
        pane->reloadFileList();
    }
    // The order matters: the tester watches the model and goes first, and the pane returns to the
    // fixture's view before the model dies, so that no reload reaches a deleted model through
    // modelView.
    void TearDown() override
    {
        tester.reset();
        pane->setView(&view);
        model.reset();
        PaneFixture::TearDown();
    }
    // Searches by the text of the name column but returns the index of column 0, which carries the
    // check box. An unknown name fails the test and gives an invalid index, which a model takes
    // for its root.
    QModelIndex child(const QModelIndex& parent, const QString& name)
    {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, IBackup3FileTreeModel::ColumnFoldersAndFiles, parent);
            if (index.data().toString() == name)
                return model->index(row, 0, parent);
        }
        ADD_FAILURE() << name.toStdString();
        return QModelIndex();
    }

    QTemporaryDir root;
    ModelView modelView;
    std::unique_ptr<IBackup3FileTreeModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    IBackup3* project = nullptr;
};

TEST_F(FileTreeModel, CheckBoxesGoToTheExcludeListAndComeBackForTheParents)
{
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex top = model->index(0, 0);
    const QModelIndex a = child(top, QStringLiteral("a"));
    const QModelIndex x = child(a, QStringLiteral("x.txt"));
    // A file shows its size in this column, here that of one byte, and a folder shows two dashes.
    EXPECT_EQ(model->index(x.row(), IBackup3FileTreeModel::ColumnKind, a).data().toString(),
              ICommon::spaceToString(1));
    EXPECT_EQ(model->index(a.row(), IBackup3FileTreeModel::ColumnKind, top).data().toString(), QStringLiteral("--"));

    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(model->setData(x, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(changed.isEmpty());
    // Only the file's own path is stored. Its folder turns partly checked because y.txt beside it
    // is still included.
    EXPECT_EQ(project->excludePathList(), QStringList{root.filePath(QStringLiteral("src/a/x.txt"))});
    EXPECT_EQ(x.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(a.data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_EQ(model->index(a.row(), IBackup3FileTreeModel::ColumnFoldersAndFiles, top).data(Qt::ForegroundRole).value<QColor>(),
              IBackup3FileTreeModel::partlyIncludedColor());

    // A reload keeps what the exclude list says.
    pane->reloadFileList();
    // A model reset makes the old indexes invalid, so the folder has to be looked up again.
    const QModelIndex again = child(model->index(0, 0), QStringLiteral("a"));
    EXPECT_EQ(again.data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    // Checking the folder takes the entry of the file inside it off the list.
    ASSERT_TRUE(model->setData(again, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(project->excludePathList().isEmpty());
}

} // namespace
