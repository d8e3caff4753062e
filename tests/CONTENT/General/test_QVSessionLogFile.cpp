/*
 * Tests the session log, a text file that gets a dated header each time it is opened and is
 * trimmed to its last thousand lines. The first text traced opens the file, and closing it lets
 * the next text open it again with another header. Ending the session is stronger, because after
 * it only an explicit open starts writing again. The program-wide collection switch, held by the
 * full log object, can keep the file shut, but it has no say over the trim. The tests compare
 * whole file contents, so a stray header or blank line shows.
 */
#include "QVSessionLogFile.h"

#include "FullLogTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Goes with the fixture's fixed clock. The two line breaks in front set a session apart from the
// text before it.
const QByteArray kHeader = "\n\n###  Session has started 9 Nov 2026, 21:00:01\n\n";

class SessionLogFileTest : public LogFilesFixture {
protected:
    QString sessionLog() const { return workspace() + QStringLiteral("/Logs/SessionLog.txt"); }

    // n numbered lines "line 1" ... "line n".
    static QByteArray numberedLines(int n, const QByteArray& indent = {})
    {
        QByteArray text;
        for (int i = 1; i <= n; ++i)
            text += indent + "line " + QByteArray::number(i) + '\n';
        return text;
    }
};

} // namespace

TEST_F(SessionLogFileTest, TrimKeepsTheLastThousandNonEmptyLines)
{
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"1000 lines stay", numberedLines(1000), numberedLines(1000)},
        {"1001 lines lose the first", numberedLines(1001), numberedLines(1001).mid(QByteArray("line 1\n").size())},
        {"blank lines and leading white space go", "\n\n\tfirst\n   \n  second  \n\r\nthird", "first\nsecond  \nthird\n"},
        {"a header counts as its one line", kHeader + "a\n", "###  Session has started 9 Nov 2026, 21:00:01\na\n"},
        {"blank lines do not count",
         QByteArray("\n\n") + numberedLines(1000, "\t") + "\n\n",
         numberedLines(1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::writeFile(sessionLog(), c.before));
        QVSessionLogFile log;
        EXPECT_TRUE(log.truncLogFile());
        EXPECT_EQ(testsupport::readFile(sessionLog()), c.after);
    }
    // 1001 lines with blank lines between them: still only the first goes.
    QByteArray spaced;
    // This gives 2002 line breaks but 1001 lines that count. If the blank ones counted too, about
    // half of the text would be lost.
    for (int i = 1; i <= 1001; ++i)
        spaced += "line " + QByteArray::number(i) + "\n\n";
    EXPECT_EQ(QVSessionLogFile::trimmedLogText(QString::fromUtf8(spaced)).toUtf8(),
              numberedLines(1001).mid(QByteArray("line 1\n").size()));
}

TEST_F(SessionLogFileTest, TrimLeavesMissingAndEmptyFilesAlone)
{
    QVSessionLogFile log;
    // False means there was nothing to trim, and the attempt must not create the file.
    EXPECT_FALSE(log.truncLogFile());
    EXPECT_FALSE(QFileInfo::exists(sessionLog()));
    ASSERT_TRUE(testsupport::writeFile(sessionLog(), ""));
    EXPECT_FALSE(log.truncLogFile());
    EXPECT_EQ(testsupport::readFile(sessionLog()), "");
    // The trim does not depend on log collection.
    ASSERT_TRUE(testsupport::writeFile(sessionLog(), "\tkept\n"));
    QVFullLogFile::shared().setCollectLogs(false);
    EXPECT_TRUE(log.truncLogFile());
    EXPECT_EQ(testsupport::readFile(sessionLog()), "kept\n");
}

TEST_F(SessionLogFileTest, EachOpeningAppendsAHeaderWhileCollecting)
{
    // Existing content has to survive, because the file is appended to and not started afresh.
    ASSERT_TRUE(testsupport::writeFile(sessionLog(), "earlier\n"));
    QVSessionLogFile log;
    // No open call comes first: tracing opens the file and writes the header before the text.
    log.traceToLogFile(QStringLiteral("first\n"));
    EXPECT_TRUE(log.isLogFileOpen());
    EXPECT_EQ(log.logFileName(), sessionLog());
    log.closeLogFile();
    EXPECT_TRUE(log.logFileName().isEmpty());
    log.traceToLogFile(QString());
    EXPECT_FALSE(log.isLogFileOpen()) << "a null text opens nothing";
    log.traceToLogFile(QStringLiteral("second\n"));
    log.closeLogFile();
    EXPECT_EQ(testsupport::readFile(sessionLog()), "earlier\n" + kHeader + "first\n" + kHeader + "second\n");

    // The program's collection switch keeps the file shut.
    QVFullLogFile::shared().setCollectLogs(false);
    // With collection off even an explicit open is refused, so no header is left behind either.
    log.openLogFile();
    log.traceToLogFile(QStringLiteral("unseen\n"));
    EXPECT_FALSE(log.isLogFileOpen());
    EXPECT_EQ(testsupport::readFile(sessionLog()), "earlier\n" + kHeader + "first\n" + kHeader + "second\n");
}

// At quit the session log closes for good: a line that comes after it (a run that ends late) writes
// nothing and starts no new session; only an explicit open begins one again.
TEST_F(SessionLogFileTest, ALineAfterTheSessionEndedStartsNoNewSession)
{
    ASSERT_TRUE(testsupport::writeFile(sessionLog(), "earlier\n"));
    QVSessionLogFile log;
    log.traceToLogFile(QStringLiteral("first\n"));
    // Unlike closeLogFile(), this also remembers that the session is over, which keeps the next
    // trace from opening the file again.
    log.endSession();
    EXPECT_TRUE(log.hasSessionEnded());
    log.traceToLogFile(QStringLiteral("late\n"));
    EXPECT_FALSE(log.isLogFileOpen());
    EXPECT_EQ(testsupport::readFile(sessionLog()), "earlier\n" + kHeader + "first\n");
    // Opening clears that mark and writes a second header, so "next" goes under a session of its
    // own.
    log.openLogFile();
    EXPECT_FALSE(log.hasSessionEnded());
    log.traceToLogFile(QStringLiteral("next\n"));
    log.closeLogFile();
    EXPECT_EQ(testsupport::readFile(sessionLog()), "earlier\n" + kHeader + "first\n" + kHeader + "next\n");
}
