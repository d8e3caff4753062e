// Whole runs of the backup engine with the real rsync and a clock that the test sets: into a folder
// that a fake table of mounted volumes shows as the destination volume (any user), and into a
// loop-mounted ext4 destination where mounting itself is tested (root only).
#include "Backup3TestSupport.h"
#include "FakeBackup3DiskImage.h"
#include "FakeBackup3Volumes.h"

#include "IBackup3DiskImagePrompter.h"
#include "IBackup3Processor.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "MessageOptions.h"
#include "QV3InfoFile.h"
#include "VolumeBaseLocationSource.h"
#include "QVLog.h"
#include "QVSharedCodes.h"

#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/MountTable.h"
#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"
#include "platform/PropertyList.h"

#include "ProcessTestSupport.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::ScopedLoopImage;

// Takes down each message text that reaches processMessageOptionsSender and then passes the
// message to the base, so the project still handles it as usual. The list grows over all runs of a
// test, so a test that checks what the second run did not say has to clear it first.
class RecordingProject : public IBackup3 {
public:
    QStringList messages;
    void processMessageOptionsSender(const QString& message, qint64 options, QObject* sender) override
    {
        messages.append(message);
        IBackup3::processMessageOptionsSender(message, options, sender);
    }
    // Compares whole strings: "Backup failed" does not match the recorded line "Backup failed.",
    // and a text with a file name or count in it has to be given in full. For messages with an
    // open end use saidStartingWith or a loop with contains.
    bool said(const QString& text) const { return messages.contains(text); }
};

