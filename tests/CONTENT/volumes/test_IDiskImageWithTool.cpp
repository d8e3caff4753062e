// The disk image driving the bundle's real disk-image tool (root only: loop devices and FUSE): plain
// and encrypted images made, attached, written, detached, resized and given a new password, and a
// backup project's image made and prepared for a run.
#include "DiskImageTestSupport.h"
#include "IDiskImage.h"
#include "ILocation.h"

#include "platform/MountPoints.h"
#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using ditest::FakeBackupProject;
using ditest::RealToolFixture;

namespace {

// Uses lstat, so a symbolic link would report its own count and not that of its target. A path
// that cannot be examined gives -1, which can never match an expected count.
qint64 linkCount(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_nlink) : -1;
}

// The size in bytes that the bundle's info.plist records. The read's result is not checked here: a
// missing file or key ends as 0, which fails the comparisons the tests make.
qint64 recordedSize(const QString& bundle)
{
    QVariantMap info;
    platform::PropertyList::readDictionary(bundle + QStringLiteral("/info.plist"), &info);
    return info.value(QStringLiteral("size")).toLongLong();
}

// Whether any file below the folder holds the bytes.
bool anyFileHolds(const QString& folder, const QByteArray& bytes)
{
    // Hidden and system entries must be asked for by name, since the iterator leaves them out
    // otherwise and a password in a dot file would go unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A link is not followed, as its target may lie outside the folder; a target inside it is
        // visited under its own name.
        if (QFileInfo(path).isSymLink())
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            return true;
    }
    return false;
}

// Gives each test its own work folder and access to the real tool. The tests name their images
// through imageNamed and look at the same bundles on disk through the fixture's paths.
class DiskImageWithToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root check comes before the fixture is built. Skipping in SetUp also keeps the test
        // body from running, so no body ever sees the null fixture.
        if (!testsupport::isRoot())
            GTEST_SKIP() << "needs root (loop devices and FUSE)";
        fixture = std::make_unique<RealToolFixture>();
        ASSERT_TRUE(fixture->isValid());
        ASSERT_TRUE(QFileInfo(ditest::bundleToolPath()).isExecutable()) << ditest::bundleToolPath().toStdString();
    }

    // A location-mode image named in the work folder.
    IDiskImage::Ptr imageNamed(const QString& fileName)
    {
        // The work folder plays the volume's mount point and the file name becomes the path below
        // it, so "Plain.sparsebundle" is stored as "/Plain.sparsebundle" and resolves to the path
        // that fixture->path gives.
        ILocationPtr location = ILocation::create();
        location->setMountPoint(fixture->work());
        location->setPathFromMountPoint(QLatin1Char('/') + fileName);
        return IDiskImage::createWithLocation(location);
    }

    // Made in SetUp only, after the root check; stays null when the test is skipped.
    std::unique_ptr<RealToolFixture> fixture;
};

