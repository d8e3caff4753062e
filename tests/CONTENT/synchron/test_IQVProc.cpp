// The run-tool runner: a scripted stand-in for the tool says every tag, leaves out its pid or its
// completion, waits to be stopped or reports a full disk; and the real tool clones onto a real volume.
#include "SynchronTestSupport.h"

#include "IProcController.h"
#include "IQVProc.h"

#include "ScopedImages.h"

#include "platform/Process.h"
#include "platform/PropertyList.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>

using synchrontest::SynchronFixture;

namespace {

// The run controller's side of a run: what the runner calls.
class RecordingController : public IProcController {
public:
    // Counts calls only. The tests use the numbers to see that a run reports its end once, and
    // that a run which never started reports none.
    int finishedCalls = 0;
    int startInfoCalls = 0;
    void ITProcessFinished(QObject*) override { ++finishedCalls; }
    void QVProcStartInfoToLog(QObject*) override { ++startInfoCalls; }
};

// Runs the runner against shell scripts that speak the tool's line protocol: a two-letter tag,
// "::" and the text. Each test has its own temporary folder, its own copy of the program templates
// and two volumes that are plain folders.
class QVProcRunnerTest : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        // A fatal failure in `SetUp` makes GoogleTest skip the test body, so the tests may rely on
        // the folder and on the property lists copied below.
        ASSERT_TRUE(m_dir.isValid());
        // The real templates and parameters in the test's bundle.
        for (const char* name : {"TemplateProc.plist", "ParamProc.plist"}) {
            QVariantMap plist;
            // The lists are copied from the bundle into this test's home, so a test can remove or
            // change one without touching the bundle that the others read.
            ASSERT_TRUE(platform::PropertyList::readDictionary(
                testsupport::bundlePath() + QStringLiteral("/Contents/Resources/") + QLatin1String(name), &plist));
            ASSERT_TRUE(platform::PropertyList::writeFile(
                home() + QStringLiteral("/T.app/Contents/Resources/") + QLatin1String(name), plist));
        }
        addVolume(QStringLiteral("Left"), dir(QStringLiteral("Left")), QStringLiteral("LEFT-UUID"));
        addVolume(QStringLiteral("Right"), dir(QStringLiteral("Right")), QStringLiteral("RIGHT-UUID"));
    }
    // Creates the folder on first use and returns the same path afterwards, which is why
    // `makeSync` can ask again for "Left" and "Right" and get the folders registered as volumes in
    // `SetUp`.
    QString dir(const QString& name) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // A synchronisation project run as the user, analysing.
    void makeSync(ISynchron& project)
    {
        project.setFirstLocation(locationAt(dir(QStringLiteral("Left"))));
        project.setSecondLocation(locationAt(dir(QStringLiteral("Right"))));
        project.setUseAdminPrivileges(false);
        project.card()->add(TC_RSYNC_ANALYZE);
    }

    // A stand-in for the tool: a script that says the lines (and then does what follows).
    QString fakeTool(const QByteArray& lines, const QByteArray& after = QByteArray())
    {
        // One fixed path per test folder: a second call in the same test replaces the script of
        // the first.
        const QString path = m_dir.path() + QStringLiteral("/zi_duvi");
        QByteArray script = "#!/bin/sh\n";
        // The quoted 'LINES' delimiter stops the shell from expanding anything in the text, so the
        // lines come out byte for byte. The lines must end with a newline, or the closing
        // delimiter would be glued to the last one and the shell would not find it.
        if (!lines.isEmpty())
            script += "cat <<'LINES'\n" + lines + "LINES\n";
        // This part is ordinary shell code and is expanded, so values such as `$#`, `$1` or `$!`
        // have to be printed from here and not from the quoted lines.
        script += after;
        EXPECT_TRUE(testsupport::writeFile(path, script));
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }

    // Starts the runner on the tool and waits for the end of its output.
    bool runToEnd(IQVProc& runner, int timeoutMs = 30000)
    {
        // The spy is connected before the start and `wait` turns the event loop, in which the
        // output is handled. A false result means either that the start was refused or that the
        // end did not come within the timeout.
        QSignalSpy finished(&runner, &IQVProc::finished);
        if (!runner.start())
            return false;
        return finished.wait(timeoutMs);
    }

    // Compares whole entries, not parts of them: a routed text with anything before or after the
    // given words does not match.
    bool routedContains(const QString& text) const { return routedTexts().contains(text); }

    QTemporaryDir m_dir;
    RecordingController m_controller;
};

} // namespace

