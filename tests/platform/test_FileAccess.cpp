#include "platform/FileAccess.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::FileAccess;

namespace {

TEST(FileAccess, UniqueFilesGetRandomNamesAndAreNew)
{
    QTemporaryDir dir;
    QString a, b;
    ASSERT_TRUE(FileAccess::createUniqueEmptyFile(dir.path(), QStringLiteral("Probe_"), &a));
    ASSERT_TRUE(FileAccess::createUniqueEmptyFile(dir.path(), QStringLiteral("Probe_"), &b));
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QLatin1String("Probe_")));
    EXPECT_GT(QFileInfo(a).fileName().size(), 12);
    EXPECT_EQ(QFileInfo(a).size(), 0);
    EXPECT_TRUE(FileAccess::removeFile(a));
    EXPECT_TRUE(FileAccess::removeFile(a)); // gone counts as removed
    EXPECT_FALSE(QFileInfo::exists(a));
}

TEST(FileAccess, NoFileInAMissingFolder)
{
    QTemporaryDir dir;
    QString path, error;
    EXPECT_FALSE(FileAccess::createUniqueEmptyFile(dir.filePath(QStringLiteral("missing")), QStringLiteral("P"), &path, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(FileAccess, AccessFollowsTheModeBits)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f"));
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    EXPECT_TRUE(FileAccess::isReadable(file));
    EXPECT_TRUE(FileAccess::isWritable(file));
    EXPECT_FALSE(FileAccess::isReadable(dir.filePath(QStringLiteral("missing"))));
    if (!testsupport::isRoot()) {
        QFile::setPermissions(file, QFile::ReadOwner);
        EXPECT_FALSE(FileAccess::isWritable(file));
    }
}

TEST(FileAccess, FoldersAreMadeOnceAndRemovedOnlyWhenEmpty)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("m"));
    bool exists = true;
    EXPECT_TRUE(FileAccess::makeFolder(folder, 0700, &exists));
    EXPECT_FALSE(exists);
    EXPECT_FALSE(FileAccess::makeFolder(folder, 0700, &exists));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(FileAccess::isPlainFolder(folder));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/x"), "x"));
    EXPECT_FALSE(FileAccess::removeEmptyFolder(folder));
    QFile::remove(folder + QStringLiteral("/x"));
    EXPECT_TRUE(FileAccess::removeEmptyFolder(folder));

    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("link"))));
    EXPECT_FALSE(FileAccess::isPlainFolder(dir.filePath(QStringLiteral("link"))));
}

} // namespace
