// The real program, started from its bundle on an X server of the test's own, runs a scheduled backup
// into a disk image that stops at a question: the image found at a newly chosen destination, the
// password of an encrypted image; also as the second of two due projects. A SIGTERM (logout) then closes the question as its Cancel and ends
// the run once; the program exits within seconds with the list saved, no image attached and one
// session header in its log, which says why the run ended. The same holds while a backup's or a
// synchronisation's run waits for a slow attach of its image. Root only (loop mounts); needs Xvfb and
// xdotool to see the question's window.
#include "X11Windows.h"
#include "CBArchiveFileName.h"
#include "CBackup.h"
#include "CBackupContainer.h"
#include "DiskImageToolRunner.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "IDiskImage.h"
#include "ILocation.h"
#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "ScheduleDate.h"
#include "VolumeBaseLocationSource.h"

#include "../archive/ArchiveTestTools.h"
#include "platform/MountTable.h"
#include "platform/PropertyList.h"

#include "../General/WorkspaceFixture.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

struct QuestionCase {
    const char* what;
    const char* project;
    qint32 target;
    // The question's window title (the main window may show the project's name as well).
    const char* window;
    // The schedule tick: a short one asks while the start-up still lays out the window, a longer one
    // from the running program.
    int tickMSecs;
    // A project into a folder is due first, and runs whole before this one asks.
    bool folderFirst = false;
    // The image lies at a destination just chosen: the run asks whether to use it.
    bool newlyChosen = true;
    // Started by hand, its image (of automatic size) already full with no room to grow on its volume.
    bool fullImageByHand = false;
};

