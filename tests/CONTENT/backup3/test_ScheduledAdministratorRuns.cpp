// Scheduled runs of a project with administrator rights, through the list, the engine and the pane
// wired as main() does, with the program's own authoriser:
//  - A tick that comes while the password dialog waits for its answer (the dialog's own event loop
//    serves it) leaves the due project in the queue; the next tick after the answer starts it.
//  - A run that failed shows so in its row of the project list.
#include "PaneRunFixture.h"
#include "../General/AdminTestSupport.h"

#include "IBackup3ScheduleTimer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace backup3test;

namespace {

// A password dialog during which the schedule ticks; it answers as the script says.
class TickingPrompter : public admintest::FakePrompter {
public:
    std::function<void()> whileOpen;
    PasswordAnswer askForPassword(const PasswordRequest& request) override
    {
        if (whileOpen)
            whileOpen();
        return FakePrompter::askForPassword(request);
    }
};

class ScheduledAdministratorRuns : public PaneRunFixture {
protected:
    // Queued as the schedule check queues a due project.
    void queueAsTheSchedule(IBackup3* project)
    {
        list->addBackup3ToProcessingList(project);
        project->setProcessingBySchedule(true);
    }
};

} // namespace

TEST_F(ScheduledAdministratorRuns, ATickDuringThePasswordDialogLeavesTheRunQueuedUntilTheAnswer)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    project->setUseAdminPrivileges(true);
    const QString before = project->lastProcessFolder();

    testsupport::FakeSudo sudo(admintest::kGoodPassword);
    ASSERT_TRUE(sudo.isValid());
    admintest::FakeStore store;
    TickingPrompter prompter;
    IAuthorizer authorizer(&store, &prompter);
    authorizer.setRootTest([] { return false; });
    admintest::ScopedRights installed(&authorizer);

    IBackup3ScheduleTimer tick(list.get());
    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
    bool queuedWhileOpen = false;
    bool activeWhileOpen = true;
    prompter.whileOpen = [&] {
        // The project falls due while someone else's question waits for its answer.
        queueAsTheSchedule(project);
        tick.scheduleEvent();
        queuedWhileOpen = project->isInProcess() && project->currentOperation() == kB3OperationQueued;
        activeWhileOpen = engine->isProcessActive() || !finished.isEmpty();
    };
    prompter.answers.push_back(admintest::FakePrompter::ok(QString::fromUtf8(admintest::kGoodPassword)));
    EXPECT_TRUE(authorizer.authorizeWithUser(true));
    authorizer.release();
    EXPECT_EQ(prompter.requests.size(), 1);
    EXPECT_TRUE(queuedWhileOpen);
    EXPECT_FALSE(activeWhileOpen);
    EXPECT_TRUE(finished.isEmpty());

    // The answer is in: the next tick starts the run, which makes its version.
    EXPECT_EQ(waitForRun([&] { tick.scheduleEvent(); }), IBackup3Processor::ResultSuccess);
    EXPECT_NE(project->lastProcessFolder(), before);
    EXPECT_FALSE(project->isInProcess());
}

TEST_F(ScheduledAdministratorRuns, ARunThatFailedShowsSoInItsRow)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    const QString done = pane->rowData(0).status;
    EXPECT_NE(done, QStringLiteral("Last backup failed"));

    // The destination's volume is gone: the scheduled run fails at once.
    volumes.unmount(destFolder.path());
    IBackup3ScheduleTimer tick(list.get());
    queueAsTheSchedule(project);
    EXPECT_EQ(waitForRun([&] { tick.scheduleEvent(); }), IBackup3Processor::ResultFailed);
    EXPECT_TRUE(project->isLastProcessFailed());
    EXPECT_EQ(pane->rowData(0).status, QStringLiteral("Last backup failed"));

    // A good run clears it.
    volumes.mount(destFolder.path(), QLatin1String(kDestUuid));
    EXPECT_EQ(waitForRun([&] { pane->mainButtonClickedOn(); }), IBackup3Processor::ResultSuccess);
    EXPECT_NE(pane->rowData(0).status, QStringLiteral("Last backup failed"));
}
