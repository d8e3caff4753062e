#include "ISnapshot.h"
#include "ISnapshotProject.h"
#include "ScopedImages.h"
#include "TestSupport.h"
#include "platform/BtrfsSnapshots.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::BtrfsSnapshots;

namespace {

class CloneProject : public ISnapshotProject {
public:
    CloneProject(const QString& first, const QString& second)
        : m_first(first)
        , m_second(second)
    {
    }
    QString firstLocationMountPoint() const override { return m_first; }
    QString secondLocationMountPoint() const override { return m_second; }

private:
    QString m_first;
    QString m_second;
};

class TwoVolumes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root for btrfs loop images";
        QString error;
        ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
        source = std::make_unique<testsupport::ScopedBtrfsImage>(QStringLiteral("SOURCE"), QStringLiteral("Source"));
        target = std::make_unique<testsupport::ScopedBtrfsImage>(QStringLiteral("TARGET"), QStringLiteral("Target"));
        ASSERT_TRUE(source->isMounted());
        ASSERT_TRUE(target->isMounted());
        ASSERT_TRUE(testsupport::writeFile(source->mountPoint() + QStringLiteral("/file.txt"), "data"));
    }

    // What the clone run's tool does on each volume.
    void snapshotOn(const testsupport::ScopedBtrfsImage& volume, const QString& name)
    {
        QString error;
        ASSERT_TRUE(BtrfsSnapshots::create(volume.mountPoint(), name, QString(), &error)) << error.toStdString();
    }

    std::unique_ptr<testsupport::ScopedBtrfsImage> source;
    std::unique_ptr<testsupport::ScopedBtrfsImage> target;
};

} // namespace

TEST(ISnapshotNames, KindAndLocalTimeOfTheCall)
{
    platform::ManualClock clock(QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9)));
    platform::ScopedClock installed(&clock);
    EXPECT_EQ(ISnapshot::generateSnapshotName(1), QStringLiteral("com.tindralsoft.qv::ASRIncrementalClone::2024-03-03_14-05-09"));
    EXPECT_EQ(ISnapshot::generateSnapshotName(2), QStringLiteral("com.tindralsoft.qv::Unknown::2024-03-03_14-05-09"));
    EXPECT_EQ(ISnapshot::generateSnapshotName(0), QStringLiteral("com.tindralsoft.qv::Unknown::2024-03-03_14-05-09"));
    EXPECT_EQ(ISnapshot::generateSnapshotName(-7), QStringLiteral("com.tindralsoft.qv::Unknown::2024-03-03_14-05-09"));
    EXPECT_TRUE(ISnapshot::isProgramSnapshotName(ISnapshot::generateSnapshotName(1)));
    EXPECT_FALSE(ISnapshot::isProgramSnapshotName(QStringLiteral("com.apple.TimeMachine.2024-03-03-140509")));
    EXPECT_FALSE(ISnapshot::isProgramSnapshotName(QStringLiteral("com.tindralsoft.qv::")));
    EXPECT_FALSE(ISnapshot::isProgramSnapshotName(QStringLiteral("com.tindralsoft.qv::x/../y")));
}

TEST(ISnapshotListing, AVolumeWithoutSnapshotsListsNone)
{
    QTemporaryDir dir;
    if (BtrfsSnapshots::isBtrfs(dir.path()))
        GTEST_SKIP() << "the temporary folder is on btrfs";
    EXPECT_TRUE(ISnapshot::getSnapshotListForMountPoint(dir.path()).isEmpty());
    const CloneProject project(dir.path(), dir.path());
    EXPECT_FALSE(ISnapshot::isActualSnapshotByNameForProject(ISnapshot::generateSnapshotName(1), &project));
    EXPECT_FALSE(ISnapshot::deleteSnapshotByNameForProject(ISnapshot::generateSnapshotName(1), &project));
    EXPECT_FALSE(ISnapshot::isActualSnapshotByNameForProject(QStringLiteral("x"), nullptr));
}

