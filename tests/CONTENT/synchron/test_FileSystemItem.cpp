// Nodes of a lazily listed folder tree, and their comparison with a counterpart tree by modification
// date while the comparison switch is on.
#include "TestSupport.h"

#include "FileSystemItem.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Opening with ReadWrite creates a missing file and leaves the content of an existing one alone.
// The time is set through the open file, as setFileTime needs; false when either step fails.
bool touch(const QString& path, const QDateTime& when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// The comparison switch is static, so it outlives a test's trees. TearDown turns it off even when
// an ASSERT ends a test early, and the next test starts without comparison.
class FileSystemItemTest : public testing::Test {
protected:
    void TearDown() override { FileSystemItem::setNeedFullAnalyze(false); }
};

TEST_F(FileSystemItemTest, ListsFoldersLazilyWithoutDotNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/b.txt"), "x"));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/.hidden"), "x"));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/a/inner.txt"), "x"));
    QDir().mkpath(root + QStringLiteral("/empty"));

    auto tree = FileSystemItem::rootItem(root);
    // The root answers its whole path as its relative path and an empty rootPath; the nodes below
    // build theirs from there, as in "a" and then "a/inner.txt".
    EXPECT_EQ(tree->relativePath(), root);
    EXPECT_EQ(tree->rootPath(), QString());
    // The three are a, b.txt and empty: .hidden is left out, and inner.txt counts under a. The
    // check for a file made later relies on the folder having been listed by now.
    ASSERT_EQ(tree->numberOfChildren(), 3);
    FileSystemItem* a = tree->childForPath(QStringLiteral("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rootPath(), QStringLiteral("a"));
    EXPECT_EQ(a->fullPath(), root + QStringLiteral("/a"));
    EXPECT_EQ(a->childAtIndex(0)->rootPath(), QStringLiteral("a/inner.txt"));
    EXPECT_EQ(a->childAtIndex(0)->description(),
              QStringLiteral("item: inner.txt (%1/a/inner.txt)").arg(root));
    EXPECT_FALSE(tree->childForPath(QStringLiteral(".hidden")));
    // An empty folder answers 0, while a plain file or a missing path answers -1, so a caller can
    // tell a folder without entries from something that has no list.
    EXPECT_EQ(tree->childForPath(QStringLiteral("empty"))->numberOfChildren(), 0);
    EXPECT_EQ(tree->childForPath(QStringLiteral("b.txt"))->numberOfChildren(), -1);
    EXPECT_EQ(FileSystemItem::rootItem(root + QStringLiteral("/missing"))->numberOfChildren(), -1);
    EXPECT_EQ(FileSystemItem::rootItem(QString())->fullPath(), QStringLiteral("/"));
    // Listed once: a file made later does not show.
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/c.txt"), "x"));
    EXPECT_EQ(tree->numberOfChildren(), 3);
    // The walk takes one name per level and ends at the very node the tree already holds, hence
    // the pointer comparison; an unknown name gives null.
    EXPECT_EQ(FileSystemItem::fileSystemItemForRootItemPath(tree.get(), {QStringLiteral("a"), QStringLiteral("inner.txt")}),
              a->childAtIndex(0));
    EXPECT_FALSE(FileSystemItem::fileSystemItemForRootItemPath(tree.get(), {QStringLiteral("x")}));
}

TEST_F(FileSystemItemTest, ComparesWithTheCounterpartOnlyWhenSwitchedOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The two dates lie 100,000,000 seconds apart, over three years, so coarse file system
    // timestamps cannot make them equal.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1600000000);
    const QDateTime newer = QDateTime::fromSecsSinceEpoch(1700000000);
    for (const char* side : {"/left", "/right"})
        QDir().mkpath(dir.path() + QLatin1String(side));
    ASSERT_TRUE(touch(dir.path() + QStringLiteral("/left/same"), old));
    ASSERT_TRUE(touch(dir.path() + QStringLiteral("/right/same"), old));
    ASSERT_TRUE(touch(dir.path() + QStringLiteral("/left/changed"), old));
    ASSERT_TRUE(touch(dir.path() + QStringLiteral("/right/changed"), newer));
    ASSERT_TRUE(touch(dir.path() + QStringLiteral("/left/only"), old));

    // With the switch off, all three files must answer 0, even the one without a counterpart.
    const struct {
        bool on;
        int same, changed, only;
    } cases[] = {
        {false, 0, 0, 0},
        {true, FileSystemItem::kSyncTypeSame, FileSystemItem::kSyncTypeDiffers, FileSystemItem::kSyncTypeNoCounterpart},
    };
    for (const auto& c : cases) {
        FileSystemItem::setNeedFullAnalyze(c.on);
        // Both trees are built anew each round, so no node from the other setting is reused. The
        // right one is declared first and so destroyed last, because the left one is given a plain
        // pointer to it.
        auto right = FileSystemItem::rootItem(dir.path() + QStringLiteral("/right"));
        auto left = FileSystemItem::rootItem(dir.path() + QStringLiteral("/left"));
        left->setSyncRootItem(right.get());
        EXPECT_EQ(left->childForPath(QStringLiteral("same"))->syncType(), c.same);
        EXPECT_EQ(left->childForPath(QStringLiteral("changed"))->syncType(), c.changed);
        EXPECT_EQ(left->childForPath(QStringLiteral("only"))->syncType(), c.only);
    }
    // A counterpart root compared as a whole: its nodes are not compared one by one.
    FileSystemItem::setNeedFullAnalyze(true);
    auto right = FileSystemItem::rootItem(dir.path() + QStringLiteral("/right"));
    // The flag goes on the counterpart's root, not on the tree that is asked.
    right->setSyncTypeByRoot(true);
    auto left = FileSystemItem::rootItem(dir.path() + QStringLiteral("/left"));
    left->setSyncRootItem(right.get());
    // With the switch on, this same file gave kSyncTypeNoCounterpart in the loop; the flag alone
    // brings it to 0.
    EXPECT_EQ(left->childForPath(QStringLiteral("only"))->syncType(), 0);
}

} // namespace
