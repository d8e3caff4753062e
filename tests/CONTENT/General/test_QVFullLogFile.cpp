/*
 * Runs the program's full log against real files in the folder that logs() names. The first test
 * drives the global log functions, which open a dated file at the first line, and then switches
 * collection off and closes the log to show that nothing more is written. The second fills the
 * folder afresh for each limit and compares what the pruning leaves. The expected file name and
 * header both rest on the clock reading 2026-11-09 21:00:01.
 */
#include "QVFullLogFile.h"

#include "FullLogTestSupport.h"
#include "IPathUtil.h"
#include "QVLog.h"

#include <QDir>
#include <QScopeGuard>

#include <gtest/gtest.h>

using FullLogFileTest = LogFilesFixture;

TEST_F(FullLogFileTest, TheLogFunctionsWriteTheProgramsLogWithNothingInstalled)
{
    g_fullLogDebug = true;
    const auto debugOff = qScopeGuard([] { g_fullLogDebug = false; });
    setTextToFullLog("first\n");
    // The same text twice in a row is written once, so the file holds a single "first".
    setTextToFullLog("first\n");
    // QVFullLog ends its line itself, whereas setTextToFullLog writes the line break its caller
    // passes.
    QVFullLog("debug %d", 2);
    const QString path = logs() + QStringLiteral("/log_2026-11-09_21-00-01.txt");
    EXPECT_EQ(QVFullLogFile::shared().logFilePath(), path);
    EXPECT_EQ(IPathUtil::logFileName(), path);
    EXPECT_EQ(testsupport::readFile(path), "2026-11-09 21:00:01 Start log\n\nfirst\ndebug 2\n");

    // Collection off: nothing more, and a closed log is not opened again.
    QVFullLogFile::shared().setCollectLogs(false);
    setTextToFullLog("unseen\n");
    QVFullLogFile::shared().closeLog();
    setTextToFullLog("still unseen\n");
    EXPECT_TRUE(QVFullLogFile::shared().logFilePath().isEmpty());
    EXPECT_EQ(QDir(logs()).entryList(QDir::Files), QStringList{QStringLiteral("log_2026-11-09_21-00-01.txt")});
    EXPECT_EQ(testsupport::readFile(path), "2026-11-09 21:00:01 Start log\n\nfirst\ndebug 2\n");
}

TEST_F(FullLogFileTest, PruningKeepsTheNewestLogs)
{
    const QStringList older = {
        "log_2026-01-01_10-00-00.txt", "log_2026-01-02_10-00-00.tgz", "log_2026-01-03_10-00-00.txt",
        "log_2026-01-04_10-00-00.txt", "log_2026-01-05_10-00-00.tgz",
    };
    const QString current = "log_2026-01-06_10-00-00.txt";
    // These do not fit the log name pattern, the first by its suffix alone, so they are neither
    // counted nor deleted.
    const QStringList strangers = {"log_2026-01-00_10-00-00.dat", "notes.txt", "SessionLog.txt"};
    // The current log counts towards the limit: with 3 it stays beside the two newest older ones,
    // and 5 - 2 = 3 files go. Zero means no limit, not an empty folder.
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
        const int deleted = QVFullLogFile::removeExcessLogFiles(logs(), c.keep, logs() + QLatin1Char('/') + current);
        EXPECT_EQ(deleted, older.size() - c.survivors.size());
        QStringList expected = c.survivors + strangers + QStringList{current};
        expected.sort();
        QStringList present = QDir(logs()).entryList(QDir::Files);
        present.sort();
        EXPECT_EQ(present, expected);
    }
    EXPECT_EQ(QVFullLogFile::removeExcessLogFiles(logs() + QStringLiteral("/missing"), 3, QString()), 0);
}
