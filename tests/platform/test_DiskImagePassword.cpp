/*
 * Checks how a password gets from raw input into a DiskImagePassword and which passwords are
 * usable. Bytes are read from a descriptor by readAll, cut by fromInput or pairFromInput, and
 * judged by problem(), which returns an empty text for a usable password. The reading step keeps
 * the bytes as they came; ending marks are dealt with only when the input is cut.
 */
#include "platform/DiskImagePassword.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

using platform::DiskImagePassword;

TEST(DiskImagePassword, InputEndsAtTheFirstZeroByteALineBreakThatEndsItOrTheEnd)
{
    struct Case {
        QByteArray input;
        QByteArray password;
    };
    // Input with a zero byte needs its length given, as a bare literal would end there. The cut at
    // the zero byte comes before the line break is dropped: "echoed\n\0rest" becomes "echoed\n"
    // and then "echoed".
    const Case cases[] = {
        {"secret", "secret"},
        {QByteArray("secret\0", 7), "secret"},
        {QByteArray("secret\0rest", 11), "secret"},
        {"with blanks and ünïcode", "with blanks and ünïcode"},
        {"", ""},
        {"echoed\n", "echoed"},
        {"typed\r\n", "typed"},
        {QByteArray("echoed\n\0rest", 12), "echoed"},
        {"\n", ""},
        {"two\nlines", "two\nlines"},   // kept whole: problem() refuses it
        {"two lines\n\n", "two lines\n"}, // only one line break ends it
        {"ends\r", "ends\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskImagePassword::fromInput(c.input).bytes(), c.password) << c.input.toStdString();
}

TEST(DiskImagePassword, PairsAreTwoZeroEndedPasswords)
{
    struct Case {
        QByteArray input;
        bool ok;
        QByteArray first;
        QByteArray second;
    };
    // The end of the input may stand in for the second zero byte, but only after some bytes:
    // "old\0new" is a pair and "old\0" is not. An empty second password therefore needs its own
    // zero byte, as in "old\0\0".
    const Case cases[] = {
        {QByteArray("old\0new\0", 8), true, "old", "new"},
        {QByteArray("old\n\0new\n", 9), true, "old", "new"},
        {QByteArray("old\0new", 7), true, "old", "new"},
        {QByteArray("old\0\0", 5), true, "old", ""},
        {QByteArray("old\0", 4), false, "", ""},
        {"old", false, "", ""},
    };
    for (const Case& c : cases) {
        DiskImagePassword first;
        DiskImagePassword second;
        EXPECT_EQ(DiskImagePassword::pairFromInput(c.input, &first, &second), c.ok) << c.input.toStdString();
        if (c.ok) {
            EXPECT_EQ(first.bytes(), c.first);
            EXPECT_EQ(second.bytes(), c.second);
        }
    }
}

TEST(DiskImagePassword, RefusesWhatTheEncryptionToolCannotReadAsOneLine)
{
    struct Case {
        QByteArray password;
        bool usable;
    };
    // The maximum length is still allowed. The constructor takes the bytes as they are, so a line
    // break at the end, which fromInput would drop, is refused here.
    const Case cases[] = {
        {"correct horse", true},
        {QByteArray(DiskImagePassword::MaximumLength, 'x'), true},
        {"", false},
        {"two\nlines", false},
        {"carriage\rreturn", false},
        {"ends with a line break\n", false},
        {QByteArray(DiskImagePassword::MaximumLength + 1, 'x'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskImagePassword(c.password).problem().isEmpty(), c.usable) << c.password.left(40).toStdString();
}

TEST(DiskImagePassword, ReadsADescriptorToItsEndWithinTheLimit)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const QByteArray sent = QByteArray("pass") + QByteArray(1, '\0');
    // Five bytes fit in the pipe, so this returns before anyone reads. The write end is closed
    // right after, as readAll waits for the end of the input.
    ASSERT_EQ(::write(fds[1], sent.constData(), size_t(sent.size())), ssize_t(sent.size()));
    ::close(fds[1]);
    QByteArray read;
    QString error;
    EXPECT_TRUE(DiskImagePassword::readAll(fds[0], &read, &error)) << error.toStdString();
    ::close(fds[0]);
    EXPECT_EQ(read, sent);

    // More than the limit is refused (and the writer is not left hanging once we close).
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(::pipe(fds), 0);
    // The 64 chunks make 262144 bytes, four times the limit and more than a pipe holds by default,
    // so writing them on this thread would block.
    std::thread writer([fd = fds[1]] {
        const QByteArray chunk(4096, 'x');
        for (int i = 0; i < 64; ++i) {
            // With SIGPIPE ignored, a write after the read end is closed returns an error and ends
            // the loop instead of killing the test process.
            if (::write(fd, chunk.constData(), size_t(chunk.size())) < 0)
                break;
        }
        ::close(fd);
    });
    EXPECT_FALSE(DiskImagePassword::readAll(fds[0], &read, &error, 65536));
    EXPECT_EQ(error, QStringLiteral("The password input is too long"));
    // The array still held the bytes of the first read, so a refused read has to clear it.
    EXPECT_TRUE(read.isEmpty());
    ::close(fds[0]);
    // Joined only after the read end is closed: a writer blocked on a full pipe would otherwise
    // never finish.
    writer.join();
}

TEST(DiskImagePassword, CopiesAreIndependentAndWipingEmpties)
{
    QByteArray source("abc");
    DiskImagePassword a(source);
    DiskImagePassword b = a;
    DiskImagePassword c(std::move(a));
    EXPECT_EQ(b.bytes(), "abc");
    EXPECT_EQ(c.bytes(), "abc");
    EXPECT_TRUE(a.isEmpty()); // NOLINT(bugprone-use-after-move): a moved-from password is empty
    // QByteArray copies share their buffer until one is changed, so this checks that wiping the
    // source leaves the password built from it whole.
    DiskImagePassword::wipe(source);
    EXPECT_TRUE(source.isEmpty());
    EXPECT_EQ(b.bytes(), "abc");
}