// Two names of one file have the same inode on one volume, which is how the tests prove a hard
// link. stat follows symbolic links. 0 stands for a path that cannot be read, and two such paths
// compare equal.
ino_t inodeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Makes the folders above the file as needed; when that fails, the open fails too and the result
// is false. An existing file is truncated and rewritten in place, so it keeps its inode and its
// other hard links show the new bytes as well.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty array as an empty file, so compare with bytes
// that are not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pattern is anchored at the start of the name, so a folder being removed,
// ".qv3removing-b3_...", is not counted as a version. Sorting by name puts date-stamped names in
// the order of their runs, which the tests use when they take value(0) or value(1). A project
// folder that does not exist gives an empty list.
QStringList versionFolders(const QString& projectFolder)
{
    return QDir(projectFolder).entryList({QStringLiteral("b3_*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Everything of a run but its destination: a source with a hard-linked pair, a project, the engine.
class ProcessorRunBase : public backup3test::Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
        // GTEST_SKIP leaves only this function. The SetUp of a derived fixture goes on after the
        // call, so it has to ask IsSkipped() itself before it touches project or processor, which
        // are still null here.
        if (rsync.isEmpty())
            GTEST_SKIP() << "no rsync";
        ASSERT_TRUE(sourceRoot.isValid());
        src = sourceRoot.filePath(QStringLiteral("data"));
        // The files cover what a version has to get right: one that stays the same between runs,
        // one that tests rewrite, one three folders deep, and a pair of names for one inode. The
        // tests refer to these names and bytes literally, so a change here has to be carried
        // through them.
        ASSERT_TRUE(writeFile(src + QStringLiteral("/same.txt"), "unchanged"));
        ASSERT_TRUE(writeFile(src + QStringLiteral("/changes.txt"), "first"));
        ASSERT_TRUE(writeFile(src + QStringLiteral("/sub/deep/c/leaf.txt"), "deep leaf"));
        ASSERT_TRUE(writeFile(src + QStringLiteral("/links/h1"), "linked"));
        ASSERT_EQ(::link(QFile::encodeName(src + QStringLiteral("/links/h1")).constData(),
                         QFile::encodeName(src + QStringLiteral("/links/h2")).constData()),
                  0);

        // Version folders are named from this clock, and it stands still while a run is under way.
        // A test can therefore work out the expected name from clock.now() after the run, and has
        // to advance the clock before the next run so that the new version gets a name of its own.
        clock.set(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
        container = std::make_unique<IBackup3Container>();
        // A plain pointer that the fixture owns: TearDown deletes it, after the engine that was
        // working on it.
        project = new RecordingProject;
        // The name and the file name differ on purpose: messages show "Docs", while the folder on
        // the destination is "Docs-project". A mix-up of the two would show in projectFolder().
        project->setName(QStringLiteral("Docs"));
        project->setFileName(QStringLiteral("Docs-project"));
        project->setUUID(QStringLiteral("11111111-2222-3333-4444-555555555555"));
        project->setUseAdminPrivileges(false);

        processor = std::make_unique<IBackup3Processor>();
        processor->setToolPath(rsync);
        processor->setControlInterval(100);
        processor->setContainer(container.get());
        processor->setVolumeTable(&volumes);

        // Sources are tested as the run tests them, against the system's own table of mounts, which
        // a run refreshes first as it does the application's shared one.
        liveVolumes = std::make_unique<IVolumeBase>(std::make_unique<LinuxVolumeSource>());
        // Filled before the sources are made, because locations look their volume up through the
        // shared source set on the next line. TearDown takes that shared source away before it
        // destroys liveVolumes.
        ASSERT_TRUE(liveVolumes->fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(*liveVolumes));
        volumes.onRefresh = [this] { liveVolumes->fill(); };
    }
    // The source is added once the destination volume is in the table.
    void addSource()
    {
        ILocationPtr source = locationAt(src);
        source->setDisplayName(QStringLiteral("data"));
        source->setTag(7);
        project->addSrcLocation(source);
    }
    // Sets destRoot, from which projectFolder() and wrapper() build their paths, together with the
    // project's location, so the two agree. The UUID must be the one the volume table shows for
    // the mount point; otherwise the run ends with "Destination volume ... is not active".
    void useDestination(const QString& mountPoint, const QString& uuid)
    {
        destRoot = mountPoint;
        dest = ILocation::create();
        dest->setMountPoint(mountPoint);
        dest->setDisplayName(QStringLiteral("MVDEST"));
        dest->setVolumeUUID(uuid);
        project->setDestLocation(dest);
    }
    void TearDown() override
    {
        // The order matters. The engine holds pointers to the project, the container and the
        // volume table, so it goes first; the shared location source goes before the volumes it
        // was built on. GoogleTest calls TearDown after a skipped or failed SetUp as well, where
        // these pointers are still null, and both reset and delete accept that.
        processor.reset();
        delete project;
        container.reset();
        ILocationVolumeSource::setShared(nullptr);
        liveVolumes.reset();
        Backup3Fixture::TearDown();
    }

    // Runs until the engine reports its result; -1 when it did not start or did not end in time.
    qint64 run(bool scheduled = true, const std::function<void()>& whileRunning = {})
    {
        // The spies have to exist before the start, because a run can end inside
        // startProcessForBackup3 itself, for instance when the project folder is locked. A spy
        // made afterwards would miss that signal and the wait below would last its full minute.
        QSignalSpy finished(processor.get(), &IBackup3Processor::runFinished);
        QSignalSpy started(processor.get(), &IBackup3Processor::passStarted);
        processor->startProcessForBackup3(project, scheduled);
        // The callback is left out when the run has already ended. Otherwise it is called once the
        // first pass has started, or after 20 seconds without one, so a callback that needs bytes
        // on the disk waits for them with awaitCopyUnderway.
        if (whileRunning && finished.isEmpty()) {
            if (started.isEmpty())
                started.wait(20000);
            whileRunning();
        }
        // The callback may have let events in and the run may be over by now. wait() looks only
        // for a further signal, so it is not entered when one has been recorded.
        if (finished.isEmpty() && !finished.wait(60000))
            return -1;
        return finished.first().first().toLongLong();
    }

    QString projectFolder() const { return destRoot + QStringLiteral("/Docs-project"); }
    // The path of the first source in a version: projectFolder(), the version's folder, then the
    // folder named by wrapName(0). The source folder keeps its own name below it, so same.txt is
    // found at wrapper(version) + "/data/same.txt".
    QString wrapper(const QString& version) const
    {
        return projectFolder() + QLatin1Char('/') + version + QLatin1Char('/') + wrapName(0);
    }
    // A pass has the number of its source in the project's list, so pass 1 is the second source
    // added. The number must be in range, as at() does not allow another.
    QString wrapName(int pass) const { return IBackup3::topLevelItemWrapperLocation(*project->srcLocations().at(pass)); }
    void makeBigSource()
    {
        // rsync counts --bwlimit in KiB per second, so six blobs of 1 MiB take 6144 / 500, or
        // about 12 seconds: time enough to stop the run or take its volume away. The limit stays
        // set for later runs until a test calls setExtraToolArguments({}).
        QByteArray block(1024 * 1024, 'x');
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(writeFile(src + QStringLiteral("/big/blob%1").arg(i), block));
        processor->setExtraToolArguments({QStringLiteral("--bwlimit=500")});
    }
    // Waits until the copy of the big source has written into the destination: the pass is under
    // way (it then has seconds to go at its limited rate). The limit only ends a hung test.
    bool awaitCopyUnderway() const
    {
        // qWaitFor handles events between its looks, so the engine goes on working while the test
        // waits. A plain sleep would hold up the engine's own signals.
        return QTest::qWaitFor(
            [this] {
                // rsync writes to a hidden temporary name first, such as ".blob0." with a random
                // ending, and renames it when the file is whole. Hence the pattern with a star on
                // both sides and the Hidden filter: without them a copy would be seen only after
                // its first complete file.
                QDirIterator it(destRoot, {QStringLiteral("*blob*")}, QDir::Files | QDir::Hidden | QDir::System,
                                QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    // A file of size 0 has only been created. Waiting for the first bytes makes
                    // sure that data has reached the destination.
                    if (QFileInfo(it.next()).size() > 0)
                        return true;
                }
                return false;
            },
            60000);
    }
    // For messages whose ending varies, such as a path or a system error text.
    bool saidStartingWith(const QString& prefix) const
    {
        for (const QString& m : project->messages)
            if (m.startsWith(prefix))
                return true;
        return false;
    }

    platform::ManualClock clock;
    // Holds a pointer to clock and is declared after it: members are destroyed in reverse order,
    // so it is gone before the clock it points to.
    platform::ScopedClock scopedClock{&clock};
    backup3test::FakeBackup3Volumes volumes;
    std::unique_ptr<IVolumeBase> liveVolumes;
    QTemporaryDir sourceRoot;
    QString rsync;
    QString src;
    QString destRoot;
    ILocationPtr dest;
    std::unique_ptr<IBackup3Container> container;
    RecordingProject* project = nullptr;
    std::unique_ptr<IBackup3Processor> processor;
};

// The destination is a folder that the fake table shows as a mounted volume of its own.
class ProcessorRun : public ProcessorRunBase {
protected:
    // A made-up identity. The same value must go into the fake table and into the project's
    // location, as the engine compares the two.
    static constexpr const char* kDestUuid = "0A1B2C3D-0000-4000-8000-DE57DE57DE57";
    void SetUp() override
    {
        ProcessorRunBase::SetUp();
        // The checks in the base SetUp leave only that function. Without this line a skipped or
        // failed setup would go on here with a null project and processor.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(destFolder.isValid());
        addSource();
        volumes.mount(destFolder.path(), QLatin1String(kDestUuid));
        // The check whether the destination is still its own volume asks the fake table too. The
        // folder is no real mount, so the system's table would not show it as one.
        processor->setDestinationCheck(&volumes);
        useDestination(destFolder.path(), QLatin1String(kDestUuid));
    }
    QTemporaryDir destFolder;
};

// The destination is a loop-mounted ext4 volume, checked against the system's own table of mounts.
class ProcessorRunOnLoopVolume : public ProcessorRunBase {
protected:
    void SetUp() override
    {
        ProcessorRunBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Making and mounting a loop image takes root. The rest of the fixture is already up by
        // then, and TearDown clears it away as after a test that ran.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root (loop-mounted destination)";
        image = std::make_unique<ScopedLoopImage>(QStringLiteral("MVDEST"), QStringLiteral("mnt"),
                                                  QStringLiteral("96M"));
        ASSERT_TRUE(image->isMounted());
        // The base class filled the table before this image was mounted, so it is read again to
        // make the new volume known.
        ASSERT_TRUE(liveVolumes->fill());
        platform::MountTable table;
        ASSERT_TRUE(table.load());
        // The file system gets its UUID when the image is made, so it is read back from the
        // system's table of mounts. The project has to name this very volume, as the destination
        // check is not replaced in this fixture.
        const auto mount = table.findByMountPoint(image->mountPoint());
        ASSERT_TRUE(mount);
        addSource();
        useDestination(image->mountPoint(), mount->uuid);
    }
    void TearDown() override
    {
        // The engine goes before the image, so that nothing of a run still uses the volume when it
        // is unmounted. The base class resets the processor once more, which does nothing then.
        processor.reset();
        image.reset();
        ProcessorRunBase::TearDown();
    }

    std::unique_ptr<ScopedLoopImage> image;
};

TEST_F(ProcessorRun, FirstAndSecondRunMakeVersionsThatShareUnchangedFiles)
{
    QStringList routed;
    QVSetMessageRouter([&](const QString& text, qint64, QObject*) { routed.append(text); });
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    // The router refers to the local list, so it has to be taken away before the list goes out of
    // scope.
    QVSetMessageRouter(nullptr);
    // Locations answer from the table of mounted volumes: the run read it again first.
    EXPECT_EQ(volumes.refreshes, 1);

    const QString first = IBackup3::generateNewArchiveFolder(clock.now());
    EXPECT_EQ(versionFolders(projectFolder()), QStringList{first});
    EXPECT_EQ(readFile(wrapper(first) + QStringLiteral("/data/same.txt")), QByteArray("unchanged"));
    // The two names were one inode in the source and must be one in the version. Copied as
    // separate files they would have the right content and still fail here.
    EXPECT_EQ(inodeOf(wrapper(first) + QStringLiteral("/data/links/h1")),
              inodeOf(wrapper(first) + QStringLiteral("/data/links/h2")));
    // The passes are written into the work folder, and a version appears under its final name only
    // at the end. After a success the work folder is gone; a stopped or failed run leaves it.
    EXPECT_FALSE(QFileInfo::exists(projectFolder() + QStringLiteral("/QV3ProcessTemporaryFolder")));
    EXPECT_TRUE(project->said(QStringLiteral("Backup was successful")));
    EXPECT_TRUE(QFileInfo::exists(projectsFile()));

    QVariantMap info;
    ASSERT_TRUE(platform::PropertyList::readDictionary(projectFolder() + QStringLiteral("/qv3info.plist"), &info));
    EXPECT_EQ(info.value(QStringLiteral("ProjectUUID")).toString(), project->UUID());
    EXPECT_EQ(info.value(QStringLiteral("LastFolder")).toString(), first);
    const QVariantList entries = info.value(QStringLiteral("ProcessDataArray")).toList();
    ASSERT_EQ(entries.size(), 1);
    const QVariantMap entry = entries.first().toMap();
    EXPECT_EQ(entry.value(QStringLiteral("Folder")).toString(), first);
    const QVariantList locations = entry.value(QStringLiteral("Locations")).toList();
    ASSERT_EQ(locations.size(), 1);
    // ArchiveName ties the entry to the folder on disk: it is the name of the wrapper that holds
    // this source inside the version.
    EXPECT_EQ(locations.first().toMap().value(QStringLiteral("ArchiveName")).toString(), wrapName(0));

    // Second run, an hour later, with one file changed.
    clock.advanceSecs(3600);
    // The new text has 14 bytes and the old one 5. rsync compares size and time to find changes,
    // so the difference is seen even when both writes fall within the same second of the real
    // clock.
    ASSERT_TRUE(writeFile(src + QStringLiteral("/changes.txt"), "second version"));
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    const QString second = IBackup3::generateNewArchiveFolder(clock.now());
    EXPECT_EQ(versionFolders(projectFolder()), (QStringList{first, second}));
    // rsync hard-links a file from the --link-dest folder when it is unchanged. The folder must be
    // the wrapper of the newest version, not the version itself, because the paths below it have
    // to match those of the new copy.
    EXPECT_TRUE(processor->lastArguments().contains(QStringLiteral("--link-dest=") + wrapper(first) + QLatin1Char('/')))
        << processor->lastArguments().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(inodeOf(wrapper(first) + QStringLiteral("/data/same.txt")),
              inodeOf(wrapper(second) + QStringLiteral("/data/same.txt")));
    // The changed file needs an inode of its own. If it shared one with the first version, the new
    // text would have overwritten the old backup as well.
    EXPECT_NE(inodeOf(wrapper(first) + QStringLiteral("/data/changes.txt")),
              inodeOf(wrapper(second) + QStringLiteral("/data/changes.txt")));
    EXPECT_EQ(readFile(wrapper(second) + QStringLiteral("/data/changes.txt")), QByteArray("second version"));
    EXPECT_EQ(inodeOf(wrapper(second) + QStringLiteral("/data/links/h1")),
              inodeOf(wrapper(second) + QStringLiteral("/data/links/h2")));
    ASSERT_TRUE(platform::PropertyList::readDictionary(projectFolder() + QStringLiteral("/qv3info.plist"), &info));
    // The second run adds its entry beside the first one instead of replacing it.
    EXPECT_EQ(info.value(QStringLiteral("ProcessDataArray")).toList().size(), 2);
}

TEST_F(ProcessorRun, ASuccessIsNotifiedUnlessTheUserWantsOnlyErrors)
{
    for (const bool onlyErrors : {false, true}) {
        SCOPED_TRACE(onlyErrors ? "only errors" : "every result");
        QList<qint64> options;
        QVSetMessageRouter([&](const QString& text, qint64 option, QObject*) {
            if (text == QStringLiteral("Backup was successful"))
                options.append(option);
        });
        // The engine gets a function rather than a value, so the wish can be asked for when a run
        // ends. It captures its flag by value and so does not depend on the loop variable.
        processor->setOnlyErrorsNotified([onlyErrors] { return onlyErrors; });
        EXPECT_EQ(run(), IBackup3Processor::ResultSuccess);
        QVSetMessageRouter(nullptr);
        // Comparing the whole list checks two things at once: the success line was sent exactly
        // once in this run, and with the option that fits the user's wish.
        EXPECT_EQ(options, QList<qint64>{onlyErrors ? kOptRunStatusLogNow : kOptRunStatusLogNotify});
        clock.advanceSecs(60);
    }
}

TEST_F(ProcessorRun, UserStopGivesResultFourAndKeepsTheWorkFolder)
{
    makeBigSource();
    const qint64 result = run(false, [&]() {
        // An ASSERT in this lambda leaves only the lambda. The run would then go on to its normal
        // end, and the check of the result below would show the failure.
        ASSERT_TRUE(awaitCopyUnderway());
        processor->stopProcess();
    });
    EXPECT_EQ(result, IBackup3Processor::ResultStopped);
    EXPECT_TRUE(project->said(QStringLiteral("Terminated by user")));
    // What has been copied stays in the work folder, where a later run can use it again, but no
    // version folder is made from a copy that is not complete.
    EXPECT_TRUE(QFileInfo(projectFolder() + QStringLiteral("/QV3ProcessTemporaryFolder/") + wrapName(0)).isDir());
    EXPECT_TRUE(versionFolders(projectFolder()).isEmpty());
}

// An old version that cannot be removed whole is told, and the run that made its own version ends
// with warnings, never as a plain success; it is no version any more, and the next run removes it.
TEST_F(ProcessorRunOnLoopVolume, AnOldVersionThatCannotBeRemovedEndsTheRunWithWarnings)
{
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    const QString first = versionFolders(projectFolder()).value(0);
    ASSERT_FALSE(first.isEmpty());
    // A folder whose entries nobody may delete, root neither (append-only); its files still link.
    const QString locked = wrapper(first) + QStringLiteral("/data/sub");
    // The same folder after the version has been renamed for removal. With P for the project
    // folder and V for the version, locked is P/V/wrapper/data/sub; mid() cuts off "P/V", leaving
    // "/wrapper/data/sub", and the result is P/.qv3removing-V/wrapper/data/sub.
    const QString lockedThere = projectFolder() + QStringLiteral("/.qv3removing-") + first
                                + locked.mid(projectFolder().size() + 1 + first.size());
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("chattr"), {QStringLiteral("+a"), locked}));
    // With these settings the next run has the first version to remove, as only the second is
    // expected to be left as a version below.
    project->setBackupCuttingType(2);
    project->setBackupCuttingCount(1);
    clock.advanceSecs(60);
    // The first run has said "Backup was successful", which would make the check further down
    // fail.
    project->messages.clear();
    const qint64 result = run();
    // The flag is cleared under both names, since the folder has moved only if the run came as far
    // as renaming the version. The results are not looked at, because one of the two paths does
    // not exist.
    testsupport::runTool(QStringLiteral("chattr"), {QStringLiteral("-a"), lockedThere});
    testsupport::runTool(QStringLiteral("chattr"), {QStringLiteral("-a"), locked});
    EXPECT_EQ(result, IBackup3Processor::ResultWarnings) << project->messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(project->said(QStringLiteral("Older backup versions could not all be deleted for \"Docs\" Backup project")));
    EXPECT_FALSE(project->said(QStringLiteral("Older backup versions have been deleted for \"Docs\" Backup project")));
    EXPECT_FALSE(project->said(QStringLiteral("Backup was successful")));
    const QString second = IBackup3::generateNewArchiveFolder(clock.now());
    EXPECT_EQ(versionFolders(projectFolder()), QStringList{second});
    // What could not be removed waits under its removal name, so it is neither listed as a version
    // nor lost from sight. With the flag cleared the next run can finish the job.
    EXPECT_TRUE(QFileInfo(lockedThere).isDir());

    clock.advanceSecs(60);
    EXPECT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(projectFolder() + QStringLiteral("/.qv3removing-") + first));
}

