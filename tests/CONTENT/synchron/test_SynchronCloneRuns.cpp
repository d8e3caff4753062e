// Clone runs through the container's own run controller, with the tools it installs: a clone with a
// method runs the real run tool, a clone without one the clone pipeline; both copy a tree with
// hostile names from one loop-mounted volume onto another, and a stop mid-run leaves no copy running.
#include "SynchronRunSupport.h"

#include "CBFileNameCodec.h"
#include "IAuthorizer.h"
#include "ICommon.h"
#include "ICloneFileTree.h"
#include "ITaskWrapper.h"
#include "MessageOptions.h"
#include "ProcessCardFlag.h"
#include "FakeSudo.h"
#include "ScopedImages.h"
#include "VolumeBaseItem.h"

#include "platform/MountTable.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using synchrontest::SynchronRunFixture;

namespace {

class CloneRunTest : public SynchronRunFixture {
protected:
    void SetUp() override
    {
        SynchronRunFixture::SetUp();
        if (!testsupport::isRoot())
            GTEST_SKIP() << "clones run as root, between mounted volumes";
        m_resources = synchrontest::installRunTools(home());
        ASSERT_FALSE(m_resources.isEmpty());
        controller->setToolPath(m_resources + QStringLiteral("rsync3"));

        m_source = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("CloneSource"), QStringLiteral("src"));
        m_target = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("CloneTarget"), QStringLiteral("dst"));
        ASSERT_TRUE(m_source->isMounted()) << m_source->error().toStdString();
        ASSERT_TRUE(m_target->isMounted()) << m_target->error().toStdString();
        addVolume(QStringLiteral("CloneSource"), m_source->mountPoint(),
                  synchrontest::liveUuidOf(m_source->mountPoint()));
        addVolume(QStringLiteral("CloneTarget"), m_target->mountPoint(),
                  synchrontest::liveUuidOf(m_target->mountPoint()));
        const QString root = m_source->mountPoint() + QLatin1Char('/');
        // The last two read like rsync's diagnostics: in the file list they are names.
        for (const char* name : {"-rf", "a b", "new\nline", "$(touch pwned)", "deep/x/y", "caf\xC3\xA9",
                                 "rsync: x: No space left on device (28)", "file has vanished: y"})
            ASSERT_TRUE(testsupport::writeFile(root + QString::fromUtf8(name), name));
        ASSERT_TRUE(QFile::link(QStringLiteral("a b"), root + QStringLiteral("link")));
        ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("-rf")).constData(),
                         QFile::encodeName(root + QStringLiteral("deep/hard")).constData()),
                  0);

        clone = container->createNewSynchronType(QStringLiteral("Copy"), kSyncTypeClone);
        ASSERT_NE(clone, nullptr);
        clone->setFirstLocation(locationAt(m_source->mountPoint()));
        clone->setSecondLocation(locationAt(m_target->mountPoint()));
    }

    // Both ways of cloning: the run tool for a clone with a method, the pipeline for one without.
    void useRunTool(bool runTool)
    {
        if (runTool)
            clone->card()->set(TC_NOSYS_RSYNC);
        else
            clone->card()->remove(TC_NOSYS_RSYNC);
    }

    // Clones the way given onto the emptied target and waits for the run's end.
    qint64 cloneOntoEmptyTarget(bool runTool)
    {
        routed.clear();
        useRunTool(runTool);
        clearTarget();
        project = clone;
        return runProject(120000);
    }

    // Slows the copy down (both ways) so that a stop finds it at work.
    void slowDown()
    {
        const QString file = m_resources + QStringLiteral("TemplateProc.plist");
        QVariantMap templates;
        ASSERT_TRUE(platform::PropertyList::readDictionary(file, &templates));
        QString text = templates.value(QStringLiteral("clone_RSYNC")).toString();
        text.replace(QStringLiteral("--numeric-ids"), QStringLiteral("--numeric-ids --bwlimit=64"));
        templates.insert(QStringLiteral("clone_RSYNC"), text);
        ASSERT_TRUE(platform::PropertyList::writeFile(file, templates));
        controller->setExtraToolArguments({QStringLiteral("--bwlimit=64")});
        ASSERT_TRUE(testsupport::writeFile(m_source->mountPoint() + QStringLiteral("/slow"),
                                           QByteArray(4 * 1024 * 1024, 'x')));
    }

    // Starts the clone the way given, as the schedule tick does, and waits until its copy is at work
    // (anything of it shows on the target); the spy hears the end of the run.
    void startUntilAtWork(bool runTool, QSignalSpy& finished)
    {
        routed.clear();
        useRunTool(runTool);
        clearTarget();
        container->addSynchronToProcessingList(clone);
        container->processNext();
        ASSERT_TRUE(QTest::qWaitFor([&] { return targetHasContent() || !finished.isEmpty(); }, 60000));
        ASSERT_TRUE(finished.isEmpty()) << routedTexts().join('\n').toStdString();
    }

    // Everything the last run left on the target goes (the volume's own lost+found stays).
    void clearTarget()
    {
        ASSERT_TRUE(testsupport::runTool(QStringLiteral("find"),
                                         {m_target->mountPoint(), QStringLiteral("-mindepth"), QStringLiteral("1"),
                                          QStringLiteral("-not"), QStringLiteral("-path"),
                                          m_target->mountPoint() + QStringLiteral("/lost+found*"),
                                          QStringLiteral("-delete")}));
    }

    QByteArray differences(const QString& compare) const
    {
        QByteArray out;
        EXPECT_TRUE(testsupport::runTool(QStringLiteral("rsync"),
                                         {compare, QStringLiteral("--delete"),
                                          QStringLiteral("--exclude=/lost+found"), m_source->mountPoint() + QLatin1Char('/'),
                                          m_target->mountPoint() + QLatin1Char('/')},
                                         &out));
        return out;
    }

    // Processes whose command line names the target's mount point.
    QStringList copiesIntoTarget() const
    {
        QStringList found;
        const QByteArray mount = QFile::encodeName(m_target->mountPoint());
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            pid.toLongLong(&number);
            if (!number)
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(mount))
                found << pid;
        }
        return found;
    }

    bool targetHasContent() const
    {
        const QStringList entries
            = QDir(m_target->mountPoint()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return entries.size() > 1 || (entries.size() == 1 && entries.first() != QLatin1String("lost+found"));
    }

    QString m_resources;
    std::unique_ptr<testsupport::ScopedLoopImage> m_source;
    std::unique_ptr<testsupport::ScopedLoopImage> m_target;
    ISynchron* clone = nullptr;
};

