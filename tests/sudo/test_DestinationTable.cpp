// The destination table: one backup project of a user who is not root, through the program's own
// pieces as main() puts them together and the real sudo, into each kind of destination, with
// administrator rights and without: a folder on an ext4 volume, the project's own disk image
// (plain and encrypted), a disk image made with "Create Disk Image..." and attached by the user, an
// sftp share mounted by the program, and one the user mounted by hand with a home-relative path.
// Its entries are links of every kind, a hard-linked pair, a file with a user extended attribute
// and a name that is not UTF-8. Two runs and a restore of the second version, the program started
// anew for every step; the restored tree is compared with the source, and after every step nothing
// the step mounted is left.
#include "platform/MountPoints.h"
#include "platform/ProcessRunner.h"

#include "ByteNamedPaths.h"
#include "ScopedImages.h"
#include "ScopedSudoUser.h"
#include "SshTestServer.h"
#include "TestSupport.h"
#include "UserRunSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace usertest;

enum class Dest { Folder, Image, Encrypted, DialogImage, ProgramShare, HandShare };

struct TableCell {
    Dest dest;
    bool admin;
};

const char* destName(Dest dest)
{
    switch (dest) {
    case Dest::Folder:
        return "Folder";
    case Dest::Image:
        return "ProjectImage";
    case Dest::Encrypted:
        return "EncryptedProjectImage";
    case Dest::DialogImage:
        return "DialogMadeImage";
    case Dest::ProgramShare:
        return "ShareMountedByTheProgram";
    case Dest::HandShare:
        return "ShareMountedByHand";
    }
    return "";
}

void PrintTo(const TableCell& cell, std::ostream* out)
{
    *out << destName(cell.dest) << (cell.admin ? ", administrator rights" : ", no administrator rights");
}

std::string tableCellName(const ::testing::TestParamInfo<TableCell>& info)
{
    return std::string(destName(info.param.dest))
        + (info.param.admin ? "WithAdministratorRights" : "WithoutAdministratorRights");
}

bool isShare(Dest dest) { return dest == Dest::ProgramShare || dest == Dest::HandShare; }

// One entry of a tree by the bytes of its name: kind and mode, owner, the file's bytes or the link's
// target, its link count and the other names of the tree for the same file, its user attributes.
struct Node {
    mode_t mode = 0;
    uid_t uid = 0;
    QByteArray bytes;
    nlink_t links = 0;
    ino_t inode = 0;
    QList<QByteArray> sameFile;
    QMap<QByteArray, QByteArray> attributes;
    bool operator==(const Node& other) const
    {
        return mode == other.mode && uid == other.uid && bytes == other.bytes && links == other.links
            && sameFile == other.sameFile && attributes == other.attributes;
    }
};

void PrintTo(const Node& node, std::ostream* out)
{
    *out << QString::number(node.mode, 8).toStdString() << " uid " << node.uid << " links " << node.links;
}

QMap<QByteArray, QByteArray> userAttributes(const QByteArray& path)
{
    QMap<QByteArray, QByteArray> found;
    QByteArray names(4096, '\0');
    const ssize_t length = ::llistxattr(path.constData(), names.data(), size_t(names.size()));
    for (const QByteArray& name : names.left(length > 0 ? length : 0).split('\0')) {
        if (!name.startsWith("user."))
            continue;
        QByteArray value(4096, '\0');
        const ssize_t size = ::lgetxattr(path.constData(), name.constData(), value.data(), size_t(value.size()));
        found.insert(name, value.left(size > 0 ? size : 0));
    }
    return found;
}

QMap<QByteArray, Node> nodesOf(const QString& root)
{
    QMap<QByteArray, Node> nodes;
    walkEntries(QFile::encodeName(root), [&nodes](const QByteArray& key, const QByteArray& path, const struct stat& st,
                                                  const QByteArray& bytes) {
        Node node;
        node.mode = st.st_mode;
        node.uid = st.st_uid;
        node.links = S_ISDIR(st.st_mode) ? 0 : st.st_nlink;
        node.inode = st.st_ino;
        node.attributes = userAttributes(path);
        node.bytes = bytes;
        nodes.insert(key, node);
    });
    for (auto it = nodes.begin(); it != nodes.end(); ++it)
        if (S_ISREG(it->mode) && it->links > 1)
            for (auto other = nodes.cbegin(); other != nodes.cend(); ++other)
                if (other.key() != it.key() && other->inode == it->inode)
                    it->sameFile << other.key();
    return nodes;
}