class MainProgramQuitDuringQuestions : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        if (!testsupport::isRoot())
            GTEST_SKIP() << "loop mounts need root";
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps)";
        ASSERT_TRUE(m_xserver.start()) << "the X server did not start";
        m_display = m_xserver.display();

        m_holder = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("MVQUITQ"), QStringLiteral("mnt"),
                                                                   QStringLiteral("200M"));
        ASSERT_TRUE(m_holder->isMounted()) << m_holder->error().toStdString();
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(testsupport::writeFile(m_data.path() + QStringLiteral("/src/one.txt"), "one"));
        ASSERT_TRUE(QDir().mkpath(workspace() + QStringLiteral("/Backups")));
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
        // What a failed quit left attached (mounted elsewhere, its image on the holder) goes first.
        if (m_holder && m_holder->isMounted()) {
            for (const QString& device : testsupport::loopDevicesUnder(m_holder->mountPoint())) {
                platform::MountTable mounts;
                platform::MountTable::ReadOptions options;
                options.sizes = false;
                if (mounts.load(options)) {
                    for (const platform::MountInfo& mount : mounts.findByDeviceName(QFileInfo(device).fileName()))
                        testsupport::unmountOrDetach(mount.mountPoint);
                }
                testsupport::runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
            }
        }
        m_holder.reset();
        WorkspaceFixture::TearDown();
    }

    QString listFile() const { return workspace() + QStringLiteral("/Backups/Projects.plist"); }

    // The list was saved after the runs began: it holds that many projects, the next run of each
    // ahead.
    void expectNextRunsAhead(qsizetype count)
    {
        QVariantMap list;
        ASSERT_TRUE(platform::PropertyList::readDictionary(listFile(), &list));
        const QVariantList projects = list.value(QLatin1String(cnsB3Backups3)).toList();
        ASSERT_EQ(projects.size(), count);
        for (const QVariant& project : projects)
            EXPECT_GT(project.toMap().value(QLatin1String(cnsB3NextDate)).toDateTime(), QDateTime::currentDateTime())
                << testsupport::readFile(listFile()).toStdString();
    }
    QString sessionLog() const { return workspace() + QStringLiteral("/Logs/SessionLog.txt"); }

    // One scheduled project, due now, into a disk image at a folder of the holder, with its image
    // made there already.
    void makeProject(const QuestionCase& c)
    {
        makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}});
        IVolumeBase volumes(std::make_unique<LinuxVolumeSource>());
        ASSERT_TRUE(volumes.fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(volumes));
        IDiskImage::setToolRunner(
            std::make_shared<DiskImageToolRunner>(testsupport::bundlePath() + QStringLiteral("/Contents/Resources/hdiutil")));
        {
            IBackup3Container list;
            const auto dueProject = [&](const QString& name, const QString& folder, qint32 target) -> IBackup3* {
                IBackup3* project = list.createNewBackup3(name);
                ILocationPtr source = ILocation::create();
                EXPECT_TRUE(source->setupWithPath(m_data.path() + QStringLiteral("/src")));
                project->addSrcLocation(source);
                const QString place = m_holder->mountPoint() + QLatin1Char('/') + folder;
                EXPECT_TRUE(QDir().mkpath(place));
                ILocationPtr dest = ILocation::create();
                EXPECT_TRUE(dest->setupWithPath(place));
                project->setDestLocation(dest);
                project->setUseAdminPrivileges(false);
                project->setBackupTargetType(target);
                project->setDIMaxSizeType(1);
                project->setDIMaxSizeCustomValue(0.05);
                project->setScheduled(!c.fullImageByHand);
                project->setScheduleIntervalType(CBSchedDaily);
                const QDateTime when = QDateTime::currentDateTime().addSecs(-120);
                project->setScheduleTimeHHMM(qint16(when.time().hour()), qint16(when.time().minute()));
                project->setNextProcessDate(when);
                return project;
            };
            if (c.folderFirst)
                dueProject(QStringLiteral("Plain Folder"), QStringLiteral("plain"), kB3TargetFolder);
            IBackup3* project = dueProject(QString::fromLatin1(c.project), QStringLiteral("dest"), c.target);
            // Its image lies there already: for a plain image the destination was just chosen (the
            // program asks whether to use it); an encrypted one asks for its password.
            if (c.target != kB3TargetFolder) {
                const IDiskImage::Ptr image = IDiskImage::createWithBackup(project);
                ASSERT_TRUE(image);
                QString comment;
                const QString password = c.target == kB3TargetEncryptedDiskImage ? QStringLiteral("image secret") : QString();
                ASSERT_FALSE(image->makeDIWithPasswordSizeLimitInGBComment(password, 0.05, &comment).isEmpty())
                    << comment.toStdString();
                ASSERT_FALSE(image->imagePathVerified(true).isEmpty());
                project->setTargetChanged(c.newlyChosen && c.target == kB3TargetDiskImage);
                if (c.fullImageByHand) {
                    ASSERT_NO_FATAL_FAILURE(fillImage(image.get()));
                    project->setDIMaxSizeType(0);
                }
            }
            ASSERT_TRUE(list.save());
        }
        IDiskImage::setToolRunner(nullptr);
        ILocationVolumeSource::setShared(nullptr);
        platform::Bundle::setMainBundlePath(QString());
        ASSERT_TRUE(attached().isEmpty()) << attached().join(u' ').toStdString();
    }

    // One scheduled synchronisation or clone (the type), due now, from the data's folder into a plain
    // disk image made at the holder's top, which its run attaches.
    void makeSynchronisationIntoImage(qint32 type)
    {
        makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}});
        IVolumeBase volumes(std::make_unique<LinuxVolumeSource>());
        ASSERT_TRUE(volumes.fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(volumes));
        IDiskImage::setToolRunner(
            std::make_shared<DiskImageToolRunner>(testsupport::bundlePath() + QStringLiteral("/Contents/Resources/hdiutil")));
        {
            // This project alone: the lists of a case before go.
            for (const qint32 kind : {kSyncTypeSynchron, kSyncTypeClone})
                QFile::remove(ISynchronContainer::projectsFilePathByType(kind));
            ISynchronContainer list;
            ISynchron* project = list.createNewSynchronType(QStringLiteral("Slow Side"), type);
            ASSERT_NE(project, nullptr);
            project->setUseAdminPrivileges(false);
            project->setDirection(kSyncDirectionFirstToSecond);
            ILocationPtr source = ILocation::create();
            ASSERT_TRUE(source->setupWithPath(m_data.path() + QStringLiteral("/src")));
            project->setFirstLocation(source);
            ILocationPtr image = ILocation::create();
            ASSERT_TRUE(image->setupWithPath(m_holder->mountPoint()));
            image->setPathFromMountPoint(QStringLiteral("/Side.sparsebundle"));
            ASSERT_TRUE(image->isBDI());
            QString comment;
            const IDiskImage::Ptr made = IDiskImage::createWithLocation(image);
            ASSERT_FALSE(made->makeDIWithPasswordSizeLimitInGBComment(QString(), 0.05, &comment).isEmpty())
                << comment.toStdString();
            project->setSecondLocation(image);
            project->setScheduled(true);
            project->setScheduleIntervalType(CBSchedDaily);
            const QDateTime when = QDateTime::currentDateTime().addSecs(-120);
            project->setScheduleTimeHHMM(qint16(when.time().hour()), qint16(when.time().minute()));
            project->setNextProcessDate(when);
            ASSERT_TRUE(list.save());
        }
        IDiskImage::setToolRunner(nullptr);
        ILocationVolumeSource::setShared(nullptr);
        platform::Bundle::setMainBundlePath(QString());
        ASSERT_TRUE(attached().isEmpty()) << attached().join(u' ').toStdString();
    }

    // The image holds no free byte, and its volume has no room to let it grow.
    void fillImage(IDiskImage* image)
    {
        QString comment;
        const QString content = image->attachDIWithPasswordComment(QString(), &comment);
        ASSERT_FALSE(content.isEmpty()) << comment.toStdString();
        {
            QFile filler(content + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray chunk(1024 * 1024, 'f');
            while (filler.write(chunk) == chunk.size()) {
            }
            const QByteArray small(4096, 'f');
            while (filler.write(small) == small.size()) {
            }
        }
        image->detachDIWithWaiting(true);
        QStorageInfo holder(m_holder->mountPoint());
        const qint64 keep = 20 * 1024 * 1024;
        QFile rest(m_holder->mountPoint() + QStringLiteral("/rest"));
        ASSERT_TRUE(rest.open(QIODevice::WriteOnly));
        const QByteArray chunk(1024 * 1024, 'r');
        for (qint64 left = holder.bytesAvailable() - keep; left > 0; left -= chunk.size())
            ASSERT_EQ(rest.write(chunk), chunk.size());
    }

    void startProgram(int tickMSecs, const QString& bundle = testsupport::bundlePath())
    {
        ASSERT_TRUE(platform::PropertyList::writeFile(prefsFile(), QVariantMap{{QStringLiteral("ScheduleEnabled"), true},
                                                                              {QStringLiteral("CollectLogs"), true},
                                                                              {QStringLiteral("SelectedFunctionKit"), 1}}));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("MV_HOME"), home());
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.remove(QStringLiteral("XPC_SERVICE_NAME"));
        env.insert(QStringLiteral("MV_SCHEDULE_TICK_MSECS"), QString::number(tickMSecs));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(bundle + QStringLiteral("/Contents/MacOS/Mellorin Vessora"), {});
        ASSERT_TRUE(m_app.waitForStarted(10000));
        ASSERT_TRUE(testsupport::waitUntilCatches(m_app.processId(), SIGTERM));
    }

    // A copy of the bundle into the folder, whose disk-image tool waits while the gate file of its
    // verb exists (gate-attach for an attach), and says so by a file of its own (gate-attach.held).
    void makeGatedBundle(const QString& folder, QString* bundle)
    {
        *bundle = folder + QStringLiteral("/Mellorin Vessora.app");
        QProcess cp;
        cp.start(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), QStringLiteral("--"), testsupport::bundlePath(), *bundle});
        ASSERT_TRUE(cp.waitForFinished(60000) && cp.exitStatus() == QProcess::NormalExit && cp.exitCode() == 0)
            << cp.readAllStandardError().toStdString();
        const QString resources = *bundle + QStringLiteral("/Contents/Resources");
        ASSERT_TRUE(QFile::rename(resources + QStringLiteral("/hdiutil"), resources + QStringLiteral("/hdiutil.real")));
        const QByteArray script = "#!/bin/sh\n"
                                  "gate=\"" + QFile::encodeName(folder) + "/gate-$1\"\n"
                                  "[ -e \"$gate\" ] && : > \"$gate.held\"\n"
                                  "n=0\n"
                                  "while [ -e \"$gate\" ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); done\n"
                                  "exec \"" + QFile::encodeName(resources) + "/hdiutil.real\" \"$@\"\n";
        ASSERT_TRUE(testsupport::writeFile(resources + QStringLiteral("/hdiutil"), script));
        ASSERT_TRUE(QFile::setPermissions(resources + QStringLiteral("/hdiutil"), QFile::ReadOwner | QFile::WriteOwner
                                                                                   | QFile::ExeOwner | QFile::ReadOther
                                                                                   | QFile::ExeOther));
    }

    // Once the program's tool waits at the gate, a SIGTERM: the quit is under way at once (no tick
    // starts a run any more) while the tool still works; the gate opens, and the program exits in
    // order, nothing left attached.
    void quitWhileHeldAt(const QString& gate)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(gate + QStringLiteral(".held")); }, 60000))
            << "no attach: " << testsupport::readFile(sessionLog()).toStdString();
        ::kill(pid_t(m_app.processId()), SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::readFile(sessionLog()).contains("Schedule stopped"); }, 15000))
            << testsupport::readFile(sessionLog()).toStdString();
        EXPECT_EQ(m_app.state(), QProcess::Running);
        QFile::remove(gate);
        ASSERT_TRUE(m_app.waitForFinished(30000)) << "the program did not quit: "
                                                  << testsupport::readFile(sessionLog()).toStdString();
        EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_app.exitCode(), 0);
        EXPECT_TRUE(attached().isEmpty()) << attached().join(u' ').toStdString() << "\n"
                                          << testsupport::readFile(sessionLog()).toStdString();
    }

    QByteArray x11Tool(const QString& program, const QStringList& arguments)
    {
        return testsupport::x11Tool(m_display, program, arguments);
    }

    // Whether a dialog window of that title shows, waiting for it up to the limit.
    bool dialogShows(const QString& title, int limitMs)
    {
        return testsupport::x11DialogShows(m_display, title, limitMs,
                                           [this] { return m_app.state() == QProcess::Running; });
    }

    // What is attached below the holder: loop devices backed by a file there, and mounts of it.
    QStringList attached() const
    {
        QStringList found;
        const QDir block(QStringLiteral("/sys/block"));
        for (const QString& loop : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::System)) {
            const QByteArray backing = testsupport::readFile(block.filePath(loop) + QStringLiteral("/loop/backing_file")).trimmed();
            if (backing.startsWith(QFile::encodeName(m_holder->mountPoint() + QLatin1Char('/'))))
                found << loop;
        }
        for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
            if (line.contains(QFile::encodeName(m_holder->mountPoint() + QLatin1Char('/'))))
                found << QString::fromUtf8(line);
        }
        return found;
    }

    QTemporaryDir m_data;
    std::unique_ptr<testsupport::ScopedLoopImage> m_holder;
    testsupport::ScopedXServer m_xserver;
    QString m_display;
    QProcess m_app;
};

} // namespace