TEST_F(QVProcRunnerTest, EveryTagReachesTheProjectTheCardAndTheController)
{
    ISynchron project;
    makeSync(project);
    IQVProc runner(&project, &m_controller);
    // One line for each kind of tag, traced below: `pi::42.5` moves the indicator, the JSON after
    // `id::` gives the new device, `er::` and `wg::` set the runtime flags, and `db::` and the
    // unknown `zz::` show nothing. The second pid line and the text after `ic::end` are there to
    // be ignored.
    runner.setQVProcPath(fakeTool("zi_duvi_pid4242\n"
                                  "ii::command_line rsync -a /x /y\n"
                                  "wp::Analyzing phase\n"
                                  "pi::42.5\n"
                                  "st::statistics line\n"
                                  "wg::a warning line\n"
                                  "er::an error line\n"
                                  "id::{\"device\":\"sdz9\"}\n"
                                  "db::a debug line\n"
                                  "zz::an unknown tag\n"
                                  "ii::plain information\n"
                                  "zi_duvi_pid999\n"
                                  "ic::notend\n"
                                  "ic::end\n"
                                  "wp::after the end\n"));
    QSignalSpy done(&runner, &IQVProc::finished);
    ASSERT_TRUE(runner.start());
    // The path is taken while the run is going, because the same file is checked again after the
    // end, when it must be gone.
    const QString programFile = runner.programFilePath();
    EXPECT_TRUE(QFileInfo::exists(programFile));
    ASSERT_TRUE(done.wait(30000));

    EXPECT_EQ(runner.processID(), 4242) << "only the first line names the pid";
    EXPECT_EQ(runner.newDestDevice(), "sdz9");
    EXPECT_DOUBLE_EQ(project.indicatorPosition(), 42.5);
    const IProcessCard& card = *project.card();
    // An error line and a warning line mark the card, yet the run still counts as completed, since
    // `ic::end` arrived. Completion and errors are separate answers.
    EXPECT_TRUE(card.isFlag(stateFinished));
    EXPECT_TRUE(card.isFlag(reasonCompleted));
    EXPECT_FALSE(card.isFlag(reasonTerminatedByUnknownReason));
    EXPECT_TRUE(card.isFlag(errorRuntime));
    EXPECT_TRUE(card.isFlag(warningRuntime));
    // The task that the run was started with no longer stands on the card once it has finished.
    EXPECT_EQ(card.sector(ProcessCardSector::task), 0);
    EXPECT_EQ(m_controller.finishedCalls, 1);
    EXPECT_EQ(m_controller.startInfoCalls, 1);

    // The texts are expected without their tags, and `command_line` information is reworded to
    // "command line: " in front of the command.
    const QStringList texts = routedTexts();
    for (const char* shown : {"command line: rsync -a /x /y", "Analyzing phase", "statistics line", "an error line"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(shown))) << shown << "\n" << texts.join('\n').toStdString();
    for (const char* hidden : {"a debug line", "db::a debug line", "an unknown tag", "after the end",
                               "Commandline Util: The process terminated unexpectedly"})
        EXPECT_FALSE(texts.contains(QString::fromLatin1(hidden))) << hidden;
    EXPECT_FALSE(QFileInfo::exists(programFile)) << "the program file goes with the run";
}