std::string describe(const QMap<QByteArray, Node>& nodes)
{
    std::string text;
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        text += it.key().toPercentEncoding("/").toStdString()
            + QStringLiteral(" %1 uid %2 links %3").arg(it->mode, 0, 8).arg(it->uid).arg(it->links).toStdString();
        if (S_ISLNK(it->mode))
            text += " -> " + it->bytes.toStdString();
        else if (S_ISREG(it->mode))
            text += " " + std::to_string(it->bytes.size()) + " bytes";
        for (const QByteArray& other : it->sameFile)
            text += " =" + other.toPercentEncoding("/").toStdString();
        for (auto a = it->attributes.cbegin(); a != it->attributes.cend(); ++a)
            text += " " + a.key().toStdString() + "=" + a.value().toPercentEncoding().toStdString();
        text += "\n";
    }
    return text;
}

constexpr char kAttributeFile[] = "noted.txt";
constexpr char kAttributeName[] = "user.comment";
constexpr char kAttributeValue[] = "kept with the file";

class DestinationTableTest : public ::testing::TestWithParam<TableCell> {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root to make a user with sudo rights";
        for (const char* tool : {"/usr/bin/sudo", "/usr/sbin/useradd", "/usr/sbin/usermod", "/usr/bin/setpriv",
                                 "/usr/bin/rsync", "/usr/bin/gocryptfs", "/usr/bin/fuse2fs"})
            ASSERT_TRUE(QFileInfo(QString::fromLatin1(tool)).isExecutable()) << tool << " (scripts/install-deps)";
        if (isShare(GetParam().dest)
            && (!QFileInfo::exists(QStringLiteral("/usr/sbin/sshd")) || !QFileInfo::exists(QStringLiteral("/usr/bin/sshfs"))))
            GTEST_SKIP() << "sshd or sshfs is not installed (scripts/install-deps installs them)";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        ASSERT_TRUE(m_fuse.isValid()) << m_fuse.error();
        // A share is opened to root for a run with the rights where FUSE lets users do so.
        m_fuseConfig = std::make_unique<FuseConfig>(isShare(GetParam().dest) && GetParam().admin);
        ASSERT_TRUE(m_fuseConfig->isValid()) << m_fuseConfig->error();
        m_user = std::make_unique<ScopedSudoUser>(kPassword, QStringList{QStringLiteral("ALL=(root) ALL")});
        ASSERT_TRUE(m_user->isValid()) << m_user->error().toStdString();

