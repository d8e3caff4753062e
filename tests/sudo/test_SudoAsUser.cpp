// The program's privileged runs through the real sudo, as a user who is not root. Each test makes a
// user of its own with sudo rights (a drop-in file in /etc/sudoers.d, checked with visudo) and runs
// the probe program as that user; user and rules are removed afterwards, whatever happened.
#include "platform/FileLock.h"
#include "platform/MountTable.h"
#include "platform/ProcessRunner.h"

#include "ScopedImages.h"
#include "ScopedSudoUser.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>

namespace {

using testsupport::ScopedSudoUser;

const QByteArray kPassword = "c0rrect horse $ 'battery'";
const QByteArray kWrongPassword = "not the password";
const QString kTee = QStringLiteral("/usr/bin/tee");

// What the probe reported.
struct ProbeRun {
    bool ran = false;
    QString failure;
    QMap<QByteArray, QByteArray> values;

    QByteArray value(const char* key) const { return values.value(key); }
    QByteArray bytes(const char* key) const { return QByteArray::fromBase64(values.value(key)); }
};

// The probe's "key=value" lines; the base64 lines of one key (a list the probe prints as it goes)
// decoded into *list instead.
QMap<QByteArray, QByteArray> probeValues(const QByteArray& out, const QByteArray& listKey = {},
                                        QStringList* list = nullptr)
{
    QMap<QByteArray, QByteArray> values;
    for (const QByteArray& line : out.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        if (list && line.left(eq) == listKey)
            *list << QString::fromUtf8(QByteArray::fromBase64(line.mid(eq + 1)));
        else
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

// A place the user can reach: the probe and a bundle holding the askpass helper of this build, the
// user's own home, and a folder that only root may write into (the tool's target).
class SudoAsUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root to make a user with sudo rights";
        for (const char* tool : {"/usr/bin/sudo", "/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/chpasswd",
                                 "/usr/sbin/visudo", "/usr/bin/setpriv"})
            ASSERT_TRUE(QFileInfo(QString::fromLatin1(tool)).isExecutable()) << tool << " (scripts/install-deps)";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        m_probe = m_dir.path() + QStringLiteral("/sudo_probe");
        ASSERT_TRUE(QFile::copy(QStringLiteral(MV_SUDO_PROBE), m_probe));
        m_bundle = m_dir.path() + QStringLiteral("/Probe.app");
        const QString resources = m_bundle + QStringLiteral("/Contents/Resources");
        ASSERT_TRUE(QDir().mkpath(resources));
        for (const char* name : {"askpass", "rootrun"}) {
            const QString helper = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/") + QLatin1String(name);
            if (QFileInfo::exists(helper)) {
                ASSERT_TRUE(QFile::copy(helper, resources + QLatin1Char('/') + QLatin1String(name)));
            }
        }
        m_home = m_dir.path() + QStringLiteral("/home");
        m_rootOnly = m_dir.path() + QStringLiteral("/root-only");
        ASSERT_TRUE(QDir().mkpath(m_home));
        ASSERT_TRUE(QDir().mkpath(m_rootOnly));
        ASSERT_EQ(::chmod(QFile::encodeName(m_rootOnly).constData(), 0700), 0);
        m_target = m_rootOnly + QStringLiteral("/written-by-the-tool");
    }

    // The probe as the user, in its home, with the arguments after the bundle; false when the home
    // folder cannot be handed over.
    bool probeRequest(const ScopedSudoUser& user, const QStringList& arguments, platform::ProcessRequest* procRequest)
    {
        if (::chown(QFile::encodeName(m_home).constData(), user.uid(), user.gid()) != 0
            || ::chmod(QFile::encodeName(m_home).constData(), 0700) != 0)
            return false;
        *procRequest = platform::ProcessRequest(QStringLiteral("/usr/bin/setpriv"),
            QStringList{QStringLiteral("--reuid"), QString::number(user.uid()), QStringLiteral("--regid"),
                        QString::number(user.gid()), QStringLiteral("--init-groups"), QStringLiteral("--"), m_probe,
                        m_bundle}
                + arguments);
        procRequest->inheritEnvironment = false;
        procRequest->setEnv(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"))
            .setEnv(QStringLiteral("HOME"), m_home)
            .setEnv(QStringLiteral("MV_HOME"), m_home)
            .setEnv(QStringLiteral("TMPDIR"), m_home)
            .setEnv(QStringLiteral("USER"), user.name())
            .setEnv(QStringLiteral("LOGNAME"), user.name())
            .setEnv(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"))
            .setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return true;
    }

    // A folder whose mount.cifs is the recording stand-in; empty when it cannot be made.
    QString standInMountTools()
    {
        const QString tools = m_dir.path() + QStringLiteral("/tools");
        const QString tool = tools + QStringLiteral("/mount.cifs");
        if (!QDir().mkpath(tools) || ::chmod(QFile::encodeName(tools).constData(), 0755) != 0
            || !QFile::copy(testsupport::fixturePath(QStringLiteral("share/mount-tool")), tool)
            || ::chmod(QFile::encodeName(tool).constData(), 0755) != 0)
            return QString();
        return tools;
    }

    // Runs the probe as the user: standard input is the password line and then the tool's input.
    ProbeRun runProbe(const ScopedSudoUser& user, const char* mode, const QByteArray& password, const QByteArray& input)
    {
        ProbeRun probe;
        platform::ProcessRequest procRequest;
        if (!probeRequest(user, {QString::fromLatin1(mode), kTee, QStringLiteral("--"), m_target}, &procRequest)) {
            probe.failure = QStringLiteral("cannot hand the home folder over");
            return probe;
        }
        procRequest.standardInput = password + '\n' + input;
        const platform::RunResult run = platform::ProcessRunner::run(procRequest, 180000);
        if (!run.success()) {
            probe.failure = QStringLiteral("the probe failed: ") + QString::fromLocal8Bit(run.out + run.err);
            return probe;
        }
        probe.values = probeValues(run.out);
        probe.ran = true;
        return probe;
    }

    QTemporaryDir m_dir;
    QString m_probe;
    QString m_bundle;
    QString m_home;
    QString m_rootOnly;
    QString m_target;
};

} // namespace

// A password rule, or a rule that needs no password for the tool beside it (as mount often has):
// either way the tool runs as root and reads exactly its own input, never the password.
TEST_F(SudoAsUserTest, TheToolReadsOnlyItsOwnInput)
{
    const QByteArray input = "first line for the tool\nand the second\n";
    const struct {
        const char* name;
        QStringList rules;
        const char* mode;
    } cases[] = {
        {"password rule, as the program runs it", {QStringLiteral("ALL=(root) ALL")}, "program"},
        {"password rule, wrapped by hand", {QStringLiteral("ALL=(root) ALL")}, "wrap"},
        {"no password for the tool, as the program runs it",
         {QStringLiteral("ALL=(root) ALL"), QStringLiteral("ALL=(root) NOPASSWD: ") + kTee}, "program"},
        {"no password for the tool, wrapped by hand",
         {QStringLiteral("ALL=(root) ALL"), QStringLiteral("ALL=(root) NOPASSWD: ") + kTee}, "wrap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_target);
        ScopedSudoUser user(kPassword, c.rules);
        ASSERT_TRUE(user.isValid()) << user.error().toStdString();
        const ProbeRun probe = runProbe(user, c.mode, kPassword, input);
        ASSERT_TRUE(probe.ran) << probe.failure.toStdString();
        // The program goes the password way: sudo wants a password for some of what it may run.
        EXPECT_EQ(probe.value("nopassword"), "Refused");
        EXPECT_EQ(probe.value("check"), "Accepted");
        EXPECT_EQ(probe.value("started"), "1");
        EXPECT_EQ(probe.value("exit"), "0") << probe.bytes("err").toStdString();
        EXPECT_EQ(probe.bytes("out"), input) << "the tool's standard input was not its own";
        EXPECT_FALSE(probe.bytes("out").contains(kPassword));
        EXPECT_EQ(testsupport::readFile(m_target), input);
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(m_target).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << "written as root";
    }
}

// A wrong password fails the run clearly; the tool never runs, and its input (here starting with the
// right password) is never taken for a second attempt.
TEST_F(SudoAsUserTest, AWrongPasswordFailsAndTheToolsInputIsNoSecondAttempt)
{
    const QByteArray rest = "what the tool would have read\n";
    const struct {
        const char* name;
        const char* mode;
    } cases[] = {
        {"as the program runs it", "program"},
        {"wrapped by hand", "wrap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_target);
        ScopedSudoUser user(kPassword, {QStringLiteral("ALL=(root) ALL")});
        ASSERT_TRUE(user.isValid()) << user.error().toStdString();
        const ProbeRun probe = runProbe(user, c.mode, kWrongPassword, kPassword + '\n' + rest);
        ASSERT_TRUE(probe.ran) << probe.failure.toStdString();
        EXPECT_EQ(probe.value("check"), "Refused");
        EXPECT_FALSE(QFileInfo::exists(m_target)) << "the tool ran";
        EXPECT_FALSE(probe.bytes("out").contains(rest));
        if (QByteArray(c.mode) == "program") {
            // The pair is checked before any run: no rights, nothing started.
            EXPECT_EQ(probe.value("status"), "1");
            EXPECT_EQ(probe.value("started"), "0");
            continue;
        }
        EXPECT_EQ(probe.value("started"), "1");
        EXPECT_NE(probe.value("exit"), "0");
        EXPECT_TRUE(probe.bytes("err").contains("the administrator password was not accepted"))
            << probe.bytes("err").toStdString();
    }
}

namespace {

// The probe's "key=value" lines as they come.
struct ProbeLines {
    QMap<QByteArray, QList<QByteArray>> values;
    QByteArray pending;
    bool ended = false;

    // Reads what is there (waiting up to waitMs for it); false at the end of the output.
    bool read(int fd, int waitMs)
    {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return !ended;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            return false;
        }
        pending.append(buffer, n);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                values[line.left(eq)].append(line.mid(eq + 1));
        }
        return true;
    }
    // Reads until the key has come or the output ended.
    bool waitFor(int fd, const char* key, int timeoutMs = 120000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!values.contains(key) && !timer.hasExpired(timeoutMs) && read(fd, 1000)) {
        }
        return values.contains(key);
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const QByteArray& m : values.value("message"))
            texts.append(QString::fromUtf8(QByteArray::fromBase64(m)));
        return texts;
    }
};

} // namespace

