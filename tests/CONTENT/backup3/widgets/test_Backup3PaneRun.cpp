// A backup started from the pane's start button with the real run engine and rsync: the project's
// process bar moves while it copies, the version equals the source, and the result line reaches the
// main window's status line and the log window.
#include "../Backup3TestSupport.h"
#include "../FakeBackup3Volumes.h"
#include "DialogAnswer.h"
#include "DiskImageToolWaitGate.h"

#include "Backup3KitController.h"
#include "Backup3PaneWindow.h"
#include "Backup3ProjectListModel.h"
#include "FunctionKit.h"
#include "IBackup3Controller.h"
#include "IBackup3Processor.h"
#include "IBackup3ScheduleTimer.h"
#include "IInputDialog.h"
#include "ILocationDialog.h"
#include "ILogDrawerController.h"
#include "IQV3ProjectListView.h"
#include "IQVProcessIndicatorView.h"
#include "IVolumeBase.h"
#include "LinuxVolumeSource.h"
#include "MainWndController.h"
#include "QVDockIconView.h"
#include "QVLog.h"
#include "VolumeBaseLocationSource.h"

#include "../../shell/widgets/SelectorRecorder.h"
#include "../../shell/widgets/WidgetTestSupport.h"
#include "SlowTools.h"

#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QDBusConnection>
#include <QDirIterator>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

#include <memory>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <sys/inotify.h>
#include <unistd.h>

using namespace backup3test;

namespace {

// Relative path → content of every file below a folder.
QMap<QString, QByteArray> filesBelow(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readTestFile(path));
    }
    return files;
}

// Watches the process bar: the first time it is drawn well between its ends (25 to 90 %), the pane is
// grabbed.
class MidRunGrabber : public QObject {
public:
    MidRunGrabber(IQVProcessIndicatorView* indicator, std::function<void()> grab)
        : m_indicator(indicator)
        , m_grab(std::move(grab))
    {
        indicator->installEventFilter(this);
    }
    bool grabbed = false;
    double seen = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_indicator && event->type() == QEvent::Paint && !grabbed && !m_pending) {
            const double value = m_indicator->indicatorValue();
            if (m_indicator->buttonState() == 2 && value >= 25 && value < 90) {
                m_pending = true;
                QTimer::singleShot(0, this, [this] {
                    seen = m_indicator->indicatorValue();
                    grabbed = seen > 0 && seen < 100;
                    m_pending = false;
                    if (grabbed)
                        m_grab();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    IQVProcessIndicatorView* m_indicator;
    std::function<void()> m_grab;
    bool m_pending = false;
};

// The desktop launcher's view of the program: every progress signal it hears on the session bus.
class LauncherEntryListener : public QObject {
    Q_OBJECT
public:
    bool listen()
    {
        return QDBusConnection::sessionBus().connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap)));
    }
    QList<QVariantMap> updates;
public slots:
    void update(const QString& uri, const QVariantMap& properties)
    {
        if (uri == QVDockIconView::launcherAppUri())
            updates << properties;
    }
};

class PaneRunTest : public Backup3Fixture {
protected:
    static constexpr const char* kDestUuid = "0A1B2C3D-0000-4000-8000-0000DE57DE57";

