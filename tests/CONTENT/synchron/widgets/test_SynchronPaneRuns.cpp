// A synchronisation and a clone started from the panes' start buttons, with the real run controller,
// rsync and the run tool between loop-mounted ext4 volumes: the source and destination of the clone
// are picked in the clone pane's disk menus, the clone warning answered OK starts the clone and Cancel
// does not, each run ends with its result line on the status line and in the log window, the row of
// the running project turns its wheel, and an analysis from the Analyze button shows what the run then
// does. Pictures of both panes idle, running and finished.
#include "../SynchronRunSupport.h"
#include "../../shell/widgets/SelectorRecorder.h"
#include "../../shell/widgets/WidgetTestSupport.h"

#include "CBFileNameCodec.h"
#include "CloneStartWarnerDialog.h"
#include "FunctionKit.h"
#include "ISynchronMainLink.h"
#include "IAnalyzeFileSystemItem.h"
#include "IAnalyzeProcController.h"
#include "ILogDrawerController.h"
#include "IQVProcessIndicatorView.h"
#include "IQVSyncAnalyzeView.h"
#include "IOpenPanel.h"
#include "IQVSynchronizerTopPanel.h"
#include "ISynchronScheduleTimer.h"
#include "QVScheduleTimer.h"
#include "ISynchronizeController.h"
#include "MainWndController.h"
#include "QVSharedCodes.h"
#include "QV3ProcessIndicator.h"
#include "ScopedImages.h"
#include "SynchronKitController.h"
#include "IQV3ProjectListView.h"
#include "SynchronPanes.h"
#include "SynchronRunDialogs.h"
#include "VolumeBaseItem.h"
#include "TwoWayChanges.h"

#include "platform/Clock.h"
#include "platform/MountTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using synchrontest::treeOf;

