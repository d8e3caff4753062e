// The clone tree over a real folder: levels read from disk, check states derived from the project's
// exclude path list, the check and uncheck rules (as a table of clicks and the list they leave), the
// header toggle, the hidden list and the expansion memory.
#include "SynchronTestSupport.h"

#include "CBFileNameCodec.h"
#include "ICloneFileTree.h"
#include "IProcessCard.h"
#include "ProcessCardFlag.h"

#include <QCollator>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using synchrontest::SynchronFixture;

namespace {

// Fixture that gives each test a small real folder, a clone project whose source is that folder,
// and the tree bound to that project. The tests play the outline view: they ask a level for its
// count, take its children, then click or expand them. The project's exclude path list is the
// shared state: the tree derives its check states from it on reading, and clicks write back to it.
class CloneFileTreeTest : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path() + QStringLiteral("/source");
        // source/a/{a1,a2/deep}, source/b/b1, source/c.txt, source/lost+found (hidden)
        for (const char* file : {"a/a1", "a/a2/deep", "b/b1", "c.txt", "lost+found/x", "D.txt"})
            ASSERT_TRUE(testsupport::writeFile(root + QLatin1Char('/') + QLatin1String(file), "x"));
        makeContainer();
        addVolume(QStringLiteral("Source"), root, QStringLiteral("SRC-UUID"));
        project = container->createNewSynchronType(QStringLiteral("Clone"), kSyncTypeClone);
        project->setFirstLocation(synchrontest::folderLocation(root));
        // Without this flag the tree reports no rows, so it is set before any test reads a level.
        project->card()->add(readyLoadContent);
        // Hidden paths are given from the source root: "/lost+found" hides root/lost+found, so
        // four of the five top-level entries remain visible.
        tree.setHiddensList({QStringLiteral("/lost+found")});
        tree.setProject(project);
    }

    // Reads the levels down to every folder (as a user opening them all).
    void openAll()
    {
        // Reading starts over here, so the states come from the exclude list as it is now and not
        // from earlier clicks.
        tree.reload();
        // The lambda calls itself for each folder, so it needs a named std::function it can
        // capture. A null node stands for the source root.
        const std::function<void(ICloneFileSystemItem*)> open = [&](ICloneFileSystemItem* node) {
            const int count = tree.numberOfChildrenOfItem(node);
            for (int i = 0; i < count; ++i) {
                ICloneFileSystemItem* child = tree.childOfItem(i, node);
                if (ICloneFileTree::isItemExpandable(child)) {
                    // The expansion is announced before going down, as the view would do it. This
                    // also puts the folder into the expansion memory, which
                    // ExpandedFoldersAndTheLastSelection relies on.
                    tree.outlineViewItemDidExpand(child);
                    open(child);
                }
            }
        };
        open(nullptr);
    }
    // Looks an entry up by its path below the source. A missing entry is recorded as a failure but
    // null is still returned, because a gtest ASSERT cannot be used in a function that returns a
    // value. Tests first read the levels they look into, with openAll() or by asking for the
    // count.
    ICloneFileSystemItem* item(const char* relative) const
    {
        ICloneFileSystemItem* node = tree.itemForPath(root + QLatin1Char('/') + QLatin1String(relative));
        EXPECT_TRUE(node) << relative;
        return node;
    }
    // The project's list as paths relative to the source: the root and its slash are cut off, so
    // root + "/a/a1" becomes "a/a1". The sort is case-sensitive, which puts "D.txt" before "a";
    // expected lists must be written in that order.
    QStringList excluded() const
    {
        QStringList list;
        for (const QString& path : project->excludePathList())
            list << path.mid(root.size() + 1);
        list.sort();
        return list;
    }

    // Declared before the tree, so it is destroyed after it: the folder on disk outlives the tree
    // that reads it.
    QTemporaryDir m_dir;
    QString root;
    // Handed out by the container; the fixture never deletes it.
    ISynchron* project = nullptr;
    ICloneFileTree tree;
};

