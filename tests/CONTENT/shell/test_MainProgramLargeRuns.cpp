// The real program, started from its bundle with its windows shown offscreen and a main-thread stack
// of 1 MB, runs a project of 100,000 small files that its schedule tick starts, with the project
// selected in the pane of its kit: a first backup, a one-way and a two-way synchronisation, a clone
// and an archive build. Each ends as it should, and what it wrote is checked on disk. The panes
// redraw while the tools write; the program's stack stays small however much they write.
#include "CBackup.h"
#include "CBackupContainer.h"
#include "IBackup3.h"
#include "IBackup3Container.h"
#include "ILocation.h"
#include "ISynchron.h"
#include "ISynchronContainer.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "ScheduleDate.h"
#include "VolumeBaseLocationSource.h"

#include "../archive/ArchiveTestTools.h"
#include "platform/PropertyList.h"

#include "../General/WorkspaceFixture.h"
#include "ScopedImages.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 100000;
constexpr int kFilesPerFolder = 250;
constexpr rlim_t kStackLimit = 1024 * 1024;
// Every run of 100,000 files ends well within this on a busy machine.
constexpr int kRunLimitMs = 240000;

QString relativeFilePath(int i)
{
    return QStringLiteral("d%1/f%2.txt").arg(i / kFilesPerFolder, 3, 10, QLatin1Char('0')).arg(i % kFilesPerFolder, 3, 10,
                                                                                                QLatin1Char('0'));
}

// The tree of small files, written with plain system calls (a few seconds for all of them).
bool makeTree(const QString& root)
{
    for (int i = 0; i < kFiles; ++i) {
        if (i % kFilesPerFolder == 0 && !QDir().mkpath(QFileInfo(root + QLatin1Char('/') + relativeFilePath(i)).path()))
            return false;
        const QByteArray path = QFile::encodeName(root + QLatin1Char('/') + relativeFilePath(i));
        const QByteArray content = "file " + QByteArray::number(i) + '\n';
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        if (::close(fd) != 0 || !written)
            return false;
    }
    return true;
}

