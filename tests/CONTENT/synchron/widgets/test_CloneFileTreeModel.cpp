// The clone tree in a tree view: rows of the source folder, check boxes that write the project's
// exclude path list, the header's check box, folders that stay open when the tree is read again.
#include "../SynchronTestSupport.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "CloneFileTreeModel.h"
#include "ICommon.h"
#include "ICloneFileTree.h"
#include "ICommon.h"
#include "IQV3FileSystemItemModel.h"
#include "IProcessCard.h"
#include "ProcessCardFlag.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Drives a clone tree model over a real temporary folder, with a shown QTreeView attached to it.
// SetUp builds the chain from the files on disk through project and tree to model and view. The
// tests then push on it with check-state writes, header signals or reloads, and read the result
// from the model's data, the project's exclude list or the view's expansion. Rows are found by
// name through shared helpers, and files changed on disk are looked for only after a reload.
class CloneTreeViewTest : public synchrontest::SynchronFixture {
protected:
    // A failed ASSERT returns from here at once, and googletest then skips the test body but still
    // runs TearDown, which copes with a view and model that are still null.
    void SetUp() override
    {
        SynchronFixture::SetUp();
        widgettest::useBuildBundle();
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path() + QStringLiteral("/source");
        // These paths give three top-level rows: Documents, Music and notes.txt. Documents holds
        // letter.odt and the folder Old. The content is 10 characters long, which is the "10 B"
        // expected of notes.txt later.
        for (const char* file : {"Documents/letter.odt", "Documents/Old/2019.txt", "Music/song.ogg", "notes.txt"})
            ASSERT_TRUE(testsupport::writeFile(root + QLatin1Char('/') + QLatin1String(file), "some bytes"));
        makeContainer();
        addVolume(QStringLiteral("Source"), root, QStringLiteral("SRC-UUID"));
        project = container->createNewSynchronType(QStringLiteral("Clone"), kSyncTypeClone);
        project->setFirstLocation(synchrontest::folderLocation(root));
        project->card()->add(readyLoadContent);
        tree.setHiddensList({});
        tree.setProject(project);
        // The model gets the address of the tree member, so the tree must outlive it.
        model = std::make_unique<CloneFileTreeModel>(&tree);
        view = std::make_unique<QTreeView>();
        model->attachView(view.get());
        view->resize(640, 300);
        view->show();
    }
    void TearDown() override
    {
        // Taken down in reverse: the view while its model still exists, the model while the tree
        // and the fixture's project still do.
        view.reset();
        model.reset();
        SynchronFixture::TearDown();
    }
    // Searches one level only, so an entry in a folder needs that folder as parent. An unknown
    // name records a failure without stopping the test and gives an invalid index, which stands
    // for the top level if it is passed on as a parent.
    QModelIndex find(const QString& name, const QModelIndex& parent = QModelIndex()) const
    {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            // Column 0, as the view keeps its rows and their expansion.
            const QModelIndex index = model->index(row, 0, parent);
            if (index.siblingAtColumn(CloneFileTreeModel::ColumnFoldersAndFiles).data().toString() == name)
                return index;
        }
        ADD_FAILURE() << name.toStdString();
        return QModelIndex();
    }
    // An invalid index has no data and reads as Unchecked here, so after a failed lookup it is the
    // failure recorded by find that tells the truth.
    Qt::CheckState state(const QModelIndex& index) const
    {
        return index.siblingAtColumn(CloneFileTreeModel::ColumnIncluded).data(Qt::CheckStateRole).value<Qt::CheckState>();
    }
    // Writes through setData, with no mouse event. The value is Unchecked whatever the box shows;
    // the tests use it on boxes that are checked or mixed.
    void click(const QModelIndex& index)
    {
        model->setData(index.siblingAtColumn(CloneFileTreeModel::ColumnIncluded), Qt::Unchecked, Qt::CheckStateRole);
    }

    QTemporaryDir m_dir;
    QString root;
    ISynchron* project = nullptr;
    ICloneFileTree tree;
    std::unique_ptr<CloneFileTreeModel> model;
    std::unique_ptr<QTreeView> view;
};

