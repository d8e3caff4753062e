// The analysis tree: the merged listing of two real folders, renewed listings, nodes made for paths,
// check boxes kept exact in the project's exclude path list, folder marks of a finished analysis, and
// what the window asks of the controller (cells, clicks, opened folders, commands, empty state).
#include "AnalyzeTestSupport.h"

#include "IBackup3VolumeTable.h"

#include <gtest/gtest.h>

using analyzetest::AnalyzeFixture;
using analyzetest::describeChildren;

namespace {

// Adds nothing to the fixture. It gives these tests a suite name of their own, and every test
// starts with a fresh controller, project and pair of folders.
class AnalyzeTreeTest : public AnalyzeFixture {};

// A view that remembers what it is asked to do.
struct FakeOutlineView : IAnalyzeOutlineView {
    // Grows with each expandItem call and is not emptied by the view, so a test that wants to
    // count the calls of one step clears it first. The item pointers belong to the controller's
    // tree and lose their meaning when that tree is replaced.
    QList<IAnalyzeFileSystemItem*> expanded;
    QList<IAnalyzeFileSystemItem*> selected;
    // x is the column and y the row. In these tests (0, 1) is the check box of the second row, (0,
    // -1) the header of the check column, and (-1, -1) no cell.
    QPoint click{-1, -1};
    void expandItem(IAnalyzeFileSystemItem* item) override { expanded << item; }
    QList<IAnalyzeFileSystemItem*> selectedItems() const override { return selected; }
    void selectItemAlone(IAnalyzeFileSystemItem* item) override { selected = {item}; }
    QPoint lastClickedGridPoint() const override { return click; }
};

TEST_F(AnalyzeTreeTest, BothFoldersMergeIntoOneListing)
{
    leftHas({"b", "A", "c/", ".hidden", "lnk => A"});
    rightHas({"B", "c", "A"});
    show();
    IAnalyzeFileSystemItem* root = controller->treeRoot();
    EXPECT_EQ(root->name(), QStringLiteral("root"));
    EXPECT_EQ(root->leftPath(), left);
    EXPECT_EQ(root->rightPath(), right);
    EXPECT_EQ(root->flags(), AF_LEFT_EXISTS | AF_RIGHT_EXISTS);
    // Left entries come first in name order, then those found on the right alone. Two entries
    // become one node only if name, case and kind agree: A pairs with A, but the right B stays
    // apart from the left b, and the right file c stays apart from the left folder c. In the
    // description a slash stands for a folder and @ for a link.
    EXPECT_EQ(describeChildren(root), (QStringList{".hidden", "A", "b", "c/", "lnk@", "B", "c"}));

    const struct {
        qsizetype row;
        quint64 sides;
    } rows[] = {{1, AF_LEFT_EXISTS | AF_RIGHT_EXISTS}, {2, AF_LEFT_EXISTS}, {3, AF_LEFT_EXISTS},
                {4, AF_LEFT_EXISTS}, {5, AF_RIGHT_EXISTS}, {6, AF_RIGHT_EXISTS}};
    for (const auto& r : rows) {
        IAnalyzeFileSystemItem* item = root->childAtIndex(r.row);
        SCOPED_TRACE(item->name().toStdString());
        // The whole flag word is compared, so a stray mark fails too. Nodes that come from a
        // listing carry AF_LISTED besides their sides. The root, compared above, has the sides
        // alone.
        EXPECT_EQ(item->flags(), r.sides | AF_LISTED);
        EXPECT_EQ(item->check(), kAnalyzeChecked);
    }
    IAnalyzeFileSystemItem* c = root->childAtIndex(3);
    EXPECT_EQ(c->localPath(), QStringLiteral("c"));
    EXPECT_EQ(c->leftPath(), left + QStringLiteral("/c"));
    // next() leads to the following sibling and not down into the folder. It is null for the last
    // child and for the root, which has no siblings.
    EXPECT_EQ(c->next(), root->childAtIndex(4));
    EXPECT_EQ(root->childAtIndex(6)->next(), nullptr);
    EXPECT_EQ(root->next(), nullptr);
    // The seven children have the indexes 0 to 6, so -1 and 7 are the nearest values outside. Both
    // must give null.
    EXPECT_EQ(root->childAtIndex(-1), nullptr);
    EXPECT_EQ(root->childAtIndex(7), nullptr);
    // A link to a folder is a link, never opened.
    EXPECT_FALSE(controller->isItemExpandable(root->childAtIndex(4)));
    EXPECT_TRUE(controller->isItemExpandable(c));
}

TEST_F(AnalyzeTreeTest, RenewedListingDropsWhatWentAndKeepsMarks)
{
    leftHas({"a", "b", "d/x"});
    rightHas({"a"});
    show();
    IAnalyzeFileSystemItem* root = controller->treeRoot();
    // Asking for the number of children reads the folder from disk, so d has its node x before the
    // listing of the root is renewed.
    controller->numberOfChildrenOfItem(at("d", true));
    // The mark is set by hand in place of an analysis result. It shows whether the renewal keeps
    // what was known of an entry that is still on disk.
    analyzetest::node(root, "a")->setFlagOn(AF_COPY_TO_RIGHT);
    QFile::remove(left + QStringLiteral("/b"));
    analyzetest::make(left, QStringLiteral("new"));
    controller->synchronizeChildrenForFileTreeItem(root);
    EXPECT_EQ(describeChildren(root), (QStringList{"a", "d/", "new"}));
    EXPECT_TRUE(at("a")->isFlagOn(AF_COPY_TO_RIGHT));
    EXPECT_EQ(at("a")->flags() & (AF_LEFT_EXISTS | AF_RIGHT_EXISTS), AF_LEFT_EXISTS | AF_RIGHT_EXISTS);
    // Only the folder's own children are renewed.
    QFile::remove(left + QStringLiteral("/d/x"));
    controller->synchronizeChildrenForFileTreeItem(root);
    EXPECT_EQ(describeChildren(at("d", true)), QStringList{"x"});
    // The file x is gone, but its node stayed through the renewal of the root. Counting the
    // children of d reads d itself again, and the node goes.
    EXPECT_EQ(controller->numberOfChildrenOfItem(at("d", true)), 0);
}

TEST_F(AnalyzeTreeTest, NodesOfPaths)
{
    // These trees are built by hand and do not touch the disk. The root handle owns its nodes, and
    // the plain pointers below are valid as long as it lives.
    auto root = IAnalyzeFileSystemItem::initWithNameFolder(QStringLiteral("root"), true);
    // After the path come the folder and link kinds of the last part, the side to mark, and
    // whether missing nodes may be made. Without leave to make nodes an unknown path gives null,
    // and an empty path gives null even with it.
    EXPECT_EQ(root->treeItemWithPathDirLinkLeftRightFlagCreate("x/y", false, false, AF_LEFT_EXISTS, false), nullptr);
    EXPECT_EQ(root->treeItemWithPathDirLinkLeftRightFlagCreate("", false, false, AF_LEFT_EXISTS, true), nullptr);
    IAnalyzeFileSystemItem* y = root->treeItemWithPathDirLinkLeftRightFlagCreate("x/y", false, false, AF_LEFT_EXISTS, true);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->localPath(), QStringLiteral("x/y"));
    EXPECT_FALSE(y->isFolder());
    // The folder argument was false, yet x is a folder: it describes the last part of the path,
    // and a part with something below it has to be a folder. The side flag goes to each node on
    // the way, so x is marked like y.
    EXPECT_TRUE(y->parent()->isFolder());
    EXPECT_EQ(y->flags(), AF_LEFT_EXISTS);
    EXPECT_EQ(y->parent()->flags(), AF_LEFT_EXISTS);
    // Found again, marked on the way.
    EXPECT_EQ(root->treeItemWithPathDirLinkLeftRightFlagCreate("x/y", false, false, AF_RIGHT_EXISTS, false), y);
    EXPECT_EQ(y->parent()->flags(), AF_LEFT_EXISTS | AF_RIGHT_EXISTS);