// Both folders hold the same files with the same content (diff -r: nothing more, nothing less).
::testing::AssertionResult sameTree(const QString& a, const QString& b)
{
    QByteArray output;
    if (testsupport::runTool(QStringLiteral("diff"), {QStringLiteral("-r"), QStringLiteral("-q"), a, b}, &output, 120000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.toStdString() << " and " << b.toStdString() << " differ: "
                                         << output.left(2000).toStdString();
}

// The peak of the program's main-thread stack in kB (the kernel's "VmStk"), or -1.
qint64 stackPeakKb(qint64 pid)
{
    const QByteArray status = testsupport::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("VmStk:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

class MainProgramLargeRuns : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(m_data.isValid());
        m_root = m_data.path();
        // As root the trees lie on a loop-mounted volume of their own: it goes in one step after the
        // test, where removing some 200,000 files one by one takes longer than the run.
        if (testsupport::isRoot()) {
            testsupport::ScopedLoopImage::Options options;
            options.image.label = QStringLiteral("MVLARGERUNS");
            options.image.size = QStringLiteral("3600M"); // an inode for every 16 kB
            options.mountName = QStringLiteral("data");
            m_volume = std::make_unique<testsupport::ScopedLoopImage>(options);
            ASSERT_TRUE(m_volume->isMounted()) << m_volume->error().toStdString();
            m_root = m_volume->mountPoint();
        }
        m_tree = dataPath(QStringLiteral("tree"));
        ASSERT_TRUE(makeTree(m_tree));
        ASSERT_TRUE(QDir().mkpath(workspace() + QStringLiteral("/Backups")));
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
        m_volume.reset();
        WorkspaceFixture::TearDown();
    }

    QString dataPath(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    QString sessionLog() const { return workspace() + QStringLiteral("/Logs/SessionLog.txt"); }

    // Makes the lists with the program's own classes, locations answering from the mounted volumes.
    void makeLists(const std::function<void()>& make)
    {
        makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}});
        IVolumeBase volumes(std::make_unique<LinuxVolumeSource>());
        ASSERT_TRUE(volumes.fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(volumes));
        make();
        ILocationVolumeSource::setShared(nullptr);
        platform::Bundle::setMainBundlePath(QString());
    }

    static ILocationPtr folder(const QString& path)
    {
        ILocationPtr location = ILocation::create();
        EXPECT_TRUE(location->setupWithPath(path)) << path.toStdString();
        return location;
    }

    // Two minutes ago: due at the next schedule tick.
    static QDateTime due() { return QDateTime::currentDateTime().addSecs(-120); }

    // Starts the program showing the kit, the scheduler on and a fast schedule tick, with a stack
    // limit of 1 MB; waits for one of the texts in the session log (or the program's end) and quits
    // it. Answers the session log.
    QByteArray runUntil(qint32 kit, const QList<QByteArray>& endings)
    {
        EXPECT_TRUE(platform::PropertyList::writeFile(prefsFile(), QVariantMap{{QStringLiteral("ScheduleEnabled"), true},
                                                                              {QStringLiteral("CollectLogs"), true},
                                                                              {QStringLiteral("SelectedFunctionKit"), kit}}));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MV_HOME"), home());
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.remove(QStringLiteral("XPC_SERVICE_NAME"));
        env.insert(QStringLiteral("MV_SCHEDULE_TICK_MSECS"), QStringLiteral("300"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.setChildProcessModifier([] {
            rlimit limit{};
            if (::getrlimit(RLIMIT_STACK, &limit) == 0) {
                limit.rlim_cur = kStackLimit;
                ::setrlimit(RLIMIT_STACK, &limit);
            }
        });
        m_app.start(testsupport::bundlePath() + QStringLiteral("/Contents/MacOS/Mellorin Vessora"), {});
        EXPECT_TRUE(m_app.waitForStarted(10000));
        const auto ended = [&] {
            const QByteArray log = testsupport::readFile(sessionLog());
            for (const QByteArray& text : endings) {
                if (log.contains(text))
                    return true;
            }
            return false;
        };
        const bool seen = QTest::qWaitFor([&] { return ended() || m_app.state() == QProcess::NotRunning; }, kRunLimitMs);
        const QByteArray log = testsupport::readFile(sessionLog());
        EXPECT_TRUE(seen && ended()) << "the run did not end: " << log.toStdString();
        EXPECT_EQ(m_app.state(), QProcess::Running)
            << "the program ended by itself (exit status " << m_app.exitStatus() << ", code " << m_app.exitCode() << ")";
        if (m_app.state() == QProcess::Running) {
            const qint64 peak = stackPeakKb(m_app.processId());
            std::cout << "main-thread stack peak: " << peak << " kB" << std::endl;
            RecordProperty("stack_peak_kb", std::to_string(peak));
            EXPECT_TRUE(testsupport::waitUntilCatches(m_app.processId(), SIGTERM));
            ::kill(pid_t(m_app.processId()), SIGTERM);
            EXPECT_TRUE(m_app.waitForFinished(60000));
            EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(m_app.exitCode(), 0);
        }
        return log;
    }

    // A synchronisation project from first to second (or both ways), due now.
    void makeSynchronisation(const QString& first, const QString& second, qint32 direction)
    {
        ASSERT_TRUE(QDir().mkpath(workspace() + QStringLiteral("/Syncs")));
        makeLists([&] {
            ISynchronContainer list;
            ISynchron* project = list.createNewSynchronType(QStringLiteral("Large"), kSyncTypeSynchron);
            ASSERT_NE(project, nullptr);
            project->setUseAdminPrivileges(false);
            project->setDirection(direction);
            project->setFirstLocation(folder(first));
            project->setSecondLocation(folder(second));
            project->setScheduled(true);
            project->setScheduleIntervalType(CBSchedDaily);
            const QDateTime when = due();
            project->setScheduleTimeHHMM(qint16(when.time().hour()), qint16(when.time().minute()));
            project->setNextProcessDate(when);
            ASSERT_TRUE(list.save());
        });
    }

    QTemporaryDir m_data;
    std::unique_ptr<testsupport::ScopedLoopImage> m_volume;
    QString m_root; // where the trees lie
    QString m_tree;
    QProcess m_app;
};

} // namespace

TEST_F(MainProgramLargeRuns, AFirstBackupOfOneHundredThousandFilesEndsWithItsVersionWhole)
{
    const QString dest = dataPath(QStringLiteral("dest"));
    ASSERT_TRUE(QDir().mkpath(dest));
    makeLists([&] {
        IBackup3Container list;
        IBackup3* project = list.createNewBackup3(QStringLiteral("Large"));
        project->addSrcLocation(folder(m_tree));
        project->setDestLocation(folder(dest));
        project->setUseAdminPrivileges(false);
        project->setBackupTargetType(kB3TargetFolder);
        project->setScheduled(true);
        project->setScheduleIntervalType(CBSchedDaily);
        const QDateTime when = due();
        project->setScheduleTimeHHMM(qint16(when.time().hour()), qint16(when.time().minute()));
        project->setNextProcessDate(when);
        ASSERT_TRUE(list.save());
    });
    const QByteArray log = runUntil(1, {"Backup was successful", "Backup failed"});
    EXPECT_TRUE(log.contains("Backup was successful")) << log.toStdString();

    // The version holds the tree as it is.
    QString copy;
    QDirIterator it(dest, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (copy.isEmpty() && it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName() == QLatin1String("tree") && QFileInfo::exists(path + QStringLiteral("/d000/f000.txt")))
            copy = path;
    }
    ASSERT_FALSE(copy.isEmpty()) << "no version of the tree in " << dest.toStdString();
    EXPECT_TRUE(sameTree(m_tree, copy));
}

TEST_F(MainProgramLargeRuns, AOneWaySynchronisationOfOneHundredThousandFilesLeavesBothSidesEqual)
{
    const QString second = dataPath(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(second));
    makeSynchronisation(m_tree, second, kSyncDirectionFirstToSecond);
    const QByteArray log = runUntil(4, {"Synchronization was successful", "Synchronize failed"});
    EXPECT_TRUE(log.contains("Synchronization was successful")) << log.toStdString();
    EXPECT_TRUE(sameTree(m_tree, second));
}

TEST_F(MainProgramLargeRuns, ATwoWaySynchronisationOfOneHundredThousandFilesBringsEachSideTheOthersFiles)
{
    // The first side: the tree, linked (not copied) into a folder of its own; the second side holds
    // files of its own.
    const QString first = dataPath(QStringLiteral("first"));
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("cp"), {QStringLiteral("-al"), m_tree, first}, nullptr, 120000));
    const QString second = dataPath(QStringLiteral("second"));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(testsupport::writeFile(second + QStringLiteral("/own/note%1.txt").arg(i), "second side " + QByteArray::number(i)));
    makeSynchronisation(first, second, kSyncDirectionBoth);
    const QByteArray log = runUntil(4, {"Synchronization was successful", "Synchronize failed"});
    EXPECT_TRUE(log.contains("Synchronization was successful")) << log.toStdString();
    EXPECT_TRUE(sameTree(first, second));
    EXPECT_EQ(testsupport::readFile(first + QStringLiteral("/own/note4.txt")), QByteArray("second side 4"));
    // The tree whose files the first side links is left as it was.
    EXPECT_FALSE(QFileInfo::exists(m_tree + QStringLiteral("/own")));
}