TEST_F(MainProgramQuitDuringQuestions, ASigtermWhileAScheduledRunAsksClosesTheQuestionAndQuitsInOrder)
{
    const QuestionCase cases[] = {
        {"disk image found, during the start-up", "Found Image", kB3TargetDiskImage, "Disk Image", 300},
        {"disk image found", "Found Image", kB3TargetDiskImage, "Disk Image", 3000},
        {"image password, during the start-up", "Locked Image", kB3TargetEncryptedDiskImage, "Locked Image", 300},
        {"image password", "Locked Image", kB3TargetEncryptedDiskImage, "Locked Image", 3000},
        {"disk image found, second of two due projects", "Found Image", kB3TargetDiskImage, "Disk Image", 1000, true},
    };
    for (const QuestionCase& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_holder->mountPoint() + QStringLiteral("/dest")).removeRecursively();
        QDir(m_holder->mountPoint() + QStringLiteral("/plain")).removeRecursively();
        QFile::remove(sessionLog());
        QFile::remove(listFile());
        ASSERT_NO_FATAL_FAILURE(makeProject(c));
        ASSERT_NO_FATAL_FAILURE(startProgram(c.tickMSecs));
        ASSERT_TRUE(dialogShows(QString::fromLatin1(c.window), 60000))
            << "no question: " << testsupport::readFile(sessionLog()).toStdString();

        ::kill(pid_t(m_app.processId()), SIGTERM);
        // Within seconds: nothing waits for an answer any more.
        ASSERT_TRUE(m_app.waitForFinished(15000)) << "the program did not quit: "
                                                  << testsupport::readFile(sessionLog()).toStdString();
        EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_app.exitCode(), 0);
        EXPECT_TRUE(attached().isEmpty()) << attached().join(u' ').toStdString();

        // The list was saved after the run began: the project's next run lies ahead.
        ASSERT_NO_FATAL_FAILURE(expectNextRunsAhead(c.folderFirst ? 2 : 1));

        // One session, the run ended once, and why.
        const QString log = QString::fromUtf8(testsupport::readFile(sessionLog()));
        EXPECT_EQ(log.count(QStringLiteral("Session has started")), 1) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Terminated by user")), 1) << log.toStdString();
        EXPECT_EQ(log.count(QRegularExpression(QStringLiteral("\"Plain Folder\" \\( \\d+ \\) Backup was successful"))),
                  c.folderFirst ? 1 : 0)
            << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Quitting: the open question was answered Cancel"))) << log.toStdString();
        EXPECT_LT(log.indexOf(QStringLiteral("Quitting: the open question")), log.indexOf(QStringLiteral("Terminated by user")))
            << log.toStdString();
    }
}

