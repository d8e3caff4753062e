// Backup runs into a disk image through the shipped pieces: the hub, the project list, the run engine
// with rsync, the projects' disk images and the bundle's disk-image tool, here behind a gate that can
// hold an attach or a detach until the test has acted inside the wait. Root only (loop mounts).
//  - A stop that comes while the run waits for the tool (the user's stop, the quit that SIGTERM
//    starts, the system's sleep), while it attaches its image and while it detaches it at its end,
//    with a schedule tick meanwhile that would start a second project: the run ends once, its image
//    is detached, the second project waits for a later tick and then runs whole.
//  - An image that fills up says so, with its size; an image that cannot be detached says so in the
//    status line and the notification, not "Ready".
#include "../Backup3TestSupport.h"
#include "../FakeBackup3Volumes.h"

#include "Backup3DiskImage.h"
#include "DiskImageToolRunner.h"
#include "IBackup3Processor.h"
#include "IDiskImage.h"
#include "IDiskImageToolRunner.h"
#include "ICommon.h"
#include "IPowerEvents.h"
#include "MessageOptions.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "MainWndController.h"
#include "QVApplication.h"
#include "QVLog.h"
#include "QVSharedCodes.h"
#include "VolumeBaseLocationSource.h"

#include "platform/Bundle.h"
#include "platform/MountTable.h"

#include "ScopedImages.h"
#include "TestSupport.h"
#include "SlowTools.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>

#include <csignal>
#include <unistd.h>

using namespace backup3test;

