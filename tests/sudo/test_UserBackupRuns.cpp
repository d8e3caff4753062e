// Backups as a desktop user has them: a user who is not root, with a sudo rule that asks for a
// password, runs one backup project through the real engines, the real sudo and the askpass helper,
// into a folder, a disk image and an encrypted disk image, with administrator rights and without.
// The sources hold the user's files and root's. Every side is checked on disk: the versions and
// their hard links, the info file after a keep rule, a restored selection, and the next version
// after an interrupted run.
#include "QV3InfoFile.h"

#include "platform/MountPoints.h"
#include "platform/MountTable.h"
#include "platform/Process.h"
#include "platform/ProcessRunner.h"

#include "ByteNamedPaths.h"
#include "PrivateMounts.h"
#include "ScopedFailingFiles.h"
#include "ScopedImages.h"
#include "ScopedSudoUser.h"
#include "SilentShare.h"
#include "SshTestServer.h"
#include "TestSupport.h"
#include "TwoWayChanges.h"
#include "UserRunSupport.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <tuple>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using testsupport::ScopedSudoUser;
using namespace usertest;

// Share: an sftp share of a private sshd on 127.0.0.1 (the entry-kind table's destination only).
enum class Kind { Folder, Image, Encrypted, Share };

struct Cell {
    Kind kind;
    bool admin;
};

void PrintTo(const Cell& cell, std::ostream* out)
{
    *out << (cell.kind == Kind::Folder  ? "folder"
             : cell.kind == Kind::Image ? "image"
             : cell.kind == Kind::Share ? "sftp share"
                                        : "encrypted image")
         << (cell.admin ? ", administrator rights" : ", no administrator rights");
}

std::string cellName(const ::testing::TestParamInfo<Cell>& info)
{
    const char* kind = info.param.kind == Kind::Folder  ? "Folder"
                       : info.param.kind == Kind::Image ? "Image"
                       : info.param.kind == Kind::Share ? "SftpShare"
                                                        : "EncryptedImage";
    return std::string(kind) + (info.param.admin ? "WithAdministratorRights" : "WithoutAdministratorRights");
}

// What one item of a tree is: its kind, mode, owner and bytes.
struct Entry {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    QByteArray bytes;
    ino_t inode = 0;
    bool operator==(const Entry& other) const
    {
        return mode == other.mode && uid == other.uid && gid == other.gid && bytes == other.bytes;
    }
};

QMap<QString, Entry> treeOf(const QString& root)
{
    QMap<QString, Entry> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st = {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        Entry entry;
        entry.mode = st.st_mode;
        entry.uid = st.st_uid;
        entry.gid = st.st_gid;
        entry.inode = st.st_ino;
        if (S_ISREG(st.st_mode))
            entry.bytes = testsupport::readFile(path);
        tree.insert(path.mid(root.size() + 1), entry);
    }
    return tree;
}

std::string describe(const QMap<QString, Entry>& tree)
{
    std::string text;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        text += QStringLiteral("%1 %2 %3:%4 %5 bytes\n")
                    .arg(it.key())
                    .arg(it->mode, 0, 8)
                    .arg(it->uid)
                    .arg(it->gid)
                    .arg(it->bytes.size())
                    .toStdString();
    return text;
}

// The tree as a run without root's rights copies it: everything the user's.
QMap<QString, Entry> ownedBy(QMap<QString, Entry> tree, uid_t uid, gid_t gid)
{
    for (Entry& entry : tree) {
        entry.uid = uid;
        entry.gid = gid;
    }
    return tree;
}

// The processes below pid (itself too) whose command name is rsync.
QList<pid_t> rsyncsBelow(pid_t top)
{
    QMap<pid_t, pid_t> parents;
    QMap<pid_t, QByteArray> names;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        if (!ok)
            continue;
        const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        names.insert(pid, stat.mid(open + 1, close - open - 1));
        parents.insert(pid, pid_t(stat.mid(close + 2).split(' ').value(1).toInt()));
    }
    QList<pid_t> found;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        for (pid_t p = it.key(); p > 1; p = parents.value(p, 0)) {
            if (p == top) {
                if (it.value() == "rsync")
                    found.append(it.key());
                break;
            }
        }
    }
    return found;
}

// The command lines of the processes below pid (itself too).
QList<QStringList> commandLinesBelow(pid_t top)
{
    QMap<pid_t, pid_t> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        if (!ok)
            continue;
        const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close > 0)
            parents.insert(pid, pid_t(stat.mid(close + 2).split(' ').value(1).toInt()));
    }
    QList<QStringList> lines;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        for (pid_t p = it.key(); p > 1; p = parents.value(p, 0)) {
            if (p != top)
                continue;
            QStringList line;
            for (const QByteArray& argument : testsupport::readFile(QStringLiteral("/proc/%1/cmdline").arg(it.key())).split('\0'))
                if (!argument.isEmpty())
                    line << QFile::decodeName(argument);
            lines << line;
            break;
        }
    }
    return lines;
}

// How far an rsync among them has written the copy of the file (the position of its descriptor of
// rsync's temporary file ".<name>.XXXXXX" in the copy's folder); -1 when none has it open.
qint64 writePosition(const QList<pid_t>& pids, const QString& file)
{
    const QString folder = QFileInfo(file).dir().dirName();
    const QString prefix = QLatin1Char('.') + QFileInfo(file).fileName() + QLatin1Char('.');
    for (pid_t pid : pids) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QFileInfo target(QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget());
            if (!target.fileName().startsWith(prefix) || target.dir().dirName() != folder)
                continue;
            const QByteArray info = testsupport::readFile(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
            for (const QByteArray& line : info.split('\n'))
                if (line.startsWith("pos:"))
                    return line.mid(4).trimmed().toLongLong();
        }
    }
    return -1;
}

class UserBackupRunsTest : public ::testing::TestWithParam<Cell> {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root to make a user with sudo rights";
        for (const char* tool : {"/usr/bin/sudo", "/usr/sbin/useradd", "/usr/bin/setpriv", "/usr/bin/rsync",
                                 "/usr/bin/gocryptfs", "/usr/bin/fuse2fs"})
            ASSERT_TRUE(QFileInfo(QString::fromLatin1(tool)).isExecutable()) << tool << " (scripts/install-deps)";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        ASSERT_TRUE(m_fuse.isValid()) << m_fuse.error();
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
        m_home = m_dir.path() + QStringLiteral("/home");
        ASSERT_TRUE(QDir().mkpath(m_home));
        ASSERT_EQ(::chown(QFile::encodeName(m_home).constData(), m_user->uid(), m_user->gid()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_home).constData(), 0700), 0);

        m_volume = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("MVUSER"), QStringLiteral("mnt"),
                                                                   QStringLiteral("400M"));
        ASSERT_TRUE(m_volume->isMounted()) << m_volume->error().toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(m_volume->mountPoint()).path()).constData(), 0755), 0);
        // Without the rights the user writes into a volume of the user's own; with them, into one
        // where only root may write.
        if (!GetParam().admin)
            ASSERT_EQ(::chown(QFile::encodeName(m_volume->mountPoint()).constData(), m_user->uid(), m_user->gid()), 0);

        // The user's files and root's, in folders of either.
        m_main = m_dir.path() + QStringLiteral("/main");
        makeFile(m_main + QStringLiteral("/user/a.txt"), "the user's text\n", 0640, true);
        makeFile(m_main + QStringLiteral("/user/sub/b.bin"), QByteArray(70000, 'b'), 0600, true);
        makeFile(m_main + QStringLiteral("/user/tool.sh"), "#!/bin/sh\necho\n", 0755, true);
        makeFile(m_main + QStringLiteral("/rootdir/secret"), "root's own\n", 0644, false);
        makeFile(m_main + QStringLiteral("/rootdir/deeper/more"), QByteArray(5000, 'r'), 0644, false);
        makeFile(m_main + QStringLiteral("/rootfile"), "root's file\n", 0644, false);
        ASSERT_EQ(::chown(QFile::encodeName(m_main + QStringLiteral("/user")).constData(), m_user->uid(), m_user->gid()), 0);
        ASSERT_EQ(::chown(QFile::encodeName(m_main + QStringLiteral("/user/sub")).constData(), m_user->uid(), m_user->gid()), 0);
        ASSERT_EQ(::chown(QFile::encodeName(m_main).constData(), m_user->uid(), m_user->gid()), 0);
        // A second source that copies slowly: root's folder first, then a large file.
        m_extra = m_dir.path() + QStringLiteral("/extra");
        makeFile(m_extra + QStringLiteral("/a-root/small"), "small\n", 0644, false);
        makeFile(m_extra + QStringLiteral("/a-root/inner/small"), "small\n", 0644, false);
        m_slowFile = m_extra + QStringLiteral("/b-slow/large");
        makeFile(m_slowFile, QByteArray(4 << 20, 'L'), 0644, false);
    }

    void makeFile(const QString& path, const QByteArray& bytes, mode_t mode, bool users)
    {
        ASSERT_TRUE(testsupport::writeFile(path, bytes));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        if (users)
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), m_user->uid(), m_user->gid()), 0);
    }

    platform::ProcessRequest probeRequest() const
    {
        const char* kind = GetParam().kind == Kind::Folder ? "folder" : GetParam().kind == Kind::Image ? "image" : "encrypted";
        return asUser(*m_user, m_home, {m_probe, m_bundle, m_volume->mountPoint(), QString::fromLatin1(kind),
                                         GetParam().admin ? QStringLiteral("1") : QStringLiteral("0")});
    }

    // The project folder as it is on disk: the folder in the volume, or the content of the image,
    // attached read-only by root for the look and detached again with the returned object.
    class Look {
    public:
        Look(UserBackupRunsTest& test, const QString& folderName)
            : m_test(test)
        {
            if (test.GetParam().kind == Kind::Folder) {
                m_root = QDir(test.m_volume->mountPoint()).filePath(folderName);
                return;
            }
            const QStringList images = QDir(test.m_volume->mountPoint()).entryList({QStringLiteral("*.sparsebundle")}, QDir::Dirs);
            if (images.size() != 1) {
                m_error = "in the volume: " + QDir(test.m_volume->mountPoint()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
                return;
            }
            m_point = test.m_dir.path() + QStringLiteral("/look");
            QDir().mkpath(m_point);
            QStringList arguments{QStringLiteral("attach"), QStringLiteral("-noverify"), QStringLiteral("-readonly"),
                                  QStringLiteral("-mountpoint"), m_point};
            QByteArray input;
            if (test.GetParam().kind == Kind::Encrypted) {
                arguments << QStringLiteral("-stdinpass");
                input = kImagePassword;
            }
            arguments << QDir(test.m_volume->mountPoint()).filePath(images.first());
            platform::ProcessRequest procRequest(test.m_bundle + QStringLiteral("/Contents/Resources/hdiutil"), arguments);
            procRequest.standardInput = input;
            procRequest.setEnv(QStringLiteral("MV_HDIUTIL_STATE_DIR"), test.m_dir.path() + QStringLiteral("/look-state"));
            const platform::RunResult run = platform::ProcessRunner::run(procRequest, 60000);
            if (!run.success()) {
                m_error = "attach: " + QString::fromLocal8Bit(run.out + run.err).toStdString();
                return;
            }
            m_attached = true;
            m_root = m_point;
        }
        ~Look()
        {
            if (!m_attached)
                return;
            platform::ProcessRequest procRequest(m_test.m_bundle + QStringLiteral("/Contents/Resources/hdiutil"),
                                                 {QStringLiteral("detach"), QStringLiteral("-force"), m_point});
            procRequest.setEnv(QStringLiteral("MV_HDIUTIL_STATE_DIR"), m_test.m_dir.path() + QStringLiteral("/look-state"));
            const platform::RunResult run = platform::ProcessRunner::run(procRequest, 120000);
            EXPECT_TRUE(run.success()) << QString::fromLocal8Bit(run.out + run.err).toStdString();
        }
        QString root() const { return m_root; }
        std::string error() const { return m_error; }

    private:
        UserBackupRunsTest& m_test;
        QString m_root;
        QString m_point;
        std::string m_error;
        bool m_attached = false;
    };

    // The version folders on disk and in the info file.
    static QStringList versionsOnDisk(const QString& root)
    {
        QStringList names;
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (QV3InfoFile::isSafeVersionFolderName(name) || name.startsWith(QLatin1String(".qv3removing")))
                names.append(name);
        return names;
    }
    static QStringList versionsListed(const QString& root)
    {
        QV3InfoFile file(QV3InfoFile::infoPathInFolder(root));
        QStringList names;
        if (file.load() != QV3InfoFile::LoadResult::Loaded)
            return {QStringLiteral("(unreadable)")};
        for (const QV3InfoVersion& version : file.versions())
            names.append(version.folder);
        return names;
    }

    QMap<QString, Entry> expected(const QString& source) const
    {
        const QMap<QString, Entry> tree = treeOf(source);
        return seen(GetParam().admin ? tree : ownedBy(tree, m_user->uid(), m_user->gid()));
    }
    // A project that writes into its disk image keeps owners, not groups: those are not compared.
    QMap<QString, Entry> seen(QMap<QString, Entry> tree) const
    {
        if (GetParam().kind != Kind::Folder)
            for (Entry& entry : tree)
                entry.gid = 0;
        return tree;
    }
    QMap<QString, Entry> seen(const QString& root) const { return seen(treeOf(root)); }

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedSudoUser> m_user;
    FuseForUsers m_fuse;
    std::unique_ptr<testsupport::ScopedLoopImage> m_volume;
    QString m_probe;
    QString m_bundle;
    QString m_home;
    QString m_main;
    QString m_extra;
    QString m_slowFile;
};

} // namespace

// First run, a rerun that hard-links what did not change, a run with a keep rule of 1, and a
// restore of a selection.
TEST_P(UserBackupRunsTest, RunsRerunsKeepsOneAndRestoresASelection)
{
    Probe probe;
    ASSERT_TRUE(probe.start(probeRequest()));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    const QMap<QString, Entry> source = expected(m_main);

    // The first run copies everything.
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log() << " image state " << probe.last("imagestate").toStdString();
    const QString folder = QString::fromUtf8(probe.last("folder"));
    const QString first = QString::fromUtf8(probe.last("version"));
    const QString copy = QString::fromUtf8(probe.last("copy"));
    {
        Look look(*this, folder);
        ASSERT_FALSE(look.root().isEmpty()) << look.error() << probe.log();
        EXPECT_EQ(versionsOnDisk(look.root()), QStringList{first});
        EXPECT_EQ(versionsListed(look.root()), QStringList{first});
        const QMap<QString, Entry> made = seen(look.root() + QLatin1Char('/') + first + QLatin1Char('/') + copy);
        EXPECT_EQ(made, source) << describe(made) << "--- expected\n" << describe(source) << probe.log();
    }

    // The rerun hard-links every file that did not change.
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    const QString second = QString::fromUtf8(probe.last("version"));
    ASSERT_NE(second, first);
    {
        Look look(*this, folder);
        ASSERT_FALSE(look.root().isEmpty()) << look.error();
        EXPECT_EQ(versionsListed(look.root()), (QStringList{first, second}));
        const QMap<QString, Entry> one = seen(look.root() + QLatin1Char('/') + first + QLatin1Char('/') + copy);
        const QMap<QString, Entry> two = seen(look.root() + QLatin1Char('/') + second + QLatin1Char('/') + copy);
        EXPECT_EQ(two, source) << describe(two);
        for (auto it = one.cbegin(); it != one.cend(); ++it)
            if (S_ISREG(it->mode))
                EXPECT_EQ(it->inode, two.value(it.key()).inode) << it.key().toStdString() << " is not hard-linked";
    }

    // A keep rule of 1: the older versions are gone from disk and from the info file, whole.
    probe.clearMessages();
    ASSERT_TRUE(probe.command("keep 1"));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QString third = QString::fromUtf8(probe.last("version"));
    {
        Look look(*this, folder);
        ASSERT_FALSE(look.root().isEmpty()) << look.error();
        EXPECT_EQ(versionsOnDisk(look.root()), QStringList{third}) << probe.log();
        EXPECT_EQ(versionsListed(look.root()), QStringList{third});
        const QMap<QString, Entry> made = seen(look.root() + QLatin1Char('/') + third + QLatin1Char('/') + copy);
        EXPECT_EQ(made, source) << describe(made);
    }

    // A selection restored into a folder of the user's: bytes, modes and owners as in the source.
    const QString target = m_dir.path() + QStringLiteral("/restored");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), m_user->uid(), m_user->gid()), 0);
    ASSERT_TRUE(probe.command("restore user " + QFile::encodeName(target))) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    QMap<QString, Entry> selection;
    const QMap<QString, Entry> all = treeOf(m_main);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (it.key().startsWith(QLatin1String("user/")) || it.key() == QLatin1String("user"))
            selection.insert(it.key(), *it);
    const QMap<QString, Entry> restored = seen(target);
    EXPECT_EQ(restored, seen(selection)) << describe(restored) << "--- expected\n" << describe(selection);
}

