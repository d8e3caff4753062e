// The quit path: when the program asks before quitting, what a quit that goes ahead runs and in which
// order, what it leaves in the logs and the preferences, and that closing the main window is no quit.
#include "MainWndController.h"

#include "CBackupContainer.h"
#include "ICommon.h"
#include "IDiskImageToolRunner.h"
#include "ILogDrawerController.h"
#include "IPathUtil.h"
#include "IQV3MainWindow.h"
#include "MainWndQuestionDialogs.h"
#include "MessageOptions.h"
#include "QVApplication.h"
#include "QVLog.h"
#include "QVScheduleTimer.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include "../General/WorkspaceFixture.h"
#include "ShellFakes.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

class QuitTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        makeBundle({{QStringLiteral("Pref identifier"), QStringLiteral("com.mellorin.MellorinVessora")}});
        CBackupContainer::checkCreateAppSupportPath();
        platform::Clock::setCurrent(&clock);
        CBackupContainer::m_globalBackupContainer.setCollectLogs(true);
        MainWndController::installMessageHooks();
        g_appClosing = false;
        hub = std::make_unique<MainWndController>();
        hub->setMainWindowView(&view);
        hub->setArchiveLink(&archive);
        hub->setSynchronLink(&synchron);
        hub->setLauncherLink(&launcher);
        hub->setPowerEvents(&power);
    }
    void TearDown() override
    {
        hub.reset();
        MainWndController::shared()->closeAndTrimLogs();
        QVSetMessageRouter(nullptr);
        QVSetConnectMessageSender(nullptr);
        platform::Clock::setCurrent(nullptr);
        g_appClosing = false;
        ICommon::setCurrentFunctionKit(fkNone);
        WorkspaceFixture::TearDown();
    }

    QString sessionLog() const { return workspace() + QStringLiteral("/Logs/SessionLog.txt"); }

    platform::ManualClock clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
    Journal journal;
    FakeMainWindowView view{&journal};
    FakeArchiveLink archive{&journal};
    FakeSynchronLink synchron{&journal};
    FakeLauncherLink launcher{&journal};
    FakePowerEvents power;
    FakeQuestions questions;
    std::unique_ptr<MainWndController> hub;
};

} // namespace

