// A project's run state, progress, status text and message filter.
#include "SynchronTestSupport.h"

#include "MessageOptions.h"
#include "ProcessCardFlag.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using synchrontest::SynchronFixture;

namespace {

// Drives one synchronisation project through run states, progress values, status messages and
// selection changes, and checks both what the project then says about itself and what reaches its
// surroundings. SetUp() makes the project and empties two shared records: pane.statusChanges,
// which takes the notices sent to the pane, and routed, which takes the log lines. The tests call
// a setter and compare those records, often by exact count and order, so a record has to be
// emptied right before the step it is meant to judge.
class SynchronRunStateTest : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        project = makeContainer().createNewSynchronType(QStringLiteral("Run"), kSyncTypeSynchron);
        pane.statusChanges.clear();
        routed.clear();
    }
    // Keeps the kind of each notice in order of arrival, repeats included, so comparing lists
    // checks number and order too.
    QList<qint32> changeKinds() const
    {
        QList<qint32> kinds;
        for (const auto& change : pane.statusChanges)
            kinds << change.second;
        return kinds;
    }
    ISynchron* project = nullptr;
};

TEST_F(SynchronRunStateTest, InStateChangesTellThePaneTwice)
{
    project->setInState(kSyncOperationQueued);
    EXPECT_EQ(project->storedButtonState(), kSyncButtonRunning);
    EXPECT_TRUE(project->isInProcess());
    EXPECT_EQ(changeKinds(), (QList<qint32>{kSyncChangeRunState, kSyncChangeButton}));
    EXPECT_EQ(pane.dockCalls, 1);

    pane.statusChanges.clear();
    // Setting the state it already has sends nothing; the record was emptied just above, so a
    // single repeated notice would fail the check.
    project->setInState(kSyncOperationQueued);
    EXPECT_TRUE(pane.statusChanges.isEmpty());

    project->setInState(kSyncOperationIdle);
    EXPECT_EQ(project->storedButtonState(), kSyncButtonReady);
    EXPECT_FALSE(project->isInProcess());
    EXPECT_EQ(changeKinds(), (QList<qint32>{kSyncChangeRunState, kSyncChangeButton}));

    // The card's running state counts too.
    project->card()->add(stateRunning);
    // The in-state is idle since the step above, so the true answer can come only from the card:
    // either source is enough.
    EXPECT_TRUE(project->isInProcess());
}

TEST_F(SynchronRunStateTest, TheMainButtonFollowsTheReadyFlagsOfTheCard)
{
    // The analysis sets the flags: no folders, not ready; a run, the stop; two usable folders, ready.
    EXPECT_EQ(project->mainButtonState(), kSyncButtonNotReady);
    // The flag is read after mainButtonState(), whose analysis writes it; asked the other way
    // round, the check would see the flags of an earlier analysis.
    EXPECT_FALSE(project->card()->isFlag(readyProcess));
    project->card()->add(stateRunning);
    EXPECT_EQ(project->mainButtonState(), kSyncButtonRunning);
    EXPECT_TRUE(project->card()->isFlag(readyStopProcess));
    project->card()->remove(stateRunning);
    QTemporaryDir folders;
    ASSERT_TRUE(folders.isValid());
    addVolume(QStringLiteral("A"), folders.path() + QStringLiteral("/A"), QStringLiteral("A-UUID"));
    addVolume(QStringLiteral("B"), folders.path() + QStringLiteral("/B"), QStringLiteral("B-UUID"));
    project->setFirstLocation(synchrontest::folderLocation(folders.path() + QStringLiteral("/A/left")));
    project->setSecondLocation(synchrontest::folderLocation(folders.path() + QStringLiteral("/B/right")));
    EXPECT_EQ(project->mainButtonState(), kSyncButtonReady);
    EXPECT_TRUE(project->card()->isFlag(readyProcess));
    EXPECT_EQ(project->lastStatusString(), QStringLiteral("Ready"));

    // Starts from 50 so that the 0 read below can come only from the switch to not ready.
    project->setIndicatorPosition(50);
    project->setMainButtonState(kSyncButtonNotReady);
    EXPECT_EQ(project->indicatorPosition(), 0);
}

