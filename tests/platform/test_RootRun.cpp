// The rooted helper's write: what a run as root writes into a folder only root may write (a backup's
// info file) reaches exactly that file, given to the user, and a folder on the way that was swapped
// for a link refuses it instead of leading root elsewhere. Its pass: the descriptors a user's process
// hands a rooted tool are taken only as the kind each place needs and only as the user's own files.
#include "TestSupport.h"

#include "platform/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The helper's mkdir: the folder is made and given to the user in the one step, a folder there
// already is given over too, and nothing else in its place, nor a link on the way, lets root make
// or give anything.
TEST_F(RootRunWrite, AFolderIsMadeAndGivenToTheUserInOneStep)
{
    const auto makeAsRoot = [](const QString& path) {
        return platform::ProcessRunner::run(
            platform::ProcessRequest(rootRun(), {QStringLiteral("mkdir"), QString::number(kUser), QString::number(kGroup), path}),
            30000);
    };
    const auto ownerOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_uid : uid_t(-1);
    };
    const QString made = m_folder + QStringLiteral("/QV3ProcessTemporaryFolder");
    platform::RunResult run = makeAsRoot(made);
    ASSERT_TRUE(run.success()) << run.err.toStdString();
    EXPECT_EQ(ownerOf(made), kUser);
    // Root's own, as a run killed before it had it back left it: given over, and told so.
    ASSERT_EQ(::chown(QFile::encodeName(made).constData(), 0, 0), 0);
    run = makeAsRoot(made);
    ASSERT_TRUE(run.success()) << run.err.toStdString();
    EXPECT_FALSE(run.err.isEmpty());
    EXPECT_EQ(ownerOf(made), kUser);

    const QString target = m_dir.path() + QStringLiteral("/system");
    ASSERT_TRUE(QDir().mkpath(target));
    const QString file = m_folder + QStringLiteral("/file");
    ASSERT_TRUE(testsupport::writeFile(file, "a file"));
    const QString link = m_folder + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(target, link));
    for (const QString& path : {file, link, link + QStringLiteral("/below"), QStringLiteral("relative/folder")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(makeAsRoot(path).success());
    }
    EXPECT_TRUE(entriesOf(target).isEmpty());
    EXPECT_NE(ownerOf(target), kUser);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

namespace {

// A process of the user that holds open files until it is let go: the descriptors that sudo's user
// would hand the rooted helper.
class DescriptorHolder {
public:
    struct Open {
        QByteArray path;
        int flags;
    };
    // ids: real, effective and saved user id of the process.
    DescriptorHolder(const QList<Open>& files, uid_t real, uid_t effective, uid_t saved)
    {
        int ready[2] = {-1, -1};
        int hold[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            return;
        std::vector<QByteArray> paths;
        std::vector<int> flags;
        for (const Open& file : files) {
            paths.push_back(file.path);
            flags.push_back(file.flags);
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only what is safe after a fork of a threaded process.
            ::close(ready[0]);
            ::close(hold[1]);
            if (::setresgid(kGroup, kGroup, kGroup) != 0 || ::setresuid(real, effective, saved) != 0)
                ::_exit(1);
            for (size_t k = 0; k < paths.size(); ++k) {
                const int fd = ::open(paths[k].constData(), flags[k]);
                if (fd < 0 || ::write(ready[1], &fd, sizeof fd) != ssize_t(sizeof fd))
                    ::_exit(2);
            }
            ::close(ready[1]);
            char c = 0;
            (void)!::read(hold[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        for (qsizetype k = 0; k < files.size(); ++k) {
            int fd = -1;
            if (::read(ready[0], &fd, sizeof fd) != ssize_t(sizeof fd))
                break;
            m_fds << fd;
        }
        ::close(ready[0]);
    }
    ~DescriptorHolder()
    {
        if (m_hold >= 0)
            ::close(m_hold);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }
    // The numbers of the files in the process, in their order; fewer when one did not open.
    QList<int> fds() const { return m_fds; }

private:
    pid_t m_pid = -1;
    int m_hold = -1;
    QList<int> m_fds;
};

class RootRunPass : public RootRunWrite {};

} // namespace

// The first descriptor is the listing the tool writes (a FIFO), those after it the lists it reads
// (regular files open for reading only), all of them files of the user who ran sudo, held by a
// process of that user alone: anything else refuses the pass, and the tool, which would open each by
// its number with root's rights, never runs. A root's file open for reading in the listing's place
// is never written.
TEST_F(RootRunPass, EachDescriptorMustBeTheKindItsPlaceNeedsAndTheUsersOwn)
{
    const QByteArray dir = QFile::encodeName(m_dir.path());
    ASSERT_EQ(::chmod(dir.constData(), 0755), 0);
    const QByteArray rootsFile = dir + "/roots";
    const QByteArray usersFile = dir + "/users";
    const QByteArray usersList = dir + "/list";
    const QByteArray usersFifo = dir + "/listing";
    const QByteArray rootsFifo = dir + "/roots-listing";
    ASSERT_TRUE(testsupport::writeFile(QFile::decodeName(rootsFile), "root's own"));
    ASSERT_TRUE(testsupport::writeFile(QFile::decodeName(usersFile), "the user's own"));
    ASSERT_TRUE(testsupport::writeFile(QFile::decodeName(usersList), "the user's list"));
    ASSERT_EQ(::chmod(rootsFile.constData(), 0644), 0);
    // Another user may open the user's listing and list too.
    ASSERT_EQ(::chmod(usersList.constData(), 0644), 0);
    ASSERT_EQ(::mkfifo(usersFifo.constData(), 0666), 0);
    ASSERT_EQ(::mkfifo(rootsFifo.constData(), 0666), 0);
    for (const QByteArray& fifo : {usersFifo, rootsFifo})
        ASSERT_EQ(::chmod(fifo.constData(), 0666), 0);
    for (const QByteArray& path : {usersFile, usersList, usersFifo})
        ASSERT_EQ(::chown(path.constData(), kUser, kGroup), 0);
    // Our ends of the FIFOs, so that the user's process opens them for writing.
    const int usersFifoRead = ::open(usersFifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int rootsFifoRead = ::open(rootsFifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(usersFifoRead, 0);
    ASSERT_GE(rootsFifoRead, 0);

    const int write = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
    const int read = O_RDONLY | O_CLOEXEC;
    const struct {
        const char* name;
        QList<DescriptorHolder::Open> files;
        uid_t real, effective, saved;
        bool passes;
    } cases[] = {
        {"root's file to read in the listing's place", {{rootsFile, read}, {usersList, read}}, kUser, kUser, kUser, false},
        {"the user's file to read in the listing's place", {{usersFile, read}, {usersList, read}}, kUser, kUser, kUser, false},
        {"root's FIFO as the listing", {{rootsFifo, write}, {usersList, read}}, kUser, kUser, kUser, false},
        {"root's file as a list", {{usersFifo, write}, {rootsFile, read}}, kUser, kUser, kUser, false},
        {"a FIFO as a list", {{usersFifo, write}, {usersFifo, write}}, kUser, kUser, kUser, false},
        {"a process of the user's that runs with root's rights", {{usersFifo, write}, {usersList, read}}, kUser, 0, 0, false},
        {"another user's process", {{usersFifo, write}, {usersList, read}}, kUser + 1, kUser + 1, kUser + 1, false},
        {"the user's listing and list", {{usersFifo, write}, {usersList, read}}, kUser, kUser, kUser, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptorHolder holder(c.files, c.real, c.effective, c.saved);
        ASSERT_GT(holder.pid(), 0);
        ASSERT_EQ(holder.fds().size(), c.files.size());
        QStringList arguments{QStringLiteral("pass"), QString::number(holder.pid())};
        for (const int fd : holder.fds())
            arguments << QString::number(fd);
        // The tool copies the list into the listing, as root.
        arguments << QStringLiteral("--") << QStringLiteral("/usr/bin/cp") << QStringLiteral("/dev/fd/4")
                  << QStringLiteral("/dev/fd/3");
        platform::ProcessRequest request(rootRun(), arguments);
        request.setEnv(QStringLiteral("SUDO_UID"), QString::number(kUser));
        const platform::RunResult run = platform::ProcessRunner::run(request, 30000);
        EXPECT_EQ(run.success(), c.passes) << run.err.constData();
        if (!c.passes)
            EXPECT_EQ(run.result.exitCode, 126) << run.err.constData();
        char bytes[256] = {};
        const ssize_t got = ::read(usersFifoRead, bytes, sizeof bytes);
        EXPECT_EQ(got > 0 ? QByteArray(bytes, int(got)) : QByteArray(), c.passes ? QByteArray("the user's list") : QByteArray());
        EXPECT_EQ(testsupport::readFile(QFile::decodeName(rootsFile)), QByteArray("root's own"));
        EXPECT_EQ(testsupport::readFile(QFile::decodeName(usersFile)), QByteArray("the user's own"));
    }
    ::close(usersFifoRead);
    ::close(rootsFifoRead);
}