    // A file x beside: a path below x makes a second x, a folder.
    auto other = IAnalyzeFileSystemItem::initWithNameFolder(QStringLiteral("root"), true);
    other->addChild(IAnalyzeFileSystemItem::initWithNameFolder(QStringLiteral("x"), false));
    other->treeItemWithPathDirLinkLeftRightFlagCreate("x/y", false, false, AF_LEFT_EXISTS, true);
    EXPECT_EQ(describeChildren(other.get()), (QStringList{"x", "x/"}));
    // A link and a folder of one name are two nodes too.
    other->treeItemWithPathDirLinkLeftRightFlagCreate("x", false, true, AF_LEFT_EXISTS, true);
    EXPECT_EQ(describeChildren(other.get()), (QStringList{"x", "x/", "x@"}));

    // A null name is replaced, so such a node still has something to show.
    EXPECT_EQ(IAnalyzeFileSystemItem(QString(), false).name(), QStringLiteral("Noname"));
    EXPECT_EQ(other->childWithNameEqualToString("X"), nullptr);
    // The lookup by name respects case and ignores the kind. Of the three nodes named x it returns
    // the first one, here the plain file.
    EXPECT_EQ(other->childWithNameEqualToString("x"), other->childAtIndex(0));
}

TEST_F(AnalyzeTreeTest, UncheckingAndCheckingKeepTheListExact)
{
    leftHas({"d/e", "d/f", "g", "root/h"});
    show();
    // Reading d gives the tree the nodes d/e and d/f, whose check boxes the steps below read and
    // set.
    controller->numberOfChildrenOfItem(at("d", true));
    project->setExcludePathList({"d/e"});
    // An entry for a folder covers everything below it, so entries below it become needless: the
    // list goes from d/e to d alone, and both children show as unchecked.
    controller->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnIncluded, at("d", true));
    EXPECT_EQ(project->excludePathList(), QStringList{"d"});
    EXPECT_EQ(at("d/e")->check(), kAnalyzeUnchecked);
    EXPECT_EQ(at("d/f")->check(), kAnalyzeUnchecked);

    // One child of an excluded folder cannot be let in while the folder itself is listed. So d
    // leaves the list and its other child is written out instead: d becomes d/f, and the folder
    // shows the mixed state.
    controller->setObjectValueForTableColumnByItem(true, IAnalyzeController::kColumnIncluded, at("d/e"));
    EXPECT_EQ(project->excludePathList(), QStringList{"d/f"});
    EXPECT_EQ(at("d", true)->check(), kAnalyzeMixed);
    EXPECT_EQ(at("d/e")->check(), kAnalyzeChecked);

    // The last checked child unchecked: the folder takes its children's place.
    controller->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnIncluded, at("d/e"));
    EXPECT_EQ(project->excludePathList(), QStringList{"d"});
    EXPECT_EQ(at("d", true)->check(), kAnalyzeUnchecked);

    // All top-level entries unchecked: each stays in the list, the root never goes in.
    controller->numberOfChildrenOfItem(at("root", true));
    controller->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnIncluded, at("g"));
    // h is the only child of this folder, so the folder takes its place in the list. The folder
    // has the same name as the tree's root. The entry "root" in the list is the path of that
    // folder and not the tree's root, which is not listed although nothing in it is checked any
    // more.
    controller->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnIncluded, at("root/h"));
    EXPECT_EQ(project->excludePathList(), (QStringList{"d", "g", "root"}));
    EXPECT_EQ(at("root", true)->check(), kAnalyzeUnchecked);

    // Checking the whole folder again removes it and everything below it.
    controller->setObjectValueForTableColumnByItem(true, IAnalyzeController::kColumnIncluded, at("d", true));
    EXPECT_EQ(project->excludePathList(), (QStringList{"g", "root"}));
    EXPECT_EQ(at("d/f")->check(), kAnalyzeChecked);

    // Nothing without a value, a node or in another column.
    const QStringList before = project->excludePathList();
    controller->setObjectValueForTableColumnByItem(QVariant(), IAnalyzeController::kColumnIncluded, at("d", true));
    controller->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnSource, at("d", true));
    controller->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnIncluded, nullptr);
    EXPECT_EQ(project->excludePathList(), before);
}

