#include "platform/Bundle.h"
#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"
#include "platform/Sudo.h"

#include "FakeSudo.h"
#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using platform::ProcessRequest;
using platform::Sudo;

namespace {
const QByteArray kPassword = "pa ss'$w\\rd\"";
}

TEST(Sudo, ArgumentsOfBothForms)
{
    const struct {
        const char* name;
        bool withPassword;
        QStringList arguments;
        QStringList expected;
    } cases[] = {
        {"with password", true, {"-a", "src/", "dst/"}, {"-A", "-k", "--", "/usr/bin/rsync", "-a", "src/", "dst/"}},
        {"without password", false, {"-a"}, {"-n", "-k", "--", "/usr/bin/rsync", "-a"}},
        {"arguments that look like options stay the tool's", true, {"-v", "--", "-k"},
         {"-A", "-k", "--", "/usr/bin/rsync", "-v", "--", "-k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sudo::argumentsFor("/usr/bin/rsync", c.arguments, c.withPassword), c.expected);
    }
}

TEST(Sudo, ProgramIsAFixedPathUnlessSet)
{
    EXPECT_EQ(Sudo::program(), "/usr/bin/sudo");
    Sudo::setProgram("/somewhere/sudo");
    EXPECT_EQ(Sudo::program(), "/somewhere/sudo");
    EXPECT_FALSE(Sudo::isAvailable());
    Sudo::setProgram(QString());
    EXPECT_EQ(Sudo::program(), Sudo::defaultProgram());
}

TEST(Sudo, AskpassProgramIsTheBundlesUnlessSet)
{
    EXPECT_EQ(Sudo::askpassProgram(), platform::Bundle::main().resourcePath() + "/askpass");
    Sudo::setAskpassProgram("/somewhere/askpass");
    EXPECT_EQ(Sudo::askpassProgram(), "/somewhere/askpass");
    Sudo::setAskpassProgram(QString());
    EXPECT_EQ(Sudo::askpassProgram(), Sudo::defaultAskpassProgram());
}

// The password goes to sudo through the helper only when sudo asks; the tool's standard input is the
// tool's alone, however it is given.
TEST(Sudo, WrapLeavesTheToolsInputToTheTool)
{
    testsupport::FakeSudo fake(kPassword);
    ASSERT_TRUE(fake.isValid());
    for (bool noPasswordRule : {false, true}) {
        SCOPED_TRACE(noPasswordRule ? "sudo asks for no password" : "sudo asks for the password");
        fake.setNoPassword(noPasswordRule);
        fake.clearCalls();
        ProcessRequest procRequest("cat");
        procRequest.standardInput = "tool input\n";
        ASSERT_TRUE(Sudo::wrap(procRequest, &kPassword));
        EXPECT_EQ(procRequest.program, fake.program());
        ASSERT_EQ(procRequest.arguments.size(), 4);
        EXPECT_EQ(procRequest.arguments.mid(0, 3), (QStringList{"-A", "-k", "--"}));
        EXPECT_TRUE(procRequest.arguments.at(3).startsWith('/')) << "the tool is an absolute path";
        EXPECT_EQ(procRequest.standardInput, "tool input\n");
        EXPECT_EQ(procRequest.environmentSet.value("SUDO_ASKPASS"), Sudo::askpassProgram());
        for (const QByteArray& entry : procRequest.environmentForChild())
            EXPECT_FALSE(entry.contains(kPassword)) << "never in the environment";

        const platform::RunResult run = platform::ProcessRunner::run(procRequest, 30000);
        ASSERT_TRUE(run.success()) << run.err.toStdString();
        EXPECT_EQ(run.out, "tool input\n");
        EXPECT_EQ(fake.asks(), noPasswordRule ? 0 : 1);
        EXPECT_FALSE(fake.callsText().contains(kPassword)) << "never in arguments";
    }

    // Input written while the tool runs reaches it as it is.
    fake.setNoPassword(false);
    ProcessRequest kept("/bin/cat");
    kept.keepStandardInputOpen = true;
    ASSERT_TRUE(Sudo::wrap(kept, &kPassword));
    auto process = platform::Process::start(kept);
    ASSERT_TRUE(process);
    ASSERT_EQ(::write(process->stdinFd(), "written later\n", 14), 14);
    process->closeStandardInput();
    EXPECT_EQ(proctest::readLines(process->stdoutFd(), 1), QList<QByteArray>{"written later"});
    EXPECT_TRUE(process->wait(30000).success());
}

// A wrong password is given once: sudo asking again gets nothing, so the run fails at once with a
// plain word, the tool never runs, and nothing the tool would have read is taken for a password.
TEST(Sudo, AWrongPasswordFailsAtOnceAndTheToolNeverRuns)
{
    testsupport::FakeSudo fake(kPassword);
    ASSERT_TRUE(fake.isValid());
    QTemporaryDir dir;
    const QByteArray wrong = "not it";
    ProcessRequest procRequest("/usr/bin/tee", {"--", dir.path() + "/ran"});
    procRequest.standardInput = kPassword + "\nmore\n";
    ASSERT_TRUE(Sudo::wrap(procRequest, &wrong));
    const platform::RunResult run = platform::ProcessRunner::run(procRequest, 30000);
    EXPECT_TRUE(run.started());
    EXPECT_FALSE(run.success());
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("the administrator password was not accepted")) << run.err.toStdString();
    EXPECT_EQ(fake.asks(), 2) << "answered once, refused once, then sudo gave up";
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/ran"));
}

TEST(Sudo, WrapRefusesWhatCannotGoThroughSudo)
{
    testsupport::FakeSudo fake(kPassword);
    ASSERT_TRUE(fake.isValid());
    const QByteArray multiLine = "one\ntwo";
    const struct {
        const char* name;
        ProcessRequest procRequest;
        bool withPassword;
        const QByteArray* password;
    } cases[] = {
        {"no such program", ProcessRequest("/no/such/tool"), true, &kPassword},
        {"relative path", ProcessRequest("bin/true"), true, &kPassword},
        {"password of two lines", ProcessRequest("/bin/true"), true, &multiLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessRequest procRequest = c.procRequest;
        QString error;
        EXPECT_FALSE(Sudo::wrap(procRequest, c.withPassword ? c.password : nullptr, &error));
        EXPECT_FALSE(error.isEmpty());
    }

    // No helper, no channel: the password is not handed out some other way.
    Sudo::setAskpassProgram("/no/such/askpass");
    ProcessRequest noHelper("/bin/cat");
    QString error;
    EXPECT_FALSE(Sudo::wrap(noHelper, &kPassword, &error));
    EXPECT_TRUE(error.contains("/no/such/askpass")) << error.toStdString();
    EXPECT_TRUE(Sudo::wrap(noHelper, nullptr)) << "without a password no helper is needed";
    Sudo::setAskpassProgram(testsupport::bundlePath() + "/Contents/Resources/askpass");

    ProcessRequest channel("/bin/cat");
    channel.inheritedFds = {0};
    EXPECT_FALSE(Sudo::wrap(channel, nullptr)) << "sudo closes descriptors beyond 2";
}

TEST(Sudo, ChecksAnswerAcceptedRefusedOrFailed)
{
    testsupport::FakeSudo fake(kPassword);
    ASSERT_TRUE(fake.isValid());
    const struct {
        const char* name;
        bool noPassword;
        QByteArray password; // empty: the check without password
        Sudo::Answer expected;
        bool calls;
        int asks; // of the helper: a wrong password is answered once and then refused
    } cases[] = {
        {"right password", false, kPassword, Sudo::Answer::Accepted, true, 1},
        {"wrong password", false, "nope", Sudo::Answer::Refused, true, 2},
        {"two lines never reach sudo", false, kPassword + "\nmore", Sudo::Answer::Refused, false, 0},
        {"password required", false, {}, Sudo::Answer::Refused, true, 0},
        {"no password needed", true, {}, Sudo::Answer::Accepted, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearCalls();
        fake.setNoPassword(c.noPassword);
        QString message;
        const Sudo::Answer answer =
            c.password.isEmpty() ? Sudo::checkWithoutPassword(&message) : Sudo::checkPassword(c.password, &message);
        EXPECT_EQ(answer, c.expected) << message.toStdString();
        EXPECT_EQ(!fake.calls().isEmpty(), c.calls);
        EXPECT_EQ(fake.asks(), c.asks);
        if (!c.calls)
            continue;
        const QStringList expected = c.password.isEmpty() ? QStringList{"-n", "-k", "-v"}
                                                          : QStringList{"-A", "-k", "-v"};
        EXPECT_EQ(fake.calls().value(0), expected);
    }
    EXPECT_FALSE(fake.callsText().contains(kPassword));

    Sudo::setProgram("/no/such/sudo");
    EXPECT_EQ(Sudo::checkPassword(kPassword), Sudo::Answer::Failed);
    EXPECT_EQ(Sudo::checkWithoutPassword(), Sudo::Answer::Failed);
}

TEST(Sudo, ToolProcessIsSudosChildOrTheStartedProcess)
{
    testsupport::FakeSudo fake(kPassword);
    ASSERT_TRUE(fake.isValid());
    for (bool fork : {true, false}) {
        SCOPED_TRACE(fork ? "sudo stays the parent" : "sudo became the tool");
        fake.setFork(fork);
        ProcessRequest procRequest("/bin/sleep", {"30"});
        ASSERT_TRUE(Sudo::wrap(procRequest, &kPassword));
        auto process = platform::Process::start(procRequest);
        ASSERT_TRUE(process);
        const pid_t tool = Sudo::toolProcess(process->pid(), 5000);
        if (fork) {
            EXPECT_NE(tool, process->pid());
            EXPECT_EQ(proctest::procStat(tool).ppid, process->pid());
        } else {
            // Once the script has exec'd the tool, the started process is the tool.
            for (const QDeadlineTimer ends(30000); !ends.hasExpired();) {
                platform::ProcessRecord r;
                if (platform::ProcessTable::readOne(process->pid(), &r) && r.name == "sleep")
                    break;
                ::usleep(10000);
            }
            EXPECT_EQ(Sudo::toolProcess(process->pid(), 0), process->pid());
        }
        process->stop(2000);
        EXPECT_FALSE(proctest::isAlive(tool));
    }
}
