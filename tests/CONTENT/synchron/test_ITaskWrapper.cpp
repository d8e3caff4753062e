// The clone pipeline for clones without a method: a real rsync copy onto a loop-mounted volume, the
// bootable form that says it will not be bootable, a stop, and targets it must refuse.
#include "SynchronTestSupport.h"

#include "ITaskWrapper.h"
#include "QVSharedCodes.h"

#include "ProcessTestSupport.h"
#include "ScopedImages.h"

#include "platform/MountTable.h"
#include "platform/ProcessTable.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using synchrontest::SynchronFixture;

namespace {

class RecordingCloneController : public ITaskWrapperController {
public:
    int started = 0;
    int finished = 0;
    quint64 status = 0;
    QByteArray output;
    void processStarted() override { ++started; }
    void processFinished() override { ++finished; }
    quint64 processStatus() const override { return status; }
    void setProcessStatus(quint64 value) override { status = value; }
    void appendOutputFromTaskToolStdErrorGeneralTaskCode(const QByteArray& chunk, qint64, bool, qint64) override
    {
        output += chunk;
    }
};

class ClonePipelineTest : public SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        if (!testsupport::isRoot())
            GTEST_SKIP() << "clones copy as root onto a mounted volume";
        ASSERT_TRUE(m_dir.isValid());
        m_source = m_dir.path() + QStringLiteral("/source");
        for (const char* name : {"-rf", "a b", "new\nline", "$(touch pwned)", "deep/x/y"})
            ASSERT_TRUE(testsupport::writeFile(m_source + QLatin1Char('/') + QString::fromUtf8(name), name));
        addVolume(QStringLiteral("Src"), m_source, QStringLiteral("SRC-UUID"));
        m_target = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("Pipeline"), QStringLiteral("Pipeline"));
        ASSERT_TRUE(m_target->isMounted()) << m_target->error().toStdString();
        platform::MountTable table;
        ASSERT_TRUE(table.load());
        m_uuid = table.findByMountPoint(m_target->mountPoint())->uuid;
        ASSERT_FALSE(m_uuid.isEmpty());
    }

    // A clone project from the source to the volume known by that UUID at the target's mount point.
    void makeProject(const QString& uuid)
    {
        addVolume(QStringLiteral("Target"), m_target->mountPoint(), uuid);
        m_project.setSynchronType(kSyncTypeClone);
        m_project.setFirstLocation(locationAt(m_source));
        m_project.setSecondLocation(locationAt(m_target->mountPoint()));
    }

    QStringList copyCommand(const QString& target, const QStringList& extra = {}) const
    {
        return QStringList{testsupport::bundlePath() + QStringLiteral("/Contents/Resources/rsync3"),
                           QStringLiteral("-aHAXxv"), QStringLiteral("--numeric-ids"), QStringLiteral("--delete"),
                           QStringLiteral("--exclude=/lost+found")}
            + extra + QStringList{m_source + QLatin1Char('/'), target + QLatin1Char('/')};
    }

    QByteArray differences() const
    {
        QByteArray out;
        EXPECT_TRUE(testsupport::runTool(QStringLiteral("rsync"),
                                         {QStringLiteral("-ani"), QStringLiteral("--delete"),
                                          QStringLiteral("--exclude=/lost+found"), m_source + QLatin1Char('/'),
                                          m_target->mountPoint() + QLatin1Char('/')},
                                         &out));
        return out;
    }

    QTemporaryDir m_dir;
    QString m_source;
    QString m_uuid;
    std::unique_ptr<testsupport::ScopedLoopImage> m_target;
    ISynchron m_project;
    RecordingCloneController m_controller;
};

} // namespace

