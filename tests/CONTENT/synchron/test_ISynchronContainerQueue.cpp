// The run queue of synchronisation and clone projects and the triggers that fill it, without runs:
// what is queued, in which order, what a stop of a waiting project does, and the data for the
// launcher.
#include "SynchronRunSupport.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

using synchrontest::SynchronRunFixture;

namespace {

// The tests share the container and the project of the base fixture. None of them starts a run, so
// a queued project keeps waiting until a test stops it or ends.
class SynchronQueueTest : public SynchronRunFixture {
protected:
    // Makes a scheduled project whose next date lies 60 seconds before the platform clock's now,
    // so the next schedule check finds it due at once.
    ISynchron* due(qint32 type, const QString& name)
    {
        ISynchron* item = container->createNewSynchronType(name, type);
        item->setScheduled(true);
        item->setScheduleIntervalType(1);
        item->setNextProcessDate(platform::Clock::current().now().addSecs(-60));
        return item;
    }
};

TEST_F(SynchronQueueTest, AProjectIsQueuedOnceAndWaitsInItsState)
{
    container->addSynchronToProcessingList(project);
    // The second call is on purpose: the list must still hold the project once.
    container->addSynchronToProcessingList(project);
    EXPECT_EQ(container->processingList(), QList<ISynchron*>{project});
    EXPECT_TRUE(project->isInState(kSyncOperationQueued));
    EXPECT_EQ(project->lastStatusString(), QStringLiteral("Project is in queue"));
    EXPECT_TRUE(container->isProcessingProject(project));
    // A waiting project counts as being processed when asked about by itself, while the container
    // as a whole runs nothing yet.
    EXPECT_FALSE(container->isProcessing());

    // A stop of a waiting project takes it out of the queue.
    container->stopProcessProject(project);
    EXPECT_FALSE(container->isQueueNotEmpty());
    EXPECT_TRUE(project->isInState(kSyncOperationIdle));
    EXPECT_FALSE(container->isProcessingProject(project));
}

TEST_F(SynchronQueueTest, DueSynchronisationsAreQueuedBeforeDueClones)
{
    ISynchron* sync = due(kSyncTypeSynchron, QStringLiteral("Due sync"));
    ISynchron* clone = due(kSyncTypeClone, QStringLiteral("Due clone"));
    // Due only in an hour, so no check below may queue it.
    ISynchron* later = container->createNewSynchronType(QStringLiteral("Later"), kSyncTypeSynchron);
    later->setScheduled(true);
    later->setScheduleIntervalType(1);
    later->setNextProcessDate(platform::Clock::current().now().addSecs(3600));

    // One check queues one kind only. Both projects are due, yet the first call adds just the sync
    // and returns true for having queued something.
    EXPECT_TRUE(container->checkNeedSynchronizeOnSchedule());
    EXPECT_EQ(container->processingList(), QList<ISynchron*>{sync});
    EXPECT_TRUE(sync->isProcessingBySchedule());
    EXPECT_FALSE(sync->processingCodeString().isEmpty());
    // The clone comes on a later tick; the queued project is not queued again.
    EXPECT_TRUE(container->checkNeedSynchronizeOnSchedule());
    EXPECT_EQ(container->processingList(), (QList<ISynchron*>{sync, clone}));
    // Both due projects are in the queue by now and the third is an hour away, so there is nothing
    // to add.
    EXPECT_FALSE(container->checkNeedSynchronizeOnSchedule());
    EXPECT_TRUE(later->isInState(kSyncOperationIdle));
}

TEST_F(SynchronQueueTest, TheEarliestNextDateOfAKindIsTheLaunchersDate)
{
    EXPECT_FALSE(container->getFirstNextDateByType(kSyncTypeSynchron).isValid());
    const QDateTime now = platform::Clock::current().now();
    ISynchron* first = container->createNewSynchronType(QStringLiteral("One"), kSyncTypeSynchron);
    first->setScheduled(true);
    first->setNextProcessDate(now.addSecs(7200));
    ISynchron* second = container->createNewSynchronType(QStringLiteral("Two"), kSyncTypeSynchron);
    second->setScheduled(true);
    second->setNextProcessDate(now.addSecs(600));
    // The smallest date wins, not the first project created: 600 seconds beats 7200.
    EXPECT_EQ(container->getFirstNextDateByType(kSyncTypeSynchron), now.addSecs(600));
    // A scheduled project without a date gets one now.
    ISynchron* third = container->createNewSynchronType(QStringLiteral("Three"), kSyncTypeSynchron);
    third->setScheduled(true);
    third->setScheduleIntervalType(4);
    third->setScheduleTimeInterval(1);
    third->setNextProcessDate(QDateTime());
    // Asking is what fills in the empty date. The new date may be earlier than the second
    // project's 600 seconds but cannot raise the minimum, hence "at most".
    EXPECT_LE(container->getFirstNextDateByType(kSyncTypeSynchron), now.addSecs(600));
    EXPECT_TRUE(third->getNextProcessDate().isValid());
    EXPECT_FALSE(container->getFirstNextDateByType(kSyncTypeClone).isValid());
}

TEST_F(SynchronQueueTest, OnlyRemovableUsbVolumesOfOnMountProjectsGoToTheLauncher)
{
    addVolume(QStringLiteral("stick"), QStringLiteral("/media/stick"), QStringLiteral("STICK-UUID"),
              LocationVolumeItem::kKindUSB);
    addVolume(QStringLiteral("inner"), QStringLiteral("/media/inner"), QStringLiteral("INNER-UUID"));
    // A project counts when it starts on mount and is either not scheduled or failed last time.
    // The third row waits for its schedule and drops out; the fourth is scheduled too, but its
    // failure brings it back.
    const struct {
        const char* name;
        bool onMount, scheduled, failed;
        bool counts;
    } cases[] = {
        {"on mount", true, false, false, true},
        {"not on mount", false, false, false, false},
        {"scheduled", true, true, false, false},
        {"scheduled, last run failed", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first side sits on a volume added without the USB kind, so its UUID must stay out of
        // the list in every row.
        project->setFirstLocation(locationAt(QStringLiteral("/media/inner")));
        project->setSecondLocation(locationAt(QStringLiteral("/media/stick")));
        project->setProcessOnMount(c.onMount);
        project->setScheduled(c.scheduled);
        project->setLastProcessFailed(c.failed);
        EXPECT_EQ(container->getVolumeUUIDListForStartOnMountEvent(),
                  c.counts ? QStringList{QStringLiteral("STICK-UUID")} : QStringList());
    }
}

} // namespace
