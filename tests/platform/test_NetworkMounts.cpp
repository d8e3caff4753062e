#include "platform/NetworkMounts/NetworkMounts.h"
#include "platform/NetworkMounts/SftpMounter.h"

#include "platform/MountTable.h"
#include "platform/UserAccount.h"

#include "SshTestServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace platform;

namespace {

// A mount root of the test's own.
class NetworkMountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("mounts"));
        qputenv("MV_MOUNT_ROOT", QFile::encodeName(m_root));
    }
    void TearDown() override { qunsetenv("MV_MOUNT_ROOT"); }

    QStringList foldersInRoot() const { return QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    QTemporaryDir m_dir;
    QString m_root;
};

TEST_F(NetworkMountsTest, MountRootComesFromTheEnvironmentElseMediaLogin)
{
    EXPECT_EQ(NetworkMounts::mountRoot(), m_root);
    qunsetenv("MV_MOUNT_ROOT");
    EXPECT_EQ(NetworkMounts::mountRoot(), QStringLiteral("/media/") + UserAccount::realLoginName());
}

struct RefusalCase {
    const char* url;
    int errorCode;
    const char* host;
    const char* path;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.url; }

class NetworkMountsRefusal : public NetworkMountsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NetworkMountsRefusal, FailsCleanlyWithoutAFolderOrATool)
{
    const RefusalCase& c = GetParam();
    const ShareMountResult result = NetworkMounts::mountShare(QString::fromUtf8(c.url));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorCode, c.errorCode);
    EXPECT_EQ(result.host, QString::fromUtf8(c.host));
    EXPECT_EQ(result.path, QString::fromUtf8(c.path));
    EXPECT_FALSE(result.errorText.isEmpty());
    EXPECT_TRUE(result.mountPoint.isEmpty());
    EXPECT_TRUE(foldersInRoot().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Urls, NetworkMountsRefusal,
                         ::testing::Values(RefusalCase{"afp://mac.local/TimeMachine", EOPNOTSUPP, "mac.local", "/TimeMachine"},
                                           RefusalCase{"webdav://host/dav", EPROTONOSUPPORT, "host", "/dav"},
                                           RefusalCase{"smb://server/a,b", EINVAL, "server", "/a,b"},
                                           RefusalCase{"sftp://-oProxyCommand=x@host/", EINVAL, "host", "/"},
                                           RefusalCase{"smb://server/", EINVAL, "server", "/"}));

TEST_F(NetworkMountsTest, AFailedToolLeavesNoFolderBehind)
{
    // Nothing listens on port 1: mount.cifs fails (or cannot start, or is refused as non-root).
    const ShareMountResult result = NetworkMounts::mountShare(QStringLiteral("smb://127.0.0.1:1/share"), 60000);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.errorCode, 0);
    EXPECT_TRUE(foldersInRoot().isEmpty());
}

TEST(NetworkMountsNames, FolderNameComesFromTheShareElseTheHost)
{
    const struct {
        const char* url;
        const char* name;
    } cases[] = {{"smb://nas/Backups/Mac", "Mac"}, {"sftp://host", "host"}, {"nfs://filer/..hidden", "hidden"},
                 {"nfs://filer/...", "share"}};
    for (const auto& c : cases) {
        const auto address = ShareAddress::parse(QString::fromUtf8(c.url));
        ASSERT_TRUE(address.has_value()) << c.url;
        EXPECT_EQ(NetworkMounts::folderNameForShare(*address), QString::fromUtf8(c.name)) << c.url;
    }
}

struct UrlCase {
    const char* fsType;
    const char* source;
    const char* superOptions;
    const char* url;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.fsType << ' ' << c.source; }

class NetworkMountsURL : public ::testing::TestWithParam<UrlCase> {};

TEST_P(NetworkMountsURL, OfAMountTableEntry)
{
    MountInfo mount;
    mount.fsType = QString::fromUtf8(GetParam().fsType);
    mount.source = QString::fromUtf8(GetParam().source);
    mount.superOptions = QString::fromUtf8(GetParam().superOptions);
    EXPECT_EQ(NetworkMounts::urlForMount(mount), QString::fromUtf8(GetParam().url));
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, NetworkMountsURL,
    ::testing::Values(UrlCase{"cifs", "//nas.local/Backups", "rw,vers=3.1.1,username=anna,uid=1000,port=445", "smb://anna@nas.local/Backups"},
                      UrlCase{"cifs", "//nas/Data", "rw,domain=WORK,username=anna,port=1445", "smb://WORK;anna@nas:1445/Data"},
                      UrlCase{"nfs4", "filer:/export/home", "rw,vers=4.2", "nfs://filer/export/home"},
                      UrlCase{"nfs", "[fd00::5]:/export", "rw", "nfs://[fd00::5]/export"},
                      UrlCase{"fuse.sshfs", "bob@host:/srv/data", "rw,user_id=0", "sftp://bob@host/srv/data"},
                      UrlCase{"fuse.sshfs", "host:relative", "rw", "sftp://host/~/relative"},
                      UrlCase{"fuse.sshfs", "bob@host:", "rw", "sftp://bob@host/~"},
                      UrlCase{"fuse.sshfs", "sftp://bob@127.0.0.1:2222/srv/x", "rw", "sftp://bob@127.0.0.1:2222/srv/x"},
                      UrlCase{"ext4", "/dev/sda1", "rw", ""}));

