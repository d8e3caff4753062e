/*
 * Checks the folder measuring helpers against real files in temporary directories. A fixture
 * builds a tree with a hidden file, a hard link and symlinks, and takes the sizes of its folder
 * entries from lstat, because they differ between file systems. Byte totals are compared exactly,
 * disk usage in kilobytes worked out from allocated blocks. The other tests cover folders that
 * can't be opened, number parsing, and the counter that the walk callback advances.
 */
#include "IFolderUtil.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat so that a symlink is measured itself and not its target. A failure is reported with
// EXPECT, because ASSERT can't return from a function that gives a value; the caller then goes on
// with a zeroed structure.
struct stat lstatOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

quint64 entrySize(const QString& path) { return quint64(lstatOf(path).st_size); }

// A small tree with everything a walk meets:
//   a.bin (1000), .hidden (7), empty/, sub/b.bin (2500), sub/deeper/c.bin (300),
//   sub/hard (hard link to a.bin), link (symlink to a.bin), dirlink (symlink to sub),
//   sub/deeper/up (symlink to the root: would loop if followed)
class IFolderUtilTree : public ::testing::Test {
protected:
    // ASSERT ends the set-up at the first failure, and gtest then skips the test body, so no test
    // measures a half-built tree.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        root = m_tmp.path() + QStringLiteral("/tree");
        ASSERT_TRUE(testsupport::writeFile(root + "/a.bin", QByteArray(1000, 'a')));
        ASSERT_TRUE(testsupport::writeFile(root + "/.hidden", QByteArray(7, 'h')));
        ASSERT_TRUE(QDir().mkpath(root + "/empty"));
        ASSERT_TRUE(testsupport::writeFile(root + "/sub/b.bin", QByteArray(2500, 'b')));
        ASSERT_TRUE(testsupport::writeFile(root + "/sub/deeper/c.bin", QByteArray(300, 'c')));
        // Gives the inode of a.bin a second name. The folder sub has to exist by now, which
        // writing b.bin has seen to.
        ASSERT_EQ(::link(QFile::encodeName(root + "/a.bin").constData(),
                         QFile::encodeName(root + "/sub/hard").constData()), 0);
        ASSERT_TRUE(QFile::link(root + "/a.bin", root + "/link"));
        ASSERT_TRUE(QFile::link(root + "/sub", root + "/dirlink"));
        ASSERT_TRUE(QFile::link(root, root + "/sub/deeper/up"));
        // One count for each inode: 1000 + 7 + 2500 + 300 = 3807. The hard link adds nothing and
        // the symlinks are left out.
        fileBytes = 1000 + 7 + 2500 + 300;
        // The entry of the root itself is left out, as getFolderSize counts the folders below the
        // one it is given.
        folderEntryBytes = entrySize(root + "/empty") + entrySize(root + "/sub") + entrySize(root + "/sub/deeper");
    }

    QString root;
    quint64 fileBytes = 0;
    quint64 folderEntryBytes = 0;

    QTemporaryDir m_tmp;
};

TEST_F(IFolderUtilTree, GetFolderSizeCountsFilesAndFolderEntriesOnce)
{
    const quint64 expected = fileBytes + folderEntryBytes;
    EXPECT_EQ(IFolderUtil::getFolderSize(root), expected);
    // Nothing carries over from one call to the next.
    EXPECT_EQ(IFolderUtil::getFolderSize(root), expected);
    // Seen from sub, the hard link is the first name met for its inode, so its 1000 bytes count
    // here although a.bin lies outside: 3800 bytes plus the entry of deeper.
    EXPECT_EQ(IFolderUtil::getFolderSize(root + "/sub"), 2500 + 300 + 1000 + entrySize(root + "/sub/deeper"));
    EXPECT_EQ(IFolderUtil::getFolderSize(root), expected);
}

TEST_F(IFolderUtilTree, FolderSizeCountsRegularFilesOnce)
{
    EXPECT_EQ(IFolderUtil::folderSize(root), fileBytes);
    EXPECT_EQ(IFolderUtil::folderSize(root), fileBytes);
    // Folder entries don't count in folderSize, and a missing folder gives 0 just like an empty
    // one.
    EXPECT_EQ(IFolderUtil::folderSize(root + "/empty"), 0u);
    EXPECT_EQ(IFolderUtil::folderSize(root + "/missing"), 0u);
}