TEST_F(DiskImageWithToolTest, PlainImageKeepsFilesAndHardLinksThroughAttachDetachAndResize)
{
    const IDiskImage::Ptr image = imageNamed(QStringLiteral("Plain.sparsebundle"));
    const QString bundle = fixture->path(QStringLiteral("Plain.sparsebundle"));
    QString comment;
    // An empty password makes a plain image. The returned UUID is the sign of success, and the
    // comment carries the reason when it is empty.
    const QString uuid = image->makeDIWithPasswordSizeLimitInGBComment(QString(), 0.064, &comment);
    ASSERT_FALSE(uuid.isEmpty()) << comment.toStdString();
    EXPECT_TRUE(QFileInfo(bundle).isDir());
    // The size read back counts in units of 1e9 bytes. The tolerance of 0.002, or 2 MB, allows for
    // rounding but not for a mix-up with GiB: 0.064 GiB would read as about 0.0687.
    EXPECT_NEAR(image->getDISizeLimitInGB(), 0.064, 0.002);
    EXPECT_FALSE(image->passwordMD5().has_value());

    QString mountPoint = image->attachDIWithPasswordComment(QString(), &comment);
    ASSERT_FALSE(mountPoint.isEmpty()) << comment.toStdString();
    EXPECT_TRUE(platform::MountPoints::isMountPoint(mountPoint));
    // The image's own record, the forced lookup and the two static lookups by bundle path and by
    // mount point must all agree while the image is attached.
    EXPECT_EQ(image->recordedMountPoint(), mountPoint);
    EXPECT_EQ(image->getMountPointForce(), mountPoint);
    EXPECT_EQ(IDiskImage::getMountPointForDIPath(bundle), mountPoint);
    EXPECT_EQ(IDiskImage::getDIPathForMountPoint(mountPoint), bundle);

    ASSERT_TRUE(testsupport::writeFile(mountPoint + QStringLiteral("/folder/a.txt"), "kept"));
    // A second name for the same file, in another folder of the volume. The later steps read
    // through one name and count through the other, so a link turned into a copy would show.
    ASSERT_EQ(::link(QFile::encodeName(mountPoint + QStringLiteral("/folder/a.txt")).constData(),
                     QFile::encodeName(mountPoint + QStringLiteral("/b.txt")).constData()),
              0);
    EXPECT_EQ(linkCount(mountPoint + QStringLiteral("/b.txt")), 2);
    ASSERT_EQ(image->detachDIWithWaiting(true), 0);
    EXPECT_FALSE(platform::MountPoints::isMountPoint(mountPoint));
    // Detaching must clear the image's record as well as the mount, or a later attach could trust
    // a stale mount point.
    EXPECT_TRUE(image->recordedMountPoint().isEmpty());
    EXPECT_TRUE(IDiskImage::getMountPointForDIPath(bundle).isEmpty());

    double minimum = 0, current = 0, maximum = 0;
    ASSERT_TRUE(image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(QString(), &minimum, &current, &maximum, &comment))
        << comment.toStdString();
    EXPECT_GT(minimum, 0);
    // The current size has to lie between the two limits, both ends included, since an image may
    // already be as small or as large as it can get.
    EXPECT_LE(minimum, current);
    EXPECT_NEAR(current, 0.064, 0.002);
    EXPECT_GE(maximum, current);

    // One resize and the exact size it must leave behind.
    struct Step {
        const char* what;
        double sizeInGB;    // as the tool takes it: GiB
        qint64 recordedMiB; // the image's size afterwards
    };
    // The request is in GiB: 0.125 * 1024 = 128 MiB and 0.0625 * 1024 = 64 MiB. Growing comes
    // first so that the shrink has room to give back.
    const Step steps[] = {{"grow", 0.125, 128}, {"shrink", 0.0625, 64}};
    for (const Step& step : steps) {
        ASSERT_TRUE(image->changeDIMaxSizeWithPasswordSizeInGBComment(QString(), step.sizeInGB, &comment))
            << step.what << ": " << comment.toStdString();
        // Shifting by 20 turns MiB into bytes: 128 << 20 is 134217728.
        EXPECT_EQ(recordedSize(bundle), step.recordedMiB << 20) << step.what;
        ASSERT_TRUE(image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(QString(), nullptr, &current, nullptr))
            << step.what;
        // The limits come in units of 1e9 bytes, so 128 MiB must read as 0.1342 and 64 MiB as
        // 0.0671. The tolerance is far smaller than the gap between steps, so a size remembered
        // from before the resize fails.
        EXPECT_NEAR(current, double(step.recordedMiB << 20) / 1e9, 0.0001) << step.what << ": not an old answer";
        // Attaching after each step shows that the file system inside followed the new size and
        // not just the record in the bundle.
        mountPoint = image->attachDIWithPasswordComment(QString(), &comment);
        ASSERT_FALSE(mountPoint.isEmpty()) << step.what << ": " << comment.toStdString();
        EXPECT_EQ(testsupport::readFile(mountPoint + QStringLiteral("/b.txt")), "kept") << step.what;
        EXPECT_EQ(linkCount(mountPoint + QStringLiteral("/folder/a.txt")), 2) << step.what;
        ASSERT_EQ(image->detachDIWithWaiting(true), 0) << step.what;
    }
    EXPECT_TRUE(fixture->mountsUnder().isEmpty());
}