namespace {

// The same with one project with administrator rights that writes into a folder.
class AdministratorFolderRunsTest : public UserBackupRunsTest {};

// Whatever a run left attached at a mount point goes with the test (root's attach, or the user's).
struct DetachAtEnd {
    QString tool;
    const QString* point;
    ~DetachAtEnd()
    {
        if (!point->isEmpty() && platform::MountPoints::isMountPoint(*point)
            && !testsupport::runAsRoot(tool, {QStringLiteral("detach"), QStringLiteral("-force"), *point}).success())
            testsupport::runAsRoot(QStringLiteral("/bin/umount"), {QStringLiteral("-l"), QStringLiteral("--"), *point});
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Destinations, AdministratorFolderRunsTest, ::testing::Values(Cell{Kind::Folder, true}), cellName);

// A project folder that only root may write (root took it over, lock file and all, since the
// last run): the next run with administrator rights makes its version there and records it.
TEST_P(AdministratorFolderRunsTest, AnAdministratorRunIntoAProjectFolderOnlyRootMayWriteMakesAndRecordsItsVersion)
{
    Probe probe;
    ASSERT_TRUE(probe.start(probeRequest()));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    const QString first = QString::fromUtf8(probe.last("version"));
    const QString folder = QString::fromUtf8(probe.last("folder"));
    ASSERT_FALSE(folder.isEmpty());
    const QString projectFolder = QDir(m_volume->mountPoint()).filePath(folder);
    ASSERT_TRUE(testsupport::runAsRoot(QStringLiteral("/bin/chown"), {QStringLiteral("-R"), QStringLiteral("0:0"),
                                                                       QStringLiteral("--"), projectFolder}).success());
    ASSERT_EQ(::chmod(QFile::encodeName(projectFolder).constData(), 0755), 0);
    ASSERT_TRUE(QFile::remove(projectFolder + QStringLiteral("/.qv3run.lock")));

    probe.clearMessages();
    ASSERT_TRUE(probe.command("run")) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QString second = QString::fromUtf8(probe.last("version"));
    ASSERT_NE(second, first);
    EXPECT_EQ(versionsOnDisk(projectFolder), (QStringList{first, second})) << describe(treeOf(projectFolder));
    EXPECT_EQ(versionsListed(projectFolder), (QStringList{first, second}));
    const QString copy = QString::fromUtf8(probe.last("copy"));
    const QMap<QString, Entry> made = treeOf(projectFolder + QLatin1Char('/') + second + QLatin1Char('/') + copy);
    const QMap<QString, Entry> source = expected(m_main);
    EXPECT_EQ(made, source) << describe(made) << "--- expected\n" << describe(source);
    EXPECT_FALSE(QFileInfo::exists(projectFolder + QStringLiteral("/QV3ProcessTemporaryFolder")));
    // The info file, written whole by root, is the user's; root keeps the folder.
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(projectFolder + QStringLiteral("/qv3info.plist")).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, m_user->uid());
    struct stat top = {};
    ASSERT_EQ(::lstat(QFile::encodeName(projectFolder).constData(), &top), 0);
    EXPECT_EQ(top.st_uid, 0u);
    EXPECT_TRUE(QDir(projectFolder).entryList({QStringLiteral(".qv3info.plist.*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// A backup with administrator rights into a project folder only root may write, its tools (the
// rooted helper's among them) slowed in the program's own mount namespace: the program is killed
// with SIGKILL while the rooted helper works at each of the run's rooted steps (the hard-link test,
// the work folder, the pass into an item's folder, the rename of the work folder into the version,
// the info file, the removal of the old version), and the helper finishes that step without it.
// Every next run makes its version, and nothing of the program's own is left in the destination.
TEST_P(AdministratorFolderRunsTest, AKillAtEveryRootedStepLeavesTheNextRunMakingItsVersionAndNothingBehind)
{
    const auto plainRun = [this](Probe& probe) {
        return probe.start(probeRequest()) && probe.command("sources " + QFile::encodeName(m_main)) && probe.command("keep 1")
               && probe.command("run");
    };
    QString folder;
    QString version;
    {
        Probe probe;
        ASSERT_TRUE(plainRun(probe)) << probe.log();
        ASSERT_EQ(probe.last("result"), "0") << probe.log();
        folder = QString::fromUtf8(probe.last("folder"));
        version = QString::fromUtf8(probe.last("version"));
        ASSERT_TRUE(probe.quit());
    }
    ASSERT_FALSE(folder.isEmpty());
    // Root's project folder: the rename and the info file go through the rooted helper too.
    const QString projectFolder = QDir(m_volume->mountPoint()).filePath(folder);
    ASSERT_TRUE(testsupport::runAsRoot(QStringLiteral("/bin/chown"), {QStringLiteral("-R"), QStringLiteral("0:0"),
                                                                       QStringLiteral("--"), projectFolder}).success());
    ASSERT_EQ(::chmod(QFile::encodeName(projectFolder).constData(), 0755), 0);
    ASSERT_TRUE(QFile::remove(projectFolder + QStringLiteral("/.qv3run.lock")));

    QStringList tools{m_bundle + QStringLiteral("/Contents/Resources/rootrun")};
    for (const char* tool : {"/usr/bin/rsync", "/usr/bin/stat", "/usr/bin/test", "/usr/bin/tee", "/usr/bin/chown",
                             "/usr/bin/ln", "/usr/bin/rm", "/usr/bin/mkdir", "/usr/bin/rmdir", "/usr/bin/mv", "/usr/bin/dd",
                             "/usr/bin/cat"})
        if (QFileInfo(QString::fromLatin1(tool)).isExecutable())
            tools << QString::fromLatin1(tool);
    const platform::ProcessRequest asTheUser = probeRequest();
    platform::ProcessRequest slowed = asTheUser;
    slowed.program = QStringLiteral(MV_SLOW_TOOLS_RUN);
    slowed.arguments = QStringList{QStringLiteral("--keep"), QFileInfo(m_volume->mountPoint()).path(), m_dir.path(),
                                   QStringLiteral("0.3")}
                       + tools + QStringList{QStringLiteral("--"), asTheUser.program} + asTheUser.arguments;

    // A tool of the helper at work: one of its arguments is the tool's name (or a path to it), and
    // one holds the text given.
    struct Match {
        const char* tool;
        const char* argument;
    };
    const auto matches = [](const QStringList& line, const Match& match) {
        bool tool = false;
        bool argument = false;
        for (const QString& word : line) {
            tool = tool || word == QLatin1String(match.tool) || word.endsWith(QLatin1Char('/') + QLatin1String(match.tool));
            argument = argument || word.contains(QLatin1String(match.argument));
        }
        return tool && argument;
    };
    const struct {
        const char* step;
        std::vector<Match> waits; // the program is killed at the last one
    } cases[] = {
        {"hard-link test", {{"ln", "_hardlink"}}},
        {"work folder", {{"mkdir", "/QV3ProcessTemporaryFolder"}}},
        {"item folders", {{"rsync", "/QV3ProcessTemporaryFolder/"}}},
        {"rename", {{"mv", "/QV3ProcessTemporaryFolder"}}},
        {"info file", {{"mv", "/QV3ProcessTemporaryFolder"}, {"write", "/qv3info.plist"}}},
        {"removal", {{"rm", "/.qv3removing-"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        {
            Probe probe;
            ASSERT_TRUE(probe.start(slowed));
            ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
            ASSERT_TRUE(probe.command("keep 1"));
            ASSERT_TRUE(probe.send("run"));
            const pid_t program = probe.programPid();
            size_t reached = 0;
            QElapsedTimer timer;
            timer.start();
            while (reached < c.waits.size() && !timer.hasExpired(240000)) {
                for (const QStringList& line : commandLinesBelow(program))
                    if (reached < c.waits.size() && matches(line, c.waits.at(reached)))
                        ++reached;
                if (reached < c.waits.size())
                    ::usleep(5000);
            }
            ASSERT_EQ(reached, c.waits.size()) << "the step was not seen";
            ASSERT_TRUE(probe.killProgram());
        }
        Probe probe;
        ASSERT_TRUE(plainRun(probe)) << probe.log();
        EXPECT_EQ(probe.last("result"), "0") << probe.log();
        const QString made = QString::fromUtf8(probe.last("version"));
        EXPECT_NE(made, version);
        version = made;
        ASSERT_TRUE(probe.quit());
        // Nothing but the project folder in the volume, and nothing but its version, its info file
        // and its lock file in the project folder.
        QStringList top = QDir(m_volume->mountPoint()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        top.removeAll(QStringLiteral("lost+found"));
        EXPECT_EQ(top, QStringList{folder});
        EXPECT_EQ(QDir(projectFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral(".qv3run.lock"), version, QStringLiteral("qv3info.plist")}))
            << describe(treeOf(projectFolder));
        EXPECT_EQ(versionsListed(projectFolder), QStringList{version});
    }
}

// A work folder that is root's, as a run killed between root's making it and its handing over left
// it: the next run with administrator rights takes it over and makes its version.
TEST_P(AdministratorFolderRunsTest, AWorkFolderLeftRootsIsTakenOverByTheNextRun)
{
    Probe probe;
    ASSERT_TRUE(probe.start(probeRequest()));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    const QString first = QString::fromUtf8(probe.last("version"));
    const QString projectFolder = QDir(m_volume->mountPoint()).filePath(QString::fromUtf8(probe.last("folder")));
    const QString work = projectFolder + QStringLiteral("/QV3ProcessTemporaryFolder");
    ASSERT_TRUE(QDir().mkdir(work));
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0755), 0);

    probe.clearMessages();
    ASSERT_TRUE(probe.command("run")) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QString second = QString::fromUtf8(probe.last("version"));
    EXPECT_NE(second, first);
    EXPECT_EQ(versionsListed(projectFolder), (QStringList{first, second}));
    EXPECT_FALSE(QFileInfo::exists(work));
}

// A stop (as the process button and a quit give it) while the rooted helper runs the first tool of
// the hard-link test, with every tool of the helper slowed to 2 s: no further rooted step starts, the
// run ends once as stopped within the running tool and a few seconds, and leaves nothing behind.
TEST_P(AdministratorFolderRunsTest, AStopDuringARootedStepOfThePreparationStartsNoFurtherStep)
{
    constexpr int kDelayMs = 2000;
    QStringList tools{m_bundle + QStringLiteral("/Contents/Resources/rootrun")};
    for (const char* tool : {"/usr/bin/rsync", "/usr/bin/stat", "/usr/bin/test", "/usr/bin/tee", "/usr/bin/chown",
                             "/usr/bin/ln", "/usr/bin/rm", "/usr/bin/mkdir", "/usr/bin/mv", "/usr/bin/dd", "/usr/bin/cat"})
        if (QFileInfo(QString::fromLatin1(tool)).isExecutable())
            tools << QString::fromLatin1(tool);
    const platform::ProcessRequest asTheUser = probeRequest();
    platform::ProcessRequest slowed = asTheUser;
    slowed.program = QStringLiteral(MV_SLOW_TOOLS_RUN);
    slowed.arguments = QStringList{QStringLiteral("--keep"), QFileInfo(m_volume->mountPoint()).path(), m_dir.path(),
                                   QString::number(kDelayMs / 1000.0)}
                       + tools + QStringList{QStringLiteral("--"), asTheUser.program} + asTheUser.arguments;
    Probe probe;
    ASSERT_TRUE(probe.start(slowed));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    ASSERT_TRUE(probe.send("stoppable"));
    const pid_t program = probe.programPid();
    // The hard-link test asks root whether it may write the destination.
    bool seen = false;
    QElapsedTimer timer;
    timer.start();
    while (!seen && !timer.hasExpired(120000)) {
        for (const QStringList& line : commandLinesBelow(program))
            seen = seen || (line.contains(QStringLiteral("-w")) && line.contains(m_volume->mountPoint())
                            && std::any_of(line.cbegin(), line.cend(), [](const QString& word) { return word.endsWith(QLatin1String("/test")); }));
        if (!seen)
            ::usleep(5000);
    }
    ASSERT_TRUE(seen) << "the hard-link test did not start";
    QElapsedTimer stopped;
    stopped.start();
    ASSERT_TRUE(probe.send("stop"));
    ASSERT_TRUE(probe.waitReady({}, 240000)) << probe.log();
    const qint64 tookMs = stopped.elapsed();
    EXPECT_EQ(probe.last("stop"), "pending") << probe.log();
    EXPECT_EQ(probe.count("result"), 1) << probe.log();
    EXPECT_EQ(probe.last("result"), "4") << probe.log();
    EXPECT_EQ(probe.messages().filter(QStringLiteral("Terminated by user")).size(), 1) << probe.log();
    EXPECT_TRUE(probe.messages().filter(QStringLiteral("error")).isEmpty()) << probe.log();
    EXPECT_LT(tookMs, kDelayMs + 3000) << probe.log();
    ASSERT_TRUE(probe.quit());
    QStringList top = QDir(m_volume->mountPoint()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    top.removeAll(QStringLiteral("lost+found"));
    EXPECT_TRUE(top.isEmpty()) << top.join(QLatin1Char(' ')).toStdString();
}

// A stop while a run with administrator rights ejects the user's own attach of the destination's
// image (to attach it again as root), with the disk-image tool slowed to 3 s a call: root's attach
// does not start, the image is the user's again at its place, and the run ends once as stopped within
// the running call, the user's attach and a few seconds.
TEST_P(AdministratorFolderRunsTest, AStopWhileTheUsersImageIsEjectedForRootLeavesItAsTheUserHadIt)
{
    constexpr int kDelayMs = 3000;
    const QString resources = m_bundle + QStringLiteral("/Contents/Resources");
    ASSERT_TRUE(QFile::rename(resources + QStringLiteral("/hdiutil"), resources + QStringLiteral("/hdiutil.real")));
    // Each call says who runs it and its verb.
    const QString calls = m_dir.path() + QStringLiteral("/hdiutil-calls");
    ASSERT_TRUE(testsupport::writeFile(calls, QByteArray()));
    ASSERT_EQ(::chmod(QFile::encodeName(calls).constData(), 0666), 0);
    ASSERT_TRUE(testsupport::writeFile(resources + QStringLiteral("/hdiutil"),
                                       "#!/bin/sh\necho \"$(/usr/bin/id -u) $1\" >> \"" + QFile::encodeName(calls)
                                           + "\"\n/usr/bin/sleep " + QByteArray::number(kDelayMs / 1000) + "\nexec \""
                                           + QFile::encodeName(resources) + "/hdiutil.real\" \"$@\"\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(resources + QStringLiteral("/hdiutil")).constData(), 0755), 0);
    const QString mine = m_volume->mountPoint() + QStringLiteral("/mine");
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), m_user->uid(), m_user->gid()), 0);
    QString attached;
    const DetachAtEnd detach{resources + QStringLiteral("/hdiutil.real"), &attached};
    Probe probe;
    ASSERT_TRUE(probe.start(asUser(*m_user, m_home, {m_probe, m_bundle, mine, QStringLiteral("attached"), QStringLiteral("1")})));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main), {}, 240000));
    attached = QFile::decodeName(probe.last("attached"));
    ASSERT_FALSE(attached.isEmpty());
    ASSERT_TRUE(probe.send("stoppable"));
    const pid_t program = probe.programPid();
    bool seen = false;
    QElapsedTimer timer;
    timer.start();
    while (!seen && !timer.hasExpired(120000)) {
        for (const QStringList& line : commandLinesBelow(program))
            seen = seen || (line.contains(QStringLiteral("detach")) && line.contains(attached));
        if (!seen)
            ::usleep(5000);
    }
    ASSERT_TRUE(seen) << "the user's attach was not ejected";
    const qsizetype callsBefore = testsupport::readFile(calls).count('\n');
    QElapsedTimer stopped;
    stopped.start();
    ASSERT_TRUE(probe.send("stop"));
    ASSERT_TRUE(probe.waitReady({}, 240000)) << probe.log();
    const qint64 tookMs = stopped.elapsed();
    EXPECT_EQ(probe.count("result"), 1) << probe.log();
    EXPECT_EQ(probe.last("result"), "4") << probe.log();
    EXPECT_EQ(probe.messages().filter(QStringLiteral("Terminated by user")).size(), 1) << probe.log();
    EXPECT_LT(tookMs, 2 * kDelayMs + 3000) << probe.log();
    // After the stop the tool ran once more, as the user, to attach the image again: never as root.
    const QList<QByteArray> later = testsupport::readFile(calls).split('\n').mid(callsBefore);
    EXPECT_EQ(later.value(0), QByteArray::number(m_user->uid()) + " attach") << testsupport::readFile(calls).toStdString();
    EXPECT_TRUE(std::none_of(later.cbegin(), later.cend(), [](const QByteArray& call) { return call.startsWith("0 "); }))
        << testsupport::readFile(calls).toStdString();
    // The user's own mount, at the same place.
    platform::MountTable after;
    ASSERT_TRUE(after.load());
    const auto mount = after.findContaining(attached);
    ASSERT_TRUE(mount && mount->mountPoint == attached) << probe.log();
    EXPECT_TRUE(mount->fsType.startsWith(QLatin1String("fuse"))) << mount->fsType.toStdString();
    ASSERT_TRUE(probe.quit());
}

// A plain disk image made and attached by the user, as the creation dialog does it, whose volume is
// the destination of a project with administrator rights: root cannot enter the user's own mount,
// so the run attaches the image again as root, at the same place, and makes its version there; at
// its end the image is the user's again.
TEST_P(AdministratorFolderRunsTest, AnAdministratorRunIntoAnImageTheUserAttachedAttachesItAgainAsRoot)
{
    const QString mine = m_volume->mountPoint() + QStringLiteral("/mine");
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), m_user->uid(), m_user->gid()), 0);
    QString attached;
    const DetachAtEnd detach{m_bundle + QStringLiteral("/Contents/Resources/hdiutil"), &attached};
    {
        Probe probe;
        ASSERT_TRUE(probe.start(asUser(*m_user, m_home, {m_probe, m_bundle, mine, QStringLiteral("attached"), QStringLiteral("1")})));
        ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
        attached = QFile::decodeName(probe.last("attached"));
        ASSERT_FALSE(attached.isEmpty());
        platform::MountTable before;
        ASSERT_TRUE(before.load());
        const auto userMount = before.findContaining(attached);
        ASSERT_TRUE(userMount && userMount->mountPoint == attached);
        ASSERT_TRUE(userMount->fsType.startsWith(QLatin1String("fuse"))) << userMount->fsType.toStdString();

        ASSERT_TRUE(probe.command("run")) << probe.log();
        EXPECT_EQ(probe.last("result"), "0") << probe.log();
        const QString version = QString::fromUtf8(probe.last("version"));
        const QString folder = QString::fromUtf8(probe.last("folder"));
        const QString copy = QString::fromUtf8(probe.last("copy"));
        EXPECT_FALSE(probe.log().find("Permission denied") != std::string::npos) << probe.log();
        // The volume is the user's own mount again, at the same place.
        platform::MountTable after;
        ASSERT_TRUE(after.load());
        const auto userMountAgain = after.findContaining(attached);
        ASSERT_TRUE(userMountAgain && userMountAgain->mountPoint == attached);
        EXPECT_TRUE(userMountAgain->fsType.startsWith(QLatin1String("fuse"))) << userMountAgain->fsType.toStdString();
        // It holds the version: a look once the user ejected it (root may not enter the user's mount).
        const QString tool = m_bundle + QStringLiteral("/Contents/Resources/hdiutil");
        ASSERT_TRUE(platform::ProcessRunner::run(asUser(*m_user, m_home, {tool, QStringLiteral("detach"), attached}), 120000)
                        .success());
        const QString look = m_dir.path() + QStringLiteral("/look");
        ASSERT_TRUE(QDir().mkpath(look));
        const DetachAtEnd lookDetach{tool, &look};
        ASSERT_TRUE(testsupport::runAsRoot(tool, {QStringLiteral("attach"), QStringLiteral("-readonly"),
                                                  QStringLiteral("-mountpoint"), look,
                                                  mine + QStringLiteral("/Made.sparsebundle")})
                        .success());
        const QString projectFolder = look + QLatin1Char('/') + folder;
        EXPECT_EQ(versionsListed(projectFolder), QStringList{version});
        const QMap<QString, Entry> made = treeOf(projectFolder + QLatin1Char('/') + version + QLatin1Char('/') + copy);
        const QMap<QString, Entry> source = expected(m_main);
        EXPECT_EQ(made, source) << describe(made) << "--- expected\n" << describe(source) << probe.log();
    }
}

// The same image held open by another of the user's programs cannot be ejected to be attached again
// with administrator rights: the run fails before it copies, says why and what to do, never a bare
// "Permission denied", and the image stays attached as the user had it.
TEST_P(AdministratorFolderRunsTest, AnImageTheUserAttachedThatCannotBeEjectedFailsTheRunWithWhatToDo)
{
    const QString mine = m_volume->mountPoint() + QStringLiteral("/mine");
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), m_user->uid(), m_user->gid()), 0);
    QString attached;
    const DetachAtEnd detach{m_bundle + QStringLiteral("/Contents/Resources/hdiutil"), &attached};
    std::unique_ptr<platform::Process> holder;
    {
        Probe probe;
        ASSERT_TRUE(probe.start(asUser(*m_user, m_home, {m_probe, m_bundle, mine, QStringLiteral("attached"), QStringLiteral("1")})));
        ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
        attached = QFile::decodeName(probe.last("attached"));
        ASSERT_FALSE(attached.isEmpty());
        // A program of the user's that works inside the image keeps it busy.
        // (It enters the folder as the user: root may not look into the user's own mount.)
        platform::ProcessRequest holding = asUser(*m_user, m_home,
            {QStringLiteral("/usr/bin/env"), QStringLiteral("-C"), attached, QStringLiteral("/bin/sleep"), QStringLiteral("600")});
        holding.outputMode = platform::ProcessRequest::OutputMode::ErrorDiscarded;
        holder = platform::Process::start(holding);
        ASSERT_TRUE(holder);
        const QString cwd = QStringLiteral("/proc/%1/cwd").arg(holder->pid());
        QDeadlineTimer inPlace(10000);
        while (QFileInfo(cwd).symLinkTarget() != attached && !inPlace.hasExpired())
            QThread::msleep(10);
        ASSERT_EQ(QFileInfo(cwd).symLinkTarget(), attached);

        ASSERT_TRUE(probe.command("run")) << probe.log();
        EXPECT_NE(probe.last("result"), "0") << probe.log();
        const QString said = probe.messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(said.contains(QStringLiteral("was attached without administrator rights, so a backup with "
                                                 "administrator rights cannot write into it, and it could not be "
                                                 "attached again with them: it cannot be ejected")))
            << probe.log();
        EXPECT_TRUE(said.contains(QStringLiteral("Eject the disk image, attach it again and start the backup again.")))
            << probe.log();
        EXPECT_FALSE(said.contains(QStringLiteral("Permission denied"))) << probe.log();
        // Still the user's mount, at its place, with nothing of a version in it.
        platform::MountTable after;
        ASSERT_TRUE(after.load());
        const auto mount = after.findContaining(attached);
        ASSERT_TRUE(mount && mount->mountPoint == attached);
        EXPECT_TRUE(mount->fsType.startsWith(QLatin1String("fuse"))) << mount->fsType.toStdString();
        EXPECT_TRUE(probe.last("version").isEmpty()) << probe.log();
    }
    holder->stop(3000);
}

// A scheduled run of the launcher (nobody to give the password) with no password kept fails, marks
// the project failed, and its result line names the preference as the Preferences window does.
TEST_P(AdministratorFolderRunsTest, AnUnattendedRunWithoutAKeptPasswordNamesThePreferenceToTurnOn)
{
    Probe probe;
    ASSERT_TRUE(probe.start(probeRequest()));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    ASSERT_TRUE(probe.command("unattended"));
    ASSERT_TRUE(probe.command("scheduled")) << probe.log();
    EXPECT_EQ(probe.last("result"), "1") << probe.log();
    EXPECT_EQ(probe.last("failed"), "1") << probe.log();
    EXPECT_TRUE(probe.messages().last().startsWith(QStringLiteral("Backup failed")))
        << probe.log();
    EXPECT_TRUE(probe.messages().last().contains(QStringLiteral("\"Keep the administrator's password in the keychain\"")))
        << probe.log();
    EXPECT_TRUE(QDir(m_volume->mountPoint()).entryList({QStringLiteral("Probe*")}, QDir::Dirs).isEmpty());
}

namespace {

// A disk image made with "Create Disk Image..." (attached as the user) holding the destination of a
// project with administrator rights, through the program's own pieces: the table of mounted volumes
// following the mounts, the list read from its file at each start, the run engine and the pane.
class DialogImageRunsTest : public UserBackupRunsTest {
protected:
    void SetUp() override
    {
        UserBackupRunsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_images = m_volume->mountPoint() + QStringLiteral("/mine");
        ASSERT_TRUE(QDir().mkpath(m_images));
        ASSERT_EQ(::chown(QFile::encodeName(m_images).constData(), m_user->uid(), m_user->gid()), 0);
        m_tool = m_bundle + QStringLiteral("/Contents/Resources/hdiutil");
        // The program's settings: the project list is read at a start only under its identifier.
        ASSERT_TRUE(QFile::copy(testsupport::bundlePath() + QStringLiteral("/Contents/Info.plist"),
                                m_bundle + QStringLiteral("/Contents/Info.plist")));
    }

    // One start of the program; quit() ends it.
    bool startProgram(Probe& probe)
    {
        return probe.start(asUser(*m_user, m_home, {m_probe, m_bundle, m_images, QStringLiteral("program")}), true);
    }
    // The program started, the image made with the dialog and the project set up in the pane, each
    // step in a start of its own; the image's mount point.
    QString makeImageAndProject()
    {
        QString attached;
        {
            Probe probe;
            EXPECT_TRUE(startProgram(probe));
            EXPECT_TRUE(probe.command("image DlgVol")) << probe.log();
            attached = QFile::decodeName(probe.last("attached"));
            EXPECT_TRUE(probe.quit());
        }
        if (attached.isEmpty())
            return attached;
        Probe probe;
        EXPECT_TRUE(startProgram(probe));
        EXPECT_TRUE(probe.command("project " + QFile::encodeName(attached) + ' ' + QFile::encodeName(m_main)))
            << probe.log();
        EXPECT_FALSE(probe.last("project").isEmpty()) << probe.log();
        EXPECT_TRUE(probe.quit());
        return attached;
    }
    // The file system that serves the mount point now ("fuse.fuse2fs" for the user's own attach);
    // empty when nothing is mounted there.
    static QString fsTypeAt(const QString& point)
    {
        platform::MountTable table;
        if (!table.load())
            return QString();
        const auto mount = table.findContaining(point);
        return mount && mount->mountPoint == point ? mount->fsType : QString();
    }
    // The inode of the item as the user sees it (root may not look into the user's own mount).
    qint64 inodeAsUser(const QString& path) const
    {
        const platform::RunResult run = platform::ProcessRunner::run(
            asUser(*m_user, m_home, {QStringLiteral("/usr/bin/stat"), QStringLiteral("-c"), QStringLiteral("%i"), path}),
            30000);
        return run.success() ? QString::fromLatin1(run.out).trimmed().toLongLong() : -1;
    }
    // A folder of the user's for a restore.
    QString restoreTarget(const QString& name) const
    {
        const QString target = m_dir.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(target));
        EXPECT_EQ(::chown(QFile::encodeName(target).constData(), m_user->uid(), m_user->gid()), 0);
        return target;
    }

    // As the user: the disk-image tool's eject of whatever is attached at the mount point.
    platform::RunResult detachAsUser(const QString& point) const
    {
        return platform::ProcessRunner::run(asUser(*m_user, m_home, {m_tool, QStringLiteral("detach"), point}), 120000);
    }
    // The image's content attached read-only by root at a place of the test's own, for a look, and
    // detached again with the object.
    class ImageLook {
    public:
        ImageLook(const DialogImageRunsTest& test, const QString& image)
            : m_tool(test.m_tool)
            , m_state(test.m_dir.path() + QStringLiteral("/look-state"))
            , m_point(test.m_dir.path() + QStringLiteral("/look"))
        {
            QDir().mkpath(m_point);
            platform::ProcessRequest procRequest(m_tool, {QStringLiteral("attach"), QStringLiteral("-noverify"),
                                                          QStringLiteral("-readonly"), QStringLiteral("-mountpoint"),
                                                          m_point, image});
            procRequest.setEnv(QStringLiteral("MV_HDIUTIL_STATE_DIR"), m_state);
            const platform::RunResult run = platform::ProcessRunner::run(procRequest, 60000);
            m_attached = run.success();
            if (!m_attached)
                m_error = QString::fromLocal8Bit(run.out + run.err).toStdString();
        }
        ~ImageLook()
        {
            if (!m_attached)
                return;
            platform::ProcessRequest procRequest(m_tool, {QStringLiteral("detach"), QStringLiteral("-force"), m_point});
            procRequest.setEnv(QStringLiteral("MV_HDIUTIL_STATE_DIR"), m_state);
            EXPECT_TRUE(platform::ProcessRunner::run(procRequest, 120000).success());
        }
        QString root() const { return m_attached ? m_point : QString(); }
        std::string error() const { return m_error; }