// A real sftp share from a private sshd on 127.0.0.1.
TEST_F(NetworkMountsTest, SftpShareMountsBelowTheRootAndShowsItsURL)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (sshd and FUSE mounts)";
    QString error;
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    testsupport::SshTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QString share = m_dir.filePath(QStringLiteral("Exported"));
    ASSERT_TRUE(testsupport::writeFile(share + QStringLiteral("/hello.txt"), "hello"));

    const QString url = server.urlForFolder(share);
    const ShareMountResult result = NetworkMounts::mountShare(url, 60000);
    ASSERT_TRUE(result.ok) << result.errorText.toStdString();
    EXPECT_EQ(result.mountPoint, m_root + QStringLiteral("/Exported"));
    EXPECT_EQ(testsupport::readFile(result.mountPoint + QStringLiteral("/hello.txt")), QByteArray("hello"));

    MountTable table;
    ASSERT_TRUE(table.load());
    const auto mount = table.findByMountPoint(result.mountPoint);
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->fsType, QStringLiteral("fuse.sshfs"));
    EXPECT_TRUE(mount->isNetwork());
    EXPECT_EQ(NetworkMounts::urlForMount(*mount), url);

    // A second mount of the same share gets a folder of its own.
    const ShareMountResult second = NetworkMounts::mountShare(url, 60000);
    ASSERT_TRUE(second.ok) << second.errorText.toStdString();
    EXPECT_EQ(second.mountPoint, m_root + QStringLiteral("/Exported-1"));

    for (const QString& mountPoint : {result.mountPoint, second.mountPoint}) {
        EXPECT_TRUE(testsupport::runTool(QStringLiteral("umount"), {mountPoint}));
        EXPECT_TRUE(NetworkMounts::removeMountFolder(mountPoint));
    }
    EXPECT_TRUE(foldersInRoot().isEmpty());
}

// Every link of the share comes through as the server has it: absolute targets, targets that climb
// with "..", dangling ones; a link made through the mount is the link asked for.
TEST_F(NetworkMountsTest, SftpShareHandsOverEveryLinkTargetAsItIs)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (sshd and FUSE mounts)";
    QString error;
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    testsupport::SshTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QString share = m_dir.filePath(QStringLiteral("Links"));
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/sub")));
    const QList<QByteArray> targets{"/etc/hostname", "../sub", "../../outside", "sub/../sub", "missing", "sub"};
    for (qsizetype i = 0; i < targets.size(); ++i)
        ASSERT_EQ(::symlink(targets.at(i).constData(), QFile::encodeName(share + QStringLiteral("/link%1").arg(i)).constData()), 0);

    const ShareMountResult result = NetworkMounts::mountShare(server.urlForFolder(share), 60000);
    ASSERT_TRUE(result.ok) << result.errorText.toStdString();
    const auto unmount = qScopeGuard([&result] {
        testsupport::runTool(QStringLiteral("umount"), {result.mountPoint});
        NetworkMounts::removeMountFolder(result.mountPoint);
    });
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QByteArray link = QFile::encodeName(result.mountPoint + QStringLiteral("/link%1").arg(i));
        char target[4096];
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        EXPECT_EQ(n < 0 ? QByteArray(std::strerror(errno)) : QByteArray(target, n), targets.at(i)) << link.constData();
    }
    const QByteArray made = QFile::encodeName(result.mountPoint + QStringLiteral("/made"));
    ASSERT_EQ(::symlink("/srv/../absolute", made.constData()), 0) << std::strerror(errno);
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(share + QStringLiteral("/made")).constData(), target, sizeof target);
    EXPECT_EQ(QByteArray(target, n > 0 ? n : 0), QByteArray("/srv/../absolute"));
}

TEST_F(NetworkMountsTest, SftpLoginFailureIsReportedAndCleanedUp)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (sshd and FUSE mounts)";
    QString error;
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    testsupport::SshTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    // Only our key logs in: a password for another user is refused, and sshfs ends with an error.
    SftpMounter::setExtraSshOptions({});
    const ShareMountResult result = NetworkMounts::mountShare(
        QStringLiteral("sftp://nobody:wrong@127.0.0.1:%1%2").arg(server.port()).arg(m_dir.path()), 60000);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.errorCode, 0);
    EXPECT_FALSE(result.errorText.contains(QLatin1String("wrong")));
    EXPECT_TRUE(foldersInRoot().isEmpty());
}

} // namespace