TEST_F(IFolderUtilTree, TheFolderGivenMayBeALink)
{
    // Only links below the folder are left alone; the folder named may be reached through one.
    EXPECT_EQ(IFolderUtil::getFolderSize(root + "/dirlink"), IFolderUtil::getFolderSize(root + "/sub"));
}

TEST_F(IFolderUtilTree, UnreadableFolderCountsItsEntryOnly)
{
    if (testsupport::isRoot())
        GTEST_SKIP() << "root reads every folder";
    const QString locked = root + "/locked";
    ASSERT_TRUE(testsupport::writeFile(locked + "/secret.bin", QByteArray(5000, 's')));
    // Measured after secret.bin is written, since adding a file can change the size of a
    // directory's own entry.
    const quint64 lockedEntry = entrySize(locked);
    // Mode 0 stops the walk from listing the folder, while its size can still be read through the
    // parent: the entry counts, the 5000 bytes inside don't. The mode is put back at the end so
    // that the folder can be emptied and removed.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    const quint64 expected = fileBytes + folderEntryBytes + lockedEntry;
    EXPECT_EQ(IFolderUtil::getFolderSize(root), expected);
    EXPECT_EQ(IFolderUtil::getFolderSize(root), expected);
    EXPECT_EQ(IFolderUtil::folderSize(root), fileBytes);
    // Asked for directly, the locked folder gives 0, since its own entry isn't part of its total
    // and its contents can't be listed.
    EXPECT_EQ(IFolderUtil::getFolderSize(locked), 0u);
    // du fails on the locked folder: the answer is the walk's, in kilobytes rounded up.
    EXPECT_EQ(IFolderUtil::getSizeOnDisk(root), (expected + 1023) / 1024);
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

TEST(IFolderUtil, OneFileOfAThousandBytesGivesAThousandEachTime)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(testsupport::writeFile(tmp.path() + "/one", QByteArray(1000, 'x')));
    EXPECT_EQ(IFolderUtil::getFolderSize(tmp.path()), 1000u);
    EXPECT_EQ(IFolderUtil::getFolderSize(tmp.path()), 1000u);
}

TEST(IFolderUtil, FolderThatCannotBeOpenedGivesZeroAndChangesNothing)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(testsupport::writeFile(tmp.path() + "/one", QByteArray(1000, 'x')));
    // Three ways to fail: nothing at the path, a plain file where a folder is expected, and a null
    // string.
    const QString cannotOpen[] = {tmp.path() + "/missing", tmp.path() + "/one", QString()};
    for (const QString& path : cannotOpen) {
        EXPECT_EQ(IFolderUtil::getFolderSize(path), 0u) << path.toStdString();
        EXPECT_EQ(IFolderUtil::folderSize(path), 0u) << path.toStdString();
        // A good folder is measured after each failure, to show that the failed call doesn't alter
        // the next answer.
        EXPECT_EQ(IFolderUtil::getFolderSize(tmp.path()), 1000u);
    }
    if (!testsupport::isRoot()) {
        const QString locked = tmp.path() + "/locked";
        ASSERT_TRUE(QDir().mkpath(locked));
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
        EXPECT_EQ(IFolderUtil::getFolderSize(locked), 0u);
        ::chmod(QFile::encodeName(locked).constData(), 0700);
    }
}

// What du -sk answers: allocated 512-byte blocks, hard-linked files once, in kilobytes rounded up.
quint64 allocatedKilobytes(const QStringList& paths)
{
    quint64 blocks = 0;
    // There is no check for hard links here, so the caller must name each inode once.
    for (const QString& path : paths)
        blocks += quint64(lstatOf(path).st_blocks);
    // st_blocks counts units of 512 bytes. One block gives (512 + 1023) / 1024 = 1, eight blocks
    // give (4096 + 1023) / 1024 = 4.
    return (blocks * 512 + 1023) / 1024;
}