TEST_F(AnalyzeTreeTest, ChecksComeFromTheExcludeList)
{
    leftHas({"m/n", "m/o", "u/v", "k"});
    // The list is set before the tree is shown, so the check states have to be derived from it
    // while the nodes are made.
    project->setExcludePathList({"m/n", "u"});
    show();
    // Compared before the test asks m and u for their children. An entry below a folder makes it
    // mixed, an entry for the folder itself makes it unchecked, and without either it is checked.
    const struct {
        const char* path;
        bool folder;
        qint32 check;
    } states[] = {{"m", true, kAnalyzeMixed}, {"u", true, kAnalyzeUnchecked}, {"k", false, kAnalyzeChecked}};
    for (const auto& s : states)
        EXPECT_EQ(at(s.path, s.folder)->check(), s.check) << s.path;
    controller->numberOfChildrenOfItem(at("m", true));
    controller->numberOfChildrenOfItem(at("u", true));
    EXPECT_EQ(at("m/n")->check(), kAnalyzeUnchecked);
    EXPECT_EQ(at("m/o")->check(), kAnalyzeChecked);
    EXPECT_EQ(at("u/v")->check(), kAnalyzeUnchecked);
    // New entries: below an unchecked folder unchecked, below a mixed one checked.
    analyzetest::make(left, QStringLiteral("u/w"));
    analyzetest::make(left, QStringLiteral("m/p"));
    // Counting the children reads both folders again and takes in the new files. Neither has an
    // entry of its own: u/w falls under the entry u, while nothing in the list covers m/p.
    controller->numberOfChildrenOfItem(at("u", true));
    controller->numberOfChildrenOfItem(at("m", true));
    EXPECT_EQ(at("u/w")->check(), kAnalyzeUnchecked);
    EXPECT_EQ(at("m/p")->check(), kAnalyzeChecked);
}