// Escape in the password window of a scheduled run's encrypted image: the run ends as stopped by
// the user, not as a failure. The log tells no mounting error and the project is not marked failed,
// so its row shows its last run.
TEST_F(MainProgramQuitDuringQuestions, EscapeInAnImagesPasswordWindowEndsTheRunAsStoppedNotFailed)
{
    const QuestionCase c{"image password", "Locked Image", kB3TargetEncryptedDiskImage, "Locked Image", 1000};
    ASSERT_NO_FATAL_FAILURE(makeProject(c));
    ASSERT_NO_FATAL_FAILURE(startProgram(c.tickMSecs));
    ASSERT_TRUE(dialogShows(QString::fromLatin1(c.window), 60000))
        << "no question: " << testsupport::readFile(sessionLog()).toStdString();
    const QByteArray id = x11Tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--name"), QStringLiteral("^Locked Image$")})
                              .split('\n')
                              .value(0)
                              .trimmed();
    ASSERT_FALSE(id.isEmpty());
    x11Tool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(id)});
    x11Tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::readFile(sessionLog()).contains("Terminated by user"); }, 30000))
        << testsupport::readFile(sessionLog()).toStdString();

    ::kill(pid_t(m_app.processId()), SIGTERM);
    ASSERT_TRUE(m_app.waitForFinished(15000)) << testsupport::readFile(sessionLog()).toStdString();
    EXPECT_TRUE(attached().isEmpty()) << attached().join(u' ').toStdString();
    const QString log = QString::fromUtf8(testsupport::readFile(sessionLog()));
    EXPECT_FALSE(log.contains(QStringLiteral("Error with mounting disk image"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Backup failed"))) << log.toStdString();
    QVariantMap list;
    ASSERT_TRUE(platform::PropertyList::readDictionary(listFile(), &list));
    const QVariantList projects = list.value(QLatin1String(cnsB3Backups3)).toList();
    ASSERT_EQ(projects.size(), 1);
    EXPECT_FALSE(projects.first().toMap().value(QLatin1String(cnsB3LastProcessFailed)).toBool())
        << testsupport::readFile(listFile()).toStdString();
}

// A scheduled run attaches its image with a slow disk-image tool (the bundle's own, held at a gate in
// a copy of the bundle) when the SIGTERM comes: the program waits for the tool, ends the run once,
// leaves no image attached and exits; its log holds one session header for that start, and one more
// for the next start. Also for a project already due while the program starts up (a tick shorter than
// the start-up): its run starts once the start-up is over, so the quit acts while the tool works.
TEST_F(MainProgramQuitDuringQuestions, ASigtermDuringASlowAttachQuitsInOrderWithOneSessionHeaderPerStart)
{
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    QString bundle;
    ASSERT_NO_FATAL_FAILURE(makeGatedBundle(copy.path(), &bundle));
    const QString gate = copy.path() + QStringLiteral("/gate-attach");

    const QuestionCase cases[] = {
        {"from the running program", "Slow Image", kB3TargetDiskImage, "", 1000, false, false},
        // Due at the first tick, which comes while the start-up still lays out the window.
        {"due during the start-up", "Slow Image", kB3TargetDiskImage, "", 5, false, false},
    };
    for (const QuestionCase& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_holder->mountPoint() + QStringLiteral("/dest")).removeRecursively();
        QFile::remove(sessionLog());
        QFile::remove(listFile());
        QFile::remove(gate + QStringLiteral(".held"));
        ASSERT_NO_FATAL_FAILURE(makeProject(c));
        ASSERT_TRUE(testsupport::writeFile(gate, "held"));
        auto openGate = qScopeGuard([&gate] { QFile::remove(gate); });
        ASSERT_NO_FATAL_FAILURE(startProgram(c.tickMSecs, bundle));
        ASSERT_NO_FATAL_FAILURE(quitWhileHeldAt(gate));
        ASSERT_NO_FATAL_FAILURE(expectNextRunsAhead(1));
        QString log = QString::fromUtf8(testsupport::readFile(sessionLog()));
        EXPECT_EQ(log.count(QStringLiteral("Session has started")), 1) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Terminated by user")), 1) << log.toStdString();

        // The next start: nothing is due; it adds its own header, and only that.
        ASSERT_NO_FATAL_FAILURE(startProgram(c.tickMSecs, bundle));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return testsupport::readFile(sessionLog()).count("Session has started") >= 2 || m_app.state() != QProcess::Running; },
            30000));
        ::kill(pid_t(m_app.processId()), SIGTERM);
        ASSERT_TRUE(m_app.waitForFinished(15000)) << testsupport::readFile(sessionLog()).toStdString();
        EXPECT_EQ(m_app.exitCode(), 0);
        log = QString::fromUtf8(testsupport::readFile(sessionLog()));
        EXPECT_EQ(log.count(QStringLiteral("Session has started")), 2) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Terminated by user")), 1) << log.toStdString();
        EXPECT_TRUE(attached().isEmpty()) << attached().join(u' ').toStdString();
    }
}