namespace {

class PaneRunTest : public synchrontest::SynchronFixture {
protected:
    void SetUp() override
    {
        SynchronFixture::SetUp();
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop mounts)";
        // The build's bundle: its run tools side by side, its pictures.
        widgettest::useBuildBundle();
        // The status pictures, loaded at start-up as the application does.
        ICommon::loadGraphics();
        g_appClosing = false;
        m_sync = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("PaneSync"), QStringLiteral("sync"));
        m_source = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("PaneSource"), QStringLiteral("src"));
        m_target = std::make_unique<testsupport::ScopedLoopImage>(QStringLiteral("PaneTarget"), QStringLiteral("dst"));
        for (const auto* image : {m_sync.get(), m_source.get(), m_target.get()})
            ASSERT_TRUE(image->isMounted()) << image->error().toStdString();
        platform::MountTable table;
        ASSERT_TRUE(table.load());
        const auto uuidOf = [&table](const QString& mountPoint) { return table.findByMountPoint(mountPoint)->uuid; };
        addVolume(QStringLiteral("PaneSync"), m_sync->mountPoint(), uuidOf(m_sync->mountPoint()));
        addVolume(QStringLiteral("PaneSource"), m_source->mountPoint(), uuidOf(m_source->mountPoint()));
        addVolume(QStringLiteral("PaneTarget"), m_target->mountPoint(), uuidOf(m_target->mountPoint()));
        // They are what they are: ext4, which clones take as a native file system.
        for (LocationVolumeItem& item : source->items)
            if (item.mountURL.contains(QLatin1String("Pane")) || item.name.startsWith(QLatin1String("Pane")))
                item.fsType = vfsExt4;
        // Enough to copy that the run is seen at work (the tool is slowed down below).
        for (const QString& root : {m_sync->mountPoint() + QStringLiteral("/A"), m_source->mountPoint()}) {
            for (int i = 0; i < 6; ++i)
                ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/slow/file%1").arg(i), QByteArray(96 * 1024, char('a' + i))));
            ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/notes.txt"), "remember"));
            ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/deep/er/leaf.txt"), "leaf"));
        }
        QDir().mkpath(m_sync->mountPoint() + QStringLiteral("/B"));

        // The application's router and log window; no desktop notifications.
        MainWndController::installMessageHooks();
        MainWndController::setNotificationPoster([](const QString&, const QString&) {});
        ILogDrawerController::shared()->clearView();

        openKit();
    }
    void TearDown() override
    {
        closeKit();
        MainWndController::setNotificationPoster(nullptr);
        m_target.reset();
        m_source.reset();
        m_sync.reset();
        SynchronFixture::TearDown();
    }

    // The kit as main builds it, its list read from the workspace.
    void openKit()
    {
        makeContainer();
        container->syncProc()->setExtraToolArguments({QStringLiteral("--bwlimit=256")});
        controller = std::make_unique<ISynchronizeController>(container.get());
        controller->setDeviceListSource([this] { return tableLocations(); });
        mainWindow = std::make_unique<QWidget>();
        panes = std::make_unique<SynchronPanes>(controller.get(), mainWindow.get());
        kit = std::make_unique<SynchronKitController>(MainWndController::shared(), controller.get(), panes.get());
        SynchronRunDialogs::install(mainWindow.get());
        mainWindow->resize(900, 480);
        mainWindow->show();
    }
    void closeKit()
    {
        if (container)
            container->stopProcessAnyProjects();
        SynchronRunDialogs::uninstall();
        kit.reset();
        panes.reset();
        mainWindow.reset();
        controller.reset();
        container.reset();
    }

    // One of the panes alone in the test's window, as the main window shows it.
    void show(qint32 kind)
    {
        ICommon::setCurrentFunctionKit(kind == kSyncTypeSynchron ? fkSynchron : fkClone);
        QWidget* pane = kind == kSyncTypeSynchron ? panes->syncPane() : panes->clonePane();
        panes->syncPane()->setVisible(kind == kSyncTypeSynchron);
        panes->clonePane()->setVisible(kind != kSyncTypeSynchron);
        pane->setParent(mainWindow.get());
        pane->resize(mainWindow->size());
        pane->show();
        kit->eventFunctionKitChanged();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow.get()));
    }

    // Analyze clicked as the user does, the analysis running the bundle's tools; its end status.
    void analyzeThroughTheButton(quint64* status)
    {
        const QString resources = testsupport::bundlePath() + QStringLiteral("/Contents/Resources");
        controller->analyzeProcController()->setQVProcToolPath(resources + QStringLiteral("/zi_duvi"));
        controller->analyzeProcController()->setToolPath(resources + QStringLiteral("/rsync3"));
        auto* analyze = panes->syncPane()->findChild<QPushButton*>(QStringLiteral("analyze"));
        ASSERT_TRUE(analyze->isEnabled());
        QSignalSpy analysed(controller->analyzeProcController(), &IAnalyzeProcController::analyzeFinished);
        analyze->click();
        ASSERT_TRUE(!analysed.isEmpty() || analysed.wait(60000));
        *status = analysed.first().first().toULongLong();
    }

    void clickStart(qint32 kind)
    {
        IQVProcessIndicatorView* indicator = panes->processIndicator(kind);
        ASSERT_EQ(indicator->buttonState(), kSyncButtonReady);
        QTest::mouseClick(indicator, Qt::LeftButton, {}, indicator->buttonFrame().center());
    }

    // Waits for the end of the run; its result.
    qint64 waitForEnd(QSignalSpy& finished)
    {
        if (finished.isEmpty() && !finished.wait(120000))
            return -1;
        return finished.first().first().toLongLong();
    }

    // The row wheel of the project at the row turns while it runs.
    bool wheelTurns(qint32 kind, int row) const
    {
        QV3ProcessIndicator* wheel = panes->wielIndicatorForRow(kind, row);
        return wheel && wheel->isVisible() && wheel->isAnimating();
    }

    QString statusLine() const { return MainWndController::shared()->statusString(); }
    static QString logText() { return ILogDrawerController::shared()->viewText(); }

    void answerCloneWarning(const char* button)
    {
        CloneStartWarnerDialog* dialog = CloneStartWarnerDialog::installed();
        ASSERT_NE(dialog, nullptr);
        QObject::disconnect(dialog, &CloneStartWarnerDialog::waiting, nullptr, nullptr);
        QObject::connect(dialog, &CloneStartWarnerDialog::waiting, dialog, [this, dialog, button] {
            ++warnings;
            widgettest::grab(dialog, QStringLiteral("clone-pane-warning"));
            dialog->findChild<QPushButton*>(QLatin1String(button))->click();
        });
    }

    // Picks the item of the volume mounted there in a disk menu, as the user does.
    void pickDisk(bool sourceMenu, const QString& mountPoint)
    {
        QComboBox* menu = panes->diskMenu(sourceMenu);
        const QList<ILocationPtr> disks = controller->diskArray();
        for (int row = 0; row < menu->count(); ++row) {
            const qint64 tag = menu->itemData(row).toLongLong();
            if (tag >= 0 && tag < disks.size() && disks.at(tag)->getMountPoint() == mountPoint) {
                menu->setCurrentIndex(row);
                emit menu->activated(row);
                return;
            }
        }
        ADD_FAILURE() << "no menu item for " << mountPoint.toStdString();
    }

    // What the user did in the modal windows of startWhileModal().
    struct ModalAnswers {
        bool answered = false;
        QString alertTitle;
        QString alertText;
    };
    // The project is due on the schedule.
    static void makeDue(ISynchron* project)
    {
        project->setScheduled(true);
        project->setScheduleIntervalType(1);
        project->setNextProcessDate(platform::Clock::current().now().addSecs(-60));
    }

    // `open` opens a modal window while the project is idle and due (makeDue). Once the window
    // `isTheWindow` knows shows, the schedule's tick starts the project as main runs it with the
    // scheduler on; once the project is queued or running, `answer` ends the window. Message boxes
    // after that are read and closed. Returns when `open` has.
    ModalAnswers startWhileModal(ISynchron* project, const std::function<void()>& open,
                                 const std::function<bool(QWidget*)>& isTheWindow,
                                 const std::function<void(QWidget*)>& answer)
    {
        QVScheduleTimer::setAgentStateSource([] { return QVScheduleTimer::kSchedulerOn; });
        struct SourceReset {
            ~SourceReset() { QVScheduleTimer::setAgentStateSource(nullptr); }
        } sourceReset;
        ISynchronScheduleTimer tick(container.get());
        tick.setIntervalMSecs(20);
        ModalAnswers answers;
        bool ticking = false;
        QElapsedTimer shown;
        QTimer user;
        user.setInterval(20);
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (!answers.answered && isTheWindow(modal)) {
                if (!ticking) {
                    ticking = true;
                    shown.start();
                    tick.startSchedule();
                } else if (project->isInProcess()) {
                    answers.answered = true;
                    answer(modal);
                } else if (shown.elapsed() > 60000) {
                    ADD_FAILURE() << "the schedule did not start the project";
                    answers.answered = true;
                    answer(modal);
                }
            } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && answers.answered) {
                answers.alertTitle = box->text();
                answers.alertText = box->informativeText();
                box->accept();
            }
        });
        user.start();
        open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers.answered && !QApplication::activeModalWidget(); }, 20000));
        user.stop();
        tick.stopSchedule();
        return answers;
    }

    // The user at the chooser that `open` shows: opens the folder there, picks the name listed below
    // Qt's list (the names that are not UTF-8) and accepts. A chooser that lists no such names leaves
    // nothing to pick: it is cancelled. What it listed below comes back; `shown` sees the chooser
    // before it is accepted.
    QStringList pickListedBelow(const QString& folder, const QString& name, const std::function<void()>& open,
                                const std::function<void(IOpenPanel&)>& shown = {})
    {
        QStringList listed;
        bool picked = false;
        QTimer user;
        user.setInterval(20);
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || picked)
                return;
            picked = true;
            auto* chooser = qobject_cast<IOpenPanel*>(dialog);
            if (!chooser) {
                dialog->reject();
                return;
            }
            chooser->setDirectory(folder);
            chooser->refreshOtherNames();
            QListWidget* others = chooser->otherNamesList();
            for (int row = 0; row < others->count(); ++row)
                listed << others->item(row)->text();
            const QList<QListWidgetItem*> found = others->findItems(name, Qt::MatchExactly);
            if (found.size() == 1)
                found.first()->setSelected(true);
            if (shown)
                shown(*chooser);
            QMetaObject::invokeMethod(chooser, "accept");
        });
        user.start();
        open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return picked && !QApplication::activeModalWidget(); }, 20000));
        user.stop();
        return listed;
    }

    std::unique_ptr<testsupport::ScopedLoopImage> m_sync;
    std::unique_ptr<testsupport::ScopedLoopImage> m_source;
    std::unique_ptr<testsupport::ScopedLoopImage> m_target;
    std::unique_ptr<ISynchronizeController> controller;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<SynchronPanes> panes;
    std::unique_ptr<SynchronKitController> kit;
    int warnings = 0;
};

} // namespace