// An administrator run of a user who is not root, its program killed while the rooted copy goes on:
// the project folder stays locked for as long as the copy lives, a second run is refused as "in use"
// meanwhile, and the folder is free once the copy has ended.
TEST_F(SudoAsUserTest, TheRootedCopyKeepsTheProjectFolderLockedAfterItsProgramIsKilled)
{
    ScopedSudoUser user(kPassword, {QStringLiteral("ALL=(root) ALL")});
    ASSERT_TRUE(user.isValid()) << user.error().toStdString();
    testsupport::ScopedLoopImage image(QStringLiteral("MVSUDO"), QStringLiteral("mnt"), QStringLiteral("64M"));
    ASSERT_TRUE(image.isMounted()) << image.error().toStdString();
    // The user reaches the volume (its root stays root's).
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(image.mountPoint()).path()).constData(), 0755), 0);
    const QString source = m_dir.path() + QStringLiteral("/source");
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/blob%1").arg(i), QByteArray(1 << 20, char('a' + i))));
    const QString lockPath = image.mountPoint() + QStringLiteral("/Probe-project/.qv3run.lock");

    // The first run copies at 400 KB/s (some 20 s for its 8 MB); its program is killed once it copies.
    platform::ProcessRequest first;
    ASSERT_TRUE(probeRequest(user, {QStringLiteral("backup"), source, image.mountPoint(), QStringLiteral("400")}, &first));
    first.standardInput = kPassword + '\n';
    std::unique_ptr<platform::Process> program = platform::ProcessRunner::start(first);
    ASSERT_TRUE(program);
    ProbeLines firstLines;
    ASSERT_TRUE(firstLines.waitFor(program->stdoutFd(), "pass")) << firstLines.messages().join('\n').toStdString();
    const pid_t sudoGroup = pid_t(firstLines.values.value("pass").first().toLongLong());
    ASSERT_GT(sudoGroup, 0);
    // The rooted copy has begun once the copy of the source appears in the pass's wrapper folder.
    const QString work = image.mountPoint() + QStringLiteral("/Probe-project/QV3ProcessTemporaryFolder");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const QString& wrapper : QDir(work).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!QDir(work + QLatin1Char('/') + wrapper + QStringLiteral("/source")).entryList(QDir::Files).isEmpty())
                return true;
        return false;
    }, 60000));
    program->kill();
    program->wait(10000);

    // The rooted copy goes on and holds the folder.
    ASSERT_EQ(::kill(-sudoGroup, 0), 0) << "the rooted copy ended with its program";
    while (firstLines.read(program->stdoutFd(), 1000)) {
    }
    platform::FileLock probeLock;
    EXPECT_EQ(probeLock.lock(lockPath), platform::FileLock::Result::Held) << firstLines.messages().join('\n').toStdString();
    probeLock.release();

    // A second run meanwhile is refused.
    platform::ProcessRequest second;
    ASSERT_TRUE(probeRequest(user, {QStringLiteral("backup"), source, image.mountPoint()}, &second));
    second.standardInput = kPassword + '\n';
    std::unique_ptr<platform::Process> again = platform::ProcessRunner::start(second);
    ASSERT_TRUE(again);
    ProbeLines secondLines;
    ASSERT_TRUE(secondLines.waitFor(again->stdoutFd(), "result")) << secondLines.messages().join('\n').toStdString();
    EXPECT_EQ(secondLines.values.value("result").first(), "1");
    bool inUse = false;
    for (const QString& m : secondLines.messages())
        inUse = inUse || m.contains(QStringLiteral("is in use by another run"));
    EXPECT_TRUE(inUse) << secondLines.messages().join('\n').toStdString();
    EXPECT_EQ(::kill(-sudoGroup, 0), 0) << "the refusal came after the copy had ended";
    again->wait(30000);

    // Once the copy has ended, the folder is free.
    ::kill(-sudoGroup, SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        platform::FileLock after;
        return after.lock(lockPath) == platform::FileLock::Result::Locked;
    }, 30000));
}