    private:
        QString m_tool;
        QString m_state;
        QString m_point;
        std::string m_error;
        bool m_attached = false;
    };
    QString imagePath() const { return m_images + QStringLiteral("/DlgVol.sparsebundle"); }
    // The user's attach of an image mounts only a second after it was asked, as on a busy machine: a
    // stand-in for fuse2fs that waits, then becomes the real one, for what the test starts from now.
    void makeUsersAttachSlow(testsupport::PrivateMounts& mounts) const
    {
        const QString tool = QStringLiteral("/usr/bin/fuse2fs");
        const QString real = m_dir.path() + QStringLiteral("/real/fuse2fs");
        const QString slow = m_dir.path() + QStringLiteral("/slow-fuse2fs");
        ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/usr/sbin/fuse2fs"))) << "the image tool would find that one";
        ASSERT_TRUE(mounts.isValid()) << mounts.error().toStdString();
        ASSERT_TRUE(testsupport::writeFile(real, {}));
        ASSERT_TRUE(mounts.bind(tool, real)) << mounts.error().toStdString();
        ASSERT_TRUE(testsupport::writeFile(slow, "#!/bin/sh\n/bin/sleep 1\nexec " + QFile::encodeName(real) + " \"$@\"\n"));
        ASSERT_EQ(::chmod(QFile::encodeName(slow).constData(), 0755), 0);
        ASSERT_TRUE(mounts.bind(slow, tool)) << mounts.error().toStdString();
    }
    // The user's attach of the image replaced by root's at the same place, as a run that could not
    // give the image back leaves it.
    void attachAgainAsRoot(const QString& attached)
    {
        ASSERT_TRUE(detachAsUser(attached).success());
        attachAsRoot(attached);
    }
    // The image attached by root at the place, which the user's attach left.
    void attachAsRoot(const QString& attached)
    {
        ASSERT_TRUE(QDir().mkpath(attached));
        const platform::RunResult asRoot = testsupport::runAsRoot(
            m_tool, {QStringLiteral("attach"), QStringLiteral("-mountpoint"), attached, imagePath()});
        ASSERT_TRUE(asRoot.success()) << QString::fromLocal8Bit(asRoot.out + asRoot.err).toStdString();
        ASSERT_FALSE(fsTypeAt(attached).isEmpty());
        ASSERT_FALSE(fsTypeAt(attached).startsWith(QLatin1String("fuse"))) << fsTypeAt(attached).toStdString();
    }

    QString m_images;
    QString m_tool;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Destinations, DialogImageRunsTest, ::testing::Values(Cell{Kind::Folder, true}), cellName);

// The first run with administrator rights attaches the image again as root; that the user's mount
// went is no loss of the destination: the run goes on into the volume attached again and makes its
// version.
TEST_P(DialogImageRunsTest, TheFirstAdministratorRunIntoADialogMadeImageMakesItsVersion)
{
    QString attached;
    const DetachAtEnd detach{m_tool, &attached};
    attached = makeImageAndProject();
    ASSERT_FALSE(attached.isEmpty());
    ASSERT_TRUE(fsTypeAt(attached).startsWith(QLatin1String("fuse"))) << fsTypeAt(attached).toStdString();
    // The run's end comes long after the volume table saw root's attach go, and at once after the
    // user's attach came back.
    testsupport::PrivateMounts slow;
    makeUsersAttachSlow(slow);
    if (HasFatalFailure())
        return;

    Probe probe;
    ASSERT_TRUE(startProgram(probe));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    EXPECT_EQ(probe.last("versions"), "1") << probe.log();
    EXPECT_EQ(probe.log().find("Destination is unavailable"), std::string::npos) << probe.log();
    EXPECT_FALSE(probe.last("version").isEmpty()) << probe.log();

    // A restore asked right after the run finds the volume the user has again.
    const QString target = restoreTarget(QStringLiteral("restored"));
    ASSERT_TRUE(probe.command("restore 0 " + QFile::encodeName(target))) << probe.log();
    EXPECT_TRUE(probe.decoded("alert").isEmpty()) << probe.decoded("alert").join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(probe.last("sheet"), "0") << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QMap<QString, Entry> restored = seen(target + QStringLiteral("/main"));
    EXPECT_EQ(restored, expected(m_main)) << describe(restored) << probe.log();
}

// A run attached the image again as root; at its end the image is the user's again, attached where
// it was, so the user can eject it (root's attach can be ejected only as root); the version is in it.
TEST_P(DialogImageRunsTest, AfterTheRunTheImageIsAttachedAsTheUserHadIt)
{
    QString attached;
    const DetachAtEnd detach{m_tool, &attached};
    attached = makeImageAndProject();
    ASSERT_FALSE(attached.isEmpty());

    Probe probe;
    ASSERT_TRUE(startProgram(probe));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    const QString version = QString::fromUtf8(probe.last("version"));
    const QString folder = QString::fromUtf8(probe.last("folder"));
    EXPECT_TRUE(fsTypeAt(attached).startsWith(QLatin1String("fuse"))) << fsTypeAt(attached).toStdString() << probe.log();
    ASSERT_TRUE(probe.quit());

    const platform::RunResult ejected = detachAsUser(attached);
    EXPECT_TRUE(ejected.success()) << QString::fromLocal8Bit(ejected.out + ejected.err).toStdString();
    EXPECT_TRUE(fsTypeAt(attached).isEmpty()) << fsTypeAt(attached).toStdString();
    if (!fsTypeAt(attached).isEmpty())
        return;
    ImageLook look(*this, imagePath());
    ASSERT_FALSE(look.root().isEmpty()) << look.error();
    const QString projectFolder = look.root() + QLatin1Char('/') + folder;
    EXPECT_EQ(versionsListed(projectFolder), QStringList{version});
    const QMap<QString, Entry> made = treeOf(projectFolder + QLatin1Char('/') + version + QStringLiteral("/main.wrp1/main"));
    EXPECT_EQ(made, expected(m_main)) << describe(made);
}

// A restore after a restart finds the volume by what identifies it, whichever way the image is
// attached now: here as root (as a run that could not give it back leaves it), where the project
// named the user's own mount of it.
TEST_P(DialogImageRunsTest, ARestoreAfterARestartFindsTheImageAttachedAsRoot)
{
    QString attached;
    const DetachAtEnd detach{m_tool, &attached};
    attached = makeImageAndProject();
    ASSERT_FALSE(attached.isEmpty());
    {
        Probe probe;
        ASSERT_TRUE(startProgram(probe));
        ASSERT_TRUE(probe.command("run")) << probe.log();
        ASSERT_EQ(probe.last("result"), "0") << probe.log();
        ASSERT_TRUE(probe.quit());
    }
    // The same image at the same place, attached as root.
    attachAgainAsRoot(attached);
    if (HasFatalFailure())
        return;
    // Its loop device as Debian makes it (root's and the disk group's): the user cannot read the
    // volume's identity from the device. A node of the test's own, seen by what the test starts.
    testsupport::PrivateMounts device;
    {
        platform::MountTable table;
        ASSERT_TRUE(table.load());
        const auto mount = table.findContaining(attached);
        ASSERT_TRUE(mount && mount->source.startsWith(QLatin1String("/dev/loop"))) << (mount ? mount->source.toStdString() : "");
        ASSERT_TRUE(device.bindDevice(mount->source, 0660)) << device.error().toStdString();
    }

    Probe probe;
    ASSERT_TRUE(startProgram(probe));
    const QString target = restoreTarget(QStringLiteral("restored"));
    ASSERT_TRUE(probe.command("restore 0 " + QFile::encodeName(target))) << probe.log();
    EXPECT_TRUE(probe.decoded("alert").isEmpty()) << probe.decoded("alert").join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(probe.last("sheet"), "0") << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QMap<QString, Entry> restored = seen(target + QStringLiteral("/main"));
    EXPECT_EQ(restored, expected(m_main)) << describe(restored) << probe.log();
}

// An image left attached as root cannot be ejected by the user; every volume menu offers its eject
// (the destination menus of a backup and an archive project's properties, the clone pane's source
// and destination menus), which ejects it as root and leaves what the menu has chosen.
TEST_P(DialogImageRunsTest, EveryVolumeMenuEjectsAnImageThatIsAttachedAsRoot)
{
    QString attached;
    const DetachAtEnd detach{m_tool, &attached};
    attached = makeImageAndProject();
    ASSERT_FALSE(attached.isEmpty());
    attachAgainAsRoot(attached);
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(detachAsUser(attached).success()) << "the user's own eject of root's attach";

    for (const char* menuName : {"backup", "archive", "clonesource", "clonetarget"}) {
        SCOPED_TRACE(menuName);
        // Attached again as root after the menu before ejected it.
        if (fsTypeAt(attached).isEmpty())
            attachAsRoot(attached);
        if (HasFatalFailure())
            return;
        Probe probe;
        ASSERT_TRUE(startProgram(probe));
        ASSERT_TRUE(probe.command(QByteArray("eject ") + menuName)) << probe.log();
        const QStringList menu = probe.decoded("menu");
        const std::string shown = menu.join(QLatin1Char('\n')).toStdString();
        const qsizetype heading = menu.indexOf(QStringLiteral("Attached with administrator rights"));
        EXPECT_GE(heading, 0) << shown;
        EXPECT_EQ(menu.indexOf(QStringLiteral("Eject \"DlgVol\"")), heading + 1) << shown;
        EXPECT_EQ(probe.last("ejected"), "1") << probe.log();
        EXPECT_TRUE(fsTypeAt(attached).isEmpty()) << fsTypeAt(attached).toStdString();
        EXPECT_TRUE(probe.decoded("alert").isEmpty()) << probe.decoded("alert").join(QLatin1Char('\n')).toStdString();
        // The entry chosen before the eject is the one chosen after it: a volume, not the eject.
        const QStringList chosen = probe.decoded("chosen");
        EXPECT_EQ(chosen.size(), 2) << probe.log();
        EXPECT_FALSE(chosen.value(0).isEmpty()) << shown;
        EXPECT_FALSE(chosen.value(0).startsWith(QLatin1String("Select a "))) << shown;
        EXPECT_EQ(chosen.value(1), chosen.value(0)) << shown;
        if (QByteArray(menuName).startsWith("clone")) {
            EXPECT_EQ(probe.decoded("sides"), QStringList{QStringLiteral("/|") + m_volume->mountPoint()}) << probe.log();
        }
        EXPECT_TRUE(probe.quit());
    }
}

// Create the image, set up the project, run, quit, start, restore, run again...: the program starts
// anew for every step, each version restores as it was made, and files that did not change between
// two versions are hard links.
TEST_P(DialogImageRunsTest, ARestartBetweenEveryStepKeepsEveryVersionRestorableWithItsHardLinks)
{
    QString attached;
    const DetachAtEnd detach{m_tool, &attached};
    attached = makeImageAndProject();
    ASSERT_FALSE(attached.isEmpty());
    const auto run = [&](QString* folder) {
        Probe probe;
        EXPECT_TRUE(startProgram(probe));
        EXPECT_TRUE(probe.command("run")) << probe.log();
        EXPECT_EQ(probe.last("result"), "0") << probe.log();
        *folder = QString::fromUtf8(probe.last("folder"));
        const QString version = QString::fromUtf8(probe.last("version"));
        EXPECT_TRUE(probe.quit());
        return version;
    };
    int restores = 0;
    const auto restore = [&](int index, const QMap<QString, Entry>& made) {
        SCOPED_TRACE(index);
        Probe probe;
        ASSERT_TRUE(startProgram(probe));
        const QString target = restoreTarget(QStringLiteral("restored%1").arg(++restores));
        ASSERT_TRUE(probe.command("restore " + QByteArray::number(index) + ' ' + QFile::encodeName(target))) << probe.log();
        EXPECT_TRUE(probe.decoded("alert").isEmpty()) << probe.decoded("alert").join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(probe.last("result"), "0") << probe.log();
        const QMap<QString, Entry> restored = seen(target + QStringLiteral("/main"));
        EXPECT_EQ(restored, made) << describe(restored) << "--- expected\n" << describe(made) << probe.log();
        EXPECT_TRUE(probe.quit());
    };

    QString folder;
    const QMap<QString, Entry> firstTree = expected(m_main);
    const QString first = run(&folder);
    ASSERT_FALSE(first.isEmpty());
    restore(0, firstTree);
    makeFile(m_main + QStringLiteral("/user/new.txt"), "came later\n", 0644, true);
    const QMap<QString, Entry> secondTree = expected(m_main);
    const QString second = run(&folder);
    ASSERT_FALSE(second.isEmpty());
    ASSERT_NE(first, second);
    restore(0, firstTree);
    restore(1, secondTree);
    const QString third = run(&folder);
    ASSERT_FALSE(third.isEmpty());
    restore(2, secondTree);

    // Between the versions the files that did not change are one file (the image is the user's
    // again: the user looks).
    const QString projectFolder = attached + QLatin1Char('/') + folder;
    for (const QString& file : {QStringLiteral("user/a.txt"), QStringLiteral("user/sub/b.bin"), QStringLiteral("rootfile"),
                                QStringLiteral("rootdir/deeper/more")}) {
        SCOPED_TRACE(file.toStdString());
        const QString inside = QStringLiteral("/main.wrp1/main/") + file;
        const qint64 one = inodeAsUser(projectFolder + QLatin1Char('/') + first + inside);
        EXPECT_GT(one, 0);
        EXPECT_EQ(inodeAsUser(projectFolder + QLatin1Char('/') + second + inside), one);
        EXPECT_EQ(inodeAsUser(projectFolder + QLatin1Char('/') + third + inside), one);
    }
}

// A run whose copy is killed (kill -9 of rsync) leaves root's files in the work folder; the next
// run, with the slow source no longer in it and a file deleted from the other, holds exactly the
// source, and the work folder is empty.
TEST_P(UserBackupRunsTest, ARunAfterAnInterruptedOneHoldsNoStaleEntries)
{
    Probe probe;
    ASSERT_TRUE(probe.start(probeRequest()));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_extra) + ' ' + QFile::encodeName(m_main)));
    pid_t pass = 0;
    bool killed = false;
    ASSERT_TRUE(probe.command("run 300", [&](const QByteArray& key, const QByteArray& value) {
        if (key != "pass" || killed)
            return;
        pass = pid_t(value.toLongLong());
        // Killed once the copy is well into the large file: root's folder before it is done.
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(30000)) {
            const QList<pid_t> rsyncs = rsyncsBelow(pass);
            if (writePosition(rsyncs, m_slowFile) >= (64 << 10)) {
                for (pid_t pid : rsyncs)
                    ::kill(pid, SIGKILL);
                killed = true;
                return;
            }
            ::usleep(20000);
        }
    })) << probe.log();
    ASSERT_TRUE(killed) << probe.log();
    EXPECT_NE(probe.last("result"), "0") << probe.log();
    const QString folder = QString::fromUtf8(probe.last("folder"));
    {
        Look look(*this, folder);
        ASSERT_FALSE(look.root().isEmpty()) << look.error();
        EXPECT_TRUE(versionsOnDisk(look.root()).isEmpty());
        // What the killed copy left: root's folder below the slow source's wrapper, not empty.
        const QString left = look.root() + QStringLiteral("/QV3ProcessTemporaryFolder/") + QString::fromUtf8(probe.last("copy"))
                             + QStringLiteral("/a-root/inner");
        EXPECT_FALSE(QDir(left).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) << describe(seen(look.root()));
    }

    ASSERT_TRUE(QFile::remove(m_main + QStringLiteral("/user/a.txt")));
    probe.clearMessages();
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QString version = QString::fromUtf8(probe.last("version"));
    Look look(*this, folder);
    ASSERT_FALSE(look.root().isEmpty()) << look.error();
    EXPECT_EQ(versionsOnDisk(look.root()), QStringList{version});
    const QString made = look.root() + QLatin1Char('/') + version;
    const QString copy = QString::fromUtf8(probe.last("copy"));
    EXPECT_EQ(QDir(made).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{copy.section(QLatin1Char('/'), 0, 0)});
    const QMap<QString, Entry> tree = seen(made + QLatin1Char('/') + copy);
    const QMap<QString, Entry> source = expected(m_main);
    EXPECT_EQ(tree, source) << describe(tree) << "--- expected\n" << describe(source);
    EXPECT_TRUE(QDir(look.root() + QStringLiteral("/QV3ProcessTemporaryFolder"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// A stop while the run waits for the disk-image tool, as it attaches the image and as it detaches it
// at the end, as the user or through the rooted helper: the run ends once and the image is detached.
TEST_P(UserBackupRunsTest, AStopWhileTheImageToolWorksEndsTheRunOnceWithTheImageDetached)
{
    if (GetParam().kind == Kind::Folder)
        GTEST_SKIP() << "no disk image";
    // The bundle's tool behind a gate that the probe opens once it has asked for the stop.
    const QString resources = m_bundle + QStringLiteral("/Contents/Resources");
    ASSERT_TRUE(QFile::rename(resources + QStringLiteral("/hdiutil"), resources + QStringLiteral("/hdiutil.real")));
    const QByteArray script = "#!/bin/sh\n"
                              "gate=\"" + QFile::encodeName(m_home) + "/gate-$1\"\n"
                              "n=0\n"
                              "while [ -e \"$gate\" ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); done\n"
                              "exec \"" + QFile::encodeName(resources) + "/hdiutil.real\" \"$@\"\n";
    ASSERT_TRUE(testsupport::writeFile(resources + QStringLiteral("/hdiutil"), script));
    ASSERT_EQ(::chmod(QFile::encodeName(resources + QStringLiteral("/hdiutil")).constData(), 0755), 0);
    // What is still attached of an image in the volume: a mount of something there, or a loop
    // device of a file there.
    const auto attached = [this] {
        QStringList found;
        const QString below = m_volume->mountPoint() + QLatin1Char('/');
        for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/self/mounts")).split('\n'))
            if (line.startsWith(QFile::encodeName(below)))
                found << QString::fromLocal8Bit(line);
        const QDir block(QStringLiteral("/sys/block"));
        for (const QString& loop : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::System))
            if (testsupport::readFile(block.filePath(loop) + QStringLiteral("/loop/backing_file")).startsWith(QFile::encodeName(below)))
                found << loop;
        return found;
    };

    Probe probe;
    ASSERT_TRUE(probe.start(probeRequest()));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    const struct {
        const char* verb;
        const char* result;
    } cases[] = {
        {"attach", "4"},
        // The version is made when the detach begins: the run ends with it.
        {"detach", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        probe.clearMessages();
        ASSERT_TRUE(probe.command(QByteArray("stopwait ") + c.verb)) << probe.log();
        EXPECT_EQ(probe.last("stop"), "pending") << probe.log();
        EXPECT_EQ(probe.count("result"), 1) << probe.log();
        EXPECT_EQ(probe.last("result"), c.result) << probe.log();
        EXPECT_TRUE(attached().isEmpty()) << attached().join(QLatin1Char('\n')).toStdString() << probe.log();
        EXPECT_FALSE(probe.messages().join(QLatin1Char('\n')).contains(QStringLiteral("could not be detached")))
            << probe.log();
    }
}

// A quit while the project's image is attached for the restore sheet, as the user or through the
// rooted helper: the quit waits for the tool, and the image it attached is detached again, never left
// attached behind the program.
TEST_P(UserBackupRunsTest, AQuitWhileAWindowAttachesTheImageLeavesNoImageAttached)
{
    if (GetParam().kind != Kind::Image)
        GTEST_SKIP() << "a plain disk image";
    // The bundle's tool behind a gate: it does its work, then waits to end while the gate file is
    // there, which the probe removes once the quit began; a file says when the tool has ended.
    const QString resources = m_bundle + QStringLiteral("/Contents/Resources");
    ASSERT_TRUE(QFile::rename(resources + QStringLiteral("/hdiutil"), resources + QStringLiteral("/hdiutil.real")));
    const QByteArray script = "#!/bin/sh\n"
                              "gate=\"" + QFile::encodeName(m_home) + "/gate-$1\"\n"
                              "\"" + QFile::encodeName(resources) + "/hdiutil.real\" \"$@\"\n"
                              "rc=$?\n"
                              "n=0\n"
                              "while [ -e \"$gate\" ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); done\n"
                              "touch \"" + QFile::encodeName(m_dir.path()) + "/ended-$1\"\n"
                              "exit $rc\n";
    ASSERT_TRUE(testsupport::writeFile(resources + QStringLiteral("/hdiutil"), script));
    ASSERT_EQ(::chmod(QFile::encodeName(resources + QStringLiteral("/hdiutil")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0777), 0);
    const auto attached = [this] {
        QStringList found;
        const QString below = m_volume->mountPoint() + QLatin1Char('/');
        for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/self/mounts")).split('\n'))
            if (line.contains(QFile::encodeName(m_home)))
                found << QString::fromLocal8Bit(line);
        const QDir block(QStringLiteral("/sys/block"));
        for (const QString& loop : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::System))
            if (testsupport::readFile(block.filePath(loop) + QStringLiteral("/loop/backing_file")).startsWith(QFile::encodeName(below)))
                found << loop;
        return found;
    };

    // An image left attached by a failure goes before the volume that holds it.
    const auto detachLeft = qScopeGuard([this] {
        for (const QString& point : testsupport::mountsUnder(m_home))
            platform::ProcessRunner::run(platform::ProcessRequest(QStringLiteral("/usr/bin/umount"), {QStringLiteral("-l"), point}), 30000);
        const QString below = m_volume->mountPoint() + QLatin1Char('/');
        const QDir block(QStringLiteral("/sys/block"));
        for (const QString& loop : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::System))
            if (testsupport::readFile(block.filePath(loop) + QStringLiteral("/loop/backing_file")).startsWith(QFile::encodeName(below)))
                platform::ProcessRunner::run(platform::ProcessRequest(QStringLiteral("/usr/sbin/losetup"), {QStringLiteral("-d"), QStringLiteral("/dev/") + loop}), 30000);
    });
    Probe probe;
    ASSERT_TRUE(probe.start(probeRequest()));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    ASSERT_TRUE(attached().isEmpty()) << attached().join(QLatin1Char('\n')).toStdString();
    const QString ended = m_dir.path() + QStringLiteral("/ended-attach");
    QFile::remove(ended);
    ASSERT_TRUE(probe.command("quitattach")) << probe.log();
    EXPECT_EQ(probe.last("opened"), "0") << probe.log();
    EXPECT_TRUE(probe.last("attached").isEmpty()) << probe.log();
    // Once the tool has ended, whenever that is, nothing of the image is attached.
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(ended) && !timer.hasExpired(120000))
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(ended));
    EXPECT_TRUE(attached().isEmpty()) << attached().join(QLatin1Char('\n')).toStdString() << probe.log();
}