TEST_F(ClonePipelineTest, APlainCloneCopiesTheTreeExactly)
{
    makeProject(m_uuid);
    ITaskWrapper runner(&m_controller, copyCommand(m_target->mountPoint()), 5, 6, GTC_CLONING);
    runner.setProject(&m_project);
    QSignalSpy finished(&runner, &ITaskWrapper::finished);
    EXPECT_FALSE(runner.startProcess()) << "a clone run answers NO; isStarted tells";
    EXPECT_TRUE(runner.isStarted());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(m_controller.started, 1);
    EXPECT_EQ(m_controller.finished, 1);
    EXPECT_FALSE(runner.isTerminatedByUser());
    EXPECT_FALSE(runner.isTerminatedByClonePreparer());
    EXPECT_TRUE(m_controller.output.contains("deep/x/y")) << m_controller.output.toStdString();
    EXPECT_EQ(differences(), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(m_target->mountPoint() + QStringLiteral("/pwned")));
}

TEST_F(ClonePipelineTest, ABootableCloneIsToldItWillNotBeBootableAndStillCopies)
{
    makeProject(m_uuid);
    ITaskWrapper runner(&m_controller, copyCommand(m_target->mountPoint()), 5, 6, GTC_BOOTABLE_CLONING);
    runner.setProject(&m_project);
    QSignalSpy finished(&runner, &ITaskWrapper::finished);
    runner.startProcess();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(runner.isTerminatedByClonePreparer());
    EXPECT_TRUE(routedTexts().contains(QStringLiteral("Warning: Utility bless couldn't start. Clone will not be bootable.")))
        << routedTexts().join('\n').toStdString();
    EXPECT_EQ(differences(), QByteArray());
}

