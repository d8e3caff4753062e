#include "ILogDrawerController.h"

#include "CBackupContainer.h"
#include "MainWndController.h"

#include "platform/Clock.h"

#include "../General/WorkspaceFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 11, 9), QTime(21, 0, 1));
const QByteArray kHeader = "\n\n###  Session has started 9 Nov 2026, 21:00:01\n\n";

class LogDrawerTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        platform::Clock::setCurrent(&m_clock);
        CBackupContainer::m_globalBackupContainer.setCollectLogs(true);
    }
    void TearDown() override
    {
        CBackupContainer::m_globalBackupContainer.setCollectLogs(true);
        platform::Clock::setCurrent(nullptr);
        WorkspaceFixture::TearDown();
    }
    QString logs() const { return workspace() + QStringLiteral("/Logs"); }
    QString sessionLog() const { return logs() + QStringLiteral("/SessionLog.txt"); }

    // n numbered lines "line 1" ... "line n".
    static QByteArray numberedLines(int n, const QByteArray& indent = {})
    {
        QByteArray text;
        for (int i = 1; i <= n; ++i)
            text += indent + "line " + QByteArray::number(i) + '\n';
        return text;
    }

    platform::ManualClock m_clock{kNow};
};

} // namespace

TEST_F(LogDrawerTest, TrimKeepsTheLastThousandNonEmptyLines)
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
        ILogDrawerController drawer;
        EXPECT_TRUE(drawer.truncLogFile());
        EXPECT_EQ(testsupport::readFile(sessionLog()), c.after);
    }
    // 1001 lines with blank lines between them: still only the first goes.
    QByteArray spaced;
    for (int i = 1; i <= 1001; ++i)
        spaced += "line " + QByteArray::number(i) + "\n\n";
    EXPECT_EQ(ILogDrawerController::trimmedLogText(QString::fromUtf8(spaced)).toUtf8(),
              numberedLines(1001).mid(QByteArray("line 1\n").size()));
}

TEST_F(LogDrawerTest, TrimLeavesMissingAndEmptyFilesAlone)
{
    ILogDrawerController drawer;
    EXPECT_FALSE(drawer.truncLogFile());
    EXPECT_FALSE(QFileInfo::exists(sessionLog()));
    ASSERT_TRUE(testsupport::writeFile(sessionLog(), ""));
    EXPECT_FALSE(drawer.truncLogFile());
    EXPECT_EQ(testsupport::readFile(sessionLog()), "");
    // The trim does not depend on log collection.
    ASSERT_TRUE(testsupport::writeFile(sessionLog(), "\tkept\n"));
    CBackupContainer::m_globalBackupContainer.setCollectLogs(false);
    EXPECT_TRUE(drawer.truncLogFile());
    EXPECT_EQ(testsupport::readFile(sessionLog()), "kept\n");
}

TEST_F(LogDrawerTest, EachOpeningWritesAHeaderAndAppends)
{
    ASSERT_TRUE(testsupport::writeFile(sessionLog(), "from an earlier session\n"));
    {
        ILogDrawerController drawer;
        drawer.appendLog(QStringLiteral("first\n"));
        EXPECT_EQ(drawer.logFileName(), sessionLog());
        drawer.closeLogFile();
        EXPECT_TRUE(drawer.logFileName().isEmpty());
        // A line after closing opens the file again, with a new header.
        drawer.appendLog(QStringLiteral("second\n"));
        drawer.appendLog(QString());
        EXPECT_EQ(testsupport::readFile(sessionLog()),
                  "from an earlier session\n" + kHeader + "first\n" + kHeader + "second\n");

        QSignalSpy appended(&drawer, &ILogDrawerController::textAppended);
        QCoreApplication::processEvents();
        EXPECT_EQ(appended.count(), 2);
        EXPECT_EQ(drawer.viewText(), QStringLiteral("first\nsecond\n"));

        // Clearing the window leaves the file; loading it shows the file.
        const QByteArray file = testsupport::readFile(sessionLog());
        drawer.clearView();
        QCoreApplication::processEvents();
        EXPECT_EQ(drawer.viewText(), QString());
        EXPECT_EQ(testsupport::readFile(sessionLog()), file);
        drawer.logFileToLogWindow();
        QCoreApplication::processEvents();
        EXPECT_EQ(drawer.viewText(), QString::fromUtf8(file));
    }
    // Ending the controller trims the file.
    EXPECT_EQ(testsupport::readFile(sessionLog()),
              "from an earlier session\n###  Session has started 9 Nov 2026, 21:00:01\nfirst\n"
              "###  Session has started 9 Nov 2026, 21:00:01\nsecond\n");
}