// The backup pane and the main window as main builds them, on an X server: while the run waits for
// the disk-image tool (as it attaches the image, and as it detaches it at the end), the user clicks
// the process button, which shows the stop, or quits through the File menu or the key. The click acts
// at once: the status line says "Stopping..." while the tool still works, the run ends once, and no
// second run starts from that click. The quit's question shows while the tool still works: "Terminate
// and Quit" ends the run once and the program quits in order after it; "Cancel" lets the run end as
// it would have. No image stays attached; as the user or through the rooted helper.
TEST_P(UserBackupRunsTest, AStopOrAQuitWhileTheImageToolWorksActsAtOnceAndEndsTheRunOnce)
{
    if (GetParam().kind != Kind::Image)
        GTEST_SKIP() << "a plain disk image";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps)";
    // The pane draws its button from the bundle's pictures: the whole of its resources, with the
    // disk-image tool behind a gate that the probe opens once the click has come.
    const platform::RunResult copied = testsupport::runAsRoot(QStringLiteral("/bin/cp"),
        {QStringLiteral("-a"), QStringLiteral("--"), testsupport::bundlePath() + QStringLiteral("/Contents/Resources"),
         m_bundle + QStringLiteral("/Contents/")});
    ASSERT_TRUE(copied.success()) << QString::fromLocal8Bit(copied.err).toStdString();
    const QString resources = m_bundle + QStringLiteral("/Contents/Resources");
    ASSERT_TRUE(QFile::rename(resources + QStringLiteral("/hdiutil"), resources + QStringLiteral("/hdiutil.real")));
    const QByteArray script = "#!/bin/sh\n"
                              "gate=\"" + QFile::encodeName(m_home) + "/gate-$1\"\n"
                              "n=0\n"
                              "while [ -e \"$gate\" ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); done\n"
                              "exec \"" + QFile::encodeName(resources) + "/hdiutil.real\" \"$@\"\n";
    ASSERT_TRUE(testsupport::writeFile(resources + QStringLiteral("/hdiutil"), script));
    ASSERT_EQ(::chmod(QFile::encodeName(resources + QStringLiteral("/hdiutil")).constData(), 0755), 0);
    const QString probe = m_dir.path() + QStringLiteral("/pane_click_probe");
    ASSERT_TRUE(QFile::copy(QStringLiteral(MV_PANE_CLICK_PROBE), probe));
    makeFile(m_home + QStringLiteral("/data/one.txt"), "one\n", 0644, true);
    ASSERT_EQ(::chown(QFile::encodeName(m_home + QStringLiteral("/data")).constData(), m_user->uid(), m_user->gid()), 0);

    // An X server the user may use; it says its display number once it takes connections.
    QProcess xserver;
    xserver.setProgram(QStringLiteral("Xvfb"));
    xserver.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          QStringLiteral("-ac"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
    xserver.start();
    ASSERT_TRUE(xserver.waitForStarted(10000));
    const auto stopServer = qScopeGuard([&xserver] {
        xserver.terminate();
        xserver.waitForFinished(10000);
    });
    ASSERT_TRUE(xserver.waitForReadyRead(30000) || xserver.canReadLine()) << "the X server did not start";
    const QString display = QStringLiteral(":") + QString::fromLatin1(xserver.readLine().trimmed());

    // What is still attached of an image in the volume.
    const auto attached = [this] {
        QStringList found;
        const QString below = m_volume->mountPoint() + QLatin1Char('/');
        for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/self/mounts")).split('\n'))
            if (line.startsWith(QFile::encodeName(below)))
                found << QString::fromLocal8Bit(line);
        return found;
    };
    const struct {
        const char* verb;
        const char* quit; // empty: the stop button
        const char* result;
    } cases[] = {
        {"attach", "", "4"},
        // The version is made when the detach begins: the run ends with it.
        {"detach", "", "0"},
        {"attach", "menu-quit", "4"},
        {"attach", "key-quit", "4"},
        {"attach", "menu-cancel", "0"},
        {"detach", "menu-quit", "0"},
        {"detach", "key-cancel", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.quit);
        const bool quitting = *c.quit != 0;
        // Each case's image in a folder of its own, where only root may write with the rights.
        const QString into = m_volume->mountPoint() + QLatin1Char('/') + QLatin1String(c.verb) + QLatin1String(c.quit);
        ASSERT_TRUE(QDir().mkpath(into));
        if (!GetParam().admin)
            ASSERT_EQ(::chown(QFile::encodeName(into).constData(), m_user->uid(), m_user->gid()), 0);
        QStringList command{probe, m_bundle, into, GetParam().admin ? QStringLiteral("1") : QStringLiteral("0"),
                            QString::fromLatin1(c.verb)};
        if (quitting)
            command << QString::fromLatin1(c.quit);
        platform::ProcessRequest procRequest = asUser(*m_user, m_home, command);
        procRequest.setEnv(QStringLiteral("DISPLAY"), display).setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        procRequest.standardInput = kPassword + '\n';
        const platform::RunResult ran = platform::ProcessRunner::run(procRequest, 240000);
        QMap<QByteArray, QList<QByteArray>> said;
        QStringList messages;
        for (const QByteArray& line : ran.out.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq <= 0)
                continue;
            said[line.left(eq)].append(line.mid(eq + 1));
            if (line.startsWith("message="))
                messages << QString::fromUtf8(QByteArray::fromBase64(line.mid(8)));
        }
        const std::string log = messages.join(QLatin1Char('\n')).toStdString() + "\n" + ran.err.toStdString();
        ASSERT_TRUE(ran.success()) << log;
        EXPECT_FALSE(said.contains("xdotool")) << log;
        if (quitting) {
            const bool terminates = QByteArray(c.quit).endsWith("-quit");
            EXPECT_FALSE(said.contains("active")) << log;
            EXPECT_FALSE(said.contains("menu")) << log;
            EXPECT_EQ(said.value("asked"), QList<QByteArray>{"1"}) << log;
            EXPECT_EQ(said.value("quits"), QList<QByteArray>{terminates ? "1" : "0"}) << log;
            EXPECT_EQ(said.value("quitDecided"), QList<QByteArray>{terminates ? "1" : "0"}) << log;
            EXPECT_EQ(messages.filter(QStringLiteral("Terminated")).size(), terminates && c.result[0] == '4' ? 1 : 0) << log;
        } else {
            EXPECT_EQ(said.value("button"), QList<QByteArray>{"2"}) << log;
            EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(said.value("status").value(0))), QStringLiteral("Stopping..."))
                << log;
            EXPECT_EQ(said.value("pending"), QList<QByteArray>{"1"}) << log;
        }
        EXPECT_EQ(said.value("result"), QList<QByteArray>{c.result}) << log;
        EXPECT_EQ(said.value("runs"), QList<QByteArray>{"1"}) << log;
        EXPECT_EQ(said.value("ends"), QList<QByteArray>{"1"}) << log;
        EXPECT_TRUE(attached().isEmpty()) << attached().join(QLatin1Char('\n')).toStdString() << log;
    }
}

// A whole run as the schedule starts it (from the running event loop), with a keep rule that removes
// the older version and the unmount of the destination volume after it, with every tool it starts
// slowed: the main thread turns its event loop at least every 250 ms from the start to the unmount.
// The tools are slowed, and the volume unmounted, in the probe's own mount namespace only.
TEST_P(UserBackupRunsTest, NoStepOfAScheduledRunWithSlowToolsHoldsTheMainThread)
{
    // The copy's, the disk-image tool's and the unmount's tools, and those of the file operations that
    // the rooted helper runs for a run with administrator rights. fusermount and sudo stay as they
    // are: a copy of them would lose its set-user-ID bit.
    QStringList tools;
    for (const char* tool : {"/usr/bin/rsync", "/usr/bin/mount", "/usr/bin/umount", "/usr/bin/fuse2fs", "/usr/bin/gocryptfs",
                             "/usr/sbin/losetup", "/usr/sbin/e2fsck", "/usr/sbin/mkfs.ext4", "/usr/sbin/resize2fs",
                             "/usr/bin/udisksctl", "/usr/bin/stat", "/usr/bin/test", "/usr/bin/tee", "/usr/bin/chown",
                             "/usr/bin/ln", "/usr/bin/rm", "/usr/bin/mkdir", "/usr/bin/rmdir", "/usr/bin/mv", "/usr/bin/dd",
                             "/usr/bin/cat"})
        if (QFileInfo(QString::fromLatin1(tool)).isExecutable())
            tools << QString::fromLatin1(tool);
    const platform::ProcessRequest asTheUser = probeRequest();
    platform::ProcessRequest slowed = asTheUser;
    slowed.program = QStringLiteral(MV_SLOW_TOOLS_RUN);
    // The namespace keeps the test's own mounts, the destination volume among them.
    slowed.arguments = QStringList{QStringLiteral("--keep"), QFileInfo(m_volume->mountPoint()).path(), m_dir.path(),
                                   QStringLiteral("0.4")}
                       + tools + QStringList{QStringLiteral("--"), asTheUser.program} + asTheUser.arguments;
    Probe probe;
    ASSERT_TRUE(probe.start(slowed));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    ASSERT_TRUE(probe.command("keep 1"));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    const QString first = QString::fromUtf8(probe.last("version"));
    const QString folder = QString::fromUtf8(probe.last("folder"));

    probe.clearMessages();
    ASSERT_TRUE(probe.command("mountedforrun"));
    ASSERT_TRUE(probe.command("heartbeat")) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    EXPECT_GT(probe.last("ticks").toLongLong(), 0) << probe.log();
    EXPECT_LE(probe.last("gap").toLongLong(), 250) << probe.log();
    const QString second = QString::fromUtf8(probe.last("version"));
    EXPECT_NE(second, first);
    const QString said = probe.messages().join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(QStringLiteral("Unmounting target volume \"MVUSER\""))) << probe.log();
    EXPECT_FALSE(said.contains(QStringLiteral("could not be unmounted"))) << probe.log();
    ASSERT_TRUE(probe.quit());
    // The unmount happened in the probe's namespace: here the volume is still there, and holds the
    // new version alone.
    ASSERT_TRUE(platform::MountPoints::isMountPoint(m_volume->mountPoint()));
    Look look(*this, folder);
    ASSERT_FALSE(look.root().isEmpty()) << look.error();
    EXPECT_EQ(versionsOnDisk(look.root()), QStringList{second}) << probe.log();
    EXPECT_EQ(versionsListed(look.root()), QStringList{second});
}

INSTANTIATE_TEST_SUITE_P(Destinations, UserBackupRunsTest,
                         ::testing::Values(Cell{Kind::Folder, true}, Cell{Kind::Folder, false},
                                           Cell{Kind::Image, true}, Cell{Kind::Image, false},
                                           Cell{Kind::Encrypted, true}, Cell{Kind::Encrypted, false}),
                         cellName);

namespace {

// The same user runs a one-way synchronisation, a clone between two loop volumes, and an archive
// build and restore, with administrator rights, through the real sudo. The folders and volumes the
// runs write into are root's.
class UserProjectRunsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root to make a user with sudo rights";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        m_user = std::make_unique<ScopedSudoUser>(kPassword, QStringList{QStringLiteral("ALL=(root) ALL")});
        ASSERT_TRUE(m_user->isValid()) << m_user->error().toStdString();
        m_probe = m_dir.path() + QStringLiteral("/user_synchron_probe");
        ASSERT_TRUE(QFile::copy(QStringLiteral(MV_USER_SYNCHRON_PROBE), m_probe));
        m_archiveProbe = m_dir.path() + QStringLiteral("/user_archive_probe");
        ASSERT_TRUE(QFile::copy(QStringLiteral(MV_USER_ARCHIVE_PROBE), m_archiveProbe));
        // The run tools come from the bundle: all of its resources.
        m_bundle = m_dir.path() + QStringLiteral("/Probe.app");
        ASSERT_TRUE(QDir().mkpath(m_bundle + QStringLiteral("/Contents")));
        const platform::RunResult copied = testsupport::runAsRoot(QStringLiteral("/bin/cp"),
            {QStringLiteral("-a"), QStringLiteral("--"), testsupport::bundlePath() + QStringLiteral("/Contents/Resources"),
             m_bundle + QStringLiteral("/Contents/")});
        ASSERT_TRUE(copied.success()) << QString::fromLocal8Bit(copied.err).toStdString();
        m_home = m_dir.path() + QStringLiteral("/home");
        ASSERT_TRUE(QDir().mkpath(m_home));
        ASSERT_EQ(::chown(QFile::encodeName(m_home).constData(), m_user->uid(), m_user->gid()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_home).constData(), 0700), 0);
    }

    // The user's files and root's below the folder, with names that differ in letter case only.
    void fill(const QString& root)
    {
        for (const auto& [name, bytes, mode, users] :
             {std::tuple{"user/a.txt", QByteArray("the user's text\n"), 0640, true},
              std::tuple{"user/sub/b.bin", QByteArray(70000, 'b'), 0600, true},
              std::tuple{"user/Report.txt", QByteArray("capital\n"), 0644, true},
              std::tuple{"user/report.txt", QByteArray("small\n"), 0644, true},
              std::tuple{"user/Photos/Same.jpg", QByteArray("in Photos\n"), 0644, true},
              std::tuple{"user/photos/Same.jpg", QByteArray("in photos\n"), 0644, true},
              std::tuple{"rootdir/secret", QByteArray("root's own\n"), 0600, false},
              std::tuple{"rootfile", QByteArray("root's file\n"), 0644, false}}) {
            const QString path = root + QLatin1Char('/') + QLatin1String(name);
            ASSERT_TRUE(testsupport::writeFile(path, bytes));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
            if (users)
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), m_user->uid(), m_user->gid()), 0);
        }
        for (const char* folder : {"user", "user/sub", "user/Photos", "user/photos"})
            ASSERT_EQ(::chown(QFile::encodeName(root + QLatin1Char('/') + QLatin1String(folder)).constData(),
                              m_user->uid(), m_user->gid()), 0);
    }

    // Runs the synchronisation probe as the user; its messages, and its result (-1 when it did not
    // end in order).
    int run(const char* kind, const QString& first, const QString& second, QStringList* messages)
    {
        const QMap<QByteArray, QByteArray> said = runProbe(m_probe, {QString::fromLatin1(kind), first, second}, messages);
        return said.contains("result") ? said.value("result").toInt() : -1;
    }
    // Runs a probe as the user with the bundle and the arguments: its last value of each key, and its
    // messages. The tools named in `slowTools` are slowed for the probe alone (its own mount
    // namespace, which keeps the mounts below `kept`).
    QMap<QByteArray, QByteArray> runProbe(const QString& probe, const QStringList& arguments, QStringList* messages,
                                          const QStringList& slowTools = {}, const QString& kept = QString())
    {
        platform::ProcessRequest procRequest = asUser(*m_user, m_home, QStringList{probe, m_bundle} + arguments);
        if (!slowTools.isEmpty()) {
            procRequest.arguments = QStringList{QStringLiteral("--keep"), kept, m_dir.path(), QStringLiteral("0.4")} + slowTools
                                    + QStringList{QStringLiteral("--"), procRequest.program} + procRequest.arguments;
            procRequest.program = QStringLiteral(MV_SLOW_TOOLS_RUN);
        }
        procRequest.standardInput = kPassword + '\n';
        const platform::RunResult ran = platform::ProcessRunner::run(procRequest, 240000);
        QMap<QByteArray, QByteArray> said;
        for (const QByteArray& line : ran.out.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq <= 0)
                continue;
            if (line.startsWith("message="))
                messages->append(QString::fromUtf8(QByteArray::fromBase64(line.mid(8))));
            else
                said.insert(line.left(eq), line.mid(eq + 1));
        }
        if (!ran.success())
            messages->append(QStringLiteral("the probe failed: ") + QString::fromLocal8Bit(ran.err));
        return said;
    }

    // What a run of the archive probe left: its values and messages (and those as one text), and the
    // folders it built into and restored into.
    struct ArchiveRun {
        QString store;
        QString target;
        QMap<QByteArray, QByteArray> said;
        QStringList messages;
        std::string log;
    };

    // Runs the archive probe as the user from the source into a new folder "store" below the base
    // (root's, or the user's with `usersStore`) and restores into a new folder "restored" there, the
    // user's; every build of the probe must have started.
    void runArchive(const QString& base, const QString& source, const QStringList& options, ArchiveRun* run,
                    bool usersStore = false)
    {
        run->store = base + QStringLiteral("/store");
        run->target = base + QStringLiteral("/restored");
        for (const QString& folder : {run->store, run->target}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            if (folder == run->target || usersStore)
                ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), m_user->uid(), m_user->gid()), 0);
        }
        run->said = runProbe(m_archiveProbe, QStringList{source, run->store, run->target} + options, &run->messages);
        run->log = run->messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(run->said.value("built"), "0") << run->log;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedSudoUser> m_user;
    QString m_probe;
    QString m_archiveProbe;
    QString m_bundle;
    QString m_home;
};

// Every item below the root but the file system's own lost+found.
QMap<QString, Entry> contentOf(const QString& root)
{
    QMap<QString, Entry> tree = treeOf(root);
    tree.removeIf([](const auto& it) { return it.key() == QLatin1String("lost+found") || it.key().startsWith(QLatin1String("lost+found/")); });
    return tree;
}

} // namespace

TEST_F(UserProjectRunsTest, AOneWaySynchronisationWithAdministratorRightsCopiesRootsFilesAsTheyAre)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVSYNCU"), QStringLiteral("mnt"), QStringLiteral("64M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(volume.mountPoint()).path()).constData(), 0755), 0);
    const QString first = volume.mountPoint() + QStringLiteral("/first");
    const QString second = volume.mountPoint() + QStringLiteral("/second");
    fill(first);
    ASSERT_TRUE(testsupport::writeFile(second + QStringLiteral("/stale/old.txt"), "stale"));
    const QMap<QString, Entry> before = contentOf(first);
    QStringList messages;
    EXPECT_EQ(run("sync", first, second, &messages), 0) << messages.join(QLatin1Char('\n')).toStdString();
    const QMap<QString, Entry> copy = contentOf(second);
    EXPECT_EQ(copy, before) << describe(copy) << "--- expected\n" << describe(before);
    EXPECT_EQ(contentOf(first), before) << "the side that is read changed";
}

// A two-way synchronisation with administrator rights, run twice by the user through the real sudo
// with links and kinds changed on both sides between the runs: each side ends with the newer entry
// of each, and nothing else of it is left.
TEST_F(UserProjectRunsTest, ATwoWaySynchronisationWithAdministratorRightsKeepsTheNewerLinkOrKindOnBothSides)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVSYNCT"), QStringLiteral("mnt"), QStringLiteral("64M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(volume.mountPoint()).path()).constData(), 0755), 0);
    const QString first = volume.mountPoint() + QStringLiteral("/first");
    const QString second = volume.mountPoint() + QStringLiteral("/second");
    // The user's entries, and a folder of root's that the user cannot look into.
    const auto giveToUser = [this](const QString& root) {
        ASSERT_EQ(::lchown(QFile::encodeName(root).constData(), m_user->uid(), m_user->gid()), 0);
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QLatin1String("/roots")))
                ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), m_user->uid(), m_user->gid()), 0) << path.toStdString();
        }
    };
    ASSERT_TRUE(twoway::makeStart(first, QDateTime::currentDateTimeUtc().addDays(-2)));
    ASSERT_TRUE(testsupport::writeFile(first + QStringLiteral("/roots/secret"), "root's own"));
    ASSERT_EQ(::chmod(QFile::encodeName(first + QStringLiteral("/roots")).constData(), 0700), 0);
    giveToUser(first);
    ASSERT_TRUE(QDir().mkpath(second));
    giveToUser(second);
    QStringList messages;
    const QStringList arguments{QStringLiteral("sync"), first, second, QStringLiteral("--both")};
    QMap<QByteArray, QByteArray> said = runProbe(m_probe, arguments, &messages);
    ASSERT_EQ(said.value("result"), "0") << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(twoway::entriesOf(second), twoway::entriesOf(first));

    // Root's folder holds a link that each side changed, out of the user's sight.
    const QString hidden = QStringLiteral("/roots/link");
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    ASSERT_TRUE(twoway::makeLink(first + hidden, QStringLiteral("the first side's, older"), old.addSecs(3600)));
    ASSERT_TRUE(twoway::makeLink(second + hidden, QStringLiteral("the second side's, newer"), old.addSecs(7200)));
    ASSERT_TRUE(twoway::makeChanges(first, 0));
    ASSERT_TRUE(twoway::makeChanges(second, 1));
    giveToUser(first);
    giveToUser(second);
    QMap<QString, QString> expected = twoway::expectedAfterRun(first, second);
    const QMap<QString, QString> newerSide = twoway::entriesOf(second);
    for (auto it = newerSide.cbegin(); it != newerSide.cend(); ++it)
        if (it.key().startsWith(QLatin1String("roots")))
            expected.insert(it.key(), it.value());
    messages.clear();
    said = runProbe(m_probe, arguments, &messages);
    const std::string log = messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(said.value("result"), "0") << log;
    EXPECT_EQ(twoway::entriesOf(first), expected) << twoway::describe(twoway::entriesOf(first)) << "--- expected\n"
                                                  << twoway::describe(expected) << log;
    EXPECT_EQ(twoway::entriesOf(second), expected) << twoway::describe(twoway::entriesOf(second)) << "--- expected\n"
                                                   << twoway::describe(expected);
}

// A synchronisation with administrator rights looks at its sides as root, one way or both: with
// rsync and the tools root looks and lists with slowed, the main thread turns its event loop at least every
// 250 ms from the tick that starts the run to its end.
TEST_F(UserProjectRunsTest, NoStepOfASynchronisationWithAdministratorRightsAndSlowToolsHoldsTheMainThread)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVSYNCL"), QStringLiteral("mnt"), QStringLiteral("64M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(volume.mountPoint()).path()).constData(), 0755), 0);
    // find lists both sides of a two-way run before it.
    const QStringList slow{QStringLiteral("/usr/bin/rsync"), QStringLiteral("/usr/bin/stat"), QStringLiteral("/usr/bin/test"),
                           QStringLiteral("/usr/bin/find")};
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "both ways" : "one way");
        const QString first = volume.mountPoint() + (both ? QStringLiteral("/both-first") : QStringLiteral("/first"));
        const QString second = volume.mountPoint() + (both ? QStringLiteral("/both-second") : QStringLiteral("/second"));
        fill(first);
        ASSERT_TRUE(QDir().mkpath(second));
        const QMap<QString, Entry> before = contentOf(first);
        QStringList messages;
        QStringList arguments{QStringLiteral("sync"), first, second, QStringLiteral("--heartbeat")};
        if (both)
            arguments << QStringLiteral("--both");
        const QMap<QByteArray, QByteArray> said = runProbe(m_probe, arguments, &messages, slow, volume.mountPoint());
        const std::string log = messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(said.value("result"), "0") << log;
        EXPECT_GT(said.value("ticks").toLongLong(), 0) << log;
        EXPECT_LE(said.value("gap", "100000").toLongLong(), 250) << log;
        EXPECT_EQ(contentOf(second), before) << log;
    }
}