TEST_F(ClonePipelineTest, TargetsThatAreNotTheExpectedMountedVolumeAreRefused)
{
    const QString plain = m_dir.path() + QStringLiteral("/plain folder");
    ASSERT_TRUE(QDir().mkpath(plain));
    const struct {
        const char* name;
        QString uuid;
        QString target;
    } cases[] = {
        {"another volume's UUID", QStringLiteral("0000-WRONG"), m_target->mountPoint()},
        {"a folder that is not the mounted volume", m_uuid, plain},
        {"a missing target", m_uuid, m_dir.path() + QStringLiteral("/missing")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeVolume(QStringLiteral("0000-WRONG"));
        removeVolume(m_uuid);
        makeProject(c.uuid);
        RecordingCloneController controller;
        ITaskWrapper runner(&controller, copyCommand(c.target), 5, 6, GTC_CLONING);
        runner.setProject(&m_project);
        runner.startProcess();
        EXPECT_FALSE(runner.isStarted());
        EXPECT_TRUE(runner.isTerminatedByUser());
        // The end is told in the next turn of the event loop, once.
        EXPECT_EQ(controller.finished, 0);
        QTRY_COMPARE_WITH_TIMEOUT(controller.finished, 1, 10000);
        EXPECT_TRUE(controller.status & wesErrors);
        EXPECT_TRUE(controller.output.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(c.target + QStringLiteral("/a b")));
    }
}

TEST_F(ClonePipelineTest, AStopEndsTheCopy)
{
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/slow"), QByteArray(4 * 1024 * 1024, 'x')));
    makeProject(m_uuid);
    ITaskWrapper runner(&m_controller, copyCommand(m_target->mountPoint(), {QStringLiteral("--bwlimit=64")}), 5, 6,
                        GTC_CLONING);
    runner.setProject(&m_project);
    QSignalSpy finished(&runner, &ITaskWrapper::finished);
    runner.startProcess();
    ASSERT_TRUE(runner.isRunning());
    // The run controller's stop: the runner is marked and the copy's group ends.
    runner.setTerminatedByUser();
    ASSERT_TRUE(m_project.killProcInSystem());
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(runner.isTerminatedByUser());
    EXPECT_FALSE(runner.isRunning());
    EXPECT_EQ(m_controller.finished, 1);
}

TEST_F(ClonePipelineTest, TheRunnersOwnStopEndsTheCopysGroup)
{
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/slow"), QByteArray(4 * 1024 * 1024, 'x')));
    makeProject(m_uuid);
    ITaskWrapper runner(&m_controller, copyCommand(m_target->mountPoint(), {QStringLiteral("--bwlimit=64")}), 5, 6,
                        GTC_CLONING);
    runner.setProject(&m_project);
    QSignalSpy finished(&runner, &ITaskWrapper::finished);
    runner.startProcess();
    ASSERT_TRUE(runner.isRunning());
    const qint64 pid = runner.processId();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(runner.terminateProcess());
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(runner.isTerminatedByUser());
    EXPECT_FALSE(runner.isRunning());
    EXPECT_EQ(m_controller.finished, 1);
    // Nothing of the copy's group lives (its children included).
    EXPECT_FALSE(platform::ProcessTable::isProcessGroupAlive(pid_t(pid)));
}

// The copy's exit counts as its lines do: whatever it printed, a copy that ended with an error or was
// killed is no success; vanished files and files not transferred are warnings.
TEST_F(ClonePipelineTest, TheCopysExitCountsAsItsLinesDo)
{
    makeProject(m_uuid);
    const struct {
        const char* name;
        QByteArray ending;
        quint64 expected;
    } cases[] = {
        {"clean", "exit 0", 0},
        {"vanished files", "exit 24", wesWarnings},
        {"some files not transferred", "exit 23", wesWarnings},
        {"a protocol error", "exit 12", wesErrors},
        {"killed", "kill -9 $$", wesErrors},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tool = m_dir.path() + QStringLiteral("/copy-that-ends");
        ASSERT_TRUE(testsupport::writeFile(tool, "#!/bin/sh\necho 'sending incremental file list'\n" + c.ending + "\n"));
        ASSERT_TRUE(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        RecordingCloneController controller;
        ITaskWrapper runner(&controller, {tool, m_source + QLatin1Char('/'), m_target->mountPoint() + QLatin1Char('/')},
                            5, 6, GTC_CLONING);
        runner.setProject(&m_project);
        QSignalSpy finished(&runner, &ITaskWrapper::finished);
        runner.startProcess();
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_EQ(controller.status & (wesWarnings | wesErrors), c.expected);
        EXPECT_EQ(controller.finished, 1);
    }
}

// A copy whose leader ends while children of its own go on (as rsync's receiver and generator may,
// killed as it was): the run ends only once they are gone, so nothing of it writes into the target
// after the controller heard the end.
TEST_F(ClonePipelineTest, ACopyEndsOnlyOnceItsWholeProcessGroupHasGone)
{
    makeProject(m_uuid);
    const QString pids = m_dir.path() + QStringLiteral("/pids");
    const QString tool = m_dir.path() + QStringLiteral("/forking-copy");
    ASSERT_TRUE(proctest::writeToolThatLeavesChildren(tool, pids));
    // The target stays the last argument, as the run checks it.
    ITaskWrapper runner(&m_controller, {tool, m_source + QLatin1Char('/'), m_target->mountPoint() + QLatin1Char('/')}, 5, 6,
                        GTC_CLONING);
    runner.setProject(&m_project);
    pid_t group = 0;
    bool groupGoneAtTheEnd = false;
    QObject::connect(&runner, &ITaskWrapper::finished, &runner, [&] {
        groupGoneAtTheEnd = group > 0 && !platform::ProcessTable::isProcessGroupAlive(group);
    });
    QSignalSpy finished(&runner, &ITaskWrapper::finished);
    runner.startProcess();
    ASSERT_TRUE(runner.isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(pids); }, 20000));
    group = pid_t(testsupport::readFile(pids).trimmed().toLongLong());
    ASSERT_EQ(group, pid_t(runner.processId()));
    // The leader alone goes; its two children live on.
    ASSERT_EQ(::kill(group, SIGKILL), 0);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(groupGoneAtTheEnd) << "the copy ended while processes of its group were left";
    EXPECT_EQ(m_controller.finished, 1);
    EXPECT_TRUE(m_controller.status & wesErrors) << "a killed copy ended as a success";
}