// The tool says its last lines and ends at once, and a busy program reads them only after that end.
// Handling the end line turns the event loop (the destination's correction), where the tool's end is
// seen: the run is still judged by its lines, every time.
TEST_F(QVProcRunnerTest, AToolThatEndsRightAfterItsLastLinesIsJudgedByThem)
{
    // The `id::` line matters here: it is what makes the handling of the end line correct the
    // destination and so turn the event loop in the middle of reading.
    const QString tool = fakeTool("zi_duvi_pid7\nid::{\"device\":\"sdz9\"}\nst::last statistics\nic::end\n");
    constexpr int kRuns = 20;
    // The order of the tool's output and its end depends on timing, so a single good pass would
    // prove little. Project and runner are new in each pass, while the controller is shared and
    // must have counted 20 ends afterwards.
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        // Texts routed in an earlier pass would otherwise satisfy the search for "last statistics"
        // in this one.
        routed.clear();
        ISynchron project;
        makeSync(project);
        IQVProc runner(&project, &m_controller);
        runner.setQVProcPath(tool);
        QSignalSpy done(&runner, &IQVProc::finished);
        ASSERT_TRUE(runner.start());
        // Busy until the tool has ended: its output and its end both wait when the loop next turns.
        const std::shared_ptr<platform::Process> process = project.workingProcess().lock();
        // `workingProcess` hands out a weak reference. Locking it keeps the process object alive
        // while its pid is used below.
        ASSERT_TRUE(process);
        siginfo_t info = {};
        // `waitid` blocks without turning Qt's event loop, so nothing is read meanwhile. `WNOWAIT`
        // leaves the ended child waitable: without it this call would collect the exit status and
        // the runner could no longer get it.
        ASSERT_EQ(::waitid(P_PID, id_t(process->pid()), &info, WEXITED | WNOWAIT), 0);
        ASSERT_TRUE(done.wait(30000));

        const IProcessCard& card = *project.card();
        EXPECT_TRUE(card.isFlag(reasonCompleted));
        EXPECT_FALSE(card.isFlag(reasonTerminatedByUnknownReason));
        EXPECT_FALSE(card.isFlag(errorRuntime));
        EXPECT_TRUE(routedContains(QStringLiteral("last statistics")));
        EXPECT_FALSE(routedContains(QStringLiteral("Commandline Util: The process terminated unexpectedly")));
    }
    EXPECT_EQ(m_controller.finishedCalls, kRuns);
}

TEST_F(QVProcRunnerTest, TheProgramFileIsPrivateAndTheStartParametersFollowIt)
{
    ISynchron project;
    makeSync(project);
    IQVProc runner(&project, &m_controller);
    // The tool got the program (private to us) and the empty start parameters; an analysis hands
    // its work information to the analysis.
    runner.setQVProcPath(fakeTool("zi_duvi_pid3\n", "printf 'wi::args %s\\n' \"$#\"\n"
                                                     "printf 'wi::mode %s\\n' \"$(stat -c %a \"$1\")\"\n"
                                                     "printf 'ic::end\\n'\n"));
    QStringList work;
    // This flag goes with the handler set below. In the stop test, which has neither, a `wi::`
    // text arrives as the project's last status string.
    project.card()->add(taskAnalyze);
    runner.setWorkInfoHandler([&work](const QString& text) { work << text; });
    ASSERT_TRUE(runToEnd(runner));
    // "args 2" is the script's `$#`: the program file and the start parameters, the latter passed
    // even though they are empty. "mode 600" is what `stat` prints for the first argument, so only
    // its owner can read or write the program file.
    EXPECT_EQ(work, (QStringList{"args 2", "mode 600"}));
}