    void SetUp() override
    {
        Backup3Fixture::SetUp();
        widgettest::useBuildBundle();
        g_appClosing = false;
        rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
        if (rsync.isEmpty())
            GTEST_SKIP() << "no rsync";
        ASSERT_TRUE(sourceRoot.isValid());
        ASSERT_TRUE(destFolder.isValid());
        src = sourceRoot.filePath(QStringLiteral("data"));
        // Enough to copy that the bar is seen moving (the tool is slowed down below).
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(writeTestFile(src + QStringLiteral("/slow/file%1").arg(i), QByteArray(64 * 1024, char('a' + i))));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/notes.txt"), "remember"));
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/deep/er/leaf.txt"), "leaf"));

        // Sources answer from the system's table of mounts; the destination folder is a volume of
        // its own in the test's table.
        liveVolumes = std::make_unique<IVolumeBase>(std::make_unique<LinuxVolumeSource>());
        ASSERT_TRUE(liveVolumes->fill());
        ILocationVolumeSource::setShared(std::make_shared<VolumeBaseLocationSource>(*liveVolumes));
        volumes.onRefresh = [this] { liveVolumes->fill(); };
        volumes.mount(destFolder.path(), QLatin1String(kDestUuid));

        // The application's message router and log window, and no desktop notifications.
        MainWndController::installMessageHooks();
        MainWndController::setNotificationPoster([](const QString&, const QString&) {});
        ILogDrawerController::shared()->clearView();
        ICommon::setCurrentFunctionKit(fkBackup3);

        list = std::make_unique<IBackup3Container>();
        engine = std::make_unique<IBackup3Processor>();
        engine->setToolPath(rsync);
        engine->setControlInterval(100);
        engine->setContainer(list.get());
        engine->setVolumeTable(&volumes);
        engine->setDestinationCheck(&volumes);
        engine->setExtraToolArguments({QStringLiteral("--bwlimit=512")});
        list->setRunEngine(engine.get());
        pane = std::make_unique<IBackup3Controller>(list.get());
        engine->setPrompter(pane.get());
        window = std::make_unique<Backup3PaneWindow>(pane.get());
        kit = std::make_unique<Backup3KitController>(MainWndController::shared(), pane.get(), window.get());

        project = list->createNewBackup3(QStringLiteral("Docs"));
        list->createNewBackup3(QStringLiteral("Photos"));
        list->setCurrentBackup3ByIndex(0);
        ILocationPtr source = locationAt(src);
        project->addSrcLocation(source);
        ILocationPtr dest = ILocation::create();
        dest->setMountPoint(destFolder.path());
        dest->setDisplayName(QStringLiteral("MVDEST"));
        dest->setVolumeUUID(QLatin1String(kDestUuid));
        project->setDestLocation(dest);
        project->setUseAdminPrivileges(false);
        pane->eventProjectListChanged();

        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        auto* panes = new QHBoxLayout;
        panes->addWidget(window->listView());
        panes->addWidget(window->contentView(), 1);
        layout->addLayout(panes, 1);
        layout->addWidget(window->statusView());
        host->resize(860, 460);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override
    {
        host.reset();
        kit.reset();
        window.reset();
        pane.reset();
        engine.reset();
        list.reset();
        QVSetMessageRouter(nullptr);
        MainWndController::setNotificationPoster(nullptr);
        ICommon::setCurrentFunctionKit(fkNone);
        ILocationVolumeSource::setShared(nullptr);
        liveVolumes.reset();
        Backup3Fixture::TearDown();
    }

    QString rsync;
    QTemporaryDir sourceRoot;
    QTemporaryDir destFolder;
    QString src;
    FakeBackup3Volumes volumes;
    std::unique_ptr<IVolumeBase> liveVolumes;
    std::unique_ptr<IBackup3Container> list;
    std::unique_ptr<IBackup3Processor> engine;
    std::unique_ptr<IBackup3Controller> pane;
    std::unique_ptr<Backup3PaneWindow> window;
    std::unique_ptr<Backup3KitController> kit;
    std::unique_ptr<QWidget> host;
    IBackup3* project = nullptr;

    void stopGivenJustBeforeTheEnd(const std::function<void(quint64 givenAt)>& stop);
};

} // namespace