// How each way's copy is compared: the run tool's program keeps hard links, ACLs and extended
// attributes; the pipeline copies with the project's own rsync options.
const struct {
    const char* name;
    bool runTool;
    const char* compare;
    const char* success;
} kWays[] = {
    {"the run tool", true, "-aHAXni", "Cloning was successful"},
    {"the clone pipeline", false, "-ani", "Cloning was successful."},
};

} // namespace

TEST_F(CloneRunTest, ACloneCopiesTheVolumeExactly)
{
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(cloneOntoEmptyTarget(way.runTool), ISynchronProcController::ResultSuccess)
            << routedTexts().join('\n').toStdString();
        EXPECT_TRUE(routedTexts().contains(QString::fromLatin1(way.success)))
            << routedTexts().join('\n').toStdString();
        EXPECT_EQ(differences(QString::fromLatin1(way.compare)), QByteArray());
        EXPECT_FALSE(QFileInfo::exists(m_target->mountPoint() + QStringLiteral("/pwned")));
        EXPECT_TRUE(clone->isInState(kSyncOperationIdle));
    }
}

// A volume that is not the running system's root holds only data: folders named as the system's
// own (and a swap file's name) are copied like any other, by both ways.
TEST_F(CloneRunTest, ACloneOfADataVolumeCopiesFoldersNamedAsTheSystemsOwn)
{
    const QString root = m_source->mountPoint() + QLatin1Char('/');
    for (const char* name : {"media/usb/photo.jpg", "mnt/backup/a", "tmp/work.txt", "run/state", "dev/notes",
                             "proc/x", "sys/y", "var/tmp/z", "var/cache/apt/archives/p.deb", "swapfile"})
        ASSERT_TRUE(testsupport::writeFile(root + QLatin1String(name), name));
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(cloneOntoEmptyTarget(way.runTool), ISynchronProcController::ResultSuccess)
            << routedTexts().join('\n').toStdString();
        QByteArray out;
        EXPECT_TRUE(testsupport::runTool(QStringLiteral("diff"), {QStringLiteral("-r"), QStringLiteral("--no-dereference"),
                                                                 m_source->mountPoint(), m_target->mountPoint()},
                                         &out))
            << out.toStdString();
    }
}

