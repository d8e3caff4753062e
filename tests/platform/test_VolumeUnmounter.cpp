/*
 * Ties what unmount() reports to what isMountPoint() says, first on a plain folder, then on a
 * tmpfs that is refused while busy and released once idle. The second test needs root and is
 * skipped otherwise.
 */
#include "platform/VolumeUnmounter.h"

#include "platform/MountTable.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using platform::VolumeUnmounter;

namespace {

TEST(VolumeUnmounter, AFolderWithNothingMountedIsNotUnmounted)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(VolumeUnmounter::isMountPoint(dir.path()));
    EXPECT_FALSE(VolumeUnmounter::unmount(dir.path(), &error));
    EXPECT_EQ(error, QStringLiteral("not mounted"));
    EXPECT_FALSE(VolumeUnmounter::unmount(QString(), &error));
}

TEST(VolumeUnmounter, UnmountIsJudgedByTheTable)
{
    if (!testsupport::isRoot())
        GTEST_SKIP() << "needs root (tmpfs mounts)";
    QString error;
    // Must come before the tmpfs is mounted, so that the mount stays out of the machine's own
    // namespace.
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace(&error)) << error.toStdString();
    testsupport::ScopedTmpfs tmpfs;
    ASSERT_TRUE(tmpfs.isMounted());
    EXPECT_TRUE(VolumeUnmounter::isMountPoint(tmpfs.path()));

    // A busy volume stays, and the answer says so even though a tool ran.
    const int fd = ::open(QFile::encodeName(tmpfs.path() + QStringLiteral("/busy")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The open file makes a plain umount fail as busy; a lazy one would drop the mount from the
    // table and fail the check below.
    EXPECT_FALSE(VolumeUnmounter::unmount(tmpfs.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(VolumeUnmounter::isMountPoint(tmpfs.path()));
    ::close(fd);

    EXPECT_TRUE(VolumeUnmounter::unmount(tmpfs.path(), &error)) << error.toStdString();
    EXPECT_FALSE(VolumeUnmounter::isMountPoint(tmpfs.path()));
}

} // namespace
