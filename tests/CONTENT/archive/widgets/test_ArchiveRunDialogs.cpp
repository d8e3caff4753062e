// The windows that archive runs a person started ask through, installed as the application installs
// them. A build whose destination is not there: the wait window comes up and a volume mounted
// meanwhile lets the build go on; Cancel or the end of the countdown ends it as terminated. A project
// without a destination asks for a folder and builds into the chosen one. A restore whose archive or
// next volume is not where it was asks with the open panels. Real loop-mounted volumes, the real
// windows (offscreen), the wait window watching the real mount table. A restore that asks for its next
// volume while the preferences' folder panel is open replaces that panel, which answers cancelled.
#include "../ArchiveRunFixture.h"
#include "../../backup3/widgets/DialogAnswer.h"

#include "ArchiveRunDialogs.h"
#include "IArchiveWindowHost.h"
#include "IBPreferencesController.h"
#include "ICoordinator.h"
#include "ILocationDialog.h"
#include "IOpenPanel.h"
#include "IRestoreOpenDialog.h"
#include "PreferencesDialog.h"

#include "ScopedImages.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace archivetest;

namespace {

// The archive window: the user's answer in the open panel.
class ChoosingHost : public IArchiveWindowHost {
public:
    QStringList chooseOpenPaths(const ArchiveOpenRequest& request) override
    {
        requests << request;
        return folder.isNull() ? QStringList() : QStringList{folder};
    }
    QString folder; // null: the user cancels
    QList<ArchiveOpenRequest> requests;
};

// The user's answer in an open panel: the folder chosen; which panel it was goes to asked.
std::function<void(QDialog*)> pointAt(const QString& folder, QString* asked)
{
    return [folder, asked](QDialog* shown) {
        *asked = shown->objectName();
        if (auto* panel = qobject_cast<IOpenPanel*>(shown)) {
            panel->setDirectory(folder);
            panel->accept();
        }
    };
}

// The preferences window's own services, but for the keychain and the update switch, which these
// tests leave alone: its folder question is the application's.
class PreferencesFolderHost : public PreferencesDialogHost {
public:
    bool isAdminKeychainPairReadable() override { return false; }
    bool automaticallyChecksForUpdates() override { return false; }
    qint64 updateCheckInterval() override { return 604800; }
};

class ArchiveRunDialogsTest : public ArchiveRunFixture {
protected:
    void SetUp() override
    {
        ArchiveRunFixture::SetUp();
        if (IsSkipped())
            return;
        ArchiveRunDialogs::install(nullptr);
    }
    void TearDown() override
    {
        ArchiveRunDialogs::uninstall();
        IArchiveWindowHost::setShared(nullptr);
        if (!m_oldAppPath.isNull())
            container().setAppFullPath(m_oldAppPath);
        ArchiveRunFixture::TearDown();
    }

    // A project built once into the volume; its archive.
    CBackup* builtProject(testsupport::ScopedLoopImage& volume, const QString& name, const Settings& settings)
    {
        CBackup* project = addProject(name, volume.mountPoint() + QStringLiteral("/Archives"), settings);
        project->setSelection(true);
        container().buildSelectedBackups(nullptr);
        EXPECT_TRUE(waitUntilIdle());
        EXPECT_EQ(project->archives().size(), 1u);
        return project;
    }

    // Restores the project's only archive whole into a new folder; the folder.
    QString restoreWhole(CBackup* project, const QString& name)
    {
        const QString folder = m_sources.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        project->setSelectedArchiveIndex(0);
        container().restoreSelectedBackups(nullptr, folder, std::nullopt, true);
        EXPECT_TRUE(waitUntilIdle());
        return folder;
    }

    QString m_oldAppPath;

