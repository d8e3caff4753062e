// The bundle's cat tool, run for real and talked to over its two descriptors as a restore does:
// the volumes come out byte for byte in the order of the answers, every answer is acknowledged,
// and a volume that cannot be read, an answer that is not the expected volume, a silent or vanished
// application all end it with a status that says so.
#include "QV3Cat.h"

#include "TestSupport.h"

#include "platform/Process.h"
#include "platform/ProcessRequest.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Runs the cat tool as a child process and plays the other side of its dialogue. CatRun owns the
// process and our ends of two pipes: NUL-ended texts of the tool come in on one, NUL-ended answers
// go out on the other, while its standard output is collected on the side. A test usually takes a
// request with nextText, sends a path or a single hyphen, takes the acknowledgement, and then
// calls finish before it compares status and output. The fixture supplies three volumes with
// random content, and one test calls the naming functions directly without a process.
QString catTool() { return testsupport::bundlePath() + QStringLiteral("/Contents/Resources/qv3_cat"); }

// One run of the tool: we read its texts on requestRead and answer on answerWrite.
class CatRun {
public:
    // Without a channel both descriptors stay -1 and nothing is inherited, so nextText returns
    // empty at once. An empty timeout leaves the environment variable unset.
    explicit CatRun(const QStringList& arguments = {}, bool channel = true, const QByteArray& timeout = {})
    {
        platform::ProcessRequest request(catTool(), arguments);
        // The volumes come out on standard output and are compared byte for byte, so error text
        // must not be mixed into them.
        request.outputMode = platform::ProcessRequest::OutputMode::Separate;
        if (!timeout.isEmpty())
            request.environmentSet.insert(QString::fromLatin1(qv3cat::kTimeoutVariable), QString::fromLatin1(timeout));
        int requestPipe[2] = {-1, -1}, answerPipe[2] = {-1, -1};
        if (channel) {
            // Close-on-exec keeps our own two ends out of the child. If the tool held a copy of
            // the answer pipe's write end, closeAnswers would never give it an end of file.
            EXPECT_EQ(::pipe2(requestPipe, O_CLOEXEC), 0);
            EXPECT_EQ(::pipe2(answerPipe, O_CLOEXEC), 0);
            request.inheritedFds = {requestPipe[1], answerPipe[0]};
        }
        platform::Process::StartError error;
        m_process = platform::Process::start(request, &error);
        EXPECT_TRUE(m_process) << error.text.toStdString();
        // The child has its own copies by now. Were our copy of the request pipe's write end left
        // open, nextText would see no end of file when the tool ends, and would wait out its whole
        // timeout.
        if (channel) {
            ::close(requestPipe[1]);
            ::close(answerPipe[0]);
            m_requestRead = requestPipe[0];
            m_answerWrite = answerPipe[1];
        }
        // Its output is read as it comes, so that a large volume never blocks it.
        if (m_process)
            m_stdout = m_process->stdoutFd();
    }
    ~CatRun()
    {
        closeAnswers();
        if (m_requestRead >= 0)
            ::close(m_requestRead);
        // Only a process not yet reaped is killed, because the system may give the pid of a reaped
        // one to another process. The wait afterwards collects it, so that no zombie stays behind.
        if (m_process && !m_process->isReaped()) {
            ::kill(m_process->pid(), SIGKILL);
            m_process->wait(10000);
        }
    }