TEST_F(AnalyzeTreeTest, FolderMarksAndShownResults)
{
    auto root = IAnalyzeFileSystemItem::initWithNameFolder(QStringLiteral("root"), true);
    // The marks are put on the leaves alone, as the lines of a run would name them. q gets none
    // and stands for an entry that is alike on both sides or left alone.
    root->treeItemWithPathDirLinkLeftRightFlagCreate("a/b/c", false, false, AF_LEFT_EXISTS, true)->setFlagOn(AF_COPY_TO_RIGHT);
    root->treeItemWithPathDirLinkLeftRightFlagCreate("x/y", false, false, AF_RIGHT_EXISTS, true)->setFlagOn(AF_DELETE_RIGHT);
    root->treeItemWithPathDirLinkLeftRightFlagCreate("q", false, false, AF_RIGHT_EXISTS, true);
    // Carries the marks of the leaves up through their folders. The copy to the right of a/b/c
    // marks b and a as having work on the left, the deletion of x/y marks x on the right, and the
    // root, which has both below it, gets both.
    IAnalyzeController::setFILES_NEED_PROCESSToItem(root.get());
    IAnalyzeFileSystemItem* a = analyzetest::node(root.get(), "a");
    IAnalyzeFileSystemItem* x = analyzetest::node(root.get(), "x");
    EXPECT_TRUE(a->isFlagOn(AF_FILES_NEED_PROCESS_LEFT));
    EXPECT_FALSE(a->isFlagOn(AF_FILES_NEED_PROCESS_RIGHT));
    EXPECT_TRUE(analyzetest::node(root.get(), "a/b")->isFlagOn(AF_FILES_NEED_PROCESS_LEFT));
    EXPECT_TRUE(x->isFlagOn(AF_FILES_NEED_PROCESS_RIGHT));
    EXPECT_TRUE(root->isFlagOn(AF_FILES_NEED_PROCESS_LEFT) && root->isFlagOn(AF_FILES_NEED_PROCESS_RIGHT));

    // Ownership moves to the controller while the nodes stay where they are, so a and x can still
    // be used. The local root is empty from here on, and the tree is reached through treeRoot().
    controller->setTreeRootItem(std::move(root));
    EXPECT_EQ(controller->syncTypeForItem(a), 0); // nothing shown yet
    controller->finalAnalyze();
    EXPECT_TRUE(controller->didShowArrowsAndColors());
    // The number is the kind of sign a row shows, and the two names are its plain and its
    // highlighted image. A folder with work below it but no mark of its own gets 9, and an entry
    // without a mark gets 1, whose image is the same in both states.
    const struct {
        const char* path;
        qint32 type;
        const char* image;
        const char* highlighted;
    } cells[] = {{"a", 9, "edit_folder", "edit_folder_white"},
                 {"a/b/c", 3, "copy_right", "copy_white_right"},
                 {"x/y", 8, "delete", "delete_white"},
                 {"q", 1, "nothing_do", "nothing_do"}};
    for (const auto& c : cells) {
        IAnalyzeFileSystemItem* item = analyzetest::node(controller->treeRoot(), c.path);
        const qint32 type = controller->syncTypeForItem(item);
        EXPECT_EQ(type, c.type) << c.path;
        EXPECT_EQ(controller->imageForSyncTypeSelected(type, false), QString::fromLatin1(c.image));
        EXPECT_EQ(controller->imageForSyncTypeSelected(type, true), QString::fromLatin1(c.highlighted));
    }
    for (qint32 none : {0, 6, 7, 10})
        EXPECT_TRUE(controller->imageForSyncTypeSelected(none, false).isEmpty()) << none;
    // Copies tell files from folders: to the left they give 2 and 4, to the right 3 and 5. A
    // deletion gives 8 for a folder as it does for a file. If an entry has a deletion and a copy
    // mark at once, the copy decides, so the last row gives 3.
    const struct {
        quint64 flags;
        bool folder;
        qint32 type;
    } kinds[] = {{AF_COPY_TO_LEFT, false, 2}, {AF_COPY_TO_LEFT, true, 4}, {AF_COPY_TO_RIGHT, true, 5},
                 {AF_DELETE_LEFT, true, 8},   {AF_DELETE_LEFT | AF_COPY_TO_RIGHT, false, 3}};
    for (const auto& k : kinds) {
        // A node outside any tree is enough here. The kind follows from its own flags and its
        // being a folder, as long as the controller shows a result.
        IAnalyzeFileSystemItem item(QStringLiteral("k"), k.folder);
        item.setFlagOn(k.flags);
        EXPECT_EQ(controller->syncTypeForItem(&item), k.type) << k.flags;
    }
    // A right-only entry is grey on the left; highlighted rows are grey on the left while a result shows.
    IAnalyzeFileSystemItem* q = analyzetest::node(controller->treeRoot(), "q");
    EXPECT_TRUE(controller->isCellGrey(IAnalyzeController::kColumnSource, q, false));
    EXPECT_FALSE(controller->isCellGrey(IAnalyzeController::kColumnDestination, q, false));
    EXPECT_TRUE(controller->isCellGrey(IAnalyzeController::kColumnSource, q, true));
    EXPECT_FALSE(controller->isCellGrey(IAnalyzeController::kColumnDestination, a, true));

    // Switching the result off drops the tree.
    controller->setShowArrowsAndColors(false);
    EXPECT_TRUE(controller->isTreeEmpty());
}