TEST_F(PaneRunTest, ASynchronisationStartedFromThePaneEndsWithItsResultLine)
{
    ISynchron* project = container->createNewSynchronType(QStringLiteral("Mirror"), kSyncTypeSynchron);
    project->setUseAdminPrivileges(false);
    project->setExcludeAliases(false);
    container->createNewSynchronType(QStringLiteral("Other"), kSyncTypeSynchron);
    container->setCurrentSynchronByIndexType(0, kSyncTypeSynchron);
    const QString a = m_sync->mountPoint() + QStringLiteral("/A");
    const QString b = m_sync->mountPoint() + QStringLiteral("/B");
    project->setFirstFolder(a);
    project->setSecondFolder(b);
    controller->topPanelFolderDropped();
    show(kSyncTypeSynchron);
    widgettest::grab(mainWindow.get(), QStringLiteral("sync-pane-idle"));
    EXPECT_EQ(statusLine(), QStringLiteral("Ready"));

    // The main window's function selector: redrawn as the run starts and as it ends.
    widgettest::SelectorRecorder selector(fkSynchron);
    ISynchronMainLink link(container.get());
    MainWndController::shared()->setSynchronLink(&link);
    MainWndController::shared()->setMainWindowView(&selector);
    QSignalSpy finished(container->syncProc(), &ISynchronProcController::runFinished);
    clickStart(kSyncTypeSynchron);
    // At work: the button stops, the row's wheel turns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty() || wheelTurns(kSyncTypeSynchron, 0); }, 30000));
    if (finished.isEmpty()) {
        EXPECT_EQ(panes->processIndicator(kSyncTypeSynchron)->buttonState(), kSyncButtonRunning);
        EXPECT_FALSE(wheelTurns(kSyncTypeSynchron, 1)) << "only the running project's row";
        widgettest::grab(mainWindow.get(), QStringLiteral("sync-pane-running"));
    }
    ASSERT_EQ(waitForEnd(finished), ISynchronProcController::ResultSuccess) << logText().toStdString();
    QCoreApplication::processEvents();
    widgettest::grab(mainWindow.get(), QStringLiteral("sync-pane-finished"));

    EXPECT_EQ(treeOf(b), treeOf(a));
    EXPECT_EQ(statusLine(), QStringLiteral("Synchronization was successful"));
    EXPECT_EQ(controller->statusLine(kSyncTypeSynchron), QStringLiteral("Synchronization was successful"));
    EXPECT_TRUE(QTest::qWaitFor([] { return logText().contains(QStringLiteral("Synchronization was successful")); }, 10000))
        << logText().toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("\"Mirror\"")));
    EXPECT_EQ(panes->processIndicator(kSyncTypeSynchron)->buttonState(), kSyncButtonReady);
    EXPECT_FALSE(wheelTurns(kSyncTypeSynchron, 0));
    EXPECT_EQ(panes->syncPane()->findChild<IQV3ProjectListView*>(QStringLiteral("projectList"))->model()->index(0, 1).data(),
              QStringLiteral("Mirror"));
    MainWndController::shared()->setMainWindowView(nullptr);
    MainWndController::shared()->setSynchronLink(nullptr);
    EXPECT_TRUE(selector.wheelShown.contains(true));
    ASSERT_FALSE(selector.wheelShown.isEmpty());
    EXPECT_FALSE(selector.wheelShown.last());
}

// While a two-way run is at work, neither a click on a folder box nor a folder dropped on one
// changes the project's folders: both passes write where the run's checks looked.
TEST_F(PaneRunTest, TheFolderBoxesTakeNoFolderWhileTheProjectRuns)
{
    ISynchron* project = container->createNewSynchronType(QStringLiteral("Both ways"), kSyncTypeSynchron);
    project->setUseAdminPrivileges(false);
    project->setExcludeAliases(false);
    const QString a = m_sync->mountPoint() + QStringLiteral("/A");
    const QString b = m_sync->mountPoint() + QStringLiteral("/B");
    const QString elsewhere = m_sync->mountPoint() + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Neither side empty: the run asks nothing before it starts.
    ASSERT_TRUE(testsupport::writeFile(b + QStringLiteral("/from-b.txt"), "b"));
    project->setFirstFolder(a);
    project->setSecondFolder(b);
    project->setDirection(kSyncDirectionBoth);
    controller->topPanelFolderDropped();
    show(kSyncTypeSynchron);
    auto* panel = panes->syncPane()->findChild<IQVSynchronizerTopPanel*>(QStringLiteral("topPanel"));
    ASSERT_NE(panel, nullptr);
    // A folder chooser that opens is counted and closed.
    int choosers = 0;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&choosers] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            ++choosers;
            dialog->reject();
        }
    });
    closer.start();

    QSignalSpy finished(container->syncProc(), &ISynchronProcController::runFinished);
    clickStart(kSyncTypeSynchron);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty() || wheelTurns(kSyncTypeSynchron, 0); }, 30000));
    ASSERT_TRUE(finished.isEmpty()) << "the run ended before the boxes were tried";
    ASSERT_TRUE(project->isInProcess());
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->leftHitArea().center());
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rightHitArea().center());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(elsewhere)});
    const QPoint at = panel->rightHitArea().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(project->firstFolder(), a);
    EXPECT_EQ(project->secondFolder(), b);
    EXPECT_EQ(panel->secondFolder(), b);

    ASSERT_EQ(waitForEnd(finished), ISynchronProcController::ResultSuccess) << logText().toStdString();
    closer.stop();
    EXPECT_EQ(choosers, 0);
    EXPECT_EQ(treeOf(b), treeOf(a));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_EQ(project->secondFolder(), b);
}