    // A project built into the volume as an archive split into volumes, whose second volume then went
    // to another folder (elsewhere); its volumes as built. Null when that failed.
    CBackup* splitProjectMissingItsSecondVolume(testsupport::ScopedLoopImage& volume, QStringList* volumes,
                                                QString* elsewhere)
    {
        m_oldAppPath = container().appFullPath();
        container().setAppFullPath(testsupport::bundlePath());
        EXPECT_FALSE(container().getCatTool().isEmpty());
        CBackup* project = builtProject(volume, QStringLiteral("Split"), Settings{bmVersions, true, false, 20});
        if (project->archives().size() != 1u)
            return nullptr;
        *volumes = CBackupContainer::archiveVolumePaths(project->getAbsolutePathName() + QLatin1Char('/') +
                                                        project->archives()[0].name);
        EXPECT_GE(volumes->size(), 2);
        *elsewhere = volume.mountPoint() + QStringLiteral("/second volume");
        if (volumes->size() < 2 || !QDir().mkpath(*elsewhere) ||
            !QFile::rename(volumes->at(1), *elsewhere + QLatin1Char('/') + QFileInfo(volumes->at(1)).fileName()))
            return nullptr;
        return project;
    }

    // A project on the volume, whose device the volume table takes for a USB disk; the volume is
    // then unmounted.
    CBackup* projectOnUnpluggedDisk(testsupport::ScopedLoopImage& volume, const QString& name)
    {
        auto live = std::make_shared<LiveUsbVolumeSource>();
        live->usbDevice = volume.deviceName();
        ILocationVolumeSource::setShared(live);
        CBackup* project = addProject(name, volume.mountPoint() + QStringLiteral("/Archives"),
                                      Settings{bmVersions, true, false, 0});
        EXPECT_EQ(project->getLocationDeviceType(), ldtUSB);
        project->setSelection(true);
        EXPECT_TRUE(volume.unmount());
        return project;
    }
};

} // namespace

TEST_F(ArchiveRunDialogsTest, AVolumeMountedWhileTheWindowWaitsLetsTheBuildGoOn)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVWait"), QStringLiteral("MVWait"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    CBackup* project = projectOnUnpluggedDisk(volume, QStringLiteral("Waits"));

    ILocationDialog* window = ILocationDialog::sharedLocationDialog();
    QString waitedFor;
    bool plugged = false;
    QElapsedTimer waited;
    qint64 waitedMs = -1;
    const QMetaObject::Connection ended = QObject::connect(window->core(), &ILocationDialogCore::finished, [&] {
        if (waited.isValid() && waitedMs < 0)
            waitedMs = waited.elapsed();
    });
    panetest::DialogAnswer plugIn([&](QDialog* shown) {
        if (shown != window)
            return;
        const ILocationPtr location = window->core()->location();
        waitedFor = location ? location->getDisplayName() : QString();
        // The user plugs the disk in; nobody touches the window.
        waited.start();
        plugged = volume.mount();
    });
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    QObject::disconnect(ended);

    ASSERT_TRUE(plugIn.answered()) << "the wait window came up";
    EXPECT_TRUE(plugged);
    EXPECT_EQ(waitedFor, QStringLiteral("MVWait"));
    EXPECT_EQ(window->modalResult(), ILocationDialogCore::kResultAvailable);
    // Timed from the mount to the window's end, apart from the build after it: the countdown takes 30 s.
    EXPECT_GE(waitedMs, 0);
    EXPECT_LT(waitedMs, 20000) << "the mount ended the wait, not the countdown";
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(project->lastBuildFailed());
    ASSERT_EQ(project->archives().size(), 1u);
    EXPECT_EQ(extracted(*project, project->archives()[0].name), filesBelow(m_source));
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive")).endsWith(QLatin1String("has succeeded\n")));
}

