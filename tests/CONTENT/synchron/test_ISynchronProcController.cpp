// The run controller of synchronisation projects: its argument vector, recorded rsync runs played
// back through it, the messages and results at the end, and the run-tool and task-runner branches.
#include "SynchronRunSupport.h"

#include "ISynchronRunPrompter.h"
#include "ITaskWrapperSYNC.h"

#include "MessageOptions.h"
#include "ProcessCardFlag.h"
#include "QVSharedCodes.h"

#include "TestSupport.h"

#include <QTimer>

#include <cstring>

#include <gtest/gtest.h>

using synchrontest::SynchronRunFixture;

namespace {

// The vector tests compare this path with the first argument and do not start it. Tests that run
// something replace it with the replay tool first.
const QString kTool = QStringLiteral("/usr/bin/rsync");

class SynchronProcControllerTest : public SynchronRunFixture {
protected:
    // The controller comes from the base fixture, so it exists only after that SetUp has run.
    void SetUp() override
    {
        SynchronRunFixture::SetUp();
        controller->setToolPath(kTool);
    }
    // The vector of the pass, without the tool's path.
    QStringList argsOfPass(qint32 pass)
    {
        // The project is attached just for building the vector and detached again below, so a test
        // can change its settings between two calls and start each one from a controller without a
        // project.
        controller->setSynchron(project);
        controller->setPass(pass);
        QStringList args = controller->prepareTaskArgs();
        controller->setSynchron(nullptr);
        // An empty vector means there is nothing to run for this pass. It has no tool path to take
        // off, and takeFirst on an empty list is not allowed.
        if (!args.isEmpty()) {
            EXPECT_EQ(args.takeFirst(), kTool);
        }
        return args;
    }
};

// ---------------------------------------------------------------------------------------------
// Argument vector

TEST_F(SynchronProcControllerTest, TheVectorHoldsTheOptionsAndBothFoldersInTheOrderOfThePass)
{
    const QString a = dir(QStringLiteral("A"));
    const QString b = dir(QStringLiteral("B"));
    useFolders(a, b);
    project->setExtendedAttrsProcessType(1);
    project->setExcludeAliases(true);
    const QString kPartial = QStringLiteral("/.mellorin-vessora.partial");
    const QString kPartialExclude = QStringLiteral("--exclude=/.mellorin-vessora.partial/");
    // The whole list is compared, so the order counts as well as the content. These options come
    // first in every row, and the rows add just what depends on direction, deletion and pass.
    const QStringList common{QStringLiteral("-t"), QStringLiteral("-x"),
                             QStringLiteral("-S"), QStringLiteral("-v"), QStringLiteral("-pgo"),
                             QStringLiteral("-r"), QStringLiteral("--no-inc-recursive"),
                             QStringLiteral("--ignore-errors")};
    // The source ends in a slash and the destination does not, which makes rsync copy the folder's
    // content instead of the folder itself. With both ways the temporary folder follows the
    // destination: below B in pass 0, below A in pass 1. Stored deletion adds its two options in
    // the one-way row but not in the last one.
    const struct {
        const char* name;
        qint32 direction;
        bool del;
        qint32 pass;
        QStringList tail;
    } cases[] = {
        {"first to second", kSyncDirectionFirstToSecond, true, 0,
         {QStringLiteral("--progress"), QStringLiteral("--stats"), QStringLiteral("--delete-before"),
          QStringLiteral("--delete-excluded"), a + QLatin1Char('/'), b}},
        {"second to first", kSyncDirectionSecondToFirst, false, 0,
         {QStringLiteral("--progress"), QStringLiteral("--stats"),
          b + QLatin1Char('/'), a}},
        // Both ways: modification dates count, nothing is deleted (whatever the stored options say);
        // the second pass copies back; rsync's temporary files stay in a folder of ours that
        // neither pass carries over.
        {"both, pass 0", kSyncDirectionBoth, false, 0,
         {QStringLiteral("-u"), QStringLiteral("--progress"), QStringLiteral("--stats"), kPartialExclude,
          QStringLiteral("--temp-dir=") + b + kPartial, a + QLatin1Char('/'), b}},
        {"both, pass 1, deletion stored", kSyncDirectionBoth, true, 1,
         {QStringLiteral("-u"), QStringLiteral("--progress"), QStringLiteral("--stats"), kPartialExclude,
          QStringLiteral("--temp-dir=") + a + kPartial, b + QLatin1Char('/'), a}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project->setDirection(c.direction);
        project->setOptionDelete(c.del);
        QStringList expected = common + c.tail;
        // Both ways without rights no pass puts its copies' groups back onto the other side.
        if (c.direction == kSyncDirectionBoth)
            expected[expected.indexOf(QStringLiteral("-pgo"))] = QStringLiteral("-p");
        EXPECT_EQ(argsOfPass(c.pass), expected);
    }
    // After the last pass there is no vector.
    EXPECT_TRUE(argsOfPass(-1).isEmpty());
}

TEST_F(SynchronProcControllerTest, ASourceEndingInASlashGetsNoSecondOneAndPatternsBecomeExcludes)
{
    const QString a = dir(QStringLiteral("A"));
    useFolders(a, dir(QStringLiteral("B")));
    // useFolders has set the plain path already. The location is replaced by one ending in a
    // slash, so that adding another for the source would give "A//".
    project->setFirstLocation(synchrontest::folderLocation(a + QLatin1Char('/')));
    project->setExcludeInvisible(true);
    project->setExcludeByPattern(true);
    // Both the bar and the line break separate patterns, and spaces around one are dropped: this
    // text yields "*.tmp", "cache" and "build". The option for invisible files puts ".*" in front
    // of them.
    project->setExcludePattern(QStringLiteral("*.tmp|cache\n  build"));
    const QStringList args = argsOfPass(0);
    ASSERT_GE(args.size(), 2);
    // The last two arguments are source and destination, so size minus 2 is the source. The size
    // check above keeps the index from going below zero.
    EXPECT_FALSE(args.at(args.size() - 2).endsWith(QLatin1String("//")));
    EXPECT_TRUE(args.at(args.size() - 2).endsWith(QLatin1Char('/')));
    const QStringList excludes = args.filter(QStringLiteral("--exclude"));
    EXPECT_EQ(excludes, (QStringList{QStringLiteral("--exclude=.*"), QStringLiteral("--exclude=*.tmp"),
                                     QStringLiteral("--exclude=cache"), QStringLiteral("--exclude=build")}));
}

// The clone pipeline has no system list of its own in the parameters: a clone of the running system
// leaves out what the run tool's list names, never copying /proc or /sys.
TEST_F(SynchronProcControllerTest, AClonePipelineOfTheRunningSystemLeavesOutItsSystemFolders)
{
    makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}},
               {{QStringLiteral("ParamProc.plist"),
                 QVariantMap{{QStringLiteral("clone_system_excludes"), QStringLiteral("/proc/*\n/sys/*\n")}}}});
    project->setSynchronType(kSyncTypeClone);
    // The run tool is used when this method is on the card, as the clone tests further down show.
    // Taking it off sends the clone through the rsync pipeline, which is the one that builds an
    // argument vector.
    project->card()->remove(TC_NOSYS_RSYNC);
    // The root folder as source is what makes this a clone of the running system and brings in the
    // system list.
    project->setFirstLocation(synchrontest::folderLocation(QStringLiteral("/")));
    project->setSecondLocation(synchrontest::folderLocation(dir(QStringLiteral("Target"))));
    const QStringList from = argsOfPass(0).filter(QStringLiteral("--exclude-from="));
    ASSERT_FALSE(from.isEmpty());
    // The option carries a file name, so its prefix is cut off and the file is read. It has to
    // exist still, although argsOfPass has already detached the project.
    const QByteArray text = testsupport::readFile(from.first().mid(int(std::strlen("--exclude-from="))));
    EXPECT_TRUE(text.contains("/proc/*\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("/sys/*\n")) << text.toStdString();
}

TEST_F(SynchronProcControllerTest, AnEmptyParameterTextGivesNoFile)
{
    makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("x")}},
               {{QStringLiteral("ParamProc.plist"),
                 QVariantMap{{QStringLiteral("empty"), QString()}, {QStringLiteral("list"), QStringLiteral("a\nb\n")}}}});
    // A key with empty text and a key that does not exist give the same answer, an empty path, so
    // a caller can leave out the option after one check.
    EXPECT_TRUE(ISynchronProcController::tempFileWithParamsForKeySuffix(QStringLiteral("empty"), QString()).isEmpty());
    EXPECT_TRUE(ISynchronProcController::tempFileWithParamsForKeySuffix(QStringLiteral("none"), QString()).isEmpty());
    const QString file
        = ISynchronProcController::tempFileWithParamsForKeySuffix(QStringLiteral("list"), QStringLiteral(".system.txt"));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.endsWith(QLatin1String(".system.txt")));
    EXPECT_EQ(testsupport::readFile(file), QByteArray("a\nb\n"));
    // Other users may neither read nor write the file: the mask picks out those two permissions
    // and the rest must be empty. Group permissions are not checked here.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    // The file outlives the call that made it, and removing it is left to the caller.
    QFile::remove(file);
}

// ---------------------------------------------------------------------------------------------
// Recorded runs played back through the controller

struct TranscriptCase {
    // Also becomes part of the test's name, after characters gtest does not accept there are
    // replaced.
    const char* name;
    const char* recording; // below the fixtures folder, without extension
    // In the rows below 0 goes with the success message, 3 with success with warnings and 1 with
    // failure.
    qint64 result;
    QStringList texts;     // routed, in this order (others may lie between)
};

class SynchronTranscripts : public SynchronProcControllerTest,
                            public ::testing::WithParamInterface<TranscriptCase> {};

TEST_P(SynchronTranscripts, ARecordedRunEndsWithItsResultAndMessages)
{
    const TranscriptCase& c = GetParam();
    // The variable tells the replay tool which recording to play. It has to stay set until the run
    // is over, so the guard lives to the end of the test body.
    ScopedEnv replay("MV_RSYNC_REPLAY", QFile::encodeName(testsupport::fixturePath(QString::fromLatin1(c.recording))));
    controller->setToolPath(QStringLiteral(MV_RSYNC_REPLAY_TOOL));
    useFolders(dir(QStringLiteral("A")), dir(QStringLiteral("B")));
    EXPECT_EQ(runProject(), c.result);
    // The pane must have received the result exactly once; a second report at the end of a run
    // would make this list longer.
    EXPECT_EQ(runPane.results, QList<qint64>{c.result});
    const QStringList texts = routedTexts();
    qsizetype at = 0;
    for (const QString& text : c.texts) {
        // The search starts at the position of the previous match, which enforces the order while
        // allowing other messages in between. If nothing is found the loop has to stop, because
        // indexOf takes a start of -1 as the last entry and would go on from there.
        at = texts.indexOf(text, at);
        EXPECT_GE(at, 0) << text.toStdString() << "\n" << texts.join(QLatin1Char('\n')).toStdString();
        if (at < 0)
            break;
    }
    // Whatever the result, the controller must let go of the project and leave it idle with its
    // indicator at 0, ready for another run. The failed mark is set for a failed run and not for
    // one that ended with warnings.
    EXPECT_TRUE(project->isInState(kSyncOperationIdle));
    EXPECT_EQ(controller->synchron(), nullptr);
    EXPECT_EQ(project->indicatorPosition(), 0);
    EXPECT_EQ(project->isLastProcessFailed(), c.result == ISynchronProcController::ResultFailed);
}

// The recordings cover an undisturbed run, deletions, single files that could not be copied and
// errors that end the run. The unreadable file shows that a line of rsync itself is passed on word
// for word, ahead of the closing message.
INSTANTIATE_TEST_SUITE_P(
    Rsync, SynchronTranscripts,
    ::testing::Values(
        TranscriptCase{"success", "synchron/rsync/success", 0,
                       {QStringLiteral("Copying files to Destination..."), QStringLiteral("Synchronization was successful.")}},
        TranscriptCase{"deletions", "synchron/rsync/deletions", 0,
                       {QStringLiteral("Deleting unnecessary files on Destination ..."),
                        QStringLiteral("Synchronization was successful.")}},
        TranscriptCase{"unreadable", "synchron/rsync/unreadable", 3,
                       {QStringLiteral("rsync: send_files failed to open \"/tmp/t/src/secret\": Permission denied (13)"),
                        QStringLiteral("Synchronization was successful with some warnings.")}},
        TranscriptCase{"mkstemp refused", "synchron/rsync/mkstemp_refused", 3,
                       {QStringLiteral("Synchronization was successful with some warnings.")}},
        TranscriptCase{"vanished", "rsync/vanished", 3,
                       {QStringLiteral("Some files vanished before they could be transferred."),
                        QStringLiteral("Synchronization was successful with some warnings.")}},
        TranscriptCase{"no space", "rsync/no_space", 1,
                       {QStringLiteral("Not enough space on Destination."), QStringLiteral("Synchronize failed.")}},
        TranscriptCase{"read-only", "rsync/read_only", 1,
                       {QStringLiteral("Some files could not be transferred."), QStringLiteral("Synchronize failed.")}},
        TranscriptCase{"exit status only", "rsync/mkdir_refused", 3,
                       {QStringLiteral("Synchronization was successful with some warnings.")}}),
    [](const ::testing::TestParamInfo<TranscriptCase>& info) {
        // Names of parameterised tests may hold letters, digits and underscores, so "no space"
        // becomes "no_space". Two names that differ just in other characters would collide. The
        // cast is needed because isalnum is undefined for negative char values.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(SynchronProcControllerTest, ATwoWayRunsProgressGoesToHalfThenToTheEnd)
{
    // Both passes replay this same recording, so each covers its own half of the progress with the
    // same output.
    ScopedEnv replay("MV_RSYNC_REPLAY", QFile::encodeName(testsupport::fixturePath(QStringLiteral("synchron/rsync/success"))));
    controller->setToolPath(QStringLiteral(MV_RSYNC_REPLAY_TOOL));
    useFolders(dir(QStringLiteral("A")), dir(QStringLiteral("B")));
    project->setDirection(kSyncDirectionBoth);
    // The start value lies outside the range of the indicator. If the second pass never started it
    // would stay at -1 and the check for 50 would fail.
    double atSecondPass = -1;
    QObject::connect(controller, &ISynchronProcController::passStarted, controller, [&](qint32 pass) {
        if (pass == 1)
            atSecondPass = project->indicatorPosition();
    });
    EXPECT_EQ(runProject(), ISynchronProcController::ResultSuccess);
    EXPECT_DOUBLE_EQ(atSecondPass, 50.0);
    ASSERT_FALSE(runPane.positions.isEmpty());
    EXPECT_EQ(runPane.positions.last(), 0.0);
    // It never moves back during the run, and reaches the end before it drops to 0.
    const QList<double> run = runPane.positions.mid(0, runPane.positions.lastIndexOf(100.0) + 1);
    // lastIndexOf gives -1 if 100 was never reported. The slice is then empty and the test stops
    // here, before last() is called on an empty list.
    ASSERT_FALSE(run.isEmpty());
    EXPECT_EQ(run.last(), 100.0);
    for (qsizetype i = 1; i < run.size(); ++i)
        EXPECT_GE(run.at(i), run.at(i - 1)) << i;
    // The half must have been shown in the pane too, and not just be stored in the project when
    // the second pass started.
    EXPECT_TRUE(run.contains(50.0));
}

TEST_F(SynchronProcControllerTest, AMissingFolderOfAScheduledRunAsksNobody)
{
    // Stands in for the folder window. It records each question and answers with the chosen folder
    // by changing the location it was given; an empty choice acts as a cancelled window.
    struct Prompter : ISynchronRunPrompter {
        QStringList prompts;
        QString choice;
        qint32 executeLocationParentWindow(ISynchron*, const ILocationPtr&) override { return 0; }
        bool executeFilerLocationPrompt(ISynchron*, const ILocationPtr& location, const QString& prompt) override
        {
            prompts << prompt;
            return !choice.isEmpty() && location->setupWithPath(choice);
        }
        bool showForClone(ISynchron*) override { return false; }
    } prompter;
    controller->setPrompter(&prompter);
    ScopedEnv replay("MV_RSYNC_REPLAY", QFile::encodeName(testsupport::fixturePath(QStringLiteral("synchron/rsync/success"))));
    controller->setToolPath(QStringLiteral(MV_RSYNC_REPLAY_TOOL));
    useFolders(dir(QStringLiteral("A")), dir(QStringLiteral("B")));
    // The folder is taken away after the project was set up, so the location is complete and just
    // its target is missing when the run starts.
    QDir(dir(QStringLiteral("B"))).removeRecursively();

    project->setProcessingBySchedule(true);
    EXPECT_EQ(runProject(), ISynchronProcController::ResultFailed);
    EXPECT_TRUE(prompter.prompts.isEmpty());
    EXPECT_TRUE(routedTexts().contains(QStringLiteral("Destination folder not found.")))
        << routedTexts().join(QLatin1Char('\n')).toStdString();
    // The list is searched for whole entries, so this text without a full stop is a different
    // message from the "Synchronize failed." that ends a replayed rsync run.
    EXPECT_TRUE(routedTexts().contains(QStringLiteral("Synchronize failed")));

    // Started by the user, the folder window asks, and the run goes on with the chosen folder.
    project->setProcessingBySchedule(false);
    prompter.choice = dir(QStringLiteral("C"));
    // The chosen folder has to exist before the run, or the destination would be missing once more
    // after the answer.
    QDir().mkpath(prompter.choice);
    EXPECT_EQ(runProject(), ISynchronProcController::ResultSuccess);
    EXPECT_EQ(prompter.prompts,
              QStringList{QStringLiteral("Destination folder not found. Please choose another destination folder.")});
    // The answer stays in the project: its second folder is now the chosen one, not just the
    // target of this single run.
    EXPECT_EQ(project->secondFolder(), prompter.choice);
}

TEST_F(SynchronProcControllerTest, BothFoldersTheSameStartNoTool)
{
    useFolders(dir(QStringLiteral("A")), dir(QStringLiteral("A")));
    EXPECT_EQ(runProject(), ISynchronProcController::ResultFailed);
    EXPECT_TRUE(routedTexts().contains(QStringLiteral("Folders was't selected correctly")));
    // No recorded arguments means that the refusal came before a vector was handed to a tool. The
    // replay variable is not needed for the same reason.
    EXPECT_TRUE(controller->lastArguments().isEmpty());
}

TEST_F(SynchronProcControllerTest, AFolderOnAVolumeThatIsNotMountedIsNeverWritten)
{
    // The table names a volume at "Gone", but only an empty folder of the system disk is there.
    const QString gone = dir(QStringLiteral("Gone"));
    // The entry gives the location a volume to belong to, while nothing is really mounted at that
    // path. A table lookup alone would accept the folder, so the refusal needs a check of the
    // actual mount.
    addVolume(QStringLiteral("Gone"), gone, QStringLiteral("GONE-UUID"));
    ScopedEnv replay("MV_RSYNC_REPLAY", QFile::encodeName(testsupport::fixturePath(QStringLiteral("synchron/rsync/success"))));
    controller->setToolPath(QStringLiteral(MV_RSYNC_REPLAY_TOOL));
    // Both directions write to the second side in pass 0, so both must stop with the message about
    // the destination before any tool starts.
    for (const qint32 direction : {kSyncDirectionFirstToSecond, kSyncDirectionBoth}) {
        SCOPED_TRACE(direction);
        // Routed messages pile up over several runs. Without clearing them, a text from the run
        // before could satisfy the check of this one.
        routed.clear();
        useFolders(dir(QStringLiteral("A")), gone + QStringLiteral("/right"));
        project->setDirection(direction);
        EXPECT_EQ(runProject(), ISynchronProcController::ResultFailed);
        EXPECT_TRUE(routedTexts().contains(QStringLiteral("Destination is unavailable. Input/Output error.")));
        EXPECT_TRUE(controller->lastArguments().isEmpty());
    }
    // Read the other way, the folder is refused as well: an empty source would empty the destination.
    routed.clear();
    project->setDirection(kSyncDirectionSecondToFirst);
    EXPECT_EQ(runProject(), ISynchronProcController::ResultFailed);
    EXPECT_TRUE(routedTexts().contains(QStringLiteral("The source \"%1/right\" is not available").arg(gone)))
        << routedTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(controller->lastArguments().isEmpty());
    EXPECT_TRUE(project->isLastProcessFailed());
}

TEST_F(SynchronProcControllerTest, TheUnavailableSideIsNamedInBothDirections)
{
    const struct {
        const char* name;
        qint32 direction;
        bool firstMissing;
        const char* text;
    } cases[] = {
        {"first to second, second gone", kSyncDirectionFirstToSecond, false,
         "Destination is unavailable. Input/Output error."},
        {"first to second, first gone", kSyncDirectionFirstToSecond, true, "Source is unavailable."},
        {"second to first, second gone", kSyncDirectionSecondToFirst, false, "Source is unavailable."},
        {"second to first, first gone", kSyncDirectionSecondToFirst, true,
         "Destination is unavailable. Input/Output error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString a = dir(QStringLiteral("A"));
        const QString b = dir(QStringLiteral("B"));
        // The folders are set up again for every row, because the row before has deleted one of
        // the two.
        useFolders(a, b);
        project->setDirection(c.direction);
        QDir(c.firstMissing ? a : b).removeRecursively();
        routed.clear();
        controller->setSynchron(project);
        controller->setPass(0);
        // No tool runs here. The parser is put by hand into the state after a failed mkdir, and
        // clearing it first keeps the row before from adding its own errors.
        controller->parser().clearStatus();
        controller->parser().addProcessErrorAccumulator(peaMKDIR);
        // The accumulated error is the same in all rows, so the text has to come from looking at
        // which folder is gone and which role it has in this direction. With A missing, direction
        // first to second names the source and the opposite direction the destination.
        controller->printErrorAccumulatorToLog();
        controller->setSynchron(nullptr);
        // The comparison covers the whole list: one message and no second one for the side that is
        // still there.
        EXPECT_EQ(routedTexts(), QStringList{QString::fromLatin1(c.text)});
        EXPECT_TRUE(controller->processStatus() & wesErrors);
    }
}

// ---------------------------------------------------------------------------------------------
// Runs of the run tool (a scripted stand-in)

struct FakeQVProc : IQVProcStarter {
    enum class End { Completed, StoppedByUser, Failed };
    // A test sets this before a run to choose how the next one ends.
    End end = End::Completed;
    int starts = 0;
    int userStops = 0;

    struct Run : IQVProcRun {
        FakeQVProc* owner;
        // The handle keeps a plain pointer to the fake and counts stops there, so the fake has to
        // outlive every handle it gives out.
        explicit Run(FakeQVProc* o) : owner(o) {}
        bool terminateByUser() override
        {
            ++owner->userStops;
            return true;
        }
        bool terminate() override { return true; }
    };

    std::unique_ptr<IQVProcRun> startProjectWithController(ISynchron* project, ISynchronProcController* controller) override
    {
        ++starts;
        // The controller prepares the project before the end can be reported, so the flags written
        // below are not lost to that preparation.
        controller->QVProcPrepareForProject(project);
        // The chosen end is copied at the start, so changing the member for a later run does not
        // alter one that is still waiting for its timer.
        const End how = end;
        // The tool reports its end later, on the main thread.
        QTimer::singleShot(0, controller, [project, controller, how] {
            IProcessCard* card = project->card();
            card->add(stateFinished);
            if (how == End::Completed)
                card->add(reasonCompleted);
            else if (how == End::StoppedByUser)
                card->set(reasonTerminatedByUser);
            else
                card->add(errorRuntime);
            // The card is filled first and the controller told afterwards, because the result is
            // read from the flags on the card.
            controller->ITProcessFinished(project);
        });
        return std::make_unique<Run>(this);
    }
};

TEST_F(SynchronProcControllerTest, ACloneWithAMethodRunsTheRunToolAndReportsHowItEnded)
{
    FakeQVProc tool;
    controller->setQVProcStarter(&tool);
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Copy"), kSyncTypeClone);
    ASSERT_NE(clone, nullptr);
    clone->setFirstLocation(synchrontest::folderLocation(dir(QStringLiteral("S"))));
    clone->setSecondLocation(synchrontest::folderLocation(dir(QStringLiteral("T"))));
    const struct {
        FakeQVProc::End end;
        qint64 result;
        const char* text;
    } cases[] = {
        {FakeQVProc::End::Completed, ISynchronProcController::ResultSuccess, "Cloning was successful"},
        // A stop is a stop: the result says so.
        {FakeQVProc::End::StoppedByUser, ISynchronProcController::ResultStopped, "Terminated by user"},
        {FakeQVProc::End::Failed, ISynchronProcController::ResultFailed, "Cloning failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        routed.clear();
        tool.end = c.end;
        // The method is put on the card before every run, since the fake writes its end flags to
        // this same card. It is what sends the clone to the run tool.
        clone->card()->set(TC_NOSYS_RSYNC);
        // The spy has to be connected before the run begins. A new one in each row makes first()
        // the result of this run and not of an earlier one.
        QSignalSpy finished(controller, &ISynchronProcController::runFinished);
        container->addSynchronToProcessingList(clone);
        container->processNext();
        // The end comes through a timer, so the event loop must turn. The assertion also protects
        // first() below, which needs at least one entry.
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(finished.first().first().toLongLong(), c.result);
        EXPECT_TRUE(routedTexts().contains(QString::fromLatin1(c.text))) << routedTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(clone->isInState(kSyncOperationIdle));
    }
    // One start for each of the three rows: no run was repeated after a stop or a failure.
    EXPECT_EQ(tool.starts, 3);
}

TEST_F(SynchronProcControllerTest, WithoutARunToolACloneWithAMethodFails)
{
    controller->setQVProcStarter(nullptr);
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Copy"), kSyncTypeClone);
    clone->setFirstLocation(synchrontest::folderLocation(dir(QStringLiteral("S"))));
    clone->setSecondLocation(synchrontest::folderLocation(dir(QStringLiteral("T"))));
    clone->card()->set(TC_NOSYS_RSYNC);
    QSignalSpy finished(controller, &ISynchronProcController::runFinished);
    container->addSynchronToProcessingList(clone);
    container->processNext();
    // The loop is not run here, so the signal must have been sent while processNext was still
    // working. With no tool to wait for, the failure is reported at once instead of leaving the
    // project waiting.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toLongLong(), ISynchronProcController::ResultFailed);
    EXPECT_TRUE(routedTexts().contains(QStringLiteral("Cloning failed")));
    EXPECT_TRUE(clone->isLastProcessFailed());
}

// ---------------------------------------------------------------------------------------------
// The task runner

struct RecordingTaskController : ITaskWrapperController {
    // Output and errors are collected apart, so the test can compare each stream with the file it
    // was played from.
    QByteArray out;
    QByteArray err;
    int started = 0;
    int finished = 0;
    void appendOutputFromTaskToolStdErrorGeneralTaskCode(const QByteArray& chunk, qint64 toolCode, bool stdError,
                                                         qint64 generalTaskCode) override
    {
        EXPECT_EQ(generalTaskCode, GTC_SYNHRONIZATION);
        // The runner is built with tool code 5. This code must arrive with error output, while
        // normal output comes with 0, so mixing up the two streams fails here even if the bytes
        // are right.
        EXPECT_EQ(toolCode, stdError ? 5 : 0);
        (stdError ? err : out) += chunk;
    }
    void processStarted() override { ++started; }
    void processFinished() override { ++finished; }
    quint64 processStatus() const override { return 0; }
    void setProcessStatus(quint64) override {}
};

TEST(ITaskWrapperSYNC, EveryByteReachesTheControllerAndTheEndIsToldOnce)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("run"));
    // Far more than one pipe read, with characters of two to four bytes.
    QByteArray out;
    // Each line has 25 bytes plus the digits of its number, together 114890 bytes. A chunk may end
    // inside a character, so a runner that decoded each chunk to text on its own would damage the
    // bytes compared below.
    for (int i = 0; i < 4000; ++i)
        out += "docs/caf\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x98\x80-" + QByteArray::number(i) + ".txt\n";
    ASSERT_TRUE(testsupport::writeFile(base + QStringLiteral(".out"), out));
    ASSERT_TRUE(testsupport::writeFile(base + QStringLiteral(".err"), "rsync: [sender] x\n"));
    ASSERT_TRUE(testsupport::writeFile(base + QStringLiteral(".status"), "23\n"));
    // The replay tool gets the path without an extension and finds the output, the errors and the
    // exit status in the files next to each other.
    ScopedEnv replay("MV_RSYNC_REPLAY", QFile::encodeName(base));

    RecordingTaskController controller;
    ITaskWrapperSYNC runner(&controller, {QStringLiteral(MV_RSYNC_REPLAY_TOOL)}, 5, GTC_SYNHRONIZATION);
    EXPECT_FALSE(runner.isStarted());
    ASSERT_TRUE(runner.startProcess());
    EXPECT_TRUE(runner.isStarted());
    EXPECT_EQ(controller.started, 1);
    // Before the end is handled the status reads 0, the same as for a successful tool, so it says
    // something just after processFinished. Later the same call gives the recorded 23.
    EXPECT_EQ(runner.terminationStatus(1), 0);
    // The data arrives through the event loop, which this macro keeps running. The comparisons
    // after it rely on the end being told after the last byte, as they do not wait any further.
    QTRY_COMPARE_WITH_TIMEOUT(controller.finished, 1, 10000);
    EXPECT_EQ(controller.out, out);
    EXPECT_EQ(controller.err, QByteArray("rsync: [sender] x\n"));
    EXPECT_EQ(runner.terminationStatus(1), 23);
    EXPECT_EQ(runner.terminationStatus(2), 0);
    // A stop after the end sends nothing to a tool that is gone and tells the end no second time.
    EXPECT_TRUE(runner.terminateProcess());
    EXPECT_EQ(controller.finished, 1);
}

TEST(ITaskWrapperSYNC, AToolThatWritesNothingEndsToo)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("run"));
    // There is a status file but neither output nor error file, so no data arrives that could hint
    // at the end. The runner has to notice it from the tool's exit and the closing of its streams.
    ASSERT_TRUE(testsupport::writeFile(base + QStringLiteral(".status"), "0\n"));
    ScopedEnv replay("MV_RSYNC_REPLAY", QFile::encodeName(base));
    RecordingTaskController controller;
    ITaskWrapperSYNC runner(&controller, {QStringLiteral(MV_RSYNC_REPLAY_TOOL)}, 5, GTC_SYNHRONIZATION);
    ASSERT_TRUE(runner.startProcess());
    QTRY_COMPARE_WITH_TIMEOUT(controller.finished, 1, 10000);
    EXPECT_TRUE(controller.out.isEmpty());
    // When the controller has been told of the end, the runner must no longer count as running.
    EXPECT_FALSE(runner.isRunning());
}

} // namespace