// Only an ext file system makes a "lost+found" of its own: a clone leaves out that of an ext
// source, and copies a folder of that name on any other file system like any other of the user's.
TEST_F(CloneRunTest, OnlyTheLostFoundOfAnExtSourceIsLeftOut)
{
    testsupport::ScopedBtrfsImage btrfs(QStringLiteral("CloneBtrfs"), QStringLiteral("btrfs"));
    ASSERT_TRUE(btrfs.isMounted()) << btrfs.error().toStdString();
    addVolume(QStringLiteral("CloneBtrfs"), btrfs.mountPoint(), synchrontest::liveUuidOf(btrfs.mountPoint()));
    ASSERT_TRUE(testsupport::writeFile(btrfs.mountPoint() + QStringLiteral("/lost+found/mine.txt"), "the user's"));
    ASSERT_TRUE(testsupport::writeFile(m_source->mountPoint() + QStringLiteral("/lost+found/found.txt"), "fsck's"));
    const struct {
        const char* name;
        QString source;
        const char* file;
        bool copied;
    } sources[] = {
        {"btrfs", btrfs.mountPoint(), "mine.txt", true},
        {"ext4", m_source->mountPoint(), "found.txt", false},
    };
    for (const auto& side : sources) {
        clone->setFirstLocation(locationAt(side.source));
        const QString copy = m_target->mountPoint() + QStringLiteral("/lost+found/") + QLatin1String(side.file);
        for (const auto& way : kWays) {
            SCOPED_TRACE(std::string(side.name) + ", " + way.name);
            QFile::remove(copy);
            EXPECT_EQ(cloneOntoEmptyTarget(way.runTool), ISynchronProcController::ResultSuccess)
                << routedTexts().join('\n').toStdString();
            EXPECT_EQ(QFileInfo::exists(copy), side.copied);
        }
    }
}

// A destination mounted read only takes nothing, whatever the volume table still says of it: the
// analysis says so, and a start is refused with that reason before anything runs.
TEST_F(CloneRunTest, AReadOnlyDestinationIsReportedAndNotStarted)
{
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"),
                                                               m_target->mountPoint()}));
    const auto writable = qScopeGuard([this] {
        testsupport::runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,rw"),
                                                       m_target->mountPoint()});
    });
    // Volumes of a file system that a clone takes, as the table knew them while they took writes.
    for (LocationVolumeItem& item : source->items)
        item.fsType = vfsExt4;
    clone->setFirstLocation(locationAt(m_source->mountPoint()));
    clone->setSecondLocation(locationAt(m_target->mountPoint()));
    ASSERT_TRUE(clone->secondLocation()->isWritable());
    // Started as by a user who no longer wants the start warning: the analysis alone decides.
    clone->setStartCloningWarnDialog(false);
    const QMap<QString, QByteArray> before = synchrontest::treeOf(m_target->mountPoint());
    ICommon::setCurrentFunctionKit(3);
    ASSERT_TRUE(container->setCurrentSynchronByIndexType(container->indexByTypeOfSynchron(clone), kSyncTypeClone));
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        useRunTool(way.runTool);
        routed.clear();
        clone->analyzeGeneralCondition();
        EXPECT_EQ(clone->card()->aiObjectForKey(QString::fromLatin1(ccnstAnalyzeString)).toString(),
                  QStringLiteral("Destination is read only"));
        EXPECT_EQ(clone->card()->aiObjectForKey(QString::fromLatin1(ccnstAnalyzeCode)).toLongLong(), 9);
        EXPECT_FALSE(clone->card()->isFlag(readyProcess));

        QSignalSpy finished(controller, &ISynchronProcController::runFinished);
        container->processCurrentProject();
        EXPECT_TRUE(routedTexts().contains(QStringLiteral("Destination is read only")))
            << routedTexts().join('\n').toStdString();
        EXPECT_FALSE(routedTexts().filter(QStringLiteral("successful")).size() > 0)
            << routedTexts().join('\n').toStdString();
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_TRUE(clone->isInState(kSyncOperationIdle));
        EXPECT_EQ(synchrontest::treeOf(m_target->mountPoint()), before);
    }
}