TEST_F(SynchronRunStateTest, ProgressIsClampedAndTheShownProgressNeverGoesBack)
{
    // Each row sets "from" with the plain setter and "to" with the setter under test. Plain: 120
    // becomes 100 and -3 becomes 0. Show now: 40 then 30 stays 40, 40 then 0 restarts at 0, and 10
    // then 130 is kept as 130.
    const struct {
        const char* name;
        bool showNow;
        double from, to, expected;
    } cases[] = {
        {"clamped above", false, 0, 120, 100},     {"clamped below", false, 50, -3, 0},
        {"show now: back ignored", true, 40, 30, 40}, {"show now: to zero", true, 40, 0, 0},
        {"show now: from zero", true, 0, 30, 30},  {"show now: not clamped", true, 10, 130, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project->setIndicatorPosition(c.from);
        if (c.showNow)
            project->setIndicatorPositionShowNow(c.to, true);
        else
            project->setIndicatorPosition(c.to);
        EXPECT_EQ(project->indicatorPosition(), c.expected);
    }
    // Runs on what the last row left: at 130 the global value is -1, while an ordinary 42 is
    // passed on unchanged.
    EXPECT_EQ(project->indicatorPositionForGlobal(), -1.0);
    project->setIndicatorPosition(42);
    EXPECT_EQ(project->indicatorPositionForGlobal(), 42.0);
    // The selected project's indicator is redrawn with the position.
    ASSERT_FALSE(pane.indicators.isEmpty());
    EXPECT_EQ(pane.indicators.last().second, 42.0);

    // From another thread the position reaches the main thread.
    std::thread([this] { project->ITSetIndicatorPosition(77); }).join();
    // join() has ended the other thread, so its request is already waiting when the main thread
    // handles its events here.
    QCoreApplication::processEvents();
    EXPECT_EQ(project->indicatorPosition(), 77.0);
}

// The steps build on one another, since routed is not emptied between them: a message that is held
// back shows by the last routed text staying the same.
TEST_F(SynchronRunStateTest, MessageFilter)
{
    // Two equal status lines: the second reaches neither the status line nor the router.
    project->processMessageOptionsSender(QStringLiteral("Copying"), moTextObject | moStatus | moLogWindow, project);
    project->processMessageOptionsSender(QStringLiteral("Copying"), moTextObject | moStatus | moLogWindow, project);
    EXPECT_EQ(routedTexts(), QStringList{QStringLiteral("Copying")});
    EXPECT_EQ(project->lastStatusString(), QStringLiteral("Copying"));

    // rsync's progress lines go nowhere, whatever their options.
    project->processMessageOptionsSender(QStringLiteral("  1,234 100%  xfr#1, to-chk=3/10)"), kOptRunStatusLogNow,
                                         project);
    project->processMessageBytesOptionsSender("xfr#2, to-check=2/10)", kOptBytesRunStatusLogNow, project);
    EXPECT_EQ(routedTexts(), QStringList{QStringLiteral("Copying")});

    // Bytes reach the router as text; a full-log line does not touch the status.
    project->processMessageBytesOptionsSender("B\xc3\xa4r", kOptBytesRunFullLogNow, project);
    EXPECT_EQ(routedTexts().last(), QStringLiteral("Bär"));
    EXPECT_EQ(project->lastStatusString(), QStringLiteral("Copying"));

    // The status line of the selected project is redrawn when asked.
    const int redraws = pane.statusRedraws;
    project->processMessageOptionsSender(QStringLiteral("Now"), kOptStatusNow, project);
    EXPECT_EQ(pane.statusRedraws, redraws + 1);
    EXPECT_EQ(project->lastStateChange(), kSyncChangeProgress);

    // A finished run's tool notes, and an unexpected end without a task.
    project->card()->add(stateFinished);
    project->processMessageOptionsSender(QStringLiteral("Commandline Util: x"), kOptRunLogWindowNow, project);
    project->card()->remove(stateFinished);
    project->processMessageOptionsSender(QStringLiteral("Tool: The process terminated unexpectedly"),
                                         kOptRunLogWindowNow, project);
    // One check covers both messages above: the tool note sent while the finished flag was set,
    // and the unexpected end sent after it was removed.
    EXPECT_EQ(routedTexts().last(), QStringLiteral("Bär"));

    // An analysis run says nothing here.
    project->card()->add(taskAnalyze);
    project->processMessageOptionsSender(QStringLiteral("Analysing"), kOptRunStatusLogNow, project);
    EXPECT_EQ(routedTexts().last(), QStringLiteral("Bär"));
    EXPECT_EQ(project->lastStatusString(), QStringLiteral("Now"));
}

TEST_F(SynchronRunStateTest, StatusTextIsCutToItsLimitOnACharacterBoundary)
{
    project->setLastStatusString(QString(3000, QLatin1Char('a')));
    EXPECT_EQ(project->lastStatusString().toUtf8().size(), 2046);
    // 2045 bytes and a two-byte character: the character does not fit and goes whole.
    project->setLastStatusString(QString(2045, QLatin1Char('a')) + QStringLiteral("ää"));
    EXPECT_EQ(project->lastStatusString(), QString(2045, QLatin1Char('a')));
    project->setUTF8StatusString(QByteArray());
    EXPECT_TRUE(project->lastStatusString().isEmpty());
}

TEST_F(SynchronRunStateTest, StatusTextFromReaderThreadsWhileThePaneReadsIt)
{
    // Reader threads set the status while the main thread reads it: every text read is one that was
    // written whole.
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // t is copied because the loop changes it, while stop is shared by reference so that the
        // main thread can end the writers.
        readers.emplace_back([this, t, &stop] {
            // The digit changes with each round, so a thread's next text differs from its last one
            // and is not dropped as a repeat.
            for (int i = 0; i < 2000 && !stop; ++i)
                project->processMessageOptionsSender(QString(100 + t, QChar(u'a' + t)) + QString::number(i % 10),
                                                     moTextObject | moStatus, project);
        });
    }
    int seen = 0;
    for (int i = 0; i < 5000; ++i) {
        const QString text = project->lastStatusString();
        if (text.isEmpty())
            continue;
        ++seen;
        const QChar c = text.at(0);
        // The first letter tells the writer and thus the length: b comes from thread 1, so 101
        // letters and one digit make 102. The next check would find letters of another writer
        // mixed in.
        ASSERT_EQ(text.size(), 100 + (c.unicode() - u'a') + 1) << text.toStdString();
        ASSERT_EQ(text.left(text.size() - 1), QString(text.size() - 1, c));
    }
    stop = true;
    // The threads use stop and the project, so they are joined before the test leaves; destroying
    // a thread that is still joinable would end the program.
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_GE(seen, 0);
}

