/*
 * Checks the driver that burns a disc by sending scripts to an outside application.
 * FakeScriptRunner takes the place of the system: it says whether the application is installed and
 * running, logs the calls, keeps the scripts and gives prepared answers. The tool turns file paths
 * into volume paths, builds its list of steps and runs them until one fails, and execute() and
 * getStatus() report the outcome. The runner is declared before the tool that points to it, so it
 * is destroyed after it.
 */
#include "CKilnarTool.h"
#include "KilnarScriptRunner.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

// Answers the driver's steps as the outside application would, and records what it was asked.
class FakeScriptRunner : public IKilnarScriptRunner {
public:
    QString installedAt = QStringLiteral("/Applications/Kilnar Deluxe.app");
    bool running = false;
    bool opens = true;
    // Answers by a text the script contains; scripts matching none answer 0.
    QList<QPair<QString, KilnarScriptResult>> answers;

    QStringList log;
    QStringList scripts;

    QString applicationPathForIdentifier(const QString& id) override
    {
        log << QStringLiteral("path ") + id;
        return installedAt;
    }
    QStringList runningApplicationIdentifiers() override
    {
        // Another application is listed in both cases, so the tool has to look for its own
        // identifier and cannot just test for an empty list.
        return running ? QStringList{QStringLiteral("com.other.App"), QStringLiteral("com.calvera.Kilnar")}
                       : QStringList{QStringLiteral("com.other.App")};
    }
    bool openApplication(const QString& id, const QStringList& arguments, int limit) override
    {
        // Tests compare this text exactly: one argument and a limit of 13 give "open
        // com.calvera.Kilnar -noassistant 13".
        log << QStringLiteral("open %1 %2 %3").arg(id, arguments.join(' ')).arg(limit);
        return opens;
    }
    bool launchExecutable(const QString& path) override
    {
        log << QStringLiteral("launch ") + path;
        return true;
    }
    KilnarScriptResult executeScript(const QString& source) override
    {
        // Recorded before the answer is chosen, so a script that fails is counted among those that
        // ran.
        scripts << source;
        for (const auto& a : answers) {
            if (source.contains(a.first))
                return a.second;
        }
        return KilnarScriptResult::integer(0);
    }
};

// Splits paths between two volumes. The slash in the prefix matters: "/Volumes/Backup/x" is on
// Backup, while "/Volumes/Backup2" falls through to the startup disk.
bool volumeOfStartupDisk(const QString& path, QString* mountPoint, QString* name)
{
    if (path == QLatin1String("/Volumes/Backup") || path.startsWith(QLatin1String("/Volumes/Backup/"))) {
        *mountPoint = QStringLiteral("/Volumes/Backup");
        *name = QStringLiteral("Backup");
        return true;
    }
    *mountPoint = QStringLiteral("/");
    *name = QStringLiteral("Macintosh HD");
    return true;
}

// An answer that is not a number, which the tool must report as -1.
KilnarScriptResult text()
{
    KilnarScriptResult r;
    r.kind = KilnarScriptResult::Kind::Other;
    return r;
}

} // namespace

TEST(CKilnarTool, OnThisSystemTheApplicationIsNeverFound)
{
    // Made without a runner, so the tool uses its own defaults, under which nothing is found and
    // scripts answer -1.
    CKilnarTool tool;
    EXPECT_EQ(tool.getStatus(), CKilnarTool::kStatusNotInstalled);
    EXPECT_TRUE(tool.getFullAppName().isEmpty());
    EXPECT_TRUE(tool.getFullExeName().isEmpty());
    EXPECT_FALSE(tool.isKilnarLaunched());
    EXPECT_FALSE(tool.launchKilnarTool());
    EXPECT_EQ(tool.ASExecute(QStringLiteral("return 0")), -1);
    EXPECT_EQ(CKilnarTool::sharedKilnarTool().getStatus(), CKilnarTool::kStatusNotInstalled);
    // A burn fails at its first step with the code of "not installed".
    tool.setBackupDiskName("Backup Disc 2");
    EXPECT_FALSE(tool.execute());
    // This is the failure code of the activation step, the first entry in the table of expected
    // steps below.
    EXPECT_EQ(tool.getStatus(), 6);
}