// Started by the launcher, nobody can give the password: the message names the option that keeps it
// as the Preferences show it, and nothing is copied.
TEST_F(CloneRunTest, ALauncherStartWithoutAKeptPasswordNamesTheOptionAsThePreferencesShowIt)
{
    IAuthorizer& authorizer = IAuthorizer::shared();
    const bool wasLauncher = g_startedByLauncher.load();
    const auto restore = qScopeGuard([&authorizer, wasLauncher] {
        authorizer.setRootTest(nullptr);
        authorizer.clearAdminData();
        g_startedByLauncher = wasLauncher;
    });
    // A sudo that wants a password nobody is there to give.
    testsupport::FakeSudo sudo("not-kept");
    ASSERT_TRUE(sudo.isValid());
    authorizer.clearAdminData();
    authorizer.setRootTest([] { return false; });
    g_startedByLauncher = true;
    const QString told = QStringLiteral("Turn on the \"%1\" option in the program Preferences.")
                             .arg(QString::fromUtf8(cnsAdminInfoSaveToKeychainTitle));
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        EXPECT_NE(cloneOntoEmptyTarget(way.runTool), ISynchronProcController::ResultSuccess);
        EXPECT_TRUE(routedTexts().contains(told)) << routedTexts().join('\n').toStdString();
        EXPECT_FALSE(targetHasContent());
        EXPECT_TRUE(clone->isInState(kSyncOperationIdle));
    }
}

TEST_F(CloneRunTest, AStopMidRunEndsTheCopy)
{
    slowDown();
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        QSignalSpy finished(controller, &ISynchronProcController::runFinished);
        ASSERT_NO_FATAL_FAILURE(startUntilAtWork(way.runTool, finished));
        EXPECT_FALSE(copiesIntoTarget().isEmpty());
        EXPECT_TRUE(controller->terminateProcess());
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_EQ(finished.first().first().toLongLong(), ISynchronProcController::ResultStopped)
            << routedTexts().join('\n').toStdString();
        // The copy's helpers got the same signal: they go too, on their own.
        QTRY_VERIFY_WITH_TIMEOUT(copiesIntoTarget().isEmpty(), 10000);
        EXPECT_TRUE(clone->isInState(kSyncOperationIdle));
    }
}

// The target volume goes away mid-run (unmounted lazily, as a pulled disk leaves it): the volume
// monitor's news ends the run as failed, with its reason and a notification, never as the user's stop.
TEST_F(CloneRunTest, AVolumeLostMidRunFailsTheCloneWithItsReason)
{
    slowDown();
    const QString targetUuid = synchrontest::liveUuidOf(m_target->mountPoint());
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        QSignalSpy finished(controller, &ISynchronProcController::runFinished);
        ASSERT_NO_FATAL_FAILURE(startUntilAtWork(way.runTool, finished));
        // Busy: the unmount is lazy, the copy still holds the volume.
        ASSERT_TRUE(m_target->unmount());
        removeVolume(targetUuid);
        container->diskWasUnmount();
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_EQ(finished.first().first().toLongLong(), ISynchronProcController::ResultFailed)
            << routedTexts().join('\n').toStdString();
        EXPECT_TRUE(routedTexts().contains(QStringLiteral("Volume(s) is unavailable. Input/Output error.")))
            << routedTexts().join('\n').toStdString();
        EXPECT_FALSE(routedTexts().contains(QStringLiteral("Terminated by user")));
        const QString failed = QString::fromLatin1(way.runTool ? "Cloning failed" : "Cloning failed.");
        bool notified = false;
        for (const auto& line : std::as_const(routed))
            notified = notified || (line.text == failed && line.options == kOptRunStatusLogNotify);
        EXPECT_TRUE(notified) << routedTexts().join('\n').toStdString();
        EXPECT_TRUE(clone->isLastProcessFailed());
        EXPECT_TRUE(clone->isInState(kSyncOperationIdle));
        // Back for the next way, once nothing holds the old mount.
        QTRY_VERIFY_WITH_TIMEOUT(copiesIntoTarget().isEmpty(), 10000);
        ASSERT_TRUE(m_target->mount()) << m_target->error().toStdString();
        addVolume(QStringLiteral("CloneTarget"), m_target->mountPoint(), targetUuid);
    }
}