TEST_F(QuitTest, TheDecisionAsksOnlyWhileARunIsActive)
{
    struct Case {
        const char* name;
        bool archiveRun, syncRun, syncRefuses, withQuestions;
        IMainWndQuestions::QuitAnswer answer;
        bool asked, mayQuit, syncTerminated;
    };
    using Q = IMainWndQuestions;
    const Case cases[] = {
        {"idle", false, false, false, true, Q::qaCancel, false, true, false},
        {"idle, no dialog", false, false, false, false, Q::qaCancel, false, true, false},
        {"archive run, cancel", true, false, false, true, Q::qaCancel, true, false, false},
        {"archive run, terminate", true, false, false, true, Q::qaTerminateAndQuit, true, true, false},
        {"synchron run, terminate", false, true, false, true, Q::qaTerminateAndQuit, true, true, true},
        {"synchron refuses", false, true, true, true, Q::qaTerminateAndQuit, true, false, true},
        {"synchron run, cancel", false, true, false, true, Q::qaCancel, true, false, false},
        // Nobody to ask: the runs go on.
        {"run, no dialog", true, false, false, false, Q::qaTerminateAndQuit, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWndController decider;
        FakeQuestions asked;
        asked.quitAnswer = c.answer;
        decider.setArchiveLink(&archive);
        decider.setSynchronLink(&synchron);
        if (c.withQuestions)
            decider.setQuestions(&asked);
        archive.queueNotEmpty = c.archiveRun;
        synchron.running = c.syncRun;
        synchron.refusesTermination = c.syncRefuses;
        journal.calls.clear();

        EXPECT_EQ(decider.mayMainWindowClose(), c.mayQuit);
        EXPECT_EQ(asked.quitAsked, c.asked ? 1 : 0);
        EXPECT_EQ(journal.calls.contains(QStringLiteral("synchron terminateProcess")), c.syncTerminated);
        EXPECT_EQ(decider.isQuitDialogUsed(), c.mayQuit);
        EXPECT_EQ(g_appClosing.load(), c.mayQuit);
        g_appClosing = false;
    }
}

TEST_F(QuitTest, ACancelledQuitSavesNothingAndTheNextQuitAsksAgain)
{
    hub->setQuestions(&questions);
    archive.tarRunning = true;
    QSignalSpy quit(hub.get(), &MainWndController::quitRequested);
    hub->terminate();
    EXPECT_EQ(questions.quitAsked, 1);
    EXPECT_TRUE(quit.isEmpty());
    EXPECT_FALSE(g_appClosing.load());
    EXPECT_FALSE(journal.calls.contains(QStringLiteral("archive saveAllBackups")));
    EXPECT_FALSE(QFileInfo::exists(prefsFile()) && ICommon::loadMainPrefValueForKey(QStringLiteral("MainWindowFrame")).isValid());

    questions.quitAnswer = IMainWndQuestions::qaTerminateAndQuit;
    hub->terminate();
    EXPECT_EQ(questions.quitAsked, 2);
    EXPECT_EQ(quit.size(), 1);
    EXPECT_TRUE(g_appClosing.load());
}

TEST_F(QuitTest, TerminationQuitsInOrderWithoutAsking)
{
    hub->setQuestions(&questions);
    synchron.running = true;
    archive.tarRunning = true;
    archive.currentName = QStringLiteral("Photos");
    view.frame = QRect(12, 34, 800, 600);
    ICommon::setCurrentFunctionKit(fkClone);
    // A session log longer than what is kept.
    {
        QFile file(sessionLog());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 1200; ++i)
            file.write(QByteArray("line ") + QByteArray::number(i) + "\n");
    }
    CBackupContainer::m_globalBackupContainer.openLog();
    const QString fullLog = IPathUtil::logFileName();
    ASSERT_FALSE(fullLog.isEmpty());

    // A time no other quit of this process logged (the full log drops a repeated line).
    clock.set(QDateTime(QDate(2026, 3, 4), QTime(6, 7, 8)));
    QSignalSpy quit(hub.get(), &MainWndController::quitRequested);
    hub->terminateAndQuit();
    EXPECT_EQ(questions.quitAsked, 0);
    EXPECT_EQ(quit.size(), 1);
    EXPECT_TRUE(hub->isQuitDialogUsed());
    EXPECT_TRUE(g_appClosing.load());

    // Every part, in the quit's order.
    const QStringList expected{
        QStringLiteral("synchron terminateProcess"),
        QStringLiteral("launcher prepareDataForNextScheduleProcess"),
        QStringLiteral("archive appClosing"),
        QStringLiteral("synchron eventAppClosing"),
        QStringLiteral("archive stopTar"),
        QStringLiteral("archive saveAllBackups"),
    };
    EXPECT_EQ(journal.calls, expected);

    // The full log ends with the closing lines and the time-stamped "Exit".
    const QByteArray log = testsupport::readFile(fullLog);
    EXPECT_TRUE(log.endsWith("...\nClosing...\n2026-03-04 06:07:08 Exit\n")) << log.toStdString();
    EXPECT_TRUE(IPathUtil::logFileName().isEmpty()) << "the full log stays open";

    QVariantMap prefs;
    ASSERT_TRUE(platform::PropertyList::readDictionary(prefsFile(), &prefs));
    EXPECT_EQ(prefs.value(QStringLiteral("MainWindowFrame")).toList(),
              (QVariantList{qint64(12), qint64(34), qint64(800), qint64(600)}));
    EXPECT_EQ(prefs.value(QStringLiteral("SelectedFunctionKit")).toLongLong(), fkClone);
    EXPECT_EQ(prefs.value(QStringLiteral("QVCurrentBackupName")).toString(), QStringLiteral("Photos"));

    const QList<QByteArray> lines = testsupport::readFile(sessionLog()).split('\n');
    EXPECT_EQ(lines.size(), 1001); // 1000 lines, each ended
    EXPECT_EQ(lines.at(999), QByteArray("line 1199"));

    // A second signal finds everything done.
    hub->terminateAndQuit();
    EXPECT_EQ(quit.size(), 1);
    EXPECT_EQ(journal.calls, expected);
}

namespace {

// The permission bits of a file (07777 when it cannot be looked at).
unsigned fileMode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 07777u;
}

// A project tick that only counts.
class CountingScheduleTimer : public QVScheduleTimer {
public:
    void scheduleEvent() override { ++ticks; }
    int ticks = 0;
};

} // namespace