// An archive build with administrator rights of a user who is not root: tar runs as root (it reads
// a file only root may read and writes into a folder only root may write into), and its listing of
// the members reaches the program as the listing, a name that reads like tar's own message included.
TEST_F(SudoAsUserTest, AnArchiveBuildWithAdministratorRightsListsItsMembers)
{
    ScopedSudoUser user(kPassword, {QStringLiteral("ALL=(root) ALL")});
    ASSERT_TRUE(user.isValid()) << user.error().toStdString();
    const QString folder = m_dir.path() + QStringLiteral("/sources");
    const QString source = folder + QStringLiteral("/src");
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/plain.txt"), "plain"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/note exiting now"), "named like a message"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/root only"), "secret"));
    ASSERT_EQ(::chmod(QFile::encodeName(source + QStringLiteral("/root only")).constData(), 0600), 0);
    const QString archive = m_rootOnly + QStringLiteral("/probe.tar");

    platform::ProcessRequest procRequest;
    ASSERT_TRUE(probeRequest(user, {QStringLiteral("archive"), folder, QStringLiteral("src"), archive}, &procRequest));
    procRequest.standardInput = kPassword + '\n';
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 180000);
    ASSERT_TRUE(run.success()) << (run.out + run.err).toStdString();
    QStringList messages;
    const QMap<QByteArray, QByteArray> values = probeValues(run.out, "message", &messages);
    // The processes that ran: tar through sudo.
    bool throughSudo = false;
    for (const QString& m : messages)
        throughSudo = throughSudo || (m.startsWith(QLatin1String("processes: ")) && m.contains(QLatin1String("sudo")));
    EXPECT_TRUE(throughSudo) << messages.join('\n').toStdString();
    EXPECT_EQ(values.value("result"), "0") << run.out.toStdString();
    EXPECT_EQ(values.value("status"), "0") << run.out.toStdString();
    EXPECT_EQ(values.value("files"), "3") << run.out.toStdString();
    EXPECT_EQ(values.value("folders"), "1") << run.out.toStdString();

    platform::ProcessRequest list(QStringLiteral("/usr/bin/tar"), {QStringLiteral("-tf"), archive});
    const platform::RunResult listed = platform::ProcessRunner::run(list, 60000);
    ASSERT_TRUE(listed.success()) << listed.err.toStdString();
    QStringList members = QString::fromUtf8(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    members.sort();
    EXPECT_EQ(members, (QStringList{QStringLiteral("src/"), QStringLiteral("src/note exiting now"),
                                    QStringLiteral("src/plain.txt"), QStringLiteral("src/root only")}));
}