TEST_F(DiskImageWithToolTest, EncryptedImageOpensOnlyWithItsPasswordAndTakesANewOne)
{
    const IDiskImage::Ptr image = imageNamed(QStringLiteral("Secret.sparsebundle"));
    const QString bundle = fixture->path(QStringLiteral("Secret.sparsebundle"));
    // The space and the non-ASCII letter check that the password reaches the tool in one piece and
    // in the same encoding each time.
    const QString first = QStringLiteral("first pass wörd");
    const QString second = QStringLiteral("second-pass");
    QString comment;
    ASSERT_FALSE(image->makeDIWithPasswordSizeLimitInGBComment(first, 0.064, &comment).isEmpty()) << comment.toStdString();
    QVariantMap info;
    ASSERT_TRUE(platform::PropertyList::readDictionary(bundle + QStringLiteral("/info.plist"), &info));
    EXPECT_TRUE(info.value(QStringLiteral("encrypted")).toBool());
    // Unlike a plain image, an encrypted one has a digest to check a password against without
    // attaching.
    ASSERT_TRUE(image->passwordMD5().has_value());
    EXPECT_TRUE(image->passwordMD5()->correspondsToPassword(first));

    // A wrong password, and none at all, open nothing.
    for (const QString& wrong : {QStringLiteral("not it"), QString()}) {
        // Cleared for each try, so that the text of the attempt before cannot pass for the
        // explanation of this one.
        comment.clear();
        EXPECT_TRUE(image->attachDIWithPasswordComment(wrong, &comment).isEmpty()) << wrong.toStdString();
        EXPECT_FALSE(comment.isEmpty()) << wrong.toStdString();
        EXPECT_TRUE(image->recordedMountPoint().isEmpty());
    }
    EXPECT_TRUE(fixture->mountsUnder().isEmpty());

    QString mountPoint = image->attachDIWithPasswordComment(first, &comment);
    ASSERT_FALSE(mountPoint.isEmpty()) << comment.toStdString();
    // This file is the witness for the rest of the test: it must read the same after the password
    // change and after the resize.
    ASSERT_TRUE(testsupport::writeFile(mountPoint + QStringLiteral("/notes.txt"), "private"));
    ASSERT_EQ(image->detachDIWithWaiting(true), 0);

    ASSERT_TRUE(image->changeDIPasswordWithOldPasswordNewPassword(first, second));
    // The first password no longer opens the image, so it cannot authorize another change either.
    // "third" must never take effect, which the attach with the second password below confirms.
    EXPECT_FALSE(image->changeDIPasswordWithOldPasswordNewPassword(first, QStringLiteral("third")));
    EXPECT_TRUE(image->attachDIWithPasswordComment(first).isEmpty()) << "the old password is gone";
    mountPoint = image->attachDIWithPasswordComment(second, &comment);
    ASSERT_FALSE(mountPoint.isEmpty()) << comment.toStdString();
    EXPECT_EQ(testsupport::readFile(mountPoint + QStringLiteral("/notes.txt")), "private");

    // The limits and a resize of an encrypted image take the password too.
    ASSERT_EQ(image->detachDIWithWaiting(true), 0);
    double current = 0;
    // Limits that are not wanted may be passed as null; only the current size is asked for here.
    ASSERT_TRUE(image->getDISizeLimitsWithPasswordMinInGBCurInGBMaxInGBComment(second, nullptr, &current, nullptr, &comment))
        << comment.toStdString();
    ASSERT_TRUE(image->changeDIMaxSizeWithPasswordSizeInGBComment(second, 0.125, &comment)) << comment.toStdString();
    mountPoint = image->attachDIWithPasswordComment(second, &comment);
    ASSERT_FALSE(mountPoint.isEmpty()) << comment.toStdString();
    EXPECT_EQ(testsupport::readFile(mountPoint + QStringLiteral("/notes.txt")), "private");
    ASSERT_EQ(image->detachDIWithWaiting(true), 0);

    // Neither password was written anywhere: not in the bundle, not in the tool's state.
    EXPECT_FALSE(anyFileHolds(fixture->work(), first.toUtf8()));
    // Both searches run after the last detach and cover the whole work folder. They look for the
    // UTF-8 bytes, so the first password is sought with its two-byte letter.
    EXPECT_FALSE(anyFileHolds(fixture->work(), second.toUtf8()));
    EXPECT_TRUE(fixture->mountsUnder().isEmpty());
}

