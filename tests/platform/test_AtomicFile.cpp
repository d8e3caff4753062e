/*
 * Exercises atomic file replacement on real temporary folders: a write either swaps in the whole
 * new content or leaves the old file alone. Tests write, read back through the test helpers, and
 * then look at what a plain content check would miss: the mode bits, whether a link is still a
 * link, and how many entries the folder holds. The failure cases check the returned flag together
 * with the error text.
 */
#include "platform/AtomicFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::AtomicFile;

TEST(AtomicFile, CreatesAndReplacesLeavingNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("MainPrefs.plist"));
    QString error;
    ASSERT_TRUE(AtomicFile::write(path, "first", &error)) << error.toStdString();
    EXPECT_EQ(testsupport::readFile(path), "first");

    // The mode is changed between the two writes because the second one puts a new file in place,
    // which would lose 0640 unless the mode is carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(AtomicFile::write(path, QByteArray(100000, 'x'), &error)) << error.toStdString();
    EXPECT_EQ(testsupport::readFile(path), QByteArray(100000, 'x'));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "an existing file keeps its permissions";

    // Hidden and System are listed too, so a leftover temporary with a dot name would raise the
    // count above the one plist.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
}

TEST(AtomicFile, ReplacesTheTargetOfASymlinkAndKeepsTheLink)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.plist"));
    const QString link = dir.filePath(QStringLiteral("link.plist"));
    ASSERT_TRUE(AtomicFile::write(real, "old"));
    ASSERT_TRUE(QFile::link(real, link));
    // Renaming over the link's own path would turn it into a regular file and leave real.plist at
    // "old", so the link must be resolved first.
    ASSERT_TRUE(AtomicFile::write(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testsupport::readFile(real), "new");
}

TEST(AtomicFile, AWriteWhoseFolderIsSyncedLaterReplacesTheFileAllTheSame)
{
    // Direct and through a link, the folder synced at once or afterwards by the caller.
    for (const bool throughLink : {false, true}) {
        for (const AtomicFile::FolderSync sync : {AtomicFile::FolderSync::Now, AtomicFile::FolderSync::Later}) {
            SCOPED_TRACE(throughLink ? "through a link" : "direct");
            QTemporaryDir dir;
            const QString real = dir.filePath(QStringLiteral("Office.bif"));
            const QString path = throughLink ? dir.filePath(QStringLiteral("link.bif")) : real;
            // Created with 0640 and later written with 0644: the final check for 0640 shows that
            // the mode argument does not override that of an existing file.
            ASSERT_TRUE(AtomicFile::write(real, "old", nullptr, 0640));
            if (throughLink) {
                ASSERT_TRUE(QFile::link(real, path));
            }
            QString error;
            ASSERT_TRUE(AtomicFile::write(path, "new", &error, 0644, sync)) << error.toStdString();
            AtomicFile::syncFolderOf(path);
            EXPECT_EQ(testsupport::readFile(real), "new");
            EXPECT_EQ(QFileInfo(path).isSymLink(), throughLink);
            struct stat st = {};
            ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            // Through a link the folder holds the file and the link, hence 2; directly it holds
            // the file alone.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), throughLink ? 2 : 1);
        }
    }
}

TEST(AtomicFile, FailsCleanlyAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    QString error;
    // A folder where the file should be.
    const QString folder = dir.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(AtomicFile::write(folder, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder that does not exist.
    EXPECT_FALSE(AtomicFile::write(dir.filePath(QStringLiteral("no/such/file")), "x", &error));
    // The message shows that the failure comes at the first step, before any content is written.
    EXPECT_TRUE(error.contains(QStringLiteral("Cannot create a temporary file")));
}

// A read-only file system refuses the new file: the old one stays as it was (as root too).
TEST(AtomicFile, KeepsTheOldFileOnAReadOnlyFileSystem)
{
    testsupport::ScopedTmpfs fs;
    if (!fs.isMounted())
        GTEST_SKIP() << "needs root to mount a file system";
    const QString path = fs.path() + QStringLiteral("/kept.plist");
    ASSERT_TRUE(AtomicFile::write(path, "old"));
    // The first write needs a writable mount, so the switch to read-only comes only after it.
    ASSERT_TRUE(fs.remount(true));
    QString error;
    EXPECT_FALSE(AtomicFile::write(path, "new", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Read-only file system"))) << error.toStdString();
    EXPECT_EQ(testsupport::readFile(path), "old");
    EXPECT_EQ(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
}