        m_probe = m_dir.path() + QStringLiteral("/user_backup_probe");
        ASSERT_TRUE(QFile::copy(QStringLiteral(MV_USER_BACKUP_PROBE), m_probe));
        m_bundle = m_dir.path() + QStringLiteral("/Probe.app");
        const QString resources = m_bundle + QStringLiteral("/Contents/Resources");
        ASSERT_TRUE(QDir().mkpath(resources));
        for (const char* name : {"askpass", "rootrun", "hdiutil"}) {
            const QString helper = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/") + QLatin1String(name);
            ASSERT_TRUE(QFile::copy(helper, resources + QLatin1Char('/') + QLatin1String(name))) << name;
        }
        // The program's settings: the project list is read at a start only under its identifier.
        ASSERT_TRUE(QFile::copy(testsupport::bundlePath() + QStringLiteral("/Contents/Info.plist"),
                                m_bundle + QStringLiteral("/Contents/Info.plist")));
        m_home = m_dir.path() + QStringLiteral("/home");
        m_mountRoot = m_home + QStringLiteral("/media");
        for (const QString& folder : {m_home, m_mountRoot}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), m_user->uid(), m_user->gid()), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(m_home).constData(), 0700), 0);

        m_volume = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("MVTABLE"), QStringLiteral("mnt"),
                                                                   QStringLiteral("300M"));
        ASSERT_TRUE(m_volume->isMounted()) << m_volume->error().toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(m_volume->mountPoint()).path()).constData(), 0755), 0);
        // Without the rights the user writes into a volume of the user's own; with them, into one
        // where only root may write.
        if (!GetParam().admin)
            ASSERT_EQ(::chown(QFile::encodeName(m_volume->mountPoint()).constData(), m_user->uid(), m_user->gid()), 0);

        makeEntries();
        if (HasFatalFailure())
            return;
        if (isShare(GetParam().dest))
            setUpServer();
    }

    void TearDown() override
    {
        // Whatever a failed step left mounted goes with the test, the user's own mount of the share too.
        for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/self/mounts")).split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 1 && !m_home.isEmpty() && fields.at(1).startsWith(QFile::encodeName(m_home + QLatin1Char('/'))))
                testsupport::runAsRoot(QStringLiteral("/bin/umount"), {QStringLiteral("-l"), QStringLiteral("--"),
                                                                         QString::fromLocal8Bit(fields.at(1))});
        }
        if (!m_attached.isEmpty() && platform::MountPoints::isMountPoint(m_attached)
            && !testsupport::runAsRoot(m_bundle + QStringLiteral("/Contents/Resources/hdiutil"),
                                       {QStringLiteral("detach"), QStringLiteral("-force"), m_attached})
                    .success())
            testsupport::runAsRoot(QStringLiteral("/bin/umount"), {QStringLiteral("-l"), QStringLiteral("--"), m_attached});
        // The restored trees and the share hold a name that is not UTF-8, which the temporary
        // folder's own removal cannot take.
        QStringList copies;
        for (const QString& name : QDir(m_dir.path()).entryList({QStringLiteral("restored-*")}, QDir::Dirs))
            copies << m_dir.filePath(name);
        if (!m_export.isEmpty())
            copies << m_export;
        if (!copies.isEmpty())
            testsupport::runAsRoot(QStringLiteral("/bin/rm"),
                                   QStringList{QStringLiteral("-rf"), QStringLiteral("--one-file-system"), QStringLiteral("--")}
                                       + copies);
    }

    // The user's entries in the folder "entries": links relative, absolute, through "..", dangling and
    // to a folder, a hard-linked pair, a file with a user extended attribute, a name that is not UTF-8.
    void makeEntries()
    {
        m_source = m_dir.path() + QStringLiteral("/entries");
        const QByteArray e = QFile::encodeName(m_source);
        ASSERT_TRUE(m_made.folder(e));
        ASSERT_TRUE(m_made.folder(e + "/sub"));
        ASSERT_TRUE(m_made.file(e + "/file.txt", "the user's text\n", 0640));
        ASSERT_TRUE(m_made.file(e + "/sub/inner.txt", QByteArray(5000, 'i'), 0644));
        for (const auto& [name, target] : {std::pair<QByteArray, QByteArray>{"relative", "file.txt"},
                                           {"absolute", e + "/file.txt"},
                                           {"sub/up", "../file.txt"},
                                           {"dangling", "not-there"},
                                           {"folder-link", "sub"}}) {
            ASSERT_EQ(::symlink(target.constData(), (e + '/' + name).constData()), 0) << name.constData();
            m_symlinks << e + '/' + name;
        }
        ASSERT_TRUE(m_made.file(e + "/pair-one", QByteArray(3000, 'p'), 0600));
        ASSERT_EQ(::link((e + "/pair-one").constData(), (e + "/pair-two").constData()), 0);
        ASSERT_TRUE(m_made.file(e + '/' + kAttributeFile, "a file with a note\n", 0644));
        ASSERT_EQ(::setxattr((e + '/' + kAttributeFile).constData(), kAttributeName, kAttributeValue,
                             sizeof kAttributeValue - 1, 0),
                  0);
        ASSERT_TRUE(m_made.file(e + "/caf\xe9-\xff.txt", "a name that is not UTF-8\n", 0604));
        for (const QByteArray& path : {e, e + "/sub", e + "/file.txt", e + "/sub/inner.txt", e + "/pair-one",
                                       e + '/' + kAttributeFile, e + "/caf\xe9-\xff.txt"})
            ASSERT_EQ(::chown(path.constData(), m_user->uid(), m_user->gid()), 0) << path.constData();
        for (const QByteArray& link : m_symlinks)
            ASSERT_EQ(::lchown(link.constData(), m_user->uid(), m_user->gid()), 0) << link.constData();
    }

    // The sshd of the test, where the user logs in as the user; the user's home is the login's home,
    // which holds the folder "export" and the ssh configuration naming the server "tablehost".
    void setUpServer()
    {
        ASSERT_TRUE(testsupport::runAsRoot(QStringLiteral("/usr/sbin/usermod"),
                                           {QStringLiteral("--home"), m_home, QStringLiteral("--"), m_user->name()})
                        .success());
        m_server = std::make_unique<testsupport::SshTestServer>(
            testsupport::SshTestServer::Login{m_user->name(), m_user->uid(), m_user->gid()});
        ASSERT_TRUE(m_server->isRunning()) << m_server->error().toStdString();
        m_export = m_home + QStringLiteral("/export");
        const QString ssh = m_home + QStringLiteral("/.ssh");
        QByteArray config = "Host tablehost\n  HostName 127.0.0.1\n  Port " + QByteArray::number(m_server->port())
            + "\n  User " + m_user->name().toUtf8() + "\n";
        for (const QString& option : m_server->sshOptions()) {
            const qsizetype eq = option.indexOf(QLatin1Char('='));
            config += "  " + option.left(eq).toUtf8() + ' ' + option.mid(eq + 1).toUtf8() + '\n';
        }
        for (const QString& folder : {m_export, ssh}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), m_user->uid(), m_user->gid()), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(ssh).constData(), 0700), 0);
        ASSERT_TRUE(testsupport::writeFile(ssh + QStringLiteral("/config"), config));
        ASSERT_EQ(::chown(QFile::encodeName(ssh + QStringLiteral("/config")).constData(), m_user->uid(), m_user->gid()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(ssh + QStringLiteral("/config")).constData(), 0600), 0);
    }

    // One start of the program as the user; quit() ends it.
    bool startProgram(Probe& probe, const QString& dest)
    {
        platform::ProcessRequest procRequest = asUser(*m_user, m_home, {m_probe, m_bundle, dest, QStringLiteral("program")});
        procRequest.setEnv(QStringLiteral("MV_MOUNT_ROOT"), m_mountRoot);
        if (m_server)
            procRequest.setEnv(QStringLiteral("MV_PROBE_SSH_OPTIONS"), m_server->sshOptions().join(QLatin1Char('\n')));
        if (!probe.start(procRequest, true))
            return false;
        // The encrypted image's password windows are answered with its password, at every start.
        return GetParam().dest != Dest::Encrypted || (probe.send("imagepassword") && probe.command(kImagePassword));
    }

    // What is mounted now: each mount point with its file system, and the loop devices of files below
    // the test's folders.
    QStringList mounted() const
    {
        QStringList found;
        for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/self/mounts")).split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 2)
                found << QString::fromLocal8Bit(fields.at(1) + ' ' + fields.at(2));
        }
        const QDir block(QStringLiteral("/sys/block"));
        for (const QString& loop : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::System)) {
            const QByteArray backing = testsupport::readFile(block.filePath(loop) + QStringLiteral("/loop/backing_file")).trimmed();
            if (backing.startsWith(QFile::encodeName(m_volume->mountPoint() + QLatin1Char('/'))))
                found << QStringLiteral("/dev/") + loop + QLatin1Char(' ') + QString::fromLocal8Bit(backing);
        }
        found.sort();
        return found;
    }

    // Nothing the step mounted is left: the mounts are those before the first run, and no folder of
    // a share's mount is left below the mount root.
    void expectNothingLeftMounted(const char* step, const std::string& log) const
    {
        EXPECT_EQ(mounted(), m_mountedBefore) << "after " << step << '\n' << log;
        EXPECT_TRUE(QDir(m_mountRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << "after " << step << ": " << QDir(m_mountRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                               .join(QLatin1Char(' ')).toStdString()
            << '\n' << log;
    }

    // The user's own mount of the share with the home-relative path, as users mount it; for a
    // project with the rights the user opens it to root, as the README says.
    void mountShareByHand()
    {
        m_handMount = m_home + QStringLiteral("/Share");
        ASSERT_TRUE(QDir().mkpath(m_handMount));
        ASSERT_EQ(::chown(QFile::encodeName(m_handMount).constData(), m_user->uid(), m_user->gid()), 0);
        QStringList command{QStringLiteral("/usr/bin/sshfs")};
        if (GetParam().admin)
            command << QStringLiteral("-o") << QStringLiteral("allow_root");
        // "sshfs tablehost:export ~/Share", "~/Share" as the user's shell gives it.
        command << QStringLiteral("tablehost:export") << m_handMount;
        const platform::RunResult mount = platform::ProcessRunner::run(asUser(*m_user, m_home, command), 60000);
        ASSERT_TRUE(mount.success()) << QString::fromLocal8Bit(mount.out + mount.err).toStdString();
        ASSERT_TRUE(platform::MountPoints::isMountPoint(m_handMount));
    }

    // What the restore must give back: the source as it is, except what the destination cannot
    // keep (the README's list): a share keeps no user extended attributes, and a hard-linked pair
    // becomes two files there; a share mounted by hand without no_contain_symlinks holds back the
    // links whose target is absolute or holds "..".
    QMap<QByteArray, Node> expectedRestore() const
    {
        QMap<QByteArray, Node> nodes = nodesOf(m_source);
        if (!isShare(GetParam().dest))
            return nodes;
        nodes[kAttributeFile].attributes.clear();
        for (const char* name : {"pair-one", "pair-two"}) {
            nodes[name].links = 1;
            nodes[name].sameFile.clear();
        }
        if (GetParam().dest == Dest::HandShare)
            for (const QByteArray& name : heldBackLinks())
                nodes.remove(name);
        return nodes;
    }
    static QList<QByteArray> heldBackLinks() { return {"absolute", "sub/up"}; }

    QTemporaryDir m_dir;
    std::unique_ptr<FuseConfig> m_fuseConfig;
    FuseForUsers m_fuse;
    std::unique_ptr<ScopedSudoUser> m_user;
    std::unique_ptr<testsupport::ScopedLoopImage> m_volume;
    std::unique_ptr<testsupport::SshTestServer> m_server;
    testsupport::ByteNamedPaths m_made;
    QList<QByteArray> m_symlinks;
    QString m_probe;
    QString m_bundle;
    QString m_home;
    QString m_mountRoot;
    QString m_export;
    QString m_handMount;
    QString m_attached;
    QString m_source;
    QStringList m_mountedBefore;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, DestinationTableTest,
    ::testing::Values(TableCell{Dest::Folder, false}, TableCell{Dest::Folder, true}, TableCell{Dest::Image, false},
                      TableCell{Dest::Image, true}, TableCell{Dest::Encrypted, false}, TableCell{Dest::Encrypted, true},
                      TableCell{Dest::DialogImage, false}, TableCell{Dest::DialogImage, true},
                      TableCell{Dest::ProgramShare, false}, TableCell{Dest::ProgramShare, true},
                      TableCell{Dest::HandShare, false}, TableCell{Dest::HandShare, true}),
    tableCellName);

// The project is set up, run twice and each version restored, each step in a start of its
// own: every entry comes back as it was (kind, mode, bytes, link target, link count, user
// attributes), and after each step nothing of it is mounted.
TEST_P(DestinationTableTest, TwoRunsAndTheirRestoresAfterARestartGiveBackEveryEntryAndLeaveNothingMounted)
{
    const Dest dest = GetParam().dest;
    std::string log;
    const auto keep = [&log](const Probe& probe) { log += probe.log() + '\n'; };

    // Where the project writes: the volume, the image the dialog made, the share.
    QString into = m_volume->mountPoint();
    if (dest == Dest::DialogImage) {
        const QString images = m_volume->mountPoint() + QStringLiteral("/mine");
        ASSERT_TRUE(QDir().mkpath(images));
        ASSERT_EQ(::chown(QFile::encodeName(images).constData(), m_user->uid(), m_user->gid()), 0);
        Probe probe;
        ASSERT_TRUE(startProgram(probe, images));
        ASSERT_TRUE(probe.command("image DlgVol")) << probe.log();
        m_attached = QFile::decodeName(probe.last("attached"));
        keep(probe);
        ASSERT_TRUE(probe.quit());
        ASSERT_FALSE(m_attached.isEmpty()) << log;
        into = m_attached;
    } else if (dest == Dest::HandShare) {
        mountShareByHand();
        if (HasFatalFailure())
            return;
        into = m_handMount;
    } else if (dest == Dest::ProgramShare) {
        into = QStringLiteral("/");
    }
    {
        Probe probe;
        ASSERT_TRUE(startProgram(probe, into));
        ASSERT_TRUE(probe.command("project " + QFile::encodeName(into) + ' ' + QFile::encodeName(m_source))) << probe.log();
        ASSERT_FALSE(probe.last("project").isEmpty()) << probe.log();
        ASSERT_TRUE(probe.command(GetParam().admin ? "rights 1" : "rights 0")) << probe.log();
        if (dest == Dest::Image || dest == Dest::Encrypted)
            ASSERT_TRUE(probe.command(dest == Dest::Image ? "target image" : "target encrypted")) << probe.log();
        if (dest == Dest::ProgramShare)
            ASSERT_TRUE(probe.command("share " + m_server->urlForFolder(m_export).toUtf8())) << probe.log();
        if (dest == Dest::HandShare) {
            // Chosen in the destination menu, as the user chooses a volume that is mounted.
            ASSERT_TRUE(probe.command("destination " + QFile::encodeName(m_handMount))) << probe.log();
            ASSERT_FALSE(probe.last("destination").isEmpty()) << probe.log();
        }
        keep(probe);
        ASSERT_TRUE(probe.quit());
    }
    m_mountedBefore = mounted();

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Probe probe;
        ASSERT_TRUE(startProgram(probe, into));
        ASSERT_TRUE(probe.command("run")) << probe.log();
        keep(probe);
        EXPECT_EQ(probe.last("result"), "0") << log;
        // The info file of a project's own image or of a share the run mounted went with the
        // run's detach or unmount; the restore sheet below counts those versions.
        if (dest == Dest::Folder || dest == Dest::DialogImage || dest == Dest::HandShare)
            EXPECT_EQ(probe.last("versions"), QByteArray::number(run)) << log;
        EXPECT_TRUE(probe.decoded("alert").isEmpty()) << probe.decoded("alert").join(QLatin1Char('\n')).toStdString();
        expectNothingLeftMounted("a run", log);
        ASSERT_TRUE(probe.quit());
        expectNothingLeftMounted("the quit after a run", log);
        if (HasFailure())
            return;
    }

    // Each version restored in a start of its own; the second run changed nothing of the first.
    const QMap<QByteArray, Node> wanted = expectedRestore();
    for (int version = 0; version < 2; ++version) {
        SCOPED_TRACE(version);
        const QString target = m_dir.path() + QStringLiteral("/restored-%1").arg(version);
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), m_user->uid(), m_user->gid()), 0);
        {
            Probe probe;
            ASSERT_TRUE(startProgram(probe, into));
            ASSERT_TRUE(probe.command("restore " + QByteArray::number(version) + ' ' + QFile::encodeName(target)))
                << probe.log();
            keep(probe);
            EXPECT_TRUE(probe.decoded("alert").isEmpty()) << probe.decoded("alert").join(QLatin1Char('\n')).toStdString();
            EXPECT_NE(probe.last("sheet"), "0") << log;
            EXPECT_EQ(probe.last("sheetversions"), "2") << log;
            const QString said = probe.decoded("window").join(QLatin1Char('\n'));
            if (dest == Dest::HandShare) {
                // What the user's mount held back is no success: the window names each link and why.
                EXPECT_NE(probe.last("result"), "0") << log;
                for (const QByteArray& name : heldBackLinks())
                    EXPECT_TRUE(said.contains(QStringLiteral("entries/") + QString::fromUtf8(name)))
                        << name.constData() << '\n' << log;
                EXPECT_TRUE(said.contains(QStringLiteral("no_contain_symlinks"))) << log;
            } else {
                EXPECT_EQ(probe.last("result"), "0") << log;
            }
            // A restore's hint names the real cause, never rights it would not need.
            EXPECT_FALSE(said.contains(QStringLiteral("admin access"))) << log;
            expectNothingLeftMounted("the restore", log);
            ASSERT_TRUE(probe.quit());
            expectNothingLeftMounted("the quit after the restore", log);
        }
        const QMap<QByteArray, Node> restored = nodesOf(target + QStringLiteral("/entries"));
        EXPECT_EQ(restored, wanted) << describe(restored) << "--- expected\n" << describe(wanted) << log;
    }
}