TEST_F(SynchronRunStateTest, SelectionTellsThePaneAndStopsAnAnalysisQuietly)
{
    ISynchronContainer& c = *container;
    // A new project becomes the selected one and takes the selection from the fixture's project,
    // which keeps index 0 while this one gets 1.
    ISynchron* other = c.createNewSynchronType(QStringLiteral("Other"), kSyncTypeSynchron);
    EXPECT_TRUE(other->isSelected());
    EXPECT_FALSE(project->isSelected());
    project->setInState(kSyncOperationAnalyze);
    pane.statusChanges.clear();
    ASSERT_TRUE(c.setCurrentSynchronByIndexType(0, kSyncTypeSynchron));
    EXPECT_TRUE(project->isSelected());
    EXPECT_TRUE(project->isCurrent());
    EXPECT_EQ(changeKinds(), QList<qint32>{kSyncChangeSelection});

    ASSERT_TRUE(c.setCurrentSynchronByIndexType(1, kSyncTypeSynchron));
    EXPECT_EQ(pane.stopAnalyzeCalls, 1);
    // The project left behind was under analysis: the pane is muted and then unmuted again, so it
    // does not stay silent afterwards.
    EXPECT_EQ(pane.muted, (QList<bool>{true, false}));

    // The clone kit shown: a synchronisation project is not current.
    ICommon::setCurrentFunctionKit(3);
    EXPECT_FALSE(other->isCurrent());
    EXPECT_FALSE(other->isSelected());
}

TEST_F(SynchronRunStateTest, StartLinesGoToTheFullLog)
{
    project->setProcessingBySchedule(true);
    project->printStartStatisticToLog();
    // Stops here on a wrong count, because at(2) on a shorter list would be out of range.
    ASSERT_EQ(routed.size(), 3);
    EXPECT_EQ(routed.at(0).text, QStringLiteral("Started by scheduler"));
    EXPECT_TRUE(routed.at(1).text.startsWith(QStringLiteral("First Volume Info: ")));
    EXPECT_TRUE(routed.at(2).text.startsWith(QStringLiteral("Second Volume Info: ")));
    for (const auto& line : routed)
        EXPECT_EQ(line.options, kOptRunFullLogNow);
    EXPECT_TRUE(project->processingCodeString().isEmpty());
    EXPECT_FALSE(project->processingCodeString().isNull());
}

} // namespace
