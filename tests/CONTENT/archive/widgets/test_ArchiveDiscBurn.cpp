// An archive project whose destination is a disc recorder: the build writes into a staging folder,
// the archive window's burning (xorriso, onto a file that stands for the medium) puts the archive on
// the disc, the staging folder goes, and the archive is recorded as one on a disc. That disc image,
// mounted read-only as a disc in a drive is, gives the files back through a restore that finds the
// archive on it.
#include "../ArchiveRunFixture.h"
#include "../../volumes/BurnTestSupport.h"

#include "ArchiveBurningHost.h"
#include "ArchivePaneWindow.h"
#include "ArchiveProjectList.h"
#include "IBContentViewController.h"
#include "IBViewController.h"
#include "ICoordinator.h"
#include "MainWndController.h"
#include "MainWndControllerBurning.h"

#include "DiscTestSupport.h"
#include "ScopedImages.h"
#include "platform/DiscDevice.h"

using namespace archivetest;

namespace {

class ArchiveDiscBurn : public ArchiveRunFixture {
protected:
    void SetUp() override
    {
        ArchiveRunFixture::SetUp();
        if (IsSkipped())
            return;
        coordinator.setContentViewController(&content);
        coordinator.setViewController(&table);
        pane = std::make_unique<ArchivePaneWindow>(nullptr, &coordinator, &list, &content, &restoreView);
        burning.setRecorderSource([this] { return QList<platform::DiscDevice>{platform::DiscDevice::stdioFile(m_image)}; });
        pane->setBurning(&burning);
        m_image = m_sources.filePath(QStringLiteral("media/disc.iso"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_image).absolutePath()));
    }
    void TearDown() override
    {
        // A disc still busy right after a restore is detached lazily: none outlives the test.
        for (const QString& mount : std::as_const(m_mounts))
            testsupport::unmountOrDetach(mount);
        EXPECT_EQ(testsupport::mountsUnder(m_sources.path()), QStringList());
        if (pane)
            pane->setBurning(nullptr);
        ArchiveRunFixture::TearDown();
        pane.reset();
    }

    // The medium, mounted read-only as a disc in a drive would be: a loop mount where the kernel reads
    // ISO 9660, else through FUSE.
    bool mountDisc()
    {
        m_discMount = m_sources.filePath(QStringLiteral("disc"));
        if (!mountImage(m_image, m_discMount)) {
            m_discMount.clear();
            return false;
        }
        return true;
    }
    bool mountImage(const QString& image, const QString& folder)
    {
        if (!QDir().mkpath(folder))
            return false;
        QByteArray output;
        bool ok = testsupport::runTool(QStringLiteral("mount"),
                                       {QStringLiteral("-o"), QStringLiteral("loop,ro"), QStringLiteral("-t"),
                                        QStringLiteral("iso9660"), image, folder},
                                       &output);
        if (!ok)
            ok = testsupport::runTool(QStringLiteral("fuseiso"), {image, folder, QStringLiteral("-o"), QStringLiteral("ro")},
                                      &output);
        if (ok)
            m_mounts.prepend(folder);
        EXPECT_TRUE(ok) << output.toStdString();
        return ok;
    }
    // Another disc in another drive, mounted before ours: it holds something else.
    bool mountOtherDisc()
    {
        const QString content = m_sources.filePath(QStringLiteral("other disc"));
        const QString image = m_sources.filePath(QStringLiteral("media/other.iso"));
        QByteArray output;
        if (!testsupport::writeFile(content + QStringLiteral("/Holiday/photo.jpg"), "not an archive")
            || !testsupport::runTool(QStringLiteral("xorriso"),
                                     {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-R"),
                                      QStringLiteral("-o"), image, content},
                                     &output)) {
            ADD_FAILURE() << output.toStdString();
            return false;
        }
        return mountImage(image, m_sources.filePath(QStringLiteral("other")));
    }

    // A selected project whose destination is the recorder, as the properties dialog lists one.
    CBackup* projectOnRecorder(const QString& name)
    {
        const ILocationPtr recorder = ILocation::create();
        recorder->setWritable(true);
        recorder->setDisplayName(QStringLiteral("File recorder"));
        recorder->setBSDName(m_image);
        recorder->setDeviceType(ldtCDDVD);
        recorder->setActive(true);
        CBackup* project = container().addNewBackup(name);
        project->setUseAdminRights(false);
        project->setLocation(recorder.get(), true);
        EXPECT_NE(project->addItemFromDisk(m_source), nullptr);
        project->setSelection(true);
        return project;
    }