TEST_F(QuitTest, ASigtermWhileTheQuitQuestionShowsQuitsInOrder)
{
    // The bundle's log packer, as the program's bundle holds it.
    const QString packer = platform::Bundle::main().resourcePath() + QStringLiteral("/qv3_logpacker");
    ASSERT_TRUE(QFile::copy(testsupport::bundlePath() + QStringLiteral("/Contents/Resources/qv3_logpacker"), packer));
    ASSERT_TRUE(QFile::setPermissions(packer, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    MainWndQuestionDialogs dialogs(hub.get());
    hub->setQuestions(&dialogs);
    CountingScheduleTimer syncSchedule;
    syncSchedule.setIntervalMSecs(10);
    syncSchedule.startSchedule();
    hub->setSynchronScheduleTimer(&syncSchedule);
    QVApplication::watchTermination(hub.get());
    synchron.running = true;
    CBackupContainer::m_globalBackupContainer.openLog();
    const QString fullLog = IPathUtil::logFileName();
    ASSERT_FALSE(fullLog.isEmpty());
    clock.set(QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9)));

    // The quit command asks, as a run is active; the session ends while the question shows.
    QSignalSpy quit(hub.get(), &MainWndController::quitRequested);
    bool questionSeen = false;
    QElapsedTimer elapsed;
    QTimer logout;
    QObject::connect(&logout, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!questionSeen && box && box->objectName() == QLatin1String("quitQuestion") && box->isVisible()) {
            questionSeen = true;
            elapsed.start();
            ::kill(::getpid(), SIGTERM);
        }
    });
    logout.start(10);
    QTimer::singleShot(0, hub.get(), &MainWndController::terminate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit.size() == 1; }, 20000)) << "the quit never ran";
    logout.stop();
    EXPECT_TRUE(questionSeen);
    EXPECT_LT(elapsed.elapsed(), 3000);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(syncSchedule.isScheduleActive());

    // In order: the run stopped, the lists saved, the full log ended and closed.
    const qsizetype stopped = journal.calls.indexOf(QStringLiteral("synchron terminateProcess"));
    ASSERT_GE(stopped, 0) << journal.calls.join(u',').toStdString();
    EXPECT_GT(journal.calls.indexOf(QStringLiteral("synchron eventAppClosing")), stopped);
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("archive saveAllBackups")));
    EXPECT_TRUE(IPathUtil::logFileName().isEmpty());
    // The packer leaves the log packed, as private as the log was.
    const QString packed = fullLog.left(fullLog.size() - 4) + QStringLiteral(".tgz");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(packed) && !QFileInfo::exists(fullLog); }, 20000));
    EXPECT_EQ(fileMode(packed), 0600u);
    QByteArray text;
    ASSERT_TRUE(testsupport::runTool(QStringLiteral("tar"), {QStringLiteral("-xzOf"), packed}, &text));
    EXPECT_TRUE(text.endsWith("...\nClosing...\n2026-03-04 07:08:09 Exit\n")) << text.toStdString();
    hub->setSynchronScheduleTimer(nullptr);
}

TEST_F(QuitTest, FrameValuesAreTruncated)
{
    ICommon::setCurrentFunctionKit(fkArchive);
    hub->saveMainWindowFrame(QRectF(10.9, 20.2, 739.6, 500.99));
    QVariantMap prefs;
    ASSERT_TRUE(platform::PropertyList::readDictionary(prefsFile(), &prefs));
    EXPECT_EQ(prefs.value(QStringLiteral("MainWindowFrame")).toList(),
              (QVariantList{qint64(10), qint64(20), qint64(739), qint64(500)}));
    EXPECT_EQ(prefs.value(QStringLiteral("SelectedFunctionKit")).toLongLong(), fkArchive);
}

TEST_F(QuitTest, ClosingTheMainWindowOnlyHidesIt)
{
    hub->setQuestions(&questions);
    hub->setSleepControl();
    ASSERT_TRUE(hub->isSleepControlSet());
    QSignalSpy quit(hub.get(), &MainWndController::quitRequested);
    QSignalSpy appQuits(qApp, &QCoreApplication::aboutToQuit);

    IQV3MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.close());
    QCoreApplication::processEvents();

    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(g_appClosing.load());
    EXPECT_FALSE(hub->isQuitDialogUsed());
    EXPECT_TRUE(hub->isSleepControlSet());
    EXPECT_TRUE(quit.isEmpty());
    EXPECT_TRUE(appQuits.isEmpty());
    EXPECT_EQ(questions.quitAsked, 0);
    // A hidden program still answers the power layer and still starts what a mount triggers.
    synchron.running = true;
    EXPECT_FALSE(power.deliver(IPowerEvents::pmCanSystemSleep));
    hub->validateDeviceMount(QStringLiteral("/media/ann/Disk"));
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("synchron checkNeedSynchronizeOnMount /media/ann/Disk")));
}