TEST_F(QVProcRunnerTest, AnOutputWithoutCompletionIsAnUnexpectedEnd)
{
    ISynchron project;
    makeSync(project);
    IQVProc runner(&project, &m_controller);
    // The script exits with status 0, so the verdict comes from the missing `ic::end` and not from
    // the exit code. The information line contains the word "completed" on purpose: such text must
    // not be taken for the completion.
    runner.setQVProcPath(fakeTool("zi_duvi_pid77\nwp::Working\nii::Copy Phase not completed\n"));
    ASSERT_TRUE(runToEnd(runner));
    const IProcessCard& card = *project.card();
    EXPECT_TRUE(card.isFlag(stateFinished));
    EXPECT_FALSE(card.isFlag(reasonCompleted));
    EXPECT_TRUE(card.isFlag(reasonTerminatedByUnknownReason));
    EXPECT_TRUE(card.isFlag(errorRuntime));
    EXPECT_TRUE(routedContains(QStringLiteral("Commandline Util: The process terminated unexpectedly 2")));
    EXPECT_EQ(m_controller.finishedCalls, 1);
}

TEST_F(QVProcRunnerTest, AStopEndsTheToolsWholeGroup)
{
    ISynchron project;
    makeSync(project);
    IQVProc runner(&project, &m_controller);
    // The worker stands for a long copy; the tool waits for it.
    runner.setQVProcPath(fakeTool("zi_duvi_pid1\nwp::Copying\n", "sleep 600 &\nprintf 'wi::worker %s\\n' \"$!\"\nwait\n"));
    // The script puts the worker in the background, prints its pid from `$!` and then waits. Tool
    // and worker are therefore two live processes when the stop comes.
    QSignalSpy done(&runner, &IQVProc::finished);
    ASSERT_TRUE(runner.start());
    // The stop may only follow once this status has arrived: it carries the worker's pid, and it
    // shows that the pid line before it has been read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return project.lastStatusString().startsWith(QLatin1String("worker ")); }, 30000));
    // `mid(7)` skips "worker " with its space, so "worker 5123" gives 5123. Text that is no number
    // gives 0, and the next check ends the test then, because `kill` with pid 0 would address the
    // test's own process group.
    const pid_t worker = pid_t(project.lastStatusString().mid(7).toLongLong());
    ASSERT_GT(worker, 0);
    // The runner reports the number the tool stated, here a made-up 1, and not the pid of the
    // shell that runs the script.
    EXPECT_EQ(runner.processID(), 1);

    // The stop returns while the tool is still being ended: at this moment the card only says that
    // the run is finishing. The reason is checked after `finished` has been signalled.
    EXPECT_TRUE(runner.terminateByUser());
    EXPECT_TRUE(project.card()->isOnlyFlag(phaseFinishing));
    ASSERT_TRUE(done.wait(30000));
    EXPECT_TRUE(project.card()->isFlag(reasonTerminatedByUser));
    EXPECT_TRUE(routedContains(QStringLiteral("Terminated by user")));
    EXPECT_FALSE(routedContains(QStringLiteral("Commandline Util: The process terminated unexpectedly")));
    // The worker went with the tool: it was in the group we stopped.
    QDeadlineTimer deadline(10000);
    // Signal 0 sends nothing and only asks whether the pid exists. An ended worker still counts as
    // existing until its new parent has collected it, so the test asks again every 20 ms for up to
    // 10 seconds before it judges.
    while (::kill(worker, 0) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_NE(::kill(worker, 0), 0);
}

TEST_F(QVProcRunnerTest, WithoutThePidLineAStopKillsNothing)
{
    ISynchron project;
    makeSync(project);
    IQVProc runner(&project, &m_controller);
    runner.setQVProcPath(fakeTool("wp::Copying\n", "sleep 600 &\nwait\n"));
    QSignalSpy done(&runner, &IQVProc::finished);
    ASSERT_TRUE(runner.start());
    // Waiting for "Copying" makes sure that the tool's first line has been read. The pid is then
    // known to be missing, not merely late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return project.lastStatusString() == QLatin1String("Copying"); }, 30000));
    // The refusal has to be visible to the caller: the result is false and the runner still says
    // that it is running, so the run is not taken for stopped.
    EXPECT_FALSE(runner.terminateByUser());
    EXPECT_TRUE(routedContains(QStringLiteral("Terminating...")) || project.lastStatusString() == "Terminating...");
    EXPECT_TRUE(runner.isRunning());
    // Still running: the project's own handle ends it.
    EXPECT_TRUE(project.killProcInSystem());
    // The end has to be seen before the test returns, because the runner and the project are
    // locals and the run still refers to both.
    ASSERT_TRUE(done.wait(30000));
}

TEST_F(QVProcRunnerTest, AFullDiskStopsTheToolAndMarksTheErrors)
{
    ISynchron project;
    makeSync(project);
    IQVProc runner(&project, &m_controller);
    runner.setQVProcPath(fakeTool("zi_duvi_pid5\n"
                                  "er::rsync: [receiver] write failed on \"/x\": No space left on device (28)\n"
                                  "er::a later line\n",
                                  "sleep 600 &\nwait\n"));
    // The script would sleep for 600 seconds and `runToEnd` waits for 30, so reaching the end here
    // already shows that the runner stopped the tool itself. The later line was written before the
    // sleep, yet it must not be shown.
    ASSERT_TRUE(runToEnd(runner));
    const IProcessCard& card = *project.card();
    EXPECT_TRUE(card.isFlag(reasonTerminatedByErrors));
    EXPECT_TRUE(card.isFlag(errorRuntime));
    EXPECT_TRUE(routedContains(QStringLiteral("Error: No space left on destination device")));
    EXPECT_FALSE(routedContains(QStringLiteral("a later line")));
}

// A name in the copy's list that reads like rsync's full-disk message is only a name.
TEST_F(QVProcRunnerTest, ANameLikeAFullDiskMessageIsOnlyAName)
{
    ISynchron project;
    makeSync(project);
    IQVProc runner(&project, &m_controller);
    // The text has the same pieces as the real message, "rsync:", "write failed" and "(28)", but
    // it comes as work information behind a folder name. The run must go on to `ic::end` and count
    // as completed without errors.
    runner.setQVProcPath(fakeTool("zi_duvi_pid5\n"
                                  "wi::docs/rsync: write failed on x: No space left on device (28)\n"
                                  "wi::a later line\n"
                                  "ic::end\n"));
    ASSERT_TRUE(runToEnd(runner));
    const IProcessCard& card = *project.card();
    EXPECT_FALSE(card.isFlag(reasonTerminatedByErrors));
    EXPECT_FALSE(card.isFlag(errorRuntime));
    EXPECT_TRUE(card.isFlag(reasonCompleted));
    EXPECT_FALSE(routedContains(QStringLiteral("Error: No space left on destination device")));
}

TEST_F(QVProcRunnerTest, ALineThatIsNotUtf8IsIgnored)
{
    ISynchron project;
    makeSync(project);
    IQVProc runner(&project, &m_controller);
    // The bytes ff and fe occur nowhere in valid UTF-8. The whole line is dropped together with
    // its `er::` tag, so no error is marked, and reading goes on with the next line, which
    // completes the run.
    runner.setQVProcPath(fakeTool("zi_duvi_pid5\ner::bad \xff\xfe bytes\nic::end\n"));
    ASSERT_TRUE(runToEnd(runner));
    EXPECT_FALSE(project.card()->isFlag(errorRuntime));
    EXPECT_TRUE(project.card()->isFlag(reasonCompleted));
}

TEST_F(QVProcRunnerTest, AMissingTemplateStartsNothing)
{
    // Removes this test's own copy from `SetUp`. The tool itself is in place, so the missing
    // template is the only reason for the start to fail.
    ASSERT_TRUE(QFile::remove(home() + QStringLiteral("/T.app/Contents/Resources/TemplateProc.plist")));
    ISynchron project;
    makeSync(project);
    IQVProc runner(&project, &m_controller);
    runner.setQVProcPath(fakeTool("ic::end\n"));
    // A refused start reports through its result and the log alone. The controller is not called,
    // so whoever starts a run must act on false and not wait for an end.
    EXPECT_FALSE(runner.start());
    EXPECT_TRUE(routedContains(QStringLiteral("Program template \"synchronize\" not found.")))
        << routedTexts().join('\n').toStdString();
    EXPECT_FALSE(runner.isRunning());
    EXPECT_EQ(m_controller.finishedCalls, 0);
}

TEST_F(QVProcRunnerTest, TheRealToolClonesOntoAMountedVolume)
{
    // Mounting loop images needs root, so for other users the test is skipped and not failed.
    if (!testsupport::isRoot())
        GTEST_SKIP() << "clones run as root, onto a mounted volume";
    // Both images are declared before the project and the runner, so they are destroyed after them
    // and the volumes last as long as anything that uses them.
    testsupport::ScopedLoopImage target(QStringLiteral("Runner Target"), QStringLiteral("Runner Target"));
    ASSERT_TRUE(target.isMounted()) << target.error().toStdString();
    addVolume(QStringLiteral("Target"), target.mountPoint(), QStringLiteral("TARGET-UUID"));
    // A clone reads a mounted volume, as it writes one.
    testsupport::ScopedLoopImage left(QStringLiteral("Runner Source"), QStringLiteral("Left"));
    ASSERT_TRUE(left.isMounted()) << left.error().toStdString();
    addVolume(QStringLiteral("Left"), left.mountPoint(), QStringLiteral("SOURCE-UUID"));
    const QString source = left.mountPoint();
    // Names that break careless handling: one that looks like an option, one with a space, one
    // with a newline, one that a shell would run as a command, and one in nested folders that must
    // be created.
    for (const char* name : {"-rf", "a b", "new\nline", "$(touch pwned)", "deep/x/y"})
        ASSERT_TRUE(testsupport::writeFile(source + QLatin1Char('/') + QString::fromUtf8(name), name));

    ISynchron project;
    project.setSynchronType(kSyncTypeClone);
    project.setFirstLocation(locationAt(source));
    project.setSecondLocation(locationAt(target.mountPoint()));
    project.card()->add(TC_NOSYS_RSYNC);
    IQVProc runner(&project, &m_controller);
    runner.setQVProcPath(testsupport::bundlePath() + QStringLiteral("/Contents/Resources/zi_duvi"));
    // Two minutes instead of the usual 30 seconds, since a real copy onto a real volume runs here.
    ASSERT_TRUE(runToEnd(runner, 120000));
    const IProcessCard& card = *project.card();
    EXPECT_TRUE(card.isFlag(reasonCompleted)) << routedTexts().join('\n').toStdString();
    EXPECT_FALSE(card.isFlag(errorRuntime)) << routedTexts().join('\n').toStdString();
    EXPECT_GT(runner.processID(), 0);
    EXPECT_DOUBLE_EQ(project.indicatorPosition(), 100);
    EXPECT_TRUE(QFileInfo::exists(target.mountPoint() + QStringLiteral("/lost+found")))
        << "the system excludes keep what the volume needs";
    QByteArray out;
    // A dry run used as a comparison: `-n` changes nothing, `-i` prints a line for each difference
    // and `--delete` also lists what exists only on the target. The slash after each path compares
    // the contents of the two volumes. `lost+found` is left out because the file system makes its
    // own on each volume.
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("rsync"),
                                     {QStringLiteral("-ani"), QStringLiteral("--delete"),
                                      QStringLiteral("--exclude=/lost+found"), source + QLatin1Char('/'),
                                      target.mountPoint() + QLatin1Char('/')},
                                     &out));
    // No output means that rsync found nothing to copy, update or delete, so the clone matches its
    // source.
    EXPECT_EQ(out, QByteArray());
}