// A folder chooser opened while the project was idle stays open while the schedule's tick starts
// the project: the folder picked then is refused with a word why, and the run writes only where its
// checks looked.
TEST_F(PaneRunTest, AFolderPickedAfterTheScheduleStartedTheProjectIsRefused)
{
    ISynchron* project = container->createNewSynchronType(QStringLiteral("Both ways"), kSyncTypeSynchron);
    project->setUseAdminPrivileges(false);
    project->setExcludeAliases(false);
    const QString a = m_sync->mountPoint() + QStringLiteral("/A");
    const QString b = m_sync->mountPoint() + QStringLiteral("/B");
    const QString elsewhere = m_sync->mountPoint() + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(testsupport::writeFile(b + QStringLiteral("/from-b.txt"), "b"));
    project->setFirstFolder(a);
    project->setSecondFolder(b);
    project->setDirection(kSyncDirectionBoth);
    project->setScheduled(true);
    project->setScheduleIntervalType(1);
    project->setNextProcessDate(platform::Clock::current().now().addSecs(-60));
    controller->topPanelFolderDropped();
    show(kSyncTypeSynchron);
    auto* panel = panes->syncPane()->findChild<IQVSynchronizerTopPanel*>(QStringLiteral("topPanel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(project->isInProcess());

    // The schedule's tick, as main runs it with the scheduler on; it starts once the chooser shows.
    QVScheduleTimer::setAgentStateSource([] { return QVScheduleTimer::kSchedulerOn; });
    struct SourceReset {
        ~SourceReset() { QVScheduleTimer::setAgentStateSource(nullptr); }
    } sourceReset;
    ISynchronScheduleTimer tick(container.get());
    tick.setIntervalMSecs(20);
    QSignalSpy finished(container->syncProc(), &ISynchronProcController::runFinished);
    int choosers = 0;
    bool picked = false;
    QString alertTitle;
    QString alertText;
    QElapsedTimer open;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (choosers == 0) {
                ++choosers;
                open.start();
                tick.startSchedule();
            } else if (!picked && open.elapsed() > 60000) {
                ADD_FAILURE() << "the schedule did not start the project";
                dialog->reject();
            } else if (!picked && (wheelTurns(kSyncTypeSynchron, 0) || !finished.isEmpty())) {
                // The run is at work: the user picks another folder.
                picked = true;
                dialog->setDirectory(elsewhere);
                static_cast<QDialog*>(dialog)->accept();
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            alertTitle = box->text();
            alertText = box->informativeText();
            box->accept();
        }
    });
    user.start();
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->leftHitArea().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked && !QApplication::activeModalWidget(); }, 20000));
    user.stop();
    tick.stopSchedule();
    ASSERT_TRUE(picked);

    EXPECT_EQ(project->firstFolder(), a);
    EXPECT_EQ(panel->firstFolder(), a);
    EXPECT_EQ(alertTitle, QStringLiteral("The folder was not changed"));
    EXPECT_TRUE(alertText.contains(QStringLiteral("\"Both ways\" started while the folder was being chosen")))
        << alertText.toStdString();
    ASSERT_EQ(waitForEnd(finished), ISynchronProcController::ResultSuccess) << logText().toStdString();
    EXPECT_EQ(treeOf(b), treeOf(a));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_EQ(project->firstFolder(), a);
}