TEST_F(CloneFileTreeTest, LevelsAreReadSortedWithoutHiddenPaths)
{
    ASSERT_EQ(tree.numberOfChildrenOfItem(nullptr), 4);
    QStringList names;
    for (int i = 0; i < 4; ++i)
        names << QFileInfo(tree.childOfItem(i, nullptr)->path()).fileName();
    // "D.txt" is what tests the order: compared by character code it would come before "a", and
    // only ignoring case does it land after "c.txt".
    EXPECT_EQ(names, (QStringList{"a", "b", "c.txt", "D.txt"})) << "case-insensitive order, lost+found hidden";
    ICloneFileSystemItem* a = tree.childOfItem(0, nullptr);
    EXPECT_TRUE(ICloneFileTree::isItemExpandable(a));
    // With an empty exclude list everything is included: 1 is checked, 0 unchecked and -1 mixed.
    EXPECT_EQ(ICloneFileTree::checkState(a), 1);
    EXPECT_FALSE(ICloneFileTree::isItemExpandable(tree.childOfItem(2, nullptr)));
    EXPECT_EQ(tree.childOfItem(2, nullptr)->size(), 1);
    EXPECT_EQ(tree.numberOfChildrenOfItem(a), 2);
    // An index past the end, 9 in a level of four, gives null.
    EXPECT_EQ(tree.childOfItem(9, nullptr), nullptr);
    // Without the analysis' content flag, or while closing, the tree is empty.
    project->card()->remove(readyLoadContent);
    EXPECT_EQ(tree.numberOfChildrenOfItem(nullptr), 0);
    // The flag goes back on first, so that the zero below can only come from closing.
    project->card()->add(readyLoadContent);
    tree.setClosing(true);
    EXPECT_EQ(tree.numberOfChildrenOfItem(nullptr), 0);
}

