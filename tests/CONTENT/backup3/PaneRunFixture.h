#pragma once
// A pane's core with the real run engine (rsync) over a source folder and a destination folder that
// stands for a mounted volume: a project made, set up and backed up through the pane, as a user does,
// for the tests of the restore sheet and its window.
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

namespace backup3test {

inline constexpr const char* kDestUuid = "0A1B2C3D-0000-4000-8000-DE57DE57DE58";

// Every file below the folder, as paths relative to it, sorted.
inline QStringList filesBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(folder.size());
    found.sort();
    return found;
}

// Runs what start begins until the engine reports its end: the run's result, -1 when nothing ended in time.
inline qint64 waitForRunOf(IBackup3Processor& engine, const std::function<void()>& start)
{
    QSignalSpy finished(&engine, &IBackup3Processor::runFinished);
    start();
    if (finished.isEmpty() && !finished.wait(60000))
        return -1;
    return finished.first().first().toLongLong();
}

// The list, its run engine with rsync and the pane over a view, wired as main() does; configure sets
// the engine's own checks before the list is given it.
inline void wireListEngineAndPane(std::unique_ptr<IBackup3Container>& list, std::unique_ptr<IBackup3Processor>& engine,
                                  std::unique_ptr<IBackup3Controller>& pane, FakeBackup3PaneView& view,
                                  const QString& rsync, const std::function<void(IBackup3Processor&)>& configure = {})
{
    list = std::make_unique<IBackup3Container>();
    engine = std::make_unique<IBackup3Processor>();
    engine->setToolPath(rsync);
    engine->setControlInterval(100);
    engine->setContainer(list.get());
    if (configure)
        configure(*engine);
    list->setRunEngine(engine.get());
    pane = std::make_unique<IBackup3Controller>(list.get());
    pane->setView(&view);
    engine->setPrompter(pane.get());
}

// A project added in the pane, as a user does, that backs the folder up without administrator rights.
inline IBackup3* addProjectInThePane(IBackup3Controller& pane, IBackup3Container& list, const QString& folder)
{
    pane.actAddProject();
    IBackup3* project = list.currentBackup3();
    EXPECT_TRUE(project);
    if (!project)
        return nullptr;
    project->setUseAdminPrivileges(false);
    pane.addFilesToContent({folder});
    return project;
}

class PaneRunFixture : public Backup3Fixture {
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

        wireListEngineAndPane(list, engine, pane, view, rsync, [this](IBackup3Processor& e) {
            e.setVolumeTable(&volumes);
            e.setDestinationCheck(&volumes);
        });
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
    qint64 waitForRun(const std::function<void()>& start) { return waitForRunOf(*engine, start); }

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
        IBackup3* project = addProjectInThePane(*pane, *list, src);
        if (!project)
            return nullptr;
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

} // namespace backup3test