TEST_F(MainProgramLargeRuns, AnArchiveBuildOfOneHundredThousandFilesHoldsEveryFile)
{
    const QString store = dataPath(QStringLiteral("store"));
    ASSERT_TRUE(QDir().mkpath(store));
    makeLists([&] {
        CBackupContainer::checkCreateAppSupportPath();
        CBackupContainer& container = CBackupContainer::m_globalBackupContainer;
        CBackup* project = container.addNewBackup(QStringLiteral("Large"));
        ASSERT_NE(project, nullptr);
        project->setUseAdminRights(false);
        const ILocationPtr place = folder(store);
        project->setLocation(place.get(), true);
        project->setBackupMethod(bmFull);
        ASSERT_NE(project->addItemFromDisk(m_tree), nullptr);
        ASSERT_TRUE(archivetest::saveDueDaily(project, due()));
    });
    const QByteArray log = runUntil(2, {"has succeeded", "has failed", "Failed"});
    EXPECT_TRUE(log.contains("has succeeded")) << log.toStdString();

    // The archive lists every file of the tree.
    QStringList archives;
    QStringList everything;
    QDirIterator it(store, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        everything << path;
        if (path.contains(QStringLiteral(".tar")) || path.endsWith(QStringLiteral(".tgz")))
            archives << path;
    }
    ASSERT_EQ(archives.size(), 1) << everything.join(u' ').toStdString() << "\n" << log.toStdString();
    QByteArray listing;
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("tar"), {QStringLiteral("-tf"), archives.first()}, &listing, 120000));
    QSet<QByteArray> names;
    for (const QByteArray& line : listing.split('\n')) {
        const qsizetype at = line.indexOf("tree/");
        if (at >= 0 && !line.endsWith('/'))
            names.insert(line.mid(at + 5));
    }
    EXPECT_EQ(names.size(), kFiles);
    for (int i = 0; i < kFiles; i += 9973)
        EXPECT_TRUE(names.contains(QFile::encodeName(relativeFilePath(i)))) << relativeFilePath(i).toStdString();
}

