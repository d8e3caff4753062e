#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"
#include "platform/Sudo.h"

#include "FakeSudo.h"
#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using platform::ProcessSpec;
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
        {"with password", true, {"-a", "src/", "dst/"}, {"-S", "-k", "-p", "", "--", "/usr/bin/rsync", "-a", "src/", "dst/"}},
        {"without password", false, {"-a"}, {"-n", "-k", "--", "/usr/bin/rsync", "-a"}},
        {"arguments that look like options stay the tool's", true, {"-v", "--", "-k"},
         {"-S", "-k", "-p", "", "--", "/usr/bin/rsync", "-v", "--", "-k"}},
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

TEST(Sudo, WrapPutsThePasswordLineBeforeTheToolsOwnInput)
{
    testsupport::FakeSudo fake(kPassword);
    ASSERT_TRUE(fake.isValid());
    ProcessSpec procSpec("cat");
    procSpec.standardInput = "tool input\n";
    ASSERT_TRUE(Sudo::wrap(procSpec, &kPassword));
    EXPECT_EQ(procSpec.program, fake.program());
    ASSERT_EQ(procSpec.arguments.size(), 6);
    EXPECT_EQ(procSpec.arguments.mid(0, 5), (QStringList{"-S", "-k", "-p", "", "--"}));
    EXPECT_TRUE(procSpec.arguments.at(5).startsWith('/')) << "the tool is an absolute path";
    EXPECT_EQ(procSpec.standardInput, kPassword + "\ntool input\n");

    // The tool reads only its own input; the password stays with sudo.
    const platform::RunResult run = platform::ProcessRunner::run(procSpec, 30000);
    ASSERT_TRUE(run.success()) << run.err.toStdString();
    EXPECT_EQ(run.out, "tool input\n");
    EXPECT_FALSE(fake.callsText().contains(kPassword)) << "never in arguments";
}

TEST(Sudo, WrapRefusesWhatCannotGoThroughSudo)
{
    testsupport::FakeSudo fake(kPassword);
    ASSERT_TRUE(fake.isValid());
    const QByteArray multiLine = "one\ntwo";
    const struct {
        const char* name;
        ProcessSpec procSpec;
        bool withPassword;
        const QByteArray* password;
    } cases[] = {
        {"no such program", ProcessSpec("/no/such/tool"), true, &kPassword},
        {"relative path", ProcessSpec("bin/true"), true, &kPassword},
        {"password of two lines", ProcessSpec("/bin/true"), true, &multiLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessSpec procSpec = c.procSpec;
        QString error;
        EXPECT_FALSE(Sudo::wrap(procSpec, c.withPassword ? c.password : nullptr, &error));
        EXPECT_FALSE(error.isEmpty());
    }

    ProcessSpec kept("/bin/cat");
    kept.keepStandardInputOpen = true;
    EXPECT_FALSE(Sudo::wrap(kept, &kPassword)) << "the password line must come first";
    ProcessSpec keptNoPassword = ProcessSpec("/bin/cat");
    keptNoPassword.keepStandardInputOpen = true;
    EXPECT_TRUE(Sudo::wrap(keptNoPassword, nullptr));

    ProcessSpec withFd("/bin/cat");
    withFd.standardInputFd = 0;
    EXPECT_FALSE(Sudo::wrap(withFd, &kPassword));

    ProcessSpec channel("/bin/cat");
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
    } cases[] = {
        {"right password", false, kPassword, Sudo::Answer::Accepted, true},
        {"wrong password", false, "nope", Sudo::Answer::Refused, true},
        {"two lines never reach sudo", false, kPassword + "\nmore", Sudo::Answer::Refused, false},
        {"password required", false, {}, Sudo::Answer::Refused, true},
        {"no password needed", true, {}, Sudo::Answer::Accepted, true},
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
        if (!c.calls)
            continue;
        const QStringList expected = c.password.isEmpty() ? QStringList{"-n", "-k", "-v"}
                                                          : QStringList{"-S", "-k", "-p", "", "-v"};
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
        ProcessSpec procSpec("/bin/sleep", {"30"});
        ASSERT_TRUE(Sudo::wrap(procSpec, &kPassword));
        auto process = platform::Process::start(procSpec);
        ASSERT_TRUE(process);
        const pid_t tool = Sudo::toolProcess(process->pid(), 5000);
        if (fork) {
            EXPECT_NE(tool, process->pid());
            EXPECT_EQ(proctest::procStat(tool).ppid, process->pid());
        } else {
            // Once the script has exec'd the tool, the started process is the tool.
            for (int i = 0; i < 500; ++i) {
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