    // The next text of the tool (without its NUL); empty when the channel ended or nothing came.
    QByteArray nextText(int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // One read may bring several texts, such as an acknowledgement and the next request.
            // The first is handed out and the rest stays in m_texts for the next call, so the
            // buffer is searched before anything is read.
            const qsizetype end = m_texts.indexOf('\0');
            if (end >= 0) {
                const QByteArray text = m_texts.left(end);
                m_texts.remove(0, end + 1);
                return text;
            }
            const int left = timeoutMs - int(clock.elapsed());
            if (left <= 0 || m_requestRead < 0)
                return {};
            // poll skips a negative descriptor and reports no events for it, so m_stdout may be -1
            // here once the output has ended.
            pollfd fds[2] = {{m_requestRead, POLLIN, 0}, {m_stdout, POLLIN, 0}};
            // A timeout or an interrupted call goes round again, and the remaining time worked out
            // above decides whether to stop.
            if (::poll(fds, 2, left) <= 0)
                continue;
            // The tool may be blocked on a full output pipe, and then its next text would never
            // come.
            if (fds[1].revents)
                drainOutput();
            // A hang-up counts as an event too: the read then returns 0 and the call ends empty,
            // even if part of a text without its NUL has arrived.
            if (fds[0].revents) {
                char buffer[4096];
                const ssize_t n = ::read(m_requestRead, buffer, sizeof buffer);
                if (n <= 0)
                    return {};
                m_texts.append(buffer, n);
            }
        }
    }

    void answer(const QByteArray& text)
    {
        // The NUL ends the record and counts in its size: "full.tgz.aaa" goes out as 13 bytes.
        const QByteArray record = text + '\0';
        ASSERT_EQ(::write(m_answerWrite, record.constData(), size_t(record.size())), record.size());
    }
    // Asked, answered, acknowledged.
    void serve(const QByteArray& path)
    {
        // A failed ASSERT leaves only this function; the calling test goes on with its next line.
        ASSERT_EQ(nextText(), QByteArray(qv3cat::kRequestText));
        answer(path);
        ASSERT_EQ(nextText(), QByteArray(qv3cat::kAcknowledgeText));
    }
    void closeAnswers()
    {
        if (m_answerWrite >= 0)
            ::close(m_answerWrite);
        // The -1 makes a second call harmless, which the destructor relies on after a test has
        // closed the channel itself.
        m_answerWrite = -1;
    }

    // Waits for the end; its exit status (-1 when it did not end).
    int finish(int timeoutMs = 20000)
    {
        if (!m_process)
            return -1;
        QElapsedTimer clock;
        clock.start();
        // Draining and short waits take turns, since a tool with more output than the pipe holds
        // could not end while nobody reads.
        while (!m_process->isReaped() && clock.elapsed() < timeoutMs) {
            drainOutput();
            m_process->wait(20);
        }
        // Bytes written between the last drain and the exit are still in the pipe.
        drainOutput();
        if (!m_process->isReaped())
            return -1;
        const platform::ProcessResult result = m_process->result();
        // A tool ended by a signal also gives -1, so it can't be mistaken for one of the tool's
        // own statuses.
        return result.exitedNormally() ? result.exitCode : -1;
    }
    QByteArray output() const { return m_output; }
    // What the tool said on its error output (read once it has ended).
    QByteArray errors()
    {
        const int fd = m_process ? m_process->stderrFd() : -1;
        char buffer[4096];
        for (;;) {
            // The zero timeout takes only what is already there. The text is kept in m_errors, so
            // a check and its failure message can both call this and see the same text.
            pollfd p{fd, POLLIN, 0};
            if (fd < 0 || ::poll(&p, 1, 0) <= 0)
                break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_errors.append(buffer, n);
        }
        return m_errors;
    }

private:
    void drainOutput()
    {
        if (m_stdout < 0)
            return;
        char buffer[65536];
        for (;;) {
            pollfd fd{m_stdout, POLLIN, 0};
            if (::poll(&fd, 1, 0) <= 0)
                return;
            const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
            if (n <= 0) {
                // At the end of the output the descriptor is forgotten, not closed. If it stayed
                // in the poll of nextText, its lasting hang-up would wake that loop again and
                // again.
                m_stdout = -1;
                return;
            }
            m_output.append(buffer, n);
        }
    }

    std::unique_ptr<platform::Process> m_process;
    int m_requestRead = -1;
    int m_answerWrite = -1;
    int m_stdout = -1;
    QByteArray m_texts;
    QByteArray m_output;
    QByteArray m_errors;
};

class QV3CatTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFile::exists(catTool())) << catTool().toStdString();
        // The folder name has a space in it, and the path ends with the dot to which volume() adds
        // the extension.
        m_set = m_dir.filePath(QStringLiteral("set dir/full_P_2026-01-02_03-04-05_lp.tgz."));
        for (int n = 0; n < 3; ++n) {
            // Sizes of 12000, 12777 and 13554 bytes with random content make a swapped, repeated
            // or cut volume show up. Only whole 4-byte words are filled, so the second volume
            // keeps one zero byte at its end and the third keeps two.
            QByteArray data(12000 + n * 777, '\0');
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
            m_volumes << data;
            ASSERT_TRUE(testsupport::writeFile(volume(n), data));
        }
    }
    QString volume(int n) const { return m_set + QString::fromStdString(qv3cat::volumeExtension(n)); }
    // The tool is answered in the file system's own bytes, not in UTF-16.
    QByteArray volume8(int n) const { return QFile::encodeName(volume(n)); }

    QTemporaryDir m_dir;
    QString m_set;
    QList<QByteArray> m_volumes;
};

} // namespace

