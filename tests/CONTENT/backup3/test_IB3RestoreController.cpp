// A backup made from the pane's core with the real rsync, then restores chosen in the restore
// sheet's core: a selection of a version into a chosen folder, and a restore from a project backup
// folder picked on disk (another project's backup), which asks first and runs without
// administrator rights.
#include "Backup3TestSupport.h"
#include "FakeBackup3PaneView.h"
#include "FakeBackup3Volumes.h"

#include "IB3RestoreController.h"
#include "IBackup3Controller.h"
#include "IBackup3Processor.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "QVLog.h"
#include "VolumeBaseLocationSource.h"

#include "platform/Clock.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace backup3test;

namespace {

constexpr const char* kDestUuid = "0A1B2C3D-0000-4000-8000-DE57DE57DE58";

QStringList filesBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(folder.size());
    found.sort();
    return found;
}

class PaneBackupAndRestore : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
        if (rsync.isEmpty())
            GTEST_SKIP() << "no rsync";
        ASSERT_TRUE(sourceRoot.isValid() && destFolder.isValid());
        src = sourceRoot.filePath(QStringLiteral("data"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/keep.txt"), "keep"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/skip.txt"), "skip"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/sub/deep/leaf.txt"), "deep leaf"));
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(writeTestFile(src + QStringLiteral("/many/f%1.txt").arg(i), QByteArray(4096, 'm')));
        clock.set(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));

        // Sources answer from the system's table of mounts; the destination folder is a volume of
        // its own in the fake table.
        liveVolumes = std::make_unique<IVolumeBase>(std::make_unique<LinuxVolumeSource>());
        ASSERT_TRUE(liveVolumes->fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(*liveVolumes));
        volumes.onRefresh = [this] { liveVolumes->fill(); };
        volumes.mount(destFolder.path(), QLatin1String(kDestUuid));

        list = std::make_unique<IBackup3Container>();
        engine = std::make_unique<IBackup3Processor>();
        engine->setToolPath(rsync);
        engine->setControlInterval(100);
        engine->setContainer(list.get());
        engine->setVolumeTable(&volumes);
        engine->setDestinationCheck(&volumes);
        list->setRunEngine(engine.get());
        pane = std::make_unique<IBackup3Controller>(list.get());
        pane->setView(&view);
        engine->setPrompter(pane.get());
        QVSetMessageRouter([](const QString&, qint64, QObject*) {});
    }
    void TearDown() override
    {
        QVSetMessageRouter(nullptr);
        pane.reset();
        engine.reset();
        list.reset();
        ILocationVolumeSource::setShared(nullptr);
        liveVolumes.reset();
        Backup3Fixture::TearDown();
    }

    // Runs what the queue starts until the engine reports its end; -1 when nothing ended in time.
    qint64 waitForRun(const std::function<void()>& start)
    {
        QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
        start();
        if (finished.isEmpty() && !finished.wait(60000))
            return -1;
        return finished.first().first().toLongLong();
    }

    IQV3FileSystemItem* childNamed(IB3RestoreController& sheet, IQV3FileSystemItem* parent, const QString& name)
    {
        const qsizetype count = sheet.numberOfChildrenOfItem(parent);
        for (qsizetype i = 0; i < count; ++i)
            if (IQV3FileSystemItem* child = sheet.childOfItem(i, parent); child->pathValue() == name)
                return child;
        ADD_FAILURE() << name.toStdString();
        return nullptr;
    }

    // A project made and backed up through the pane, with skip.txt unchecked in the source tree.
    IBackup3* backUpFromThePane()
    {
        pane->actAddProject();
        IBackup3* project = list->currentBackup3();
        EXPECT_TRUE(project);
        if (!project)
            return nullptr;
        project->setUseAdminPrivileges(false);
        pane->addFilesToContent({src});
        pane->reloadFileList();
        IQV3FileSystemItem* top = pane->childOfItem(0, nullptr);
        for (qsizetype i = 0; i < pane->numberOfChildrenOfItem(top); ++i)
            if (IQV3FileSystemItem* child = pane->childOfItem(i, top); child->pathValue() == QLatin1String("skip.txt"))
                pane->setIncluded(child, false);
        ILocationPtr dest = ILocation::create();
        dest->setMountPoint(destFolder.path());
        dest->setDisplayName(QStringLiteral("MVDEST"));
        dest->setVolumeUUID(QLatin1String(kDestUuid));
        dest->setActive(true);
        project->setDestLocation(dest);
        pane->eventProjectChanged();
        EXPECT_EQ(pane->indicatorState(), kB3ButtonReady);
        view.indicators.clear();
        const qint64 result = waitForRun([&] { pane->mainButtonClickedOn(); });
        EXPECT_EQ(result, IBackup3Processor::ResultSuccess);
        // The fake volume exists for the run's check only; locations ask the system's table.
        if (project->destLocation())
            project->destLocation()->setActive(true);
        return project;
    }

    platform::ManualClock clock;
    platform::ScopedClock scopedClock{&clock};
    FakeBackup3Volumes volumes;
    std::unique_ptr<IVolumeBase> liveVolumes;
    QTemporaryDir sourceRoot;
    QTemporaryDir destFolder;
    QString src;
    FakeBackup3PaneView view;
    std::unique_ptr<IBackup3Container> list;
    std::unique_ptr<IBackup3Processor> engine;
    std::unique_ptr<IBackup3Controller> pane;
};