TEST_F(IFolderUtilTree, GetSizeOnDiskAsDuCountsIt)
{
    // sub/hard is missing on purpose, as a.bin already stands for that inode. Unlike in the byte
    // walk, the root and the symlinks belong in the list, because du counts their own blocks.
    const quint64 expected = allocatedKilobytes({root, root + "/a.bin", root + "/.hidden", root + "/empty",
                                                 root + "/sub", root + "/sub/b.bin", root + "/sub/deeper",
                                                 root + "/sub/deeper/c.bin", root + "/link", root + "/dirlink",
                                                 root + "/sub/deeper/up"});
    if (expected == 0)
        GTEST_SKIP() << "this file system allocates no blocks for the tree";
    EXPECT_EQ(IFolderUtil::getSizeOnDisk(root), expected);
    EXPECT_EQ(IFolderUtil::getSizeOnDisk(root), expected);
}

TEST(IFolderUtil, GetSizeOnDiskTakesAPathThatLooksLikeAnOption)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(testsupport::writeFile(tmp.path() + "/--help/f", QByteArray(100, 'f')));
    const quint64 expected = allocatedKilobytes({tmp.path() + "/--help", tmp.path() + "/--help/f"});
    if (expected == 0)
        GTEST_SKIP() << "this file system allocates no blocks for the folder";
    // Only a relative path can begin with dashes, so the test moves into the temporary directory.
    // It moves back before tmp is deleted, or later tests would run in a directory that is gone.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    const quint64 got = IFolderUtil::getSizeOnDisk(QStringLiteral("--help"));
    QDir::setCurrent(saved);
    EXPECT_EQ(got, expected);
}

TEST(IFolderUtil, GetSizeOnDiskFallsBackToTheWalkInKilobytes)
{
    QTemporaryDir tmp;
    // du fails on a missing folder; the walk finds nothing either.
    EXPECT_EQ(IFolderUtil::getSizeOnDisk(tmp.path() + "/missing"), 0u);
}

TEST(IFolderUtil, ParseIntFromData)
{
    struct Row { QByteArray data; quint32 expected; };
    // The bytes are read with the highest first, and a short array isn't filled up on the right:
    // 0a gives 10, not 0x0a000000.
    const Row rows[] = {
        {QByteArray(), 0},
        {QByteArray::fromHex("0a"), 0x0a},
        {QByteArray::fromHex("01020304"), 0x01020304},
        {QByteArray::fromHex("0102030405"), 0x01020304}, // the text form breaks after four bytes
        {QByteArray::fromHex("ffffffff"), 0xffffffff},
        {QByteArray::fromHex("000000ff"), 0xff},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IFolderUtil::parseIntFromData(row.data), row.expected) << row.data.toHex().constData();
}

TEST(IFolderUtil, CountAndWalkCallback)
{
    IFolderUtil& util = IFolderUtil::shared();
    EXPECT_EQ(&util, &IFolderUtil::shared());
    // The counter belongs to the shared instance and other callers may have moved it, so the test
    // compares differences and not absolute values.
    const double before = util.count();
    util.incCount();
    EXPECT_EQ(util.count(), before + 1);

    QTemporaryDir tmp;
    ASSERT_TRUE(testsupport::writeFile(tmp.path() + "/sub/f", "x"));
    ASSERT_TRUE(testsupport::writeFile(tmp.path() + "/g", "y"));
    const double start = util.count();
    // nftw calls func once for each entry and stops at the first result other than 0, so func has
    // to return 0 for the walk to finish. FTW_PHYS keeps it from following symlinks.
    ASSERT_EQ(::nftw(QFile::encodeName(tmp.path()).constData(), func, 8, FTW_PHYS), 0);
    EXPECT_EQ(util.count(), start + 4); // the root, sub, sub/f, g
}

TEST(IFolderUtil, PrintTreeAndFolderSizeDUDoNothing)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(testsupport::writeFile(tmp.path() + "/one", QByteArray(1000, 'x')));
    IFolderUtil::printTree(tmp.path());
    // The folder holds 1000 bytes, so this 0 can't be taken for the true size of an empty folder.
    EXPECT_EQ(IFolderUtil::folderSizeDU(tmp.path()), 0u);
}

} // namespace