TEST_F(ArchiveRunDialogsTest, CancelOrTheEndOfTheCountdownTerminatesTheBuild)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVGone"), QStringLiteral("MVGone"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    CBackup* project = projectOnUnpluggedDisk(volume, QStringLiteral("Gone"));
    ILocationDialog* window = ILocationDialog::sharedLocationDialog();

    const struct {
        const char* name;
        bool cancel;
        qint64 result;
    } cases[] = {
        {"Cancel", true, ILocationDialogCore::kResultCancelled},
        {"countdown over", false, ILocationDialogCore::kResultTimeOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        // A countdown of 30 ticks of 5 ms runs out at once.
        window->setTickInterval(c.cancel ? 1000 : 5);
        panetest::DialogAnswer answer([&](QDialog* shown) {
            if (c.cancel && shown == window)
                window->clickCancel();
        });
        container().buildSelectedBackups(nullptr);
        ASSERT_TRUE(waitUntilIdle());

        EXPECT_TRUE(answer.answered()) << "the wait window came up";
        EXPECT_EQ(window->modalResult(), c.result);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(lastLineOf(project->getName(), QStringLiteral("Terminated")), QStringLiteral("Terminated"));
        EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive")).isEmpty());
        // Terminated by the user is not a failed build.
        EXPECT_FALSE(project->lastBuildFailed());
        EXPECT_TRUE(project->archives().empty());
        EXPECT_FALSE(project->isInProcess());
        EXPECT_EQ(CBackup::m_nTarRunning, 0);
        EXPECT_FALSE(container().isQueueNotEmpty());
    }
    // Nothing reached the volume.
    ASSERT_TRUE(volume.mount());
    EXPECT_FALSE(QFileInfo::exists(volume.mountPoint() + QStringLiteral("/Archives/") + project->getFileName()));
}

TEST_F(ArchiveRunDialogsTest, ABuildWithoutDestinationAsksForAFolderAndBuildsIntoTheChosenOne)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVPick"), QStringLiteral("MVPick"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    ChoosingHost host;
    IArchiveWindowHost::setShared(&host);
    ICoordinator coordinator;
    CBackup* project = container().addNewBackup(QStringLiteral("Picks"));
    project->setUseAdminRights(false);
    ASSERT_NE(project->addItemFromDisk(m_source), nullptr);
    project->setSelection(true);
    ASSERT_EQ(project->getLocationDeviceType(), ldtNone);

    // The user cancels the panel: terminated, nothing set.
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(host.requests.size(), 1);
    EXPECT_EQ(host.requests[0].prompt,
              QStringLiteral("Choose backup destination: a folder or disk image to save your backup to"));
    EXPECT_EQ(lastLineOf(project->getName(), QStringLiteral("Terminated")), QStringLiteral("Terminated"));
    EXPECT_TRUE(project->archives().empty());
    EXPECT_EQ(project->getLocationDeviceType(), ldtNone);

    // The user chooses a folder on the volume: the build goes there.
    host.folder = volume.mountPoint() + QStringLiteral("/Chosen \"folder\"");
    ASSERT_TRUE(QDir().mkpath(host.folder));
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(host.requests.size(), 2);
    EXPECT_FALSE(project->lastBuildFailed());
    ASSERT_EQ(project->archives().size(), 1u);
    const QString name = project->archives()[0].name;
    const QString folder = host.folder + QLatin1Char('/') + project->getFileName();
    EXPECT_EQ(project->getAbsolutePathName(), folder);
    EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + name).isFile());
    EXPECT_EQ(extracted(*project, name, folder), filesBelow(m_source));
}

