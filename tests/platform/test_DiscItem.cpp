/*
 * Tests the tree of files and folders from which a disc is put together. Nodes come from factory
 * functions that give null for anything unusable, and a folder read from disk accepts children
 * only after makeVirtual() has turned its entries into nodes. Adding a child moves it from its
 * former parent, which keeps the tree free of duplicates and cycles.
 */
#include "DiscItem.h"
#include "DiscTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::DiscItem;

namespace {

QStringList namesOf(const DiscItem::Ptr& folder)
{
    QStringList names;
    for (const DiscItem::Ptr& child : folder->children())
        names << child->baseName();
    return names;
}

} // namespace

TEST(DiscItem, MakesNodesOnlyFromWhatExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("a.tar")), "abc"));
    EXPECT_TRUE(DiscItem::fileWithPath(dir.filePath(QStringLiteral("a.tar"))));
    EXPECT_FALSE(DiscItem::fileWithPath(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(DiscItem::fileWithPath(QStringLiteral("relative/a.tar")));
    EXPECT_FALSE(DiscItem::fileWithPath(dir.path())) << "a folder is not a file";
    EXPECT_FALSE(DiscItem::folderWithPath(dir.filePath(QStringLiteral("a.tar"))));
    // Neither a slash nor ".." can be the name of a single folder on the disc.
    EXPECT_FALSE(DiscItem::virtualFolderWithName(QStringLiteral("a/b")));
    EXPECT_FALSE(DiscItem::virtualFolderWithName(QStringLiteral("..")));

    // The trailing slash must not leave the folder with an empty name.
    const DiscItem::Ptr folder = DiscItem::folderWithPath(dir.path() + QStringLiteral("/"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->baseName(), QFileInfo(dir.path()).fileName());
    EXPECT_FALSE(folder->isVirtual());
    EXPECT_FALSE(folder->addChild(DiscItem::fileWithPath(dir.filePath(QStringLiteral("a.tar")))))
        << "a real folder is taken as it is on disk";
}

TEST(DiscItem, AMadeVirtualFolderHoldsItsEntriesByName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("b.tar")), "b"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("a.bif")), "a"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral(".hidden")), "h"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("sub/c.tar")), "c"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("b.tar")), dir.filePath(QStringLiteral("link.tar"))));

    const DiscItem::Ptr folder = DiscItem::folderWithPath(dir.path());
    ASSERT_TRUE(folder->makeVirtual());
    EXPECT_TRUE(folder->isVirtual());
    // Entries come sorted by name, and hidden files are included so that nothing is missing from
    // the disc.
    EXPECT_EQ(namesOf(folder), (QStringList{QStringLiteral(".hidden"), QStringLiteral("a.bif"), QStringLiteral("b.tar"),
                                            QStringLiteral("link.tar"), QStringLiteral("sub")}));
    const DiscItem::Ptr sub = folder->childNamed(QStringLiteral("sub"));
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->isFolder());
    // Only the top level was made virtual. The subfolder is still a real one, so it lists no
    // children although c.tar lies in it.
    EXPECT_FALSE(sub->isVirtual());
    EXPECT_TRUE(sub->children().isEmpty());
    EXPECT_EQ(sub->parent(), folder);
    // A link is taken as the file it points at.
    EXPECT_EQ(folder->childNamed(QStringLiteral("link.tar"))->fileSize(), 1);
}

TEST(DiscItem, AChildHasOneParent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("f")), "f"));
    const DiscItem::Ptr a = DiscItem::virtualFolderWithName(QStringLiteral("a"));
    const DiscItem::Ptr b = DiscItem::virtualFolderWithName(QStringLiteral("b"));
    const DiscItem::Ptr file = DiscItem::fileWithPath(dir.filePath(QStringLiteral("f")));
    ASSERT_TRUE(a->addChild(file));
    // Adding to b takes the file out of a, which is why a is empty afterwards.
    ASSERT_TRUE(b->addChild(file));
    EXPECT_TRUE(a->isEmpty());
    EXPECT_EQ(b->count(), 1);
    EXPECT_EQ(file->parent(), b);
    // With b inside a, adding a to b would close a loop that no walk over the tree could leave.
    ASSERT_TRUE(a->addChild(b));
    EXPECT_FALSE(b->addChild(a)) << "a folder cannot hold its own ancestor";
    EXPECT_FALSE(a->addChild(a));
    EXPECT_TRUE(b->removeChild(file));
    EXPECT_FALSE(file->parent());
    // The second removal fails because the file is no longer a child of b.
    EXPECT_FALSE(b->removeChild(file));
}

TEST(DiscItem, SizesOnTheDiscAreWholeSectors)
{
    QTemporaryDir dir;
    struct Case {
        qint64 bytes;
        qint64 onDisc;
    };
    // Sizes are rounded up to sectors of 2048 bytes: 2049 needs two, so 4096, and 10000 needs
    // five, so 10240. An empty file takes none.
    const QList<Case> cases = {{0, 0}, {1, 2048}, {2048, 2048}, {2049, 4096}, {10000, 10240}};
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("f%1").arg(c.bytes));
        ASSERT_TRUE(disctest::writeSizedFile(path, c.bytes));
        const DiscItem::Ptr file = DiscItem::fileWithPath(path);
        EXPECT_EQ(file->fileSize(), c.bytes);
        EXPECT_EQ(file->sizeOnDisc(), c.onDisc) << c.bytes;
    }
    // The node is made while the file exists and asked after it is gone. The size is therefore
    // looked up at the time of the call, and -1 tells a lost file from an empty one.
    const DiscItem::Ptr gone = DiscItem::fileWithPath(dir.filePath(QStringLiteral("f1")));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("f1"))));
    EXPECT_EQ(gone->sizeOnDisc(), -1);
}