// A stand-in disk-image tool that only root may use: its attach makes the mount point (a FIFO) in the
// folder given and lists it; its detach ends only once a line comes through that FIFO, then removes it.
const char kRootedImageTool[] = R"tool(#!/bin/sh
[ "$(id -u)" = 0 ] || { echo "hdiutil: not root" >&2; exit 3; }
for last in "$@"; do :; done
case "$1" in
attach)
    root=
    previous=
    for argument in "$@"; do
        [ "$previous" = -mountroot ] && root=$argument
        previous=$argument
    done
    mkfifo -m 0622 "$root/Backup Disk" || exit 4
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0"><dict><key>system-entities</key><array><dict><key>mount-point</key>'
    printf '<string>%s</string></dict></array></dict></plist>\n' "$root/Backup Disk"
    ;;
detach)
    if timeout 30 sh -c 'read line < "$0"' "$last"; then
        rm -f -- "$last"
        echo "\"$last\" ejected."
        exit 0
    fi
    echo "hdiutil: never let go"
    exit 9
    ;;
*)
    exit 5
    ;;
esac
)tool";

// An administrator project's image is attached and detached as root while the program's event loop
// runs, through sudo of its own and through the rooted helper of a run: the wait keeps that loop
// running (the detach's tool ends only when let go from inside the wait notice) and the notice says
// what it waits for. The helper serves a rooted operation asked meanwhile only after the detach.
TEST_F(SudoAsUserTest, ARootedDetachKeepsTheEventLoopRunningAndSaysWhatItWaitsFor)
{
    const QString tool = m_dir.path() + QStringLiteral("/hdiutil");
    ASSERT_TRUE(testsupport::writeFile(tool, kRootedImageTool));
    ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
    ScopedSudoUser user(kPassword, {QStringLiteral("ALL=(root) ALL")});
    ASSERT_TRUE(user.isValid()) << user.error().toStdString();
    for (const bool helper : {false, true}) {
        SCOPED_TRACE(helper ? "through the rooted helper of a run" : "through sudo of its own");
        platform::ProcessRequest procRequest;
        const QString helperArgument = helper ? QStringLiteral("1") : QStringLiteral("0");
        ASSERT_TRUE(probeRequest(user, {QStringLiteral("image"), tool, m_home, helperArgument}, &procRequest));
        procRequest.standardInput = kPassword + '\n';
        const platform::RunResult run = platform::ProcessRunner::run(procRequest, 120000);
        ASSERT_TRUE(run.success()) << run.result.describe().toStdString() << "\n" << (run.out + run.err).toStdString();
        QStringList notices;
        const QMap<QByteArray, QByteArray> values = probeValues(run.out, "notice", &notices);
        const QString mountPoint = QString::fromUtf8(values.value("attached"));
        ASSERT_TRUE(mountPoint.endsWith(QLatin1String("/Backup Disk"))) << run.out.toStdString();
        EXPECT_EQ(values.value("detach"), "0") << run.out.toStdString();
        EXPECT_EQ(values.value("gone"), "1") << run.out.toStdString();
        ASSERT_GE(notices.size(), 2) << run.out.toStdString();
        EXPECT_EQ(notices.mid(notices.size() - 2),
                  (QStringList{QStringLiteral("Waiting for the disk image tool: detaching \"Backup Disk\"..."),
                               QString()}));
        if (helper) {
            EXPECT_EQ(values.value("during"), "0") << run.out.toStdString();
            EXPECT_GE(values.value("served").toInt(), 3) << run.out.toStdString();
        }
    }
}