TEST_F(ArchiveRunDialogsTest, AMovedArchiveIsAskedForWithTheRestorePanelAndSkipEndsTheRestore)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVMove"), QStringLiteral("MVMove"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    CBackup* project = builtProject(volume, QStringLiteral("Moved"), Settings{bmVersions, true, false, 0});
    ASSERT_EQ(project->archives().size(), 1u);
    const QString name = project->archives()[0].name;
    const QString moved = volume.mountPoint() + QStringLiteral("/moved away");
    ASSERT_TRUE(QDir().mkpath(moved));
    ASSERT_TRUE(QFile::rename(project->getAbsolutePathName() + QLatin1Char('/') + name, moved + QLatin1Char('/') + name));

    // The user skips: nothing is restored.
    QString asked;
    panetest::DialogAnswer skip([&](QDialog* shown) {
        asked = shown->objectName();
        IRestoreOpenDialog::sharedRestoreOpenDialog()->skipButton()->click();
    });
    const QString skipped = restoreWhole(project, QStringLiteral("skipped"));
    EXPECT_TRUE(skip.answered());
    EXPECT_EQ(asked, QStringLiteral("IRestoreOpenDialogPanel"));
    EXPECT_TRUE(filesBelow(skipped).isEmpty());

    // The user points the panel at the folder the archive went to: restored from there.
    asked.clear();
    panetest::DialogAnswer point(pointAt(moved, &asked));
    const QString restored = restoreWhole(project, QStringLiteral("restored"));
    EXPECT_TRUE(point.answered());
    EXPECT_EQ(asked, QStringLiteral("IRestoreOpenDialogPanel"));
    EXPECT_EQ(filesBelow(restored + m_source), filesBelow(m_source));
    EXPECT_EQ(lastLineOf(project->getName(), QStringLiteral("Restoring from archive")),
              QStringLiteral("Restoring from archive \"%1\"...").arg(moved + QLatin1Char('/') + name));
}

TEST_F(ArchiveRunDialogsTest, AMissingVolumeOfASplitArchiveIsAskedForWithTheOpenPanel)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVSplit"), QStringLiteral("MVSplit"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    QStringList volumes;
    QString elsewhere;
    CBackup* project = splitProjectMissingItsSecondVolume(volume, &volumes, &elsewhere);
    ASSERT_NE(project, nullptr);

    QString asked;
    panetest::DialogAnswer point(pointAt(elsewhere, &asked));
    const QString restored = restoreWhole(project, QStringLiteral("restored"));
    EXPECT_TRUE(point.answered());
    EXPECT_EQ(asked, QStringLiteral("IOpenDialogPanel"));
    EXPECT_EQ(filesBelow(restored + m_source), filesBelow(m_source));
    int asks = 0;
    for (const Line& line : m_lines)
        asks += line.text.endsWith(QLatin1String("is restoring...")) ? 1 : 0;
    EXPECT_EQ(asks, volumes.size()) << "the cat tool asked for every volume";
}

TEST_F(ArchiveRunDialogsTest, ARestoreAskingForItsNextVolumeWhileTheLogFolderIsChosenCancelsThatChoice)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVNest"), QStringLiteral("MVNest"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    QStringList volumes;
    QString elsewhere;
    CBackup* project = splitProjectMissingItsSecondVolume(volume, &volumes, &elsewhere);
    ASSERT_NE(project, nullptr);
    const QString restored = m_sources.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(restored));

    // The preferences window as the application shows it.
    PreferencesFolderHost services;
    IBPreferencesController core(&container(), &services);
    core.setOpenLogFilesSource([] { return QStringList(); });
    PreferencesDialog window(&core);
    services.setWindow(&window);
    window.setupDialog();
    window.show();
    auto* logsFolder = window.findChild<QLineEdit*>(QStringLiteral("logsFolder"));
    ASSERT_NE(logsFolder, nullptr);
    const QString logsBefore = logsFolder->text();

    // While the user looks for a log folder, the restore starts (from a timer, inside the panel's
    // loop) and its cat tool asks for the second volume: a second open panel, which the user answers.
    QPointer<QDialog> outer;
    QPointer<QDialog> inner;
    bool outerShownBeside = true;
    std::unique_ptr<panetest::DialogAnswer> answerInner;
    panetest::DialogAnswer startRestore([&](QDialog* shown) {
        outer = shown;
        answerInner = std::make_unique<panetest::DialogAnswer>([&](QDialog* next) {
            inner = next;
            outerShownBeside = outer && outer->isVisible();
            if (auto* panel = qobject_cast<IOpenPanel*>(next)) {
                panel->setDirectory(elsewhere);
                panel->accept();
            }
        });
        QTimer::singleShot(0, [&] {
            project->setSelectedArchiveIndex(0);
            container().restoreSelectedBackups(nullptr, restored, std::nullopt, true);
        });
    });
    window.findChild<QPushButton*>(QStringLiteral("btnChooseLogFolder"))->click();

    // The log folder's panel answered as cancelled once the volume's panel was answered.
    ASSERT_TRUE(startRestore.answered());
    ASSERT_TRUE(answerInner && answerInner->answered()) << "the restore asked for its volume";
    EXPECT_EQ(logsFolder->text(), logsBefore);
    EXPECT_NE(inner.data(), outer.data());
    EXPECT_FALSE(outerShownBeside) << "the log folder's panel went when the volume's came";
    EXPECT_EQ(inner ? inner->objectName() : QString(), QStringLiteral("IOpenDialogPanel"));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(filesBelow(restored + m_source), filesBelow(m_source));
    // The replaced dialog goes with its panel once its run is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outer.isNull(); }));
    window.hide();
}