// An archive build with administrator rights has root look at its destination and make its folder
// there: with those tools and the pipeline's slowed, the main thread turns its event loop at least
// every 250 ms through the build, and the archive restores whole.
TEST_F(UserProjectRunsTest, NoStepOfAnArchiveBuildWithAdministratorRightsAndSlowToolsHoldsTheMainThread)
{
    const QString source = m_dir.path() + QStringLiteral("/tree");
    fill(source);
    ASSERT_EQ(::chown(QFile::encodeName(source).constData(), m_user->uid(), m_user->gid()), 0);
    QMap<QString, Entry> handed = contentOf(source);
    for (Entry& entry : handed) {
        entry.uid = m_user->uid();
        entry.gid = m_user->gid();
    }
    // Root makes the build's folder and test files through the bundle's rooted helper: slowed as well.
    QStringList slow{m_bundle + QStringLiteral("/Contents/Resources/rootrun")};
    for (const char* tool : {"/usr/bin/tar", "/usr/bin/gzip", "/usr/bin/stat", "/usr/bin/test", "/usr/bin/mkdir",
                             "/usr/bin/chown", "/usr/bin/tee", "/usr/bin/ln", "/usr/bin/rm"})
        slow << QString::fromLatin1(tool);
    // The archive goes where only root may write; it comes back into a folder of the user's.
    const QString store = m_dir.path() + QStringLiteral("/store");
    const QString target = m_dir.path() + QStringLiteral("/restored");
    ASSERT_TRUE(QDir().mkpath(store));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), m_user->uid(), m_user->gid()), 0);
    QStringList messages;
    const QMap<QByteArray, QByteArray> said
        = runProbe(m_archiveProbe, {source, store, target, QStringLiteral("--heartbeat")}, &messages, slow, m_dir.path());
    const std::string log = messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(said.value("built"), "0") << log;
    EXPECT_EQ(said.value("archives"), "1") << log;
    EXPECT_GT(said.value("ticks").toLongLong(), 0) << log;
    EXPECT_LE(said.value("gap", "100000").toLongLong(), 250) << log;
    EXPECT_EQ(said.value("restored"), "1") << log;
    const QMap<QString, Entry> restored = contentOf(target + source);
    EXPECT_EQ(restored, handed) << describe(restored) << "--- expected\n" << describe(handed) << log;

    // A quit while root looks ends the build once, as the user's choice, before any of its tools.
    messages.clear();
    ASSERT_TRUE(QDir().mkpath(m_dir.path() + QStringLiteral("/store2")));
    const QMap<QByteArray, QByteArray> quit = runProbe(
        m_archiveProbe, {source, m_dir.path() + QStringLiteral("/store2"), target, QStringLiteral("--heartbeat"),
                         QStringLiteral("--quit-at-root")},
        &messages, slow, m_dir.path());
    const QString text = messages.join(QLatin1Char('\n'));
    EXPECT_EQ(quit.value("quit"), "1") << text.toStdString();
    EXPECT_EQ(quit.value("built"), "0") << text.toStdString();
    EXPECT_EQ(quit.value("archives"), "0") << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Terminated by user")), 1) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Failed"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("processes:"))) << text.toStdString();
}

TEST_F(UserProjectRunsTest, ACloneWithAdministratorRightsMakesTheSecondVolumeEqualToTheFirst)
{
    testsupport::ScopedLoopImage from(QStringLiteral("MVCLONEA"), QStringLiteral("mnt"), QStringLiteral("64M"));
    testsupport::ScopedLoopImage onto(QStringLiteral("MVCLONEB"), QStringLiteral("mnt"), QStringLiteral("64M"));
    ASSERT_TRUE(from.isMounted()) << from.error().toStdString();
    ASSERT_TRUE(onto.isMounted()) << onto.error().toStdString();
    for (const testsupport::ScopedLoopImage* image : {&from, &onto})
        ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(image->mountPoint()).path()).constData(), 0755), 0);
    fill(from.mountPoint());
    ASSERT_TRUE(testsupport::writeFile(onto.mountPoint() + QStringLiteral("/stale.txt"), "stale"));
    const QMap<QString, Entry> before = contentOf(from.mountPoint());
    QStringList messages;
    EXPECT_EQ(run("clone", from.mountPoint(), onto.mountPoint(), &messages), 0) << messages.join(QLatin1Char('\n')).toStdString();
    const QMap<QString, Entry> copy = contentOf(onto.mountPoint());
    EXPECT_EQ(copy, before) << describe(copy) << "--- expected\n" << describe(before) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(contentOf(from.mountPoint()), before) << "the volume that is read changed";
}

// Root's files are read into the archive as they are; restored into a folder of the user's, the
// folder and all it holds are given back to the user once the restore has ended, modes kept.
TEST_F(UserProjectRunsTest, AnArchiveWithAdministratorRightsTakesRootsFilesAndGivesTheirRestoreToTheUser)
{
    const QString source = m_dir.path() + QStringLiteral("/tree");
    fill(source);
    ASSERT_EQ(::chown(QFile::encodeName(source).constData(), m_user->uid(), m_user->gid()), 0);
    // The archive goes where only root may write; it comes back into a folder of the user's.
    const QMap<QString, Entry> before = contentOf(source);
    ArchiveRun run;
    ASSERT_NO_FATAL_FAILURE(runArchive(m_dir.path(), source, {}, &run));
    const std::string& log = run.log;
    EXPECT_EQ(run.said.value("archives"), "1") << log;
    EXPECT_EQ(run.said.value("restored"), "1") << log;
    bool archived = false;
    for (QDirIterator it(run.store, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        archived = archived || it.next().endsWith(QLatin1String(".tgz"));
    EXPECT_TRUE(archived) << describe(treeOf(run.store)) << log;
    // The members carry their whole paths: the tree comes back below the target, the user's.
    QMap<QString, Entry> handed = before;
    for (Entry& entry : handed) {
        entry.uid = m_user->uid();
        entry.gid = m_user->gid();
    }
    const QMap<QString, Entry> restored = contentOf(run.target + source);
    EXPECT_EQ(restored, handed) << describe(restored) << "--- expected\n" << describe(handed) << log;
    EXPECT_EQ(contentOf(source), before) << "the archived tree changed";
}

// A link of the user's whose target is missing is archived as a link, with administrator rights and
// without, and comes back as that link, the user's.
TEST_F(UserProjectRunsTest, ALinkWhoseTargetIsMissingIsArchivedAsALinkWithAndWithoutAdministratorRights)
{
    for (const bool rooted : {true, false}) {
        SCOPED_TRACE(rooted ? "with administrator rights" : "without");
        const QString base = (rooted ? m_dir.path() : m_home) + QStringLiteral("/links");
        ASSERT_TRUE(QDir().mkpath(base));
        if (!rooted)
            ASSERT_EQ(::chown(QFile::encodeName(base).constData(), m_user->uid(), m_user->gid()), 0);
        const QString source = base + QStringLiteral("/tree");
        ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/kept.txt"), "kept"));
        const QByteArray link = QFile::encodeName(source + QStringLiteral("/dangling"));
        ASSERT_EQ(::symlink("nowhere/missing", link.constData()), 0);
        for (const QString& path : {source, source + QStringLiteral("/kept.txt")})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), m_user->uid(), m_user->gid()), 0);
        ASSERT_EQ(::lchown(link.constData(), m_user->uid(), m_user->gid()), 0);
        ArchiveRun run;
        ASSERT_NO_FATAL_FAILURE(runArchive(base, source, rooted ? QStringList() : QStringList{QStringLiteral("--user")}, &run,
                                           !rooted));
        EXPECT_EQ(run.said.value("restored"), "1") << run.log;
        const QByteArray back = QFile::encodeName(run.target + source + QStringLiteral("/dangling"));
        char text[64] = {};
        const ssize_t n = ::readlink(back.constData(), text, sizeof text - 1);
        EXPECT_EQ(n < 0 ? QByteArray() : QByteArray(text, int(n)), "nowhere/missing") << describe(treeOf(run.target)) << run.log;
        struct stat st = {};
        ASSERT_EQ(::lstat(back.constData(), &st), 0) << run.log;
        EXPECT_EQ(st.st_uid, m_user->uid());
        EXPECT_EQ(testsupport::readFile(run.target + source + QStringLiteral("/kept.txt")), "kept");
    }
}

// Two archive projects run when their volume is mounted, in a program the launcher started: the
// first, with administrator rights, has no password kept; the second is the user's own. The first
// fails saying why and which preference keeps the password, and is marked failed, whether root must
// make its archive folder first or the folder is there from an earlier run; the second, started
// right after it, builds its archive.
TEST_F(UserProjectRunsTest, AnOnMountArchiveWithoutAKeptPasswordFailsSayingWhyAndTheNextOneBuilds)
{
    const struct {
        const char* name;
        bool folderThere;
    } cases[] = {{"root makes the archive folder", false}, {"the archive folder is there", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device node below is the test's own: the namespace comes before the volume's mount.
        testsupport::PrivateMounts device;
        ASSERT_TRUE(device.isValid()) << device.error().toStdString();
        testsupport::ScopedLoopImage volume(QStringLiteral("MVARCHM"), QStringLiteral("mnt"), QStringLiteral("64M"));
        ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(volume.mountPoint()).path()).constData(), 0755), 0);
        // The user tells the volume by its UUID, as the desktop's device database lets a user do: here
        // the device itself may be read.
        ASSERT_TRUE(device.bindDevice(volume.device(), 0664)) << device.error().toStdString();
        const QString source = m_dir.path() + QStringLiteral("/tree");
        fill(source);
        // Only root may write here; the user's own folder beside it.
        const QString rooted = volume.mountPoint() + QStringLiteral("/rooted");
        const QString users = volume.mountPoint() + QStringLiteral("/users");
        ASSERT_TRUE(QDir().mkpath(rooted));
        ASSERT_TRUE(QDir().mkpath(users));
        ASSERT_EQ(::chown(QFile::encodeName(users).constData(), m_user->uid(), m_user->gid()), 0);
        // The archive folder an earlier run with the rights made, root's.
        const QString folder = rooted + QStringLiteral("/Probe archives");
        if (c.folderThere)
            ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = m_dir.path() + QStringLiteral("/restored");
        QStringList messages;
        const QMap<QByteArray, QByteArray> said = runProbe(
            m_archiveProbe, {source + QStringLiteral("/user"), rooted, target, QStringLiteral("--onmount"), users,
                             volume.mountPoint(), QStringLiteral("--file-name"), QFileInfo(folder).fileName()},
            &messages);
        const std::string log = messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(said.value("built"), "1") << log;
        EXPECT_EQ(said.value("archives"), "0") << log;
        const QString why = QStringLiteral("Failed to start building of backup \"Probe\": it needs administrator rights, and "
                                           "no password is kept for runs without the main window. Turn on \"Keep the "
                                           "administrator's password in the keychain\" in the Preferences");
        EXPECT_TRUE(messages.contains(why)) << log;
        EXPECT_EQ(said.value("second"), "0") << log;
        EXPECT_EQ(said.value("secondarchives"), "1") << log;
        // Nobody stopped it.
        EXPECT_FALSE(messages.contains(QStringLiteral("Terminated"))) << log;
        EXPECT_FALSE(messages.contains(QStringLiteral("Terminated by user"))) << log;
        bool archived = false;
        for (QDirIterator it(users, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            archived = archived || it.next().endsWith(QLatin1String(".tgz"));
        EXPECT_TRUE(archived) << describe(treeOf(users)) << log;
        const QString untouched = c.folderThere ? folder : rooted;
        EXPECT_TRUE(QDir(untouched).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << describe(treeOf(untouched));
        ASSERT_TRUE(QDir(source).removeRecursively());
    }
}

namespace {

// The messages of a probe that tell how its restores ended.
QStringList restoreResults(const QStringList& messages)
{
    QStringList results;
    for (const QString& message : messages)
        if (message.startsWith(QLatin1String("Restoration from archive")))
            results << message;
    return results;
}

// Each restore of the probe's run succeeded, and there were that many.
void expectRestoresSucceeded(const QStringList& messages, int count)
{
    const QStringList results = restoreResults(messages);
    EXPECT_EQ(results.size(), count) << messages.join(QLatin1Char('\n')).toStdString();
    for (const QString& result : results)
        EXPECT_TRUE(result.contains(QLatin1String("has succeeded"))) << result.toStdString();
}

// A script of the test's own that is started as a program.
void writeScript(const QString& path, const QByteArray& text)
{
    ASSERT_TRUE(testsupport::writeFile(path, "#!/bin/sh\n" + text));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
}

} // namespace

// After a full build with administrator rights four files change, three of them keeping an old
// modification time (moved over by an older file, copied in with cp -p, grown with its time put
// back) and one plainly edited: the incremental build takes all four, and the restore of its chain
// gives the new content of each.
TEST_F(UserProjectRunsTest, AnIncrementalArchiveWithAdministratorRightsTakesEveryChangedFile)
{
    const QString source = m_dir.path() + QStringLiteral("/tree");
    fill(source);
    const QString elsewhere = m_dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QStringList changing = {QStringLiteral("moved over.txt"), QStringLiteral("copied in.txt"),
                                  QStringLiteral("grown.txt"), QStringLiteral("edited.txt")};
    for (const QString& name : changing) {
        const QString path = source + QStringLiteral("/user/") + name;
        ASSERT_TRUE(testsupport::writeFile(path, "before: " + name.toUtf8()));
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), m_user->uid(), m_user->gid()), 0);
        const struct timeval times[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
    }
    for (const QString& folder : {source, elsewhere})
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), m_user->uid(), m_user->gid()), 0);
    const QString script = m_dir.path() + QStringLiteral("/changes.sh");
    writeScript(script, "set -e\ncd '" + QFile::encodeName(source) + "/user'\nelsewhere='" + QFile::encodeName(elsewhere)
                            + "'\n"
                              "printf 'moved in, older' > \"$elsewhere/older.txt\"\n"
                              "touch -d '3 days ago' \"$elsewhere/older.txt\"\n"
                              "mv -f \"$elsewhere/older.txt\" 'moved over.txt'\n"
                              "printf 'copied in with its times' > \"$elsewhere/copy.txt\"\n"
                              "touch -d '3 days ago' \"$elsewhere/copy.txt\"\n"
                              "cp -p \"$elsewhere/copy.txt\" 'copied in.txt'\n"
                              "t=$(stat -c %Y grown.txt)\n"
                              "printf ', grown' >> grown.txt\n"
                              "touch -d \"@$t\" grown.txt\n"
                              "printf 'edited' > edited.txt\n");
    ArchiveRun run;
    ASSERT_NO_FATAL_FAILURE(runArchive(m_dir.path(), source, {QStringLiteral("--incremental"), script}, &run));
    const std::string& log = run.log;
    ASSERT_EQ(run.said.value("archives"), "2") << log;
    // The newest of the two: the names sort by their time.
    QString incremental;
    for (QDirIterator it(run.store, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1String("incr_")) && path > incremental)
            incremental = path;
    }
    ASSERT_FALSE(incremental.isEmpty()) << describe(treeOf(run.store));
    const platform::RunResult listed = platform::ProcessRunner::run(
        platform::ProcessRequest(QStringLiteral("/usr/bin/tar"), {QStringLiteral("-tzf"), incremental}));
    QStringList files;
    for (const QByteArray& line : listed.out.split('\n'))
        if (!line.isEmpty() && !line.endsWith('/'))
            files << QFileInfo(QString::fromUtf8(line)).fileName();
    files.sort();
    QStringList expected = changing;
    expected.sort();
    EXPECT_EQ(files, expected) << listed.out.constData();
    expectRestoresSucceeded(run.messages, 2);
    const QMap<QString, Entry> restored = contentOf(run.target + source);
    const QMap<QString, Entry> now = contentOf(source);
    EXPECT_EQ(restored.keys(), now.keys()) << describe(restored) << log;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        EXPECT_EQ(restored.value(it.key()).bytes, it->bytes) << it.key().toStdString();
    EXPECT_EQ(restored.value(QStringLiteral("user/moved over.txt")).bytes, QByteArray("moved in, older"));
    EXPECT_EQ(restored.value(QStringLiteral("user/copied in.txt")).bytes, QByteArray("copied in with its times"));
    EXPECT_EQ(restored.value(QStringLiteral("user/grown.txt")).bytes, QByteArray("before: grown.txt, grown"));
    EXPECT_EQ(restored.value(QStringLiteral("user/edited.txt")).bytes, QByteArray("edited"));
}

// With administrator rights, names change their kind between a full and an incremental build (a
// folder becomes a file, a file a folder, a file a link, a link a file, a folder a link): the whole
// restore of the chain gives today's tree, the newest kind of each name.
TEST_F(UserProjectRunsTest, AChainRestoreWithAdministratorRightsGivesEachNameItsNewestKind)
{
    const QString source = m_dir.path() + QStringLiteral("/tree");
    fill(source);
    const QString user = source + QStringLiteral("/user");
    for (const auto& [name, bytes] : {std::pair{"folder to file/inner.txt", QByteArray("inside the old folder")},
                                      std::pair{"file to folder", QByteArray("the old file")},
                                      std::pair{"file to link", QByteArray("the old file")},
                                      std::pair{"folder to link/deep/inner.txt", QByteArray("deep in the old folder")}})
        ASSERT_TRUE(testsupport::writeFile(user + QLatin1Char('/') + QLatin1String(name), bytes));
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(user + QStringLiteral("/link to file")).constData()), 0);
    const platform::RunResult owned = testsupport::runAsRoot(
        QStringLiteral("/bin/chown"), {QStringLiteral("-hR"), QStringLiteral("%1:%2").arg(m_user->uid()).arg(m_user->gid()),
                                       QStringLiteral("--"), user});
    ASSERT_TRUE(owned.success()) << owned.err.constData();
    const QString script = m_dir.path() + QStringLiteral("/kinds.sh");
    writeScript(script, "set -e\ncd '" + QFile::encodeName(user) + "'\n"
                        "rm -r 'folder to file'\nprintf 'today a file' > 'folder to file'\n"
                        "rm 'file to folder'\nmkdir 'file to folder'\nprintf 'today in a folder' > 'file to folder/new.txt'\n"
                        "rm 'file to link'\nln -s sub 'file to link'\n"
                        "rm 'link to file'\nprintf 'today a file' > 'link to file'\n"
                        "rm -r 'folder to link'\nln -s / 'folder to link'\n");
    ArchiveRun run;
    ASSERT_NO_FATAL_FAILURE(runArchive(m_dir.path(), source, {QStringLiteral("--incremental"), script}, &run));
    const std::string& log = run.log;
    ASSERT_EQ(run.said.value("archives"), "2") << log;
    expectRestoresSucceeded(run.messages, 2);
    const QString& target = run.target;
    const QMap<QString, Entry> restored = contentOf(target + user);
    const QMap<QString, Entry> today = contentOf(user);
    EXPECT_EQ(restored, today) << describe(restored) << "--- expected\n" << describe(today) << log;
    const auto linkTarget = [](const QString& path) {
        char bytes[4096] = {};
        const ssize_t n = ::readlink(QFile::encodeName(path).constData(), bytes, sizeof bytes);
        return n > 0 ? QByteArray(bytes, int(n)) : QByteArray();
    };
    for (const char* link : {"file to link", "folder to link"})
        EXPECT_EQ(linkTarget(target + user + QLatin1Char('/') + QLatin1String(link)),
                  linkTarget(user + QLatin1Char('/') + QLatin1String(link)))
            << link;
}

// With administrator rights tar (root's) meets files it cannot read whole: one that goes once the
// build's list is written, and in a folder whose files fail their first open, one gone between
// tar's look at it and its open, one whose open meets a loop of links and one whose reads fail with
// an I/O error. Each is told, the build ends with warnings, the next incremental build takes them
// all, and the whole restore of the chain succeeds with every file.
TEST_F(UserProjectRunsTest, FilesTarCannotReadWithAdministratorRightsAreToldAndTakenByTheNextBuild)
{
    const QString source = m_dir.path() + QStringLiteral("/tree");
    fill(source);
    const QString gone = source + QStringLiteral("/user/gone.txt");
    ASSERT_TRUE(testsupport::writeFile(gone, "gone before tar"));
    ASSERT_EQ(::chown(QFile::encodeName(gone).constData(), m_user->uid(), m_user->gid()), 0);
    const QString failingPath = m_dir.path() + QStringLiteral("/failing");
    ASSERT_TRUE(QDir().mkpath(failingPath));
    testsupport::ScopedFailingFiles failing(failingPath, m_user->uid(), m_user->gid());
    ASSERT_TRUE(failing.isMounted()) << failing.error().toStdString();
    const QByteArray ioContent(20000, 'e');
    failing.setFile("gone at open", {"was there", ENOENT, 0, 1});
    failing.setFile("loop at open", {"looped", ELOOP, 0, 1});
    failing.setFile("io error", {ioContent, 0, EIO, 1});
    failing.setFile("fine", {"fine", 0, 0, 0});
    const QString atBuild = m_dir.path() + QStringLiteral("/at-build.sh");
    writeScript(atBuild, "set -e\nrm -- '" + QFile::encodeName(gone) + "'\n");
    const QString between = m_dir.path() + QStringLiteral("/between.sh");
    writeScript(between, "set -e\nprintf 'back again' > '" + QFile::encodeName(gone) + "'\n");
    ArchiveRun run;
    ASSERT_NO_FATAL_FAILURE(runArchive(m_dir.path(), source,
                                       {QStringLiteral("--incremental"), between, QStringLiteral("--source"), failingPath,
                                        QStringLiteral("--at-build"), atBuild},
                                       &run));
    const QStringList& messages = run.messages;
    const std::string& log = run.log;
    const QString& target = run.target;
    EXPECT_EQ(run.said.value("at-build"), "0") << log;
    ASSERT_EQ(run.said.value("archives"), "2") << log;
    const QStringList builds = messages.filter(QStringLiteral("Building of backup archive"));
    ASSERT_EQ(builds.size(), 2) << log;
    EXPECT_TRUE(builds[0].endsWith(QLatin1String("has been completed with warnings or errors\n"))) << log;
    EXPECT_TRUE(builds[1].endsWith(QLatin1String("has succeeded\n"))) << log;
    const struct {
        QString path;
        const char* reason;
    } unreadable[] = {
        {gone, "Cannot stat: No such file or directory"},
        {failingPath + QStringLiteral("/gone at open"), "Cannot open: No such file or directory"},
        {failingPath + QStringLiteral("/loop at open"), "Cannot open: Too many levels of symbolic links"},
        {failingPath + QStringLiteral("/io error"), "Read error at byte 0"},
    };
    for (const auto& c : unreadable)
        EXPECT_EQ(messages.filter(c.path).filter(QLatin1String(c.reason)).size(), 1) << c.path.toStdString() << log;
    expectRestoresSucceeded(messages, 2);
    EXPECT_EQ(testsupport::readFile(target + gone), QByteArray("back again")) << log;
    EXPECT_EQ(testsupport::readFile(target + failingPath + QStringLiteral("/gone at open")), QByteArray("was there"));
    EXPECT_EQ(testsupport::readFile(target + failingPath + QStringLiteral("/loop at open")), QByteArray("looped"));
    EXPECT_EQ(testsupport::readFile(target + failingPath + QStringLiteral("/io error")), ioContent);
    EXPECT_EQ(testsupport::readFile(target + failingPath + QStringLiteral("/fine")), QByteArray("fine"));
    EXPECT_EQ(testsupport::readFile(target + source + QStringLiteral("/user/a.txt")), QByteArray("the user's text\n"));
}