// A synchronisation or a clone into a disk image, due while the program starts up (a tick shorter
// than the start-up), attaches its image with the bundle's tool held at a gate: its run starts once
// the start-up is over, so a SIGTERM while the tool works makes the program quit in order, the run
// ended once, with one session header.
TEST_F(MainProgramQuitDuringQuestions, ASigtermDuringTheSlowAttachOfASynchronisationOrCloneDueAtStartUpQuitsInOrder)
{
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    QString bundle;
    ASSERT_NO_FATAL_FAILURE(makeGatedBundle(copy.path(), &bundle));
    const QString gate = copy.path() + QStringLiteral("/gate-attach");
    const struct {
        const char* what;
        qint32 type;
        QStringList endings; // none of which the run may reach
    } cases[] = {
        {"synchronisation", kSyncTypeSynchron, {"Synchronization was successful", "Synchronize failed"}},
        {"clone", kSyncTypeClone, {"Cloning was successful", "Cloning failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_holder->mountPoint() + QStringLiteral("/Side.sparsebundle")).removeRecursively();
        QDir(workspace() + QStringLiteral("/Logs")).removeRecursively();
        QFile::remove(gate + QStringLiteral(".held"));
        ASSERT_NO_FATAL_FAILURE(makeSynchronisationIntoImage(c.type));
        ASSERT_TRUE(testsupport::writeFile(gate, "held"));
        auto openGate = qScopeGuard([&gate] { QFile::remove(gate); });
        ASSERT_NO_FATAL_FAILURE(startProgram(5, bundle));
        ASSERT_NO_FATAL_FAILURE(quitWhileHeldAt(gate));

        const QString log = QString::fromUtf8(testsupport::readFile(sessionLog()));
        EXPECT_EQ(log.count(QStringLiteral("Session has started")), 1) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Terminated by user")), 1) << log.toStdString();
        for (const QString& ending : c.endings)
            EXPECT_FALSE(log.contains(ending)) << log.toStdString();
    }
}

// A restore started by hand (the Project menu's "Restore...", then "Restore All" in its sheet) asks
// whether to replace a file changed after the version where it came from; a SIGTERM then answers the
// question as its Cancel: the program exits within seconds, the newer file stays as it is, and the log
// holds one session header. (No scheduled run asks this question: only a restore does.)
TEST_F(MainProgramQuitDuringQuestions, ASigtermWhileARestoreAsksAboutNewerFilesKeepsThemAndQuitsInOrder)
{
    const QuestionCase c{"restore", "Restored", kB3TargetFolder, "Newer files will be replaced", 1000};
    ASSERT_NO_FATAL_FAILURE(makeProject(c));
    ASSERT_NO_FATAL_FAILURE(startProgram(c.tickMSecs));
    // The scheduled run makes the version.
    ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::readFile(sessionLog()).contains("Backup was successful"); }, 60000))
        << testsupport::readFile(sessionLog()).toStdString();
    // The file changes after it.
    const QString file = m_data.path() + QStringLiteral("/src/one.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "changed after the version"));
    {
        QFile changed(file);
        ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
        ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    }
    const auto keys = [this](const QStringList& names) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + names);
        return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    };
    // The keys go where the input focus is: to the program's window once it has it.
    const QByteArray program = QByteArray::number(m_app.processId());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return x11Tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")})
                       .trimmed()
                == program;
        },
        30000))
        << "the program's window never got the input focus";
    // The menu bar by the keyboard: Project, its "Restore...".
    ASSERT_TRUE(keys({QStringLiteral("alt")}));
    ASSERT_TRUE(keys({QStringLiteral("Right"), QStringLiteral("Down")}));
    ASSERT_TRUE(keys({QStringLiteral("Down"), QStringLiteral("Return")}));
    ASSERT_TRUE(dialogShows(QStringLiteral("Project Restore: Restored"), 30000))
        << "no restore sheet: " << testsupport::readFile(sessionLog()).toStdString();
    // Its default button, "Restore All", where the items came from.
    ASSERT_TRUE(keys({QStringLiteral("Return")}));
    ASSERT_TRUE(dialogShows(QString::fromLatin1(c.window), 30000))
        << "no question: " << testsupport::readFile(sessionLog()).toStdString();

    ::kill(pid_t(m_app.processId()), SIGTERM);
    ASSERT_TRUE(m_app.waitForFinished(15000)) << "the program did not quit: "
                                              << testsupport::readFile(sessionLog()).toStdString();
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    // Cancel: the newer file stays.
    EXPECT_EQ(testsupport::readFile(file), QByteArray("changed after the version"));
    const QString log = QString::fromUtf8(testsupport::readFile(sessionLog()));
    EXPECT_EQ(log.count(QStringLiteral("Session has started")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Quitting: the open question was answered Cancel"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Restore was successful"))) << log.toStdString();
    // The sheet closed as its Cancel too, before the logs closed.
    EXPECT_EQ(log.count(QStringLiteral("Terminated by user")), 1) << log.toStdString();
}