TEST_F(LogDrawerTest, CollectionOffWritesNoFile)
{
    CBackupContainer::m_globalBackupContainer.setCollectLogs(false);
    ILogDrawerController drawer;
    drawer.openLogFile();
    drawer.appendLog(QStringLiteral("only shown\n"));
    EXPECT_FALSE(drawer.isLogFileOpen());
    EXPECT_FALSE(QFileInfo::exists(sessionLog()));
    drawer.logFileToLogWindow(); // no file: nothing is loaded
    QCoreApplication::processEvents();
    EXPECT_EQ(drawer.viewText(), QStringLiteral("only shown\n"));
}

TEST_F(LogDrawerTest, PruningKeepsTheNewestLogs)
{
    const QStringList older = {
        "log_2026-01-01_10-00-00.txt", "log_2026-01-02_10-00-00.tgz", "log_2026-01-03_10-00-00.txt",
        "log_2026-01-04_10-00-00.txt", "log_2026-01-05_10-00-00.tgz",
    };
    const QString current = "log_2026-01-06_10-00-00.txt";
    const QStringList strangers = {"log_2026-01-00_10-00-00.dat", "notes.txt", "SessionLog.txt"};
    const struct {
        qint64 keep;
        QStringList survivors; // of the older ones
    } cases[] = {
        {0, older},
        {1, {}},
        {3, {"log_2026-01-04_10-00-00.txt", "log_2026-01-05_10-00-00.tgz"}},
        {20, older},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        QDir(logs()).removeRecursively();
        for (const QString& name : older + strangers + QStringList{current})
            ASSERT_TRUE(testsupport::writeFile(logs() + QLatin1Char('/') + name, "x"));
        const int deleted = MainWndController::removeExcessLoggingIn(logs(), c.keep, logs() + QLatin1Char('/') + current);
        EXPECT_EQ(deleted, older.size() - c.survivors.size());
        QStringList expected = c.survivors + strangers + QStringList{current};
        expected.sort();
        QStringList present = QDir(logs()).entryList(QDir::Files);
        present.sort();
        EXPECT_EQ(present, expected);
    }
    EXPECT_EQ(MainWndController::removeExcessLoggingIn(logs() + QStringLiteral("/missing"), 3, QString()), 0);
}

TEST_F(LogDrawerTest, PruningUsesThePreferenceAndTheOpenLog)
{
    CBackupContainer::setKeepLogFilesCount(2);
    CBackupContainer::m_globalBackupContainer.openLog();
    const QString open = CBackupContainer::m_globalBackupContainer.logFilePath();
    ASSERT_FALSE(open.isEmpty());
    for (const char* name : {"log_2026-01-01_10-00-00.txt", "log_2026-01-02_10-00-00.txt", "log_2026-01-03_10-00-00.txt"})
        ASSERT_TRUE(testsupport::writeFile(logs() + QLatin1Char('/') + QLatin1String(name), "x"));
    EXPECT_EQ(MainWndController::shared()->removeExcessLogging(), 2);
    QStringList present = QDir(logs()).entryList(QDir::Files);
    present.sort();
    EXPECT_EQ(present, QStringList({"log_2026-01-03_10-00-00.txt", QFileInfo(open).fileName()}));
    CBackupContainer::m_globalBackupContainer.closeLog();
    CBackupContainer::setKeepLogFilesCount(20);
}