// A restore with administrator rights of one name of a hard-linked file from an archive that holds
// that name as a link to another: both passes over the archive run as root through sudo, and the
// folder only root may write gets exactly that file, byte for byte.
TEST_F(SudoAsUserTest, ARestoreWithAdministratorRightsBringsBackALinkAskedForAlone)
{
    ScopedSudoUser user(kPassword, {QStringLiteral("ALL=(root) ALL")});
    ASSERT_TRUE(user.isValid()) << user.error().toStdString();
    const QString folder = m_dir.path() + QStringLiteral("/sources");
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/src/first"), "one file, two names"));
    ASSERT_EQ(::link(QFile::encodeName(folder + QStringLiteral("/src/first")).constData(),
                     QFile::encodeName(folder + QStringLiteral("/src/second")).constData()),
              0);
    // Built as tar archives a hard-linked file: the second name is a link to the first.
    const QString archive = m_dir.path() + QStringLiteral("/links.tar");
    platform::ProcessRequest build(QStringLiteral("/usr/bin/tar"),
                                   {QStringLiteral("-cvvf"), archive, QStringLiteral("-C"), folder, QStringLiteral("src")});
    const platform::RunResult built = platform::ProcessRunner::run(build, 60000);
    ASSERT_TRUE(built.success()) << built.err.toStdString();
    ASSERT_TRUE(built.out.contains("src/second link to src/first")) << built.out.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(archive).constData(), 0644), 0);
    const QString target = m_rootOnly + QStringLiteral("/restored");
    ASSERT_TRUE(QDir().mkpath(target));

    platform::ProcessRequest procRequest;
    ASSERT_TRUE(probeRequest(user, {QStringLiteral("restore"), archive, target, QStringLiteral("src/second")}, &procRequest));
    procRequest.standardInput = kPassword + '\n';
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 180000);
    ASSERT_TRUE(run.success()) << (run.out + run.err).toStdString();
    QStringList messages;
    const QMap<QByteArray, QByteArray> values = probeValues(run.out, "message", &messages);
    int throughSudo = 0;
    for (const QString& m : messages)
        throughSudo += m.startsWith(QLatin1String("processes: ")) && m.contains(QLatin1String("sudo")) ? 1 : 0;
    EXPECT_EQ(throughSudo, 2) << messages.join('\n').toStdString();
    EXPECT_EQ(values.value("result"), "0") << run.out.toStdString();
    EXPECT_EQ(values.value("status"), "0") << messages.join('\n').toStdString();
    EXPECT_EQ(messages.filter(QStringLiteral("has succeeded")).size(), 1) << messages.join('\n').toStdString();

    QStringList restored;
    for (QDirIterator it(target, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        restored << it.next().mid(target.size());
    restored.sort();
    EXPECT_EQ(restored, (QStringList{QStringLiteral("/src"), QStringLiteral("/src/second")}));
    EXPECT_EQ(testsupport::readFile(target + QStringLiteral("/src/second")), QByteArray("one file, two names"));
}

// A destination folder that only root may write, as an administrator project has it: the level that
// the properties dialog shows is tested with the rights the run will have, so the hard links that
// the rooted runs make there count; without the rights the folder is read only.
TEST_F(SudoAsUserTest, AFolderOnlyRootMayWriteTakesHardLinksWithAdministratorRights)
{
    platform::MountTable table;
    ASSERT_TRUE(table.load());
    const auto mount = table.findContaining(m_dir.path());
    if (!mount || (mount->fsType != QLatin1String("ext4") && mount->fsType != QLatin1String("xfs")
                   && mount->fsType != QLatin1String("btrfs")))
        GTEST_SKIP() << "the temporary folder is on no file system that counts as native";
    const QString rootWrites = m_dir.path() + QStringLiteral("/root-writes");
    ASSERT_TRUE(QDir().mkpath(rootWrites));
    ASSERT_EQ(::chmod(QFile::encodeName(rootWrites).constData(), 0755), 0);
    ScopedSudoUser user(kPassword, {QStringLiteral("ALL=(root) ALL")});
    ASSERT_TRUE(user.isValid()) << user.error().toStdString();
    platform::ProcessRequest procRequest;
    ASSERT_TRUE(probeRequest(user, {QStringLiteral("access"), rootWrites}, &procRequest));
    procRequest.standardInput = kPassword + '\n';
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 120000);
    ASSERT_TRUE(run.success()) << (run.out + run.err).toStdString();
    EXPECT_TRUE(run.out.contains("user=3\n")) << run.out.toStdString();  // read only
    EXPECT_TRUE(run.out.contains("admin=5\n")) << run.out.toStdString(); // read and write with hard links
    // The test left nothing in the folder.
    EXPECT_TRUE(QDir(rootWrites).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// An smb share mounted by a user who is not root: the mount tool (a stand-in that records what it
// got) runs as root through sudo and the askpass helper; the share's password reaches it only in a
// 0600 file of the user's, in a private folder, which is gone after the mount.
TEST_F(SudoAsUserTest, AnSmbShareIsMountedAsRootWithItsPasswordOnlyInAPrivateFile)
{
    const QString tools = standInMountTools();
    ASSERT_FALSE(tools.isEmpty());
    ScopedSudoUser user(kPassword, {QStringLiteral("ALL=(root) ALL")});
    ASSERT_TRUE(user.isValid()) << user.error().toStdString();
    platform::ProcessRequest procRequest;
    ASSERT_TRUE(probeRequest(user, {QStringLiteral("share"), QStringLiteral("smb://anna:Sh4re%20secret@nas.local/Backups"), tools},
                             &procRequest));
    procRequest.setEnv(QStringLiteral("MV_MOUNT_ROOT"), m_home + QStringLiteral("/mounts"));
    procRequest.standardInput = kPassword + '\n';
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 120000);
    ASSERT_TRUE(run.success()) << (run.out + run.err).toStdString();
    // The stand-in mounts nothing, so the mount is reported failed, after the tool ran as root.
    EXPECT_TRUE(run.out.contains("mounted=\n")) << run.out.toStdString();
    EXPECT_EQ(testsupport::readFile(tools + QStringLiteral("/mount.cifs.uid")), "0\n");
    const QByteArray arguments = testsupport::readFile(tools + QStringLiteral("/mount.cifs.args"));
    EXPECT_TRUE(arguments.startsWith("//nas.local/Backups\n" + QFile::encodeName(m_home) + "/mounts/Backups\n-o\n"))
        << arguments.toStdString();
    EXPECT_TRUE(arguments.contains(QByteArray("uid=") + QByteArray::number(user.uid()))) << arguments.toStdString();
    for (const QByteArray& secret : {QByteArray("Sh4re secret"), kPassword}) {
        EXPECT_FALSE(arguments.contains(secret));
        EXPECT_FALSE(testsupport::readFile(tools + QStringLiteral("/mount.cifs.env")).contains(secret));
        EXPECT_FALSE(run.out.contains(secret));
    }
    EXPECT_EQ(testsupport::readFile(tools + QStringLiteral("/mount.cifs.credentials")), "username=anna\npassword=Sh4re secret\n");
    const QByteArray owner = ' ' + QByteArray::number(user.uid()) + '\n';
    EXPECT_EQ(testsupport::readFile(tools + QStringLiteral("/mount.cifs.filemode")), "600" + owner);
    EXPECT_EQ(testsupport::readFile(tools + QStringLiteral("/mount.cifs.foldermode")), "700" + owner);
    const QString option = QString::fromUtf8(arguments.split('\n').value(3));
    const QString file = option.section(QLatin1String("credentials="), 1).section(QLatin1Char(','), 0, 0);
    ASSERT_FALSE(file.isEmpty()) << option.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file)) << "the credentials file stayed";
    EXPECT_FALSE(QFileInfo::exists(m_home + QStringLiteral("/mounts/Backups"))) << "the mount folder stayed";
}