TEST_F(PaneRunTest, ABackupStartedFromThePaneMovesItsBarAndEndsWithTheVersionAndTheResultLine)
{
    IQVProcessIndicatorView* indicator = window->processIndicator();
    ASSERT_EQ(indicator->buttonState(), 1);
    QImage status, rows;
    MidRunGrabber grabber(indicator, [&] {
        status = widgettest::grab(window->statusView(), QStringLiteral("pane-run-process-bar"));
        rows = widgettest::grab(window->listView(), QStringLiteral("pane-run-project-list"));
        widgettest::grab(host.get(), QStringLiteral("pane-run"));
    });

    // The project asks for a comment before each run it is started for by hand.
    project->setNeedProcessComment(true);
    QString commentTitle;
    panetest::DialogAnswer comment([&commentTitle](QDialog* shown) {
        auto* dialog = qobject_cast<IInputDialog*>(shown);
        ASSERT_NE(dialog, nullptr);
        commentTitle = dialog->windowTitle();
        dialog->inputField()->setText(QStringLiteral("before the trip"));
        dialog->clickOk();
    });
    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
    QTest::mouseClick(indicator, Qt::LeftButton, {}, indicator->buttonFrame().center());
    EXPECT_EQ(commentTitle, QStringLiteral("Comment for process"));
    EXPECT_TRUE(project->isInProcess());
    ASSERT_TRUE(finished.wait(120000) || !finished.isEmpty());
    ASSERT_EQ(finished.first().first().toLongLong(), IBackup3Processor::ResultSuccess)
        << ILogDrawerController::shared()->viewText().toStdString();

    // Mid-run the bar stood between the ends, in the status view and in the project's row.
    ASSERT_TRUE(grabber.grabbed) << "last value seen " << grabber.seen;
    EXPECT_GT(grabber.seen, 0.0);
    EXPECT_LT(grabber.seen, 100.0);
    ASSERT_FALSE(status.isNull());
    ASSERT_FALSE(rows.isNull());
    // The row's bar: something fills its track, but not all of it.
    const QRect row = window->projectListView()->visualRect(
        window->projectListModel()->index(0, Backup3ProjectListModel::ColumnName));
    const QRect track(row.x() + 9, row.bottom() - 8, row.width() - 20, 4);
    const QPoint viewportOffset = window->projectListView()->viewport()->mapTo(window->listView(), QPoint(0, 0));
    const QImage trackImage = rows.copy(track.translated(viewportOffset));
    const int filledPixels = widgettest::pixelsDifferentFrom(trackImage, trackImage.rect(),
                                                              window->projectListView()->palette().color(QPalette::Mid));
    EXPECT_GT(filledPixels, 0);
    EXPECT_LT(filledPixels, trackImage.width() * trackImage.height());

    // The version holds the source as it is.
    const QStringList projectFolders = QDir(destFolder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(projectFolders.size(), 1);
    const QString projectFolder = destFolder.filePath(projectFolders.first());
    const QStringList versions = QDir(projectFolder).entryList({QStringLiteral("b3_*")}, QDir::Dirs);
    ASSERT_EQ(versions.size(), 1);
    const QString wrapper = projectFolder + QLatin1Char('/') + versions.first() + QLatin1Char('/')
                            + IBackup3::topLevelItemWrapperLocation(*project->srcLocations().first());
    EXPECT_EQ(filesBelow(wrapper + QStringLiteral("/data")), filesBelow(src));
    // The comment went with the version.
    QVariantMap info;
    ASSERT_TRUE(platform::PropertyList::readDictionary(projectFolder + QStringLiteral("/qv3info.plist"), &info));
    const QVariantList entries = info.value(QStringLiteral("ProcessDataArray")).toList();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().toMap().value(QStringLiteral("ProcessComment")).toString(), QStringLiteral("before the trip"));

    // The result line: on the main window's status line and in the log window.
    EXPECT_EQ(MainWndController::shared()->statusString(), QStringLiteral("Backup was successful"));
    EXPECT_EQ(window->statusLine(), QStringLiteral("Backup was successful"));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return ILogDrawerController::shared()->viewText().contains(QStringLiteral("Backup was successful")); },
        10000))
        << ILogDrawerController::shared()->viewText().toStdString();
    EXPECT_TRUE(ILogDrawerController::shared()->viewText().contains(QStringLiteral("\"Docs\"")));
    // Done: the button may start again, the row shows its last run.
    EXPECT_EQ(indicator->buttonState(), 1);
    EXPECT_NE(pane->rowData(0).status, QStringLiteral("Never done"));
    widgettest::grab(host.get(), QStringLiteral("pane-run-done"));
}