TEST(CKilnarTool, AnInstalledApplicationIsFoundByItsIdentifier)
{
    FakeScriptRunner runner;
    CKilnarTool tool(&runner, volumeOfStartupDisk);
    EXPECT_EQ(tool.getStatus(), CKilnarTool::kStatusFound);
    EXPECT_EQ(tool.getFullAppName(), QStringLiteral("/Applications/Kilnar Deluxe.app"));
    // The executable's name is the bundle's name without ".app", placed under Contents/MacOS.
    EXPECT_EQ(tool.getFullExeName(), QStringLiteral("/Applications/Kilnar Deluxe.app/Contents/MacOS/Kilnar Deluxe"));
    // value(0) gives an empty string for an empty log, so a missing lookup fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(runner.log.value(0), QStringLiteral("path com.calvera.Kilnar"));
}

TEST(CKilnarTool, FilesEnterTheListAsAliasesOfVolumePaths)
{
    FakeScriptRunner runner;
    CKilnarTool tool(&runner, volumeOfStartupDisk);
    // A null path is refused and adds nothing, as the list after the next call holds a single
    // entry.
    EXPECT_FALSE(tool.addBackupFile(nullptr));
    ASSERT_TRUE(tool.addBackupFile("/Users/a/b.tar"));
    // The volume name replaces the mount point and colons replace the slashes: "/Users/a/b.tar" on
    // "/" becomes "Macintosh HD:Users:a:b.tar".
    EXPECT_EQ(tool.fileList(), QStringLiteral("\"Macintosh HD:Users:a:b.tar\" as alias"));
    ASSERT_TRUE(tool.addBackupFile("/Volumes/Backup/Archives/x \"1\".tar"));
    // The mount point itself has no path left after the volume name, so it becomes "Backup:" with
    // its closing colon.
    ASSERT_TRUE(tool.addBackupFile("/Volumes/Backup"));
    EXPECT_EQ(tool.fileList(), QStringLiteral("\"Macintosh HD:Users:a:b.tar\" as alias,"
                                              "\"Backup:Archives:x \\\"1\\\".tar\" as alias,"
                                              "\"Backup:\" as alias"));
    // Backslashes and quotes both get a backslash in front: the five characters a\b"c become
    // a\\b\"c between quotes. Without this a file name could end the string early and break the
    // script.
    EXPECT_EQ(CKilnarTool::scriptString(QStringLiteral("a\\b\"c")), QStringLiteral("\"a\\\\b\\\"c\""));
}

TEST(CKilnarTool, TheDiscNameIsKeptUnlessMissing)
{
    FakeScriptRunner runner;
    CKilnarTool tool(&runner, volumeOfStartupDisk);
    tool.setBackupDiskName("Backup Disc 2");
    // Null keeps the earlier name rather than clearing it.
    tool.setBackupDiskName(nullptr);
    EXPECT_EQ(tool.backupDiskName(), QStringLiteral("Backup Disc 2"));
}