// The direction menu stays open while the schedule's tick starts the project: a direction picked
// then is refused with a word why, and the run goes on in the direction its checks were made for.
TEST_F(PaneRunTest, ADirectionPickedAfterTheScheduleStartedTheProjectIsRefused)
{
    ISynchron* project = container->createNewSynchronType(QStringLiteral("Both ways"), kSyncTypeSynchron);
    project->setUseAdminPrivileges(false);
    project->setExcludeAliases(false);
    const QString a = m_sync->mountPoint() + QStringLiteral("/A");
    const QString b = m_sync->mountPoint() + QStringLiteral("/B");
    ASSERT_TRUE(testsupport::writeFile(b + QStringLiteral("/from-b.txt"), "b"));
    project->setFirstFolder(a);
    project->setSecondFolder(b);
    project->setDirection(kSyncDirectionBoth);
    makeDue(project);
    controller->topPanelFolderDropped();
    show(kSyncTypeSynchron);
    auto* panel = panes->syncPane()->findChild<IQVSynchronizerTopPanel*>(QStringLiteral("topPanel"));
    ASSERT_NE(panel, nullptr);
    auto* arrow = panel->findChild<QWidget*>(QStringLiteral("btnDirArrow"));
    ASSERT_NE(arrow, nullptr);
    ASSERT_EQ(panel->direction(), kSyncDirectionBoth);

    QVScheduleTimer::setAgentStateSource([] { return QVScheduleTimer::kSchedulerOn; });
    struct SourceReset {
        ~SourceReset() { QVScheduleTimer::setAgentStateSource(nullptr); }
    } sourceReset;
    ISynchronScheduleTimer tick(container.get());
    tick.setIntervalMSecs(20);
    QSignalSpy finished(container->syncProc(), &ISynchronProcController::runFinished);
    QString alertTitle;
    QString alertText;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            alertTitle = box->text();
            alertText = box->informativeText();
            box->accept();
        }
    });
    user.start();

    // The menu opens while the project is idle; the tick starts it meanwhile.
    QTest::mouseClick(arrow, Qt::LeftButton);
    QMenu* menu = panel->directionMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 20000));
    tick.startSchedule();
    ASSERT_TRUE(QTest::qWaitFor([&] { return project->isInProcess() || !finished.isEmpty(); }, 60000));
    ASSERT_TRUE(finished.isEmpty()) << "the run ended before the direction was picked";
    ASSERT_TRUE(menu->isVisible());
    // The user picks "Left to right" in the menu still open.
    QAction* leftToRight = menu->actions().first();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(leftToRight).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertTitle.isEmpty(); }, 20000));
    tick.stopSchedule();

    EXPECT_EQ(project->direction(), kSyncDirectionBoth);
    EXPECT_EQ(panel->direction(), kSyncDirectionBoth);
    EXPECT_EQ(alertTitle, QStringLiteral("The direction was not changed"));
    EXPECT_TRUE(alertText.contains(QStringLiteral("\"Both ways\" started while the direction menu was open")))
        << alertText.toStdString();
    ASSERT_EQ(waitForEnd(finished), ISynchronProcController::ResultSuccess) << logText().toStdString();
    user.stop();
    EXPECT_EQ(treeOf(b), treeOf(a));
    EXPECT_EQ(project->direction(), kSyncDirectionBoth);
}

// The remove alert stays open while the schedule's tick starts the project: "Remove" answered then
// leaves the project in the list, and says why.
TEST_F(PaneRunTest, AProjectWhoseScheduledStartBeganWhileTheRemoveAlertWasOpenStays)
{
    ISynchron* project = container->createNewSynchronType(QStringLiteral("Both ways"), kSyncTypeSynchron);
    project->setUseAdminPrivileges(false);
    project->setExcludeAliases(false);
    const QString b = m_sync->mountPoint() + QStringLiteral("/B");
    ASSERT_TRUE(testsupport::writeFile(b + QStringLiteral("/from-b.txt"), "b"));
    project->setFirstFolder(m_sync->mountPoint() + QStringLiteral("/A"));
    project->setSecondFolder(b);
    project->setDirection(kSyncDirectionBoth);
    makeDue(project);
    controller->topPanelFolderDropped();
    show(kSyncTypeSynchron);
    auto* remove = panes->syncPane()->findChild<QAbstractButton*>(QStringLiteral("deleteProject"));
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    QSignalSpy finished(container->syncProc(), &ISynchronProcController::runFinished);

    const ModalAnswers answers = startWhileModal(
        project, [&] { remove->click(); },
        [](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            return box && box->text() == QStringLiteral("Do you want to remove this project from the list?");
        },
        [](QWidget* modal) {
            for (QAbstractButton* button : static_cast<QMessageBox*>(modal)->buttons())
                if (button->text() == QStringLiteral("Remove"))
                    button->click();
        });

    ASSERT_TRUE(answers.answered);
    ASSERT_EQ(container->countOfSynchronsByType(kSyncTypeSynchron), 1) << logText().toStdString();
    EXPECT_EQ(container->synchronByIndexType(0, kSyncTypeSynchron), project);
    EXPECT_EQ(answers.alertTitle, QStringLiteral("The project was not removed"));
    EXPECT_TRUE(answers.alertText.contains(QStringLiteral("\"Both ways\" started while its removal was being confirmed")))
        << answers.alertText.toStdString();
    EXPECT_EQ(waitForEnd(finished), ISynchronProcController::ResultSuccess) << logText().toStdString();
}

// "Choose Disk Image..." of a clone's destination menu: the chooser stays open while the schedule's
// tick starts the clone; the folder picked then is refused with a word why, and the clone keeps its
// destination.
TEST_F(PaneRunTest, ADiskImageChosenAfterTheScheduleStartedTheCloneIsRefused)
{
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Copy"), kSyncTypeClone);
    clone->setUseAdminPrivileges(false);
    container->setCurrentSynchronByIndexType(0, kSyncTypeClone);
    makeDue(clone);
    show(kSyncTypeClone);
    pickDisk(true, m_source->mountPoint());
    pickDisk(false, m_target->mountPoint());
    ASSERT_TRUE(clone->secondLocation());
    const QString elsewhere = m_sync->mountPoint() + QStringLiteral("/Image");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    QComboBox* menu = panes->diskMenu(false);
    int chooseRow = -1;
    for (int row = 0; row < menu->count(); ++row)
        if (menu->itemData(row).toLongLong() == ISynchronizeController::kTagChooseDiskImage)
            chooseRow = row;
    ASSERT_GE(chooseRow, 0);
    // Should a start ask, the user says yes.
    answerCloneWarning("ok");

    const ModalAnswers answers = startWhileModal(
        clone,
        [&] {
            menu->setCurrentIndex(chooseRow);
            emit menu->activated(chooseRow);
        },
        [](QWidget* modal) { return qobject_cast<QFileDialog*>(modal) != nullptr; },
        [&](QWidget* modal) {
            auto* dialog = static_cast<QFileDialog*>(modal);
            dialog->setDirectory(elsewhere);
            static_cast<QDialog*>(dialog)->accept();
        });

    ASSERT_TRUE(answers.answered);
    ASSERT_TRUE(clone->secondLocation());
    EXPECT_EQ(clone->secondLocation()->getMountPoint(), m_target->mountPoint());
    EXPECT_NE(clone->secondLocation()->getFullPath(), elsewhere);
    EXPECT_EQ(answers.alertTitle, QStringLiteral("The disk was not changed"));
    EXPECT_TRUE(answers.alertText.contains(QStringLiteral("\"Copy\" started while the disk image was being chosen")))
        << answers.alertText.toStdString();
}