// What an interrupted run left in the work folder besides this run's passes never ends up in a
// version: an entry that cannot be removed fails the run before anything is copied, and says where.
TEST_F(ProcessorRunOnLoopVolume, ALeftoverThatCannotBeRemovedFailsTheRunBeforeAnyCopy)
{
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    const QStringList before = versionFolders(projectFolder());
    // The project has one source, so this name belongs to none of the run's passes. If it stayed
    // in the work folder, it would move into the new version together with the real wrapper.
    const QString left = projectFolder() + QStringLiteral("/QV3ProcessTemporaryFolder/gone.wrp9");
    ASSERT_TRUE(writeFile(left + QStringLiteral("/kept/file"), "left by a killed copy"));
    // Its entries nobody may delete, root neither (append-only).
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("chattr"), {QStringLiteral("+a"), left + QStringLiteral("/kept")}));
    // Counts the passes that were started: the list must stay empty, as the run has to fail before
    // the tool copies anything.
    QSignalSpy passes(processor.get(), &IBackup3Processor::passStarted);
    clock.advanceSecs(60);
    project->messages.clear();
    const qint64 result = run();
    testsupport::runTool(QStringLiteral("chattr"), {QStringLiteral("-a"), left + QStringLiteral("/kept")});
    EXPECT_EQ(result, IBackup3Processor::ResultFailed) << project->messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(passes.isEmpty());
    // The message names the full path of the entry, so that the user can find and remove it by
    // hand.
    EXPECT_TRUE(project->said(QStringLiteral("Backup Work Folder item \"%1\" cannot be removed").arg(left)))
        << project->messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(versionFolders(projectFolder()), before);

    // Once it can go, it goes, and the new version holds only this run's pass.
    clock.advanceSecs(60);
    EXPECT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    // value(1) is the new version: the one from the first run is still there and sorts before it.
    const QString version = versionFolders(projectFolder()).value(1);
    // Hidden entries are asked for as well, so a leftover whose name begins with a dot would also
    // break the comparison.
    EXPECT_EQ(QDir(projectFolder() + QLatin1Char('/') + version).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{wrapName(0)});
}

TEST_F(ProcessorRunOnLoopVolume, LazilyUnmountedDestinationFailsTheRunWithoutAVersion)
{
    makeBigSource();
    const qint64 result = run(true, [&]() {
        ASSERT_TRUE(awaitCopyUnderway());
        // The volume is taken away in the middle of a write. The tool may go on writing to files
        // it has open, so its ending without an error would not prove that the data is on the
        // destination.
        ASSERT_TRUE(image->unmount());
    });
    EXPECT_EQ(result, IBackup3Processor::ResultFailed);
    EXPECT_FALSE(project->said(QStringLiteral("Backup was successful")));
    // Mounted again before the check, so that the version folders are looked for on the volume and
    // not in the empty folder that was its mount point.
    ASSERT_TRUE(image->mount());
    EXPECT_TRUE(versionFolders(projectFolder()).isEmpty());
}

TEST_F(ProcessorRunOnLoopVolume, MissingDestinationVolumeNeverWritesIntoTheEmptyMountPoint)
{
    ASSERT_TRUE(image->unmount());
    EXPECT_EQ(run(true), IBackup3Processor::ResultFailed);
    // With the volume gone the mount point is an ordinary folder of the system disk. Even an empty
    // project folder there would be a write to the wrong place.
    EXPECT_TRUE(QDir(image->mountPoint()).isEmpty());
    EXPECT_TRUE(project->said(QStringLiteral("Destination volume \"MVDEST\" is not active")));
}

// A project image that the test attaches: its content is a folder on the destination volume.
struct FolderImage : FakeBackup3DiskImage {
    QString folder;
    bool attached = false;
    int activations = 0;
    int deactivations = 0;
    std::function<bool()> canAttach = [] { return true; };
    // What happens while the detach waits for its tool.
    std::function<void()> whileDetaching;

    QString mountedContentPath() const override { return attached ? folder : QString(); }
    bool activateForWrite(bool) override
    {
        // Counted before canAttach is called, so the hook can tell the first attach from a later
        // one and change folder in time for the mkpath on the next line.
        ++activations;
        attached = canAttach() && QDir().mkpath(folder);
        return attached;
    }
    bool deactivate() override
    {
        ++deactivations;
        // The image counts as detached before the hook runs, so whatever the hook sets off finds
        // an empty content path.
        attached = false;
        if (whileDetaching)
            whileDetaching();
        return true;
    }
    QString imagePathVerified(bool) const override { return folder; }
};