TEST_F(QuitTest, ATerminationDuringStartUpQuitsOnceTheStartUpIsDone)
{
    hub->beginStartUp();
    QSignalSpy quit(hub.get(), &MainWndController::quitRequested);
    hub->terminateAndQuit();
    EXPECT_TRUE(quit.isEmpty());
    EXPECT_FALSE(g_appClosing.load());

    hub->pochatokEvent();
    EXPECT_TRUE(hub->isStartUpDone());
    EXPECT_EQ(quit.size(), 1);
    EXPECT_TRUE(QFileInfo(workspace() + QStringLiteral("/Backups")).isDir());
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("archive saveAllBackups")));
    hub->stopSchedule();
    hub->stopReady();
}

// A window waits for the disk-image tool (the restore sheet's attach) when the session ends: the
// shutdown comes only once that wait is over and the window's code after it has run, so that what it
// logs then is in the session log, which still holds one session.
TEST_F(QuitTest, ATerminationDuringAWindowsToolWaitShutsDownOnceTheWaitIsOver)
{
    ILogDrawerController::shared()->closeLogFile();
    QFile::remove(sessionLog());
    ILogDrawerController::shared()->openLogFile();
    QSignalSpy quit(hub.get(), &MainWndController::quitRequested);
    IDiskImageToolRunner::Finished end;
    qsizetype quitsDuringTheWait = -1;
    DiskImageToolCall call;
    call.arguments = {QStringLiteral("attach")};
    QTimer::singleShot(0, [&] {
        hub->terminateAndQuit();
        quitsDuringTheWait = quit.size();
        // The tool ends after the quit has begun.
        QTimer::singleShot(0, [&] {
            DiskImageToolResult result;
            result.exited = true;
            result.exitCode = 0;
            end(result);
        });
    });
    const DiskImageToolResult result = IDiskImageToolRunner::awaitWithoutBlocking(
        call, [&end](const IDiskImageToolRunner::Finished& finished) { end = finished; });
    EXPECT_EQ(quitsDuringTheWait, 0);
    hub->processMessage(QStringLiteral("The window's wait has ended"), moTextObject | moLogWindow | moFullLog | moTime,
                        nullptr);
    // The program's own loop, which waits for its next event once it has nothing to do.
    if (quit.isEmpty()) {
        QEventLoop loop;
        QObject::connect(hub.get(), &MainWndController::quitRequested, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_EQ(quit.size(), 1);
    const QString log = QString::fromUtf8(testsupport::readFile(sessionLog()));
    EXPECT_EQ(log.count(QStringLiteral("Session has started")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("The window's wait has ended")), 1) << log.toStdString();
    (void)result;
}

// A window's wait that a quit may end (the restore sheet's mount of a share that does not answer)
// when the session ends: the quit closes it at once as its Cancel, without the tool's end, and the
// shutdown follows; the tool's end that comes later changes nothing.
TEST_F(QuitTest, ATerminationClosesAWindowsWaitThatAQuitEndsAtOnce)
{
    QSignalSpy quit(hub.get(), &MainWndController::quitRequested);
    IDiskImageToolRunner::Finished end;
    QTimer::singleShot(0, [&] { hub->terminateAndQuit(); });
    DiskImageToolResult result;
    {
        const IDiskImageToolRunner::QuitEndsWait quitEndsWait;
        result = IDiskImageToolRunner::awaitWithoutBlocking(
            QStringLiteral("Mounting a share..."), [&end](const IDiskImageToolRunner::Finished& finished) { end = finished; });
    }
    EXPECT_FALSE(result.started());
    EXPECT_TRUE(result.quitMeanwhile);
    EXPECT_FALSE(IDiskImageToolRunner::isWaiting());
    if (quit.isEmpty()) {
        QEventLoop loop;
        QObject::connect(hub.get(), &MainWndController::quitRequested, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(quit.size(), 1);
    ASSERT_TRUE(end);
    DiskImageToolResult late;
    late.exited = true;
    late.exitCode = 0;
    end(late);
    QCoreApplication::processEvents();
    EXPECT_EQ(quit.size(), 1);
}