// A folder whose name is not UTF-8 is taken by its bytes: picked in the folder chooser, which lists
// it below Qt's own list, and dropped on the other box. The list keeps both over a restart, and a
// one-way run copies the first folder's files into the second.
TEST_F(PaneRunTest, FoldersWhoseNamesAreNotUtf8AreChosenDroppedKeptAndSynchronised)
{
    const QByteArray root = QFile::encodeName(m_sync->mountPoint());
    const QByteArray first = root + "/from\xff";
    const QByteArray second = root + "/to\xfe side";
    for (const QByteArray& folder : {first, first + "/deep\xfd", second})
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0) << folder.constData();
    const QList<std::pair<QByteArray, QByteArray>> files{{"/notes.txt", "remember"}, {"/deep\xfd/leaf\xfc", "leaf"}};
    for (const auto& [name, content] : files) {
        const int fd = ::open((first + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    }
    ISynchron* project = container->createNewSynchronType(QStringLiteral("Odd names"), kSyncTypeSynchron);
    project->setUseAdminPrivileges(false);
    project->setExcludeAliases(false);
    project->setDirection(kSyncDirectionFirstToSecond);
    container->setCurrentSynchronByIndexType(0, kSyncTypeSynchron);
    controller->topPanelFolderDropped();
    show(kSyncTypeSynchron);
    auto* panel = panes->syncPane()->findChild<IQVSynchronizerTopPanel*>(QStringLiteral("topPanel"));
    ASSERT_NE(panel, nullptr);

    // The chooser of the left box: the user opens the volume and picks the folder listed below.
    const QStringList listed = pickListedBelow(
        m_sync->mountPoint(), QStringLiteral("from\\xFF"),
        [&] { QTest::mouseClick(panel, Qt::LeftButton, {}, panel->leftHitArea().center()); },
        [](IOpenPanel& chooser) {
            widgettest::grab(&chooser, QStringLiteral("sync-folder-chooser-not-utf8"));
            widgettest::screenShot(QStringLiteral("sync-folder-chooser-not-utf8.png"), &chooser);
        });
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(listed, (QStringList{QStringLiteral("from\\xFF"), QStringLiteral("to\\xFE side")}));
    EXPECT_EQ(fileNameToBytes(project->firstFolder()), first);
    EXPECT_EQ(fileNameToBytes(panel->firstFolder()), first);
    EXPECT_TRUE(panel->isFirstFolderActive());

    // The right box takes the folder dropped on it.
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + second.toPercentEncoding("/"))});
    const QPoint at = panel->rightHitArea().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(fileNameToBytes(project->secondFolder()), second);
    EXPECT_EQ(fileNameToBytes(panel->secondFolder()), second);
    EXPECT_TRUE(panel->isSecondFolderActive());

    // After a restart the list names the very folders, and the run copies between them.
    ASSERT_TRUE(container->save());
    closeKit();
    openKit();
    ASSERT_EQ(container->countOfSynchronsByType(kSyncTypeSynchron), 1);
    project = container->synchronByIndexType(0, kSyncTypeSynchron);
    container->setCurrentSynchronByIndexType(0, kSyncTypeSynchron);
    EXPECT_EQ(fileNameToBytes(project->firstFolder()), first);
    EXPECT_EQ(fileNameToBytes(project->secondFolder()), second);
    controller->topPanelFolderDropped();
    show(kSyncTypeSynchron);
    QSignalSpy finished(container->syncProc(), &ISynchronProcController::runFinished);
    clickStart(kSyncTypeSynchron);
    ASSERT_EQ(waitForEnd(finished), ISynchronProcController::ResultSuccess) << logText().toStdString();
    for (const auto& [name, content] : files) {
        QFile copied;
        const int fd = ::open((second + name).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << name.constData();
        ASSERT_TRUE(copied.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        EXPECT_EQ(copied.readAll(), content);
    }
}

// "Choose Disk Image..." of a clone's destination menu takes a folder whose name is not UTF-8 by its
// bytes.
TEST_F(PaneRunTest, ADiskImageWhoseNameIsNotUtf8IsChosenByItsBytes)
{
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Copy"), kSyncTypeClone);
    clone->setUseAdminPrivileges(false);
    container->setCurrentSynchronByIndexType(0, kSyncTypeClone);
    show(kSyncTypeClone);
    pickDisk(true, m_source->mountPoint());
    const QByteArray image = QFile::encodeName(m_sync->mountPoint()) + "/Image\xff";
    ASSERT_EQ(::mkdir(image.constData(), 0755), 0);
    QComboBox* menu = panes->diskMenu(false);
    int chooseRow = -1;
    for (int row = 0; row < menu->count(); ++row)
        if (menu->itemData(row).toLongLong() == ISynchronizeController::kTagChooseDiskImage)
            chooseRow = row;
    ASSERT_GE(chooseRow, 0);
    pickListedBelow(m_sync->mountPoint(), QStringLiteral("Image\\xFF"), [&] {
        menu->setCurrentIndex(chooseRow);
        emit menu->activated(chooseRow);
    });
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(clone->secondLocation());
    EXPECT_EQ(fileNameToBytes(clone->secondLocation()->getFullPath()), image);
}

TEST_F(PaneRunTest, TheAnalysisShowsWhatTheRunThenDoes)
{
    ISynchron* project = container->createNewSynchronType(QStringLiteral("Mirror"), kSyncTypeSynchron);
    project->setUseAdminPrivileges(false);
    project->setExcludeAliases(false);
    const QString a = m_sync->mountPoint() + QStringLiteral("/A");
    const QString b = m_sync->mountPoint() + QStringLiteral("/B");
    // The same file on both sides: same content, same time.
    ASSERT_TRUE(testsupport::writeFile(b + QStringLiteral("/notes.txt"), "remember"));
    {
        QFile copy(b + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_TRUE(copy.setFileTime(QFileInfo(a + QStringLiteral("/notes.txt")).lastModified(),
                                     QFileDevice::FileModificationTime));
    }
    project->setFirstFolder(a);
    project->setSecondFolder(b);
    controller->topPanelFolderDropped();
    show(kSyncTypeSynchron);
    quint64 status = 0;
    ASSERT_NO_FATAL_FAILURE(analyzeThroughTheButton(&status));
    EXPECT_EQ(status, quint64(wesClear));
    auto* analyze = panes->syncPane()->findChild<QPushButton*>(QStringLiteral("analyze"));
    EXPECT_EQ(controller->syncAnalyzeLabel(), QStringLiteral("Analyze completed"));
    EXPECT_EQ(analyze->text(), QStringLiteral("Analyze"));
    IAnalyzeController* tree = controller->analyzeController();
    ASSERT_TRUE(tree->didShowArrowsAndColors());
    // What it shows: "slow" and "deep" go to the right, "notes.txt" is the same on both sides.
    QStringList toTheRight;
    for (IAnalyzeFileSystemItem* item : tree->visibleItems())
        if (item->isFlagOn(AF_COPY_TO_RIGHT))
            toTheRight << item->name();
    toTheRight.sort();
    EXPECT_EQ(toTheRight, (QStringList{QStringLiteral("deep"), QStringLiteral("slow")}));
    // The user leaves "deep" out; the run then does what is shown and checked.
    for (IAnalyzeFileSystemItem* item : tree->visibleItems())
        if (item->name() == QLatin1String("deep"))
            tree->setObjectValueForTableColumnByItem(false, IAnalyzeController::kColumnIncluded, item);
    widgettest::grab(mainWindow.get(), QStringLiteral("sync-pane-analysed"));

    QSignalSpy finished(container->syncProc(), &ISynchronProcController::runFinished);
    clickStart(kSyncTypeSynchron);
    ASSERT_EQ(waitForEnd(finished), ISynchronProcController::ResultSuccess) << logText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(b + QStringLiteral("/slow/file5")));
    EXPECT_FALSE(QFileInfo::exists(b + QStringLiteral("/deep")));
    // A run drops the analysis's marks.
    EXPECT_FALSE(tree->didShowArrowsAndColors());
}

// A two-way project after a first run, changed on both sides (links retargeted, links and folders
// made files, files made links, some entries on both sides): the analysis from the Analyze button
// shows each entry going the way the run then takes it, from its newer side, and the run from the
// start button leaves that newer entry on both sides, with nothing else of it.
TEST_F(PaneRunTest, ATwoWayAnalysisAndRunTakeTheNewerLinkOrKindOfEachEntry)
{
    ISynchron* project = container->createNewSynchronType(QStringLiteral("Both ways"), kSyncTypeSynchron);
    project->setUseAdminPrivileges(false);
    project->setExcludeAliases(false);
    const QString a = m_sync->mountPoint() + QStringLiteral("/TA");
    const QString b = m_sync->mountPoint() + QStringLiteral("/TB");
    // What a first run leaves: the same entries with the same times on both sides.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-2);
    ASSERT_TRUE(twoway::makeStart(a, start));
    ASSERT_TRUE(twoway::makeStart(b, start));
    project->setFirstFolder(a);
    project->setSecondFolder(b);
    project->setDirection(kSyncDirectionBoth);
    controller->topPanelFolderDropped();
    show(kSyncTypeSynchron);
    QSignalSpy finished(container->syncProc(), &ISynchronProcController::runFinished);
    clickStart(kSyncTypeSynchron);
    ASSERT_EQ(waitForEnd(finished), ISynchronProcController::ResultSuccess) << logText().toStdString();
    ASSERT_EQ(twoway::entriesOf(b), twoway::entriesOf(a));

    ASSERT_TRUE(twoway::makeChanges(a, 0));
    ASSERT_TRUE(twoway::makeChanges(b, 1));
    const QMap<QString, QString> expected = twoway::expectedAfterRun(a, b);

    quint64 status = 0;
    ASSERT_NO_FATAL_FAILURE(analyzeThroughTheButton(&status));
    EXPECT_EQ(status, quint64(wesClear));
    EXPECT_EQ(controller->syncAnalyzeLabel(), QStringLiteral("Analyze completed"));
    IAnalyzeController* tree = controller->analyzeController();
    ASSERT_TRUE(tree->didShowArrowsAndColors());
    // An entry of two kinds has a row for each: what its rows show together.
    QMap<QString, quint64> marks;
    for (IAnalyzeFileSystemItem* item : tree->visibleItems())
        marks[item->name()] |= (item->isFlagOn(AF_COPY_TO_RIGHT) ? 1 : 0) | (item->isFlagOn(AF_COPY_TO_LEFT) ? 2 : 0);
    QMap<QString, QString> shown;
    QMap<QString, QString> meant;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it)
        shown.insert(it.key(), it.value() == 3 ? QStringLiteral("both ways")
                               : it.value() == 1 ? QStringLiteral("to the second")
                               : it.value() == 2 ? QStringLiteral("to the first")
                                                 : QStringLiteral("stays"));
    for (const twoway::Case& c : twoway::cases())
        meant.insert(QLatin1String(c.name), c.newer == 0 ? QStringLiteral("to the second") : QStringLiteral("to the first"));
    EXPECT_EQ(shown, meant) << twoway::describe(shown) << "--- meant\n" << twoway::describe(meant);
    widgettest::grab(mainWindow.get(), QStringLiteral("sync-pane-two-way-analysed"));

    finished.clear();
    clickStart(kSyncTypeSynchron);
    ASSERT_EQ(waitForEnd(finished), ISynchronProcController::ResultSuccess) << logText().toStdString();
    EXPECT_EQ(statusLine(), QStringLiteral("Synchronization was successful"));
    EXPECT_EQ(twoway::entriesOf(a), expected) << twoway::describe(twoway::entriesOf(a)) << "--- expected\n"
                                              << twoway::describe(expected);
    EXPECT_EQ(twoway::entriesOf(b), expected) << twoway::describe(twoway::entriesOf(b)) << "--- expected\n"
                                              << twoway::describe(expected);
}

