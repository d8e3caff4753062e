#include "platform/PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::PrivateTemp;

TEST(PrivateTemp, FilesAndFoldersLiveInOnePrivateFolder)
{
    const QString root = PrivateTemp::root();
    ASSERT_FALSE(root.isEmpty());
    struct stat st = {};
    ASSERT_EQ(::lstat(QFile::encodeName(root).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    QString a, b;
    const int fa = PrivateTemp::makeFile(QStringLiteral("out."), QStringLiteral(".txt"), &a);
    const int fb = PrivateTemp::makeFile(QStringLiteral("out."), QStringLiteral(".txt"), &b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), root);
    EXPECT_TRUE(a.endsWith(QStringLiteral(".txt")));
    EXPECT_NE(::fcntl(fa, F_GETFD) & FD_CLOEXEC, 0) << "children must not inherit it";
    ::close(fa);
    ::close(fb);

    const QString folder = PrivateTemp::makeFolder(QStringLiteral("work."));
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A file inside a given folder.
    QString inner;
    const int fi = PrivateTemp::makeFile(QStringLiteral("x"), QString(), &inner, nullptr, folder);
    ASSERT_GE(fi, 0);
    ::close(fi);
    EXPECT_EQ(QFileInfo(inner).absolutePath(), folder);

    PrivateTemp::removeAll();
    EXPECT_FALSE(QFileInfo::exists(root));
    const QString again = PrivateTemp::root();
    EXPECT_FALSE(again.isEmpty());
    EXPECT_NE(again, root) << "a new unpredictable folder";
}

TEST(PrivateTemp, ReportsAFolderThatCannotHoldFiles)
{
    QString error, path;
    EXPECT_EQ(PrivateTemp::makeFile(QStringLiteral("x"), QString(), &path, &error,
                                    QStringLiteral("/nonexistent/folder")),
              -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(PrivateTemp::makeFolder(QStringLiteral("x"), &error, QStringLiteral("/nonexistent/folder")).isEmpty());
}

// Removing the private folder never deletes what a file system mounted inside it holds.
TEST(PrivateTemp, RemovalStaysOnItsOwnFileSystem)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root to mount a file system";
    PrivateTemp::removeAll();
    const QString root = PrivateTemp::root();
    const QString mountPoint = PrivateTemp::makeFolder(QStringLiteral("mnt."));
    ASSERT_FALSE(mountPoint.isEmpty());
    testsupport::ScopedTmpfs precious;
    ASSERT_TRUE(precious.isMounted());
    ASSERT_TRUE(testsupport::writeFile(precious.path() + QStringLiteral("/keep.txt"), "data"));
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("mount"), {QStringLiteral("--bind"), precious.path(), mountPoint}));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/scratch.txt"), "x"));

    PrivateTemp::removeAll();
    EXPECT_TRUE(QFileInfo::exists(precious.path() + QStringLiteral("/keep.txt")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/scratch.txt")));
    testsupport::runTool(QStringLiteral("umount"), {mountPoint});
    QDir(root).removeRecursively(); // only empty folders are left now
}