// The steps build on each other: the list goes from Old alone to Documents alone, then to
// everything and back to nothing.
TEST_F(CloneTreeViewTest, CheckBoxesWriteTheExcludeList)
{
    ASSERT_EQ(model->rowCount(), 3);
    const QModelIndex documents = find(QStringLiteral("Documents"));
    EXPECT_TRUE(model->hasChildren(documents));
    EXPECT_EQ(documents.siblingAtColumn(CloneFileTreeModel::ColumnKind).data().toString(), QStringLiteral("--"));
    view->expand(documents);
    const QModelIndex old = find(QStringLiteral("Old"), documents);
    // Keeps the top-left index of each change. The comparison below covers the column too, so the
    // signal for Documents has to start at column 0, the column find returns.
    QList<QModelIndex> changed;
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged,
                     [&changed](const QModelIndex& first) { changed << first; });
    click(old);
    EXPECT_EQ(project->excludePathList(), QStringList{root + QStringLiteral("/Documents/Old")});
    EXPECT_EQ(state(old), Qt::Unchecked);
    // letter.odt is still included beside the excluded Old, hence the mixed state.
    EXPECT_EQ(state(documents), Qt::PartiallyChecked);
    // The folder's row was told to redraw as well as the clicked one.
    EXPECT_TRUE(changed.contains(documents));
    // A mixed box clicked goes off.
    click(documents);
    EXPECT_EQ(state(documents), Qt::Unchecked);
    // The folder's path replaces that of its child: Old is no longer listed by itself.
    EXPECT_EQ(project->excludePathList(), QStringList{root + QStringLiteral("/Documents")});
    EXPECT_EQ(find(QStringLiteral("Documents"))
                  .siblingAtColumn(CloneFileTreeModel::ColumnFoldersAndFiles)
                  .data(Qt::ForegroundRole)
                  .value<QColor>(),
              IQV3FileSystemItemModel::partlyIncludedColor());
    // The header's box: all off, then all on.
    emit view->header()->sectionClicked(CloneFileTreeModel::ColumnIncluded);
    // The click met a mixed tree, Documents off and the others on, and had to turn the rest off
    // rather than Documents on.
    EXPECT_EQ(state(find(QStringLiteral("notes.txt"))), Qt::Unchecked);
    emit view->header()->sectionClicked(CloneFileTreeModel::ColumnIncluded);
    EXPECT_EQ(state(find(QStringLiteral("notes.txt"))), Qt::Checked);
    EXPECT_TRUE(project->excludePathList().isEmpty());
}

TEST_F(CloneTreeViewTest, OpenFoldersStayOpenAfterAReload)
{
    view->expand(find(QStringLiteral("Music")));
    // Indexes taken before a reload may not survive it, so each row is looked up again afterwards.
    model->reload();
    EXPECT_TRUE(view->isExpanded(find(QStringLiteral("Music"))));
    // Guards against a reload that simply opens every folder.
    EXPECT_FALSE(view->isExpanded(find(QStringLiteral("Documents"))));
    view->setCurrentIndex(find(QStringLiteral("notes.txt")));
    EXPECT_EQ(project->lastSelectedPath(), root + QStringLiteral("/notes.txt"));
}