// A big level is ordered as the collator orders its names, case-insensitively.
TEST_F(CloneFileTreeTest, ABigLevelIsOrderedCaseInsensitively)
{
    // Made after the project was set but before the first read, so the root level already lists
    // it.
    const QString folder = root + QStringLiteral("/many");
    QStringList names;
    // The numbers run downwards and the case varies, so creation order is not the expected order:
    // i = 0 gives "Item79-0", i = 1 gives "item78-1". No two names differ by case alone, so a
    // case-insensitive volume holds them all.
    for (int i = 0; i < 80; ++i)
        names << QStringLiteral("%1%2-%3").arg(i % 3 == 0 ? QStringLiteral("Item") : QStringLiteral("item")).arg(79 - i).arg(i % 7);
    names << QStringLiteral("_under") << QStringLiteral("Zeta") << QStringLiteral("alpha") << QStringLiteral("\u00e9t\u00e9");
    for (const QString& name : std::as_const(names))
        ASSERT_TRUE(testsupport::writeFile(folder + QLatin1Char('/') + name, "x"));
    // The root level has to be read before its child "many" can be looked up.
    ASSERT_GT(tree.numberOfChildrenOfItem(nullptr), 0);
    ICloneFileSystemItem* many = item("many");
    ASSERT_TRUE(many);
    ASSERT_EQ(tree.numberOfChildrenOfItem(many), names.size());
    QStringList shown;
    for (int i = 0; i < names.size(); ++i) {
        ICloneFileSystemItem* child = tree.childOfItem(i, many);
        EXPECT_EQ(child->path(), folder + QLatin1Char('/') + child->name());
        shown << child->name();
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Neighbours may compare as equal, hence "not greater" instead of "less".
    for (int i = 1; i < shown.size(); ++i)
        EXPECT_LE(collator.compare(shown[i - 1], shown[i]), 0) << shown[i - 1].toStdString() << " before " << shown[i].toStdString();
    QStringList sortedNames = names;
    // The pairwise check would also pass if a name were shown twice and another lost. Comparing
    // both lists after the same plain sort rules that out.
    sortedNames.sort();
    QStringList sortedShown = shown;
    sortedShown.sort();
    EXPECT_EQ(sortedShown, sortedNames);
}

// A folder big enough that its status calls are shared out: every row still shows its own entry's
// size and kind, whatever the order the names are shown in.
TEST_F(CloneFileTreeTest, EveryRowOfABigFolderShowsItsOwnEntry)
{
    const QString folder = root + QStringLiteral("/big");
    constexpr int kFiles = 5000;
    // The name carries the number that fixes the size, so a row can be checked from its own name:
    // i = 4999 gives "F4999" with 4999 % 97 = 52 bytes. Mixing "F" and "f" keeps the shown order
    // away from the creation order.
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/%1%2").arg(i % 2 ? "F" : "f").arg(i), QByteArray(i % 97, 'x')));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    ASSERT_GT(tree.numberOfChildrenOfItem(nullptr), 0);
    ICloneFileSystemItem* big = item("big");
    ASSERT_TRUE(big);
    ASSERT_EQ(tree.numberOfChildrenOfItem(big), kFiles + 1);
    int folders = 0;
    for (int row = 0; row < kFiles + 1; ++row) {
        const ICloneFileSystemItem* child = tree.childOfItem(row, big);
        if (child->name() == QLatin1String("sub")) {
            // The folder has no number in its name, so it is counted and skipped; the count must
            // end at one.
            ++folders;
            EXPECT_TRUE(ICloneFileTree::isItemExpandable(child));
            continue;
        }
        const int number = child->name().mid(1).toInt();
        // ASSERT stops at the first wrong row; a shifted result would otherwise report thousands.
        ASSERT_EQ(child->size(), number % 97) << child->name().toStdString();
        ASSERT_FALSE(child->hasAttr(ciaFolder)) << child->name().toStdString();
        // Some files are empty (i = 0, 97, ...), and there a size of 0 cannot tell a read status
        // from an unread one; the date can.
        ASSERT_GT(child->modifyDate(), 0) << child->name().toStdString();
    }
    EXPECT_EQ(folders, 1);
}

// Entries whose names are not UTF-8 (Latin-1 bytes) are listed as the folder holds them, and one
// unchecked reaches the clone's exclude rules by those very bytes.
TEST_F(CloneFileTreeTest, NamesThatAreNotUtf8AreListedAndLeftOutByTheirBytes)
{
    const QByteArray raw = QFile::encodeName(root) + '/';
    // The temporary folder's own clean-up cannot name them.
    const auto cleanUp = qScopeGuard([&raw] {
        // The guard exists before the entries do, so a failed ASSERT, which leaves the test early,
        // still removes them. The inner file goes with its folder.
        for (const QByteArray& name : {QByteArray("caf\xe9.txt"), QByteArray("r\xe9p")})
            std::filesystem::remove_all(std::filesystem::path((raw + name).toStdString()));
    });
    ASSERT_TRUE(synchrontest::makeAtBytes(raw + "caf\xe9.txt", QByteArray("latin")));
    ASSERT_TRUE(synchrontest::makeAtBytes(raw + "r\xe9p"));
    ASSERT_TRUE(synchrontest::makeAtBytes(raw + "r\xe9p/inner.txt", QByteArray("in")));
    openAll();
    // The fixture's four visible entries plus the two made here.
    ASSERT_EQ(tree.numberOfChildrenOfItem(nullptr), 6);
    const auto at = [&](const QByteArray& relative) { return tree.itemForPath(fileNameFromBytes(raw + relative)); };
    ICloneFileSystemItem* file = at("caf\xe9.txt");
    ICloneFileSystemItem* folder = at("r\xe9p");
    ICloneFileSystemItem* inner = at("r\xe9p/inner.txt");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(fileNameToBytes(file->path()), raw + "caf\xe9.txt");
    EXPECT_EQ(file->size(), 5) << "read from the file itself";
    EXPECT_GT(file->modifyDate(), 0);
    EXPECT_TRUE(ICloneFileTree::isItemExpandable(folder));
    EXPECT_EQ(inner->size(), 2);
    EXPECT_EQ(ICloneFileTree::checkState(inner), 1);

    tree.setObjectValue(false, file);
    // The inner file is its folder's only child, so unchecking it unchecks the folder too. That is
    // why two clicks leave three entries in the list.
    tree.setObjectValue(false, inner);
    QStringList bytes;
    for (const QString& path : project->excludePathList())
        bytes << QString::fromLatin1(fileNameToBytes(path));
    bytes.sort();
    EXPECT_EQ(bytes, (QStringList{QString::fromLatin1(raw + "caf\xe9.txt"), QString::fromLatin1(raw + "r\xe9p"),
                                  QString::fromLatin1(raw + "r\xe9p/inner.txt")}));
    // The rule text is compared as bytes: each excluded path is a line "- " followed by its path
    // from the source root.
    const QList<QByteArray> lines = project->customExcludeRules().fileText.split('\n');
    for (const QByteArray& line : {QByteArray("- /caf\xe9.txt"), QByteArray("- /r\xe9p"), QByteArray("- /r\xe9p/inner.txt")})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
}

TEST_F(CloneFileTreeTest, StatesFollowTheExcludeList)
{
    project->addPathToExcludePathList(root + QStringLiteral("/b"));
    project->addPathToExcludePathList(root + QStringLiteral("/a/a2/deep"));
    openAll();
    EXPECT_EQ(ICloneFileTree::checkState(item("a")), -1);
    // The only child of a2 is excluded, yet a2 is mixed and not off, because a2 itself is not in
    // the list. Unchecking that child by a click would add the folder as well.
    EXPECT_EQ(ICloneFileTree::checkState(item("a/a2")), -1);
    EXPECT_EQ(ICloneFileTree::checkState(item("a/a1")), 1);
    EXPECT_EQ(ICloneFileTree::checkState(item("b")), 0);
    // Below an unchecked folder: unchecked without entries of their own.
    EXPECT_EQ(ICloneFileTree::checkState(item("b/b1")), 0);
    // Reading the tree leaves the list alone: no entry was added for a2 or for b/b1.
    EXPECT_EQ(excluded(), (QStringList{"a/a2/deep", "b"}));
}

TEST_F(CloneFileTreeTest, ClicksKeepTheExcludeListExact)
{
    // Each row: the exclude list before, the clicks (path, on or off), the list and states after.
    const struct {
        const char* what;
        QStringList before;
        // Applied in order through setObjectValue, where true includes the item and false excludes
        // it.
        QList<QPair<const char*, bool>> clicks;
        // Example, third row: "a" is excluded and a/a2/deep is checked. The entry "a" must go,
        // which would also include a/a1, so a/a1 gets an entry of its own; a2 has no other child
        // to list. Example, second row: with a/a1 already out, unchecking a/a2 leaves nothing in
        // "a", so "a" is added and both child entries stay. Unchecking "a" itself instead drops
        // the entries below it.
        QStringList after;
        QList<QPair<const char*, int>> states;
    } cases[] = {
        {"unchecking one of several children lists only that child",
         {},
         {{"a/a1", false}},
         {"a/a1"},
         {{"a", -1}, {"a/a1", 0}, {"a/a2", 1}}},
        {"unchecking the only included child unchecks the folder too",
         {"a/a1"},
         {{"a/a2", false}},
         {"a", "a/a1", "a/a2"},
         {{"a", 0}, {"a/a1", 0}, {"a/a2", 0}}},
        {"checking a child of an unchecked folder lists its unchecked siblings",
         {"a"},
         {{"a/a2/deep", true}},
         {"a/a1"},
         {{"a", -1}, {"a/a1", 0}, {"a/a2", 1}, {"a/a2/deep", 1}}},
        {"a top-level item is unchecked in place",
         {"a", "b", "c.txt"},
         {{"D.txt", false}},
         {"D.txt", "a", "b", "c.txt"},
         {{"D.txt", 0}, {"a", 0}}},
        {"checking a folder includes everything below it",
         {"a/a1", "a/a2/deep"},
         {{"a", true}},
         {},
         {{"a", 1}, {"a/a1", 1}, {"a/a2/deep", 1}}},
        {"unchecking a folder takes the place of the entries below it",
         {"a/a1"},
         {{"a", false}},
         {"a"},
         {{"a", 0}, {"a/a2", 0}}},
        {"check then uncheck gives the list back",
         {"b"},
         {{"b", true}, {"b", false}},
         {"b"},
         {{"b", 0}, {"b/b1", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The project is shared by all rows, so each starts from an empty list.
        project->setExcludePathList({});
        for (const QString& path : c.before)
            project->addPathToExcludePathList(root + QLatin1Char('/') + path);
        openAll();
        for (const auto& click : c.clicks)
            tree.setObjectValue(click.second, item(click.first));
        EXPECT_EQ(excluded(), c.after);
        for (const auto& state : c.states)
            EXPECT_EQ(ICloneFileTree::checkState(item(state.first)), state.second) << state.first;
        // What a fresh read derives from the list agrees with what the clicks left.
        QList<int> shown;
        for (const auto& state : c.states)
            shown << ICloneFileTree::checkState(item(state.first));
        // The second read discards the states left by the clicks; rows are then looked up again by
        // path and compared with the saved values.
        openAll();
        for (qsizetype i = 0; i < c.states.size(); ++i)
            EXPECT_EQ(ICloneFileTree::checkState(item(c.states[i].first)), shown[i]) << c.states[i].first << " read again";
    }
}

TEST_F(CloneFileTreeTest, AMixedBoxClickedGoesOffAndTheHeaderTogglesAll)
{
    project->addPathToExcludePathList(root + QStringLiteral("/a/a1"));
    openAll();
    QList<ICloneFileSystemItem*> changed;
    tree.setRowChangedListener([&changed](ICloneFileSystemItem* node) { changed << node; });
    ASSERT_EQ(ICloneFileTree::checkState(item("a")), -1);
    // A mixed box goes to 0, not to 1; only the next click, from 0, includes the folder. That
    // second click also clears the entry for a/a1 set at the start.
    tree.clickCheckBox(item("a"));
    EXPECT_EQ(ICloneFileTree::checkState(item("a")), 0);
    EXPECT_TRUE(changed.contains(item("a")));
    tree.clickCheckBox(item("a"));
    EXPECT_EQ(ICloneFileTree::checkState(item("a")), 1);

    // Everything is checked at this point, so the first toggle turns all rows off and the second
    // turns them on again.
    tree.toggleAllChecks();
    for (ICloneFileSystemItem* node : tree.rows())
        EXPECT_EQ(ICloneFileTree::checkState(node), 0) << node->path().toStdString();
    tree.toggleAllChecks();
    for (ICloneFileSystemItem* node : tree.rows())
        EXPECT_EQ(ICloneFileTree::checkState(node), 1) << node->path().toStdString();
    // Checking everything must leave no stale entries behind, since the list decides what is left
    // out.
    EXPECT_TRUE(project->excludePathList().isEmpty());
}

TEST_F(CloneFileTreeTest, HiddenListPatterns)
{
    const QStringList patterns = {QStringLiteral("/private/var/vm/*"), QStringLiteral("/.fseventsd"),
                                  QStringLiteral(".Trashes")};
    const struct {
        const char* path;
        bool hidden;
    } cases[] = {
        {"/private/var/vm/sleepimage", true}, {"/private/var/vm", true}, {"/private/var", false},
        {"/.fseventsd", true},                {"/x/.fseventsd", false},  {"/Volumes/.Trashes", true},
        {"/.Trashes", true},                  {"/Trashes", false},
    };
    EXPECT_FALSE(ICloneFileTree::isPathInList(QStringLiteral("/any"), {QString()})) << "an empty pattern matches nothing";
    for (const auto& c : cases)
        EXPECT_EQ(ICloneFileTree::isPathInList(QLatin1String(c.path), patterns), c.hidden) << c.path;
}

TEST_F(CloneFileTreeTest, ExpandedFoldersAndTheLastSelection)
{
    openAll();
    EXPECT_TRUE(tree.isPathInExpandedFoldersList(root + QStringLiteral("/a")));
    tree.outlineViewItemWillCollapse(item("a"));
    EXPECT_FALSE(tree.isPathInExpandedFoldersList(root + QStringLiteral("/a")));
    // Rows below a collapsed folder leave the row list, though the folder can be opened again.
    EXPECT_FALSE(tree.rows().contains(item("a/a1")));
    tree.outlineViewItemDidExpand(item("a"));
    // A new read keeps the open folders open.
    tree.reload();
    // Asked for its effect: the count makes the tree read the root level again after the reload.
    tree.numberOfChildrenOfItem(nullptr);
    // Nobody expanded this new row, so the attribute can only come from the remembered folders.
    EXPECT_TRUE(tree.childOfItem(0, nullptr)->hasAttr(ciaExpanded));
    // Row 1 is "b"; the project keeps the selection as a full path.
    tree.selectionDidChange(tree.childOfItem(1, nullptr));
    EXPECT_EQ(project->lastSelectedPath(), root + QStringLiteral("/b"));
    // The project or its source changed: the pane reads the tree again.
    EXPECT_TRUE(tree.needReloadFolderContent());
    // Asking answers once: the first call returns true and resets the request, so a second call
    // without a new change returns false.
    EXPECT_FALSE(tree.needReloadFolderContent());
    QString text;
    EXPECT_FALSE(tree.isEmptyContentAndString(&text, true));
    project->card()->remove(readyLoadContent);
    // With the content flag gone the tree is empty in both calls; the last argument only chooses
    // which message is given.
    EXPECT_TRUE(tree.isEmptyContentAndString(&text, true));
    EXPECT_EQ(text, QStringLiteral("Source not mounted or not available"));
    EXPECT_TRUE(tree.isEmptyContentAndString(&text, false));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Select Source and Destination volumes")));
}

} // namespace