TEST_F(DiskImageWithToolTest, ABusyVolumeStaysAttachedAndIsReported)
{
    const IDiskImage::Ptr image = imageNamed(QStringLiteral("Busy.sparsebundle"));
    ASSERT_FALSE(image->makeDIWithPasswordSizeLimitInGBComment(QString(), 0.064).isEmpty());
    const QString mountPoint = image->attachDIWithPasswordComment(QString());
    ASSERT_FALSE(mountPoint.isEmpty());
    {
        // A file held open keeps the volume busy.
        QFile held(mountPoint + QStringLiteral("/open.txt"));
        ASSERT_TRUE(held.open(QIODevice::WriteOnly));
        // The working directory is a second hold on the volume besides the open file. It belongs
        // to the whole process, so it has to be moved away again before anything else is checked.
        ASSERT_TRUE(QDir::setCurrent(mountPoint));
        // The status is kept and not asserted at once, so that the working directory is restored
        // whatever the outcome.
        const qint32 status = image->detachDIWithWaiting(true);
        QDir::setCurrent(QStringLiteral("/"));
        if (status == 0)
            GTEST_SKIP() << "the tool could detach a busy volume here";
        EXPECT_NE(status, 0);
        // A failed detach must not forget the mount point, since the image needs it for the next
        // try.
        EXPECT_EQ(image->recordedMountPoint(), mountPoint);
        EXPECT_TRUE(platform::MountPoints::isMountPoint(mountPoint));
    }
    // The block above has closed the file and the working directory is back at the root, so the
    // same image object can now detach.
    EXPECT_EQ(image->detachDIWithWaiting(true), 0);
    EXPECT_TRUE(image->recordedMountPoint().isEmpty());
}

TEST_F(DiskImageWithToolTest, ABackupProjectsImageIsMadeGrownAndPreparedForARun)
{
    auto source = std::make_shared<locationtest::FakeVolumeSource>();
    // The fake source stands in for the system's volumes while this object lives, so it is
    // installed before the destination location is built.
    locationtest::ScopedVolumeSource installed(source);
    ASSERT_TRUE(QDir(fixture->work()).mkdir(QStringLiteral("dest")));
    FakeBackupProject project;
    project.destination = ditest::folderLocation(source, fixture->work(), QStringLiteral("/dest"));
    project.targetType = 2;
    project.maxSizeType = 1;
    project.customValue = 0.064;
    project.userPassword = QStringLiteral("run password");
    // The image is given a plain pointer to the project, so the project is declared first and
    // outlives it.
    const IDiskImage::Ptr image = IDiskImage::createWithBackup(&project);
    // The project resizes as the backup project does: detach, new size, attach.
    project.resizeThrough = [&image](const QString& password, double size) {
        image->detachDIWithWaiting(true);
        QString comment;
        if (!image->changeDIMaxSizeWithPasswordSizeInGBComment(password, size, &comment))
            return QString();
        return image->attachDIWithPasswordComment(password, &comment);
    };

    // No image exists yet: the first activation has to make it, attach it and write its
    // information file.
    ASSERT_TRUE(image->activateForWrite(true)) << project.texts().join(QLatin1Char('\n')).toStdString();
    const QString bundle = fixture->path(QStringLiteral("dest/encr_Docs_0123ABCD.sparsebundle"));
    EXPECT_EQ(image->imagePathVerified(true), bundle);
    const QString mountPoint = image->recordedMountPoint();
    ASSERT_FALSE(mountPoint.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(mountPoint + QStringLiteral("/qv3info.plist")));
    EXPECT_TRUE(project.states.isEmpty());
    EXPECT_EQ(project.lastFolders, QStringList{QString()});
    // An image just made at the wanted size must not be resized in the same run.
    EXPECT_TRUE(project.resizes.isEmpty());
    EXPECT_EQ(project.passwordRequests, 1);
    ASSERT_TRUE(image->deactivate());
    EXPECT_FALSE(platform::MountPoints::isMountPoint(mountPoint));

    // A larger custom size grows the image at the next run; the password of this run is held.
    project.customValue = 0.25;
    ASSERT_TRUE(image->activateForWrite(true)) << project.texts().join(QLatin1Char('\n')).toStdString();
    // Exactly one resize, with the project's own number handed through unchanged.
    EXPECT_EQ(project.resizes, QList<double>{0.25});
    // The count is still the one from the first run, so the second run did not ask again.
    EXPECT_EQ(project.passwordRequests, 1);
    // The tool reads 0.25 as GiB, which makes 268435456 bytes and so more than the 250000000
    // compared here.
    EXPECT_GT(recordedSize(bundle), qint64(0.25 * 1e9));
    EXPECT_DOUBLE_EQ(project.customValue, 0.25);
    ASSERT_TRUE(image->deactivate());
    EXPECT_TRUE(fixture->mountsUnder().isEmpty());
}

} // namespace