TEST_F(PaneRunTest, ARunsProgressReachesTheDockTileAndTheLauncherEntryAndTheSelectorRedraws)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus (scripts/test runs the tests inside one)";
    LauncherEntryListener launcher;
    ASSERT_TRUE(launcher.listen());
    widgettest::SelectorRecorder selector(fkBackup3);
    MainWndController* hub = MainWndController::shared();
    hub->setMainWindowView(&selector);
    hub->setKitController(fkBackup3, kit.get());
    // The shared hub lets go of the selector and the kit however the test ends.
    const auto unwire = qScopeGuard([hub] {
        hub->setKitController(fkBackup3, nullptr);
        hub->setMainWindowView(nullptr);
        QVDockIconView::teardown();
    });
    // The late set-up's dock tick (it also sets the tile up).
    hub->DIITStart();
    ASSERT_FALSE(QVDockIconView::tileImage().isNull());

    // Mid-run: the tile carries the bar and the launcher entry the same position.
    bool tileBarSeen = false;
    QImage tileMidRun;
    IQVProcessIndicatorView* indicator = window->processIndicator();
    MidRunGrabber grabber(indicator, [&] {
        tileBarSeen = QTest::qWaitFor([] { return QVDockIconView::isIndicatorVisible(); }, 5000);
        tileMidRun = QVDockIconView::tileImage();
    });
    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
    QTest::mouseClick(indicator, Qt::LeftButton, {}, indicator->buttonFrame().center());
    ASSERT_TRUE(finished.wait(120000) || !finished.isEmpty());
    ASSERT_EQ(finished.first().first().toLongLong(), IBackup3Processor::ResultSuccess);
    EXPECT_TRUE(tileBarSeen);
    if (!tileMidRun.isNull() && qEnvironmentVariableIsSet("MV_SHOT_DIR"))
        tileMidRun.save(qEnvironmentVariable("MV_SHOT_DIR") + QStringLiteral("/dock-tile-mid-run.png"));

    // The entry heard a visible bar between its ends, then (once the run ended and a tick took the
    // tile's bar away) none. The bus delivers the entry's signals late on a busy machine, so an
    // update from before the run may still be the last one heard when the run has ended.
    const auto barBetweenEnds = [&] {
        return std::any_of(launcher.updates.cbegin(), launcher.updates.cend(), [](const QVariantMap& p) {
            const double progress = p.value(QStringLiteral("progress")).toDouble();
            return p.value(QStringLiteral("progress-visible")).toBool() && progress > 0.0 && progress < 1.0;
        });
    };
    const auto entryCleared = [&] {
        return barBetweenEnds() && !launcher.updates.last().value(QStringLiteral("progress-visible")).toBool();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return entryCleared() && !QVDockIconView::isIndicatorVisible(); }, 30000));
    EXPECT_TRUE(barBetweenEnds());
    EXPECT_TRUE(entryCleared());
    EXPECT_FALSE(QVDockIconView::isIndicatorVisible());
    // The kit selector was redrawn at the start (wheel on) and at the end (wheel off).
    ASSERT_GE(selector.wheelShown.size(), 2);
    EXPECT_TRUE(selector.wheelShown.contains(true));
    EXPECT_FALSE(selector.wheelShown.last());
}

TEST_F(PaneRunTest, ARunStartedByHandWhoseDestinationIsMissingWaitsForIt)
{
    volumes.unmount(destFolder.path());
    ILocationDialog* waitDialog = ILocationDialog::sharedLocationDialog();
    waitDialog->setWatchesMounts(false);
    bool shown = false;
    QString location;
    panetest::DialogAnswer cancel([&](QDialog* dialog) {
        shown = dialog == waitDialog;
        const ILocationPtr waited = waitDialog->core()->location();
        location = waited ? waited->getDisplayName() : QString();
        widgettest::grab(waitDialog, QStringLiteral("pane-wait-for-destination"));
        waitDialog->clickCancel();
    });
    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
    QTest::mouseClick(window->processIndicator(), Qt::LeftButton, {}, window->processIndicator()->buttonFrame().center());
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(30000));
    EXPECT_TRUE(shown) << "the wait dialog came up";
    EXPECT_EQ(location, QStringLiteral("MVDEST"));
    EXPECT_NE(finished.first().first().toLongLong(), IBackup3Processor::ResultSuccess);
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return ILogDrawerController::shared()->viewText().contains(
                QStringLiteral("Destination volume \"MVDEST\" is not active"));
        },
        10000))
        << ILogDrawerController::shared()->viewText().toStdString();
    EXPECT_TRUE(QDir(destFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

#include "test_Backup3PaneRun.moc"

// The remove alert stays open while the schedule's tick starts the project, as main runs it with the
// scheduler on: "Remove" answered then leaves the project in the list, and says why.
TEST_F(PaneRunTest, AProjectWhoseScheduledStartBeganWhileTheRemoveAlertWasOpenStays)
{
    project->setScheduled(true);
    project->setScheduleIntervalType(1);
    project->setNextProcessDate(platform::Clock::current().now().addSecs(-60));
    pane->eventProjectListChanged();
    auto* remove = window->listView()->findChild<QAbstractButton*>(QStringLiteral("deleteProjectButton"));
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    IBackup3ScheduleTimer::setAgentStateSource([] { return IBackup3ScheduleTimer::kSchedulerOn; });
    struct SourceReset {
        ~SourceReset() { IBackup3ScheduleTimer::setAgentStateSource(nullptr); }
    } sourceReset;
    IBackup3ScheduleTimer tick(list.get());
    tick.setIntervalMSecs(20);
    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
    bool answered = false;
    QString alertTitle;
    QString alertText;
    QElapsedTimer shown;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (answered) {
            alertTitle = box->text();
            alertText = box->informativeText();
            box->accept();
        } else if (!shown.isValid()) {
            shown.start();
            tick.startSchedule();
        } else if (project->isInProcess() || shown.elapsed() > 60000) {
            EXPECT_TRUE(project->isInProcess()) << "the schedule did not start the project";
            answered = true;
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("Remove"))
                    button->click();
        }
    });
    user.start();
    remove->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !QApplication::activeModalWidget(); }, 20000));
    user.stop();
    tick.stopSchedule();

    ASSERT_EQ(list->countOfBackups3(), 2);
    EXPECT_EQ(list->backup3ByIndex(0), project);
    EXPECT_EQ(alertTitle, QStringLiteral("The project was not removed"));
    EXPECT_TRUE(alertText.contains(QStringLiteral("\"Docs\" started while its removal was being confirmed")))
        << alertText.toStdString();
    EXPECT_TRUE(!finished.isEmpty() || finished.wait(90000));
}