// Root only: a clone runs between two loop-mounted volumes, the first made with the tree on it.
TEST_F(MainProgramLargeRuns, ACloneOfAVolumeOfOneHundredThousandFilesCopiesEveryFile)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "clones run as root, between mounted volumes";
    // Sparse images with an inode for each file (ext4 makes one for every 16 kB).
    testsupport::ScopedLoopImage::Options from;
    from.image.label = QStringLiteral("MVLARGEA");
    from.image.size = QStringLiteral("2600M");
    from.image.contentFolder = m_root;
    from.mountName = QStringLiteral("from");
    testsupport::ScopedLoopImage source(from);
    ASSERT_TRUE(source.isMounted()) << source.error().toStdString();
    testsupport::ScopedLoopImage::Options onto;
    onto.image.label = QStringLiteral("MVLARGEB");
    onto.image.size = QStringLiteral("2600M");
    onto.mountName = QStringLiteral("onto");
    testsupport::ScopedLoopImage target(onto);
    ASSERT_TRUE(target.isMounted()) << target.error().toStdString();
    ASSERT_TRUE(sameTree(m_tree, source.mountPoint() + QStringLiteral("/tree")));

    ASSERT_TRUE(QDir().mkpath(workspace() + QStringLiteral("/Clones")));
    makeLists([&] {
        ISynchronContainer list;
        ISynchron* project = list.createNewSynchronType(QStringLiteral("Large"), kSyncTypeClone);
        ASSERT_NE(project, nullptr);
        project->setFirstLocation(folder(source.mountPoint()));
        project->setSecondLocation(folder(target.mountPoint()));
        project->setScheduled(true);
        project->setScheduleIntervalType(CBSchedDaily);
        const QDateTime when = due();
        project->setScheduleTimeHHMM(qint16(when.time().hour()), qint16(when.time().minute()));
        project->setNextProcessDate(when);
        ASSERT_TRUE(list.save());
    });
    const QByteArray log = runUntil(3, {"Cloning was successful", "Cloning failed"});
    EXPECT_TRUE(log.contains("Cloning was successful")) << log.toStdString();
    EXPECT_TRUE(sameTree(m_tree, target.mountPoint() + QStringLiteral("/tree")));
}