namespace {

enum class Stop { User, Quit, Sleep };

class ImageRun : public Backup3Fixture {
protected:
    void SetUp() override
    {
        Backup3Fixture::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root (loop mounts)";
        const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
        const QString hdiutil = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/hdiutil");
        if (rsync.isEmpty() || !QFileInfo(hdiutil).isExecutable())
            GTEST_SKIP() << "no rsync or no disk-image tool";
        ASSERT_TRUE(work.isValid());
        // The bundle's tool behind a gate: while the gate file of its verb exists, the tool waits.
        gateScript = work.filePath(QStringLiteral("gated-hdiutil"));
        const QByteArray script = "#!/bin/sh\n"
                                  "gate=\"" + QFile::encodeName(work.path()) + "/gate-$1\"\n"
                                  // A test that fails never holds the tool for good.
                                  "n=0\n"
                                  "while [ -e \"$gate\" ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); done\n"
                                  "exec \"" + QFile::encodeName(hdiutil) + "\" \"$@\"\n";
        ASSERT_TRUE(writeTestFile(gateScript, script));
        ASSERT_TRUE(QFile::setPermissions(gateScript, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        IDiskImage::setToolRunner(std::make_shared<DiskImageToolRunner>(gateScript));

        holder = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("MVGATE"), QStringLiteral("mnt"),
                                                                 QStringLiteral("200M"));
        ASSERT_TRUE(holder->isMounted()) << holder->error().toStdString();
        volumes = std::make_unique<IVolumeBase>(std::make_unique<LinuxVolumeSource>());
        ASSERT_TRUE(volumes->fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(*volumes));

        src = work.filePath(QStringLiteral("data"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/one.txt"), "one"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/sub/two.txt"), "two"));
        QVSetMessageRouter([this](const QString& text, qint64 options, QObject* sender) {
            lines << QStringLiteral("%1: %2").arg(sender == imageProject ? "A" : sender == folderProject ? "B" : "-", text);
            routed.append({text, options, sender});
        });
        Backup3DiskImage::installFactory();

        list = std::make_unique<IBackup3Container>();
        engine = std::make_unique<IBackup3Processor>();
        engine->setToolPath(rsync);
        engine->setControlInterval(100);
        engine->setContainer(list.get());
        engine->setVolumeTable(&unusedTable);
        list->setRunEngine(engine.get());
        imageProject = makeProject(QStringLiteral("Imaged"), QStringLiteral("A"), kB3TargetDiskImage);
        folderProject = makeProject(QStringLiteral("Plain"), QStringLiteral("B"), kB3TargetFolder);
        QObject::connect(engine.get(), &IBackup3Processor::runFinished, [this](qint64 result) { ends << result; });
    }
    void TearDown() override
    {
        IDiskImageToolRunner::setWaitNotice(nullptr);
        QFile::remove(work.filePath(QStringLiteral("gate-attach")));
        QFile::remove(work.filePath(QStringLiteral("gate-detach")));
        if (engine) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !engine->isProcessActive(); }, 30000)) << "the run never ended";
        }
        engine.reset();
        list.reset();
        IDiskImage::setToolRunner(nullptr);
        IBackup3DiskImage::setFactory(nullptr);
        holder.reset();
        ILocationVolumeSource::setShared(nullptr);
        volumes.reset();
        QVSetMessageRouter(nullptr);
        g_appClosing = false;
        Backup3Fixture::TearDown();
    }

    IBackup3* makeProject(const QString& name, const QString& folder, qint32 kind)
    {
        IBackup3* project = list->createNewBackup3(name);
        project->addSrcLocation(locationAt(src));
        const QString place = holder->mountPoint() + QLatin1Char('/') + folder;
        EXPECT_TRUE(QDir().mkpath(place));
        ILocationPtr dest = ILocation::create();
        EXPECT_TRUE(dest->setupWithPath(place));
        project->setDestLocation(dest);
        project->setUseAdminPrivileges(false);
        project->setBackupTargetType(kind);
        project->setDIMaxSizeType(1);
        project->setDIMaxSizeCustomValue(0.05);
        return project;
    }

    // What is still attached of the images below the holder: loop devices backed by a file there.
    QStringList attachedImages() const
    {
        QStringList found;
        const QDir block(QStringLiteral("/sys/block"));
        for (const QString& loop : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::System)) {
            const QByteArray backing = readTestFile(block.filePath(loop) + QStringLiteral("/loop/backing_file")).trimmed();
            if (backing.startsWith(QFile::encodeName(holder->mountPoint() + QLatin1Char('/'))))
                found << loop;
        }
        return found;
    }

    // The versions in the project's folder (for the image project, in its image, attached now).
    static QStringList versionsIn(const QString& projectFolder)
    {
        return QDir(projectFolder).entryList({QStringLiteral("b3_*")}, QDir::Dirs);
    }

    // Holds the tool's verb until the run waits for it, then does the stop and the tick there.
    void armGate(const QString& verb, Stop stop)
    {
        ASSERT_TRUE(writeTestFile(work.filePath(QStringLiteral("gate-") + verb), "held"));
        acted = false;
        IDiskImageToolRunner::setWaitNotice([this, verb, stop](const QString& text) {
            if (acted || !text.contains(QStringLiteral("Waiting for the disk image tool: ") +
                                        (verb == QLatin1String("attach") ? "attaching" : "detaching")))
                return;
            acted = true;
            // The schedule tick that comes during the wait: the second project is queued and the
            // list asked to start what is queued.
            list->addBackup3ToProcessingList(folderProject);
            list->processNext();
            switch (stop) {
            case Stop::User:
                list->terminateProcess();
                break;
            case Stop::Sleep:
                MainWndController::shared()->sleepControlCallBack(IPowerEvents::pmSystemWillSleep);
                break;
            case Stop::Quit:
                // Logout and shutdown: SIGTERM, taken in by the program's own signal watch, which
                // serves it inside this wait.
                QVApplication::watchTermination(MainWndController::shared());
                ::kill(::getpid(), SIGTERM);
                EXPECT_TRUE(QTest::qWaitFor([] { return g_appClosing.load(); }, 10000)) << "SIGTERM was not taken in";
                break;
            }
            // Another tick while the stop is pending.
            list->processNext();
            stillRunningAfterStop = engine->isProcessActive();
            QFile::remove(work.filePath(QStringLiteral("gate-") + verb));
        });
    }

    // Starts what start begins from the event loop, as the program's own loop does (a wait for the
    // tool lets events run only inside a loop), and runs the loop until the engine has no run left.
    void runInTheEventLoop(const std::function<void()>& start)
    {
        QEventLoop loop;
        const auto quitWhenIdle = [this, &loop] {
            if (!engine->isProcessActive())
                loop.quit();
        };
        QTimer::singleShot(0, &loop, [&] {
            start();
            quitWhenIdle();
        });
        const QMetaObject::Connection ended =
            QObject::connect(engine.get(), &IBackup3Processor::runFinished, &loop, quitWhenIdle, Qt::QueuedConnection);
        // Only a run that never ends meets this limit (and fails below).
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(ended);
    }

    // One run of the image project, stopped in its wait for the verb; what ended.
    void runAndStopDuring(const QString& verb, Stop stop)
    {
        ends.clear();
        armGate(verb, stop);
        runInTheEventLoop([this] { list->processBackup3(imageProject); });
        ASSERT_FALSE(ends.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
        ASSERT_FALSE(engine->isProcessActive());
        EXPECT_TRUE(acted) << "the wait was never seen";
        EXPECT_TRUE(stillRunningAfterStop) << "the stop ended the run inside the wait";
        EXPECT_EQ(ends.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(attachedImages().isEmpty()) << attachedImages().join(QLatin1Char(' ')).toStdString() << "\n"
                                                << lines.join(QLatin1Char('\n')).toStdString();
    }

    // The second project waited; a later tick starts it and it runs whole.
    void secondProjectRunsWhole()
    {
        EXPECT_TRUE(versionsIn(folderProject->destLocation()->getFullPath() + QLatin1Char('/')
                               + folderProject->storedProjectBackupFolder())
                        .isEmpty());
        ends.clear();
        runInTheEventLoop([this] { list->processNext(); });
        EXPECT_EQ(ends, (QList<qint64>{IBackup3Processor::ResultSuccess})) << lines.join(QLatin1Char('\n')).toStdString();
        const QString folder = folderProject->destLocation()->getFullPath() + QLatin1Char('/')
                               + folderProject->storedProjectBackupFolder();
        const QStringList versions = versionsIn(folder);
        ASSERT_EQ(versions.size(), 1);
        QStringList copied;
        QDirIterator it(folder + QLatin1Char('/') + versions.first(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            copied << readTestFile(it.next());
        copied.sort();
        EXPECT_EQ(copied, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    }

    QTemporaryDir work;
    QString gateScript;
    QString src;
    std::unique_ptr<testsupport::ScopedLoopImage> holder;
    std::unique_ptr<IVolumeBase> volumes;
    FakeBackup3Volumes unusedTable;
    std::unique_ptr<IBackup3Container> list;
    std::unique_ptr<IBackup3Processor> engine;
    IBackup3* imageProject = nullptr;
    IBackup3* folderProject = nullptr;
    QList<qint64> ends;
    QStringList lines;
    QList<RoutedLine> routed;
    bool acted = false;
    bool stillRunningAfterStop = false;
};

TEST_F(ImageRun, AStopOrASleepDuringTheAttachOrTheDetachEndsTheRunOnce)
{
    const struct {
        const char* what;
        const char* verb;
        Stop stop;
        qint64 result;
    } cases[] = {
        {"stop during the attach", "attach", Stop::User, IBackup3Processor::ResultStopped},
        {"sleep during the attach", "attach", Stop::Sleep, IBackup3Processor::ResultStopped},
        // At the detach the version is made already: the run ends with what it did.
        {"stop during the detach", "detach", Stop::User, IBackup3Processor::ResultSuccess},
        {"sleep during the detach", "detach", Stop::Sleep, IBackup3Processor::ResultSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        runAndStopDuring(QString::fromLatin1(c.verb), c.stop);
        EXPECT_EQ(ends.value(0, -1), c.result) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("A: Terminated by user")).size() + lines.filter(QStringLiteral("A: Backup was successful")).size(),
                  1)
            << lines.join(QLatin1Char('\n')).toStdString();
        secondProjectRunsWhole();
        // The second project's version goes before the next case.
        QDir(folderProject->destLocation()->getFullPath() + QLatin1Char('/') + folderProject->storedProjectBackupFolder())
            .removeRecursively();
    }
}

TEST_F(ImageRun, AQuitDuringTheAttachQuitsOnceTheRunHasEnded)
{
    QSignalSpy quit(MainWndController::shared(), &MainWndController::quitRequested);
    runAndStopDuring(QStringLiteral("attach"), Stop::Quit);
    EXPECT_EQ(ends.value(0, -1), IBackup3Processor::ResultStopped);
    EXPECT_TRUE(quit.size() == 1 || quit.wait(10000));
    EXPECT_EQ(quit.size(), 1);
    EXPECT_FALSE(folderProject->isInState(kB3OperationRunning));
}

TEST_F(ImageRun, AQuitDuringTheDetachQuitsOnceTheRunHasEnded)
{
    QSignalSpy quit(MainWndController::shared(), &MainWndController::quitRequested);
    runAndStopDuring(QStringLiteral("detach"), Stop::Quit);
    EXPECT_EQ(ends.value(0, -1), IBackup3Processor::ResultSuccess);
    EXPECT_TRUE(quit.size() == 1 || quit.wait(10000));
    EXPECT_EQ(quit.size(), 1);
}

TEST_F(ImageRun, AnImageThatFillsUpSaysSoWithItsSize)
{
    // More than the image of 50 MB can take.
    ASSERT_TRUE(writeTestFile(src + QStringLiteral("/large.bin"), QByteArray(70 << 20, 'L')));
    runInTheEventLoop([this] { list->processBackup3(imageProject); });
    EXPECT_EQ(ends, (QList<qint64>{IBackup3Processor::ResultFailed}));
    EXPECT_EQ(imageProject->BDIlastWorkingState().code, kBDIStateRunOutOfSpace);
    const QString name = imageProject->getBDI()->fileName();
    // The result in the status line, the log window and the notification names the image and its size.
    const auto result = std::find_if(routed.rbegin(), routed.rend(), [](const RoutedLine& line) {
        return line.text.startsWith(QStringLiteral("Backup failed"));
    });
    ASSERT_NE(result, routed.rend()) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result->text, QStringLiteral("Backup failed: the disk image \"%1\" is full (its size is %2)")
                                .arg(name, ICommon::spaceToString(0.05 * 1e9)));
    EXPECT_EQ(result->options, kOptRunStatusLogNotify);
    EXPECT_TRUE(attachedImages().isEmpty());
}

TEST_F(ImageRun, AnImageThatCannotBeDetachedSaysSoInsteadOfReady)
{
    // Something keeps a file open in the image while the run ends.
    std::unique_ptr<QFile> held;
    engine->setBeforeEnding([&] {
        const auto image = imageProject->getBDI();
        ASSERT_TRUE(image && !image->mountedContentPath().isEmpty());
        held = std::make_unique<QFile>(image->mountedContentPath() + QStringLiteral("/held-open"));
        ASSERT_TRUE(held->open(QIODevice::WriteOnly));
    });
    runInTheEventLoop([this] { list->processBackup3(imageProject); });
    ASSERT_EQ(ends.size(), 1);
    EXPECT_FALSE(attachedImages().isEmpty()) << "the image is held";
    const QString name = imageProject->getBDI()->fileName();
    // The last word of the status line: the image stays attached, never "Ready"; logged and notified once.
    const QString attached = QStringLiteral("Disk image \"%1\" could not be detached").arg(name);
    EXPECT_TRUE(imageProject->lastStatusString().startsWith(attached))
        << imageProject->lastStatusString().toStdString() << "\n" << lines.join(QLatin1Char('\n')).toStdString();
    const auto told = [&](qint64 bit) {
        return std::count_if(routed.begin(), routed.end(), [&](const RoutedLine& line) {
            return line.text.startsWith(attached) && (line.options & bit);
        });
    };
    EXPECT_EQ(told(moUserNotification), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told(moLogWindow), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(std::any_of(routed.begin(), routed.end(), [](const RoutedLine& line) {
        return line.text == QLatin1String("Ready") && (line.options & moStatus);
    })) << lines.join(QLatin1Char('\n')).toStdString();
    // Let go, it detaches.
    held.reset();
    EXPECT_TRUE(imageProject->closeBDI());
    EXPECT_TRUE(attachedImages().isEmpty());
}

} // namespace

// Whole runs into a disk image with "keep 1 version" on and every call of the disk-image tool
// slowed: from the start to the end of each run (the attach, the copy, the removal of the old
// version, the detach) the main thread turns its event loop every 250 ms at least.
TEST_F(ImageRun, TheEventLoopTurnsThroughWholeRunsIntoAnImageWithTheRemovalOfTheOldVersion)
{
    const QString hdiutil = testsupport::bundlePath() + QStringLiteral("/Contents/Resources/hdiutil");
    const QString slowScript = work.filePath(QStringLiteral("slow-hdiutil"));
    ASSERT_TRUE(writeTestFile(slowScript, "#!/bin/sh\nsleep 0.4\nexec \"" + QFile::encodeName(hdiutil) + "\" \"$@\"\n"));
    ASSERT_TRUE(QFile::setPermissions(slowScript, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    IDiskImage::setToolRunner(std::make_shared<DiskImageToolRunner>(slowScript));
    imageProject->setBackupCuttingType(2);
    imageProject->setBackupCuttingCount(1);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ends.clear();
        std::optional<testsupport::EventLoopGaps> gaps;
        runInTheEventLoop([&] {
            gaps.emplace();
            list->processBackup3(imageProject);
        });
        const qint64 largestGap = gaps ? gaps->longest() : 0;
        gaps.reset();
        EXPECT_EQ(ends, (QList<qint64>{IBackup3Processor::ResultSuccess})) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_LT(largestGap, 250) << "the event loop stood still for " << largestGap << " ms";
        EXPECT_TRUE(attachedImages().isEmpty()) << attachedImages().join(QLatin1Char(' ')).toStdString();
        // The first run's keep rule had nothing to remove and says nothing of it; the second one's
        // removed the first version.
        EXPECT_EQ(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.contains(QStringLiteral("Older backup versions have been deleted"));
        }), run == 2) << lines.join(QLatin1Char('\n')).toStdString();
    }
}