TEST(CKilnarTool, TheStepsRunInOrderWithTheirTimeLimits)
{
    FakeScriptRunner runner;
    CKilnarTool tool(&runner, volumeOfStartupDisk);
    // The quotes in the name show that it is escaped on its way into the naming script.
    tool.setBackupDiskName("Backup \"Disc\" 2");
    tool.addBackupFile("/Users/a/b.tar");
    ASSERT_TRUE(tool.execute());
    EXPECT_EQ(tool.getStatus(), 0);

    const QList<CKilnarTool::Step> steps = tool.steps();
    struct Expected {
        const char* name;
        int limit;
        int code;
        const char* command;
    };
    // The columns are the step's name, its limit in seconds, the code for its failure and a text
    // its script must contain. Writing the disc has by far the longest limit, as that script waits
    // for the burn to end.
    const QList<Expected> expected = {
        {"nsTellKilnarToActivate", 13, 6, ""},
        {"nsTellKilnarToMakeNewDataDisc", 30, 2, "make new Data disc"},
        {"nsTellKilnarToSetFileSystemType", 25, 2, "set file system type of current disc to Mac OS Extended"},
        {"nsTellKilnarToSetNameOfDisc", 25, 2, "set name of current disc to \"Backup \\\"Disc\\\" 2\""},
        {"nsTellKilnarToAddItems", 60, 2, "add to current disc items filelist"},
        {"nsTellKilnarToWriteDisc", 30000, 2, "write current disc without asynchronous completion"},
    };
    ASSERT_EQ(steps.size(), expected.size());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(steps[i].name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(steps[i].timeLimitSeconds, expected[i].limit);
        EXPECT_EQ(steps[i].failureCode, expected[i].code);
        // The first step opens the application through the runner and has no script, so the script
        // checks start at the second.
        if (i == 0) {
            EXPECT_TRUE(steps[i].script.isEmpty());
            continue;
        }
        EXPECT_TRUE(steps[i].script.contains(QString::fromLatin1(expected[i].command))) << steps[i].script.toStdString();
        // The limit stands in the script too, so the step's number and the script's timeout must
        // be changed together.
        EXPECT_TRUE(steps[i].script.contains(QStringLiteral("with timeout of %1 seconds").arg(expected[i].limit)));
        EXPECT_TRUE(steps[i].script.contains(QStringLiteral("tell application \"Kilnar Deluxe\"")));
    }
    EXPECT_TRUE(steps[4].script.contains(QStringLiteral("set filelist to {\"Macintosh HD:Users:a:b.tar\" as alias}")));

    // The application is opened with its argument as an argument, then the five scripts run, and
    // its window is closed because it was not running before.
    EXPECT_TRUE(runner.log.contains(QStringLiteral("open com.calvera.Kilnar -noassistant 13")));
    // Six scripts are five steps and the one that closes the window.
    ASSERT_EQ(runner.scripts.size(), 6);
    // Shifted by one because step 0 has no script: runner.scripts[0] belongs to steps[1].
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(runner.scripts[i], steps[i + 1].script);
    EXPECT_TRUE(runner.scripts[5].contains(QStringLiteral("close front window without saving")));
    EXPECT_TRUE(runner.scripts[5].contains(QStringLiteral("with timeout of 25 seconds")));
}

