// The bundle's log packer, run as the program starts it at quit: the tar tool and the logs folder.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString packer() { return testsupport::bundlePath() + QStringLiteral("/Contents/Resources/qv3_logpacker"); }

// The permission bits of a file (07777 when it cannot be looked at).
unsigned fileMode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 07777u;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(LogPacker, ClosedFullLogsBecomeGzipArchivesAndNothingElseIsTouched)
{
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    ASSERT_FALSE(tar.isEmpty());
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    const QByteArray first = QByteArray("2026-12-01 10:00:00 Start log\n").repeated(200);
    ASSERT_TRUE(testsupport::writeFile(logs.filePath(QStringLiteral("log_2026-12-01_10-00-00.txt")), first));
    ASSERT_TRUE(testsupport::writeFile(logs.filePath(QStringLiteral("log_2026-12-02_10-00-00.txt")), "second\n"));
    // Already packed (it stays, and its text twin is not packed over it), the session log, and others.
    ASSERT_TRUE(testsupport::writeFile(logs.filePath(QStringLiteral("log_2026-11-30_10-00-00.tgz")), "old"));
    ASSERT_TRUE(testsupport::writeFile(logs.filePath(QStringLiteral("log_2026-11-30_10-00-00.txt")), "twin"));
    ASSERT_TRUE(testsupport::writeFile(logs.filePath(QStringLiteral("SessionLog.txt")), "session"));
    ASSERT_TRUE(testsupport::writeFile(logs.filePath(QStringLiteral("notes.txt")), "notes"));

    QByteArray output;
    // The usual umask, which lets every new file be read by all.
    const mode_t umask = ::umask(022);
    EXPECT_FALSE(testsupport::runTool(packer(), {tar, logs.path()}, &output)); // the twin is left: status 1
    ::umask(umask);
    EXPECT_EQ(entries(logs.path()),
              (QStringList{QStringLiteral("SessionLog.txt"), QStringLiteral("log_2026-11-30_10-00-00.tgz"),
                           QStringLiteral("log_2026-11-30_10-00-00.txt"), QStringLiteral("log_2026-12-01_10-00-00.tgz"),
                           QStringLiteral("log_2026-12-02_10-00-00.tgz"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(testsupport::readFile(logs.filePath(QStringLiteral("log_2026-11-30_10-00-00.tgz"))), "old");
    // Each archive holds its one log, byte for byte, and is gzip-compressed.
    QByteArray unpacked;
    ASSERT_TRUE(testsupport::runTool(tar, {QStringLiteral("-xzOf"), logs.filePath(QStringLiteral("log_2026-12-01_10-00-00.tgz"))},
                                     &unpacked));
    EXPECT_EQ(unpacked, first);
    EXPECT_LT(QFileInfo(logs.filePath(QStringLiteral("log_2026-12-01_10-00-00.tgz"))).size(), first.size());
    QByteArray listing;
    ASSERT_TRUE(testsupport::runTool(tar, {QStringLiteral("-tzf"), logs.filePath(QStringLiteral("log_2026-12-02_10-00-00.tgz"))},
                                     &listing));
    EXPECT_EQ(listing, "log_2026-12-02_10-00-00.txt\n");
    // A packed log is as private as the log, whatever the umask lets a new file be.
    for (const char* name : {"log_2026-12-01_10-00-00.tgz", "log_2026-12-02_10-00-00.tgz"})
        EXPECT_EQ(fileMode(logs.filePath(QLatin1String(name))), 0600u)
            << name;
}

TEST(LogPacker, AToolThatFailsLeavesEveryLogAsItWas)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    ASSERT_TRUE(testsupport::writeFile(logs.filePath(QStringLiteral("log_2026-12-01_10-00-00.txt")), "kept\n"));
    for (const QString& tool : {QStringLiteral("/bin/false"), logs.filePath(QStringLiteral("no-such-tar"))}) {
        SCOPED_TRACE(tool.toStdString());
        EXPECT_FALSE(testsupport::runTool(packer(), {tool, logs.path()}));
        EXPECT_EQ(entries(logs.path()), QStringList{QStringLiteral("log_2026-12-01_10-00-00.txt")});
        EXPECT_EQ(testsupport::readFile(logs.filePath(QStringLiteral("log_2026-12-01_10-00-00.txt"))), "kept\n");
    }
    // Wrong arguments: nothing done.
    EXPECT_FALSE(testsupport::runTool(packer(), {logs.path()}));
}