// A scheduled archive build of an encrypted project asks for the new archive's password; a SIGTERM
// or a SIGHUP (the terminal closed) closes the question as its Cancel: the build ends once, as the
// user's quit and not as a failure, before the log closes: the log holds one session header.
TEST_F(MainProgramQuitDuringQuestions, AQuitWhileAnArchiveBuildAsksForItsPasswordEndsTheBuildOnceBeforeTheLogCloses)
{
    const QString store = m_holder->mountPoint() + QStringLiteral("/store");
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        QDir(store).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(store));
        QDir(workspace() + QStringLiteral("/Backups")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(workspace() + QStringLiteral("/Backups")));
        QFile::remove(sessionLog());
        makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}});
        {
            IVolumeBase volumes(std::make_unique<LinuxVolumeSource>());
            ASSERT_TRUE(volumes.fill());
            ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(volumes));
            CBackupContainer::checkCreateAppSupportPath();
            CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
            CBackup* project = container.addNewBackup(QStringLiteral("Locked Archive"));
            ASSERT_NE(project, nullptr);
            project->setUseAdminRights(false);
            ILocationPtr place = ILocation::create();
            ASSERT_TRUE(place->setupWithPath(store));
            project->setLocation(place.get(), true);
            project->setBackupMethod(bmFull);
            project->setEncryptionMethod(cmAES256);
            ASSERT_NE(project->addItemFromDisk(m_data.path() + QStringLiteral("/src")), nullptr);
            ASSERT_TRUE(archivetest::saveDueDaily(project, QDateTime::currentDateTime().addSecs(-120)));
            ILocationVolumeSource::setShared(nullptr);
        }
        platform::Bundle::setMainBundlePath(QString());
        ASSERT_NO_FATAL_FAILURE(startProgram(1000));
        ASSERT_TRUE(dialogShows(QStringLiteral("Locked Archive"), 60000))
            << "no question: " << testsupport::readFile(sessionLog()).toStdString();

        ::kill(pid_t(m_app.processId()), sig);
        ASSERT_TRUE(m_app.waitForFinished(15000)) << "the program did not quit: "
                                                  << testsupport::readFile(sessionLog()).toStdString();
        EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_app.exitCode(), 0);

        const QString log = QString::fromUtf8(testsupport::readFile(sessionLog()));
        EXPECT_EQ(log.count(QStringLiteral("Session has started")), 1) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Terminated by user")), 1) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Failed"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("has failed"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Quitting: the open question was answered Cancel"))) << log.toStdString();
        EXPECT_LT(log.indexOf(QStringLiteral("Quitting: the open question")), log.indexOf(QStringLiteral("Terminated by user")))
            << log.toStdString();
        // No archive was left behind.
        EXPECT_TRUE(QDir(store).entryList({QStringLiteral("*.aes256")}, QDir::Files).isEmpty());
    }
}

