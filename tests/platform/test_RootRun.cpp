// The rooted helper's write: what a run as root writes into a folder only root may write (a backup's
// info file) reaches exactly that file, given to the user, and a folder on the way that was swapped
// for a link refuses it instead of leading root elsewhere.
#include "TestSupport.h"

#include "platform/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kUser = 4242;
constexpr gid_t kGroup = 4343;

QString rootRun() { return testsupport::bundlePath() + QStringLiteral("/Contents/Resources/rootrun"); }

platform::RunResult writeAsRoot(const QString& path, const QByteArray& bytes)
{
    platform::ProcessRequest request(rootRun(), {QStringLiteral("write"), QString::number(kUser),
                                                 QString::number(kGroup), path});
    request.standardInput = bytes;
    return platform::ProcessRunner::run(request, 30000);
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class RootRunWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "the helper hands the file to another user: needs root";
        ASSERT_TRUE(QFileInfo(rootRun()).isExecutable()) << rootRun().toStdString();
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path() + QStringLiteral("/project/Backups");
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

} // namespace

TEST_F(RootRunWrite, TheBytesBecomeTheFileGivenToTheUserWithNothingLeftBeside)
{
    const QString file = m_folder + QStringLiteral("/info.plist");
    ASSERT_TRUE(testsupport::writeFile(file, "old"));
    // A link in the file's place is replaced, never followed.
    const QString elsewhere = m_dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(testsupport::writeFile(elsewhere, "untouched"));
    const QString linked = m_folder + QStringLiteral("/linked.plist");
    ASSERT_TRUE(QFile::link(elsewhere, linked));

    for (const QString& path : {file, linked}) {
        SCOPED_TRACE(path.toStdString());
        const platform::RunResult run = writeAsRoot(path, QByteArray("new\n\0bytes", 10));
        ASSERT_TRUE(run.success()) << run.err.toStdString();
        EXPECT_EQ(testsupport::readFile(path), QByteArray("new\n\0bytes", 10));
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, kUser);
        EXPECT_EQ(st.st_gid, kGroup);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
    }
    EXPECT_EQ(testsupport::readFile(elsewhere), QByteArray("untouched"));
    EXPECT_EQ(entriesOf(m_folder), (QStringList{QStringLiteral("info.plist"), QStringLiteral("linked.plist")}));
}

TEST_F(RootRunWrite, AFolderSwappedForALinkOnTheWayRefusesTheWrite)
{
    const QString target = m_dir.path() + QStringLiteral("/system");
    ASSERT_TRUE(QDir().mkpath(target));
    const struct {
        const char* name;
        QString swapped; // the folder that becomes a link to target
    } cases[] = {
        {"the file's own folder", m_folder},
        {"a folder above it", m_dir.path() + QStringLiteral("/project")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString aside = c.swapped + QStringLiteral(".aside");
        ASSERT_TRUE(QDir().rename(c.swapped, aside));
        ASSERT_TRUE(QFile::link(target, c.swapped));
        const platform::RunResult run = writeAsRoot(m_folder + QStringLiteral("/info.plist"), "planted");
        EXPECT_FALSE(run.success());
        EXPECT_TRUE(run.err.contains("cannot reach the file's folder")) << run.err.toStdString();
        EXPECT_TRUE(entriesOf(target).isEmpty()) << entriesOf(target).join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(QFile::remove(c.swapped));
        ASSERT_TRUE(QDir().rename(aside, c.swapped));
    }
    // A relative path, or one that climbs, is no path of the helper's.
    for (const QString& path : {QStringLiteral("relative/info.plist"), m_folder + QStringLiteral("/../x")})
        EXPECT_FALSE(writeAsRoot(path, "x").success()) << path.toStdString();
}