TEST(QV3CatNames, VolumeExtensionsAndExpectedNames)
{
    // The extension is the number in base 26 with three letters as digits: 26 is 0, 1, 0 and gives
    // "aba". The last one is 26 * 26 * 26 - 1 = 17575, and beyond it the result is empty.
    EXPECT_EQ(qv3cat::volumeExtension(0), "aaa");
    EXPECT_EQ(qv3cat::volumeExtension(25), "aaz");
    EXPECT_EQ(qv3cat::volumeExtension(26), "aba");
    EXPECT_EQ(qv3cat::volumeExtension(17575), "zzz");
    EXPECT_EQ(qv3cat::volumeExtension(17576), "");

    const std::string first = "/v/a_lp.tgz.aaa";
    const struct {
        const char* answer;
        long n;
        bool expected;
    } cases[] = {
        {"/v/a_lp.tgz.aaa", 0, true},
        {"/elsewhere/a_lp.tgz.aab", 1, true}, // found in another folder
        {"/v/a_lp.tgz.aac", 1, false},        // not the next one
        {"/v/b_lp.tgz.aab", 1, false},        // another set
        {"/v/a_lp.tgz", 0, false},
        {"a_lp.tgz.aaa", 0, false}, // not absolute
        {"--", 0, false},
        {"-x", 0, false},
        {"/v/.aaa", 0, false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(qv3cat::isExpectedVolume(c.answer, c.n, first, &why), c.expected) << c.answer << " " << why;
    }
    // 1999 bytes pass, 2000 do not.
    const std::string longest = "/" + std::string(1999 - 1 - 4, 'x') + ".aaa";
    // One slash, 1994 letters and the four bytes of ".aaa" make 1999. The refused path below has
    // two bytes more, 2001. The empty first name leaves no set to compare with.
    ASSERT_EQ(longest.size(), 1999u);
    EXPECT_TRUE(qv3cat::isExpectedVolume(longest, 0, {}, nullptr));
    EXPECT_FALSE(qv3cat::isExpectedVolume("/x" + longest, 0, {}, nullptr));
}

TEST_F(QV3CatTool, VersionLineWithoutAnyRequest)
{
    CatRun run({QStringLiteral("-v")});
    EXPECT_EQ(run.finish(), int(qv3cat::exVersion));
    EXPECT_EQ(run.output(), QByteArray("qv_cat version 2.2\n"));
    // The tool has ended and its end of the pipe is closed, so this returns at the end of file.
    EXPECT_TRUE(run.nextText(200).isEmpty());
}

TEST_F(QV3CatTool, WritesTheVolumesInTheOrderOfTheAnswers)
{
    // The archive name the runner puts in as an argument changes nothing.
    CatRun run({m_set + QStringLiteral("cnt3")});
    for (int n = 0; n < 3; ++n)
        run.serve(volume8(n));
    // The tool asks again after the third volume, as it can't know the count; the single hyphen
    // tells it that none is left.
    ASSERT_EQ(run.nextText(), QByteArray(qv3cat::kRequestText));
    run.answer("-");
    EXPECT_EQ(run.finish(), int(qv3cat::exDone)) << run.errors().toStdString();
    EXPECT_EQ(run.output(), m_volumes[0] + m_volumes[1] + m_volumes[2]);
}

TEST_F(QV3CatTool, EndsAtOnceWhenNoVolumeIsLeft)
{
    CatRun run;
    ASSERT_EQ(run.nextText(), QByteArray(qv3cat::kRequestText));
    run.answer("-");
    EXPECT_EQ(run.nextText(), QByteArray(qv3cat::kAcknowledgeText));
    EXPECT_EQ(run.finish(), int(qv3cat::exDone));
    EXPECT_TRUE(run.output().isEmpty());
}

// Each way a run can go wrong, and the status and text it ends with.
TEST_F(QV3CatTool, RefusesWhatIsNotTheExpectedVolume)
{
    const QByteArray tooLong = QByteArray("/") + QByteArray(2100, 'y') + ".aaa";
    const struct {
        const char* name;
        QByteArray answer;
        int status;
        QByteArray text; // what follows the acknowledgement on the channel, if anything
    } cases[] = {
        {"missing volume", QFile::encodeName(m_dir.filePath(QStringLiteral("gone.tgz.aaa"))), qv3cat::exCannotOpen,
         QByteArray(qv3cat::kCannotOpenText) + QFile::encodeName(m_dir.filePath(QStringLiteral("gone.tgz.aaa")))},
        {"a folder", QFile::encodeName(m_dir.filePath(QStringLiteral("dir.aaa"))), qv3cat::exCannotOpen,
         QByteArray(qv3cat::kCannotOpenText) + QFile::encodeName(m_dir.filePath(QStringLiteral("dir.aaa")))},
        {"second volume first", volume8(1), qv3cat::exRefusedAnswer, {}},
        {"two hyphens", "--", qv3cat::exRefusedAnswer, {}},
        {"relative", "full.tgz.aaa", qv3cat::exRefusedAnswer, {}},
        {"2000 bytes or more", tooLong, qv3cat::exRefusedAnswer, {}},
    };
    // The folder must exist before the runs. Its name passes as a first volume, so the case gets
    // past the name check and fails only at opening.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("dir.aaa"))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatRun run;
        ASSERT_EQ(run.nextText(), QByteArray(qv3cat::kRequestText));
        run.answer(c.answer);
        // An answer of kPathLimit bytes or more is not expected to be acknowledged, so the next
        // text is not asked for.
        if (c.answer.size() < qsizetype(qv3cat::kPathLimit)) {
            EXPECT_EQ(run.nextText(), QByteArray(qv3cat::kAcknowledgeText));
        }
        if (!c.text.isEmpty()) {
            EXPECT_EQ(run.nextText(), c.text);
        }
        EXPECT_EQ(run.finish(), c.status) << run.errors().toStdString();
        EXPECT_TRUE(run.output().isEmpty());
    }

    // A volume of another set after the first.
    CatRun run;
    run.serve(volume8(0));
    ASSERT_EQ(run.nextText(), QByteArray(qv3cat::kRequestText));
    // The extension is right for the second volume but the name before it differs. No such file
    // exists, yet the status is a refusal and not a failed opening, so the name is checked first.
    run.answer(QFile::encodeName(m_dir.filePath(QStringLiteral("other_lp.tgz.aab"))));
    EXPECT_EQ(run.nextText(), QByteArray(qv3cat::kAcknowledgeText));
    EXPECT_EQ(run.finish(), int(qv3cat::exRefusedAnswer));
    // What was written before the refusal stays in the output.
    EXPECT_EQ(run.output(), m_volumes[0]);
}

