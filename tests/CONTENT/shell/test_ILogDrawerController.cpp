/*
 * Exercises the controller that writes log lines to a session file and also feeds them to a log
 * window, plus the pruning of old log files. Each appended line goes to the file at once but
 * reaches the window text only through the event loop, so the tests call processEvents before
 * looking at it. A manual clock fixes the time in the session header. Log collection is a switch
 * on the process-wide backup container, which the fixture turns on around every test.
 */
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
// The time in this text is kNow written out, so the two must change together. Because the clock
// stands still, every opening within a test produces this same header.
const QByteArray kHeader = "\n\n###  Session has started 9 Nov 2026, 21:00:01\n\n";

class LogDrawerTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // The clock is installed process-wide by address, so it must be removed again before the
        // fixture that owns it is destroyed.
        platform::Clock::setCurrent(&m_clock);
        CBackupContainer::m_globalBackupContainer.setCollectLogs(true);
    }
    void TearDown() override
    {
        // One test switches collection off, and the container outlives the test, so the switch is
        // put back here.
        CBackupContainer::m_globalBackupContainer.setCollectLogs(true);
        platform::Clock::setCurrent(nullptr);
        WorkspaceFixture::TearDown();
    }
    QString logs() const { return workspace() + QStringLiteral("/Logs"); }
    QString sessionLog() const { return logs() + QStringLiteral("/SessionLog.txt"); }

    platform::ManualClock m_clock{kNow};
};

} // namespace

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
        // A null string adds neither bytes to the file nor a textAppended signal.
        drawer.appendLog(QString());
        EXPECT_EQ(testsupport::readFile(sessionLog()),
                  "from an earlier session\n" + kHeader + "first\n" + kHeader + "second\n");

        // The spy is created after both lines were appended and still counts two signals, which
        // shows that they are emitted from the event loop and not inside appendLog.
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

TEST_F(LogDrawerTest, PruningUsesThePreferenceAndTheOpenLog)
{
    CBackupContainer::setKeepLogFilesCount(2);
    // The open log counts as one of the files in the folder, so with the three written below there
    // are four.
    CBackupContainer::m_globalBackupContainer.openLog();
    const QString open = CBackupContainer::m_globalBackupContainer.logFilePath();
    ASSERT_FALSE(open.isEmpty());
    for (const char* name : {"log_2026-01-01_10-00-00.txt", "log_2026-01-02_10-00-00.txt", "log_2026-01-03_10-00-00.txt"})
        ASSERT_TRUE(testsupport::writeFile(logs() + QLatin1Char('/') + QLatin1String(name), "x"));
    // With a limit of 2, four files lose two: the oldest dated ones, 1 and 2 January. The open log
    // and that of 3 January stay.
    EXPECT_EQ(MainWndController::shared()->removeExcessLogging(), 2);
    QStringList present = QDir(logs()).entryList(QDir::Files);
    present.sort();
    EXPECT_EQ(present, QStringList({"log_2026-01-03_10-00-00.txt", QFileInfo(open).fileName()}));
    CBackupContainer::m_globalBackupContainer.closeLog();
    // The limit is a stored preference, so 2 is not left behind for whatever runs next.
    CBackupContainer::setKeepLogFilesCount(20);
}
