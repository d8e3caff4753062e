// Starting, stopping and ending an analysis through the controller: what the card, the project's
// state, the pane and the tree's marks show after each kind of end, over a run that the test plays.
#include "AnalyzeTestSupport.h"

#include "IAnalyzeOutputParser.h"
#include "QVSharedCodes.h"

#include <gtest/gtest.h>

using analyzetest::AnalyzeFixture;

namespace {

// Notes what the controller asks for and starts no process. The test plays the rest: pass() stands
// for the output and passFinished() for the end. Stopping just counts the call, so an analysis
// goes on until the test reports its end.
struct FakeRun : IAnalyzeRunControl {
    bool running = false;
    bool child = false;
    ISynchron* project = nullptr;
    int terminated = 0;
    QList<ISynchron*> started;
    bool isRunning() const override { return running; }
    bool hasChildProcess() const override { return child; }
    ISynchron* runProject() const override { return project; }
    void terminateProcess() override { ++terminated; }
    void processProject(ISynchron* p) override
    {
        project = p;
        started << p;
        running = child = true;
    }
};

// Keeps every message and switch in the order of arrival, so that a test can compare the whole
// list or look at the last entry. An empty list means that the pane was never told anything of
// that kind.
struct FakePane : IAnalyzePane {
    QStringList infos;
    QList<bool> process;
    QList<bool> enabled;
    int redraws = 0;
    void sendAnalyzeInfo(const QString& text) override { infos << text; }
    void setSyncAnalyzeProcess(bool on) override { process << on; }
    void setSyncAnalyzeEnabled(bool on) override { enabled << on; }
    void setNoSendTextInfo(bool) override {}
    void analyzeStateChanged() override { ++redraws; }
};

class AnalyzeRunTest : public AnalyzeFixture {
protected:
    void SetUp() override
    {
        AnalyzeFixture::SetUp();
        // The tree has a folder, a file on both sides and, on the right alone, old. The one-way
        // test deletes old, and the two-way test copies it to the left.
        leftHas({"a/b.txt", "c.txt"});
        rightHas({"c.txt", "old"});
        controller->setRunControl(&run);
        controller->setPane(&pane);
        show();
    }
    // The lines of a pass go into the tree as the run would hand them over.
    void pass(qint64 number, const QList<QByteArray>& lines)
    {
        // Each pass gets a new parser for the tree the controller holds at that moment, so pass()
        // has to come after the analysis has started. The direction is read from the project here
        // and must have been set by then.
        IAnalyzeOutputParser parser;
        parser.setTarget(controller->treeRoot(), project->direction(), number, left, right);
        for (const QByteArray& line : lines)
            parser.parseLine(line);
    }
    // Cuts the flags down to the result marks. The side flags are there without any analysis and
    // would disturb the comparison.
    quint64 marksOf(const char* path, bool folder = false) { return at(QString::fromUtf8(path), folder)->flags() & AF_RESULT_MASK; }