// The same with the mount root a user has (no test folder): /media/<login>, which only root may
// write. The folder to mount on is made by root and handed to the user before the tool runs; once
// the mount has failed root removes it again.
TEST_F(SudoAsUserTest, AnSmbShareIsMountedBelowTheUsersMediaFolderThatOnlyRootMayWrite)
{
    const QString tools = standInMountTools();
    ASSERT_FALSE(tools.isEmpty());
    ScopedSudoUser user(kPassword, {QStringLiteral("ALL=(root) ALL")});
    ASSERT_TRUE(user.isValid()) << user.error().toStdString();
    const QString media = QStringLiteral("/media/") + user.name();
    // What the program makes of the user's media folder goes with the test.
    struct Cleanup {
        QString folder;
        ~Cleanup() { QDir().rmdir(folder); }
    } cleanup{media};
    ASSERT_FALSE(QFileInfo::exists(media));
    platform::ProcessRequest procRequest;
    ASSERT_TRUE(probeRequest(user, {QStringLiteral("share"), QStringLiteral("smb://anna:Sh4re%20secret@nas.local/Backups"), tools},
                             &procRequest));
    procRequest.standardInput = kPassword + '\n';
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 120000);
    ASSERT_TRUE(run.success()) << (run.out + run.err).toStdString();
    // The tool ran as root on the user's own folder below the media folder.
    EXPECT_EQ(testsupport::readFile(tools + QStringLiteral("/mount.cifs.uid")), "0\n") << run.out.toStdString();
    const QByteArray arguments = testsupport::readFile(tools + QStringLiteral("/mount.cifs.args"));
    EXPECT_TRUE(arguments.startsWith("//nas.local/Backups\n" + QFile::encodeName(media) + "/Backups\n-o\n"))
        << arguments.toStdString();
    EXPECT_EQ(testsupport::readFile(tools + QStringLiteral("/mount.cifs.pointmode")),
              "700 " + QByteArray::number(user.uid()) + '\n');
    // The stand-in mounts nothing: the mount failed, and its folder is gone; the media folder is root's.
    EXPECT_TRUE(run.out.contains("mounted=\n")) << run.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(media + QStringLiteral("/Backups")));
    struct stat st = {};
    ASSERT_EQ(::lstat(QFile::encodeName(media).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 0022, 0u);
}