TEST_F(CloneRunTest, NeverDeleteKeepsAStaleTargetFileOnBothWays)
{
    for (const auto& way : kWays) {
        for (const bool del : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (del ? ", deleting" : ", never deleting"));
            routed.clear();
            useRunTool(way.runTool);
            clearTarget();
            ASSERT_TRUE(testsupport::writeFile(m_target->mountPoint() + QStringLiteral("/stale"), "only here"));
            // The sheet's "Never delete files on the destination" is the project's delete option off.
            clone->setOptionDelete(del);
            project = clone;
            EXPECT_EQ(runProject(120000), ISynchronProcController::ResultSuccess)
                << routedTexts().join('\n').toStdString();
            EXPECT_EQ(QFileInfo::exists(m_target->mountPoint() + QStringLiteral("/stale")), !del);
            // Everything of the source arrived either way.
            EXPECT_TRUE(QFileInfo::exists(m_target->mountPoint() + QStringLiteral("/deep/x/y")));
        }
    }
}

// Entries whose names are not UTF-8 (Latin-1 bytes) unchecked in the clone pane's tree stay off the
// target, by both ways; their siblings arrive.
TEST_F(CloneRunTest, EntriesNotUtf8UncheckedInTheTreeAreLeftOut)
{
    const QByteArray source = QFile::encodeName(m_source->mountPoint()) + '/';
    const QByteArray target = QFile::encodeName(m_target->mountPoint()) + '/';
    ASSERT_TRUE(synchrontest::makeAtBytes(source + "caf\xe9.txt", QByteArray("out")));
    ASSERT_TRUE(synchrontest::makeAtBytes(source + "keep\xe9", QByteArray("in")));
    ASSERT_TRUE(synchrontest::makeAtBytes(source + "r\xe9p"));
    ASSERT_TRUE(synchrontest::makeAtBytes(source + "r\xe9p/inner\xe9.txt", QByteArray("out")));
    ASSERT_TRUE(synchrontest::makeAtBytes(source + "r\xe9p/keep.txt", QByteArray("in")));

    // The user opens the folder and unchecks the two, as the pane forwards the clicks.
    ICloneFileTree tree;
    tree.setHiddensList({QStringLiteral("/lost+found")});
    clone->card()->add(readyLoadContent);
    tree.setProject(clone);
    ASSERT_GT(tree.numberOfChildrenOfItem(nullptr), 0);
    ICloneFileSystemItem* folder = tree.itemForPath(fileNameFromBytes(source + "r\xe9p"));
    ASSERT_NE(folder, nullptr);
    tree.outlineViewItemDidExpand(folder);
    ASSERT_EQ(tree.numberOfChildrenOfItem(folder), 2);
    for (const QByteArray& name : {QByteArray("caf\xe9.txt"), QByteArray("r\xe9p/inner\xe9.txt")}) {
        ICloneFileSystemItem* node = tree.itemForPath(fileNameFromBytes(source + name));
        ASSERT_NE(node, nullptr) << name.toStdString();
        tree.clickCheckBox(node);
    }
    ASSERT_EQ(clone->excludePathList().size(), 2);

    const auto onTarget = [&target](const char* name) {
        struct stat status {};
        return ::lstat((target + name).constData(), &status) == 0;
    };
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(cloneOntoEmptyTarget(way.runTool), ISynchronProcController::ResultSuccess)
            << routedTexts().join('\n').toStdString();
        EXPECT_FALSE(onTarget("caf\xe9.txt"));
        EXPECT_FALSE(onTarget("r\xe9p/inner\xe9.txt"));
        EXPECT_TRUE(onTarget("keep\xe9"));
        EXPECT_TRUE(onTarget("r\xe9p/keep.txt"));
        EXPECT_TRUE(onTarget("deep/x/y"));
    }
}

// The runner of an ended run is freed once the run's end has returned, and with its controller when
// the controller goes before the event loop turns again (the program quitting right after a run).
TEST_F(CloneRunTest, TheRunnerOfAnEndedRunGoesWithItsController)
{
    int made = 0;
    int freed = 0;
    controller->setCloneTaskFactory(
        [&made, &freed](ISynchronProcController* owner, const QStringList& arguments, qint64 code) {
            std::unique_ptr<ITaskWrapperRunner> task = ITaskWrapper::makeCloneTask(owner, arguments, code);
            if (auto* object = dynamic_cast<QObject*>(task.get())) {
                ++made;
                QObject::connect(object, &QObject::destroyed, [&freed] { ++freed; });
            }
            return task;
        });
    useRunTool(false);
    project = clone;
    ASSERT_EQ(runProject(120000), ISynchronProcController::ResultSuccess) << routedTexts().join('\n').toStdString();
    ASSERT_EQ(made, 1);
    container.reset();
    clone = project = nullptr;
    EXPECT_EQ(freed, 1);
}