// An analysis that fails says why in its window: here the user cancels the question about the
// empty side of a two-way project.
TEST_F(PaneRunTest, AFailedAnalysisSaysWhyInItsWindow)
{
    ISynchron* project = container->createNewSynchronType(QStringLiteral("Both ways"), kSyncTypeSynchron);
    project->setUseAdminPrivileges(false);
    project->setExcludeAliases(false);
    const QString a = m_sync->mountPoint() + QStringLiteral("/A");
    const QString b = m_sync->mountPoint() + QStringLiteral("/B");
    project->setFirstFolder(a);
    project->setSecondFolder(b);
    project->setDirection(kSyncDirectionBoth);
    controller->topPanelFolderDropped();
    show(kSyncTypeSynchron);
    QString asked;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = box->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QLatin1String("Cancel"))
                button->click();
    });
    user.start();
    const int roomBefore = panes->syncPane()->minimumSizeHint().width();
    quint64 status = 0;
    ASSERT_NO_FATAL_FAILURE(analyzeThroughTheButton(&status));
    user.stop();
    EXPECT_TRUE(asked.contains(QStringLiteral("is empty"))) << asked.toStdString();
    EXPECT_NE(status, quint64(wesClear));
    const QString label = controller->syncAnalyzeLabel();
    EXPECT_TRUE(label.startsWith(QStringLiteral("Analyze failed: The folder \"%1\" is empty").arg(b))) << label.toStdString();
    EXPECT_FALSE(controller->analyzeController()->didShowArrowsAndColors());
    // The window shows the reason, and a long one asks it for no more room than it had.
    auto* shown = panes->syncPane()->findChild<QLabel*>(QStringLiteral("analyzeLabel"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text(), label);
    EXPECT_LE(panes->syncPane()->minimumSizeHint().width(), roomBefore) << label.toStdString();
}