namespace {

// A press and a release on the button, queued as the window system queues the user's input: they
// come whenever the main thread next takes its events. From any thread.
void postClick(QWidget* button, const QPoint& at, const QPoint& global)
{
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(button, new QMouseEvent(type, QPointF(at), QPointF(global), Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                             : Qt::NoButton,
                                                            Qt::NoModifier));
}

// Hands the process button a click (press and release, queued as the window system queues them)
// from a thread of its own the moment a version in the folder is renamed out of the versions' names
// for its removal, whatever the main thread is doing then.
class ClickAtRemoval {
public:
    ClickAtRemoval(const QString& projectFolder, IQVProcessIndicatorView* indicator)
        : m_fd(::inotify_init1(IN_CLOEXEC))
        , m_indicator(indicator)
        , m_at(indicator->buttonFrame().center())
        , m_global(indicator->mapToGlobal(m_at))
    {
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(projectFolder).constData(), IN_MOVED_TO);
        if (m_watch >= 0)
            m_thread = std::thread([this] { watch(); });
    }
    ~ClickAtRemoval()
    {
        if (m_watch >= 0)
            ::inotify_rm_watch(m_fd, m_watch); // wakes the reader up with IN_IGNORED
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_watch >= 0; }
    std::atomic<bool> clicked{false};

private:
    void watch()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_IGNORED)
                    return;
                if (event->len > 0 && QByteArray(event->name).startsWith(".qv3removing-") && !clicked) {
                    postClick(m_indicator, m_at, m_global);
                    clicked = true;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    int m_fd = -1;
    int m_watch = -1;
    IQVProcessIndicatorView* m_indicator;
    QPoint m_at;
    QPoint m_global;
    std::thread m_thread;
};

// A share on this machine that takes the connection and says nothing, as a host that does not
// answer: the click is handed to the process button the moment the mount connects, and the
// connection is closed (the mount fails) once the click has come, or when it cannot come while the
// mount waits, after a few seconds.
class SilentShare {
public:
    explicit SilentShare(std::function<void()> onConnection) : m_onConnection(std::move(onConnection))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SilentShare()
    {
        release();
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR); // an accept that still waits returns
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int port = 0;
    std::atomic<bool> connected{false};
    // The click came while the mount still waited for the share.
    std::atomic<bool> clickedWhileConnected{false};

private:
    void serve()
    {
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        connected = true;
        m_onConnection();
        std::unique_lock lock(m_mutex);
        clickedWhileConnected = m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_released; });
        ::close(client);
    }

    std::function<void()> m_onConnection;
    int m_listen = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

// Counts the presses the process button gets, and whether its project was still in its run then.
class PressWatch : public QObject {
public:
    PressWatch(IQVProcessIndicatorView* indicator, IBackup3* project) : m_project(project)
    {
        indicator->installEventFilter(this);
    }
    int presses = 0;
    int releases = 0;
    bool pressedDuringRun = false;
    std::function<void()> onRelease;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            ++presses;
            pressedDuringRun = m_project->isInProcess();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            ++releases;
            if (onRelease)
                onRelease();
        }
        return false;
    }

private:
    IBackup3* m_project;
};

} // namespace