// A backup started by hand finds its disk image full, with no room to grow: "Move" in the space
// shortage alert, a folder with room, and the copier window waits for "Ok" when the session ends
// (SIGTERM). The window closes as the copy's Cancel (the copy is removed again), no second run
// starts, and the program exits within seconds, with one session header in its log.
TEST_F(MainProgramQuitDuringQuestions, ASigtermWhileTheCopyOfAMovedImageWaitsForOkCancelsItAndStartsNoRun)
{
    QuestionCase c{"full image", "Full Image", kB3TargetDiskImage, "Space Shortage", 1000, false, false, true};
    ASSERT_NO_FATAL_FAILURE(makeProject(c));
    QTemporaryDir moved;
    ASSERT_TRUE(moved.isValid());
    ASSERT_NO_FATAL_FAILURE(startProgram(c.tickMSecs));
    const auto xdotool = [this](const QStringList& arguments) { return x11Tool(QStringLiteral("xdotool"), arguments); };
    const QByteArray program = QByteArray::number(m_app.processId());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")}).trimmed() == program; },
        30000))
        << "the program's window never got the input focus";
    // The menu bar by the keyboard: Project, its "Start Backup" (once the window takes the keys; the
    // menu closes again when its item was not yet enabled).
    bool alert = false;
    for (int attempt = 0; attempt < 6 && !alert; ++attempt) {
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        xdotool({QStringLiteral("key"), QStringLiteral("alt")});
        xdotool({QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Down")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        alert = dialogShows(QString::fromLatin1(c.window), 10000);
    }
    ASSERT_TRUE(alert) << "no alert: " << testsupport::readFile(sessionLog()).toStdString();
    // Its default button, "Move"; then the folder, typed into the chooser.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(dialogShows(QStringLiteral("Choose backup destination: a folder for your Disk Image"), 30000))
        << "no folder chooser: " << testsupport::readFile(sessionLog()).toStdString();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), moved.path()});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // The copy is complete (renamed into place): the window waits for "Ok".
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QDir(moved.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(); },
                                60000))
        << "no copy: " << testsupport::readFile(sessionLog()).toStdString();
    ASSERT_TRUE(dialogShows(QStringLiteral("Copying disk image"), 30000));

    ::kill(pid_t(m_app.processId()), SIGTERM);
    ASSERT_TRUE(m_app.waitForFinished(15000)) << "the program did not quit: "
                                              << testsupport::readFile(sessionLog()).toStdString();
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    EXPECT_TRUE(attached().isEmpty()) << attached().join(u' ').toStdString();
    // Cancel: the project stays on its image, and the copy is gone.
    EXPECT_TRUE(QDir(moved.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    const QString log = QString::fromUtf8(testsupport::readFile(sessionLog()));
    EXPECT_EQ(log.count(QStringLiteral("Session has started")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Backup has started")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Disk image transfer was terminated"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Quitting: the open question was answered Cancel"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Disk image transferred successfully"))) << log.toStdString();
    QVariantMap list;
    EXPECT_TRUE(platform::PropertyList::readDictionary(listFile(), &list));
}
