#include "platform/OwnerHandover.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::OwnerHandover;

namespace {

uid_t ownerOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

} // namespace

TEST(OwnerHandover, HandsTheTreeOverWithoutFollowingLinks)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root";
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("Image.sparsebundle"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(testsupport::writeFile(tree + QStringLiteral("/crypt/file"), "x"));
    ASSERT_TRUE(testsupport::writeFile(tree + QStringLiteral("/info.plist"), "x"));
    ASSERT_TRUE(testsupport::writeFile(outside + QStringLiteral("/secret"), "x"));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret"), tree + QStringLiteral("/link-to-file")));
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/link-to-folder")));

    QString error;
    ASSERT_TRUE(OwnerHandover::handTree(tree, 4242, 4243, &error)) << error.toStdString();
    for (const char* name : {"", "/crypt", "/crypt/file", "/info.plist", "/link-to-file", "/link-to-folder"})
        EXPECT_EQ(ownerOf(tree + QString::fromUtf8(name)), 4242u) << name;
    EXPECT_EQ(ownerOf(outside), 0u);
    EXPECT_EQ(ownerOf(outside + QStringLiteral("/secret")), 0u);

    // A link given as the top is handed over itself, its target untouched.
    const QString topLink = dir.filePath(QStringLiteral("top"));
    ASSERT_TRUE(QFile::link(outside, topLink));
    ASSERT_TRUE(OwnerHandover::handTree(topLink, 4242, 4243, &error));
    EXPECT_EQ(ownerOf(topLink), 4242u);
    EXPECT_EQ(ownerOf(outside), 0u);
}