TEST(CKilnarTool, TheFirstFailingStepEndsTheBurnWithItsCode)
{
    struct Case {
        const char* name;
        bool opens;
        QString failingCommand; // empty: none
        KilnarScriptResult answer;
        bool result;
        int status;
        int scriptsRun; // steps' scripts, without the closing one
    };
    // A positive answer becomes the status itself: 9 gives 9, not the step's failure code 2.
    // Negative answers such as -43, texts and missing results all give -1. The script count
    // follows from the order of steps: naming is the third script, so its failure leaves 3 run and
    // the adding and writing scripts unsent.
    const QList<Case> cases = {
        {"all answer 0", true, QString(), KilnarScriptResult::integer(0), true, 0, 5},
        {"the application does not open", false, QString(), KilnarScriptResult::integer(0), false, 6, 0},
        {"new disc fails", true, QStringLiteral("make new Data disc"), KilnarScriptResult::integer(2), false, 2, 1},
        {"naming fails", true, QStringLiteral("set name of current disc"), KilnarScriptResult::integer(2), false, 2, 3},
        {"writing fails", true, QStringLiteral("write current disc"), KilnarScriptResult::integer(2), false, 2, 5},
        {"a text instead of a number", true, QStringLiteral("add to current disc"), text(), false, -1, 4},
        {"no result", true, QStringLiteral("set file system type"), KilnarScriptResult(), false, -1, 2},
        {"a negative answer", true, QStringLiteral("write current disc"), KilnarScriptResult::integer(-43), false, -1, 5},
        {"another positive answer", true, QStringLiteral("make new Data disc"), KilnarScriptResult::integer(9), false, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScriptRunner runner;
        runner.opens = c.opens;
        if (!c.failingCommand.isEmpty())
            runner.answers.append({c.failingCommand, c.answer});
        CKilnarTool tool(&runner, volumeOfStartupDisk);
        tool.setBackupDiskName("Backup Disc 2");
        EXPECT_EQ(tool.execute(), c.result);
        EXPECT_EQ(tool.getStatus(), c.status);
        // Started by the burn: its window is closed afterwards, whether it succeeded or not.
        ASSERT_EQ(runner.scripts.size(), c.scriptsRun + 1);
        EXPECT_TRUE(runner.scripts.last().contains(QStringLiteral("close front window without saving")));
    }
}

TEST(CKilnarTool, AnApplicationThatWasRunningStaysOpen)
{
    FakeScriptRunner runner;
    // Set before execute(), because what matters is whether the application was running when the
    // burn began.
    runner.running = true;
    CKilnarTool tool(&runner, volumeOfStartupDisk);
    EXPECT_TRUE(tool.isKilnarLaunched());
    ASSERT_TRUE(tool.execute());
    EXPECT_TRUE(tool.wasLaunched());
    for (const QString& script : runner.scripts)
        EXPECT_FALSE(script.contains(QStringLiteral("close front window")));

    runner.answers.append({QStringLiteral("write current disc"), KilnarScriptResult::integer(2)});
    // Emptied so that the loop below looks at the failed burn alone. The same tool is used again,
    // so the earlier success must not affect this result.
    runner.scripts.clear();
    EXPECT_FALSE(tool.execute());
    for (const QString& script : runner.scripts)
        EXPECT_FALSE(script.contains(QStringLiteral("close front window")));
}

TEST(CKilnarTool, ScriptAnswersAndExceptions)
{
    FakeScriptRunner runner;
    CKilnarTool tool(&runner, volumeOfStartupDisk);
    KilnarScriptResult exception;
    exception.kind = KilnarScriptResult::Kind::Exception;
    exception.exceptionName = QStringLiteral("NSInternalInconsistencyException");
    // Each script text picks one kind of answer. An integer comes back unchanged, while a text, an
    // exception and an empty result all become -1, so a caller of ASExecute() cannot tell these
    // three apart, nor from a real -1.
    runner.answers = {{QStringLiteral("number"), KilnarScriptResult::integer(17)},
                      {QStringLiteral("words"), text()},
                      {QStringLiteral("raise"), exception},
                      {QStringLiteral("nothing"), KilnarScriptResult()}};
    EXPECT_EQ(tool.ASExecute(QStringLiteral("number")), 17);
    EXPECT_EQ(tool.ASExecute(QStringLiteral("words")), -1);
    EXPECT_EQ(tool.ASExecute(QStringLiteral("raise")), -1);
    EXPECT_EQ(tool.ASExecute(QStringLiteral("nothing")), -1);

    // Not running, so the tool starts the executable inside the bundle by its full path.
    runner.running = false;
    EXPECT_TRUE(tool.launchKilnarTool());
    EXPECT_TRUE(runner.log.contains(QStringLiteral("launch /Applications/Kilnar Deluxe.app/Contents/MacOS/Kilnar Deluxe")));
    runner.running = true;
    // Cleared so that the earlier launch does not count. The log must then stay empty, which also
    // rules out a new path lookup while the application is running.
    runner.log.clear();
    EXPECT_TRUE(tool.launchKilnarTool());
    EXPECT_TRUE(runner.log.isEmpty()) << "a running application is not started again";
}