// The full archive of a chain was deleted by hand and the user skips it in the window that asks
// for it: the restore goes on with the incremental archive, names the archive it left out and
// says that it is partial; it is no stop by the user.
TEST_F(ArchiveRunDialogsTest, ASkippedArchiveOfAChainIsNamedAndTheRestoreSaysItIsPartial)
{
    testsupport::ScopedLoopImage volume(QStringLiteral("MVChain"), QStringLiteral("MVChain"), QStringLiteral("16M"));
    ASSERT_TRUE(volume.isMounted()) << volume.error().toStdString();
    CBackup* project = builtProject(volume, QStringLiteral("Chain"), Settings{bmIncremental, true, false, 0});
    ASSERT_EQ(project->archives().size(), 1u);
    ASSERT_TRUE(testsupport::writeFile(m_source + QStringLiteral("/added later.txt"), "in the incremental archive"));
    container().buildSelectedBackups(nullptr);
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(project->archives().size(), 2u);
    ASSERT_TRUE(project->archives()[1].name.startsWith(QLatin1String("incr_"))) << project->archives()[1].name.toStdString();
    const QString full = project->archives()[0].name;
    ASSERT_TRUE(QFile::remove(project->getAbsolutePathName() + QLatin1Char('/') + full));

    int asks = 0;
    panetest::DialogAnswer skip([&](QDialog*) {
        ++asks;
        IRestoreOpenDialog::sharedRestoreOpenDialog()->skipButton()->click();
    });
    const QString folder = m_sources.filePath(QStringLiteral("partial"));
    ASSERT_TRUE(QDir().mkpath(folder));
    m_lines.clear();
    project->setSelectedArchiveIndex(1);
    container().restoreSelectedBackups(nullptr, folder, std::nullopt, false);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(skip.answered());
    EXPECT_EQ(asks, 1);
    QStringList said;
    for (const Line& line : m_lines)
        said << line.text;
    const QString told = said.join(QLatin1Char('\n'));
    EXPECT_FALSE(told.contains(QStringLiteral("Terminated by user"))) << told.toStdString();
    const QString skipped = lastLineOf(project->getName(), QStringLiteral("Archive \"") + full + QLatin1Char('"'));
    EXPECT_TRUE(skipped.contains(QStringLiteral("skipped")) && skipped.contains(QStringLiteral("partial"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Restoration from archive \"%1\" has been completed with warnings").arg(full)))
        << told.toStdString();
    // What the incremental archive holds came back.
    EXPECT_EQ(testsupport::readFile(folder + m_source + QStringLiteral("/added later.txt")), "in the incremental archive");
}
