// The program's privileged runs through the real sudo, as a user who is not root. Each test makes a
// user of its own with sudo rights (a drop-in file in /etc/sudoers.d, checked with visudo) and runs
// the probe program as that user; user and rules are removed afterwards, whatever happened.
#include "platform/ProcessRunner.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

namespace {

const QByteArray kPassword = "c0rrect horse $ 'battery'";
const QByteArray kWrongPassword = "not the password";
const QString kTee = QStringLiteral("/usr/bin/tee");

platform::RunResult runAsRoot(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    platform::ProcessRequest procRequest(program, arguments);
    procRequest.standardInput = input;
    return platform::ProcessRunner::run(procRequest, 60000);
}

// A user of the system with a password and sudo rules of its own, for the life of the object.
class ScopedSudoUser {
public:
    ScopedSudoUser(const QByteArray& password, const QStringList& rules)
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
        m_name = QStringLiteral("mvsudo");
        for (int i = 0; i < 8; ++i)
            m_name += QLatin1Char(letters[QRandomGenerator::global()->bounded(26)]);
        // A name holding a dot is never read by sudo: the rules are checked there first.
        m_rules = QStringLiteral("/etc/sudoers.d/mv-test-") + m_name;
        m_draft = m_rules + QStringLiteral(".draft");

        const platform::RunResult add = runAsRoot(QStringLiteral("/usr/sbin/useradd"),
            {QStringLiteral("--no-create-home"), QStringLiteral("--user-group"), QStringLiteral("--shell"),
             QStringLiteral("/usr/sbin/nologin"), QStringLiteral("--"), m_name});
        if (!add.success()) {
            m_error = QStringLiteral("useradd: ") + QString::fromLocal8Bit(add.out + add.err);
            return;
        }
        m_added = true;
        const passwd* entry = ::getpwnam(m_name.toLocal8Bit().constData());
        if (!entry) {
            m_error = QStringLiteral("the new user is not found");
            return;
        }
        m_uid = entry->pw_uid;
        m_gid = entry->pw_gid;
        // The password on standard input, never in an argument.
        const platform::RunResult pw = runAsRoot(QStringLiteral("/usr/sbin/chpasswd"), {},
                                                 m_name.toUtf8() + ':' + password + '\n');
        if (!pw.success()) {
            m_error = QStringLiteral("chpasswd: ") + QString::fromLocal8Bit(pw.out + pw.err);
            return;
        }
        QByteArray text;
        for (const QString& rule : rules)
            text += m_name.toUtf8() + ' ' + rule.toUtf8() + '\n';
        if (!testsupport::writeFile(m_draft, text) || ::chmod(QFile::encodeName(m_draft).constData(), 0440) != 0) {
            m_error = QStringLiteral("cannot write ") + m_draft;
            return;
        }
        const platform::RunResult check = runAsRoot(QStringLiteral("/usr/sbin/visudo"),
                                                    {QStringLiteral("-c"), QStringLiteral("-q"), QStringLiteral("-f"), m_draft});
        if (!check.success()) {
            m_error = QStringLiteral("visudo: ") + QString::fromLocal8Bit(check.out + check.err);
            return;
        }
        if (::rename(QFile::encodeName(m_draft).constData(), QFile::encodeName(m_rules).constData()) != 0) {
            m_error = QStringLiteral("cannot put the rules in place");
            return;
        }
        const platform::RunResult all = runAsRoot(QStringLiteral("/usr/sbin/visudo"), {QStringLiteral("-c"), QStringLiteral("-q")});
        if (!all.success()) {
            m_error = QStringLiteral("visudo: ") + QString::fromLocal8Bit(all.out + all.err);
            return;
        }
        m_ok = true;
    }

    ~ScopedSudoUser()
    {
        QFile::remove(m_draft);
        QFile::remove(m_rules);
        if (m_added)
            runAsRoot(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("--"), m_name});
        QFile::remove(QStringLiteral("/run/sudo/ts/") + m_name);
    }
    ScopedSudoUser(const ScopedSudoUser&) = delete;
    ScopedSudoUser& operator=(const ScopedSudoUser&) = delete;

    bool isValid() const { return m_ok; }
    QString error() const { return m_error; }
    QString name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

private:
    QString m_name;
    QString m_rules;
    QString m_draft;
    QString m_error;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_added = false;
    bool m_ok = false;
};

// What the probe reported.
struct ProbeRun {
    bool ran = false;
    QString failure;
    QMap<QByteArray, QByteArray> values;

    QByteArray value(const char* key) const { return values.value(key); }
    QByteArray bytes(const char* key) const { return QByteArray::fromBase64(values.value(key)); }
};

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
        const QString helper = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/askpass");
        if (QFileInfo::exists(helper)) {
            ASSERT_TRUE(QFile::copy(helper, resources + QStringLiteral("/askpass")));
        }
        m_home = m_dir.path() + QStringLiteral("/home");
        m_rootOnly = m_dir.path() + QStringLiteral("/root-only");
        ASSERT_TRUE(QDir().mkpath(m_home));
        ASSERT_TRUE(QDir().mkpath(m_rootOnly));
        ASSERT_EQ(::chmod(QFile::encodeName(m_rootOnly).constData(), 0700), 0);
        m_target = m_rootOnly + QStringLiteral("/written-by-the-tool");
    }

    // Runs the probe as the user: standard input is the password line and then the tool's input.
    ProbeRun runProbe(const ScopedSudoUser& user, const char* mode, const QByteArray& password, const QByteArray& input)
    {
        ProbeRun probe;
        if (::chown(QFile::encodeName(m_home).constData(), user.uid(), user.gid()) != 0
            || ::chmod(QFile::encodeName(m_home).constData(), 0700) != 0) {
            probe.failure = QStringLiteral("cannot hand the home folder over");
            return probe;
        }
        platform::ProcessRequest procRequest(QStringLiteral("/usr/bin/setpriv"),
            {QStringLiteral("--reuid"), QString::number(user.uid()), QStringLiteral("--regid"),
             QString::number(user.gid()), QStringLiteral("--init-groups"), QStringLiteral("--"), m_probe, m_bundle,
             QString::fromLatin1(mode), kTee, QStringLiteral("--"), m_target});
        procRequest.inheritEnvironment = false;
        procRequest.setEnv(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"))
            .setEnv(QStringLiteral("HOME"), m_home)
            .setEnv(QStringLiteral("TMPDIR"), m_home)
            .setEnv(QStringLiteral("USER"), user.name())
            .setEnv(QStringLiteral("LOGNAME"), user.name())
            .setEnv(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        procRequest.standardInput = password + '\n' + input;
        const platform::RunResult run = platform::ProcessRunner::run(procRequest, 180000);
        if (!run.success()) {
            probe.failure = QStringLiteral("the probe failed: ") + QString::fromLocal8Bit(run.out + run.err);
            return probe;
        }
        for (const QByteArray& line : run.out.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                probe.values.insert(line.left(eq), line.mid(eq + 1));
        }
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