    QString m_image;
    QString m_discMount;
    QStringList m_mounts;
    MainWndController hub;
    IBContentViewController content{false};
    IBContentViewController restoreView{true};
    IBViewController table;
    ICoordinator coordinator;
    ArchiveProjectList list{&coordinator};
    std::unique_ptr<ArchivePaneWindow> pane;
    ArchiveBurningHost burningHost{&hub};
    burntest::FakeUser user;
    MainWndControllerBurning burning{&burningHost, &user};
};

} // namespace

TEST_F(ArchiveDiscBurn, ABuildForADiscIsBurntAndTheDiscRestoresTheFiles)
{
    CBackup* project = projectOnRecorder(QStringLiteral("To disc"));
    ASSERT_TRUE(project->isLocationDeviceCDRWType());
    const QMap<QString, QByteArray> original = filesBelow(m_source);

    container().buildSelectedBackups(pane.get());
    ASSERT_TRUE(waitUntilIdle());

    EXPECT_EQ(user.setupPanels, 1);
    EXPECT_EQ(user.progressPanels, 1);
    EXPECT_TRUE(user.alerts.isEmpty());
    EXPECT_FALSE(project->lastBuildFailed());
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive")).endsWith(QLatin1String("has succeeded\n")));
    ASSERT_EQ(project->archives().size(), 1u);
    const CBArchivePath entry = project->archives()[0];
    EXPECT_EQ(entry.deviceType, ldtCDDVD);
    EXPECT_EQ(entry.pathFromMountPoint, project->getFileName() + QLatin1Char('/') + entry.name);
    EXPECT_TRUE(entry.url.isEmpty());
    // The staging folder went with the burn.
    EXPECT_FALSE(QFileInfo::exists(project->getDestPath(false)));
    EXPECT_TRUE(container().burnList().isEmpty());
    EXPECT_EQ(container().processingMode(), int(cbpmIdle));

    // The disc holds the project's folder with the archive, which reads back whole.
    const QString readBack = m_sources.filePath(QStringLiteral("read back"));
    QByteArray log;
    ASSERT_TRUE(disctest::extractDisc(m_image, readBack, &log)) << log.toStdString();
    EXPECT_EQ(QDir(readBack).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{project->getFileName()});
    EXPECT_EQ(extracted(*project, entry.name, readBack + QLatin1Char('/') + project->getFileName()), original);

    // The disc in a drive, another disc in another drive before it: a restore finds the archive on
    // its disc by itself and gives the files back.
    ASSERT_TRUE(mountOtherDisc());
    ASSERT_TRUE(mountDisc());
    const QString onDisc = m_discMount + QLatin1Char('/') + entry.pathFromMountPoint;
    const QString target = m_sources.filePath(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(target));
    project->setSelectedArchiveIndex(0);
    container().restoreSelectedBackups(pane.get(), target, std::nullopt, true);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(lastLineOf(project->getName(), QStringLiteral("Restoring from archive")),
              QStringLiteral("Restoring from archive \"%1\"...").arg(onDisc));
    EXPECT_EQ(filesBelow(target + m_source), original);
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Restoration from archive")).contains(QLatin1String("has succeeded")))
        << lastLineOf(project->getName(), QStringLiteral("Restoration from archive")).toStdString();
}

TEST_F(ArchiveDiscBurn, ABurnTheUserCancelsRecordsNothingAndLeavesNoArchive)
{
    CBackup* project = projectOnRecorder(QStringLiteral("Not burnt"));
    // The user cancels the set-up panel and does not try another medium.
    user.chooseRecorder = [](int) { return -1; };
    user.alertAnswers = {1};

    container().buildSelectedBackups(pane.get());
    ASSERT_TRUE(waitUntilIdle());

    EXPECT_EQ(user.setupPanels, 1);
    EXPECT_EQ(user.progressPanels, 0);
    EXPECT_TRUE(project->archives().empty());
    EXPECT_TRUE(project->lastBuildFailed());
    EXPECT_TRUE(lastLineOf(project->getName(), QStringLiteral("Building of backup archive")).endsWith(QLatin1String("has failed")));
    EXPECT_FALSE(QFileInfo::exists(m_image));
    // Neither the archive nor its staging folder is left.
    EXPECT_FALSE(QFileInfo::exists(project->getDestPath(false)));
    EXPECT_TRUE(container().burnList().isEmpty());
    EXPECT_EQ(container().processingMode(), int(cbpmIdle));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
}
