#include "platform/ProcessRunner.h"
#include "platform/SudoAskpass.h"
#include "platform/SudoAskpassProtocol.h"

#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::ProcessRequest;
using platform::SudoAskpass;

namespace {

const QByteArray kPassword = "pa ss'$w\\rd\"";

QString helper() { return testsupport::bundlePath() + QStringLiteral("/Contents/Resources/askpass"); }

// Connects to the channel's socket from this process and reads whatever it answers.
QByteArray askAsThisProcess(const QString& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "socket failed";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
            answer.append(buffer, n);
    } else {
        answer = "connect failed";
    }
    ::close(fd);
    return answer;
}

// A stand-in for sudo: a program that starts the helper, as its own child, the given number of
// times and prints each exit status after what the helper printed; held back until a line comes
// on its standard input when asked.
ProcessRequest sudoLike(const SudoAskpass& channel, int asks, bool waitLine = false)
{
    QStringList arguments;
    if (waitLine)
        arguments << QStringLiteral("--wait-line");
    arguments << QString::number(asks) << helper();
    ProcessRequest procRequest(QStringLiteral(MV_ASKPASS_PARENT), arguments);
    procRequest.setEnv(QString::fromLatin1(platform::askpass::kSocketVariable), channel.socketPath());
    return procRequest;
}

} // namespace

TEST(SudoAskpass, TheChannelIsPrivateToUs)
{
    auto channel = SudoAskpass::open(kPassword, helper());
    ASSERT_TRUE(channel);
    const QFileInfo socket(channel->socketPath());
    struct stat st = {};
    ASSERT_EQ(::lstat(QFile::encodeName(socket.filePath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());
    ASSERT_EQ(::lstat(QFile::encodeName(socket.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

// The helper started by the sudo process gets the password once; asked again it is refused, and
// prints nothing for sudo, so that sudo stops at once.
TEST(SudoAskpass, GivesThePasswordOnceToTheHelperOfItsSudo)
{
    for (int asks : {1, 2, 3}) {
        SCOPED_TRACE(asks);
        auto channel = SudoAskpass::open(kPassword, helper());
        ASSERT_TRUE(channel);
        ProcessRequest procRequest = sudoLike(*channel, asks);
        procRequest.onStarted = [channel](pid_t pid) { channel->serve(pid); };
        const platform::RunResult run = platform::ProcessRunner::run(procRequest, 30000);
        ASSERT_TRUE(run.success()) << run.err.toStdString();
        QByteArray expected = kPassword + "\n status=0\n";
        for (int i = 1; i < asks; ++i)
            expected += " status=1\n";
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err.count("the administrator password was not accepted"), asks - 1) << run.err.toStdString();
        EXPECT_EQ(channel->counts().given, 1);
        EXPECT_EQ(channel->counts().refused, asks - 1);
        EXPECT_EQ(channel->counts().denied, 0);
        // Once that sudo has ended, nothing is left to connect to.
        ASSERT_TRUE(channel->waitUntilClosed(10000));
        EXPECT_FALSE(QFileInfo::exists(channel->socketPath()));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(channel->socketPath()).path()));
    }
}

// Whoever is not the helper of that sudo process gets nothing, and the password stays for the one
// that is.
TEST(SudoAskpass, OthersGetNothing)
{
    auto channel = SudoAskpass::open(kPassword, helper());
    ASSERT_TRUE(channel);
    ProcessRequest procRequest = sudoLike(*channel, 1, true);
    procRequest.keepStandardInputOpen = true; // holds the stand-in back until the others have asked
    procRequest.onStarted = [channel](pid_t pid) { channel->serve(pid); };
    auto sudo = platform::Process::start(procRequest);
    ASSERT_TRUE(sudo);

    // Not the helper: this very process.
    EXPECT_TRUE(askAsThisProcess(channel->socketPath()).isEmpty());
    // The helper, but started by someone else than that sudo.
    ProcessRequest stranger(helper(), {QStringLiteral("prompt")});
    stranger.setEnv(QString::fromLatin1(platform::askpass::kSocketVariable), channel->socketPath());
    const platform::RunResult strangerRun = platform::ProcessRunner::run(stranger, 30000);
    EXPECT_EQ(strangerRun.result.exitCode, 1);
    EXPECT_TRUE(strangerRun.out.isEmpty());
    EXPECT_TRUE(strangerRun.err.contains("did not give")) << strangerRun.err.toStdString();
    EXPECT_EQ(channel->counts().denied, 2);
    EXPECT_EQ(channel->counts().given, 0);

    ASSERT_EQ(::write(sudo->stdinFd(), "\n", 1), 1);
    sudo->closeStandardInput();
    EXPECT_EQ(proctest::readLines(sudo->stdoutFd(), 2), (QList<QByteArray>{kPassword, " status=0"}));
    EXPECT_TRUE(sudo->wait(30000).success());
    EXPECT_EQ(channel->counts().given, 1);
}

// A channel whose sudo never started closes with its last handle; a helper finds nothing then.
TEST(SudoAskpass, ClosesWhenNoSudoCame)
{
    auto channel = SudoAskpass::open(kPassword, helper());
    ASSERT_TRUE(channel);
    const QString path = channel->socketPath();
    ASSERT_TRUE(QFileInfo::exists(path));
    channel.reset();
    EXPECT_TRUE(proctest::eventually([&] { return !QFileInfo::exists(path); }));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).path()));
}

TEST(SudoAskpass, RefusesAHelperThatIsNotThere)
{
    QString error;
    EXPECT_FALSE(SudoAskpass::open(kPassword, QStringLiteral("/no/such/askpass"), &error));
    EXPECT_TRUE(error.contains("/no/such/askpass")) << error.toStdString();
    EXPECT_FALSE(SudoAskpass::open(kPassword, QStringLiteral("askpass"), &error)) << "a relative path";
}