TEST_F(PaneRunTest, ACloneStartedFromThePaneAsksAndEndsWithItsResultLine)
{
    ISynchron* clone = container->createNewSynchronType(QStringLiteral("Copy"), kSyncTypeClone);
    clone->setUseAdminPrivileges(false);
    container->createNewSynchronType(QStringLiteral("Spare"), kSyncTypeClone);
    container->setCurrentSynchronByIndexType(0, kSyncTypeClone);
    show(kSyncTypeClone);
    // Source and destination from the pane's disk menus.
    EXPECT_EQ(controller->selectedDiskTag(true), ISynchronizeController::kTagSelect);
    pickDisk(true, m_source->mountPoint());
    pickDisk(false, m_target->mountPoint());
    ASSERT_TRUE(clone->firstLocation());
    ASSERT_TRUE(clone->secondLocation());
    EXPECT_EQ(clone->firstLocation()->getMountPoint(), m_source->mountPoint());
    EXPECT_EQ(clone->secondLocation()->getMountPoint(), m_target->mountPoint());
    EXPECT_EQ(panes->diskMenu(true)->currentData().toLongLong(), controller->selectedDiskTag(true));
    EXPECT_EQ(controller->diskArray().at(controller->selectedDiskTag(true))->getMountPoint(), m_source->mountPoint());
    EXPECT_EQ(controller->diskArray().at(controller->selectedDiskTag(false))->getMountPoint(), m_target->mountPoint());
    EXPECT_FALSE(controller->cloneStatus().text.isEmpty());
    widgettest::grab(mainWindow.get(), QStringLiteral("clone-pane-idle"));

    ASSERT_EQ(panes->processIndicator(kSyncTypeClone)->buttonState(), kSyncButtonReady)
        << controller->cloneStatus().text.toStdString() << " / " << clone->card()->description().toStdString();
    // Cancel: nothing starts.
    answerCloneWarning("cancel");
    clickStart(kSyncTypeClone);
    EXPECT_EQ(warnings, 1);
    EXPECT_FALSE(clone->isInProcess());
    EXPECT_FALSE(container->isProcessing());

    // OK: the clone runs to its end.
    answerCloneWarning("ok");
    QSignalSpy finished(container->syncProc(), &ISynchronProcController::runFinished);
    clickStart(kSyncTypeClone);
    EXPECT_EQ(warnings, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty() || wheelTurns(kSyncTypeClone, 0); }, 30000));
    if (finished.isEmpty())
        widgettest::grab(mainWindow.get(), QStringLiteral("clone-pane-running"));
    ASSERT_EQ(waitForEnd(finished), ISynchronProcController::ResultSuccess) << logText().toStdString();
    QCoreApplication::processEvents();
    widgettest::grab(mainWindow.get(), QStringLiteral("clone-pane-finished"));
    EXPECT_EQ(treeOf(m_target->mountPoint()), treeOf(m_source->mountPoint()));
    EXPECT_TRUE(statusLine().startsWith(QStringLiteral("Cloning was successful"))) << statusLine().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return logText().contains(QStringLiteral("Cloning was successful")); }, 10000))
        << logText().toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("\"Copy\"")));
    EXPECT_FALSE(wheelTurns(kSyncTypeClone, 0));
}