TEST_F(PaneBackupAndRestore, ABackupFromThePaneThenARestoreOfASelectionGivesBackTheFiles)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    // The run showed in the pane: the indicator ran, and the result reached the status line.
    bool running = false;
    for (const auto& indicator : view.indicators)
        running = running || indicator.state == kB3ButtonRunning;
    EXPECT_TRUE(running);
    EXPECT_EQ(pane->statusLine(), QStringLiteral("Backup was successful"));
    EXPECT_TRUE(pane->buttons().projectRestore);

    // The restore sheet lists the version and browses it through the info file. The system's table
    // does not know the test's destination volume: the sheet says so, and the user points at the
    // folder that holds the project backup folder.
    view.alertAnswers << 1;
    view.pathAnswers << QStringList{destFolder.path()};
    pane->actRestoreProject();
    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.isSheetVisible());
    EXPECT_EQ(view.restoreSheetsOpened, 1);
    EXPECT_EQ(project->currentOperation(), kB3OperationRestore);
    ASSERT_EQ(sheet.versionItems().size(), 1);
    EXPECT_TRUE(sheet.versionItems().first().enabled);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Project Restore: Untitled"));
    ASSERT_EQ(sheet.topLevelItems().size(), 1);
    IQV3FileSystemItem* data = sheet.topLevelItems().first();
    EXPECT_EQ(data->name(), QStringLiteral("data"));
    EXPECT_TRUE(sheet.isRestoreAllEnabled());
    EXPECT_FALSE(sheet.isRestoreSelectedEnabled());
    // What was unchecked was not backed up.
    for (IQV3FileSystemItem* child : [&] {
             sheet.numberOfChildrenOfItem(data);
             return data->childrenArray();
         }())
        EXPECT_NE(child->pathValue(), QStringLiteral("skip.txt"));

    IQV3FileSystemItem* keep = childNamed(sheet, data, QStringLiteral("keep.txt"));
    IQV3FileSystemItem* deep = childNamed(sheet, childNamed(sheet, data, QStringLiteral("sub")), QStringLiteral("deep"));
    ASSERT_TRUE(keep && deep);
    sheet.setSelectedItems({keep, deep});
    EXPECT_TRUE(sheet.isRestoreSelectedEnabled());

    QTemporaryDir target;
    sheet.setRestoreTarget(IB3RestoreController::kTargetFolder);
    view.pathAnswers << QStringList{target.path()};
    const qint64 result = waitForRun([&] { sheet.restoreButton(IB3RestoreController::kButtonSelection); });
    EXPECT_EQ(result, IBackup3Processor::ResultSuccess);
    EXPECT_FALSE(sheet.isSheetVisible());
    // Two items under the same top-level folder keep their wrapper folder above it, so that items of
    // sources with equal names never mix.
    const QString wrapper = QLatin1Char('/') + IBackup3::topLevelItemWrapperLocation(*project->srcLocations().first());
    EXPECT_EQ(filesBelow(target.path()), (QStringList{wrapper + QStringLiteral("/data/keep.txt"),
                                                      wrapper + QStringLiteral("/data/sub/deep/leaf.txt")}));
    EXPECT_EQ(readTestFile(target.path() + wrapper + QStringLiteral("/data/sub/deep/leaf.txt")), QByteArray("deep leaf"));
    EXPECT_EQ(sheet.getRestoreTargetFolder(), target.path());
    EXPECT_EQ(project->currentOperation(), kB3OperationIdle);
}