// "Keep 1 version": the second run removes the first one's version at its end. A stop clicked while
// that removal runs comes in while the button still shows the stop, and never starts a third run,
// which would remove the version just made.
TEST_F(PaneRunTest, AStopClickedWhileTheOldVersionIsRemovedStartsNoFurtherRun)
{
    // The main window's gate for the user's input during a run's waits, as main() installs it.
    DiskImageToolWaitGate toolWaitInput;
    engine->setExtraToolArguments({});
    // The removal finds the versions where the system has the destination's volume.
    project->setDestLocation(locationAt(destFolder.path()));
    engine->setDestinationCheck(nullptr);
    // Enough files that their removal takes a while.
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 250; ++f)
            ASSERT_TRUE(writeTestFile(src + QStringLiteral("/many/d%1/f%2").arg(d).arg(f), "x"));
    project->setBackupCuttingType(2);
    project->setBackupCuttingCount(1);
    IQVProcessIndicatorView* indicator = window->processIndicator();
    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
    QTest::mouseClick(indicator, Qt::LeftButton, {}, indicator->buttonFrame().center());
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(120000));
    ASSERT_EQ(finished.first().first().toLongLong(), IBackup3Processor::ResultSuccess)
        << ILogDrawerController::shared()->viewText().right(3000).toStdString();
    const QString projectFolder = destFolder.filePath(project->projectBackupFolder());
    const QStringList first = QDir(projectFolder).entryList({QStringLiteral("b3_*")}, QDir::Dirs);
    ASSERT_EQ(first.size(), 1);
    project->setBackupCuttingType(2);
    project->setBackupCuttingCount(1);

    ClickAtRemoval clickAtRemoval(projectFolder, indicator);
    ASSERT_TRUE(clickAtRemoval.watching());
    // A click that comes at once after a run's end that held the main thread is taken for its stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !indicator->takesQueuedInput(); }));
    QTest::mouseClick(indicator, Qt::LeftButton, {}, indicator->buttonFrame().center());
    ASSERT_TRUE(project->isInProcess());
    PressWatch presses(indicator, project);
    // Waited for in an event loop, as main() runs the window.
    while (finished.size() < 2 && finished.wait(120000)) {
    }
    ASSERT_EQ(finished.size(), 2);
    // The click has reached the button (during the run, or after it).
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses.releases == 1; }, 10000)) << "the click never came";
    QCoreApplication::processEvents();

    EXPECT_TRUE(presses.pressedDuringRun) << "the click waited for the end of the run";
    EXPECT_FALSE(project->isInProcess()) << "the stop started a run";
    EXPECT_EQ(finished.size(), 2);
    // The version made by the second run is there, and is the project's only one.
    const QStringList versions = QDir(projectFolder).entryList({QStringLiteral("b3_*")}, QDir::Dirs);
    ASSERT_EQ(versions.size(), 1) << versions.join(u' ').toStdString();
    EXPECT_NE(versions.first(), first.first());
    EXPECT_EQ(filesBelow(projectFolder + QLatin1Char('/') + versions.first() + QLatin1Char('/')
                         + IBackup3::topLevelItemWrapperLocation(*project->srcLocations().first())
                         + QStringLiteral("/data")),
              filesBelow(src));
    if (project->isInProcess()) {
        engine->terminateProcess();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !project->isInProcess(); }, 60000)) << "the run did not end on its stop";
    }
}

namespace {

quint64 monotonicMSecs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000;
}

} // namespace

