// A clone between two real loop-mounted ext4 volumes, through the pieces main() puts together: the
// shared table of mounted volumes and its location source, the lists read from their files, the run
// controller and the clone pane's core, with the table's notices relayed to the pane as the main
// window relays them. After a restart the lists are read before the table's first fill has ended;
// once it has, the pane shows the clone as it was before the quit, and the clone runs.
#include "SynchronRunSupport.h"

#include "../volumes/ProgramVolumeTable.h"

#include "ISynchronizeController.h"

#include "ScopedImages.h"

#include <gtest/gtest.h>

using synchrontest::SynchronFixture;

namespace {

class CloneAfterARestart : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        if (!testsupport::isRoot())
            GTEST_SKIP() << "clones run as root, between mounted volumes";
        resources = synchrontest::installRunTools(home());
        ASSERT_FALSE(resources.isEmpty());
        first = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("RestartSource"), QStringLiteral("src"));
        second = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("RestartTarget"), QStringLiteral("dst"));
        ASSERT_TRUE(first->isMounted()) << first->error().toStdString();
        ASSERT_TRUE(second->isMounted()) << second->error().toStdString();
        ASSERT_TRUE(testsupport::writeFile(first->mountPoint() + QStringLiteral("/data/a.txt"), "kept"));
    }
    void TearDown() override
    {
        quitProgram();
        first.reset();
        second.reset();
        SynchronFixture::TearDown();
    }

    // What a start sets up, in main()'s order: the table (filled now, or left to its fill on a worker
    // thread), both lists read from their files, the run controller and the clone pane's core.
    void startProgram(bool fillTable)
    {
        ASSERT_TRUE(table.install(fillTable));
        makeContainer();
        container->syncProc()->setToolPath(resources + QStringLiteral("rsync3"));
        container->initFirstSynchron();
        pane = std::make_unique<ISynchronizeController>(container.get());
        // The main window hands the table's notice to the clone kit, whose core it is.
        QObject::connect(table.get(), &IVolumeBase::volumeBaseUpdated, pane.get(),
                         &ISynchronizeController::volumeBaseUpdated);
    }
    // The program's state gone, as after a quit.
    void quitProgram()
    {
        pane.reset();
        container.reset();
        table.uninstall();
    }
    // The clone kit shown, as the main window's selector shows it.
    void openCloneKit()
    {
        ICommon::setCurrentFunctionKit(3);
        pane->eventProjectChanged(2);
    }
    ISynchron* clone() const { return container ? container->currentSynchronByType(kSyncTypeClone) : nullptr; }
    qint64 runClone()
    {
        QSignalSpy finished(container->syncProc(), &ISynchronProcController::runFinished);
        container->addSynchronToProcessingList(clone());
        container->processNext();
        if (finished.isEmpty() && !finished.wait(120000))
            return -1;
        return finished.first().first().toLongLong();
    }
    // What the pane shows of the clone: its status line, and whether it may start.
    void expectReady(const char* when)
    {
        SCOPED_TRACE(when);
        ASSERT_TRUE(clone());
        const QString status = pane->cloneStatus().text;
        EXPECT_FALSE(status.contains(QStringLiteral("required for source and destination"))) << status.toStdString();
        EXPECT_FALSE(status.contains(QStringLiteral("not accessible"))) << status.toStdString();
        EXPECT_EQ(clone()->card()->aiObjectForKey(QString::fromLatin1(ccnstAnalyzeCode)).toLongLong(), 13)
            << status.toStdString();
        EXPECT_TRUE(clone()->card()->isFlag(readyProcess)) << status.toStdString();
        EXPECT_TRUE(pane->isReadyCurrentSynchron());
    }

    QString resources;
    std::unique_ptr<testsupport::ScopedLoopImage> first;
    std::unique_ptr<testsupport::ScopedLoopImage> second;
    locationtest::ProgramVolumeTable table;
    std::unique_ptr<ISynchronizeController> pane;
};

} // namespace

TEST_F(CloneAfterARestart, TheCloneIsReadyOnceTheTableIsFilledAndRuns)
{
    startProgram(true);
    ISynchron* made = container->createNewSynchronType(QStringLiteral("Disk"), kSyncTypeClone);
    ASSERT_TRUE(made);
    made->setFirstLocation(locationAt(first->mountPoint()));
    made->setSecondLocation(locationAt(second->mountPoint()));
    openCloneKit();
    expectReady("before the quit");
    ASSERT_TRUE(container->save());
    quitProgram();

    // The kit shown before the fill has ended, and again after it: both show the clone as before.
    for (const bool shownDuringTheFill : {true, false}) {
        SCOPED_TRACE(shownDuringTheFill ? "the kit shown during the fill" : "the kit opened after the fill");
        startProgram(false);
        ASSERT_TRUE(clone());
        EXPECT_FALSE(clone()->secondLocation()->isActive());
        if (shownDuringTheFill)
            openCloneKit();
        QSignalSpy filled(table.get(), &IVolumeBase::filled);
        table->fillInBackground();
        ASSERT_TRUE(filled.wait(30000));
        if (!shownDuringTheFill)
            openCloneKit();
        expectReady("after the fill");
        if (!shownDuringTheFill) {
            EXPECT_EQ(runClone(), ISynchronProcController::ResultSuccess) << routedTexts().join('\n').toStdString();
            EXPECT_EQ(testsupport::readFile(second->mountPoint() + QStringLiteral("/data/a.txt")), QByteArray("kept"));
        }
        quitProgram();
    }
}