// The ending lets go of the destination with waits that let events in (the image detached, the
// user's image put back, a volume unmounted): the news of a volume gone that arrives meanwhile
// leaves the version made and the run a success.
TEST_F(ProcessorRun, AVolumeGoneWhileTheEndingLetsGoOfTheDestinationLeavesTheVersionAndTheSuccess)
{
    auto image = std::make_shared<FolderImage>();
    image->folder = destRoot + QStringLiteral("/content");
    // The news arrives in both ways at once: the volume leaves the table, and the engine is told
    // directly. Only the fake table changes, so the folder itself can still be read for the checks
    // below.
    image->whileDetaching = [&] {
        volumes.unmount(destRoot);
        processor->stopProcessDestinationLost();
    };
    project->setBackupTargetType(kB3TargetDiskImage);
    project->setBDI(image);
    EXPECT_EQ(run(false), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(image->deactivations, 1);
    EXPECT_TRUE(project->said(QStringLiteral("Backup was successful")));
    EXPECT_FALSE(project->said(QStringLiteral("Destination is unavailable. Input/Output error.")));
    EXPECT_FALSE(project->isLastProcessFailed());
    // The content of the image takes the place of the project folder, so the version lies directly
    // below image->folder and not below projectFolder().
    EXPECT_EQ(versionFolders(image->folder).size(), 1);
}

TEST_F(ProcessorRun, AProjectImageIsAttachedForTheRunAndDetachedAfterEveryEnd)
{
    const struct {
        const char* name;
        // The engine learns the reason for a failed attach from the project's working state and
        // chooses its result by it: no password counts as given up by the user and ends as
        // stopped, while an image that cannot be attached fails the run.
        qint32 attachOutcome; // 0 attaches; else the working state the image code leaves
        bool stopByUser;
        qint64 result;
        const char* finalLine;
        bool version;
    } cases[] = {
        {"attached", 0, false, IBackup3Processor::ResultSuccess, "Backup was successful", true},
        {"stopped by the user", 0, true, IBackup3Processor::ResultStopped, "Terminated by user", false},
        {"no password given", kBDIStateNoPassword, false, IBackup3Processor::ResultStopped, "Terminated by user", false},
        {"cannot be attached", kBDIStateCannotAttach, false, IBackup3Processor::ResultFailed, "Backup failed.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = std::make_shared<FolderImage>();
        // Each case gets a folder of its own, for example "content-stopped-by-the-user", so that
        // no version or info file of an earlier case can be found in a later one.
        image->folder = destRoot + QStringLiteral("/content-") + QString::fromLatin1(c.name).replace(' ', '-');
        // Leaves the working state first and then refuses, so the state is in place when
        // activateForWrite returns false to the engine.
        image->canAttach = [&] {
            if (c.attachOutcome)
                project->setBDILastWorkingState({c.attachOutcome, 0.0});
            return c.attachOutcome == 0;
        };
        project->messages.clear();
        project->setBackupTargetType(kB3TargetDiskImage);
        project->setBDI(image);
        if (c.stopByUser)
            makeBigSource();
        // Both branches are spelled out as std::function, because a lambda and an empty function
        // have no common type that the conditional operator could find.
        const qint64 result = run(false, c.stopByUser ? std::function<void()>([&] {
            ASSERT_TRUE(awaitCopyUnderway());
            processor->stopProcess();
        })
                                                      : std::function<void()>());
        // The rate limit of the stopped case must not slow down the cases after it.
        processor->setExtraToolArguments({});
        EXPECT_EQ(result, c.result) << project->messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(project->said(QString::fromLatin1(c.finalLine)));
        // Checks both directions: "Backup failed." has to appear where it is the final line and
        // must not appear anywhere else, so a user's stop is never shown as a failure.
        EXPECT_EQ(project->said(QStringLiteral("Backup failed.")), QByteArray(c.finalLine) == "Backup failed.");
        EXPECT_EQ(image->activations, 1);
        // At least one, and not exactly one: the detach has to be asked for even after an attach
        // that failed, and a second request does no harm.
        EXPECT_GE(image->deactivations, 1);
        EXPECT_FALSE(image->attached);
        // The image's content is the project folder: versions and the info file lie at its root.
        EXPECT_EQ(versionFolders(image->folder).size(), c.version ? 1 : 0);
        // The image claims its content for the project as soon as it is attached.
        EXPECT_EQ(QFileInfo::exists(image->folder + QStringLiteral("/qv3info.plist")), c.attachOutcome == 0);
        // A project with an image keeps nothing beside it, so the plain project folder on the
        // destination must not be made.
        EXPECT_FALSE(QFileInfo::exists(projectFolder()));
        clock.advanceSecs(60);
    }
}

// The user's answers to a full image: "Create a New" in another folder.
struct NewPlacePrompter : IBackup3DiskImagePrompter {
    QString folder;
    int alerts = 0;
    QStringList chooseFolder(const QString&, const QString&, const QString&, const Validator&) override
    {
        return {folder};
    }
    int runAlert(const QString&, const QString&, const QStringList&) override
    {
        ++alerts;
        return abOther;
    }
    bool askNewSizeInGB(double, double*) override { return false; }
    bool copyWithProgress(const QString&, const QString&, const QString&, const QString&) override { return false; }
};

TEST_F(ProcessorRunOnLoopVolume, AFullImageOffersANewPlaceToARunByHandWhichThenStartsAgain)
{
    testsupport::ScopedTmpfs small(QStringLiteral("1m"));
    ASSERT_TRUE(small.isMounted());
    // 2 MiB against a volume of 1 MiB: the copy is sure to run out of space there, whatever else
    // the project folder takes up.
    ASSERT_TRUE(writeFile(src + QStringLiteral("/big/blob"), QByteArray(2 * 1024 * 1024, 'x')));
    NewPlacePrompter prompter;
    prompter.folder = image->mountPoint() + QStringLiteral("/new place");
    ASSERT_TRUE(QDir().mkpath(prompter.folder));
    // The shared prompter is a plain pointer to a local object, so it is set back to null at the
    // end of the test.
    IBackup3DiskImagePrompter::setShared(&prompter);

    for (const bool scheduled : {true, false}) {
        SCOPED_TRACE(scheduled ? "scheduled" : "by hand");
        prompter.alerts = 0;
        project->messages.clear();
        // A round by hand gives the project a new destination, so each round sets its own starting
        // point again.
        project->setDestLocation(dest);
        project->setBackupTargetType(kB3TargetDiskImage);
        project->setDIMaxSizeType(0);
        // The image fills up on the small volume; a new one in the new place has room.
        auto full = std::make_shared<FolderImage>();
        full->folder = small.path() + QStringLiteral("/content");
        // The hook lives inside the image, so it gets a plain pointer. A captured shared pointer
        // would make the image own itself, and it would never be freed.
        FolderImage* img = full.get();
        // The count is already 1 at the first attach, so the folder on the small volume is kept.
        // When the run starts again the count is 2, and the content moves to the new place before
        // it is created.
        full->canAttach = [img, &prompter] {
            if (img->activations > 1)
                img->folder = prompter.folder + QStringLiteral("/content");
            return true;
        };
        project->setBDI(full);
        const qint64 result = run(scheduled);
        if (scheduled) {
            EXPECT_EQ(result, IBackup3Processor::ResultFailed);
            EXPECT_EQ(prompter.alerts, 0);
            EXPECT_EQ(project->BDIlastWorkingState().code, kBDIStateRunOutOfSpace);
            EXPECT_TRUE(project->said(QStringLiteral("Not enough space on Destination")));
        } else {
            EXPECT_EQ(result, IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(prompter.alerts, 1);
            // One attach for the image that filled up and one for the run that started again in
            // the new place, within a single result reported to the caller.
            EXPECT_EQ(full->activations, 2);
            EXPECT_EQ(project->destLocation()->getUnverifiedFullPath(), prompter.folder);
            EXPECT_EQ(versionFolders(prompter.folder + QStringLiteral("/content")).size(), 1);
        }
        EXPECT_FALSE(full->attached);
        // Makes room on the small volume, so that the next round again starts with an empty image
        // and fills it by itself.
        QDir(small.path() + QStringLiteral("/content")).removeRecursively();
    }
    IBackup3DiskImagePrompter::setShared(nullptr);
}

// Stands in for the wait-for-destination dialog.
struct MountingPrompter : IBackup3RunPrompter {
    // Has to be set before a run that may ask, since calling an empty std::function throws. The
    // hook for the chooser may stay empty, which counts as cancelled.
    std::function<bool()> answer;
    int asked = 0;
    bool waitForDestination(IBackup3*) override
    {
        ++asked;
        return answer();
    }
    // Stands in for the folder chooser: sets the location up, or cancels (none set).
    std::function<bool(const ILocationPtr&)> choose;
    int chooserAsked = 0;
    bool chooseDestPathByUser(IBackup3*, const ILocationPtr& location) override
    {
        ++chooserAsked;
        return choose && choose(location);
    }
};

TEST_F(ProcessorRun, ARunStartedByHandWithoutADestinationLetsTheUserChooseOne)
{
    // Without a location there is no volume to wait for, so the run has to go to the folder
    // chooser and not to the wait dialog.
    project->setDestLocation(nullptr);
    MountingPrompter prompter;
    prompter.answer = [] { return false; };
    processor->setPrompter(&prompter);

    // Nobody is asked in a scheduled run.
    EXPECT_EQ(run(true), IBackup3Processor::ResultFailed);
    // A scheduled run may have nobody in front of the screen, so it has to fail at once instead of
    // standing behind a dialog.
    EXPECT_EQ(prompter.chooserAsked, 0);

    // The user cancels the chooser.
    EXPECT_EQ(run(false), IBackup3Processor::ResultFailed);
    EXPECT_EQ(prompter.chooserAsked, 1);
    EXPECT_TRUE(project->said(QStringLiteral("Destination folder has not been chosen")));

    // The user chooses the destination folder: it becomes the project's and the backup is made there.
    prompter.choose = [&](const ILocationPtr& location) {
        location->setMountPoint(destRoot);
        location->setDisplayName(QStringLiteral("MVDEST"));
        location->setVolumeUUID(QLatin1String(kDestUuid));
        location->setEmpty(false);
        return true;
    };
    EXPECT_EQ(run(false), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    // The counter runs on over the whole test: one cancelled choice and one that was made.
    EXPECT_EQ(prompter.chooserAsked, 2);
    ASSERT_TRUE(project->destLocation());
    EXPECT_EQ(project->destLocation()->getUnverifiedFullPath(), destRoot);
    EXPECT_EQ(versionFolders(projectFolder()).size(), 1);
}

TEST_F(ProcessorRun, AScheduledRunNeverAsksForTheDestination)
{
    volumes.unmount(destRoot);
    MountingPrompter prompter;
    // The answer would bring the volume back and let the run succeed, so a question asked by
    // mistake would show in the result as well as in the counter.
    prompter.answer = [&]() {
        volumes.mount(destRoot, QLatin1String(kDestUuid));
        return true;
    };
    processor->setPrompter(&prompter);
    EXPECT_EQ(run(true), IBackup3Processor::ResultFailed);
    EXPECT_EQ(prompter.asked, 0);
}

TEST_F(ProcessorRunOnLoopVolume, ARunStartedByTheUserWaitsForItsDestination)
{
    ASSERT_TRUE(image->unmount());
    MountingPrompter prompter;
    // The volume is really mounted while the run waits, and the answer is whether that worked. The
    // run has to look at the mounts again afterwards, as what it read before the question is out
    // of date.
    prompter.answer = [&]() { return image->mount(); };
    processor->setPrompter(&prompter);
    EXPECT_EQ(run(false), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(prompter.asked, 1);
    EXPECT_EQ(versionFolders(projectFolder()).size(), 1);

    // The user gives up: the run fails and nothing is written.
    ASSERT_TRUE(image->unmount());
    prompter.answer = []() { return false; };
    EXPECT_EQ(run(false), IBackup3Processor::ResultFailed);
    EXPECT_EQ(prompter.asked, 2);
    // The version of the first run is on the unmounted volume, so an empty folder here means that
    // the second run wrote nothing.
    EXPECT_TRUE(QDir(image->mountPoint()).isEmpty());
}

TEST_F(ProcessorRun, AnErrorInTheFirstPassFailsTheRunThoughTheSecondIsClean)
{
    QTemporaryDir other;
    ASSERT_TRUE(writeFile(other.filePath(QStringLiteral("more/file")), "x"));
    ILocationPtr second = locationAt(other.filePath(QStringLiteral("more")));
    second->setTag(8);
    project->addSrcLocation(second);
    // rsync refuses the option of the first pass only.
    processor->setExtraToolArguments({QStringLiteral("--max-size=nonsense")}, 0);
    EXPECT_EQ(run(), IBackup3Processor::ResultFailed);
    // The status collects over all passes: the clean second pass must not wipe out the error of
    // the first.
    EXPECT_TRUE(processor->processStatus() & wesErrors);
    EXPECT_TRUE(versionFolders(projectFolder()).isEmpty());
    // The second pass still ran to its end, and its files are in the work folder. They are kept
    // there but not made into a version, since the first source is not in it.
    EXPECT_TRUE(QFileInfo(projectFolder() + QStringLiteral("/QV3ProcessTemporaryFolder/") + wrapName(1) + QStringLiteral("/more/file")).isFile());
    EXPECT_FALSE(project->said(QStringLiteral("Backup was successful")));
}

TEST_F(ProcessorRun, AnUnavailableSourceIsLeftOutAndTheOthersStillMakeAVersion)
{
    QTemporaryDir other;
    ASSERT_TRUE(writeFile(other.filePath(QStringLiteral("third/file")), "3"));
    // The folder exists while its location is made and is removed only afterwards, as with a
    // source that disappears between setting up the project and running it.
    ASSERT_TRUE(QDir().mkpath(other.filePath(QStringLiteral("missing"))));
    for (const QString& path : {other.filePath(QStringLiteral("missing")), other.filePath(QStringLiteral("third"))})
        project->addSrcLocation(locationAt(path));
    ASSERT_TRUE(QDir().rmdir(other.filePath(QStringLiteral("missing"))));
    QList<qint64> passes;
    QObject::connect(processor.get(), &IBackup3Processor::passStarted, [&](qint64 pass) { passes.append(pass); });
    EXPECT_EQ(run(), IBackup3Processor::ResultWarnings);
    // A source left out keeps its number, so the third source still runs as pass 2. Closing the
    // gap would put it into the wrapper of the missing one, and wrapName would no longer fit the
    // folders.
    EXPECT_EQ(passes, (QList<qint64>{0, 2}));
    const QString version = versionFolders(projectFolder()).value(0);
    ASSERT_FALSE(version.isEmpty());
    const QString folder = projectFolder() + QLatin1Char('/') + version + QLatin1Char('/');
    EXPECT_TRUE(QFileInfo(folder + wrapName(0) + QStringLiteral("/data/same.txt")).isFile());
    EXPECT_TRUE(QFileInfo(folder + wrapName(2) + QStringLiteral("/third/file")).isFile());
    EXPECT_FALSE(QFileInfo::exists(folder + wrapName(1)));
    EXPECT_TRUE(project->said(QStringLiteral("Backup was successful with some warnings")));
}

TEST_F(ProcessorRun, AFolderWithAnotherProjectsInfoFileIsTakenOver)
{
    ASSERT_TRUE(QDir().mkpath(projectFolder()));
    QVariantMap foreign{{QStringLiteral("ProjectUUID"), QStringLiteral("another-project")}};
    ASSERT_TRUE(platform::PropertyList::writeFile(projectFolder() + QStringLiteral("/qv3info.plist"), foreign));
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    QVariantMap moved;
    ASSERT_TRUE(platform::PropertyList::readDictionary(projectFolder() + QStringLiteral("/~qv3info.plist"), &moved));
    // The other project's file is moved aside whole under a name with a tilde, so nothing of it is
    // lost, and the one new entry checked below shows that nothing of it was mixed in.
    EXPECT_EQ(moved, foreign);
    QVariantMap info;
    ASSERT_TRUE(platform::PropertyList::readDictionary(projectFolder() + QStringLiteral("/qv3info.plist"), &info));
    EXPECT_EQ(info.value(QStringLiteral("ProjectUUID")).toString(), project->UUID());
    EXPECT_EQ(info.value(QStringLiteral("ProcessDataArray")).toList().size(), 1);
}

TEST_F(ProcessorRun, AReusedWorkFolderDropsWhatIsGoneFromTheSource)
{
    // Put into the very wrapper that the first pass will write to, as an interrupted run would
    // leave it. The file below "foreign" belongs to no pass of this run.
    const QString stale = projectFolder() + QStringLiteral("/QV3ProcessTemporaryFolder/") + wrapName(0) + QStringLiteral("/data/gone.txt");
    ASSERT_TRUE(writeFile(stale, "stale"));
    ASSERT_TRUE(writeFile(projectFolder() + QStringLiteral("/QV3ProcessTemporaryFolder/foreign/x"), "x"));
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess);
    const QString version = versionFolders(projectFolder()).value(0);
    ASSERT_FALSE(version.isEmpty());
    // Reusing the work folder saves copying, but the pass has to delete what the source no longer
    // has. Otherwise the version would show a file that did not exist at its date.
    EXPECT_FALSE(QFileInfo::exists(wrapper(version) + QStringLiteral("/data/gone.txt")));
    EXPECT_FALSE(QFileInfo::exists(projectFolder() + QLatin1Char('/') + version + QStringLiteral("/foreign")));
    EXPECT_TRUE(QFileInfo::exists(wrapper(version) + QStringLiteral("/data/same.txt")));
}

TEST_F(ProcessorRun, AFailedInfoFileWriteFailsTheRun)
{
    // A folder stands where the info file belongs, so it can be neither read nor replaced as a
    // file, and this works the same for root.
    ASSERT_TRUE(QDir().mkpath(projectFolder() + QStringLiteral("/qv3info.plist")));
    const qint64 result = run();
    EXPECT_EQ(result, IBackup3Processor::ResultFailed);
    EXPECT_TRUE(project->said(QStringLiteral("Backup failed")));
    // The data was copied and made into a version before the info file failed. It stays on the
    // disk, but the run must not count as a success.
    EXPECT_EQ(versionFolders(projectFolder()).size(), 1);
    bool reported = false;
    for (const QString& m : project->messages)
        reported = reported || m.startsWith(QStringLiteral("The info file of the project backup folder could not"));
    EXPECT_TRUE(reported) << project->messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ProcessorRun, RestoreOfEverythingToTheOriginalPlaceDeletesNothing)
{
    // The option that deletes on a backup is switched on, to show that a restore does not take it
    // over. Deleting during a restore would remove whatever the user has made since the backup.
    project->setOptionDelete(true);
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess);
    const QString version = versionFolders(projectFolder()).value(0);
    ASSERT_TRUE(QFile::remove(src + QStringLiteral("/same.txt")));
    ASSERT_TRUE(QDir(src + QStringLiteral("/sub")).removeRecursively());
    // Made after the backup and so in no version: a restore that mirrored the version would delete
    // it.
    ASSERT_TRUE(writeFile(src + QStringLiteral("/made-after.txt"), "new"));

    IBackup3RestoreItem item;
    item.archivePath = wrapper(version) + QStringLiteral("/data");
    item.srcLocation = project->srcLocations().first();
    item.isFolder = true;
    project->setRestoreData({item});
    // An empty restore path means back to where the source came from, here src.
    project->setRestorePath(QString());
    ASSERT_EQ(run(false), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    for (const QString& argument : processor->lastArguments())
        EXPECT_FALSE(argument.startsWith(QStringLiteral("--delete"))) << argument.toStdString();
    EXPECT_EQ(readFile(src + QStringLiteral("/same.txt")), QByteArray("unchanged"));
    EXPECT_EQ(readFile(src + QStringLiteral("/sub/deep/c/leaf.txt")), QByteArray("deep leaf"));
    EXPECT_EQ(readFile(src + QStringLiteral("/made-after.txt")), QByteArray("new"));
    EXPECT_TRUE(project->said(QStringLiteral("Restore was successful")));
    EXPECT_TRUE(project->restoreData().isEmpty());
}

TEST_F(ProcessorRun, RestoreOfASelectionThreeLevelsDeepIntoAChosenFolder)
{
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess);
    const QString version = versionFolders(projectFolder()).value(0);
    QTemporaryDir target;
    IBackup3RestoreItem item;
    item.archivePath = wrapper(version) + QStringLiteral("/data/sub/deep/c");
    item.srcLocation = project->srcLocations().first();
    item.isFolder = true;
    // The item lies three levels below the source folder "data": sub, deep and c. The restore
    // keeps these parents, so the leaf arrives at /data/sub/deep/c/leaf.txt and not directly in
    // the target.
    item.itemLevelNumber = 3;
    project->setRestoreData({item});
    project->setRestorePath(target.path());
    ASSERT_EQ(run(false), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    QStringList found;
    QDirIterator it(target.path(), QDir::Files, QDirIterator::Subdirectories);
    // Cuts off the target path and leaves the slash in front, so the list compares with plain
    // relative paths. As it holds every file found, one restored too many fails the test too.
    while (it.hasNext())
        found.append(it.next().mid(target.path().size()));
    EXPECT_EQ(found, QStringList{QStringLiteral("/data/sub/deep/c/leaf.txt")});
}

TEST_F(ProcessorRun, AWholeVolumeRestoreCopiesTheWrapperContents)
{
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess);
    const QString version = versionFolders(projectFolder()).value(0);
    QTemporaryDir target;
    IBackup3RestoreItem item;
    item.archivePath = wrapper(version);
    item.srcLocation = project->srcLocations().first();
    item.isFolder = true;
    project->setRestoreData({item});
    project->setRestorePath(target.path());
    ASSERT_EQ(run(false), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    // The last argument is the target and the one before it the source. rsync copies the contents
    // of a source that ends with a slash and the folder itself without one, so the slash is what
    // keeps the wrapper's name out of the restored tree.
    EXPECT_TRUE(processor->lastArguments().at(processor->lastArguments().size() - 2).endsWith(wrapName(0) + QLatin1Char('/')));
    EXPECT_FALSE(QFileInfo::exists(target.path() + QLatin1Char('/') + wrapName(0)));
    EXPECT_EQ(readFile(target.path() + QStringLiteral("/data/same.txt")), QByteArray("unchanged"));
}

TEST_F(ProcessorRun, FileNamesThatReadLikeDiagnosticsNeverChangeTheResult)
{
    // Sources named like the tool: every line of their file lists begins with "rsync".
    QTemporaryDir other;
    const QString notes = other.filePath(QStringLiteral("rsync-notes"));
    const QString named = other.filePath(QStringLiteral("rsync"));
    // The names imitate the tool's own error lines, with codes in brackets as rsync prints them.
    // Names of copied files come through the same output that is searched for errors, so taking
    // one of them for a message would turn a clean run into a failure or a warning.
    const QStringList hostile{notes + QStringLiteral("/log: Permission denied (13)"),
                              notes + QStringLiteral("/rsync error: some files could not be transferred (code 23)"),
                              named + QStringLiteral("/file has vanished: x"),
                              named + QStringLiteral("/rsync: write failed: No space left on device (28)"),
                              named + QStringLiteral("/plain.txt")};
    for (const QString& path : hostile)
        ASSERT_TRUE(writeFile(path, "x"));
    ILocationPtr first = locationAt(notes);
    first->setTag(8);
    ILocationPtr second = locationAt(named);
    second->setTag(9);
    project->addSrcLocation(first);
    project->addSrcLocation(second);

    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    // The status has to be clear and not just the result good, since a name taken for a warning
    // might leave its bit set.
    EXPECT_EQ(processor->processStatus(), wesClear);
    EXPECT_TRUE(project->said(QStringLiteral("Backup was successful")));
    EXPECT_FALSE(project->said(QStringLiteral("Problem with coping extended attributes for some files. This may be "
                                              "solved using admin access.")));
    const QString version = projectFolder() + QLatin1Char('/') + versionFolders(projectFolder()).value(0);
    EXPECT_TRUE(QFileInfo(version + QLatin1Char('/') + wrapName(1) + QStringLiteral("/rsync-notes/log: Permission denied (13)")).isFile());
    EXPECT_TRUE(QFileInfo(version + QLatin1Char('/') + wrapName(2) + QStringLiteral("/rsync/plain.txt")).isFile());
}

// The restore side finds the destination through the system's own volume table: a real volume.
TEST_F(ProcessorRunOnLoopVolume, ADamagedInfoFileIsSetAsideAndEveryVersionOnDiskIsListed)
{
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess);
    const QString first = versionFolders(projectFolder()).value(0);
    const QString info = projectFolder() + QStringLiteral("/qv3info.plist");
    // Keeps the first 100 bytes, as a write that was cut off would. The file exists and begins as
    // it should but cannot be parsed.
    const QByteArray damaged = readFile(info).left(100);
    ASSERT_TRUE(writeFile(info, damaged));

    clock.advanceSecs(3600);
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    const QString second = IBackup3::generateNewArchiveFolder(clock.now());
    EXPECT_EQ(versionFolders(projectFolder()), (QStringList{first, second}));
    bool told = false;
    for (const QString& m : project->messages)
        told = told || (m.startsWith(QStringLiteral("The info file of the project backup folder")) && m.contains(QStringLiteral("could not be read")));
    EXPECT_TRUE(told) << project->messages.join(QLatin1Char('\n')).toStdString();
    // The dot and star after the name match the file set aside but not the new qv3info.plist, so
    // exactly one hit means that the damaged file was kept once.
    const QStringList kept = QDir(projectFolder()).entryList({QStringLiteral("qv3info.plist.*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(projectFolder() + QLatin1Char('/') + kept.first()), damaged);

    // Both versions can be restored, the first one back to its source.
    const QV3InfoFile::RestoreVersions restore = QV3InfoFile::restoreVersionsForProject(*project);
    ASSERT_TRUE(restore.readable) << restore.error.toStdString();
    // The entry of the first version was in the damaged file, so it can come only from the folder
    // on the disk. The second one was recorded by its own run.
    ASSERT_EQ(restore.versions.size(), 2);
    EXPECT_EQ(restore.versions[0].folder, first);
    EXPECT_EQ(restore.versions[1].folder, second);
    EXPECT_EQ(restore.newestExistingPosition, 1);
    ASSERT_EQ(restore.versions[0].locations.size(), 1);
    const QVariantMap location = restore.versions[0].locations[0].toMap();
    EXPECT_EQ(location.value(QStringLiteral("ArchiveName")).toString(), wrapName(0));
    // The rebuilt entry also has to know where the source was, or the first version could not be
    // restored to its original place.
    EXPECT_EQ(IBackup3::locationFromDict(location)->getUnverifiedFullPath(), src);
}

namespace {

// A process of its own that holds a lock on the file (the flock tool running cat) until told to end.
struct OtherHolder {
    std::unique_ptr<platform::Process> process;
    explicit OtherHolder(const QString& path, bool shared = false)
    {
        const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
        if (flock.isEmpty())
            return;
        // flock takes the lock and runs cat, which holds it for as long as it lives. A shared lock
        // stands for a restore that reads, an exclusive one for a backup that writes.
        platform::ProcessRequest procRequest(flock, {shared ? QStringLiteral("--shared") : QStringLiteral("--exclusive"), path,
                                               QStringLiteral("/bin/cat")});
        // cat ends at the end of its input, so the open pipe is what keeps the lock held until
        // end() closes it.
        procRequest.keepStandardInputOpen = true;
        procRequest.outputMode = platform::ProcessRequest::OutputMode::ErrorDiscarded;
        process = platform::ProcessRunner::start(procRequest);
        // Once cat echoes, the tool has taken the lock.
        if (!process || ::write(process->stdinFd(), "ready\n", 6) != 6
            || proctest::readLines(process->stdoutFd(), 1) != QList<QByteArray>{"ready"})
            process.reset();
    }
    ~OtherHolder() { end(); }
    void end()
    {
        // May be called early by a test and again by the destructor; the second call finds no
        // process and returns.
        if (!process)
            return;
        process->closeStandardInput();
        process->wait(10000);
        process.reset();
    }
};

// Our own descriptor of the file, as /proc/self/fd shows it; -1 when there is none.
int ownDescriptorOf(const QString& path)
{
    // Each entry of this folder is a link named by the descriptor's number that points to the open
    // file. The target is the resolved path, so the path given must be absolute and free of links
    // to be found.
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (entry.symLinkTarget() == path)
            return entry.fileName().toInt();
    }
    return -1;
}

} // namespace

TEST_F(ProcessorRun, AProjectFolderLockedByAnotherProcessIsLeftAlone)
{
    // flock creates the lock file when it is missing, but not the folder it lies in.
    ASSERT_TRUE(QDir().mkpath(projectFolder()));
    const QString lockPath = projectFolder() + QStringLiteral("/.qv3run.lock");
    OtherHolder holder(lockPath);
    if (!holder.process)
        GTEST_SKIP() << "no flock tool";
    EXPECT_EQ(run(), IBackup3Processor::ResultFailed);
    bool told = false;
    for (const QString& m : project->messages)
        told = told || m.contains(QStringLiteral("is in use by another run"));
    EXPECT_TRUE(told) << project->messages.join(QLatin1Char('\n')).toStdString();
    // Neither work folder nor info file: the run has to give way at the lock, before it changes
    // anything that the other process may be using.
    EXPECT_FALSE(QFileInfo::exists(projectFolder() + QStringLiteral("/QV3ProcessTemporaryFolder")));
    EXPECT_FALSE(QFileInfo::exists(projectFolder() + QStringLiteral("/qv3info.plist")));
    EXPECT_TRUE(versionFolders(projectFolder()).isEmpty());

    holder.end();
    EXPECT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(versionFolders(projectFolder()).size(), 1);
}

TEST_F(ProcessorRun, ASecondRunIntoTheSameFolderFailsWhileTheFirstWrites)
{
    // The same project in a second engine, as another instance of the program would run it.
    RecordingProject twin;
    // The same file name leads to the same project folder and the same UUID to the same info file,
    // so the lock is the only thing that keeps the two engines apart.
    twin.setName(project->name());
    twin.setFileName(project->fileName());
    twin.setUUID(project->UUID());
    twin.setUseAdminPrivileges(false);
    ILocationPtr twinSource = locationAt(src);
    twinSource->setTag(7);
    twin.addSrcLocation(twinSource);
    twin.setDestLocation(dest);
    IBackup3Processor second;
    second.setToolPath(rsync);
    second.setContainer(container.get());
    second.setVolumeTable(&volumes);
    second.setDestinationCheck(&volumes);

    makeBigSource();
    qint64 secondResult = -1;
    const qint64 result = run(false, [&]() {
        QSignalSpy finished(&second, &IBackup3Processor::runFinished);
        // The refusal comes within the call: start returns false, and the result has been
        // signalled by the time it returns, so there is nothing to wait for.
        EXPECT_FALSE(second.startProcessForBackup3(&twin, false));
        ASSERT_EQ(finished.size(), 1);
        secondResult = finished.first().first().toLongLong();
        // The failing run must not disturb the other: it may neither end the pass nor take its
        // lock away.
        EXPECT_TRUE(processor->isPassRunning()) << "the first run writes on";
        processor->stopProcess();
    });
    EXPECT_EQ(secondResult, IBackup3Processor::ResultFailed);
    bool told = false;
    for (const QString& m : twin.messages)
        told = told || m.contains(QStringLiteral("is in use by another run"));
    EXPECT_TRUE(told) << twin.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result, IBackup3Processor::ResultStopped);

    // With the first run over (its tool's last process gone), the second one goes.
    processor->setExtraToolArguments({});
    const QString lockPath = projectFolder() + QStringLiteral("/.qv3run.lock");
    // Processes of the stopped tool can hold the lock a little longer than the run lasts. Each try
    // uses a new lock object that lets go at the end of the lambda, so the folder is free for the
    // run that follows.
    EXPECT_TRUE(QTest::qWaitFor([&]() {
        platform::FileLock probe;
        return probe.lock(lockPath) == platform::FileLock::Result::Locked;
    }, 10000));
    QSignalSpy finished(&second, &IBackup3Processor::runFinished);
    // The second engine never got the rate limit, so it copies the six blobs at full speed.
    EXPECT_TRUE(second.startProcessForBackup3(&twin, false));
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.first().first().toLongLong(), IBackup3Processor::ResultSuccess)
        << twin.messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ProcessorRun, TheCopyToolKeepsTheFolderLockedWhenItsProgramIsGone)
{
    const QString lockPath = projectFolder() + QStringLiteral("/.qv3run.lock");
    makeBigSource();
    bool heldByTheTool = false;
    const qint64 result = run(false, [&]() {
        // Our descriptor of the lock goes, as it would in a crash; the copy tool goes on writing.
        const int ours = ownDescriptorOf(lockPath);
        ASSERT_GE(ours, 0);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // dup3 puts /dev/null in place of the lock file under the same number in one step. Closing
        // the number instead would leave it free for another file, which the engine would then
        // close by mistake when it lets go of its lock.
        ASSERT_GE(::dup3(null, ours, O_CLOEXEC), 0);
        ::close(null);
        platform::FileLock other;
        // The lock belongs to the open file that the tool has inherited, so it lasts until the
        // last copy of that descriptor is closed. Opened anew, the file therefore still shows as
        // held although this program has given up its own.
        heldByTheTool = other.lock(lockPath) == platform::FileLock::Result::Held;
        processor->stopProcess();
    });
    EXPECT_TRUE(heldByTheTool);
    EXPECT_EQ(result, IBackup3Processor::ResultStopped);
    // Free again once the last process of the stopped tool is gone.
    platform::FileLock after;
    EXPECT_TRUE(QTest::qWaitFor([&]() { return after.lock(lockPath) == platform::FileLock::Result::Locked; }, 10000));
}

TEST_F(ProcessorRun, ADestinationFolderOnAnyOtherVolumeIsNeverWritten)
{
    const QString parent = QFileInfo(destRoot).path();
    // The three cases take away one condition after another: no volume at all, the right UUID at
    // the wrong mount point, and the right mount point with a wrong UUID. A run may write only
    // where both agree.
    const struct {
        const char* name;
        QString mountPoint; // the volume that holds the destination folder now; none when empty
        QString uuid;
    } cases[] = {
        {"no volume mounted", QString(), QString()},
        {"the folder lies on the volume above", parent, QLatin1String(kDestUuid)},
        {"another volume at the mount point", destRoot, QStringLiteral("FFFFFFFF-0000-4000-8000-000000000000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the volume that SetUp mounted, along with the one from the case before.
        volumes.mounted.clear();
        if (!c.mountPoint.isEmpty())
            volumes.mount(c.mountPoint, c.uuid);
        project->messages.clear();
        EXPECT_EQ(run(true), IBackup3Processor::ResultFailed);
        // Not even the project folder may be there, so the check has to come before the first
        // mkpath of the run.
        EXPECT_TRUE(QDir(destRoot).isEmpty());
        EXPECT_TRUE(project->said(QStringLiteral("Destination volume \"MVDEST\" is not active")))
            << project->messages.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ProcessorRun, ADestinationThatGoesAwayDuringAPassFailsTheRunWithoutAVersion)
{
    makeBigSource();
    const qint64 result = run(true, [&]() {
        ASSERT_TRUE(awaitCopyUnderway());
        // Only the table changes; the folder stays writable and the tool could copy to its end
        // without an error. The run has to fail because of the table alone.
        volumes.unmount(destRoot);
    });
    EXPECT_EQ(result, IBackup3Processor::ResultFailed);
    EXPECT_TRUE(project->said(QStringLiteral("Destination is unavailable. Input/Output error.")));
    EXPECT_FALSE(project->said(QStringLiteral("Backup was successful")));
    EXPECT_TRUE(versionFolders(projectFolder()).isEmpty());
}

TEST_F(ProcessorRun, AToolThatCannotStartSaysWhy)
{
    processor->setToolPath(sourceRoot.filePath(QStringLiteral("no-such-tool")));
    EXPECT_EQ(run(), IBackup3Processor::ResultFailed);
    // Two messages are expected: a general one that the tool did not start, and one that begins
    // with "Cannot start" and goes on with the reason.
    EXPECT_TRUE(project->said(QStringLiteral("RSYNC starting Error!")));
    EXPECT_TRUE(saidStartingWith(QStringLiteral("Cannot start"))) << project->messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(versionFolders(projectFolder()).isEmpty());
}

TEST_F(ProcessorRun, TheProjectShowsTheProgressOfEachPass)
{
    // Two sources: the first with files that come slowly enough to be seen, the second small.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(writeFile(src + QStringLiteral("/slow/file%1").arg(i), QByteArray(64 * 1024, 'x')));
    QTemporaryDir other;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(writeFile(other.filePath(QStringLiteral("more/file%1").arg(i)), QByteArray(64 * 1024, 'y')));
    ILocationPtr more = locationAt(other.filePath(QStringLiteral("more")));
    more->setTag(8);
    project->addSrcLocation(more);
    // The first source holds 16 files of 64 KiB, so 1 MiB at 512 KiB per second takes about two
    // seconds, which gives the sampler many looks at it. The second has 256 KiB and takes about
    // half a second.
    processor->setExtraToolArguments({QStringLiteral("--bwlimit=512")});

    // What the pane would show, looked at while each pass runs.
    QMap<qint64, QList<double>> seen;
    // The timer runs in the same event loop that run() waits in, so it looks at the project
    // between the engine's own steps and needs no thread of its own.
    QTimer sampler;
    sampler.setInterval(10);
    QObject::connect(&sampler, &QTimer::timeout, [&]() {
        // Values are sorted by pass and taken only while one is running, as the indicator goes
        // back to 0 at the end of the run and would spoil the order checked below.
        if (processor->isPassRunning())
            seen[processor->currentPass()].append(project->indicatorPosition());
    });
    sampler.start();
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    sampler.stop();

    const QList<double> first = seen.value(0);
    const QList<double> second = seen.value(1);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    const double firstMost = *std::max_element(first.begin(), first.end());
    EXPECT_GT(firstMost, 10.0) << "the first pass moves the indicator";
    // With two sources each pass has half of the scale: the first moves from 0 to 50, the second
    // from 50 to 100, whatever the sizes of the two.
    EXPECT_LE(firstMost, 50.0) << "within its half of the run";
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end())) << "it never goes back";
    EXPECT_GT(*std::max_element(second.begin(), second.end()), 50.0) << "the second pass goes on from half way";
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));
    EXPECT_EQ(project->indicatorPosition(), 0.0) << "back to the start once the run is over";
}

TEST_F(ProcessorRun, EveryEndOfARestoreUsesUpItsRequest)
{
    // Enough data that a slowed-down restore can be stopped while it copies.
    ASSERT_TRUE(writeFile(src + QStringLiteral("/big/blob"), QByteArray(2 * 1024 * 1024, 'x')));
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess);
    const QString version = versionFolders(projectFolder()).value(0);
    QTemporaryDir target;

    const struct {
        const char* name;
        // Called after the request has been set up, so that a case can change the request as well
        // as the engine.
        std::function<void()> before;
        std::function<void()> whileRunning;
        qint64 result;
    } cases[] = {
        {"the tool is missing", [&]() { processor->setToolPath(QString()); }, {}, IBackup3Processor::ResultFailed},
        {"an item outside the versions",
         [&]() {
             auto data = project->restoreData();
             // The text starts with a version of the project, but the two steps up lead from the
             // version to the project folder and from there to the destination's root, outside of
             // all versions.
             data[0].archivePath = projectFolder() + QStringLiteral("/") + version + QStringLiteral("/../..");
             project->setRestoreData(data);
         },
         {}, IBackup3Processor::ResultFailed},
        {"stopped by the user", [&]() { processor->setExtraToolArguments({QStringLiteral("--bwlimit=100")}); },
         [&]() { processor->stopProcess(); }, IBackup3Processor::ResultStopped},
        {"restored", [] {}, {}, IBackup3Processor::ResultSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IBackup3RestoreItem item;
        item.archivePath = wrapper(version) + QStringLiteral("/data");
        item.srcLocation = project->srcLocations().first();
        item.isFolder = true;
        project->setRestoreData({item});
        project->setRestorePath(target.path());
        c.before();
        // The stopped case has 2 MiB to copy at 100 KiB per second, about 20 seconds, so the stop
        // right after the start of the pass comes long before the end.
        EXPECT_EQ(run(false, c.whileRunning), c.result) << project->messages.join(QLatin1Char('\n')).toStdString();
        // The request has to be used up at each of these ends. If it stayed after a failure, the
        // next scheduled run would restore again and write over the user's files instead of
        // backing them up.
        EXPECT_TRUE(project->restoreData().isEmpty());
        EXPECT_TRUE(project->restorePath().isEmpty());
        EXPECT_FALSE(project->needRestore());

        // The project's next run is a backup again (once the last process of a stopped tool is gone).
        processor->setToolPath(rsync);
        processor->setExtraToolArguments({});
        // A backup needs the folder for itself, and processes of a stopped restore may still hold
        // the lock for a moment. The probe gives it back after each try.
        EXPECT_TRUE(QTest::qWaitFor([&]() {
            platform::FileLock probe;
            return probe.lock(projectFolder() + QStringLiteral("/.qv3run.lock")) == platform::FileLock::Result::Locked;
        }, 10000));
        const qsizetype versions = versionFolders(projectFolder()).size();
        clock.advanceSecs(60);
        EXPECT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
        // One more version proves that the run was a backup; a second restore would also have
        // ended as a success.
        EXPECT_EQ(versionFolders(projectFolder()).size(), versions + 1);
    }
}

TEST_F(ProcessorRun, ADestinationThatIsNotItsVolumeOrShareIsNeverWritten)
{
    const QString shareUrl = QStringLiteral("smb://nas.invalid/backups");
    // The destination folder is the same in all cases, and only what the project says about it and
    // what is mounted there differ. In the last case host and share are written with other
    // capitals than in the project, and this still counts as the same share.
    const struct {
        const char* name;
        QString url;          // the location's volume URL
        QString mountPoint;   // the location's mount point
        QString path;         // the location's path (below the mount point)
        qint32 kind;
        QString mountedShare; // the share the destination folder is a mount of; a local volume when empty
        qint64 result;
    } cases[] = {
        {"a share never mounted whose path is a folder of the system disk", QStringLiteral("smb://nas.invalid") + destRoot,
         QString(), QString(), ldtNetworkURL, QString(), IBackup3Processor::ResultFailed},
        {"another share mounted where the share should be", shareUrl, destRoot, QString(), ldtNetworkURL,
         QStringLiteral("smb://nas.invalid/other"), IBackup3Processor::ResultFailed},
        {"a folder that names neither a mount point nor a volume UUID", QString(), QString(), destRoot, ldtFixed, QString(),
         IBackup3Processor::ResultFailed},
        {"the share mounted as itself", shareUrl, destRoot, QString(), ldtNetworkURL,
         QStringLiteral("smb://NAS.invalid/Backups"), IBackup3Processor::ResultSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        volumes.mounted.clear();
        if (c.mountedShare.isEmpty())
            volumes.mount(destRoot, QLatin1String(kDestUuid));
        else
            volumes.mountShare(destRoot, c.mountedShare);
        const ILocationPtr location = ILocation::create();
        if (!c.url.isEmpty())
            location->setURLStr(c.url);
        location->setMountPoint(c.mountPoint);
        location->setPathFromMountPoint(c.path);
        location->setDeviceType(c.kind);
        location->setDisplayName(QStringLiteral("MVDEST"));
        // Makes sure that the location really leads to the folder under test. Otherwise a refused
        // run would prove nothing about the check.
        ASSERT_EQ(location->getUnverifiedFullPath(), destRoot);
        project->setDestLocation(location);
        project->messages.clear();
        EXPECT_EQ(run(true), c.result) << project->messages.join(QLatin1Char('\n')).toStdString();
        if (c.result == IBackup3Processor::ResultFailed) {
            EXPECT_TRUE(QDir(destRoot).isEmpty());
            EXPECT_TRUE(project->said(QStringLiteral("Destination volume \"MVDEST\" is not active")))
                << project->messages.join(QLatin1Char('\n')).toStdString();
        } else {
            // Exactly one, although the folder is shared by all cases: those before it must have
            // left nothing behind.
            EXPECT_EQ(versionFolders(projectFolder()).size(), 1);
        }
    }
}

TEST_F(ProcessorRun, ARestoreTakesNothingFromOutsideTheVersionsOfItsProjectFolder)
{
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess);
    // Taken before the linked version folder is made below: that link is named for 1 January and
    // would sort before the real version of 4 March.
    const QString version = versionFolders(projectFolder()).value(0);
    // Things on the destination and elsewhere that are no items of a version.
    ASSERT_TRUE(writeFile(destRoot + QStringLiteral("/outside/secret.txt"), "secret"));
    // Has the same version name as the real one, so only the project folder tells the two apart.
    ASSERT_TRUE(writeFile(destRoot + QStringLiteral("/Other-project/") + version + QStringLiteral("/x.wrp1/x/secret.txt"), "secret"));
    ASSERT_TRUE(QFile::link(destRoot + QStringLiteral("/outside"), wrapper(version) + QStringLiteral("/data/escape")));
    ASSERT_TRUE(QFile::link(destRoot + QStringLiteral("/outside"), projectFolder() + QStringLiteral("/b3_2026-01-01_00-00-00")));

    // How the climbing paths end, with P for the project folder: P/version/../../outside goes up
    // to P, then to the destination's root, and down to "outside". Below a wrapper's "data" it
    // takes four steps up to reach the same place. Both start like real items, so comparing the
    // beginning of the text is not enough.
    const QString versionPath = projectFolder() + QLatin1Char('/') + version;
    const struct {
        const char* name;
        QString archivePath;
    } cases[] = {
        {"climbing out of a version", versionPath + QStringLiteral("/../../outside")},
        {"climbing out below a wrapper", wrapper(version) + QStringLiteral("/data/../../../../outside")},
        {"through a link inside a version", wrapper(version) + QStringLiteral("/data/escape/secret.txt")},
        {"a linked version folder", projectFolder() + QStringLiteral("/b3_2026-01-01_00-00-00/") + wrapName(0)},
        {"the project folder itself", projectFolder()},
        {"a version without its wrapper", versionPath},
        {"another project's version", destRoot + QStringLiteral("/Other-project/") + version + QStringLiteral("/x.wrp1/x")},
        {"a relative path", QStringLiteral("Docs-project/") + version + QLatin1Char('/') + wrapName(0)},
        {"a system folder", QStringLiteral("/etc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir target;
        IBackup3RestoreItem item;
        item.archivePath = c.archivePath;
        item.srcLocation = project->srcLocations().first();
        item.isFolder = true;
        project->setRestoreData({item});
        project->setRestorePath(target.path());
        project->messages.clear();
        QSignalSpy started(processor.get(), &IBackup3Processor::passStarted);
        EXPECT_EQ(run(false), IBackup3Processor::ResultFailed);
        // The refusal has to come before the tool is started, so not even a part of the item may
        // reach the target.
        EXPECT_TRUE(started.isEmpty());
        EXPECT_TRUE(QDir(target.path()).isEmpty());
        EXPECT_TRUE(saidStartingWith(QLatin1Char('"') + c.archivePath + QStringLiteral("\" is no item of a version")))
            << project->messages.join(QLatin1Char('\n')).toStdString();
    }
    // A link inside a version is an item of its own: restored as the link it is.
    QTemporaryDir target;
    // The last part of the path may be a link, while a link further up was refused above: copying
    // the link itself reads nothing from the place it points to.
    IBackup3RestoreItem link;
    link.archivePath = wrapper(version) + QStringLiteral("/data/escape");
    link.srcLocation = project->srcLocations().first();
    project->setRestoreData({link});
    project->setRestorePath(target.path());
    EXPECT_EQ(run(false), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo(target.path() + QStringLiteral("/escape")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(target.path() + QStringLiteral("/secret.txt")));
}

TEST_F(ProcessorRun, RestoresReadBesideEachOtherButNeverWhileABackupWrites)
{
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess);
    const QString version = versionFolders(projectFolder()).value(0);
    const QString lockPath = projectFolder() + QStringLiteral("/.qv3run.lock");
    const struct {
        const char* name;
        bool otherIsBackup; // the other process holds the folder as a backup run does, else as a restore
        bool restore;
        qint64 result;
    } cases[] = {
        {"a restore beside a backup", true, true, IBackup3Processor::ResultFailed},
        {"a restore beside a restore", false, true, IBackup3Processor::ResultSuccess},
        {"a backup beside a restore", false, false, IBackup3Processor::ResultFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument asks for a shared lock, hence the negation: a backup holds the
        // folder exclusively, a restore lets other readers in.
        OtherHolder holder(lockPath, !c.otherIsBackup);
        if (!holder.process)
            GTEST_SKIP() << "no flock tool";
        QTemporaryDir target;
        // Without restore data the same call runs a backup.
        if (c.restore) {
            IBackup3RestoreItem item;
            item.archivePath = wrapper(version) + QStringLiteral("/data");
            item.srcLocation = project->srcLocations().first();
            item.isFolder = true;
            project->setRestoreData({item});
            project->setRestorePath(target.path());
        }
        project->messages.clear();
        clock.advanceSecs(60);
        EXPECT_EQ(run(false), c.result) << project->messages.join(QLatin1Char('\n')).toStdString();
        if (c.result == IBackup3Processor::ResultFailed) {
            EXPECT_TRUE(QDir(target.path()).isEmpty());
            bool told = false;
            for (const QString& m : project->messages)
                told = told || m.contains(QStringLiteral("is in use by"));
            EXPECT_TRUE(told) << project->messages.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_EQ(readFile(target.path() + QStringLiteral("/data/same.txt")), QByteArray("unchanged"));
        }
    }
    // The only backup tried had to fail, so the version from the start of the test is still the
    // only one.
    EXPECT_EQ(versionFolders(projectFolder()).size(), 1);
}

// A pass ends when the tool's end comes from our handle and its output is read: the next pass and
// the end of the run follow at once, with no wait after each pass. A wait (the old three seconds)
// would hold every step from one pass's start to the next, or to the run's end, beyond the bound;
// the quickest of many such steps stays far inside it even on a busy machine.
TEST_F(ProcessorRun, PassesFollowEachOtherWithoutAWait)
{
    constexpr int kMorePasses = 7;
    QTemporaryDir other;
    for (int i = 0; i < kMorePasses; ++i) {
        const QString folder = QStringLiteral("more%1").arg(i);
        ASSERT_TRUE(writeFile(other.filePath(folder + QStringLiteral("/file")), "x"));
        ILocationPtr source = locationAt(other.filePath(folder));
        source->setTag(8 + i);
        project->addSrcLocation(source);
    }
    // Real time, unlike the fixture's clock of the same name, which it hides here: the manual
    // clock stands still during a run and could measure nothing.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> steps; // when each pass started, and when the run ended
    QObject::connect(processor.get(), &IBackup3Processor::passStarted, [&] { steps << clock.elapsed(); });
    QObject::connect(processor.get(), &IBackup3Processor::runFinished, [&] { steps << clock.elapsed(); });
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    // One start for the fixture's source, one for each of the seven others, and the end of the
    // run: 9 times, which give 8 steps to compare.
    ASSERT_EQ(steps.size(), 1 + kMorePasses + 1);
    qint64 quickest = std::numeric_limits<qint64>::max();
    for (qsizetype i = 1; i < steps.size(); ++i)
        quickest = std::min(quickest, steps[i] - steps[i - 1]);
    RecordProperty("quickest_step_ms", int(quickest));
    EXPECT_LT(quickest, 1500);
    const QString version = projectFolder() + QLatin1Char('/') + versionFolders(projectFolder()).value(0);
    for (int i = 0; i < kMorePasses; ++i) {
        // Wrapper 0 belongs to the fixture's own source, so the folder "more0" is found in wrapper
        // 1, "more1" in wrapper 2 and so on.
        const QString copied = version + QLatin1Char('/') + wrapName(1 + i) + QStringLiteral("/more%1/file").arg(i);
        EXPECT_TRUE(QFileInfo(copied).isFile()) << copied.toStdString();
    }
}

} // namespace

namespace {

// Sets or clears the immutable flag of a file (a write that replaces it fails then, even for root).
bool setImmutable(const QString& path, bool on)
{
    // The result is false when the tool is not installed or the file system does not know the
    // flag, and the caller can skip its check then. The "--" ends the options, so that a path is
    // not read as one.
    const QString chattr = QStandardPaths::findExecutable(QStringLiteral("chattr"));
    if (chattr.isEmpty())
        return false;
    platform::ProcessRequest procRequest(chattr, {on ? QStringLiteral("+i") : QStringLiteral("-i"), QStringLiteral("--"), path});
    return platform::ProcessRunner::run(procRequest, 30000).success();
}

// The versions that the restore side would offer from the project folder, while versionFolders
// looks at the folders on the disk. Comparing the two shows a version that is there but not
// recorded.
QStringList listedFolders(const QString& projectFolder)
{
    QStringList folders;
    const QV3InfoFile::RestoreVersions listed = QV3InfoFile::restoreVersionsInProjectFolder(projectFolder);
    for (const QV3InfoVersion& version : listed.versions)
        folders.append(version.folder);
    return folders;
}

} // namespace

// The moment between the end of the last pass and the ending: a destination lost then makes no
// version on the empty mount-point folder, and a version whose info entry cannot be written fails the
// run; the next run lists every version on disk.
TEST_F(ProcessorRunOnLoopVolume, TheEndingMakesAVersionOnlyOnItsVolumeAndEveryVersionOnDiskIsListed)
{
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    const QString first = versionFolders(projectFolder()).value(0);
    const QString info = projectFolder() + QStringLiteral("/qv3info.plist");

    // The volume goes away once the pass has ended.
    clock.advanceSecs(3600);
    project->messages.clear();
    bool unmounted = false;
    // The hook is called after the last pass and before the ending, so the copy itself is complete
    // and without errors. Only a fresh look at the volume can show that the destination has gone.
    processor->setBeforeEnding([&]() { unmounted = image->unmount(); });
    EXPECT_EQ(run(), IBackup3Processor::ResultFailed);
    ASSERT_TRUE(unmounted);
    EXPECT_TRUE(project->said(QStringLiteral("Backup failed")));
    EXPECT_FALSE(project->said(QStringLiteral("Backup was successful with some warnings")));
    // With the volume away, projectFolder() leads into the bare mount-point folder, so a version
    // made there by mistake would be found here.
    EXPECT_TRUE(versionFolders(projectFolder()).isEmpty()) << "a version on the mount-point folder";
    EXPECT_TRUE(QDir(image->mountPoint()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    ASSERT_TRUE(image->mount());
    EXPECT_EQ(versionFolders(projectFolder()), QStringList{first});

    // The version is made but its entry cannot be written: the run fails, the version stays.
    clock.advanceSecs(3600);
    project->messages.clear();
    bool frozen = false;
    // The flag is set only now because the run has to get through its passes first. It keeps the
    // file from being replaced, for root as well.
    processor->setBeforeEnding([&]() { frozen = setImmutable(info, true); });
    const qint64 unrecorded = run();
    // Cleared before any check that might leave the test, as the later runs have to write this
    // file.
    setImmutable(info, false);
    if (!frozen)
        GTEST_SKIP() << "no immutable flag on this file system";
    EXPECT_EQ(unrecorded, IBackup3Processor::ResultFailed);
    EXPECT_TRUE(project->said(QStringLiteral("Backup failed")));
    const QString second = IBackup3::generateNewArchiveFolder(clock.now());
    EXPECT_EQ(versionFolders(projectFolder()), (QStringList{first, second}));
    // The second version is on the disk but not in the info file, which still holds the state from
    // before the run.
    EXPECT_EQ(listedFolders(projectFolder()), QStringList{first});

    // The next run lists it, in its place by date, and its own version after it.
    clock.advanceSecs(3600);
    project->messages.clear();
    // Takes the hook away; it would make the info file immutable again in this run.
    processor->setBeforeEnding({});
    ASSERT_EQ(run(), IBackup3Processor::ResultSuccess) << project->messages.join(QLatin1Char('\n')).toStdString();
    const QString third = IBackup3::generateNewArchiveFolder(clock.now());
    EXPECT_EQ(versionFolders(projectFolder()), (QStringList{first, second, third}));
    EXPECT_EQ(listedFolders(projectFolder()), (QStringList{first, second, third}));
    const QV3InfoFile::RestoreVersions listed = QV3InfoFile::restoreVersionsForProject(*project);
    ASSERT_EQ(listed.versions.size(), 3);
    // The entry made up later has to be usable and not just a name: with its location and
    // ArchiveName the version can be restored.
    ASSERT_EQ(listed.versions[1].locations.size(), 1);
    EXPECT_EQ(listed.versions[1].locations[0].toMap().value(QStringLiteral("ArchiveName")).toString(), wrapName(0));
    EXPECT_TRUE(saidStartingWith(QStringLiteral("The info file of the project backup folder")))
        << project->messages.join(QLatin1Char('\n')).toStdString();
}

// A stand-in for the tool that forks two children which outlive it: when the tool is killed, the run
// ends only once none of its process group is left.
TEST_F(ProcessorRun, AKilledToolEndsTheRunOnlyWhenItsWholeProcessGroupHasGone)
{
    // The script puts its process number here when both children are running. It writes a
    // temporary file and renames it, so the test never reads a file that is only half written.
    const QString pids = sourceRoot.filePath(QStringLiteral("pids"));
    const QString tool = sourceRoot.filePath(QStringLiteral("forking-tool"));
    // The shell and both children ignore SIGTERM, so a polite request ends none of them. $$ is the
    // number of the shell, which the test also takes as the number of the process group.
    ASSERT_TRUE(writeFile(tool, "#!/bin/sh\n"
                                "trap '' TERM\n"
                                "(trap '' TERM; while :; do sleep 1; done) &\n"
                                "(trap '' TERM; while :; do sleep 1; done) &\n"
                                "echo \"$$\" > \"$0.pids.tmp\" && mv \"$0.pids.tmp\" \"" + QFile::encodeName(pids) + "\"\n"
                                "while :; do sleep 1; done\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
    processor->setToolPath(tool);

    pid_t group = 0;
    bool groupGoneAtTheEnd = false;
    // Looks at the group inside the signal, at the very moment the run reports its end. A look
    // after run() has returned would come later and could miss processes that were still dying
    // then.
    QObject::connect(processor.get(), &IBackup3Processor::runFinished, processor.get(), [&]() {
        groupGoneAtTheEnd = group > 0 && !platform::ProcessTable::isProcessGroupAlive(group);
    });
    const qint64 result = run(true, [&]() {
        ASSERT_TRUE(QTest::qWaitFor([&]() { return QFileInfo::exists(pids); }, 20000));
        group = pid_t(readFile(pids).trimmed().toLongLong());
        ASSERT_GT(group, 0);
        // A positive number kills only the shell. Both children live on, and it is left to the
        // engine to end the rest of the group before it reports the result.
        ASSERT_EQ(::kill(group, SIGKILL), 0);
    });
    EXPECT_EQ(result, IBackup3Processor::ResultFailed);
    EXPECT_TRUE(groupGoneAtTheEnd) << "the run ended while processes of its tool were left";
    EXPECT_TRUE(versionFolders(projectFolder()).isEmpty());
}