    FakeRun run;
    FakePane pane;
};

TEST_F(AnalyzeRunTest, ACompletedOneWayAnalysisShowsItsMarks)
{
    EXPECT_TRUE(controller->analyzeCurrentSync());
    ASSERT_EQ(run.started.size(), 1);
    EXPECT_TRUE(project->card()->isFlag(taskAnalyze));
    // taskAnalyze is set at the same time, so isOnlyFlag compares within the state flags and not
    // across the whole card.
    EXPECT_TRUE(project->card()->isOnlyFlag(stateRunning));
    EXPECT_TRUE(project->isInState(kSyncOperationAnalyze));
    EXPECT_EQ(pane.infos, QStringList{"Analyze"});
    EXPECT_EQ(pane.process, QList<bool>{true});

    pass(0, {"a/", "a/b.txt", "deleting old"});
    // The second argument names the pass that follows. With -1 there is none, and the analysis is
    // over.
    controller->passFinished(wesClear, -1);
    EXPECT_EQ(pane.infos.last(), QStringLiteral("Analyze completed"));
    EXPECT_TRUE(controller->didShowArrowsAndColors());
    EXPECT_EQ(marksOf("a/b.txt"), AF_COPY_TO_RIGHT);
    EXPECT_EQ(marksOf("old"), AF_DELETE_RIGHT);
    EXPECT_TRUE(at("a", true)->isFlagOn(AF_FILES_NEED_PROCESS_LEFT));
    EXPECT_TRUE(project->isInState(kSyncOperationIdle));
    EXPECT_TRUE(project->card()->isOnlyFlag(stateEmpty));
    EXPECT_EQ(pane.process.last(), false);
    EXPECT_GE(pane.redraws, 1);
}

TEST_F(AnalyzeRunTest, ErrorsAndStopsShowNoMarks)
{
    // The status is a set of bits, so an error and a stop can come together, and then the error
    // decides the text. A stop by the user alone is no failure: neither the completed nor the
    // failed text may appear.
    const struct {
        const char* name;
        quint64 status;
        bool failedText;
    } ends[] = {
        {"an rsync error", wesErrors, true},
        {"a warning", wesWarnings, true},
        {"errors and a stop", wesErrors | wesTerminateByUser, true},
        {"the user's stop", wesTerminateByUser, false},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        // Texts of the round before would otherwise count for this one. Each round also relies on
        // the last one having left the project idle.
        pane.infos.clear();
        ASSERT_TRUE(controller->analyzeCurrentSync());
        // The marks are set before the bad end, so the checks for zero prove that the end takes
        // them away.
        pass(0, {"a/", "a/b.txt", "deleting old"});
        controller->passFinished(end.status, -1);
        EXPECT_FALSE(controller->didShowArrowsAndColors());
        EXPECT_EQ(marksOf("a/b.txt"), 0u);
        EXPECT_EQ(marksOf("old"), 0u);
        EXPECT_FALSE(pane.infos.contains(QStringLiteral("Analyze completed")));
        EXPECT_EQ(pane.infos.contains(QStringLiteral("Analyze failed")), end.failedText);
        EXPECT_TRUE(project->card()->isOnlyFlag(taskClear));
        EXPECT_TRUE(project->isInState(kSyncOperationIdle));
    }
}

TEST_F(AnalyzeRunTest, ATwoWayAnalysisEndsAfterItsSecondPass)
{
    project->setDirection(kSyncDirectionBoth);
    ASSERT_TRUE(controller->analyzeCurrentSync());
    pass(0, {"a/", "a/b.txt"});
    // A next pass is named, so a clean end of this one completes nothing: the task flag and the
    // project's state must stay as they were.
    controller->passFinished(wesClear, 1);
    EXPECT_FALSE(pane.infos.contains(QStringLiteral("Analyze completed")));
    EXPECT_TRUE(project->isInState(kSyncOperationAnalyze));
    EXPECT_TRUE(project->card()->isFlag(taskAnalyze));
    // A plain name in the second pass is a copy to the left. The marks of the first pass must
    // outlast it, as both are compared at the end.
    pass(1, {"old"});
    controller->passFinished(wesClear, -1);
    EXPECT_EQ(pane.infos.last(), QStringLiteral("Analyze completed"));
    EXPECT_EQ(marksOf("a/b.txt"), AF_COPY_TO_RIGHT);
    EXPECT_EQ(marksOf("old"), AF_COPY_TO_LEFT);
    EXPECT_TRUE(at("old")->isFlagOn(AF_RIGHT_EXISTS));
}

TEST_F(AnalyzeRunTest, StartsAndStops)
{
    // Another run of the project is under way: nothing changes.
    project->card()->set(stateRunning);
    // A running state with a task other than the analysis. The call must return false and neither
    // start nor stop anything.
    project->card()->set(TC_SYS_RSYNC);
    EXPECT_FALSE(controller->analyzeCurrentSync());
    EXPECT_TRUE(run.started.isEmpty());
    EXPECT_TRUE(pane.infos.isEmpty());

    project->card()->set(stateEmpty);
    project->card()->set(taskClear);
    ASSERT_TRUE(controller->analyzeCurrentSync());
    // The button again: the analysis stops; its end comes from the run.
    EXPECT_TRUE(controller->analyzeCurrentSync());
    EXPECT_EQ(run.terminated, 1);
    EXPECT_EQ(pane.infos.last(), QStringLiteral("Terminating..."));
    // The button stays off until the end arrives, so a stop cannot be asked for twice.
    EXPECT_EQ(pane.enabled, QList<bool>{false});

    // Folders that cannot be listed at the end: failed, the button enabled again.
    project->card()->remove(readyLoadContent);
    controller->passFinished(wesClear, -1);
    EXPECT_EQ(pane.infos.last(), QStringLiteral("Analyze failed"));
    EXPECT_EQ(pane.enabled.last(), true);
    EXPECT_TRUE(project->isInState(kSyncOperationIdle));
}

TEST_F(AnalyzeRunTest, WithoutARunTheAnalysisFails)
{
    controller->setRunControl(nullptr);
    // True even though nothing can run: the request was taken up. The failure is told by the text
    // and by the return to idle.
    ASSERT_TRUE(controller->analyzeCurrentSync());
    EXPECT_EQ(pane.infos.last(), QStringLiteral("Analyze failed"));
    EXPECT_FALSE(controller->didShowArrowsAndColors());
    EXPECT_TRUE(project->isInState(kSyncOperationIdle));
}

} // namespace