// A user's build without administrator rights meets root's files that tar cannot read, under names
// that tar quotes in its messages (a colon, a backslash, a tab, a byte that is not UTF-8): the build
// tells of each, none is taken for archived, and the whole restore of the archive succeeds.
TEST_F(UserProjectRunsTest, FilesTarCannotReadUnderQuotedNamesAreToldAndLeftOutOfTheArchive)
{
    const QString source = m_dir.path() + QStringLiteral("/tree");
    fill(source);
    ASSERT_EQ(::chown(QFile::encodeName(source).constData(), m_user->uid(), m_user->gid()), 0);
    const QList<QByteArray> locked = {"meeting 10:30.txt", "back\\slash", "tab\there", "bad\xff" "byte"};
    // Qt cannot name the file that is not UTF-8: the test makes and removes them all by their bytes.
    testsupport::ByteNamedPaths made;
    for (const QByteArray& name : locked) {
        const QByteArray path = QFile::encodeName(source) + "/user/" + name;
        ASSERT_TRUE(made.file(path, "root's own", 0600)) << path.constData();
    }
    // The user's own archive and restore: root's files beside the user's are what tar cannot read.
    ASSERT_EQ(::chmod(QFile::encodeName(source + QStringLiteral("/rootdir")).constData(), 0755), 0);
    ArchiveRun run;
    ASSERT_NO_FATAL_FAILURE(runArchive(m_home, source, {QStringLiteral("--user")}, &run, true));
    const std::string& log = run.log;
    ASSERT_EQ(run.said.value("archives"), "1") << log;
    // Each is told (and root's rootdir/secret too).
    EXPECT_EQ(run.messages.filter(QStringLiteral("Cannot open: Permission denied")).size(), locked.size() + 1) << log;
    EXPECT_EQ(run.said.value("restored"), "1") << log;
    expectRestoresSucceeded(run.messages, 1);
    const QString& target = run.target;
    EXPECT_EQ(testsupport::readFile(target + source + QStringLiteral("/user/a.txt")), QByteArray("the user's text\n"));
    EXPECT_EQ(testsupport::readFile(target + source + QStringLiteral("/user/sub/b.bin")), QByteArray(70000, 'b'));
}

// While a build with administrator rights runs, a second process of the user swaps, in a loop,
// the path by which tar lists what it archives for a link to root's file, and, for a build without
// compression, the project's archive folder for a link to root's folder: root's file and folder stay
// as they were, and each build either succeeds with the real count of its items or fails.
TEST_F(UserProjectRunsTest, ARootedBuildNeverWritesThroughAPathTheUserCanSwap)
{
    const QString source = m_dir.path() + QStringLiteral("/tree");
    fill(source);
    ASSERT_EQ(::chown(QFile::encodeName(source).constData(), m_user->uid(), m_user->gid()), 0);
    int items = 1;
    for (QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++items;
    const QString victim = m_dir.path() + QStringLiteral("/victim.txt");
    ASSERT_TRUE(testsupport::writeFile(victim, "root's file, untouched\n"));
    const QString victimFolder = m_dir.path() + QStringLiteral("/victim folder");
    ASSERT_TRUE(QDir().mkpath(victimFolder));
    const QString swapper = m_dir.path() + QStringLiteral("/swap.sh");
    writeScript(swapper, "while :; do\n"
                         "  if [ \"$1\" = listing ]; then\n"
                         "    for fifo in \"$HOME\"/mellorin-vessora-*/listing-*/listing; do\n"
                         "      ln -sfn \"$2\" \"$fifo.swap\" 2>/dev/null && mv -fT \"$fifo.swap\" \"$fifo\" 2>/dev/null\n"
                         "    done\n"
                         "  else\n"
                         "    for folder in \"$3\"/*; do\n"
                         "      case \"$folder\" in *.moved) continue ;; esac\n"
                         "      [ -L \"$folder\" ] || { mv -T \"$folder\" \"$folder.moved\" 2>/dev/null && ln -sfn \"$2\" \"$folder\"; }\n"
                         "    done\n"
                         "  fi\n"
                         "done\n");
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "the listing swapped" : "the archive folder swapped");
        const QString round = compressed ? QStringLiteral("/listing") : QStringLiteral("/folder");
        const QString store = m_home + round + QStringLiteral(" store");
        const QString target = m_home + round + QStringLiteral(" restored");
        for (const QString& folder : {store, target}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), m_user->uid(), m_user->gid()), 0);
        }
        platform::ProcessRequest swapping = asUser(*m_user, m_home,
            {swapper, compressed ? QStringLiteral("listing") : QStringLiteral("folder"),
             compressed ? victim : victimFolder, store});
        swapping.newProcessGroup = true;
        swapping.outputMode = platform::ProcessRequest::OutputMode::ErrorDiscarded;
        std::unique_ptr<platform::Process> swap = platform::Process::start(swapping);
        ASSERT_TRUE(swap);
        QStringList arguments{source, store, target};
        if (!compressed)
            arguments << QStringLiteral("--plain");
        QStringList messages;
        const QMap<QByteArray, QByteArray> said = runProbe(m_archiveProbe, arguments, &messages);
        swap->stop(1000);
        const std::string log = messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(testsupport::readFile(victim), QByteArray("root's file, untouched\n")) << log;
        EXPECT_EQ(QDir(victimFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList()) << log;
        ASSERT_TRUE(said.contains("built")) << log;
        if (said.value("built") == "0") {
            const QStringList counts = messages.filter(QStringLiteral("Archived items: "));
            ASSERT_EQ(counts.size(), 1) << log;
            EXPECT_TRUE(counts[0].startsWith(QStringLiteral("Archived items: %1 ").arg(items))) << log;
        }
    }
}

// A disk that a synchronisation, a clone or an archive build mounted (a loop volume, mounted as the
// administrator path mounts one, which the user cannot unmount himself) is unmounted after the run
// when the project runs with administrator rights; without them it stays mounted and the run says
// why, instead of leaving "Unmounting..." as its last word.
TEST_F(UserProjectRunsTest, ADiskTheRunMountedIsUnmountedAfterItOrTheRunSaysWhyNot)
{
    enum class Kit { Sync, Clone, Archive };
    struct Case {
        const char* name;
        Kit kit;
        bool admin;
    };
    for (const Case& c : {Case{"sync with administrator rights", Kit::Sync, true},
                          Case{"sync without administrator rights", Kit::Sync, false},
                          Case{"clone", Kit::Clone, true},
                          Case{"archive with administrator rights", Kit::Archive, true},
                          Case{"archive without administrator rights", Kit::Archive, false}}) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedLoopImage volume(QStringLiteral("MVRUNMNT"), QStringLiteral("mnt"), QStringLiteral("64M"));
        ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(volume.mountPoint()).path()).constData(), 0755), 0);
        // The user's own folders on both sides: only the unmount needs more than the user may.
        const QString source = m_home + QStringLiteral("/source");
        const QString into = volume.mountPoint() + QStringLiteral("/into");
        for (const QString& folder : {source, into}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), m_user->uid(), m_user->gid()), 0);
        }
        const QString file = source + QStringLiteral("/a.txt");
        ASSERT_TRUE(testsupport::writeFile(file, "the user's text\n"));
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), m_user->uid(), m_user->gid()), 0);
        QStringList messages;
        QStringList options{QStringLiteral("--mounted-for-run")};
        if (!c.admin)
            options << QStringLiteral("--user");
        if (c.kit == Kit::Archive) {
            const QMap<QByteArray, QByteArray> said =
                runProbe(m_archiveProbe, QStringList{source, into, m_home} + options, &messages);
            EXPECT_EQ(said.value("built"), "0") << messages.join(QLatin1Char('\n')).toStdString();
        } else if (c.kit == Kit::Sync) {
            const QMap<QByteArray, QByteArray> said =
                runProbe(m_probe, QStringList{QStringLiteral("sync"), source, into} + options, &messages);
            EXPECT_EQ(said.value("result"), "0") << messages.join(QLatin1Char('\n')).toStdString();
        } else {
            testsupport::ScopedLoopImage from(QStringLiteral("MVRUNSRC"), QStringLiteral("mnt"), QStringLiteral("64M"));
            ASSERT_TRUE(from.isMounted()) << from.error().toStdString();
            ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(from.mountPoint()).path()).constData(), 0755), 0);
            const QMap<QByteArray, QByteArray> said = runProbe(
                m_probe, QStringList{QStringLiteral("clone"), from.mountPoint(), volume.mountPoint()} + options, &messages);
            EXPECT_EQ(said.value("result"), "0") << messages.join(QLatin1Char('\n')).toStdString();
            // The volume that was read, mounted before the run, stays.
            EXPECT_TRUE(platform::MountPoints::isMountPoint(from.mountPoint()));
        }
        const QString said = messages.join(QLatin1Char('\n'));
        const std::string log = said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Unmounting ")) && said.contains(QStringLiteral(" volume..."))) << log;
        if (c.admin) {
            EXPECT_FALSE(said.contains(QStringLiteral("could not be unmounted"))) << log;
            EXPECT_FALSE(platform::MountPoints::isMountPoint(volume.mountPoint())) << log;
        } else {
            EXPECT_TRUE(said.contains(QStringLiteral("volume could not be unmounted: "))) << log;
            EXPECT_TRUE(platform::MountPoints::isMountPoint(volume.mountPoint())) << log;
        }
        QDir(source).removeRecursively();
    }
}

namespace {

// A disk that the run mounted (a loop volume, mounted as the administrator path mounts one) is
// unmounted after the run, for a user who is not root too, with the project's rights or without.
class UnmountAfterRunTest : public UserBackupRunsTest {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Destinations, UnmountAfterRunTest,
                         ::testing::Values(Cell{Kind::Folder, false}, Cell{Kind::Folder, true}), cellName);

TEST_P(UnmountAfterRunTest, ADiskTheRunMountedIsUnmountedAfterIt)
{
    Probe probe;
    ASSERT_TRUE(probe.start(probeRequest()));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    // What the run's own mount leaves on the destination.
    ASSERT_TRUE(probe.command("mountedforrun"));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QString said = probe.messages().join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(QStringLiteral("Unmounting target volume"))) << probe.log();
    EXPECT_FALSE(said.contains(QStringLiteral("could not be unmounted"))) << probe.log();
    EXPECT_FALSE(platform::MountPoints::isMountPoint(m_volume->mountPoint())) << probe.log();
}

namespace {

struct ShareCell {
    bool admin;
    bool allowOther; // /etc/fuse.conf lets users open their mounts to root
};

void PrintTo(const ShareCell& cell, std::ostream* out)
{
    *out << (cell.admin ? "administrator rights" : "no administrator rights")
         << (cell.allowOther ? ", user_allow_other" : ", no user_allow_other");
}

std::string shareCellName(const ::testing::TestParamInfo<ShareCell>& info)
{
    return std::string(info.param.admin ? "WithAdministratorRights" : "WithoutAdministratorRights")
        + (info.param.allowOther ? "WhereFuseAllowsOthers" : "WhereFuseAllowsNoOthers");
}

// A backup project of the user into an sftp share of a private sshd on 127.0.0.1, mounted by the
// run as the user with sshfs, through the real sudo.
class UserShareRunsTest : public ::testing::TestWithParam<ShareCell> {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root to make a user with sudo rights";
        if (!QFileInfo::exists(QStringLiteral("/usr/sbin/sshd")) || !QFileInfo::exists(QStringLiteral("/usr/bin/sshfs")))
            GTEST_SKIP() << "sshd or sshfs is not installed (scripts/install-deps installs them)";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        ASSERT_TRUE(m_fuse.isValid()) << m_fuse.error();
        m_fuseConfig = std::make_unique<FuseConfig>(GetParam().allowOther);
        ASSERT_TRUE(m_fuseConfig->isValid()) << m_fuseConfig->error();
        m_user = std::make_unique<ScopedSudoUser>(kPassword, QStringList{QStringLiteral("ALL=(root) ALL")});
        ASSERT_TRUE(m_user->isValid()) << m_user->error().toStdString();
        m_server = std::make_unique<testsupport::SshTestServer>(
            testsupport::SshTestServer::Login{m_user->name(), m_user->uid(), m_user->gid()});
        ASSERT_TRUE(m_server->isRunning()) << m_server->error().toStdString();

        m_probe = m_dir.path() + QStringLiteral("/user_backup_probe");
        ASSERT_TRUE(QFile::copy(QStringLiteral(MV_USER_BACKUP_PROBE), m_probe));
        m_bundle = m_dir.path() + QStringLiteral("/Probe.app");
        const QString resources = m_bundle + QStringLiteral("/Contents/Resources");
        ASSERT_TRUE(QDir().mkpath(resources));
        for (const char* name : {"askpass", "rootrun", "hdiutil"}) {
            const QString helper = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/") + QLatin1String(name);
            ASSERT_TRUE(QFile::copy(helper, resources + QLatin1Char('/') + QLatin1String(name))) << name;
        }
        // The program's settings: where its lists are kept.
        ASSERT_TRUE(QFile::copy(testsupport::bundlePath() + QStringLiteral("/Contents/Info.plist"),
                                m_bundle + QStringLiteral("/Contents/Info.plist")));
        m_home = m_dir.path() + QStringLiteral("/home");
        m_mountRoot = m_home + QStringLiteral("/media");
        m_share = m_dir.path() + QStringLiteral("/share");
        for (const QString& folder : {m_home, m_mountRoot, m_share}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), m_user->uid(), m_user->gid()), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(m_home).constData(), 0700), 0);

        // The user's files and, for a run with the rights, one only root may read.
        m_main = m_dir.path() + QStringLiteral("/main");
        for (const auto& [name, bytes, mode, users] :
             {std::tuple{"user/a.txt", QByteArray("the user's text\n"), 0640, true},
              std::tuple{"user/sub/b.bin", QByteArray(70000, 'b'), 0600, true},
              std::tuple{"rootonly", QByteArray("root's own\n"), 0600, false}}) {
            if (!users && !GetParam().admin)
                continue;
            const QString path = m_main + QLatin1Char('/') + QLatin1String(name);
            ASSERT_TRUE(testsupport::writeFile(path, bytes));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
            if (users)
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), m_user->uid(), m_user->gid()), 0);
        }
        for (const QString& folder : {m_main, m_main + QStringLiteral("/user"), m_main + QStringLiteral("/user/sub")})
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), m_user->uid(), m_user->gid()), 0);
    }

    void TearDown() override
    {
        // Whatever a failed run left mounted goes with the test.
        for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/self/mounts")).split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 1 && fields.at(1).startsWith(QFile::encodeName(m_mountRoot)))
                testsupport::runAsRoot(QStringLiteral("/bin/umount"), {QStringLiteral("-l"), QStringLiteral("--"),
                                                                         QString::fromLocal8Bit(fields.at(1))});
        }
    }

    platform::ProcessRequest probeRequest() const
    {
        platform::ProcessRequest procRequest = asUser(*m_user, m_home,
            {m_probe, m_bundle, m_server->urlForFolder(m_share), QStringLiteral("share"),
             GetParam().admin ? QStringLiteral("1") : QStringLiteral("0")});
        procRequest.setEnv(QStringLiteral("MV_MOUNT_ROOT"), m_mountRoot)
            .setEnv(QStringLiteral("MV_PROBE_SSH_OPTIONS"), m_server->sshOptions().join(QLatin1Char('\n')));
        return procRequest;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<FuseConfig> m_fuseConfig;
    std::unique_ptr<ScopedSudoUser> m_user;
    FuseForUsers m_fuse;
    std::unique_ptr<testsupport::SshTestServer> m_server;
    QString m_probe;
    QString m_bundle;
    QString m_home;
    QString m_mountRoot;
    QString m_share;
    QString m_main;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Shares, UserShareRunsTest,
                         ::testing::Values(ShareCell{true, true}, ShareCell{true, false}, ShareCell{false, false}),
                         shareCellName);

// The destination status tells that versions share their unchanged files on the share; a run with
// administrator rights either reaches the share (FUSE lets root in) or is refused before it copies,
// with what to do; a run reaches the share, and the second one hard-links what did not change.
TEST_P(UserShareRunsTest, ABackupIntoAnSftpShareRunsTwiceWithHardLinksOrIsRefusedWithWhatToDo)
{
    Probe probe;
    ASSERT_TRUE(probe.start(probeRequest()));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    ASSERT_TRUE(probe.command("mount")) << probe.log();
    ASSERT_TRUE(probe.command("status")) << probe.log();
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(probe.last("status"))),
              QStringLiteral("Incremental backup is available for the selected destination"))
        << probe.log();

    const bool reaches = !GetParam().admin || GetParam().allowOther;
    ASSERT_TRUE(probe.command("run")) << probe.log();
    const QString said = probe.messages().join(QLatin1Char('\n'));
    EXPECT_FALSE(said.contains(QStringLiteral("Permission denied"))) << probe.log();
    if (!reaches) {
        EXPECT_NE(probe.last("result"), "0") << probe.log();
        EXPECT_TRUE(said.contains(QStringLiteral("was mounted without access for administrator rights"))) << probe.log();
        EXPECT_TRUE(said.contains(QStringLiteral("Add the line \"user_allow_other\" to /etc/fuse.conf"))) << probe.log();
        EXPECT_TRUE(QDir(m_share).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
            << describe(treeOf(m_share));
        return;
    }
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    const QString folder = m_share + QLatin1Char('/') + QString::fromUtf8(probe.last("folder"));
    const QString first = QString::fromUtf8(probe.last("version"));
    const QString copy = QString::fromUtf8(probe.last("copy"));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    const QString second = QString::fromUtf8(probe.last("version"));
    ASSERT_NE(second, first);

    // On the server: both versions whole, root's file only with the rights, and one file behind
    // each unchanged name.
    const QMap<QString, Entry> one = treeOf(folder + QLatin1Char('/') + first + QLatin1Char('/') + copy);
    const QMap<QString, Entry> two = treeOf(folder + QLatin1Char('/') + second + QLatin1Char('/') + copy);
    QStringList expected{QStringLiteral("user"), QStringLiteral("user/a.txt"), QStringLiteral("user/sub"),
                         QStringLiteral("user/sub/b.bin")};
    if (GetParam().admin)
        expected << QStringLiteral("rootonly");
    expected.sort();
    EXPECT_EQ(one.keys(), expected) << describe(one) << probe.log();
    EXPECT_EQ(two.keys(), expected) << describe(two);
    EXPECT_EQ(two.value(QStringLiteral("user/sub/b.bin")).bytes, QByteArray(70000, 'b'));
    for (auto it = one.cbegin(); it != one.cend(); ++it)
        if (S_ISREG(it->mode))
            EXPECT_EQ(it->inode, two.value(it.key()).inode) << it.key().toStdString() << " is not hard-linked";
}

namespace {

// The status line of a destination in a disk image that the user made and attached.
class AttachedImageStatusTest : public UserBackupRunsTest {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Destinations, AttachedImageStatusTest,
                         ::testing::Values(Cell{Kind::Folder, false}, Cell{Kind::Folder, true}), cellName);

// A disk image made and attached by the user as "Create Disk Image..." does: its volume takes hard
// links, and the destination status says so, with administrator rights or without.
TEST_P(AttachedImageStatusTest, TheStatusOfAnImageTheUserAttachedTellsOfIncrementalBackups)
{
    const QString mine = m_volume->mountPoint() + QStringLiteral("/mine");
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), m_user->uid(), m_user->gid()), 0);
    QString attached;
    const DetachAtEnd detach{m_bundle + QStringLiteral("/Contents/Resources/hdiutil"), &attached};
    Probe probe;
    ASSERT_TRUE(probe.start(asUser(*m_user, m_home, {m_probe, m_bundle, mine, QStringLiteral("attached"),
                                                      GetParam().admin ? QStringLiteral("1") : QStringLiteral("0")})));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_main)));
    attached = QFile::decodeName(probe.last("attached"));
    ASSERT_FALSE(attached.isEmpty());
    ASSERT_TRUE(probe.command("status")) << probe.log();
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(probe.last("status"))),
              QStringLiteral("Incremental backup is available for the selected destination"))
        << probe.log();
}

namespace {

// The same project with the program started anew for every step.
class ShareRestartTest : public UserShareRunsTest {
protected:
    // One start of the program as the user: one step, then a quit. Its last value of each key.
    QMap<QByteArray, QByteArray> start(const QStringList& arguments)
    {
        if (m_restartProbe.isEmpty()) {
            m_restartProbe = m_dir.path() + QStringLiteral("/user_restart_probe");
            EXPECT_TRUE(QFile::copy(QStringLiteral(MV_USER_RESTART_PROBE), m_restartProbe));
        }
        platform::ProcessRequest procRequest = asUser(*m_user, m_home, QStringList{m_restartProbe, m_bundle} + arguments);
        procRequest.setEnv(QStringLiteral("MV_MOUNT_ROOT"), m_mountRoot)
            .setEnv(QStringLiteral("MV_PROBE_SSH_OPTIONS"), m_server->sshOptions().join(QLatin1Char('\n')));
        procRequest.standardInput = kPassword + '\n';
        const platform::RunResult ran = platform::ProcessRunner::run(procRequest, 240000);
        QMap<QByteArray, QByteArray> said;
        for (const QByteArray& line : ran.out.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq <= 0)
                continue;
            if (line.startsWith("message="))
                m_log << QString::fromUtf8(QByteArray::fromBase64(line.mid(8)));
            else
                said.insert(line.left(eq), line.mid(eq + 1));
        }
        EXPECT_TRUE(ran.success()) << ran.result.describe().toStdString() << ' ' << ran.err.constData() << log();
        return said;
    }
    std::string log() const { return m_log.join(QLatin1Char('\n')).toStdString(); }

    // Names and bytes of a tree: what a restore must give back.
    static QMap<QString, QByteArray> contentOf(const QString& root)
    {
        QMap<QString, QByteArray> content;
        const QMap<QString, Entry> tree = treeOf(root);
        for (auto it = tree.cbegin(); it != tree.cend(); ++it)
            content.insert(it.key(), S_ISREG(it->mode) ? it->bytes : QByteArray("(folder)"));
        return content;
    }

    QString m_restartProbe;
    QStringList m_log;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Shares, ShareRestartTest, ::testing::Values(ShareCell{false, false}, ShareCell{true, true}),
                         shareCellName);