TEST_F(PaneBackupAndRestore, CancellingTheSheetLeavesTheProjectIdle)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    view.alertAnswers << 1;
    view.pathAnswers << QStringList{destFolder.path()};
    pane->actRestoreProject();
    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.isSheetVisible()) << view.alertTexts.join(QLatin1Char('|')).toStdString();
    sheet.restoreButton(IB3RestoreController::kButtonCancel);
    EXPECT_FALSE(sheet.isSheetVisible());
    EXPECT_FALSE(project->isInProcess());
    EXPECT_EQ(project->lastStatusString(), QStringLiteral("Terminated by user"));
}

TEST_F(PaneBackupAndRestore, ARestoreFromAnotherProjectsBackupAsksFirstAndRunsWithoutAdministratorRights)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    const QString projectFolder = destFolder.path() + QLatin1Char('/') + project->storedProjectBackupFolder();
    ASSERT_TRUE(QFileInfo(projectFolder + QStringLiteral("/qv3info.plist")).isFile());

    // Picked on disk, as the external-restore panel gives it.
    view.pathAnswers << QStringList{projectFolder};
    pane->actRestoreExternal();
    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.isSheetVisible());
    EXPECT_EQ(sheet.externalRestoreProjectName(), QStringLiteral("Untitled"));
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Restore from External Backup: Untitled"));
    // A folder name without the project UUID gives the default name.
    sheet.setExternalRestoreProjectName(QString());
    EXPECT_EQ(sheet.externalRestoreProjectName(), QStringLiteral("Temporary project"));
    // A chosen folder is the default target.
    EXPECT_EQ(sheet.restoreTarget(), IB3RestoreController::kTargetFolder);

    // Not confirmed: nothing is made or queued.
    QTemporaryDir target;
    view.pathAnswers << QStringList{target.path()};
    sheet.restoreButton(IB3RestoreController::kButtonEverything);
    EXPECT_FALSE(sheet.backup());
    EXPECT_TRUE(sheet.isSheetVisible());
    ASSERT_FALSE(view.alertTexts.isEmpty());
    EXPECT_TRUE(view.alertTexts.last().contains(target.path())) << view.alertTexts.last().toStdString();

    // Confirmed: the temporary project restores everything into the folder, not as administrator.
    view.pathAnswers << QStringList{target.path()};
    view.alertAnswers << 1;
    const qint64 result = waitForRun([&] { sheet.restoreButton(IB3RestoreController::kButtonEverything); });
    ASSERT_TRUE(sheet.backup());
    EXPECT_FALSE(sheet.backup()->isUseAdminPrivilegesForPass(-1));
    EXPECT_TRUE(sheet.backup()->isExternalRestoreFlag());
    EXPECT_EQ(result, IBackup3Processor::ResultSuccess);
    EXPECT_TRUE(filesBelow(target.path()).contains(QStringLiteral("/data/keep.txt")));
    EXPECT_EQ(readTestFile(target.path() + QStringLiteral("/data/keep.txt")), QByteArray("keep"));

    // The external-restore window followed the run to its end.
    const IBackup3Controller::ERWState& window = pane->externalRestoreWindow();
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.okLabel, QStringLiteral("Close"));
    EXPECT_TRUE(window.buttonsShown);
    EXPECT_EQ(window.resultPath, target.path());
    pane->actERWShowInFinderButton();
    EXPECT_EQ(view.revealed, QStringList{target.path()});
    EXPECT_FALSE(pane->externalRestoreWindow().visible);
}

TEST_F(PaneBackupAndRestore, AVersionWhoseFolderIsGoneShowsDisabled)
{
    IBackup3* project = backUpFromThePane();
    ASSERT_TRUE(project);
    clock.advanceSecs(3600);
    ASSERT_EQ(waitForRun([&] { pane->mainButtonClickedOn(); }), IBackup3Processor::ResultSuccess);
    const QString projectFolder = destFolder.path() + QLatin1Char('/') + project->storedProjectBackupFolder();
    const QString newest = project->lastProcessFolder();
    ASSERT_TRUE(QDir(projectFolder + QLatin1Char('/') + newest).removeRecursively());

    IB3RestoreController& sheet = *pane->restoreController();
    ASSERT_TRUE(sheet.fillBackupArchives(projectFolder));
    ASSERT_EQ(sheet.versionItems().size(), 2);
    EXPECT_FALSE(sheet.versionItems().at(0).enabled); // newest first
    EXPECT_TRUE(sheet.versionItems().at(1).enabled);
    EXPECT_EQ(sheet.selectedVersion(), 1);
    EXPECT_NE(sheet.archiveFolder(), newest);
}

} // namespace