TEST_F(AnalyzeTreeTest, ClicksOnTheCheckColumn)
{
    leftHas({"a", "b", "c"});
    FakeOutlineView view;
    controller->setOutlineView(&view);
    show();
    // Set to c while the view has a selected. If the click on a check box were taken for a
    // selection, the remembered path would turn into a.
    project->setLastSelectedPath(QStringLiteral("c"));

    // A click on the check box of an unselected checked row unchecks it; the selection stays.
    view.selected = {at("a")};
    view.click = QPoint(0, 1);
    // The question itself does the work: it sees the click in the check column, toggles row 1,
    // which is b, and answers false so that the view keeps its selection.
    EXPECT_FALSE(controller->selectionShouldChangeInOutlineView());
    EXPECT_EQ(at("b")->check(), kAnalyzeUnchecked);
    EXPECT_EQ(project->excludePathList(), QStringList{"b"});
    controller->outlineViewSelectionDidChange();
    EXPECT_EQ(project->lastSelectedPath(), QStringLiteral("c"));

    // A click elsewhere selects.
    view.click = QPoint(1, 2);
    EXPECT_TRUE(controller->selectionShouldChangeInOutlineView());
    view.selected = {at("c")};
    controller->outlineViewSelectionDidChange();
    EXPECT_EQ(project->lastSelectedPath(), QStringLiteral("c"));

    // The check column's header: the first toggle unchecks every shown row, the second checks them.
    view.click = QPoint(0, -1);
    EXPECT_FALSE(controller->selectionShouldChangeInOutlineView());
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(at(name)->check(), kAnalyzeUnchecked) << name;
    EXPECT_EQ(project->excludePathList(), (QStringList{"a", "b", "c"}));
    controller->toggleAllChecks();
    EXPECT_TRUE(project->excludePathList().isEmpty());
    view.click = QPoint(-1, -1);
    // A click outside the cells is refused as well and toggles nothing. Had it unchecked the rows,
    // b would also be in the list compared below.
    EXPECT_FALSE(controller->selectionShouldChangeInOutlineView());

    view.selected = {at("a"), at("c")};
    // Works on the rows the view reports as selected and not on the last click, so b between them
    // stays checked.
    controller->uncheckAllSelected();
    EXPECT_EQ(project->excludePathList(), (QStringList{"a", "c"}));
    controller->checkAllSelected();
    EXPECT_TRUE(project->excludePathList().isEmpty());
}