// "Keep 1 version", and a stop given 10 ms before the run ended, as the window system stamps its
// input: the input is handled only once the run has ended and the button shows the start, and it is
// taken for the stop it was given on. No third run starts, and the version the run made stays.
// stop gives the input with the time the user gave it (the window system's clock), on the first
// turn of the event loop after the run's end.
void PaneRunTest::stopGivenJustBeforeTheEnd(const std::function<void(quint64 givenAt)>& stop)
{
    engine->setExtraToolArguments({});
    project->setDestLocation(locationAt(destFolder.path()));
    engine->setDestinationCheck(nullptr);
    project->setBackupCuttingType(2);
    project->setBackupCuttingCount(1);
    IQVProcessIndicatorView* indicator = window->processIndicator();
    const QPoint at = indicator->buttonFrame().center();
    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
    QTest::mouseClick(indicator, Qt::LeftButton, {}, at);
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(120000));
    ASSERT_EQ(finished.first().first().toLongLong(), IBackup3Processor::ResultSuccess)
        << ILogDrawerController::shared()->viewText().right(3000).toStdString();
    const QString projectFolder = destFolder.filePath(project->projectBackupFolder());
    const QStringList first = QDir(projectFolder).entryList({QStringLiteral("b3_*")}, QDir::Dirs);
    ASSERT_EQ(first.size(), 1);

    // The second run, with new files to copy slowly; its stop has been on the screen a while when
    // the user gives it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !indicator->takesQueuedInput(); }));
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(writeTestFile(src + QStringLiteral("/new/file%1").arg(i), QByteArray(64 * 1024, char('A' + i))));
    engine->setExtraToolArguments({QStringLiteral("--bwlimit=512")});
    QTest::mouseClick(indicator, Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return project->isInProcess() && indicator->buttonState() == 2; }));
    const quint64 stopShown = monotonicMSecs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monotonicMSecs() > stopShown + 300; }));
    ASSERT_TRUE(project->isInProcess()) << "the run ended before its stop was seen";
    bool given = false;
    QObject::connect(engine.get(), &IBackup3Processor::runFinished, indicator, [&] {
        if (finished.size() != 2)
            return;
        const quint64 givenAt = monotonicMSecs() - 10;
        QTimer::singleShot(0, indicator, [&, givenAt] {
            stop(givenAt);
            given = true;
        });
    });
    while (finished.size() < 2 && finished.wait(120000)) {
    }
    ASSERT_EQ(finished.size(), 2);
    ASSERT_EQ(finished.at(1).first().toLongLong(), IBackup3Processor::ResultSuccess)
        << ILogDrawerController::shared()->viewText().right(3000).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return given; }, 10000)) << "the stop never came";
    QCoreApplication::processEvents();

    EXPECT_FALSE(project->isInProcess()) << "the stop started a run";
    EXPECT_EQ(finished.size(), 2);
    const QStringList versions = QDir(projectFolder).entryList({QStringLiteral("b3_*")}, QDir::Dirs);
    EXPECT_EQ(versions.size(), 1) << versions.join(u' ').toStdString();
    EXPECT_FALSE(versions.contains(first.first()));
    if (project->isInProcess()) {
        engine->terminateProcess();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !project->isInProcess(); }, 60000)) << "the run did not end on its stop";
    }
}

// By the process button: the press waits in the queue behind the run's end.
TEST_F(PaneRunTest, AStopPressedJustBeforeTheRunEndedStartsNoRunWhenItIsHandledAfterTheEnd)
{
    IQVProcessIndicatorView* indicator = window->processIndicator();
    const QPoint at = indicator->buttonFrame().center();
    stopGivenJustBeforeTheEnd([&](quint64 givenAt) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(at), indicator->mapToGlobal(QPointF(at)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            event.setTimestamp(type == QEvent::MouseButtonPress ? givenAt : givenAt + 60);
            QCoreApplication::sendEvent(indicator, &event);
        }
    });
}

// By the main menu's key for the process item (Ctrl+R), through the window system's shortcut path.
TEST_F(PaneRunTest, AStopKeyGivenJustBeforeTheRunEndedStartsNoRunWhenItIsHandledAfterTheEnd)
{
    QAction process(host.get());
    process.setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    host->addAction(&process);
    QObject::connect(&process, &QAction::triggered, kit.get(), [&] { kit->mainButtonClickedOn(&process); });
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    int triggered = 0;
    QObject::connect(&process, &QAction::triggered, [&] { ++triggered; });
    stopGivenJustBeforeTheEnd([&](quint64 givenAt) {
        EXPECT_TRUE(qt_sendShortcutOverrideEvent(host->windowHandle(), givenAt, Qt::Key_R, Qt::ControlModifier));
    });
    EXPECT_EQ(triggered, 1) << "the key never reached the item";
}