TEST_F(QV3CatTool, GivesUpWhenTheApplicationIsSilentOrGone)
{
    {
        SCOPED_TRACE("gone");
        CatRun run;
        ASSERT_EQ(run.nextText(), QByteArray(qv3cat::kRequestText));
        QElapsedTimer clock;
        clock.start();
        run.closeAnswers();
        EXPECT_EQ(run.finish(), int(qv3cat::exNoAnswer));
        // finish would wait up to 20 seconds; the tighter bound shows that the closed pipe ends
        // the tool promptly.
        EXPECT_LT(clock.elapsed(), 10000);
    }
    {
        SCOPED_TRACE("silent");
        CatRun run({}, true, "1");
        ASSERT_EQ(run.nextText(), QByteArray(qv3cat::kRequestText));
        // The answer pipe is still open here, so no end of file can end the tool, only its own
        // timeout.
        EXPECT_EQ(run.finish(), int(qv3cat::exNoAnswer));
        EXPECT_TRUE(run.errors().contains("no answer in time")) << run.errors().toStdString();
    }
    {
        SCOPED_TRACE("no channel");
        CatRun run({}, false);
        EXPECT_EQ(run.finish(), int(qv3cat::exNoAnswer));
        EXPECT_TRUE(run.errors().contains("no channel")) << run.errors().toStdString();
    }
}