TEST_F(AnalyzeTreeTest, OpenedFoldersComeBackAfterAProjectSwitch)
{
    leftHas({"a/b/c", "z"});
    FakeOutlineView view;
    controller->setOutlineView(&view);
    show();
    controller->outlineViewItemDidExpand(at("a", true));
    controller->outlineViewItemDidExpand(at("a/b", true));
    EXPECT_EQ(controller->expandedFoldersList(), (QStringList{"a", "a/b"}));
    // The four rows are a, a/b, a/b/c and z. Rows count as visible if all the folders above them
    // are open.
    EXPECT_EQ(controller->visibleItems().size(), 4);

    ISynchron other;
    // The card says ready, but this project has been given no folders, so the tree must still be
    // empty.
    other.card()->add(readyLoadContent);
    controller->setSynchron(&other);
    EXPECT_TRUE(controller->isTreeEmpty());
    // Cleared so that the calls counted below come from the switch back alone. That switch also
    // takes the controller off the local project before it goes out of scope.
    view.expanded.clear();
    controller->setSynchron(project.get());
    ASSERT_EQ(view.expanded.size(), 2);
    // The order matters, not just the set: a/b is a row of the view only after a has been opened.
    EXPECT_EQ(view.expanded[0]->localPath(), QStringLiteral("a"));
    EXPECT_EQ(view.expanded[1]->localPath(), QStringLiteral("a/b"));
    controller->outlineViewItemWillCollapse(at("a", true));
    // Closing a folder forgets that folder alone. a/b stays remembered as open although it is
    // hidden now, which leaves the rows a and z.
    EXPECT_EQ(controller->expandedFoldersList(), QStringList{"a/b"});
    EXPECT_EQ(controller->visibleItems().size(), 2);
}

TEST_F(AnalyzeTreeTest, ChangeNotices)
{
    leftHas({"a"});
    show();
    at("a")->setFlagOn(AF_COPY_TO_RIGHT);
    IAnalyzeFileSystemItem* root = controller->treeRoot();
    // These two kinds of change must leave the tree untouched. The same root pointer shows that it
    // was not built again, and the mark shows that the result was not cleared.
    for (qint32 kind : {1, 2}) {
        controller->eventSyncParamsChanged(kind);
        EXPECT_EQ(controller->treeRoot(), root);
        EXPECT_TRUE(at("a")->isFlagOn(AF_COPY_TO_RIGHT));
    }
    // This kind builds the listing anew and the old result goes with it. The root pointer taken
    // above may not be used after this.
    controller->eventSyncParamsChanged(7);
    ASSERT_NE(controller->treeRoot(), nullptr);
    EXPECT_FALSE(at("a")->isFlagOn(AF_RESULT_MASK));
    // Folders that cannot be listed: no tree.
    ASSERT_TRUE(QDir(left).removeRecursively());
    controller->eventSyncParamsChanged(5);
    EXPECT_TRUE(controller->isTreeEmpty());
}