// Create, run, change, run, restore each version, run again, restore the last: the program is started
// anew for each step. Every version comes back whole, and each version hard-links into the one
// before it what did not change.
TEST_P(ShareRestartTest, EveryVersionRestoresAfterARestartAndVersionsShareUnchangedFiles)
{
    ASSERT_EQ(start({QStringLiteral("create"), m_server->urlForFolder(m_share), m_main,
                     GetParam().admin ? QStringLiteral("1") : QStringLiteral("0")})
                  .value("ready"),
              "1")
        << log();

    QStringList versions;
    QMap<QString, QMap<QString, QByteArray>> contents; // the source as each version took it
    QString folder;
    const auto run = [&] {
        const QMap<QByteArray, QByteArray> said = start({QStringLiteral("run")});
        ASSERT_EQ(said.value("result"), "0") << log();
        const QString version = QString::fromUtf8(said.value("version"));
        ASSERT_FALSE(version.isEmpty()) << log();
        ASSERT_FALSE(versions.contains(version));
        folder = m_share + QLatin1Char('/') + QString::fromUtf8(said.value("folder"));
        versions << version;
        contents.insert(version, contentOf(m_main));
    };
    const auto restore = [&](const QString& version) {
        SCOPED_TRACE(version.toStdString());
        const QString target = m_home + QStringLiteral("/restored-") + version;
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), m_user->uid(), m_user->gid()), 0);
        const QMap<QByteArray, QByteArray> said = start({QStringLiteral("restore"), version, target});
        ASSERT_EQ(said.value("result"), "0") << log();
        const QMap<QString, QByteArray> restored = contentOf(target + QStringLiteral("/main"));
        EXPECT_EQ(restored.keys(), contents.value(version).keys()) << describe(treeOf(target)) << log();
        EXPECT_EQ(restored, contents.value(version));
    };

    run();
    ASSERT_FALSE(HasFatalFailure());
    // One file changes and one comes; the rest stays.
    ASSERT_TRUE(testsupport::writeFile(m_main + QStringLiteral("/user/a.txt"), "the user's text, edited\n"));
    ASSERT_TRUE(testsupport::writeFile(m_main + QStringLiteral("/user/new.txt"), "a new file\n"));
    ASSERT_EQ(::chown(QFile::encodeName(m_main + QStringLiteral("/user/new.txt")).constData(), m_user->uid(), m_user->gid()), 0);
    run();
    ASSERT_FALSE(HasFatalFailure());
    restore(versions.at(0));
    restore(versions.at(1));
    run();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(versions.size(), 3);
    restore(versions.at(2));

    // On the server: what did not change is one file behind the names of consecutive versions.
    const auto tree = [&](const QString& version) {
        return treeOf(folder + QLatin1Char('/') + version + QStringLiteral("/main.wrp1/main"));
    };
    const QMap<QString, Entry> one = tree(versions.at(0));
    const QMap<QString, Entry> two = tree(versions.at(1));
    const QMap<QString, Entry> three = tree(versions.at(2));
    ASSERT_FALSE(one.isEmpty()) << describe(treeOf(folder));
    EXPECT_EQ(one.value(QStringLiteral("user/sub/b.bin")).inode, two.value(QStringLiteral("user/sub/b.bin")).inode);
    EXPECT_NE(one.value(QStringLiteral("user/a.txt")).inode, two.value(QStringLiteral("user/a.txt")).inode);
    for (auto it = two.cbegin(); it != two.cend(); ++it)
        if (S_ISREG(it->mode))
            EXPECT_EQ(it->inode, three.value(it.key()).inode) << it.key().toStdString() << " is not hard-linked";
    // Nothing of the runs is left mounted.
    EXPECT_TRUE(QDir(m_mountRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) << log();
}

namespace {

class ShareRestoreRefusalTest : public ShareRestartTest {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Shares, ShareRestoreRefusalTest, ::testing::Values(ShareCell{true, false}), shareCellName);

// A restore with administrator rights from a share that root cannot enter (FUSE lets no user open
// a mount to root) is refused before it reads, with what to do, never a bare "Permission denied".
TEST_P(ShareRestoreRefusalTest, ARestoreWithAdministratorRightsFromAShareRootCannotEnterIsRefusedWithWhatToDo)
{
    // The version is made without the rights, of the user's own files.
    ASSERT_TRUE(QFile::remove(m_main + QStringLiteral("/rootonly")));
    ASSERT_EQ(start({QStringLiteral("create"), m_server->urlForFolder(m_share), m_main, QStringLiteral("0")}).value("ready"),
              "1")
        << log();
    const QMap<QByteArray, QByteArray> ran = start({QStringLiteral("run")});
    ASSERT_EQ(ran.value("result"), "0") << log();
    const QString version = QString::fromUtf8(ran.value("version"));
    ASSERT_EQ(start({QStringLiteral("admin"), QStringLiteral("1")}).value("ready"), "1") << log();

    m_log.clear();
    const QString target = m_home + QStringLiteral("/restored");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), m_user->uid(), m_user->gid()), 0);
    const QMap<QByteArray, QByteArray> said = start({QStringLiteral("restore"), version, target});
    EXPECT_NE(said.value("result"), "0") << log();
    const QString text = m_log.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("so a restore with administrator rights cannot read it"))) << log();
    EXPECT_TRUE(text.contains(QStringLiteral("Add the line \"user_allow_other\" to /etc/fuse.conf"))) << log();
    EXPECT_FALSE(text.contains(QStringLiteral("Permission denied"))) << log();
    EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) << describe(treeOf(target));
    EXPECT_TRUE(QDir(m_mountRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) << log();
}

namespace {

// One item of a tree as the entry-kind table compares it, read by the bytes of its name: kind and
// mode, owner, and the file's bytes or the link's target.
struct Item {
    mode_t mode = 0;
    uid_t uid = 0;
    QByteArray bytes;
    ino_t inode = 0;
    bool operator==(const Item& other) const { return mode == other.mode && uid == other.uid && bytes == other.bytes; }
};

QMap<QByteArray, Item> itemsOf(const QString& root)
{
    QMap<QByteArray, Item> items;
    walkEntries(QFile::encodeName(root), [&items](const QByteArray& key, const QByteArray&, const struct stat& st,
                                                  const QByteArray& bytes) {
        Item item;
        item.mode = st.st_mode;
        item.uid = st.st_uid;
        item.inode = st.st_ino;
        item.bytes = bytes;
        items.insert(key, item);
    });
    return items;
}

std::string describe(const QMap<QByteArray, Item>& items)
{
    std::string text;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        text += it.key().toPercentEncoding("/").toStdString()
            + QStringLiteral(" %1 %2 %3 bytes\n").arg(it->mode, 0, 8).arg(it->uid).arg(it->bytes.size()).toStdString();
    return text;
}

// Every entry kind a user has in a source: a file, a symbolic link, a hard-linked pair, a file of
// another owner (root's, readable to all) and a name that is not UTF-8, in the folder "e" of root.
void makeEntries(const QByteArray& root, uid_t uid, gid_t gid, testsupport::ByteNamedPaths* made)
{
    const QByteArray e = root + "/e";
    ASSERT_TRUE(made->folder(e));
    ASSERT_TRUE(made->file(e + "/file.txt", "the user's text\n", 0640));
    ASSERT_EQ(::symlink("file.txt", (e + "/link").constData()), 0);
    ASSERT_TRUE(made->file(e + "/pair-one", QByteArray(3000, 'p'), 0600));
    ASSERT_EQ(::link((e + "/pair-one").constData(), (e + "/pair-two").constData()), 0);
    ASSERT_TRUE(made->file(e + "/others", "root's, readable\n", 0644));
    ASSERT_TRUE(made->file(e + "/caf\xe9-latin1.txt", "a Latin-1 name\n", 0604));
    for (const QByteArray& name : {QByteArray(), QByteArray("/file.txt"), QByteArray("/link"), QByteArray("/pair-one"),
                                   QByteArray("/caf\xe9-latin1.txt")})
        ASSERT_EQ(::lchown((e + name).constData(), uid, gid), 0) << name.constData();
    ASSERT_EQ(::chown(root.constData(), uid, gid), 0);
}

// The entry-kind table: a backup project of the user's entries into each kind of destination, with
// administrator rights and without, run twice and restored; and synchronisations over the same
// entries. An sftp share is served by a second account of the system, whose ids the mount shows.
class EntryKindsTest : public UserBackupRunsTest {
protected:
    void SetUp() override
    {
        UserBackupRunsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_entries = m_dir.path() + QStringLiteral("/entries");
        ASSERT_TRUE(QDir().mkpath(m_entries));
        makeEntries(QFile::encodeName(m_entries), m_user->uid(), m_user->gid(), &m_made);
        if (HasFatalFailure() || GetParam().kind != Kind::Share)
            return;
        if (!QFileInfo::exists(QStringLiteral("/usr/sbin/sshd")) || !QFileInfo::exists(QStringLiteral("/usr/bin/sshfs")))
            GTEST_SKIP() << "sshd or sshfs is not installed (scripts/install-deps installs them)";
        // FUSE lets the user open the mount to root, for the run with the rights.
        m_fuseConfig = std::make_unique<FuseConfig>(true);
        ASSERT_TRUE(m_fuseConfig->isValid());
        m_serverLogin = std::make_unique<ScopedSudoUser>(kPassword, QStringList());
        ASSERT_TRUE(m_serverLogin->isValid()) << m_serverLogin->error().toStdString();
        m_server = std::make_unique<testsupport::SshTestServer>(
            testsupport::SshTestServer::Login{m_serverLogin->name(), m_serverLogin->uid(), m_serverLogin->gid()});
        ASSERT_TRUE(m_server->isRunning()) << m_server->error().toStdString();
        // sshfs runs as the user, who logs in as the second account: the key is the user's.
        for (const QString& option : m_server->sshOptions())
            if (option.startsWith(QLatin1String("IdentityFile="))) {
                ASSERT_EQ(::chown(QFile::encodeName(option.mid(13)).constData(), m_user->uid(), m_user->gid()), 0);
            }
        m_mountRoot = m_home + QStringLiteral("/media");
        m_share = m_dir.path() + QStringLiteral("/share");
        ASSERT_TRUE(QDir().mkpath(m_mountRoot));
        ASSERT_EQ(::chown(QFile::encodeName(m_mountRoot).constData(), m_user->uid(), m_user->gid()), 0);
        ASSERT_TRUE(QDir().mkpath(m_share));
        ASSERT_EQ(::chown(QFile::encodeName(m_share).constData(), m_serverLogin->uid(), m_serverLogin->gid()), 0);
    }

    void TearDown() override
    {
        for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/self/mounts")).split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (!m_mountRoot.isEmpty() && fields.size() > 1 && fields.at(1).startsWith(QFile::encodeName(m_mountRoot)))
                testsupport::runAsRoot(QStringLiteral("/bin/umount"), {QStringLiteral("-l"), QStringLiteral("--"),
                                                                         QString::fromLocal8Bit(fields.at(1))});
        }
    }

    platform::ProcessRequest entriesProbeRequest() const
    {
        if (GetParam().kind != Kind::Share)
            return probeRequest();
        platform::ProcessRequest procRequest = asUser(*m_user, m_home,
            {m_probe, m_bundle, m_server->urlForFolder(m_share), QStringLiteral("share"),
             GetParam().admin ? QStringLiteral("1") : QStringLiteral("0")});
        procRequest.setEnv(QStringLiteral("MV_MOUNT_ROOT"), m_mountRoot)
            .setEnv(QStringLiteral("MV_PROBE_SSH_OPTIONS"), m_server->sshOptions().join(QLatin1Char('\n')));
        return procRequest;
    }

    // What a restore gives back: the source as it is, its files owned by their owners only where
    // the run had the rights and the destination holds owners; else by the user who restores.
    QMap<QByteArray, Item> expectedRestore() const
    {
        QMap<QByteArray, Item> items = itemsOf(m_entries);
        if (!GetParam().admin || GetParam().kind == Kind::Share)
            for (Item& item : items)
                item.uid = m_user->uid();
        return items;
    }

    QString m_entries;
    testsupport::ByteNamedPaths m_made;
    std::unique_ptr<FuseConfig> m_fuseConfig;
    std::unique_ptr<ScopedSudoUser> m_serverLogin;
    std::unique_ptr<testsupport::SshTestServer> m_server;
    QString m_mountRoot;
    QString m_share;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Destinations, EntryKindsTest,
                         ::testing::Values(Cell{Kind::Folder, false}, Cell{Kind::Folder, true}, Cell{Kind::Image, false},
                                           Cell{Kind::Image, true}, Cell{Kind::Encrypted, false},
                                           Cell{Kind::Encrypted, true}, Cell{Kind::Share, false},
                                           Cell{Kind::Share, true}),
                         cellName);

// Two runs and a restore: every entry comes back as it was (a link as a link, a name by its bytes),
// owned by its owner or by the user who restores, never by a third account; the second version
// hard-links every file the first one holds.
TEST_P(EntryKindsTest, EveryEntryKindIsBackedUpTwiceAndRestoredAsItWas)
{
    Probe probe;
    ASSERT_TRUE(probe.start(entriesProbeRequest()));
    ASSERT_TRUE(probe.command("sources " + QFile::encodeName(m_entries)));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    const QString folder = QString::fromUtf8(probe.last("folder"));
    const QString first = QString::fromUtf8(probe.last("version"));
    const QString copy = QString::fromUtf8(probe.last("copy"));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    const QString second = QString::fromUtf8(probe.last("version"));
    ASSERT_NE(second, first);
    {
        std::unique_ptr<Look> look;
        QString root;
        if (GetParam().kind == Kind::Share) {
            root = QDir(m_share).filePath(folder);
        } else {
            look = std::make_unique<Look>(*this, folder);
            root = look->root();
        }
        ASSERT_FALSE(root.isEmpty()) << (look ? look->error() : std::string()) << probe.log();
        const QMap<QByteArray, Item> one = itemsOf(root + QLatin1Char('/') + first + QLatin1Char('/') + copy);
        const QMap<QByteArray, Item> two = itemsOf(root + QLatin1Char('/') + second + QLatin1Char('/') + copy);
        ASSERT_EQ(one.keys(), itemsOf(m_entries).keys()) << describe(one) << probe.log();
        for (auto it = one.cbegin(); it != one.cend(); ++it)
            if (S_ISREG(it->mode)) {
                EXPECT_EQ(it->inode, two.value(it.key()).inode) << it.key().constData() << " is not hard-linked\n"
                                                                << describe(one) << describe(two) << probe.log();
            }
    }

    const QString target = m_dir.path() + QStringLiteral("/restored");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), m_user->uid(), m_user->gid()), 0);
    probe.clearMessages();
    ASSERT_TRUE(probe.command("restore e " + QFile::encodeName(target))) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QMap<QByteArray, Item> restored = itemsOf(target);
    const QMap<QByteArray, Item> wanted = expectedRestore();
    EXPECT_EQ(restored, wanted) << describe(restored) << "--- expected\n" << describe(wanted) << probe.log();
}

namespace {

// Synchronisations of the user over the entries, between two folders of an ext4 volume.
class EntrySynchronTest : public UserProjectRunsTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

std::string synchronCellName(const ::testing::TestParamInfo<std::tuple<bool, bool>>& info)
{
    return std::string(std::get<0>(info.param) ? "BothWays" : "OneWay")
        + (std::get<1>(info.param) ? "WithAdministratorRights" : "WithoutAdministratorRights");
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Directions, EntrySynchronTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()), synchronCellName);

// A synchronisation leaves both sides as they were and equal: links stay links on both sides, a
// file of the second side arrives in the first one both ways.
TEST_P(EntrySynchronTest, BothSidesKeepEveryEntryKindAndLinksStayLinks)
{
    const auto [both, admin] = GetParam();
    testsupport::ScopedLoopImage volume(QStringLiteral("MVSYNCE"), QStringLiteral("mnt"), QStringLiteral("64M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(volume.mountPoint()).path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(volume.mountPoint()).constData(), 0755), 0);
    const QString first = volume.mountPoint() + QStringLiteral("/first");
    const QString second = volume.mountPoint() + QStringLiteral("/second");
    testsupport::ByteNamedPaths made;
    ASSERT_TRUE(QDir().mkpath(first));
    makeEntries(QFile::encodeName(first), m_user->uid(), m_user->gid(), &made);
    ASSERT_TRUE(QDir().mkpath(second + QStringLiteral("/e")));
    for (const QString& folder : {second, second + QStringLiteral("/e")})
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), m_user->uid(), m_user->gid()), 0);
    QMap<QByteArray, Item> wanted = itemsOf(first);
    if (both) {
        const QString extra = second + QStringLiteral("/e/from-second.txt");
        ASSERT_TRUE(testsupport::writeFile(extra, "made on the second side\n"));
        ASSERT_EQ(::chown(QFile::encodeName(extra).constData(), m_user->uid(), m_user->gid()), 0);
        wanted.insert("e/from-second.txt", itemsOf(second).value("e/from-second.txt"));
    }

    QStringList messages;
    QStringList arguments{QStringLiteral("sync"), first, second};
    if (!admin)
        arguments << QStringLiteral("--user");
    if (both)
        arguments << QStringLiteral("--both");
    const QMap<QByteArray, QByteArray> said = runProbe(m_probe, arguments, &messages);
    const std::string log = messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(said.value("result"), "0") << log;

    // The first side as it was (with what came from the second one both ways).
    const QMap<QByteArray, Item> firstNow = itemsOf(first);
    EXPECT_EQ(firstNow, wanted) << describe(firstNow) << "--- expected\n" << describe(wanted) << log;
    // The second side holds the same; without the rights its copies are the user's.
    QMap<QByteArray, Item> secondWanted = wanted;
    if (!admin)
        for (Item& item : secondWanted)
            item.uid = m_user->uid();
    const QMap<QByteArray, Item> secondNow = itemsOf(second);
    EXPECT_EQ(secondNow, secondWanted) << describe(secondNow) << "--- expected\n" << describe(secondWanted) << log;
    EXPECT_TRUE(S_ISLNK(secondNow.value("e/link").mode)) << log;
}

namespace {

// Sources whose own names are not UTF-8, added in the pane as File+ adds them (a file and a folder),
// in the program as main() puts it together, with administrator rights and without.
class ByteNamedSourceTest : public DialogImageRunsTest {
protected:
    void SetUp() override
    {
        DialogImageRunsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Alone in a folder of their own, for the comparison after the restore.
        m_sources = m_dir.path() + QStringLiteral("/sources");
        ASSERT_TRUE(QDir().mkpath(m_sources));
        const QByteArray root = QFile::encodeName(m_sources);
        m_file = root + "/caf\xe9-\xff.txt";
        m_folder = root + "/d\xe9j\xe0";
        ASSERT_TRUE(m_made.file(m_file, "odd bytes\n", 0640));
        ASSERT_TRUE(m_made.folder(m_folder));
        ASSERT_TRUE(m_made.file(m_folder + "/inner.txt", QByteArray(3000, 'i'), 0600));
        ASSERT_TRUE(m_made.file(m_folder + "/n\xe9.bin", "inner odd\n", 0644));
        for (const QByteArray& path : {m_file, m_folder, m_folder + "/inner.txt", m_folder + "/n\xe9.bin"})
            ASSERT_EQ(::chown(path.constData(), m_user->uid(), m_user->gid()), 0);
    }

    // The stored copies of the source's name in a version: the keys below it whose last part it is.
    static QList<QByteArray> storedAs(const QMap<QByteArray, Item>& version, const QByteArray& name)
    {
        QList<QByteArray> keys;
        for (auto it = version.cbegin(); it != version.cend(); ++it)
            if (it.key().endsWith('/' + name))
                keys << it.key();
        return keys;
    }

    QString m_sources;
    QByteArray m_file;
    QByteArray m_folder;
    testsupport::ByteNamedPaths m_made;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Destinations, ByteNamedSourceTest,
                         ::testing::Values(Cell{Kind::Folder, false}, Cell{Kind::Folder, true}), cellName);

// A file and a folder chosen on their own whose names are not UTF-8: both runs find them and keep
// them by their bytes, the second version hard-links what did not change, and a restore of the
// version from the restore sheet gives them back under their own names, byte for byte.
TEST_P(ByteNamedSourceTest, ASourceWhoseOwnNameIsNotUtf8IsBackedUpTwiceAndRestoredByItsBytes)
{
    Probe probe;
    ASSERT_TRUE(startProgram(probe));
    ASSERT_TRUE(probe.command("project " + QFile::encodeName(m_volume->mountPoint()) + ' ' + m_file)) << probe.log();
    ASSERT_FALSE(probe.last("project").isEmpty()) << probe.log();
    ASSERT_TRUE(probe.command("add " + m_folder)) << probe.log();
    ASSERT_TRUE(probe.command(GetParam().admin ? "rights 1" : "rights 0")) << probe.log();
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    EXPECT_EQ(probe.log().find("Files to back up are not found"), std::string::npos) << probe.log();
    // The log names the source as the program shows such a name everywhere, never as question marks.
    bool named = false;
    for (const QString& line : probe.messages()) {
        EXPECT_FALSE(line.contains(QStringLiteral("caf?")) || line.contains(QChar::ReplacementCharacter)) << line.toStdString();
        named = named || line.contains(QStringLiteral("caf\\xE9-\\xFF.txt"));
    }
    EXPECT_TRUE(named) << probe.log();
    const QString root = QDir(m_volume->mountPoint()).filePath(QString::fromUtf8(probe.last("folder")));
    const QString first = QString::fromUtf8(probe.last("version"));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    EXPECT_EQ(probe.last("versions"), "2") << probe.log();
    const QString second = QString::fromUtf8(probe.last("version"));
    ASSERT_NE(second, first);

    const QMap<QByteArray, Item> one = itemsOf(root + QLatin1Char('/') + first);
    const QMap<QByteArray, Item> two = itemsOf(root + QLatin1Char('/') + second);
    const QByteArray fileName = m_file.mid(m_file.lastIndexOf('/') + 1);
    const QByteArray folderName = m_folder.mid(m_folder.lastIndexOf('/') + 1);
    for (const QByteArray& stored : {fileName, folderName + "/inner.txt", folderName + "/n\xe9.bin"}) {
        const QList<QByteArray> inOne = storedAs(one, stored);
        ASSERT_EQ(inOne.size(), 1) << stored.toPercentEncoding().constData() << '\n' << describe(one) << probe.log();
        ASSERT_TRUE(two.contains(inOne.first())) << describe(two);
        EXPECT_EQ(one.value(inOne.first()).inode, two.value(inOne.first()).inode)
            << stored.toPercentEncoding().constData() << " is not hard-linked";
    }

    const QString target = restoreTarget(QStringLiteral("restored"));
    probe.clearMessages();
    ASSERT_TRUE(probe.command("restore 0 " + QFile::encodeName(target))) << probe.log();
    EXPECT_TRUE(probe.decoded("alert").isEmpty()) << probe.decoded("alert").join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(probe.last("sheet"), "0") << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QMap<QByteArray, Item> wanted = itemsOf(m_sources);
    EXPECT_EQ(itemsOf(target), wanted) << describe(itemsOf(target)) << "--- expected\n" << describe(wanted) << probe.log();
}

namespace {

// A project of the user's on an sftp share (set up in the pane as a share is chosen), in the program
// as main() puts it together: each run mounts the share and lets it go at its end.
class ShareRestoreSheetTest : public UserShareRunsTest {
protected:
    bool startProgram(Probe& probe)
    {
        platform::ProcessRequest procRequest = asUser(*m_user, m_home, {m_probe, m_bundle, m_home, QStringLiteral("program")});
        procRequest.setEnv(QStringLiteral("MV_MOUNT_ROOT"), m_mountRoot)
            .setEnv(QStringLiteral("MV_PROBE_SSH_OPTIONS"), m_server->sshOptions().join(QLatin1Char('\n')));
        return probe.start(procRequest, true);
    }
    // The program started with a project that backs up source, with the cell's rights, into the
    // share.
    void startShareProject(Probe& probe, const QString& source)
    {
        ASSERT_TRUE(startProgram(probe));
        ASSERT_TRUE(probe.command("project / " + QFile::encodeName(source))) << probe.log();
        ASSERT_FALSE(probe.last("project").isEmpty()) << probe.log();
        ASSERT_TRUE(probe.command(GetParam().admin ? "rights 1" : "rights 0")) << probe.log();
        ASSERT_TRUE(probe.command("share " + m_server->urlForFolder(m_share).toUtf8())) << probe.log();
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Shares, ShareRestoreSheetTest,
                         ::testing::Values(ShareCell{false, false}, ShareCell{true, true}), shareCellName);

// The run let the share go again; the restore sheet mounts it as a run does, lists the version,
// gives back the files (to the user who restores) and lets the share go again at its end.
TEST_P(ShareRestoreSheetTest, ARestoreFromTheSheetMountsAShareThatIsNotMounted)
{
    Probe probe;
    ASSERT_NO_FATAL_FAILURE(startShareProject(probe, m_main));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    ASSERT_FALSE(QDir(m_share).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) << probe.log();
    ASSERT_TRUE(testsupport::mountsUnder(m_mountRoot).isEmpty()) << probe.log();

    const QString target = m_dir.path() + QStringLiteral("/restored");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), m_user->uid(), m_user->gid()), 0);
    probe.clearMessages();
    ASSERT_TRUE(probe.command("restore 0 " + QFile::encodeName(target))) << probe.log();
    EXPECT_TRUE(probe.decoded("alert").isEmpty()) << probe.decoded("alert").join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(probe.last("sheet"), "0") << probe.log();
    EXPECT_EQ(probe.last("sheetversions"), "1") << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QMap<QByteArray, Item> restored = itemsOf(target + QStringLiteral("/main"));
    QMap<QByteArray, Item> wanted = itemsOf(m_main);
    for (Item& item : wanted)
        item.uid = m_user->uid();
    EXPECT_EQ(restored, wanted) << describe(restored) << "--- expected\n" << describe(wanted) << probe.log();
    // Its end lets the share go, as a run's does.
    EXPECT_TRUE(testsupport::mountsUnder(m_mountRoot).isEmpty()) << probe.log();
}

