/*
 * Checks the small file helpers: making unique files, asking for access, making and removing
 * folders, and reading a regular file up to a limit. Each test works in its own temporary folder,
 * and the reading test also uses a file in /proc. Besides the returned success, the tests check
 * what is left in the output arguments, since callers tell the kinds of failure apart by them.
 */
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
    // The prefix has 6 characters, so more than 12 in all means at least 7 were added to it.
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
    // Root may write whatever the mode bits say, so the read-only check holds only for other
    // users.
    if (!testsupport::isRoot()) {
        QFile::setPermissions(file, QFile::ReadOwner);
        EXPECT_FALSE(FileAccess::isWritable(file));
    }
}

TEST(FileAccess, FoldersAreMadeOnceAndRemovedOnlyWhenEmpty)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("m"));
    // Set to the opposite of what is expected, so the check below shows that makeFolder wrote it.
    bool exists = true;
    EXPECT_TRUE(FileAccess::makeFolder(folder, 0700, &exists));
    EXPECT_FALSE(exists);
    // A second call fails, and the flag tells a caller that the folder was already there rather
    // than that it could not be made.
    EXPECT_FALSE(FileAccess::makeFolder(folder, 0700, &exists));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(FileAccess::isPlainFolder(folder));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/x"), "x"));
    // The file inside keeps the folder from being removed; once it is gone the same call succeeds.
    EXPECT_FALSE(FileAccess::removeEmptyFolder(folder));
    QFile::remove(folder + QStringLiteral("/x"));
    EXPECT_TRUE(FileAccess::removeEmptyFolder(folder));

    // The link leads to a real folder, yet it is the link itself that is judged, so it does not
    // count as a plain folder.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("link"))));
    EXPECT_FALSE(FileAccess::isPlainFolder(dir.filePath(QStringLiteral("link"))));
}

// The size limit holds to the byte, also for a file whose recorded size says nothing of what it holds.
TEST(FileAccess, RegularFileReadsStopAtTheLimit)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f"));
    ASSERT_TRUE(testsupport::writeFile(file, QByteArray(100, 'x')));
    const struct {
        const char* name;
        QString path;
        qint64 limit;
        bool ok;
    } cases[] = {
        {"at the limit", file, 100, true},
        {"one byte over", file, 99, false},
        {"no limit to speak of", file, 1 << 20, true},
        // /proc files are regular but report a size of 0 while they hold more.
        {"larger than its recorded size", QStringLiteral("/proc/self/status"), 16, false},
        {"within the limit though recorded as empty", QStringLiteral("/proc/self/status"), 1 << 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand to show that a refused read leaves the caller's data alone instead of
        // handing over the part already read.
        QByteArray data = "untouched";
        QString error;
        EXPECT_EQ(FileAccess::readRegularFile(c.path, c.limit, &data, &error), c.ok) << error.toStdString();
        if (c.ok) {
            // This holds for both files: f has 100 bytes, and the refused case with a limit of 16
            // shows that the status file has more than that.
            EXPECT_GT(data.size(), 16);
            EXPECT_LE(data.size(), c.limit);
        } else {
            EXPECT_EQ(data, "untouched");
            EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
            // The message gives the limit as well as the path, for example "larger than 99 bytes"
            // for the file of 100.
            EXPECT_TRUE(error.contains(QStringLiteral("larger than %1 bytes").arg(c.limit))) << error.toStdString();
        }
    }
    // The loop compares only sizes for accepted reads; this compares the content, at a limit equal
    // to the file's size.
    QByteArray data;
    ASSERT_TRUE(FileAccess::readRegularFile(file, 100, &data));
    EXPECT_EQ(data, QByteArray(100, 'x'));
}

} // namespace