TEST_F(AnalyzeTreeTest, EmptyStateTexts)
{
    // A value other than empty, so that the check below can tell a text that was cleared from one
    // that was never written.
    QString text = QStringLiteral("x");
    EXPECT_TRUE(controller->isEmptyContentAndString(&text));
    EXPECT_TRUE(text.isEmpty());

    ISynchronContainer& c = makeContainer();
    ISynchron* p = c.createNewSynchronType(QString(), kSyncTypeSynchron);
    ASSERT_NE(p, nullptr);
    // Both sides are the same folder. With the ready flag off, this reason is given before the
    // general request to choose folders, which appears once the second folder differs.
    p->setFirstLocation(synchrontest::folderLocation(left));
    p->setSecondLocation(synchrontest::folderLocation(left));
    controller->setSynchron(p);
    p->card()->remove(readyLoadContent);
    EXPECT_TRUE(controller->isEmptyContentAndString(&text));
    EXPECT_EQ(text, QStringLiteral("Source and destination must differ"));
    p->setSecondLocation(synchrontest::folderLocation(right));
    EXPECT_TRUE(controller->isEmptyContentAndString(&text));
    EXPECT_EQ(text, QStringLiteral("Choose left and right folder above to start synchronization."));
    p->card()->add(readyLoadContent);
    EXPECT_FALSE(controller->isEmptyContentAndString(&text));
    EXPECT_TRUE(text.isEmpty());
    // The ready flag is not removed here. The share on the second side is what makes the content
    // empty, and it has a text of its own.
    p->setSecondLocation(shareLocation(QStringLiteral("smb://server/Docs"), QStringLiteral("Docs")));
    EXPECT_TRUE(controller->isEmptyContentAndString(&text));
    EXPECT_EQ(text, QStringLiteral("Source or destination not mounted"));
}

// Both folders chosen, and one of them gone: the text names it and says why the run cannot start.
TEST_F(AnalyzeTreeTest, TheEmptyStateSaysWhichChosenFolderIsMissing)
{
    // A folder inside the test's own data directory plays the removable volume, so volume and
    // folder can vanish separately.
    const QString stick = data->path() + QStringLiteral("/stick");
    ASSERT_TRUE(QDir().mkpath(stick + QStringLiteral("/photos")));
    addVolume(QStringLiteral("Stick"), stick, QStringLiteral("STICK-UUID"), LocationVolumeItem::kKindUSB);
    ISynchronContainer& c = makeContainer();
    ISynchron* p = c.createNewSynchronType(QString(), kSyncTypeSynchron);
    ASSERT_NE(p, nullptr);
    p->setFirstLocation(synchrontest::folderLocation(stick + QStringLiteral("/photos")));
    p->setSecondLocation(synchrontest::folderLocation(right));
    controller->setSynchron(p);
    QString text;
    p->analyzeGeneralCondition();
    EXPECT_FALSE(controller->isEmptyContentAndString(&text)) << text.toStdString();

    // The source's volume goes.
    removeVolume(QStringLiteral("STICK-UUID"));
    ISynchron::volumeTable().refresh();
    p->analyzeGeneralCondition();
    // The explaining texts belong to a project that is not ready. If the flag were still on, the
    // checks below would say nothing about them.
    ASSERT_FALSE(p->card()->isFlag(readyLoadContent));
    EXPECT_TRUE(controller->isEmptyContentAndString(&text));
    EXPECT_EQ(text, QStringLiteral("The folder \"%1\" cannot be reached: its volume is not mounted.")
                        .arg(stick + QStringLiteral("/photos")));
    // Back, but without the folder.
    addVolume(QStringLiteral("Stick"), stick, QStringLiteral("STICK-UUID"), LocationVolumeItem::kKindUSB);
    ISynchron::volumeTable().refresh();
    ASSERT_TRUE(QDir(stick + QStringLiteral("/photos")).removeRecursively());
    p->analyzeGeneralCondition();
    EXPECT_TRUE(controller->isEmptyContentAndString(&text));
    EXPECT_EQ(text, QStringLiteral("The folder \"%1\" is not found.").arg(stick + QStringLiteral("/photos")));
}

} // namespace