TEST(ISnapshotListing, AFailedListingIsWrittenToTheErrorStreamAndListsNone)
{
    testing::internal::CaptureStderr();
    const QStringList names = ISnapshot::getSnapshotListForMountPoint(QStringLiteral("/nonexistent/mellorin/volume"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(err.rfind("open: ", 0), 0u) << err;
}

TEST_F(TwoVolumes, SnapshotsWithTheirNamesAreListed)
{
    platform::ManualClock clock(QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9)));
    platform::ScopedClock installed(&clock);
    const QString first = ISnapshot::generateSnapshotName(ISnapshot::kindASRIncrementalClone);
    clock.advanceSecs(3600);
    const QString second = ISnapshot::generateSnapshotName(ISnapshot::kindASRIncrementalClone);
    snapshotOn(*source, second);
    snapshotOn(*source, first);
    EXPECT_EQ(ISnapshot::getSnapshotListForMountPoint(source->mountPoint()), (QStringList{first, second}));
    EXPECT_TRUE(ISnapshot::getSnapshotListForMountPoint(target->mountPoint()).isEmpty());
}

TEST_F(TwoVolumes, PresentOnBothVolumesOnlyWhenBothHoldIt)
{
    const QString name = ISnapshot::generateSnapshotName(1);
    const CloneProject project(source->mountPoint(), target->mountPoint());
    const CloneProject reversed(target->mountPoint(), source->mountPoint());
    EXPECT_FALSE(ISnapshot::isActualSnapshotByNameForProject(name, &project));

    snapshotOn(*source, name);
    EXPECT_FALSE(ISnapshot::isActualSnapshotByNameForProject(name, &project)) << "only on the source";
    EXPECT_FALSE(ISnapshot::isActualSnapshotByNameForProject(name, &reversed)) << "only on the target";

    snapshotOn(*target, name);
    EXPECT_TRUE(ISnapshot::isActualSnapshotByNameForProject(name, &project));
    EXPECT_TRUE(ISnapshot::isActualSnapshotByNameForProject(name, &reversed));
    EXPECT_FALSE(ISnapshot::isActualSnapshotByNameForProject(name + QStringLiteral("x"), &project));
}

TEST_F(TwoVolumes, DroppingASnapshotOnlyOnTheSourceAnswersNo)
{
    const QString name = ISnapshot::generateSnapshotName(1);
    const CloneProject project(source->mountPoint(), target->mountPoint());
    snapshotOn(*source, name);
    EXPECT_FALSE(ISnapshot::deleteSnapshotByNameForProject(name, &project));
    EXPECT_TRUE(ISnapshot::getSnapshotListForMountPoint(source->mountPoint()).isEmpty())
        << "the replaced snapshot does not stay behind on the source";
}

TEST_F(TwoVolumes, DroppingASnapshotOnBothVolumesDeletesIt)
{
    const QString name = ISnapshot::generateSnapshotName(1);
    const QString other = QStringLiteral("com.tindralsoft.qv::ASRIncrementalClone::2020-01-01_00-00-00");
    const CloneProject project(source->mountPoint(), target->mountPoint());
    snapshotOn(*source, name);
    snapshotOn(*target, name);
    snapshotOn(*target, other);
    EXPECT_TRUE(ISnapshot::deleteSnapshotByNameForProject(name, &project));
    EXPECT_TRUE(ISnapshot::getSnapshotListForMountPoint(source->mountPoint()).isEmpty());
    EXPECT_EQ(ISnapshot::getSnapshotListForMountPoint(target->mountPoint()), QStringList{other});
    EXPECT_EQ(testsupport::readFile(source->mountPoint() + QStringLiteral("/file.txt")), QByteArray("data"));
}

TEST_F(TwoVolumes, OnlyTheProgramsOwnSnapshotsAreEverDeleted)
{
    snapshotOn(*source, QStringLiteral("users-own-snapshot"));
    EXPECT_FALSE(ISnapshot::deleteSnapshotForMountPoint(QStringLiteral("users-own-snapshot"), source->mountPoint()));
    EXPECT_EQ(ISnapshot::getSnapshotListForMountPoint(source->mountPoint()), QStringList{QStringLiteral("users-own-snapshot")});
    // Already gone counts as deleted.
    EXPECT_TRUE(ISnapshot::deleteSnapshotForMountPoint(ISnapshot::generateSnapshotName(1), source->mountPoint()));
    // The old-snapshot sweeps leave everything alone.
    ISnapshot::deleteAllOldSnapshotsForMountPoint(source->mountPoint());
    ISnapshot::deleteAllOldSnapshots();
    EXPECT_EQ(ISnapshot::getSnapshotListForMountPoint(source->mountPoint()).size(), 1);
}