// What each column shows of an entry: its name, its size or kind, its time to the second (the text
// the program shows for dates everywhere), its full path as the tip; a link shows what it points at,
// a dangling one nothing.
TEST_F(CloneTreeViewTest, RowsShowTheirEntrysNameSizeAndTime)
{
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/big.bin"), QByteArray(1500, 'x')));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/big.bin"), root + QStringLiteral("/to-big")));
    // The target is never created, so this link dangles.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/dangling")));
    QFile touched(root + QStringLiteral("/notes.txt"));
    // setFileTime needs an open file. ReadWrite keeps the 10 bytes, where WriteOnly alone would
    // empty the file and change the expected size.
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime(QDate(2024, 3, 9), QTime(7, 5, 4, 987)), QFileDevice::FileModificationTime));
    touched.close();
    // The model was built before these files were made.
    model->reload();
    struct Case {
        const char* name;
        const char* kind;
        bool dated;
    };
    for (const Case& c : {Case{"notes.txt", "10 B", true}, Case{"big.bin", "1.5 KB", true}, Case{"to-big", "1.5 KB", true},
                          Case{"dangling", "0 B", false}, Case{"Documents", "--", true}}) {
        const QModelIndex row = find(QString::fromLatin1(c.name));
        const QString path = root + QLatin1Char('/') + QLatin1String(c.name);
        EXPECT_EQ(row.siblingAtColumn(CloneFileTreeModel::ColumnFoldersAndFiles).data(Qt::ToolTipRole).toString(), path);
        EXPECT_EQ(row.siblingAtColumn(CloneFileTreeModel::ColumnKind).data().toString(), QLatin1String(c.kind)) << c.name;
        const QVariant date = row.siblingAtColumn(CloneFileTreeModel::ColumnDateModified).data();
        // QFileInfo follows links, so to-big is expected to show the time of big.bin.
        if (c.dated)
            EXPECT_EQ(date.toString(), ICommon::generalStringFromDateTime(QFileInfo(path).lastModified())) << c.name;
        else
            EXPECT_FALSE(date.isValid()) << c.name;
        EXPECT_FALSE(row.siblingAtColumn(CloneFileTreeModel::ColumnFoldersAndFiles).data(Qt::DecorationRole).value<QIcon>().isNull());
    }
    // The loop took its expected times from the disk; this one is fixed, and lacks the 987
    // milliseconds that were set.
    EXPECT_EQ(find(QStringLiteral("notes.txt")).siblingAtColumn(CloneFileTreeModel::ColumnDateModified).data().toString(),
              ICommon::generalStringFromDateTime(QDateTime(QDate(2024, 3, 9), QTime(7, 5, 4))));
}

// The Size column is as wide as the widest size it shows: no size is shortened, a file's of some
// hundred kilobytes as little as the widest of each unit.
TEST_F(CloneTreeViewTest, TheSizeColumnShowsEverySizeWhole)
{
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/big.bin"), QByteArray(204800, 'b')));
    model->reload();
    const QString shown = find(QStringLiteral("big.bin")).siblingAtColumn(CloneFileTreeModel::ColumnKind).data().toString();
    // Units count in thousands: 204800 / 1000 = 204.8, where 1024 would have given 200.
    EXPECT_EQ(shown, QStringLiteral("204.8 KB"));
    // The room the view's cells leave for their text.
    const int textMargin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view.get()) + 1);
    // With a focus margin of 2 the text loses 2 * (2 + 1) = 6 pixels, so a section 80 wide leaves
    // room for 74.
    const int room = view->header()->sectionSize(CloneFileTreeModel::ColumnKind) - textMargin;
    const QFontMetrics metrics(view->font());
    // No file here reaches megabytes or gigabytes, yet their widest texts must fit too, so a width
    // taken from the present rows alone may fall short.
    for (const QString& text : {shown, ICommon::spaceToString(999.9e3), ICommon::spaceToString(999.9e6),
                                ICommon::spaceToString(999.9e9), ICommon::fileKindOrSizeString(true, true, 0)})
        EXPECT_LE(metrics.horizontalAdvance(text), room) << text.toStdString();
}

TEST_F(CloneTreeViewTest, Screenshot)
{
    const QModelIndex documents = find(QStringLiteral("Documents"));
    view->expand(documents);
    // Turning Old off puts checked, mixed and unchecked boxes into one picture.
    click(find(QStringLiteral("Old"), documents));
    view->resizeColumnToContents(CloneFileTreeModel::ColumnKind);
    EXPECT_FALSE(widgettest::grab(view.get(), QStringLiteral("clone-file-tree")).isNull());
}

} // namespace