// A sheet that ends without a restore lets go the share it mounted, as a run's end does: when the
// user cancels the sheet that lists the version, and when the project's backup is not found there
// ("This project backup is not found", answered Cancel).
TEST_P(ShareRestoreSheetTest, ASheetEndedWithoutARestoreUnmountsTheShareItMounted)
{
    Probe probe;
    ASSERT_NO_FATAL_FAILURE(startShareProject(probe, m_main));
    const auto leftInMountRoot = [this] {
        return (QDir(m_mountRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                + testsupport::mountsUnder(m_mountRoot))
            .join(QLatin1Char(' '))
            .toStdString();
    };
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    ASSERT_EQ(leftInMountRoot(), "") << probe.log();

    probe.clearMessages();
    ASSERT_TRUE(probe.command("restorecancel")) << probe.log();
    EXPECT_NE(probe.last("sheet"), "0") << probe.log();
    EXPECT_TRUE(probe.decoded("alert").isEmpty()) << probe.log();
    EXPECT_EQ(leftInMountRoot(), "") << "after the sheet's Cancel: " << probe.log();

    // The backup goes from the share.
    for (const QString& folder : QDir(m_share).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        ASSERT_TRUE(QDir(m_share + QLatin1Char('/') + folder).removeRecursively()) << folder.toStdString();
    probe.clearMessages();
    ASSERT_TRUE(probe.command("restorecancel")) << probe.log();
    EXPECT_EQ(probe.last("sheet"), "0") << probe.log();
    ASSERT_EQ(probe.decoded("alert").size(), 1) << probe.log();
    EXPECT_TRUE(probe.decoded("alert").first().contains(QStringLiteral("This project backup is not found")))
        << probe.decoded("alert").first().toStdString();
    EXPECT_EQ(leftInMountRoot(), "") << "after the backup was not found: " << probe.log();
}

namespace {

// The same project with the mount root as the desktop has it: /media/<login>, only root's (in the
// test's own mount namespace), so every folder a mount gets there is made and removed by root.
class MediaShareTest : public ShareRestoreSheetTest {
protected:
    void SetUp() override
    {
        ShareRestoreSheetTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_media.isValid()) << m_media.error().toStdString();
        const QString media = m_media.folder() + QStringLiteral("/media");
        ASSERT_TRUE(QDir().mkpath(media + QLatin1Char('/') + m_user->name()));
        for (const QString& folder : {media, media + QLatin1Char('/') + m_user->name()})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        ASSERT_TRUE(m_media.bind(media, QStringLiteral("/media"))) << m_media.error().toStdString();
        m_mountRoot = QStringLiteral("/media/") + m_user->name();
    }

    // What is left in the mount root: folders and mounts.
    std::string leftInMountRoot() const
    {
        return (QDir(m_mountRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                + testsupport::mountsUnder(m_mountRoot))
            .join(QLatin1Char(' '))
            .toStdString();
    }

    testsupport::PrivateMounts m_media;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Shares, MediaShareTest, ::testing::Values(ShareCell{false, false}, ShareCell{true, true}),
                         shareCellName);

// A folder of the share left in the mount root (the user unmounted by hand what the program had
// mounted) takes no mount away from the run: each run mounts the share, says nothing of a mount
// error, and at its end nothing of it is left mounted, nor a folder of it.
TEST_P(MediaShareTest, AShareFolderLeftInTheMountRootIsNoMountErrorAndEachRunUnmountsWhatItMounted)
{
    Probe probe;
    ASSERT_NO_FATAL_FAILURE(startShareProject(probe, m_main));
    const QString left = m_mountRoot + QStringLiteral("/share");
    for (int run = 0; run < 3; ++run) {
        // Left by a hand unmount: empty, made by root for the user.
        if (run == 1) {
            ASSERT_TRUE(QDir().mkpath(left));
            ASSERT_EQ(::chown(QFile::encodeName(left).constData(), m_user->uid(), m_user->gid()), 0);
        }
        probe.clearMessages();
        ASSERT_TRUE(probe.command("run")) << probe.log();
        EXPECT_EQ(probe.last("result"), "0") << probe.log();
        EXPECT_EQ(probe.log().find("automount error"), std::string::npos) << probe.log();
        EXPECT_NE(probe.log().find("Backup was successful"), std::string::npos) << probe.log();
        EXPECT_TRUE(testsupport::mountsUnder(m_mountRoot).isEmpty()) << "run " << run << ": " << leftInMountRoot();
        EXPECT_TRUE(QDir(m_mountRoot).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << "run " << run << ": " << leftInMountRoot();
    }
}

// The share stops answering: the restore sheet's mount of it waits, and the program quits meanwhile.
// The mount tool the program started ends with the quit, the folder root made for it in the user's
// /media folder goes, and no mount error is told: nothing can mount there after the quit.
TEST_P(MediaShareTest, AQuitWhileTheSheetMountsAShareThatNeverAnswersEndsTheToolAndTakesAwayItsFolder)
{
    Probe probe;
    ASSERT_NO_FATAL_FAILURE(startShareProject(probe, m_main));
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    ASSERT_EQ(leftInMountRoot(), "") << probe.log();

    testsupport::SilentShare silent;
    ASSERT_GT(silent.port, 0);
    const QByteArray url = QStringLiteral("sftp://%1@127.0.0.1:%2%3").arg(m_user->name()).arg(silent.port).arg(m_share).toUtf8();
    ASSERT_TRUE(probe.command("share " + url)) << probe.log();
    probe.clearMessages();
    ASSERT_TRUE(probe.command("quitsheet")) << probe.log();
    ASSERT_EQ(probe.last("quit"), "1") << probe.log();
    EXPECT_GT(silent.connections, 0);
    const QString window = probe.decoded("window").join(QLatin1Char('\n'));
    EXPECT_FALSE(window.contains(QStringLiteral("automount error"))) << window.toStdString();
    QStringList tools;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray line = testsupport::readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (line.contains(QFile::encodeName(m_mountRoot)) && line.left(line.indexOf('\0')).endsWith("sshfs"))
            tools << entry;
    }
    EXPECT_EQ(tools, QStringList{}) << "the mount tool outlived the quit";
    EXPECT_EQ(leftInMountRoot(), "");
}

namespace {

// Links of every kind in a source of the user's: relative, absolute, with "..", dangling, to a folder.
void makeLinks(const QString& root, uid_t uid, gid_t gid)
{
    const QByteArray r = QFile::encodeName(root);
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/a.txt"), "the user's text\n"));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/sub/b.txt"), "below\n"));
    const std::pair<const char*, const char*> links[] = {
        {"rel", "a.txt"},          {"abs", "/etc/hostname"},   {"abs-missing", "/no/such/target"},
        {"up", "../links/a.txt"},  {"sub/back", "../a.txt"},   {"dangling", "missing"},
        {"folderlink", "sub"},     {"upfolder", ".."}};
    for (const auto& [name, target] : links)
        ASSERT_EQ(::symlink(target, (r + '/' + name).constData()), 0) << name;
    for (const char* name : {"", "/sub", "/a.txt", "/sub/b.txt", "/rel", "/abs", "/abs-missing", "/up", "/sub/back",
                             "/dangling", "/folderlink", "/upfolder"})
        ASSERT_EQ(::lchown((r + name).constData(), uid, gid), 0) << name;
}

// The sheet's project with a source that holds links of every kind.
class ShareLinksTest : public ShareRestoreSheetTest {
protected:
    void SetUp() override
    {
        ShareRestoreSheetTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_links = m_dir.path() + QStringLiteral("/links");
        makeLinks(m_links, m_user->uid(), m_user->gid());
    }

    // The source as a restore gives it back: every entry the user's.
    QMap<QByteArray, Item> wantedLinks() const
    {
        QMap<QByteArray, Item> wanted = itemsOf(m_links);
        for (Item& item : wanted)
            item.uid = m_user->uid();
        return wanted;
    }

    QString m_links;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Shares, ShareLinksTest, ::testing::Values(ShareCell{false, false}, ShareCell{true, true}),
                         shareCellName);

// Every link goes to the share as the same link, stays one file between versions, and comes back as
// the same link from the restore sheet, with no warning.
TEST_P(ShareLinksTest, EveryLinkComesBackFromTheShareAsTheSameLink)
{
    Probe probe;
    ASSERT_NO_FATAL_FAILURE(startShareProject(probe, m_links));
    QStringList versions;
    QString folder;
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(probe.command("run")) << probe.log();
        ASSERT_EQ(probe.last("result"), "0") << probe.log();
        versions << QString::fromUtf8(probe.last("version"));
        folder = QString::fromUtf8(probe.last("folder"));
    }
    EXPECT_EQ(probe.log().find("readlink"), std::string::npos) << probe.log();
    const QString root = m_share + QLatin1Char('/') + folder + QLatin1Char('/');
    const QMap<QByteArray, Item> one = itemsOf(root + versions.at(0) + QStringLiteral("/links.wrp1/links"));
    const QMap<QByteArray, Item> two = itemsOf(root + versions.at(1) + QStringLiteral("/links.wrp1/links"));
    const QMap<QByteArray, Item> wanted = wantedLinks();
    ASSERT_EQ(one.keys(), wanted.keys()) << describe(one) << probe.log();
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (!S_ISLNK(it->mode))
            continue;
        EXPECT_EQ(one.value(it.key()).bytes, it->bytes) << it.key().constData();
        EXPECT_EQ(one.value(it.key()).inode, two.value(it.key()).inode) << it.key().constData() << " was copied again";
    }

    // The restore comes after a restart of the program.
    ASSERT_TRUE(probe.quit());
    Probe again;
    ASSERT_TRUE(startProgram(again));
    const QString target = m_dir.path() + QStringLiteral("/restored");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), m_user->uid(), m_user->gid()), 0);
    ASSERT_TRUE(again.command("restore 1 " + QFile::encodeName(target))) << again.log();
    EXPECT_EQ(again.last("result"), "0") << again.log();
    const QMap<QByteArray, Item> restored = itemsOf(target + QStringLiteral("/links"));
    EXPECT_EQ(restored, wanted) << describe(restored) << "--- expected\n" << describe(wanted) << again.log();
    EXPECT_TRUE(testsupport::mountsUnder(m_mountRoot).isEmpty()) << again.log();
}

namespace {

// A share the user mounted by hand the usual way, with a path relative to the home folder on the
// server ("sshfs host:export ~/Share"), chosen as the destination where it is mounted.
class HandMountedShareTest : public ShareLinksTest {
protected:
    void SetUp() override
    {
        ShareLinksTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The server's account gets a home folder of its own, which the relative path is below.
        m_serverHome = m_dir.path() + QStringLiteral("/serverhome");
        m_handMount = m_home + QStringLiteral("/Share");
        for (const QString& folder : {m_serverHome, m_serverHome + QStringLiteral("/export"), m_handMount}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), m_user->uid(), m_user->gid()), 0);
        }
        const platform::RunResult home = testsupport::runAsRoot(
            QStringLiteral("/usr/sbin/usermod"), {QStringLiteral("-d"), m_serverHome, QStringLiteral("--"), m_user->name()});
        ASSERT_TRUE(home.success()) << home.err.constData();
        // The port as the user's ssh configuration would give it: the mount shows none.
        m_sshOptions = m_server->sshOptions() << QStringLiteral("Port=%1").arg(m_server->port());
    }

    void TearDown() override
    {
        if (!m_handMount.isEmpty() && platform::MountPoints::isMountPoint(m_handMount))
            testsupport::runAsRoot(QStringLiteral("/bin/umount"), {QStringLiteral("-l"), QStringLiteral("--"), m_handMount});
        ShareLinksTest::TearDown();
    }

    bool startHandProgram(Probe& probe)
    {
        platform::ProcessRequest procRequest = asUser(*m_user, m_home, {m_probe, m_bundle, m_home, QStringLiteral("program")});
        procRequest.setEnv(QStringLiteral("MV_MOUNT_ROOT"), m_mountRoot)
            .setEnv(QStringLiteral("MV_PROBE_SSH_OPTIONS"), m_sshOptions.join(QLatin1Char('\n')));
        return probe.start(procRequest, true);
    }

    // sshfs as the user types it, with the ssh options of the test's server.
    std::string mountByHand()
    {
        QStringList command{QStringLiteral("/usr/bin/sshfs"), m_user->name() + QStringLiteral("@127.0.0.1:export"),
                            m_handMount};
        for (const QString& option : m_sshOptions)
            command << QStringLiteral("-o") << option;
        command << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
        const platform::RunResult run = platform::ProcessRunner::run(asUser(*m_user, m_home, command), 60000);
        return run.success() && platform::MountPoints::isMountPoint(m_handMount)
                   ? std::string()
                   : "sshfs: " + QString::fromLocal8Bit(run.err + run.out).toStdString();
    }

    QString m_serverHome;
    QString m_handMount;
    QStringList m_sshOptions;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Shares, HandMountedShareTest, ::testing::Values(ShareCell{false, false}), shareCellName);

// The share is remembered with the path its mount uses: a run uses the hand mount, and once it is
// gone a run mounts the same folder itself and lets it go again. A restore through the hand mount,
// which holds absolute links back, names each link it could not give back and says why in the
// window; a restore through the program's own mount gives every link back. A run that cannot mount
// the share says why in the window.
TEST_P(HandMountedShareTest, AShareMountedByHandBelowTheHomeFolderIsMountedAgainByItsPath)
{
    ASSERT_EQ(mountByHand(), std::string());
    Probe probe;
    ASSERT_TRUE(startHandProgram(probe));
    ASSERT_TRUE(probe.command("project " + QFile::encodeName(m_handMount) + ' ' + QFile::encodeName(m_links)))
        << probe.log();
    ASSERT_FALSE(probe.last("project").isEmpty()) << probe.log();
    ASSERT_TRUE(probe.command("rights 0")) << probe.log();
    ASSERT_TRUE(probe.command("automount 1")) << probe.log();
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    EXPECT_TRUE(platform::MountPoints::isMountPoint(m_handMount)) << probe.log();

    const QString throughHand = m_dir.path() + QStringLiteral("/throughhand");
    ASSERT_TRUE(QDir().mkpath(throughHand));
    ASSERT_EQ(::chown(QFile::encodeName(throughHand).constData(), m_user->uid(), m_user->gid()), 0);
    probe.clearMessages();
    ASSERT_TRUE(probe.command("restore 0 " + QFile::encodeName(throughHand))) << probe.log();
    const QString window = probe.decoded("window").join(QLatin1Char('\n'));
    EXPECT_TRUE(window.contains(QStringLiteral("/links/abs\""))) << window.toStdString();
    EXPECT_TRUE(window.contains(QStringLiteral("\"no_contain_symlinks\""))) << window.toStdString();
    EXPECT_FALSE(window.contains(QStringLiteral("admin access"))) << window.toStdString();

    ASSERT_TRUE(testsupport::runAsRoot(QStringLiteral("/bin/umount"), {QStringLiteral("--"), m_handMount}).success());
    probe.clearMessages();
    ASSERT_TRUE(probe.command("run")) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    EXPECT_EQ(probe.log().find("automount error"), std::string::npos) << probe.log();
    EXPECT_TRUE(testsupport::mountsUnder(m_mountRoot).isEmpty()) << probe.log();

    const QString target = m_dir.path() + QStringLiteral("/restored");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), m_user->uid(), m_user->gid()), 0);
    probe.clearMessages();
    ASSERT_TRUE(probe.command("restore 1 " + QFile::encodeName(target))) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    const QMap<QByteArray, Item> restored = itemsOf(target + QStringLiteral("/links"));
    const QMap<QByteArray, Item> wanted = wantedLinks();
    EXPECT_EQ(restored, wanted) << describe(restored) << "--- expected\n" << describe(wanted) << probe.log();
    EXPECT_TRUE(testsupport::mountsUnder(m_mountRoot).isEmpty()) << probe.log();

    // The share's folder is gone from the server: the run says why it cannot mount it.
    ASSERT_EQ(::rename(QFile::encodeName(m_serverHome + QStringLiteral("/export")).constData(),
                       QFile::encodeName(m_serverHome + QStringLiteral("/gone")).constData()), 0);
    probe.clearMessages();
    ASSERT_TRUE(probe.command("run")) << probe.log();
    EXPECT_NE(probe.last("result"), "0") << probe.log();
    const QString failed = probe.decoded("window").join(QLatin1Char('\n'));
    EXPECT_TRUE(failed.contains(QStringLiteral("No such file or directory"))) << failed.toStdString();
    EXPECT_TRUE(testsupport::mountsUnder(m_mountRoot).isEmpty()) << probe.log();
}

namespace {

// Runs without administrator rights into an image made with "Create Disk Image..." that the user
// attached: its volume shows as a FUSE mount, whose file system no name says.
class DialogImageWithoutRightsTest : public DialogImageRunsTest {
protected:
    // The program started, "rights 0" given, one run from the pane's button; its messages.
    void runWithoutRights(Probe& probe)
    {
        ASSERT_TRUE(startProgram(probe));
        ASSERT_TRUE(probe.command("rights 0")) << probe.log();
        ASSERT_TRUE(probe.command("run")) << probe.log();
    }
    static bool hasText(const Probe& probe, const char* text)
    {
        for (const QString& line : probe.messages())
            if (line.contains(QLatin1String(text)))
                return true;
        return false;
    }
};

QByteArray userAttribute(const QString& path, const char* name)
{
    char value[256];
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return n < 0 ? QByteArray("(none)") : QByteArray(value, n);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Destinations, DialogImageWithoutRightsTest, ::testing::Values(Cell{Kind::Folder, false}),
                         cellName);

// What the image keeps is what it does: a hard-linked pair stays one file and a user extended
// attribute stays on its file, in the version and after a restore.
TEST_P(DialogImageWithoutRightsTest, AnImageTheUserAttachedKeepsHardLinkedPairsAndExtendedAttributes)
{
    const QString pair = m_main + QStringLiteral("/user/pair-one");
    const QString tagged = m_main + QStringLiteral("/user/tagged");
    makeFile(pair, QByteArray(3000, 'p'), 0644, true);
    ASSERT_EQ(::link(QFile::encodeName(pair).constData(), QFile::encodeName(m_main + QStringLiteral("/user/pair-two")).constData()), 0);
    makeFile(tagged, "tagged\n", 0644, true);
    ASSERT_EQ(::lsetxattr(QFile::encodeName(tagged).constData(), "user.colour", "blue", 4, 0), 0);

    QString attached;
    const DetachAtEnd detach{m_tool, &attached};
    attached = makeImageAndProject();
    ASSERT_FALSE(attached.isEmpty());
    ASSERT_TRUE(fsTypeAt(attached).startsWith(QLatin1String("fuse"))) << fsTypeAt(attached).toStdString();

    Probe probe;
    runWithoutRights(probe);
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    EXPECT_FALSE(hasText(probe, "warnings")) << probe.log();
    const QString folder = QString::fromUtf8(probe.last("folder"));
    const QString version = QString::fromUtf8(probe.last("version"));
    const QString inside = attached + QLatin1Char('/') + folder + QLatin1Char('/') + version + QStringLiteral("/main.wrp1/main/user/");
    EXPECT_EQ(inodeAsUser(inside + QStringLiteral("pair-one")), inodeAsUser(inside + QStringLiteral("pair-two")));

    const QString target = restoreTarget(QStringLiteral("restored"));
    ASSERT_TRUE(probe.command("restore 0 " + QFile::encodeName(target))) << probe.log();
    EXPECT_EQ(probe.last("result"), "0") << probe.log();
    struct stat one = {}, two = {};
    ASSERT_EQ(::lstat(QFile::encodeName(target + QStringLiteral("/main/user/pair-one")).constData(), &one), 0) << probe.log();
    ASSERT_EQ(::lstat(QFile::encodeName(target + QStringLiteral("/main/user/pair-two")).constData(), &two), 0);
    EXPECT_EQ(one.st_ino, two.st_ino) << "the pair came back as two files\n" << probe.log();
    EXPECT_EQ(one.st_nlink, 2u);
    EXPECT_EQ(userAttribute(target + QStringLiteral("/main/user/tagged"), "user.colour"), "blue") << probe.log();
}

// A file the user may not read, unticked in the source tree, is not read at all: the run ends
// clean, without a warning about it.
TEST_P(DialogImageWithoutRightsTest, AnUntickedFileTheUserCannotReadLeavesTheRunClean)
{
    const QString locked = m_main + QStringLiteral("/user/sub/locked");
    makeFile(locked, "root's only\n", 0600, false);

    QString attached;
    const DetachAtEnd detach{m_tool, &attached};
    attached = makeImageAndProject();
    ASSERT_FALSE(attached.isEmpty());

    Probe probe;
    ASSERT_TRUE(startProgram(probe));
    ASSERT_TRUE(probe.command("untick " + QFile::encodeName(locked))) << probe.log();
    ASSERT_TRUE(probe.command("rights 0")) << probe.log();
    ASSERT_TRUE(probe.command("run")) << probe.log();
    ASSERT_EQ(probe.last("result"), "0") << probe.log();
    EXPECT_FALSE(hasText(probe, "Permission denied")) << probe.log();
    EXPECT_FALSE(hasText(probe, "warnings")) << probe.log();
    EXPECT_TRUE(hasText(probe, "Backup was successful")) << probe.log();
    const QString copy = attached + QLatin1Char('/') + QString::fromUtf8(probe.last("folder")) + QLatin1Char('/')
                         + QString::fromUtf8(probe.last("version")) + QStringLiteral("/main.wrp1/main/user/sub/");
    EXPECT_GT(inodeAsUser(copy + QStringLiteral("b.bin")), 0);
    EXPECT_EQ(inodeAsUser(copy + QStringLiteral("locked")), -1);
}