// The destination is a share that takes long to answer and then fails: a stop clicked while its
// mount waits comes in at once, ends the run as stopped, and starts no other run. The mount the stop
// ended is no mount error: the log tells only the run's ending.
TEST_F(PaneRunTest, AStopClickedWhileTheDestinationShareMountWaitsEndsTheRunAndStartsNoOther)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sshfs")).isEmpty())
        GTEST_SKIP() << "no sshfs";
    DiskImageToolWaitGate toolWaitInput;
    QTemporaryDir mountRoot;
    ASSERT_TRUE(mountRoot.isValid());
    qputenv("MV_MOUNT_ROOT", QFile::encodeName(mountRoot.path()));
    const auto unsetRoot = qScopeGuard([] { qunsetenv("MV_MOUNT_ROOT"); });
    IQVProcessIndicatorView* indicator = window->processIndicator();
    const QPoint at = indicator->buttonFrame().center();
    const QPoint global = indicator->mapToGlobal(at);
    SilentShare share([indicator, at, global] { postClick(indicator, at, global); });
    ASSERT_GT(share.port, 0);
    PressWatch presses(indicator, project);
    presses.onRelease = [&] {
        if (presses.releases == 2)
            share.release();
    };
    ILocationPtr dest = ILocation::create();
    dest->setDeviceType(ldtNetworkURL);
    dest->setURLStr(QStringLiteral("sftp://127.0.0.1:%1/backups").arg(share.port));
    dest->setDisplayName(QStringLiteral("Share"));
    dest->setActive(false);
    project->setDestLocation(dest);
    project->setFullAutomount(true);
    panetest::DialogAnswer anyQuestion([](QDialog* shown) { shown->reject(); });

    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);
    // Clicked from the event loop, as the window takes the user's clicks.
    QTimer::singleShot(0, indicator, [indicator, at] { QTest::mouseClick(indicator, Qt::LeftButton, {}, at); });
    while (finished.isEmpty() && finished.wait(60000)) {
    }
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(share.connected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses.releases == 2; }, 15000)) << "the click never came";
    QCoreApplication::processEvents();

    EXPECT_TRUE(share.clickedWhileConnected) << "the click waited for the end of the mount";
    EXPECT_TRUE(presses.pressedDuringRun);
    EXPECT_EQ(finished.first().first().toLongLong(), IBackup3Processor::ResultStopped)
        << ILogDrawerController::shared()->viewText().right(1500).toStdString();
    EXPECT_FALSE(project->isInProcess()) << "the stop started a run";
    EXPECT_EQ(finished.size(), 1);
    const QString log = ILogDrawerController::shared()->viewText();
    EXPECT_FALSE(log.contains(QStringLiteral("automount error"))) << log.right(1500).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Terminated by user"))) << log.right(1500).toStdString();
    if (project->isInProcess()) {
        engine->terminateProcess();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !project->isInProcess(); }, 60000)) << "the run did not end on its stop";
    }
}


// A whole backup into a folder with "keep 1 version" on, the old version of many files removed at
// its end: from the click to the run's end the main thread turns its event loop every 250 ms at least.
TEST_F(PaneRunTest, TheWindowTurnsItsEventLoopThroughAWholeBackupAndTheRemovalOfItsOldVersion)
{
    DiskImageToolWaitGate toolWaitInput;
    project->setDestLocation(locationAt(destFolder.path()));
    engine->setDestinationCheck(nullptr);
    project->setBackupCuttingType(2);
    project->setBackupCuttingCount(1);
    IQVProcessIndicatorView* indicator = window->processIndicator();
    const QPoint at = indicator->buttonFrame().center();
    QSignalSpy finished(engine.get(), &IBackup3Processor::runFinished);

    for (int run = 1; run <= 2; ++run) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !indicator->takesQueuedInput(); }));
        std::optional<testsupport::EventLoopGaps> gaps;
        // Clicked from the event loop, as the window takes the user's clicks.
        QTimer::singleShot(0, indicator, [&] {
            gaps.emplace();
            QTest::mouseClick(indicator, Qt::LeftButton, {}, at);
        });
        while (finished.size() < run && finished.wait(120000)) {
        }
        ASSERT_EQ(finished.size(), run);
        const qint64 largestGap = gaps ? gaps->longest() : 0;
        gaps.reset();
        EXPECT_EQ(finished.last().first().toLongLong(), IBackup3Processor::ResultSuccess)
            << ILogDrawerController::shared()->viewText().right(1500).toStdString();
        if (run == 1) {
            // The old version gets so many names that their removal would hold a main thread that
            // waited for it well over the limit.
            const QString projectFolder = destFolder.filePath(project->projectBackupFolder());
            const QStringList first = QDir(projectFolder).entryList({QStringLiteral("b3_*")}, QDir::Dirs);
            ASSERT_EQ(first.size(), 1);
            const QString bulk = projectFolder + QLatin1Char('/') + first.first() + QStringLiteral("/bulk");
            for (int d = 0; d < 50; ++d) {
                const QByteArray folder = QFile::encodeName(bulk + QStringLiteral("/d%1").arg(d));
                ASSERT_TRUE(writeTestFile(bulk + QStringLiteral("/d%1/one").arg(d), "x"));
                const QByteArray target = folder + "/one";
                for (int f = 0; f < 1500; ++f)
                    ASSERT_EQ(::link(target.constData(), (folder + "/f" + QByteArray::number(f)).constData()), 0);
            }
        }
        if (run == 2)
            EXPECT_LT(largestGap, 250) << "the event loop stood still for " << largestGap << " ms";
    }
    const QStringList versions =
        QDir(destFolder.filePath(project->projectBackupFolder())).entryList({QStringLiteral("b3_*")}, QDir::Dirs);
    EXPECT_EQ(versions.size(), 1);
}
