/*
 * Checks a lock held on a file: which modes exclude each other, which paths are refused, and how
 * the lock behaves across processes. A lock attempt ends as Locked, as Held when someone else has
 * it, or as Failed when the path cannot serve, and the tests keep the last two apart. For other
 * processes they run cat as a holder, which lives until its standard input is closed, so the test
 * decides when the lock is let go.
 */
#include "platform/FileLock.h"
#include "platform/ProcessRunner.h"

#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::FileLock;

namespace {

// A child that lives until its standard input is closed, holding the given descriptor.
std::unique_ptr<platform::Process> startHolder(const QString& program, const QStringList& arguments,
                                               QList<int> inherited = {})
{
    platform::ProcessRequest procRequest(program, arguments);
    // The open input is what keeps the child alive: cat ends when it reads the end of its input.
    procRequest.keepStandardInputOpen = true;
    procRequest.outputMode = platform::ProcessRequest::OutputMode::ErrorDiscarded;
    procRequest.inheritedFds = inherited;
    platform::Process::StartError error;
    auto process = platform::ProcessRunner::start(procRequest, &error);
    // ASSERT_NE cannot be used in a function that returns a value, so callers check the pointer
    // themselves before using it.
    EXPECT_NE(process, nullptr) << error.text.toStdString();
    return process;
}

} // namespace

TEST(FileLock, ExclusiveAndSharedLocksExcludeEachOther)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lock"));
    struct Case {
        FileLock::Mode first;
        FileLock::Mode second;
        FileLock::Result expected;
    };
    // Two shared locks are the only pair that goes together; an exclusive lock on either side
    // shuts the other out.
    const Case cases[] = {
        {FileLock::Mode::Exclusive, FileLock::Mode::Exclusive, FileLock::Result::Held},
        {FileLock::Mode::Exclusive, FileLock::Mode::Shared, FileLock::Result::Held},
        {FileLock::Mode::Shared, FileLock::Mode::Exclusive, FileLock::Result::Held},
        {FileLock::Mode::Shared, FileLock::Mode::Shared, FileLock::Result::Locked},
    };
    for (const Case& c : cases) {
        // Both locks are new in each round but use the same path, so the next round works only if
        // they let go when they leave scope.
        FileLock first;
        FileLock second;
        ASSERT_EQ(first.lock(path, c.first), FileLock::Result::Locked);
        EXPECT_TRUE(QFileInfo(path).isFile());
        QString error;
        EXPECT_EQ(second.lock(path, c.second, &error), c.expected);
        EXPECT_EQ(second.isLocked(), c.expected == FileLock::Result::Locked);
        if (c.expected == FileLock::Result::Held) {
            EXPECT_FALSE(error.isEmpty());
            // After the release the same object that was turned away tries again and succeeds, so
            // a Held result leaves it usable.
            first.release();
            EXPECT_EQ(second.lock(path, c.second), FileLock::Result::Locked);
        }
    }
}

TEST(FileLock, OnlyAPlainFileServes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("target")), "keep"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target")), dir.filePath(QStringLiteral("link"))));
    // Opening this link with the right to create would make the file nowhere, which the end of the
    // test checks for.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("dangling"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
    // A plain open of a FIFO can wait for the other end, and nobody opens it here, so the refusal
    // must come without such a wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    for (const char* name : {"link", "dangling", "folder", "fifo"}) {
        SCOPED_TRACE(name);
        FileLock lock;
        QString error;
        // The result is Failed and not Held: waiting for another holder would not help with such a
        // path.
        EXPECT_EQ(lock.lock(dir.filePath(QString::fromLatin1(name)), FileLock::Mode::Exclusive, &error),
                  FileLock::Result::Failed);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(lock.isLocked());
        EXPECT_EQ(lock.fd(), -1);
    }
    // The link was not followed to write or truncate: its target still has its content.
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("target"))), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
}

TEST(FileLock, AChildThatGotTheDescriptorHoldsTheLockAfterWeLetGo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lock"));
    FileLock ours;
    ASSERT_EQ(ours.lock(path), FileLock::Result::Locked);
    // The child gets a copy of our descriptor, and the lock belongs to the open file both share.
    // Letting go of ours must therefore not unlock the file for the child.
    auto child = startHolder(QStringLiteral("/bin/cat"), {}, {ours.fd()});
    ASSERT_TRUE(child);
    ours.release();

    FileLock other;
    EXPECT_EQ(other.lock(path), FileLock::Result::Held) << "the child still holds it";
    child->closeStandardInput();
    // Waits for the child to end, as its descriptor is closed for certain only then; trying
    // earlier could still find the lock held.
    EXPECT_TRUE(child->wait(10000).success());
    EXPECT_EQ(other.lock(path), FileLock::Result::Locked) << "the last holder has ended";
}

TEST(FileLock, ALockOfAnotherProcessIsSeen)
{
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty())
        GTEST_SKIP() << "no flock tool";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lock"));
    ASSERT_TRUE(testsupport::writeFile(path, ""));
    // The flock tool takes the lock, then runs cat, which holds it: once cat echoes, the lock is taken.
    auto holder = startHolder(flock, {QStringLiteral("--exclusive"), path, QStringLiteral("/bin/cat")});
    ASSERT_TRUE(holder);
    // What cat sends back shows that it is running. Without this exchange our attempt could come
    // before the tool has the lock and wrongly succeed.
    ASSERT_EQ(::write(holder->stdinFd(), "ready\n", 6), 6);
    ASSERT_EQ(proctest::readLines(holder->stdoutFd(), 1), QList<QByteArray>{"ready"});
    FileLock ours;
    const FileLock::Result result = ours.lock(path);
    EXPECT_EQ(result, FileLock::Result::Held);
    // The end of input stops cat, and the tool ends after it, which frees the lock for the next
    // attempt.
    holder->closeStandardInput();
    EXPECT_TRUE(holder->wait(10000).success());
    EXPECT_EQ(ours.lock(path), FileLock::Result::Locked);
}
